// Test harness: the whole program as a user lives it. The real build/Rarova from a fresh HOME on
// a display of its own (Xvfb with openbox), a PulseAudio test daemon whose pipe-source microphone
// is fed a recording while the hotkey is held, a focused GTK text field (qorda-test-textfield), and
// hardware-like keys (qorda-test-keys). Everything it starts is killed and reaped when the object
// goes.
//
// Needs scripts/test-env (a private session bus) around the test. The display is the object's
// own: on the shared one other tests map windows that take the focus in the middle of a take (seen
// in the parallel suite: a paste landed in another test's window), and would share its clipboard
// and the Ctrl+Space grab. It is this process's DISPLAY from the object's construction on. Whole
// programs of one test run still take turns.
#pragma once

#include "db/sqlite.hpp"
#include "platform/private_display.hpp"
#include "support/process.hpp"
#include "support/pulse_daemon.hpp"
#include "support/session.hpp"
#include "utils/png_encode.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qorda::testing {

namespace wp_detail {

inline const std::filesystem::path& binary_dir() {
    static const std::filesystem::path dir = QORDA_BINARY_DIR;
    return dir;
}

inline std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace wp_detail

// Polls `done` every 50 ms until it holds or `limit` passes.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// The recording the microphone plays: pocketsphinx's "go forward ten meters", 16 kHz s16le mono.
inline std::string go_forward_audio() { return read_text("/usr/share/pocketsphinx/test/data/goforward.raw"); }

class WholeProgram {
public:
    // `pulse` sets up the test daemon (the microphone's description, its format).
    explicit WholeProgram(PulseDaemonOptions pulse = {}) : pulse_(std::move(pulse)) {
        for (const char* d : {"home", "data", "config", "cache", "state", "run"})
            std::filesystem::create_directories(root() / d);
        std::filesystem::permissions(root() / "run", std::filesystem::perms::owner_all);
    }
    ~WholeProgram() {
        stop();
        field_.reset();
    }
    WholeProgram(const WholeProgram&) = delete;
    WholeProgram& operator=(const WholeProgram&) = delete;

    [[nodiscard]] const std::filesystem::path& root() const { return dir_.path(); }
    [[nodiscard]] std::filesystem::path data_dir() const { return root() / "data" / "com.qorda.desktop"; }
    [[nodiscard]] std::filesystem::path log_path() const { return data_dir() / "logs" / "qorda.log"; }
    [[nodiscard]] std::filesystem::path output_path() const { return root() / "rarova.out"; }
    [[nodiscard]] PulseDaemon& pulse() { return pulse_; }
    // The display came up with its window manager.
    [[nodiscard]] bool display_ready() const { return display_.ok(); }
    [[nodiscard]] pid_t pid() const { return pid_; }

    // The program's environment: this HOME and its XDG folders, the test daemon; the rest (the
    // display, the session bus, the fake service URLs) as the test runs.
    [[nodiscard]] std::map<std::string, std::optional<std::string>> environment() const {
        std::map<std::string, std::optional<std::string>> env = {
            {"HOME", (root() / "home").string()},
            {"XDG_DATA_HOME", (root() / "data").string()},
            {"XDG_CONFIG_HOME", (root() / "config").string()},
            {"XDG_CACHE_HOME", (root() / "cache").string()},
            {"XDG_STATE_HOME", (root() / "state").string()},
            {"XDG_RUNTIME_DIR", (root() / "run").string()},
            {"PULSE_SERVER", pulse_.server()},
            // The keyboard child says on standard error when its grabs are set.
            {"QORDA_DEBUG_KEYS", "1"},
        };
        for (const auto& [k, v] : extra_env_) env[k] = v;
        return env;
    }
    void set_env(const std::string& key, std::optional<std::string> value) {
        extra_env_[key] = std::move(value);
    }

    // The executable started: build/Rarova unless a test runs a copy of it (which an update replaces).
    [[nodiscard]] std::filesystem::path executable() const {
        return executable_.empty() ? wp_detail::binary_dir() / "Rarova" : executable_;
    }
    void set_executable(std::filesystem::path path) { executable_ = std::move(path); }

    // Starts the program (its output to rarova.out, appended across restarts).
    void start() {
        stop();
        const ExecLine line(executable(), {}, environment());
        const std::filesystem::path out = output_path();
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            const int null_fd = open("/dev/null", O_RDONLY);
            dup2(null_fd, 0);
            dup2(fd, 1);
            dup2(fd, 2);
            line.exec();
        }
        setpgid(pid_, pid_);
    }

