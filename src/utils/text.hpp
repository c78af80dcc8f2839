// Small text helpers shared by the lowest layer: UTF-8 validity and the operating system's error texts.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace qorda {

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// Byte offset of the first ill-formed sequence, or nothing when `bytes` is well-formed UTF-8.
[[nodiscard]] std::optional<std::size_t> first_invalid_utf8_offset(std::string_view bytes);

// `bytes` with every ill-formed sequence replaced by U+FFFD.
[[nodiscard]] std::string to_valid_utf8(std::string_view bytes);

// Appends the code point `cp` (at most U+10FFFF) to `out` as UTF-8.
void append_utf8(std::string& out, char32_t cp);

// The code points of `text`; each byte of an ill-formed sequence counts as one U+FFFD, as in
// `to_valid_utf8`.
[[nodiscard]] std::vector<char32_t> utf8_code_points(std::string_view text);

// `text` without the Unicode white space (the White_Space property: ASCII blanks, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000) at both ends, or at the end only.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);
[[nodiscard]] std::string_view trim_white_space_end(std::string_view text);

// The words of `text`: the pieces between runs of that same white space, none of them empty.
[[nodiscard]] std::vector<std::string_view> split_white_space(std::string_view text);

// A text file's bytes as UTF-8, by its byte-order mark: FF FE is UTF-16 little-endian, FE FF big-endian
// (a trailing odd byte ignored), EF BB BF or none UTF-8. The mark is dropped. An unpaired surrogate or
// an ill-formed UTF-8 sequence is an error with the decoder's message; nothing is replaced lossily.
[[nodiscard]] std::expected<std::string, std::string> decode_text_file(std::string_view bytes);

// `text` with the ASCII letters A-Z lower-cased and every other byte unchanged.
[[nodiscard]] std::string ascii_lowercase(std::string_view text);

// True when `a` and `b` differ at most in the case of ASCII letters (header names, file extensions).
// Locale-free: GTK sets the process locale.
[[nodiscard]] bool ascii_iequals(std::string_view a, std::string_view b);

// The one header lookup: the value of the first entry of `headers` (records with `name` and `value`)
// whose name is `name` without regard to case; null when there is none.
template <class Headers>
[[nodiscard]] const std::string* find_header(const Headers& headers, std::string_view name) {
    for (const auto& h : headers)
        if (ascii_iequals(h.name, name)) return &h.value;
    return nullptr;
}

// The operating system's text for an errno value, e.g. "No such file or directory (os error 2)".
[[nodiscard]] std::string os_error_text(int error_number);
// The same for a file-system or socket error code; a code of another category gives its own message.
[[nodiscard]] std::string os_error_text(const std::error_code& code);

}  // namespace qorda
