// Signing in: the command bodies and their rows.
#include "commands/families.hpp"

namespace qorda::commands {

void add_sign_in_rows(std::vector<CommandRow>&) {}

}  // namespace qorda::commands
