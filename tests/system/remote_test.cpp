// The remote line framing under its bounds, the identity rules, the receiver state's steps and the
// accept loop's end, on real loopback sockets.
#include "system/remote_receiver.hpp"
#include "system/remote_wire.hpp"
#include "utils/clock.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <future>
#include <thread>

#include "../support/captured_log.hpp"

namespace qorda::remote {
namespace {

using namespace std::chrono_literals;

// A connected pair on 127.0.0.1 whose first socket lives on a strand of a running io_context.
struct Loopback {
    // Declared first so that it is destroyed last: the strand, both sockets and the work guard all
    // refer to it.
    asio::io_context io;
    asio::any_io_executor strand = asio::make_strand(io);
    tcp::socket ours{strand};
    tcp::socket theirs{io};
    std::thread runner;
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);

    // Port 0 lets the system pick a free port. The acceptor is already listening once constructed,
    // so the blocking connect completes before accept is called and one thread can do both. The
    // runner starts only when both sockets are ready.
    Loopback() {
        tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
        theirs.connect(acceptor.local_endpoint());
        acceptor.accept(ours);
        runner = std::thread([this] { io.run(); });
    }
    // The close is posted because our socket belongs to the strand. Stopping the context may
    // overtake that handler, in which case the socket's destructor closes it. The join must come
    // before the members are destroyed, since the runner uses the context and a joinable thread
    // may not be destroyed.
    ~Loopback() {
        work.reset();
        boost::system::error_code ignored;
        asio::post(strand, [this] {
            boost::system::error_code e;
            ours.close(e);
        });
        theirs.close(ignored);
        io.stop();
        runner.join();
    }
    // Runs a coroutine on the socket's strand while the test thread waits for its result. An
    // exception thrown in the coroutine comes out of get().
    template <class T>
    T run(Task<T> task) {
        auto f = asio::co_spawn(strand, std::move(task), asio::use_future);
        EXPECT_EQ(f.wait_for(30s), std::future_status::ready);
        return f.get();
    }
    void send(std::string_view bytes) { asio::write(theirs, asio::buffer(bytes.data(), bytes.size())); }
};

// Reads n results one after another, each with a fresh timeout, and does not stop early at an end
// or a failure. The reader is held by reference and must outlive the coroutine, which holds here
// because run() waits for it.
Task<std::vector<LineRead>> read_lines(LineReader& reader, int n, std::chrono::milliseconds timeout) {
    std::vector<LineRead> out;
    for (int i = 0; i < n; ++i) out.push_back(co_await reader.read_line(timeout));
    co_return out;
}

// The second object is split between two sends, so the reader has to keep a partial line across
// reads. Both LF and CRLF are removed, an empty line still counts as a line, and the unended tail
// is delivered before the end is reported.
TEST(RemoteWire, LinesReadAcrossChunksWithTheirEndingsAndTheLastUnendedOne) {
    Loopback link;
    LineReader reader(link.ours, 64);
    link.send("{\"a\":1}\r\n{\"b\"");
    link.send(":2}\n\ntail");
    // Closing the sending side marks the end of the stream; without it the tail would wait for its
    // timeout.
    link.theirs.shutdown(tcp::socket::shutdown_send);
    auto lines = link.run(read_lines(reader, 5, 10s));
    using S = LineRead::Status;
    const std::vector<std::pair<S, std::string>> want{
        {S::Line, "{\"a\":1}"}, {S::Line, "{\"b\":2}"}, {S::Line, ""}, {S::Line, "tail"}, {S::End, ""}};
    ASSERT_EQ(lines.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(lines[i].status, want[i].first) << i;
        EXPECT_EQ(lines[i].text, want[i].second) << i;
    }
}

// The bound is inclusive and leaves out the line feed: 16 bytes plus the line feed pass. The 40
// bytes after that fail as soon as they exceed 16, with the connection still open.
TEST(RemoteWire, ALineOverTheBoundFailsWithoutWaitingForItsEnd) {
    Loopback link;
    LineReader reader(link.ours, 16);
    link.send(std::string(16, 'x') + "\n" + std::string(40, 'y'));  // no line feed ever follows
    auto lines = link.run(read_lines(reader, 2, 10s));
    EXPECT_EQ(lines[0].status, LineRead::Status::Line);
    EXPECT_EQ(lines[1].status, LineRead::Status::Failed);
    EXPECT_EQ(lines[1].text, "line exceeds 16 bytes");
}

TEST(RemoteWire, NonUtf8IsAReadFailureAndSilenceTimesOut) {
    {
        Loopback link;
        LineReader reader(link.ours, 64);
        // The byte 0xff cannot occur anywhere in UTF-8, so this complete line is rejected for its
        // content and not its length.
        link.send("\xff\xfe\n");
        auto lines = link.run(read_lines(reader, 1, 10s));
        EXPECT_EQ(lines[0].status, LineRead::Status::Failed);
        EXPECT_EQ(lines[0].text, "stream did not contain valid UTF-8");
    }
    {
        Loopback link;
        LineReader reader(link.ours, 64);
        link.send("partial");  // a trickle without a line feed does not extend the deadline
        auto lines = link.run(read_lines(reader, 1, 200ms));
        EXPECT_EQ(lines[0].status, LineRead::Status::TimedOut);
    }
}

TEST(RemoteWire, AWriteToAPeerThatNeverReadsTimesOut) {
    Loopback link;
    // Small buffers at both ends and 64 MiB of data make sure the kernel cannot absorb the whole
    // write. It stalls, and the 300 ms limit has to end it.
    link.ours.set_option(asio::socket_base::send_buffer_size(4096));
    link.theirs.set_option(asio::socket_base::receive_buffer_size(4096));
    const std::string big(64 << 20, 'z');
    auto done = link.run(write_all(link.ours, big, 300ms));
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "timed out");
}

