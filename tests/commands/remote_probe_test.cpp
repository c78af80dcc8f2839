// Remote dictation through qorda-probe: two probes with host names of their own (host-a receives,
// host-b sends) pairing and delivering over 127.0.0.1, a raw-socket client (tests/support/
// fake_remote.py) speaking to the receiver line by line, and fake receivers the sender meets.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "../support/probe_session.hpp"
#include "../support/process.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using qorda::testing::ProbeEnv;
using qorda::testing::ProbeSession;
using qorda::testing::ProbeStderr;

// Both ids are compared with what the probes report, so a given host name has to produce the same
// id on each run. kHostAId is also sent as the receiver id in pairing and delivery requests.
constexpr const char* kHostAId = "device-c151e392ca52d573";
constexpr const char* kHostBId = "device-86947d14af56749f";

const std::string kFakeRemote = std::string(QORDA_SOURCE_DIR) + "/tests/support/fake_remote.py";

// The helper program gets the host name as its argument, which lets two probes on one machine
// report different names. Standard error is captured because several tests search it after
// finish().
std::unique_ptr<ProbeSession> probe_on(const std::string& host, ProbeEnv env = {}) {
    return std::make_unique<ProbeSession>(
        std::move(env), std::vector<std::string>{}, ProbeStderr::Capture,
        std::vector<std::string>{std::string(QORDA_BINARY_DIR) + "/tests/qorda-uts-host", host});
}

// Hands back the answer as text, since parsing would lose the key order that an exact comparison
// checks. The failure message shows at most the first 200 characters of the request.
std::string call_line(ProbeSession& probe, const json& request, std::chrono::milliseconds limit = 30s) {
    std::string line = probe.call(request.dump(), limit);
    EXPECT_FALSE(line.empty()) << "no answer to " << request.dump().substr(0, 200);
    return line;
}

json call(ProbeSession& probe, const json& request, std::chrono::milliseconds limit = 30s) {
    return qorda::testing::call_json(probe, request, limit);
}

// An answer with "err" has no "ok" key, and indexing the parsed object then yields null instead of
// throwing, so a failed status shows up in the caller's comparison.
json status(ProbeSession& probe) { return call(probe, {{"cmd", "remote_receiver_status"}})["ok"]; }

// No port is asked for, so the receiver picks one and the caller has to use the number returned
// here. Starting also replaces the pairing code, so a test reads the code after this call.
int start_receiver(ProbeSession& probe) {
    json started = call(probe, {{"cmd", "remote_receiver_start"}, {"args", {{"args", json::object()}}}});
    EXPECT_TRUE(started.contains("ok")) << started.dump();
    return started["ok"]["port"].get<int>();
}

// This path has to match the place where the probe keeps its data under its home folder, or the
// SQL helper would work on a different file.
fs::path database_of(const ProbeSession& probe) {
    return probe.home() / ".local/share/com.qorda.desktop/qorda.db";
}

// One SQL statement on the probe's database file, through Python's sqlite3; the rows as text.
std::string sql(const ProbeSession& probe, const std::string& statement) {
    // The statement travels as its own argument, so no shell touches its quotes. An UPDATE yields
    // no rows and prints a blank line; the commit is what makes its change visible to the running
    // probe's next read. Columns are joined with '|' and rows with line breaks.
    auto r = qorda::testing::run_process(
        "/usr/bin/env",
        {"python3", "-c",
         "import "
         "sqlite3,sys\nc=sqlite3.connect(sys.argv[1])\nrows=c.execute(sys.argv[2]).fetchall()\nc.commit()\n"
         "print('\\n'.join('|'.join(str(v) for v in r) for r in rows))",
         database_of(probe).string(), statement},
        {}, 60s);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
}

// The raw client's results, one JSON object per step.
std::vector<json> raw_client(int port, const json& steps) {
    // All steps go over as one JSON argument, and the call returns after the client process has
    // ended, so one call covers the whole exchange on that client's connection.
    auto r = qorda::testing::run_process(
        "/usr/bin/env", {"python3", kFakeRemote, "client", std::to_string(port), steps.dump()}, {}, 120s);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<json> out;
    for (const auto& line : qorda::testing::split_lines(r.out))
        if (!line.empty()) out.push_back(json::parse(line));
    EXPECT_EQ(out.size(), steps.size()) << r.out << r.err;
    // Callers index the results by step number: with send, recv, send, recv the answers are at 1
    // and 3. If the client stopped early, the missing entries become null JSON and the comparison
    // fails, rather than the test reading past the end.
    out.resize(steps.size());
    return out;
}

