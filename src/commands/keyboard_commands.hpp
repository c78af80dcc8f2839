// The global-hotkey commands: start, stop and reset the keyboard listener, and push the hotkey
// combinations to its child.
#pragma once

#include "commands/app_handle.hpp"

#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace qorda::commands {

std::expected<void, std::string> start_key_listener(std::shared_ptr<AppHandle> app);
std::expected<void, std::string> stop_key_listener();
std::expected<void, std::string> reset_key_listener_state();
std::expected<void, std::string> sync_hotkey_combos(std::vector<std::vector<std::string>> combos);

}  // namespace qorda::commands
