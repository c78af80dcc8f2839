// The program's one HTTP client, on libcurl. Nothing else includes curl/curl.h.
//
// A `Client` owns a libcurl multi handle (its connection pool) and one worker thread that drives
// every transfer of that client, so several requests can run, race and be cancelled at once. A
// request is started with `Client::start`, which never blocks and hands back a `Transfer`; the
// caller then waits for the response head, reads the body whole or in pieces, or drops the
// transfer, which cancels it. `Client::send` does all of it in one blocking call.
//
//     auto client = http::Client::create({.total_timeout = 20s, .connect_timeout = 5s});
//     auto answer = (*client)->send({.method = "GET", .url = url, .headers = {{"Authorization", "Bearer " +
//     key}}}); if (!answer) log(answer.error().describe()); else use(answer->status, answer->body);
//
// Every client: only http and https (redirects included), no proxy (the proxy variables are not
// obeyed), no User-Agent, Accept "*/*", no "Expect: 100-continue". Header names must be tokens and
// values must not hold CR, LF or NUL; a bad one is refused before anything is sent. Only the
// headers a request lists are added: a body gets no Content-Type of curl's choosing.
//
// The four process-wide clients of the transcription services (`default_client`, `cold_client`,
// `hedge_client`, `fresh_hedge_client`) are built once on first use and live until the process ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qorda::http {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

struct Header {
    std::string name;
    std::string value;
    friend bool operator==(const Header&, const Header&) = default;
};

enum class ErrorKind {
    InvalidRequest,  // bad URL, scheme, header name or value: nothing was sent
    Connect,         // no connection (refused, name not resolved, connect time-out, TLS handshake)
    Timeout,         // the request's total time ran out
    TooLarge,        // the body is over the request's cap
    Cancelled,       // the transfer was cancelled or dropped
    Other,           // anything else the transfer layer reports (reset, protocol error ...)
};

struct Error {
    ErrorKind kind = ErrorKind::Other;
    std::string text;                 // e.g. "Couldn't connect to server"
    std::vector<std::string> causes;  // the transfer layer's detail, outermost first

    // `text` followed by ": " and each cause.
    [[nodiscard]] std::string describe() const;
    [[nodiscard]] bool is_connect() const { return kind == ErrorKind::Connect; }
    [[nodiscard]] bool is_timeout() const { return kind == ErrorKind::Timeout; }
};

// The next piece of a streamed request body; std::nullopt ends the body. Called on the client's
// worker thread, never again after it has answered std::nullopt.
using BodySource = std::function<std::optional<std::string>()>;

struct Request {
    std::string method = "GET";  // "HEAD" sends no body and reads none
    std::string url;
    std::vector<Header> headers;  // sent in this order, after Host and Accept
    // The body: `body` as given, or, when `body_source` is set, its pieces (`body_length` bytes in
    // all, announced in Content-Length). A POST always carries a Content-Length, 0 for no body.
    std::optional<std::string> body;
    BodySource body_source;
    std::uint64_t body_length = 0;
    // 0 = the client's value.
    std::chrono::milliseconds total_timeout{0};
    std::chrono::milliseconds connect_timeout{0};
    std::optional<long> max_redirects;  // 0 = do not follow; absent = the client's value
    std::uint64_t max_body_bytes = 0;   // 0 = no cap; over the cap the transfer fails with TooLarge
    // A transfer that moves fewer than 1 byte per second for this long fails with Timeout (0 = off).
    std::chrono::seconds stall_timeout{0};
};

struct ResponseHead {
    std::uint16_t status = 0;
    std::vector<Header> headers;  // of the final response, in order, names as sent
    std::string url;              // after redirects
    Instant upload_done{};        // when the body source had ended (or the head arrived, if never)
    Instant head_at{};            // when the head had arrived

    // The first value of a header, compared without regard to case.
    [[nodiscard]] const std::string* header(std::string_view name) const;
};

struct Response {
    ResponseHead head;
    std::string body;
    Instant done_at{};
    [[nodiscard]] std::uint16_t status() const { return head.status; }
};

