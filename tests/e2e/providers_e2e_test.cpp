// An API key as a user adds it in the real program: the Transcription page switched to API, the key
// typed into the add form, stored encrypted, and listed by its last characters after a restart. The
// key's value is in no log line and nowhere in the program's output. And the key at work: hotkey takes
// transcribed by a fake of Groq and pasted, before and after a restart.
#include <gtest/gtest.h>  // before the X headers, whose macros clash with it

#include "db/sqlite.hpp"
#include "support/fake_http.hpp"

#include <algorithm>
#include "support/whole_program.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qorda::testing::WholeProgram;

namespace {

const fs::path kArtifacts = fs::path(QORDA_BINARY_DIR) / "test-artifacts" / "pages";
constexpr const char* kSecret = "gsk_e2e_SECRET_4f3e2d1c0b9a";

// Where the Transcription page's controls stand in the 900 x 610 window of a fresh install (read from
// the window's picture): the speech-to-text form's "API" tab, and the empty list's "Add API key" button.
constexpr int kApiTabX = 415, kApiTabY = 260;
constexpr int kAddKeyX = 557, kAddKeyY = 483;

class ApiKeys : public ::testing::Test {
protected:
    void TearDown() override {
        if (!HasFailure()) return;
        std::fprintf(stderr, "--- log:\n%s\n--- output:\n%s\n", program.log().c_str(),
                     qorda::testing::read_text(program.output_path()).c_str());
    }

    bool xdotool(const std::vector<std::string>& args) {
        return qorda::testing::run_process("/usr/bin/xdotool", args, {}, 20s).exit_code == 0;
    }
    bool click(int x, int y) {
        const std::string window = std::to_string(qorda::testing::main_window(program));
        return xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
    }
    bool type(const std::string& text) { return xdotool({"type", "--delay", "40", text}); }
    bool key(const std::string& name) { return xdotool({"key", name}); }

    struct StoredKey {
        std::string id, name, provider, suffix, ciphertext;
    };
    std::vector<StoredKey> stored_keys() const {
        std::vector<StoredKey> out;
        auto db = qorda::db::Connection::open(program.data_dir() / "qorda.db", qorda::db::OpenMode::ReadOnly);
        if (!db) return out;
        auto rows = db->fetch_all("SELECT id, name, provider, key_suffix, key_ciphertext FROM api_keys");
        if (!rows) return out;
        for (const auto& r : *rows)
            out.push_back({r.text("id").value_or(""), r.text("name").value_or(""),
                           r.text("provider").value_or(""),
                           r.optional_text("key_suffix").value_or(std::nullopt).value_or(""),
                           r.optional_text("key_ciphertext").value_or(std::nullopt).value_or("")});
        return out;
    }
    std::string preference(const std::string& column) const {
        auto db = qorda::db::Connection::open(program.data_dir() / "qorda.db", qorda::db::OpenMode::ReadOnly);
        if (!db) return {};
        auto rows = db->fetch_all("SELECT " + column + " FROM user_preferences");
        if (!rows || rows->empty()) return {};
        return (*rows)[0].optional_text(column).value_or(std::nullopt).value_or("");
    }

