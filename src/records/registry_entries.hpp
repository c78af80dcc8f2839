// The registry's entries, made in a few translation units so the record instantiations build in
// parallel. Internal to src/json.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.hpp"

namespace qorda::records::registry_detail {

// One row of the table: a name and four plain function pointers, one for each way of reading. The
// name is a view, so it has to refer to storage that outlives the table; the entries are made from
// string literals, which do. The registry calls the pointers without testing them, so each has to
// be set.
struct Entry {
    std::string_view name;
    std::expected<std::string, std::string> (*text)(std::string_view);
    std::expected<std::string, std::string> (*value)(const json::Value&);
    std::expected<std::string, std::string> (*text_through_tree)(std::string_view);
    std::expected<std::string, std::string> (*argument_text)(std::string_view);
};

template <class T>
std::expected<std::string, std::string> text_roundtrip(std::string_view text) {
    // The text returned is written from the typed record, not copied from the input, so it shows
    // what the reader made of the input.
    auto r = json::read_text<T>(text);
    if (!r) return std::unexpected(std::move(r.error()));
    return json::to_json(*r);
}

template <class T>
std::expected<std::string, std::string> value_roundtrip(const json::Value& v) {
    auto r = json::read_value<T>(v);
    if (!r) return std::unexpected(std::move(r.error()));
    return json::to_json(*r);
}

template <class T>
std::expected<std::string, std::string> text_through_tree_roundtrip(std::string_view text) {
    auto r = json::read_text_through_tree<T>(text);
    if (!r) return std::unexpected(std::move(r.error()));
    return json::to_json(*r);
}

template <class T>
std::expected<std::string, std::string> argument_text_roundtrip(std::string_view text) {
    auto r = json::read_argument_text<T>(text);
    if (!r) return std::unexpected(std::move(r.error()));
    return json::to_json(*r);
}

template <class T>
constexpr Entry entry(std::string_view name) {
    // The order here has to follow the members of Entry. Three of the four pointers share one
    // signature, so swapping two of those would still compile and quietly run the wrong reader.
    return {name, &text_roundtrip<T>, &value_roundtrip<T>, &text_through_tree_roundtrip<T>,
            &argument_text_roundtrip<T>};
}

void add_stored_records(std::vector<Entry>& out);
void add_remote_and_desktop_records(std::vector<Entry>& out);
void add_service_records(std::vector<Entry>& out);

}  // namespace qorda::records::registry_detail