// The text holds a quote and a real line feed. Both must be escaped in the JSON, because a raw
// line feed would cut the message in two for a reader that works by lines.
TEST(RemoteWire, AFinalTextGoesOutAsOneExactLine) {
    Loopback link;
    const OutgoingEnvelope text = FinalText{"session-0000002a", "event-0000a3f1",           1, "a\"b\nc",
                                            "dictation",        "2026-01-02T10:00:00+00:00"};
    const std::string json = serialize_sender_message(text);
    auto written = link.run(write_line(link.ours, json, 5s));
    ASSERT_TRUE(written);
    link.theirs.shutdown(tcp::socket::shutdown_send);
    // Posted to the strand that owns the socket. The read below runs until the stream ends, so it
    // needs this shutdown to return; the end-of-file code it then reports is expected and not
    // checked.
    asio::post(link.strand, [&] { link.ours.shutdown(tcp::socket::shutdown_send); });
    std::string got;
    boost::system::error_code ec;
    asio::read(link.theirs, asio::dynamic_buffer(got), ec);
    EXPECT_EQ(
        got,
        R"({"type":"final_text","session_id":"session-0000002a","event_id":"event-0000a3f1","sequence":1,)"
        R"("text":"a\"b\nc","mode":"dictation","created_at":"2026-01-02T10:00:00+00:00"})"
        "\n");
}

TEST(RemoteWire, IdsAndTimeStampsHaveTheProtocolForms) {
    // The number is written as at least eight hex digits, padded with zeros: 42 is 2a and 41969 is
    // a3f1.
    EXPECT_EQ(format_remote_id("session", 42), "session-0000002a");
    EXPECT_EQ(format_remote_id("event", 41969), "event-0000a3f1");
    // The lengths are prefix, hyphen and eight digits, such as 4 + 1 + 8 = 13 for pair.
    for (auto [prefix, length] : {std::pair{"pair", 13u}, {"session", 16u}, {"event", 14u}}) {
        const std::string id = new_remote_id(prefix);
        EXPECT_EQ(id.size(), length) << id;
        // The search starts behind the hyphen, since the prefix itself has letters outside the hex
        // digits.
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef", std::string(prefix).size() + 1), std::string::npos)
            << id;
    }
    using namespace std::chrono;
    const sys_seconds base = sys_days{2026y / 1 / 2} + 10h + 15min + 30s;
    EXPECT_EQ(clock::rfc3339_utc(base).value(), "2026-01-02T10:15:30+00:00");
    // A fraction appears only when there is one; the whole second above has none.
    EXPECT_EQ(clock::rfc3339_utc(base + 120ms).value(), "2026-01-02T10:15:30.120+00:00");
    EXPECT_TRUE(remote_time_now().ends_with("+00:00"));
}

