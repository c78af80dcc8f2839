// The data directory follows XDG_DATA_HOME (or ~/.local/share); the resolvers create what they own.
#include "utils/paths.hpp"

#include "../support/process.hpp"

#include <gtest/gtest.h>

namespace paths = qorda::paths;
using qorda::testing::TempDir;

// The order of checks matters: the models directory must be resolved before the log directory,
// because resolving the logs creates the data folder and the "not exists" check could no longer
// hold.
TEST(AppPaths, DirectoriesHangOffTheXdgDataHome) {
    TempDir home;
    setenv("HOME", home.path().c_str(), 1);
    // The data home itself does not exist yet, so the later directory checks also prove that
    // missing parents are made.
    setenv("XDG_DATA_HOME", (home / "xdg").c_str(), 1);
    const auto data = home / "xdg" / "com.qorda.desktop";

    EXPECT_EQ(paths::resolve_transcription_models_dir().value(), data / "transcription-models");
    EXPECT_FALSE(std::filesystem::exists(data));  // the models directory is only named

    EXPECT_EQ(paths::resolve_app_log_dir().value(), data / "logs");
    EXPECT_TRUE(std::filesystem::is_directory(data / "logs"));
    EXPECT_EQ(paths::resolve_storage_root().value(), data / "storage");
    EXPECT_TRUE(std::filesystem::is_directory(data / "storage"));
    EXPECT_EQ(paths::resolve_database_path().value(), data / "qorda.db");
    EXPECT_FALSE(std::filesystem::exists(data / "qorda.db"));
    EXPECT_EQ(paths::resolve_database_url().value(), "sqlite:" + (data / "qorda.db").string());
}

TEST(AppPaths, UnsetOrRelativeXdgDataHomeFallsBackToTheHomeDirectory) {
    TempDir home;
    setenv("HOME", home.path().c_str(), 1);
    // The cast gives the list one element type, since a bare nullptr beside string literals would
    // not deduce. The three cases are unset, empty and relative, and each must give the same
    // default.
    for (const char* xdg : {static_cast<const char*>(nullptr), "", "relative/dir"}) {
        if (xdg)
            setenv("XDG_DATA_HOME", xdg, 1);
        else
            unsetenv("XDG_DATA_HOME");
        EXPECT_EQ(paths::app_data_dir().value(), home / ".local" / "share" / "com.qorda.desktop");
    }
}

TEST(AppPaths, ConfigDirectoryFollowsXdgConfigHomeAndIsNotCreated) {
    TempDir home;
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "cfg").c_str(), 1);
    EXPECT_EQ(paths::app_config_dir().value(), home / "cfg" / "com.qorda.desktop");
    EXPECT_FALSE(std::filesystem::exists(home / "cfg"));
    setenv("XDG_CONFIG_HOME", "relative", 1);
    EXPECT_EQ(paths::app_config_dir().value(), home / ".config" / "com.qorda.desktop");
    // The environment belongs to the whole process, so the relative value is removed before
    // another test can read it.
    unsetenv("XDG_CONFIG_HOME");
}

TEST(AppPaths, CreationFailuresCarryTheFileSystemText) {
    TempDir home;
    // A regular file stands where the data home should be, so making a folder below it fails with
    // ENOTDIR, which is 20 on Linux.
    qorda::testing::write_text(home / "file", "x");
    setenv("XDG_DATA_HOME", (home / "file").c_str(), 1);
    auto logs = paths::resolve_app_log_dir();
    ASSERT_FALSE(logs.has_value());
    EXPECT_EQ(logs.error(), "Not a directory (os error 20)");
    EXPECT_FALSE(paths::resolve_database_url().has_value());
}

TEST(AppPaths, ADatabasePathThatIsNotUtf8HasNoUrl) {
    TempDir home;
    // The byte FF never occurs in UTF-8, yet Linux accepts it in a file name. The refusal
    // therefore comes from building the URL, not from the file system.
    setenv("XDG_DATA_HOME", (home / "bad\xFF").c_str(), 1);
    auto url = paths::resolve_database_url();
    ASSERT_FALSE(url.has_value());
    EXPECT_EQ(url.error(), "Invalid database path");
}

TEST(AppPaths, CacheAndRuntimeFoldersFollowTheirXdgSettings) {
    TempDir home;
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "c").c_str(), 1);
    EXPECT_EQ(paths::xdg_cache_home(), home / "c");
    setenv("XDG_CACHE_HOME", "relative", 1);
    EXPECT_EQ(paths::xdg_cache_home(), home / ".cache");
    unsetenv("XDG_CACHE_HOME");

    // The runtime folder has no default: it must name a directory.
    for (const char* runtime : {"", "relative", "/no/such/folder"}) {
        // The values fail for different reasons: empty, not absolute, and absolute but missing.
        setenv("XDG_RUNTIME_DIR", runtime, 1);
        EXPECT_FALSE(paths::xdg_runtime_dir().has_value()) << runtime;
    }
    setenv("XDG_RUNTIME_DIR", home.path().c_str(), 1);
    EXPECT_EQ(paths::xdg_runtime_dir(), home.path());
}

TEST(AppPaths, TheCurrentExecutableIsThisProgram) {
    auto exe = paths::current_executable();
    ASSERT_TRUE(exe.has_value()) << exe.error();
    // The expected name is that of the test binary, so renaming the build target means changing it
    // here.
    EXPECT_EQ(exe->filename(), "utils_tests");
}
