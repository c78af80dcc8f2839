// The stored user preferences: the command bodies and their rows.
#include "commands/families.hpp"

namespace qorda::commands {

void add_preferences_rows(std::vector<CommandRow>&) {}

}  // namespace qorda::commands