// A host name that is absent, empty, blank or not valid UTF-8 gives the fallback name, and so one
// shared id. Any other name is kept as it is, outer spaces included, and the id is derived from
// that exact text.
TEST(RemoteIdentity, HostNamesGiveTheDeviceNameAndId) {
    struct Case {
        std::optional<std::string> host;
        std::string name;
        std::string id;
    };
    const Case cases[] = {
        {"host-a", "host-a", "device-c151e392ca52d573"},
        {"host-b", "host-b", "device-86947d14af56749f"},
        {"   ", "Rarova Desktop", "device-8201324b8a259d4e"},
        {"", "Rarova Desktop", "device-8201324b8a259d4e"},
        {std::string("bad\xff"), "Rarova Desktop", "device-8201324b8a259d4e"},
        {std::nullopt, "Rarova Desktop", "device-8201324b8a259d4e"},
        {" a ", " a ", device_id_for_name(" a ")},
    };
    for (const auto& c : cases) {
        auto state = create_remote_receiver_state_for(c.host);
        auto status = snapshot_remote_receiver_status(*state);
        EXPECT_EQ(status.device_name, c.name);
        EXPECT_EQ(status.device_id, c.id);
        EXPECT_EQ(status.device_platform, "linux");
        EXPECT_EQ(status.pairing_code.size(), 24u);
    }
    // Guards against trimming inside the id function, which the last case above could not notice
    // because it takes its expected id from the same function.
    EXPECT_NE(device_id_for_name(" a "), device_id_for_name("a"));
}

// A success, a failure and another success follow one another on one state, so a field that is not
// overwritten shows up as a leftover. Absent arguments must clear the old value, not keep it.
TEST(RemoteReceiverStateSteps, EachDeliveryReplacesEveryFieldOfTheLastOne) {
    auto state = create_remote_receiver_state_for("host-a");
    record_remote_delivery_success(*state, "d1", "e1", "2026-01-02T03:04:05Z", "Gedit", "notes.txt", true);
    auto s = snapshot_remote_receiver_status(*state);
    EXPECT_EQ(s.last_sender_device_id, "d1");
    EXPECT_EQ(s.last_event_id, "e1");
    EXPECT_EQ(s.last_delivery_status, "delivered");
    EXPECT_EQ(s.last_delivery_at, "2026-01-02T03:04:05Z");
    EXPECT_EQ(s.last_error, std::nullopt);
    EXPECT_EQ(s.last_target_class_name, "Gedit");
    EXPECT_EQ(s.last_target_title, "notes.txt");
    EXPECT_EQ(s.last_target_editable, true);

    // Unlike a success, a failure takes no time from the caller; the state stamps it itself.
    record_remote_delivery_failure(*state, std::nullopt, "e2", "No focused target.", "Term", std::nullopt,
                                   false);
    s = snapshot_remote_receiver_status(*state);
    EXPECT_EQ(s.last_sender_device_id, std::nullopt);
    EXPECT_EQ(s.last_event_id, "e2");
    EXPECT_EQ(s.last_delivery_status, "failed");
    ASSERT_TRUE(s.last_delivery_at.has_value());
    EXPECT_NE(s.last_delivery_at, "2026-01-02T03:04:05Z");  // the failure's own time
    EXPECT_EQ(s.last_error, "No focused target.");
    EXPECT_EQ(s.last_target_class_name, "Term");
    EXPECT_EQ(s.last_target_title, std::nullopt);
    EXPECT_EQ(s.last_target_editable, false);

    // Follows a failure, so the old error must go although this call passes nothing about errors.
    record_remote_delivery_success(*state, "d1", "e3", "2026-01-02T03:04:06Z", std::nullopt, std::nullopt,
                                   std::nullopt);
    s = snapshot_remote_receiver_status(*state);
    EXPECT_EQ(s.last_error, std::nullopt);
    EXPECT_EQ(s.last_target_class_name, std::nullopt);
    EXPECT_EQ(s.last_target_editable, std::nullopt);
}

TEST(RemoteReceiverStateSteps, StopKeepsTheCodeAndAStartReplacesIt) {
    auto state = create_remote_receiver_state_for("host-a");
    const std::string first = snapshot_remote_receiver_status(*state).pairing_code;
    record_remote_delivery_failure(*state, "d", std::nullopt, "Pairing code is invalid.", std::nullopt,
                                   std::nullopt, std::nullopt);
    // Stopping leaves the pairing code valid and the last error readable.
    remote_receiver_stop(*state);
    auto stopped = snapshot_remote_receiver_status(*state);
    EXPECT_EQ(stopped.pairing_code, first);
    EXPECT_EQ(stopped.last_error, "Pairing code is invalid.");
    EXPECT_TRUE(pairing_code_matches(*state, first));
    EXPECT_FALSE(pairing_code_matches(*state, ""));

    bool stopped_first = false;
    // Every start returns a generation number that the listener later uses to report its own
    // failure. The callback records when the state ends this first signal.
    const auto gen = mark_remote_receiver_started(
        *state, "127.0.0.1", 4000, std::make_unique<ReceiverStopSignal>([&] { stopped_first = true; }));
    EXPECT_NE(snapshot_remote_receiver_status(*state).pairing_code, first);
    EXPECT_FALSE(pairing_code_matches(*state, first));
    // A second start drops the first signal (ending its loop); the first listener's failure is then
    // no longer the state's business.
    mark_remote_receiver_started(*state, "127.0.0.1", 4001, std::make_unique<ReceiverStopSignal>([] {}));
    EXPECT_TRUE(stopped_first);
    // A report with an old generation is refused and changes nothing, so a late failure of a
    // replaced listener cannot switch off its successor.
    EXPECT_FALSE(remote_receiver_listener_failed(*state, gen));
    EXPECT_TRUE(snapshot_remote_receiver_status(*state).enabled);
    // The second start's generation is one higher than the first's. Its report is accepted, which
    // turns the receiver off and clears the port.
    EXPECT_TRUE(remote_receiver_listener_failed(*state, gen + 1));
    auto failed = snapshot_remote_receiver_status(*state);
    EXPECT_FALSE(failed.enabled);
    EXPECT_EQ(failed.port, std::nullopt);
}

