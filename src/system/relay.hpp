// The JSON relay for the page: a pooled connection warmed ahead of use, and a text body posted with
// the caller's headers whose answer comes back whatever its status. Both go through the hedge
// clients (8 s for the whole request, 3 s to connect). Only http and https URLs are relayed, and a
// header name or value that HTTP cannot carry is refused before anything is sent.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "records/services.hpp"
#include "system/http_client.hpp"

namespace qorda::relay {

// HEAD `url` through the hedge client; the answer is dropped, its connection stays pooled.
// Error: "network error: " + the cause.
[[nodiscard]] std::expected<void, std::string> hedge_warm_connection(
    const std::string& url, std::shared_ptr<http::Client> client = nullptr);

// POST `body` to `url` with exactly `headers` (in this order) through the hedge client, or the
// fresh hedge client when `fresh`. Errors: "network error: ..." (not sent, no answer) and
// "read error: ..." (the body could not be read).
[[nodiscard]] std::expected<HttpJsonResponse, std::string> hedge_post_json(
    const std::string& url, std::vector<http::Header> headers, std::string body, bool fresh,
    std::shared_ptr<http::Client> client = nullptr);

}  // namespace qorda::relay
