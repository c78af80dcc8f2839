// What the application writes about itself at start and hands out on request: the start-up
// diagnostics block appended to "startup_diagnostics.log", and the diagnostics archive with the
// page's text and the redacted log files.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qorda::diagnostics {

// The running system as the diagnostics and the start banner name it: "linux", the architecture
// this program was built for ("x86_64", "aarch64", ...), and the family "unix".
[[nodiscard]] std::string_view os_name();
[[nodiscard]] std::string_view arch_name();
[[nodiscard]] std::string_view os_family();

// The block, each line ending in a line feed; the "Hostname: " line only when there is a name.
[[nodiscard]] std::string startup_diagnostics_text(std::string_view version,
                                                   std::chrono::system_clock::time_point now,
                                                   const std::optional<std::string>& hostname);

// The machine's host name, when it can be read and is UTF-8.
[[nodiscard]] std::optional<std::string> host_name();

// Appends the block to "startup_diagnostics.log" in `log_dir` (which must exist) and logs the
// outcome; never fails the start.
void write_startup_diagnostics_in(const std::filesystem::path& log_dir, std::string_view version);
// The same for the log directory of the application `identifier`, resolved (and created) first.
void write_startup_diagnostics(std::string_view identifier, std::string_view version);

// Writes the archive to `target`: "diagnostics.txt" (the text as given), then "logs/<name>" for
// each regular file directly in `log_dir`, in listing order, redacted when it is UTF-8. A name
// that is not UTF-8 becomes "unknown" (then "unknown-2", ...). A directory that cannot be listed
// gives an archive of "diagnostics.txt" alone. The archive goes to a temporary file beside the
// target and replaces it only when complete: a failure leaves the target as it was.
// Texts: "Failed to create file: <cause>", "Failed to read log: <cause>", the archive writer's or
// the file system's text.
[[nodiscard]] std::expected<void, std::string> write_diagnostics_zip(const std::filesystem::path& target,
                                                                     std::string_view diagnostics_text,
                                                                     const std::filesystem::path& log_dir);

}  // namespace qorda::diagnostics
