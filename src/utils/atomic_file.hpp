// Whole-file replacement that never leaves a half-written file: the bytes go to a temporary file in
// the same directory, which is flushed to disk and then renamed over the target.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace qorda {

// `mode` is the new file's permission (before the umask); 0600 for files only the user may read.
[[nodiscard]] std::expected<void, std::string> write_file_atomically(const std::filesystem::path& target,
                                                                     std::string_view bytes, mode_t mode = 0666);

// The whole file; the file system's text on failure.
[[nodiscard]] std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace qorda
