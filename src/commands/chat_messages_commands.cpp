// The messages of the assistant's conversations: list oldest first, create, change the content and
// metadata, and delete several by id.
#include "commands/families.hpp"
#include "commands/stored_data.hpp"
#include "db/chat_message_queries.hpp"

namespace qorda::commands {

Awaitable<std::vector<ChatMessage>> chat_message_list(std::string conversation_id, Pool pool) {
    co_return sql_answer(db::list_chat_messages(*pool, conversation_id));
}

Awaitable<ChatMessage> chat_message_create(ChatMessage message, Pool pool) {
    co_return written_answer(db::insert_chat_message(*pool, message), std::move(message));
}

Awaitable<ChatMessage> chat_message_update(ChatMessage message, Pool pool) {
    co_return written_answer(db::update_chat_message(*pool, message), std::move(message));
}

Awaitable<void> chat_message_delete_many(std::vector<std::string> ids, Pool pool) {
    co_return sql_answer(db::delete_chat_messages(*pool, ids));
}

void add_chat_messages_rows(std::vector<CommandRow>& r) {
    r.push_back(async_command("chat_message_list", chat_message_list, arg<std::string>("conversationId"),
                              database()));
    r.push_back(
        async_command("chat_message_create", chat_message_create, arg<ChatMessage>("message"), database()));
    r.push_back(
        async_command("chat_message_update", chat_message_update, arg<ChatMessage>("message"), database()));
    r.push_back(async_command("chat_message_delete_many", chat_message_delete_many,
                              arg<std::vector<std::string>>("ids"), database()));
}

}  // namespace qorda::commands
