// Validated access to the storage directory.
#include "utils/storage.hpp"

#include "utils/atomic_file.hpp"
#include "utils/base64.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"

#include <fmt/format.h>

#include <sys/stat.h>

namespace qorda::storage {
namespace {

constexpr std::string_view kTraversal = "Storage paths must not traverse outside the storage root";

// True when `path` is `root` or lies below it, component by component.
bool within(const std::filesystem::path& path, const std::filesystem::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

// The lexical rules leave symbolic links alone; the real place a path leads to must still be inside
// the storage root. `full` is resolved through every part that exists now.
std::expected<void, std::string> confine(const std::filesystem::path& root,
                                         const std::filesystem::path& full) {
    std::error_code ec;
    const auto real_root = std::filesystem::canonical(root, ec);
    if (ec) return std::unexpected(os_error_text(ec.value()));
    const auto real = std::filesystem::weakly_canonical(full, ec);
    if (ec) return std::unexpected(os_error_text(ec.value()));
    if (!within(real, real_root)) return std::unexpected(std::string(kTraversal));
    return {};
}

}  // namespace

std::expected<std::filesystem::path, std::string> resolve_storage_path(const std::filesystem::path& root,
                                                                       std::string_view relative) {
    if (relative.empty()) return std::unexpected(std::string("Storage path cannot be empty"));
    if (relative.front() == '/')
        return std::unexpected(std::string("Absolute paths are not allowed in storage"));
    // The page's paths are logical: the slash and the backslash both separate components. A leading
    // backslash is a root without a drive, which is not absolute but not below the root either.
    if (relative.front() == '\\')
        return std::unexpected(std::string("Storage paths must not contain root or prefix components"));
    std::filesystem::path normalized;
    std::string_view rest = relative;
    while (!rest.empty()) {
        const auto slash = rest.find_first_of("/\\");
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part.find('\0') != std::string_view::npos)
            return std::unexpected(std::string("Storage paths must not contain NUL characters"));
        if (part == "..")
            return std::unexpected(std::string("Storage paths must not traverse outside the storage root"));
        normalized /= std::string(part);
    }
    if (normalized.empty())
        return std::unexpected(std::string("Storage path cannot be empty or only '.' components"));
    return root / normalized;
}

std::expected<void, std::string> write_storage_file(const std::filesystem::path& root,
                                                    std::string_view relative, std::string_view bytes) {
    auto full = resolve_storage_path(root, relative);
    if (!full) return std::unexpected(full.error());
    // The folder is checked before anything is created in it; the file itself is replaced by a
    // rename, which never follows a link in its place.
    if (auto inside = confine(root, full->parent_path()); !inside) return inside;
    if (full->has_parent_path())
        if (auto made = paths::create_dir_all(full->parent_path()); !made) return made;
    if (auto inside = confine(root, full->parent_path()); !inside) return inside;
    return write_file_atomically(*full, bytes);
}

std::string_view mime_type_for_path(const std::filesystem::path& path) {
    const std::string name = path.filename().native();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || !is_valid_utf8(name)) return "application/octet-stream";
    const std::string_view ext = std::string_view(name).substr(dot + 1);
    if (ascii_iequals(ext, "png")) return "image/png";
    if (ascii_iequals(ext, "jpg") || ascii_iequals(ext, "jpeg")) return "image/jpeg";
    if (ascii_iequals(ext, "gif")) return "image/gif";
    if (ascii_iequals(ext, "webp")) return "image/webp";
    if (ascii_iequals(ext, "svg")) return "image/svg+xml";
    return "application/octet-stream";
}

std::expected<std::string, std::string> read_storage_file_as_data_url(const std::filesystem::path& root,
                                                                      std::string_view relative) {
    auto full = resolve_storage_path(root, relative);
    if (!full) return std::unexpected(full.error());
    if (auto inside = confine(root, *full); !inside) return std::unexpected(inside.error());
    const std::string_view mime = mime_type_for_path(*full);
    auto bytes = read_whole_file(*full);
    if (!bytes) return std::unexpected(bytes.error());
    return fmt::format("data:{};base64,{}", mime, base64::encode(*bytes));
}

std::vector<bool> check_storage_paths_exist(const std::filesystem::path& root,
                                            const std::vector<std::string>& relatives) {
    std::vector<bool> flags;
    flags.reserve(relatives.size());
    for (const auto& relative : relatives) {
        auto full = resolve_storage_path(root, relative);
        struct stat st {};
        flags.push_back(full && confine(root, *full) && ::stat(full->c_str(), &st) == 0 &&
                        S_ISREG(st.st_mode));
    }
    return flags;
}

}  // namespace qorda::storage
