// The tone and vocabulary pages in the real program: an application's tone and paste key chosen on the
// tone page, and a replacement added on the vocabulary page, survive a restart and act on the next
// dictation into that application. The page is worked with the mouse and the keyboard, as a user does.
#include <gtest/gtest.h>  // before the X headers, whose macros clash with it

#include "db/sqlite.hpp"
#include "support/fake_http.hpp"
#include "support/whole_program.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qorda::testing::WholeProgram;

namespace {

const fs::path kArtifacts = fs::path(QORDA_BINARY_DIR) / "test-artifacts" / "tones";

// A chat completion whose answer is the post-processing envelope around `text`.
nlohmann::json chat_answer(const std::string& text) {
    const nlohmann::json content = {{"processedTranscription", text}};
    const nlohmann::json body = {
        {"id", "chatcmpl-1"},
        {"object", "chat.completion"},
        {"created", 1},
        {"model", "rewriter"},
        {"choices",
         {{{"index", 0},
           {"message", {{"role", "assistant"}, {"content", content.dump()}}},
           {"finish_reason", "stop"}}}},
        {"usage", {{"prompt_tokens", 1}, {"completion_tokens", 1}, {"total_tokens", 2}}}};
    return {{"status", 200}, {"headers", {{"Content-Type", "application/json"}}}, {"body", body.dump()}};
}

struct AppTargetRow {
    std::string id, name;
    std::optional<std::string> tone_id, paste_keybind;
};

std::vector<AppTargetRow> app_targets(const WholeProgram& program) {
    std::vector<AppTargetRow> out;
    auto db = qorda::db::Connection::open(program.data_dir() / "qorda.db", qorda::db::OpenMode::ReadOnly);
    if (!db) return out;
    auto rows = db->fetch_all("SELECT id, name, tone_id, paste_keybind FROM app_targets");
    if (!rows) return out;
    for (const auto& r : *rows)
        out.push_back({r.text("id").value_or(""), r.text("name").value_or(""),
                       r.optional_text("tone_id").value_or(std::nullopt),
                       r.optional_text("paste_keybind").value_or(std::nullopt)});
    return out;
}

std::vector<std::pair<std::string, std::string>> replacements(const WholeProgram& program) {
    std::vector<std::pair<std::string, std::string>> out;
    auto db = qorda::db::Connection::open(program.data_dir() / "qorda.db", qorda::db::OpenMode::ReadOnly);
    if (!db) return out;
    auto rows = db->fetch_all(
        "SELECT source_value, destination_value FROM terms WHERE is_replacement = 1 AND is_deleted = 0");
    if (!rows) return out;
    for (const auto& r : *rows)
        out.emplace_back(r.text("source_value").value_or(""), r.text("destination_value").value_or(""));
    return out;
}

bool xdotool(const std::vector<std::string>& args) {
    return qorda::testing::run_process("/usr/bin/xdotool", args, {}, 10s).exit_code == 0;
}

// A click at (x, y) of the main window, then a moment for the page's menus and dialogs to open.
bool click_at(unsigned long window, int x, int y) {
    const bool ok = xdotool({"mousemove", "--window", std::to_string(window), std::to_string(x),
                             std::to_string(y), "click", "1"});
    std::this_thread::sleep_for(700ms);
    return ok;
}

// Keys typed into the focused window, as a user types them.
bool type_text(const std::string& text) {
    const bool ok = xdotool({"type", "--delay", "120", text});
    // A busy page takes the last keys late; the next click must come after them.
    std::this_thread::sleep_for(1500ms);
    return ok;
}
bool press(const std::string& key) {
    const bool ok = xdotool({"key", key});
    std::this_thread::sleep_for(500ms);
    return ok;
}

std::vector<qorda::testing::SeenRequest> completions(const qorda::testing::FakeHttp& chat) {
    std::vector<qorda::testing::SeenRequest> out;
    for (auto& r : chat.requests())
        if (r.path == "/v1/chat/completions") out.push_back(r);
    return out;
}

class Tones : public ::testing::Test {
protected:
    void TearDown() override {
        if (!HasFailure()) return;
        std::fprintf(stderr, "--- log:\n%s\n--- output:\n%s\n--- field:\n%s\n", program.log().c_str(),
                     qorda::testing::read_text(program.output_path()).c_str(),
                     qorda::testing::read_text(program.root() / "field.err").c_str());
    }
    WholeProgram program;
};

TEST_F(Tones, AnAppsToneAndPasteKeyAndAReplacementSurviveARestartAndReachTheNextTake) {
    qorda::testing::FakeHttp chat(
        {{"/v1/chat/completions", nlohmann::json::array({chat_answer("Go forward ten meters."),
                                                         chat_answer("Go forward ten metres, sir.")})},
         {"*", {{"status", 200}, {"body", ""}}}});
    ASSERT_TRUE(program.display_ready());
    ASSERT_TRUE(program.pulse().ready());
    program.start();
    ASSERT_TRUE(program.wait_ready()) << "never armed";
    program.field();

    // Rewriting through a local OpenAI-compatible server, as an agent sets it: tones act only with it.
    const auto created = program.agent_api("POST", "/v1/api-keys",
                                           nlohmann::json{{"provider", "openai-compatible"},
                                                          {"name", "Local rewriter"},
                                                          {"key", "sk-test"},
                                                          {"baseUrl", chat.url("/v1")},
                                                          {"postProcessingModel", "rewriter"}}
                                               .dump());
    ASSERT_EQ(created.status, 201) << created.body;
    const std::string key_id = nlohmann::json::parse(created.body)["apiKeys"][0]["id"];
    const auto set = program.agent_api("PUT", "/v1/post-processing",
                                       nlohmann::json{{"mode", "api"}, {"apiKeyId", key_id}}.dump());
    ASSERT_EQ(set.status, 200) << set.body;

    // The first take into the field registers its application.
    const std::string audio = qorda::testing::go_forward_audio();
    ASSERT_TRUE(program.hold_field_focus()) << "the field never held the focus";
    ASSERT_TRUE(program.dictate_by_hotkey(audio, 3500ms, 1));
    EXPECT_EQ(program.wait_field_text(40s), "Go forward ten meters. ");
    std::vector<AppTargetRow> targets;
    ASSERT_TRUE(
        qorda::testing::eventually([&] { return (targets = app_targets(program)).size() == 1; }, 10s));
    const std::string app_id = targets[0].id;
    EXPECT_FALSE(targets[0].tone_id);
    EXPECT_FALSE(targets[0].paste_keybind);

    // The tone page, apps tab (the fresh user's styling): the app's paste key, then its tone.
    unsigned long main = 0;
    ASSERT_TRUE(
        qorda::testing::eventually([&] { return (main = qorda::testing::main_window(program)) != 0; }, 30s))
        << "the main window is not on screen";
    xdotool({"windowactivate", "--sync", std::to_string(main)});
    const bool opened = qorda::testing::open_page(program, "Tone");
    EXPECT_TRUE(qorda::testing::screenshot(kArtifacts / "tone-apps-before.png", main));
    if (!opened) qorda::testing::screenshot(kArtifacts / "screen-when-tone-did-not-open.png");
    ASSERT_TRUE(opened);
    // The app's menu (right of its row, the first below "Default tone"), then the terminal paste key.
    ASSERT_TRUE(click_at(main, 830, 438));
    EXPECT_TRUE(qorda::testing::screenshot(kArtifacts / "tone-app-menu.png", main));
    ASSERT_TRUE(type_text("Terminal"));
    ASSERT_TRUE(press("Return"));
    ASSERT_TRUE(qorda::testing::eventually(
        [&] {
            auto rows = app_targets(program);
            return rows.size() == 1 && rows[0].paste_keybind == "ctrl+shift+v";
        },
        10s))
        << "the paste key was not stored";
    // The app's tone picker, then "Email" chosen by typing its name. The picker opens on the press and
    // puts its menu under the pointer, so the button is let go away from it, where it chooses nothing.
    ASSERT_TRUE(xdotool({"mousemove", "--window", std::to_string(main), "695", "438", "mousedown", "1"}));
    std::this_thread::sleep_for(700ms);
    ASSERT_TRUE(xdotool({"mousemove", "--window", std::to_string(main), "890", "600", "mouseup", "1"}));
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(qorda::testing::screenshot(kArtifacts / "tone-app-picker.png", main));
    ASSERT_TRUE(type_text("Email"));
    ASSERT_TRUE(press("Return"));
    ASSERT_TRUE(qorda::testing::eventually(
        [&] {
            auto rows = app_targets(program);
            return rows.size() == 1 && rows[0].tone_id == "email";
        },
        10s))
        << "the tone was not stored";
    // Under WebKitGTK the picker opens again after the Return that chose (seen here, not in Chromium).
    ASSERT_TRUE(press("Escape"));
    EXPECT_TRUE(qorda::testing::screenshot(kArtifacts / "tone-apps-after.png", main));

    // The vocabulary page: a replacement, "meters" written as "metres".
    ASSERT_TRUE(qorda::testing::open_page(program, "Vocabulary"));
    ASSERT_TRUE(click_at(main, 358, 556));
    EXPECT_TRUE(qorda::testing::screenshot(kArtifacts / "vocabulary-add.png", main));
    ASSERT_TRUE(type_text("meters"));
    ASSERT_TRUE(press("Tab"));
    ASSERT_TRUE(type_text("metres"));
    // "Add" by the mouse: under WebKitGTK a Return that submits reaches the "Add a replacement" button
    // the focus goes back to, and opens the dialog again (seen here, not in Chromium).
    ASSERT_TRUE(click_at(main, 631, 462));
    ASSERT_TRUE(qorda::testing::eventually([&] { return !replacements(program).empty(); }, 10s))
        << "the replacement was not stored";
    EXPECT_EQ(replacements(program),
              (std::vector<std::pair<std::string, std::string>>{{"meters", "metres"}}));
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(qorda::testing::screenshot(kArtifacts / "vocabulary-after.png", main));

    // A restart, then a take into the same application.
    program.stop();
    // What tells a start is armed: the keyboard child's output and the agent API's file, both anew.
    fs::remove(program.output_path());
    fs::remove(program.data_dir() / "agent-api.json");
    program.start();
    ASSERT_TRUE(program.wait_ready()) << "never armed after the restart";
    ASSERT_TRUE(program.wait_log("Initial data load complete", 30s));
    program.clear_field();
    const std::size_t keys_before = program.field().lines().size();
    ASSERT_TRUE(program.hold_field_focus()) << "the field never held the focus";
    ASSERT_TRUE(program.dictate_by_hotkey(audio, 3500ms, 1));
    std::vector<qorda::testing::SeenRequest> sent;
    ASSERT_TRUE(qorda::testing::eventually([&] { return (sent = completions(chat)).size() >= 2; }, 40s))
        << "the second take never reached the language model";
    // The app's tone and the replacement went with the transcript.
    EXPECT_NE(sent[1].body.find("Structure as a professional email"), std::string::npos) << sent[1].body;
    EXPECT_NE(sent[1].body.find("go forward ten metres"), std::string::npos) << sent[1].body;
    // The paste used the app's key: the field saw Ctrl+Shift+V.
    const auto pasted = program.field().wait_for(
        [](const std::string& l) { return l == R"({"key":"v","ctrl":true,"shift":true})"; }, 30s);
    bool seen = pasted.has_value();
    const auto& lines = program.field().lines();
    for (std::size_t i = keys_before; i < lines.size() && !seen; ++i)
        seen = lines[i] == R"({"key":"v","ctrl":true,"shift":true})";
    EXPECT_TRUE(seen) << "no Ctrl+Shift+V reached the field";
    // And the registration of that take kept the stored row.
    std::this_thread::sleep_for(1s);
    targets = app_targets(program);
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].id, app_id);
    EXPECT_EQ(targets[0].tone_id, "email");
    EXPECT_EQ(targets[0].paste_keybind, "ctrl+shift+v");
    const unsigned long restarted = qorda::testing::main_window(program);
    xdotool({"windowactivate", "--sync", std::to_string(restarted)});
    // The first click may only bring the window forward.
    EXPECT_TRUE(qorda::testing::open_page(program, "Tone") || qorda::testing::open_page(program, "Tone"));
    EXPECT_TRUE(qorda::testing::screenshot(kArtifacts / "tone-apps-after-restart.png",
                                           qorda::testing::main_window(program)));
}

}  // namespace
