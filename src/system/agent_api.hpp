// The agent API: a small HTTP/1.1 server on 127.0.0.1 through which an agent on this machine sends
// requests that the page answers. The port and a fresh bearer token go to "agent-api.json" (0600)
// at every start; every request must carry the token in its Authorization header, name our own
// address as its Host and come from no web page (no Origin). A request that passes is handed to the
// page as the "agent_api_request" event and waits up to a minute for `agent_api_respond`.
//
// Beyond a one-request-per-connection server that trusts its client, the reader bounds the head
// (8 KiB a line, 64 KiB, 100 headers, 10 seconds) and the number of open connections (64), and a
// refused client's unread bytes are drained briefly after the answer, so no TCP reset eats it.
// Nothing here logs the token, an Authorization value or a body.
#pragma once

// Boost 1.74's awaitable.hpp uses std::exchange without including <utility>.
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qorda::system {

inline constexpr std::string_view kAgentApiTarget = "desktop_lib::system::agent_api";
inline constexpr std::string_view kAgentApiFileName = "agent-api.json";
inline constexpr std::string_view kAgentApiRequestEvent = "agent_api_request";
inline constexpr std::size_t kAgentApiMaxBody = 1'048'576;

// One answer to one request: its HTTP status and body (sent as application/json).
struct AgentApiAnswer {
    std::uint16_t status = 200;
    std::string body;
};

// What the server needs of the application, and the bounds a test may shorten.
struct AgentApiOptions {
    // The folder of "agent-api.json" (the data directory), or the reason it is unknown.
    std::expected<std::filesystem::path, std::string> file_dir = std::unexpected(std::string("unknown path"));
    // Sends the "agent_api_request" event with this JSON payload to the main window.
    std::function<std::expected<void, std::string>(std::string payload_json)> emit_to_main;
    std::chrono::milliseconds answer_wait{60'000};
    std::chrono::milliseconds read_deadline{10'000};
    std::chrono::milliseconds drain_time{2'000};
    std::size_t max_connections = 64;
};

// Binds 127.0.0.1:0, writes the file and starts the accept loop on `io`; every failure is logged
// ("Failed to start agent API: ...") and leaves the program running without the API.
boost::asio::awaitable<void> start_agent_api(boost::asio::io_context& io, AgentApiOptions options);

// Spawns `start_agent_api` on `io` without waiting for it.
void spawn_agent_api(boost::asio::io_context& io, AgentApiOptions options);

// `dir`/"agent-api.json" = {"port":<port>,"token":"<token>"}, created 0600 and replaced atomically.
[[nodiscard]] std::expected<void, std::string> write_agent_api_file(
    const std::expected<std::filesystem::path, std::string>& dir, std::uint16_t port, std::string_view token);

// {"error":"<message>"}.
[[nodiscard]] std::string agent_api_error_body(std::string_view message);

// The whole response: status line, Content-Type, Content-Length, Connection: close, the body.
[[nodiscard]] std::string format_agent_api_response(const AgentApiAnswer& answer);

// {"id":...,"method":...,"path":...,"body":<text or null>}.
[[nodiscard]] std::string serialize_agent_api_request(std::string_view id, std::string_view method,
                                                      std::string_view path,
                                                      const std::optional<std::string>& body);

// Delivers the page's answer to the waiting request; "no pending agent api request <id>" when none
// waits under that id (never issued, answered already or timed out).
[[nodiscard]] std::expected<void, std::string> agent_api_respond(std::string_view id, std::uint16_t status,
                                                                 std::string body);

// Forgets a waiting request, if there is one.
void remove_pending_agent_request(std::string_view id);

}  // namespace qorda::system
