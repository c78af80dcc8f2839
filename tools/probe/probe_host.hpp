// The probe's stand-in for the shell: the managed states and the runtime of the program, three
// headless windows that remember what was done to them, and events printed as lines.
#pragma once

#include "commands/app_handle.hpp"

#include <expected>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qorda::probe {

using LinePrinter = std::function<void(const std::string&)>;

class ProbeHost : public commands::AppHandle {
public:
    [[nodiscard]] virtual bool exit_requested() const = 0;
    // Runs the exit path (the checkpoint) and answers the exit code.
    virtual int finish() = 0;
    // Queues the answer of the next save dialog: a chosen path, or nothing for a cancel.
    virtual void script_save_dialog(std::optional<std::string> answer) = 0;
    // Makes the next emission (to all windows or to one) fail with this text instead of printing.
    virtual void fail_next_emission(std::string text) = 0;
};

// Builds the host with the program's start-up steps for the data directory of the environment.
std::expected<std::shared_ptr<ProbeHost>, std::string> make_host(const std::vector<std::string>& args,
                                                                 LinePrinter print);

// `--records`: each line {"record":"TypeName","text":"<json text>"} or {"record":"TypeName","args":{...}}
// is answered {"ok":<the record written back>} or {"err":"<reason>"}.
int run_records_mode(std::istream& in, std::ostream& out);

}  // namespace qorda::probe
