// Stored vocabulary terms: the command bodies and their rows.
#include "commands/families.hpp"

namespace qorda::commands {

void add_terms_rows(std::vector<CommandRow>&) {}

}  // namespace qorda::commands
