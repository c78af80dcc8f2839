// The autostart desktop file, written atomically.
#include "shell/autostart.hpp"

#include "utils/atomic_file.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace qorda::shell {
namespace fs = std::filesystem;

fs::path autostart_file(const std::string& app_name) {
    return paths::xdg_config_home().value_or(fs::path("/.config")) / "autostart" / (app_name + ".desktop");
}

std::string desktop_exec_quote(const std::string& arg) {
    bool plain = !arg.empty();
    for (char c : arg) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("-_./=:+,@", c))) plain = false;
    }
    if (plain) return arg;
    // Inside double quotes the characters " ` $ and \ take a backslash; a string value then escapes
    // each backslash once more.
    std::string quoted = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (char c : quoted) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '\n')
            value += "\\n";
        else
            value += c;
    }
    return value;
}

std::expected<void, std::string> autostart_enable(const AutostartEntry& entry) {
    fs::path file = autostart_file(entry.app_name);
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) return std::unexpected("Failed to create autostart folder: " + os_error_text(ec));
    std::string exec = desktop_exec_quote(entry.executable.string());
    for (const std::string& a : entry.args) exec += " " + desktop_exec_quote(a);
    std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + entry.app_name +
                       "\nComment=" + entry.app_name + " startup script\nExec=" + exec +
                       "\nStartupNotify=false\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    if (auto written = write_file_atomically(file, text, 0644); !written)
        return std::unexpected("Failed to write autostart file: " + written.error());
    return {};
}

std::expected<void, std::string> autostart_disable(const std::string& app_name) {
    std::error_code ec;
    fs::remove(autostart_file(app_name), ec);
    if (ec) return std::unexpected("Failed to remove autostart file: " + os_error_text(ec));
    return {};
}

std::expected<bool, std::string> autostart_is_enabled(const std::string& app_name) {
    std::error_code ec;
    bool exists = fs::is_regular_file(autostart_file(app_name), ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        return std::unexpected("Failed to read autostart file: " + os_error_text(ec));
    return exists;
}

}  // namespace qorda::shell
