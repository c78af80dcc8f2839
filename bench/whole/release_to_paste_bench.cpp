// Release to paste, measured from outside: the real Rarova from a fresh HOME dictates "go forward
// ten meters" into the focused qorda-test-textfield, take after take, through the whole-program rig
// (tests/support/whole_program.hpp). Each take holds Ctrl+Space on the hardware-like keyboard while
// the pipe-source microphone is fed, releases it, and times from the moment the key-up is sent to
// the field's first text change (the field stamps it with CLOCK_MONOTONIC, the clock of
// steady_clock here). From each raw time it takes away what is not ours to cut:
//  - the local server's own recognition time, `durationMs` of its finalize answer, as the history
//    row keeps it (transcription_duration_ms);
//  - the fixed waits between the release and the paste: 20 ms before the page routes the text,
//    30 ms after the paste releases held modifiers, 50 ms after it writes the clipboard (the
//    paste keys' 20 ms hold comes after the field has the text).
// What remains is the overhead. With the log's millisecond stamps it also splits each take into
// stages: release, the page's stop, the finalize's start (once the recorder has answered), the
// finalize request and answer, the paste command, the field; and times, beside that path, the
// recorder stop with the context queries and the pending row's saved audio.
// Then the paste's floor: the bench pastes the same text into the same field itself, as many times,
// through the program's own paste code (the clipboard, the pauses, the XTest keys) in this bare
// process, with the program idle beside it: the part of "paste command -> field" that is the field's
// and the X server's own work, less the same fixed waits.
//
// Run it inside scripts/test-env (a display with a window manager, a private session bus):
//   bash scripts/test-env build/bench/qorda_release_to_paste_bench [--takes N] [--lead-in-ms MS]
//        [--log FILE] [--program PATH-TO-Rarova]
// --log keeps a copy of the program's log; --program runs another build instead (a baseline, run in
// turn with this one by hand), with the build's other programs beside it. Not part of the tests.
// The rig first: it brings in the gtest headers, which must come before the Xlib macros.
#include "support/whole_program.hpp"

#include "order_statistics.hpp"
#include "platform/text_insertion.hpp"
#include "programs_beside.hpp"
#include "support/hardware_keys.hpp"

#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using qorda::testing::WholeProgram;

namespace {

// The fixed waits of the stop sequence and the paste, taken away from each raw time.
constexpr double kRoutePauseMs = 20;
constexpr double kModifierPauseMs = 30;
constexpr double kClipboardSettleMs = 50;
constexpr double kFixedMs = kRoutePauseMs + kModifierPauseMs + kClipboardSettleMs;

// The log lines that open each stage after the release, in the order they come.
struct Stage {
    const char* name;
    const char* mark;
};
constexpr std::array<Stage, 6> kStages = {{
    {"page stop", "] stopRecording entered"},
    {"finalizing", "] Finalizing transcription session"},
    {"finalize request", "] finalize request for session"},
    {"finalize answer", "] finalize response received"},
    {"post-processing", "] Post-processing transcript"},
    {"paste command", "] attempting to inject text"},
}};
// Lines of work beside the path, each timed from the stage it starts at (an index into kStages).
struct Beside {
    Stage stage;
    std::size_t from;
};
constexpr std::array<Beside, 2> kBeside = {{
    // The stop's five answers together; the finalize only waits for the recorder's.
    {{"recorder stop + queries", "] stopRecording completed in "}, 0},
    // The pending row's audio, saved while the server recognizes.
    {{"audio saved", "] Pre-saved audio for "}, 1},
}};

struct Take {
    double raw_ms = 0;
    double recognition_ms = 0;
    double overhead_ms = 0;
    // Milliseconds after the release at which each stage's line was logged; none when missing.
    std::array<std::optional<double>, kStages.size()> stage_ms{};
    std::array<std::optional<double>, kBeside.size()> beside_ms{};
};

// Milliseconds since local midnight, as the log's "[HH:MM:SS.mmm]" stamp counts them.
double wall_ms_of_day(std::chrono::system_clock::time_point t) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    const std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    localtime_r(&secs, &local);
    return ((local.tm_hour * 60.0 + local.tm_min) * 60.0 + local.tm_sec) * 1000.0 + double(ms % 1000);
}

// The stamp of a log line "[date][HH:MM:SS.mmm][level][target] message" in milliseconds of the day.
std::optional<double> line_ms_of_day(std::string_view line) {
    if (line.size() < 26 || line[0] != '[' || line[12] != '[' || line[25] != ']') return std::nullopt;
    const std::string_view t = line.substr(13, 12);
    auto num = [&](std::size_t at, std::size_t n) { return std::atoi(std::string(t.substr(at, n)).c_str()); };
    return ((num(0, 2) * 60.0 + num(3, 2)) * 60.0 + num(6, 2)) * 1000.0 + num(9, 3);
}

