// The assistant as a user lives it: assistant mode on, an OpenAI-compatible key pointed at a local fake
// model, a spoken request by the assistant hotkey in the pill. The model answers with a paste tool call;
// the pill's panel asks for permission, the user clicks "Allow", and the answer lands in the focused
// field. The conversation is then on the chats page of the main window.
#include <gtest/gtest.h>  // before the X headers, whose macros clash with it

#include "db/sqlite.hpp"
#include "support/assistant_rig.hpp"
#include "support/fake_http.hpp"
#include "support/whole_program.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <optional>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qorda::testing::completion_chunk;
using qorda::testing::WholeProgram;

namespace {

const fs::path kArtifacts = fs::path(QORDA_BINARY_DIR) / "test-artifacts" / "assistant";
constexpr const char* kAnswer = "Forward ten meters, as you asked.";

// The centre of the permission card's "Allow", the one filled button of the panel (its fill, light blue
// (138, 180, 248), read from the panel's picture), found in solid 7 x 7 blocks so text and borders of
// that colour do not count; nullopt when none is drawn.
std::optional<std::pair<int, int>> allow_button(const qorda::testing::ScreenImage& image) {
    const auto fill = [&](unsigned x, unsigned y) {
        const std::uint8_t* p = image.pixel(x, y);
        return std::abs(p[0] - 138) < 14 && std::abs(p[1] - 180) < 14 && std::abs(p[2] - 248) < 14;
    };
    long sx = 0, sy = 0, n = 0;
    for (unsigned y = 3; y + 3 < image.height; ++y)
        for (unsigned x = 3; x + 3 < image.width; ++x) {
            bool solid = true;
            for (int dy = -3; dy <= 3 && solid; ++dy)
                for (int dx = -3; dx <= 3 && solid; ++dx) solid = fill(x + dx, y + dy);
            if (!solid) continue;
            sx += x;
            sy += y;
            ++n;
        }
    if (n < 20) return std::nullopt;
    return std::pair<int, int>{static_cast<int>(sx / n), static_cast<int>(sy / n)};
}

// The model's two answers, streamed: a paste call whose arguments arrive in pieces, then a short reply.
nlohmann::json model_routes() {
    const std::string args = nlohmann::json({{"text", kAnswer}, {"reason", "The user dictated it"}}).dump();
    std::string call = completion_chunk({{"role", "assistant"},
                                         {"tool_calls",
                                          {{{"index", 0},
                                            {"id", "call_1"},
                                            {"type", "function"},
                                            {"function", {{"name", "paste"}, {"arguments", ""}}}}}}});
    call += completion_chunk(
        {{"tool_calls", {{{"index", 0}, {"function", {{"arguments", args.substr(0, 12)}}}}}}});
    call +=
        completion_chunk({{"tool_calls", {{{"index", 0}, {"function", {{"arguments", args.substr(12)}}}}}}});
    call += completion_chunk(nlohmann::json::object(), "tool_calls") + "data: [DONE]\n\n";
    const std::string reply = completion_chunk({{"role", "assistant"}, {"content", "Pasted."}}) +
                              completion_chunk(nlohmann::json::object(), "stop") + "data: [DONE]\n\n";
    const nlohmann::json headers = {{"Content-Type", "text/event-stream"}};
    return {{"/v1/chat/completions",
             {{{"status", 200}, {"headers", headers}, {"body", call}},
              {{"status", 200}, {"headers", headers}, {"body", reply}}}}};
}

class Assistant : public ::testing::Test {
protected:
    void TearDown() override {
        if (!HasFailure()) return;
        std::fprintf(stderr, "--- log:\n%s\n--- output:\n%s\n--- field:\n%s\n", program.log().c_str(),
                     qorda::testing::read_text(program.output_path()).c_str(),
                     qorda::testing::read_text(program.root() / "field.err").c_str());
    }

    std::vector<std::pair<std::string, std::string>> messages() const {
        std::vector<std::pair<std::string, std::string>> out;
        auto db = qorda::db::Connection::open(program.data_dir() / "qorda.db", qorda::db::OpenMode::ReadOnly);
        if (!db) return out;
        auto rows = db->fetch_all("SELECT role, content FROM chat_messages ORDER BY created_at, rowid");
        if (!rows) return out;
        for (const auto& r : *rows)
            out.emplace_back(r.text("role").value_or(""), r.text("content").value_or(""));
        return out;
    }

