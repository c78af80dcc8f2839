// The loopback callback listener and its wait.
#include "system/sign_in_callback.hpp"

#include "system/crypto.hpp"
#include "system/http_head.hpp"
#include "utils/text.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

namespace qorda::sign_in {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kSuccessPage = "<html><body><h1>You can close this window.</h1></body></html>";
// Between accept attempts; a request is picked up this soon after it arrives.
constexpr std::chrono::milliseconds kAcceptPoll = 50ms;
// After an answer, what the browser still sends is read away for this long, so closing with unread
// bytes does not reset the connection under the answer.
constexpr std::chrono::milliseconds kDrainLimit = 250ms;

// The first two fields only word the error texts. read_size is the size of the single read a
// request gets: 4096 bytes for Google, 8192 for the enterprise flow.
struct FlowWords {
    std::string_view word;          // "OAuth" / "OIDC"
    std::string_view timeout_text;  // the time-out's whole text
    std::size_t read_size;
};

FlowWords words_of(Flow flow) {
    if (flow == Flow::Google) return {"OAuth", "Timed out waiting for Google authentication", 4096};
    return {"OIDC", "Timed out waiting for OIDC authentication", 8192};
}

// poll takes a negative time as "wait for ever", so a limit already passed must become 0. One poll
// is also capped at a minute: 90000 ms becomes 60000.
int poll_ms(std::chrono::milliseconds limit) {
    return static_cast<int>(std::clamp<std::int64_t>(limit.count(), 0, 60'000));
}

// Splits milliseconds into the two fields of timeval: 1500 ms becomes 1 s and 500000 µs. A limit
// of 0 would mean no timeout at all.
void set_socket_timeouts(int fd, std::chrono::milliseconds limit) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>(limit.count() % 1000 * 1000);
    (void)setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    (void)setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// Ends our side, then reads what is left of the request (bounded) before closing.
void close_gently(platform::UniqueFd& conn) {
    if (!conn) return;
    (void)shutdown(conn.get(), SHUT_WR);
    const auto until = Clock::now() + kDrainLimit;
    char sink[4096];
    std::size_t drained = 0;
    // Two bounds end the draining, 256 KiB and 250 ms in all, because a peer that keeps sending
    // would otherwise hold up the wait for the real callback. The time left is worked out anew
    // each turn, so many small reads do not extend it.
    while (drained < 256 * 1024) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) break;
        pollfd p{conn.get(), POLLIN, 0};
        if (poll(&p, 1, poll_ms(left)) <= 0) break;
        // poll has reported something to read, yet the socket itself is blocking; MSG_DONTWAIT
        // keeps this read from ever waiting beyond the drain limit.
        const ssize_t n = recv(conn.get(), sink, sizeof sink, MSG_DONTWAIT);
        if (n <= 0) break;
        drained += static_cast<std::size_t>(n);
    }
    conn.reset();
}

std::string_view reason_of(std::uint16_t status) {
    if (status == 404) return "Not Found";
    if (status == 400) return "Bad Request";
    return "OK";
}

// What one connection came to.
enum class Outcome { Dropped, Answered, Accepted };

// Dropped means nothing was sent, Answered that a 404 or 400 went out; after both the listener
// waits on. Only Accepted carries a result. Failures that end the whole wait travel as the error
// of the surrounding expected instead.
template <class Result>
struct Handled {
    Outcome outcome = Outcome::Dropped;
    std::optional<Result> result;
};

// Checks the query and makes the result, or nothing when the callback is not ours.
using Query = std::map<std::string, std::string>;

// Gives the code only when both parameters are there and the state equals the one expected. With
// nothing returned, handle_connection answers 400 and the wait goes on, so a stray or stale
// callback does not use up the sign-in.
std::optional<std::string> google_result(const Query& q, std::string_view expected_state) {
    auto state = q.find("state");
    auto code = q.find("code");
    if (state == q.end() || code == q.end() || !crypto::constant_time_equal(state->second, expected_state))
        return std::nullopt;
    return code->second;
}

std::optional<EnterpriseSignInResult> enterprise_result(const Query& q, std::string_view expected_state) {
    auto state = q.find("state");
    auto token = q.find("token");
    auto refresh = q.find("refreshToken");
    if (state == q.end() || token == q.end() || refresh == q.end() ||
        !crypto::constant_time_equal(state->second, expected_state))
        return std::nullopt;
    // authId and email are optional: a callback without them is still accepted and yields empty
    // strings, while a missing state, token or refreshToken refuses it.
    auto value_or_empty = [&](const char* key) {
        auto it = q.find(key);
        return it == q.end() ? std::string() : it->second;
    };
    return EnterpriseSignInResult{token->second, refresh->second, state->second, value_or_empty("authId"),
                                  value_or_empty("email")};
}

// One accepted connection: wait for its first bytes, read once, answer or drop it.
template <class Result, class Check>
std::expected<Handled<Result>, std::string> handle_connection(platform::UniqueFd& conn, const FlowWords& w,
                                                              Flow flow, std::string_view expected_state,
                                                              std::chrono::milliseconds silent_limit,
                                                              const Check& check) {
    // Bounds the later recv and send calls on this blocking socket, so a peer that stalls during
    // the answer makes send fail instead of hanging the wait.
    set_socket_timeouts(conn.get(), 5s);
    // Connections are handled one after another, so the wait for first bytes has its own limit: a
    // connection that stays silent delays the next one by silent_limit at most.
    pollfd p{conn.get(), POLLIN, 0};
    int ready;
    do {
        ready = poll(&p, 1, poll_ms(silent_limit));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return Handled<Result>{};  // silent: a spare connection

    // A request longer than the buffer is not read further here; what remains in the socket is
    // left for close_gently to read away.
    std::string buffer(w.read_size, '\0');
    ssize_t n;
    do {
        n = recv(conn.get(), buffer.data(), buffer.size(), 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        // A spare connection the browser reset before sending anything is as good as closed.
        if (errno == ECONNRESET) return Handled<Result>{};
        return std::unexpected(
            fmt::format("Failed to read {} callback request: {}", w.word, os_error_text(errno)));
    }
    // The peer closed without sending anything, which is treated like a silent connection: no
    // answer, and the wait goes on.
    if (n == 0) return Handled<Result>{};
    buffer.resize(static_cast<std::size_t>(n));

    if (auto bad = first_invalid_utf8_offset(buffer))
        return std::unexpected(
            fmt::format("Invalid {} callback payload: invalid utf-8 sequence from index {}", w.word, *bad));

    // Only the request line matters: the method may be any word, the headers are not looked at. It
    // ends at the first CR LF, a lone line feed being white space within it. The bounds take the
    // whole of the one read, so only the line's reading is the shared reader's here.
    http::RequestHeadReader reader(
        {.max_line_bytes = w.read_size + 1, .max_head_bytes = w.read_size + 1, .max_headers = w.read_size},
        http::LineEnd::CarriageReturnLineFeed);
    reader.feed(buffer);
    reader.finish();
    if (!reader.request_line_read() || !reader.head().has_method_and_target())
        return std::unexpected(fmt::format("Malformed {} request line", w.word));

    // The target is only a path and query, so a fixed scheme and host are put before it to make a
    // URL the parser takes. Just the path and the query are used afterwards.
    auto url = parse_http_url("http://localhost" + std::string(reader.head().target()));
    if (!url) return std::unexpected(fmt::format("Failed to parse {} callback URL: {}", w.word, url.error()));

    // Closes the connection whether or not the write succeeded, so it must be called once at most
    // per connection and nothing may use conn after it.
    auto answer = [&](std::uint16_t status, std::string_view body) -> std::expected<void, std::string> {
        auto written = write_callback_response(conn.get(), flow, status, body);
        close_gently(conn);
        return written;
    };
    // The path is compared after its dot segments are resolved: "/x/../callback" matches,
    // "/callback/" does not. A browser's request for an icon ends here with a 404 and leaves the
    // wait running.
    if (url->path != "/callback") {
        if (auto sent = answer(404, "Not found"); !sent) return std::unexpected(sent.error());
        return Handled<Result>{Outcome::Answered, std::nullopt};
    }
    Query query;
    // When a name occurs more than once the last value wins: "state=a&state=b" is checked as "b".
    for (auto& [k, v] : parse_form_query(url->query.value_or(""))) query[std::move(k)] = std::move(v);
    std::optional<Result> result = check(query, expected_state);
    if (!result) {
        if (auto sent = answer(400, "Invalid sign-in request"); !sent) return std::unexpected(sent.error());
        return Handled<Result>{Outcome::Answered, std::nullopt};
    }
    // The result is handed on only after the success page was sent in full; if sending fails, the
    // caller gets that error and no result.
    if (auto sent = answer(200, kSuccessPage); !sent) return std::unexpected(sent.error());
    return Handled<Result>{Outcome::Accepted, std::move(result)};
}

template <class Result, class Check>
std::expected<Result, std::string> await_callback(CallbackListener listener, Flow flow,
                                                  std::string expected_state, WaitOptions options,
                                                  const Check& check) {
    // Accepts connections one at a time until one brings a valid callback, an error occurs or the
    // time is up. The listener was taken by value, so it lives exactly as long as this call and
    // its port is released on every return.
    const FlowWords w = words_of(flow);
    const int fd = listener.fd();
    // Without O_NONBLOCK, accept4 would block past the timeout when nobody connects. The present
    // flags are read first because F_SETFL replaces them all.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        return std::unexpected(
            fmt::format("{} listener configuration failure: {}", w.word, os_error_text(errno)));
    const auto start = Clock::now();
    for (;;) {
        // The time left is measured from the start on a steady clock, so refused requests and
        // spare connections use up the one timeout and never renew it.
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        if (elapsed >= options.timeout) return std::unexpected(std::string(w.timeout_text));
        const auto left = options.timeout - elapsed;
        platform::UniqueFd conn(accept4(fd, nullptr, nullptr, SOCK_CLOEXEC));
        if (!conn) {
            // Saved at once, since the poll below may overwrite errno.
            const int e = errno;
            // These four leave the listener usable: nobody is waiting, a signal came, or the peer
            // gave up before it was accepted. The pause is cut to the time left, so with 20 ms to
            // go it lasts 20 ms and not 50.
            if (e == EAGAIN || e == EWOULDBLOCK || e == EINTR || e == ECONNABORTED) {
                pollfd p{fd, POLLIN, 0};
                (void)poll(&p, 1, poll_ms(std::min(kAcceptPoll, left)));
                continue;
            }
            return std::unexpected(fmt::format("{} listener failed: {}", w.word, os_error_text(e)));
        }
        // The accepted socket is blocking (accept4 does not pass O_NONBLOCK on); its waits are bounded.
        auto handled = handle_connection<Result>(conn, w, flow, expected_state,
                                                 std::min(options.silent_connection_limit, left), check);
        // An error from a single connection ends the whole wait; Dropped and Answered fall through
        // to the next accept.
        if (!handled) return std::unexpected(std::move(handled.error()));
        // Accepted is returned only together with a result, so the optional is known to be filled
        // here.
        if (handled->outcome == Outcome::Accepted) return std::move(*handled->result);
    }
}

// The value of one hexadecimal digit in either case, or -1, which form_decode uses to tell a real
// escape from a bare percent sign.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string form_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            // "%41" becomes "A" and "+" a space. An incomplete or wrong escape is no error: "100%"
            // and "%zz" are kept as written.
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
                   hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    // The check for UTF-8 has to follow the decoding, because the bytes of one character arrive as
    // separate escapes: "%C3%A9" is a single "é".
    return to_valid_utf8(out);
}

// RFC 3986 section 5.2.4 on a path that starts with "/".
std::string remove_dot_segments(std::string_view path) {
    std::vector<std::string_view> segments;
    std::size_t i = 1;
    bool trailing_slash = false;
    // The bound includes path.size() so that a final slash yields one more, empty segment: "/a/"
    // gives "a" and "", which join back to "/a/".
    while (i <= path.size()) {
        const std::size_t end = std::min(path.find('/', i), path.size());
        const std::string_view seg = path.substr(i, end - i);
        const bool last = end == path.size();
        if (seg == ".") {
            trailing_slash = last;
        } else if (seg == "..") {
            // ".." at the root has nothing to remove and is ignored: "/../a" becomes "/a", and
            // "/a/b/../c" becomes "/a/c".
            if (!segments.empty()) segments.pop_back();
            trailing_slash = last;
        } else {
            segments.push_back(seg);
            trailing_slash = false;
        }
        i = end + 1;
    }
    std::string out;
    for (auto seg : segments) {
        out += '/';
        out += seg;
    }
    // A dot segment at the end names a directory and leaves a slash: "/a/b/.." becomes "/a/". If
    // every segment was removed the result is "/", never an empty path.
    if (trailing_slash || out.empty()) out += '/';
    return out;
}

}  // namespace

