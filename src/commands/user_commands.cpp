// The local user's profile: read the first stored profile, store one whole.
#include "commands/families.hpp"
#include "commands/stored_data.hpp"
#include "db/user_queries.hpp"

namespace qorda::commands {

Awaitable<std::optional<User>> user_get_one(Pool pool) { co_return sql_answer(db::get_first_user(*pool)); }

Awaitable<User> user_set_one(User user, Pool pool) {
    co_return written_answer(db::upsert_user(*pool, user), std::move(user));
}

void add_user_rows(std::vector<CommandRow>& r) {
    r.push_back(async_command("user_get_one", user_get_one, database()));
    r.push_back(async_command("user_set_one", user_set_one, arg<User>("user"), database()));
}

}  // namespace qorda::commands
