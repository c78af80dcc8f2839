// Which shell and plugin commands each window may call, and the scopes that bound their arguments.
// The application's own commands are not checked here: every window showing a local page may call
// them.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qorda::shell {

struct CommandScope {
    std::vector<std::string> allow_urls;   // URL patterns ('*' = any run of characters)
    std::vector<std::string> allow_paths;  // path patterns with "$APPLOG"
};

// Resolves a "plugin:<module>|<command>" call from the window `window_label` showing a page of a
// local origin (`local_origin`). Answers the scopes that apply, or the refusal text
// "Command <key> not allowed by ACL".
[[nodiscard]] std::expected<CommandScope, std::string> check_plugin_command(std::string_view key,
                                                                            std::string_view window_label,
                                                                            bool local_origin);

// Whole-text match of a URL pattern whose '*' stands for any run of characters.
[[nodiscard]] bool url_pattern_matches(std::string_view pattern, std::string_view url);
[[nodiscard]] bool url_in_scope(const CommandScope& scope, std::string_view url);
// The HTTP plugin's check: each pattern is matched part by part, as URL patterns are: the scheme
// exactly (without regard to case), the authority (host and port) with '*' standing for a run
// within it, and the rest ("" or "/" for a pattern without a path, anything under "/" for "/**").
// So "http://*:*" takes "http://host:8000/" but not "http://host/a:b".
[[nodiscard]] bool http_url_in_scope(const CommandScope& scope, std::string_view url);

// Whether `path` (made absolute and normalised lexically) is matched by a path pattern of the scope
// once "$APPLOG" stands for `log_dir`: "$APPLOG" is the folder itself, "$APPLOG/**" anything under it.
[[nodiscard]] bool path_in_scope(const CommandScope& scope, const std::filesystem::path& path,
                                 const std::filesystem::path& log_dir);

}  // namespace qorda::shell
