// Environment-file parsing and loading. Only standard error is written here: this runs before the
// logger exists, and in the GPU-enumerator child standard output carries the JSON answer.
#include "utils/env_file.hpp"

#include "utils/text.hpp"

#include <fmt/format.h>

#include <sys/stat.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

namespace qorda::env_file {
namespace {

// '\r' counts as blank so that lines of a CRLF file, which are split at '\n' only, lose their
// trailing '\r' in trim.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The result is a view into the caller's text, so it must not outlive that text.
std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

bool is_key_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

// What may follow a closing quote: blanks, then nothing or a comment.
bool only_comment_left(std::string_view rest) {
    rest = trim(rest);
    // No blank is needed before '#' here, unlike after an unquoted value: 'a'#x is accepted, 'a'x
    // is refused.
    return rest.empty() || rest.front() == '#';
}

// Gets everything after the first '=' and picks one of three forms by the first non-blank
// character: single quotes (taken literally), double quotes (with escapes) or unquoted. The line
// number serves only the error texts.
std::expected<std::string, std::string> parse_value(std::string_view raw, std::size_t line_number) {
    const std::string_view v = trim(raw);
    // KEY= is a valid entry with an empty value; returning here also makes the front() calls below
    // valid.
    if (v.empty()) return std::string();
    if (v.front() == '\'') {
        const auto close = v.find('\'', 1);
        if (close == std::string_view::npos)
            return std::unexpected(fmt::format("unterminated single-quoted value in line {}", line_number));
        if (!only_comment_left(v.substr(close + 1)))
            return std::unexpected(
                fmt::format("unexpected text after the closing quote in line {}", line_number));
        // The length leaves out both quotes: for 'ab' close is 3 and two characters are taken, for
        // '' close is 1 and none are.
        return std::string(v.substr(1, close - 1));
    }
    if (v.front() == '"') {
        std::string out;
        for (std::size_t i = 1; i < v.size(); ++i) {
            const char c = v[i];
            if (c == '"') {
                if (!only_comment_left(v.substr(i + 1)))
                    return std::unexpected(
                        fmt::format("unexpected text after the closing quote in line {}", line_number));
                return out;
            }
            // The escaped character is consumed together with its backslash, so \" does not end
            // the value. A backslash at the very end is no escape: it is appended and the loop
            // runs out into the unterminated error.
            if (c == '\\' && i + 1 < v.size()) {
                const char e = v[++i];
                switch (e) {
                    case 'n':
                        out += '\n';
                        break;
                    case 't':
                        out += '\t';
                        break;
                    case 'r':
                        out += '\r';
                        break;
                    case '"':
                        out += '"';
                        break;
                    case '\\':
                        out += '\\';
                        break;
                    case '$':
                        out += '$';
                        break;
                    default:
                        // An unknown escape keeps its backslash, so "C:\dir" stays as written.
                        out += '\\';
                        out += e;
                        break;
                }
                continue;
            }
            out += c;
        }
        return std::unexpected(fmt::format("unterminated double-quoted value in line {}", line_number));
    }
    // Unquoted: a '#' after a blank starts a comment.
    std::string_view text = v;
    // Starts at 1 because the test looks at the character before: a#b stays whole, while "a #b"
    // becomes a.
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i] == '#' && is_blank(text[i - 1])) {
            text = trim(text.substr(0, i));
            break;
        }
    }
    // Covers KEY=#x and KEY= # note, where no blank is left before the '#' after trimming. text
    // cannot be empty here, since its first character is a non-blank one the loop never cuts off.
    if (text.front() == '#') return std::string();
    return std::string(text);
}

// A variable whose value is not valid UTF-8 counts as not set, so a file may replace it.
bool set_in_environment(const char* name) {
    const char* current = std::getenv(name);
    return current != nullptr && is_valid_utf8(current);
}

// What the loaded files set; read by whoever starts a child that must not see it.
std::mutex& applied_mutex() {
    static std::mutex m;
    return m;
}
// Hold applied_mutex for every access to this list.
std::vector<std::string>& applied_list() {
    static std::vector<std::string> keys;
    return keys;
}

}  // namespace

