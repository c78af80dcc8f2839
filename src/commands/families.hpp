// Each command family defines its rows beside its bodies; the table only collects them.
#pragma once

#include <vector>

#include "commands/dispatcher.hpp"

namespace qorda::commands {

void add_transcription_rows(std::vector<CommandRow>& rows);

}  // namespace qorda::commands
