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
    if (auto done = db::insert_conversation(*pool, conversation); !done)
        co_return std::unexpected(done.error().message);
    co_return conversation;
}

Awaitable<Conversation> conversation_update(Conversation conversation, Pool pool) {
    if (auto done = db::update_conversation(*pool, conversation); !done)
        co_return std::unexpected(done.error().message);
    co_return conversation;
}

Awaitable<void> conversation_delete(std::string id, Pool pool) {
    co_return sql_answer(db::delete_conversation(*pool, id));
}

void add_conversations_rows(std::vector<CommandRow>& r) {
    r.push_back(async_command("conversation_list", conversation_list, state<db::DatabasePool>("database")));
    r.push_back(async_command("conversation_create", conversation_create, arg<Conversation>("conversation"),
                              state<db::DatabasePool>("database")));
    r.push_back(async_command("conversation_update", conversation_update, arg<Conversation>("conversation"),
                              state<db::DatabasePool>("database")));
    r.push_back(async_command("conversation_delete", conversation_delete, arg<std::string>("id"),
                              state<db::DatabasePool>("database")));
}

}  // namespace qorda::commands
