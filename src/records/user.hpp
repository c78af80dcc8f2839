// The profile of the person who uses the application on this machine (`User`). `id`, `name`,
// `bio` and `onboarded` are required; the counters default to 0, `playInteractionChime` to true,
// the other flags to false, and the optional fields to no value, so the array form holds 6 to 21
// elements.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.hpp"

namespace qorda {

struct User {
    std::string id;
    std::string name;
    std::string bio;
    std::optional<std::string> company;
    std::optional<std::string> title;
    bool onboarded = false;
    std::optional<std::string> preferred_microphone;
    std::optional<std::string> preferred_language;
    std::int64_t words_this_month = 0;
    std::optional<std::string> words_this_month_month;
    std::int64_t words_total = 0;
    bool play_interaction_chime = true;
    bool has_finished_tutorial = false;
    bool has_migrated_preferred_microphone = false;
    std::optional<std::string> cohort;
    std::optional<std::string> styling_mode;
    std::optional<std::string> selected_tone_id;
    // The text of a JSON array of tone ids, stored and returned without being parsed.
    std::optional<std::string> active_tone_ids;
    std::optional<std::int64_t> streak;
    std::optional<std::string> streak_recorded_at;
    std::optional<std::string> referral_source;

    friend bool operator==(const User&, const User&) = default;
};

}  // namespace qorda

namespace qorda::json {

template <>
struct RecordInfo<User> : Described<User, "User"> {
    static constexpr auto fields = std::make_tuple(
        required("id", &R::id), required("name", &R::name), required("bio", &R::bio),
        optional_defaulted("company", &R::company), optional_defaulted("title", &R::title),
        required("onboarded", &R::onboarded),
        optional_defaulted("preferredMicrophone", &R::preferred_microphone),
        optional_defaulted("preferredLanguage", &R::preferred_language),
        defaulted("wordsThisMonth", &R::words_this_month, 0),
        optional_defaulted("wordsThisMonthMonth", &R::words_this_month_month),
        defaulted("wordsTotal", &R::words_total, 0),
        defaulted("playInteractionChime", &R::play_interaction_chime, true),
        defaulted("hasFinishedTutorial", &R::has_finished_tutorial, false),
        defaulted("hasMigratedPreferredMicrophone", &R::has_migrated_preferred_microphone, false),
        optional_defaulted("cohort", &R::cohort), optional_defaulted("stylingMode", &R::styling_mode),
        optional_defaulted("selectedToneId", &R::selected_tone_id),
        optional_defaulted("activeToneIds", &R::active_tone_ids), optional_defaulted("streak", &R::streak),
        optional_defaulted("streakRecordedAt", &R::streak_recorded_at),
        optional_defaulted("referralSource", &R::referral_source));
};

// The readers and writers by the names the rest of the program knows them by (argument values
// are read by the argument rules; see json/record.hpp).
inline std::expected<User, std::string> deserialize_user(const Value& v) { return read_value<User>(v); }
inline std::string serialize_user(const User& v) { return to_json(v); }

}  // namespace qorda::json
