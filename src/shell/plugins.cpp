// The page's plugin commands. Each call is checked against the window's capabilities first; a
// granted command that no plugin here provides is answered "Command X not found".
#include "shell/plugins.hpp"

#include "json/value.hpp"
#include "json/write.hpp"
#include "shell/autostart.hpp"
#include "shell/capabilities.hpp"
#include "shell/ipc_script.hpp"
#include "shell/shell.hpp"
#include "shell/shell_window.hpp"
#include "system/http_client.hpp"
#include "system/updater.hpp"
#include "system/url_opener.hpp"
#include "utils/log.hpp"
#include "utils/paths.hpp"

#include <glib.h>
#include <unistd.h>

#include <boost/asio/post.hpp>

#include <deque>
#include <functional>
#include <map>
#include <mutex>

namespace qorda::shell {
namespace {

// Carries out the plugin commands a page sends. Plugins::handle checks the grant, looks the
// command up in two tables, parses the arguments into a Call and runs the handler found. Plain
// handlers return their answer at once; asynchronous ones take a responder and may answer later
// from another thread, as the HTTP and updater commands do. Those two keep state between calls in
// tables of numbered entries: the page receives a number from "fetch" or "check" and passes it
// back as "rid" in the calls that follow. Answers are JSON texts, and failures are plain error
// texts.
constexpr std::string_view kTarget = "desktop_lib::shell::plugins";
// Written into the autostart entry as the program's single argument.
constexpr std::string_view kAutostartArg = "--qorda-autostart-hidden";
// The one directory number that path_resolve_directory accepts; it answers the shell's log_dir.
constexpr int kAppLogDirectory = 17;

// Borrows the shell, the window and the invocation and lives on the stack of Plugins::handle. An
// asynchronous handler must copy what its later work needs before it returns, and must not capture
// the Call itself.
struct Call {
    Shell& shell;
    ShellWindow& window;
    commands::Invocation& inv;
    std::string_view name;  // the command after the bar
    CommandScope scope;
    json::Value args;

    std::string invalid(std::string_view key, const std::string& cause) const {
        return "invalid args `" + std::string(key) + "` for command `" + std::string(name) + "`: " + cause;
    }
    // The pointer leads into args, so it is valid only as long as this Call.
    std::expected<const json::Value*, std::string> required(std::string_view key) const {
        const json::Value* v = args.find(key);
        if (!v)
            return std::unexpected(
                invalid(key, "command " + std::string(name) + " missing required key " + std::string(key)));
        return v;
    }
    std::expected<std::string, std::string> text(std::string_view key) const {
        auto v = required(key);
        if (!v) return std::unexpected(v.error());
        if (!(*v)->is_string())
            return std::unexpected(invalid(key, "invalid type: " + found(**v) + ", expected a string"));
        return (*v)->as_string();
    }
    // Takes only the non-negative integer kind, so -1 and 1.5 are refused with a message naming
    // what was found.
    std::expected<std::uint64_t, std::string> unsigned_number(std::string_view key) const {
        auto v = required(key);
        if (!v) return std::unexpected(v.error());
        if ((*v)->kind() != json::Kind::PosInt)
            return std::unexpected(invalid(key, "invalid type: " + found(**v) + ", expected u64"));
        return (*v)->as_pos_int();
    }
    // The JSON text of an argument as the page sent it ("null" when absent).
    std::string raw_text(std::string_view key) const {
        const json::Value* v = args.find(key);
        // begin and end are offsets into the request body. An empty or overlong span gives "null"
        // instead of a wrong slice.
        if (!v || v->end <= v->begin || v->end > inv.body.size()) return "null";
        return inv.body.substr(v->begin, v->end - v->begin);
    }
    // Names a value's type for error texts; scalars such as integers and strings also show their
    // value, as in "integer `-3`".
    static std::string found(const json::Value& v) {
        switch (v.kind()) {
            case json::Kind::Null:
                return "null";
            case json::Kind::Bool:
                return std::string("boolean `") + (v.as_bool() ? "true" : "false") + "`";
            case json::Kind::NegInt:
                return "integer `" + std::to_string(v.as_neg_int()) + "`";
            case json::Kind::PosInt:
                return "integer `" + std::to_string(v.as_pos_int()) + "`";
            case json::Kind::Float:
                return "floating point";
            case json::Kind::String:
                return "string " + json::quoted_string(v.as_string());
            case json::Kind::Array:
                return "sequence";
            case json::Kind::Object:
                return "map";
        }
        return "value";
    }
};

using Answer = commands::Answer;
using Handler = std::function<Answer(Call&)>;

bool valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        // The cast matters: isalnum is undefined for negative values, which bytes above 127 have
        // where char is signed.
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' || c == '_'))
            return false;
    }
    return true;
}

std::expected<void, std::string> spawn_opener(const std::string& target) {
    // xdg-open hands the target to the desktop's default handler; argv is passed directly and the
    // opener, a foreign program, never inherits our secret variables.
    if (auto opened = qorda::system::open_url(target); !opened)
        return std::unexpected("Failed to open " + target + ": " + opened.error());
    return {};
}

