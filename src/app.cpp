// `run` and `setup_app`: from the compiled-in context to the running desktop application.
//
// Order of `run`: the single-instance check comes first, so a second start never checks, heals or
// rotates what the running instance holds; then the database file check, the logger (with its
// start-up rotation), the migrations, the shell with the command dispatcher, and the loop.
#include "app.hpp"

#include "commands/agent_commands.hpp"
#include "commands/dispatcher.hpp"
#include "db/health.hpp"
#include "db/migrations.hpp"
#include "db/pool.hpp"
#include "json/write.hpp"
#include "overlay/overlay.hpp"
#include "overlay/window_ops.hpp"
#include "platform/audio/recorder.hpp"
#include "runtime/main_thread.hpp"
#include "shell/shell.hpp"
#include "shell/shell_window.hpp"
#include "shell/single_instance.hpp"
#include "shell/tray.hpp"
#include "state/overlay.hpp"
#include "system/audio_feedback.hpp"
#include "system/diagnostics.hpp"
#include "system/google_oauth.hpp"
#include "system/groq.hpp"
#include "system/keyboard_supervisor.hpp"
#include "system/remote_receiver.hpp"
#include "system/transcription_audio.hpp"
#include "utils/boundary.hpp"
#include "utils/log.hpp"
#include "utils/log_purge.hpp"
#include "utils/paths.hpp"
#include "utils/private_files.hpp"

#include <glib-unix.h>
#include <unistd.h>
#include <boost/asio/post.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <stdexcept>

namespace qorda {
namespace {

constexpr std::string_view kTarget = "desktop_lib::app";
constexpr std::string_view kAutostartHidden = "--qorda-autostart-hidden";

std::vector<std::string> process_args() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::size_t start = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i] == '\0') {
            args.push_back(all.substr(start, i - start));
            start = i + 1;
        }
    }
    return args;
}

std::string current_dir() {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    return ec ? std::string() : cwd.string();
}

std::filesystem::path cache_base() { return paths::xdg_cache_home().value_or("/tmp/.cache"); }

// The overlay code's windows and events, provided by the shell.
class ShellOverlayHost : public overlay::OverlayHost {
public:
    explicit ShellOverlayHost(std::weak_ptr<shell::Shell> app) : app_(std::move(app)) {}

    GtkWindow* find_window(std::string_view label) override {
        auto app = app_.lock();
        auto w = app ? app->find_window(label) : nullptr;
        return w ? w->gtk_window() : nullptr;
    }

    std::expected<GtkWindow*, std::string> build_overlay_window(
        const overlay::OverlayWindowSpec& spec) override {
        auto app = app_.lock();
        if (!app) return std::unexpected(std::string(runtime::kPostRefusedText));
        shell::WindowConfig config;
        config.label = spec.label;
        std::string_view url = spec.url;
        shell::WindowExtras extras;
        if (auto q = url.find('?'); q != std::string_view::npos) {
            extras.query = std::string(url.substr(q + 1));
            url = url.substr(0, q);
        }
        config.url = std::string(url);
        config.title = spec.label;
        config.width = static_cast<int>(spec.size.width);
        config.height = static_cast<int>(spec.size.height);
        config.visible = false;
        config.focus = false;
        config.decorations = false;
        config.resizable = false;
        extras.transparent = true;
        // The overlays' pages would be evaluated on the one web process beside the main page's
        // start; they load once the main page asks for them (see load_overlays_when_main_listens).
        extras.deferred_load = true;
        auto made = app->create_window(config, extras);
        if (!made) return std::unexpected(made.error());
        return (*made)->gtk_window();
    }

    std::expected<void, std::string> emit_to_all(std::string_view event, std::string json_payload) override {
        auto app = app_.lock();
        if (!app) return std::unexpected(std::string(runtime::kPostRefusedText));
        return app->emit(event, std::move(json_payload));
    }

private:
    std::weak_ptr<shell::Shell> app_;
};

GtkWindow* gtk_window_of(commands::AppHandle& app, std::string_view label) {
    auto w = app.get_window(label);
    return w ? static_cast<GtkWindow*>(w->native_window()) : nullptr;
}