// A message ends at its line break. dump() without indentation escapes line breaks inside strings,
// so one message is exactly one line.
json line_step(const json& message) { return json::array({"send", message.dump() + "\n"}); }
json recv_step() { return json::array({"recv", 10000}); }

// Counts over the events collected so far from this probe, so a test has to collect before it
// counts, and a second delivery in the same test adds to the first.
std::size_t count_events(const ProbeSession& probe, std::string_view name) {
    std::size_t n = 0;
    for (const auto& e : probe.events())
        if (json::parse(e)["event"] == name) ++n;
    return n;
}

// A fake receiver in its own process group, gone with the object.
class FakeReceiver {
public:
    // Returns once the script has written its port file, because the child chooses the port and
    // the test needs the number to point the sender at it.
    explicit FakeReceiver(const std::string& mode, const std::string& device_id = "device-fake") {
        port_file_ = dir_.path() / "port";
        pid_ = fork();
        if (pid_ == 0) {
            // Parent and child both set the group, so it exists whichever of them runs first. The
            // destructor signals the group and depends on that.
            setpgid(0, 0);
            execlp("python3", "python3", kFakeRemote.c_str(), "receiver", mode.c_str(), port_file_.c_str(),
                   device_id.c_str(), nullptr);
            // Reached when Python could not be started. _exit ends the child at once, without
            // running the test program's exit handlers or returning into the tests a second time.
            _exit(127);
        }
        setpgid(pid_, pid_);
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!fs::exists(port_file_) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        port_ = std::stoi(qorda::testing::read_text(port_file_));
    }
    ~FakeReceiver() {
        // The negative id signals the whole process group, so processes the script started in it
        // end too. The wait then reaps the child, which means its listening port is closed when
        // the destructor returns; the refused-connection case further down relies on this.
        kill(-pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    [[nodiscard]] int port() const { return port_; }

private:
    qorda::testing::TempDir dir_;
    fs::path port_file_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// ---- identity and status ----------------------------------------------------------------------

TEST(RemoteReceiverStatus, BeforeAStartItNamesThisMachineInFifteenKeys) {
    auto a = probe_on("host-a");
    const std::string line = call_line(*a, {{"cmd", "remote_receiver_status"}});
    // The whole line has to match, so the order of the keys is fixed and an unset value must
    // appear as null instead of being left out. The pairing code is the one part that may vary: 24
    // lowercase hex digits, present even before a start.
    const std::regex shape(
        R"re(\{"ok":\{"enabled":false,"deviceId":"device-c151e392ca52d573","deviceName":"host-a","listenAddress":null,)re"
        R"re("port":null,"pairingCode":"[0-9a-f]{24}","lastSenderDeviceId":null,"lastEventId":null,)re"
        R"re("lastDeliveryStatus":null,"lastDeliveryAt":null,"lastError":null,"lastTargetClassName":null,)re"
        R"re("lastTargetTitle":null,"lastTargetEditable":null,"devicePlatform":"linux"\}\})re");
    EXPECT_TRUE(std::regex_match(line, shape)) << line;

    // A host name of nothing but spaces counts as no name. The probe then reports a fixed device
    // name, with an id that differs from the one for host-a.
    auto blank = probe_on("   ");
    json s = status(*blank);
    EXPECT_EQ(s["deviceId"], "device-8201324b8a259d4e");
    EXPECT_EQ(s["deviceName"], "Rarova Desktop");
}

TEST(RemoteReceiverStatus, StartStopAndStartAgain) {
    auto a = probe_on("host-a");
    const std::string code0 = status(*a)["pairingCode"];
    // Stopping a receiver that was not started succeeds and leaves the pairing code alone.
    EXPECT_EQ(call(*a, {{"cmd", "remote_receiver_stop"}}), json({{"ok", nullptr}}));
    EXPECT_EQ(status(*a)["pairingCode"], code0);

    json first =
        call(*a, {{"cmd", "remote_receiver_start"}, {"args", {{"args", {{"port", nullptr}}}}}})["ok"];
    EXPECT_TRUE(first["enabled"]);
    EXPECT_GT(first["port"].get<int>(), 0);
    EXPECT_TRUE(first["listenAddress"].is_string());
    // A start draws a new code, so one read before the start is no longer the current one.
    EXPECT_NE(first["pairingCode"], code0);
    // Running: another port is ignored and the status stays as it was.
    json again = call(*a, {{"cmd", "remote_receiver_start"}, {"args", {{"args", {{"port", 1}}}}}})["ok"];
    // Comparing the whole status also covers the pairing code: a repeated start must not replace
    // it, or a code already handed to a sender would stop working.
    EXPECT_EQ(again, first);

    // A second receiver cannot take the port the first one holds.
    auto other = probe_on("host-b");
    json refused =
        call(*other, {{"cmd", "remote_receiver_start"}, {"args", {{"args", {{"port", first["port"]}}}}}});
    EXPECT_TRUE(refused["err"].get<std::string>().starts_with("Failed to bind receiver listener: "))
        << refused;
    // A failed bind must leave the second receiver off, not half started.
    EXPECT_FALSE(status(*other)["enabled"]);

    call(*a, {{"cmd", "remote_receiver_stop"}});
    json stopped = status(*a);
    EXPECT_FALSE(stopped["enabled"]);
    EXPECT_TRUE(stopped["port"].is_null());
    // Stopping clears the port but keeps the code; it is the next start that changes it.
    EXPECT_EQ(stopped["pairingCode"], first["pairingCode"]);
    // The listener is closed: a new connection is refused by the system.
    EXPECT_EQ(raw_client(first["port"], json::array({json::array({"sleep", 0})}))[0],
              json({{"refused", true}}));
    // Port 0 is accepted like the null above and leaves the choice to the receiver.
    json second = call(*a, {{"cmd", "remote_receiver_start"}, {"args", {{"args", {{"port", 0}}}}}})["ok"];
    EXPECT_TRUE(second["enabled"]);
    EXPECT_NE(second["pairingCode"], first["pairingCode"]);
}

// ---- paired devices ---------------------------------------------------------------------------

TEST(PairedRemoteDevices, SecretsAreSealedAtRestAndTheListIsNewestFirst) {
    auto a = probe_on("host-a");
    // The row has no "trusted" and no "lastSeenAt", so the answer shows their defaults, false and
    // null.
    json older = {{"id", "dev-old"},
                  {"name", "Old"},
                  {"platform", "linux"},
                  {"role", "receiver"},
                  {"sharedSecret", "first-secret"},
                  {"pairedAt", "2026-01-02T10:00:00+00:00"}};
    json answered = call(*a, {{"cmd", "paired_remote_device_upsert"}, {"args", {{"args", older}}}});
    EXPECT_EQ(answered["ok"]["trusted"], false);
    EXPECT_TRUE(answered["ok"]["lastSeenAt"].is_null());
    EXPECT_EQ(answered["ok"]["sharedSecret"], "first-secret");
    json newer = older;
    newer["id"] = "dev-new";
    newer["pairedAt"] = "2026-01-03T09:00:00+00:00";
    newer["trusted"] = true;
    call(*a, {{"cmd", "paired_remote_device_upsert"}, {"args", {{"args", newer}}}});
    // The same id is written again, which must replace the row instead of adding a third. As this
    // write is the last one, a list sorted by write time would put dev-old first; the expected
    // order follows pairedAt, so dev-new with 3 January leads.
    older["sharedSecret"] = "second-secret";
    call(*a, {{"cmd", "paired_remote_device_upsert"}, {"args", {{"args", older}}}});

    const std::string stored = sql(*a, "SELECT shared_secret FROM paired_remote_devices ORDER BY id");
    // Both stored secrets contain the word "secret", so one search covers both rows.
    EXPECT_EQ(stored.find("secret"), std::string::npos) << stored;
    // Position 0 is the start of the first row in id order, which is dev-new.
    EXPECT_EQ(stored.find("qorda-sealed:v1:"), 0u) << stored;

    json listed = call(*a, {{"cmd", "paired_remote_device_list"}})["ok"];
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["id"], "dev-new");
    EXPECT_EQ(listed[0]["trusted"], true);
    EXPECT_EQ(listed[1]["sharedSecret"], "second-secret");

    // A value stored in the clear by an older build reads as it is; a sealed one that cannot be
    // opened fails the list rather than reach the page.
    sql(*a, "UPDATE paired_remote_devices SET shared_secret = 'legacy-plain' WHERE id = 'dev-new'");
    EXPECT_EQ(call(*a, {{"cmd", "paired_remote_device_list"}})["ok"][0]["sharedSecret"], "legacy-plain");
    sql(*a,
        "UPDATE paired_remote_devices SET shared_secret = 'qorda-sealed:v1:AAAA:BBBB:CCCC' WHERE id = "
        "'dev-old'");
    // One row that cannot be opened fails the whole list, although dev-new is still readable, and
    // the error names the device concerned.
    json failed = call(*a, {{"cmd", "paired_remote_device_list"}});
    EXPECT_TRUE(
        failed["err"].get<std::string>().starts_with("Failed to reveal shared secret for device dev-old: "))
        << failed;

    EXPECT_EQ(call(*a, {{"cmd", "paired_remote_device_delete"}, {"args", {{"args", {{"id", "nobody"}}}}}}),
              json({{"ok", nullptr}}));
    // Deleting must work without opening the secret. It is the way out of the failed list: with
    // dev-old gone, the list answers again with one row.
    EXPECT_EQ(call(*a, {{"cmd", "paired_remote_device_delete"}, {"args", {{"args", {{"id", "dev-old"}}}}}}),
              json({{"ok", nullptr}}));
    EXPECT_EQ(call(*a, {{"cmd", "paired_remote_device_list"}})["ok"].size(), 1u);
}

// ---- two machines -----------------------------------------------------------------------------

TEST(RemoteDictation, TwoMachinesPairAndATextArrivesOnce) {
    auto a = probe_on("host-a");
    auto b = probe_on("host-b");
    const int port = start_receiver(*a);
    const std::string code = status(*a)["pairingCode"];
    const std::string address = "127.0.0.1:" + std::to_string(port);
    // The name "A" given here differs from the host name on purpose. The stored row is expected to
    // say host-a, which shows that the name comes from the receiver's answer and not from these
    // arguments.
    json pair_args = {{"receiverDeviceId", kHostAId},
                      {"receiverName", "A"},
                      {"receiverPlatform", "linux"},
                      {"receiverAddress", address},
                      {"pairingCode", code}};
    json paired =
        call(*b, {{"cmd", "remote_sender_pair_with_receiver"}, {"args", {{"args", pair_args}}}})["ok"];
    EXPECT_EQ(paired["id"], kHostAId);
    EXPECT_EQ(paired["name"], "host-a");
    EXPECT_EQ(paired["role"], "receiver");
    EXPECT_EQ(paired["trusted"], true);
    EXPECT_EQ(paired["lastKnownAddress"], address);
    const std::string secret = paired["sharedSecret"];
    EXPECT_EQ(secret.size(), 32u);

    // Nothing was upserted on the receiver, so this row was written by the pairing itself. Both
    // sides must hold the same secret, because the sender later proves itself with it in its
    // hello.
    json sender_row = call(*a, {{"cmd", "paired_remote_device_list"}})["ok"][0];
    EXPECT_EQ(sender_row["id"], kHostBId);
    EXPECT_EQ(sender_row["role"], "sender");
    EXPECT_EQ(sender_row["sharedSecret"], secret);

    json delivered = call(
        *b,
        {{"cmd", "remote_sender_deliver_final_text"},
         {"args", {{"args", {{"targetDeviceId", kHostAId}, {"text", "  hello  "}, {"mode", "dictation"}}}}}});
    EXPECT_EQ(delivered, json({{"ok", nullptr}}));
    a->collect_events(5s, [&] { return count_events(*a, "remote_final_text_received") > 0; });
    // The first collect returns as soon as one event is there. This extra wait gives a duplicate
    // time to arrive; without it the count of one could be checked too early.
    a->collect_events(300ms);
    ASSERT_EQ(count_events(*a, "remote_final_text_received"), 1u);
    json payload = json::parse(a->events().back())["payload"];
    EXPECT_EQ(payload["senderDeviceId"], kHostBId);
    // The spaces around the word must survive the trip. Trimming decides whether a text is blank,
    // as the last test shows, but must not change what is delivered.
    EXPECT_EQ(payload["text"], "  hello  ");
    EXPECT_EQ(payload["mode"], "dictation");
    json after = status(*a);
    EXPECT_EQ(after["lastDeliveryStatus"], "delivered");
    EXPECT_EQ(after["lastSenderDeviceId"], kHostBId);

    // The code was used up by the pairing.
    json again = call(*b, {{"cmd", "remote_sender_pair_with_receiver"}, {"args", {{"args", pair_args}}}});
    EXPECT_EQ(again, json({{"err", "Pairing code is invalid."}}));

    // Both probes are ended before their logs are read, so that lines written during shutdown are
    // searched as well.
    ASSERT_TRUE(a->finish());
    ASSERT_TRUE(b->finish());
    const std::string logs = a->standard_error() + b->standard_error();
    EXPECT_NE(logs.find("[INFO][desktop_lib::system::remote_sender] Remote final text delivered at "),
              std::string::npos)
        << logs;
    // The text, the shared secret and the pairing code must stay out of both logs. The search is
    // for substrings, so a log line that mentions the message type session_hello would fail here
    // too.
    for (const std::string& hidden : {std::string("hello"), secret, code})
        EXPECT_EQ(logs.find(hidden), std::string::npos) << hidden;
}

TEST(RemoteDictation, RawSenderLinesGetTheExactAnswers) {
    // The short idle time-out lets the receiver close the silent connection below after about 4
    // seconds instead of the default 30.
    auto a = probe_on("host-a", {{"QORDA_REMOTE_IDLE_TIMEOUT_MS", "4000"}});
    auto b = probe_on("host-b");
    const int port = start_receiver(*a);

    // A heartbeat on a fresh connection, a wrong code, and a text before any session.
    json wrong_code = {{"type", "pairing_request"},   {"request_id", "pair-00000001"},
                       {"sender_device_id", "raw-1"}, {"sender_device_name", "raw"},
                       {"sender_platform", "linux"},  {"pairing_code", "0000"}};
    // The sequence 7 and the two ids have no meaning beyond being recognisable when the error
    // answer repeats them.
    json early_text = {{"type", "final_text"},
                       {"session_id", "s1"},
                       {"event_id", "e1"},
                       {"sequence", 7},
                       {"text", "early text"},
                       {"mode", "dictation"},
                       {"created_at", "2026-01-02T10:00:00+00:00"}};
    // The three messages share one connection, so this also shows that a refused message does not
    // end it. Sends are at the even steps, and the answers are read from results 1, 3 and 5.
    auto r = raw_client(
        port,
        json::array({line_step({{"type", "heartbeat"}, {"session_id", "hb-1"}, {"sent_at", "t"}}),
                     recv_step(), line_step(wrong_code), recv_step(), line_step(early_text), recv_step()}));
    EXPECT_EQ(r[1]["line"],
              std::string(R"({"type":"session_ack","session_id":"hb-1","receiver_device_id":")") + kHostAId +
                  "\"}");
    // A pairing request carries no session, event or sequence, so the error fills those fields
    // with empty strings and 0 and does not leave them out.
    EXPECT_EQ(
        r[3]["line"],
        R"({"type":"delivery_error","session_id":"","event_id":"","sequence":0,"code":"invalid_pairing_code","message":"Pairing code is invalid."})");
    EXPECT_EQ(
        r[5]["line"],
        R"({"type":"delivery_error","session_id":"s1","event_id":"e1","sequence":7,"code":"unauthorized","message":"No authenticated sender session."})");
    json after = status(*a);
    // The status keeps the latest error, so the refused text has replaced the pairing failure. The
    // event id is recorded even though the text was not accepted.
    EXPECT_EQ(after["lastError"], "No authenticated sender session.");
    EXPECT_EQ(after["lastEventId"], "e1");

    // Pair a raw sender, then the hellos that must not authenticate.
    const std::string code = status(*a)["pairingCode"];
    // The code is read after the failed attempt, and the pairing below has to succeed with it: a
    // wrong guess does not block the next correct request.
    json pairing = wrong_code;
    pairing["sender_device_id"] = "raw-sender";
    pairing["pairing_code"] = code;
    auto p = raw_client(port, json::array({line_step(pairing), recv_step()}));
    json accept = json::parse(p[1]["line"].get<std::string>());
    ASSERT_EQ(accept["type"], "pairing_accept") << p[1];
    EXPECT_EQ(accept["request_id"], "pair-00000001");
    const std::string secret = accept["shared_secret"];
    std::string upper = secret;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The upper-case form is used as a wrong token. A secret with no lowercase letters would equal
    // it, and the hello would then be correct, so the test stops here in that case.
    ASSERT_NE(upper, secret);
    // Writes rows that a normal pairing would not produce. All are marked trusted, so a refusal
    // must come from the role or the secret and not from missing trust.
    auto upsert = [&](const std::string& id, const std::string& role, const std::string& shared) {
        call(*a, {{"cmd", "paired_remote_device_upsert"},
                  {"args",
                   {{"args",
                     {{"id", id},
                      {"name", id},
                      {"platform", "linux"},
                      {"role", role},
                      {"sharedSecret", shared},
                      {"pairedAt", "2026-01-02T10:00:00+00:00"},
                      {"trusted", true}}}}}});
    };
    upsert("as-receiver", "receiver", "r-secret");
    upsert("empty-secret", "sender", "");
    upsert("sealed-garbage", "sender", "x");
    // Changed in the database directly, because the upsert command would seal the value properly
    // and the receiver could open it again.
    sql(*a,
        "UPDATE paired_remote_devices SET shared_secret = 'qorda-sealed:v1:AAAA:BBBB:CCCC' WHERE id = "
        "'sealed-garbage'");
    auto hello = [](const std::string& id, const std::string& token) {
        return line_step({{"type", "session_hello"},
                          {"session_id", "h-" + id},
                          {"sender_device_id", id},
                          {"auth_token", token}});
    };
    auto refused = [](const std::string& id) {
        return R"({"type":"delivery_error","session_id":"h-)" + id +
               R"(","event_id":"","sequence":0,"code":"unauthorized","message":"Sender authentication failed."})";
    };
    // Five hellos go over one connection, each with one thing wrong: letter case, role, empty
    // secret, secret that cannot be opened, unknown id. The empty token matches the empty stored
    // secret and must still be refused. Answers sit at the odd results.
    auto h = raw_client(
        port, json::array({hello("raw-sender", upper), recv_step(), hello("as-receiver", "r-secret"),
                           recv_step(), hello("empty-secret", ""), recv_step(), hello("sealed-garbage", "x"),
                           recv_step(), hello("nobody", "t"), recv_step()}));
    EXPECT_EQ(h[1]["line"], refused("raw-sender"));
    EXPECT_EQ(h[3]["line"], refused("as-receiver"));
    EXPECT_EQ(h[5]["line"], refused("empty-secret"));
    EXPECT_EQ(h[7]["line"], refused("sealed-garbage"));
    // An id with no row gets a code of its own, unknown_sender, while known rows with a wrong
    // proof get unauthorized.
    EXPECT_EQ(
        h[9]["line"],
        R"({"type":"delivery_error","session_id":"h-nobody","event_id":"","sequence":0,"code":"unknown_sender","message":"Sender is not paired."})");

    // One event id sent twice: two acknowledgements, one paste.
    json text = early_text;
    text["event_id"] = "e-twice";
    text["text"] = "raw text";
    // The hello comes first because a text without a session is refused. The repeated text stands
    // for a sender that missed the first acknowledgement: it must get another one, but the page
    // must not receive the text again.
    auto twice = raw_client(port, json::array({hello("raw-sender", secret), recv_step(), line_step(text),
                                               recv_step(), line_step(text), recv_step()}));
    EXPECT_EQ(json::parse(twice[1]["line"].get<std::string>())["type"], "session_ack");
    for (int i : {3, 5}) {
        json ack = json::parse(twice[i]["line"].get<std::string>());
        EXPECT_EQ(ack["type"], "delivery_ack") << ack;
        EXPECT_EQ(ack["event_id"], "e-twice");
    }
    a->collect_events(5s, [&] { return count_events(*a, "remote_final_text_received") > 0; });
    a->collect_events(300ms);
    EXPECT_EQ(count_events(*a, "remote_final_text_received"), 1u);

    // Lines that end the connection without an answer.
    const int rss_before = raw_client(port, json::array({json::array({"rss", a->pid()})}))[0]["kb"];
    auto empty =
        raw_client(port, json::array({json::array({"send", "\n"}), json::array({"expect_close", 10000})}));
    // The bytes ff and fe cannot occur in valid UTF-8, and 0a ends the line, so the receiver gets
    // a complete line that it cannot decode.
    auto bad = raw_client(
        port, json::array({json::array({"send_hex", "fffe0a"}), json::array({"expect_close", 10000})}));
    // 2 << 20 is 2097152 bytes, twice the 1048576 that the receiver accepts for one line.
    auto flood = raw_client(
        port, json::array({json::array({"flood", 2 << 20}), json::array({"expect_close", 10000})}));
    // Nothing is sent here, so the idle time-out is what ends the connection.
    auto silent = raw_client(port, json::array({json::array({"expect_close", 20000})}));
    for (const auto& ended : {empty, bad, flood, silent})
        EXPECT_EQ(ended.back(), json({{"closed", true}, {"bytes", ""}}));
    const int rss_after = raw_client(port, json::array({json::array({"rss", a->pid()})}))[0]["kb"];
    // The bound is 16 * 1024 kB, or 16 MiB, of growth across the four connections.
    EXPECT_LT(rss_after - rss_before, 16 * 1024) << rss_before << " -> " << rss_after;

    // Connections without a session have 8 slots (the client's own first connection holds one): the
    // rest are closed as they are accepted.
    auto many =
        raw_client(port, json::array({json::array({"sleep", 500}), json::array({"connections", 32, 2000})}));
    // One of the 8 slots is held by the client's first connection, which leaves 7 for the 32 new
    // ones: 32 - 7 = 25 closed.
    EXPECT_EQ(many[1]["closed"], 25) << many[1];

    // After all that the receiver still takes a real delivery.
    json pair_args = {{"receiverDeviceId", kHostAId},
                      {"receiverName", "A"},
                      {"receiverPlatform", "linux"},
                      {"receiverAddress", "127.0.0.1:" + std::to_string(port)},
                      {"pairingCode", status(*a)["pairingCode"]}};
    EXPECT_TRUE(call(*b, {{"cmd", "remote_sender_pair_with_receiver"}, {"args", {{"args", pair_args}}}})
                    .contains("ok"));
    EXPECT_EQ(
        call(*b, {{"cmd", "remote_sender_deliver_final_text"},
                  {"args",
                   {{"args", {{"targetDeviceId", kHostAId}, {"text", "later"}, {"mode", "dictation"}}}}}}),
        json({{"ok", nullptr}}));

    ASSERT_TRUE(a->finish());
    const std::string log = a->standard_error();
    const std::string failed =
        "[ERROR][desktop_lib::system::remote_receiver] Remote receiver connection failed: ";
    // One expected log line for each of the four connections ended above, in the same order: empty
    // line, bad UTF-8, too long, silent.
    for (const std::string& line :
         {failed + "Failed to parse receiver message: EOF while parsing a value at line 1 column 0",
          failed + "Failed to read receiver message: stream did not contain valid UTF-8",
          failed + "Failed to read receiver message: line exceeds 1048576 bytes",
          failed + "Failed to read receiver message: timed out"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    for (const std::string& hidden : {std::string("raw text"), std::string("early text"),
                                      std::string("later"), secret, code, std::string("r-secret")})
        EXPECT_EQ(log.find(hidden), std::string::npos) << hidden;
}

// 32 connections that never log in, each sending a heartbeat every quarter second for as long as
// the sender tries: they cannot keep a paired sender out past the idle time-out (4 s here, 30 s by
// default). Heartbeats do not extend a connection without a session, and such connections have
// fewer slots than the receiver.
TEST(RemoteDictation, HeartbeatOnlyConnectionsDoNotKeepAPairedSenderOut) {
    auto a = probe_on("host-a", {{"QORDA_REMOTE_IDLE_TIMEOUT_MS", "4000"}});
    auto b = probe_on("host-b");
    const int port = start_receiver(*a);
    json pair_args = {{"receiverDeviceId", kHostAId},
                      {"receiverName", "A"},
                      {"receiverPlatform", "linux"},
                      {"receiverAddress", "127.0.0.1:" + std::to_string(port)},
                      {"pairingCode", status(*a)["pairingCode"]}};
    // Pairing is done before the 32 connections open, so what the test measures afterwards is
    // delivery by a sender that is already known.
    ASSERT_TRUE(call(*b, {{"cmd", "remote_sender_pair_with_receiver"}, {"args", {{"args", pair_args}}}})
                    .contains("ok"));

    qorda::testing::TempDir dir;
    // Two files carry the signals between test and client: the client creates "connected" once its
    // connections stand, and the test creates "stop" to end the heartbeats.
    const fs::path ready = dir.path() / "connected";
    const fs::path stop = dir.path() / "stop";
    // The flag is atomic because both threads use it while the client runs. The JSON result needs
    // no lock: the thread fills it before setting the flag, and the test reads it after join().
    std::atomic<bool> attack_over = false;
    json attack;
    std::thread attacker([&] {
        attack = raw_client(
            port, json::array({json::array({"heartbeats", 32, 250, stop.string(), ready.string()})}))[0];
        attack_over = true;
    });
    for (const auto until = std::chrono::steady_clock::now() + 30s;
         !fs::exists(ready) && !attack_over && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(20ms);
    if (!fs::exists(ready)) {
        // FAIL returns from the test, and destroying a thread that was not joined would terminate
        // the whole test program, so the join has to come first.
        attacker.join();
        FAIL() << "the 32 connections were never made: " << attack;
    }
    // The heartbeats go on until the sender got through, or for five idle time-outs of tries.
    json delivered;
    int tries = 0;
    for (const auto until = std::chrono::steady_clock::now() + 20s;
         std::chrono::steady_clock::now() < until;) {
        ++tries;
        delivered = call(
            *b, {{"cmd", "remote_sender_deliver_final_text"},
                 {"args",
                  {{"args", {{"targetDeviceId", kHostAId}, {"text", "through"}, {"mode", "dictation"}}}}}});
        // Once the client has ended, further tries prove nothing, because a delivery would then
        // meet no competing connections.
        if (delivered.contains("ok") || attack_over) break;
    }
    // Read before the stop file is written. Afterwards the client ends because it was told to, and
    // an early end could no longer be told apart.
    const bool during_attack = !attack_over;
    std::ofstream(stop).put('\n');
    attacker.join();
    EXPECT_TRUE(during_attack) << "the heartbeats ended early: " << attack;
    EXPECT_EQ(delivered, json({{"ok", nullptr}})) << tries << " tries";
    // Of the 32, at most the sessionless slots got an answer, and every one was closed before the end.
    EXPECT_LE(attack["accepted"].get<int>(), 8) << attack;
    EXPECT_EQ(attack["closed"], 32) << attack;
    ASSERT_TRUE(a->finish());
    ASSERT_TRUE(b->finish());
}

// ---- the sender against receivers that misbehave ------------------------------------------------

TEST(RemoteSender, FakeReceiversGiveTheSendersTexts) {
    // The short write time-out serves the receiver that never reads; the delivery to it would
    // otherwise hang for the default time.
    auto b = probe_on("host-b", {{"QORDA_REMOTE_WRITE_TIMEOUT_MS", "1000"}});
    // Writes the receiver's row directly, without pairing. Using the same id again overwrites the
    // address, which lets each new fake with its new port take over device-fake.
    auto target = [&](const std::string& id, int port) {
        call(*b, {{"cmd", "paired_remote_device_upsert"},
                  {"args",
                   {{"args",
                     {{"id", id},
                      {"name", id},
                      {"platform", "linux"},
                      {"role", "receiver"},
                      {"sharedSecret", "s"},
                      {"pairedAt", "2026-01-02T10:00:00+00:00"},
                      {"lastKnownAddress", "127.0.0.1:" + std::to_string(port)},
                      {"trusted", true}}}}}});
    };
    auto deliver = [&](const std::string& id, const std::string& text) {
        return call(*b,
                    {{"cmd", "remote_sender_deliver_final_text"},
                     {"args", {{"args", {{"targetDeviceId", id}, {"text", text}, {"mode", "dictation"}}}}}},
                    60s);
    };
    struct Case {
        std::string mode;
        std::string error;
    };
    const Case cases[] = {
        {"silent", "Timed out waiting for remote receiver response."},
        {"close_after_hello", "Remote receiver closed the connection."},
        {"wrong_sequence", "Remote receiver acknowledged the wrong delivery."},
        {"delivery_error",
         "Remote delivery failed (event_emit_failed) for session s, event e, sequence 1: m"},
    };
    // A new process is started for each mode, and its port is stored before the delivery, so no
    // case meets a connection left by the one before.
    for (const auto& c : cases) {
        FakeReceiver fake(c.mode);
        target("device-fake", fake.port());
        EXPECT_EQ(deliver("device-fake", "hi"), json({{"err", c.error}})) << c.mode;
    }
    {
        FakeReceiver fake("never_read");
        target("device-fake", fake.port());
        // 16 << 20 is 16777216 characters, meant to be more than the socket buffers take, so that
        // the write blocks until the 1 second limit ends it.
        EXPECT_EQ(deliver("device-fake", std::string(16 << 20, 'a')),
                  json({{"err", "Failed to write remote sender message: timed out"}}));
    }
    // The inner scope yields a port that was in use a moment ago and is now closed, since the
    // fake's destructor kills and reaps its process at the closing brace.
    int closed_port = 0;
    {
        FakeReceiver gone("silent");
        closed_port = gone.port();
    }
    target("device-closed", closed_port);
    const std::string refused = deliver("device-closed", "hi")["err"];
    EXPECT_TRUE(refused.starts_with(
        "Failed to connect to remote receiver at 127.0.0.1:" + std::to_string(closed_port) + ": "))
        << refused;
    // A blank text never connects (the closed port would fail it), even for a device that is not paired.
    EXPECT_EQ(deliver("device-closed", " \n\t "), json({{"ok", nullptr}}));
    // The blank check comes before the device lookup: the same unknown id gives ok for spaces and
    // an error for "hi".
    EXPECT_EQ(deliver("nobody", "  "), json({{"ok", nullptr}}));
    EXPECT_EQ(deliver("nobody", "hi"), json({{"err", "Target device is not paired."}}));
    sql(*b,
        "UPDATE paired_remote_devices SET shared_secret = 'qorda-sealed:v1:AAAA:BBBB:CCCC' WHERE id = "
        "'device-closed'");
    // The port is still closed, so an error about loading the device shows that its secret is
    // opened before a connection is tried.
    EXPECT_TRUE(deliver("device-closed", "hi")["err"].get<std::string>().starts_with(
        "Failed to load target device: "));

    // Pairing must check the secret the receiver sends back. An empty one and an overlong one give
    // the same error.
    for (const std::string mode : {"pair_secret_empty", "pair_secret_long"}) {
        FakeReceiver fake(mode, "device-fake");
        json args = {{"receiverDeviceId", "device-fake"},
                     {"receiverName", "F"},
                     {"receiverPlatform", "linux"},
                     {"receiverAddress", "127.0.0.1:" + std::to_string(fake.port())},
                     {"pairingCode", "c"}};
        EXPECT_EQ(call(*b, {{"cmd", "remote_sender_pair_with_receiver"}, {"args", {{"args", args}}}}),
                  json({{"err", "Remote receiver returned an invalid shared secret."}}))
            << mode;
    }
}

}  // namespace
