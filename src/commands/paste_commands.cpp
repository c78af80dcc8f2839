// Text insertion: the command bodies and their rows.
#include "commands/families.hpp"

namespace qorda::commands {

std::expected<bool, std::string> supports_paste_keybinds() { return true; }

void add_paste_rows(std::vector<CommandRow>& r) {
    r.push_back(sync_command("supports_paste_keybinds", supports_paste_keybinds));
}

}  // namespace qorda::commands
