// The agent API server and the hand-over of its requests to the page.
//
// Each connection runs as one coroutine on a strand of its own; its socket, its deadline timer and
// the slot its answer arrives in are touched only there. The page's answer comes from the main
// thread through the pending map and is posted to that strand.
#include "system/agent_api.hpp"

#include "json/write.hpp"
#include "system/crypto.hpp"
#include "system/http_head.hpp"
#include "utils/atomic_file.hpp"
#include "utils/log.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"

// Boost 1.74's awaitable.hpp uses std::exchange without including <utility>.
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <charconv>
#include <exception>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace qorda::system {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

constexpr std::size_t kReadChunk = 8192;
// A refused client may still be sending; this much of it is read and dropped at most.
constexpr std::size_t kDrainCap = 8u << 20;
constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(100);

// ---- the pending requests -----------------------------------------------------------------------

// One waiting request: the page's answer lands in `answer` and wakes the timer's wait. Both are
// touched only on the connection's strand.
struct Pending {
    explicit Pending(asio::any_io_executor ex) : executor(ex), timer(ex) {}
    asio::any_io_executor executor;
    asio::steady_timer timer;
    std::optional<AgentApiAnswer> answer;
};

struct AgentApiState {
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<Pending>> pending;
};

// Created on first use and never destroyed: a late answer from the main thread may come at exit.
AgentApiState& agent_api_state() {
    static AgentApiState* state = new AgentApiState;
    return *state;
}

std::shared_ptr<Pending> take_pending(std::string_view id) {
    AgentApiState& state = agent_api_state();
    std::lock_guard lock(state.mutex);
    auto it = state.pending.find(std::string(id));
    if (it == state.pending.end()) return nullptr;
    std::shared_ptr<Pending> p = std::move(it->second);
    state.pending.erase(it);
    return p;
}

std::expected<std::string, std::string> random_hex(std::size_t bytes) {
    std::vector<std::uint8_t> raw(bytes);
    if (auto filled = crypto::system_random_bytes(raw); !filled) return std::unexpected(filled.error());
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes * 2);
    for (std::uint8_t b : raw) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

// ---- one connection -----------------------------------------------------------------------------

struct Server {
    AgentApiOptions options;
    std::string token;
    std::uint16_t port = 0;
    std::atomic<std::size_t> open{0};      // connections being served
    std::atomic<std::size_t> refusing{0};  // connections refused over the limit, being answered
};

// Holds a count up for as long as it lives. Taken in the accept loop and moved into the
// connection's task, so connections accepted before their tasks run are counted too.
class CountSlot {
public:
    explicit CountSlot(std::atomic<std::size_t>& count) : count_(&count) { ++*count_; }
    CountSlot(CountSlot&& other) noexcept : count_(std::exchange(other.count_, nullptr)) {}
    CountSlot& operator=(CountSlot&&) = delete;
    CountSlot(const CountSlot&) = delete;
    ~CountSlot() {
        if (count_) --*count_;
    }

private:
    std::atomic<std::size_t>* count_;
};

struct Connection : std::enable_shared_from_this<Connection> {
    explicit Connection(tcp::socket s) : socket(std::move(s)), timer(socket.get_executor()) {}

    // Cancels the socket's operations when `after` passes before `disarm`. A timer that fired just
    // as its operation ended belongs to an older phase and does nothing.
    void arm(std::chrono::milliseconds after) {
        const unsigned mine = ++phase;
        timed_out = false;
        timer.expires_after(after);
        timer.async_wait([self = shared_from_this(), mine](error_code ec) {
            if (ec || mine != self->phase) return;
            self->timed_out = true;
            error_code ignored;
            self->socket.cancel(ignored);
        });
    }
    void disarm() {
        ++phase;
        timer.cancel();
    }

    tcp::socket socket;
    asio::steady_timer timer;
    unsigned phase = 0;
    bool timed_out = false;
};

using Outcome = std::expected<void, std::string>;

asio::awaitable<Outcome> write_agent_api_response(Server& server, Connection& conn,
                                                  const AgentApiAnswer& answer) {
    const std::string bytes = format_agent_api_response(answer);
    error_code ec;
    conn.arm(server.options.read_deadline);
    co_await asio::async_write(conn.socket, asio::buffer(bytes),
                               asio::redirect_error(asio::use_awaitable, ec));
    conn.disarm();
    if (ec)
        co_return std::unexpected("Failed to write response: " +
                                  (conn.timed_out ? std::string("timed out") : ec.message()));
    co_return Outcome{};
}

asio::awaitable<Outcome> answer_error(Server& server, Connection& conn, std::uint16_t status,
                                      std::string_view message) {
    // Named: g++ 12 destroys a temporary made inside a co_await expression twice.
    const AgentApiAnswer answer{status, agent_api_error_body(message)};
    co_return co_await write_agent_api_response(server, conn, answer);
}

