// PNG writing over zlib: signature, IHDR, one IDAT with every row unfiltered, IEND.
#include "utils/png_encode.hpp"

#include <zlib.h>

#include <limits>
#include <vector>

namespace qorda::png {
namespace {

// Builds a PNG file in memory as a string. The pixels are checked against the dimensions, copied
// with a filter byte before each row, compressed as one zlib stream and wrapped in chunks. Numbers
// go out high byte first, as PNG requires, so 258 is written as 0, 0, 1, 2.
void put_u32(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v >> 24));
    out.push_back(static_cast<char>(v >> 16));
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v));
}

void put_chunk(std::string& out, const char (&type)[5], const std::string& data) {
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    // The checksum covers the type and the data but not the length, so these two are joined first.
    std::string body = std::string(type, 4) + data;
    out += body;
    put_u32(out, static_cast<std::uint32_t>(
                     crc32(0L, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

}  // namespace

std::expected<std::string, std::string> encode_rgba(std::uint32_t width, std::uint32_t height,
                                                    std::span<const std::uint8_t> rgba) {
    if (width == 0 || height == 0) return std::unexpected(std::string("image has a zero dimension"));
    // Widened before multiplying: in 32 bits a width of 2^30 would give a row of 0 bytes.
    const std::uint64_t row = std::uint64_t{width} * 4;
    if (row * height != rgba.size())
        return std::unexpected(std::string("pixel buffer does not match the image size"));
    if ((row + 1) * height > std::numeric_limits<uLong>::max() / 2)
        return std::unexpected(std::string("image too large"));

    std::vector<Bytef> raw;
    // One extra byte per row holds the filter type: a 2 x 1 image has 8 pixel bytes and 9 raw
    // ones.
    raw.reserve((row + 1) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);  // filter type None
        raw.insert(raw.end(), rgba.begin() + static_cast<std::ptrdiff_t>(row * y),
                   rgba.begin() + static_cast<std::ptrdiff_t>(row * (y + 1)));
    }
    // The worst-case size, so compress2 has room even for data that does not shrink. The call then
    // overwrites packed_size with the real length, to which the string is cut.
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packed_size, '\0');
    int rc = compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, raw.data(),
                       static_cast<uLong>(raw.size()), Z_DEFAULT_COMPRESSION);
    if (rc != Z_OK) return std::unexpected(std::string("zlib compression failed: ") + zError(rc));
    packed.resize(packed_size);

    std::string out("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    put_u32(header, width);
    put_u32(header, height);
    // The explicit length keeps the zero bytes, where a plain literal would stop after two. With
    // both dimensions the header is 13 bytes.
    header += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit, RGBA, deflate, adaptive, no interlace
    put_chunk(out, "IHDR", header);
    put_chunk(out, "IDAT", packed);
    put_chunk(out, "IEND", {});
    return out;
}

}  // namespace qorda::png
