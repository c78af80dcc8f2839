// The agent API: the command bodies and their rows.
#include "commands/families.hpp"

namespace qorda::commands {

void add_agent_rows(std::vector<CommandRow>&) {}

}  // namespace qorda::commands
