// PNG decoding reads back what the encoder writes, and refuses what is not a whole PNG.
#include "utils/png_decode.hpp"
#include "utils/png_encode.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(Png, DecodingReadsBackTheEncodedPixels) {
    // 3 x 2, odd width so a padded row stride would show; alpha varies per pixel.
    std::vector<std::uint8_t> rgba;
    for (std::uint8_t i = 0; i < 6; ++i)
        rgba.insert(rgba.end(),
                    {i, static_cast<std::uint8_t>(40 * i), 200, static_cast<std::uint8_t>(255 - 30 * i)});
    auto png = qorda::png::encode_rgba(3, 2, rgba);
    ASSERT_TRUE(png.has_value()) << png.error();
    auto image = qorda::png::decode_rgba(bytes_of(*png));
    ASSERT_TRUE(image.has_value()) << image.error();
    EXPECT_EQ(image->width, 3u);
    EXPECT_EQ(image->height, 2u);
    EXPECT_EQ(image->rgba, rgba);
}

TEST(Png, WhatIsNotAWholePngIsAnError) {
    auto png = qorda::png::encode_rgba(1, 1, std::vector<std::uint8_t>{1, 2, 3, 4});
    ASSERT_TRUE(png.has_value());
    for (const std::string& bad :
         {std::string(), std::string("GIF89a not a png"), png->substr(0, png->size() / 2)}) {
        auto image = qorda::png::decode_rgba(bytes_of(bad));
        ASSERT_FALSE(image.has_value()) << bad.size();
        EXPECT_FALSE(image.error().empty());
    }
}

}  // namespace
