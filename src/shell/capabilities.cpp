// The compiled permission tables of the windows, resolved: per module the commands granted to
// "main" and to the overlays, and the scopes.
#include "shell/capabilities.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>

namespace qorda::shell {
namespace {

// Decides whether a window may run a plugin command and which arguments that command may then
// name. check_plugin_command walks kGrants for an entry that fits the module, the window label and
// the command, and hands back a CommandScope filled according to the entry's scope kind. The
// caller passes that scope, with the argument it received, to url_in_scope, http_url_in_scope or
// path_in_scope. The tables are constant and no state is kept between calls; a scope whose lists
// are empty matches nothing.
struct ModuleGrants {
    std::string_view module;
    std::initializer_list<std::string_view> commands;
    bool main;
    bool overlays;
    enum class Scope { None, HttpUrl, Opener } scope = Scope::None;
};

// The main grant set holds window label "main"; the overlay grant set "agent-overlay",
// "pill-overlay" and "toast-overlay".
const ModuleGrants kGrants[] = {
    {"app",
     {"version", "name", "shell_version", "identifier", "bundle_type", "register_listener",
      "remove_listener"},
     true,
     true},
    {"event", {"listen", "unlisten", "emit", "emit_to"}, true, true},
    {"image", {"new", "from_bytes", "from_path", "rgba", "size"}, true, true},
    {"menu",
     {"new",
      "append",
      "prepend",
      "insert",
      "remove",
      "remove_at",
      "items",
      "get",
      "popup",
      "create_default",
      "set_as_app_menu",
      "set_as_window_menu",
      "text",
      "set_text",
      "is_enabled",
      "set_enabled",
      "set_accelerator",
      "set_as_windows_menu_for_nsapp",
      "set_as_help_menu_for_nsapp",
      "is_checked",
      "set_checked",
      "set_icon"},
     true,
     true},
    {"path",
     {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"},
     true,
     true},
    {"resources", {"close"}, true, true},
    {"tray",
     {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
      "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click"},
     true,
     true},
    {"webview",
     {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"},
     true,
     true},
    {"window",
     {"get_all_windows",    "scale_factor",
      "inner_position",     "outer_position",
      "inner_size",         "outer_size",
      "is_fullscreen",      "is_minimized",
      "is_maximized",       "is_focused",
      "is_decorated",       "is_resizable",
      "is_maximizable",     "is_minimizable",
      "is_closable",        "is_visible",
      "is_enabled",         "title",
      "current_monitor",    "primary_monitor",
      "monitor_from_point", "available_monitors",
      "cursor_position",    "theme",
      "is_always_on_top",   "internal_toggle_maximize"},
     true,
     true},
    {"window",
     {"show", "hide", "set_position", "set_size", "set_always_on_top", "set_ignore_cursor_events"},
     false,
     true},
    {"log", {"log"}, true, true},
    {"http",
     {"fetch", "fetch_cancel", "fetch_send", "fetch_read_body", "fetch_cancel_body"},
     true,
     false,
     ModuleGrants::Scope::HttpUrl},
    {"opener", {"open_url", "reveal_item_in_dir", "open_path"}, true, false, ModuleGrants::Scope::Opener},
    {"process", {"exit", "restart"}, true, false},
    {"updater", {"check", "download", "install", "download_and_install"}, true, false},
    {"autostart", {"enable", "disable", "is_enabled"}, true, false},
};

constexpr std::array<std::string_view, 12> kHttpScope = {
    "http://localhost", "http://localhost/**", "http://localhost:*", "http://localhost:*/**",
    "http://127.0.0.1", "http://127.0.0.1/**", "http://127.0.0.1:*", "http://127.0.0.1:*/**",
    "http://*:*",       "http://*:*/**",       "https://*",          "https://*/**"};
constexpr std::array<std::string_view, 4> kOpenerScope = {"mailto:*", "tel:*", "http://*", "https://*"};

bool is_main_label(std::string_view label) { return label == "main"; }
// Whole labels are compared, so a label such as "pill-overlay-2" is no overlay and gets nothing
// from the table.
bool is_overlay_label(std::string_view label) {
    return label == "agent-overlay" || label == "pill-overlay" || label == "toast-overlay";
}

// Example: pattern "a*bc" on "abbc" first tries "bc" at index 1, fails at index 2, goes back to
// just after the star and succeeds with "bc" at index 2.
bool glob_match(std::string_view pattern, std::string_view text) {
    // Iterative '*' matching with backtracking to the last star.
    std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        // The star is tested before the literal comparison, so a '*' that occurs in the text
        // cannot use up the pattern's star as an ordinary character.
        if (p < pattern.size() && pattern[p] == '*') {
            while (p < pattern.size() && pattern[p] == '*') ++p;
            star = p;
            mark = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // Lets the last star swallow one more character and retries from there. mark only
            // grows, so the loop ends.
            p = star;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Once trailing stars are skipped, anything left in the pattern was not found in the text. An
    // empty text therefore matches only an empty pattern or one made of stars.
    return p == pattern.size();
}

}  // namespace

bool url_pattern_matches(std::string_view pattern, std::string_view url) { return glob_match(pattern, url); }

// Matches over the whole URL, without splitting it and with regard to case. An empty allow_urls
// gives false.
bool url_in_scope(const CommandScope& scope, std::string_view url) {
    return std::any_of(scope.allow_urls.begin(), scope.allow_urls.end(),
                       [&](const std::string& p) { return url_pattern_matches(p, url); });
}

namespace {

// authority and rest are views into the text given to split_url, which must outlive this struct;
// scheme is a copy because it is lower-cased.
struct UrlParts {
    std::string scheme;
    std::string_view authority;
    std::string_view rest;  // path, query and fragment
};

std::optional<UrlParts> split_url(std::string_view url) {
    std::size_t sep = url.find("://");
    if (sep == std::string_view::npos || sep == 0) return std::nullopt;
    UrlParts p;
    for (char c : url.substr(0, sep))
        p.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string_view after = url.substr(sep + 3);
    // The authority ends at the first of the three characters, so a '?' or '#' directly after the
    // host ends it too.
    std::size_t end = after.find_first_of("/?#");
    p.authority = after.substr(0, end);
    // The npos case is handled apart because substr with a start beyond the end throws.
    p.rest = end == std::string_view::npos ? std::string_view() : after.substr(end);
    return p;
}

}  // namespace

bool http_url_in_scope(const CommandScope& scope, std::string_view url) {
    auto u = split_url(url);
    if (!u || (u->scheme != "http" && u->scheme != "https") || u->authority.empty()) return false;
    for (const std::string& pattern : scope.allow_urls) {
        auto p = split_url(pattern);
        // A pattern that cannot be split, such as "mailto:*", is passed over here rather than
        // treated as an error.
        if (!p || p->scheme != u->scheme || !glob_match(p->authority, u->authority)) continue;
        if (p->rest.empty()    ? (u->rest.empty() || u->rest == "/" || u->rest.starts_with("/?") ||
                               u->rest.starts_with("/#"))
            : p->rest == "/**" ? (u->rest.empty() || u->rest.starts_with('/') || u->rest.starts_with('?') ||
                                  u->rest.starts_with('#'))
                               : glob_match(p->rest, u->rest))
            return true;
    }
    return false;
}

bool path_in_scope(const CommandScope& scope, const std::filesystem::path& path,
                   const std::filesystem::path& log_dir) {
    namespace fs = std::filesystem;
    // Normalising first removes ".." steps, so "/data/logs/../x" is compared as "/data/x" and
    // falls outside "/data/logs".
    fs::path target = fs::absolute(path).lexically_normal();
    fs::path root = fs::absolute(log_dir).lexically_normal();
    // A trailing slash leaves an empty last component, which would make "/data/logs/" differ from
    // "/data/logs"; it is dropped on both sides.
    if (!target.empty() && target.filename().empty()) target = target.parent_path();
    if (!root.empty() && root.filename().empty()) root = root.parent_path();
    // Compares component by component, not character by character: with root "/data/logs",
    // "/data/logs/a.txt" is inside and "/data/logs2/a.txt" is not.
    auto [r, t] = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
    bool inside = r == root.end();
    bool same = inside && t == target.end();
    for (const std::string& p : scope.allow_paths) {
        if (p == "$APPLOG" && same) return true;
        if (p == "$APPLOG/**" && inside && !same) return true;
    }
    return false;
}

std::expected<CommandScope, std::string> check_plugin_command(std::string_view key,
                                                              std::string_view window_label,
                                                              bool local_origin) {
    auto refused = [&] { return std::unexpected("Command " + std::string(key) + " not allowed by ACL"); };
    if (!local_origin || !key.starts_with("plugin:")) return refused();
    // 7 is the length of "plugin:"; what remains is split at the first bar into module and
    // command.
    std::string_view rest = key.substr(7);
    std::size_t bar = rest.find('|');
    if (bar == std::string_view::npos) return refused();
    std::string_view module = rest.substr(0, bar), command = rest.substr(bar + 1);
    bool main = is_main_label(window_label), overlay = is_overlay_label(window_label);
    for (const ModuleGrants& g : kGrants) {
        // A mismatch moves on instead of refusing, since a module may have several entries.
        // "window" has two: "show" from "pill-overlay" misses in the first and is granted by the
        // second, while "main" is refused it.
        if (g.module != module) continue;
        if (!((g.main && main) || (g.overlays && overlay))) continue;
        if (std::find(g.commands.begin(), g.commands.end(), command) == g.commands.end()) continue;
        CommandScope scope;
        if (g.scope == ModuleGrants::Scope::HttpUrl)
            scope.allow_urls.assign(kHttpScope.begin(), kHttpScope.end());
        if (g.scope == ModuleGrants::Scope::Opener) {
            scope.allow_urls.assign(kOpenerScope.begin(), kOpenerScope.end());
            // The other opener commands get no path patterns, so path_in_scope would answer false
            // for their scope.
            if (command == "open_path") scope.allow_paths = {"$APPLOG", "$APPLOG/**"};
        }
        return scope;
    }
    return refused();
}

}  // namespace qorda::shell
