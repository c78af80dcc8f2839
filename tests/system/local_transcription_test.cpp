// Local transcription supervision: the rules as tables, then the commands through qorda-probe
// against the real server and against fake servers that misbehave on purpose.
#include "system/local_transcription.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <future>
#include <regex>

#include "platform/child_process.hpp"
#include "platform/kill_on_close.hpp"
#include "support/probe_session.hpp"
#include "support/process.hpp"

using namespace qorda;
namespace qt = qorda::testing;
using namespace qorda::local_transcription;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const fs::path kFakeDir = fs::path(QORDA_BINARY_DIR) / "tests" / "fake-sidecar";

// GoogleTest has a current test only while one runs, so this must not be called from a static
// initialiser.
std::string test_name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

// The test's name is part of the path, so tests don't share a directory. Leftovers of an earlier
// run are removed first, because callers count the files they find. Asking twice for the same name
// within one test would wipe the first directory.
fs::path fresh_dir(const std::string& name) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("lt-" + test_name() + "-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Finds the first `"key":digits` in the line. A `null` value or a missing key gives nullopt, so a
// test can tell "no port" from a number. The key goes into the pattern as it is, so it must hold
// no regex characters.
std::optional<long long> json_number(const std::string& line, const std::string& key) {
    const std::regex re("\"" + key + "\":([0-9]+)");
    std::smatch m;
    if (!std::regex_search(line, m, re)) return std::nullopt;
    return std::stoll(m[1]);
}

// Each file's name is read as a pid, so the directory may hold nothing else: `stoi` throws on a
// name that doesn't start with a number. The order of the result is unspecified.
std::vector<pid_t> recorded_pids(const fs::path& dir) {
    std::vector<pid_t> pids;
    for (const auto& e : fs::directory_iterator(dir)) pids.push_back(std::stoi(e.path().filename().string()));
    return pids;
}

// Short waits, so the failure paths take a second or two instead of fifteen.
qt::ProbeEnv fake_env(const std::string& behaviour, const fs::path& pid_dir) {
    // Callers may replace single entries before they use the map, as the slow-health test does
    // with the health timeout. The pid directory lets a test find the processes even when the
    // start itself fails and answers no pid.
    return {{"QORDA_LOCAL_TRANSCRIPTION_SIDECAR_DIR", kFakeDir.string()},
            {"QORDA_LOCAL_TRANSCRIPTION_PORT_TIMEOUT_MS", "1500"},
            {"QORDA_LOCAL_TRANSCRIPTION_HEALTH_TIMEOUT_MS", "1500"},
            {"QORDA_LOCAL_TRANSCRIPTION_HEALTH_RETRY_MS", "20"},
            {"QORDA_FAKE_SIDECAR", behaviour},
            {"QORDA_FAKE_SIDECAR_PID_DIR", pid_dir.string()}};
}

// The mode is put between the quotes without escaping, so it must not hold a quote, a backslash or
// a control character. The same goes for the two helpers below.
std::string start(const char* mode) {
    return std::string(R"({"cmd":"local_transcription_ensure_started","args":{"mode":")") + mode + "\"}}";
}
std::string stop(const char* mode) {
    return std::string(R"({"cmd":"local_transcription_stop","args":{"mode":")") + mode + "\"}}";
}
std::string status(const char* mode) {
    return std::string(R"({"cmd":"local_transcription_status","args":{"mode":")") + mode + "\"}}";
}

}  // namespace

