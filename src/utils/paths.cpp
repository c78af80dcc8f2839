// XDG data directory resolution.
#include "utils/paths.hpp"

#include "utils/text.hpp"

#include <pwd.h>
#include <unistd.h>
#include <cstdlib>
#include <vector>

namespace qorda::paths {
namespace {

// Derives the program's directories from the environment on each call, with the password database
// as the last source for the home directory. An empty path means "not found" among the internal
// helpers; the public functions turn it into an error text or an empty optional. The application's
// data paths build on app_data_dir, and those that promise an existing directory pass through
// create_dir_all before they return.
std::filesystem::path home_dir() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
    // Holds the strings that pw points to, so it must outlive every use of found; the returned
    // path is a copy.
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* found = nullptr;
    // getpwuid_r also returns 0 when the user has no entry and reports that only through a null
    // found, hence both tests.
    if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

// The XDG base directory rules: a relative XDG_DATA_HOME is ignored.
std::filesystem::path xdg_home(const char* variable, std::string_view fallback);

std::filesystem::path data_home() { return xdg_home("XDG_DATA_HOME", ".local/share"); }

// An absolute $<variable>, else the home directory + `fallback`; empty when neither names one.
std::filesystem::path xdg_home(const char* variable, std::string_view fallback) {
    // An unset, empty or relative value falls through to the home directory.
    if (const char* xdg = std::getenv(variable); xdg != nullptr && xdg[0] == '/') return xdg;
    const auto home = home_dir();
    if (home.empty()) return {};
    return home / fallback;
}

std::filesystem::path config_home() { return xdg_home("XDG_CONFIG_HOME", ".config"); }

std::optional<std::filesystem::path> non_empty(std::filesystem::path p) {
    if (p.empty()) return std::nullopt;
    return p;
}

}  // namespace

std::vector<std::filesystem::path> xdg_data_dirs() {
    std::vector<std::filesystem::path> dirs;
    if (auto home = data_home(); !home.empty()) dirs.push_back(home);
    const char* list = std::getenv("XDG_DATA_DIRS");
    // A variable that is set but empty counts as unset. One that holds only relative entries does
    // not bring the defaults back.
    std::string_view rest = (list != nullptr && list[0] != '\0') ? list : "/usr/local/share:/usr/share";
    // For "/a::b:/c" the loop keeps "/a", skips the empty entry and the relative "b", then keeps
    // "/c". Order is preserved and duplicates stay.
    while (!rest.empty()) {
        auto colon = rest.find(':');
        std::string_view one = rest.substr(0, colon);
        if (!one.empty() && one.front() == '/') dirs.emplace_back(one);
        // The last entry has no colon. Without this exit npos + 1 would wrap to 0, nothing would
        // be removed and the loop would never end.
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return dirs;
}

std::expected<std::filesystem::path, std::string> app_config_dir(std::string_view identifier) {
    const auto base = config_home();
    if (base.empty()) return std::unexpected(std::string("unknown path"));
    // The identifier has to be relative: joining an absolute path would discard base.
    return base / identifier;
}

std::expected<void, std::string> create_dir_all(const std::filesystem::path& dir) {
    std::error_code ec;
    // A directory that already exists is no error, so the resolving functions can be called
    // repeatedly.
    std::filesystem::create_directories(dir, ec);
    if (ec) return std::unexpected(os_error_text(ec.value()));
    return {};
}

std::expected<std::filesystem::path, std::string> app_data_dir(std::string_view identifier) {
    const auto base = data_home();
    if (base.empty()) return std::unexpected(std::string("unknown path"));
    return base / identifier;
}

std::expected<std::filesystem::path, std::string> resolve_storage_root(std::string_view identifier) {
    auto data = app_data_dir(identifier);
    if (!data) return data;
    auto root = *data / "storage";
    if (auto made = create_dir_all(root); !made) return std::unexpected(made.error());
    return root;
}

std::expected<std::filesystem::path, std::string> resolve_database_path(std::string_view identifier) {
    auto data = app_data_dir(identifier);
    if (!data) return data;
    // Only the folder is made here, so that a database can be created in it afterwards.
    if (auto made = create_dir_all(*data); !made) return std::unexpected(made.error());
    return *data / kDatabaseFileName;
}

std::expected<std::string, std::string> resolve_database_url(std::string_view identifier) {
    auto path = resolve_database_path(identifier);
    if (!path) return std::unexpected(path.error());
    // A file name on Linux may hold any bytes but the URL is text, so such a path is refused here
    // although resolve_database_path returns it. The data directory has been created by then.
    if (!is_valid_utf8(path->native())) return std::unexpected(std::string("Invalid database path"));
    return "sqlite:" + path->native();
}

std::expected<std::filesystem::path, std::string> resolve_transcription_models_dir(
    std::string_view identifier) {
    auto data = app_data_dir(identifier);
    if (!data) return data;
    return *data / "transcription-models";
}

std::expected<std::filesystem::path, std::string> resolve_app_log_dir(std::string_view identifier) {
    auto data = app_data_dir(identifier);
    if (!data) return data;
    auto dir = *data / "logs";
    if (auto made = create_dir_all(dir); !made) return std::unexpected(made.error());
    return dir;
}

std::optional<std::filesystem::path> xdg_config_home() { return non_empty(config_home()); }

std::optional<std::filesystem::path> xdg_cache_home() {
    return non_empty(xdg_home("XDG_CACHE_HOME", ".cache"));
}

std::optional<std::filesystem::path> xdg_runtime_dir() {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    // The overload with ec reports a missing or unreadable path as false instead of throwing.
    if (dir == nullptr || dir[0] != '/' || !std::filesystem::is_directory(dir, ec)) return std::nullopt;
    return dir;
}

std::expected<std::filesystem::path, std::string> current_executable() {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected("cannot read /proc/self/exe: " + os_error_text(ec.value()));
    // Once an update has replaced the file, the link names the old one as "<path> (deleted)": the path
    // itself is where the program now lives.
    constexpr std::string_view kDeleted = " (deleted)";
    // "/opt/app (deleted)" becomes "/opt/app"; a link without the suffix is returned as read.
    if (std::string text = self.string(); text.ends_with(kDeleted))
        return text.substr(0, text.size() - kDeleted.size());
    return self;
}

std::optional<std::filesystem::path> home_directory() {
    std::filesystem::path home = home_dir();
    if (home.empty()) return std::nullopt;
    return home;
}

}  // namespace qorda::paths
