// UTF-8 checks and error texts.
#include "utils/text.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <cstring>

namespace qorda {
namespace {

// Length of the well-formed sequence starting at `i`, or 0 when it is ill-formed.
std::size_t sequence_length(std::string_view s, std::size_t i) {
    // Bytes go through unsigned 8-bit values because plain `char` may be signed, which would turn
    // 0xC2 into a negative number and defeat the range tests below.
    auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t c = b(i);
    if (c < 0x80) return 1;
    std::size_t n;
    std::uint8_t lo = 0x80, hi = 0xBF;
    // C0 and C1 are left out because they could only spell code points below 0x80, which are
    // overlong.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        // Only the second byte has a narrowed range. After E0 it must be at least A0, so E0 80 80,
        // an overlong NUL, is refused; F0 and F4 below bound their planes the same way, F4 8F
        // being the last prefix up to U+10FFFF.
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;  // no UTF-16 surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // This must precede the reads of the following bytes: a sequence cut off by the end of the
    // text is ill-formed, not an out-of-range access.
    if (i + n > s.size()) return 0;
    if (b(i + 1) < lo || b(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
    return n;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) { return !first_invalid_utf8_offset(bytes).has_value(); }

// Walks sequence by sequence, so the offset is where the bad sequence begins, not the byte within
// it that broke the rule: "a" followed by E2 28 A1 gives 1. Empty input is well-formed.
std::optional<std::size_t> first_invalid_utf8_offset(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = sequence_length(bytes, i);
        if (n == 0) return i;
        i += n;
    }
    return std::nullopt;
}

// Advances one byte after a failure and tries again there, so a truncated E2 82 becomes two
// U+FFFD, not one. The result may outgrow the reservation, since one bad byte turns into three.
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

namespace {
// The length of the white-space character that `text` starts (or, `at_end`, ends) with; 0 for none.
std::size_t white_space_length(std::string_view text, bool at_end) {
    if (text.empty()) return 0;
    const unsigned char ascii = static_cast<unsigned char>(at_end ? text.back() : text.front());
    if (ascii == ' ' || (ascii >= 0x09 && ascii <= 0x0d)) return 1;
    // Each entry begins with a lead byte, so in well-formed text a match at either end is one
    // whole character, never the tail of a longer one.
    static constexpr std::string_view kWide[] = {
        "\u0085", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
        "\u2007", "\u2008", "\u2009", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"};
    for (const std::string_view w : kWide)
        if (at_end ? text.ends_with(w) : text.starts_with(w)) return w.size();
    return 0;
}
}  // namespace

// The result is a view into the caller's text. The loop stops at an empty view because the length
// function returns 0 for it.
std::string_view trim_white_space_end(std::string_view text) {
    while (const std::size_t n = white_space_length(text, true)) text.remove_suffix(n);
    return text;
}

std::string_view trim_white_space(std::string_view text) {
    while (const std::size_t n = white_space_length(text, false)) text.remove_prefix(n);
    return trim_white_space_end(text);
}

std::vector<std::string_view> split_white_space(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < text.size()) {
        if (const std::size_t n = white_space_length(text.substr(i), false)) {
            i += n;
            continue;
        }
        // The word grows byte by byte, not character by character. That still cuts correctly,
        // since no white-space entry starts with a continuation byte.
        const std::size_t start = i;
        while (i < text.size() && white_space_length(text.substr(i), false) == 0) ++i;
        words.push_back(text.substr(start, i - start));
    }
    return words;
}

// Picks the shortest form for the value: U+20AC falls in the three-byte branch and gives E2 82 AC.
// Surrogate values are not filtered here, so decode_utf16 rejects unpaired ones before calling.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::vector<char32_t> utf8_code_points(std::string_view text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = sequence_length(text, i);
        if (n == 0) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        const auto lead = static_cast<std::uint8_t>(text[i]);
        // The mask removes the length marker of the lead byte, then each continuation byte adds
        // six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        char32_t cp = n == 1 ? lead : n == 2 ? (lead & 0x1F) : n == 3 ? (lead & 0x0F) : (lead & 0x07);
        for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<std::uint8_t>(text[i + k]) & 0x3F);
        out.push_back(cp);
        i += n;
    }
    return out;
}

std::string os_error_text(int error_number) {
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not live in `buffer`.
    const char* text = strerror_r(error_number, buffer, sizeof buffer);
    // Formatting copies the text into a new string, which matters because `text` may point into
    // the local buffer.
    return fmt::format("{} (os error {})", text, error_number);
}

std::string os_error_text(const std::error_code& code) {
    // Only these two categories carry errno values; a number from another one would look up an
    // unrelated text.
    if (code.category() == std::system_category() || code.category() == std::generic_category())
        return os_error_text(code.value());
    return code.message();
}

namespace {

std::expected<std::string, std::string> decode_utf16(std::string_view bytes, bool little_endian) {
    const std::size_t units = bytes.size() / 2;  // a trailing odd byte is ignored
    auto unit = [&](std::size_t i) -> std::uint32_t {
        const auto a = static_cast<std::uint8_t>(bytes[2 * i]);
        const auto b = static_cast<std::uint8_t>(bytes[2 * i + 1]);
        return little_endian ? (a | (b << 8)) : ((a << 8) | b);
    };
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < units; ++i) {
        std::uint32_t u = unit(i);
        // A high surrogate is combined only with a low one directly after it. Otherwise control
        // falls through to the surrogate test below, which also catches a high surrogate in the
        // last unit and a low one on its own.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const std::uint32_t low = unit(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The extra increment
                // afterwards steps over the low half, which would otherwise be reported as lone.
                append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF)
            return std::unexpected(std::string("invalid utf-16: lone surrogate found"));
        append_utf8(out, u);
    }
    return out;
}

}  // namespace

std::expected<std::string, std::string> decode_text_file(std::string_view bytes) {
    // `substr` clamps to the input's length, so input shorter than a mark simply compares unequal.
    auto starts = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
    // FF and FE never occur in UTF-8, so testing the UTF-16 marks first cannot misread well-formed
    // UTF-8.
    if (starts("\xFF\xFE")) return decode_utf16(bytes.substr(2), true);
    if (starts("\xFE\xFF")) return decode_utf16(bytes.substr(2), false);
    if (starts("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    // The reported index counts from after a removed mark: EF BB BF 61 FF gives index 1.
    if (auto bad = first_invalid_utf8_offset(bytes))
        return std::unexpected(fmt::format("invalid utf-8 sequence from index {}", *bad));
    return std::string(bytes);
}

// Bytes of multi-byte UTF-8 characters lie outside A-Z, so such text passes through intact.
std::string ascii_lowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    // Equal sizes are what lets one index run over both views.
    if (a.size() != b.size()) return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

}  // namespace qorda
