// Global hotkeys and the keyboard listener: the command bodies and their rows.
#include "commands/families.hpp"
#include "records/vocabulary.hpp"

namespace qorda::commands {

std::expected<std::string, std::string> get_hotkey_strategy() { return std::string("listener"); }

// The compositor's own shortcuts are not used on X11: the listener sees every key.
std::expected<void, std::string> sync_compositor_hotkeys(std::shared_ptr<AppHandle>, std::vector<CompositorBinding>) {
    return {};
}

void add_keyboard_rows(std::vector<CommandRow>& r) {
    r.push_back(sync_command("get_hotkey_strategy", get_hotkey_strategy));
    r.push_back(sync_command("sync_compositor_hotkeys", sync_compositor_hotkeys, app(),
                             arg<std::vector<CompositorBinding>>("bindings")));
}

}  // namespace qorda::commands
