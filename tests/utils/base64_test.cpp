// Standard Base64 with a strict decoder.
#include "utils/base64.hpp"

#include <gtest/gtest.h>

namespace base64 = qorda::base64;

TEST(Base64, EncodesTheRfcVectorsAndDecodesThemBack) {
    const std::pair<std::string, std::string> vectors[] = {{"", ""},
                                                           {"f", "Zg=="},
                                                           {"fo", "Zm8="},
                                                           {"foo", "Zm9v"},
                                                           {"foob", "Zm9vYg=="},
                                                           {"fooba", "Zm9vYmE="},
                                                           {"foobar", "Zm9vYmFy"},
                                                           {std::string("\xFB\xFF\x00", 3), "+/8A"}};
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base64::encode(plain), encoded);
        EXPECT_EQ(base64::decode(encoded).value(), plain);
    }
}

TEST(Base64, DecodingRefusesAnythingButTheCanonicalForm) {
    const std::pair<std::string, std::string> cases[] = {
        {"Zg", "Invalid Base64 length"},
        {"Zm9v\n", "Invalid Base64 length"},
        {"Zm 9", "Invalid Base64 character at offset 2"},
        {"Zm-_", "Invalid Base64 character at offset 2"},
        {"Zh==", "Invalid Base64 padding"},  // unused bits set
        {"Zm9=", "Invalid Base64 padding"},
        {"Z===", "Invalid Base64 padding"},
        {"Zg==Zg==", "Invalid Base64 padding"},  // padding before the end
        {"=Zg=", "Invalid Base64 padding"},
    };
    for (const auto& [text, error] : cases) {
        auto decoded = base64::decode(text);
        ASSERT_FALSE(decoded.has_value()) << text;
        EXPECT_EQ(decoded.error(), error) << text;
    }
}

TEST(Base64Url, UsesTheUrlAlphabetWithoutPaddingBothWays) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {std::string("\xFB\xFF\x00", 3), "-_8A"}};
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base64::encode_url(plain), encoded);
        EXPECT_EQ(base64::decode_url(encoded).value(), plain);
    }
    const std::pair<std::string, std::string> refused[] = {
        {"Zg==", "Invalid Base64 padding"},                // JWT segments carry no padding
        {"+/8A", "Invalid Base64 character at offset 0"},  // the standard alphabet's own characters
        {"Zm9vY", "Invalid Base64 length"},
        {"Zh", "Invalid Base64 padding"},  // unused bits set
        {"Zm.v", "Invalid Base64 character at offset 2"},
    };
    for (const auto& [text, error] : refused) {
        auto decoded = base64::decode_url(text);
        ASSERT_FALSE(decoded.has_value()) << text;
        EXPECT_EQ(decoded.error(), error) << text;
    }
}
