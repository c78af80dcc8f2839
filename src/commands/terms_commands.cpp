// Stored vocabulary terms: the live ones newest first, create, update and the soft delete.
#include "commands/families.hpp"
#include "commands/stored_data.hpp"
#include "db/term_queries.hpp"

namespace qorda::commands {

Awaitable<std::vector<Term>> term_list(Pool pool) { co_return sql_answer(db::list_live_terms(*pool)); }

Awaitable<Term> term_create(Term term, Pool pool) {
    co_return written_answer(db::insert_term(*pool, term), std::move(term));
}

// The answer is the term as sent, its creation time and creator included, whatever is stored.
Awaitable<Term> term_update(Term term, Pool pool) {
    co_return written_answer(db::update_term(*pool, term), std::move(term));
}

Awaitable<void> term_delete(std::string id, Pool pool) {
    co_return sql_answer(db::soft_delete_term(*pool, id));
}

void add_terms_rows(std::vector<CommandRow>& r) {
    r.push_back(async_command("term_list", term_list, database()));
    r.push_back(async_command("term_create", term_create, arg<Term>("term"), database()));
    r.push_back(async_command("term_update", term_update, arg<Term>("term"), database()));
    r.push_back(async_command("term_delete", term_delete, arg<std::string>("id"), database()));
}

}  // namespace qorda::commands
