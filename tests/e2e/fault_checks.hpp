// What must hold after the program was killed with SIGKILL, whatever it was doing: the database
// passes SQLite's integrity check, every history row's recording is a whole WAV file (our reader
// accepts it and it holds the duration the row gives), nothing the program started lives on, a
// take whose text reached the field has it in its row, and no temporary recording outlives the
// next start.
#pragma once

#include "db/sqlite.hpp"
#include "support/process.hpp"
#include "utils/wav.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qorda::testing::fault {

struct HistoryRow {
    std::string id;
    std::string transcript;
    std::optional<std::string> audio_path;
    std::int64_t audio_duration_ms = 0;
};

struct DatabaseState {
    std::string integrity;  // "ok", or what the check or the opening reported
    std::vector<HistoryRow> rows;
};

// Opens the database of a program that is not running and reads the integrity check and the
// history. A database that does not exist yet is fine: the program may have died before creating it.
inline DatabaseState read_database(const std::filesystem::path& file) {
    DatabaseState state;
    if (!std::filesystem::exists(file)) {
        state.integrity = "ok";
        return state;
    }
    auto db = db::Connection::open(file, db::OpenMode::ReadWrite);
    if (!db) {
        state.integrity = "open failed: " + db.error().message;
        return state;
    }
    auto check = db->fetch_all("PRAGMA integrity_check");
    if (!check) {
        state.integrity = "integrity_check failed: " + check.error().message;
        return state;
    }
    for (const auto& row : *check) {
        const auto* v = row.size() > 0 ? &row.at(0) : nullptr;
        const auto* text = v ? std::get_if<std::string>(v) : nullptr;
        if (!state.integrity.empty()) state.integrity += "; ";
        state.integrity += text ? *text : "?";
    }
    auto table =
        db->fetch_optional("SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'transcriptions'");
    if (!table || !*table) return state;
    auto rows = db->fetch_all("SELECT id, transcript, audio_path, audio_duration_ms FROM transcriptions");
    if (!rows) {
        state.integrity += "; history unreadable: " + rows.error().message;
        return state;
    }
    for (const auto& r : *rows) {
        HistoryRow h;
        h.id = r.text("id").value_or("");
        h.transcript = r.optional_text("transcript").value_or(std::nullopt).value_or("");
        h.audio_path = r.optional_text("audio_path").value_or(std::nullopt);
        h.audio_duration_ms = r.optional_integer("audio_duration_ms").value_or(std::nullopt).value_or(0);
        state.rows.push_back(std::move(h));
    }
    return state;
}

// Empty when the row's recording is whole; else what is wrong with it.
inline std::string audio_problem(const HistoryRow& row) {
    if (!row.audio_path) return {};
    auto audio = wav::load_wav_samples(*row.audio_path);
    if (!audio) return row.id + ": " + audio.error().text;
    if (audio->sample_rate == 0) return row.id + ": no sample rate";
    const auto ms = static_cast<std::int64_t>(audio->samples.size()) * 1000 / audio->sample_rate;
    // The row's duration is rounded; a cut-off file is short by far more than a millisecond.
    if (std::abs(ms - row.audio_duration_ms) > 2)
        return row.id + ": holds " + std::to_string(ms) + " ms, the row says " +
               std::to_string(row.audio_duration_ms) + " ms";
    return {};
}

// The recordings in `dir` that no row names (a take whose WAV was saved but whose pending row
// was never written), and the temporary files a killed atomic write left behind.
struct UnlistedFiles {
    std::set<std::string> recordings;
    std::set<std::string> temporaries;
};
inline UnlistedFiles unlisted_files(const std::filesystem::path& dir, const std::vector<HistoryRow>& rows) {
    UnlistedFiles out;
    std::set<std::string> named;
    for (const auto& row : rows)
        if (row.audio_path) named.insert(std::filesystem::path(*row.audio_path).filename().string());
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("."))
            out.temporaries.insert(name);
        else if (name.ends_with(".wav") && !named.contains(name))
            out.recordings.insert(name);
    }
    return out;
}

// The rows whose transcript holds `words`: a take whose text reached the field must have one more.
inline std::size_t rows_holding(const std::vector<HistoryRow>& rows, std::string_view words) {
    return static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), [&](const HistoryRow& row) {
        return row.transcript.find(words) != std::string::npos;
    }));
}

inline std::string process_label(pid_t pid) {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    std::string cmd = qorda::testing::read_text("/proc/" + std::to_string(pid) + "/cmdline");
    std::replace(cmd.begin(), cmd.end(), '\0', ' ');
    if (cmd.size() > 60) cmd.resize(60);
    return std::to_string(pid) + " " + (ec ? std::string("?") : exe.filename().string()) + " [" + cmd + "]";
}

inline bool is_zombie(pid_t pid) {
    const std::string stat = qorda::testing::read_text("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close == std::string::npos || (close + 2 < stat.size() && stat[close + 2] == 'Z');
}

// Waits up to `limit` for every child of ours but `keep` to end, reaping them. What still runs
// then is answered (and left running for the caller to judge and kill).
inline std::vector<pid_t> leftovers_after(const std::set<pid_t>& keep, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        std::vector<pid_t> alive;
        for (const pid_t p : child_processes()) {
            if (keep.contains(p)) continue;
            if (is_zombie(p))
                ::waitpid(p, nullptr, WNOHANG);
            else
                alive.push_back(p);
        }
        if (alive.empty() || std::chrono::steady_clock::now() > deadline) return alive;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace qorda::testing::fault
