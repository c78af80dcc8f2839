// Our web-view application shell: GTK windows holding WebKitGTK web views, the asset scheme that
// serves the embedded front end, the IPC scheme that carries the pages' commands, the event system
// between the back end and the windows, and the main loop with its set-up hook and exit path.
//
// Everything here runs on the main thread unless a function says otherwise. This header carries no
// GTK or WebKit type, so layers above can hold a Shell without the toolkit's headers.
#pragma once

#include "commands/app_handle.hpp"
#include "commands/invocation.hpp"
#include "shell/app_config.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qorda::shell {

class ShellWindow;
class Plugins;

enum class WindowEventKind { CloseRequested };

struct WindowEvent {
    WindowEventKind kind;
    bool prevent_close = false;  // a close-request handler sets it to keep the window
};

struct ShellOptions {
    AppConfig config;
    std::filesystem::path data_dir;   // persistent website data goes in its "webview" folder
    std::filesystem::path cache_dir;  // the web views' caches
    std::filesystem::path log_dir;    // what the path plugin answers for the log directory
    std::vector<std::string> args;    // the process's arguments, the executable first
    std::shared_ptr<commands::Runtime> runtime;
    // Every invocation that is not a plugin's. Answers whether it handled it; an unhandled one is
    // answered "Command X not found".
    std::function<bool(commands::Invocation&)> command_handler;
    std::function<void(commands::Window&, WindowEvent&)> window_event_handler;
    // Told of every listener a page registers: the window's label and the event's name (on the main
    // thread, before the listener's held events are delivered).
    std::function<void(const std::string& window_label, const std::string& event)> listen_handler;
    // Run once when the loop ends, before the windows go (the exit checkpoint).
    std::function<void()> on_exit;
};

// A window's own options beyond its configuration record, for windows made in code (the overlays).
struct WindowExtras {
    std::string query;  // appended to the page URL, without "?" ("pill-overlay=1")
    bool transparent = false;
    bool defer_show = false;  // a visible window is shown after the set-up step (see ShellWindow)
    // The page loads when `Shell::load_deferred_pages` is called, and at the latest
    // kDeferredLoadLimitSeconds after the window was made: the overlays' pages would otherwise be
    // evaluated on the one web process beside the main page's start, which arms the hotkey. Until
    // the page listens for an event, what is sent to the window for it is held (ShellWindow).
    bool deferred_load = false;
};

// The longest a deferred page waits for its load, and how long after that load events are still
// held for listeners its page has not registered yet. At most kMaxHeldEvents events of
// kMaxHeldBytes in all are held for a window, the oldest going first.
inline constexpr unsigned kDeferredLoadLimitSeconds = 8;
inline constexpr unsigned kHoldAfterLoadSeconds = 30;
inline constexpr std::size_t kMaxHeldEvents = 512;
inline constexpr std::size_t kMaxHeldBytes = 4u * 1024 * 1024;

// Opens the display for GTK, once (again is a no-op): false when none can be opened. The shell's own
// process draws without GL, so neither GDK nor WebKit's side in this process loads a GL driver; the
// web processes and every program started from here keep the environment's GL.
[[nodiscard]] bool init_display();

class Shell : public commands::AppHandle, public std::enable_shared_from_this<Shell> {
public:
    // Initialises GTK (false when no display can be opened) and the web context.
    static std::expected<std::shared_ptr<Shell>, std::string> create(ShellOptions options);
    ~Shell() override;

    // Makes a window with its web view and starts loading its page. Fails for a label in use.
    std::expected<std::shared_ptr<ShellWindow>, std::string> create_window(const WindowConfig& config,
                                                                           const WindowExtras& extras = {});

    // Creates the configured windows that are not made yet, hidden until the set-up step has run.
    // Their pages start loading at once, but no page request is served before the loop runs.
    std::expected<void, std::string> create_configured_windows();

    // Creates the configured windows (those not made yet), runs `setup` once the loop is ready, then
    // runs the loop until an exit request. Answers the exit code, or the set-up's error (the loop then
    // ended at once).
    std::expected<int, std::string> run(std::function<std::expected<void, std::string>()> setup);

    // Whether an exit request asked for a restart.
    [[nodiscard]] bool restart_requested() const { return restart_; }

    [[nodiscard]] const AppConfig& config() const { return options_.config; }
    [[nodiscard]] const ShellOptions& options() const { return options_; }
    [[nodiscard]] std::shared_ptr<ShellWindow> find_window(std::string_view label) const;
    [[nodiscard]] std::vector<std::shared_ptr<ShellWindow>> windows() const { return windows_; }

    // The random key that the injected script sends with every call.
    [[nodiscard]] const std::string& invoke_key() const { return invoke_key_; }

    // Opens the developer tools of a window.
    void open_devtools(std::string_view label);

    // commands::AppHandle
    commands::StateRegistry& states() override { return states_; }
    commands::Runtime& runtime() override { return *options_.runtime; }
    std::shared_ptr<commands::Window> get_window(std::string_view label) override;
    std::expected<void, std::string> emit(std::string_view event, std::string payload_json) override;
    std::expected<void, std::string> emit_to(std::string_view label, std::string_view event,
                                             std::string payload_json) override;
    void send_answer_piece(std::string_view label, std::uint64_t stream, std::string items_json) override;
    void request_exit(int code) override;
    void request_restart() override;
    [[nodiscard]] const std::vector<std::string>& args() const override { return options_.args; }
    commands::Tray* tray() override;
    // GtkFileChooserNative (shell/save_dialog.hpp).
    void show_save_dialog(commands::SaveDialogOptions options, commands::SaveDialogDone done) override;

    // Event listeners of one window, as the event plugin keeps them.
    std::uint64_t add_listener(ShellWindow& window, std::string event, std::uint64_t handler);
    void remove_listener(ShellWindow& window, std::string_view event, std::uint64_t event_id);

    // Starts the pages of the windows made with WindowExtras::deferred_load that have not loaded yet.
    void load_deferred_pages();

    // Routes one page call, whichever way it came: plugin commands to the plugins, the rest to the
    // command handler. Empty JSON arguments are {}; a call nothing handles is answered "not found".
    void handle_invocation(ShellWindow& window, commands::Invocation& inv);

    // Internal: the toolkit's callbacks reach the shell through these.
    struct Private;
    Private& priv() { return *priv_; }

private:
    explicit Shell(ShellOptions options);
    void deliver(std::string_view label_or_empty, std::string_view event, const std::string& payload_json);
    void load_deferred_page(ShellWindow& window);

    ShellOptions options_;
    commands::StateRegistry states_;
    std::string invoke_key_;
    std::vector<std::shared_ptr<ShellWindow>> windows_;
    std::unique_ptr<Private> priv_;
    std::unique_ptr<Plugins> plugins_;
    std::uint64_t next_event_id_ = 1;
    int exit_code_ = 0;
    bool restart_ = false;
    bool exiting_ = false;
};

// Routes every record the logger writes to the pages as the event "log://log" with the payload
// {"level": 1..5, "message": the formatted line}. Until `remove_log_event_sink`.
void install_log_event_sink(const std::shared_ptr<Shell>& shell);
void remove_log_event_sink();

// Starts the executable again with the same arguments, detached. Used after the loop when an exit
// request asked for a restart.
std::expected<void, std::string> restart_process(const std::vector<std::string>& args);

}  // namespace qorda::shell
