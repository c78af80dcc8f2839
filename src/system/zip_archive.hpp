// Zip archives built in memory (libzip): the diagnostics bundle and the single-transcription
// export. Every entry is Deflate-compressed at the default level and dated 1980-01-01 00:00:00,
// the earliest time the format holds, so an archive depends only on what it holds.
#pragma once

#include <sys/types.h>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qorda::zip {

struct Entry {
    std::string name;        // UTF-8
    std::string_view bytes;  // must stay alive until the archive is built
    // The Unix permission bits stored with the entry (0100644 for a regular file readable by all);
    // nothing leaves the writer's default.
    std::optional<mode_t> unix_mode;
};

// The archive's bytes, its entries in the given order; the archive writer's text on failure.
[[nodiscard]] std::expected<std::string, std::string> build_archive(const std::vector<Entry>& entries);

}  // namespace qorda::zip