// The running application, for the callbacks installed before it exists (the single-instance
// socket and the exit signals are taken first thing, and served once the loop runs).
std::weak_ptr<shell::Shell>& running_app() {
    static std::weak_ptr<shell::Shell> app;
    return app;
}

// SIGTERM and SIGINT (a session ending, Ctrl+C) are exit requests like the tray's quit.
gboolean exit_signal_cb(gpointer) {
    guarded("exit signal", [] {
        if (auto app = running_app().lock()) app->request_exit(0);
    });
    return G_SOURCE_CONTINUE;
}

// The overlays' pages take their state from the main page, which asks for them by listening for
// "overlay_ready" once its own start-up has loaded the hotkeys (the hotkey is armed well before): they
// load then, or at the shell's time limit, and what was sent to them meanwhile is held for them by the
// shell. Loaded sooner, beside the main page's start on the one web process, they held up its drawing.
void load_overlays_when_main_listens(const std::string& window_label, const std::string& event) {
    static bool loaded = false;
    if (loaded || window_label != "main" || event != "overlay_ready") return;
    loaded = true;
    // After the listener's registration, not inside it.
    (void)runtime::post_to_main([] {
        if (auto app = running_app().lock()) app->load_deferred_pages();
    });
}

}  // namespace

AppContext build_app_context() {
    AppContext c;
    c.config = shell::build_app_config();
    c.package = shell::build_package_info();
    c.identifier = c.config.identifier;
    c.product_name = c.config.product_name;
    c.version = c.config.version;
    return c;
}

void handle_window_event(commands::Window& window, shell::WindowEvent& event) {
    if (event.kind != shell::WindowEventKind::CloseRequested) return;
    event.prevent_close = true;
    if (window.label() == "main") (void)window.hide();
}

void handle_second_instance(commands::AppHandle& app, const std::vector<std::string>&, const std::string&) {
    GtkWindow* main = gtk_window_of(app, "main");
    if (!main) return;
    (void)overlay::surface_window_on_main_thread(main);
}

