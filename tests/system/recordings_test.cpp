// The real-path check of recordings and the export archive, against real files and the unzip tools.
#include "system/recordings.hpp"

#include <gtest/gtest.h>

#include "../support/process.hpp"

namespace rec = qorda::recordings;
using qorda::testing::TempDir;

namespace {

// Takes the tool from /usr/bin by full path, so a different one on PATH is not picked up.
qorda::testing::ProcessResult run_tool(const std::string& tool, const std::vector<std::string>& args) {
    return qorda::testing::run_process("/usr/bin/" + tool, args, {});
}

}  // namespace

TEST(RecordingPaths, RealPathMustStayInsideTooSoALinkCannotLeadOut) {
    TempDir t;
    const auto dir = t / "transcription-audio";
    qorda::testing::write_text(dir / "a.wav", "RIFF");
    qorda::testing::write_text(t / "secret.txt", "outside");
    // The link's own name lies in the folder while its target does not, so a comparison of the
    // path text alone would accept it.
    std::filesystem::create_symlink(t / "secret.txt", dir / "link.wav");
    EXPECT_TRUE(rec::real_path_inside(dir / "a.wav", dir).value());
    EXPECT_FALSE(rec::real_path_inside(dir / "link.wav", dir).value());
    EXPECT_FALSE(rec::real_path_inside(t / "secret.txt", dir).value());
    // A missing file has no real path to compare, so the result is an error and not a plain false.
    // The assertion tests for the absence of a value; the checks above need value() to reach the
    // answer itself.
    auto missing = rec::real_path_inside(dir / "gone.wav", dir);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

// The cut falls at eight bytes and moves back if it would split a UTF-8 character. With seven
// digits before a two-byte character, byte eight is only its first half, so seven bytes remain.
// Shorter ids are used whole.
TEST(RecordingExport, DefaultNameKeepsEightBytesOfWholeCharacters) {
    const std::pair<std::string, std::string> cases[] = {
        {"abc", "qorda-abc.zip"},
        {"1a2b3c4d-0000", "qorda-1a2b3c4d.zip"},
        {"12345678", "qorda-12345678.zip"},
        {"1234567\xC3\xA9xyz", "qorda-1234567.zip"},  // é would straddle the eighth byte
        {"", "qorda-.zip"},
    };
    for (const auto& [id, name] : cases) EXPECT_EQ(rec::export_file_name(id), name);
}

TEST(RecordingExport, ArchiveHoldsTheEntriesInOrderDeflatedAndDated1980) {
    TempDir t;
    const auto dir = t / "transcription-audio";
    // The length is explicit because the zero byte after RIFF would otherwise end the string
    // there. The count of 21 also takes in the literal's closing zero, so the round trip covers
    // zero bytes in the middle and at the end.
    const std::string wav("RIFF\0\1\2\3 audio bytes", 21);
    qorda::testing::write_text(dir / "a.wav", wav);
    const auto zip = t / "out.zip";
    ASSERT_TRUE(rec::write_transcription_export_zip(zip, "final text", std::string("raw text"),
                                                    (dir / "a.wav").string(), dir));
    auto info = run_tool("zipinfo", {zip.string()});
    ASSERT_EQ(info.exit_code, 0) << info.err;
    const auto lines = qorda::testing::split_lines(info.out);
    std::vector<std::string> entries;
    for (const auto& l : lines) {
        // In zipinfo's listing the lines for regular files begin with a dash, which leaves out the
        // header and the totals. The length test comes first so that an empty line is not indexed.
        if (l.size() < 10 || l[0] != '-') continue;
        EXPECT_NE(l.find(" def"), std::string::npos) << l;
        // 1 January 1980 is the earliest date a zip entry's DOS time field can hold. A fixed date
        // keeps the time of the export out of the archive.
        EXPECT_NE(l.find("80-Jan-01 00:00"), std::string::npos) << l;
        // The name is the last column, so the text after the last space is enough as long as entry
        // names hold no spaces.
        entries.push_back(l.substr(l.rfind(' ') + 1));
    }
    EXPECT_EQ(entries, (std::vector<std::string>{"processed.txt", "raw.txt", "audio.wav"}));
    EXPECT_EQ(run_tool("unzip", {"-p", zip.string(), "processed.txt"}).out, "final text");
    EXPECT_EQ(run_tool("unzip", {"-p", zip.string(), "raw.txt"}).out, "raw text");
    EXPECT_EQ(run_tool("unzip", {"-p", zip.string(), "audio.wav"}).out, wav);
}

// An absent or empty raw text, a missing audio file and audio outside the folder are dropped
// without failing the export. The last case reaches outside through a parent step, although its
// text begins with the folder's path.
TEST(RecordingExport, OptionalEntriesAreLeftOutQuietly) {
    TempDir t;
    const auto dir = t / "transcription-audio";
    std::filesystem::create_directories(dir);
    qorda::testing::write_text(t / "outside.wav", "RIFF");
    struct Case {
        std::optional<std::string> raw, audio;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {std::string(), (dir / "missing.wav").string()},
        {std::nullopt, (t / "outside.wav").string()},
        {std::nullopt, (dir / ".." / "outside.wav").string()},
    };
    for (const auto& c : cases) {
        const auto zip = t / "out.zip";
        // The processed text is empty here and still gets its entry, unlike an empty raw text. The
        // later passes also write over the archive of the pass before.
        ASSERT_TRUE(rec::write_transcription_export_zip(zip, "", c.raw, c.audio, dir));
        auto list = run_tool("zipinfo", {"-1", zip.string()});
        EXPECT_EQ(list.out, "processed.txt\n");
        EXPECT_EQ(run_tool("unzip", {"-p", zip.string(), "processed.txt"}).out, "");
    }
}

TEST(RecordingExport, AFailedExportLeavesTheTargetAsItWasAndNoTemporaryFile) {
    TempDir t;
    const auto dir = t / "transcription-audio";
    // A directory with an audio name exists and lies inside the folder, so it is not skipped like
    // a missing file. It fails only when it is read, which makes the export fail part way.
    std::filesystem::create_directories(dir / "not-a-file.wav");
    const auto zip = t / "existing.zip";
    qorda::testing::write_text(zip, "the user's earlier archive");

    auto unreadable = rec::write_transcription_export_zip(zip, "text", std::nullopt,
                                                          (dir / "not-a-file.wav").string(), dir);
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error(), "Failed to read audio: Is a directory (os error 21)");
    EXPECT_EQ(qorda::testing::read_text(zip), "the user's earlier archive");
    // Counts the top level only, where the target lies; a temporary file left beside it would make
    // three.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(t.path())) ++entries;
    EXPECT_EQ(entries, 2u);  // the folder and the old archive

    // Here the target's own folder is missing, so the failure comes from creating the file and
    // carries a different prefix from the read failure above.
    auto nowhere = rec::write_transcription_export_zip(t / "no-such-dir" / "x.zip", "text", std::nullopt,
                                                       std::nullopt, dir);
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error(), "Failed to create file: No such file or directory (os error 2)");
}
