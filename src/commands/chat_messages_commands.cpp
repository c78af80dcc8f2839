// Stored chat messages: the command bodies and their rows.
#include "commands/families.hpp"

namespace qorda::commands {

void add_chat_messages_rows(std::vector<CommandRow>&) {}

}  // namespace qorda::commands
