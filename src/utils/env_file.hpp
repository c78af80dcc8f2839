// The flavour's environment file (".env.<flavour>"): lines of KEY=VALUE with comments, blank lines,
// an optional "export " prefix and quoted values. Loading sets only variables that are not already
// set, so the real environment, and any file loaded earlier, always wins.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qorda::env_file {

struct Entry {
    std::string key;
    std::string value;
};

// Parses one line. No entry for blank and comment lines.
// Errors name the problem, e.g. "missing '=' in line 3".
[[nodiscard]] std::expected<std::optional<Entry>, std::string> parse_line(std::string_view line,
                                                                          std::size_t line_number);

// Reads the file and applies its entries in file order; entries before a failing line stay applied.
// Error texts: the file system's text when the file cannot be read, or the parser's text.
[[nodiscard]] std::expected<void, std::string> apply_file(const std::filesystem::path& path);

// FLAVOR when set and valid UTF-8, else APP_FLAVOR under the same condition, else "dev".
[[nodiscard]] std::string determine_flavor();

// True when ".env.<flavor>" exists in `directory` and was loaded completely. A file that exists
// but fails to load writes one "[flavor_env] Unable to load ..." line to standard error.
bool load_env_file(const std::filesystem::path& directory, std::string_view flavor);

// The keys that files loaded by `apply_file` set in this process's environment, in the order they
// were set (a key the real environment already had is not among them).
[[nodiscard]] std::vector<std::string> applied_keys();

// Tries the flavour's file in each candidate in order, then, unless the flavour is "dev", the
// "dev" file in each candidate. At most one file is loaded. Never fails.
void load_flavor_env(const std::vector<std::filesystem::path>& candidates);

}  // namespace qorda::env_file
