// The start-up diagnostics block and the terminal command's child environment, beside the
// probe-level tests of the commands (tests/commands/system_probe_test.cpp).
#include "system/diagnostics.hpp"
#include "system/terminal_command.hpp"
#include "utils/env_file.hpp"

#include "../support/captured_log.hpp"
#include "../support/process.hpp"

#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace diag = qorda::diagnostics;
using qorda::testing::TempDir;

namespace {

// Compares the diagnostics with exact text, first as built from fixed inputs and then as appended
// to a file in a temporary folder, where read_text gets it back byte for byte. The terminal test
// works on the real process environment: it loads an environment file, sets some variables, then
// runs env in the child and searches the output for what came through.
std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(StartupDiagnostics, TheBlockNamesLinuxTheMachinesArchitectureAndUnix) {
    struct utsname u {};
    ASSERT_EQ(::uname(&u), 0);
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 0;
    tm.tm_mday = 2;
    tm.tm_hour = 3;
    tm.tm_min = 4;
    tm.tm_sec = 5;
    // Lets mktime decide whether daylight saving applies. The fields are local time, so the
    // expected timestamp holds in any time zone.
    tm.tm_isdst = -1;
    const auto when = std::chrono::system_clock::from_time_t(std::mktime(&tm));
    const std::string head =
        std::string("=== Rarova Startup Diagnostics ===\nTimestamp: 2026-01-02 03:04:05\nVersion: 9.8.7\n") +
        "OS: linux\nArch: " + u.machine +
        "\nFamily: unix\n\n=== GPU Detection ===\n\n=== System Information ===\n";
    EXPECT_EQ(diag::startup_diagnostics_text("9.8.7", when, std::string("box")), head + "Hostname: box\n");
    // Without a host name the whole line is left out, not printed empty.
    EXPECT_EQ(diag::startup_diagnostics_text("9.8.7", when, std::nullopt), head);
}

TEST(StartupDiagnostics, TwoStartsAppendTwoBlocksAndAFailureIsOnlyLogged) {
    qorda::testing::CapturedLog captured;
    TempDir dir;
    diag::write_startup_diagnostics_in(dir.path(), "1.2.3");
    diag::write_startup_diagnostics_in(dir.path(), "1.2.3");
    const std::string text = read_text(dir / "startup_diagnostics.log");
    const std::string header = "=== Rarova Startup Diagnostics ===\n";
    // The first header is at position 0, so searching from 1 finds the second block.
    const auto second = text.find(header, 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(text.find(header, second + 1), std::string::npos) << "exactly two blocks";
    const auto host = diag::host_name();
    const std::string first = text.substr(0, second);
    EXPECT_TRUE(first.ends_with(host ? "Hostname: " + *host + "\n" : "=== System Information ===\n"))
        << first;
    // Timestamps have a fixed width, so the sizes agree even when the clock moves on a second
    // between the two writes.
    EXPECT_EQ(text.size(), 2 * first.size()) << "both blocks have the same lines";
    EXPECT_TRUE(captured.has("][INFO][desktop_lib::system::diagnostics] Startup diagnostics written to: " +
                             (dir / "startup_diagnostics.log").string()));

    // The folder is not created on demand. The call must return normally and leave only a log
    // line.
    diag::write_startup_diagnostics_in(dir / "missing", "1.2.3");
    EXPECT_TRUE(
        captured.has("][ERROR][desktop_lib::system::diagnostics] Failed to open diagnostics log file: No "
                     "such file or directory"));
}

TEST(TerminalCommand, TheChildSeesNoSecretAndNothingTheEnvironmentFileSet) {
    TempDir dir;
    // PLAIN_FROM_FILE has nothing secret in its name, so it can only be hidden because the file
    // set it.
    qorda::testing::write_text(dir / ".env.t",
                               "QORDA_FROM_FILE_TOKEN=file-value\nPLAIN_FROM_FILE=also-hidden\n");
    ASSERT_TRUE(qorda::env_file::load_env_file(dir.path(), "t"));
    ::setenv("QORDA_API_KEY_SECRET", "s1", 1);
    ::setenv("QORDA_GOOGLE_CLIENT_ID", "g1", 1);
    ::setenv("QORDA_DEBUG_PASTE_TEXT", "p1", 1);
    ::setenv("QORDA_VISIBLE_SETTING", "kept", 1);
    auto out = qorda::terminal::run_terminal_command_blocking("env");
    ASSERT_TRUE(out) << out.error();
    for (const char* hidden : {"QORDA_API_KEY_SECRET", "QORDA_GOOGLE_CLIENT_ID", "QORDA_DEBUG_PASTE_TEXT",
                               "QORDA_FROM_FILE_TOKEN", "PLAIN_FROM_FILE"})
        EXPECT_EQ(out->stdout_text.find(std::string(hidden) + "="), std::string::npos) << hidden;
    // Guards the checks above, which an empty environment would also pass. Ordinary variables must
    // still reach the child, even with the QORDA_ prefix.
    EXPECT_NE(out->stdout_text.find("QORDA_VISIBLE_SETTING=kept\n"), std::string::npos);
    EXPECT_EQ(out->exit_code, 0);
}
