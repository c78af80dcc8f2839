// The keyboard supervisor through the probe, with the probe's scripted keyboard child: what the
// child's lines turn into as "keys_held", restarts, the combinations it forwards, and the
// connections it refuses. No display is needed.
#include "support/process.hpp"
#include "support/session.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using qorda::testing::Session;
using qorda::testing::TempDir;

namespace {

const fs::path kProbe = fs::path(QORDA_BINARY_DIR) / "qorda-probe";
const fs::path kApp = fs::path(QORDA_BINARY_DIR) / "Rarova";

bool is_keys_held(const std::string& line) { return line.starts_with(R"({"event":"keys_held")"); }

std::string keys_held(const std::string& keys) {
    return R"({"event":"keys_held","payload":{"keys":[)" + keys + "]}}";
}

class Supervisor {
public:
    explicit Supervisor(const std::vector<std::string>& script, const std::vector<std::string>& args = {})
        : written_(write_script(script)),
          session_(kProbe, args,
                   {{"HOME", (dir_ / "home").string()},
                    {"XDG_DATA_HOME", (dir_ / "home/.local/share").string()},
                    {"QORDA_PROBE_KEYBOARD_SCRIPT", (dir_ / "script.txt").string()},
                    {"QORDA_PROBE_KEYBOARD_RECORD", (dir_ / "record.txt").string()},
                    {"QORDA_DEBUG_KEYS", std::nullopt}},
                   dir_ / "err.txt") {}

    std::string call(const std::string& request) {
        session_.send(request);
        auto answer = session_.wait_for([](const std::string& l) { return !l.starts_with(R"({"event")"); });
        return answer.value_or("<no answer>");
    }
    // The "keys_held" events, in order, up to and including the `times`-th `last` (or all until
    // the deadline).
    std::vector<std::string> events_until(const std::string& last, int times = 1) {
        int seen = 0;
        for (const auto& l : session_.lines()) seen += l == last;
        if (seen < times)
            session_.wait_for([&](const std::string& l) { return l == last && ++seen >= times; });
        std::vector<std::string> out;
        for (const auto& l : session_.lines())
            if (is_keys_held(l)) out.push_back(l);
        return out;
    }
    // The record file's lines once `want` holds for them.
    std::vector<std::string> record_when(const std::function<bool(const std::vector<std::string>&)>& want) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::vector<std::string> lines;
        while (std::chrono::steady_clock::now() < deadline) {
            lines = qorda::testing::split_lines(qorda::testing::read_text(dir_ / "record.txt"));
            if (want(lines)) return lines;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return lines;
    }
    std::string err() { return qorda::testing::read_text(dir_ / "err.txt"); }
    Session& session() { return session_; }
    int finish() { return session_.finish(); }

private:
    bool write_script(const std::vector<std::string>& script) {
        fs::create_directories(dir_.path() / "home");
        std::string text;
        for (const auto& l : script) text += l + "\n";
        qorda::testing::write_text(dir_ / "script.txt", text);
        return true;
    }

    TempDir dir_;
    bool written_;
    Session session_;
};

int count_started(const std::vector<std::string>& lines) {
    int n = 0;
    for (const auto& l : lines) n += l.starts_with("started ");
    return n;
}

}  // namespace

