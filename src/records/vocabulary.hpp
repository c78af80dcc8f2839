// The user's tones, vocabulary terms, hotkeys and per-application targets, and the hotkey
// bindings the front end may hand to a compositor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"

namespace qorda {

struct Tone {
    std::string id;
    std::string name;
    std::string prompt_template;
    std::int64_t created_at = 0;
    std::int32_t sort_order = 0;
    friend bool operator==(const Tone&, const Tone&) = default;
};

struct Term {
    std::string id;
    std::int64_t created_at = 0;
    std::string created_by_user_id;
    std::string source_value;
    std::string destination_value;
    bool is_replacement = false;
    bool is_deleted = false;
    friend bool operator==(const Term&, const Term&) = default;
};

struct Hotkey {
    std::string id;
    std::string action_name;
    std::vector<std::string> keys;
    friend bool operator==(const Hotkey&, const Hotkey&) = default;
};

struct AppTarget {
    std::string id;
    std::string name;
    // RFC 3339 text, unlike the epoch-millisecond time stamps elsewhere.
    std::string created_at;
    std::optional<std::string> tone_id;
    std::optional<std::string> icon_path;
    std::optional<std::string> paste_keybind;
    friend bool operator==(const AppTarget&, const AppTarget&) = default;
};

struct AppTargetUpsertArgs {
    std::string id;
    std::string name;
    std::optional<std::string> tone_id;
    std::optional<std::string> icon_path;
    std::optional<std::string> paste_keybind;
    friend bool operator==(const AppTargetUpsertArgs&, const AppTargetUpsertArgs&) = default;
};

struct CompositorBinding {
    std::string action_name;
    std::vector<std::string> keys;
    friend bool operator==(const CompositorBinding&, const CompositorBinding&) = default;
};

}  // namespace qorda

namespace qorda::json {

template <>
struct RecordInfo<Tone> : Described<Tone, "Tone"> {
    static constexpr auto fields = std::make_tuple(
        required("id", &R::id), required("name", &R::name), required("promptTemplate", &R::prompt_template),
        required("createdAt", &R::created_at), required("sortOrder", &R::sort_order));
};

template <>
struct RecordInfo<Term> : Described<Term, "Term"> {
    static constexpr auto fields = std::make_tuple(
        required("id", &R::id), required("createdAt", &R::created_at),
        required("createdByUserId", &R::created_by_user_id), required("sourceValue", &R::source_value),
        required("destinationValue", &R::destination_value), required("isReplacement", &R::is_replacement),
        required("isDeleted", &R::is_deleted));
};

template <>
struct RecordInfo<Hotkey> : Described<Hotkey, "Hotkey"> {
    static constexpr auto fields = std::make_tuple(
        required("id", &R::id), required("actionName", &R::action_name), required("keys", &R::keys));
};

template <>
struct RecordInfo<AppTarget> : Described<AppTarget, "AppTarget"> {
    static constexpr auto fields =
        std::make_tuple(required("id", &R::id), required("name", &R::name),
                        required("createdAt", &R::created_at), optional("toneId", &R::tone_id),
                        optional("iconPath", &R::icon_path), optional("pasteKeybind", &R::paste_keybind));
};

template <>
struct RecordInfo<AppTargetUpsertArgs> : Described<AppTargetUpsertArgs, "AppTargetUpsertArgs"> {
    static constexpr auto fields = std::make_tuple(
        required("id", &R::id), required("name", &R::name), optional_defaulted("toneId", &R::tone_id),
        optional_defaulted("iconPath", &R::icon_path), optional_defaulted("pasteKeybind", &R::paste_keybind));
};

template <>
struct RecordInfo<CompositorBinding> : Described<CompositorBinding, "CompositorBinding"> {
    static constexpr auto fields =
        std::make_tuple(required("actionName", &R::action_name), required("keys", &R::keys));
};

// The readers and writers by the names the rest of the program knows them by (argument values
// are read by the argument rules; see json/record.hpp).
inline std::expected<Tone, std::string> deserialize_tone(const Value& v) { return read_value<Tone>(v); }
inline std::string serialize_tone(const Tone& v) { return to_json(v); }
inline std::expected<Term, std::string> deserialize_term(const Value& v) { return read_value<Term>(v); }
inline std::string serialize_term(const Term& v) { return to_json(v); }
inline std::expected<Hotkey, std::string> deserialize_hotkey(const Value& v) { return read_value<Hotkey>(v); }
inline std::string serialize_hotkey(const Hotkey& v) { return to_json(v); }
inline std::string serialize_app_target(const AppTarget& v) { return to_json(v); }
inline std::expected<AppTargetUpsertArgs, std::string> deserialize_app_target_upsert_args(const Value& v) {
    return read_value<AppTargetUpsertArgs>(v);
}
inline std::expected<CompositorBinding, std::string> deserialize_compositor_binding(const Value& v) {
    return read_value<CompositorBinding>(v);
}

}  // namespace qorda::json