    // Speech to text switched to "API" on the Transcription page and a Groq key added in its form, as a
    // user does it with the mouse and the keyboard; the key is stored and chosen for speech to text.
    void add_groq_key(const std::string& name, const std::string& value,
                      const std::filesystem::path& empty_png = {},
                      const std::filesystem::path& form_png = {}) {
        ASSERT_TRUE(click(kApiTabX, kApiTabY));
        ASSERT_TRUE(
            qorda::testing::eventually([&] { return preference("transcription_mode") == "api"; }, 10s))
            << "the API tab did not switch speech to text";
        std::this_thread::sleep_for(500ms);  // the list's appearance, so the click lands on its button
        if (!empty_png.empty()) {
            EXPECT_TRUE(qorda::testing::screenshot(empty_png, qorda::testing::main_window(program)));
        }
        ASSERT_TRUE(click(kAddKeyX, kAddKeyY));

        // The form opens with the name field focused and Groq chosen: name, Tab past the provider, the
        // key, and Enter saves.
        std::this_thread::sleep_for(500ms);
        ASSERT_TRUE(type(name));
        ASSERT_TRUE(key("Tab"));
        ASSERT_TRUE(key("Tab"));
        ASSERT_TRUE(type(value));
        std::this_thread::sleep_for(500ms);  // the typed dots drawn
        if (!form_png.empty()) {
            EXPECT_TRUE(qorda::testing::screenshot(form_png, qorda::testing::main_window(program)));
        }
        ASSERT_TRUE(key("Return"));
        ASSERT_TRUE(qorda::testing::eventually([&] { return !stored_keys().empty(); }, 10s))
            << "no key was stored";
        ASSERT_TRUE(qorda::testing::eventually(
            [&] { return preference("transcription_api_key_id") == stored_keys()[0].id; }, 10s))
            << "the new key was not chosen for speech to text";
    }

    bool shown_and_opened() {
        return program.wait_ready() &&
               qorda::testing::eventually([&] { return qorda::testing::main_window(program) != 0; }, 30s) &&
               // Away first: a click before the window has drawn its first page changes nothing.
               qorda::testing::open_page(program, "Settings") &&
               qorda::testing::open_page(program, "Transcription");
    }

    WholeProgram program;
};

TEST_F(ApiKeys, KeyAddedInTheRealWindowIsStoredEncryptedAndListedMaskedAfterARestart) {
    // Groq's model list, which the card asks for with the new key, from a fake of Groq.
    qorda::testing::FakeHttp groq(
        {{"/openai/v1/models",
          {{"status", 200},
           {"body",
            R"({"object":"list","data":[{"id":"whisper-large-v3-turbo"},{"id":"whisper-large-v3"}]})"}}}});
    program.set_env("QORDA_GROQ_BASE_URL", groq.url());
    ASSERT_TRUE(program.display_ready());
    program.start();
    ASSERT_TRUE(shown_and_opened()) << "the Transcription page never opened";

    // Speech to text through an API: the empty key list offers "Add API key".
    add_groq_key("Work Groq", kSecret, kArtifacts / "api-keys-empty-real-window.png",
                 kArtifacts / "api-key-form-real-window.png");
    if (HasFatalFailure()) return;

    const std::vector<StoredKey> keys = stored_keys();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].name, "Work Groq");
    EXPECT_EQ(keys[0].provider, "groq");
    EXPECT_EQ(keys[0].suffix, std::string(kSecret).substr(std::string(kSecret).size() - 4));
    EXPECT_EQ(keys[0].ciphertext.find(kSecret), std::string::npos) << "the key is stored in the clear";
    // The card asked Groq for its models with the new key. (The back end's start-up warm-up of Groq's
    // connection may reach the fake first, at "/": only the model requests count.)
    const auto model_lists = [&] {
        std::size_t n = 0;
        for (const auto& r : groq.requests()) n += r.path == "/openai/v1/models" ? 1 : 0;
        return n;
    };
    EXPECT_TRUE(qorda::testing::eventually([&] { return model_lists() >= 1; }, 20s))
        << "Groq's model list was never asked for";

    // After a restart the list shows the key by its last characters.
    program.stop();
    program.start();
    ASSERT_TRUE(shown_and_opened()) << "the Transcription page never opened after the restart";
    // The card is drawn once it has asked for Groq's models again; a click that the window took while it
    // was still coming up is made again.
    bool card = false;
    for (int attempt = 0; attempt < 3 && !card; ++attempt)
        card = qorda::testing::eventually([&] { return model_lists() >= 2; }, 15s) ||
               (qorda::testing::open_page(program, "Settings") &&
                qorda::testing::open_page(program, "Transcription") && false);
    EXPECT_TRUE(card) << "the key's card was not shown";
    std::this_thread::sleep_for(1s);  // the model list's answer drawn
    EXPECT_TRUE(qorda::testing::screenshot(kArtifacts / "api-keys-real-window.png",
                                           qorda::testing::main_window(program)));
    EXPECT_EQ(stored_keys().size(), 1u);

    // The key's value is nowhere in the log or the program's output.
    program.stop();
    EXPECT_FALSE(program.log().empty());
    EXPECT_EQ(program.log().find(kSecret), std::string::npos) << "the key reached the log";
    EXPECT_EQ(qorda::testing::read_text(program.output_path()).find(kSecret), std::string::npos)
        << "the key reached the program's output";
}

