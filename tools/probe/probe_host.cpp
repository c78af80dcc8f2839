// The headless host behind qorda-probe.
#include "probe_host.hpp"

#include "commands/agent_commands.hpp"
#include "db/health.hpp"
#include "db/migrations.hpp"
#include "db/pool.hpp"
#include "json/write.hpp"
#include "platform/audio/recorder.hpp"
#include "state/overlay.hpp"
#include "system/audio_feedback.hpp"
#include "system/diagnostics.hpp"
#include "system/google_oauth.hpp"
#include "system/remote_receiver.hpp"
#include "utils/log_purge.hpp"
#include "utils/paths.hpp"

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <mutex>
#include <utility>

namespace qorda::probe {
namespace {

class HeadlessWindow : public commands::Window {
public:
    explicit HeadlessWindow(std::string label) : label_(std::move(label)) {}
    const std::string& label() const override { return label_; }
    void* native_window() override { return nullptr; }
    std::expected<void, std::string> show() override {
        visible_ = true;
        return {};
    }
    std::expected<void, std::string> hide() override {
        visible_ = false;
        return {};
    }
    std::expected<void, std::string> unminimize() override { return {}; }
    std::expected<void, std::string> set_focus() override { return {}; }
    bool is_visible() override { return visible_; }

private:
    std::string label_;
    bool visible_ = true;
};

class Host : public ProbeHost {
public:
    Host(std::vector<std::string> args, LinePrinter print)
        : args_(std::move(args)), print_(std::move(print)) {
        for (const char* label : {"main", "pill-overlay", "toast-overlay"})
            windows_.push_back(std::make_shared<HeadlessWindow>(label));
    }
    ~Host() override { runtime_.stop(); }

    commands::StateRegistry& states() override { return states_; }
    commands::Runtime& runtime() override { return runtime_; }
    std::shared_ptr<commands::Window> get_window(std::string_view label) override {
        for (auto& w : windows_)
            if (w->label() == label) return w;
        return nullptr;
    }
    std::expected<void, std::string> emit(std::string_view event, std::string payload_json) override {
        if (auto failure = take_emission_failure()) return std::unexpected(std::move(*failure));
        std::string line = "{\"event\":";
        json::append_escaped(line, event);
        line += ",\"payload\":" + payload_json + "}";
        print_(line);
        return {};
    }
    std::expected<void, std::string> emit_to(std::string_view label, std::string_view event,
                                             std::string payload_json) override {
        if (auto failure = take_emission_failure()) return std::unexpected(std::move(*failure));
        std::string line = "{\"event\":";
        json::append_escaped(line, event);
        line += ",\"target\":";
        json::append_escaped(line, label);
        line += ",\"payload\":" + payload_json + "}";
        print_(line);
        return {};
    }
    void request_exit(int code) override {
        code_ = code;
        exit_ = true;
    }
    void request_restart() override { request_exit(0); }
    const std::vector<std::string>& args() const override { return args_; }

    // The scripted save dialog: prints what it was asked, then answers the next scripted choice
    // (a cancel when none is left).
    void show_save_dialog(commands::SaveDialogOptions options, commands::SaveDialogDone done) override {
        std::string line = "{\"dialog\":\"save\",\"defaultName\":";
        json::append_escaped(line, options.default_name);
        line += ",\"filter\":{\"name\":";
        json::append_escaped(line, options.filter_name);
        line += ",\"extensions\":[";
        for (std::size_t i = 0; i < options.filter_extensions.size(); ++i) {
            if (i) line += ",";
            json::append_escaped(line, options.filter_extensions[i]);
        }
        line += "]}}";
        print_(line);
        std::optional<std::string> choice;
        {
            std::lock_guard lock(dialog_mutex_);
            if (!dialog_answers_.empty()) {
                choice = std::move(dialog_answers_.front());
                dialog_answers_.pop_front();
            }
        }
        done(std::move(choice));
    }
    void script_save_dialog(std::optional<std::string> answer) override {
        std::lock_guard lock(dialog_mutex_);
        dialog_answers_.push_back(std::move(answer));
    }