// Falls back to a bare program name when the running file's path cannot be found, so the autostart
// entry still gets a command.
std::string executable_path() {
    auto exe = paths::current_executable();
    return exe ? exe->string() : std::string("Rarova");
}

// The number from add_listener is the answer, and the page gives it back as "eventId" to end the
// listening.
Answer event_listen(Call& c) {
    auto event = c.text("event");
    if (!event) return std::unexpected(event.error());
    if (!valid_event_name(*event))
        return std::unexpected(c.invalid(
            "event", "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."));
    auto handler = c.unsigned_number("handler");
    if (!handler) return std::unexpected(handler.error());
    return std::to_string(c.shell.add_listener(c.window, *event, *handler));
}

Answer event_unlisten(Call& c) {
    auto event = c.text("event");
    if (!event) return std::unexpected(event.error());
    auto id = c.unsigned_number("eventId");
    if (!id) return std::unexpected(id.error());
    c.shell.remove_listener(c.window, *event, *id);
    return std::string("null");
}

Answer event_emit_to(Call& c) {
    auto target = c.required("target");
    if (!target) return std::unexpected(target.error());
    const json::Value* label = (*target)->find("label");
    if (!(*target)->is_object() || !label || !label->is_string())
        return std::unexpected(c.invalid("target", "missing field `label`"));
    auto event = c.text("event");
    if (!event) return std::unexpected(event.error());
    if (!valid_event_name(*event))
        return std::unexpected(c.invalid(
            "event", "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."));
    // The payload goes on as the page wrote it, cut out of the request body, so it is not parsed
    // and written anew; a missing payload is sent as null.
    if (auto sent = c.shell.emit_to(label->as_string(), *event, c.raw_text("payload")); !sent)
        return std::unexpected(sent.error());
    return std::string("null");
}

Answer log_log(Call& c) {
    auto level = c.unsigned_number("level");
    if (!level) return std::unexpected(level.error());
    // The range is checked before the cast, so that no number outside 1 to 5 becomes a log level.
    if (*level < 1 || *level > 5)
        return std::unexpected(c.invalid("level", "invalid value: integer `" + std::to_string(*level) +
                                                      "`, expected a level from 1 to 5"));
    auto message = c.text("message");
    if (!message) return std::unexpected(message.error());
    // A "location" text is appended after a colon; one that is absent or not a string leaves plain
    // "webview".
    std::string target = "webview";
    if (const json::Value* loc = c.args.find("location"); loc && loc->is_string())
        target += ":" + loc->as_string();
    log::write(static_cast<log::Level>(*level), target, *message);
    return std::string("null");
}

Answer path_resolve_directory(Call& c) {
    auto dir = c.unsigned_number("directory");
    if (!dir) return std::unexpected(dir.error());
    if (*dir != kAppLogDirectory) return std::unexpected("unknown path: directory " + std::to_string(*dir));
    return json::quoted_string(c.shell.options().log_dir.string());
}

Answer opener_open_url(Call& c) {
    auto url = c.text("url");
    if (!url) return std::unexpected(url.error());
    if (!url_in_scope(c.scope, *url)) return std::unexpected("Not allowed to open url " + *url);
    if (auto opened = spawn_opener(*url); !opened) return std::unexpected(opened.error());
    return std::string("null");
}

// Limited to the log folder and what lies under it, since those are the only path patterns the
// grant gives.
Answer opener_open_path(Call& c) {
    auto path = c.text("path");
    if (!path) return std::unexpected(path.error());
    if (!path_in_scope(c.scope, *path, c.shell.options().log_dir))
        return std::unexpected("Not allowed to open path " + *path);
    if (auto opened = spawn_opener(*path); !opened) return std::unexpected(opened.error());
    return std::string("null");
}

Answer opener_reveal_item_in_dir(Call& c) {
    auto paths = c.required("paths");
    if (!paths) return std::unexpected(paths.error());
    if (!(*paths)->is_array())
        return std::unexpected(
            c.invalid("paths", "invalid type: " + Call::found(**paths) + ", expected a sequence"));
    // Folders are collected first and opened afterwards, so one bad entry refuses the whole call
    // before anything opens. An empty list opens nothing and succeeds.
    std::vector<std::filesystem::path> folders;
    for (const json::Value& p : (*paths)->as_array()) {
        if (!p.is_string())
            return std::unexpected(
                c.invalid("paths", "invalid type: " + Call::found(p) + ", expected a string"));
        std::filesystem::path item(p.as_string());
        std::error_code ec;
        // With an error_code, exists reports a failed lookup as false instead of throwing, so an
        // unreadable path is answered like a missing one.
        if (!item.is_absolute() || !std::filesystem::exists(item, ec))
            return std::unexpected("Failed to reveal " + p.as_string() + ": no such file or directory");
        // A directory is opened itself; for a file, the folder that contains it is opened.
        folders.push_back(std::filesystem::is_directory(item, ec) ? item : item.parent_path());
    }
    for (const auto& f : folders)
        if (auto opened = spawn_opener(f.string()); !opened) return std::unexpected(opened.error());
    return std::string("null");
}

