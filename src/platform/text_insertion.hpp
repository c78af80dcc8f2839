// Text insertion: puts finished text into the focused application through the clipboard and the
// paste keys (Ctrl+V; Ctrl+Shift+V when asked, and always in a terminal window), in chunks for
// long texts, and gives the user's clipboard back 800 ms after the last chunk. Only when the
// clipboard cannot be written is the rest of the text typed as synthetic key presses.
//
// Overlapping pastes share one saved clipboard: a paste that starts while another is running or
// waiting to restore takes that content over, and only the last paste to finish restores it.
#pragma once

#include "platform/clipboard.hpp"
#include "platform/foreground_window.hpp"

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qorda::platform::input {

using platform::ForegroundWindowInfo;

enum class PasteKeys { CtrlV, CtrlShiftV };

// What a paste does to the desktop; the X11 one and the tests' recording stand-in.
class InsertionBackend {
public:
    virtual ~InsertionBackend() = default;
    virtual std::expected<std::string, std::string> read_text() = 0;
    virtual std::expected<clipboard::ClipboardImage, std::string> read_image() = 0;
    virtual std::expected<void, std::string> write_text(const std::string& text) = 0;
    virtual void restore(clipboard::SavedClipboard saved) = 0;
    virtual void release_held_modifiers() = 0;
    virtual ForegroundWindowInfo foreground_window() = 0;
    // The whole gesture, with its 20 ms between the presses and the releases.
    virtual void send_paste_keys(PasteKeys keys) = 0;
    // Presses and releases one character (a whole code point), 20 ms apart.
    virtual void type_character(char32_t c) = 0;
    virtual void sleep(std::chrono::milliseconds d) = 0;
    // Reads of our clipboard text by other programs so far, and a bounded wait for one more. The
    // stand-ins have no other programs: they count nothing and do not wait.
    virtual std::uint64_t clipboard_reads() { return 0; }
    virtual void wait_clipboard_read(std::uint64_t /*seen*/, std::chrono::milliseconds /*cap*/) {}
    // Runs `job` on a detached thread; the error text when no thread can be started.
    virtual std::expected<void, std::string> start_thread(std::function<void()> job) = 0;
};

// The desktop's backend (X11 clipboard and XTest).
InsertionBackend& system_insertion_backend();

[[nodiscard]] std::expected<void, std::string> inject_text(InsertionBackend& backend, std::string_view text,
                                                           const std::optional<std::string>& keybind);

// The chunks of a text: one up to 800 characters; beyond that, pieces of at most 500 characters,
// each ending just after the last whitespace among its characters 251..500 when there is one.
[[nodiscard]] std::vector<std::string> split_paste_chunks(std::string_view text);

// True for the window classes of terminal emulators, which paste with Ctrl+Shift+V.
[[nodiscard]] bool is_terminal_window_class(std::string_view class_name);

}  // namespace qorda::platform::input