TEST(LocalTranscriptionRules, ModeIsTrimmedAndLowerCasedAndAnUnknownOneQuotedAsSent) {
    struct Case {
        const char* text;
        std::optional<LocalTranscriptionMode> mode;
    };
    // White space is trimmed at both ends, the no-break and the ideographic space included. A
    // space inside is kept, so "g pu" stays unknown.
    const Case cases[] = {{"cpu", LocalTranscriptionMode::Cpu},
                          {" GPU ", LocalTranscriptionMode::Gpu},
                          {"Cpu\t\n", LocalTranscriptionMode::Cpu},
                          {"\u00a0gpu\u3000", LocalTranscriptionMode::Gpu},
                          {"vulkan", std::nullopt},
                          {"", std::nullopt},
                          {"g pu", std::nullopt},
                          {" tpu ", std::nullopt}};
    for (const auto& c : cases) {
        auto parsed = parse_local_transcription_mode(c.text);
        if (c.mode) {
            // The fallback is Cpu, so for a Cpu case this line would pass even if parsing had
            // failed. The `has_value` check after it closes that gap.
            EXPECT_EQ(parsed.value_or(LocalTranscriptionMode::Cpu), *c.mode) << c.text;
            EXPECT_TRUE(parsed.has_value()) << c.text;
        } else {
            // The message carries the text before trimming and lower-casing: " tpu " is quoted
            // with both its spaces.
            EXPECT_EQ((parsed ? std::string() : parsed.error()),
                      std::string("Unknown local transcription mode '") + c.text + "'");
        }
    }
    EXPECT_EQ(sidecar_label(LocalTranscriptionMode::Gpu), "local-sidecar:gpu");
}

