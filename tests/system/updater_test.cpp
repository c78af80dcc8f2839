// The updater against a manifest and a package served on 127.0.0.1: versions, the end points it may
// reach, the signature that binds a package to its version, and every refusal leaving the program's
// file exactly as it was.
#include "system/updater.hpp"

#include <gtest/gtest.h>

#include "../support/fake_http.hpp"
#include "../support/signing_key.hpp"
#include "system/crypto.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <map>

namespace qorda::updater {
namespace {

using testing::FakeHttp;
using testing::SigningKey;
namespace fs = std::filesystem;

TEST(Updater, OrdersSemanticVersions) {
    // The result is the sign of the comparison, or none if a text is not a full semantic version.
    // Numbers compare as numbers, so beta.2 comes before beta.10; a pre-release comes before its
    // release, and build data after "+" does not count. A leading "v" is accepted, but two
    // components or a leading zero are not.
    const std::tuple<std::string, std::string, std::optional<int>> cases[] = {
        {"9.9.9", "0.1.32", 1},         {"0.1.32", "0.1.32", 0},
        {"v0.1.33", "0.1.32", 1},       {"0.1.31", "0.1.32", -1},
        {"0.10.0", "0.9.9", 1},         {"1.0.0-beta.2", "1.0.0-beta.10", -1},
        {"1.0.0-beta", "1.0.0", -1},    {"1.0.0+build.5", "1.0.0", 0},
        {"1.0", "1.0.0", std::nullopt}, {"01.0.0", "1.0.0", std::nullopt},
        {"one", "1.0.0", std::nullopt},
    };
    for (const auto& [a, b, want] : cases) EXPECT_EQ(compare_versions(a, b), want) << a << " vs " << b;
}

TEST(Updater, ReachesHttpsAnywhereAndPlainHttpOnlyOnLoopback) {
    const std::pair<std::string, bool> cases[] = {
        {"https://updates.example.com/m.json", true},
        {"http://127.0.0.1:8080/m.json", true},
        {"HTTP://127.0.0.1/m.json", true},
        {"http://localhost:8080/m.json", false},
        {"http://updates.example.com/m.json", false},
        {"http://127.0.0.1.example.com/m.json", false},
        {"http://user@evil.example/@127.0.0.1/", false},
        {"file:///tmp/m.json", false},
        {"ftp://127.0.0.1/m.json", false},
    };
    for (const auto& [url, allowed] : cases) EXPECT_EQ(allowed_url(url), allowed) << url;
}

TEST(Updater, TakesTestEndPointsAndKeyOnlyOnLoopback) {
    std::map<std::string, std::string> env;
    // Reads from `env` by reference, so each later change to the map is what the next
    // `resolve_config` call sees. The environment of the process is not touched.
    auto reader = [&](const char* name) -> std::optional<std::string> {
        auto it = env.find(name);
        return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    auto shipped = resolve_config({}, "__UPDATER_PUBLIC_KEY__", reader);
    EXPECT_TRUE(shipped.endpoints.empty());
    // The two spaces between the addresses must not produce an empty end point in the list.
    env = {{"QORDA_UPDATER_ENDPOINTS", "http://127.0.0.1:1/a.json  http://127.0.0.1:2/b.json"},
           {"QORDA_UPDATER_PUBLIC_KEY", "KEY"},
           {"QORDA_UPDATER_MAX_BYTES", "1536"}};
    auto local = resolve_config({}, "__UPDATER_PUBLIC_KEY__", reader);
    EXPECT_EQ(local.endpoints,
              (std::vector<std::string>{"http://127.0.0.1:1/a.json", "http://127.0.0.1:2/b.json"}));
    EXPECT_EQ(local.public_key, "KEY");
    EXPECT_EQ(local.max_bytes, 1536u);
    // An end point elsewhere would let the environment choose what gets installed: ignored, key too.
    env["QORDA_UPDATER_ENDPOINTS"] = "http://127.0.0.1:1/a.json https://evil.example/m.json";
    // One of the two addresses is still on loopback, but a single one elsewhere is enough to drop
    // the whole list together with the key, and the built-in values apply.
    auto remote = resolve_config({"https://shipped.example/m.json"}, "SHIPPED", reader);
    EXPECT_EQ(remote.endpoints, (std::vector<std::string>{"https://shipped.example/m.json"}));
    EXPECT_EQ(remote.public_key, "SHIPPED");
}

// A served release: the manifest, the package and a signature over what the updater checks.
struct Release {
    SigningKey key;
    std::string package = "#!/bin/sh\necho 'Rarova 9.9.9'\n";
    std::string version = "9.9.9";

    // Signs the version together with the SHA-256 of the package. Tests change one argument at a
    // time to get a signature that is well formed but belongs to another version, another package
    // or another key.
    std::string signature(const std::string& for_version, const std::string& of_package,
                          const SigningKey& by) const {
        return by.sign_base64(signed_message(for_version, crypto::sha256_hex(of_package)));
    }
    // The address and the signature are stored under the platform's name, not at the top level of
    // the manifest.
    nlohmann::json manifest(const std::string& url, const std::string& sig) const {
        return {{"version", version},
                {"notes", "Faster pastes"},
                {"pub_date", "2026-12-01T10:00:00Z"},
                {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", sig}}}}}};
    }
};

// An installed program in a temporary directory. It sits alone in the folder "app", with downloads
// kept elsewhere, so a count of that folder's entries shows whether an update left something
// behind. `exe` is built from `dir` and has to be declared after it.
struct Installed {
    testing::TempDir dir;
    fs::path exe = dir.path() / "app" / "Rarova";
    std::string before = "old build\n";
    Installed() {
        fs::create_directories(exe.parent_path());
        testing::write_text(exe, before);
    }
    Config config(const FakeHttp& server, const std::string& key,
                  const std::string& manifest_path = "/m.json") const {
        Config c;
        c.endpoints = {server.url(manifest_path)};
        c.public_key = key;
        c.current_version = "0.1.32";
        c.executable = exe;
        c.download_dir = dir.path() / "data" / "updates";
        // The small script in `Release` fits under this cap; the 5000-byte package used further
        // down does not.
        c.max_bytes = 4096;
        c.stall_timeout = std::chrono::seconds(5);
        return c;
    }
    // Reads the file again on each call, so it can be compared with `before` after an attempt.
    [[nodiscard]] std::string now() const { return testing::read_text(exe); }
};

TEST(Updater, RefusesToCheckWithoutEndPointsOrAUsableKey) {
    Config shipped;
    shipped.current_version = "0.1.32";
    shipped.public_key = "__UPDATER_PUBLIC_KEY__";
    // With neither end points nor a usable key, the end points are reported first.
    EXPECT_EQ(check(shipped).error(), kNoEndpointsText);
    shipped.endpoints = {"http://127.0.0.1:9/m.json"};
    // The placeholder counts as no key. No server is set up for this address, yet the error is
    // about the key, so the key is checked before the network is used.
    EXPECT_EQ(check(shipped).error(), kNoKeyText);
    Release release;
    Installed installed;
    Update update{.version = "9.9.9",
                  .url = "http://127.0.0.1:9/p",
                  .signature = release.signature("9.9.9", "x", release.key)};
    shipped.executable = installed.exe;
    // The install checks the key for itself and does not rely on an earlier `check` having done
    // so.
    EXPECT_EQ(download_and_install(shipped, update).error(), kNoKeyText);
    EXPECT_EQ(installed.now(), installed.before);
}

TEST(Updater, FindsANewerVersionAndNothingForTheSameOrAnOlderOne) {
    Release release;
    // "c2ln" was not made with the release's key, and the check still reports the update: the
    // signature is only verified by `download_and_install`. The manifests for the same and the
    // older version have no platforms at all, so the version is compared before those are needed.
    // A 204 answer has no body and means that there is no update.
    FakeHttp server({{"/new.json", {{{"body", release.manifest("http://127.0.0.1/p", "c2ln").dump()}}}},
                     {"/same.json", {{{"body", R"({"version":"0.1.32"})"}}}},
                     {"/old.json", {{{"body", R"({"version":"0.1.0"})"}}}},
                     {"/none.json", {{{"status", 204}}}}});
    Installed installed;
    auto found = check(installed.config(server, release.key.public_base64(), "/new.json"));
    ASSERT_TRUE(found) << found.error();
    // Two layers: the outer value says that the check worked, the inner one that there is
    // something to install. Finding nothing is therefore a success with an empty inner value.
    ASSERT_TRUE(*found);
    EXPECT_EQ((*found)->version, "9.9.9");
    EXPECT_EQ((*found)->current_version, "0.1.32");
    EXPECT_EQ((*found)->notes, "Faster pastes");
    EXPECT_EQ((*found)->date, "2026-12-01T10:00:00Z");
    for (const char* path : {"/same.json", "/old.json", "/none.json"}) {
        auto none = check(installed.config(server, release.key.public_base64(), path));
        ASSERT_TRUE(none) << path << ": " << none.error();
        EXPECT_FALSE(*none) << path;
    }
}

TEST(Updater, InstallsTheSignedPackageByteForByteWithItsProgress) {
    Release release;
    FakeHttp server({{"/p", {{{"body", release.package}}}}});
    Installed installed;
    Config config = installed.config(server, release.key.public_base64());
    Update update{.current_version = "0.1.32",
                  .version = release.version,
                  .url = server.url("/p"),
                  .signature = release.signature(release.version, release.package, release.key)};
    std::optional<std::uint64_t> announced;
    std::uint64_t received = 0;
    std::vector<std::string> events;
    // `started` gets the announced size, which may be unknown, and `chunk` gets the number of new
    // bytes, not a running total. That is why the chunks are added up here and must come to the
    // package size.
    Progress progress{
        .started = [&](std::optional<std::uint64_t> n) { announced = n, events.push_back("Started"); },
        .chunk = [&](std::uint64_t n) { received += n; },
        .finished = [&] { events.push_back("Finished"); }};
    auto done = download_and_install(config, update, progress);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(installed.now(), release.package);
    EXPECT_EQ(events, (std::vector<std::string>{"Started", "Finished"}));
    // Comparing the optional with a number also fails if no size was announced.
    EXPECT_EQ(announced, release.package.size());
    EXPECT_EQ(received, release.package.size());
    struct stat st {};
    ASSERT_EQ(::stat(installed.exe.c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR) << "the new build must stay executable";
    ASSERT_EQ(::stat(config.download_dir.c_str(), &st), 0);
    // The mask removes the file type bits and leaves the permissions: the download folder is open
    // to its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(fs::is_empty(config.download_dir)) << "the download is not kept";
}

TEST(Updater, EveryRefusalLeavesTheProgramUnchanged) {
    Release release;
    SigningKey stranger;
    std::string flipped = release.package;
    // Flips one bit and keeps the length, so the size cannot give the change away; only the hash
    // under the signature can.
    flipped[3] ^= 0x01;
    // Over the cap of 4096 bytes. Its signature below is correct, so the size is the only reason
    // left to refuse it.
    const std::string big(5000, 'x');
    FakeHttp server({{"/p", {{{"body", release.package}}}},
                     {"/flipped", {{{"body", flipped}}}},
                     {"/big", {{{"body", big}}}}});
    Installed installed;
    const std::string good_sig = release.signature(release.version, release.package, release.key);
    // `error_part` is a piece of the expected text, enough to show that the update was refused for
    // the intended reason and not for some other one.
    struct Case {
        std::string name, url, signature, error_part;
        bool unwritable = false;
    };
    // Each case has one thing wrong and the rest right. The signature for 0.2.0 covers the very
    // same bytes, which shows that a package cannot be passed off under another version. The
    // localhost address leads to the same running server, so it is refused for its form and not
    // because nobody answers.
    const Case cases[] = {
        {"a flipped byte in the package", server.url("/flipped"), good_sig, "does not verify"},
        {"a signature for another version", server.url("/p"),
         release.signature("0.2.0", release.package, release.key), "does not verify"},
        {"a signature by another key", server.url("/p"),
         release.signature(release.version, release.package, stranger), "does not verify"},
        {"a package over the cap", server.url("/big"), release.signature(release.version, big, release.key),
         "larger"},
        {"an http address off 127.0.0.1", "http://localhost:" + std::to_string(server.port()) + "/p",
         good_sig, "neither https"},
        {"a signature that is not Base64", server.url("/p"), "not base64!", "not valid Base64"},
        {"an unwritable install folder", server.url("/p"), good_sig, "could not be installed", true},
    };
    // All cases share one installed program, so each of them must leave it intact for the next.
    for (const Case& c : cases) {
        Config config = installed.config(server, release.key.public_base64());
        if (c.unwritable) {
            if (::geteuid() == 0) {
                // Nothing stops root from writing into a folder by its mode: a folder that cannot hold files.
                config.executable = "/proc/self/Rarova-update-test";
            } else {
                ::chmod(installed.exe.parent_path().c_str(), 0500);
            }
        }
        Update update{
            .current_version = "0.1.32", .version = release.version, .url = c.url, .signature = c.signature};
        // The folder gets its write permission back straight after this call, before an ASSERT can
        // leave the test; otherwise the later cases and the clean-up would meet a read-only
        // folder.
        auto done = download_and_install(config, update);
        ::chmod(installed.exe.parent_path().c_str(), 0700);
        ASSERT_FALSE(done) << c.name;
        EXPECT_NE(done.error().find(c.error_part), std::string::npos) << c.name << ": " << done.error();
        EXPECT_EQ(installed.now(), installed.before) << c.name;
        // No temporary file is left beside the program either.
        EXPECT_EQ(
            std::distance(fs::directory_iterator(installed.exe.parent_path()), fs::directory_iterator()), 1)
            << c.name;
    }
}

}  // namespace
}  // namespace qorda::updater
