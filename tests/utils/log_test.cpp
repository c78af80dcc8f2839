// Log line format, levels, the shell-log throttle, the start-up rotation and the outputs.
#include "utils/log.hpp"

#include "../support/process.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <ctime>
#include <mutex>

namespace qlog = qorda::log;
using qorda::testing::read_text;
using qorda::testing::split_lines;
using qorda::testing::TempDir;
using qorda::testing::write_text;

namespace {

// 2026-01-02 09:05:03.007 in the zone set by `use_zone`.
std::chrono::system_clock::time_point local_instant(int year, int mon, int day, int h, int m, int s, int ms) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = mon - 1;
    t.tm_mday = day;
    t.tm_hour = h;
    t.tm_min = m;
    t.tm_sec = s;
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&t)) + std::chrono::milliseconds(ms);
}

void use_zone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
}

void make_file_of_size(const std::filesystem::path& path, off_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
}

std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(LogFormat, LinesBeginWithLocalDateTimeMillisecondsLevelAndTarget) {
    // Local time, not UTC: the same instant reads differently in another zone.
    use_zone("IST-5:30");  // a POSIX zone string: no tzdata needed
    const auto when = local_instant(2026, 1, 2, 9, 5, 3, 7);
    EXPECT_EQ(qlog::format_log_record({qlog::Level::Info, "desktop_lib::commands", "hello [x]", when}),
              "[2026-01-02][09:05:03.007][INFO][desktop_lib::commands] hello [x]");
    use_zone("UTC0");
    EXPECT_EQ(qlog::format_log_record({qlog::Level::Warn, "t", "m", when}),
              "[2026-01-02][03:35:03.007][WARN][t] m");

    const std::pair<qlog::Level, const char*> names[] = {{qlog::Level::Error, "ERROR"},
                                                         {qlog::Level::Warn, "WARN"},
                                                         {qlog::Level::Info, "INFO"},
                                                         {qlog::Level::Debug, "DEBUG"},
                                                         {qlog::Level::Trace, "TRACE"}};
    for (const auto& [level, name] : names)
        EXPECT_EQ(qlog::format_log_record({level, "a::b", "", when}),
                  std::string("[2026-01-02][03:35:03.007][") + name + "][a::b] ");
}

TEST(LogLevels, DebugEverywhereAndInfoForTheHttpClientTargets) {
    struct Case {
        qlog::Level level;
        std::string target;
        bool allowed;
    } cases[] = {
        {qlog::Level::Debug, "desktop_lib::db", true},
        {qlog::Level::Trace, "desktop_lib::db", false},
        {qlog::Level::Debug, std::string(qlog::kHttpClientTarget), false},
        {qlog::Level::Info, std::string(qlog::kHttpClientTarget), true},
        {qlog::Level::Debug, std::string(qlog::kHttpPoolTarget), false},
        {qlog::Level::Warn, std::string(qlog::kHttpPoolTarget), true},
        {qlog::Level::Debug, std::string(qlog::kHttpClientTarget) + "::connect", false},
        {qlog::Level::Debug, std::string(qlog::kHttpClientTarget) + "x", true},  // a different target
    };
    for (const auto& c : cases) EXPECT_EQ(qlog::level_allows(c.level, c.target), c.allowed) << c.target;
}

TEST(ShellLogThrottle, TwentyErrorsPassPerSecondWindow) {
    qlog::ShellLogWindow window;
    const std::uint64_t t0 = 1'767'000'000'000;
    int passed = 0;
    for (int i = 0; i < 25; ++i)
        passed +=
            qlog::rate_limit_shell_logs_at(window, qlog::Level::Error, qlog::kShellWindowTarget, t0 + i * 8)
                ? 1
                : 0;
    EXPECT_EQ(passed, 20);
    // Other levels of the same target are never throttled, even in a full window.
    for (auto level : {qlog::Level::Warn, qlog::Level::Info, qlog::Level::Debug})
        EXPECT_TRUE(qlog::rate_limit_shell_logs_at(window, level, qlog::kShellWindowTarget, t0 + 300));
    // The shared window counts every throttled target.
    EXPECT_FALSE(
        qlog::rate_limit_shell_logs_at(window, qlog::Level::Error, qlog::kShellWebViewTarget, t0 + 999));
    EXPECT_TRUE(
        qlog::rate_limit_shell_logs_at(window, qlog::Level::Error, qlog::kShellWindowTarget, t0 + 1000));
    EXPECT_EQ(window.count.load(), 1u);
    EXPECT_EQ(window.start_ms.load(), t0 + 1000);
}

TEST(ShellLogThrottle, OnlyTheShellTargetsAreThrottled) {
    struct Case {
        std::string target;
        bool throttled;
    } cases[] = {
        {std::string(qlog::kShellWindowTarget), true},
        {std::string(qlog::kShellWebViewTarget), true},
        {std::string(qlog::kShellWebViewTarget) + "::inner", false},  // exact name only
        {"webkit", true},
        {"webkit2gtk::network", true},  // the binding: any target with its prefix
        {"desktop_lib::app", false},
    };
    for (const auto& c : cases) {
        qlog::ShellLogWindow window;
        int passed = 0;
        for (int i = 0; i < 30; ++i)
            passed += qlog::rate_limit_shell_logs_at(window, qlog::Level::Error, c.target, 5000 + i) ? 1 : 0;
        EXPECT_EQ(passed, c.throttled ? 20 : 30) << c.target;
    }
}