TEST(LocalTranscriptionRules, BoundPortLine) {
    struct Case {
        const char* line;
        std::optional<std::uint16_t> port;
    };
    // A leading space and a single plus sign are allowed. Zero is refused, and 65536 and
    // 4294967296 lie just past the 16-bit and 32-bit ranges, so a number too large must be refused
    // and not cut down. The key must match in case as well.
    const Case cases[] = {
        {"CORE_TRANSCRIPTION_BOUND_PORT= +8080", 8080},
        {"CORE_TRANSCRIPTION_BOUND_PORT=1", 1},
        {"CORE_TRANSCRIPTION_BOUND_PORT=65535", 65535},
        {"CORE_TRANSCRIPTION_BOUND_PORT=0", std::nullopt},
        {"CORE_TRANSCRIPTION_BOUND_PORT=65536", std::nullopt},
        {"CORE_TRANSCRIPTION_BOUND_PORT=-1", std::nullopt},
        {"CORE_TRANSCRIPTION_BOUND_PORT=++1", std::nullopt},
        {"CORE_TRANSCRIPTION_BOUND_PORT=80a", std::nullopt},
        {"CORE_TRANSCRIPTION_BOUND_PORT=4294967296", std::nullopt},
        {"CORE_TRANSCRIPTION_BOUND_PORT=", std::nullopt},
        {"core_transcription_bound_port=8080", std::nullopt},
        {"PORT=8080", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_bound_port_line(c.line), c.port) << c.line;
}

TEST(LocalTranscriptionRules, StatusWritesEveryKeyInOrderWithNullsWhenNotRunning) {
    // The empty braces stand for no process, which turns port, base URL and pid into nulls
    // together. The keys are still written, so a reader of the JSON finds the same shape in both
    // states.
    EXPECT_EQ(json::serialize_local_transcription_status(
                  build_local_transcription_status(LocalTranscriptionMode::Gpu, {})),
              R"({"mode":"gpu","running":false,"port":null,"baseUrl":null,"pid":null})");
    EXPECT_EQ(json::serialize_local_transcription_status(build_local_transcription_status(
                  LocalTranscriptionMode::Cpu, SidecarProcessInfo{4242, 8080})),
              R"({"mode":"cpu","running":true,"port":8080,"baseUrl":"http://127.0.0.1:8080","pid":4242})");
}

TEST(LocalTranscriptionRules, SidecarEnvironment) {
    // The value is copied because the pointer from `getenv` may not survive the `setenv` below. An
    // unset variable and an empty one both become "", and both are restored as unset.
    const std::string saved_data = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    ::setenv("XDG_DATA_HOME", "/tmp/qorda data", 1);
    // The models directory follows `XDG_DATA_HOME`, so these calls must come after it is set. The
    // space in the path shows that it is passed on unquoted.
    auto cpu = configure_sidecar_environment(LocalTranscriptionMode::Cpu);
    auto gpu = configure_sidecar_environment(LocalTranscriptionMode::Gpu);
    // Port 0 asks the system for any free port, which is why the server has to report the one it
    // got in a bound-port line.
    const std::vector<std::pair<std::string, std::string>> expected_cpu = {
        {"CORE_TRANSCRIPTION_HOST", "127.0.0.1"},
        {"CORE_TRANSCRIPTION_PORT", "0"},
        {"CORE_TRANSCRIPTION_MODELS_DIR", "/tmp/qorda data/com.qorda.desktop/transcription-models"}};
    // On an error the fallback is an empty list, so the test fails with a readable difference and
    // goes on to restore the environment.
    EXPECT_EQ(cpu.value_or(decltype(expected_cpu){}), expected_cpu);
    // The gpu list is the cpu list plus one entry at its end. Vectors are compared, so the order
    // counts too.
    auto expected_gpu = expected_cpu;
    expected_gpu.emplace_back("GGML_VK_DISABLE_COOPMAT", "1");
    EXPECT_EQ(gpu.value_or(decltype(expected_gpu){}), expected_gpu);
    ::setenv("XDG_DATA_HOME", "/tmp/not-utf8-\xff", 1);
    // The byte 0xFF never occurs in valid UTF-8, so this directory can't be passed on as text and
    // the whole call must fail.
    auto bad = configure_sidecar_environment(LocalTranscriptionMode::Cpu);
    EXPECT_EQ(bad ? std::string() : bad.error(), "The transcription models directory is not valid UTF-8");
    if (saved_data.empty())
        ::unsetenv("XDG_DATA_HOME");
    else
        ::setenv("XDG_DATA_HOME", saved_data.c_str(), 1);
}

TEST(LocalTranscriptionRules, LanAddressIsNeverLoopbackOrUnspecified) {
    const auto address = detect_lan_ipv4_address();
    // A machine without a network has no such address, and that is no failure of the rule.
    if (!address) GTEST_SKIP() << "no route out of this machine";
    EXPECT_FALSE(address->starts_with("127.")) << *address;
    EXPECT_NE(*address, "0.0.0.0");
    // The pattern checks only the shape of four dotted numbers, not that each is at most 255.
    EXPECT_TRUE(std::regex_match(*address, std::regex(R"(\d+\.\d+\.\d+\.\d+)"))) << *address;
}

TEST(KillOnClose, DescendantsAreToldFromOtherProcesses) {
    platform::SpawnOptions o;
    // The shell starts `sleep` in the background, prints its pid and waits. The wait keeps the
    // shell alive as the parent, so `sleep` is a true grandchild of this process.
    o.argv = {"sh", "-c", "sleep 60 & echo $!; wait"};
    auto child = platform::Child::spawn(o);
    ASSERT_TRUE(child.has_value()) << child.error();
    auto out = (*child)->take_stdout();
    char buffer[32] = {};
    // The read blocks until the shell has printed the pid, so the grandchild exists from here on.
    // One byte is held back, which leaves a terminating zero for `atoi`.
    ASSERT_GT(::read(out.get(), buffer, sizeof buffer - 1), 0);
    const pid_t grandchild = std::atoi(buffer);
    EXPECT_TRUE(platform::is_own_descendant((*child)->pid()));
    EXPECT_TRUE(platform::is_own_descendant(grandchild));
    // A process is not its own descendant. With the parent and pid 1 below, this keeps anything
    // above the program in the process tree from being taken for a child.
    EXPECT_FALSE(platform::is_own_descendant(::getpid()));
    EXPECT_FALSE(platform::is_own_descendant(::getppid()));
    EXPECT_FALSE(platform::is_own_descendant(1));
    EXPECT_TRUE(platform::process_start_time(grandchild).has_value());
    (void)(*child)->kill();
    (void)(*child)->wait();
    // Only the shell is killed by name, yet its child must end as well. Left alone, the `sleep 60`
    // would outlast the ten seconds allowed here.
    EXPECT_TRUE(qt::ends_within(grandchild, 10s));
}

TEST(LocalTranscriptionProbe, RealServerStartsOnceAnswersTheSamePidAndStops) {
    qt::ProbeSession probe({}, {}, qt::ProbeStderr::Capture);
    // The mode is cleaned up before it is answered: " GPU " comes back as "gpu". Asking for the
    // status starts nothing.
    EXPECT_EQ(probe.call(status(" GPU ")),
              R"({"ok":{"mode":"gpu","running":false,"port":null,"baseUrl":null,"pid":null}})");
    const std::string first = probe.call(start("cpu"));
    const auto port = json_number(first, "port");
    const auto pid = json_number(first, "pid");
    ASSERT_TRUE(port && pid) << first;
    // Port and pid differ from run to run, so they are read from the answer and the whole text is
    // rebuilt around them. This still pins the key order and ties the base URL to the same port.
    EXPECT_EQ(first, "{\"ok\":{\"mode\":\"cpu\",\"running\":true,\"port\":" + std::to_string(*port) +
                         ",\"baseUrl\":\"http://127.0.0.1:" + std::to_string(*port) +
                         "\",\"pid\":" + std::to_string(*pid) + "}}");
    EXPECT_EQ(probe.call(start("cpu")), first) << "a running server is answered, not started again";
    EXPECT_EQ(probe.call(status("CPU")), first);

    const std::string gpu = probe.call(start(" GPU "));
    EXPECT_TRUE(gpu.starts_with(R"({"ok":{"mode":"gpu","running":true,"port":)")) << gpu;
    // Both servers run at once, one for each mode, so they can't share a port.
    EXPECT_NE(json_number(gpu, "port"), port);
    EXPECT_EQ(probe.call(start("tpu")), R"({"err":"Unknown local transcription mode 'tpu'"})");
    EXPECT_EQ(probe.call(stop("vulkan")), R"({"err":"Unknown local transcription mode 'vulkan'"})");

    EXPECT_EQ(probe.call(stop("cpu")), R"({"ok":null})");
    // The stop's answer says nothing about the process, so its end is checked by the pid saved
    // before.
    EXPECT_TRUE(qt::ends_within(static_cast<pid_t>(*pid), 10s));
    EXPECT_EQ(probe.call(status("cpu")),
              R"({"ok":{"mode":"cpu","running":false,"port":null,"baseUrl":null,"pid":null}})");
    EXPECT_EQ(probe.call(stop("cpu")), R"({"ok":null})") << "stopping what does not run";
    // Pid 1 is no descendant of the program, yet the caller gets the plain answer and no error.
    EXPECT_EQ(probe.call(R"({"cmd":"tie_process_to_app_lifetime","args":{"pid":1}})"), R"({"ok":null})");
    EXPECT_EQ(probe.call(R"({"cmd":"tie_process_to_app_lifetime","args":{"pid":4194305}})"),
              R"({"ok":null})");
    // Our own kill of the server is not a crash.
    EXPECT_EQ(probe.standard_error().find("Sidecar exited"), std::string::npos);
}

TEST(LocalTranscriptionProbe, FakeSidecarFailuresGiveTheirTextAndLeaveNothingRunning) {
    struct Case {
        const char* behaviour;
        const char* mode;
        std::string error;
    };
    // The text tells the stage that failed: "readiness" means no usable port line came, "health"
    // means the port was known but no acceptable health answer followed. A server that exits by
    // itself is reported with its exit code and not as a timeout.
    const std::vector<Case> cases = {
        {"no-port", "cpu", "Timed out waiting for local-sidecar:cpu readiness"},
        {"bad-port", "cpu", "Timed out waiting for local-sidecar:cpu readiness"},
        {"stderr-port", "cpu", "Timed out waiting for local-sidecar:cpu readiness"},
        {"wrong-mode", "gpu", "Timed out waiting for local-sidecar:gpu health"},
        {"wrong-status", "gpu", "Timed out waiting for local-sidecar:gpu health"},
        {"stall", "cpu", "Timed out waiting for local-sidecar:cpu health"},
        {"exit-early", "cpu", "Sidecar exited (code=3, signal=unknown)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        // Each case has its own directory and its own probe, so the count below covers this one
        // start.
        const fs::path pids = fresh_dir(std::string(c.behaviour) + "-pids");
        qt::ProbeSession probe(fake_env(c.behaviour, pids), {}, qt::ProbeStderr::Capture);
        EXPECT_EQ(probe.call(start(c.mode)), "{\"err\":\"" + c.error + "\"}");
        // A failed start must leave no half-started entry behind, or the status would go on naming
        // a port that nobody serves.
        EXPECT_EQ(probe.call(status(c.mode)),
                  std::string(R"({"ok":{"mode":")") + c.mode +
                      R"(","running":false,"port":null,"baseUrl":null,"pid":null}})");
        const auto spawned = recorded_pids(pids);
        // Exactly one process was spawned, so a start that fails is not quietly tried again.
        EXPECT_EQ(spawned.size(), 1u);
        for (const pid_t pid : spawned) EXPECT_TRUE(qt::ends_within(pid, 10s)) << pid;
        if (std::string_view(c.behaviour) == "bad-port") {
            // The refused port lines must still show up in the log, where they explain the
            // timeout.
            const std::string err = probe.standard_error();
            for (const char* line :
                 {"stdout: CORE_TRANSCRIPTION_BOUND_PORT=0", "stdout: CORE_TRANSCRIPTION_BOUND_PORT=65536",
                  "stdout: CORE_TRANSCRIPTION_BOUND_PORT=-1", "stdout: core_transcription_bound_port=8080"})
                EXPECT_NE(err.find(line), std::string::npos) << line;
        }
        if (std::string_view(c.behaviour) == "stderr-port") {
            EXPECT_NE(probe.standard_error().find("[local-sidecar:cpu:"), std::string::npos)
                << "its stderr is logged";
        }
    }

    // The directory exists but is empty, so the start fails before anything is spawned. Only the
    // beginning of the message is compared.
    qt::ProbeSession missing({{"QORDA_LOCAL_TRANSCRIPTION_SIDECAR_DIR", fresh_dir("empty").string()}});
    const std::string answer = missing.call(start("gpu"));
    EXPECT_TRUE(answer.starts_with(R"({"err":"Failed to resolve the gpu sidecar: )")) << answer;
}

TEST(LocalTranscriptionSupervisor, StatusReadsNotRunningWhileAStartWaitsForHealth) {
    // In this process: the probe answers one request at a time, so it cannot ask during a start.
    const fs::path pids = fresh_dir("pids");
    auto env = fake_env("slow-health", pids);
    // The directory is made but the file "open" is not. The server's health is held back until the
    // test creates that file.
    const fs::path gate = fresh_dir("gate") / "open";
    env.insert_or_assign("QORDA_FAKE_SIDECAR_HEALTH_GATE", gate.string());
    // The short timeout of `fake_env` could end the start before the checks below are done, so it
    // is replaced by 30 seconds.
    env.insert_or_assign("QORDA_LOCAL_TRANSCRIPTION_HEALTH_TIMEOUT_MS", "30000");
    // The supervisor runs in this process and reads this process's environment. It is set before
    // the thread exists because changing it while another thread reads it is a data race.
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v->c_str(), 1);
    // The starter writes this and the test reads it only after `answered` is ready, which orders
    // the two accesses without a lock.
    std::optional<std::expected<LocalTranscriptionStatus, std::string>> started;
    // The server is spawned with the parent-death signal, which follows the spawning thread: the
    // starter lives until the checks are done, as the program's pool threads do.
    std::promise<void> answered, checked;
    std::thread starter([&, done = checked.get_future()] {
        started = local_transcription_ensure_started(LocalTranscriptionMode::Cpu);
        answered.set_value();
        done.wait();
    });
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // A new file in the pid directory is the sign that the server was spawned. The deadline keeps
    // a failed start from hanging the test.
    while (fs::is_empty(pids) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    // Only a server that was spawned and is waiting for its health shows what the status says then.
    EXPECT_FALSE(fs::is_empty(pids)) << "the server was never spawned";
    // The status must answer without waiting for the start. If it blocked, the gate would stay
    // shut, because it is opened only after this line, and both would hang until the health
    // timeout.
    EXPECT_EQ(local_transcription_status(LocalTranscriptionMode::Cpu),
              build_local_transcription_status(LocalTranscriptionMode::Cpu, std::nullopt));
    // Creating the file opens the gate. The temporary stream is closed at the end of the
    // statement, so the file is complete by then.
    std::ofstream(gate).put('\n');
    answered.get_future().wait();
    for (const auto& [k, v] : env) ::unsetenv(k.c_str());
    const bool ok = started && started->has_value();
    // The checks in this stretch are EXPECT and not ASSERT on purpose: an early return would
    // destroy a thread that is still joinable, and that ends the whole test program.
    EXPECT_TRUE(ok) << (started ? started->error() : "no answer");
    if (ok) {
        EXPECT_TRUE((*started)->running);
        EXPECT_EQ(local_transcription_status(LocalTranscriptionMode::Cpu), **started);
    }
    // The stop comes before the starter is released. Otherwise the end of that thread could kill
    // the server first, and the stop would have nothing left to prove.
    EXPECT_TRUE(local_transcription_stop(LocalTranscriptionMode::Cpu).has_value());
    checked.set_value();
    starter.join();
    for (const pid_t pid : recorded_pids(pids)) EXPECT_TRUE(qt::ends_within(pid, 10s)) << pid;
}

TEST(LocalTranscriptionProbe, AServerThatDiesReadsAsNotRunningAndTheNextStartSpawnsANewOne) {
    const fs::path pids = fresh_dir("pids");
    qt::ProbeSession probe(fake_env("healthy", pids), {}, qt::ProbeStderr::Capture);
    const std::string started = probe.call(start("cpu"));
    const auto pid = json_number(started, "pid");
    ASSERT_TRUE(pid) << started;
    ::kill(static_cast<pid_t>(*pid), SIGKILL);
    // The process is gone here, but the program may not have noticed yet, so the status is polled
    // next.
    ASSERT_TRUE(qt::ends_within(static_cast<pid_t>(*pid), 10s));
    std::string after;
    // At most 500 tries with 20 ms between them, about ten seconds of waiting. The loop only
    // waits, and the exact answer is checked after it.
    for (int i = 0; i < 500; ++i) {
        after = probe.call(status("cpu"));
        if (after.find("\"running\":false") != std::string::npos) break;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(after, R"({"ok":{"mode":"cpu","running":false,"port":null,"baseUrl":null,"pid":null}})");
    const std::string again = probe.call(start("cpu"));
    EXPECT_TRUE(again.starts_with(R"({"ok":{"mode":"cpu","running":true)")) << again;
    // A different pid shows that the dead server's entry was dropped and not answered again.
    EXPECT_NE(json_number(again, "pid"), pid) << "a new server";
    // A process killed by a signal has no exit code, so the code is "unknown" and the signal is 9.
    // The early exit above gives the reverse, code 3 and an unknown signal.
    EXPECT_NE(probe.standard_error().find("[local-sidecar:cpu] Sidecar exited (code=unknown, signal=9)"),
              std::string::npos);
}

TEST(LocalTranscriptionProbe, KillNineOfTheProgramOrANormalExitLeavesNoChildAlive) {
    // The two endings take different paths: after kill -9 the program can't run any clean-up of
    // its own, while on a normal exit it can.
    for (const bool kill_nine : {true, false}) {
        SCOPED_TRACE(kill_nine ? "kill -9" : "normal exit");
        const fs::path pids = fresh_dir(kill_nine ? "pids-kill" : "pids-exit");
        // The fake also starts a grandchild in its group: only the watchdog's group kill reaches it.
        auto env = fake_env("healthy", pids);
        env.insert_or_assign("QORDA_FAKE_SIDECAR_GRANDCHILD", "1");
        qt::ProbeSession probe(env);
        EXPECT_TRUE(probe.call(start("cpu")).starts_with(R"({"ok":{"mode":"cpu","running":true)"));
        EXPECT_TRUE(probe.call(start("gpu")).starts_with(R"({"ok":{"mode":"gpu","running":true)"));
        const auto children = recorded_pids(pids);
        // Two modes with two processes each make four. A smaller count would let the checks below
        // pass without having looked at every process.
        ASSERT_EQ(children.size(), 4u) << "two servers and their grandchildren";
        // All four must be alive before the program ends, or their absence afterwards would prove
        // nothing.
        for (const pid_t pid : children) EXPECT_FALSE(qt::process_ended(pid)) << pid;
        if (kill_nine) {
            probe.kill_nine();
        } else {
            EXPECT_TRUE(probe.finish());
        }
        // The clock starts once the ending has been asked for, so the printed time covers only
        // what the children needed after it.
        const auto ended_at = std::chrono::steady_clock::now();
        // The processes are awaited one after another, each with its own 20 seconds.
        for (const pid_t pid : children) EXPECT_TRUE(qt::ends_within(pid, 20s)) << pid;
        // Typically a few milliseconds; the assertion above only bounds it generously.
        std::cout << "children ended "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                           ended_at)
                         .count()
                  << " ms after the probe\n";
    }
}
