// The local user's profile: read the first stored profile, store one whole.
#include "commands/families.hpp"
#include "commands/stored_data.hpp"
#include "db/user_queries.hpp"

namespace qorda::commands {

Awaitable<std::optional<User>> user_get_one(Pool pool) { co_return sql_answer(db::get_first_user(*pool)); }

Awaitable<User> user_set_one(User user, Pool pool) {
    if (auto done = db::upsert_user(*pool, user); !done) co_return std::unexpected(done.error().message);
    co_return user;
}

void add_user_rows(std::vector<CommandRow>& r) {
    r.push_back(async_command("user_get_one", user_get_one, state<db::DatabasePool>("database")));
    r.push_back(
        async_command("user_set_one", user_set_one, arg<User>("user"), state<db::DatabasePool>("database")));
}

}  // namespace qorda::commands
