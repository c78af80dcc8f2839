// The relay over the hedge clients.
#include "system/relay.hpp"

namespace qorda::relay {

std::expected<void, std::string> hedge_warm_connection(const std::string& url,
                                                       std::shared_ptr<http::Client> client) {
    if (!client) client = http::hedge_client();
    auto t = client->start({.method = "HEAD", .url = url});
    if (!t) return std::unexpected("network error: " + t.error().describe());
    auto head = t->wait_head();
    if (!head) return std::unexpected("network error: " + head.error().describe());
    return {};
}

std::expected<HttpJsonResponse, std::string> hedge_post_json(const std::string& url,
                                                             std::vector<http::Header> headers,
                                                             std::string body, bool fresh,
                                                             std::shared_ptr<http::Client> client) {
    if (!client) client = fresh ? http::fresh_hedge_client() : http::hedge_client();
    auto t =
        client->start({.method = "POST", .url = url, .headers = std::move(headers), .body = std::move(body)});
    if (!t) return std::unexpected("network error: " + t.error().describe());
    auto head = t->wait_head();
    if (!head) return std::unexpected("network error: " + head.error().describe());
    auto raw = t->read_body();
    if (!raw) return std::unexpected("read error: " + raw.error().describe());
    return HttpJsonResponse{head->status, http::decode_body_text(*raw, head->header("Content-Type"))};
}

}  // namespace qorda::relay
