// The real program's entry: banner, mode choice, exit codes, the environment file. Environment-file
// cases run a copy of the program from a temporary folder, so only the files placed beside the copy
// are found (the flavours used here exist nowhere else).
#include "../support/process.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <sys/stat.h>
#include <future>

using qorda::testing::ProcessResult;
using qorda::testing::program_lines;
using qorda::testing::run_process;
using qorda::testing::split_lines;
using qorda::testing::TempDir;
using qorda::testing::write_text;

namespace {

const std::filesystem::path kProgram = QORDA_BINARY_DIR "/Rarova";
const std::vector<std::string> kBanner = {"=== Rarova Startup ===", "[startup] Version: 0.1.32",
                                          "[startup] OS: linux", "[startup] Arch: x86_64"};

// A private data directory for each run, and no mode or flavour variables unless given.
struct ProgramRun {
    TempDir home;
    std::map<std::string, std::optional<std::string>> env{{"QORDA_KEYBOARD_LISTENER", std::nullopt},
                                                          {"QORDA_GPU_ENUMERATOR", std::nullopt},
                                                          {"FLAVOR", std::nullopt},
                                                          {"APP_FLAVOR", std::nullopt}};
    ProgramRun() {
        env["HOME"] = home.path().string();
        env["XDG_DATA_HOME"] = (home / "data").string();
        env["XDG_CONFIG_HOME"] = (home / "config").string();
        env["XDG_CACHE_HOME"] = (home / "cache").string();
        // Each run is its own single instance.
        std::filesystem::create_directories(home / "run");
        std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
        env["XDG_RUNTIME_DIR"] = (home / "run").string();
    }
    // The application mode runs until it is asked to exit: SIGTERM ends it through its exit path
    // (exit code 0). The signal must come after the program has installed its handler, which on a
    // loaded machine (the whole suite runs in parallel) can take several seconds. The child modes
    // end long before. Only the program gets the signal (--foreground): sent to its whole group, it
    // would also end a web process WebKit is still starting, which WebKit treats as fatal.
    ProcessResult operator()(const std::filesystem::path& exe = kProgram) {
        return run_process("/usr/bin/timeout",
                           {"--foreground", "--preserve-status", "-s", "TERM", "15", exe.string()}, env);
    }
    std::filesystem::path log_file() const { return home / "data/com.qorda.desktop/logs/qorda.log"; }
};

std::vector<std::string> head(const std::vector<std::string>& lines, std::size_t n) {
    return {lines.begin(), lines.begin() + static_cast<long>(std::min(n, lines.size()))};
}

// A copy of the program in its own folder, with the given files beside it.
std::filesystem::path copy_program(const TempDir& dir,
                                   const std::vector<std::pair<std::string, std::string>>& files) {
    const auto exe = dir / "bin/Rarova";
    std::filesystem::create_directories(exe.parent_path());
    std::filesystem::copy_file(kProgram, exe);
    for (const auto& [name, text] : files) write_text(dir / ("bin/" + name), text);
    return exe;
}

}  // namespace

TEST(Entry, GpuModeWritesTheBannerOnStandardErrorAndOneJsonLineOnStandardOutput) {
    ProgramRun run;
    run.env["QORDA_GPU_ENUMERATOR"] = "1";
    const auto r = run();
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const auto err = program_lines(r.err);
    auto expected = kBanner;
    expected.push_back("[startup] Running in GPU enumerator mode");
    expected.push_back("[gpu-enumerator] Starting GPU enumeration in child process");
    EXPECT_EQ(head(err, 6), expected);
    EXPECT_EQ(err.back(), "[gpu-enumerator] GPU enumeration complete");

    ASSERT_EQ(split_lines(r.out).size(), 1u) << r.out;
    EXPECT_TRUE(r.out.ends_with("]\n"));
    EXPECT_TRUE(r.out.starts_with("[{\"name\":\"")) << "at least one adapter (lavapipe): " << r.out;
    EXPECT_NE(r.out.find("\"backend\":\"Vulkan\""), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists(run.home / "data")) << "a child mode creates no logger and no files";
}

