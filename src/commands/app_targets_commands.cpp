// Stored application targets: the command bodies and their rows.
#include "commands/families.hpp"

namespace qorda::commands {

void add_app_targets_rows(std::vector<CommandRow>&) {}

}  // namespace qorda::commands
