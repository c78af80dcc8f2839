// The "storage" directory through which the page saves and reads files under relative paths.
// A storage path is accepted only when it names something strictly inside the storage root.
// Storage paths are the page's logical paths: both '/' and '\\' separate components, so "a\\b" is
// the file b in the folder a and "..\\x" is refused as traversal.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qorda::storage {

// Checks in order: empty; absolute (leading '/'); per component: NUL refused, "." skipped, ".."
// refused; nothing left. The texts are the page's, unchanged.
[[nodiscard]] std::expected<std::filesystem::path, std::string> resolve_storage_path(
    const std::filesystem::path& root, std::string_view relative);

// Creates the parent directories and replaces the file atomically.
[[nodiscard]] std::expected<void, std::string> write_storage_file(const std::filesystem::path& root,
                                                                  std::string_view relative,
                                                                  std::string_view bytes);

// "data:<mime>;base64,<bytes>".
[[nodiscard]] std::expected<std::string, std::string> read_storage_file_as_data_url(
    const std::filesystem::path& root, std::string_view relative);

// One flag per path, in order: true only for an accepted path naming an existing regular file
// (links followed).
[[nodiscard]] std::vector<bool> check_storage_paths_exist(const std::filesystem::path& root,
                                                          const std::vector<std::string>& relatives);

// The MIME type of a data URL, by the extension of the path's last component (ASCII case ignored).
[[nodiscard]] std::string_view mime_type_for_path(const std::filesystem::path& path);

}  // namespace qorda::storage
