// Ordering of database backup files. Backup names carry a fixed-width time stamp (year first), so
// the greatest path is the newest backup. Paths compare component by component, each by its bytes.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace qorda {

// Negative, zero or positive, like strcmp, by components ("a/b" and "a//b" are equal).
[[nodiscard]] int compare_paths_by_components(const std::filesystem::path& a, const std::filesystem::path& b);

// The greatest path; among equal paths the later one in the list. None for an empty list.
[[nodiscard]] std::optional<std::filesystem::path> find_newest_backup(
    const std::vector<std::filesystem::path>& backups);

// Ascending, in place.
void sort_backups_by_path(std::vector<std::filesystem::path>& backups);

}  // namespace qorda