TEST(KeyboardSupervisor, ChildLinesBecomeSortedHeldKeySets) {
    Supervisor s({
        R"({"kind":"Press","key_label":"ControlLeft","scan_code":29})",
        R"({"kind":"Press","key_label":"Space","scan_code":57})",
        R"({"kind":"Press","key_label":"Space","scan_code":57})",
        R"({"kind":"Release","key_label":"Space","scan_code":57})",
        R"({"kind":"Press","key_label":"KeyB","scan_code":0})",
        R"({"kind":"Press","key_label":"KeyC"})",
        R"({"kind":"Release","key_label":"KeyQ","raw_code":null,"scan_code":16})",
        "this is not JSON",
        R"({"key_label":"KeyD","scan_code":32})",
        R"({"scan_code":30,"kind":"Press","extra":true,"key_label":"KeyA","raw_code":65})",
        R"x({"kind":"Press","key_label":"Unknown(007)","scan_code":5})x",
        R"({"kind":"Press","key_label":"Ctrl","scan_code":29})",
        R"({"kind":"Press","key_label":"MetaLeft","scan_code":57435})",
    });
    EXPECT_EQ(s.call(R"({"cmd":"start_key_listener","args":{}})"), R"({"ok":null})");
    const std::string last = keys_held(R"x("ControlLeft","MetaLeft","Unknown(65)","Unknown(7)")x");
    const std::vector<std::string> want = {
        keys_held(R"("ControlLeft")"),
        keys_held(R"("ControlLeft","Space")"),
        keys_held(R"("ControlLeft")"),
        keys_held(R"x("ControlLeft","Unknown(65)")x"),
        keys_held(R"x("ControlLeft","Unknown(65)","Unknown(7)")x"),
        last,
    };
    EXPECT_EQ(s.events_until(last), want);
    // Stopping ends the connection (one empty set) and then the listener (another).
    EXPECT_EQ(s.call(R"({"cmd":"stop_key_listener","args":{}})"), R"({"ok":null})");
    EXPECT_EQ(s.finish(), 0);
    const std::vector<std::string> events = s.events_until("", 0);
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 1], keys_held(""));
    EXPECT_EQ(events[events.size() - 2], keys_held(""));
    const std::string err = s.err();
    EXPECT_NE(err.find("Malformed keyboard event payload: "), std::string::npos) << err;
    EXPECT_NE(err.find(": this is not JSON"), std::string::npos) << err;
    EXPECT_NE(err.find(R"(: {"key_label":"KeyD","scan_code":32})"), std::string::npos) << err;
    EXPECT_EQ(err.find("Ctrl\""), std::string::npos) << "an unknown label is ignored without a message";
}

TEST(KeyboardSupervisor, StopAndResetWithoutListenerEmitNothing) {
    Supervisor s({});
    EXPECT_EQ(s.call(R"({"cmd":"stop_key_listener","args":{}})"), R"({"ok":null})");
    EXPECT_EQ(s.call(R"({"cmd":"reset_key_listener_state","args":{}})"), R"({"ok":null})");
    EXPECT_EQ(s.finish(), 0);
    for (const auto& l : s.session().lines()) EXPECT_FALSE(is_keys_held(l)) << l;
}

TEST(KeyboardSupervisor, ResetClearsTheHeldKeysOfARunningListener) {
    Supervisor s({R"({"kind":"Press","key_label":"KeyA","scan_code":30})"});
    s.call(R"({"cmd":"start_key_listener","args":{}})");
    ASSERT_FALSE(s.events_until(keys_held(R"("KeyA")")).empty());
    EXPECT_EQ(s.call(R"({"cmd":"reset_key_listener_state","args":{}})"), R"({"ok":null})");
    const auto events = s.events_until(keys_held(""));
    EXPECT_EQ(events.back(), keys_held(""));
}

TEST(KeyboardSupervisor, CombinationsReachEveryChildAndAKilledChildIsReplaced) {
    Supervisor s({R"({"kind":"Press","key_label":"KeyA","scan_code":30})"});
    // Stored before any start, sent as the first child's first line.
    EXPECT_EQ(s.call(R"({"cmd":"sync_hotkey_combos","args":{"combos":[["ControlLeft","Space"]]}})"),
              R"({"ok":null})");
    s.call(R"({"cmd":"start_key_listener","args":{}})");
    auto record = s.record_when([](const auto& l) { return l.size() >= 2; });
    ASSERT_GE(record.size(), 2u);
    EXPECT_TRUE(record[0].starts_with("started "));
    EXPECT_EQ(record[1], R"([["ControlLeft","Space"]])");
    // An empty list goes to the running child as "[]".
    s.call(R"({"cmd":"sync_hotkey_combos","args":{"combos":[]}})");
    record = s.record_when([](const auto& l) { return l.size() >= 3; });
    ASSERT_GE(record.size(), 3u);
    EXPECT_EQ(record[2], "[]");

    // Killed from outside: the held set empties and a new child starts, without the empty list.
    ASSERT_FALSE(s.events_until(keys_held(R"("KeyA")")).empty());
    const pid_t first = std::stoi(record[0].substr(8));
    ASSERT_EQ(kill(first, SIGKILL), 0);
    record = s.record_when([](const auto& l) { return count_started(l) >= 2; });
    ASSERT_EQ(count_started(record), 2);
    EXPECT_TRUE(record.back().starts_with("started ")) << "nothing is sent to a new child for an empty list";
    const auto events = s.events_until(keys_held(""));
    const auto empty_at = std::find(events.begin(), events.end(), keys_held(""));
    EXPECT_NE(empty_at, events.end());
    s.call(R"({"cmd":"stop_key_listener","args":{}})");
}