// One running request. Dropping it cancels the transfer. Every call may block the calling thread;
// none is allowed on the client's own worker thread.
class Transfer {
public:
    struct State;
    explicit Transfer(std::shared_ptr<State> state) : state_(std::move(state)) {}
    ~Transfer();
    Transfer(Transfer&&) noexcept = default;
    Transfer& operator=(Transfer&&) noexcept;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Waits for the response head (bounded by the request's total time-out).
    [[nodiscard]] std::expected<ResponseHead, Error> wait_head();
    // The head when it is there, the error when the transfer failed first, nothing while waiting.
    [[nodiscard]] std::optional<std::expected<ResponseHead, Error>> poll_head();
    // Waits for the next piece of the body; an empty string at the end of the body.
    [[nodiscard]] std::expected<std::string, Error> read_piece(std::size_t max_bytes = SIZE_MAX);
    // The next piece when there is one (or the end, or the error), nothing while waiting.
    [[nodiscard]] std::optional<std::expected<std::string, Error>> try_read_piece(
        std::size_t max_bytes = SIZE_MAX);
    // Waits for the whole body (what `read_piece` has not taken).
    [[nodiscard]] std::expected<std::string, Error> read_body();
    // Stops the transfer; waiters get ErrorKind::Cancelled. Safe to call more than once.
    void cancel();
    // Called (on the worker thread) whenever the head, a piece or the end arrives: lets one thread
    // wait for several transfers at once. Set it before the first wait.
    void on_change(std::function<void()> notify);

private:
    std::optional<std::expected<std::string, Error>> take_piece(std::unique_lock<std::mutex>& lock,
                                                                std::size_t max_bytes);
    std::shared_ptr<State> state_;
};

struct ClientConfig {
    std::string name = "HTTP client";              // names the client in its build failure
    std::chrono::milliseconds total_timeout{0};    // 0 = none
    std::chrono::milliseconds connect_timeout{0};  // 0 = curl's (300 s)
    // false: every request opens its own connection and keeps none (FRESH_CONNECT + FORBID_REUSE).
    bool reuse_connections = true;
    long max_idle_connections = 16;              // the pool's size
    std::chrono::seconds idle_lifetime{3600};    // an idle pooled connection is closed after this
    std::chrono::seconds tcp_keepalive_idle{0};  // first TCP keep-alive probe; 0 = off
    long max_redirects = 10;                     // 0 = never follow
};

class Client {
public:
    struct Impl;
    // Fails with the cause when libcurl cannot make the multi handle or the worker thread.
    [[nodiscard]] static std::expected<std::shared_ptr<Client>, std::string> create(ClientConfig config);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Checks the request and starts it. A request that fails the checks (URL, scheme, headers)
    // answers ErrorKind::InvalidRequest and nothing is sent.
    [[nodiscard]] std::expected<Transfer, Error> start(Request request);
    // Starts, waits for the head and reads the whole body.
    [[nodiscard]] std::expected<Response, Error> send(Request request);

    [[nodiscard]] const ClientConfig& config() const;
    // Connections this client has opened so far (new TCP connections, reused ones not counted).
    [[nodiscard]] std::uint64_t connections_opened() const;

    explicit Client(std::shared_ptr<Impl> impl);

private:
    std::shared_ptr<Impl> impl_;
};

// The shared clients. The first call builds the client; a client that cannot be built ends the
// process with "<failure text>: <cause>" (it does not happen in normal operation).
std::shared_ptr<Client> default_client();      // 20 s total, 5 s connect, pooled
std::shared_ptr<Client> cold_client();         // 20 s total, 5 s connect, no reuse
std::shared_ptr<Client> hedge_client();        // 8 s total, 3 s connect, pooled
std::shared_ptr<Client> fresh_hedge_client();  // 8 s total, 3 s connect, no reuse
// The configurations of those four, for tests and for clients built alike.
[[nodiscard]] ClientConfig default_client_config();
[[nodiscard]] ClientConfig cold_client_config();
[[nodiscard]] ClientConfig hedge_client_config();
[[nodiscard]] ClientConfig fresh_hedge_client_config();

// ---- helpers ------------------------------------------------------------------------------------

// A header name must be a token (RFC 9110: letters, digits and !#$%&'*+-.^_`|~); a value must not
// hold CR, LF or NUL. The refusal text names the header.
[[nodiscard]] std::expected<void, std::string> check_header(std::string_view name, std::string_view value);
// Only absolute http:// and https:// URLs with a host pass.
[[nodiscard]] std::expected<void, std::string> check_url(std::string_view url);
// The standard reason phrase of a status ("Not Found"), or "<unknown status code>".
[[nodiscard]] std::string_view reason_phrase(std::uint16_t status);
// "404 Not Found".
[[nodiscard]] std::string status_text(std::uint16_t status);
// The body as text: decoded with the charset named in `content_type` (UTF-8 when none is named;
// ISO-8859-1 and US-ASCII are understood), malformed sequences replaced by U+FFFD.
[[nodiscard]] std::string decode_body_text(std::string_view body, const std::string* content_type);
// Whole milliseconds between two instants, 0 when `to` is before `from`.
[[nodiscard]] std::uint64_t elapsed_ms(Instant from, Instant to);

}  // namespace qorda::http
