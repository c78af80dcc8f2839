// The log redactions over PCRE2: Unicode white space for "\s" (UCP), "." stopping at a line feed
// only, and pcre2_substitute's "$1" / "${1}" in the replacements. This file is the one user of PCRE2.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "utils/log_sanitizer.hpp"

#include <pcre2.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace qorda::log {
namespace {

struct Rule {
    std::string_view pattern;
    std::string_view replacement;
};

constexpr std::size_t kRuleCount = 8;
constexpr std::array<Rule, kRuleCount> kRules{{
    // The transcripts.
    {R"re((?m)(Received transcript:\s*.*?"preview"\s*:\s*)"(?:[^"\\]|\\.)*")re", R"(${1}"[REDACTED]")"},
    {R"re((?m)(Processed transcript:)\s*.+$)re", "$1 [REDACTED]"},
    {R"re((?m)(LLM raw output:)\s*.+$)re", "$1 [REDACTED]"},
    {R"re((?m)(finalizing with transcript:)\s*.+$)re", "$1 [REDACTED]"},
    {R"re((?m)(final transcript:)\s*.+$)re", "$1 [REDACTED]"},
    // Secrets and addresses that a record may carry by mistake must not leave in a support bundle
    // either: provider API keys (Groq, OpenAI, Anthropic, OpenRouter, xAI, Google), bearer tokens
    // and e-mail addresses.
    {R"re(\b(?:gsk_|sk-|xai-|AIza)[A-Za-z0-9_\-]{16,})re", "[REDACTED]"},
    {R"re((?i)(\bBearer\s+)[A-Za-z0-9._~+/=\-]+)re", "$1[REDACTED]"},
    // The look-behind starts an address only where its run of characters starts, which keeps a
    // long run without "@" (Base64) linear.
    {R"re((?<![A-Za-z0-9._%+\-])[A-Za-z0-9._%+\-]+@[A-Za-z0-9\-]+(?:\.[A-Za-z0-9\-]+)*\.[A-Za-z]{2,})re",
     "[REDACTED]"},
}};

struct CodeDeleter {
    void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data* m) const { pcre2_match_data_free(m); }
};
struct CompileContextDeleter {
    void operator()(pcre2_compile_context* c) const { pcre2_compile_context_free(c); }
};
using Code = std::unique_ptr<pcre2_code, CodeDeleter>;

const std::array<Code, kRuleCount>& compiled_rules() {
    static std::array<Code, kRuleCount> codes;
    static std::once_flag once;
    std::call_once(once, [] {
        std::unique_ptr<pcre2_compile_context, CompileContextDeleter> context(
            pcre2_compile_context_create(nullptr));
        // The line feed alone ends a line, whatever PCRE2 was built with.
        pcre2_set_newline(context.get(), PCRE2_NEWLINE_LF);
        for (std::size_t i = 0; i < kRules.size(); ++i) {
            int error = 0;
            PCRE2_SIZE offset = 0;
            codes[i].reset(pcre2_compile(
                reinterpret_cast<PCRE2_SPTR>(kRules[i].pattern.data()), kRules[i].pattern.size(),
                PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, context.get()));
            // The patterns are constants: one that does not compile is a build fault.
            if (!codes[i]) std::abort();
        }
    });
    return codes;
}

// One rule over the whole text; the text unchanged when it has no match (or PCRE2 gives up).
std::string substitute(const pcre2_code* code, std::string_view replacement, const std::string& text) {
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> match(
        pcre2_match_data_create_from_pattern(code, nullptr));
    std::string out(text.size() + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        PCRE2_SIZE length = out.size();
        const int rc =
            pcre2_substitute(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0,
                             PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH, match.get(), nullptr,
                             reinterpret_cast<PCRE2_SPTR>(replacement.data()), replacement.size(),
                             reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
        if (rc >= 0) {
            out.resize(length);
            return out;
        }
        if (rc != PCRE2_ERROR_NOMEMORY) break;
        out.assign(length, '\0');  // the length it needs
    }
    return text;
}

}  // namespace

std::string sanitize_log_text(std::string_view text) {
    std::string current(text);
    const auto& codes = compiled_rules();
    for (std::size_t i = 0; i < kRules.size(); ++i)
        current = substitute(codes[i].get(), kRules[i].replacement, current);
    return current;
}

}  // namespace qorda::log
