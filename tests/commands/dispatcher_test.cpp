// The dispatcher over a table of sample rows shaped like real commands: exact lookup, the five
// argument kinds with their error texts, the sync and async paths.
#include "commands/dispatcher.hpp"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

using namespace qorda::commands;

namespace {

// Builds one table of sample commands and compares what dispatch_command answers for it with
// literal texts. A request goes through Dispatch::text into Dispatch::call, which fills an
// Invocation whose respond callback fulfils a promise, and comes back as one string starting with
// "ok" or "err", or as "not handled". The sample bodies leave traces in the global body_runs and
// held_gate, so a test sets these before it dispatches. Rows that take a state also need it put
// into the fixture's registry first, or the answer is the not-managed text.
struct Overlay {
    bool hover = false;
};
// Empty on purpose of its use: the bodies that receive it never read it, so only its presence in
// the registry matters.
struct Pool {};

// The registry and the runtime do real work here, while windows, events and exit requests are
// inert: get_window gives null and both emits report success without sending.
class FakeApp : public AppHandle {
public:
    StateRegistry registry;
    // Declared after the registry and so destroyed before it: the states outlive the runtime that
    // may still be running bodies.
    Runtime rt{2, 2};
    StateRegistry& states() override { return registry; }
    Runtime& runtime() override { return rt; }
    std::shared_ptr<Window> get_window(std::string_view) override { return nullptr; }
    std::expected<void, std::string> emit(std::string_view, std::string) override { return {}; }
    std::expected<void, std::string> emit_to(std::string_view, std::string_view, std::string) override {
        return {};
    }
    void request_exit(int) override {}
    void request_restart() override {}
    const std::vector<std::string>& args() const override { return args_; }
    std::vector<std::string> args_;
};

// Shows whether a body was entered at all, which the answer text alone cannot prove. Atomic
// because tone_get adds to it on a worker while the test thread reads it. It is shared by all
// tests in the process, so a test that checks it sets it to zero first. Some rows, such as
// set_phase and set_system_volume, do not count.
std::atomic<int> body_runs{0};
// Holds the body of "held_command" on its worker until the test opens it (5 s at most).
std::shared_future<void> held_gate;

// Built once, on the first call, and valid until the program ends. The names must stay distinct:
// create answers an error for a repeated one, and its result is dereferenced here directly.
const CommandTable& sample_table() {
    static const CommandTable table = *CommandTable::create(std::vector<CommandRow>{
        sync_command(
            "set_pill_hover_enabled",
            [](bool enabled, std::shared_ptr<Overlay> o) -> std::expected<void, std::string> {
                ++body_runs;
                // Writes through the shared pointer, so a test that kept its own pointer to the
                // managed Overlay sees the change.
                o->hover = enabled;
                return {};
            },
            arg<bool>("enabled"), state<Overlay>("overlayState")),
        sync_command(
            "notify_pill_style_info",
            [](std::shared_ptr<AppHandle>, std::uint32_t count,
               std::string name) -> std::expected<std::string, std::string> {
                ++body_runs;
                return name + ":" + std::to_string(count);
            },
            app(), arg<std::uint32_t>("count"), arg<std::string>("name")),
        sync_command(
            "set_tray_title",
            [](std::shared_ptr<AppHandle>,
               std::optional<std::string> title) -> std::expected<std::optional<std::string>, std::string> {
                ++body_runs;
                // An empty optional leaves as JSON null, a filled one as the quoted string.
                return title;
            },
            app(), arg<std::optional<std::string>>("title")),
        sync_command(
            "set_system_volume", [](double v) -> std::expected<double, std::string> { return v; },
            arg<double>("volume")),
        sync_command("get_hotkey_strategy",
                     []() -> std::expected<std::string, std::string> { return std::string("listener"); }),
        sync_command(
            "set_phase",
            [](std::shared_ptr<AppHandle>, std::string phase,
               std::shared_ptr<Overlay>) -> std::expected<void, std::string> {
                if (phase != "idle") return std::unexpected("Unknown phase: " + phase);
                return {};
            },
            app(), arg<std::string>("phase"), state<Overlay>("overlayState")),
        sync_command(
            "store_transcription_audio_pcm16",
            [](std::shared_ptr<AppHandle>, RawRequest r) -> std::expected<std::string, std::string> {
                // The test sends this header as X-Transcription-Id, so the answer "t-1" depends on
                // a lookup that ignores case. A missing header gives a null pointer, which the
                // next line turns into "-".
                const std::string* id = r.header("x-transcription-id");
                return (id ? *id : "-") + ":" + std::to_string(r.body.size());
            },
            app(), raw()),
        sync_command(
            "paste", [](std::string text) -> std::expected<std::string, std::string> { return text; },
            arg<std::string>("text")),
        async_command("held_command",
                      []() -> boost::asio::awaitable<std::expected<std::string, std::string>> {
                          // Bounded: a body run inline on the dispatching thread must not hang the test.
                          const bool opened =
                              held_gate.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
                          // The two texts tell a body that was let go from one whose five seconds
                          // ran out. held_gate must hold a valid future before this command is
                          // dispatched, as waiting on an empty one is undefined.
                          co_return std::string(opened ? "released" : "never opened");
                      }),
        async_command(
            "tone_get",
            [](std::string id,
               std::shared_ptr<Pool>) -> boost::asio::awaitable<std::expected<std::string, std::string>> {
                ++body_runs;
                co_return "tone " + id;
            },
            arg<std::string>("id"), state<Pool>("database")),
        async_command(
            "transcription_list",
            [](std::optional<std::uint32_t> limit, std::optional<std::uint32_t> offset, std::shared_ptr<Pool>)
                -> boost::asio::awaitable<std::expected<std::vector<std::uint32_t>, std::string>> {
                // Zero stands in for an absent argument, which makes the absence visible:
                // {"limit":5} answers [5,0].
                co_return std::vector<std::uint32_t>{limit.value_or(0), offset.value_or(0)};
            },
            arg<std::optional<std::uint32_t>>("limit"), arg<std::optional<std::uint32_t>>("offset"),
            state<Pool>("database")),
    });
    return table;
}

// The test framework constructs a new fixture for each test, so every test starts with an empty
// registry and its own runtime.
struct Dispatch : ::testing::Test {
    std::shared_ptr<FakeApp> app_ = std::make_shared<FakeApp>();

