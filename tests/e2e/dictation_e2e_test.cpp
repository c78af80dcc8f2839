// The whole dictation as a user lives it: the real program from a fresh HOME, Ctrl+Space held on a
// hardware-like keyboard while the microphone hears "go forward ten meters", the words pasted into
// the focused field, the user's clipboard given back, the take stored with its recording.
#include <gtest/gtest.h>  // before the X headers, whose macros clash with it

#include "db/sqlite.hpp"
#include "support/fake_http.hpp"
#include "support/probe_session.hpp"
#include "support/whole_program.hpp"
#include "utils/wav.hpp"

#include <sys/stat.h>
#include <algorithm>
#include <fstream>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qorda::testing::WholeProgram;

namespace {

const fs::path kArtifacts = fs::path(QORDA_BINARY_DIR) / "test-artifacts" / "dictation";

class Dictation : public ::testing::Test {
protected:
    void TearDown() override {
        if (!HasFailure()) return;
        std::fprintf(stderr, "--- log:\n%s\n--- output:\n%s\n--- field:\n%s\n", program.log().c_str(),
                     qorda::testing::read_text(program.output_path()).c_str(),
                     qorda::testing::read_text(program.root() / "field.err").c_str());
    }
    WholeProgram program;
};

TEST_F(Dictation, HotkeyTakeFromAFreshHomeIsPastedStoredAndGivesTheClipboardBack) {
    ASSERT_TRUE(program.display_ready());
    ASSERT_TRUE(program.pulse().ready());
    program.start();
    ASSERT_TRUE(program.wait_ready()) << "never armed";
    program.field();
    ASSERT_TRUE(program.hold_field_focus()) << "the field never held the focus";
    ASSERT_TRUE(program.set_clipboard("before"));

    const std::string audio = qorda::testing::go_forward_audio();
    bool shot = false;
    ASSERT_TRUE(program.dictate_by_hotkey(audio, 3500ms, 1, [&] {
        std::this_thread::sleep_for(1500ms);
        shot = qorda::testing::screenshot(kArtifacts / "pill-recording.png", program.window_of_size(256, 96));
    })) << "the recording never started";
    EXPECT_TRUE(shot);
    // The local server's words; the paste ends with a space, so the next take does not run on. A take
    // lands in a few seconds; the wait is long because a busy machine slows the recogniser many times
    // over (its speed is measured in bench/, not here).
    EXPECT_EQ(program.wait_field_text(40s), "go forward ten meters ");
    EXPECT_TRUE(program.log_has("Starting recording (mic=default)"));

    // The user's clipboard comes back once the paste is done.
    std::string clipboard;
    EXPECT_TRUE(qorda::testing::eventually(
        [&] { return (clipboard = program.clipboard().value_or("<none>")) == "before"; }, 10s))
        << clipboard;

    // One history row with the transcript and a WAV as long as the recording. The row is written before
    // the words arrive and completed after the paste, so the wait is for the completed row.
    std::vector<WholeProgram::HistoryRow> rows;
    ASSERT_TRUE(qorda::testing::eventually(
        [&] { return !(rows = program.history()).empty() && !rows[0].transcript.empty(); }, 10s));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].transcript, "go forward ten meters");
    ASSERT_TRUE(rows[0].audio_path);
    const fs::path wav = *rows[0].audio_path;
    EXPECT_EQ(wav.parent_path(), program.data_dir() / "transcription-audio");
    auto decoded = qorda::wav::load_wav_samples(wav);
    ASSERT_TRUE(decoded) << wav;
    const double seconds = static_cast<double>(decoded->samples.size()) / decoded->sample_rate;
    // 3.5 s were fed once the microphone was open; the stop may lose or add a chunk of 100 ms.
    EXPECT_NEAR(seconds, 3.5, 0.35);
    EXPECT_NEAR(static_cast<double>(rows[0].audio_duration_ms), seconds * 1000, 2);

    // The pill: recording, then loading, then idle.
    EXPECT_TRUE(qorda::testing::eventually([&] { return program.phases().size() >= 3; }, 10s));
    EXPECT_EQ(program.phases(), (std::vector<std::string>{"recording", "loading", "idle"}));

    // The agent API describes the fresh settings.
    const auto state = program.agent_api("GET", "/v1/state");
    EXPECT_EQ(state.status, 200);
    EXPECT_EQ(state.body,
              R"({"transcription":{"mode":"local","apiKeyId":null,"device":"cpu","modelSize":"tiny"},)"
              R"("postProcessing":{"mode":"none","apiKeyId":null},"apiKeys":[]})");

    // The history page after the take, opened as a user does: "History" in the main window's side
    // navigation.
    const unsigned long main = qorda::testing::main_window(program);
    ASSERT_NE(main, 0u) << "the main window is not on screen";
    EXPECT_TRUE(qorda::testing::open_page(program, "History"))
        << "the main window did not change after the click on History";
    EXPECT_TRUE(qorda::testing::screenshot(kArtifacts / "history-after-take.png", main));
}

