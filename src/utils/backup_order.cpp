// Component-wise path comparison for the backup list.
#include "utils/backup_order.hpp"

#include <algorithm>
#include <string_view>

namespace qorda {
namespace {

// A component is the root, a leading ".", "..", or a name; that order ranks the kinds, then names
// compare by bytes. Interior "." components and repeated or trailing separators do not count.
struct Component {
    int kind;  // 0 root, 1 current dir, 2 parent dir, 3 name
    std::string_view name;
};

std::vector<Component> components(const std::string& s) {
    std::vector<Component> out;
    std::string_view rest = s;
    if (!rest.empty() && rest.front() == '/') {
        out.push_back({0, {}});
        while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    } else if (rest == "." || rest.starts_with("./")) {
        out.push_back({1, {}});
    }
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        out.push_back({part == ".." ? 2 : 3, part});
    }
    return out;
}

}  // namespace

int compare_paths_by_components(const std::filesystem::path& a, const std::filesystem::path& b) {
    const auto ca = components(a.native());
    const auto cb = components(b.native());
    const std::size_t n = std::min(ca.size(), cb.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (ca[i].kind != cb[i].kind) return ca[i].kind < cb[i].kind ? -1 : 1;
        if (const int c = ca[i].name.compare(cb[i].name); c != 0) return c < 0 ? -1 : 1;
    }
    if (ca.size() == cb.size()) return 0;
    return ca.size() < cb.size() ? -1 : 1;
}

std::optional<std::filesystem::path> find_newest_backup(const std::vector<std::filesystem::path>& backups) {
    const std::filesystem::path* best = nullptr;
    for (const auto& p : backups)
        if (best == nullptr || compare_paths_by_components(p, *best) >= 0) best = &p;
    if (best == nullptr) return std::nullopt;
    return *best;
}

void sort_backups_by_path(std::vector<std::filesystem::path>& backups) {
    std::stable_sort(backups.begin(), backups.end(),
                     [](const auto& a, const auto& b) { return compare_paths_by_components(a, b) < 0; });
}

}  // namespace qorda