    // An async command's frame holds the app until it has finished on a worker; stopping the
    // runtime here, on the test's own thread, keeps the last release of the app (and with it the
    // runtime's join of its workers) off those workers.
    void TearDown() override { app_->rt.stop(); }

    // Dispatches and waits (bounded) for the one answer; "handled" tells whether the name matched.
    struct Outcome {
        bool handled;
        // Empty in two cases, an unmatched name and an answer that did not come in time; "handled"
        // tells them apart.
        std::optional<Answer> answer;
        // Read right after the dispatch returns. True proves an answer on the way; false says
        // something about an async body only if that body is being held, since a quick worker may
        // answer before the read.
        bool answered_before_return;
    };
    // The optional after_dispatch hook runs between reading the early flag and waiting for the
    // answer, which is the one moment when a held body can be let go without disturbing either.
    Outcome call(std::string name, std::string body, BodyKind kind = BodyKind::Json,
                 std::vector<Header> headers = {}, const std::function<void()>& after_dispatch = {}) {
        // Promise and flag live on the heap and are shared with the callback, because a worker may
        // still answer after this function has stopped waiting and returned.
        auto promise = std::make_shared<std::promise<Answer>>();
        auto future = promise->get_future();
        auto answered = std::make_shared<std::atomic<bool>>(false);
        Invocation inv;
        inv.command = std::move(name);
        inv.body_kind = kind;
        inv.body = std::move(body);
        inv.headers = std::move(headers);
        inv.window_label = "main";
        inv.app = app_;
        inv.respond = [promise, answered](Answer a) {
            // Set before the promise, so whoever finds the future ready also finds the flag true.
            // The promise takes one value only: a second answer would throw from set_value.
            answered->store(true);
            promise->set_value(std::move(a));
        };
        bool handled = dispatch_command(sample_table(), inv);
        // Must come before after_dispatch; once the hook opens the gate, a worker could answer and
        // make an async command look like a sync one.
        bool early = answered->load();
        if (after_dispatch) after_dispatch();
        // An unmatched name is left to the caller and gets no answer, so waiting would only use up
        // the ten seconds.
        if (!handled) return {false, std::nullopt, early};
        // Ten seconds is longer than the five that held_command waits at most, so even an unopened
        // gate yields its own text rather than "no answer".
        if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
            return {true, std::nullopt, early};
        return {true, future.get(), early};
    }
    // Folds every outcome into one string, so a single comparison checks both the kind of outcome
    // and its text. For example, a returned "hi" becomes ok "hi" with the JSON quotes kept.
    std::string text(std::string name, std::string body, BodyKind kind = BodyKind::Json) {
        Outcome o = call(std::move(name), std::move(body), kind);
        if (!o.handled) return "not handled";
        if (!o.answer) return "no answer";
        return *o.answer ? "ok " + **o.answer : "err " + o.answer->error();
    }
};

TEST(CommandTable, RefusesANameGivenToTwoRows) {
    auto body = []() -> std::expected<void, std::string> { return {}; };
    // The two equal names are not neighbours in the given order, so comparing adjacent rows as
    // they arrive would miss them.
    auto twice =
        CommandTable::create({sync_command("b", body), sync_command("a", body), sync_command("b", body)});
    // Has to stop the test on failure, since error() may not be read from a result that holds a
    // table.
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error(), "duplicate command name `b`");
    // The program's own table builds: no family repeats a name.
    EXPECT_GT(app_command_table().size(), 0u);
}