Answer process_exit(Call& c) {
    // Stays 0 when "code" is absent or not an integer.
    int code = 0;
    if (const json::Value* v = c.args.find("code"); v && v->is_integer())
        code = v->kind() == json::Kind::PosInt ? static_cast<int>(v->as_pos_int())
                                               : static_cast<int>(v->as_neg_int());
    c.shell.request_exit(code);
    return std::string("null");
}

Answer process_restart(Call& c) {
    c.shell.request_restart();
    return std::string("null");
}

// The product name identifies the entry: disabling and querying pass the same name without the
// rest, so all three must take it from the same setting.
AutostartEntry autostart_entry(const Shell& shell) {
    return {shell.config().product_name, executable_path(), {std::string(kAutostartArg)}};
}

Answer autostart_enable_cmd(Call& c) {
    if (auto done = autostart_enable(autostart_entry(c.shell)); !done) return std::unexpected(done.error());
    return std::string("null");
}

Answer autostart_disable_cmd(Call& c) {
    if (auto done = autostart_disable(c.shell.config().product_name); !done)
        return std::unexpected(done.error());
    return std::string("null");
}

Answer autostart_is_enabled_cmd(Call& c) {
    auto on = autostart_is_enabled(c.shell.config().product_name);
    if (!on) return std::unexpected(on.error());
    // The text is itself JSON, so the page's parser turns it into a boolean.
    return std::string(*on ? "true" : "false");
}

Answer app_version(Call& c) { return json::quoted_string(c.shell.config().version); }

// ---- HTTP ---------------------------------------------------------------------------------------
// "fetch" checks the request against the scope and starts it; "fetch_send" answers once the
// response head is there; each "fetch_read_body" answers the next piece followed by a marker byte
// (1 at the end of the body, else 0). The answers come from the HTTP client's thread when the
// transfer gets there, so the main loop never waits for the network. A page may send its next
// read before the last one has answered (it then has the end, or the next piece, one round trip
// sooner): reads wait in order, a few at most, and those still waiting at the end get the end too.

constexpr std::size_t kMaxFetches = 256;             // requests in flight per shell
// Bytes travel as decimal numbers, at most four characters each with the comma, so one full piece
// becomes about 1 MiB of text.
constexpr std::size_t kBodyPieceBytes = 256 * 1024;  // the most one read answers
constexpr std::size_t kMaxWaitingReads = 4;          // body reads of one response waiting at once
constexpr auto kFetchConnectTimeout = std::chrono::seconds(30);
constexpr auto kFetchStallTimeout = std::chrono::seconds(120);

using Respond = std::move_only_function<void(Answer)>;

// m guards all the other fields, which are touched both by page calls and by the transfer's change
// notices. transfer is empty until http_fetch has stored it and again after a cancel.
struct Fetch {
    std::mutex m;
    std::optional<http::Transfer> transfer;
    std::optional<Respond> waiting_head;
    std::deque<Respond> waiting_body;  // in the order the reads came
    bool finished = false;             // the end or an error was answered
};

}  // namespace

// Shared by the plugin object and, weakly, by the notices of running transfers. Its mutex guards
// the map, the counter and the client. It is not held together with the mutex of a Fetch, so the
// two need no locking order.
struct HttpFetches {
    std::mutex m;
    std::map<std::uint64_t, std::shared_ptr<Fetch>> fetches;
    std::uint64_t next_id = 1;
    std::shared_ptr<http::Client> client;

    // Returns a shared owner, so the entry stays alive for the caller even if another thread
    // forgets it meanwhile.
    std::shared_ptr<Fetch> find(std::uint64_t id) {
        std::lock_guard lock(m);
        auto it = fetches.find(id);
        return it == fetches.end() ? nullptr : it->second;
    }
    void forget(std::uint64_t id) {
        std::lock_guard lock(m);
        fetches.erase(id);
    }
};

