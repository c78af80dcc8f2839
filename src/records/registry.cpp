// The table of records by name.
#include "records/registry.hpp"

#include <algorithm>

#include "records/registry_entries.hpp"

namespace qorda::records {

namespace {

using registry_detail::Entry;

// Sorted by name.
const std::vector<Entry>& entries() {
    // C++ runs the initialiser of a function-local static once, on the first call, even if several
    // threads arrive together. The table then lives until the program ends, so the pointers and
    // references that find and record_names take into it stay valid.
    static const std::vector<Entry> table = [] {
        std::vector<Entry> all;
        registry_detail::add_stored_records(all);
        registry_detail::add_remote_and_desktop_records(all);
        registry_detail::add_service_records(all);
        // The binary search in find relies on this order, so the add functions may append in
        // whatever order they like. Names have to be unique: with two equal ones, find would reach
        // the first and the other could not be looked up.
        std::sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
        return all;
    }();
    return table;
}

const Entry* find(std::string_view type) {
    const auto& all = entries();
    auto it = std::lower_bound(all.begin(), all.end(), type,
                               [](const Entry& e, std::string_view n) { return e.name < n; });
    // lower_bound gives the first name not less than the one asked for, which need not be equal.
    // "ApiKeyX" lands on "AppTarget" and fails the comparison; "Zeta" sorts after the last name
    // and gives end(), which must be tested before it is dereferenced.
    if (it == all.end() || it->name != type) return nullptr;
    return &*it;
}

std::string unknown_record(std::string_view type) { return "unknown record type " + std::string(type); }

}  // namespace

std::expected<std::string, std::string> roundtrip_record_text(std::string_view type, std::string_view text) {
    const Entry* e = find(type);
    if (e == nullptr) return std::unexpected(unknown_record(type));
    return e->text(text);
}

std::expected<std::string, std::string> roundtrip_record_args(std::string_view type, json::Value args) {
    const Entry* e = find(type);
    if (e == nullptr) return std::unexpected(unknown_record(type));
    // Runs on the parameter, which is taken by value, and only after the name is known to exist;
    // the entry's reader then gets the normalised form.
    json::normalize_arguments(args);
    return e->value(args);
}

std::expected<std::string, std::string> roundtrip_record_text_through_tree(std::string_view type,
                                                                           std::string_view text) {
    const Entry* e = find(type);
    if (e == nullptr) return std::unexpected(unknown_record(type));
    return e->text_through_tree(text);
}

std::expected<std::string, std::string> roundtrip_record_argument_text(std::string_view type,
                                                                       std::string_view text) {
    const Entry* e = find(type);
    if (e == nullptr) return std::unexpected(unknown_record(type));
    return e->argument_text(text);
}

std::vector<std::string_view> record_names() {
    std::vector<std::string_view> names;
    for (const auto& e : entries()) names.push_back(e.name);
    return names;
}

}  // namespace qorda::records