TEST(Entry, TheKeyboardModeWinsWhenBothModesAreSelected) {
    ProgramRun run;
    run.env["QORDA_KEYBOARD_LISTENER"] = "1";
    run.env["QORDA_GPU_ENUMERATOR"] = "1";
    const auto r = run();
    EXPECT_EQ(r.exit_code, 1);
    auto expected = kBanner;
    expected.push_back("[startup] Running in keyboard listener mode");
    expected.push_back(
        "[startup] ERROR: Keyboard listener process failed: QORDA_KEYBOARD_PORT env var missing");
    EXPECT_EQ(program_lines(r.err), expected);
    EXPECT_EQ(r.out, "");
}

TEST(Entry, OnlyTheExactTextOneSelectsAMode) {
    const std::vector<const char*> values{"true", " 1", "01", "", "1 "};
    // Each value is its own instance (its own HOME and runtime folder), so they run side by side.
    std::vector<ProgramRun> runs(values.size());
    std::vector<std::future<ProcessResult>> results;
    for (std::size_t i = 0; i < values.size(); ++i) {
        runs[i].env["QORDA_KEYBOARD_LISTENER"] = values[i];
        runs[i].env["QORDA_GPU_ENUMERATOR"] = values[i];
        results.push_back(std::async(std::launch::async, [&run = runs[i]] { return run(); }));
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        const char* value = values[i];
        const auto& run = runs[i];
        const auto r = results[i].get();
        EXPECT_EQ(r.exit_code, 0) << "'" << value << "': " << r.err;
        auto expected = kBanner;
        expected.push_back("[startup] Building Desktop application...");
        // The program itself takes the application mode; the keyboard child its page starts later
        // writes its own banner after these lines.
        EXPECT_EQ(head(program_lines(r.err), expected.size()), expected) << "'" << value << "'";
        EXPECT_TRUE(std::filesystem::exists(run.log_file())) << value;
    }
}

TEST(Entry, TheApplicationModeStartsTheLoggerAndPurgesOldLogs) {
    ProgramRun run;
    const auto logs = run.home / "data/com.qorda.desktop/logs";
    for (int i = 0; i < 12; ++i) {
        write_text(logs / ("old" + std::to_string(i) + ".log"), "x\n");
        std::filesystem::last_write_time(
            logs / ("old" + std::to_string(i) + ".log"),
            std::filesystem::file_time_type::clock::now() - std::chrono::hours(100 - i));
    }
    const auto r = run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // 12 old files + the new qorda.log: the 3 oldest go.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(std::filesystem::exists(logs / ("old" + std::to_string(i) + ".log"))) << i;
    EXPECT_TRUE(std::filesystem::exists(logs / "old3.log"));
    const std::string log = qorda::testing::read_text(run.log_file());
    EXPECT_NE(log.find("][INFO][desktop_lib::system::diagnostics] Purged 3 old log files\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("][INFO][desktop_lib::app] "), std::string::npos) << log;
    EXPECT_EQ(r.out, log) << "standard output carries the same lines as the file";
}

TEST(Entry, ARunFailureIsPrintedAndExitsWithOne) {
    ProgramRun run;
    write_text(run.home / "data", "a file where the data directory should be");
    const auto r = run();
    EXPECT_EQ(r.exit_code, 1);
    const auto err = program_lines(r.err);
    ASSERT_EQ(err.size(), 6u) << r.err;
    EXPECT_EQ(err[4], "[startup] Building Desktop application...");
    EXPECT_TRUE(err[5].starts_with("[startup] ERROR: Desktop runtime failure: ")) << err[5];
    EXPECT_NE(err[5].find("Not a directory"), std::string::npos) << err[5];
}

TEST(Entry, TheEnvironmentFileBesideTheProgramIsAppliedButNeverOverridesTheEnvironment) {
    TempDir dir;
    // The file selects the GPU mode: that it was loaded shows in the mode the program runs.
    const auto exe =
        copy_program(dir, {{".env.e2e-flavour", "# comment\n\nexport QORDA_GPU_ENUMERATOR=\"1\"\n"}});
    {
        ProgramRun run;
        run.env["FLAVOR"] = "e2e-flavour";
        const auto r = run(exe);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_NE(r.err.find("[startup] Running in GPU enumerator mode"), std::string::npos) << r.err;
    }
    {
        ProgramRun run;
        run.env["FLAVOR"] = "e2e-flavour";
        run.env["QORDA_GPU_ENUMERATOR"] = "0";  // the real environment wins
        const auto r = run(exe);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_NE(r.err.find("[startup] Building Desktop application..."), std::string::npos) << r.err;
    }
    {
        ProgramRun run;
        run.env["APP_FLAVOR"] = "e2e-flavour";
        const auto r = run(exe);
        EXPECT_NE(r.err.find("[startup] Running in GPU enumerator mode"), std::string::npos) << r.err;
    }
}

TEST(Entry, AFlavourWithoutItsOwnFileFallsBackToDev) {
    TempDir dir;
    const auto exe = copy_program(dir, {{".env.dev", "QORDA_KEYBOARD_LISTENER=1\n"}});
    ProgramRun run;
    run.env["FLAVOR"] = "e2e-missing";
    const auto r = run(exe);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("[startup] Running in keyboard listener mode"), std::string::npos) << r.err;
}

