// The kill -9 run: the real program dictates into a focused text field from a pipe-source
// microphone fed "goforward.raw", and is killed with SIGKILL at a random moment of each take —
// while recording, after the release, while transcribing, while pasting, while storing. After
// each kill it checks what must survive (fault_checks.hpp) and the clipboard, restarts the program
// from the same HOME, and at the end prints how many takes were pasted, stored or lost at each
// stage. The desktop keeps a clipboard manager, as full desktops do: on X11 the clipboard's content
// lives in the process that set it, so after a kill only a manager's copy of the last content can
// be read. It runs outside the default test run (`make fault-run`); QORDA_FAULT_TAKES sets the number
// of takes (50), QORDA_FAULT_SEED the random seed, QORDA_FAULT_REPORT a file for the table,
// QORDA_FAULT_LOG a file for the program's log.
#include <gtest/gtest.h>

#include "fault_checks.hpp"
#include "hardware_keys.hpp"
#include "platform/clipboard.hpp"
#include "process.hpp"
#include "pulse_daemon.hpp"
#include "session.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace qorda::testing;

namespace {

const fs::path kBuild = QORDA_BINARY_DIR;
const fs::path kSpeech = "/usr/share/pocketsphinx/test/data/goforward.raw";
const std::string kUserText = "before";
const std::string kDictated = "go forward";

enum Stage { Recording, AfterRelease, Transcribing, Pasting, Storing, kStages };
const std::array<const char*, kStages> kStageNames = {"recording", "after release", "transcribing", "pasting",
                                                      "storing"};
// The page's log line that opens each stage, and how long after it the kill may come.
const std::array<const char*, kStages> kStageMarks = {
    "Starting recording (mic=", "stopRecording entered", "Finalizing transcription session",
    "attempting to inject text", "Storing transcription record"};
// Measured here: the release to the saved recording takes 250-650 ms (the recorder stops while the
// field, screen and application are read), the transcription 3-4 s, the paste to the store 150 ms
// with the clipboard given back 800 ms after the paste.
const std::array<int, kStages> kStageSpreadMs = {2000, 700, 3500, 1000, 30};

int env_int(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

// The program's log (its standard output and error in one file), read as it grows.
class LogFile {
public:
    explicit LogFile(fs::path path) : path_(std::move(path)) {}
    const fs::path& path() const { return path_; }
    // Forgets what was read: the next search starts at the end of what is there now.
    void mark() { from_ = fs::exists(path_) ? fs::file_size(path_) : 0; }
    bool contains_since_mark(const std::string& needle) {
        std::ifstream in(path_, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(from_));
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text.find(needle) != std::string::npos;
    }
    bool wait_for(const std::string& needle, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (contains_since_mark(needle)) return true;
            std::this_thread::sleep_for(5ms);
        }
        return contains_since_mark(needle);
    }

private:
    fs::path path_;
    std::uintmax_t from_ = 0;
};

struct Program {
    pid_t pid = -1;
    // Exit status once reaped.
    void kill9() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
};

class FaultRun : public ::testing::Test {
protected:
    void SetUp() override {
        become_subreaper();
        for (const char* d : {"home", "data", "config", "cache", "state", "run"})
            fs::create_directories(root_ / d);
        fs::permissions(root_ / "run", fs::perms::owner_all);
        ASSERT_TRUE(pulse_.ready());
        speech_ = read_text(kSpeech);
        ASSERT_FALSE(speech_.empty()) << kSpeech;
    }

    // QORDA_FAULT_LOG: where the program's log of the whole run is kept.
    void TearDown() override {
        if (const char* keep = std::getenv("QORDA_FAULT_LOG"); keep && fs::exists(log_.path()))
            fs::copy_file(log_.path(), keep, fs::copy_options::overwrite_existing);
    }

    fs::path data_dir() const { return root_ / "data" / "com.qorda.desktop"; }

