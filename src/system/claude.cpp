// Claude Code's token and the Anthropic messages request. Each request gets a client of its own.
#include "system/claude.hpp"

#include <cstdlib>
#include <system_error>

#include "json/value.hpp"
#include "json/write.hpp"
#include "utils/atomic_file.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"

namespace qorda::claude {

std::string anthropic_base_url() {
    const char* v = std::getenv("QORDA_ANTHROPIC_BASE_URL");
    std::string url = v && *v ? v : "https://api.anthropic.com";
    while (url.ends_with('/')) url.pop_back();
    return url;
}

std::expected<std::string, std::string> read_claude_oauth_token() {
    auto home = paths::home_directory();
    if (!home) return std::unexpected("Could not determine home directory");
    const std::filesystem::path file = *home / ".claude" / ".credentials.json";
    std::error_code ec;
    const auto st = std::filesystem::status(file, ec);
    if (ec || st.type() == std::filesystem::file_type::not_found)
        return std::unexpected(
            "Claude Code credentials not found. Sign in with Claude Code first (run `claude` in a "
            "terminal).");
    auto text = read_whole_file(file);
    if (!text) return std::unexpected("Failed to read credentials file: " + text.error());
    if (!is_valid_utf8(*text))
        return std::unexpected("Failed to read credentials file: stream did not contain valid UTF-8");
    auto parsed = json::parse(*text);
    if (!parsed) return std::unexpected("Failed to parse credentials file: " + parsed.error());
    const json::Value* oauth = parsed->is_object() ? parsed->find("claudeAiOauth") : nullptr;
    const json::Value* token = oauth && oauth->is_object() ? oauth->find("accessToken") : nullptr;
    if (!token || !token->is_string())
        return std::unexpected("No Claude OAuth access token found in credentials file");
    return token->as_string();
}

std::string build_claude_request_body(const ClaudeOAuthRequestArgs& args) {
    json::Array messages(args.messages.begin(), args.messages.end());
    json::Object body;
    body.push_back({"max_tokens", json::Value(static_cast<std::uint64_t>(args.max_tokens))});
    body.push_back({"messages", json::Value(std::move(messages))});
    body.push_back({"model", json::Value(args.model)});
    if (args.system) body.push_back({"system", json::Value(*args.system)});
    json::Value v(std::move(body));
    json::normalize_arguments(v);
    return json::write(v);
}

std::expected<std::string, std::string> claude_oauth_request(const ClaudeOAuthRequestArgs& args) {
    auto token = read_claude_oauth_token();
    if (!token) return std::unexpected(token.error());
    auto client = http::Client::create({.name = "Claude client",
                                        .total_timeout = kClaudeRequestDeadline,
                                        .connect_timeout = std::chrono::seconds(30),
                                        .reuse_connections = false});
    if (!client) return std::unexpected("Request failed: " + client.error());
    http::Request r{.method = "POST",
                    .url = anthropic_base_url() + "/v1/messages",
                    .headers = {{"Authorization", "Bearer " + *token},
                                {"anthropic-version", "2023-06-01"},
                                {"anthropic-beta", "oauth-2025-04-20"},
                                {"Content-Type", "application/json"}},
                    .body = build_claude_request_body(args)};
    auto t = (*client)->start(std::move(r));
    if (!t) return std::unexpected("Request failed: " + t.error().describe());
    auto head = t->wait_head();
    if (!head) return std::unexpected("Request failed: " + head.error().describe());
    auto raw = t->read_body();
    if (!raw) return std::unexpected("Failed to read response: " + raw.error().describe());
    std::string text = http::decode_body_text(*raw, head->header("Content-Type"));
    if (head->status == 200) return text;
    return std::unexpected(std::to_string(head->status) + " " + text);
}

}  // namespace qorda::claude
