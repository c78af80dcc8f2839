// qorda-probe: the headless command host used by tests and reviewers.
//
// It runs the program's dispatcher and managed states with a stand-in for the windows (a registry
// of three windows that records what is done to them) and prints events instead of delivering
// them. Standard input carries one JSON object per line:
//     {"cmd":"name","args":{...}}    or    {"cmd":"name","raw_b64":"...","headers":{...}}
// (either form may carry "headers"), with an optional "window":"<label>" naming the calling window (default
// "main"). A line
// {"save_dialog":"<path>"} or {"save_dialog":null} scripts the answer of the next save dialog
// (chosen path or cancel; with nothing scripted a dialog is cancelled) and is answered {"ok":null};
// each dialog shown prints {"dialog":"save","defaultName":...,"filter":{"name":...,"extensions":[...]}}.
// A line {"fail_next_emission":"<text>"} makes the next event sent (to every window or to one) fail
// with that text instead of being printed, and is answered {"ok":null}.
// and each request is answered with one line, {"ok":<answer>} or {"err":"<error text>"}, before the
// next is read; {"event":"name","payload":...} lines appear as events are sent. The data directory
// comes from HOME / XDG_DATA_HOME as for the program.
//
// `--commands` prints the command table instead, one line per command: its name, a space, and
// "sync" or "async".
#include "commands/dispatcher.hpp"
#include "json/reader.hpp"
#include "json/value.hpp"
#include "json/write.hpp"
#include "platform/keyboard_listener_child.hpp"
#include "probe_host.hpp"
#include "runtime/main_thread.hpp"
#include "scripted_keyboard_child.hpp"
#include "system/keyboard_supervisor.hpp"
#include "utils/base64.hpp"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>

using namespace qorda;

namespace {

std::string err_line(std::string_view text) {
    std::string out = "{\"err\":";
    json::append_escaped(out, text);
    return out + "}";
}

// One input line, checked whole; its members are parsed one by one as they are needed, so a large
// argument object is never built as a tree.
struct Line {
    std::string text;
    json::Extent extent;
    std::vector<json::MemberAt> members;

