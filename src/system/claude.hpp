// The Claude request made with the user's own Claude Code sign-in: the access token from Claude
// Code's credentials file (read only, never logged) and one request to the Anthropic messages
// endpoint, whose answer text goes back to the page unparsed.
//
// The base URL is "https://api.anthropic.com", or QORDA_ANTHROPIC_BASE_URL when that is set.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

#include "records/services.hpp"
#include "system/http_client.hpp"

namespace qorda::claude {

[[nodiscard]] std::string anthropic_base_url();

// ~/.claude/.credentials.json -> claudeAiOauth.accessToken.
[[nodiscard]] std::expected<std::string, std::string> read_claude_oauth_token();

// The request body: "max_tokens", "messages", "model" and, when given, "system", every object's
// members (inside the messages too) in ascending key order.
[[nodiscard]] std::string build_claude_request_body(const ClaudeOAuthRequestArgs& args);

// A request never waits longer than this (the Claude Code sign-in has no limit of its own).
inline constexpr std::chrono::seconds kClaudeRequestDeadline{300};

// The answer body on status 200; otherwise "<status> <body>", "Request failed: ...",
// "Failed to read response: ..." or the token reader's text.
[[nodiscard]] std::expected<std::string, std::string> claude_oauth_request(
    const ClaudeOAuthRequestArgs& args);

}  // namespace qorda::claude