// The last Content-Length as a decimal count with an optional plus sign; anything else is 0.
std::uint64_t declared_length(const http::RequestHead& head) {
    const std::string* value = head.last_header("content-length");
    if (!value) return 0;
    std::string_view digits = *value;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::uint64_t n = 0;
    if (digits.empty()) return 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
    return n;
}

// The last Authorization header decides: "Bearer " and exactly the token.
bool authorised(const http::RequestHead& head, std::string_view token) {
    const std::string* value = head.last_header("authorization");
    if (!value) return false;
    constexpr std::string_view kScheme = "Bearer ";
    if (!value->starts_with(kScheme)) return false;
    return crypto::constant_time_equal(std::string_view(*value).substr(kScheme.size()), token);
}

// Only an agent on this machine talking to our own address: no web page (any Origin) and no other
// host name (a rebinding page reaches us under its own name).
bool from_local_agent(const http::RequestHead& head, std::uint16_t port) {
    if (head.header("origin")) return false;
    if (head.header_count("host") != 1) return false;
    const std::string& host = *head.header("host");
    const std::string suffix = ":" + std::to_string(port);
    if (!host.ends_with(suffix)) return false;
    const std::string_view name = std::string_view(host).substr(0, host.size() - suffix.size());
    return name == "127.0.0.1" || ascii_iequals(name, "localhost");
}

asio::awaitable<std::expected<AgentApiAnswer, std::string>> hand_over_agent_api_request(
    Server& server, std::string_view method, std::string_view path, const std::optional<std::string>& body) {
    auto id = random_hex(8);
    if (!id) co_return std::unexpected("Failed to make a request id: " + id.error());
    asio::any_io_executor strand = co_await asio::this_coro::executor;
    auto pending = std::make_shared<Pending>(strand);
    {
        AgentApiState& state = agent_api_state();
        std::lock_guard lock(state.mutex);
        state.pending[*id] = pending;
    }
    std::string payload = serialize_agent_api_request(*id, method, path, body);
    auto emitted = server.options.emit_to_main
                       ? server.options.emit_to_main(std::move(payload))
                       : std::expected<void, std::string>(std::unexpect, "no window to hand over to");
    if (!emitted) {
        remove_pending_agent_request(*id);
        co_return AgentApiAnswer{500, agent_api_error_body(emitted.error())};
    }
    // The answer, posted to this strand, cannot land before the wait starts: this coroutine holds
    // the strand until it suspends here.
    pending->timer.expires_after(server.options.answer_wait);
    error_code ec;
    co_await pending->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (pending->answer) co_return std::move(*pending->answer);
    remove_pending_agent_request(*id);
    co_return AgentApiAnswer{504, agent_api_error_body("app did not answer")};
}

asio::awaitable<Outcome> serve_request(Server& server, Connection& conn) {
    http::RequestHeadReader reader;
    std::array<char, kReadChunk> chunk;
    std::string rest;  // what came after the head
    bool head_timed_out = false;
    conn.arm(server.options.read_deadline);
    while (reader.state() == http::RequestHeadReader::State::Reading) {
        // The deadline may have passed just as a read ended, with nothing left to cancel.
        if (conn.timed_out) {
            head_timed_out = true;
            break;
        }
        error_code ec;
        const std::size_t n = co_await conn.socket.async_read_some(
            asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, ec));
        if (ec == asio::error::eof) {
            reader.finish();
            break;
        }
        if (ec && conn.timed_out) {
            head_timed_out = true;
            break;
        }
        if (ec) {
            conn.disarm();
            co_return std::unexpected(
                (reader.request_line_read() ? "Failed to read header: " : "Failed to read request line: ") +
                ec.message());
        }
        const std::string_view got(chunk.data(), n);
        const std::size_t used = reader.feed(got);
        if (reader.state() == http::RequestHeadReader::State::Complete) rest.assign(got.substr(used));
    }
    conn.disarm();
    if (head_timed_out) co_return co_await answer_error(server, conn, 400, "bad request");
    if (reader.state() == http::RequestHeadReader::State::Refused) {
        if (reader.refusal() == http::HeadRefusal::NotUtf8)
            co_return std::unexpected(std::string(reader.request_line_read()
                                                      ? "Failed to read header: "
                                                      : "Failed to read request line: ") +
                                      "stream did not contain valid UTF-8");
        co_return co_await answer_error(server, conn, 400, "bad request");
    }

    const http::RequestHead& head = reader.head();
    if (!head.has_method_and_target()) co_return co_await answer_error(server, conn, 400, "bad request");
    if (!from_local_agent(head, server.port)) co_return co_await answer_error(server, conn, 403, "forbidden");
    if (!authorised(head, server.token))
        co_return co_await answer_error(server, conn, 401, "missing or wrong token");
    const std::uint64_t length = declared_length(head);
    if (length > kAgentApiMaxBody) co_return co_await answer_error(server, conn, 413, "body too large");

    std::optional<std::string> body;
    if (length > 0) {
        std::string bytes(static_cast<std::size_t>(length), '\0');
        const std::size_t have = std::min(rest.size(), bytes.size());
        rest.copy(bytes.data(), have);
        if (have < bytes.size()) {
            error_code ec;
            conn.arm(server.options.read_deadline);
            co_await asio::async_read(conn.socket, asio::buffer(bytes.data() + have, bytes.size() - have),
                                      asio::redirect_error(asio::use_awaitable, ec));
            conn.disarm();
            if (ec == asio::error::eof)
                co_return std::unexpected(std::string("Failed to read body: early eof"));
            if (ec)
                co_return std::unexpected("Failed to read body: " +
                                          (conn.timed_out ? std::string("timed out") : ec.message()));
        }
        if (!is_valid_utf8(bytes)) co_return co_await answer_error(server, conn, 400, "body is not UTF-8");
        body = std::move(bytes);
    }

    auto answer = co_await hand_over_agent_api_request(server, head.method(), head.target(), body);
    if (!answer) co_return std::unexpected(answer.error());
    co_return co_await write_agent_api_response(server, conn, *answer);
}

