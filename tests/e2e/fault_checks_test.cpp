// The kill -9 run's checks must see the damage they are there for: a recording cut off mid-write
// and a database whose pages were overwritten.
#include <gtest/gtest.h>

#include "fault_checks.hpp"

#include <fstream>
#include <vector>

namespace fs = std::filesystem;
using namespace qorda;
using namespace qorda::testing::fault;

namespace {

// The folder is emptied before use, so files of an earlier run cannot change a result. Each test
// needs its own name, or one would delete the other's files.
fs::path scratch(const std::string& name) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("fault-checks-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

TEST(FaultChecks, ARecordingCutOffOrMissingIsReportedAndAWholeOneIsNot) {
    const fs::path dir = scratch("wav");
    // 16000 samples at 16000 Hz last 1000 ms, the duration the row below gives; audio_problem
    // tolerates a difference of 2 ms.
    const std::vector<float> samples(16000, 0.25f);
    ASSERT_TRUE(wav::write_pcm16_mono(dir / "a.wav", samples, 16000).has_value());
    const HistoryRow whole{"a", "text", (dir / "a.wav").string(), 1000};
    EXPECT_EQ(audio_problem(whole), "");
    EXPECT_EQ(audio_problem(HistoryRow{"none", "", std::nullopt, 0}), "");

    // Half the file can hold only about 500 ms of sound, so the check complains whether the reader
    // rejects the file or accepts the shorter length.
    fs::resize_file(dir / "a.wav", fs::file_size(dir / "a.wav") / 2);
    EXPECT_NE(audio_problem(whole), "");
    EXPECT_NE(audio_problem(HistoryRow{"gone", "", (dir / "gone.wav").string(), 1000}), "");

    // A saved recording no row names, and a temporary file of an interrupted write.
    std::ofstream(dir / ".b.wav.tmp-123") << "x";
    ASSERT_TRUE(wav::write_pcm16_mono(dir / "b.wav", samples, 16000).has_value());
    // Only file names are compared: a.wav counts as listed although it is now damaged, and the
    // leading dot alone makes a file a temporary.
    const auto unlisted = unlisted_files(dir, {whole});
    EXPECT_EQ(unlisted.recordings, (std::set<std::string>{"b.wav"}));
    EXPECT_EQ(unlisted.temporaries, (std::set<std::string>{".b.wav.tmp-123"}));
}

TEST(FaultChecks, RowsHoldingTheWordsCountOnlyTranscriptsThatHoldThem) {
    const std::vector<HistoryRow> rows = {{"a", "go forward ten meters", std::nullopt, 0},
                                          {"b", "", std::nullopt, 0},
                                          {"c", "[Transcription Failed]", std::nullopt, 0},
                                          {"d", "Go forward", std::nullopt, 0},
                                          {"e", "so go forward", std::nullopt, 0}};
    // Rows a and e match. The search is case-sensitive, so "Go forward" in row d does not count.
    EXPECT_EQ(rows_holding(rows, "go forward"), 2u);
    EXPECT_EQ(rows_holding({}, "go forward"), 0u);
}

TEST(FaultChecks, ADatabaseWithOverwrittenPagesFailsTheIntegrityCheck) {
    const fs::path dir = scratch("db");
    const fs::path file = dir / "qorda.db";
    {
        auto db = db::Connection::open(file, db::OpenMode::ReadWriteCreate);
        ASSERT_TRUE(db.has_value());
        // With a rollback journal the committed pages are in the main file, not in a separate WAL,
        // so the overwriting below hits the data that is read back.
        ASSERT_TRUE(
            db->execute_script("PRAGMA journal_mode=DELETE; CREATE TABLE transcriptions (id TEXT PRIMARY "
                               "KEY, transcript TEXT, audio_path TEXT, audio_duration_ms INTEGER);"
                               "CREATE INDEX t_by_text ON transcriptions(transcript);")
                .has_value());
        // Each 200-character text is stored in the table and again in the index, so the file spans
        // many pages.
        for (int i = 0; i < 400; ++i)
            ASSERT_TRUE(db->execute("INSERT INTO transcriptions VALUES (?1, ?2, NULL, 0)",
                                    {std::to_string(i), std::string(200, 'a' + i % 26)})
                            .has_value());
    }
    const auto good = read_database(file);
    EXPECT_EQ(good.integrity, "ok");
    EXPECT_EQ(good.rows.size(), 400u);

    // Garbage over the index's pages (the file's last quarter), the header left alone.
    {
        // Opening with both in and out keeps the existing content; out alone would truncate the
        // file.
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        const auto size = fs::file_size(file);
        // The junk covers the file from 75% to 87.5% of its length, so its size stays the same.
        f.seekp(static_cast<std::streamoff>(size - size / 4));
        const std::string junk(size / 8, '\x5a');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    EXPECT_NE(read_database(file).integrity, "ok");
}

}  // namespace
