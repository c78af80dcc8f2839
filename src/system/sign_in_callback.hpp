// The loopback end of the browser sign-ins: a listener on 127.0.0.1 at a port the system picks, and
// the blocking wait for the one browser request to "/callback" that carries the sign-in result.
//
// A wait takes the listener over and closes it when it ends, however it ends, so a later request
// from the browser finds the port closed. Requests for another path get 404, a callback that fails
// the state check gets 400, and both leave the wait going until its time-out. A connection that
// sends nothing for a few seconds, or closes without a byte, is dropped and the wait goes on:
// browsers open spare connections. The expected state is compared in constant time.
//
// Also here: the form encoding both flows build their browser URLs with, and the query decoding
// of the callback.
#pragma once

#include "platform/child_process.hpp"
#include "records/services.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qorda::sign_in {

using namespace std::chrono_literals;

// Both flows wait this long for the browser.
inline constexpr std::chrono::milliseconds kCallbackTimeout = 120s;

class CallbackListener {
public:
    // Binds 127.0.0.1 port 0. The error is the system's text.
    [[nodiscard]] static std::expected<CallbackListener, std::string> bind_loopback();
    // The port the system chose. The error is the system's text.
    [[nodiscard]] std::expected<std::uint16_t, std::string> port() const;
    [[nodiscard]] int fd() const { return fd_.get(); }

private:
    explicit CallbackListener(platform::UniqueFd fd) : fd_(std::move(fd)) {}
    platform::UniqueFd fd_;
};

// How long a wait lets an accepted connection stay silent before dropping it (tests shorten it).
struct WaitOptions {
    std::chrono::milliseconds timeout = kCallbackTimeout;
    std::chrono::milliseconds silent_connection_limit = 5s;
};

// The authorization code of the Google callback (possibly empty), or the error text.
[[nodiscard]] std::expected<std::string, std::string> await_google_oauth_callback(CallbackListener listener,
                                                                                  std::string expected_state,
                                                                                  WaitOptions options = {});
// The enterprise gateway's tokens, or the error text.
[[nodiscard]] std::expected<EnterpriseSignInResult, std::string> await_oidc_callback(
    CallbackListener listener, std::string expected_state, WaitOptions options = {});

enum class Flow { Google, Enterprise };

// Writes one HTTP/1.1 answer (status line, Content-Length, Content-Type text/html, the body) on an
// accepted connection. Error: "Failed to send OAuth response: " (OIDC for the enterprise flow) and
// the cause.
[[nodiscard]] std::expected<void, std::string> write_callback_response(int connection, Flow flow,
                                                                       std::uint16_t status,
                                                                       std::string_view body);

// ---- URLs ---------------------------------------------------------------------------------------

// application/x-www-form-urlencoded: ASCII letters, digits and "*-._" kept, space as "+", every
// other byte as "%XX" (upper case); pairs joined by "&", key and value by "=".
[[nodiscard]] std::string form_urlencode(
    const std::vector<std::pair<std::string_view, std::string_view>>& pairs);

// The decoded pairs of a form-encoded query, in order ("+" is a space, percent escapes decoded,
// malformed UTF-8 replaced by U+FFFD).
[[nodiscard]] std::vector<std::pair<std::string, std::string>> parse_form_query(std::string_view query);

// The parts of an absolute http URL that the callback looks at.
struct ParsedUrl {
    std::string path;                  // dot segments removed; "/" when empty
    std::optional<std::string> query;  // without the "?"; none when the URL has no "?"
};
// Parses "http://" URLs as a browser would for the parts above. The error is the reason.
[[nodiscard]] std::expected<ParsedUrl, std::string> parse_http_url(std::string_view url);

}  // namespace qorda::sign_in
