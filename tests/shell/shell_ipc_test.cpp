// The real shell under the test display: the embedded page, the injected IPC object, commands from
// the page, events to every window, and the refusals of other origins.
#include "shell_harness.hpp"

#include "platform/child_process.hpp"
#include "runtime/main_thread.hpp"
#include "utils/log.hpp"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <mutex>
#include <thread>

#include "../support/process.hpp"

using namespace qorda;
using namespace qorda::shell;
using namespace qorda::shell::test;

namespace {

struct ShellFixture : ::testing::Test {
    std::shared_ptr<Shell> shell;
    std::vector<std::string> seen;  // every command that reached the handler
    bool exit_called = false;
    // Told of every listener a page registers (window, event), after the fixture's own record of it.
    std::vector<std::pair<std::string, std::string>> listens;
    std::function<void(const std::string&, const std::string&)> on_listen;

    void SetUp() override {
        ShellOptions o;
        o.config = build_app_config();
        auto dir = scratch_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        o.data_dir = dir / "data";
        o.cache_dir = dir / "cache";
        o.log_dir = dir / "data" / "logs";
        o.args = {"Rarova"};
        o.on_exit = [this] { exit_called = true; };
        o.listen_handler = [this](const std::string& window, const std::string& event) {
            listens.emplace_back(window, event);
            if (on_listen) on_listen(window, event);
        };
        o.command_handler = [this](commands::Invocation& inv) {
            seen.push_back(inv.command);
            if (inv.command == "echo") {
                std::string body = inv.body;
                std::string header = inv.header("x-sample-rate") ? *inv.header("x-sample-rate") : "";
                std::string kind = inv.body_kind == commands::BodyKind::Json ? "json" : "raw";
                // A fetch of the IPC scheme carries the key as a header; a script message has no headers.
                std::string via = inv.header("Qorda-Invoke-Key") ? "scheme" : "message";
                inv.respond("{\"kind\":\"" + kind + "\",\"via\":\"" + via +
                            "\",\"size\":" + std::to_string(body.size()) + ",\"rate\":\"" + header +
                            "\",\"window\":\"" + inv.window_label + "\"}");
                return true;
            }
            // A long answer with every kind of character its JSON strings must escape or may carry.
            if (inv.command == "long") {
                const std::string_view n = inv.body;
                const std::size_t count = std::stoul(std::string(n.substr(n.find("\"n\":") + 4)));
                // With "proto" in the arguments it also has a "__proto__" member.
                std::string text =
                    n.find("proto") != std::string_view::npos ? R"({"__proto__":{"x":1},)" : "{";
                text += R"("tail":"\"quoted\" \\ </script> \u2028 \u0001 é 漢","samples":[)";
                for (std::size_t i = 0; i < count; ++i) text += (i ? ",-0.0123456" : "0.5");
                inv.respond(text + "]}");
                return true;
            }
            if (inv.command == "fail") {
                inv.respond(std::unexpected(std::string("it failed")));
                return true;
            }
            return false;
        };
        auto made = Shell::create(std::move(o));
        ASSERT_TRUE(made) << made.error();
        shell = *made;
    }