std::expected<CallbackListener, std::string> CallbackListener::bind_loopback() {
    platform::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return std::unexpected(os_error_text(errno));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Port 0 lets the system choose a free port, which port() reads back afterwards. Binding to
    // the loopback address means that only programs on this machine can connect.
    addr.sin_port = 0;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return std::unexpected(os_error_text(errno));
    if (listen(fd.get(), 128) != 0) return std::unexpected(os_error_text(errno));
    return CallbackListener(std::move(fd));
}

// The system reports the port in network byte order, so it is converted before it goes into a
// redirect address.
std::expected<std::uint16_t, std::string> CallbackListener::port() const {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return std::unexpected(os_error_text(errno));
    return ntohs(addr.sin_port);
}

std::expected<std::string, std::string> await_google_oauth_callback(CallbackListener listener,
                                                                    std::string expected_state,
                                                                    WaitOptions options) {
    return await_callback<std::string>(std::move(listener), Flow::Google, std::move(expected_state), options,
                                       google_result);
}

std::expected<EnterpriseSignInResult, std::string> await_oidc_callback(CallbackListener listener,
                                                                       std::string expected_state,
                                                                       WaitOptions options) {
    return await_callback<EnterpriseSignInResult>(std::move(listener), Flow::Enterprise,
                                                  std::move(expected_state), options, enterprise_result);
}