// Ends our sending side, then reads and drops what the client still sends for a moment, so closing
// with unread bytes does not reset the connection before the client has read our answer.
asio::awaitable<void> close_gently(Server& server, Connection& conn) {
    error_code ec;
    conn.socket.shutdown(tcp::socket::shutdown_send, ec);
    conn.arm(server.options.drain_time);
    std::array<char, 16384> scratch;
    std::size_t drained = 0;
    while (!ec && !conn.timed_out && drained < kDrainCap) {
        drained += co_await conn.socket.async_read_some(asio::buffer(scratch),
                                                        asio::redirect_error(asio::use_awaitable, ec));
    }
    conn.disarm();
    conn.socket.close(ec);
}

void log_task_failure(std::string_view what, std::exception_ptr e) {
    if (!e) return;
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        log::log_panic(fmt::format("agent API {} failed: {}", what, x.what()));
    } catch (...) {
        log::log_panic(fmt::format("agent API {} failed: unknown exception", what));
    }
}

asio::awaitable<void> handle_agent_api_connection(std::shared_ptr<Server> server,
                                                  std::shared_ptr<Connection> conn,
                                                  [[maybe_unused]] CountSlot slot) {
    Outcome done = co_await serve_request(*server, *conn);
    if (!done) log::warn(kAgentApiTarget, "Agent API connection error: {}", done.error());
    co_await close_gently(*server, *conn);
}

// Over the connection limit: the same 400 as any bounded head, without reading the request.
asio::awaitable<void> refuse_agent_api_connection(std::shared_ptr<Server> server,
                                                  std::shared_ptr<Connection> conn,
                                                  [[maybe_unused]] CountSlot slot) {
    (void)co_await answer_error(*server, *conn, 400, "bad request");
    co_await close_gently(*server, *conn);
}

asio::awaitable<void> run_agent_api_listener(std::shared_ptr<Server> server,
                                             std::shared_ptr<tcp::acceptor> acceptor) {
    asio::steady_timer pause(acceptor->get_executor());
    for (;;) {
        error_code ec;
        asio::any_io_executor strand = asio::make_strand(acceptor->get_executor());
        tcp::socket socket =
            co_await acceptor->async_accept(strand, asio::redirect_error(asio::use_awaitable, ec));
        if (ec == asio::error::operation_aborted) co_return;
        if (ec) {
            // Out of descriptors or a connection gone before it was taken: the listener is still
            // good, so pause briefly (a full descriptor table would spin) and go on.
            log::error(kAgentApiTarget, "Agent API accept failed: {}", ec.message());
            pause.expires_after(kAcceptRetryDelay);
            co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            continue;
        }
        auto conn = std::make_shared<Connection>(std::move(socket));
        if (server->open.load() < server->options.max_connections) {
            asio::co_spawn(strand, handle_agent_api_connection(server, conn, CountSlot(server->open)),
                           [](std::exception_ptr e) { log_task_failure("connection", e); });
        } else if (server->refusing.load() < server->options.max_connections) {
            asio::co_spawn(strand, refuse_agent_api_connection(server, conn, CountSlot(server->refusing)),
                           [](std::exception_ptr e) { log_task_failure("connection", e); });
        } else {
            conn->socket.close(ec);
        }
    }
}