namespace {

// Headers become an array of name and value pairs rather than an object, so a repeated name keeps
// each of its values.
std::string head_json(const http::ResponseHead& head, std::uint64_t rid) {
    json::Array headers;
    for (const http::Header& h : head.headers)
        headers.push_back(json::Value(json::Array{json::Value(h.name), json::Value(h.value)}));
    json::Object o;
    o.push_back({"status", json::Value(static_cast<std::uint64_t>(head.status))});
    o.push_back({"statusText", json::Value(std::string(http::reason_phrase(head.status)))});
    o.push_back({"url", json::Value(head.url)});
    o.push_back({"headers", json::Value(std::move(headers))});
    o.push_back({"rid", json::Value(rid)});
    return json::write(json::Value(std::move(o)));
}

// "Hi" with more to come gives "[72,105,0]"; the end, an empty piece, gives "[1]". The last number
// is the marker, not data.
std::string piece_json(const std::string& piece, bool end) {
    std::string out = "[";
    // Read as unsigned char so that byte 0xFF is written as 255, not -1.
    for (unsigned char c : piece) {
        out += std::to_string(c);
        out += ',';
    }
    out += end ? "1]" : "0]";
    return out;
}

// Answers whoever waits on `fetch` as far as its transfer allows. Called on every change.
void pump(const std::shared_ptr<HttpFetches>& fetches, std::uint64_t id, Fetch& f) {
    // Responders and answers are gathered under the lock and called after it is released, so a
    // responder that comes back to this fetch does not block on its own mutex.
    std::optional<Respond> head_to;
    Answer head_answer;
    std::vector<std::pair<Respond, Answer>> bodies_to;
    bool forget = false;
    {
        std::lock_guard lock(f.m);
        // Nothing to read from: the start has not stored the transfer yet, or a cancel has dropped
        // it.
        if (!f.transfer) return;
        if (f.waiting_head) {
            // An empty result means the head has not come yet, and the waiter stays. Otherwise it
            // holds the head or the transfer's error.
            if (auto head = f.transfer->poll_head()) {
                head_to = std::move(f.waiting_head);
                // Moving out of an optional leaves it engaged, so without the reset a later pump
                // would take the emptied responder for a waiting one.
                f.waiting_head.reset();
                if (*head) {
                    head_answer = head_json(**head, id);
                } else {
                    head_answer = std::unexpected(head->error().describe());
                    f.finished = forget = true;
                }
            }
        }
        while (!f.waiting_body.empty()) {
            // Three outcomes: no result yet ends the loop, an error finishes the fetch, and a
            // piece is answered. A piece of length zero marks the end of the body.
            auto piece = f.transfer->try_read_piece(kBodyPieceBytes);
            if (!piece) break;
            Answer answer;
            if (!*piece) {
                answer = std::unexpected(piece->error().describe());
                f.finished = forget = true;
            } else {
                const bool end = (*piece)->empty();
                answer = piece_json(**piece, end);
                if (end) f.finished = forget = true;
            }
            bodies_to.emplace_back(std::move(f.waiting_body.front()), std::move(answer));
            f.waiting_body.pop_front();
            // Nothing may be read after the end or an error; the reads still queued are answered
            // below.
            if (f.finished) break;
        }
        // Reads sent ahead of the end, or of an error, get the same answer: the fetch is forgotten now.
        if (f.finished && !bodies_to.empty()) {
            // A copy, not a reference, because the appends in the next line may move the vector's
            // elements. With three reads waiting when the end comes, all three get "[1]".
            const Answer last = bodies_to.back().second;
            for (Respond& waiting : f.waiting_body) bodies_to.emplace_back(std::move(waiting), last);
            f.waiting_body.clear();
        }
    }
    // Removed from the table before the answers go out, so a read sent in response to the final
    // one finds no entry and is told the id is invalid.
    if (forget) fetches->forget(id);
    // The head goes first, so a page that sent reads early is not answered with body pieces before
    // it.
    if (head_to) (*head_to)(std::move(head_answer));
    for (auto& [respond, answer] : bodies_to) respond(std::move(answer));
}

// Drops the transfer (which cancels it) and answers whoever still waits on it.
void cancel_transfer(Fetch& f) {
    // Takes the waiters out under the lock and answers them afterwards, as pump does. With
    // transfer empty, a notice that arrives later makes pump return at once.
    std::optional<Respond> head_to;
    std::deque<Respond> bodies_to;
    {
        std::lock_guard lock(f.m);
        head_to = std::move(f.waiting_head);
        f.waiting_head.reset();
        bodies_to.swap(f.waiting_body);
        f.finished = true;
        f.transfer.reset();
    }
    if (head_to) (*head_to)(std::unexpected(std::string("Request cancelled")));
    for (Respond& body_to : bodies_to) body_to(std::unexpected(std::string("Request cancelled")));
}

// Fetches and update handles both use the key "rid", but their numbers come from separate
// counters, so the same number can name one of each.
std::expected<std::uint64_t, std::string> rid_of(Call& c) { return c.unsigned_number("rid"); }

// Validates the whole request before anything starts. Each early return answers through respond,
// so a refused request takes no table entry.
void http_fetch(Call& c, const std::shared_ptr<HttpFetches>& fetches, Respond respond) {
    auto config = c.required("clientConfig");
    if (!config) return respond(std::unexpected(config.error()));
    const json::Value& cfg = **config;
    // Holds respond by reference and calls it, so a path that uses it must return at once and not
    // answer again.
    auto bad = [&](std::string cause) { respond(std::unexpected(c.invalid("clientConfig", cause))); };
    if (!cfg.is_object()) return bad("invalid type: " + Call::found(cfg) + ", expected struct ClientConfig");
    const json::Value* method = cfg.find("method");
    const json::Value* url = cfg.find("url");
    if (!method || !method->is_string()) return bad("missing or invalid field `method`");
    if (!url || !url->is_string()) return bad("missing or invalid field `url`");
    if (!http_url_in_scope(c.scope, url->as_string()))
        return respond(std::unexpected("url not allowed on the configured scope: " + url->as_string()));

    http::Request r;
    r.method = method->as_string();
    for (char& ch : r.method) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    r.url = url->as_string();
    // A null "headers" or "data" is treated like an absent one; any other value that is not an
    // array is an error.
    if (const json::Value* headers = cfg.find("headers"); headers && !headers->is_null()) {
        if (!headers->is_array())
            return bad("invalid type for `headers`: " + Call::found(*headers) + ", expected a sequence");
        for (const json::Value& h : headers->as_array()) {
            if (!h.is_array() || h.as_array().size() != 2 || !h.as_array()[0].is_string() ||
                !h.as_array()[1].is_string())
                return bad("a header is a pair of strings");
            r.headers.push_back({h.as_array()[0].as_string(), h.as_array()[1].as_string()});
        }
    }
    if (const json::Value* data = cfg.find("data"); data && !data->is_null()) {
        if (!data->is_array())
            return bad("invalid type for `data`: " + Call::found(*data) + ", expected a sequence");
        std::string bytes;
        bytes.reserve(data->as_array().size());
        for (const json::Value& b : data->as_array()) {
            // The body comes as an array of numbers, one per byte, so 256, -1 or 1.5 refuses the
            // request instead of being cut to fit.
            if (b.kind() != json::Kind::PosInt || b.as_pos_int() > 255)
                return bad("`data` holds a value that is not a byte");
            bytes += static_cast<char>(b.as_pos_int());
        }
        r.body = std::move(bytes);
    }
    // Capped at 100, so 500 becomes 100; a value that is not a non-negative integer leaves the
    // request's default in place.
    if (const json::Value* redirects = cfg.find("maxRedirections");
        redirects && redirects->kind() == json::Kind::PosInt)
        r.max_redirects = static_cast<long>(std::min<std::uint64_t>(redirects->as_pos_int(), 100));
    r.connect_timeout = kFetchConnectTimeout;
    // Counted in milliseconds and capped at five minutes. Zero, or a value of another kind, keeps
    // the 30 seconds set above.
    if (const json::Value* t = cfg.find("connectTimeout");
        t && t->kind() == json::Kind::PosInt && t->as_pos_int() > 0)
        r.connect_timeout = std::chrono::milliseconds(std::min<std::uint64_t>(t->as_pos_int(), 300'000));
    r.stall_timeout = kFetchStallTimeout;

    std::uint64_t id = 0;
    auto fetch = std::make_shared<Fetch>();
    {
        std::lock_guard lock(fetches->m);
        if (fetches->fetches.size() >= kMaxFetches)
            return respond(std::unexpected(std::string("too many requests in flight")));
        // The client is made on the first fetch, under the lock so that two calls cannot both make
        // one. After a failure the pointer stays empty and the next fetch tries again.
        if (!fetches->client) {
            auto made = http::Client::create({.name = "page HTTP client"});
            if (!made) return respond(std::unexpected(made.error()));
            fetches->client = *made;
        }
        // Taken before the transfer starts because the change notice needs it. If the start fails
        // the number is skipped, not used again.
        id = fetches->next_id++;
    }
    // Held under the fetch's lock until the transfer is stored: a change notified before that finds it.
    std::unique_lock lock(fetch->m);
    auto t = fetches->client->start(std::move(r));
    if (!t) return respond(std::unexpected(t.error().describe()));
    // The notice belongs to a transfer that the Fetch itself owns, so a shared pointer here would
    // form a cycle and keep both alive. Weak ones also turn late notices into nothing.
    std::weak_ptr<Fetch> weak = fetch;
    std::weak_ptr<HttpFetches> weak_all = fetches;
    t->on_change([weak, weak_all, id] {
        auto f = weak.lock();
        auto all = weak_all.lock();
        if (f && all) pump(all, id, *f);
    });
    fetch->transfer.emplace(std::move(*t));
    // Released before the table's mutex is taken, so the two are not held at once.
    lock.unlock();
    {
        std::lock_guard l(fetches->m);
        fetches->fetches[id] = fetch;
    }
    // Answered last: when the page learns the number, the entry is already in the table for
    // "fetch_send" to find.
    respond(std::to_string(id));
}

void http_fetch_send(Call& c, const std::shared_ptr<HttpFetches>& fetches, Respond respond) {
    auto rid = rid_of(c);
    if (!rid) return respond(std::unexpected(rid.error()));
    auto f = fetches->find(*rid);
    if (!f) return respond(std::unexpected(std::string("invalid request id")));
    {
        std::lock_guard lock(f->m);
        // One waiter for the head at a time; a second call is refused rather than replacing the
        // first, which would then stay unanswered.
        if (f->waiting_head)
            return respond(std::unexpected(std::string("the request is already being sent")));
        f->waiting_head.emplace(std::move(respond));
    }
    // The head may have arrived before anyone waited, and then no further change need come, so the
    // state is looked at right away.
    pump(fetches, *rid, *f);
}

void http_fetch_read_body(Call& c, const std::shared_ptr<HttpFetches>& fetches, Respond respond) {
    auto rid = rid_of(c);
    if (!rid) return respond(std::unexpected(rid.error()));
    auto f = fetches->find(*rid);
    if (!f) return respond(std::unexpected(std::string("invalid response id")));
    {
        std::lock_guard lock(f->m);
        // Limits the answers queued for one response. The refused read does not disturb those
        // already waiting.
        if (f->waiting_body.size() >= kMaxWaitingReads)
            return respond(std::unexpected(std::string("too many reads of the body at once")));
        f->waiting_body.push_back(std::move(respond));
    }
    // Data may already lie ready from before this read was queued, so waiting for the next notice
    // could leave it unanswered.
    pump(fetches, *rid, *f);
}

void http_fetch_cancel(Call& c, const std::shared_ptr<HttpFetches>& fetches, Respond respond) {
    auto rid = rid_of(c);
    if (!rid) return respond(std::unexpected(rid.error()));
    // An unknown number is no error: the fetch may have just ended and been forgotten, and the
    // page still gets null.
    if (auto f = fetches->find(*rid)) {
        // Forgotten first, so calls arriving during the cancel no longer find the entry.
        fetches->forget(*rid);
        cancel_transfer(*f);
    }
    respond(std::string("null"));
}

// ---- Updater ------------------------------------------------------------------------------------
// "check" answers null or the update found, with a resource id that "download_and_install",
// "download" and "install" take and "plugin:resources|close" releases. The work runs on the blocking
// pool; progress goes to the calling window as "updater://download-progress" events
// ({event: "Started", data: {contentLength}}, {event: "Progress", data: {chunkLength}},
// {event: "Finished"}). A package is written where the program lives only after it has verified.

constexpr std::string_view kUpdaterProgressEvent = "updater://download-progress";

// update is filled before the handle enters the table and only read afterwards, so it needs no
// lock; m guards verified and busy.
struct UpdateHandle {
    updater::Update update;
    std::mutex m;
    std::optional<std::string> verified;  // what "download" kept for "install"
    bool busy = false;                    // one download or install of a handle at a time
};

// Maps the numbers given to the page to update handles. Shared ownership lets a running step
// outlive its entry.
struct UpdateHandles {
    std::mutex m;
    std::map<std::uint64_t, std::shared_ptr<UpdateHandle>> handles;
    std::uint64_t next_id = 1;

    std::shared_ptr<UpdateHandle> find(std::uint64_t id) {
        std::lock_guard lock(m);
        auto it = handles.find(id);
        return it == handles.end() ? nullptr : it->second;
    }
};

// One table for the whole process, made on first use, in contrast to the fetch table that each
// Plugins object owns.
UpdateHandles& update_handles() {
    static UpdateHandles table;
    return table;
}

std::string invalid_resource_text(std::uint64_t rid) {
    return "resource id " + std::to_string(rid) + " is invalid";
}

// Reads the shell's settings on the calling thread, so the blocking pool works on a copy and needs
// no shell.
updater::Config updater_config(const Shell& shell) {
    std::vector<std::string> endpoints;
    std::string pubkey;
    for (const auto& [name, settings] : shell.config().plugins) {
        if (name != "updater") continue;
        auto parsed = json::parse(settings);
        // Settings that cannot be parsed leave the endpoints and the key empty; resolve_config is
        // still called and gets them that way.
        if (!parsed) break;
        if (const json::Value* list = parsed->find("endpoints"); list && list->is_array())
            for (const json::Value& e : list->as_array())
                if (e.is_string()) endpoints.push_back(e.as_string());
        if (const json::Value* key = parsed->find("pubkey"); key && key->is_string())
            pubkey = key->as_string();
    }
    updater::Config config = updater::resolve_config(std::move(endpoints), std::move(pubkey));
    config.current_version = shell.config().version;
    if (auto exe = paths::current_executable()) config.executable = *exe;
    if (auto data = paths::app_data_dir(shell.config().identifier)) config.download_dir = *data / "updates";
    return config;
}

std::string update_json(std::uint64_t rid, const updater::Update& u) {
    json::Object o;
    o.push_back({"rid", json::Value(rid)});
    o.push_back({"currentVersion", json::Value(u.current_version)});
    o.push_back({"version", json::Value(u.version)});
    // The date and the notes are optional in an update; the page sees null for a missing one, not
    // a missing member.
    o.push_back({"date", u.date ? json::Value(*u.date) : json::Value()});
    o.push_back({"body", u.notes ? json::Value(*u.notes) : json::Value()});
    std::string raw = json::write(json::Value(std::move(o)));
    // The manifest as it came, as its own JSON value.
    raw.pop_back();
    // pop_back took off the closing brace, so the manifest can be added as a last member and the
    // object closed again. A manifest that does not parse is written as null, since pasting it
    // would spoil the whole answer.
    return raw + ",\"rawJson\":" + (json::parse(u.raw_json) ? u.raw_json : std::string("null")) + "}";
}

// Runs `work` on the blocking pool and answers its result.
void on_blocking_pool(Call& c, Respond respond, std::function<Answer()> work) {
    // A responder can only be moved, so it is held by a shared pointer, which keeps the posted
    // function copyable.
    boost::asio::post(c.shell.runtime().blocking(), [respond = std::make_shared<Respond>(std::move(respond)),
                                                     work = std::move(work)]() mutable {
        Answer answer;
        // An exception in the work becomes an error answer; otherwise it would leave through the
        // pool's thread and the page would wait without end.
        try {
            answer = work();
        } catch (const std::exception& e) {
            answer = std::unexpected(std::string(e.what()));
        }
        (*respond)(std::move(answer));
    });
}

// Keeps the window's label and a weak shell pointer rather than references, because the download
// runs after the command has returned and either may be gone by then.
updater::Progress progress_to(Shell& shell, const std::string& label) {
    std::weak_ptr<Shell> weak = shell.weak_from_this();
    auto send = [weak, label](std::string payload) {
        if (auto s = weak.lock()) (void)s->emit_to(label, kUpdaterProgressEvent, std::move(payload));
    };
    return {.started =
                [send](std::optional<std::uint64_t> length) {
                    // An unknown length is sent as null:
                    // {"event":"Started","data":{"contentLength":null}}. The values are numbers,
                    // so nothing here needs escaping.
                    send(R"({"event":"Started","data":{"contentLength":)" +
                         (length ? std::to_string(*length) : std::string("null")) + "}}");
                },
            .chunk =
                [send](std::uint64_t n) {
                    send(R"({"event":"Progress","data":{"chunkLength":)" + std::to_string(n) + "}}");
                },
            .finished = [send] { send(R"({"event":"Finished"})"); }};
}

void updater_check(Call& c, const std::shared_ptr<HttpFetches>&, Respond respond) {
    updater::Config config = updater_config(c.shell);
    on_blocking_pool(c, std::move(respond), [config = std::move(config)]() -> Answer {
        auto found = updater::check(config);
        if (!found) return std::unexpected(found.error());
        if (!*found) return std::string("null");
        auto handle = std::make_shared<UpdateHandle>();
        handle->update = std::move(**found);
        auto& table = update_handles();
        // Taken only once the lookup is over, so a slow server does not hold up other calls that
        // use the table. Each update found gets a new number, and earlier handles stay until
        // closed.
        std::lock_guard lock(table.m);
        const std::uint64_t rid = table.next_id++;
        table.handles[rid] = handle;
        return update_json(rid, handle->update);
    });
}

enum class UpdateStep { DownloadAndInstall, Download, Install };

// Shared body of the three install commands. Download keeps the verified package in the handle,
// Install uses what was kept, and DownloadAndInstall passes it straight on.
void updater_run(Call& c, Respond respond, UpdateStep step) {
    auto rid = rid_of(c);
    if (!rid) return respond(std::unexpected(rid.error()));
    // The posted work shares ownership of the handle, so closing the resource during a download
    // does not destroy it.
    auto handle = update_handles().find(*rid);
    if (!handle) return respond(std::unexpected(invalid_resource_text(*rid)));
    {
        std::lock_guard lock(handle->m);
        // The test and the setting happen under one lock, so of two calls arriving together only
        // one proceeds.
        if (handle->busy)
            return respond(
                std::unexpected(std::string("An update is already being downloaded or installed")));
        handle->busy = true;
    }
    updater::Config config = updater_config(c.shell);
    updater::Progress progress = progress_to(c.shell, c.window.label());
    on_blocking_pool(c, std::move(respond), [handle, step, config = std::move(config), progress]() -> Answer {
        // Clears busy on each way out, exceptions included. It runs before the answer is sent, so
        // a page that reacts to the answer can start the next step at once.
        struct Idle {
            UpdateHandle& h;
            ~Idle() {
                std::lock_guard lock(h.m);
                h.busy = false;
            }
        } idle{*handle};
        std::optional<std::string> package;
        if (step != UpdateStep::Install) {
            auto verified = updater::download_verified(config, handle->update, progress);
            if (!verified) return std::unexpected(verified.error());
            package = std::move(*verified);
        }
        if (step == UpdateStep::Download) {
            std::lock_guard lock(handle->m);
            // Replaces a package kept by an earlier download of the same handle.
            handle->verified = std::move(package);
            return std::string("null");
        }
        if (step == UpdateStep::Install) {
            std::lock_guard lock(handle->m);
            // Reached when no download preceded, and also on a second install, since the first one
            // takes the package out.
            if (!handle->verified) return std::unexpected(std::string("The update has not been downloaded"));
            package = std::move(handle->verified);
            // The move leaves the optional engaged with an emptied text, which a further install
            // would take for a package.
            handle->verified.reset();
        }
        // package is set on both ways to this line: just downloaded, or taken from the handle.
        if (auto installed = updater::install(config, *package); !installed)
            return std::unexpected(installed.error());
        return std::string("null");
    });
}

void updater_download_and_install(Call& c, const std::shared_ptr<HttpFetches>&, Respond respond) {
    updater_run(c, std::move(respond), UpdateStep::DownloadAndInstall);
}
void updater_download(Call& c, const std::shared_ptr<HttpFetches>&, Respond respond) {
    updater_run(c, std::move(respond), UpdateStep::Download);
}
void updater_install(Call& c, const std::shared_ptr<HttpFetches>&, Respond respond) {
    updater_run(c, std::move(respond), UpdateStep::Install);
}

Answer resources_close(Call& c) {
    auto rid = rid_of(c);
    if (!rid) return std::unexpected(rid.error());
    auto& table = update_handles();
    std::lock_guard lock(table.m);
    // Closing the same number twice fails the second time. The kept package goes with the handle
    // once no running step holds it.
    if (table.handles.erase(*rid) == 0) return std::unexpected(invalid_resource_text(*rid));
    return std::string("null");
}

using AsyncHandler = void (*)(Call&, const std::shared_ptr<HttpFetches>&, Respond);

// Handlers that get the responder itself and may answer after returning. Both cancel commands
// share one function, as it ends the fetch whether the head or the body is awaited.
const std::map<std::string, AsyncHandler, std::less<>>& async_handlers() {
    static const std::map<std::string, AsyncHandler, std::less<>> table = {
        {"plugin:http|fetch", http_fetch},
        {"plugin:http|fetch_send", http_fetch_send},
        {"plugin:http|fetch_read_body", http_fetch_read_body},
        {"plugin:http|fetch_cancel", http_fetch_cancel},
        {"plugin:http|fetch_cancel_body", http_fetch_cancel},
        {"plugin:updater|check", updater_check},
        {"plugin:updater|download_and_install", updater_download_and_install},
        {"plugin:updater|download", updater_download},
        {"plugin:updater|install", updater_install},
    };
    return table;
}

// Handlers whose returned value is the answer. A command can be granted and still be in neither
// table: "plugin:menu|popup" is allowed for "main" but is answered as not found.
const std::map<std::string, Handler, std::less<>>& handlers() {
    static const std::map<std::string, Handler, std::less<>> table = {
        {"plugin:app|version", app_version},
        {"plugin:event|listen", event_listen},
        {"plugin:event|unlisten", event_unlisten},
        {"plugin:event|emit_to", event_emit_to},
        {"plugin:log|log", log_log},
        {"plugin:path|resolve_directory", path_resolve_directory},
        {"plugin:opener|open_url", opener_open_url},
        {"plugin:opener|open_path", opener_open_path},
        {"plugin:opener|reveal_item_in_dir", opener_reveal_item_in_dir},
        {"plugin:process|exit", process_exit},
        {"plugin:process|restart", process_restart},
        {"plugin:autostart|enable", autostart_enable_cmd},
        {"plugin:autostart|disable", autostart_disable_cmd},
        {"plugin:autostart|is_enabled", autostart_is_enabled_cmd},
        {"plugin:resources|close", resources_close},
    };
    return table;
}

}  // namespace

Plugins::Plugins(Shell& shell) : shell_(shell), http_(std::make_shared<HttpFetches>()) {}

Plugins::~Plugins() {
    // Transfers still running are cancelled; their waiters are answered first.
    std::map<std::uint64_t, std::shared_ptr<Fetch>> left;
    {
        std::lock_guard lock(http_->m);
        // Empties the table under its lock and cancels outside it, so responders called during the
        // cancel can use the table without blocking.
        left.swap(http_->fetches);
    }
    for (auto& [id, f] : left) cancel_transfer(*f);
}

void Plugins::handle(ShellWindow& window, commands::Invocation& inv) {
    // Only pages of our own origin reach this point (the IPC scheme refuses the others).
    auto scope = check_plugin_command(inv.command, window.label(), true);
    // Tested before the lookup, so a window without the grant gets the refusal text whether or not
    // the command exists.
    if (!scope) {
        inv.respond(std::unexpected(scope.error()));
        return;
    }
    auto it = handlers().find(inv.command);
    auto async_it = async_handlers().find(inv.command);
    if (it == handlers().end() && async_it == async_handlers().end()) {
        inv.respond(std::unexpected(commands::command_not_found_text(inv.command)));
        return;
    }
    // A request whose body is not JSON runs with an empty object, so lookups find nothing and
    // required keys are reported as missing.
    json::Value args = json::Object{};
    if (inv.body_kind == commands::BodyKind::Json) {
        auto parsed = json::parse_arguments(inv.body);
        if (!parsed) {
            inv.respond(std::unexpected("invalid args for command `" + inv.command + "`: " + parsed.error()));
            return;
        }
        args = std::move(*parsed);
    }
    // The bar is known to be there, since the check above refuses a command without one. The view
    // leads into inv.command, which must stay unchanged during the call.
    std::string_view name = std::string_view(inv.command).substr(inv.command.find('|') + 1);
    Call call{shell_, window, inv, name, std::move(*scope), std::move(args)};
    if (async_it != async_handlers().end()) {
        // The handler answers exactly once, now or later, through the moved-out responder.
        auto shared = std::make_shared<std::optional<Respond>>(std::move(inv.respond));
        // The exchange empties the shared slot, so a second answer does nothing. The catch below
        // uses the same slot, and thus answers only if the handler had not done so before it
        // threw.
        Respond respond = [shared](Answer a) {
            if (auto r = std::exchange(*shared, std::nullopt)) (*r)(std::move(a));
        };
        try {
            async_it->second(call, http_, std::move(respond));
        } catch (const std::exception& e) {
            log::error(kTarget, "plugin command {} failed: {}", inv.command, e.what());
            if (auto r = std::exchange(*shared, std::nullopt)) (*r)(std::unexpected(std::string(e.what())));
        }
        return;
    }
    Answer answer;
    try {
        // Runs on the caller's thread and holds it until the answer is ready, so lengthy work
        // belongs in the asynchronous table.
        answer = it->second(call);
    } catch (const std::exception& e) {
        log::error(kTarget, "plugin command {} failed: {}", inv.command, e.what());
        answer = std::unexpected(std::string(e.what()));
    }
    inv.respond(std::move(answer));
}

}  // namespace qorda::shell
