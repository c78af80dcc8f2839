// Fuzz target of the JSON engine: whatever the reader accepts, the writer writes as a text that
// reads back as the same value and writes again byte for byte; the argument normalisation and
// every record reader hold up on the same input, reading straight from text agrees with reading the
// parsed tree, and what a record reader accepts round-trips.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.hpp"
#include "json/write.hpp"
#include "records/registry.hpp"

using namespace qorda::json;
using namespace qorda::records;

namespace {
void check(bool ok) {
    if (!ok) std::abort();
}

// A float out of its type's range is non-finite once read and is written as null, which the record
// reads no more: the one round trip that may end in a refusal.
// Two readings that must agree in outcome and text, except where only the tree reading meets the
// nesting limit (the direct reading skips what no field names without building it).
void check_same(const std::expected<std::string, std::string>& direct,
                const std::expected<std::string, std::string>& tree) {
    const auto limited = [](const auto& r) {
        return !r && r.error().find("recursion limit exceeded") != std::string::npos;
    };
    if (limited(direct) || limited(tree)) return;
    check(direct.has_value() == tree.has_value());
    check(direct ? *direct == *tree : direct.error() == tree.error());
}

void check_round_trip(const std::optional<std::string>& back, const std::string& written) {
    if (back)
        check(*back == written);
    else
        check(written.find("null") != std::string::npos);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = parse(text);
    if (parsed) {
        std::string once = write(*parsed);
        auto again = parse(once);
        check(again.has_value());
        check(*again == *parsed);
        check(write(*again) == once);
        Value args = *parsed;
        normalize_arguments(args);
        check(parse_arguments(once).has_value() && write(*parse_arguments(once)) == write(args));
    }
    // The record readers, by text and by argument rules; an accepted record round-trips.
    static const auto names = record_names();
    const auto name = names[size % names.size()];
    const auto direct = roundtrip_record_text(name, text);
    check_same(direct, roundtrip_record_text_through_tree(name, text));
    if (parsed) check_same(roundtrip_record_argument_text(name, text), roundtrip_record_args(name, *parsed));
    if (const auto& r = direct) {
        auto back = roundtrip_record_text(name, *r);
        check_round_trip(back ? std::optional<std::string>(*back) : std::nullopt, *r);
    }
    if (parsed) {
        if (auto r = roundtrip_record_args(name, *parsed)) {
            auto back = roundtrip_record_text(name, *r);
            check_round_trip(back ? std::optional<std::string>(*back) : std::nullopt, *r);
        }
    }
    return 0;
}