// What in the data folder others may read, write or enter (symbolic links aside).
std::vector<std::string> open_to_others(const fs::path& data) {
    std::vector<std::string> out;
    auto check = [&](const fs::path& p) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) == 0 && !S_ISLNK(st.st_mode) && (st.st_mode & 077) != 0) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(st.st_mode & 0777));
            out.push_back(std::string(mode) + " " + p.lexically_relative(data).string());
        }
    };
    check(data);
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(data, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        check(it->path());
    return out;
}

// A microphone that delivers the whole take in one burst (a source fed at once, a device that
// stalls and catches up): nothing reaches the recorder after its last chunk, and the take must
// still be transcribed whole. Under the usual umask 022 the data folder stays the user's alone, and
// a folder an older build left open, with a recording a kill interrupted, is put right at the next start.
TEST_F(Dictation, ATakeHeardInOneBurstIsPastedWholeAndTheDataFolderStaysPrivate) {
    ASSERT_TRUE(program.display_ready());
    ASSERT_TRUE(program.pulse().ready());
    const mode_t before = ::umask(022);
    program.start();
    ::umask(before);
    ASSERT_TRUE(program.wait_ready()) << "never armed";
    program.field();
    ASSERT_TRUE(program.hold_field_focus()) << "the field never held the focus";

    std::string burst(16000, '\0');  // half a second of silence, then the words
    burst += qorda::testing::go_forward_audio();
    ASSERT_TRUE(WholeProgram::keys({"+ControlLeft", "+Space"}));
    ASSERT_TRUE(program.wait_log("Starting recording", 20s) && program.wait_log("input device '", 20s));
    ASSERT_TRUE(program.pulse().feed({reinterpret_cast<const std::uint8_t*>(burst.data()), burst.size()}));
    // The user holds the keys a moment longer; the microphone delivers nothing more.
    std::this_thread::sleep_for(1500ms);
    WholeProgram::keys({"-Space", "-ControlLeft"});
    EXPECT_EQ(program.wait_field_text(40s), "go forward ten meters ");
    std::vector<WholeProgram::HistoryRow> rows;
    ASSERT_TRUE(qorda::testing::eventually(
        [&] { return !(rows = program.history()).empty() && !rows[0].transcript.empty(); }, 10s));
    EXPECT_EQ(rows[0].transcript, "go forward ten meters");
    ASSERT_TRUE(rows[0].audio_path);

    const fs::path data = program.data_dir();
    EXPECT_EQ(open_to_others(data), std::vector<std::string>{});

    // An older build's folder: open to others, and a recording whose save a kill interrupted.
    program.stop();
    for (const fs::path& p : {data, data / "logs", data / "transcription-audio"}) ::chmod(p.c_str(), 0755);
    for (const fs::path& p : {data / "qorda.db", data / "logs" / "qorda.log", fs::path(*rows[0].audio_path)})
        ::chmod(p.c_str(), 0644);
    const fs::path leftover = data / "transcription-audio" / ("." + rows[0].id + ".wav.tmp-0123456789abcdef");
    { std::ofstream(leftover) << "RIFF"; }
    program.start();
    // The program's output runs on across starts: the second set-up is the restarted program's.
    ASSERT_TRUE(qorda::testing::eventually(
        [&] {
            const std::string out = qorda::testing::read_text(program.output_path());
            const auto first = out.find("Starting application setup...");
            return first != std::string::npos &&
                   out.find("Starting application setup...", first + 1) != std::string::npos;
        },
        90s))
        << "the program did not start again";
    EXPECT_EQ(open_to_others(data), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(leftover)) << "the interrupted recording survived the restart";
    EXPECT_TRUE(fs::exists(*rows[0].audio_path)) << "the take's own recording went with it";
}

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

// The user's own tone, as the tone editor saves it and the tone row selects it: stored by
// `tone_upsert`, then the profile in manual styling with that tone active and selected. Run while
// the program is stopped, through the same commands in the probe.
constexpr const char* kCaptainTone = "Rewrite it the way a ship captain gives orders.";

