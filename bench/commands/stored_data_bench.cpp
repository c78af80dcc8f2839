// `transcription_list` (50 of 100,000 rows, newest first) as the page calls it: through the
// program's dispatcher and command table, the arguments read from JSON, the rows mapped and the
// answer written as JSON, against the sqlite3 command-line tool on the same file (process start
// included). The database is the one the database benchmark builds (qorda_db_bench makes it).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <future>

#include "commands/dispatcher.hpp"
#include "db/migrations.hpp"
#include "db/pool.hpp"

namespace {
namespace fs = std::filesystem;
using namespace qorda;

const fs::path kDatabase = fs::temp_directory_path() / "qorda-db-bench" / "qorda.db";

class BenchApp : public commands::AppHandle {
public:
    commands::StateRegistry& states() override { return states_; }
    commands::Runtime& runtime() override { return runtime_; }
    std::shared_ptr<commands::Window> get_window(std::string_view) override { return nullptr; }
    std::expected<void, std::string> emit(std::string_view, std::string) override { return {}; }
    std::expected<void, std::string> emit_to(std::string_view, std::string_view, std::string) override {
        return {};
    }
    void request_exit(int) override {}
    void request_restart() override {}
    const std::vector<std::string>& args() const override { return args_; }
    ~BenchApp() override { runtime_.stop(); }

private:
    commands::StateRegistry states_;
    commands::Runtime runtime_{4, 2};
    std::vector<std::string> args_;
};

void BM_TranscriptionList_Dispatcher(benchmark::State& state) {
    if (!fs::exists(kDatabase)) {
        state.SkipWithError("run qorda_db_bench first: it builds the 100,000-row database");
        return;
    }
    auto pool = db::open_database_pool(db::database_url(kDatabase));
    if (!pool) {
        state.SkipWithError(pool.error().message.c_str());
        return;
    }
    auto app = std::make_shared<BenchApp>();
    app->states().manage(std::make_shared<db::DatabasePool>(std::move(*pool)));
    const auto& table = commands::app_command_table();
    const std::string body = fmt::format(R"({{"limit":50,"offset":{}}})", state.range(0));
    for (auto _ : state) {
        std::promise<commands::Answer> done;
        auto answer = done.get_future();
        commands::Invocation inv;
        inv.command = "transcription_list";
        inv.body = body;
        inv.window_label = "main";
        inv.app = app;
        inv.respond = [&done](commands::Answer a) { done.set_value(std::move(a)); };
        commands::dispatch_command(table, inv);
        auto got = answer.get();
        if (!got || got->size() < 1000) state.SkipWithError("no page");
        benchmark::DoNotOptimize(got->data());
    }
    // Stopped here, on this thread: the last task frame may still hold the app, and a worker
    // cannot join itself.
    app->runtime().stop();
}
BENCHMARK(BM_TranscriptionList_Dispatcher)
    ->Arg(0)
    ->Arg(5'000)
    ->Arg(99'000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void BM_TranscriptionList_Sqlite3Cli(benchmark::State& state) {
    const std::string sql = fmt::format(
        "SELECT id, transcript, timestamp, audio_path, audio_duration_ms, model_size, inference_device, "
        "raw_transcript, sanitized_transcript, transcription_prompt, post_process_prompt, "
        "transcription_api_key_id, "
        "post_process_api_key_id, transcription_mode, post_process_mode, post_process_device, "
        "transcription_duration_ms, postprocess_duration_ms, warnings_json, remote_status, remote_device_id "
        "FROM transcriptions ORDER BY timestamp DESC LIMIT 50 OFFSET {};",
        state.range(0));
    const std::string command = fmt::format("sqlite3 -readonly '{}' \"{}\"", kDatabase.string(), sql);
    for (auto _ : state) {
        FILE* p = ::popen(command.c_str(), "r");
        char buffer[65536];
        std::size_t lines = 0;
        while (std::fgets(buffer, sizeof buffer, p)) ++lines;
        ::pclose(p);
        if (lines != 50) state.SkipWithError("short page");
    }
}
BENCHMARK(BM_TranscriptionList_Sqlite3Cli)
    ->Arg(0)
    ->Arg(5'000)
    ->Arg(99'000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
