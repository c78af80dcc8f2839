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

TEST(AnswerAhead, JoinsTheArrayThePageHoldsInPiecesAndCarriesOnlyTheRest) {
    using qorda::shell::answer_ahead_script_joining;
    using qorda::shell::AnswerPieces;
    using qorda::shell::kAnswerAheadMinBytes;
    // A long array of plain items, as the recorder's stop answers it, and the pieces of it that were sent.
    std::string items;
    while (items.size() < kAnswerAheadMinBytes) items += "0.25,-1e-05,";
    items += "0.5";
    const AnswerPieces sent{.stream = 7, .count = 3, .items = items};
    const auto script = [&](const std::string& answer,
                            const AnswerPieces& pieces = {.stream = 7, .count = 3}) {
        AnswerPieces p = pieces;
        if (p.items.empty()) p.items = items;
        return answer_ahead_script_joining("p.2", answer, p);
    };
    const std::string head = R"({"samples":[)";
    const std::string rest = R"(],"sampleRate":16000})";
    struct Case {
        std::string name;
        std::string answer;
        std::optional<std::string> middle;  // what stands for the array in the script; none: not joined
    };
    const Case cases[] = {
        {"items after the pieces", head + items + ",1,-2.5e-07,null" + rest,
         "__QORDA_IPC__.joined(7,3,[1,-2.5e-07,null])"},
        {"nothing after the pieces", head + items + rest, "__QORDA_IPC__.joined(7,3,[])"},
        // The pieces end inside an item of the answer (0.5 against 0.55).
        {"pieces end inside an item", head + items + "5" + rest, std::nullopt},
        {"array begins otherwise", head + "0.125," + items + rest, std::nullopt},
        // What follows is not a plain item: its "]" would not end the array.
        {"nested array after", head + items + ",[1]" + rest, std::nullopt},
        {"text after", head + items + ",\"]\"" + rest, std::nullopt},
        {"no array", R"({"samples":")" + items + "\"}", std::nullopt},
        {"proto member", R"({"__proto__":1,"samples":[)" + items + rest, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = script(c.answer);
        ASSERT_EQ(got.has_value(), c.middle.has_value()) << c.name;
        if (c.middle)
            EXPECT_EQ(*got, R"(__QORDA_IPC__.answerAhead({"slot":"p.2","answer":{"samples":)" + *c.middle +
                                R"(,"sampleRate":16000}}))")
                << c.name;
    }
    // A "[" inside a text before the array is not where the array begins.
    const std::string quoted = R"({"note":"[0.25,\"[","samples":[)" + items + ",3" + rest;
    EXPECT_EQ(script(quoted).value_or(""),
              R"(__QORDA_IPC__.answerAhead({"slot":"p.2","answer":{"note":"[0.25,\"[","samples":)"
              R"(__QORDA_IPC__.joined(7,3,[3]),"sampleRate":16000}}))");
    // No pieces, a short answer or a slot the bridge does not make: nothing to join.
    EXPECT_FALSE(answer_ahead_script_joining("p.2", head + items + rest, AnswerPieces{}));
    EXPECT_FALSE(script(head + "0.25,-1e-05,0.5" + rest, {.stream = 7, .count = 1, .items = "0.25,-1e-05"}));
    EXPECT_FALSE(answer_ahead_script_joining("P.2", head + items + rest, sent));
}
