// The log redactions: the transcript rules as the logs write them, and the secrets and addresses
// that must not leave in a support bundle.
#include "utils/log_sanitizer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using qorda::log::sanitize_log_text;

TEST(LogSanitizer, RulesTable) {
    struct Case {
        const char* what;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"processed transcript keeps its label",
         "[x][INFO][t] Processed transcript: hello world\nnext line\n",
         "[x][INFO][t] Processed transcript: [REDACTED]\nnext line\n"},
        {"label ending its line takes the next line", "Processed transcript:\nsecret words\nkept\n",
         "Processed transcript: [REDACTED]\nkept\n"},
        {"Unicode white space before the text", "Processed transcript:\u2003\u00a0caf\u00e9\n",
         "Processed transcript: [REDACTED]\n"},
        {"LLM raw output", "a LLM raw output: {\"x\":1}\r\nb", "a LLM raw output: [REDACTED]\nb"},
        {"finalizing with transcript", "finalizing with transcript: abc",
         "finalizing with transcript: [REDACTED]"},
        {"final transcript, every line", "final transcript: one\nfinal transcript: two\n",
         "final transcript: [REDACTED]\nfinal transcript: [REDACTED]\n"},
        {"labels are case-sensitive", "FINAL TRANSCRIPT: stays\nprocessed transcript: stays",
         "FINAL TRANSCRIPT: stays\nprocessed transcript: stays"},
        {"received preview with escaped quotes, the rest of the line kept",
         R"(Received transcript: {"id":"t1","preview" : "say \"hi\" \\ now","len":4} done)",
         R"(Received transcript: {"id":"t1","preview" : "[REDACTED]","len":4} done)"},
        {"received without a preview stays", R"(Received transcript: {"id":"t1"})",
         R"(Received transcript: {"id":"t1"})"},
        {"Groq key", "key=gsk_abcdefghijklmnopqrstuvwx end", "key=[REDACTED] end"},
        {"OpenAI and Anthropic keys", "sk-proj-ABCDEFGHIJKLMNOP1234 sk-ant-api03-abcdefghijklmnop",
         "[REDACTED] [REDACTED]"},
        {"short look-alikes stay", "sk-learn gsk_short", "sk-learn gsk_short"},
        {"bearer token", "Authorization: Bearer eyJhbGciOi.J9.abc-_/+= next",
         "Authorization: Bearer [REDACTED] next"},
        {"bearer in lower case", "authorization: bearer abc123", "authorization: bearer [REDACTED]"},
        {"e-mail address", "signed in as jane.doe+q@mail.example.org today", "signed in as [REDACTED] today"},
        {"no address without a domain", "user@localhost a@b", "user@localhost a@b"},
        {"nothing to redact", "plain line\n", "plain line\n"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(sanitize_log_text(c.in), c.out) << c.what;
}

TEST(LogSanitizer, BytesThatAreNotUtf8PassWhileTheRestIsRedacted) {
    const std::string in = "bad \xff\xfe bytes\nProcessed transcript: words\n";
    EXPECT_EQ(sanitize_log_text(in), "bad \xff\xfe bytes\nProcessed transcript: [REDACTED]\n");
}

TEST(LogSanitizer, LongRunsStayFastAndThreadsShareTheRules) {
    // 4 MiB of Base64-like text without "@" and a long transcript line: linear, not quadratic.
    std::string big(4 << 20, 'A');
    big += "\nProcessed transcript: " + std::string(1 << 20, 'w') + "\n";
    std::vector<std::thread> threads;
    std::vector<std::string> outs(4);
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] { outs[static_cast<std::size_t>(i)] = sanitize_log_text(big); });
    for (auto& t : threads) t.join();
    for (const auto& out : outs)
        EXPECT_EQ(out, std::string(4 << 20, 'A') + "\nProcessed transcript: [REDACTED]\n");
}
