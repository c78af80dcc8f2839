// The page's HTTP plugin in the real shell: a page in "main" fetches from a local server and reads
// the body in pieces, also with several reads sent at once; URLs outside the scope and calls from
// the overlays are refused; a request waiting for its answer can be cancelled.
#include "../support/fake_http.hpp"
#include "shell_harness.hpp"

using namespace qorda;
using namespace qorda::shell;
using namespace qorda::shell::test;
using qorda::testing::FakeHttp;

namespace {

struct HttpPluginFixture : ::testing::Test {
    std::shared_ptr<Shell> shell;

    void SetUp() override {
        ShellOptions o;
        o.config = build_app_config();
        auto dir = scratch_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        o.data_dir = dir / "data";
        o.cache_dir = dir / "cache";
        o.log_dir = dir / "data" / "logs";
        o.args = {"Rarova"};
        o.command_handler = [](commands::Invocation&) { return false; };
        auto made = Shell::create(std::move(o));
        ASSERT_TRUE(made) << made.error();
        shell = *made;
    }

    std::shared_ptr<ShellWindow> open(const std::string& label, const std::string& query = "") {
        WindowConfig c = build_app_config().windows.front();
        c.label = label;
        auto w = shell->create_window(c, {query});
        EXPECT_TRUE(w) << (w ? "" : w.error());
        EXPECT_TRUE(wait_loaded(**w));
        return *w;
    }
};

// The page side of a fetch, as the front end's bridge does it.
const std::string kFetch = R"(
    const ipc = window.__QORDA_IPC__;
    async function fetchAll(clientConfig) {
        const rid = await ipc.invoke('plugin:http|fetch', {clientConfig});
        const head = await ipc.invoke('plugin:http|fetch_send', {rid});
        const pieces = [];
        for (;;) {
            const piece = await ipc.invoke('plugin:http|fetch_read_body', {rid: head.rid});
            if (piece[piece.length - 1] === 1) { if (piece.length > 1) pieces.push(piece.slice(0, -1)); break; }
            pieces.push(piece.slice(0, -1));
        }
        const text = new TextDecoder().decode(new Uint8Array(pieces.flat()));
        return {status: head.status, statusText: head.statusText, type: head.headers.find(h => h[0].toLowerCase() === 'content-type')[1],
                pieces: pieces.length, text};
    }
    async function refused(clientConfig, label) {
        try { await ipc.invoke('plugin:http|fetch', {clientConfig}); return 'allowed'; } catch (e) { return e; }
    }
)";

