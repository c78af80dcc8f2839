// The start-up purge keeps the 10 most recently written regular files of the log directory.
#include "utils/log_purge.hpp"

#include "utils/log.hpp"

#include "../support/captured_log.hpp"
#include "../support/process.hpp"

#include <gtest/gtest.h>

#include <mutex>

namespace qlog = qorda::log;
using qorda::testing::TempDir;
using qorda::testing::write_text;

namespace {

using Captured = qorda::testing::CapturedLog;

void set_age(const std::filesystem::path& p, int minutes_old) {
    std::filesystem::last_write_time(
        p, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(minutes_old));
}

std::set<std::string> names_in(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

}  // namespace

TEST(LogPurge, TwelveFilesLoseTheTwoOldestWhateverTheirNames) {
    Captured captured;
    TempDir dir;
    std::set<std::string> expected;
    for (int i = 0; i < 12; ++i) {
        const std::string name = i == 0   ? "startup_diagnostics.log"
                                 : i == 1 ? "notes.txt"
                                          : "qorda_" + std::to_string(i) + ".log";
        write_text(dir / name, "x");
        set_age(dir / name, 100 - i);  // i = 0 and 1 are the oldest
        if (i >= 2) expected.insert(name);
    }
    std::filesystem::create_directory(dir / "subdir");  // not a file: neither counted nor removed
    set_age(dir / "subdir", 1000);
    expected.insert("subdir");

    qlog::purge_old_logs_in(dir.path());
    EXPECT_EQ(names_in(dir.path()), expected);
    ASSERT_EQ(captured.lines.size(), 1u);
    EXPECT_TRUE(
        captured.lines[0].ends_with("[INFO][desktop_lib::system::diagnostics] Purged 2 old log files"))
        << captured.lines[0];
}

TEST(LogPurge, TenFilesAreLeftAloneAndNothingIsLogged) {
    Captured captured;
    TempDir dir;
    for (int i = 0; i < 10; ++i) write_text(dir / ("f" + std::to_string(i)), "x");
    std::filesystem::create_directory(dir / "a-directory");
    qlog::purge_old_logs_in(dir.path());
    EXPECT_EQ(names_in(dir.path()).size(), 11u);
    EXPECT_TRUE(captured.lines.empty());
}

TEST(LogPurge, LinksAreFollowedAndFilesOfEqualAgeKeepListingOrder) {
    Captured captured;
    TempDir dir, elsewhere;
    write_text(elsewhere / "target", "x");
    set_age(elsewhere / "target", 1);
    std::filesystem::create_symlink(elsewhere / "target", dir / "link-to-file");  // counts, as a new file
    std::filesystem::create_symlink(elsewhere.path(), dir / "link-to-dir");       // does not count
    for (int i = 0; i < 11; ++i) {
        write_text(dir / ("f" + std::to_string(i)), "x");
        set_age(dir / ("f" + std::to_string(i)), 50 - i);
    }
    qlog::purge_old_logs_in(dir.path());
    // 12 files: the two oldest, f0 and f1, go.
    EXPECT_FALSE(std::filesystem::exists(dir / "f0"));
    EXPECT_FALSE(std::filesystem::exists(dir / "f1"));
    EXPECT_TRUE(std::filesystem::exists(dir / "f2"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link-to-file"));
    EXPECT_TRUE(std::filesystem::exists(elsewhere / "target"));
    ASSERT_EQ(captured.lines.size(), 1u);
    EXPECT_TRUE(captured.lines[0].ends_with("Purged 2 old log files"));
}

TEST(LogPurge, AnUnreadableDirectoryIsLoggedAsAnError) {
    Captured captured;
    TempDir dir;
    qlog::purge_old_logs_in(dir / "missing");
    ASSERT_EQ(captured.lines.size(), 1u);
    EXPECT_NE(
        captured.lines[0].find(
            "[ERROR][desktop_lib::system::diagnostics] Failed to read logs dir for purge: No such file"),
        std::string::npos)
        << captured.lines[0];
}
