// What the remote receiver and the remote sender share on the wire: the bounds of a connection,
// one JSON object per line read and written under deadlines, the protocol's ids and time stamps,
// and the shared secret's form at rest.
//
// Sockets handed to the line reader and writer must be bound to a strand, and the coroutine using
// them must run on that strand: a deadline cancels the socket from a timer handler.
#pragma once

// Boost 1.74's awaitable.hpp uses std::exchange without including <utility>.
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace qorda::remote {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
template <class T>
using Task = asio::awaitable<T>;

// A peer may not hold a connection or the program's memory at will: every bound has a default
// and, for tests, an environment override (milliseconds or counts).
struct RemoteLimits {
    std::size_t max_line_bytes = 1048576;           // QORDA_REMOTE_MAX_LINE_BYTES
    std::chrono::milliseconds idle_timeout{30000};  // QORDA_REMOTE_IDLE_TIMEOUT_MS (receiver)
    std::size_t max_connections = 32;               // QORDA_REMOTE_MAX_CONNECTIONS (receiver)
    // Of those, the connections without a session (pairing, a hello not yet sent): fewer, so that
    // peers who never log in cannot take the slots of paired senders.
    std::size_t max_sessionless_connections = 8;      // QORDA_REMOTE_MAX_SESSIONLESS_CONNECTIONS (receiver)
    std::chrono::milliseconds write_timeout{5000};    // QORDA_REMOTE_WRITE_TIMEOUT_MS (both)
    std::chrono::milliseconds reply_timeout{5000};    // the sender's wait for one reply
    std::chrono::milliseconds connect_timeout{5000};  // the sender's connect, resolution included
};

// The process's limits, read from the environment once.
[[nodiscard]] const RemoteLimits& remote_limits();

// The cause text of a socket error ("Connection refused (os error 111)").
[[nodiscard]] std::string socket_error_text(const boost::system::error_code& ec);

// One line read: the line's text (line feed and one carriage return before it removed), the end of
// the stream with nothing pending, the deadline passed, or a failure with its cause.
struct LineRead {
    enum class Status { Line, End, TimedOut, Failed };
    Status status = Status::End;
    std::string text;  // the line, or the cause of a failure
};

// Reads one line at a time from a socket through an 8192-byte buffer; bytes after a line stay for
// the next read. A line longer than `max_line_bytes` fails ("line exceeds N bytes") as soon as
// that many bytes are pending, so a peer never makes the reader hold more than the bound plus
// one buffer. A line that is not UTF-8 fails too. Bytes without a line feed at the end of the
// stream are the last line.
class LineReader {
public:
    LineReader(tcp::socket& socket, std::size_t max_line_bytes)
        : socket_(socket), max_line_(max_line_bytes) {}

    // The next line, waiting at most `timeout` from the call.
    Task<LineRead> read_line(std::chrono::milliseconds timeout);

private:
    tcp::socket& socket_;
    std::size_t max_line_;
    std::string pending_;
    std::size_t scanned_ = 0;  // bytes of `pending_` known to hold no line feed
    bool ended_ = false;
};

// Writes all of `bytes` within `timeout`; the error is the cause ("timed out", or the system's
// text; a write that takes no bytes fails).
Task<std::expected<void, std::string>> write_all(tcp::socket& socket, std::string_view bytes,
                                                 std::chrono::milliseconds timeout);

// A protocol message as one line: the JSON text, then the line feed, each written under the
// deadline. The error says which of the two writes failed.
struct LineWriteFailure {
    bool in_line_feed = false;
    std::string cause;
};
Task<std::expected<void, LineWriteFailure>> write_line(tcp::socket& socket, std::string_view json,
                                                       std::chrono::milliseconds timeout);

// "<prefix>-" and 8 lowercase hexadecimal digits of a random 32-bit value.
[[nodiscard]] std::string new_remote_id(std::string_view prefix);
[[nodiscard]] std::string format_remote_id(std::string_view prefix, std::uint32_t value);

// The current UTC time in the protocol's form ("2026-01-02T10:15:30.120+00:00").
[[nodiscard]] std::string remote_time_now();

// `n` random bytes from the operating system as 2n lowercase hexadecimal digits.
[[nodiscard]] std::expected<std::string, std::string> random_hex(std::size_t n);

// The shared secret of a paired device as its row stores it (sealed under the program's secret),
// and back; a stored value that is not sealed is the secret itself.
[[nodiscard]] std::expected<std::string, std::string> protect_shared_secret(std::string_view secret);
[[nodiscard]] std::expected<std::string, std::string> reveal_shared_secret(std::string_view stored);

}  // namespace qorda::remote
