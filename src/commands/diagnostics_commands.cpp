// Start-up diagnostics and system commands: the command bodies and their rows.
#include "commands/families.hpp"

namespace qorda::commands {

void add_diagnostics_rows(std::vector<CommandRow>&) {}

}  // namespace qorda::commands