TEST_F(HttpPluginFixture, APageFetchesThroughTheShellAndReadsTheBodyInPieces) {
    FakeHttp server({{"/stream",
                      {{{"status", 201},
                        {"headers", {{"Content-Type", "text/plain"}}},
                        {"pieces", {{0, "one,"}, {3000, "two,"}, {3000, "three"}}}}}},
                     {"/stall", {{{"stall", true}}}}});
    auto main = open("main");
    auto pill = open("pill-overlay", "pill-overlay=1");
    const std::string url = server.url("/stream");
    std::string result = run_js(*main,
                                kFetch + "return await fetchAll({method: 'POST', url: '" + url +
                                    "', headers: [['x-token', 'abc']], data: [104, 105]});",
                                60);
    EXPECT_NE(result.find(R"("status":201,"statusText":"Created","type":"text/plain")"), std::string::npos)
        << result;
    EXPECT_NE(result.find(R"("text":"one,two,three")"), std::string::npos) << result;
    EXPECT_EQ(result.find(R"("pieces":1,)"), std::string::npos) << "the body came in one piece: " << result;
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].body, "hi");
    EXPECT_EQ(*seen[0].header("x-token"), "abc");

    for (const std::string bad : {"file:///etc/passwd", "http://example.com/a:b", "ftp://127.0.0.1/"})
        EXPECT_EQ(run_js(*main, kFetch + "return await refused({method: 'GET', url: '" + bad + "'});"),
                  "\"url not allowed on the configured scope: " + bad + "\"");
    EXPECT_EQ(run_js(*pill, kFetch + "return await refused({method: 'GET', url: '" + url + "'});"),
              R"("Command plugin:http|fetch not allowed by ACL")");
    EXPECT_EQ(run_js(*main, kFetch + "return await refused({method: 'GET', url: '" + url +
                                "', headers: [['x-bad', 'a\\nb']]});"),
              R"("builder error: invalid HTTP header value for header `x-bad`")");

    std::string cancelled = run_js(*main,
                                   R"(
        const ipc = window.__QORDA_IPC__;
        const rid = await ipc.invoke('plugin:http|fetch', {clientConfig: {method: 'GET', url: ')" +
                                       server.url("/stall") + R"('}});
        const sent = ipc.invoke('plugin:http|fetch_send', {rid}).then(() => 'answered', (e) => e);
        await new Promise((r) => setTimeout(r, 300));
        await ipc.invoke('plugin:http|fetch_cancel', {rid});
        return await sent;)",
                                   60);
    EXPECT_EQ(cancelled, R"("Request cancelled")");
}

TEST_F(HttpPluginFixture, ReadsSentTogetherGetThePiecesInOrderAndTheEndAfterThem) {
    FakeHttp server({{"/pieces",
                      {{{"status", 200},
                        {"headers", {{"Content-Type", "text/plain"}}},
                        {"pieces", {{0, "one,"}, {150, "two,"}, {150, "three"}}}}}},
                     {"/whole", {{{"status", 200}, {"body", "{\"text\":\"go forward\"}"}}}},
                     {"/slow", {{{"status", 200}, {"announce_length", 10}, {"stall_after_head", true}}}}});
    auto main = open("main");
    // Each read answers its bytes before the marker, "|" and the marker, or the refusal's text.
    const std::string reads = R"(
        const ipc = window.__QORDA_IPC__;
        async function start(url) {
            const rid = await ipc.invoke('plugin:http|fetch', {clientConfig: {method: 'GET', url}});
            return (await ipc.invoke('plugin:http|fetch_send', {rid})).rid;
        }
        const read = (rid) => ipc.invoke('plugin:http|fetch_read_body', {rid}).then(
            (p) => new TextDecoder().decode(new Uint8Array(p.slice(0, -1))) + '|' + p[p.length - 1], (e) => e);
        async function readsAtOnce(url, count) {
            const rid = await start(url);
            const sent = [];
            for (let i = 0; i < count; i++) sent.push(read(rid));
            const answers = await Promise.all(sent);
            answers.push(await read(rid));
            return answers;
        }
    )";
    // The pieces come in the order the reads were sent, the reads beyond the end get the end, and a
    // read once the body has ended finds no response.
    EXPECT_EQ(run_js(*main, reads + "return await readsAtOnce('" + server.url("/pieces") + "', 5);", 60),
              R"(["one,|0","two,|0","three|0","|1","|1","invalid response id"])");
    // A body that came whole: the first of two reads has it, the second the end.
    EXPECT_EQ(run_js(*main, reads + "return await readsAtOnce('" + server.url("/whole") + "', 2);", 60),
              R"(["{\"text\":\"go forward\"}|0","|1","invalid response id"])");
    // Four reads may wait at once; a fifth is refused, and a cancel answers the four.
    EXPECT_EQ(run_js(*main,
                     reads + R"(
        const rid = await start(')" +
                         server.url("/slow") + R"(');
        const waiting = [read(rid), read(rid), read(rid), read(rid)];
        const fifth = await read(rid);
        await ipc.invoke('plugin:http|fetch_cancel_body', {rid});
        return [fifth, ...(await Promise.all(waiting))];)",
                     60),
              R"(["too many reads of the body at once","Request cancelled","Request cancelled",)"
              R"("Request cancelled","Request cancelled"])");
}

// The bridge asks for the body's first piece beside the send, by the request's id, before the head has
// come: the read waits for the body and comes after the head; a request that fails answers it with the
// failure rather than leaving it waiting.
TEST_F(HttpPluginFixture, AReadSentBesideTheSendWaitsForTheBodyAndAFailureAnswersIt) {
    FakeHttp server({{"/late", {{{"status", 200}, {"delay_ms", 300}, {"body", "{\"text\":\"go forward\"}"}}}},
                     {"/drop", {{{"drop", true}}}}});
    auto main = open("main");
    const std::string beside = R"(
        const ipc = window.__QORDA_IPC__;
        async function beside(url) {
            const rid = await ipc.invoke('plugin:http|fetch', {clientConfig: {method: 'GET', url}});
            const order = [];
            const head = ipc.invoke('plugin:http|fetch_send', {rid}).then(
                (h) => (order.push('head'), h.rid === rid ? 'same id' : 'other id ' + h.rid), (e) => (order.push('head'), e));
            const first = ipc.invoke('plugin:http|fetch_read_body', {rid}).then(
                (p) => (order.push('read'), new TextDecoder().decode(new Uint8Array(p.slice(0, -1))) + '|' + p[p.length - 1]),
                (e) => (order.push('read'), e));
            const answers = [await head, await first];
            return [...answers, order.join(',')];
        }
    )";
    EXPECT_EQ(run_js(*main, beside + "return await beside('" + server.url("/late") + "');", 60),
              R"(["same id","{\"text\":\"go forward\"}|0","head,read"])");
    const std::string dropped =
        run_js(*main, beside + "return await beside('" + server.url("/drop") + "');", 60);
    EXPECT_NE(dropped.find(R"(,"head,read"])"), std::string::npos) << dropped;
    EXPECT_EQ(dropped.find("same id"), std::string::npos) << "a dropped connection gave a head: " << dropped;
}

}  // namespace
