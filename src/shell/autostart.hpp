// Start at log-on through the XDG autostart folder: a "<name>.desktop" file whose Exec runs the
// executable with the launch arguments ("--qorda-autostart-hidden").
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace qorda::shell {

struct AutostartEntry {
    std::string app_name;              // "Rarova"; also the file's base name
    std::filesystem::path executable;  // the program to start
    std::vector<std::string> args;     // launch arguments
};

// $XDG_CONFIG_HOME/autostart (or ~/.config/autostart) / "<name>.desktop".
[[nodiscard]] std::filesystem::path autostart_file(const std::string& app_name);

[[nodiscard]] std::expected<void, std::string> autostart_enable(const AutostartEntry& entry);
[[nodiscard]] std::expected<void, std::string> autostart_disable(const std::string& app_name);
[[nodiscard]] std::expected<bool, std::string> autostart_is_enabled(const std::string& app_name);

// One Exec argument quoted by the desktop-entry rules (and escaped for a string value).
[[nodiscard]] std::string desktop_exec_quote(const std::string& arg);

}  // namespace qorda::shell