void make_and_select_a_tone(const WholeProgram& program) {
    qorda::testing::ProbeSession probe(program.environment());
    const nlohmann::json tone = {{"id", "tone-captain"},
                                 {"name", "Captain"},
                                 {"promptTemplate", kCaptainTone},
                                 {"createdAt", 0},
                                 {"sortOrder", 0}};
    const std::string saved =
        probe.call(nlohmann::json{{"cmd", "tone_upsert"}, {"args", {{"tone", tone}}}}.dump());
    ASSERT_TRUE(saved.starts_with(R"({"ok":{"id":"tone-captain")")) << saved;
    auto user = nlohmann::json::parse(probe.call(R"({"cmd":"user_get_one"})"));
    ASSERT_TRUE(user.contains("ok") && user["ok"].is_object()) << user.dump();
    user["ok"]["stylingMode"] = "manual";
    user["ok"]["activeToneIds"] = R"(["tone-captain"])";  // stored as JSON text
    user["ok"]["selectedToneId"] = "tone-captain";
    const std::string set =
        probe.call(nlohmann::json{{"cmd", "user_set_one"}, {"args", {{"user", user["ok"]}}}}.dump());
    ASSERT_NE(set.find(R"("stylingMode":"manual","selectedToneId":"tone-captain")"), std::string::npos)
        << set;
    ASSERT_TRUE(probe.finish());
}

TEST_F(Dictation, ALanguageModelRewritesTheTakeInTheUsersToneAndItsFailurePastesTheRawTranscriptWithAToast) {
    // The first completion is a rewrite, every later one a server error; the warm-up's HEAD gets 200.
    qorda::testing::FakeHttp chat(
        {{"/v1/chat/completions",
          nlohmann::json::array({chat_answer("Go forward 10 meters."),
                                 {{"status", 500}, {"body", R"({"error":{"message":"boom"}})"}}})},
         {"*", {{"status", 200}, {"body", ""}}}});
    ASSERT_TRUE(program.display_ready());
    ASSERT_TRUE(program.pulse().ready());
    // A first start makes the user; the tone is theirs before the second.
    program.start();
    ASSERT_TRUE(program.wait_ready()) << "never armed";
    program.stop();
    make_and_select_a_tone(program);
    if (HasFatalFailure()) return;
    fs::remove(program.output_path());
    fs::remove(program.data_dir() / "agent-api.json");
    program.start();
    // The program's output runs on across starts: the second set-up is the restarted program's.
    ASSERT_TRUE(qorda::testing::eventually(
        [&] {
            const std::string out = qorda::testing::read_text(program.output_path());
            const auto first = out.find("Starting application setup...");
            return first != std::string::npos &&
                   out.find("Starting application setup...", first + 1) != std::string::npos;
        },
        90s))
        << "the program did not start again";
    program.field();

    // A key for an OpenAI-compatible server and post-processing through it, as an agent sets them.
    const auto created = program.agent_api("POST", "/v1/api-keys",
                                           nlohmann::json{{"provider", "openai-compatible"},
                                                          {"name", "Local rewriter"},
                                                          {"key", "sk-test"},
                                                          {"baseUrl", chat.url("/v1")},
                                                          {"postProcessingModel", "rewriter"}}
                                               .dump());
    ASSERT_EQ(created.status, 201) << created.body;
    const auto keys = nlohmann::json::parse(created.body)["apiKeys"];
    ASSERT_EQ(keys.size(), 1u) << created.body;
    const std::string key_id = keys[0]["id"];
    const auto set = program.agent_api("PUT", "/v1/post-processing",
                                       nlohmann::json{{"mode", "api"}, {"apiKeyId", key_id}}.dump());
    ASSERT_EQ(set.status, 200) << set.body;

    const std::string audio = qorda::testing::go_forward_audio();
    ASSERT_TRUE(program.hold_field_focus()) << "the field never held the focus";
    ASSERT_TRUE(program.dictate_by_hotkey(audio, 3500ms, 1));
    EXPECT_EQ(program.wait_field_text(40s), "Go forward 10 meters. ");
    std::vector<qorda::testing::SeenRequest> completions;
    for (auto& r : chat.requests())
        if (r.path == "/v1/chat/completions") completions.push_back(r);
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].method, "POST");
    EXPECT_NE(completions[0].body.find("go forward ten meters"), std::string::npos);
    // The selected tone's instructions travel with the transcript.
    EXPECT_NE(completions[0].body.find(kCaptainTone), std::string::npos) << completions[0].body;

    // The server fails: the raw words are pasted and the toast overlay shows the notice.
    program.clear_field();
    ASSERT_TRUE(program.hold_field_focus()) << "the field never held the focus";
    ASSERT_TRUE(program.dictate_by_hotkey(audio, 3500ms, 2));
    EXPECT_EQ(program.wait_field_text(40s), "go forward ten meters ");
    EXPECT_TRUE(program.wait_log("Falling back to raw transcript after post-process failure", 10s));
    unsigned long toast = 0;
    EXPECT_TRUE(
        qorda::testing::eventually([&] { return (toast = program.window_of_size(380, 164)) != 0; }, 10s));
    if (toast != 0) {
        std::this_thread::sleep_for(500ms);  // the toast's entrance
        EXPECT_TRUE(qorda::testing::screenshot(kArtifacts / "toast-post-processing-failed.png", toast));
    }
}

