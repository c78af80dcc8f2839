// The installer download's own limits: the file name it takes from the URL, and the size and stall
// caps, each of which ends the call with a clear error and leaves no file behind.
#include "system/installer.hpp"

#include <gtest/gtest.h>

#include "../support/fake_http.hpp"
#include "../support/signing_key.hpp"

namespace qorda::installer {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttp;

// The name is whatever follows the last slash, taken as it stands: a query is kept and "%20" is
// not decoded. An empty name, a dot name, or one with a backslash or control character gives way
// to the fixed name.
TEST(Installer, FileNameComesFromTheLastPartOrFallsBack) {
    // The entry with a NUL needs its explicit length. Built from the bare literal, the string
    // would stop before the NUL and the name would be a plain "a".
    const std::pair<std::string, std::string> cases[] = {
        {"https://dl.example.com/r/Qorda-2.0.pkg", "Qorda-2.0.pkg"},
        {"https://dl.example.com/r/Qorda.pkg?token=abc", "Qorda.pkg?token=abc"},
        {"https://dl.example.com/r/Qorda%20X.pkg", "Qorda%20X.pkg"},
        {"https://dl.example.com/r/", "QordaUpdate.pkg"},
        {"https://dl.example.com/r/.", "QordaUpdate.pkg"},
        {"https://dl.example.com/r/..", "QordaUpdate.pkg"},
        {"https://dl.example.com/r/..\\..\\x.pkg", "QordaUpdate.pkg"},
        {std::string("https://h/a\0b", 12), "QordaUpdate.pkg"},
        {"https://h/a\nb.pkg", "QordaUpdate.pkg"},
        {"plain.pkg", "plain.pkg"},
        {"..", "QordaUpdate.pkg"},
        {"", "QordaUpdate.pkg"},
    };
    for (const auto& [url, name] : cases) EXPECT_EQ(installer_file_name(url), name) << url;
}

TEST(Installer, OversizedAndStalledDownloadsLeaveNothing) {
    testing::SigningKey key;
    const std::string big(4000, 'b');
    // The pieces of "/trickle.pkg" are 500 and 700 bytes, each under the cap of 1000 but 1200
    // together, so the cap must hold for the running total.
    FakeHttp server(
        {{"/big.pkg", {{{"body", big}}}},
         {"/big.pkg.sig", {{{"body", key.sign_base64(big)}}}},
         {"/trickle.pkg", {{{"pieces", {{0, std::string(500, 'a')}, {0, std::string(700, 'b')}}}}}},
         {"/stall.pkg", {{{"stall_after_head", true}, {"announce_length", 1000}}}},
         {"/slow-head.pkg", {{{"stall", true}}}}});
    testing::TempDir dir;
    // The one-second stall limit ends the two silent downloads long before the total of 30
    // seconds. The opener `true` succeeds without doing anything, so no installer is launched.
    InstallerOptions options{.temp_dir = dir.path(),
                             .public_key = key.public_base64(),
                             .max_bytes = 1000,
                             .total_timeout = 30s,
                             .connect_timeout = 5s,
                             .stall_timeout = 1s,
                             .opener = "true"};
    struct Case {
        std::string path, error_part;
    };
    const Case cases[] = {
        {"/big.pkg", "larger than 1000 bytes"},
        {"/trickle.pkg", "larger than 1000 bytes"},
        {"/stall.pkg", "Timeout was reached"},
        {"/slow-head.pkg", "Timeout was reached"},
    };
    for (const Case& c : cases) {
        auto r = download_and_open_installer(server.url(c.path), options);
        ASSERT_FALSE(r.has_value()) << c.path;
        EXPECT_NE(r.error().find(c.error_part), std::string::npos) << c.path << ": " << r.error();
    }
    // This check has to come before the download below, which succeeds and keeps its file in the
    // same directory.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    // With the cap raised, the same 4000 bytes and their signature pass, which shows that the size
    // alone caused the first refusal.
    options.max_bytes = 10'000;
    auto kept = download_and_open_installer(server.url("/big.pkg"), options);
    ASSERT_TRUE(kept.has_value()) << kept.error();
    EXPECT_EQ(*kept, dir.path() / "big.pkg");
    EXPECT_EQ(testing::read_text(*kept), big);
}

}  // namespace
}  // namespace qorda::installer
