// Hotkey and paste latency on the running display (run it inside scripts/test-env):
//  - KeyPressToKeysHeld: from a hardware-like key press (XTest through the server's own keyboard
//    device) to the "keys_held" line of the probe, through the real keyboard child and supervisor;
//  - PasteToText: from the `paste` request to the text being in a focused GTK text field, minus the
//    paste's own fixed waits before the V press lands (30 ms after the modifier release, 50 ms after
//    the clipboard write; the gesture's 20 ms come after the press that pastes).
#include "support/hardware_keys.hpp"
#include "support/session.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <thread>

namespace fs = std::filesystem;
using qorda::testing::Session;
using Clock = std::chrono::steady_clock;

namespace {

const fs::path kProbe = fs::path(QORDA_BINARY_DIR) / "qorda-probe";
const fs::path kField = fs::path(QORDA_BINARY_DIR) / "tests" / "qorda-test-textfield";

fs::path scratch() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("qorda-keys-bench-" + std::to_string(getpid()));
        fs::create_directories(d / "home");
        return d;
    }();
    return dir;
}

std::unique_ptr<Session> probe() {
    return std::make_unique<Session>(kProbe, std::vector<std::string>{},
                                     std::map<std::string, std::optional<std::string>>{
                                         {"HOME", (scratch() / "home").string()},
                                         {"XDG_DATA_HOME", (scratch() / "home/.local/share").string()}},
                                     scratch() / "probe.err");
}

std::string call(Session& s, const std::string& request) {
    s.send(request);
    return s.wait_for([](const std::string& l) { return !l.starts_with(R"({"event")"); }).value_or("");
}

void KeyPressToKeysHeld(benchmark::State& state) {
    auto p = probe();
    call(*p, R"({"cmd":"start_key_listener","args":{}})");
    qorda::testing::HardwareKeyboard keys;
    if (!keys.ok()) {
        state.SkipWithError("no display keyboard");
        return;
    }
    const std::string pressed = R"({"event":"keys_held","payload":{"keys":["F1"]}})";
    const std::string released = R"({"event":"keys_held","payload":{"keys":[]}})";
    // Until the child is connected, presses go unheard.
    for (int i = 0; i < 100; ++i) {
        keys.press("F1");
        keys.release("F1");
        if (p->wait_for([&](const std::string& l) { return l == released; }, std::chrono::milliseconds(200)))
            break;
    }
    // Late answers of the warm-up presses must not pass for the first measured ones.
    while (p->next_line(std::chrono::milliseconds(300))) {
    }
    for (auto _ : state) {
        const auto start = Clock::now();
        keys.press("F1");
        if (!p->wait_for([&](const std::string& l) { return l == pressed; }, std::chrono::seconds(5))) {
            state.SkipWithError("no keys_held");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        keys.release("F1");
        p->wait_for([&](const std::string& l) { return l == released; }, std::chrono::seconds(5));
    }
    call(*p, R"({"cmd":"stop_key_listener","args":{}})");
}
BENCHMARK(KeyPressToKeysHeld)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

void PasteToText(benchmark::State& state) {
    Session field(kField, {"Qorda-bench"}, {}, scratch() / "field.err");
    if (!field.wait_for([](const std::string& l) { return l == R"({"ready":true})"; })) {
        state.SkipWithError("field never focused");
        return;
    }
    auto p = probe();
    constexpr double kFixedWaits = 0.080;
    for (auto _ : state) {
        field.send("clear");
        field.wait_for([](const std::string& l) { return l == R"({"cleared":true})"; });
        const auto start = Clock::now();
        p->send(R"({"cmd":"paste","args":{"text":"hello bench"}})");
        bool arrived = false;
        while (!arrived && Clock::now() - start < std::chrono::seconds(10)) {
            field.send("text");
            auto line = field.wait_for([](const std::string& l) { return l.starts_with(R"({"text":)"); });
            arrived = line && *line == R"({"text":"hello bench"})";
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        p->wait_for([](const std::string& l) { return l == R"({"ok":null})"; });
        if (!arrived) {
            state.SkipWithError("text never arrived");
            break;
        }
        state.SetIterationTime(elapsed - kFixedWaits);
        // Let the clipboard restore (800 ms) pass, so each paste starts alone.
        std::this_thread::sleep_for(std::chrono::milliseconds(900));
    }
}
BENCHMARK(PasteToText)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