TEST(Entry, AMalformedFileIsReportedAndNeverFatal) {
    TempDir dir;
    const auto exe = copy_program(dir, {{".env.e2e-bad", "QORDA_GPU_ENUMERATOR=1\nthis is not an entry\n"}});
    ProgramRun run;
    run.env["FLAVOR"] = "e2e-bad";
    const auto r = run(exe);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const auto err = program_lines(r.err);
    ASSERT_GE(err.size(), 5u);
    EXPECT_EQ(err[4], "[flavor_env] Unable to load " + (dir / "bin/.env.e2e-bad").string() +
                          ": missing '=' in line 2");
    // The entry before the bad line stays applied.
    EXPECT_EQ(err[5], "[startup] Running in GPU enumerator mode");
}

// Address space just too small for the 8 MiB stack: the thread cannot be created, and the guard
// reports it as a panic. The limit is found by raising it from below the program's own needs until
// the program gets that far.
TEST(Entry, AContextThreadThatCannotBeCreatedIsReportedAsAPanic) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than any such limit";
#endif
    ProgramRun run;
    auto attempt = [&](int kib) {
        return run_process("/bin/sh", {"-c", fmt::format("ulimit -v {}; exec '{}'", kib, kProgram.string())},
                           run.env);
    };
    auto started = [](const ProcessResult& r) {
        return r.err.find("[startup] Building Desktop application...") != std::string::npos;
    };
    // The program's own needs (its libraries included) come first: double the limit until it gets
    // that far, then walk up from half of it in steps well below the thread's 8 MiB.
    int high = 2048;
    while (high <= (1 << 22) && !started(attempt(high))) high *= 2;
    for (int kib = high / 2; kib <= high; kib += 1024) {
        const auto r = attempt(kib);
        if (!started(r)) continue;
        ASSERT_NE(r.err.find("[startup] PANIC: Application panicked during startup!\n"
                             "[startup] Panic message: unable to create thread with 8MiB stack: "),
                  std::string::npos)
            << "at " << kib << " KiB the program got past the thread without failing:\n"
            << r.err;
        EXPECT_TRUE(r.err.ends_with(
            "[startup] If this is GPU-related, switch local transcription to CPU in Settings.\n"));
        EXPECT_EQ(r.exit_code, 1);
        return;
    }
    FAIL() << "no address-space limit let the program start";
}

TEST(Entry, WithoutItsSingleInstanceLockTheProgramRefusesToStart) {
    ProgramRun run;
    // The lock file's place is taken by a folder: no lock can be had.
    std::filesystem::create_directories(run.home / "run" / "com.qorda.desktop.lock");
    const auto r = run();
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(
        r.err.find(
            "[startup] ERROR: Desktop runtime failure: single-instance check failed, so a second instance "
            "cannot be ruled out: cannot open "),
        std::string::npos)
        << r.err;
    // Nothing of the data directory was touched.
    EXPECT_FALSE(std::filesystem::exists(run.home / "data/com.qorda.desktop/qorda.db"));
}

TEST(Entry, AFullDiskStopsTheStartWithoutAdvisingToDeleteTheDatabase) {
    if (std::system("unshare -rm true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no private mount namespace on this machine";
    ProgramRun run;
    std::filesystem::create_directories(run.home / "data");
    const auto r = run_process(
        "/usr/bin/unshare",
        {"-rm", "sh", "-c", "mount -t tmpfs -o size=100k tmpfs \"$1\" && exec timeout -s TERM 15 \"$2\"",
         "sh", (run.home / "data").string(), kProgram.string()},
        run.env);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("[startup] The disk is full: the database was not changed and nothing was lost."),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("Try deleting the app database"), std::string::npos) << r.err;
}
