// One history page (50 transcriptions, newest first, at an offset) from a database of 100,000
// rows: through our pool, mapped to records by column name; through SQLite's C API in process, mapped to
// the same records by column index (the floor our layer is measured against); and through the sqlite3
// command-line tool on the same file (process start included, which is what a shell-out would cost).
// Each runs on the file as start-up leaves it (indexed:1, with the history index made outside the
// ledger) and on a copy holding the 68 migrations' schema alone (indexed:0).
#include "db/migrations.hpp"
#include "db/pool.hpp"
#include "db/transcription_queries.hpp"
#include "json/record.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

// Whether the file's migration ledger lists exactly the current migrations, each applied with the
// same text; a database left by an older build is rebuilt rather than measured.
bool schema_is_current(const fs::path& file) {
    auto c = Connection::open(file, OpenMode::ReadOnly);
    if (!c) return false;
    auto rows = c->fetch_all(
        fmt::format("SELECT version, checksum, success FROM {} ORDER BY version", kMigrationLedgerTable));
    const auto migrations = build_database_migrations();
    if (!rows || rows->size() != migrations.size()) return false;
    for (std::size_t i = 0; i < migrations.size(); ++i) {
        const Row& r = (*rows)[i];
        const auto* checksum = r.find("checksum") ? std::get_if<Blob>(r.find("checksum")) : nullptr;
        if (r.integer("version").value_or(-1) != migrations[i].version ||
            !r.flag("success").value_or(false) || !checksum ||
            *checksum != migration_checksum(migrations[i].sql))
            return false;
    }
    return true;
}

