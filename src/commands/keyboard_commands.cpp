// Global hotkeys and the keyboard listener: the command bodies and their rows.
#include "commands/families.hpp"
#include "records/vocabulary.hpp"
#include "system/keyboard_supervisor.hpp"

namespace qorda::commands {

// Passes the page's hotkey commands on to the listener in `system::keyboard`, which reports held
// keys back through the callback given at start as `keys_held` events. All the rows are
// synchronous, so these bodies run on the calling thread and their answer is ready when they
// return.
std::expected<std::string, std::string> get_hotkey_strategy() { return std::string("listener"); }

// The compositor's own shortcuts are not used on X11: the listener sees every key.
std::expected<void, std::string> sync_compositor_hotkeys(std::shared_ptr<AppHandle>,
                                                         std::vector<CompositorBinding>) {
    return {};
}

std::expected<void, std::string> start_key_listener(std::shared_ptr<AppHandle> app) {
    // The listener outlives the call; it must not keep the application alive.
    std::weak_ptr<AppHandle> weak = app;
    return system::keyboard::start_key_listener(
        [weak](const std::vector<std::string>& keys) -> std::expected<void, std::string> {
            // The lock holds the application for the length of one emit; between key reports the
            // callback owns nothing, and once the application is gone each report gets an error
            // instead of an event.
            auto app = weak.lock();
            if (!app) return std::unexpected(std::string("the application has gone"));
            return app->emit("keys_held", json::serialize_keys_held_payload(KeysHeldPayload{keys}));
        });
}

std::expected<void, std::string> stop_key_listener() {
    // The call gives back nothing to check, so the answer is success, which the page receives as
    // `null`.
    system::keyboard::stop_key_listener();
    return {};
}

std::expected<void, std::string> reset_key_listener_state() {
    system::keyboard::reset_key_listener_state();
    return {};
}

std::expected<void, std::string> sync_hotkey_combos(std::vector<std::vector<std::string>> combos) {
    system::keyboard::sync_hotkey_combos(std::move(combos));
    return {};
}

void add_keyboard_rows(std::vector<CommandRow>& r) {
    r.push_back(sync_command("get_hotkey_strategy", get_hotkey_strategy));
    // The body ignores both values, yet the reader still parses `bindings` first: a missing or
    // malformed list fails the call.
    r.push_back(sync_command("sync_compositor_hotkeys", sync_compositor_hotkeys, app(),
                             arg<std::vector<CompositorBinding>>("bindings")));
    r.push_back(sync_command("start_key_listener", start_key_listener, app()));
    r.push_back(sync_command("stop_key_listener", stop_key_listener));
    r.push_back(sync_command("reset_key_listener_state", reset_key_listener_state));
    r.push_back(sync_command("sync_hotkey_combos", sync_hotkey_combos,
                             arg<std::vector<std::vector<std::string>>>("combos")));
}

}  // namespace qorda::commands