    std::shared_ptr<ShellWindow> open(const std::string& label, const std::string& query = "",
                                      bool transparent = false) {
        WindowConfig c = build_app_config().windows.front();
        c.label = label;
        auto w = shell->create_window(c, {query, transparent});
        EXPECT_TRUE(w) << (w ? "" : w.error());
        EXPECT_TRUE(wait_loaded(**w));
        return *w;
    }
};

TEST_F(ShellFixture, PageSeesTheInjectedObjectAndTheEmbeddedPage) {
    auto main = open("main");
    EXPECT_EQ(
        run_js(*main,
               "return [document.title, window.__QORDA_IPC__.windowLabel, window.__QORDA_IPC__.platform,"
               " window.__QORDA_IPC__.family, location.protocol + '//' + location.host];"),
        R"(["Rarova","main","linux","unix","rarova://localhost"])");
}

TEST_F(ShellFixture, PageSeesTheServiceOriginsOfTheEnvironment) {
    setenv("QORDA_PAGE_ENDPOINTS", R"({"openai":"http://127.0.0.1:4100","n":1})", 1);
    auto main = open("main");
    unsetenv("QORDA_PAGE_ENDPOINTS");
    EXPECT_EQ(run_js(*main, "return window.__QORDA_IPC__.endpoints;"),
              R"({"openai":"http://127.0.0.1:4100"})");
    auto pill = open("pill-overlay", "pill-overlay=1");
    EXPECT_EQ(run_js(*pill, "return window.__QORDA_IPC__.endpoints;"), "{}");
}

TEST_F(ShellFixture, PageInvokesCommandsWithJsonAndRawBodies) {
    auto main = open("main");
    EXPECT_EQ(run_js(*main, "return await window.__QORDA_IPC__.invoke('echo', {a: 1});"),
              R"({"kind":"json","via":"message","size":7,"rate":"","window":"main"})");
    EXPECT_EQ(run_js(*main,
                     "return await window.__QORDA_IPC__.invoke('echo', new Uint8Array([1,2,3,4]),"
                     " {headers: {'x-sample-rate': '16000'}});"),
              R"({"kind":"raw","via":"scheme","size":4,"rate":"16000","window":"main"})");
    EXPECT_EQ(
        run_js(*main,
               "try { await window.__QORDA_IPC__.invoke('fail'); return 'no'; } catch (e) { return e; }"),
        R"("it failed")");
    EXPECT_EQ(
        run_js(*main,
               "try { await window.__QORDA_IPC__.invoke('Echo'); return 'no'; } catch (e) { return e; }"),
        R"("Command Echo not found")");
}

TEST_F(ShellFixture, LongAnswersReachThePageWholeAheadOfTheirResponse) {
    auto main = open("main");
    // Sizes on both sides of the limit, several at once, ahead or as bodies: each call gets its own
    // answer, unchanged.
    const std::string calls = R"(
        const counts = [10, 6000, 9000, 52600, 8];
        const answers = await Promise.all(counts.map((n, i) => window.__QORDA_IPC__.invoke('long', {n}, {ahead: i % 2 === 0})));
        return answers.map((a, i) => [a.samples.length === counts[i], a.samples[0], a.samples[a.samples.length - 1], a.tail]);)";
    const std::string tail = std::string(R"("\"quoted\" \\ </script> )") + "\u2028" + R"( \u0001 é 漢")";
    const std::string one = "[true,0.5,-0.0123456," + tail + "]";
    EXPECT_EQ(run_js(*main, calls), "[" + one + "," + one + "," + one + "," + one + "," + one + "]");
    // A "__proto__" member stays a member, as JSON.parse makes it, ahead or not.
    EXPECT_EQ(run_js(*main, R"(
        const a = await window.__QORDA_IPC__.invoke('long', {proto: 1, n: 9000}, {ahead: true});
        return [Object.keys(a).includes('__proto__'), Object.getPrototypeOf(a) === Object.prototype, a.samples.length];)"),
              "[true,true,9000]");

    // The response of a long answer is a 204 when the request names a slot the bridge makes, and the
    // answer itself otherwise (no slot, or one that is not the bridge's and would go into the script).
    const std::string raw = R"(
        const call = (slot) => fetch('qorda-ipc://localhost/long', {method: 'POST', headers: Object.assign(
            {'Content-Type': 'application/json', 'Qorda-Invoke-Key': ')" +
                            shell->invoke_key() + R"('}, slot ? {'Qorda-Answer-Slot': slot} : {}),
            body: '{"n":9000}'}).then(async r => {
              const text = await r.text();
              return r.status + ' ' + (text ? JSON.parse(text).samples.length : 'empty');
            });
        return [await call('t.1'), await call(null), await call('x");alert(1);//'), await call('T.1')];)";
    EXPECT_EQ(run_js(*main, raw), R"(["204 empty","200 9000","200 9000","200 9000"])");
}

TEST_F(ShellFixture, AnArraySentAheadInPiecesIsJoinedIntoItsAnswerOrTheAnswerComesWhole) {
    auto main = open("main");
    auto pill = open("pill-overlay", "pill-overlay=1");
    // The "long" answer's samples begin 0.5,-0.0123456,-0.0123456,...; whatever the pieces, the page gets it
    // unchanged.
    const std::string call = R"(
        const a = await window.__QORDA_IPC__.invoke('long', {n: 9000}, {ahead: true});
        return [Array.isArray(a.samples), a.samples.length, a.samples.slice(0, 3), a.samples[8999], a.tail];)";
    // Without pieces, as before.
    const std::string whole = run_js(*main, call);
    ASSERT_TRUE(whole.starts_with(R"([true,9000,[0.5,-0.0123456,-0.0123456],-0.0123456,"\"quoted\")"))
        << whole;
    const auto raw = [&](const std::string& slot) {
        return run_js(*main, R"(
            const r = await fetch('qorda-ipc://localhost/long', {method: 'POST', headers: {'Content-Type':
                'application/json', 'Qorda-Invoke-Key': ')" +
                                 shell->invoke_key() + R"(', 'Qorda-Answer-Slot': ')" + slot +
                                 R"('}, body: '{"n":9000}'});
            const text = await r.text();
            return r.status + ' ' + (text ? JSON.parse(text).samples.length : 'empty');)");
    };

    // Two pieces the answer begins with: joined, and done with.
    shell->send_answer_piece("main", 5, "[0.5,-0.0123456]");
    shell->send_answer_piece("main", 5, "[-0.0123456,-0.0123456]");
    ASSERT_EQ(main->answer_pieces.count, 2u);
    EXPECT_EQ(run_js(*main, call), whole);
    EXPECT_EQ(main->answer_pieces.count, 0u);
    EXPECT_EQ(main->last_joined_stream, 5u);
    // A piece of that stream that comes late is not sent.
    shell->send_answer_piece("main", 5, "[0.5]");
    EXPECT_EQ(main->answer_pieces.count, 0u);

    // Pieces the answer does not begin with are left for their own answer, which this is not.
    shell->send_answer_piece("main", 6, "[0.25]");
    EXPECT_EQ(run_js(*main, call), whole);
    EXPECT_EQ(main->answer_pieces.count, 1u);
    // Pieces sent to one window do not touch another's answers.
    shell->send_answer_piece("main", 7, "[0.5]");
    EXPECT_EQ(run_js(*pill, call), whole);
    EXPECT_EQ(main->answer_pieces.count, 1u);

    // A page that no longer holds the pieces (here another stream replaced them) gets the whole answer as
    // the response's body; one that holds them gets the 204 of an answer that came ahead.
    ASSERT_EQ(run_js(*main, "return window.__QORDA_IPC__.piece(99, 0, [1]);"), "true");
    EXPECT_EQ(raw("t.1"), R"("200 9000")");
    EXPECT_EQ(main->answer_pieces.count, 0u);
    shell->send_answer_piece("main", 8, "[0.5,-0.0123456]");
    EXPECT_EQ(raw("t.2"), R"("204 empty")");
    EXPECT_EQ(
        run_js(*main,
               "try { window.__QORDA_IPC__.joined(8, 1, []); return 'joined'; } catch (e) { return e; }"),
        R"("IPC pieces lost")");
    // A piece that comes out of order loses its stream too, and a stream joined once is gone.
    EXPECT_EQ(run_js(*main, R"(
        const ipc = window.__QORDA_IPC__;
        const tryJoin = (stream, count, rest) => { try { return ipc.joined(stream, count, rest); } catch (e) { return e; } };
        ipc.piece(30, 0, [1, 2]);
        ipc.piece(30, 2, [5]);
        const skipped = tryJoin(30, 2, []);
        ipc.piece(31, 0, [1, 2]);
        ipc.piece(31, 1, [3]);
        return [skipped, tryJoin(31, 2, [4, 5]), tryJoin(31, 2, []), tryJoin(32, 0, [6])];)"),
              R"(["IPC pieces lost",[1,2,3,4,5],"IPC pieces lost","IPC pieces lost"])");
}

TEST_F(ShellFixture, EventsReachEveryListeningWindowInOrderAndEmitToOnlyItsTarget) {
    auto main = open("main");
    auto pill = open("pill-overlay", "pill-overlay=1");
    const std::string listen = R"(
        window.got = [];
        const ipc = window.__QORDA_IPC__;
        const h = ipc.transformCallback((e) => window.got.push([e.event, e.payload]));
        window.eventId = await ipc.invoke('plugin:event|listen', {event: 'ping', target: {kind: 'Any'}, handler: h});
        return typeof window.eventId;)";
    ASSERT_EQ(run_js(*main, listen), R"("number")");
    ASSERT_EQ(run_js(*pill, listen), R"("number")");
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(shell->emit("ping", "{\"n\":" + std::to_string(i) + "}"));
    ASSERT_TRUE(shell->emit("other", "1"));
    // From another window through the event plugin: only the target's listeners get it.
    ASSERT_EQ(run_js(*pill,
                     "return await window.__QORDA_IPC__.invoke('plugin:event|emit_to',"
                     " {target: {kind: 'AnyLabel', label: 'main'}, event: 'ping', payload: {from: 'pill', "
                     "list: [1, 2.5]}});"),
              "null");
    const std::string expected_main =
        R"([["ping",{"n":0}],["ping",{"n":1}],["ping",{"n":2}],["ping",{"from":"pill","list":[1,2.5]}]])";
    EXPECT_TRUE(pump_until([&] { return run_js(*main, "return window.got;") == expected_main; }, 10))
        << run_js(*main, "return window.got;");
    EXPECT_EQ(run_js(*pill, "return window.got;"), R"([["ping",{"n":0}],["ping",{"n":1}],["ping",{"n":2}]])");

    // Events sent from a runtime thread arrive on the main thread in order.
    std::thread sender([&] {
        for (int i = 3; i < 6; ++i) (void)shell->emit("ping", std::to_string(i));
    });
    sender.join();
    EXPECT_TRUE(pump_until([&] { return run_js(*pill, "return window.got.length;") == "6"; }, 10));
    EXPECT_EQ(run_js(*pill, "return window.got.slice(3).map(g => g[1]);"), "[3,4,5]");

    // After unlisten nothing more arrives in that window.
    ASSERT_EQ(run_js(*pill,
                     "return await window.__QORDA_IPC__.invoke('plugin:event|unlisten', {event: 'ping', "
                     "eventId: window.eventId});"),
              "null");
    ASSERT_TRUE(shell->emit("ping", "7"));
    EXPECT_TRUE(pump_until([&] { return run_js(*main, "return window.got.length;") == "8"; }, 10));
    EXPECT_EQ(run_js(*pill, "return window.got.length;"), "6");
}

TEST_F(ShellFixture, ADeferredPageLoadsWhenAPageAsksForItAndGetsTheEventsSentBeforeItListened) {
    auto main = open("main");
    WindowConfig c = build_app_config().windows.front();
    c.label = "pill-overlay";
    WindowExtras extras{"pill-overlay=1", true};
    extras.deferred_load = true;
    auto made = shell->create_window(c, extras);
    ASSERT_TRUE(made) << made.error();
    auto pill = *made;
    pump_for(0.5);
    EXPECT_EQ(webkit_web_view_get_uri(pill->web_view()), nullptr) << "the page loaded before it was asked to";

    // Sent before the page exists, to it alone and to every window.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(shell->emit_to("pill-overlay", "test-held", std::to_string(i)));
    ASSERT_TRUE(shell->emit("test-held", "\"all\""));

    const auto listen = [](const std::string& event) {
        return "window.got = window.got || {}; window.got['" + event +
               "'] = [];"
               "const ipc = window.__QORDA_IPC__;"
               "const h = ipc.transformCallback((e) => window.got['" +
               event +
               "'].push(e.payload));"
               "return typeof await ipc.invoke('plugin:event|listen', {event: '" +
               event + "', target: {kind: 'Any'}, handler: h});";
    };
    // The main page asks for it by listening, as the real main page does for "overlay_ready".
    on_listen = [this](const std::string& window, const std::string& event) {
        if (window == "main" && event == "test-ready") shell->load_deferred_pages();
    };
    ASSERT_EQ(run_js(*main, listen("test-ready")), R"("number")");
    EXPECT_NE(
        std::find(listens.begin(), listens.end(), std::pair<std::string, std::string>("main", "test-ready")),
        listens.end());
    ASSERT_TRUE(wait_loaded(*pill));
    ASSERT_EQ(run_js(*pill, listen("test-held")), R"("number")");
    ASSERT_TRUE(shell->emit_to("pill-overlay", "test-held", "3"));
    EXPECT_TRUE(pump_until(
        [&] { return run_js(*pill, "return window.got['test-held'];") == R"([0,1,2,"all",3])"; }, 10))
        << run_js(*pill, "return window.got['test-held'];");

    // At most kMaxHeldEvents are held, whatever their names: the oldest go first. The queue is read at
    // once, before the loop runs again: nothing else comes between these, so it holds their newest.
    for (std::size_t i = 0; i < kMaxHeldEvents + 3; ++i)
        ASSERT_TRUE(shell->emit_to("pill-overlay", "test-many", std::to_string(i)));
    const std::string newest = std::to_string(kMaxHeldEvents + 2);
    ASSERT_EQ(pill->held_events.size(), kMaxHeldEvents);
    EXPECT_TRUE(std::all_of(pill->held_events.begin(), pill->held_events.end(),
                            [](const auto& held) { return held.event == "test-many"; }));
    EXPECT_EQ(pill->held_events.front().payload_json, "3");
    EXPECT_EQ(pill->held_events.back().payload_json, newest);
    // They reach the listener in order. The real pages of both windows send events of their own to the
    // pill while they start; one held while the listen is on its way pushes out another of the oldest.
    ASSERT_EQ(run_js(*pill, listen("test-many")), R"("number")");
    EXPECT_TRUE(
        pump_until([&] { return run_js(*pill, "return window.got['test-many'].at(-1);") == newest; }, 10));
    EXPECT_EQ(run_js(*pill, "const g = window.got['test-many']; return g.length <= " +
                                std::to_string(kMaxHeldEvents) +
                                " && g[0] >= 3 && g.every((v, i) => i === 0 || v === g[i - 1] + 1);"),
              "true")
        << run_js(*pill, "return [window.got['test-many'].length, window.got['test-many'][0]];");
    // A window that loads with its own page holds nothing.
    ASSERT_TRUE(shell->emit_to("main", "test-held", "9"));
    ASSERT_EQ(run_js(*main, listen("test-held")), R"("number")");
    pump_for(0.5);
    EXPECT_EQ(run_js(*main, "return window.got['test-held'];"), "[]");

    // Nobody asking holds a page back for kDeferredLoadLimitSeconds at most.
    c.label = "toast-overlay";
    WindowExtras late{"toast-overlay=1", true};
    late.deferred_load = true;
    auto toast = shell->create_window(c, late);
    ASSERT_TRUE(toast) << toast.error();
    EXPECT_TRUE(pump_until([&] { return webkit_web_view_get_uri((*toast)->web_view()) != nullptr; },
                           kDeferredLoadLimitSeconds + 30));
}

TEST_F(ShellFixture, CallsFromAnotherOriginOrWithoutTheKeyAreRefused) {
    auto main = open("main");
    // The shell's refusals, as it logs them.
    std::mutex m;
    std::vector<std::string> refusals;
    std::filesystem::create_directories(shell->options().log_dir);
    ASSERT_TRUE(qorda::log::setup_logging({.log_dir = shell->options().log_dir, .to_stdout = false}));
    struct LoggingReset {
        ~LoggingReset() {
            qorda::log::set_frontend_sink(nullptr);
            qorda::log::reset_logging();
        }
    } reset_logging_at_end;
    qorda::log::set_frontend_sink([&](qorda::log::Level, std::string_view line) {
        std::lock_guard lock(m);
        if (line.find("IPC refused") != std::string_view::npos) refusals.emplace_back(line);
    });
    auto refused_lines = [&] {
        std::lock_guard lock(m);
        return refusals;
    };
    auto refused_with = [&](std::string_view what) {
        const auto lines = refused_lines();
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.find(what) != std::string::npos; });
    };

    // A sandboxed frame of our own page has an opaque origin ("null"); one of its calls is given
    // the key to show that the origin alone refuses it. Both must reach the shell and be refused
    // there by their origin: the frame's failed fetch proves nothing by itself, as WebKit would
    // also fail it on our CORS answer, which names only our own origin.
    std::string frame = R"(
        const key = ')" +
                        shell->invoke_key() + R"(';
        const f = document.createElement('iframe');
        f.sandbox = 'allow-scripts';
        f.srcdoc = `<script>
          const call = (init) => fetch('qorda-ipc://localhost/echo', init)
            .then(r => r.status + ' ' + r.statusText, e => 'failed ' + e);
          Promise.all([
            call({method: 'POST', body: '{}'}),
            call({method: 'POST', body: '{}',
                  headers: {'Content-Type': 'application/json', 'Qorda-Invoke-Key': '${key}'}}),
          ]).then(answers => parent.postMessage(answers, '*'));</script>`;
        const answer = new Promise(resolve => window.addEventListener('message', e => resolve(e.data)));
        document.body.appendChild(f);
        return await answer;)";
    const std::string answers = run_js(*main, frame);
    EXPECT_TRUE(pump_until(
        [&] {
            return refused_with("origin not allowed (POST from null without a key") == 1 &&
                   refused_with("origin not allowed (POST from null with an invoke key") == 1;
        },
        10))
        << "the shell did not refuse the frame's calls by their origin; the frame saw " << answers
        << "; the shell refused:\n"
        << ::testing::PrintToString(refused_lines());
    EXPECT_EQ(refused_with("invalid invoke key"), 0) << ::testing::PrintToString(refused_lines());
    // The page itself calls commands as it starts; the frame's "echo" must not be among them.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "echo"), 0)
        << "a command from another origin reached the handler";

    EXPECT_EQ(run_js(*main,
                     "const r = await fetch('qorda-ipc://localhost/echo', {method: 'POST',"
                     " headers: {'Content-Type': 'application/json'}, body: '{}'});"
                     " return r.status + ' ' + await r.text();"),
              R"("403 IPC refused: invalid invoke key")");
    EXPECT_EQ(refused_with("invalid invoke key (POST)"), 1) << ::testing::PrintToString(refused_lines());
}

TEST_F(ShellFixture, CommandsWithJsonArgumentsComeAsMessagesThatNeedTheKey) {
    auto main = open("main");
    const std::string key = shell->invoke_key();
    // What the bridge sends, by hand: the reply is "1" and the answer's JSON, or "0" and the error.
    const std::string post = "const post = (m) => window.webkit.messageHandlers.qordaIpc.postMessage(m);";
    EXPECT_EQ(
        run_js(*main, post + "return [await post('" + key + "\\necho\\n{\"a\":1}'), await post('" + key +
                          "\\nfail\\n{}'), await post('" + key + "\\nEcho\\n'), await post('" + key +
                          "\\necho\\n')];"),
        R"(["1{\"kind\":\"json\",\"via\":\"message\",\"size\":7,\"rate\":\"\",\"window\":\"main\"}","0it failed",)"
        R"("0Command Echo not found","1{\"kind\":\"json\",\"via\":\"message\",\"size\":2,\"rate\":\"\",\"window\":\"main\"}"])");
    const std::size_t echoes = std::count(seen.begin(), seen.end(), "echo");
    EXPECT_EQ(run_js(*main, post +
                                "return [await post('not-the-key\\necho\\n{}'), await post('echo'),"
                                " await post({cmd: 'echo'}), await post('" +
                                key + "\\n\\n{}')];"),
              R"(["0IPC refused: invalid invoke key","0IPC refused: invalid invoke key",)"
              R"("0IPC message is not a string","0no command named in the IPC message"])");
    // A frame of the page has the handler too (a script message names no frame), but not the bridge's key,
    // which lives in the top frame's injected script alone: what it posts is refused.
    const std::string frame = R"(
        const f = document.createElement('iframe');
        f.sandbox = 'allow-scripts';
        f.srcdoc = `<script>
          const handler = window.webkit.messageHandlers.qordaIpc;
          handler.postMessage('guess\\necho\\n{}')
            .then(a => parent.postMessage(String(a), '*'), e => parent.postMessage('failed ' + e, '*'));</script>`;
        const answer = new Promise(resolve => window.addEventListener('message', e => resolve(e.data)));
        document.body.appendChild(f);
        return await answer;)";
    EXPECT_EQ(run_js(*main, frame), R"("0IPC refused: invalid invoke key")");
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "echo"), echoes)
        << "a message without the key reached the handler";
}

