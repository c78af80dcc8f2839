// The hints printed when the start fails: a full disk during the migrations never advises deleting
// the database.
#include "startup.hpp"

#include <gtest/gtest.h>

TEST(StartupHints, AFullDiskNeverAdvisesDeletingTheDatabase) {
    using qorda::startup::run_error_lines;
    const auto full = run_error_lines(
        "while executing migration 12: error returned from database: (code: 13) database or disk is full: "
        "/d/qorda.db");
    ASSERT_EQ(full.size(), 3u);
    EXPECT_EQ(full[1], "[startup] The disk is full: the database was not changed and nothing was lost.");
    for (const auto& line : full) EXPECT_EQ(line.find("deleting"), std::string::npos) << line;

    const auto other = run_error_lines("migration 3 was previously applied but has been modified");
    ASSERT_EQ(other.size(), 3u);
    EXPECT_EQ(other[2], "[startup] Try deleting the app database and restarting.");
}
