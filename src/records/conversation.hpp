// The assistant's threads (`Conversation`) and their turns (`ChatMessage`). `metadata` is the text
// of a JSON value, carried without being parsed; it may be left out of an object but not of the
// array form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.hpp"

namespace qorda {

struct Conversation {
    std::string id;
    std::string title;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    friend bool operator==(const Conversation&, const Conversation&) = default;
};

struct ChatMessage {
    std::string id;
    std::string conversation_id;
    std::string role;
    std::string content;
    std::int64_t created_at = 0;
    std::optional<std::string> metadata;
    friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
};

}  // namespace qorda

namespace qorda::json {

template <>
struct RecordInfo<Conversation> : Described<Conversation, "Conversation"> {
    static constexpr auto fields =
        std::make_tuple(required("id", &R::id), required("title", &R::title),
                        required("createdAt", &R::created_at), required("updatedAt", &R::updated_at));
};

template <>
struct RecordInfo<ChatMessage> : Described<ChatMessage, "ChatMessage"> {
    static constexpr auto fields =
        std::make_tuple(required("id", &R::id), required("conversationId", &R::conversation_id),
                        required("role", &R::role), required("content", &R::content),
                        required("createdAt", &R::created_at), optional("metadata", &R::metadata));
};

// The readers and writers by the names the rest of the program knows them by (argument values
// are read by the argument rules; see json/record.hpp).
inline std::expected<Conversation, std::string> deserialize_conversation(const Value& v) {
    return read_value<Conversation>(v);
}
inline std::string serialize_conversation(const Conversation& v) { return to_json(v); }
inline std::expected<ChatMessage, std::string> deserialize_chat_message(const Value& v) {
    return read_value<ChatMessage>(v);
}
inline std::string serialize_chat_message(const ChatMessage& v) { return to_json(v); }

}  // namespace qorda::json
