// Storage paths stay strictly inside the storage root; writes are atomic; reads become data URLs.
#include "utils/storage.hpp"

#include "../support/process.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <csignal>

namespace storage = qorda::storage;
using qorda::testing::TempDir;
using qorda::testing::write_text;

// A ".." component is refused wherever it stands, even in "a/../b.png", which would stay below the
// root if it were normalised. Only a whole component counts, so "..a/b.." is accepted. Empty and
// "." components are dropped: "./avatars//me.png" becomes avatars/me.png. A leading backslash has
// its own error text, distinct from that of a leading slash.
TEST(StoragePath, RelativePathsAreValidatedInOrder) {
    const std::filesystem::path root = "/data/storage";
    struct Case {
        // Held as std::string, not a C string, so that the NUL case keeps its full 9 bytes. Built
        // without the explicit length, it would end at "a/b" and be a valid path.
        std::string input;
        std::string expected;  // a path below the root, or the error text
    } cases[] = {
        {"", "Storage path cannot be empty"},
        {".", "Storage path cannot be empty or only '.' components"},
        {"./.", "Storage path cannot be empty or only '.' components"},
        {".//./", "Storage path cannot be empty or only '.' components"},
        {"/etc/passwd", "Absolute paths are not allowed in storage"},
        {"//server/share/a.png", "Absolute paths are not allowed in storage"},
        {"a/../b.png", "Storage paths must not traverse outside the storage root"},
        {"..", "Storage paths must not traverse outside the storage root"},
        {"a/b/..", "Storage paths must not traverse outside the storage root"},
        {std::string("a/b\0c.png", 9), "Storage paths must not contain NUL characters"},
        {"./avatars//me.png", "/data/storage/avatars/me.png"},
        {"avatars/me.png/", "/data/storage/avatars/me.png"},
        {"a/./b", "/data/storage/a/b"},
        // The backslash separates components as the slash does; "C:" is an ordinary name on Linux.
        {"avatars\\me.png", "/data/storage/avatars/me.png"},
        {"a\\\\b/\\c", "/data/storage/a/b/c"},
        {"..\\x", "Storage paths must not traverse outside the storage root"},
        {"a\\..\\b", "Storage paths must not traverse outside the storage root"},
        {"\\temp\\a.png", "Storage paths must not contain root or prefix components"},
        {"C:a.png", "/data/storage/C:a.png"},
        {"..a/b..", "/data/storage/..a/b.."},
    };
    for (const auto& c : cases) {
        auto resolved = storage::resolve_storage_path(root, c.input);
        // Success and failure are folded into one string, so a case that goes the wrong way prints
        // the path or error it got instead.
        EXPECT_EQ(resolved ? resolved->string() : resolved.error(), c.expected) << c.input;
    }
}

TEST(StorageFiles, WritingCreatesParentsAndReplacesTheFileWhole) {
    TempDir root;
    ASSERT_TRUE(storage::write_storage_file(root.path(), "./avatars//me.png", "first version"));
    // This is another spelling of the same file, with shorter content. Overwriting in place
    // without truncation would leave "2ndst version", so the exact match below shows that nothing
    // of the first write remains.
    ASSERT_TRUE(storage::write_storage_file(root.path(), "avatars/me.png", "2nd"));
    EXPECT_EQ(qorda::testing::read_text(root / "avatars/me.png"), "2nd");
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(root / "avatars"))
        names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"me.png"});  // no temporary file left behind

    auto refused = storage::write_storage_file(root.path(), "../escape", "x");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Storage paths must not traverse outside the storage root");
    // This is the place "../escape" would reach if it were joined to the root unchecked.
    EXPECT_FALSE(std::filesystem::exists(root.path().parent_path() / "escape"));
}

TEST(StorageFiles, AFailedWriteLeavesTheOldContentAndNoTemporaryFile) {
    TempDir root;
    ASSERT_TRUE(storage::write_storage_file(root.path(), "a/file", "old"));
    // A file-size limit makes the write fail part-way, as a full disk would (this test has its own process).
    signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit drops to 16 bytes. The hard limit stays unlimited, so the process may
    // raise the soft one again without privileges. SIGXFSZ is ignored above because its default
    // action ends the process; once ignored, the write returns EFBIG instead.
    rlimit limit{16, RLIM_INFINITY};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    // The content is 100 bytes against a limit of 16, so the failure comes after some bytes could
    // already have reached the disk.
    auto failed = storage::write_storage_file(root.path(), "a/file", std::string(100, 'n'));
    // The limit is lifted before any assertion, because a failed ASSERT returns from the test at
    // once and would leave it in force.
    limit.rlim_cur = RLIM_INFINITY;
    setrlimit(RLIMIT_FSIZE, &limit);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "File too large (os error 27)");
    EXPECT_EQ(qorda::testing::read_text(root / "a/file"), "old");
    // One entry means that only "file" is there, so the partly written temporary was removed.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root / "a"), {}), 1);
}

TEST(StorageFiles, ADirectoryInTheWayFailsTheWrite) {
    TempDir root;
    std::filesystem::create_directories(root / "a/taken");
    // The target name belongs to a directory, and a regular file cannot be renamed over one. Only
    // "os error" is looked for, which leaves the exact error number open.
    auto failed = storage::write_storage_file(root.path(), "a/taken", "x");
    ASSERT_FALSE(failed.has_value());
    EXPECT_NE(failed.error().find("os error"), std::string::npos) << failed.error();
    EXPECT_TRUE(std::filesystem::is_directory(root / "a/taken"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root / "a"), {}), 1);
}