std::expected<std::optional<Entry>, std::string> parse_line(std::string_view line, std::size_t line_number) {
    std::string_view s = trim(line);
    if (s.empty() || s.front() == '#') return std::nullopt;
    // The prefix is removed only when a blank follows, so export=1 and exporter=1 define variables
    // of those names, while "export =1" ends in the empty name error.
    if (s.starts_with("export") && s.size() > 6 && (s[6] == ' ' || s[6] == '\t')) s = trim(s.substr(6));
    // Only the first '=' separates: A=b=c gives the key A and the value b=c.
    const auto eq = s.find('=');
    if (eq == std::string_view::npos)
        return std::unexpected(fmt::format("missing '=' in line {}", line_number));
    const std::string_view key = trim(s.substr(0, eq));
    if (key.empty()) return std::unexpected(fmt::format("empty variable name in line {}", line_number));
    for (char c : key)
        if (!is_key_char(c))
            return std::unexpected(fmt::format("invalid variable name '{}' in line {}", key, line_number));
    auto value = parse_value(s.substr(eq + 1), line_number);
    if (!value) return std::unexpected(value.error());
    // setenv takes a C string, which would silently end at the NUL.
    if (value->find('\0') != std::string::npos)
        return std::unexpected(fmt::format("NUL character in the value in line {}", line_number));
    return Entry{std::string(key), std::move(*value)};
}

// Returns a copy made under the lock, so the caller can walk it while another load adds keys.
std::vector<std::string> applied_keys() {
    std::lock_guard lock(applied_mutex());
    return applied_list();
}

std::expected<void, std::string> apply_file(const std::filesystem::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return std::unexpected(os_error_text(errno));
    std::string content;
    char buffer[4096];
    for (;;) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
        content.append(buffer, n);
        // A short read means end of file or an error; ferror below tells them apart.
        if (n < sizeof buffer) break;
    }
    const bool failed = std::ferror(file) != 0;
    // Saved before fclose, which may change errno.
    const int read_errno = errno;
    std::fclose(file);
    if (failed) return std::unexpected(os_error_text(read_errno));

    std::string_view rest = content;
    // A UTF-8 byte order mark would otherwise become part of the first key and be refused as an
    // invalid name.
    if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
    std::size_t line_number = 0;
    while (!rest.empty()) {
        ++line_number;
        const auto nl = rest.find('\n');
        const std::string_view line = rest.substr(0, nl);
        // A final line without '\n' is still parsed, and a final '\n' does not produce an extra
        // empty line.
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        if (!is_valid_utf8(line))
            return std::unexpected(fmt::format("invalid UTF-8 in line {}", line_number));
        auto entry = parse_line(line, line_number);
        if (!entry) return std::unexpected(entry.error());
        // The environment is asked anew for each entry, so the first of two equal keys wins: after
        // A=1, a later A=2 is skipped. The overwrite flag of setenv is 1 because a present value
        // that is not valid UTF-8 must be replaced.
        if (*entry && !set_in_environment((*entry)->key.c_str())) {
            ::setenv((*entry)->key.c_str(), (*entry)->value.c_str(), 1);
            std::lock_guard lock(applied_mutex());
            applied_list().push_back((*entry)->key);
        }
    }
    return {};
}

std::string determine_flavor() {
    for (const char* name : {"FLAVOR", "APP_FLAVOR"}) {
        const char* v = std::getenv(name);
        if (v != nullptr && is_valid_utf8(v)) return v;
    }
    return "dev";
}

bool load_env_file(const std::filesystem::path& directory, std::string_view flavor) {
    const std::filesystem::path path = directory / fmt::format(".env.{}", flavor);
    struct stat st {};
    // A missing file is normal while candidates are tried and stays silent; only one that exists
    // but fails is reported.
    if (::stat(path.c_str(), &st) != 0) return false;
    auto applied = apply_file(path);
    if (!applied) {
        fmt::print(stderr, "[flavor_env] Unable to load {}: {}\n", path.string(), applied.error());
        return false;
    }
    return true;
}

// With flavour prod and directories a and b the order is a/.env.prod, b/.env.prod, a/.env.dev,
// b/.env.dev. A file that fails part way does not end the search, yet the entries it already set
// stay and win over those of later files.
void load_flavor_env(const std::vector<std::filesystem::path>& candidates) {
    const std::string flavor = determine_flavor();
    for (const auto& dir : candidates)
        if (load_env_file(dir, flavor)) return;
    // Without this the same dev files would be tried, and their errors printed, a second time.
    if (flavor == "dev") return;
    for (const auto& dir : candidates)
        if (load_env_file(dir, "dev")) return;
}

}  // namespace qorda::env_file
