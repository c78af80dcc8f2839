/*
 * The code sends and reads newline-ended messages over a socket under deadlines, makes the ids,
 * time stamps and random hex strings, and passes shared secrets through the crypto functions. Each
 * read_line or non-empty write_all puts a Deadline on its own frame; when that expires it cancels
 * the socket, and the coroutine wakes with an error it reports as "timed out". LineReader carries
 * bytes from one call to the next, so one reader must serve a socket for its whole life: a second
 * one would miss what the first has already taken in.
 */
#include "system/remote_wire.hpp"

#include "system/crypto.hpp"
#include "utils/clock.hpp"
#include "utils/text.hpp"

#include <fmt/format.h>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <random>

namespace qorda::remote {

namespace {

// Takes the whole text as a positive number or falls back to the default: "5000" gives 5000, while
// "5s", "0", "-1", an empty value or one too large for T gives the fallback.
template <class T>
T env_number(const char* name, T fallback) {
    const char* v = std::getenv(name);
    if (v == nullptr) return fallback;
    T out{};
    const std::string_view text(v);
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && end == text.data() + text.size() && out > 0 ? out : fallback;
}

// A deadline over one socket operation. The timer handler runs on the socket's strand, so it
// never overlaps the coroutine; `done` tells a handler that fires late that the operation it
// watched is over (the socket may then be gone).
struct DeadlineFlags {
    bool done = false;
    bool fired = false;
};

// Cancelling the socket makes the operation under way end with operation_aborted. The flags are
// shared because a handler may still be queued after this object is gone, and it must be able to
// read them then. The destructor ends the watch on every co_return path, so a deadline never
// reaches into a later operation.
class Deadline {
public:
    Deadline(tcp::socket& socket, std::chrono::milliseconds timeout)
        : timer_(socket.get_executor()), flags_(std::make_shared<DeadlineFlags>()) {
        timer_.expires_after(timeout);
        timer_.async_wait([flags = flags_, &socket](const boost::system::error_code& ec) {
            // An error code here means the timer was cancelled in time. If it had already expired,
            // cancelling can no longer stop the queued handler, and only `done` keeps it from
            // touching the socket.
            if (ec || flags->done) return;
            flags->fired = true;
            boost::system::error_code ignored;
            socket.cancel(ignored);
        });
    }
    ~Deadline() { finish(); }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    // Whether the deadline has passed (the operation under way was then cancelled).
    [[nodiscard]] bool fired() const { return flags_->fired; }

