// The application's command table: one row per command whose body exists, with its path and its
// arguments in the order they are read. A name that is not here is answered "Command X not found".
#include "commands/dispatcher.hpp"

namespace qorda::commands {

const CommandTable& app_command_table() {
    static const CommandTable table(std::vector<CommandRow>{});
    return table;
}

}  // namespace qorda::commands
