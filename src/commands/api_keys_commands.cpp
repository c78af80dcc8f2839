// Stored API keys: the command bodies and their rows.
#include "commands/families.hpp"

namespace qorda::commands {

void add_api_keys_rows(std::vector<CommandRow>&) {}

}  // namespace qorda::commands
