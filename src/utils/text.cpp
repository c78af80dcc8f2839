// UTF-8 checks and error texts.
#include "utils/text.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <cstring>

namespace qorda {
namespace {

// Length of the well-formed sequence starting at `i`, or 0 when it is ill-formed.
std::size_t sequence_length(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t c = b(i);
    if (c < 0x80) return 1;
    std::size_t n;
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;  // no UTF-16 surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    if (b(i + 1) < lo || b(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
    return n;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) { return !first_invalid_utf8_offset(bytes).has_value(); }

std::optional<std::size_t> first_invalid_utf8_offset(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = sequence_length(bytes, i);
        if (n == 0) return i;
        i += n;
    }
    return std::nullopt;
}

std::string to_valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = sequence_length(bytes, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string os_error_text(int error_number) {
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not live in `buffer`.
    const char* text = strerror_r(error_number, buffer, sizeof buffer);
    return fmt::format("{} (os error {})", text, error_number);
}

namespace {

// The length of the white-space character that `text` starts with (at `pos`), or 0.
std::size_t whitespace_at(std::string_view text, std::size_t pos) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const std::size_t left = text.size() - pos;
    const unsigned char c = b(pos);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    if (left >= 2 && c == 0xC2 && (b(pos + 1) == 0x85 || b(pos + 1) == 0xA0)) return 2;
    if (left >= 3 && c == 0xE1 && b(pos + 1) == 0x9A && b(pos + 2) == 0x80) return 3;
    if (left >= 3 && c == 0xE2 && b(pos + 1) == 0x80 &&
        (b(pos + 2) <= 0x8A || b(pos + 2) == 0xA8 || b(pos + 2) == 0xA9 || b(pos + 2) == 0xAF))
        return 3;
    if (left >= 3 && c == 0xE2 && b(pos + 1) == 0x81 && b(pos + 2) == 0x9F) return 3;
    if (left >= 3 && c == 0xE3 && b(pos + 1) == 0x80 && b(pos + 2) == 0x80) return 3;
    return 0;
}

// The length of the white-space character that ends at `end`, or 0.
std::size_t whitespace_before(std::string_view text, std::size_t end) {
    for (std::size_t len = 1; len <= 3 && len <= end; ++len)
        if (whitespace_at(text, end - len) == len) return len;
    return 0;
}

}  // namespace

std::string_view trim_unicode_whitespace(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t n = whitespace_at(text, start);
        if (n == 0) break;
        start += n;
    }
    std::size_t end = text.size();
    while (end > start) {
        const std::size_t n = whitespace_before(text, end);
        if (n == 0) break;
        end -= n;
    }
    return text.substr(start, end - start);
}

std::string ascii_lowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace qorda
