// Reads of columns whose record field has a default: a value of another storage class than the
// field's (or NULL) gives the default rather than an error. Used for the profile and preference
// rows, which other programs may have written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.hpp"

namespace qorda::db::lenient {

inline std::optional<std::string> text(const Row& row, std::string_view name) {
    const Value* v = row.find(name);
    if (const auto* s = v ? std::get_if<std::string>(v) : nullptr) return *s;
    return std::nullopt;
}

inline std::optional<std::int64_t> integer(const Row& row, std::string_view name) {
    const Value* v = row.find(name);
    if (const auto* i = v ? std::get_if<std::int64_t>(v) : nullptr) return *i;
    return std::nullopt;
}

// An INTEGER other than 0 is true, 0 and NULL false; any other type gives `otherwise`.
inline bool flag(const Row& row, std::string_view name, bool otherwise) {
    const Value* v = row.find(name);
    if (!v) return otherwise;
    if (const auto* i = std::get_if<std::int64_t>(v)) return *i != 0;
    if (std::holds_alternative<std::monostate>(*v)) return false;
    return otherwise;
}

}  // namespace qorda::db::lenient