// The milliseconds after the release of the first line holding `mark` in the log written since byte
// `from`.
std::optional<double> mark_ms(const std::string& log, std::size_t from, double release_ms_of_day,
                              const char* mark) {
    const std::size_t found = log.find(mark, from);
    if (found == std::string::npos) return std::nullopt;
    const std::size_t start = log.rfind('\n', found);
    const std::size_t line_start = start == std::string::npos || start < from ? from : start + 1;
    const auto ms = line_ms_of_day(std::string_view(log).substr(line_start, found - line_start + 1));
    if (!ms) return std::nullopt;
    double d = *ms - release_ms_of_day;
    if (d < -43'200'000) d += 86'400'000;  // past midnight
    return d;
}

// The stage times of the log written since byte `from`, relative to the release.
void read_stages(const std::string& log, std::size_t from, double release_ms_of_day, Take& take) {
    for (std::size_t s = 0; s < kStages.size(); ++s)
        take.stage_ms[s] = mark_ms(log, from, release_ms_of_day, kStages[s].mark);
    for (std::size_t b = 0; b < kBeside.size(); ++b)
        take.beside_ms[b] = mark_ms(log, from, release_ms_of_day, kBeside[b].stage.mark);
}

void print_row(const char* name, const std::vector<double>& v) {
    if (v.empty()) {
        std::printf("  %-44s (no samples)\n", name);
        return;
    }
    std::printf("  %-44s p50 %7.1f ms  p99 %7.1f ms  min %7.1f  max %7.1f  (n=%zu)\n", name,
                qorda::bench::percentile(v, 50), qorda::bench::percentile(v, 99),
                *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()), v.size());
}

// The newest history row's recognition time, once `rows` rows with a transcript exist.
std::optional<double> recognition_ms(const WholeProgram& program, std::size_t rows) {
    std::optional<double> found;
    qorda::testing::eventually(
        [&] {
            auto db =
                qorda::db::Connection::open(program.data_dir() / "qorda.db", qorda::db::OpenMode::ReadOnly);
            if (!db) return false;
            auto all = db->fetch_all(
                "SELECT transcription_duration_ms FROM transcriptions WHERE transcript <> '' "
                "ORDER BY timestamp DESC");
            if (!all || all->size() < rows) return false;
            auto ms = (*all)[0].optional_integer("transcription_duration_ms");
            if (!ms || !*ms) return false;
            found = static_cast<double>(**ms);
            return true;
        },
        10s);
    return found;
}

// The field's first non-empty text change stamped after `after`, as a steady_clock time.
std::optional<Clock::time_point> wait_paste(WholeProgram& program, Clock::time_point after) {
    const auto deadline = Clock::now() + 30s;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        auto line = program.field().wait_for(
            [](const std::string& l) {
                return l.starts_with(R"({"changed":)") && !l.starts_with(R"({"changed":0,)");
            },
            left);
        if (!line) return std::nullopt;
        const auto at = line->find(R"("monotonicNs":)");
        if (at == std::string::npos) continue;
        const long long ns = std::atoll(line->c_str() + at + 14);
        const Clock::time_point stamp{std::chrono::nanoseconds(ns)};
        if (stamp >= after) return stamp;
    }
}

}  // namespace

