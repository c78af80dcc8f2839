// Base64 encoding and strict decoding.
#include "utils/base64.hpp"

#include <array>

#include <fmt/format.h>

namespace qorda::base64 {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps each of the 256 byte values to its 6-bit value, or -1 outside the alphabet: 'A' gives 0,
// '/' gives 63, and '=' gives -1, so decode must treat padding separately.
constexpr std::array<std::int8_t, 256> make_table() {
    std::array<std::int8_t, 256> t{};
    for (auto& v : t) v = -1;
    for (std::size_t i = 0; i < kAlphabet.size(); ++i)
        t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return t;
}
constexpr auto kTable = make_table();

}  // namespace

std::string encode(std::string_view bytes) {
    std::string out;
    // Rounds up to whole groups of three: 4 bytes give 6 / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // The step through unsigned char prevents sign extension, which would let a byte such as 0xFF
    // flood the higher bits of v.
    auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
    // Three bytes form 24 bits, cut into four 6-bit indexes: "Man" is 0x4D616E, giving 19, 22, 5,
    // 46 and so "TWFu".
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += kAlphabet[v >> 6 & 63];
        out += kAlphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    // A lone byte fills two characters, the second padded with zero bits: "M" gives 19, 16 and so
    // "TQ==".
    if (rest == 1) {
        const std::uint32_t v = at(i) << 16;
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += "==";
    } else if (rest == 2) {
        const std::uint32_t v = at(i) << 16 | at(i + 1) << 8;
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += kAlphabet[v >> 6 & 63];
        out += '=';
    }
    return out;
}

std::expected<std::string, std::string> decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::unexpected(std::string("Invalid Base64 length"));
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        // Padding is recognised only in the final group. An '=' elsewhere, as in "TQ==TWFu",
        // reaches the table lookup and is refused there.
        const bool last = i + 4 == text.size();
        std::size_t pad = 0;
        if (last) {
            if (text[i + 3] == '=') pad = text[i + 2] == '=' ? 2 : 1;
        }
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // Padded places shift in zeros, so v is always 24 bits wide and the byte positions
            // below hold for every group.
            if (k >= 4 - pad) {
                v <<= 6;
                continue;
            }
            const std::int8_t d = kTable[static_cast<unsigned char>(c)];
            if (d < 0) {
                if (c == '=') return std::unexpected(std::string("Invalid Base64 padding"));
                return std::unexpected(fmt::format("Invalid Base64 character at offset {}", i + k));
            }
            v = v << 6 | static_cast<std::uint32_t>(d);
        }
        // Bits that the padding drops must be zero, so every byte string has exactly one encoding.
        if ((pad == 1 && (v & 0xFF) != 0) || (pad == 2 && (v & 0xFFFF) != 0))
            return std::unexpected(std::string("Invalid Base64 padding"));
        // Each padding character drops one output byte. "TQ==" yields v = 0x4D0000 and the single
        // byte "M"; "TR==" yields 0x4D1000 and was refused above for its stray bit.
        out += static_cast<char>(v >> 16 & 0xFF);
        if (pad < 2) out += static_cast<char>(v >> 8 & 0xFF);
        if (pad < 1) out += static_cast<char>(v & 0xFF);
    }
    return out;
}

// The URL form without padding: bytes FB FF encode as "+/8=" and come out as "-_8".
std::string encode_url(std::string_view bytes) {
    std::string out = encode(bytes);
    while (!out.empty() && out.back() == '=') out.pop_back();
    for (char& c : out) {
        if (c == '+')
            c = '-';
        else if (c == '/')
            c = '_';
    }
    return out;
}

std::expected<std::string, std::string> decode_url(std::string_view text) {
    // One character left over carries only 6 bits, too few for a byte, so no padding could
    // complete it.
    if (text.size() % 4 == 1) return std::unexpected(std::string("Invalid Base64 length"));
    std::string standard;
    standard.reserve(text.size() + 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The standard alphabet's own '+', '/' and '=' do not belong to this one.
        if (c == '+' || c == '/')
            return std::unexpected(fmt::format("Invalid Base64 character at offset {}", i));
        if (c == '=') return std::unexpected(std::string("Invalid Base64 padding"));
        // Characters are swapped one for one, so an offset in an error from decode also fits the
        // caller's text.
        standard += c == '-' ? '+' : c == '_' ? '/' : c;
    }
    while (standard.size() % 4 != 0) standard += '=';
    // decode still checks for foreign characters and nonzero leftover bits, so the strict rules
    // apply to this form as well.
    return decode(standard);
}

}  // namespace qorda::base64
