// qorda-probe: the headless command host used by tests and reviewers.
//
// It runs the program's dispatcher and managed states with a stand-in for the windows (a registry
// of three windows that records what is done to them) and prints events instead of delivering
// them. Standard input carries one JSON object per line:
//     {"cmd":"name","args":{...}}    or    {"cmd":"name","raw_b64":"...","headers":{...}}
// (either form may carry "headers"), with an optional "window":"<label>" naming the calling window (default "main"). A line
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
#include "platform/keyboard_listener_child.hpp"
#include "scripted_keyboard_child.hpp"
#include "json/value.hpp"
#include "json/write.hpp"
#include "probe_host.hpp"
#include "runtime/main_thread.hpp"
#include "utils/base64.hpp"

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

// Turns one input line into an invocation; the error text otherwise.
std::expected<commands::Invocation, std::string> parse_request(const std::string& line) {
    auto parsed = json::parse(line);
    if (!parsed) return std::unexpected("probe: " + parsed.error());
    const json::Value& req = *parsed;
    if (!req.is_object()) return std::unexpected(std::string("probe: a request is a JSON object"));
    const json::Value* cmd = req.find("cmd");
    if (!cmd || !cmd->is_string()) return std::unexpected(std::string("probe: \"cmd\" must be a string"));
    commands::Invocation inv;
    inv.command = cmd->as_string();
    inv.window_label = "main";
    if (const json::Value* window = req.find("window")) {
        if (!window->is_string()) return std::unexpected(std::string("probe: \"window\" must be a string"));
        inv.window_label = window->as_string();
    }
    if (const json::Value* raw = req.find("raw_b64")) {
        if (!raw->is_string()) return std::unexpected(std::string("probe: \"raw_b64\" must be a string"));
        auto bytes = base64::decode(raw->as_string());
        if (!bytes) return std::unexpected("probe: \"raw_b64\" is not valid Base64: " + bytes.error());
        inv.body_kind = commands::BodyKind::Raw;
        inv.body = std::move(*bytes);
    } else {
        inv.body_kind = commands::BodyKind::Json;
        const json::Value* args = req.find("args");
        inv.body = args ? line.substr(args->begin, args->end - args->begin) : "{}";
        inv.headers.push_back({"Content-Type", "application/json"});
    }
    if (const json::Value* headers = req.find("headers")) {
        if (!headers->is_object()) return std::unexpected(std::string("probe: \"headers\" must be an object"));
        for (const json::Member& m : headers->as_object()) {
            if (!m.value.is_string()) return std::unexpected(std::string("probe: header values are strings"));
            inv.headers.push_back({m.key, m.value.as_string()});
        }
    }
    return inv;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    if (argc > 1 && args[1] == "--records") return probe::run_records_mode(std::cin, std::cout);
    // The keyboard supervisor starts its own executable again as the child: here the probe.
    if (const char* mode = std::getenv("QORDA_KEYBOARD_LISTENER"); mode && std::string_view(mode) == "1") {
        if (const char* script = std::getenv("QORDA_PROBE_KEYBOARD_SCRIPT")) return probe::run_scripted_keyboard_child(script);
        if (auto done = platform::run_keyboard_listener_child(); !done) {
            std::fprintf(stderr, "[startup] ERROR: Keyboard listener process failed: %s\n", done.error().c_str());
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

    std::string line;
    while (!(*host)->exit_requested() && std::getline(std::cin, line)) {
        if (line.empty()) continue;
        if (auto control = json::parse(line); control && control->is_object()) {
            if (const json::Value* failure = control->find("fail_next_emission")) {
                if (failure->is_string()) (*host)->fail_next_emission(failure->as_string());
                print(failure->is_string() ? "{\"ok\":null}"
                                           : err_line("probe: \"fail_next_emission\" is the error text"));
                continue;
            }
            if (const json::Value* answer = control->find("save_dialog")) {
                if (answer->is_null()) (*host)->script_save_dialog(std::nullopt);
                else if (answer->is_string()) (*host)->script_save_dialog(answer->as_string());
                print(answer->is_null() || answer->is_string() ? "{\"ok\":null}"
                                                               : err_line("probe: \"save_dialog\" is a path or null"));
                continue;
            }
        }
        auto inv = parse_request(line);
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
        if (!commands::dispatch_command(table, *inv)) inv->respond(std::unexpected(commands::command_not_found_text(name)));
        while (!answer) runtime::iterate_main_loop(runtime::Wait::Yes);
        if (*answer) print("{\"ok\":" + **answer + "}");
        else print(err_line(answer->error()));
        // Let events the command sent reach the output before the next request.
        while (runtime::iterate_main_loop(runtime::Wait::No)) {
        }
    }
    int code = (*host)->finish();
    runtime::close_main_thread();
    return code;
}