TEST_F(Dispatch, LookupIsExactAndUnknownNamesAreLeftToTheShell) {
    app_->registry.manage(std::make_shared<Overlay>());
    // Covers a change of case, a trailing space, the empty name, a mere prefix and a longer name
    // that begins with a real one.
    for (const char* name : {"Paste", "paste ", "", "past", "pastepaste"}) {
        EXPECT_EQ(text(name, "{}"), "not handled") << '"' << name << '"';
    }
    EXPECT_EQ(text("paste", R"({"text":"hi"})"), R"(ok "hi")");
    EXPECT_EQ(command_not_found_text("Paste"), "Command Paste not found");
}

TEST_F(Dispatch, JsonArgumentErrorsCarryTheInvalidArgsText) {
    app_->registry.manage(std::make_shared<Overlay>());
    // Other tests may have run counting bodies in this process; the check for zero after the loop
    // needs a known start.
    body_runs = 0;
    struct Case {
        const char* command;
        const char* body;
        const char* expected;
    } cases[] = {
        {"set_pill_hover_enabled", "{}",
         "err invalid args `enabled` for command `set_pill_hover_enabled`: command set_pill_hover_enabled "
         "missing required key enabled"},
        {"set_pill_hover_enabled", R"({"enabled":null})",
         "err invalid args `enabled` for command `set_pill_hover_enabled`: invalid type: null, expected a "
         "boolean"},
        {"set_pill_hover_enabled", R"({"enabled":"yes"})",
         "err invalid args `enabled` for command `set_pill_hover_enabled`: invalid type: string \"yes\", "
         "expected a boolean"},
        {"notify_pill_style_info", R"({"count":-1,"name":"a"})",
         "err invalid args `count` for command `notify_pill_style_info`: invalid value: integer `-1`, "
         "expected u32"},
        {"notify_pill_style_info", R"({"count":2.5,"name":"a"})",
         "err invalid args `count` for command `notify_pill_style_info`: invalid type: floating point `2.5`, "
         "expected u32"},
        {"notify_pill_style_info", R"({"count":4294967296,"name":"a"})",
         "err invalid args `count` for command `notify_pill_style_info`: invalid value: integer "
         "`4294967296`, expected u32"},
        // Only the first faulty argument is reported.
        {"notify_pill_style_info", R"({"count":-1})",
         "err invalid args `count` for command `notify_pill_style_info`: invalid value: integer `-1`, "
         "expected u32"},
        {"set_phase", R"({"phase":null})",
         "err invalid args `phase` for command `set_phase`: invalid type: null, expected a string"},
    };
    // Two of the rows give the count -1: with "name" missing as well, the text still speaks of
    // count, as arguments are read in declared order and the first failure ends the reading.
    for (const Case& c : cases) EXPECT_EQ(text(c.command, c.body), c.expected) << c.command << " " << c.body;
    EXPECT_EQ(body_runs.load(), 0);

    // 4294967295 is the largest u32 and passes, where 4294967296 above was refused. The extra keys
    // "app" and "database" are ignored: the app argument comes from the invocation, not from the
    // JSON.
    EXPECT_EQ(text("notify_pill_style_info", R"({"count":4294967295,"name":"a","app":1,"database":2})"),
              R"(ok "a:4294967295")");
    // An integer is accepted where a double is wanted, and the answer is written as a double, so 1
    // comes back as 1.0.
    EXPECT_EQ(text("set_system_volume", R"({"volume":1})"), "ok 1.0");
}

TEST_F(Dispatch, OptionalArgumentsAcceptAbsentAndNull) {
    // The missing key and the explicit null both become an empty optional, whereas a plain bool
    // argument refuses each with its own text.
    EXPECT_EQ(text("set_tray_title", "{}"), "ok null");
    EXPECT_EQ(text("set_tray_title", R"({"title":null})"), "ok null");
    EXPECT_EQ(text("set_tray_title", R"({"title":"Rec"})"), R"(ok "Rec")");
}