    static std::expected<Line, std::string> scan(std::string text) {
        auto extent = json::scan_document(text);
        if (!extent)
            return std::unexpected("probe: " + extent.error().message +
                                   json::position_suffix(text, extent.error().offset));
        if (extent->trailing)
            return std::unexpected("probe: " + extent->trailing->message +
                                   json::position_suffix(text, extent->trailing->offset));
        Line line{std::move(text), *extent, {}};
        line.members = json::top_level_members(line.text, line.extent);
        return line;
    }
    [[nodiscard]] bool is_object() const { return text[extent.begin] == '{'; }
    // The last member under `key`.
    [[nodiscard]] const json::MemberAt* find(std::string_view key) const {
        for (auto it = members.rbegin(); it != members.rend(); ++it)
            if (it->key == key) return &*it;
        return nullptr;
    }
    [[nodiscard]] std::optional<json::Value> value(std::string_view key) const {
        const json::MemberAt* m = find(key);
        if (m == nullptr) return std::nullopt;
        json::TextReader r(text, m->value_begin);
        json::Value v;
        // Only a member nested past the reader's limit fails here; it counts as a value of no use.
        if (!r.parse_value(v, 1)) return json::Value();
        return v;
    }
};

// Turns one input line into an invocation; the error text otherwise.
std::expected<commands::Invocation, std::string> parse_request(Line line) {
    if (!line.is_object()) return std::unexpected(std::string("probe: a request is a JSON object"));
    auto cmd = line.value("cmd");
    if (!cmd || !cmd->is_string()) return std::unexpected(std::string("probe: \"cmd\" must be a string"));
    commands::Invocation inv;
    inv.command = cmd->as_string();
    inv.window_label = "main";
    if (auto window = line.value("window")) {
        if (!window->is_string()) return std::unexpected(std::string("probe: \"window\" must be a string"));
        inv.window_label = window->as_string();
    }
    std::optional<std::pair<std::size_t, std::size_t>> args_span;
    if (auto raw = line.value("raw_b64")) {
        if (!raw->is_string()) return std::unexpected(std::string("probe: \"raw_b64\" must be a string"));
        auto bytes = base64::decode(raw->as_string());
        if (!bytes) return std::unexpected("probe: \"raw_b64\" is not valid Base64: " + bytes.error());
        inv.body_kind = commands::BodyKind::Raw;
        inv.body = std::move(*bytes);
    } else {
        inv.body_kind = commands::BodyKind::Json;
        inv.body = "{}";
        if (const json::MemberAt* args = line.find("args")) {
            json::TextReader r(line.text, args->value_begin);
            (void)r.skip_value();
            args_span.emplace(args->value_begin, r.offset());
        }
        inv.headers.push_back({"Content-Type", "application/json"});
    }
    if (auto headers = line.value("headers")) {
        if (!headers->is_object())
            return std::unexpected(std::string("probe: \"headers\" must be an object"));
        for (const json::Member& m : headers->as_object()) {
            if (!m.value.is_string()) return std::unexpected(std::string("probe: header values are strings"));
            inv.headers.push_back({m.key, m.value.as_string()});
        }
    }
    if (args_span) {
        // The argument text is cut out of the line in place: a large one is not copied.
        line.text.erase(args_span->second);
        line.text.erase(0, args_span->first);
        inv.body = std::move(line.text);
    }
    return inv;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    if (argc > 1 && args[1] == "--records") return probe::run_records_mode(std::cin, std::cout);
    // The keyboard supervisor starts its own executable again as the child: here the probe.
    if (const char* mode = std::getenv("QORDA_KEYBOARD_LISTENER"); mode && std::string_view(mode) == "1") {
        if (const char* script = std::getenv("QORDA_PROBE_KEYBOARD_SCRIPT"))
            return probe::run_scripted_keyboard_child(script);
        if (auto done = platform::run_keyboard_listener_child(); !done) {
            std::fprintf(stderr, "[startup] ERROR: Keyboard listener process failed: %s\n",
                         done.error().c_str());
            return 1;
        }
        return 0;
    }
    const commands::CommandTable& table = commands::app_command_table();  // a duplicate name ends here
    if (argc > 1 && args[1] == "--commands") {
        for (const commands::CommandRow& row : table.rows())
            std::printf("%s %s\n", row.name.c_str(), row.path == commands::Path::Sync ? "sync" : "async");
        return 0;
    }

    runtime::bind_main_thread();
    auto out_mutex = std::make_shared<std::mutex>();
    auto print = [out_mutex](const std::string& line) {
        std::lock_guard lock(*out_mutex);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    };

    auto host = probe::make_host(args, print);
    if (!host) {
        std::fprintf(stderr, "qorda-probe: %s\n", host.error().c_str());
        return 1;
    }
    // As the program's start does: the keyboard child ahead of the page's start of the listener.
    if (std::find(args.begin(), args.end(), "--prepare-key-listener") != args.end())
        system::keyboard::prepare_key_listener();

    std::string line;
    while (!(*host)->exit_requested() && std::getline(std::cin, line)) {
        if (line.empty()) continue;
        auto scanned = Line::scan(std::move(line));
        if (scanned && scanned->is_object()) {
            if (auto failure = scanned->value("fail_next_emission")) {
                if (failure->is_string()) (*host)->fail_next_emission(failure->as_string());
                print(failure->is_string() ? "{\"ok\":null}"
                                           : err_line("probe: \"fail_next_emission\" is the error text"));
                continue;
            }
            if (auto answer = scanned->value("save_dialog")) {
                if (answer->is_null())
                    (*host)->script_save_dialog(std::nullopt);
                else if (answer->is_string())
                    (*host)->script_save_dialog(answer->as_string());
                print(answer->is_null() || answer->is_string()
                          ? "{\"ok\":null}"
                          : err_line("probe: \"save_dialog\" is a path or null"));
                continue;
            }
        }
        auto inv = scanned ? parse_request(std::move(*scanned)) : std::unexpected(scanned.error());
        if (!inv) {
            print(err_line(inv.error()));
            continue;
        }
        std::optional<commands::Answer> answer;
        inv->app = *host;
        inv->respond = [&answer](commands::Answer a) {
            // Answers from the runtime are handed to the main thread, which prints them.
            if (runtime::is_main_thread()) {
                answer = std::move(a);
                return;
            }
            auto* slot = &answer;
            (void)runtime::post_to_main([slot, a = std::move(a)]() mutable { *slot = std::move(a); });
        };
        std::string name = inv->command;
        if (!commands::dispatch_command(table, *inv))
            inv->respond(std::unexpected(commands::command_not_found_text(name)));
        while (!answer) runtime::iterate_main_loop(runtime::Wait::Yes);
        if (*answer)
            print("{\"ok\":" + **answer + "}");
        else
            print(err_line(answer->error()));
        // Let events the command sent reach the output before the next request.
        while (runtime::iterate_main_loop(runtime::Wait::No)) {
        }
    }
    int code = (*host)->finish();
    runtime::close_main_thread();
    return code;
}
