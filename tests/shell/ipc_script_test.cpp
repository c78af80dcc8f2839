// The service origins the shell hands the page from QORDA_PAGE_ENDPOINTS.
#include "shell/ipc_script.hpp"

#include <gtest/gtest.h>

using qorda::shell::page_endpoints;

TEST(PageEndpoints, KeepsTextMembersOfAnObjectAndRefusesEverythingElse) {
    struct Case {
        const char* env;
        const char* json;
        bool error;
    };
    const Case cases[] = {
        {"", "{}", false},
        {"  \n", "{}", false},
        {R"({"openai":"http://127.0.0.1:4100","deepgramStreaming":"ws://127.0.0.1:4101"})",
         R"({"openai":"http://127.0.0.1:4100","deepgramStreaming":"ws://127.0.0.1:4101"})", false},
        // Members that are not texts are dropped; the last of two equal names wins, as the page would read
        // it.
        {R"({"a":1,"b":null,"c":{"x":"y"},"d":"x","d":"z"})", R"({"d":"x","d":"z"})", false},
        // Whatever a text holds, it stays inside one string literal of the script.
        {R"({"a":"\"});alert(1);//\u2028"})", "{\"a\":\"\\\"});alert(1);//\u2028\"}", false},
        {R"(["http://x"])", "{}", true},
        {"{\"a\":", "{}", true},
        {"http://127.0.0.1:1", "{}", true},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(page_endpoints(c.env, &error), c.json) << c.env;
        EXPECT_EQ(!error.empty(), c.error) << c.env << ": " << error;
    }
}

TEST(AnswerAhead, CarriesOnlyLongAnswersForSlotsTheBridgeMakes) {
    using qorda::shell::answer_ahead_script;
    using qorda::shell::kAnswerAheadMinBytes;
    const std::string long_answer = "[\"" + std::string(kAnswerAheadMinBytes, 'a') + "\"]";
    const std::string short_answer(kAnswerAheadMinBytes - 1, '1');
    const std::string proto_answer =
        "{\"__proto__\":{},\"a\":\"" + std::string(kAnswerAheadMinBytes, 'a') + "\"}";
    struct Case {
        std::string slot;
        const std::string* answer;
        bool carried;
    };
    const Case cases[] = {
        {"k3j9x2.17", &long_answer, true},
        {"k3j9x2.17", &short_answer, false},
        {"", &long_answer, false},
        {"K3.1", &long_answer, false},
        {"a\");alert(1);//", &long_answer, false},
        {std::string(65, '1'), &long_answer, false},
        // In a script's object literal this member would set the prototype instead.
        {"k3j9x2.17", &proto_answer, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(answer_ahead_script(c.slot, *c.answer).has_value(), c.carried) << c.slot;
    // The answer's JSON text goes into the script unchanged, as the value of a JSON envelope.
    EXPECT_EQ(*answer_ahead_script("p.2", long_answer),
              "__QORDA_IPC__.answerAhead({\"slot\":\"p.2\",\"answer\":[\"" +
                  std::string(kAnswerAheadMinBytes, 'a') + "\"]})");
}
