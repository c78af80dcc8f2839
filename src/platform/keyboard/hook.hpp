// The system-wide keyboard hook the keyboard child runs on: a swallowing or an observe-only loop
// that hands every input event to a callback, plus the key-state question of the stale-key sweep.
// The X11 one lives in linux/x11_key_hook.cpp; tests drive the child with a scripted one.
#pragma once

#include "platform/keyboard/grab.hpp"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qorda::platform::keyboard {

class KeyHook {
public:
    virtual ~KeyHook() = default;
    // Runs the calling thread's event loop until the hook ends. The callback answers true to swallow.
    // An error when the system refuses the hook.
    virtual std::expected<void, std::string> run_swallowing(
        const std::function<bool(const HookEvent&)>& on_event) = 0;
    virtual std::expected<void, std::string> run_observing(
        const std::function<void(const HookEvent&)>& on_event) = 0;
    // Whether the key with this scan code is up now (none: the system cannot tell).
    virtual std::optional<bool> key_is_up(std::uint32_t scan_code) = 0;
    // The combination table changed; called from the combination reader thread.
    virtual void combos_changed(const ComboTable& combos) { (void)combos; }
};

// The desktop's hook (X11), or the reason it cannot be opened.
[[nodiscard]] std::expected<std::unique_ptr<KeyHook>, std::string> open_system_key_hook();

// The child's body on a given hook: connects to the supervisor, reads combination updates from
// standard input and runs the hook (swallowing, else observe-only).
[[nodiscard]] std::expected<void, std::string> run_keyboard_listener(KeyHook& hook);

// QORDA_KEYBOARD_PORT as a port number, or the child's error text.
[[nodiscard]] std::expected<std::uint16_t, std::string> keyboard_port_from_env();

}  // namespace qorda::platform::keyboard
