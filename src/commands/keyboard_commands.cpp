// Bodies of the global-hotkey commands over the keyboard supervisor.
#include "commands/keyboard_commands.hpp"

#include "json/records.hpp"
#include "system/keyboard_supervisor.hpp"

namespace qorda::commands {

std::expected<void, std::string> start_key_listener(std::shared_ptr<AppHandle> app) {
    // The listener outlives the call; it must not keep the application alive.
    std::weak_ptr<AppHandle> weak = app;
    return system::keyboard::start_key_listener(
        [weak](const std::vector<std::string>& keys) -> std::expected<void, std::string> {
            auto app = weak.lock();
            if (!app) return std::unexpected(std::string("the application has gone"));
            return app->emit("keys_held", json::serialize_keys_held_payload(KeysHeldPayload{keys}));
        });
}

std::expected<void, std::string> stop_key_listener() {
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

}  // namespace qorda::commands
