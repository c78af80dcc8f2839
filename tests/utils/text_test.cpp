// The shared text helpers that several layers lean on: the UTF-8 walk, header lookup and the OS error text.
#include "utils/text.hpp"

#include <gtest/gtest.h>

#include <future>
#include <system_error>
#include <vector>

namespace {

// A cut-off sequence gives one replacement character for each of its bytes, not one for the whole:
// E2 82 at the end becomes two U+FFFD.
TEST(Text, CodePointsRoundTripAndIllFormedBytesBecomeReplacementCharacters) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<char32_t> points;
    } cases[] = {
        {"ascii", "ab", {U'a', U'b'}},
        {"two to four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xA4", {0xE9, 0x20AC, 0x1F3A4}},
        {"stray continuation", "a\x80z", {U'a', 0xFFFD, U'z'}},
        {"truncated at the end", "a\xE2\x82", {U'a', 0xFFFD, 0xFFFD}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qorda::utf8_code_points(c.text), c.points);
        std::string back;
        for (char32_t cp : c.points) qorda::append_utf8(back, cp);
        // Encoding the points again must equal the repaired text, so the walk and to_valid_utf8
        // have to agree on how many replacements they make.
        EXPECT_EQ(back, qorda::to_valid_utf8(c.text));
    }
}

TEST(Text, HeaderLookupIgnoresCaseAndTakesTheFirstMatch) {
    struct Header {
        std::string name, value;
    };
    const std::vector<Header> headers{{"Content-Type", "a"}, {"X-Id", "1"}, {"x-ID", "2"}};
    ASSERT_NE(qorda::find_header(headers, "content-type"), nullptr);
    EXPECT_EQ(*qorda::find_header(headers, "content-type"), "a");
    EXPECT_EQ(*qorda::find_header(headers, "X-ID"), "1");
    // A name one letter short must not match as a prefix.
    EXPECT_EQ(qorda::find_header(headers, "Content-Typ"), nullptr);
    // The two letters differ only in bit 0x20 of the last byte, 89 against A9, the same bit that
    // separates ASCII cases. Folding by that bit alone would wrongly equate them.
    EXPECT_FALSE(qorda::ascii_iequals("\xC3\x89", "\xC3\xA9"));  // only ASCII letters fold
}

TEST(Text, OsErrorTextsCarryTheErrorNumber) {
    EXPECT_EQ(qorda::os_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(qorda::os_error_text(std::make_error_code(std::errc::permission_denied)),
              "Permission denied (os error 13)");
    EXPECT_EQ(qorda::os_error_text(std::error_code(EACCES, std::system_category())),
              "Permission denied (os error 13)");
    // This category's values are not errno numbers, so its message passes through without the "(os
    // error N)" suffix.
    const std::error_code other = std::make_error_code(std::future_errc::broken_promise);
    EXPECT_EQ(qorda::os_error_text(other), other.message());
}

}  // namespace