std::expected<void, std::string> setup_app(shell::Shell& app) {
    // 1. From here on a panic (an exception caught at a boundary) is written to the log; the
    // boundaries call log::log_panic themselves, and a terminate is logged the same way.
    std::set_terminate([] {
        log::log_panic("terminate called");
        std::abort();
    });
    log::info(kTarget, "Starting application setup...");

    // 3. The Groq connection warm-up, in the background; nothing waits for it.
    boost::asio::post(app.runtime().blocking(),
                      [] { guarded("Groq prewarm", [] { groq::prewarm_groq_connection(); }); });

    // 4-5. Keep the 10 newest files of the log directory, then append this start's diagnostics.
    log::purge_old_logs(app.config().identifier);
    diagnostics::write_startup_diagnostics(app.config().identifier, app.config().version);

    // 6-8. The application's own pool on the migrated database.
    auto url = paths::resolve_database_url(app.config().identifier);
    if (!url) return std::unexpected(url.error());
    auto pool = db::open_database_pool(*url);
    if (!pool) return std::unexpected(pool.error().message);
    app.states().manage(std::make_shared<db::DatabasePool>(std::move(*pool)));
    // The Google client (argument key "config"), registered also when there is none.
    app.states().manage(
        std::make_shared<google_oauth::GoogleOAuthConfig>(google_oauth::read_google_oauth_config()));

    // 10. The overlays' state.
    auto overlay_state = std::make_shared<OverlayState>();
    app.states().manage(overlay_state);

    // The remote receiver's state (argument key "receiverState"): this machine's identity and the
    // receiver's pairing code; nothing listens until the page starts the receiver.
    app.states().manage(remote::create_remote_receiver_state());

    // 12. Hidden autostart: the first argument that is exactly the flag hides "main".
    bool hidden = false;
    for (const std::string& a : app.args()) {
        if (a == kAutostartHidden) {
            if (auto main = app.get_window("main")) (void)main->hide();
            hidden = true;
            break;
        }
    }
    // Otherwise "main" is shown now, as the configuration has it: what set-up does from here on
    // (the tray, the overlays and their pages) adds nothing to it, and would hold its first show.
    if (auto main = app.find_window("main"); main && !hidden && main->initial_show_pending)
        (void)main->show();

    // 13. The tray.
    std::weak_ptr<shell::Shell> weak = app.shared_from_this();
    shell::TrayHost tray;
    tray.surface_main_window = [weak] {
        if (auto s = weak.lock(); s)
            if (GtkWindow* main = gtk_window_of(*s, "main"))
                (void)overlay::surface_window_on_main_thread(main);
    };
    tray.request_exit = [weak](int code) {
        if (auto s = weak.lock()) s->request_exit(code);
    };
    tray.emit_to_all = [weak](std::string_view event,
                              std::string payload) -> std::expected<void, std::string> {
        auto s = weak.lock();
        if (!s) return std::unexpected(std::string(runtime::kPostRefusedText));
        return s->emit(event, std::move(payload));
    };
    if (auto built = shell::build_tray(std::move(tray)); !built) return std::unexpected(built.error());

    // 14-15. The recorder (argument key "recorder"), then the feedback-sound worker, once.
    app.states().manage<platform::audio::AudioRecorder>(platform::audio::new_recorder_state());
    system::init_audio_feedback();

    // 16-18. The overlays, shown without activation and click-through.
    static ShellOverlayHost* overlay_host = new ShellOverlayHost(weak);  // lives as long as the tick
    if (auto made = overlay::create_pill_overlay(*overlay_host); !made) return std::unexpected(made.error());
    if (auto made = overlay::create_toast_overlay(*overlay_host); !made) return std::unexpected(made.error());
    for (std::string_view label : {overlay::kPillLabel, overlay::kToastLabel}) {
        if (GtkWindow* w = gtk_window_of(app, label)) {
            (void)overlay::show_overlay_on_main_thread(w);
            (void)overlay::set_overlay_click_through_on_main_thread(w, true);
        }
    }

    // 19. The overlay tick, on its own thread for the rest of the process.
    overlay::start_overlay_tick(*overlay_host, *overlay_state);

    // 20. The agent API, in the background: nothing it does or fails to do holds set-up up.
    {
        system::AgentApiOptions agent;
        agent.file_dir = paths::app_data_dir(app.config().identifier);
        commands::spawn_agent_api(app.shared_from_this(), std::move(agent));
    }

    // The keyboard child starts its program while the page loads, and the page's start of the
    // listener takes it over; no page request is served before the set-up has run. On the main
    // thread, which lives as long as the process: the child dies with the thread that spawned it.
    system::keyboard::prepare_key_listener();

    // 21. Developer tools on request.
    if (g_getenv("QORDA_ENABLE_DEVTOOLS") != nullptr) {
        log::info(kTarget, "QORDA_ENABLE_DEVTOOLS detected, opening dev tools...");
        app.open_devtools("main");
    }
    return {};
}

