// The autostart desktop file, written atomically.
#include "shell/autostart.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qorda::shell {
namespace fs = std::filesystem;

fs::path autostart_file(const std::string& app_name) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    fs::path base;
    if (config && *config && fs::path(config).is_absolute()) {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = fs::path(home ? home : "/") / ".config";
    }
    return base / "autostart" / (app_name + ".desktop");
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
        if (c == '\\') value += "\\\\";
        else if (c == '\n') value += "\\n";
        else value += c;
    }
    return value;
}

std::expected<void, std::string> autostart_enable(const AutostartEntry& entry) {
    fs::path file = autostart_file(entry.app_name);
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) return std::unexpected("Failed to create autostart folder: " + ec.message());
    std::string exec = desktop_exec_quote(entry.executable.string());
    for (const std::string& a : entry.args) exec += " " + desktop_exec_quote(a);
    std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + entry.app_name +
                       "\nComment=" + entry.app_name + " startup script\nExec=" + exec +
                       "\nStartupNotify=false\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    fs::path tmp = file;
    tmp += ".tmp";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(std::string("Failed to write autostart file: ") + std::strerror(errno));
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
    int err = errno;
    close(fd);
    if (!ok || rename(tmp.c_str(), file.c_str()) != 0) {
        if (ok) err = errno;
        ::unlink(tmp.c_str());
        return std::unexpected(std::string("Failed to write autostart file: ") + std::strerror(err));
    }
    return {};
}

std::expected<void, std::string> autostart_disable(const std::string& app_name) {
    std::error_code ec;
    fs::remove(autostart_file(app_name), ec);
    if (ec) return std::unexpected("Failed to remove autostart file: " + ec.message());
    return {};
}

std::expected<bool, std::string> autostart_is_enabled(const std::string& app_name) {
    std::error_code ec;
    bool exists = fs::is_regular_file(autostart_file(app_name), ec);
    if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected("Failed to read autostart file: " + ec.message());
    return exists;
}

}  // namespace qorda::shell
