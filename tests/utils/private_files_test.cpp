// The data folder is the user's alone: a folder left readable by others is tightened without
// following links out of it, files the program creates are private whatever the umask, and the
// temporary files of an atomic write a kill interrupted are swept while other files stay.
#include "utils/private_files.hpp"

#include "utils/atomic_file.hpp"

#include "../support/process.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fstream>

namespace fs = std::filesystem;
using qorda::testing::TempDir;
using qorda::testing::write_text;

namespace {

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

}  // namespace

TEST(PrivateFiles, AnOpenFolderIsTightenedWithoutFollowingLinksOutOfIt) {
    TempDir home;
    const fs::path data = home.path() / "com.qorda.desktop";
    const fs::path outside = home.path() / "outside.txt";
    fs::create_directories(data / "logs");
    fs::create_directories(data / "transcription-audio");
    write_text(data / "qorda.db", "db");
    write_text(data / "logs" / "qorda.log", "log");
    write_text(data / "transcription-audio" / "a.wav", "wav");
    write_text(outside, "theirs");
    fs::create_symlink(outside, data / "link");
    for (const fs::path& p : {data, data / "logs", data / "transcription-audio"}) ::chmod(p.c_str(), 0755);
    for (const fs::path& p :
         {data / "qorda.db", data / "logs" / "qorda.log", data / "transcription-audio" / "a.wav", outside})
        ::chmod(p.c_str(), 0644);
    ::chmod((data / "transcription-audio").c_str(), 0750);

    qorda::tighten_private_tree(data);

    EXPECT_EQ(mode_of(data), 0700u);
    EXPECT_EQ(mode_of(data / "logs"), 0700u);
    EXPECT_EQ(mode_of(data / "transcription-audio"), 0700u);
    EXPECT_EQ(mode_of(data / "qorda.db"), 0600u);
    EXPECT_EQ(mode_of(data / "logs" / "qorda.log"), 0600u);
    EXPECT_EQ(mode_of(data / "transcription-audio" / "a.wav"), 0600u);
    EXPECT_EQ(mode_of(outside), 0644u) << "the walk followed a link out of the folder";
    qorda::tighten_private_tree(home.path() / "missing");  // nothing to do, no failure
}

TEST(PrivateFiles, WhatTheProgramCreatesIsPrivateUnderTheUsualUmaskAndChildrenGetItBack) {
    TempDir dir;
    const mode_t before = ::umask(022);
    qorda::make_created_files_private();
    EXPECT_EQ(qorda::user_umask(), std::optional<mode_t>(022));
    ASSERT_TRUE(qorda::write_file_atomically(dir.path() / "atomic.json", "{}"));
    fs::create_directories(dir.path() / "logs");
    std::ofstream(dir.path() / "logs" / "plain.log") << "line\n";
    EXPECT_EQ(mode_of(dir.path() / "atomic.json"), 0600u);
    EXPECT_EQ(mode_of(dir.path() / "logs"), 0700u);
    EXPECT_EQ(mode_of(dir.path() / "logs" / "plain.log"), 0600u);
    ::umask(before);
}

TEST(PrivateFiles, OnlyTheTemporaryFilesOfAnInterruptedWriteAreSwept) {
    TempDir dir;
    const fs::path audio = dir.path() / "transcription-audio";
    fs::create_directories(audio);
    struct Case {
        std::string name;
        bool swept;
    } cases[] = {
        {".3f1c.wav.tmp-0123456789abcdef", true},
        {".a-b_c.wav.tmp-fedcba9876543210", true},
        {"3f1c.wav", false},
        {".3f1c.wav", false},
        {".3f1c.wav.tmp-0123", false},              // not the writer's suffix
        {".3f1c.wav.tmp-0123456789ABCDEF", false},  // upper case is not the writer's
        {"x.wav.tmp-0123456789abcdef", false},      // not hidden: not a temporary name of ours
    };
    for (const Case& c : cases) write_text(audio / c.name, "RIFF");
    fs::create_directories(audio / ".dir.tmp-0123456789abcdef");

    EXPECT_EQ(qorda::remove_leftover_temporary_files(audio), 2u);
    for (const Case& c : cases) EXPECT_EQ(fs::exists(audio / c.name), !c.swept) << c.name;
    EXPECT_TRUE(fs::exists(audio / ".dir.tmp-0123456789abcdef")) << "a folder is not a temporary file";
    EXPECT_EQ(qorda::remove_leftover_temporary_files(dir.path() / "missing"), 0u);
}