std::expected<void, std::string> write_callback_response(int connection, Flow flow, std::uint16_t status,
                                                         std::string_view body) {
    // Content-Length counts bytes, which is what size() gives even for text beyond ASCII. The
    // browser relies on it to know where the page ends.
    const std::string bytes = fmt::format(
        "HTTP/1.1 {} {}\r\nContent-Length: {}\r\nContent-Type: text/html; charset=utf-8\r\n\r\n{}", status,
        reason_of(status), body.size(), body);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the bytes, so the loop continues from where it stopped.
        // MSG_NOSIGNAL turns a connection closed by the browser into an error here; otherwise
        // SIGPIPE could end the process.
        const ssize_t n = send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const std::string cause =
                n == 0 ? std::string("the connection accepted no bytes") : os_error_text(errno);
            return std::unexpected(fmt::format("Failed to send {} response: {}", words_of(flow).word, cause));
        }
        sent += static_cast<std::size_t>(n);
    }
    return {};
}

// Writes the pairs in the order given, as form data: the pair "q", "a b&c" becomes "q=a+b%26c".
// Bytes beyond ASCII are escaped one by one, so "é" becomes "%C3%A9".
std::string form_urlencode(const std::vector<std::pair<std::string_view, std::string_view>>& pairs) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    auto encode = [&](std::string_view text) {
        for (const char ch : text) {
            // As a signed char, a byte above 0x7F would be negative and index kHex out of range.
            const auto c = static_cast<unsigned char>(ch);
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
                c == '-' || c == '.' || c == '_') {
                out += ch;
            } else if (c == ' ') {
                out += '+';
            } else {
                out += '%';
                out += kHex[c >> 4];
                out += kHex[c & 15];
            }
        }
    };
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (i) out += '&';
        encode(pairs[i].first);
        out += '=';
        encode(pairs[i].second);
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> parse_form_query(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t i = 0;
    while (i <= query.size()) {
        const std::size_t end = std::min(query.find('&', i), query.size());
        const std::string_view piece = query.substr(i, end - i);
        // Empty pieces are skipped and a name without "=" gets an empty value: "a=1&&b" gives
        // ("a", "1") and ("b", "").
        if (!piece.empty()) {
            // The text is split before it is decoded, so an escaped "&" or "=" stays part of its
            // value. Only the first "=" separates: "a=b=c" gives "a" and "b=c".
            const std::size_t eq = piece.find('=');
            if (eq == std::string_view::npos)
                out.emplace_back(form_decode(piece), std::string());
            else
                out.emplace_back(form_decode(piece.substr(0, eq)), form_decode(piece.substr(eq + 1)));
        }
        i = end + 1;
    }
    return out;
}

