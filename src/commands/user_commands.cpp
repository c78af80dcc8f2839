// The stored user: the command bodies and their rows.
#include "commands/families.hpp"

namespace qorda::commands {

void add_user_rows(std::vector<CommandRow>&) {}

}  // namespace qorda::commands
