// The chats page as a user lives it: assistant mode on, an OpenAI-compatible key pointed at a local fake
// model. A new chat, a typed request; the model reads the screen context, which the user allows on the
// request's card from the keyboard; the model answers. After a restart the conversation is listed with
// the request, the tool line and the answer in that order.
#include <gtest/gtest.h>  // before the X headers, whose macros clash with it

#include "db/sqlite.hpp"
#include "support/assistant_rig.hpp"
#include "support/fake_http.hpp"
#include "support/whole_program.hpp"

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qorda::testing::completion_chunk;
using qorda::testing::WholeProgram;

namespace {

const fs::path kArtifacts = fs::path(QORDA_BINARY_DIR) / "test-artifacts" / "pages";
constexpr const char* kRequest = "What am I looking at?";
constexpr const char* kAnswer = "You are looking at the chats page.";
// Where the page's controls stand in the 900 x 610 main window (read from its pictures).
constexpr int kNewChatX = 418, kNewChatY = 98;
constexpr int kInputX = 640, kInputY = 561;
constexpr int kRowX = 320, kRowY = 150;

// The model's two answers, streamed: a call of "get_accessibility_info", then the reply in two pieces.
nlohmann::json model_routes() {
    const std::string args = nlohmann::json({{"reason", "To see the screen"}}).dump();
    std::string call =
        completion_chunk({{"role", "assistant"},
                          {"tool_calls",
                           {{{"index", 0},
                             {"id", "call_1"},
                             {"type", "function"},
                             {"function", {{"name", "get_accessibility_info"}, {"arguments", args}}}}}}});
    call += completion_chunk(nlohmann::json::object(), "tool_calls") + "data: [DONE]\n\n";
    const std::string text = kAnswer;
    const std::string reply = completion_chunk({{"role", "assistant"}, {"content", text.substr(0, 10)}}) +
                              completion_chunk({{"content", text.substr(10)}}) +
                              completion_chunk(nlohmann::json::object(), "stop") + "data: [DONE]\n\n";
    const nlohmann::json headers = {{"Content-Type", "text/event-stream"}};
    return {{"/v1/chat/completions",
             {{{"status", 200}, {"headers", headers}, {"body", call}},
              {{"status", 200}, {"headers", headers}, {"body", reply}}}}};
}

bool xdotool(const std::vector<std::string>& args) {
    return qorda::testing::run_process("/usr/bin/xdotool", args, {}, 10s).exit_code == 0;
}

class Chats : public ::testing::Test {
protected:
    void TearDown() override {
        if (!HasFailure()) return;
        std::fprintf(stderr, "--- log:\n%s\n--- output:\n%s\n", program.log().c_str(),
                     qorda::testing::read_text(program.output_path()).c_str());
    }

    struct Stored {
        std::string role, content, metadata;
    };
    std::vector<Stored> messages() const {
        std::vector<Stored> out;
        auto db = qorda::db::Connection::open(program.data_dir() / "qorda.db", qorda::db::OpenMode::ReadOnly);
        if (!db) return out;
        auto rows =
            db->fetch_all("SELECT role, content, metadata FROM chat_messages ORDER BY created_at, rowid");
        if (!rows) return out;
        for (const auto& r : *rows)
            out.push_back({r.text("role").value_or(""), r.text("content").value_or(""),
                           r.text("metadata").value_or("")});
        return out;
    }

    void start_on_chats() {
        program.start();
        ++starts_;
        ASSERT_TRUE(program.wait_ready()) << "never armed";
        // The start-up's last route change comes with the loaded data; a page opened before it is left.
        ASSERT_TRUE(program.wait_log("Initial data load complete", 60s, starts_));
        std::this_thread::sleep_for(1000ms);
        ASSERT_TRUE(
            qorda::testing::eventually([&] { return qorda::testing::main_window(program) != 0; }, 30s))
            << "the main window is not on screen";
        ASSERT_TRUE(qorda::testing::open_page(program, "Settings"));
        ASSERT_TRUE(qorda::testing::open_page(program, "Chats")) << "no Chats entry with assistant mode on";
    }

