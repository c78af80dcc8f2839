// The application's directories and files. Everything hangs off one data directory,
// $XDG_DATA_HOME/<identifier> (default ~/.local/share/<identifier>): the database, its backups,
// recordings, models and stored files; the logs are in its "logs" folder. Nothing is cached, so
// every call sees the environment as it is now.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qorda::paths {

inline constexpr std::string_view kAppIdentifier = "com.qorda.desktop";
// The application database's file in the data directory.
inline constexpr std::string_view kDatabaseFileName = "qorda.db";

// The data directory without creating it; "unknown path" when neither XDG_DATA_HOME nor a home
// directory names one.
[[nodiscard]] std::expected<std::filesystem::path, std::string> app_data_dir(
    std::string_view identifier = kAppIdentifier);

// Data directory + "storage", created with its parents.
[[nodiscard]] std::expected<std::filesystem::path, std::string> resolve_storage_root(
    std::string_view identifier = kAppIdentifier);
// Data directory (created with its parents) + "qorda.db"; the file itself is not created.
[[nodiscard]] std::expected<std::filesystem::path, std::string> resolve_database_path(
    std::string_view identifier = kAppIdentifier);
// "sqlite:" + the database path; "Invalid database path" when the path is not valid UTF-8.
[[nodiscard]] std::expected<std::string, std::string> resolve_database_url(
    std::string_view identifier = kAppIdentifier);
// Data directory + "transcription-models", not created.
[[nodiscard]] std::expected<std::filesystem::path, std::string> resolve_transcription_models_dir(
    std::string_view identifier = kAppIdentifier);
// Data directory + "logs", created with its parents.
[[nodiscard]] std::expected<std::filesystem::path, std::string> resolve_app_log_dir(
    std::string_view identifier = kAppIdentifier);

// The XDG data folders in their order of precedence: $XDG_DATA_HOME (default ~/.local/share), then
// each of $XDG_DATA_DIRS (default /usr/local/share:/usr/share). Relative entries are ignored.
[[nodiscard]] std::vector<std::filesystem::path> xdg_data_dirs();

// $XDG_CONFIG_HOME/<identifier> (default ~/.config/<identifier>), not created: the home of files
// that belong to the installation rather than to its data (the API-key secret).
[[nodiscard]] std::expected<std::filesystem::path, std::string> app_config_dir(
    std::string_view identifier = kAppIdentifier);

// The XDG base folders by their rules (a relative setting is ignored): $XDG_CONFIG_HOME (default
// ~/.config) and $XDG_CACHE_HOME (default ~/.cache); nothing when neither the setting nor a home
// directory names one. $XDG_RUNTIME_DIR has no default: nothing unless it names a directory.
[[nodiscard]] std::optional<std::filesystem::path> xdg_config_home();
[[nodiscard]] std::optional<std::filesystem::path> xdg_cache_home();
[[nodiscard]] std::optional<std::filesystem::path> xdg_runtime_dir();

// The running program's own file (/proc/self/exe); the error is "cannot read /proc/self/exe: " and
// the system's text.
[[nodiscard]] std::expected<std::filesystem::path, std::string> current_executable();

// The user's home directory: $HOME when it is absolute, else the password database's; nothing when
// neither names one.
[[nodiscard]] std::optional<std::filesystem::path> home_directory();

// Creates `dir` with all missing parents; the file system's text on failure.
[[nodiscard]] std::expected<void, std::string> create_dir_all(const std::filesystem::path& dir);

}  // namespace qorda::paths
