// Small WAV files built byte by byte for the reader's tests: a RIFF header and any chunks, so a
// test can write exactly the fault it is about.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace qorda::testing {

inline void put_le(std::string& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// One chunk: id, length (the payload's unless given), payload.
inline std::string wav_chunk(std::string_view id, std::string_view payload, std::int64_t length = -1) {
    std::string out(id);
    put_le(out, length < 0 ? payload.size() : static_cast<std::uint64_t>(length), 4);
    out += payload;
    return out;
}

struct FmtFields {
    std::uint16_t tag = 1;
    std::uint16_t channels = 1;
    std::uint32_t rate = 16000;
    std::uint16_t bits = 16;
    std::int64_t block_align = -1;  // channels * bits / 8 unless given
    std::int64_t byte_rate = -1;    // rate * block align unless given
};

// The 16 bytes every format chunk starts with.
inline std::string fmt_payload(const FmtFields& f) {
    const std::uint16_t align = f.block_align >= 0 ? static_cast<std::uint16_t>(f.block_align)
                                                   : static_cast<std::uint16_t>(f.channels * f.bits / 8);
    std::string out;
    put_le(out, f.tag, 2);
    put_le(out, f.channels, 2);
    put_le(out, f.rate, 4);
    put_le(out,
           f.byte_rate >= 0 ? static_cast<std::uint64_t>(f.byte_rate)
                            : static_cast<std::uint64_t>(f.rate) * align,
           4);
    put_le(out, align, 2);
    put_le(out, f.bits, 2);
    return out;
}

// The 40-byte extensible form with the given sub-format tag.
inline std::string extensible_payload(FmtFields f, std::uint16_t sub_format,
                                      std::uint16_t extension_size = 22) {
    f.tag = 0xFFFE;
    std::string out = fmt_payload(f);
    put_le(out, extension_size, 2);
    put_le(out, f.bits, 2);  // valid bits
    put_le(out, 0x4, 4);     // channel mask
    put_le(out, sub_format, 2);
    const unsigned char tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                    0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    out.append(reinterpret_cast<const char*>(tail), sizeof tail);
    return out;
}

inline std::string riff_wave(const std::string& chunks) {
    std::string out = "RIFF";
    put_le(out, 4 + chunks.size(), 4);
    out += "WAVE";
    out += chunks;
    return out;
}

inline std::string pcm16_data(const std::vector<std::int16_t>& samples) {
    std::string out;
    for (auto s : samples) put_le(out, static_cast<std::uint16_t>(s), 2);
    return out;
}

inline std::string float_data(const std::vector<float>& samples) {
    std::string out;
    for (float s : samples) {
        std::uint32_t bits;
        std::memcpy(&bits, &s, 4);
        put_le(out, bits, 4);
    }
    return out;
}

}  // namespace qorda::testing