int main(int argc, char** argv) {
    int takes = 50;
    int lead_in_ms = 500;
    std::string keep_log;
    std::string program_path;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view a = argv[i];
        if (a == "--takes") takes = std::atoi(argv[i + 1]);
        if (a == "--lead-in-ms") lead_in_ms = std::atoi(argv[i + 1]);
        if (a == "--log") keep_log = argv[i + 1];
        if (a == "--program") program_path = argv[i + 1];
    }
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "no DISPLAY: run it inside scripts/test-env\n");
        return 1;
    }
    if (!program_path.empty() && !qorda::bench::has_programs_beside(program_path)) return 1;
    signal(SIGPIPE, SIG_IGN);

    WholeProgram program;
    if (!program_path.empty()) program.set_executable(program_path);
    if (!program.pulse().ready()) {
        std::fprintf(stderr, "the PulseAudio test daemon did not start\n");
        return 1;
    }
    program.start();
    if (!program.wait_ready()) {
        std::fprintf(stderr, "the program never armed its hotkey\n%s\n",
                     qorda::testing::read_text(program.output_path()).c_str());
        return 1;
    }
    program.field();
    qorda::testing::HardwareKeyboard keyboard;
    if (!keyboard.ok()) {
        std::fprintf(stderr, "no keyboard device on this display\n");
        return 1;
    }
    const std::string audio = qorda::testing::go_forward_audio();
    const auto lead_in = std::chrono::milliseconds(lead_in_ms);
    const auto length = lead_in + std::chrono::milliseconds(audio.size() / 32);

    std::vector<Take> done;
    int failures = 0;
    for (int n = 1; n <= takes && failures < 5; ++n) {
        program.clear_field();
        program.hold_field_focus();
        const std::size_t log_from = program.log().size();
        program.wait_takes_closed(static_cast<std::size_t>(n - 1));

        keyboard.press("ControlLeft");
        keyboard.press("Space");
        const bool fed = program.feed_take(audio, length, static_cast<std::size_t>(n), {}, lead_in);
        const auto released = Clock::now();
        const auto released_wall = std::chrono::system_clock::now();
        keyboard.release("Space");
        keyboard.release("ControlLeft");
        if (!fed) {
            std::fprintf(stderr, "take %d: the recording never started\n", n);
            ++failures;
            break;
        }
        const auto pasted = wait_paste(program, released);
        const auto recognition = recognition_ms(program, static_cast<std::size_t>(n));
        if (!pasted || !recognition) {
            std::fprintf(stderr, "take %d: %s\n", n,
                         !pasted ? "nothing pasted" : "no recognition time stored");
            ++failures;
            continue;
        }
        Take take;
        take.raw_ms = std::chrono::duration<double, std::milli>(*pasted - released).count();
        take.recognition_ms = *recognition;
        take.overhead_ms = take.raw_ms - take.recognition_ms - kFixedMs;
        // The paste's log lines come shortly after the field has the text; give them a moment.
        std::this_thread::sleep_for(300ms);
        read_stages(program.log(), log_from, wall_ms_of_day(released_wall), take);
        std::printf("take %2d: raw %7.1f ms  recognition %5.0f ms  overhead %7.1f ms  text \"%s\"\n", n,
                    take.raw_ms, take.recognition_ms, take.overhead_ms, program.field_text().c_str());
        std::fflush(stdout);
        done.push_back(take);
        // The clipboard comes back 800 ms after the paste; the next take starts after it.
        std::this_thread::sleep_for(900ms);
    }
    if (!keep_log.empty()) qorda::testing::write_text(keep_log, program.log());

    // The paste's floor, timed from the call as the stage is from its log line.
    std::vector<double> floor;
    for (std::size_t n = 0; n < done.size(); ++n) {
        program.clear_field();
        program.hold_field_focus();
        const auto called = Clock::now();
        const auto injected = qorda::platform::input::inject_text(
            qorda::platform::input::system_insertion_backend(), "go forward ten meters ", std::nullopt);
        const auto pasted = injected ? wait_paste(program, called) : std::nullopt;
        if (!pasted) {
            std::fprintf(stderr, "floor paste %zu: %s\n", n + 1,
                         injected ? "nothing pasted" : injected.error().c_str());
            continue;
        }
        floor.push_back(std::chrono::duration<double, std::milli>(*pasted - called).count() -
                        kModifierPauseMs - kClipboardSettleMs);
        // As after a take: the clipboard comes back first.
        std::this_thread::sleep_for(900ms);
    }

    std::vector<double> raw, recognition, overhead;
    for (const Take& t : done) {
        raw.push_back(t.raw_ms);
        recognition.push_back(t.recognition_ms);
        overhead.push_back(t.overhead_ms);
    }
    std::printf("\n%zu of %d takes; fixed waits taken away: %.0f ms\n", done.size(), takes, kFixedMs);
    print_row("release -> field (raw)", raw);
    print_row("server recognition", recognition);
    print_row("overhead", overhead);
    // The finalize exchange beyond the server's own recognition: the HTTP request through the shell.
    std::vector<double> exchange;
    for (const Take& t : done)
        if (t.stage_ms[2] && t.stage_ms[3])
            exchange.push_back(*t.stage_ms[3] - *t.stage_ms[2] - t.recognition_ms);
    print_row("finalize exchange less recognition", exchange);

    // Each stage from the previous one's line (the first from the release, the last to the field).
    std::printf("stages (log stamps, 1 ms resolution; from the line before):\n");
    const char* previous = "release";
    for (std::size_t s = 0; s <= kStages.size(); ++s) {
        std::vector<double> v;
        for (const Take& t : done) {
            const std::optional<double> from = s == 0 ? std::optional<double>(0.0) : t.stage_ms[s - 1];
            const std::optional<double> to =
                s == kStages.size() ? std::optional<double>(t.raw_ms) : t.stage_ms[s];
            if (from && to) v.push_back(*to - *from);
        }
        const std::string name =
            std::string(previous) + " -> " + (s == kStages.size() ? "field" : kStages[s].name);
        print_row(name.c_str(), v);
        if (s < kStages.size()) previous = kStages[s].name;
    }
    for (std::size_t b = 0; b < kBeside.size(); ++b) {
        std::vector<double> v;
        for (const Take& t : done)
            if (t.stage_ms[kBeside[b].from] && t.beside_ms[b])
                v.push_back(*t.beside_ms[b] - *t.stage_ms[kBeside[b].from]);
        const std::string name = std::string(kStages[kBeside[b].from].name) + " -> " + kBeside[b].stage.name +
                                 " (beside the path)";
        print_row(name.c_str(), v);
    }
    std::vector<double> paste_stage;
    for (const Take& t : done)
        if (t.stage_ms[kStages.size() - 1])
            paste_stage.push_back(t.raw_ms - *t.stage_ms[kStages.size() - 1] - kModifierPauseMs -
                                  kClipboardSettleMs);
    std::printf("the paste beside its floor, less its fixed waits (%.0f ms):\n",
                kModifierPauseMs + kClipboardSettleMs);
    print_row("paste command -> field", paste_stage);
    print_row("the bench's own paste -> field (floor)", floor);
    return done.size() == static_cast<std::size_t>(takes) ? 0 : 1;
}
