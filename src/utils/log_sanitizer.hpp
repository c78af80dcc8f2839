// Strips transcript text from log text before it leaves the machine in a diagnostics archive.
// Five transcript rules, then three for secrets and addresses (API keys, bearer tokens, e-mail
// addresses), each a PCRE2 pattern and its replacement, applied in order, each to every match.
#pragma once

#include <string>
#include <string_view>

namespace qorda::log {

// The text with every transcript the rules know replaced by "[REDACTED]". The rules are
// compiled once, on first use, and shared read-only between threads. Bytes that are not UTF-8
// never match a rule and pass unchanged.
[[nodiscard]] std::string sanitize_log_text(std::string_view text);

}  // namespace qorda::log
