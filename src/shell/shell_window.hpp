// One shell window: a GtkWindow holding one WebKit web view, with the event listeners its page
// registered. The toolkit's types are only named here, so including this header brings in neither
// GTK nor WebKit.
#pragma once

#include "commands/app_handle.hpp"
#include "shell/ipc_script.hpp"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace qorda::shell {

struct Listener {
    std::string event;
    std::uint64_t id;       // the event id answered to the page
    std::uint64_t handler;  // the page's callback id
};

class ShellWindow : public commands::Window {
public:
    ShellWindow(std::string label, GtkWindow* window, WebKitWebView* view);
    ~ShellWindow() override;

    const std::string& label() const override { return label_; }
    void* native_window() override { return window_; }
    std::expected<void, std::string> show() override;
    std::expected<void, std::string> hide() override;
    std::expected<void, std::string> unminimize() override;
    std::expected<void, std::string> set_focus() override;
    bool is_visible() override;

    [[nodiscard]] GtkWindow* gtk_window() const { return window_; }
    [[nodiscard]] WebKitWebView* web_view() const { return view_; }

    // Runs a script in the page, fire and forget.
    void evaluate(const std::string& script);

    std::vector<Listener> listeners;

    // A page that loads late (WindowExtras::deferred_load): its address until it is loaded, and the
    // events sent to the window that its page does not listen for yet, in the order they came. The
    // first listener registered for one of them gets the held ones before anything newer.
    struct HeldEvent {
        std::string event;
        std::string payload_json;
    };
    std::string deferred_uri;
    bool holds_events = false;
    bool announced_listening = false;
    std::deque<HeldEvent> held_events;
    std::size_t held_bytes = 0;

    // The pieces of a long array sent to the page ahead of the answer that will hold it
    // (Shell::send_answer_piece), and the last stream an answer joined: later pieces of it are late.
    AnswerPieces answer_pieces;
    std::uint64_t last_joined_stream = 0;
    // Whether answer_pieces holds any, for the threads that answer requests: they then leave the
    // answer's script to the main thread, which knows the pieces.
    std::atomic<bool> holds_answer_pieces = false;

    // Set when the shell destroys the window; later operations fail.
    void detach();

    // A configured-visible window is first shown by the set-up step once it knows the window is
    // not to be hidden, or else when the set-up step has run: showing it earlier and hiding it
    // then races the window manager's map.
    bool initial_show_pending = false;

private:
    std::string label_;
    GtkWindow* window_;
    WebKitWebView* view_;
};

}  // namespace qorda::shell