// A claim succeeds once for a session and event pair until it is released or pushed out. Before
// the loop the memory holds other/e0 and s/e0. Claims e1 to e254 fill it to 256, e255 pushes out
// other/e0 and e256 pushes out s/e0, which can then be claimed anew.
TEST(RemoteReceiverStateSteps, AnEventIsClaimedOnceAmongTheLast256) {
    auto state = create_remote_receiver_state_for("host-a");
    EXPECT_TRUE(claim_remote_event(*state, "s", "e0"));
    EXPECT_FALSE(claim_remote_event(*state, "s", "e0"));
    EXPECT_TRUE(claim_remote_event(*state, "other", "e0"));  // the pair counts, not the id alone
    release_remote_event(*state, "s", "e0");                 // a failed delivery may be tried again
    EXPECT_TRUE(claim_remote_event(*state, "s", "e0"));
    for (int i = 1; i <= 256; ++i) ASSERT_TRUE(claim_remote_event(*state, "s", "e" + std::to_string(i)));
    EXPECT_TRUE(claim_remote_event(*state, "s", "e0"));  // pushed out by 256 later ones
    EXPECT_FALSE(claim_remote_event(*state, "s", "e256"));
}

TEST(RemoteReceiverServer, AcceptErrorsAreRetriedOrEndTheReceiver) {
    using boost::system::error_code;
    using boost::system::system_category;
    // These errors concern a single connection, a passing shortage or an interruption, so a later
    // accept may succeed. Those in the next loop concern the listening socket itself, where a
    // retry would fail in the same way.
    for (int e : {ECONNABORTED, EMFILE, ENFILE, ENOBUFS, ENOMEM, EINTR, EPROTO})
        EXPECT_TRUE(is_transient_accept_error(error_code(e, system_category()))) << e;
    for (int e : {EINVAL, EBADF, ENOTSOCK})
        EXPECT_FALSE(is_transient_accept_error(error_code(e, system_category()))) << e;

    // A listener that cannot accept at all (bound, never listening): the loop ends, says why, and the
    // state no longer claims a running receiver.
    testing::CapturedLog log;
    asio::io_context io;
    asio::any_io_executor strand = asio::make_strand(io);
    auto listener = std::make_shared<ReceiverListener>(strand, io.get_executor());
    listener->acceptor.open(tcp::v4());
    // Binding without listening still gives a real port for the state, while accept fails on Linux
    // with EINVAL, one of the permanent errors above.
    listener->acceptor.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    auto state = create_remote_receiver_state_for("host-a");
    const auto gen =
        mark_remote_receiver_started(*state, "127.0.0.1", listener->acceptor.local_endpoint().port(),
                                     std::make_unique<ReceiverStopSignal>([] {}));
    // The loop gets the current generation, so its failure report is accepted and turns the
    // receiver off.
    auto done = asio::co_spawn(strand, run_remote_receiver_accept_loop(listener, state, ReceiverHost{}, gen),
                               asio::use_future);
    // Started after the coroutine is spawned, so the context already has work and does not return
    // at once. The time limit keeps a loop that never ends from hanging the join.
    std::thread runner([&] { io.run_for(30s); });
    EXPECT_EQ(done.wait_for(30s), std::future_status::ready);
    io.stop();
    runner.join();
    EXPECT_FALSE(snapshot_remote_receiver_status(*state).enabled);
    // Only the fixed start of the message is compared, as the rest is the system's error text.
    EXPECT_TRUE(log.has("[ERROR][desktop_lib::system::remote_receiver] Remote receiver accept failed: "));
}

}  // namespace
}  // namespace qorda::remote
