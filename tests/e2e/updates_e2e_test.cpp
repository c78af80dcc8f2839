// An application update in the real program: a copy of build/Rarova in a temporary folder finds
// "9.9.9" on a local server, shows "Update ready", and the dialog's "Update" replaces the copy with
// the signed package and restarts it; a package that does not match its signature changes nothing.
// Pictures of the window go to build/test-artifacts/pages/.
#include <gtest/gtest.h>  // before the X headers, whose macros clash with it

#include "support/fake_http.hpp"
#include "support/signing_key.hpp"
#include "support/whole_program.hpp"

#include <openssl/evp.h>

#include <array>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qorda::testing::eventually;
using qorda::testing::FakeHttp;
using qorda::testing::main_window;
using qorda::testing::read_text;
using qorda::testing::SigningKey;
using qorda::testing::WholeProgram;

namespace {

const fs::path kArtifacts = fs::path(QORDA_BINARY_DIR) / "test-artifacts" / "pages";
constexpr std::size_t kPackageSize = 1536;

std::string sha256_hex(const std::string& bytes) {
    unsigned char digest[32];
    unsigned int n = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < n; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// The package: a 1536-byte script that runs the real program, so the restart after the
// installation starts a program whose window can be watched.
std::string package_script() {
    std::string script =
        "#!/bin/sh\nexec " +
        qorda::testing::wp_detail::shell_quote((fs::path(QORDA_BINARY_DIR) / "Rarova").string()) +
        " \"$@\"\n#";
    script.append(kPackageSize - script.size() - 1, '-');
    return script + "\n";
}

// What the window shows at (x, y), as RGB.
std::array<int, 3> pixel_at(unsigned long window, unsigned x, unsigned y) {
    auto image = qorda::testing::capture(window);
    if (!image || x >= image->width || y >= image->height) return {-1, -1, -1};
    const auto* p = image->pixel(x, y);
    return {p[0], p[1], p[2]};
}

bool click(unsigned long window, int x, int y) {
    return qorda::testing::run_process("/usr/bin/xdotool",
                                       {"mousemove", "--window", std::to_string(window), std::to_string(x),
                                        std::to_string(y), "click", "1"},
                                       {}, 10s)
               .exit_code == 0;
}

class Updates : public ::testing::Test {
protected:
    void SetUp() override {
        exe = program.root() / "app" / "Rarova";
        fs::create_directories(exe.parent_path());
        fs::copy_file(fs::path(QORDA_BINARY_DIR) / "Rarova", exe);
        // The dictation's recogniser, where the copy looks for it.
        for (const char* sidecar : {"core-transcription-cpu", "core-transcription-gpu"})
            if (fs::exists(fs::path(QORDA_BINARY_DIR) / sidecar))
                fs::create_symlink(fs::path(QORDA_BINARY_DIR) / sidecar, exe.parent_path() / sidecar);
        program.set_executable(exe);
        before = sha256_hex(read_text(exe));
    }
    void TearDown() override {
        if (!HasFailure()) return;
        std::fprintf(stderr, "--- log:\n%s\n--- output:\n%s\n", program.log().c_str(),
                     read_text(program.output_path()).c_str());
    }

    // Serves the manifest of 9.9.9 whose signature is for `package`, and `served` as the package.
    std::unique_ptr<FakeHttp> serve(const std::string& package, const std::string& served) {
        const std::string signature = key.sign_base64("qorda-update\n9.9.9\n" + sha256_hex(package));
        // The package's URL needs the port, known once the server listens: a first server holds
        // the package, the second the manifest naming it.
        package_server = std::make_unique<FakeHttp>(nlohmann::json{{"/rarova-9.9.9", {{"body", served}}}}, 0);
        const nlohmann::json manifest = {
            {"version", "9.9.9"},
            {"notes", "Faster pastes after you let go of the hotkey."},
            {"pub_date", "2026-12-01T10:00:00Z"},
            {"platforms",
             {{"linux-x86_64", {{"url", package_server->url("/rarova-9.9.9")}, {"signature", signature}}}}}};
        auto server =
            std::make_unique<FakeHttp>(nlohmann::json{{"/latest.json", {{"body", manifest.dump()}}}}, 0);
        program.set_env("QORDA_UPDATER_ENDPOINTS", server->url("/latest.json"));
        program.set_env("QORDA_UPDATER_PUBLIC_KEY", key.public_base64());
        program.set_env("QORDA_UPDATER_MAX_BYTES", "1048576");
        return server;
    }

    // Starts the copy, waits for the update to be found, and opens the dialog from "Update ready",
    // which stands above "Settings" at the foot of the navigation. Answers the main window.
    unsigned long open_update_dialog(const std::string& picture) {
        program.start();
        EXPECT_TRUE(program.wait_ready()) << "never armed";
        unsigned long main = 0;
        EXPECT_TRUE(eventually([&] { return (main = main_window(program)) != 0; }, 30s)) << "no main window";
        EXPECT_TRUE(program.wait_log("Tray icon set to rarova-tray-update", 60s))
            << "the tray icon never turned";
        auto image = qorda::testing::capture(main);
        if (!image) return 0;
        const int entry_y = static_cast<int>(image->height) - 103;
        std::this_thread::sleep_for(500ms);  // the entry's entrance, so the picture shows it at rest
        EXPECT_TRUE(qorda::testing::screenshot(kArtifacts / (picture + "-ready-real-window.png"), main));
        // The dialog's backdrop darkens the navigation's "Home" entry.
        const auto home = pixel_at(main, 40, 91);
        EXPECT_TRUE(click(main, 100, entry_y));
        EXPECT_TRUE(eventually([&] { return pixel_at(main, 40, 91) != home; }, 20s))
            << "the dialog did not open";
        std::this_thread::sleep_for(500ms);  // the dialog's fade-in
        EXPECT_TRUE(qorda::testing::screenshot(kArtifacts / (picture + "-dialog-real-window.png"), main));
        return main;
    }

    // "Update" by the keyboard: the dialog holds the focus; Tab reaches "Later", then "Update".
    static bool press_update() { return WholeProgram::keys({"Tab", "@200", "Tab", "@200", "Return"}); }

    WholeProgram program;
    SigningKey key;
    fs::path exe;
    std::string before;
    std::unique_ptr<FakeHttp> package_server;
};

TEST_F(Updates, UpdateReadyInstallsTheSignedPackageAndRestartsOnce) {
    ASSERT_TRUE(program.display_ready());
    const std::string package = package_script();
    auto server = serve(package, package);
    const unsigned long main = open_update_dialog("update");
    ASSERT_NE(main, 0u);
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(program.log_count("Starting application setup..."), 1u);
    const std::size_t surfaced_before = program.log_count("] surface_main_window");

    ASSERT_TRUE(press_update());
    ASSERT_TRUE(eventually([&] { return read_text(exe) == package; }, 60s)) << "the copy was not replaced";
    EXPECT_EQ(fs::file_size(exe), kPackageSize);
    EXPECT_NE(fs::status(exe).permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(package_server->requests().size(), 1u);

    // The restart: a second start of the program, which comes to the front once and checks again.
    ASSERT_TRUE(program.wait_log("Starting application setup...", 60s, 2)) << "the program did not restart";
    ASSERT_TRUE(program.wait_log("] surface_main_window", 60s, surfaced_before + 1)) << "not surfaced";
    ASSERT_TRUE(program.wait_log("Tray icon set to rarova-tray-update", 60s, 2));
    const std::string log = program.log();
    const std::string after = log.substr(log.rfind("Starting application setup..."));
    std::size_t surfaced = 0;
    for (auto at = after.find("] surface_main_window"); at != std::string::npos;
         at = after.find("] surface_main_window", at + 1))
        ++surfaced;
    EXPECT_EQ(surfaced, 1u);
    EXPECT_EQ(program.log_count("Failed to download or install update"), 0u);
}

TEST_F(Updates, APackageWithAFlippedByteIsRefusedAndTheProgramStaysAsItWas) {
    ASSERT_TRUE(program.display_ready());
    const std::string package = package_script();
    std::string flipped = package;
    flipped[700] = static_cast<char>(flipped[700] ^ 0x01);
    auto server = serve(package, flipped);
    const unsigned long main = open_update_dialog("update-refused");
    ASSERT_NE(main, 0u);
    ASSERT_FALSE(HasFailure());

    ASSERT_TRUE(press_update());
    ASSERT_TRUE(program.wait_log("Failed to download or install update", 60s)) << "no refusal";
    EXPECT_TRUE(eventually([&] { return package_server->requests().size() == 1; }, 10s));
    std::this_thread::sleep_for(500ms);  // the snackbar's entrance
    EXPECT_TRUE(qorda::testing::screenshot(kArtifacts / "update-refused-real-window.png", main));
    EXPECT_EQ(sha256_hex(read_text(exe)), before);
    EXPECT_EQ(program.log_count("Starting application setup..."), 1u);
    // Nothing of the refused package is left where the program lives.
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(exe.parent_path()))
        if (!fs::is_symlink(entry.symlink_status())) beside.push_back(entry.path().filename().string());
    EXPECT_EQ(beside, std::vector<std::string>{"Rarova"});
}

}  // namespace
