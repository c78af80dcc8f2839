// One history page (50 transcriptions, newest first, at an offset) from a database of 100,000
// rows: through our pool, mapped to records by column name, and through the sqlite3 command-line tool on the
// same file (process start included, which is what a shell-out would cost).
#include "db/migrations.hpp"
#include "db/pool.hpp"
#include "db/transcription_queries.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {
namespace fs = std::filesystem;
using namespace qorda::db;

constexpr int kRows = 100'000;
constexpr int kPage = 50;

constexpr std::string_view kColumns =
    "id, transcript, timestamp, audio_path, audio_duration_ms, model_size, inference_device, raw_transcript, "
    "sanitized_transcript, transcription_prompt, post_process_prompt, transcription_api_key_id, "
    "post_process_api_key_id, transcription_mode, post_process_mode, post_process_device, warnings_json, "
    "remote_status, remote_device_id, transcription_duration_ms, postprocess_duration_ms";

void fill(const fs::path& file) {
    auto c = Connection::open(file, OpenMode::ReadWrite);
    auto tx = c->begin();
    for (int i = 0; i < kRows; ++i) {
        (void)c->execute(
            "INSERT INTO transcriptions (id, transcript, timestamp, audio_path, audio_duration_ms, "
            "model_size, "
            "inference_device, raw_transcript, transcription_mode, warnings_json, transcription_duration_ms) "
            "VALUES (?1, ?2, ?3, ?4, ?5, 'large-v3', 'cpu', ?2, 'cloud', '[]', ?6)",
            {fmt::format("tr-{:08x}", i),
             fmt::format("Dictated text number {} with a handful of ordinary words in it.", i),
             std::int64_t{1'700'000'000'000} + std::int64_t{i} * 1000,
             fmt::format("/data/transcription-audio/tr-{:08x}.wav", i), std::int64_t{1200 + i % 5000},
             std::int64_t{300 + i % 700}});
    }
    (void)tx->commit();
}

const fs::path& database() {
    static const fs::path file = [] {
        const fs::path dir = fs::temp_directory_path() / "qorda-db-bench";
        const fs::path f = dir / "qorda.db";
        fs::create_directories(dir);
        if (!fs::exists(f)) {
            // Built under another name and renamed when complete, so an interrupted run leaves no
            // half-filled file behind for the next one.
            const fs::path building = dir / "building.db";
            fs::remove(building);
            if (auto done = apply_database_migrations(building); !done) {
                fmt::print(stderr, "migrations failed: {}\n", done.error());
                std::exit(1);
            }
            fill(building);
            fs::rename(building, f);
            fs::remove(dir / "building.db-wal");
            fs::remove(dir / "building.db-shm");
        }
        return f;
    }();
    return file;
}

std::string page_sql() {
    return fmt::format("SELECT {} FROM transcriptions ORDER BY timestamp DESC LIMIT ?1 OFFSET ?2", kColumns);
}

void BM_HistoryPage_Pool(benchmark::State& state) {
    auto pool = open_database_pool(database_url(database()));
    if (!pool) {
        state.SkipWithError(pool.error().message.c_str());
        return;
    }
    const std::string sql = page_sql();
    const std::int64_t offset = state.range(0);
    for (auto _ : state) {
        auto rows = pool->fetch_all(sql, {std::int64_t{kPage}, offset});
        std::vector<qorda::Transcription> page;
        page.reserve(rows->size());
        for (const Row& r : *rows) page.push_back(*map_transcription_row(r));
        benchmark::DoNotOptimize(page.data());
        if (page.size() != kPage) state.SkipWithError("short page");
    }
}
BENCHMARK(BM_HistoryPage_Pool)->Arg(0)->Arg(5'000)->Arg(99'000)->Unit(benchmark::kMicrosecond);

void BM_HistoryPage_Sqlite3Cli(benchmark::State& state) {
    const std::string sql =
        fmt::format("SELECT {} FROM transcriptions ORDER BY timestamp DESC LIMIT {} OFFSET {};", kColumns,
                    kPage, state.range(0));
    const std::string command = fmt::format("sqlite3 -readonly '{}' \"{}\"", database().string(), sql);
    for (auto _ : state) {
        FILE* p = ::popen(command.c_str(), "r");
        char buffer[65536];
        std::size_t lines = 0;
        while (std::fgets(buffer, sizeof buffer, p)) ++lines;
        ::pclose(p);
        if (lines != kPage) state.SkipWithError("short page");
    }
}
BENCHMARK(BM_HistoryPage_Sqlite3Cli)->Arg(0)->Arg(5'000)->Arg(99'000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
