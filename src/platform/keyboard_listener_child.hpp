// The body of the keyboard-listener child mode (QORDA_KEYBOARD_LISTENER=1): observes the keyboard
// and reports key events to the parent. Success, or the error text `main` prints.
#pragma once

#include <expected>
#include <string>

namespace qorda::platform {

[[nodiscard]] std::expected<void, std::string> run_keyboard_listener_child();

}  // namespace qorda::platform
