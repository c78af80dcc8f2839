// PNG files of 8-bit RGBA images (the application icons handed to the front end).
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace qorda::png {

// A PNG file (colour type 6, bit depth 8, no interlace) of `rgba`, 4 bytes per pixel, row by row.
// Fails with the encoder's text when the sizes do not match the bytes or compression fails.
[[nodiscard]] std::expected<std::string, std::string> encode_rgba(std::uint32_t width, std::uint32_t height,
                                                                  std::span<const std::uint8_t> rgba);

}  // namespace qorda::png
