// What a command sees of the running application: the managed states, the runtime, the windows
// by label and the event emitter. The real shell and the headless probe each provide one.
#pragma once

#include "records/desktop.hpp"
#include "runtime/runtime.hpp"
#include "runtime/state_registry.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qorda::commands {

// The runtime's types as commands see them (they live below the dispatcher, in src/runtime/).
using runtime::Runtime;
using runtime::StateRegistry;

// One application window ("main", "pill-overlay", "toast-overlay").
class Window {
public:
    virtual ~Window() = default;
    [[nodiscard]] virtual const std::string& label() const = 0;
    // The toolkit's window object (a GtkWindow in the shell), or null in a headless host.
    [[nodiscard]] virtual void* native_window() = 0;
    // The shell's own window operations, on the main thread only.
    virtual std::expected<void, std::string> show() = 0;
    virtual std::expected<void, std::string> hide() = 0;
    virtual std::expected<void, std::string> unminimize() = 0;
    virtual std::expected<void, std::string> set_focus() = 0;
    [[nodiscard]] virtual bool is_visible() = 0;
};

// The platform's save dialog as a command asks for it: the file name it offers and one filter.
struct SaveDialogOptions {
    std::string default_name;
    std::string filter_name;                     // "ZIP Archive"
    std::vector<std::string> filter_extensions;  // without dots: {"zip"}
};
// The chosen path, nothing when the user cancelled, or the text of why no dialog could be shown.
using SaveDialogAnswer = std::expected<std::optional<std::string>, std::string>;
using SaveDialogDone = std::move_only_function<void(SaveDialogAnswer)>;

// The tray icon, as the shell provides it. Main thread only.
class Tray {
public:
    virtual ~Tray() = default;
    // Switches the icon and the install item; "Tray icon not found" before the tray is built.
    virtual std::expected<void, std::string> set_menu_icon(MenuIconVariant variant) = 0;
    // The text beside the icon; none sets the empty text. Nothing happens without a tray.
    virtual std::expected<void, std::string> set_tray_title(const std::optional<std::string>& title) = 0;
};

class AppHandle {
public:
    virtual ~AppHandle() = default;

    virtual StateRegistry& states() = 0;
    virtual Runtime& runtime() = 0;

    // The window with this label, or nothing. Main thread only.
    virtual std::shared_ptr<Window> get_window(std::string_view label) = 0;

    // Sends an event to every window's listeners (emit) or to one window's (emit_to). The payload
    // is JSON text. Safe from any thread; delivery happens on the main thread, in sending order.
    virtual std::expected<void, std::string> emit(std::string_view event, std::string payload_json) = 0;
    virtual std::expected<void, std::string> emit_to(std::string_view label, std::string_view event,
                                                     std::string payload_json) = 0;

    // Sends the page of window `label` the next piece of a long array that an answer of a later request
    // will hold (`items_json`, a JSON array: the recorder's samples while it records), so that answer
    // carries only the rest. `stream` names the array (a new one replaces the last). Safe from any thread;
    // a host without pages does nothing.
    virtual void send_answer_piece(std::string_view label, std::uint64_t stream, std::string items_json) {
        (void)label;
        (void)stream;
        (void)items_json;
    }

    // Ends the event loop with this exit code (after the exit checkpoint); `restart` starts the
    // executable again afterwards.
    virtual void request_exit(int code) = 0;
    virtual void request_restart() = 0;

    // The tray, or null when this host has none (the probe, tests).
    virtual Tray* tray() { return nullptr; }

    // The process's command-line arguments, the executable's path first.
    [[nodiscard]] virtual const std::vector<std::string>& args() const = 0;

    // Shows the save dialog (no owner window, no title, no starting folder) and calls `done` exactly
    // once, from any thread, with the user's choice. Callable from any thread; the caller is not
    // blocked while the dialog is open. A host without dialogs answers an error.
    virtual void show_save_dialog(SaveDialogOptions options, SaveDialogDone done) {
        (void)options;
        done(std::unexpected(std::string("no save dialog in this host")));
    }
};

}  // namespace qorda::commands