    WholeProgram program;
    std::size_t starts_ = 0;
};

TEST_F(Chats, TypedChatWithAnAllowedToolCallIsListedInOrderAfterARestart) {
    qorda::testing::FakeHttp model(model_routes(), 0);
    ASSERT_TRUE(program.display_ready());
    ASSERT_TRUE(qorda::testing::set_up_assistant(program, model.url()));
    ++starts_;

    start_on_chats();
    if (HasFatalFailure()) return;
    const std::string main = std::to_string(qorda::testing::main_window(program));
    EXPECT_TRUE(qorda::testing::screenshot(kArtifacts / "chats-empty-real-window.png",
                                           qorda::testing::main_window(program)));

    // "New chat", then the request typed into the field and sent with Enter.
    ASSERT_TRUE(xdotool(
        {"mousemove", "--window", main, std::to_string(kNewChatX), std::to_string(kNewChatY), "click", "1"}));
    std::this_thread::sleep_for(1500ms);
    // The new row, chosen again: harmless when "New chat" already selected it, and a slow page may not have.
    ASSERT_TRUE(
        xdotool({"mousemove", "--window", main, std::to_string(kRowX), std::to_string(kRowY), "click", "1"}));
    std::this_thread::sleep_for(1000ms);
    ASSERT_TRUE(xdotool(
        {"mousemove", "--window", main, std::to_string(kInputX), std::to_string(kInputY), "click", "1"}));
    std::this_thread::sleep_for(300ms);
    // Typed to the focused window (keys sent to a named window are synthetic, and the web view drops them).
    ASSERT_TRUE(xdotool({"type", "--delay", "20", kRequest}));
    EXPECT_TRUE(qorda::testing::screenshot(kArtifacts / "chats-typed-real-window.png",
                                           qorda::testing::main_window(program)));
    ASSERT_TRUE(xdotool({"key", "Return"}));

    ASSERT_EQ(model.wait_requests(1).size(), 1u) << "the model was never asked";
    const auto first = nlohmann::json::parse(model.requests()[0].body);
    EXPECT_EQ(first["messages"].back()["content"], kRequest);
    std::vector<std::string> offered;
    for (const auto& tool : first["tools"]) offered.push_back(tool["function"]["name"]);
    EXPECT_EQ(std::count(offered.begin(), offered.end(), "end_conversation"), 0)
        << "a chats-page conversation may not end itself";

    // The card of the request: from the field, Shift+Tab reaches "Always allow", then "Allow".
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(qorda::testing::screenshot(kArtifacts / "chats-permission-real-window.png",
                                           qorda::testing::main_window(program)));
    EXPECT_EQ(model.requests().size(), 1u) << "the tool ran before it was allowed";
    ASSERT_TRUE(xdotool({"key", "shift+Tab", "shift+Tab", "Return"}));

    ASSERT_EQ(model.wait_requests(2).size(), 2u) << "the outcome never reached the model";
    const auto second = nlohmann::json::parse(model.requests()[1].body);
    EXPECT_EQ(second["messages"].back()["role"], "tool");
    EXPECT_EQ(second["messages"].back()["tool_call_id"], "call_1");

    std::vector<Stored> stored;
    ASSERT_TRUE(qorda::testing::eventually([&] { return (stored = messages()).size() >= 4; }, 30s));
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[0].role, "user");
    EXPECT_EQ(stored[0].content, kRequest);
    EXPECT_EQ(stored[1].role, "assistant");  // the calling answer, by its start
    EXPECT_NE(stored[1].metadata.find("\"toolCalls\""), std::string::npos);
    EXPECT_EQ(stored[2].role, "system");
    EXPECT_NE(stored[2].metadata.find("\"toolName\":\"get_accessibility_info\""), std::string::npos);
    EXPECT_NE(stored[2].metadata.find("To see the screen"), std::string::npos);
    EXPECT_EQ(stored[3].role, "assistant");
    EXPECT_EQ(stored[3].content, kAnswer);

    // After a restart the page lists the conversation, selects it and shows the three in order.
    program.stop();
    start_on_chats();
    if (HasFatalFailure()) return;
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(qorda::testing::screenshot(kArtifacts / "chats-conversation-real-window.png",
                                           qorda::testing::main_window(program)));
}

}  // namespace