    // Ends the program as a user's quit would (SIGTERM), SIGKILL after 15 s; reaped.
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        if (!ends_within(pid_, std::chrono::seconds(15))) kill(-pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        kill(-pid_, SIGKILL);
        pid_ = -1;
    }

    // Stops and starts again as a user's quit and launch would. The output and the agent API's file go
    // first: they tell when a start is armed (`wait_ready`), and the old ones would say so at once. The
    // log begins anew by the start-up rotation, so its counts (`wait_takes_closed`, `feed_take`) start
    // again from the first take.
    void restart() {
        stop();
        std::filesystem::remove(output_path());
        std::filesystem::remove(data_dir() / "agent-api.json");
        start();
    }

    // kill -9 of the program alone, as a crash: its children are left to their own lifetime ties.
    void kill9() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    [[nodiscard]] std::string log() const { return read_text(log_path()); }
    [[nodiscard]] bool log_has(const std::string& needle) const {
        return log().find(needle) != std::string::npos;
    }
    // Occurrences of `needle` in the log.
    [[nodiscard]] std::size_t log_count(const std::string& needle) const {
        const std::string text = log();
        std::size_t n = 0;
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
            ++n;
        return n;
    }
    // Waits until the log holds `needle` `times` times.
    bool wait_log(const std::string& needle, std::chrono::milliseconds limit, std::size_t times = 1) const {
        return eventually([&] { return log_count(needle) >= times; }, limit);
    }

    // Armed: the keyboard child holds its grabs and the page has synced the dictation combination.
    // Ready also waits for the overlays' pages, which load once the hotkey is armed, so that a test
    // starts from a program at rest rather than beside their start on the one web process.
    bool wait_ready(std::chrono::milliseconds limit = std::chrono::seconds(90)) const {
        return eventually(
                   [&] {
                       const std::string out = read_text(output_path());
                       bool armed = false;
                       for (auto at = out.find("Grabs set for "); at != std::string::npos && !armed;
                            at = out.find("Grabs set for ", at + 1))
                           armed = out[at + 14] >= '1' && out[at + 14] <= '9';
                       return armed &&
                              out.find("The late page of pill-overlay listens") != std::string::npos &&
                              out.find("The late page of toast-overlay listens") != std::string::npos;
                   },
                   limit) &&
               std::filesystem::exists(data_dir() / "agent-api.json");
    }

