/*
 * Loads and saves the local user's profile. Both directions use the same list of 21 columns: the
 * SELECT reads them back by name through the mapper, while the upsert binds them by position. The
 * mapper fails on bad values in some columns and falls back to a default in others, so a damaged
 * optional field does not keep the profile from loading. Saving writes the whole record, including
 * any fallback taken while reading.
 */
#include "db/user_queries.hpp"

#include "db/lenient_read.hpp"
#include "db/row_read.hpp"

namespace qorda::db {
namespace {

// The upsert's placeholders and bound values follow this order, from `id` as ?1 to
// `referral_source` as ?21. A new column also needs a placeholder, an entry in the SET list, a
// bound value and a read in the mapper.
constexpr std::string_view kUserColumns =
    "id, name, bio, company, title, onboarded, preferred_microphone, preferred_language, words_this_month, "
    "words_this_month_month, words_total, play_interaction_chime, has_finished_tutorial, "
    "has_migrated_preferred_microphone, cohort, styling_mode, selected_tone_id, active_tone_ids, streak, "
    "streak_recorded_at, referral_source";

}  // namespace

// Reads through `row` can fail and end the mapping with an error; reads through `lenient` have no
// error to return. `onboarded` lies between the two: NULL becomes false, but a column missing from
// the row is not taken for NULL and goes on to the strict read.
DbResult<User> map_user_row(const Row& row) {
    User u;
    QORDA_READ(u.id, row.text("id"));
    QORDA_READ(u.name, row.text("name"));
    QORDA_READ(u.bio, row.text("bio"));
    u.company = lenient::text(row, "company");
    u.title = lenient::text(row, "title");
    // NULL reads as 0 (false); any other type than INTEGER is an error for this required column.
    if (const Value* v = row.find("onboarded"); v && std::holds_alternative<std::monostate>(*v))
        u.onboarded = false;
    else
        QORDA_READ(u.onboarded, row.flag("onboarded"));
    // The two preferences are strict about type though they may be absent: NULL reads as no value,
    // a value of the wrong kind is an error.
    QORDA_READ(u.preferred_microphone, row.optional_text("preferred_microphone"));
    QORDA_READ(u.preferred_language, row.optional_text("preferred_language"));
    // The word counters have no absent state in the record, so a missing count becomes 0, and the
    // next save stores that 0.
    u.words_this_month = lenient::integer(row, "words_this_month").value_or(0);
    u.words_this_month_month = lenient::text(row, "words_this_month_month");
    u.words_total = lenient::integer(row, "words_total").value_or(0);
    // The last argument is the fallback: the chime is on unless the row says otherwise, while the
    // two flags below start as false.
    u.play_interaction_chime = lenient::flag(row, "play_interaction_chime", true);
    u.has_finished_tutorial = lenient::flag(row, "has_finished_tutorial", false);
    u.has_migrated_preferred_microphone = lenient::flag(row, "has_migrated_preferred_microphone", false);
    u.cohort = lenient::text(row, "cohort");
    u.styling_mode = lenient::text(row, "styling_mode");
    u.selected_tone_id = lenient::text(row, "selected_tone_id");
    u.active_tone_ids = lenient::text(row, "active_tone_ids");
    // Unlike the word counters, an absent streak stays absent and is saved as NULL, not 0.
    u.streak = lenient::integer(row, "streak");
    u.streak_recorded_at = lenient::text(row, "streak_recorded_at");
    u.referral_source = lenient::text(row, "referral_source");
    return u;
}

// Takes no id, as the table is meant to hold a single profile. An empty table gives an empty
// optional, which callers can tell from a failed query or an unreadable row.
DbResult<std::optional<User>> get_first_user(const DatabasePool& pool) {
    static const std::string sql = "SELECT " + std::string(kUserColumns) + " FROM user_profiles LIMIT 1";
    auto row = pool.fetch_optional(sql);
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<User>{};
    auto user = map_user_row(**row);
    if (!user) return std::unexpected(user.error());
    return std::optional<User>{std::move(*user)};
}

// `excluded` is the row the INSERT tried to add, so on a clash of ids the new values replace the
// stored ones without any merging: a stored streak of 3 becomes NULL when `u.streak` is empty.
// SQLite accepts ON CONFLICT(id) only if `id` is a primary key or has a unique index.
DbResult<void> upsert_user(const DatabasePool& pool, const User& u) {
    static const std::string sql =
        "INSERT INTO user_profiles (" + std::string(kUserColumns) +
        ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, "
        "?20, ?21) "
        "ON CONFLICT(id) DO UPDATE SET name = excluded.name, bio = excluded.bio, company = excluded.company, "
        "title = excluded.title, onboarded = excluded.onboarded, preferred_microphone = "
        "excluded.preferred_microphone, "
        "preferred_language = excluded.preferred_language, words_this_month = excluded.words_this_month, "
        "words_this_month_month = excluded.words_this_month_month, words_total = excluded.words_total, "
        "play_interaction_chime = excluded.play_interaction_chime, "
        "has_finished_tutorial = excluded.has_finished_tutorial, "
        "has_migrated_preferred_microphone = excluded.has_migrated_preferred_microphone, cohort = "
        "excluded.cohort, "
        "styling_mode = excluded.styling_mode, selected_tone_id = excluded.selected_tone_id, "
        "active_tone_ids = excluded.active_tone_ids, streak = excluded.streak, "
        "streak_recorded_at = excluded.streak_recorded_at, referral_source = excluded.referral_source";
    // Value n is bound to ?n. Swapping two neighbours of the same type, such as `cohort` and
    // `styling_mode`, would still compile and run but store each in the other's column.
    return execute_statement(pool, sql,
                             {u.id,
                              u.name,
                              u.bio,
                              optional_value(u.company),
                              optional_value(u.title),
                              flag_value(u.onboarded),
                              optional_value(u.preferred_microphone),
                              optional_value(u.preferred_language),
                              u.words_this_month,
                              optional_value(u.words_this_month_month),
                              u.words_total,
                              flag_value(u.play_interaction_chime),
                              flag_value(u.has_finished_tutorial),
                              flag_value(u.has_migrated_preferred_microphone),
                              optional_value(u.cohort),
                              optional_value(u.styling_mode),
                              optional_value(u.selected_tone_id),
                              optional_value(u.active_tone_ids),
                              optional_value(u.streak),
                              optional_value(u.streak_recorded_at),
                              optional_value(u.referral_source)});
}

}  // namespace qorda::db