    // Ends the watch; true when the deadline had passed.
    bool finish() {
        flags_->done = true;
        timer_.cancel();
        return flags_->fired;
    }

private:
    asio::steady_timer timer_;
    std::shared_ptr<DeadlineFlags> flags_;
};

}  // namespace

const RemoteLimits& remote_limits() {
    // Built on the first call and fixed from then on, so an environment variable changed later has
    // no effect.
    static const RemoteLimits limits = [] {
        RemoteLimits l;
        l.max_line_bytes = env_number<std::size_t>("QORDA_REMOTE_MAX_LINE_BYTES", l.max_line_bytes);
        l.idle_timeout = std::chrono::milliseconds(
            env_number<long>("QORDA_REMOTE_IDLE_TIMEOUT_MS", l.idle_timeout.count()));
        l.max_connections = env_number<std::size_t>("QORDA_REMOTE_MAX_CONNECTIONS", l.max_connections);
        l.max_sessionless_connections = env_number<std::size_t>("QORDA_REMOTE_MAX_SESSIONLESS_CONNECTIONS",
                                                                l.max_sessionless_connections);
        l.write_timeout = std::chrono::milliseconds(
            env_number<long>("QORDA_REMOTE_WRITE_TIMEOUT_MS", l.write_timeout.count()));
        return l;
    }();
    return limits;
}

// System category values are errno numbers and get the operating system's wording. Other
// categories, such as the resolver's errors, number their codes differently and must supply their
// own message.
std::string socket_error_text(const boost::system::error_code& ec) {
    if (ec.category() == boost::system::system_category()) return os_error_text(ec.value());
    return ec.message();
}

Task<LineRead> LineReader::read_line(std::chrono::milliseconds timeout) {
    // One deadline for the whole line, counted from the call: a peer trickling bytes gains nothing.
    Deadline deadline(socket_, timeout);
    std::array<char, 8192> chunk{};
    for (;;) {
        // The search starts at scanned_, so a line arriving in many pieces is not searched from
        // its start each time. If "ab\ncd" is pending, this call returns "ab" without touching the
        // socket and leaves "cd", with scanned_ back at 0 because those bytes now begin a new
        // line.
        if (const auto nl = pending_.find('\n', scanned_); nl != std::string::npos) {
            std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            scanned_ = 0;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // The bound applies to the text after the carriage return is gone. With a bound of 4,
            // "abcd\r\n" passes and "abcde\n" fails.
            if (line.size() > max_line_)
                co_return LineRead{LineRead::Status::Failed, fmt::format("line exceeds {} bytes", max_line_)};
            if (!is_valid_utf8(line))
                co_return LineRead{LineRead::Status::Failed, "stream did not contain valid UTF-8"};
            co_return LineRead{LineRead::Status::Line, std::move(line)};
        }
        scanned_ = pending_.size();
        // Past the bound plus the carriage return a line may carry, no line feed can save the line.
        if (pending_.size() > max_line_ + 1)
            co_return LineRead{LineRead::Status::Failed, fmt::format("line exceeds {} bytes", max_line_)};
        // After the end of the stream the remaining bytes are given out once as the last line; the
        // next call finds pending_ empty and answers End without reading again.
        if (ended_) {
            if (pending_.empty()) co_return LineRead{LineRead::Status::End, {}};
            std::string line = std::move(pending_);
            pending_.clear();
            scanned_ = 0;
            if (line.size() > max_line_)
                co_return LineRead{LineRead::Status::Failed, fmt::format("line exceeds {} bytes", max_line_)};
            if (!is_valid_utf8(line))
                co_return LineRead{LineRead::Status::Failed, "stream did not contain valid UTF-8"};
            co_return LineRead{LineRead::Status::Line, std::move(line)};
        }
        // A deadline that passed while no read was under way cancelled nothing: it is seen here.
        if (deadline.fired()) co_return LineRead{LineRead::Status::TimedOut, "timed out"};
        boost::system::error_code ec;
        const std::size_t n = co_await socket_.async_read_some(asio::buffer(chunk),
                                                               asio::redirect_error(asio::use_awaitable, ec));
        // An abort without a fired deadline was caused by something else and is reported below as
        // a failure, not as a time-out.
        if (ec == asio::error::operation_aborted && deadline.fired())
            co_return LineRead{LineRead::Status::TimedOut, "timed out"};
        if (ec == asio::error::eof) {
            // The end of the stream brings no bytes, so the append adds nothing and the next turn
            // of the loop takes the ended_ branch.
            ended_ = true;
        } else if (ec) {
            co_return LineRead{LineRead::Status::Failed, socket_error_text(ec)};
        }
        pending_.append(chunk.data(), n);
    }
}

Task<std::expected<void, std::string>> write_all(tcp::socket& socket, std::string_view bytes,
                                                 std::chrono::milliseconds timeout) {
    if (bytes.empty()) co_return std::expected<void, std::string>{};
    Deadline deadline(socket, timeout);
    boost::system::error_code ec;
    // The bytes are not copied, so the caller must keep them alive until the write is over.
    const std::size_t n = co_await asio::async_write(socket, asio::buffer(bytes.data(), bytes.size()),
                                                     asio::redirect_error(asio::use_awaitable, ec));
    const bool fired = deadline.finish();
    // The error is looked at first: a write that completed counts as done even if the deadline
    // passed at the same moment. After a time-out part of the bytes may already be sent, which
    // leaves the peer in the middle of a message.
    if (ec) co_return std::unexpected(fired ? std::string("timed out") : socket_error_text(ec));
    if (n != bytes.size()) co_return std::unexpected(std::string("failed to write whole buffer"));
    co_return std::expected<void, std::string>{};
}

Task<std::expected<void, LineWriteFailure>> write_line(tcp::socket& socket, std::string_view json,
                                                       std::chrono::milliseconds timeout) {
    // Each of the two writes gets the full timeout, so a message can take up to twice as long: 10
    // s for a timeout of 5 s. The JSON must hold no raw line feed, or the peer would read it as
    // two lines.
    if (auto done = co_await write_all(socket, json, timeout); !done)
        co_return std::unexpected(LineWriteFailure{false, std::move(done.error())});
    if (auto done = co_await write_all(socket, "\n", timeout); !done)
        co_return std::unexpected(LineWriteFailure{true, std::move(done.error())});
    co_return std::expected<void, LineWriteFailure>{};
}

std::string format_remote_id(std::string_view prefix, std::uint32_t value) {
    // Zero padding keeps the length fixed: value 42 gives "<prefix>-0000002a".
    return fmt::format("{}-{:08x}", prefix, value);
}

std::string new_remote_id(std::string_view prefix) {
    std::array<std::uint8_t, 4> bytes{};
    if (!crypto::system_random_bytes(bytes)) {
        // Ids are not secrets; the system's generator stands in when the random source fails.
        thread_local std::random_device device;
        const std::uint32_t v = device();
        for (std::size_t i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    // The first byte becomes the highest, so bytes 12 34 56 78 (hexadecimal) read "12345678" in
    // the id, whatever the machine's byte order.
    const std::uint32_t value = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
                                (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
    return format_remote_id(prefix, value);
}

std::string remote_time_now() {
    // The clock reads before 1970 only on a broken machine; the epoch is the truest stand-in.
    return clock::rfc3339_utc(std::chrono::system_clock::now()).value_or("1970-01-01T00:00:00+00:00");
}

// Unlike new_remote_id there is no second source here: a failure goes to the caller, and no weaker
// value takes its place.
std::expected<std::string, std::string> random_hex(std::size_t n) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string bytes(n, '\0');
    if (auto done = crypto::system_random_bytes(
            std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()));
        !done)
        return std::unexpected(done.error());
    std::string out;
    out.reserve(n * 2);
    // The bytes are taken as unsigned because a negative char would shift to a negative index into
    // kHex. Byte 0x3f gives "3f".
    for (unsigned char b : bytes) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0x0f]);
    }
    return out;
}

std::expected<std::string, std::string> protect_shared_secret(std::string_view secret) {
    return crypto::seal_text(secret);
}

std::expected<std::string, std::string> reveal_shared_secret(std::string_view stored) {
    auto clear = crypto::open_sealed_text(stored);
    if (!clear) return std::unexpected(clear.error().text());
    return std::move(*clear);
}

}  // namespace qorda::remote
