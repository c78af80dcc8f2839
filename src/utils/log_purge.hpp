// The start-up purge of the log directory: every regular file but the 10 most recently written is
// deleted, whatever its name.
#pragma once

#include <filesystem>
#include <string_view>

namespace qorda::log {

inline constexpr std::size_t kLogFilesKept = 10;

// Resolves the application's log directory and purges it; failures are logged, never returned.
void purge_old_logs(std::string_view identifier);

// The purge of one directory (the part that does not resolve anything).
void purge_old_logs_in(const std::filesystem::path& dir);

}  // namespace qorda::log
