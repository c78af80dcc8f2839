// The agent API as the program and the probe start it: the server of src/system/ handing its
// requests to the "main" window of an application handle.
#pragma once

#include "commands/app_handle.hpp"
#include "system/agent_api.hpp"

#include <memory>

namespace qorda::commands {

// Spawns the server on the handle's runtime without waiting for it; `options.file_dir` names the
// folder of "agent-api.json". The server holds the handle weakly: once the application is gone, a
// request is answered with the emission's failure.
void spawn_agent_api(const std::shared_ptr<AppHandle>& app, system::AgentApiOptions options);

}  // namespace qorda::commands
