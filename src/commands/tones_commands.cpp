// Stored tones: create or change (keeping the first creation time), list in the user's order, read
// and delete.
#include "commands/families.hpp"
#include "commands/stored_data.hpp"
#include "db/tone_queries.hpp"
#include "utils/clock.hpp"

namespace qorda::commands {

Awaitable<Tone> tone_upsert(Tone tone, Pool pool) {
    auto stored = db::get_tone_by_id(*pool, tone.id);
    if (!stored) co_return std::unexpected(stored.error().message);
    if (*stored) {
        // The id and the creation time never change once stored.
        tone.created_at = (*stored)->created_at;
        co_return written_answer(db::update_tone(*pool, tone), std::move(tone));
    }
    if (tone.created_at <= 0) {
        auto now = clock::current_time_millis();
        if (!now) co_return std::unexpected(now.error());
        tone.created_at = *now;
    }
    co_return written_answer(db::insert_tone(*pool, tone), std::move(tone));
}

Awaitable<std::vector<Tone>> tone_list(Pool pool) { co_return sql_answer(db::list_tones(*pool)); }

Awaitable<std::optional<Tone>> tone_get(std::string id, Pool pool) {
    co_return sql_answer(db::get_tone_by_id(*pool, id));
}

Awaitable<void> tone_delete(std::string id, Pool pool) { co_return sql_answer(db::delete_tone(*pool, id)); }

void add_tones_rows(std::vector<CommandRow>& r) {
    r.push_back(async_command("tone_upsert", tone_upsert, arg<Tone>("tone"), database()));
    r.push_back(async_command("tone_list", tone_list, database()));
    r.push_back(async_command("tone_get", tone_get, arg<std::string>("id"), database()));
    r.push_back(async_command("tone_delete", tone_delete, arg<std::string>("id"), database()));
}

}  // namespace qorda::commands