TEST_F(ApiKeys, TakesWithTheChosenGroqKeyGoToGroqAndArePastedAlsoAfterARestart) {
    // Groq as a fake: its model list for the key's card, and the transcription of every take.
    const std::string kStt = "/openai/v1/audio/transcriptions";
    qorda::testing::FakeHttp groq(
        {{"/openai/v1/models",
          {{{"status", 200}, {"body", R"({"object":"list","data":[{"id":"whisper-large-v3-turbo"}]})"}}}},
         {kStt, {{{"status", 200}, {"body", R"({"text":"Groq heard the take."})"}}}},
         {"*", {{{"status", 200}, {"body", ""}}}}});
    const auto takes_sent = [&] {
        std::vector<qorda::testing::SeenRequest> out;
        for (auto& r : groq.requests())
            if (r.path == kStt) out.push_back(r);
        return out;
    };
    program.set_env("QORDA_GROQ_BASE_URL", groq.url());
    ASSERT_TRUE(program.display_ready());
    ASSERT_TRUE(program.pulse().ready());
    program.start();
    ASSERT_TRUE(shown_and_opened()) << "the Transcription page never opened";
    add_groq_key("Work Groq", kSecret);
    if (HasFatalFailure()) return;

    // A hotkey take into the focused field: transcribed by the fake with the key, and pasted.
    const std::string audio = qorda::testing::go_forward_audio();
    ASSERT_TRUE(program.hold_field_focus()) << "the field never held the focus";
    ASSERT_TRUE(program.dictate_by_hotkey(audio, 3500ms, 1)) << "the take never recorded";
    ASSERT_TRUE(qorda::testing::eventually([&] { return takes_sent().size() >= 1; }, 40s))
        << "the take never reached Groq";
    const auto bearer_of = [&](std::size_t take) {
        const auto sent = takes_sent();
        const std::string* auth = sent.size() > take ? sent[take].header("Authorization") : nullptr;
        return auth != nullptr ? *auth : std::string("<none>");
    };
    EXPECT_EQ(bearer_of(0), std::string("Bearer ") + kSecret);
    EXPECT_NE(program.wait_field_text(30s).find("Groq heard the take."), std::string::npos);

    // After a restart the next take still goes to Groq with the stored key, and is pasted.
    program.restart();
    ASSERT_TRUE(program.wait_ready()) << "never armed after the restart";
    ASSERT_TRUE(program.wait_log("Initial data load complete", 30s));
    program.clear_field();
    ASSERT_TRUE(program.hold_field_focus()) << "the field never held the focus after the restart";
    ASSERT_TRUE(program.dictate_by_hotkey(audio, 3500ms, 1)) << "the take after the restart never recorded";
    ASSERT_TRUE(qorda::testing::eventually([&] { return takes_sent().size() >= 2; }, 40s))
        << "the take after the restart never reached Groq";
    EXPECT_EQ(bearer_of(1), std::string("Bearer ") + kSecret);
    EXPECT_NE(program.wait_field_text(30s).find("Groq heard the take."), std::string::npos);
    EXPECT_EQ(program.history().size(), 2u);

    const unsigned long main = qorda::testing::main_window(program);
    ASSERT_NE(main, 0u);
    EXPECT_TRUE(qorda::testing::open_page(program, "History") ||
                qorda::testing::open_page(program, "History"));
    EXPECT_TRUE(qorda::testing::screenshot(kArtifacts / "groq-takes-history-real-window.png",
                                           qorda::testing::main_window(program)));
    program.stop();
    EXPECT_EQ(program.log().find(kSecret), std::string::npos) << "the key reached the log";
}

}  // namespace