TEST(KeyboardSupervisor, SecondStartReplacesTheChildAndItsPort) {
    Supervisor s({R"({"kind":"Press","key_label":"KeyA","scan_code":30})"});
    s.call(R"({"cmd":"start_key_listener","args":{}})");
    ASSERT_FALSE(s.events_until(keys_held(R"("KeyA")")).empty());
    EXPECT_EQ(s.call(R"({"cmd":"start_key_listener","args":{}})"), R"({"ok":null})");
    auto record = s.record_when([](const auto& l) { return count_started(l) >= 2; });
    ASSERT_EQ(count_started(record), 2);
    std::istringstream a(record.front()), b(record.back());
    std::string word;
    pid_t pid1, pid2;
    int port1, port2;
    a >> word >> pid1 >> port1;
    b >> word >> pid2 >> port2;
    EXPECT_NE(pid1, pid2);
    EXPECT_NE(port1, port2);
    EXPECT_NE(kill(pid1, 0), 0) << "the first child is gone";
    // Two empty sets: the old connection's end, then the stop; then the new child's KeyA.
    const auto events = s.events_until(keys_held(R"("KeyA")"), 2);
    std::vector<std::string> want = {keys_held(R"("KeyA")"), keys_held(""), keys_held(""),
                                     keys_held(R"("KeyA")")};
    EXPECT_EQ(events, want);
    s.call(R"({"cmd":"stop_key_listener","args":{}})");
}

// The read waits for the child's next line without a timer; a stop ends it even while another
// process still holds the connection open, and the stream's end and the stop each clear the keys.
TEST(KeyboardSupervisor, AStopEndsTheReadWhileTheStreamStaysOpen) {
    Supervisor s({R"({"kind":"Press","key_label":"KeyA","scan_code":30})", "#hold 30000"});
    s.call(R"({"cmd":"start_key_listener","args":{}})");
    ASSERT_FALSE(s.events_until(keys_held(R"("KeyA")")).empty());
    auto record = s.record_when([](const auto& l) {
        return std::ranges::any_of(l, [](const std::string& x) { return x.starts_with("holder "); });
    });
    pid_t holder = -1;
    for (const auto& l : record)
        if (l.starts_with("holder ")) holder = std::stoi(l.substr(7));
    ASSERT_GT(holder, 0);
    struct Reap {
        pid_t pid;
        ~Reap() { kill(pid, SIGKILL); }
    } reap{holder};
    EXPECT_EQ(s.call(R"({"cmd":"stop_key_listener","args":{}})"), R"({"ok":null})");
    EXPECT_EQ(kill(holder, 0), 0) << "the stop came while the connection was still open";
    const std::vector<std::string> want = {keys_held(R"("KeyA")"), keys_held(""), keys_held("")};
    EXPECT_EQ(s.events_until(keys_held(""), 2), want);
    EXPECT_EQ(s.finish(), 0);
}

// The program starts the child before the page asks for the listener. The page's start takes that
// child and its port over (one child only), and the combinations synced before the start reach it
// once, from the start; a stop before any start ends the prepared child.
TEST(KeyboardSupervisor, APreparedChildIsTakenOverByTheStart) {
    Supervisor s({R"({"kind":"Press","key_label":"KeyA","scan_code":30})"}, {"--prepare-key-listener"});
    auto record = s.record_when([](const auto& l) { return count_started(l) >= 1; });
    ASSERT_EQ(count_started(record), 1) << s.err();
    EXPECT_EQ(s.call(R"({"cmd":"sync_hotkey_combos","args":{"combos":[["ControlLeft","Space"]]}})"),
              R"({"ok":null})");
    EXPECT_EQ(s.call(R"({"cmd":"start_key_listener","args":{}})"), R"({"ok":null})");
    ASSERT_FALSE(s.events_until(keys_held(R"("KeyA")")).empty());
    s.call(R"({"cmd":"sync_hotkey_combos","args":{"combos":[]}})");
    record = s.record_when([](const auto& l) { return l.size() >= 3; });
    const std::vector<std::string> want = {record.at(0), R"([["ControlLeft","Space"]])", "[]"};
    EXPECT_EQ(record, want) << "one child, given the combinations once";
    s.call(R"({"cmd":"stop_key_listener","args":{}})");
}