TEST(ShellLogThrottle, AClockBeforeTheWindowStartCountsAsNoTimeElapsed) {
    qlog::ShellLogWindow window;
    window.start_ms = 10'000;
    window.count = 20;
    EXPECT_FALSE(qlog::rate_limit_shell_logs_at(window, qlog::Level::Error, qlog::kShellWindowTarget, 9'000));
}

TEST(LogRotation, AnOversizedLogIsMovedAndOnlyTheThreeNewestOldFilesKept) {
    use_zone("UTC0");
    TempDir dir;
    make_file_of_size(dir / "qorda.log", 10'000'001);
    for (const char* old :
         {"qorda_2025-12-30_10-00-00.log", "qorda_2025-12-31_09-00-00.log", "qorda_2026-01-01_08-00-00.log",
          "qorda_2025-01-01_23-59-59.log", "qorda_2026-01-01_07-00-00.log"})
        write_text(dir / old, "old\n");
    write_text(dir / "startup_diagnostics.log", "kept\n");
    write_text(dir / "qorda_notastamp.log", "kept\n");

    const auto now = local_instant(2026, 1, 2, 9, 5, 3, 0);
    ASSERT_TRUE(qlog::rotate_log_at_start(dir.path(), "qorda", qlog::kMaxLogFileBytes, now));
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{"qorda_2025-12-31_09-00-00.log", "qorda_2026-01-01_07-00-00.log",
                                        "qorda_2026-01-01_08-00-00.log", "qorda_2026-01-02_09-05-03.log",
                                        "qorda_notastamp.log", "startup_diagnostics.log"}));
    EXPECT_EQ(std::filesystem::file_size(dir / "qorda_2026-01-02_09-05-03.log"), 10'000'001u);
}

TEST(LogRotation, ALogAtTheLimitIsLeftAlone) {
    TempDir dir;
    make_file_of_size(dir / "qorda.log", 10'000'000);
    for (int i = 0; i < 5; ++i)
        write_text(dir / ("qorda_2025-01-0" + std::to_string(i + 1) + "_00-00-00.log"), "old\n");
    ASSERT_TRUE(qlog::rotate_log_at_start(dir.path(), "qorda", qlog::kMaxLogFileBytes,
                                          std::chrono::system_clock::now()));
    EXPECT_EQ(names_in(dir.path()).size(), 6u);
    EXPECT_EQ(std::filesystem::file_size(dir / "qorda.log"), 10'000'000u);
}

TEST(LogOutputs, SetUpRotatesThenWritesFilteredLinesToTheFileAndTheSink) {
    TempDir dir;
    make_file_of_size(dir / "qorda.log", 10'000'001);
    std::mutex m;
    std::vector<std::pair<qlog::Level, std::string>> seen;
    qlog::set_frontend_sink([&](qlog::Level level, std::string_view line) {
        std::lock_guard lock(m);
        seen.emplace_back(level, std::string(line));
        if (seen.size() == 1)
            qlog::info("desktop_lib::shell", "logged from inside the sink");  // must not recurse
    });
    ASSERT_TRUE(qlog::setup_logging({.log_dir = dir.path(), .to_stdout = false}));
    qlog::debug("desktop_lib::db", "debug {}", 1);
    qlog::trace("desktop_lib::db", "dropped");
    qlog::debug(qlog::kHttpClientTarget, "dropped");
    qlog::info(qlog::kHttpClientTarget, "kept {}", "http");
    qlog::log_panic("src/x.cpp:3: boom");
    qlog::set_frontend_sink(nullptr);
    qlog::reset_logging();

    std::size_t rotated = 0;
    for (const auto& name : names_in(dir.path())) rotated += name.starts_with("qorda_") ? 1 : 0;
    EXPECT_EQ(rotated, 1u);
    const auto lines = split_lines(read_text(dir / "qorda.log"));
    ASSERT_EQ(lines.size(), 4u) << read_text(dir / "qorda.log");
    EXPECT_TRUE(lines[0].ends_with("][DEBUG][desktop_lib::db] debug 1")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with("][INFO][desktop_lib::shell] logged from inside the sink")) << lines[1];
    EXPECT_TRUE(lines[2].ends_with("][INFO][libcurl::client] kept http")) << lines[2];
    EXPECT_TRUE(lines[3].ends_with("][ERROR][desktop_lib::app] PANIC: src/x.cpp:3: boom")) << lines[3];
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].first, qlog::Level::Debug);
    EXPECT_EQ(seen[0].second, lines[0]);  // the page gets the same formatted line
    EXPECT_EQ(seen[2].first, qlog::Level::Error);
}

TEST(LogOutputs, AnUnwritableLogDirectoryFailsTheSetUp) {
    TempDir dir;
    write_text(dir / "file", "x");
    auto ready = qlog::setup_logging({.log_dir = dir / "file", .to_stdout = false});
    ASSERT_FALSE(ready.has_value());
    EXPECT_NE(ready.error().find("Not a directory"), std::string::npos) << ready.error();
}
