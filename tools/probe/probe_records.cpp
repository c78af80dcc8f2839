// The probe's record mode: each input line names a record and gives it as JSON text (read by the
// text rules) or as an argument value (read by the argument rules); the answer is the record
// written back, or the reason of the refusal.
#include "probe_host.hpp"

#include "json/value.hpp"
#include "json/write.hpp"
#include "records/registry.hpp"

#include <istream>
#include <ostream>
#include <string>

namespace qorda::probe {

int run_records_mode(std::istream& in, std::ostream& out) {
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::expected<std::string, std::string> answer = std::unexpected(std::string());
        auto parsed = json::parse(line);
        if (!parsed) {
            answer = std::unexpected("probe: " + parsed.error());
        } else if (const json::Value* type = parsed->find("record");
                   !parsed->is_object() || !type || !type->is_string()) {
            answer = std::unexpected(std::string("probe: \"record\" must be a string"));
        } else if (const json::Value* text = parsed->find("text")) {
            if (!text->is_string())
                answer = std::unexpected(std::string("probe: \"text\" must be a string"));
            else
                answer = records::roundtrip_record_text(type->as_string(), text->as_string());
        } else if (const json::Value* args = parsed->find("args")) {
            answer = records::roundtrip_record_args(type->as_string(), *args);
        } else {
            answer = std::unexpected(std::string("probe: a record line carries \"text\" or \"args\""));
        }
        if (answer) {
            out << "{\"ok\":" << *answer << "}\n";
        } else {
            std::string err = "{\"err\":";
            json::append_escaped(err, answer.error());
            out << err << "}\n";
        }
        out.flush();
    }
    return 0;
}

}  // namespace qorda::probe
