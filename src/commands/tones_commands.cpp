// Stored tones: the command bodies and their rows.
#include "commands/families.hpp"

namespace qorda::commands {

void add_tones_rows(std::vector<CommandRow>&) {}

}  // namespace qorda::commands