const fs::path& built_database() {
    static const fs::path file = [] {
        const fs::path dir = fs::temp_directory_path() / "qorda-db-bench";
        const fs::path f = dir / "qorda.db";
        fs::create_directories(dir);
        if (fs::exists(f) && !schema_is_current(f)) {
            fmt::print(stderr, "rebuilding {}: its schema is not the current migrations'\n", f.string());
            for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(fs::path(f.string() + suffix));
        }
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

// The file as start-up leaves it (`indexed`), or as the 68 migrations alone leave it: the same rows
// in a copy without the indexes made outside the ledger, so both are measured side by side.
const fs::path& database(bool indexed) {
    static const fs::path with_index = [] {
        const fs::path f = built_database();
        // A file kept from a run of an older build gains the index as the program's start would give it.
        auto c = Connection::open(f, OpenMode::ReadWrite);
        if (!c || !create_indexes_outside_ledger(*c)) {
            fmt::print(stderr, "could not make the history index in {}\n", f.string());
            std::exit(1);
        }
        return f;
    }();
    static const fs::path without_index = [] {
        const fs::path f = with_index.parent_path() / "migrations-only.db";
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(fs::path(f.string() + suffix));
        {
            auto c = Connection::open(with_index, OpenMode::ReadWrite);
            if (!c || !c->execute_script(fmt::format("VACUUM INTO '{}'", f.string()))) std::exit(1);
        }
        auto c = Connection::open(f, OpenMode::ReadWrite);
        if (!c || !c->execute_script(fmt::format("DROP INDEX {}", kTranscriptionTimestampIndex)))
            std::exit(1);
        return f;
    }();
    return indexed ? with_index : without_index;
}

std::string page_sql() {
    return fmt::format("SELECT {} FROM transcriptions ORDER BY timestamp DESC LIMIT ?1 OFFSET ?2", kColumns);
}

void BM_HistoryPage_Pool(benchmark::State& state) {
    auto pool = open_database_pool(database_url(database(state.range(1) != 0)));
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
BENCHMARK(BM_HistoryPage_Pool)
    ->ArgsProduct({{0, 5'000, 99'000}, {0, 1}})
    ->ArgNames({"offset", "indexed"})
    ->Unit(benchmark::kMicrosecond);

// The same page and the same records straight through SQLite's C API: one connection opened as the
// pool's are (WAL, synchronous FULL, busy time-out, foreign keys), the statement prepared once as the
// pool's cache keeps it, then per page: reset, bind, step, and each column read by index.
std::optional<std::string> optional_text(sqlite3_stmt* s, int i) {
    if (sqlite3_column_type(s, i) == SQLITE_NULL) return std::nullopt;
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
    return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
}
std::optional<std::int64_t> optional_integer(sqlite3_stmt* s, int i) {
    if (sqlite3_column_type(s, i) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_int64(s, i);
}

qorda::Transcription map_by_index(sqlite3_stmt* s) {
    qorda::Transcription t;
    t.id = *optional_text(s, 0);
    t.transcript = *optional_text(s, 1);
    t.timestamp = sqlite3_column_int64(s, 2);
    if (auto path = optional_text(s, 3))
        t.audio = qorda::TranscriptionAudioSnapshot{std::move(*path), optional_integer(s, 4).value_or(0)};
    t.model_size = optional_text(s, 5);
    t.inference_device = optional_text(s, 6);
    t.raw_transcript = optional_text(s, 7);
    t.sanitized_transcript = optional_text(s, 8);
    t.transcription_prompt = optional_text(s, 9);
    t.post_process_prompt = optional_text(s, 10);
    t.transcription_api_key_id = optional_text(s, 11);
    t.post_process_api_key_id = optional_text(s, 12);
    t.transcription_mode = optional_text(s, 13);
    t.post_process_mode = optional_text(s, 14);
    t.post_process_device = optional_text(s, 15);
    if (auto warnings = optional_text(s, 16)) {
        if (auto list = qorda::json::read_text<std::vector<std::string>>(*warnings))
            t.warnings = std::move(*list);
    }
    t.remote_status = optional_text(s, 17);
    t.remote_device_id = optional_text(s, 18);
    t.transcription_duration_ms = optional_integer(s, 19);
    t.postprocess_duration_ms = optional_integer(s, 20);
    return t;
}

void BM_HistoryPage_SqliteCApi(benchmark::State& state) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database(state.range(1) != 0).c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;", nullptr,
                     nullptr, nullptr) != SQLITE_OK) {
        state.SkipWithError(sqlite3_errmsg(db));
        sqlite3_close_v2(db);
        return;
    }
    sqlite3_busy_timeout(db, 5000);
    const std::string sql = page_sql();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                           nullptr) != SQLITE_OK) {
        state.SkipWithError(sqlite3_errmsg(db));
        sqlite3_close_v2(db);
        return;
    }
    const std::int64_t offset = state.range(0);
    for (auto _ : state) {
        sqlite3_reset(stmt);
        sqlite3_bind_int64(stmt, 1, kPage);
        sqlite3_bind_int64(stmt, 2, offset);
        std::vector<qorda::Transcription> page;
        page.reserve(kPage);
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) page.push_back(map_by_index(stmt));
        benchmark::DoNotOptimize(page.data());
        if (rc != SQLITE_DONE || page.size() != kPage) state.SkipWithError("short page");
    }
    sqlite3_finalize(stmt);
    sqlite3_close_v2(db);
}
BENCHMARK(BM_HistoryPage_SqliteCApi)
    ->ArgsProduct({{0, 5'000, 99'000}, {0, 1}})
    ->ArgNames({"offset", "indexed"})
    ->Unit(benchmark::kMicrosecond);

void BM_HistoryPage_Sqlite3Cli(benchmark::State& state) {
    const std::string sql =
        fmt::format("SELECT {} FROM transcriptions ORDER BY timestamp DESC LIMIT {} OFFSET {};", kColumns,
                    kPage, state.range(0));
    const std::string command =
        fmt::format("sqlite3 -readonly '{}' \"{}\"", database(state.range(1) != 0).string(), sql);
    for (auto _ : state) {
        FILE* p = ::popen(command.c_str(), "r");
        char buffer[65536];
        std::size_t lines = 0;
        while (std::fgets(buffer, sizeof buffer, p)) ++lines;
        ::pclose(p);
        if (lines != kPage) state.SkipWithError("short page");
    }
}
BENCHMARK(BM_HistoryPage_Sqlite3Cli)
    ->ArgsProduct({{0, 5'000, 99'000}, {0, 1}})
    ->ArgNames({"offset", "indexed"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