// The extension is matched without regard to case and only after the last dot, so "x.png.bak" is
// not an image. A name that is just ".png" has no extension, and "a." has an empty one. A name
// that is not UTF-8 gets the fallback type despite its ".png", though it can still be written and
// read.
TEST(StorageFiles, DataUrlsCarryTheMimeTypeOfTheExtension) {
    TempDir root;
    struct Case {
        std::string name;
        std::string mime;
    } cases[] = {
        {"avatars/me.PNG", "image/png"},
        {"a.jpg", "image/jpeg"},
        {"a.JpEg", "image/jpeg"},
        {"a.gif", "image/gif"},
        {"a.webp", "image/webp"},
        {"a.svg", "image/svg+xml"},
        {"notes", "application/octet-stream"},
        {"notes.txt", "application/octet-stream"},
        {"archive.tar.gz", "application/octet-stream"},
        {".png", "application/octet-stream"},
        {"a.", "application/octet-stream"},
        {"x.png.bak", "application/octet-stream"},
        {"bad\xFF.png", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(storage::write_storage_file(root.path(), c.name, "hi!?")) << c.name;
        auto url = storage::read_storage_file_as_data_url(root.path(), c.name);
        ASSERT_TRUE(url.has_value()) << c.name;
        // Four bytes make one full group, "hi!" to "aGkh", and one byte left over, "?" to "Pw==".
        // The expected text thus covers padding as well.
        EXPECT_EQ(*url, "data:" + c.mime + ";base64,aGkhPw==") << c.name;
    }
    ASSERT_TRUE(storage::write_storage_file(root.path(), "empty.gif", ""));
    // An empty file is not an error: the URL keeps its type and ends right after the comma.
    EXPECT_EQ(storage::read_storage_file_as_data_url(root.path(), "empty.gif").value(),
              "data:image/gif;base64,");
    auto missing = storage::read_storage_file_as_data_url(root.path(), "missing.png");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

// The answers come in the order of the input, one for each path. A path the resolver would refuse,
// such as "../x" or "", gives false and not an error. A link counts by its target, so link.png is
// true while dangling.png is false.
TEST(StorageFiles, ExistenceIsTrueOnlyForAcceptedRegularFiles) {
    TempDir root;
    write_text(root / "a.png", "x");
    std::filesystem::create_directories(root / "avatars");
    std::filesystem::create_symlink(root / "a.png", root / "link.png");
    std::filesystem::create_symlink(root / "gone", root / "dangling.png");
    EXPECT_EQ(storage::check_storage_paths_exist(
                  root.path(), {"a.png", "avatars", "../x", "missing.png", "link.png", "dangling.png", ""}),
              (std::vector<bool>{true, false, false, false, true, false, false}));
}

TEST(StorageConfinement, LinksLeadingOutsideTheRootAreRefused) {
    TempDir dir;
    const auto root = dir / "storage";
    const auto outside = dir / "outside";
    std::filesystem::create_directories(root);
    std::filesystem::create_directories(outside);
    write_text(outside / "secret.png", "secret");
    // Neither link's path contains "..", so checking the text of the path alone would let both
    // through. The refusal has to come from where the links lead.
    std::filesystem::create_directory_symlink(outside, root / "link_dir");
    std::filesystem::create_symlink(outside / "secret.png", root / "leak.png");
    const std::string traversal = "Storage paths must not traverse outside the storage root";

    auto written = storage::write_storage_file(root, "link_dir/x.png", "data");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), traversal);
    EXPECT_FALSE(std::filesystem::exists(outside / "x.png"));
    // Here the parent folder is missing too. The confinement check must come before parents are
    // created, or "new" would appear outside even though the write itself was refused.
    auto nested = storage::write_storage_file(root, "link_dir/new/x.png", "data");
    EXPECT_FALSE(nested.has_value());
    EXPECT_FALSE(std::filesystem::exists(outside / "new"));  // no folder made outside either

    auto read = storage::read_storage_file_as_data_url(root, "leak.png");
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), traversal);
    // Existence is not disclosed for files outside the root: secret.png is there, yet both routes
    // to it answer false.
    EXPECT_EQ(storage::check_storage_paths_exist(root, {"leak.png", "link_dir/secret.png"}),
              (std::vector<bool>{false, false}));

    // A link that stays inside the root is followed.
    std::filesystem::create_directories(root / "real");
    // Confinement depends on the target, not on the presence of a link. Refusing links altogether
    // would break this case.
    std::filesystem::create_directory_symlink(root / "real", root / "inner");
    EXPECT_TRUE(storage::write_storage_file(root, "inner/a.png", "a").has_value());
    EXPECT_TRUE(std::filesystem::exists(root / "real" / "a.png"));
}

TEST(StorageConfinement, ALongNameWithinTheLimitIsWritten) {
    TempDir dir;
    // Common Linux file systems allow 255 bytes in a name, so 240 leaves only 15 to spare. A
    // temporary name made by adding a longer suffix to the full name would fail here, although the
    // target name itself is valid.
    const std::string name = std::string(236, 'n') + ".png";  // 240 bytes
    ASSERT_TRUE(storage::write_storage_file(dir.path(), name, "x").has_value());
    EXPECT_EQ(storage::check_storage_paths_exist(dir.path(), {name}), (std::vector<bool>{true}));
}
