// Beast transport (see server.hpp).
#include "server.hpp"

// clang-format off
#include <utility>  // first: Boost 1.74's awaitable.hpp uses std::exchange without including it
// clang-format on

#include <fmt/format.h>

#include "utils/boundary.hpp"

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <thread>
#include <vector>

namespace qorda::sidecar {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// Accepts TCP connections and answers the HTTP requests on each, one after another, by handing
// them to Service::handle. serve() binds, then runs one io_context on several threads; accept_loop
// spawns a detached serve_connection for each socket it keeps. The two share the atomic count of
// open connections, raised by the first and lowered when the second ends. Service::handle runs
// synchronously inside the coroutine, so a long transcription occupies one of the threads until it
// returns.
constexpr auto kReadLimit = 60s;  // a whole request, once its first byte may arrive
constexpr auto kWriteLimit = 60s;
constexpr std::size_t kHeaderLimit = 16 * 1024;
constexpr int kMaxConnections = 64;

http::response<http::string_body> to_http(const Response& r, unsigned version, bool keep_alive) {
    http::response<http::string_body> res{static_cast<http::status>(r.status), version};
    res.set(http::field::server, "core-transcription");
    res.set(http::field::content_type, "application/json");
    res.set(http::field::cache_control, "no-store");
    res.keep_alive(keep_alive);
    res.body() = r.body;
    // Sets Content-Length from the body, so it has to follow the assignment of the body.
    res.prepare_payload();
    return res;
}

asio::awaitable<void> serve_connection(tcp::socket socket, Service& service, std::atomic<int>& open) {
    // Lowers the count however the coroutine ends, by break, exception or destruction of its
    // frame; the matching increment is in accept_loop.
    struct Count {
        std::atomic<int>& n;
        ~Count() { --n; }
    } count{open};
    beast::tcp_stream stream(std::move(socket));
    // Lives across requests, because a read may already have taken in bytes of the next one.
    beast::flat_buffer buffer;
    try {
        for (;;) {
            // A parser handles a single message, so each request gets a new one with its limits
            // set again.
            http::request_parser<http::string_body> parser;
            parser.header_limit(kHeaderLimit);
            parser.body_limit(kMaxChunkBytes);
            // On a kept-alive connection this deadline also covers the idle wait for the next
            // request.
            stream.expires_after(kReadLimit);
            beast::error_code ec;
            co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
            if (ec == http::error::end_of_stream) break;
            if (ec) {
                // Tell the client what went wrong when it is a limit; then close.
                if (ec == http::error::body_limit || ec == http::error::header_limit) {
                    const Response r =
                        error_response(HttpError{413, "payload_too_large", "The request is too large"});
                    stream.expires_after(kWriteLimit);
                    // Version 11 stands for HTTP/1.1, as no complete request is there to copy it
                    // from. Keep-alive is off because the rest of the request is still unread.
                    co_await http::async_write(stream, to_http(r, 11, false),
                                               asio::redirect_error(asio::use_awaitable, ec));
                }
                break;
            }
            auto req = parser.release();
            const Request request{std::string(req.method_string()), std::string(req.target()),
                                  std::move(req.body())};
            // Declared outside the try so that the write comes after the handler: co_await is not
            // allowed inside a catch block.
            Response r;
            try {
                r = service.handle(request);
            } catch (const std::exception& e) {
                r = error_response(HttpError{500, "internal_error", e.what()});
            }
            const bool keep_alive = req.keep_alive();
            stream.expires_after(kWriteLimit);
            co_await http::async_write(stream, to_http(r, req.version(), keep_alive), asio::use_awaitable);
            if (!keep_alive) break;
        }
    } catch (const std::exception&) {
        // A dropped or timed-out connection ends here; the server goes on.
    }
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<void> accept_loop(tcp::acceptor& acceptor, Service& service, std::atomic<int>& open) {
    for (;;) {
        beast::error_code ec;
        tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
        // The acceptor was closed or cancelled, which ends the loop; other accept errors concern
        // one connection and are passed over.
        if (ec == asio::error::operation_aborted) co_return;
        if (ec) continue;
        // With 64 connections open, the next one is closed without a response.
        if (open.load() >= kMaxConnections) {
            socket.close(ec);
            continue;
        }
        // Raised before the spawn, so the next check already counts this connection. This loop is
        // the one place that adds to it.
        ++open;
        asio::co_spawn(acceptor.get_executor(), serve_connection(std::move(socket), service, open),
                       asio::detached);
    }
}

}  // namespace

std::expected<void, std::string> serve(Service& service, const ServerOptions& options,
                                       const std::function<void(std::uint16_t)>& on_bound) {
    asio::io_context io(static_cast<int>(options.threads));
    beast::error_code ec;
    // Takes numeric addresses and resolves no names, so "localhost" gives an error here.
    const auto address = asio::ip::make_address(options.host, ec);
    if (ec) return std::unexpected(fmt::format("invalid host '{}': {}", options.host, ec.message()));
    tcp::acceptor acceptor(io);
    const tcp::endpoint endpoint(address, options.port);
    acceptor.open(endpoint.protocol(), ec);
    // Must come before bind to have an effect on it. Each step runs only if the ones before it
    // succeeded, so ec keeps the first failure.
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
        return std::unexpected(
            fmt::format("cannot listen on {}:{}: {}", options.host, options.port, ec.message()));
    // Read back from the socket, since with port 0 the system has just chosen the number.
    on_bound(acceptor.local_endpoint().port());

    std::atomic<int> open{0};
    asio::signal_set signals(io, SIGTERM, SIGINT);
    // stop() makes run() return in all threads, but a handler already running finishes first.
    signals.async_wait([&](const beast::error_code&, int) { io.stop(); });
    asio::co_spawn(io, accept_loop(acceptor, service, open), asio::detached);
    std::vector<std::thread> threads;
    // A handler that throws is logged and the worker runs on.
    for (unsigned i = 1; i < options.threads; ++i)
        threads.emplace_back([&] {
            while (!guarded_or("server worker", false, [&] {
                io.run();
                return true;
            })) {
            }
        });
    // The calling thread is a worker too: with threads = 4, three are started above and this is
    // the fourth.
    io.run();
    for (auto& t : threads) t.join();
    return {};
}

}  // namespace qorda::sidecar