// Splits an http URL into path and query. User information, host and port are checked or skipped
// but not returned, and any other scheme is refused.
std::expected<ParsedUrl, std::string> parse_http_url(std::string_view url) {
    constexpr std::string_view kScheme = "http://";
    if (!url.starts_with(kScheme)) return std::unexpected(std::string("relative URL without a base"));
    std::string_view rest = url.substr(kScheme.size());
    const std::size_t authority_end = std::min(rest.find_first_of("/?#\\"), rest.size());
    std::string_view authority = rest.substr(0, authority_end);
    rest.remove_prefix(authority_end);
    // Everything up to the last "@" is user information. It must go before the search for the
    // colon, or the one in "user:pw@host" would be taken for the port's.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view host = authority;
    if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        const std::string_view port = authority.substr(colon + 1);
        unsigned value = 0;
        if (!port.empty()) {
            auto [p, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
            if (ec != std::errc() || p != port.data() + port.size() || value > 65535)
                return std::unexpected(std::string("invalid port number"));
        }
    }
    if (host.empty()) return std::unexpected(std::string("empty host"));
    for (const char ch : host) {
        const auto c = static_cast<unsigned char>(ch);
        // Brackets and colons are among the refused characters, so a host written as an IPv6
        // address is refused.
        if (c <= 0x20 || c == 0x7F || std::string_view(" #%/:<>?@[\\]^|").find(ch) != std::string_view::npos)
            return std::unexpected(std::string("invalid international domain name"));
    }
    // The fragment is cut before the query is looked for, because a "?" after "#" belongs to the
    // fragment: "/callback#a?b" has no query.
    const std::size_t fragment = rest.find('#');
    if (fragment != std::string_view::npos) rest = rest.substr(0, fragment);
    ParsedUrl out;
    const std::size_t question = rest.find('?');
    std::string path(rest.substr(0, question));
    // "/callback?" yields an empty query and "/callback" none at all; the path has already been
    // cut off at the question mark in both cases.
    if (question != std::string_view::npos) out.query = std::string(rest.substr(question + 1));
    // A browser reads a backslash in an http path as a slash.
    std::replace(path.begin(), path.end(), '\\', '/');
    out.path = path.empty() ? std::string("/") : remove_dot_segments(path);
    return out;
}

}  // namespace qorda::sign_in