    Program start_program() {
        std::map<std::string, std::optional<std::string>> env = {
            {"HOME", (root_ / "home").string()},
            {"XDG_DATA_HOME", (root_ / "data").string()},
            {"XDG_CONFIG_HOME", (root_ / "config").string()},
            {"XDG_CACHE_HOME", (root_ / "cache").string()},
            {"XDG_STATE_HOME", (root_ / "state").string()},
            {"XDG_RUNTIME_DIR", (root_ / "run").string()},
            {"PULSE_SERVER", pulse_.server()},
            {"FLAVOR", std::nullopt},
            {"APP_FLAVOR", std::nullopt}};
        const ExecLine line(kBuild / "Rarova", {"--qorda-autostart-hidden"}, env);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int fd = ::open(log_.path().c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            const int null_fd = ::open("/dev/null", O_RDONLY);
            ::dup2(null_fd, 0);
            line.exec();
        }
        return Program{pid};
    }

    // Parcellite without its tray icon, set to copy each new CLIPBOARD content, to serve its copy of
    // the last one once the clipboard's owner has gone, and to keep no history file.
    Session start_clipboard_manager() {
        const fs::path config = root_ / "clipboard-manager";
        fs::create_directories(config / "parcellite");
        write_text(config / "parcellite" / "parcelliterc",
                   "[rc]\nuse_copy=true\nrestore_empty=true\nsave_history=false\n");
        return Session("/usr/bin/parcellite", {"-n"}, {{"XDG_CONFIG_HOME", config.string()}},
                       root_ / "clipboard-manager.err");
    }

    // A program is on the display once a top-level window of its class exists, mapped or not.
    static bool wait_for_window_class(const std::string& wanted, std::chrono::milliseconds limit) {
        Display* display = XOpenDisplay(nullptr);
        if (display == nullptr) return false;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        bool found = false;
        while (!found && std::chrono::steady_clock::now() < deadline) {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
                for (unsigned i = 0; i < count && !found; ++i) {
                    XClassHint hint{};
                    if (XGetClassHint(display, children[i], &hint) == 0) continue;
                    found = hint.res_class != nullptr && wanted == hint.res_class;
                    XFree(hint.res_name);
                    XFree(hint.res_class);
                }
                XFree(children);
            }
            if (!found) std::this_thread::sleep_for(50ms);
        }
        XCloseDisplay(display);
        return found;
    }

    // The program is up when the page has loaded its records (the hotkeys among them) and the
    // keyboard child runs; the local model, warmed at start, is waited for when it comes.
    bool wait_ready(std::chrono::milliseconds limit) {
        const bool up = log_.wait_for("Initial data load complete", limit) &&
                        log_.wait_for("Running in keyboard listener mode", limit);
        log_.wait_for("local transcription model ready", 20s);
        std::this_thread::sleep_for(1s);
        return up;
    }

