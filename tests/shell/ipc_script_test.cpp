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
