// The assistant's stored conversations: list by last update, create, retitle and delete with their
// messages.
#include "commands/families.hpp"
#include "commands/stored_data.hpp"
#include "db/conversation_queries.hpp"

namespace qorda::commands {

Awaitable<std::vector<Conversation>> conversation_list(Pool pool) {
    co_return sql_answer(db::list_conversations(*pool));
}

Awaitable<Conversation> conversation_create(Conversation conversation, Pool pool) {
    co_return written_answer(db::insert_conversation(*pool, conversation), std::move(conversation));
}

Awaitable<Conversation> conversation_update(Conversation conversation, Pool pool) {
    co_return written_answer(db::update_conversation(*pool, conversation), std::move(conversation));
}

Awaitable<void> conversation_delete(std::string id, Pool pool) {
    co_return sql_answer(db::delete_conversation(*pool, id));
}

void add_conversations_rows(std::vector<CommandRow>& r) {
    r.push_back(async_command("conversation_list", conversation_list, database()));
    r.push_back(async_command("conversation_create", conversation_create, arg<Conversation>("conversation"),
                              database()));
    r.push_back(async_command("conversation_update", conversation_update, arg<Conversation>("conversation"),
                              database()));
    r.push_back(
        async_command("conversation_delete", conversation_delete, arg<std::string>("id"), database()));
}

}  // namespace qorda::commands