TEST_F(Dispatch, RawBodiesAndTheirHeaders) {
    app_->registry.manage(std::make_shared<Overlay>());
    EXPECT_EQ(text("set_phase", "\x01\x02", BodyKind::Raw),
              "err invalid args `phase` for command `set_phase`: command set_phase expected a value for key "
              "phase but the IPC "
              "call used a bytes payload");
    // A command without arguments never looks into the body, so a raw payload does it no harm.
    EXPECT_EQ(text("get_hotkey_strategy", "\x01\x02", BodyKind::Raw), R"(ok "listener")");
    // The length is given because the bytes start with a zero; built from the literal alone, the
    // string would be empty and the answer would end in 0 instead of 4.
    Outcome o = call("store_transcription_audio_pcm16", std::string("\0\1\2\3", 4), BodyKind::Raw,
                     {{"X-Transcription-Id", "t-1"}, {"x-sample-rate", "16000"}});
    ASSERT_TRUE(o.answer && *o.answer);
    EXPECT_EQ(**o.answer, R"("t-1:4")");
    EXPECT_TRUE(o.answered_before_return) << "a sync command answers before the dispatch returns";
}

TEST_F(Dispatch, ManagedStatesMissingGiveTheNotManagedText) {
    EXPECT_EQ(
        text("set_pill_hover_enabled", R"({"enabled":true})"),
        "err state not managed for field `overlayState` on command `set_pill_hover_enabled`. You must call "
        "`.manage()` before using this command");
    // A JSON argument read before the state fails first.
    EXPECT_EQ(text("tone_get", "{}"),
              "err invalid args `id` for command `tone_get`: command tone_get missing required key id");
    EXPECT_EQ(
        text("tone_get", R"({"id":"a"})"),
        "err state not managed for field `database` on command `tone_get`. You must call `.manage()` before "
        "using this command");
    // Kept in a local pointer so the last check can show that the body changed this very object,
    // neither a copy nor the second Overlay that manage turned down.
    auto overlay = std::make_shared<Overlay>();
    app_->registry.manage(overlay);
    EXPECT_FALSE(app_->registry.manage(std::make_shared<Overlay>()));  // the first value stays
    EXPECT_EQ(text("set_pill_hover_enabled", R"({"enabled":true})"), "ok null");
    EXPECT_TRUE(overlay->hover);
}

TEST_F(Dispatch, AsyncCommandsAnswerFromTheRuntimeAfterBeingHandled) {
    app_->registry.manage(std::make_shared<Pool>());
    body_runs = 0;
    Outcome o = call("tone_get", R"({"id":"x"})");
    EXPECT_TRUE(o.handled);
    ASSERT_TRUE(o.answer && *o.answer);
    EXPECT_EQ(**o.answer, R"("tone x")");
    // A failed argument still counts as handled: the name matched, so the caller must not report
    // an unknown command.
    Outcome bad = call("tone_get", "{}");
    EXPECT_TRUE(bad.handled);
    ASSERT_TRUE(bad.answer);
    EXPECT_EQ(bad.answer->error(),
              "invalid args `id` for command `tone_get`: command tone_get missing required key id");
    // Only the first call entered the body; the one without an id ended while its arguments were
    // read.
    EXPECT_EQ(body_runs.load(), 1);
    EXPECT_EQ(text("transcription_list", R"({"limit":5})"), "ok [5,0]");

    // The body runs on a worker: held there, it has not answered when the dispatch returns.
    std::promise<void> open;
    // Must be in place before the dispatch, because the body reads this global as soon as a worker
    // picks it up.
    held_gate = open.get_future().share();
    // The hook opens the gate only after the early flag was taken, so the flag below is false
    // because the body was held and not by luck of timing.
    Outcome held = call("held_command", "{}", BodyKind::Json, {}, [&] { open.set_value(); });
    EXPECT_TRUE(held.handled);
    EXPECT_FALSE(held.answered_before_return) << "the async body ran on the dispatching thread";
    ASSERT_TRUE(held.answer && *held.answer);
    EXPECT_EQ(**held.answer, R"("released")");
    EXPECT_EQ(text("transcription_list", R"({"limit":-5})"),
              "err invalid args `limit` for command `transcription_list`: invalid value: integer `-5`, "
              "expected u32");
}

}  // namespace