// The page's first call is a stop (the permission is not known yet), then the start: the prepared
// child lives through the stop and is the one the start takes over.
TEST(KeyboardSupervisor, AStopBeforeTheFirstStartKeepsThePreparedChild) {
    Supervisor s({R"({"kind":"Press","key_label":"KeyA","scan_code":30})"}, {"--prepare-key-listener"});
    auto record = s.record_when([](const auto& l) { return count_started(l) >= 1; });
    ASSERT_EQ(count_started(record), 1) << s.err();
    const pid_t prepared = std::stoi(record[0].substr(8));
    EXPECT_EQ(s.call(R"({"cmd":"stop_key_listener","args":{}})"), R"({"ok":null})");
    EXPECT_EQ(kill(prepared, 0), 0) << "the prepared child still runs";
    s.call(R"({"cmd":"start_key_listener","args":{}})");
    ASSERT_FALSE(s.events_until(keys_held(R"("KeyA")")).empty());
    record = s.record_when([](const auto& l) { return !l.empty(); });
    EXPECT_EQ(count_started(record), 1);
    // A stop after the start ends it, as for any child.
    s.call(R"({"cmd":"stop_key_listener","args":{}})");
    EXPECT_NE(kill(prepared, 0), 0) << "the taken-over child is gone after the stop";
}

TEST(KeyboardSupervisor, ConnectionFromAnotherProcessIsRefusedUnread) {
    Supervisor s({R"({"kind":"Press","key_label":"KeyA","scan_code":30})", "#sleep 100000"});
    s.call(R"({"cmd":"start_key_listener","args":{}})");
    auto record = s.record_when([](const auto& l) { return !l.empty(); });
    ASSERT_FALSE(record.empty());
    std::istringstream in(record[0]);
    std::string word;
    int pid, port;
    in >> word >> pid >> port;
    // The child's key reached the page: its connection has been taken. Then knock from here.
    ASSERT_FALSE(s.events_until(keys_held(R"("KeyA")")).empty());
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const std::string line = R"({"kind":"Press","key_label":"KeyZ","scan_code":44})"
                             "\n";
    (void)!send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    // The supervisor reads one connection at a time; the child's stays open, so ours waits in the
    // queue until... it is never accepted while the child lives. Kill the child: the supervisor
    // then takes the next connection, ours, and must close it unread.
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    pollfd p{fd, POLLIN, 0};
    char buffer[16];
    ASSERT_EQ(poll(&p, 1, 20000), 1) << "the supervisor closes a foreign connection";
    // Closed with our line unread: an orderly end or a reset.
    EXPECT_LE(recv(fd, buffer, sizeof buffer, 0), 0);
    close(fd);
    s.call(R"({"cmd":"stop_key_listener","args":{}})");
    EXPECT_EQ(s.finish(), 0);
    for (const auto& l : s.session().lines()) EXPECT_EQ(l.find("KeyZ"), std::string::npos) << l;
    EXPECT_NE(s.err().find("refused a connection"), std::string::npos) << s.err();
}

TEST(KeyboardListenerChild, PortErrorsEndTheChildWithCodeOne) {
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {std::nullopt, "Keyboard listener process failed: QORDA_KEYBOARD_PORT env var missing"},
        {"70000", "Keyboard listener process failed: invalid QORDA_KEYBOARD_PORT: "},
        {"", "Keyboard listener process failed: invalid QORDA_KEYBOARD_PORT: "},
        {"-1", "Keyboard listener process failed: invalid QORDA_KEYBOARD_PORT: "},
    };
    for (const auto& [port, message] : cases) {
        auto r = qorda::testing::run_process(
            kApp, {}, {{"QORDA_KEYBOARD_LISTENER", "1"}, {"QORDA_KEYBOARD_PORT", port}},
            std::chrono::seconds(30));
        EXPECT_EQ(r.exit_code, 1) << port.value_or("unset");
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    }
}
