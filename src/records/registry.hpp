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

// The same reads without and through a parsed tree: `roundtrip_record_text` through the tree, and
// the argument rules straight from text (what `parse_arguments` then `roundtrip_record_args` give).
// They are the references the direct reading is held to.
[[nodiscard]] std::expected<std::string, std::string> roundtrip_record_text_through_tree(
    std::string_view type, std::string_view text);
[[nodiscard]] std::expected<std::string, std::string> roundtrip_record_argument_text(std::string_view type,
                                                                                     std::string_view text);

// The names the functions know, in ascending order.
[[nodiscard]] std::vector<std::string_view> record_names();

}  // namespace qorda::records