std::string run(AppContext context) {
    // Transcripts, recordings and logs are the user's alone, whatever the umask: from here on what
    // the program creates is private (its children get the user's umask back).
    make_created_files_private();
    std::vector<std::string> args = process_args();
    auto data_dir = paths::app_data_dir(context.identifier);

    // Single instance, before anything touches the data directory's files.
    std::filesystem::path runtime_dir =
        shell::SingleInstance::default_dir(data_dir ? *data_dir : std::filesystem::temp_directory_path());
    auto instance = shell::SingleInstance::acquire(runtime_dir, context.identifier);
    if (!instance) {
        // Two instances side by side would write one database and one set of files at once: refuse.
        return "single-instance check failed, so a second instance cannot be ruled out: " + instance.error();
    }
    if (!(*instance)->is_primary()) {
        if (auto sent = (*instance)->forward(args, current_dir()); !sent)
            std::fprintf(stderr, "[startup] Could not reach the running instance: %s\n",
                         sent.error().c_str());
        std::exit(0);
    }
    if (auto listening = (*instance)->listen([](std::vector<std::string> a, std::string cwd) {
            if (auto app = running_app().lock()) handle_second_instance(*app, a, cwd);
        });
        !listening)
        std::fprintf(stderr, "[startup] Single-instance socket unavailable: %s\n", listening.error().c_str());
    g_unix_signal_add(SIGTERM, exit_signal_cb, nullptr);
    g_unix_signal_add(SIGINT, exit_signal_cb, nullptr);

    // A data folder an older build left readable by others is tightened, and the recordings a
    // kill interrupted while they were being saved (no row points to them) are removed.
    if (data_dir) {
        tighten_private_tree(*data_dir);
        remove_leftover_temporary_files(*data_dir / system::kTranscriptionAudioDirName);
    }

    // The database file check; its outcome does not stop the start.
    std::optional<std::filesystem::path> data = data_dir ? std::optional(*data_dir) : std::nullopt;
    if (auto db_file = db::resolve_database_file_path(data)) db::run_database_health_check(*db_file);

    // Logging: the file in the log directory (rotated once, now), standard output, the pages.
    auto log_dir = paths::resolve_app_log_dir(context.identifier);
    if (!log_dir) return "failed to set up logging: " + log_dir.error();
    if (auto ready = log::setup_logging({.log_dir = *log_dir}); !ready)
        return "failed to set up logging: " + ready.error();

    // The display first, while this is the only thread: opening it sets and restores environment
    // values (see init_display).
    if (!shell::init_display()) return "failed to initialise GTK: cannot open display";
    // The SQL step of the build: "sqlite:qorda.db" created when missing and migrated. It runs beside
    // WebKit's set-up, which never touches the database, and beside the main window's web process
    // starting: no page request (and so no command) is served before the loop runs, which is after
    // the migrations, and a failure still ends the start.
    auto db_path = paths::resolve_database_path(context.identifier);
    if (!db_path) return db_path.error();
    auto migrated =
        std::async(std::launch::async, [path = *db_path] { return db::apply_database_migrations(path); });

    shell::ShellOptions options;
    options.config = context.config;
    options.data_dir = data_dir ? *data_dir : std::filesystem::temp_directory_path();
    options.cache_dir = cache_base() / context.identifier;
    options.log_dir = *log_dir;
    options.args = args;
    options.runtime = std::make_shared<commands::Runtime>();
    const commands::CommandTable& table = commands::app_command_table();  // a duplicate name ends here
    options.command_handler = [&table](commands::Invocation& inv) {
        return commands::dispatch_command(table, inv);
    };
    options.listen_handler = load_overlays_when_main_listens;
    options.window_event_handler = handle_window_event;
    auto exit_app = std::make_shared<std::weak_ptr<shell::Shell>>();
    options.on_exit = [exit_app] {
        auto s = exit_app->lock();
        std::shared_ptr<db::DatabasePool> pool = s ? s->states().get<db::DatabasePool>() : nullptr;
        db::checkpoint_wal_on_exit(pool.get());
    };
    auto created = shell::Shell::create(std::move(options));
    // The main window first: its web process then starts (and loads the page's engine, some 300 ms)
    // while the migrations finish and the set-up runs.
    std::expected<void, std::string> windows =
        created ? (*created)->create_configured_windows() : std::expected<void, std::string>{};
    if (auto done = migrated.get(); !done) return done.error();
    if (!created) return created.error();
    if (!windows) return windows.error();
    std::shared_ptr<shell::Shell> app = *created;
    *exit_app = app;

    running_app() = app;
    shell::install_log_event_sink(app);

    auto code = app->run([&app] { return setup_app(*app); });
    shell::remove_log_event_sink();
    if (!code) {
        log::log_panic("Failed to setup app: " + code.error());
        throw std::runtime_error("Failed to setup app: " + code.error());
    }
    bool restart = app->restart_requested();
    app->runtime().stop();
    if (restart) {
        if (instance) (*instance)->release();
        if (auto started = shell::restart_process(args); !started) log::error(kTarget, "{}", started.error());
    }
    log::reset_logging();
    // End without running static destructors: the overlay tick and the web views' threads live
    // as long as the process and may still be touching process-wide values, which a normal exit
    // would tear down under them (a crash at exit). Everything that must persist is written by
    // now: the database was checkpointed on exit and log lines go straight to the file.
    std::fflush(nullptr);
    std::_Exit(*code);
}

}  // namespace qorda
