// Log purge. Its records use the diagnostics target, like the other start-up routines of the logs.
#include "utils/log_purge.hpp"

#include "utils/log.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"

#include <algorithm>
#include <cerrno>
#include <vector>

namespace qorda::log {
namespace {
// Collects the regular files of a log directory with their write times, sorts them newest first
// and deletes what comes after the first kLogFilesKept. One function resolves the directory, the
// other does the work on whatever path it is given. Failures end up as log records, and a file
// that cannot be deleted does not stop the rest.
constexpr std::string_view kTarget = "desktop_lib::system::diagnostics";
}

void purge_old_logs_in(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    struct Found {
        fs::path path;
        fs::file_time_type written;
    };
    std::vector<Found> files;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) {
        error(kTarget, "Failed to read logs dir for purge: {}", os_error_text(ec.value()));
        return;
    }
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        // Kept apart from ec, so that a file that vanishes or cannot be read is skipped without
        // ending the walk.
        std::error_code entry_ec;
        if (!fs::is_regular_file(it->path(), entry_ec) || entry_ec) continue;  // follows links
        const auto written = fs::last_write_time(it->path(), entry_ec);
        if (entry_ec) continue;
        files.push_back({it->path(), written});
    }
    if (files.size() <= kLogFilesKept) return;
    std::stable_sort(files.begin(), files.end(),
                     [](const Found& a, const Found& b) { return a.written > b.written; });
    for (std::size_t i = kLogFilesKept; i < files.size(); ++i) {
        std::error_code rm_ec;
        // remove answers false without an error code when the file is already gone, so ENOENT
        // supplies the text.
        if (!fs::remove(files[i].path, rm_ec) || rm_ec)
            warn(kTarget, "Failed to purge old log file {}: {}", files[i].path.string(),
                 os_error_text(rm_ec ? rm_ec.value() : ENOENT));
    }
    info(kTarget, "Purged {} old log files", files.size() - kLogFilesKept);
}

void purge_old_logs(std::string_view identifier) {
    auto dir = paths::resolve_app_log_dir(identifier);
    if (!dir) {
        error(kTarget, "Failed to get logs dir for purge: {}", dir.error());
        return;
    }
    purge_old_logs_in(*dir);
}

}  // namespace qorda::log
