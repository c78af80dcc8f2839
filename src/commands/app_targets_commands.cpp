// Applications seen at dictation time: upsert keeping the first creation time, list newest first,
// delete.
#include "commands/families.hpp"
#include "commands/stored_data.hpp"
#include "db/app_target_queries.hpp"
#include "utils/clock.hpp"

namespace qorda::commands {

Awaitable<AppTarget> app_target_upsert(AppTargetUpsertArgs args, Pool pool) {
    auto stored = db::get_app_target_created_at(*pool, args.id);
    if (!stored) co_return std::unexpected(stored.error().message);
    std::string created_at;
    if (*stored) {
        created_at = std::move(**stored);
    } else {
        auto now = clock::rfc3339_utc(std::chrono::system_clock::now());
        if (!now) co_return std::unexpected(now.error());
        created_at = std::move(*now);
    }
    if (auto done = db::upsert_app_target(*pool, args, created_at); !done)
        co_return std::unexpected(done.error().message);
    co_return sql_answer(db::get_app_target(*pool, args.id));
}

Awaitable<std::vector<AppTarget>> app_target_list(Pool pool) {
    co_return sql_answer(db::list_app_targets(*pool));
}

Awaitable<void> app_target_delete(std::string id, Pool pool) {
    co_return sql_answer(db::delete_app_target(*pool, id));
}

void add_app_targets_rows(std::vector<CommandRow>& r) {
    r.push_back(
        async_command("app_target_upsert", app_target_upsert, arg<AppTargetUpsertArgs>("args"), database()));
    r.push_back(async_command("app_target_list", app_target_list, database()));
    r.push_back(async_command("app_target_delete", app_target_delete, arg<std::string>("id"), database()));
}

}  // namespace qorda::commands