    // Feeds the microphone in real time. Nobody may be recording (the program was just killed),
    // and a suspended pipe source reads nothing: what does not fit is dropped, never waited for.
    void feed_microphone(const std::string& audio, const std::atomic<bool>& stop) {
        const int fd = ::open(pulse_.mic_fifo().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return;
        auto next = std::chrono::steady_clock::now();
        for (std::size_t at = 0; at < audio.size() && !stop; at += 640) {
            const std::size_t n = std::min<std::size_t>(640, audio.size() - at);
            [[maybe_unused]] const ssize_t written = ::write(fd, audio.data() + at, n);
            next += 20ms;
            std::this_thread::sleep_until(next);
        }
        ::close(fd);
    }

    TempDir scratch_;
    fs::path root_ = scratch_.path();
    LogFile log_{root_ / "rarova.log"};
    PulseDaemon pulse_;
    std::string speech_;
};

struct Tally {
    int takes = 0, reached = 0, pasted = 0, pasted_twice = 0, stored_final = 0, stored_pending = 0,
        wav_only = 0, lost = 0;
    int clipboard_user = 0, clipboard_dictation = 0, clipboard_nothing = 0;
};

TEST_F(FaultRun, KillNineAtRandomMomentsOfDictations) {
    const int takes = env_int("QORDA_FAULT_TAKES", 50);
    std::mt19937 random(static_cast<unsigned>(env_int("QORDA_FAULT_SEED", 20261215)));

    Session field(kBuild / "tests" / "qorda-test-textfield", {}, {}, root_ / "field.err");
    ASSERT_TRUE(
        field.wait_for([](const std::string& l) { return l.find("\"ready\"") != std::string::npos; }, 30s));
    HardwareKeyboard keys;
    ASSERT_TRUE(keys.ok());
    Session clipboard_manager = start_clipboard_manager();
    ASSERT_TRUE(wait_for_window_class("Parcellite", 30s)) << read_text(root_ / "clipboard-manager.err");

    std::set<pid_t> harness = {field.pid(), clipboard_manager.pid()};
    for (const pid_t p : qorda::testing::child_processes()) harness.insert(p);  // the PulseAudio daemon

    auto field_text = [&] {
        field.send("text");
        auto line = field.wait_for([](const std::string& l) { return l.starts_with("{\"text\":"); }, 10s);
        return line.value_or("");
    };

    std::array<Tally, kStages> tally{};
    std::vector<std::string> faults;
    std::size_t known_rows = 0, known_finals = 0, known_unlisted = 0, known_worded = 0;
    Program program = start_program();
    log_.mark();
    ASSERT_TRUE(wait_ready(90s)) << read_text(log_.path());

    for (int take = 0; take < takes; ++take) {
        const Stage stage = static_cast<Stage>(take % kStages);
        Tally& t = tally[stage];
        ++t.takes;
        field.send("clear");
        field.wait_for([](const std::string& l) { return l.find("cleared") != std::string::npos; }, 10s);
        field.send("focus");
        ASSERT_TRUE(qorda::platform::clipboard::write_text(kUserText).has_value());
        std::this_thread::sleep_for(300ms);
        log_.mark();
        std::fprintf(stderr, "take %d: %s\n", take, kStageNames[stage]);

        // Hold the hotkey while the microphone says its words, framed by a little silence.
        std::string audio(9600, '\0');
        audio += speech_;
        audio += std::string(16000, '\0');
        std::atomic<bool> stop_feeding{false};
        keys.press("ControlLeft");
        keys.press("Space");
        std::thread feeder([&] { feed_microphone(audio, stop_feeding); });
        bool reached = false;
        const int spread = std::uniform_int_distribution<int>(0, kStageSpreadMs[stage])(random);
        if (stage == Recording) {
            reached = log_.wait_for(kStageMarks[stage], 10s);
            if (reached) std::this_thread::sleep_for(std::chrono::milliseconds(spread));
            program.kill9();
            stop_feeding = true;
            feeder.join();
            keys.release("Space");
            keys.release("ControlLeft");
        } else {
            feeder.join();
            keys.release("Space");
            keys.release("ControlLeft");
            reached = log_.wait_for(kStageMarks[stage], 30s);
            if (reached) std::this_thread::sleep_for(std::chrono::milliseconds(spread));
            program.kill9();
        }
        if (reached) ++t.reached;

        // Nothing the program started may live on.
        const auto left = fault::leftovers_after(harness, 10s);
        for (const pid_t p : left) {
            faults.push_back("take " + std::to_string(take) + " (" + kStageNames[stage] + "): left behind " +
                             fault::process_label(p));
            ::kill(p, SIGKILL);
            ::kill(-p, SIGKILL);
        }
        fault::leftovers_after(harness, 5s);

        // The database and every recording it names are whole.
        const auto db = fault::read_database(data_dir() / "qorda.db");
        if (db.integrity != "ok")
            faults.push_back("take " + std::to_string(take) + ": integrity " + db.integrity);
        for (const auto& row : db.rows)
            if (auto problem = fault::audio_problem(row); !problem.empty())
                faults.push_back("take " + std::to_string(take) + ": recording " + problem);

        // What the take became.
        const std::string text = field_text();
        const bool pasted = text.find(kDictated) != std::string::npos;
        // One take, one paste: a second copy of the words means the take was pasted again.
        const bool pasted_twice =
            pasted && text.find(kDictated, text.find(kDictated) + 1) != std::string::npos;
        if (pasted_twice)
            faults.push_back("take " + std::to_string(take) + " (" + kStageNames[stage] + "): pasted twice");
        // A new row is this take's: final once it holds a transcript, pending while it is empty.
        std::size_t finals = 0;
        for (const auto& row : db.rows)
            if (!row.transcript.empty()) ++finals;
        const bool stored_final = finals > known_finals;
        const bool stored_pending = !stored_final && db.rows.size() > known_rows;
        const auto unlisted = fault::unlisted_files(data_dir() / "transcription-audio", db.rows);
        const bool wav_only = !stored_final && !stored_pending && unlisted.recordings.size() > known_unlisted;
        known_unlisted = unlisted.recordings.size();
        // The words that reached the field are in the take's row: the row is written no later than the paste.
        const std::size_t worded = fault::rows_holding(db.rows, kDictated);
        if (pasted && worded <= known_worded)
            faults.push_back("take " + std::to_string(take) + " (" + kStageNames[stage] +
                             "): pasted, but no row holds the words");
        known_worded = worded;
        // A kill while the recording is saved leaves its temporary file; the next start removes it.
        const std::set<std::string> temporaries = unlisted.temporaries;
        known_rows = db.rows.size();
        known_finals = finals;
        if (pasted) ++t.pasted;
        if (pasted_twice) ++t.pasted_twice;
        if (stored_final) ++t.stored_final;
        if (stored_pending) ++t.stored_pending;
        if (wav_only) ++t.wav_only;
        if (!pasted && !stored_final && !stored_pending && !wav_only) ++t.lost;

        // The clipboard holds the user's text or the dictation, never nothing. The manager takes the
        // clipboard over at its next look after the owner's end: within half a second here, and the
        // bound leaves it room on a busy machine.
        auto clip = qorda::platform::clipboard::read_text();
        for (const auto until = std::chrono::steady_clock::now() + 40s;
             !clip && std::chrono::steady_clock::now() < until;
             clip = qorda::platform::clipboard::read_text())
            std::this_thread::sleep_for(100ms);
        if (clip && *clip == kUserText)
            ++t.clipboard_user;
        else if (clip && clip->find(kDictated) != std::string::npos)
            ++t.clipboard_dictation;
        else {
            ++t.clipboard_nothing;
            faults.push_back("take " + std::to_string(take) + " (" + kStageNames[stage] +
                             "): the clipboard holds nothing");
        }

        std::printf("take %2d %-13s reached=%d pasted=%d stored=%s clipboard=%s\n", take, kStageNames[stage],
                    reached, pasted,
                    stored_final     ? "final"
                    : stored_pending ? "pending"
                    : wav_only       ? "wav-only"
                                     : "no",
                    clip ? ("\"" + clip->substr(0, 30) + "\"").c_str() : "nothing");
        std::fflush(stdout);

        program = start_program();
        log_.mark();
        ASSERT_TRUE(wait_ready(90s)) << "take " << take << ": the program did not come back";
        for (const auto& temp : fault::unlisted_files(data_dir() / "transcription-audio", {}).temporaries)
            faults.push_back("take " + std::to_string(take) + ": temporary file survived the restart: " +
                             temp + (temporaries.contains(temp) ? "" : " (made after it)"));
    }
    program.kill9();
    fault::leftovers_after(harness, 10s);

    std::ostringstream table;
    table << "stage          takes reached pasted twice stored(final) stored(pending) wav-only lost | "
             "clipboard: user dictation nothing\n";
    for (int s = 0; s < kStages; ++s) {
        const Tally& t = tally[s];
        char line[256];
        std::snprintf(line, sizeof line, "%-14s %5d %7d %6d %5d %13d %15d %8d %4d | %15d %9d %7d\n",
                      kStageNames[s], t.takes, t.reached, t.pasted, t.pasted_twice, t.stored_final,
                      t.stored_pending, t.wav_only, t.lost, t.clipboard_user, t.clipboard_dictation,
                      t.clipboard_nothing);
        table << line;
    }
    std::printf("%s", table.str().c_str());
    for (const auto& f : faults) std::printf("fault: %s\n", f.c_str());
    if (const char* report = std::getenv("QORDA_FAULT_REPORT")) write_text(report, table.str());
    EXPECT_TRUE(faults.empty());
}

}  // namespace
