// `run` and `setup_app`: from the compiled-in context to the running desktop application.
//
// Order of `run`: the single-instance check comes first, so a second start never checks, heals or
// rotates what the running instance holds; then the database file check, the logger (with its
// start-up rotation), the migrations, the shell with the command dispatcher, and the loop.
#include "app.hpp"

#include "commands/dispatcher.hpp"
#include "json/write.hpp"
#include "shell/main_thread.hpp"
#include "shell/single_instance.hpp"
#include "utils/log.hpp"
#include "utils/log_purge.hpp"
#include "utils/paths.hpp"

#include <glib-unix.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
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

std::filesystem::path cache_base() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && *cache && std::filesystem::path(cache).is_absolute()) return cache;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "/tmp") / ".cache";
}

// The log stream to the pages: every record the logger writes, as {"level", "message"}.
void install_frontend_log_sink(const std::shared_ptr<shell::Shell>& app) {
    std::weak_ptr<shell::Shell> weak = app;
    log::set_frontend_sink([weak](log::Level level, std::string_view line) {
        auto s = weak.lock();
        if (!s) return;
        std::string payload = "{\"level\":" + std::to_string(static_cast<int>(level)) + ",\"message\":";
        json::append_escaped(payload, line);
        payload += "}";
        (void)s->emit("log://log", std::move(payload));
    });
}

gboolean exit_signal_cb(gpointer data) {
    static_cast<shell::Shell*>(data)->request_exit(0);
    return G_SOURCE_CONTINUE;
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
    auto main = app.get_window("main");
    if (!main) return;
    // The shell's own un-minimise, show and focus, each failure logged and the next still run.
    if (auto r = main->unminimize(); !r) log::error(kTarget, "Failed to unminimize window: {}", r.error());
    if (auto r = main->show(); !r) log::error(kTarget, "Failed to show window: {}", r.error());
    if (auto r = main->set_focus(); !r) log::error(kTarget, "Failed to focus window: {}", r.error());
}

std::expected<void, std::string> setup_app(shell::Shell& app) {
    // 1. From here on a panic (an exception caught at a boundary) is written to the log; the
    // boundaries call log::log_panic themselves.
    std::set_terminate([] {
        log::log_panic("terminate called");
        std::abort();
    });
    log::info(kTarget, "Starting application setup...");

    log::purge_old_logs(app.config().identifier);

    if (auto url = paths::resolve_database_url(app.config().identifier); !url) return std::unexpected(url.error());

    for (const std::string& a : app.args()) {
        if (a == kAutostartHidden) {
            if (auto main = app.get_window("main")) (void)main->hide();
            break;
        }
    }

    if (g_getenv("QORDA_ENABLE_DEVTOOLS") != nullptr) {
        log::info(kTarget, "QORDA_ENABLE_DEVTOOLS detected, opening dev tools...");
        app.open_devtools("main");
    }
    return {};
}

std::string run(AppContext context) {
    std::vector<std::string> args = process_args();
    auto data_dir = paths::app_data_dir(context.identifier);

    // Single instance, before anything touches the data directory's files.
    std::filesystem::path runtime_dir =
        shell::SingleInstance::default_dir(data_dir ? *data_dir : std::filesystem::temp_directory_path());
    auto instance = shell::SingleInstance::acquire(runtime_dir, context.identifier);
    if (!instance) {
        std::fprintf(stderr, "[startup] Single-instance check failed: %s\n", instance.error().c_str());
    } else if (!(*instance)->is_primary()) {
        if (auto sent = (*instance)->forward(args, current_dir()); !sent)
            std::fprintf(stderr, "[startup] Could not reach the running instance: %s\n", sent.error().c_str());
        std::exit(0);
    }

    // Logging: the file in the log directory (rotated once, now), standard output, the pages.
    auto log_dir = paths::resolve_app_log_dir(context.identifier);
    if (!log_dir) return "failed to set up logging: " + log_dir.error();
    if (auto ready = log::setup_logging({.log_dir = *log_dir}); !ready) return "failed to set up logging: " + ready.error();

    shell::ShellOptions options;
    options.config = context.config;
    options.data_dir = data_dir ? *data_dir : std::filesystem::temp_directory_path();
    options.cache_dir = cache_base() / context.identifier;
    options.log_dir = *log_dir;
    options.args = args;
    options.runtime = std::make_shared<commands::Runtime>();
    options.command_handler = [](commands::Invocation& inv) { return commands::dispatch_command(inv); };
    options.window_event_handler = handle_window_event;
    auto created = shell::Shell::create(std::move(options));
    if (!created) return created.error();
    std::shared_ptr<shell::Shell> app = *created;

    if (instance && (*instance)->is_primary()) {
        std::weak_ptr<shell::Shell> w = app;
        if (auto listening = (*instance)->listen([w](std::vector<std::string> a, std::string cwd) {
                if (auto s = w.lock()) handle_second_instance(*s, a, cwd);
            });
            !listening)
            log::warn(kTarget, "single-instance socket unavailable: {}", listening.error());
    }
    install_frontend_log_sink(app);
    g_unix_signal_add(SIGTERM, exit_signal_cb, app.get());
    g_unix_signal_add(SIGINT, exit_signal_cb, app.get());

    auto code = app->run([&app] { return setup_app(*app); });
    log::set_frontend_sink(nullptr);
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
    std::exit(*code);
}

}  // namespace qorda