// Whether the pill draws its hovered look. Idle and not hovered, it is a thin bar at the bottom of
// its window with nothing lit above it; hovered, it grows with its "Click to dictate" hint and the
// hotkey row shows above it. Only a page that has loaded, holds its state and heard the tick's hover
// draws that, and the tick makes the window take clicks before it tells the page.
bool pill_shows_hover(unsigned long pill) {
    const auto image = qorda::testing::capture(pill);
    if (!image || image->height < 96) return false;
    unsigned lit = 0;
    for (unsigned y = 0; y < 80; ++y)
        for (unsigned x = 0; x < image->width; ++x) {
            const std::uint8_t* p = image->pixel(x, y);
            if (std::max({p[0], p[1], p[2]}) >= 0x80) ++lit;
        }
    return lit >= 20;
}

TEST_F(Dictation, TwoPillClicksDictateLikeTheHotkey) {
    ASSERT_TRUE(program.display_ready());
    ASSERT_TRUE(program.pulse().ready());
    // A first start makes the user and their preferences; the pill then stays on screen.
    program.start();
    ASSERT_TRUE(program.wait_ready()) << "never armed";
    // Any change the page saves writes the whole preferences row.
    const auto saved = program.agent_api("PUT", "/v1/post-processing", R"({"mode":"none"})");
    ASSERT_EQ(saved.status, 200) << saved.body;
    program.stop();
    {
        auto db =
            qorda::db::Connection::open(program.data_dir() / "qorda.db", qorda::db::OpenMode::ReadWrite);
        ASSERT_TRUE(db);
        auto changed = db->execute("UPDATE user_preferences SET dictation_pill_visibility = 'persistent'");
        ASSERT_TRUE(changed) << changed.error().message;
        ASSERT_EQ(*changed, 1u);
    }
    fs::remove(program.output_path());
    fs::remove(program.data_dir() / "agent-api.json");
    // The pointer starts away from the pill (an earlier run may have left it there). The pill hands
    // the focus back to the window that had it when the pointer came over it, so the hover must
    // begin once the field holds the focus, not while the program's main window maps.
    ASSERT_EQ(qorda::testing::run_process("/usr/bin/xdotool", {"mousemove", "0", "0"}, {}, 10s).exit_code, 0);
    program.start();
    // The program's output runs on across starts: the second set-up is the restarted program's.
    ASSERT_TRUE(qorda::testing::eventually(
        [&] {
            const std::string out = qorda::testing::read_text(program.output_path());
            const auto first = out.find("Starting application setup...");
            return first != std::string::npos &&
                   out.find("Starting application setup...", first + 1) != std::string::npos;
        },
        90s))
        << "the program did not start again";
    program.field();

    unsigned long pill = 0;
    ASSERT_TRUE(
        qorda::testing::eventually([&] { return (pill = program.window_of_size(256, 96)) != 0; }, 20s))
        << "the persistent pill is not on screen";
    ASSERT_TRUE(program.hold_field_focus()) << "the field never held the focus";
    // The pointer rests on the idle pill, the thin bar at the bottom centre of its window, as a user's
    // would; the click comes once the pill shows it is hovered, so it lands on a page ready for it.
    ASSERT_EQ(qorda::testing::run_process(
                  "/usr/bin/xdotool", {"mousemove", "--window", std::to_string(pill), "128", "88"}, {}, 10s)
                  .exit_code,
              0);
    ASSERT_TRUE(qorda::testing::eventually([&] { return pill_shows_hover(pill); }, 30s))
        << "the pill never showed its hovered look";
    EXPECT_TRUE(qorda::testing::screenshot(kArtifacts / "pill-idle-hovered.png", pill));
    const auto click = [] {
        return qorda::testing::run_process("/usr/bin/xdotool", {"click", "1"}, {}, 10s).exit_code == 0;
    };
    const std::size_t before = program.log_count("Starting recording");
    ASSERT_TRUE(click());
    const std::string audio = qorda::testing::go_forward_audio();
    ASSERT_TRUE(program.feed_take(audio, 3000ms, before + 1)) << "the click started no recording";
    ASSERT_TRUE(click());
    EXPECT_EQ(program.wait_field_text(40s), "go forward ten meters ");
    EXPECT_TRUE(qorda::testing::eventually([&] { return program.history().size() == 1; }, 10s));
}

}  // namespace