    // The focused text field, opened once.
    Session& field() {
        if (!field_) {
            field_ = std::make_unique<Session>(wp_detail::binary_dir() / "tests" / "qorda-test-textfield",
                                               std::vector<std::string>{"Qorda-test"},
                                               std::map<std::string, std::optional<std::string>>{},
                                               root() / "field.err");
            field_->wait_for([](const std::string& l) { return l == R"({"ready":true})"; });
        }
        return *field_;
    }
    std::string field_text() {
        Session& f = field();
        f.send("text");
        auto line = f.wait_for([](const std::string& l) { return l.starts_with(R"({"text":)"); },
                               std::chrono::seconds(5));
        return line ? line->substr(9, line->size() - 11) : "<none>";
    }
    void clear_field() {
        field().send("clear");
        field().wait_for([](const std::string& l) { return l == R"({"cleared":true})"; },
                         std::chrono::seconds(5));
    }
    // The clipboard, as the field's application copies to it and reads it.
    bool set_clipboard(const std::string& text) {
        field().send("copy " + text);
        return field()
            .wait_for([](const std::string& l) { return l == R"({"copied":true})"; }, std::chrono::seconds(5))
            .has_value();
    }
    std::optional<std::string> clipboard() {
        field().send("clipboard");
        auto line = field().wait_for([](const std::string& l) { return l.starts_with(R"({"clipboard":)"); },
                                     std::chrono::seconds(10));
        if (!line || !line->starts_with(R"({"clipboard":")")) return std::nullopt;
        return line->substr(14, line->size() - 16);
    }
    // Until the field says it holds the focus (asked again while it does not).
    bool hold_field_focus() { return keep_focus(field()); }
    // Polls until the field's text is not empty (or `limit`); the last text read.
    std::string wait_field_text(std::chrono::milliseconds limit) {
        std::string text;
        eventually(
            [&] {
                text = field_text();
                return !text.empty() && text != "<none>";
            },
            limit);
        return text;
    }

    // Presses or releases keys from the hardware-like test device ("+ControlLeft", "-Space", "@ms").
    static bool keys(const std::vector<std::string>& steps) {
        return run_process(wp_detail::binary_dir() / "tests" / "qorda-test-keys", steps, {},
                           std::chrono::seconds(30))
                   .exit_code == 0;
    }

    // Plays `audio` (16 kHz s16le mono) into the microphone at the pace of a real one, then silence
    // until `length` is reached; returns once all of it was fed.
    bool play(const std::string& audio, std::chrono::milliseconds length) {
        std::string bytes = audio;
        const std::size_t want = static_cast<std::size_t>(length.count()) * 32;
        if (bytes.size() < want) bytes.append(want - bytes.size(), '\0');
        return pulse_.feed_paced({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, 320,
                                 std::chrono::milliseconds(10));
    }

    // One dictation by the hotkey: Ctrl+Space pressed; once the recorder has opened the microphone
    // (the "n"-th time), `lead_in` of silence and then `audio`, padded with silence to `length` in
    // all; Ctrl+Space released when it has all been fed. The lead-in stands for the moment a user
    // waits for the start chime: what is fed before the capture stream runs is lost, as it would
    // be at a real microphone. `on_recording` runs while the recording is under way.
    bool dictate_by_hotkey(const std::string& audio, std::chrono::milliseconds length, std::size_t n,
                           const std::function<void()>& on_recording = {},
                           std::chrono::milliseconds lead_in = std::chrono::milliseconds(500)) {
        if (!wait_takes_closed(n - 1)) return false;
        if (!keys({"+ControlLeft", "+Space"})) return false;
        const bool fed = feed_take(audio, length, n, on_recording, lead_in);
        keys({"-Space", "-ControlLeft"});
        return fed;
    }

    // Waits until `takes` takes have closed: each ends by resetting the key listener twice (as it
    // aborts and as its stop returns). A combination pressed before those resets is forgotten with
    // them, so the next take's keys wait for them, as a user's next press comes after the paste.
    bool wait_takes_closed(std::size_t takes,
                           std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
        return wait_log("Key listener state reset", limit, 2 * takes);
    }

    // The feeding half of a take, for takes started by other means (a pill click).
    bool feed_take(const std::string& audio, std::chrono::milliseconds length, std::size_t n,
                   const std::function<void()>& on_recording = {},
                   std::chrono::milliseconds lead_in = std::chrono::milliseconds(500)) {
        if (!wait_log("Starting recording", std::chrono::seconds(20), n) ||
            !wait_log("input device '", std::chrono::seconds(20), n))
            return false;
        std::thread side;
        if (on_recording) side = std::thread(on_recording);
        const bool fed =
            play(std::string(static_cast<std::size_t>(lead_in.count()) * 32, '\0') + audio, length);
        if (side.joinable()) side.join();
        return fed;
    }

    // The agent API's answer to `method path` with the token of "agent-api.json": status and body.
    struct HttpAnswer {
        int status = 0;
        std::string body;
    };
    HttpAnswer agent_api(const std::string& method, const std::string& path,
                         const std::string& body = {}) const {
        const std::string file = read_text(data_dir() / "agent-api.json");
        auto field_of = [&](const std::string& key) -> std::string {
            const auto at = file.find("\"" + key + "\":");
            if (at == std::string::npos) return {};
            auto from = at + key.size() + 3;
            if (file[from] == '"') {
                const auto end = file.find('"', from + 1);
                return file.substr(from + 1, end - from - 1);
            }
            const auto end = file.find_first_of(",}", from);
            return file.substr(from, end - from);
        };
        std::vector<std::string> args = {"-s",
                                         "-m",
                                         "20",
                                         "-o",
                                         (root() / "curl.body").string(),
                                         "-w",
                                         "%{http_code}",
                                         "-X",
                                         method,
                                         "-H",
                                         "Authorization: Bearer " + field_of("token")};
        if (!body.empty()) {
            args.insert(args.end(), {"-H", "Content-Type: application/json", "--data-binary", body});
        }
        args.push_back("http://127.0.0.1:" + field_of("port") + path);
        std::filesystem::remove(root() / "curl.body");
        const auto result = run_process("/usr/bin/curl", args, {}, std::chrono::seconds(30));
        HttpAnswer answer;
        answer.status = std::atoi(result.out.c_str());
        answer.body = read_text(root() / "curl.body");
        return answer;
    }

    // The history rows, newest first: id, transcript, raw transcript, audio path, audio length.
    struct HistoryRow {
        std::string id, transcript;
        std::optional<std::string> raw_transcript, audio_path;
        std::int64_t audio_duration_ms = 0;
    };
    [[nodiscard]] std::vector<HistoryRow> history() const {
        std::vector<HistoryRow> out;
        auto db = db::Connection::open(data_dir() / "qorda.db", db::OpenMode::ReadOnly);
        if (!db) return out;
        auto rows = db->fetch_all(
            "SELECT id, transcript, raw_transcript, audio_path, audio_duration_ms FROM transcriptions "
            "ORDER BY timestamp DESC");
        if (!rows) return out;
        for (const auto& r : *rows) {
            HistoryRow h;
            h.id = r.text("id").value_or("");
            h.transcript = r.optional_text("transcript").value_or(std::nullopt).value_or("");
            h.raw_transcript = r.optional_text("raw_transcript").value_or(std::nullopt);
            h.audio_path = r.optional_text("audio_path").value_or(std::nullopt);
            h.audio_duration_ms = r.optional_integer("audio_duration_ms").value_or(std::nullopt).value_or(0);
            out.push_back(std::move(h));
        }
        return out;
    }

    // Top-level windows of the program whose title is `title`, by xdotool.
    [[nodiscard]] std::vector<unsigned long> windows(const std::string& title,
                                                     bool visible_only = true) const {
        std::vector<std::string> args = {"search", "--all"};
        if (visible_only) args.push_back("--onlyvisible");
        args.insert(args.end(),
                    {"--pid", std::to_string(pid_), "--name", title.empty() ? "" : "^" + title + "$"});
        const auto result = run_process("/usr/bin/xdotool", args, {}, std::chrono::seconds(10));
        std::vector<unsigned long> ids;
        for (const auto& l : split_lines(result.out))
            if (!l.empty()) ids.push_back(std::stoul(l));
        return ids;
    }

    // The first visible window of the program of exactly this size (the pill is 256x96), or 0.
    [[nodiscard]] unsigned long window_of_size(int width, int height) const {
        Display* display = XOpenDisplay(nullptr);
        if (display == nullptr) return 0;
        unsigned long found = 0;
        for (unsigned long id : windows("")) {
            XWindowAttributes attrs{};
            if (XGetWindowAttributes(display, id, &attrs) != 0 && attrs.width == width &&
                attrs.height == height) {
                found = id;
                break;
            }
        }
        XCloseDisplay(display);
        return found;
    }

    // The pill's phases in the order the page set them ("overlay_phase" lines of the log).
    [[nodiscard]] std::vector<std::string> phases() const {
        std::vector<std::string> out;
        for (const auto& line : split_lines(log())) {
            const auto at = line.find("] overlay_phase ");
            if (at != std::string::npos) out.push_back(line.substr(at + 16));
        }
        return out;
    }

private:
    // One whole program at a time in a test run (keyed by the run's display, read before the private
    // one replaces it): several at once would slow each other's recogniser past the takes' waits.
    struct RunLock {
        int fd = -1;
        RunLock() {
            const char* display = std::getenv("DISPLAY");
            const std::string path =
                "/tmp/qorda-whole-program-" + std::string(display ? display : "none") + ".lock";
            fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd >= 0) flock(fd, LOCK_EX);
        }
        ~RunLock() {
            if (fd >= 0) close(fd);
        }
        RunLock(const RunLock&) = delete;
        RunLock& operator=(const RunLock&) = delete;
    };
    // First the lock, then the display, so both go last: after the program and the field.
    RunLock lock_;
    PrivateDisplay display_{"1920x1080x24", PrivateDisplay::WindowManager::Openbox};
    TempDir dir_;
    PulseDaemon pulse_;
    std::map<std::string, std::optional<std::string>> extra_env_;
    std::filesystem::path executable_;
    pid_t pid_ = -1;
    std::unique_ptr<Session> field_;
};

// What the screen shows: rows of RGBA pixels, opaque.
struct ScreenImage {
    unsigned width = 0, height = 0;
    std::string rgba;
    [[nodiscard]] const std::uint8_t* pixel(unsigned x, unsigned y) const {
        return reinterpret_cast<const std::uint8_t*>(rgba.data()) +
               (static_cast<std::size_t>(y) * width + x) * 4;
    }
};

// The whole screen (or `window`'s area of it) through XGetImage; empty when it failed.
inline std::optional<ScreenImage> capture(unsigned long window = 0) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return std::nullopt;
    Window root = DefaultRootWindow(display);
    int x = 0, y = 0;
    unsigned width = 0, height = 0;
    XWindowAttributes attrs{};
    XGetWindowAttributes(display, root, &attrs);
    width = static_cast<unsigned>(attrs.width);
    height = static_cast<unsigned>(attrs.height);
    if (window != 0) {
        XWindowAttributes w{};
        Window child = 0;
        if (XGetWindowAttributes(display, window, &w) != 0 &&
            XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child) != 0) {
            width = static_cast<unsigned>(w.width);
            height = static_cast<unsigned>(w.height);
            x = std::max(0, x);
            y = std::max(0, y);
            width = std::min(width, static_cast<unsigned>(attrs.width - x));
            height = std::min(height, static_cast<unsigned>(attrs.height - y));
        }
    }
    XImage* image = XGetImage(display, root, x, y, width, height, AllPlanes, ZPixmap);
    std::optional<ScreenImage> out;
    if (image != nullptr) {
        out.emplace();
        out->width = width;
        out->height = height;
        out->rgba.assign(static_cast<std::size_t>(width) * height * 4, '\0');
        for (unsigned row = 0; row < height; ++row)
            for (unsigned col = 0; col < width; ++col) {
                const unsigned long p = XGetPixel(image, static_cast<int>(col), static_cast<int>(row));
                char* px = out->rgba.data() + (static_cast<std::size_t>(row) * width + col) * 4;
                px[0] = static_cast<char>((p >> 16) & 0xff);
                px[1] = static_cast<char>((p >> 8) & 0xff);
                px[2] = static_cast<char>(p & 0xff);
                px[3] = static_cast<char>(0xff);
            }
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return out;
}

