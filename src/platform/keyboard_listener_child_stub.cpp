// Placeholder body of the keyboard-listener mode until the X11 listener exists; delete this file
// when it lands.
#include "platform/keyboard_listener_child.hpp"

namespace qorda::platform {

std::expected<void, std::string> run_keyboard_listener_child() {
    return std::unexpected(std::string("keyboard listener is not built yet"));
}

}  // namespace qorda::platform