Outcome start(asio::io_context& io, AgentApiOptions options) {
    auto acceptor = std::make_shared<tcp::acceptor>(io);
    error_code ec;
    const tcp::endpoint local(asio::ip::make_address_v4("127.0.0.1"), 0);
    acceptor->open(local.protocol(), ec);
    if (!ec) acceptor->bind(local, ec);
    if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return std::unexpected("Failed to bind agent API: " + ec.message());
    const tcp::endpoint bound = acceptor->local_endpoint(ec);
    if (ec) return std::unexpected("Failed to get agent API address: " + ec.message());
    auto token = random_hex(32);
    if (!token) return std::unexpected("Failed to make agent API token: " + token.error());

    auto server = std::make_shared<Server>();
    server->port = bound.port();
    server->token = std::move(*token);
    if (auto written = write_agent_api_file(options.file_dir, server->port, server->token); !written)
        return std::unexpected(written.error());
    server->options = std::move(options);
    asio::co_spawn(io, run_agent_api_listener(server, acceptor),
                   [](std::exception_ptr e) { log_task_failure("listener", e); });
    log::info(kAgentApiTarget, "Agent API listening on 127.0.0.1:{}", server->port);
    return {};
}

}  // namespace

asio::awaitable<void> start_agent_api(asio::io_context& io, AgentApiOptions options) {
    try {
        if (auto started = start(io, std::move(options)); !started)
            log::error(kAgentApiTarget, "Failed to start agent API: {}", started.error());
    } catch (const std::exception& e) {
        log::log_panic(fmt::format("agent API start failed: {}", e.what()));
    }
    co_return;
}

void spawn_agent_api(asio::io_context& io, AgentApiOptions options) {
    asio::co_spawn(io, start_agent_api(io, std::move(options)),
                   [](std::exception_ptr e) { log_task_failure("start", e); });
}

std::expected<void, std::string> write_agent_api_file(
    const std::expected<std::filesystem::path, std::string>& dir, std::uint16_t port,
    std::string_view token) {
    if (!dir) return std::unexpected("Failed to get config dir: " + dir.error());
    if (auto made = paths::create_dir_all(*dir); !made)
        return std::unexpected("Failed to create config dir: " + made.error());
    std::string text = "{\"port\":";
    json::append_u64(text, port);
    text += ",\"token\":";
    json::append_escaped(text, token);
    text += "}";
    if (auto written = write_file_atomically(*dir / kAgentApiFileName, text, 0600); !written)
        return std::unexpected("Failed to write agent-api.json: " + written.error());
    return {};
}

std::string agent_api_error_body(std::string_view message) {
    json::Writer w;
    w.begin_object();
    w.key("error");
    w.string(message);
    w.end_object();
    return std::move(w).text();
}

std::string format_agent_api_response(const AgentApiAnswer& answer) {
    std::string_view reason;
    switch (answer.status) {
        case 200:
            reason = "OK";
            break;
        case 201:
            reason = "Created";
            break;
        case 400:
            reason = "Bad Request";
            break;
        case 401:
            reason = "Unauthorized";
            break;
        case 403:
            reason = "Forbidden";
            break;
        case 404:
            reason = "Not Found";
            break;
        case 405:
            reason = "Method Not Allowed";
            break;
        case 413:
            reason = "Payload Too Large";
            break;
        case 504:
            reason = "Gateway Timeout";
            break;
        default:
            reason = "Internal Server Error";
            break;
    }
    return fmt::format(
        "HTTP/1.1 {} {}\r\nContent-Type: application/json\r\nContent-Length: {}\r\nConnection: "
        "close\r\n\r\n{}",
        answer.status, reason, answer.body.size(), answer.body);
}

std::string serialize_agent_api_request(std::string_view id, std::string_view method, std::string_view path,
                                        const std::optional<std::string>& body) {
    json::Writer w;
    w.begin_object();
    w.key("id");
    w.string(id);
    w.key("method");
    w.string(method);
    w.key("path");
    w.string(path);
    w.key("body");
    if (body)
        w.string(*body);
    else
        w.null();
    w.end_object();
    return std::move(w).text();
}

std::expected<void, std::string> agent_api_respond(std::string_view id, std::uint16_t status,
                                                   std::string body) {
    std::shared_ptr<Pending> pending = take_pending(id);
    if (!pending) return std::unexpected("no pending agent api request " + std::string(id));
    asio::post(pending->executor, [pending, answer = AgentApiAnswer{status, std::move(body)}]() mutable {
        pending->answer = std::move(answer);
        pending->timer.cancel();
    });
    return {};
}

void remove_pending_agent_request(std::string_view id) { (void)take_pending(id); }

}  // namespace qorda::system