// A PNG of the whole screen (or of `window`'s area) through XGetImage; false when it failed.
inline bool screenshot(const std::filesystem::path& png, unsigned long window = 0) {
    const auto image = capture(window);
    if (!image) return false;
    auto encoded =
        png::encode_rgba(image->width, image->height,
                         {reinterpret_cast<const std::uint8_t*>(image->rgba.data()), image->rgba.size()});
    if (!encoded) return false;
    std::filesystem::create_directories(png.parent_path());
    write_text(png, *encoded);
    return true;
}

// The main window ("Rarova" on screen), once it shows: the keyboard child arms the hotkeys while the
// page is still starting, so a run that is ready may not show its window yet. 0 when none shows within
// the limit.
inline unsigned long main_window(const WholeProgram& program,
                                 std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    unsigned long found = 0;
    eventually(
        [&] {
            const auto mains = program.windows("Rarova");
            found = mains.size() == 1 ? mains[0] : 0;
            return found != 0;
        },
        limit);
    return found;
}

// Opens a page of the main window as a user does, by a click on its entry of the side navigation, and
// waits until the page's heading (right of the navigation) has changed. The entries stand 52 px apart
// from y = 91 in the order below; "Settings" sits 41 px above the window's bottom edge.
inline bool open_page(const WholeProgram& program, const std::string& entry,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    static const std::vector<std::string> kEntries = {"Home", "History",    "Transcription", "Translation",
                                                      "Tone", "Vocabulary", "Chats"};
    const unsigned long main = main_window(program);
    if (main == 0) return false;
    const auto heading = [&] {
        std::string out;
        if (auto image = capture(main); image && image->width > 600 && image->height > 140)
            for (unsigned y = 60; y < 140; ++y)
                out.append(reinterpret_cast<const char*>(image->pixel(260, y)), (image->width - 260) * 4);
        return out;
    };
    const auto image = capture(main);
    if (!image) return false;
    int y = 0;
    if (entry == "Settings") {
        y = static_cast<int>(image->height) - 41;
    } else {
        const auto at = std::find(kEntries.begin(), kEntries.end(), entry);
        if (at == kEntries.end()) return false;
        y = 91 + 52 * static_cast<int>(at - kEntries.begin());
    }
    // The page draws after the window maps: wait a little for something to stand where the heading goes
    // (more than one colour); a page without a heading there is taken as it is.
    std::string before;
    eventually(
        [&] {
            before = heading();
            if (before.size() < 8) return false;
            for (std::size_t i = 4; i < before.size(); i += 4)
                if (before.compare(i, 4, before, 0, 4) != 0) return true;
            return false;
        },
        std::min(limit, std::chrono::milliseconds(5000)));
    if (before.empty()) return false;
    // A click that lands while the page is busy (a take just closed, a dialog easing out) can go
    // unanswered, so the entry is clicked again while the heading stays; choosing it twice is harmless.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool changed = false;
    while (!changed && std::chrono::steady_clock::now() < deadline) {
        const auto click = run_process(
            "/usr/bin/xdotool",
            {"mousemove", "--window", std::to_string(main), "100", std::to_string(y), "click", "1"}, {},
            std::chrono::seconds(10));
        if (click.exit_code != 0) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        changed = eventually(
            [&] {
                const std::string now = heading();
                return !now.empty() && now != before;
            },
            std::clamp(left, std::chrono::milliseconds(0), std::chrono::milliseconds(5000)));
    }
    // The navigation's own transition, so a picture taken next shows the page at rest.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return changed;
}

}  // namespace qorda::testing
