// Records by name, for tools that name a record in data (the probe's record mode, the tests):
// read a record from JSON text (the text rules: document order, duplicates refused, positions)
// or from an argument value (the argument rules: sorted keys, last wins, no positions), and write
// it back, or give the reason text of the refusal.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"

namespace qorda::records {

[[nodiscard]] std::expected<std::string, std::string> roundtrip_record_text(std::string_view type,
                                                                            std::string_view text);
// `args` is normalised by the call (as every command argument is) before it is read.
[[nodiscard]] std::expected<std::string, std::string> roundtrip_record_args(std::string_view type,
                                                                            json::Value args);

// The names the two functions know, in ascending order.
[[nodiscard]] std::vector<std::string_view> record_names();

}  // namespace qorda::records
