// PNG decoding, for the icons the program ships (tray, window): one decoder, over gdk-pixbuf (the
// image library without GTK), handing back plain RGBA so that no caller touches the decoder.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace qorda::png {

struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // 4 bytes per pixel, row by row, no padding
};

// Any PNG the decoder reads (an image without alpha gets an opaque one). Error: the decoder's text,
// or "the image could not be decoded".
[[nodiscard]] std::expected<RgbaImage, std::string> decode_rgba(std::span<const std::uint8_t> png);

}  // namespace qorda::png