TEST_F(ShellFixture, NavigationToOtherOriginsIsRefused) {
    auto main = open("main");
    // The page's own router may move between paths of our origin; it never leaves it.
    for (const char* target : {"https://example.com/", "file:///etc/hostname", "data:text/html,hi"}) {
        run_js(*main, std::string("location.href = '") + target + "'; return 1;");
        pump_for(0.5);
        std::string now = run_js(*main, "return location.href;");
        EXPECT_TRUE(now.starts_with(R"("rarova://localhost/)")) << target << " -> " << now;
    }
    // A path of our own origin loads (the host page answers every path).
    run_js(*main, "location.href = 'rarova://localhost/no-such-file?x=1'; return 1;");
    EXPECT_TRUE(pump_until(
        [&] {
            return run_js(*main, "return document.readyState + ' ' + document.title;") ==
                   R"("complete Rarova")";
        },
        10));
}

TEST_F(ShellFixture, PluginCommandsFollowTheWindowCapabilities) {
    auto main = open("main");
    auto pill = open("pill-overlay", "pill-overlay=1");
    auto call = [&](ShellWindow& w, const std::string& cmd, const std::string& args) {
        return run_js(w, "try { return await window.__QORDA_IPC__.invoke('" + cmd + "', " + args +
                             "); }"
                             " catch (e) { return 'rejected: ' + e; }");
    };
    EXPECT_EQ(call(*main, "plugin:app|version", "{}"), R"("0.1.32")");
    EXPECT_EQ(call(*pill, "plugin:app|version", "{}"), R"("0.1.32")");
    EXPECT_EQ(call(*main, "plugin:path|resolve_directory", "{directory: 17}"),
              "\"" + shell->options().log_dir.string() + "\"");
    EXPECT_EQ(call(*pill, "plugin:autostart|is_enabled", "{}"),
              R"("rejected: Command plugin:autostart|is_enabled not allowed by ACL")");
    EXPECT_EQ(call(*main, "plugin:sql|execute", "{}"),
              R"("rejected: Command plugin:sql|execute not allowed by ACL")");
    EXPECT_EQ(call(*main, "plugin:window|set_size", "{}"),
              R"("rejected: Command plugin:window|set_size not allowed by ACL")");
    EXPECT_EQ(
        call(*main, "plugin:http|fetch", "{}"),
        R"("rejected: invalid args `clientConfig` for command `fetch`: command fetch missing required key clientConfig")");
    EXPECT_EQ(call(*main, "plugin:opener|open_url", "{url: 'file:///etc/passwd'}"),
              R"("rejected: Not allowed to open url file:///etc/passwd")");
    EXPECT_EQ(call(*main, "plugin:opener|open_path", "{path: '/etc/passwd'}"),
              R"("rejected: Not allowed to open path /etc/passwd")");
    EXPECT_EQ(
        call(*main, "plugin:event|listen", "{target: {kind: 'Any'}, handler: 1}"),
        R"("rejected: invalid args `event` for command `listen`: command listen missing required key event")");
    EXPECT_EQ(call(*main, "plugin:log|log", "{level: 3, message: 'from the page'}"), "null");
}

TEST_F(ShellFixture, AutostartWritesAnXdgDesktopFile) {
    auto main = open("main");
    auto call = [&](const std::string& cmd) {
        return run_js(*main, "try { return await window.__QORDA_IPC__.invoke('" + cmd +
                                 "'); } catch (e) { return 'rejected: ' + e; }");
    };
    EXPECT_EQ(call("plugin:autostart|is_enabled"), "false");
    EXPECT_EQ(call("plugin:autostart|enable"), "null");
    EXPECT_EQ(call("plugin:autostart|is_enabled"), "true");
    std::filesystem::path file =
        std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "autostart" / "Rarova.desktop";
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos) << text;
    auto exec = text.find("\nExec=");
    ASSERT_NE(exec, std::string::npos);
    std::string line = text.substr(exec + 6, text.find('\n', exec + 1) - exec - 6);
    EXPECT_TRUE(line.ends_with(" --qorda-autostart-hidden")) << line;
    EXPECT_TRUE(line.starts_with("/")) << line;
    EXPECT_EQ(call("plugin:autostart|disable"), "null");
    EXPECT_EQ(call("plugin:autostart|is_enabled"), "false");
    EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace

namespace {

TEST_F(ShellFixture, LogRecordsReachThePagesAsTheLogStream) {
    auto main = open("main");
    ASSERT_EQ(run_js(*main, R"(
        window.logs = [];
        const ipc = window.__QORDA_IPC__;
        const h = ipc.transformCallback((e) => window.logs.push(e.payload));
        await ipc.invoke('plugin:event|listen', {event: 'log://log', target: {kind: 'Any'}, handler: h});
        return 1;)"),
              "1");
    std::filesystem::create_directories(shell->options().log_dir);
    ASSERT_TRUE(qorda::log::setup_logging({.log_dir = shell->options().log_dir, .to_stdout = false}));
    install_log_event_sink(shell);
    qorda::log::warn("desktop_lib::test", "a line with \"quotes\" and é");
    remove_log_event_sink();
    qorda::log::warn("desktop_lib::test", "after the sink was removed");
    EXPECT_TRUE(pump_until([&] { return run_js(*main, "return window.logs.length;") == "1"; }, 10));
    pump_for(0.3);
    EXPECT_EQ(run_js(*main, "return window.logs.length;"), "1");
    EXPECT_EQ(run_js(*main, "return window.logs[0].level;"), "4");
    EXPECT_EQ(
        run_js(*main,
               "return window.logs[0].message.includes('[desktop_lib::test] a line with \"quotes\" and é');"),
        "true");
    qorda::log::reset_logging();
}

TEST_F(ShellFixture, AnExitRequestFromThePageEndsTheLoopThroughTheExitCallback) {
    // The configured "main" is made by run(); once its page has loaded it asks to exit with code 3.
    std::expected<int, std::string> code = shell->run([&]() -> std::expected<void, std::string> {
        auto main = shell->find_window("main");
        if (!main) return std::unexpected(std::string("no main window"));
        g_signal_connect(main->web_view(), "load-changed",
                         G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent e, gpointer) {
                             if (e == WEBKIT_LOAD_FINISHED)
                                 webkit_web_view_evaluate_javascript(
                                     v, "window.__QORDA_IPC__.invoke('plugin:process|exit', {code: 3});", -1,
                                     nullptr, nullptr, nullptr, nullptr, nullptr);
                         }),
                         nullptr);
        // A bound on the test: a loop that never ends is ended with another code.
        g_timeout_add_seconds(
            30,
            [](gpointer data) -> gboolean {
                static_cast<Shell*>(data)->request_exit(99);
                return G_SOURCE_REMOVE;
            },
            shell.get());
        return {};
    });
    ASSERT_TRUE(code) << code.error();
    EXPECT_EQ(*code, 3);
    EXPECT_TRUE(exit_called);
    EXPECT_FALSE(runtime::post_to_main([] {}));  // the queue closed with the loop
}

TEST_F(ShellFixture, AFailedSetupEndsTheLoopWithItsErrorAndNoExitCallback) {
    auto code = shell->run(
        []() -> std::expected<void, std::string> { return std::unexpected(std::string("no pool")); });
    ASSERT_FALSE(code);
    EXPECT_EQ(code.error(), "no pool");
    EXPECT_FALSE(exit_called);
}

}  // namespace

namespace {

TEST_F(ShellFixture, LocalStorageLivesInTheDataDirectoryAndSurvivesANewShell) {
    auto main = open("main");
    ASSERT_EQ(run_js(*main,
                     "localStorage.setItem('qorda-local-state', 'kept'); return "
                     "localStorage.getItem('qorda-local-state');"),
              R"("kept")");
    ShellOptions o = shell->options();
    main.reset();
    shell.reset();
    pump_for(1.0);  // the web process hands the storage to disk as its views go
    auto again = Shell::create(o);
    ASSERT_TRUE(again) << again.error();
    shell = *again;
    auto reopened = open("main");
    EXPECT_TRUE(pump_until(
        [&] { return run_js(*reopened, "return localStorage.getItem('qorda-local-state');") == R"("kept")"; },
        10))
        << run_js(*reopened, "return localStorage.getItem('qorda-local-state');");
    EXPECT_TRUE(
        std::filesystem::exists(o.data_dir / "webview" / "localstorage" / "rarova_localhost_0.localstorage"));
}

}  // namespace

namespace {

int web_processes() {
    return static_cast<int>(qorda::testing::children_named(getpid(), "WebKitWebProces").size());
}

// The main page and the two overlays' pages (drawn without the GPU path) run in one web process,
// each with its own bridge; the shared process stays up while they run.
TEST_F(ShellFixture, TheWindowsShareOneWebProcessAndEachPageKeepsItsOwnBridge) {
    auto main = open("main");
    auto pill = open("pill-overlay", "pill-overlay=1", true);
    auto toast = open("toast-overlay", "toast-overlay=1", true);
    int ended = 0;
    for (auto* w : {main.get(), pill.get(), toast.get()})
        g_signal_connect(w->web_view(), "web-process-terminated",
                         G_CALLBACK(+[](WebKitWebView*, int, gpointer n) { ++*static_cast<int*>(n); }),
                         &ended);
    EXPECT_EQ(web_processes(), 1);
    pump_for(5.0);
    for (auto* w : {main.get(), pill.get(), toast.get()}) {
        EXPECT_EQ(run_js(*w,
                         "return [window.__QORDA_IPC__.windowLabel, location.search,"
                         " (await window.__QORDA_IPC__.invoke('echo', {})).window];"),
                  "[\"" + w->label() + "\",\"" + (w == main.get() ? std::string() : "?" + w->label() + "=1") +
                      "\",\"" + w->label() + "\"]");
    }
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(web_processes(), 1);
}

// The engine's options reach the web process, including one started again after its predecessor was
// killed, and stay out of a program opened from here.
TEST_F(ShellFixture, TheWebProcessGetsTheEngineOptionsAndOpenedProgramsDoNot) {
    auto main = open("main");
    auto web_process = [] {
        const std::vector<pid_t> found = qorda::testing::children_named(getpid(), "WebKitWebProces");
        return found.empty() ? pid_t{-1} : found.front();
    };
    const pid_t first = web_process();
    ASSERT_GT(first, 0);
    for (const char* option :
         {"GDK_GL=disable\n", "JSC_useDFGJIT=false\n", "JSC_thresholdForJITAfterWarmUp=5000\n"})
        EXPECT_NE(qorda::testing::environment_of(first).find(option), std::string::npos) << option;

    ASSERT_EQ(::kill(first, SIGKILL), 0);
    ASSERT_TRUE(pump_until([&] { return web_process() > 0 && web_process() != first; }, 60));
    ASSERT_TRUE(pump_until(
        [&] { return run_js(*main, "return window.__QORDA_IPC__.windowLabel;") == R"("main")"; }, 60));
    EXPECT_NE(qorda::testing::environment_of(web_process()).find("JSC_useDFGJIT=false\n"), std::string::npos);

    platform::SpawnOptions o;
    o.argv = {"env"};
    auto opened = platform::run_child(o, {});
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(opened->stdout_data.find("JSC_"), std::string::npos) << opened->stdout_data;
    EXPECT_EQ(opened->stdout_data.find("GDK_GL="), std::string::npos) << opened->stdout_data;
}

}  // namespace
