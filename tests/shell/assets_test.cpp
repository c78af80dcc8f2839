// The embedded asset table and the request-path rules of the asset origin.
#include "shell/assets.hpp"

#include <gtest/gtest.h>

using namespace qorda::shell;

namespace {

// The served key names the table entry that was used, not the path asked for, so a page route like
// /settings and a missing script both report /index.html.
TEST(Assets, EveryRequestPathResolvesToAnAssetOrTheHostPage) {
    auto host = get_asset("/index.html");
    ASSERT_TRUE(host);
    EXPECT_NE(host->find("<title>Rarova</title>"), std::string::npos);
    struct Case {
        const char* path;
        const char* key;
    } cases[] = {{"/", "/index.html"},
                 {"", "/index.html"},
                 {"/index.html", "/index.html"},
                 {"/settings", "/index.html"},
                 {"/settings/", "/index.html"},
                 {"/index", "/index.html"},
                 {"/%69ndex.html", "/index.html"},
                 {"/assets/missing.js", "/index.html"}};
    for (const Case& c : cases) {
        auto served = resolve_asset(c.path);
        ASSERT_TRUE(served) << c.path;
        EXPECT_EQ(served->key, c.key) << c.path;
        EXPECT_EQ(served->bytes, *host) << c.path;
        // The type follows the asset served, not the path asked for: /assets/missing.js answers
        // text/html rather than text/javascript.
        EXPECT_EQ(served->content_type, "text/html") << c.path;
    }
}

TEST(Assets, ContentTypesComeFromTheBytesThenTheExtension) {
    struct Case {
        const char* key;
        // A std::string with an explicit length, because the MP4 samples start with NUL bytes,
        // where a plain literal would end: 4 size bytes plus ftypmp42 make 12. Their literals are
        // split after \x18, since the f of ftyp is a hex digit and would join the escape.
        std::string bytes;
        const char* type;
    } cases[] = {
        {"/a.html", "<p>", "text/html"},
        {"/assets/index-iruY-qwE.js", "export {}", "text/javascript"},
        {"/assets/index-CuJRlsy8.css", "body{}", "text/css"},
        {"/favicon.svg", "<svg/>", "image/svg+xml"},
        {"/logo.svg", std::string("\x89PNG\r\n\x1a\n", 8), "image/svg+xml"},  // SVG by extension alone
        {"/assets/roboto-latin-400-normal-BqEyEoaF.woff2", "wOF2....", "application/font-woff"},
        {"/assets/roboto-latin-400-normal-DyYNIH4P.woff", "wOFF....", "application/font-woff"},
        {"/assets/enable-mic-BrMZW4aH.mp4",
         std::string("\0\0\0\x18"
                     "ftypmp42",
                     12),
         "video/mp4"},
        {"/x.bin",
         std::string("\0\0\0\x18"
                     "ftypisom",
                     12),
         "video/mp4"},
        {"/x.png", std::string("\x89PNG\r\n\x1a\n", 8), "image/png"},
        {"/noext", "plain", "text/html"},
    };
    // /x.bin gets video/mp4 from the ftyp at offset 4, while /noext, with neither telling bytes
    // nor an extension, falls back to text/html.
    for (const Case& c : cases) EXPECT_EQ(asset_content_type(c.key, c.bytes), c.type) << c.key;
}

TEST(Assets, PercentDecodingKeepsMalformedEscapes) {
    EXPECT_EQ(percent_decode("a%20b%2Fc"), "a b/c");
    EXPECT_EQ(percent_decode("100%"), "100%");
    // zz are not hex digits and %4 is one digit short, so both stay as written.
    EXPECT_EQ(percent_decode("%zz%4"), "%zz%4");
    EXPECT_EQ(percent_decode("plugin%3Aevent%7Clisten"), "plugin:event|listen");
}

}  // namespace
