// Backups are ordered by their paths, component by component; the greatest is the newest.
#include "utils/backup_order.hpp"

#include <gtest/gtest.h>

using std::filesystem::path;

TEST(BackupOrder, TheNewestIsTheGreatestPath) {
    EXPECT_EQ(qorda::find_newest_backup({}), std::nullopt);
    // A later day wins over a later time of day.
    EXPECT_EQ(qorda::find_newest_backup({"b/qorda_2026-01-02_23-59-59.db", "b/qorda_2026-01-03_00-00-00.db",
                                         "b/qorda_2026-01-01_12-00-00.db"}),
              path("b/qorda_2026-01-03_00-00-00.db"));
    // Among equal paths the later element wins.
    EXPECT_EQ(qorda::find_newest_backup({"b//x.db", "b/x.db"})->native(), "b/x.db");
    EXPECT_EQ(qorda::find_newest_backup({"b/x.db", "b//x.db"})->native(), "b//x.db");
}

TEST(BackupOrder, PathsCompareByComponentNotByRawText) {
    // As raw text "a.b" < "a/b" ('.' < '/'); by components "a" < "a.b".
    EXPECT_LT(qorda::compare_paths_by_components("a/b", "a.b"), 0);
    EXPECT_EQ(qorda::compare_paths_by_components("a/./b/", "a/b"), 0);
    EXPECT_LT(qorda::compare_paths_by_components("/a", "a"), 0);
    EXPECT_LT(qorda::compare_paths_by_components("a", "a/b"), 0);
    EXPECT_GT(qorda::compare_paths_by_components("a/\xC3\xA9", "a/z"), 0);  // bytes, unsigned

    std::vector<path> list{"d/qorda_2026-02-01_00-00-00.db", "d/qorda_2025-12-31_23-00-00.db",
                           "d/qorda_2026-01-15_08-30-00.db"};
    qorda::sort_backups_by_path(list);
    EXPECT_EQ(list, (std::vector<path>{"d/qorda_2025-12-31_23-00-00.db", "d/qorda_2026-01-15_08-30-00.db",
                                       "d/qorda_2026-02-01_00-00-00.db"}));
}
