// The agent API: the command by which the page answers an agent's request, its row, and the
// server's start on an application handle.
#include "commands/agent_commands.hpp"

#include "commands/families.hpp"

#include <cstdint>
#include <string>

namespace qorda::commands {

std::expected<void, std::string> agent_api_respond(std::string id, std::uint16_t status, std::string body) {
    return system::agent_api_respond(id, status, std::move(body));
}

void spawn_agent_api(const std::shared_ptr<AppHandle>& app, system::AgentApiOptions options) {
    std::weak_ptr<AppHandle> weak = app;
    options.emit_to_main = [weak](std::string payload) -> std::expected<void, std::string> {
        auto handle = weak.lock();
        if (!handle) return std::unexpected(std::string("the application has ended"));
        return handle->emit_to("main", system::kAgentApiRequestEvent, std::move(payload));
    };
    system::spawn_agent_api(app->runtime().io(), std::move(options));
}

void add_agent_rows(std::vector<CommandRow>& rows) {
    rows.push_back(sync_command("agent_api_respond", agent_api_respond, arg<std::string>("id"),
                                arg<std::uint16_t>("status"), arg<std::string>("body")));
}

}  // namespace qorda::commands
