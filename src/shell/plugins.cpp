// The page's plugin commands. Each call is checked against the window's capabilities first; a
// granted command that no plugin here provides is answered "Command X not found".
#include "shell/plugins.hpp"

#include "json/value.hpp"
#include "shell/autostart.hpp"
#include "shell/capabilities.hpp"
#include "shell/ipc_script.hpp"
#include "shell/shell.hpp"
#include "shell/shell_window.hpp"
#include "utils/log.hpp"

#include <glib.h>
#include <unistd.h>

#include <functional>
#include <map>

namespace qorda::shell {
namespace {

constexpr std::string_view kTarget = "desktop_lib::shell::plugins";
constexpr std::string_view kAutostartArg = "--qorda-autostart-hidden";
constexpr int kAppLogDirectory = 17;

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
    std::expected<const json::Value*, std::string> required(std::string_view key) const {
        const json::Value* v = args.find(key);
        if (!v) return std::unexpected(invalid(key, "command " + std::string(name) + " missing required key " + std::string(key)));
        return v;
    }
    std::expected<std::string, std::string> text(std::string_view key) const {
        auto v = required(key);
        if (!v) return std::unexpected(v.error());
        if (!(*v)->is_string()) return std::unexpected(invalid(key, "invalid type: " + found(**v) + ", expected a string"));
        return (*v)->as_string();
    }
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
        if (!v || v->end <= v->begin || v->end > inv.body.size()) return "null";
        return inv.body.substr(v->begin, v->end - v->begin);
    }
    static std::string found(const json::Value& v) {
        switch (v.kind()) {
        case json::Kind::Null: return "null";
        case json::Kind::Bool: return std::string("boolean `") + (v.as_bool() ? "true" : "false") + "`";
        case json::Kind::NegInt: return "integer `" + std::to_string(v.as_neg_int()) + "`";
        case json::Kind::PosInt: return "integer `" + std::to_string(v.as_pos_int()) + "`";
        case json::Kind::Float: return "floating point";
        case json::Kind::String: return "string " + json_quote(v.as_string());
        case json::Kind::Array: return "sequence";
        case json::Kind::Object: return "map";
        }
        return "value";
    }
};

using Answer = commands::Answer;
using Handler = std::function<Answer(Call&)>;

bool valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
    }
    return true;
}

std::expected<void, std::string> spawn_opener(const std::string& target) {
    // xdg-open hands the target to the desktop's default handler; argv is passed directly.
    gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(target.c_str()), nullptr};
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error)) {
        std::string text = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        return std::unexpected("Failed to open " + target + ": " + text);
    }
    return {};
}

std::string executable_path() {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return "Rarova";
    exe[n] = '\0';
    return exe;
}

Answer event_listen(Call& c) {
    auto event = c.text("event");
    if (!event) return std::unexpected(event.error());
    if (!valid_event_name(*event))
        return std::unexpected(c.invalid("event", "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."));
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
        return std::unexpected(c.invalid("event", "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."));
    if (auto sent = c.shell.emit_to(label->as_string(), *event, c.raw_text("payload")); !sent)
        return std::unexpected(sent.error());
    return std::string("null");
}

Answer log_log(Call& c) {
    auto level = c.unsigned_number("level");
    if (!level) return std::unexpected(level.error());
    if (*level < 1 || *level > 5)
        return std::unexpected(c.invalid("level", "invalid value: integer `" + std::to_string(*level) + "`, expected a level from 1 to 5"));
    auto message = c.text("message");
    if (!message) return std::unexpected(message.error());
    std::string target = "webview";
    if (const json::Value* loc = c.args.find("location"); loc && loc->is_string()) target += ":" + loc->as_string();
    log::write(static_cast<log::Level>(*level), target, *message);
    return std::string("null");
}

Answer path_resolve_directory(Call& c) {
    auto dir = c.unsigned_number("directory");
    if (!dir) return std::unexpected(dir.error());
    if (*dir != kAppLogDirectory) return std::unexpected("unknown path: directory " + std::to_string(*dir));
    return json_quote(c.shell.options().log_dir.string());
}

