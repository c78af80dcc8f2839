// Start-up diagnostics and the diagnostics archive.
#include "system/diagnostics.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <set>
#include <vector>

#include "system/zip_archive.hpp"
#include "utils/atomic_file.hpp"
#include "utils/log.hpp"
#include "utils/log_sanitizer.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"

namespace qorda::diagnostics {
namespace {

constexpr std::string_view kTarget = "desktop_lib::system::diagnostics";
constexpr mode_t kRegularFileMode = 0100644;

std::string local_time_text(std::chrono::system_clock::time_point now) {
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    ::localtime_r(&t, &local);
    char buffer[32];
    const std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(buffer, n);
}

}  // namespace

std::string_view os_name() { return "linux"; }
std::string_view os_family() { return "unix"; }

std::string_view arch_name() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "x86";
#elif defined(__arm__)
    return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
    return "riscv64";
#elif defined(__powerpc64__)
    return "powerpc64";
#else
    return "unknown";
#endif
}

std::string startup_diagnostics_text(std::string_view version, std::chrono::system_clock::time_point now,
                                     const std::optional<std::string>& hostname) {
    std::string text = "=== Rarova Startup Diagnostics ===\n";
    text += "Timestamp: " + local_time_text(now) + "\n";
    text += "Version: " + std::string(version) + "\n";
    text += "OS: " + std::string(os_name()) + "\n";
    text += "Arch: " + std::string(arch_name()) + "\n";
    text += "Family: " + std::string(os_family()) + "\n";
    text += "\n=== GPU Detection ===\n\n=== System Information ===\n";
    if (hostname) text += "Hostname: " + *hostname + "\n";
    return text;
}

std::optional<std::string> host_name() {
    char buffer[256] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0) return std::nullopt;
    std::string name(buffer);
    if (!is_valid_utf8(name)) return std::nullopt;
    return name;
}

void write_startup_diagnostics_in(const std::filesystem::path& log_dir, std::string_view version) {
    const std::string text = startup_diagnostics_text(version, std::chrono::system_clock::now(), host_name());
    const std::filesystem::path path = log_dir / "startup_diagnostics.log";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        log::error(kTarget, "Failed to open diagnostics log file: {}", os_error_text(errno));
        return;
    }
    std::string_view rest = text;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            log::error(kTarget, "Failed to write to diagnostics log: {}", os_error_text(n < 0 ? errno : EIO));
            ::close(fd);
            return;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fd);
    log::info(kTarget, "Startup diagnostics written to: {}", path.string());
}

void write_startup_diagnostics(std::string_view identifier, std::string_view version) {
    auto dir = paths::resolve_app_log_dir(identifier);
    if (!dir) {
        log::error(kTarget, "Failed to get diagnostics log path: {}", dir.error());
        return;
    }
    write_startup_diagnostics_in(*dir, version);
}

std::expected<void, std::string> write_diagnostics_zip(const std::filesystem::path& target,
                                                       std::string_view diagnostics_text,
                                                       const std::filesystem::path& log_dir) {
    namespace fs = std::filesystem;
    // The temporary file first, so a place that cannot be written is reported before any log is read.
    // The archive holds the logs: the user's alone, wherever it is saved.
    auto out = AtomicFileWriter::create(target, 0600);
    if (!out) return std::unexpected("Failed to create file: " + out.error());

    struct Listed {
        fs::path path;
        std::optional<std::string> name;  // none: not UTF-8
    };
    std::vector<Listed> listed;
    std::set<std::string> taken;
    std::error_code ec;
    fs::directory_iterator it(log_dir, ec);
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code entry_ec;
        if (!fs::is_regular_file(it->path(), entry_ec) || entry_ec) continue;  // follows links
        std::string name = it->path().filename().string();
        if (is_valid_utf8(name)) {
            taken.insert(name);
            listed.push_back({it->path(), std::move(name)});
        } else {
            listed.push_back({it->path(), std::nullopt});
        }
    }
    // Names that are not Unicode get "unknown", "unknown-2", ...: two equal names would make an
    // archive that unpacks one file over the other.
    std::size_t unknowns = 0;
    for (Listed& l : listed) {
        if (l.name) continue;
        std::string name;
        do {
            ++unknowns;
            name = unknowns == 1 ? "unknown" : "unknown-" + std::to_string(unknowns);
        } while (taken.contains(name));
        taken.insert(name);
        l.name = std::move(name);
    }

    std::vector<std::string> contents;
    contents.reserve(listed.size());
    for (const Listed& l : listed) {
        auto bytes = read_whole_file(l.path);
        if (!bytes) return std::unexpected("Failed to read log: " + bytes.error());
        // The archive is for reading: a stray byte must not keep a whole file from its redaction.
        contents.push_back(log::sanitize_log_text(to_valid_utf8(*bytes)));
    }
    std::vector<zip::Entry> entries;
    entries.push_back({"diagnostics.txt", diagnostics_text, kRegularFileMode});
    for (std::size_t i = 0; i < listed.size(); ++i)
        entries.push_back({"logs/" + *listed[i].name, contents[i], kRegularFileMode});
    auto archive = zip::build_archive(entries);
    if (!archive) return std::unexpected(archive.error());
    if (auto written = out->write(*archive); !written) return written;
    return out->commit();
}

}  // namespace qorda::diagnostics
