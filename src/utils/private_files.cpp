// Private permissions of the data folder and the sweep of temporary files left by a kill.
#include "utils/private_files.hpp"

#include <sys/stat.h>
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace qorda {
namespace fs = std::filesystem;
namespace {

// Read in a forked child before exec, so a plain atomic set once before any child starts; -1 while
// the umask is the one the process was started with.
std::atomic<int> g_user_umask{-1};

void take_away_group_and_others(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return;
    if ((st.st_mode & 077) != 0) ::chmod(path.c_str(), st.st_mode & 07700);
}

// ".<name>.tmp-" followed by exactly 16 lower-case hex digits: the atomic writer's temporary name.
bool is_atomic_temporary_name(std::string_view name) {
    constexpr std::string_view kMark = ".tmp-";
    constexpr std::size_t kSuffix = 16;
    if (name.size() < 1 + kMark.size() + kSuffix || name.front() != '.') return false;
    const std::string_view suffix = name.substr(name.size() - kSuffix);
    for (const char c : suffix)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return name.substr(0, name.size() - kSuffix).ends_with(kMark);
}

}  // namespace

void make_created_files_private() {
    static std::once_flag once;
    std::call_once(once, [] { g_user_umask = static_cast<int>(::umask(077)); });
}

std::optional<mode_t> user_umask() {
    const int mask = g_user_umask.load();
    if (mask < 0) return std::nullopt;
    return static_cast<mode_t>(mask);
}

void tighten_private_tree(const fs::path& dir) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(dir, ec))) return;
    take_away_group_and_others(dir);
    // A folder opens for the walk only once it is its owner's: a folder the walk cannot enter
    // is skipped, not a reason to stop.
    for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        take_away_group_and_others(it->path());
}

std::size_t remove_leftover_temporary_files(const fs::path& dir) {
    std::error_code ec;
    std::vector<fs::path> leftovers;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        if (is_atomic_temporary_name(it->path().filename().string()) &&
            fs::is_regular_file(it->symlink_status(ec)))
            leftovers.push_back(it->path());
    std::size_t removed = 0;
    for (const fs::path& p : leftovers)
        if (fs::remove(p, ec)) ++removed;
    return removed;
}

}  // namespace qorda