Answer opener_open_url(Call& c) {
    auto url = c.text("url");
    if (!url) return std::unexpected(url.error());
    if (!url_in_scope(c.scope, *url)) return std::unexpected("Not allowed to open url " + *url);
    if (auto opened = spawn_opener(*url); !opened) return std::unexpected(opened.error());
    return std::string("null");
}

Answer opener_open_path(Call& c) {
    auto path = c.text("path");
    if (!path) return std::unexpected(path.error());
    if (!path_in_scope(c.scope, *path, c.shell.options().log_dir)) return std::unexpected("Not allowed to open path " + *path);
    if (auto opened = spawn_opener(*path); !opened) return std::unexpected(opened.error());
    return std::string("null");
}

Answer opener_reveal_item_in_dir(Call& c) {
    auto paths = c.required("paths");
    if (!paths) return std::unexpected(paths.error());
    if (!(*paths)->is_array())
        return std::unexpected(c.invalid("paths", "invalid type: " + Call::found(**paths) + ", expected a sequence"));
    std::vector<std::filesystem::path> folders;
    for (const json::Value& p : (*paths)->as_array()) {
        if (!p.is_string()) return std::unexpected(c.invalid("paths", "invalid type: " + Call::found(p) + ", expected a string"));
        std::filesystem::path item(p.as_string());
        std::error_code ec;
        if (!item.is_absolute() || !std::filesystem::exists(item, ec))
            return std::unexpected("Failed to reveal " + p.as_string() + ": no such file or directory");
        folders.push_back(std::filesystem::is_directory(item, ec) ? item : item.parent_path());
    }
    for (const auto& f : folders)
        if (auto opened = spawn_opener(f.string()); !opened) return std::unexpected(opened.error());
    return std::string("null");
}

Answer process_exit(Call& c) {
    int code = 0;
    if (const json::Value* v = c.args.find("code"); v && v->is_integer())
        code = v->kind() == json::Kind::PosInt ? static_cast<int>(v->as_pos_int()) : static_cast<int>(v->as_neg_int());
    c.shell.request_exit(code);
    return std::string("null");
}

Answer process_restart(Call& c) {
    c.shell.request_restart();
    return std::string("null");
}

AutostartEntry autostart_entry(const Shell& shell) {
    return {shell.config().product_name, executable_path(), {std::string(kAutostartArg)}};
}

Answer autostart_enable_cmd(Call& c) {
    if (auto done = autostart_enable(autostart_entry(c.shell)); !done) return std::unexpected(done.error());
    return std::string("null");
}

Answer autostart_disable_cmd(Call& c) {
    if (auto done = autostart_disable(c.shell.config().product_name); !done) return std::unexpected(done.error());
    return std::string("null");
}

Answer autostart_is_enabled_cmd(Call& c) {
    auto on = autostart_is_enabled(c.shell.config().product_name);
    if (!on) return std::unexpected(on.error());
    return std::string(*on ? "true" : "false");
}

Answer app_version(Call& c) { return json_quote(c.shell.config().version); }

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
    };
    return table;
}

}  // namespace

void Plugins::handle(ShellWindow& window, commands::Invocation& inv) {
    // Only pages of our own origin reach this point (the IPC scheme refuses the others).
    auto scope = check_plugin_command(inv.command, window.label(), true);
    if (!scope) {
        inv.respond(std::unexpected(scope.error()));
        return;
    }
    auto it = handlers().find(inv.command);
    if (it == handlers().end()) {
        inv.respond(std::unexpected(commands::command_not_found_text(inv.command)));
        return;
    }
    json::Value args = json::Object{};
    if (inv.body_kind == commands::BodyKind::Json) {
        auto parsed = json::parse_arguments(inv.body);
        if (!parsed) {
            inv.respond(std::unexpected("invalid args for command `" + inv.command + "`: " + parsed.error()));
            return;
        }
        args = std::move(*parsed);
    }
    std::string_view name = std::string_view(inv.command).substr(inv.command.find('|') + 1);
    Call call{shell_, window, inv, name, std::move(*scope), std::move(args)};
    Answer answer;
    try {
        answer = it->second(call);
    } catch (const std::exception& e) {
        log::error(kTarget, "plugin command {} failed: {}", inv.command, e.what());
        answer = std::unexpected(std::string(e.what()));
    }
    inv.respond(std::move(answer));
}

}  // namespace qorda::shell
