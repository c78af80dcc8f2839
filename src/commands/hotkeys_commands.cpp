// Stored hotkeys: save (insert or replace), list by action and delete.
#include "commands/families.hpp"
#include "commands/stored_data.hpp"
#include "db/hotkey_queries.hpp"

namespace qorda::commands {

// Each body makes one database call through the pool and turns its result into the command's
// answer. None of them awaits anything, so the runtime thread that carries the task is held until
// the query returns.
Awaitable<Hotkey> hotkey_save(Hotkey hotkey, Pool pool) {
    co_return written_answer(db::save_hotkey(*pool, hotkey), std::move(hotkey));
}

Awaitable<std::vector<Hotkey>> hotkey_list(Pool pool) { co_return sql_answer(db::list_hotkeys(*pool)); }

Awaitable<void> hotkey_delete(std::string id, Pool pool) {
    co_return sql_answer(db::delete_hotkey(*pool, id));
}

void add_hotkeys_rows(std::vector<CommandRow>& r) {
    // Kinds follow the body's parameter order: a malformed `hotkey` is answered before the pool is
    // looked up.
    r.push_back(async_command("hotkey_save", hotkey_save, arg<Hotkey>("hotkey"), database()));
    r.push_back(async_command("hotkey_list", hotkey_list, database()));
    r.push_back(async_command("hotkey_delete", hotkey_delete, arg<std::string>("id"), database()));
}

}  // namespace qorda::commands
