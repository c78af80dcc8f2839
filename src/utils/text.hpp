// Small text helpers shared by the lowest layer: UTF-8 validity and the operating system's error texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qorda {

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// Byte offset of the first ill-formed sequence, or nothing when `bytes` is well-formed UTF-8.
[[nodiscard]] std::optional<std::size_t> first_invalid_utf8_offset(std::string_view bytes);

// `bytes` with every ill-formed sequence replaced by U+FFFD.
[[nodiscard]] std::string to_valid_utf8(std::string_view bytes);

// The operating system's text for an errno value, e.g. "No such file or directory (os error 2)".
[[nodiscard]] std::string os_error_text(int error_number);

}  // namespace qorda