    WholeProgram program;
};

TEST_F(Assistant, SpokenRequestInThePillIsPastedOnceTheUserAllowsIt) {
    qorda::testing::FakeHttp model(model_routes(), 0);
    ASSERT_TRUE(program.display_ready());
    ASSERT_TRUE(program.pulse().ready());
    // The assistant hotkey is Ctrl+Alt+B.
    ASSERT_TRUE(qorda::testing::set_up_assistant(
        program, model.url(),
        "INSERT INTO hotkeys (id, action_name, keys) VALUES "
        "('hotkey-agent', 'agent-dictate', '[\"ControlLeft\",\"Alt\",\"KeyB\"]');"));

    program.start();
    ASSERT_TRUE(program.wait_ready()) << "never armed after the restart";
    // The output is appended across runs: this run's grabs hold the dictation and the assistant hotkeys.
    ASSERT_TRUE(qorda::testing::eventually(
        [&] {
            return qorda::testing::read_text(program.output_path()).find("Grabs set for 2 combinations") !=
                   std::string::npos;
        },
        60s))
        << "the assistant hotkey was never grabbed";
    program.field();
    ASSERT_TRUE(program.hold_field_focus()) << "the field never held the focus";

    // The request, spoken while Ctrl+Alt+B is held.
    ASSERT_TRUE(WholeProgram::keys({"+ControlLeft", "@100", "+Alt", "@100", "+KeyB"}));
    const bool fed = program.feed_take(qorda::testing::go_forward_audio(), 3500ms, 1);
    WholeProgram::keys({"-KeyB", "-Alt", "-ControlLeft"});
    ASSERT_TRUE(fed) << "the recording never started";

    // The model asks to paste; the pill's panel (600 x 276) shows the request with its buttons.
    ASSERT_EQ(model.wait_requests(1).size(), 1u) << "the model was never asked";
    const auto first = nlohmann::json::parse(model.requests()[0].body);
    EXPECT_EQ(first["messages"].back()["content"], "go forward ten meters");
    unsigned long panel = 0;
    ASSERT_TRUE(
        qorda::testing::eventually([&] { return (panel = program.window_of_size(600, 276)) != 0; }, 30s))
        << "the pill never grew to its expanded size";
    std::this_thread::sleep_for(1500ms);  // the panel's opening animation and the card drawn
    EXPECT_TRUE(qorda::testing::screenshot(kArtifacts / "pill-permission-real-window.png", panel));
    EXPECT_EQ(program.field_text(), "");

    // "Allow" on the card.
    std::optional<std::pair<int, int>> allow;
    ASSERT_TRUE(qorda::testing::eventually(
        [&] {
            const auto image = qorda::testing::capture(panel);
            return image && (allow = allow_button(*image)).has_value();
        },
        20s))
        << "no Allow button on the panel";
    const auto click = qorda::testing::run_process(
        "/usr/bin/xdotool",
        {"mousemove", "--window", std::to_string(panel), std::to_string(allow->first),
         std::to_string(allow->second), "click", "1"},
        {}, 10s);
    ASSERT_EQ(click.exit_code, 0);
    EXPECT_EQ(program.wait_field_text(30s), kAnswer);
    ASSERT_EQ(model.wait_requests(2).size(), 2u) << "the outcome never reached the model";
    const auto second = nlohmann::json::parse(model.requests()[1].body);
    EXPECT_EQ(second["messages"].back()["role"], "tool");
    EXPECT_EQ(second["messages"].back()["tool_call_id"], "call_1");
    std::this_thread::sleep_for(1000ms);
    EXPECT_TRUE(qorda::testing::screenshot(kArtifacts / "pill-answer-real-window.png", panel));

    // Stored in order: the request, the outcome, the calling answer (sorted by its start), the reply.
    std::vector<std::pair<std::string, std::string>> stored;
    ASSERT_TRUE(qorda::testing::eventually([&] { return (stored = messages()).size() >= 4; }, 20s));
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[0], (std::pair<std::string, std::string>{"user", "go forward ten meters"}));
    EXPECT_EQ(stored[1], (std::pair<std::string, std::string>{"assistant", ""}));
    EXPECT_EQ(stored[2], (std::pair<std::string, std::string>{"system", "{}"}));
    EXPECT_EQ(stored[3], (std::pair<std::string, std::string>{"assistant", "Pasted."}));

    // The conversation on the chats page of the main window.
    ASSERT_NE(qorda::testing::main_window(program), 0u);
    EXPECT_TRUE(qorda::testing::open_page(program, "Settings"));
    EXPECT_TRUE(qorda::testing::open_page(program, "Chats"));
    std::this_thread::sleep_for(1000ms);
    EXPECT_TRUE(qorda::testing::screenshot(kArtifacts / "chats-after-pill-real-window.png",
                                           qorda::testing::main_window(program)));
}

}  // namespace
