// Small rules that belong to the desktop records.
#include "records/desktop.hpp"

#include <unordered_set>

namespace qorda {

std::vector<std::string> dedupe_screen_context_texts(std::vector<std::string> fragments) {
    std::unordered_set<std::string> seen;
    std::vector<std::string> kept;
    kept.reserve(fragments.size());
    for (auto& f : fragments) {
        if (seen.insert(f).second) kept.push_back(std::move(f));
    }
    return kept;
}

std::optional<PillPhase> pill_phase_from_text(std::string_view text) {
    const auto& literals = json::EnumInfo<PillPhase>::literals;
    for (std::size_t i = 0; i < literals.size(); ++i) {
        if (literals[i] == text) return static_cast<PillPhase>(i);
    }
    return std::nullopt;
}

}  // namespace qorda