    void fail_next_emission(std::string text) override {
        std::lock_guard lock(dialog_mutex_);
        emission_failure_ = std::move(text);
    }

    bool exit_requested() const override { return exit_; }
    int finish() override {
        // The runtime stops here, on the main thread: an async command's frame may still hold the
        // application handle after its answer went out, and its release must not be the last one
        // on a worker, which would then have to join itself.
        runtime_.stop();
        // The program's exit checkpoint.
        std::shared_ptr<db::DatabasePool> pool = states_.get<db::DatabasePool>();
        db::checkpoint_wal_on_exit(pool.get());
        return code_;
    }

private:
    std::optional<std::string> take_emission_failure() {
        std::lock_guard lock(dialog_mutex_);
        return std::exchange(emission_failure_, std::nullopt);
    }

    std::vector<std::string> args_;
    LinePrinter print_;
    commands::StateRegistry states_;
    commands::Runtime runtime_{4, 8};
    std::vector<std::shared_ptr<HeadlessWindow>> windows_;
    std::mutex dialog_mutex_;
    std::deque<std::optional<std::string>> dialog_answers_;  // and the emission failure, under dialog_mutex_
    std::optional<std::string> emission_failure_;
    std::atomic<bool> exit_{false};
    std::atomic<int> code_{0};
};

}  // namespace

std::expected<std::shared_ptr<ProbeHost>, std::string> make_host(const std::vector<std::string>& args,
                                                                 LinePrinter print) {
    auto host = std::make_shared<Host>(args, std::move(print));
    // The program's start-up database steps: the file check, the migrations, the pool.
    auto data_dir = paths::app_data_dir();
    std::optional<std::filesystem::path> data = data_dir ? std::optional(*data_dir) : std::nullopt;
    if (auto db_file = db::resolve_database_file_path(data)) db::run_database_health_check(*db_file);
    auto db_path = paths::resolve_database_path();
    if (!db_path) return std::unexpected(db_path.error());
    if (auto migrated = db::apply_database_migrations(*db_path); !migrated)
        return std::unexpected(migrated.error());
    // The set-up's steps before the pool: the log purge, then the start-up diagnostics.
    log::purge_old_logs(paths::kAppIdentifier);
    diagnostics::write_startup_diagnostics(paths::kAppIdentifier, QORDA_VERSION);
    auto url = paths::resolve_database_url();
    if (!url) return std::unexpected(url.error());
    auto pool = db::open_database_pool(*url);
    if (!pool) return std::unexpected(pool.error().message);
    // The managed states in the program's order, as far as they exist.
    host->states().manage(std::make_shared<db::DatabasePool>(std::move(*pool)));
    host->states().manage(
        std::make_shared<google_oauth::GoogleOAuthConfig>(google_oauth::read_google_oauth_config()));
    host->states().manage(std::make_shared<OverlayState>());
    host->states().manage(remote::create_remote_receiver_state());
    host->states().manage<platform::audio::AudioRecorder>(platform::audio::new_recorder_state());
    system::init_audio_feedback();
    // The agent API, as the program starts it. QORDA_PROBE_AGENT_API_WAIT_MS shortens the minute a
    // request waits for the page, so a test of the time-out need not take one.
    system::AgentApiOptions agent;
    agent.file_dir = paths::app_data_dir();
    if (const char* wait = std::getenv("QORDA_PROBE_AGENT_API_WAIT_MS")) {
        std::int64_t ms = 0;
        const std::string_view text(wait);
        if (std::from_chars(text.data(), text.data() + text.size(), ms).ec == std::errc() && ms > 0)
            agent.answer_wait = std::chrono::milliseconds(ms);
    }
    commands::spawn_agent_api(host, std::move(agent));
    return std::shared_ptr<ProbeHost>(host);
}

}  // namespace qorda::probe
