// The remote sender's message writer and reply reader.
#include "records/remote.hpp"

namespace qorda {

namespace {
// A tag's position is the index of its alternative in the variant, for reading and writing alike.
// Reordering the tags or the alternatives alone would pair a tag with the wrong struct, and the
// compiler checks only the count on reading.
constexpr std::array<std::string_view, 3> kSenderTags{"pairing_request", "session_hello", "final_text"};
constexpr std::array<std::string_view, 4> kReplyTags{"pairing_accept", "session_ack", "delivery_ack",
                                                     "delivery_error"};
// The first three match kSenderTags, so those messages have the same index in both variants.
constexpr std::array<std::string_view, 4> kReceiverTags{"pairing_request", "session_hello", "final_text",
                                                        "heartbeat"};
// All three readers pass this text, so it also stands for OutgoingEnvelope.
constexpr std::string_view kEnumDisplay = "internally tagged enum IncomingEnvelope";
}  // namespace

std::string serialize_sender_message(const OutgoingEnvelope& message) {
    return json::write_tagged(message, kSenderTags);
}

std::expected<remote_sender::IncomingEnvelope, std::string> deserialize_sender_incoming_envelope(
    std::string_view line) {
    return json::read_tagged<remote_sender::IncomingEnvelope>(line, kEnumDisplay, kReplyTags);
}

std::string serialize_sender_incoming_envelope(const remote_sender::IncomingEnvelope& reply) {
    return json::write_tagged(reply, kReplyTags);
}

std::expected<OutgoingEnvelope, std::string> deserialize_outgoing_envelope(std::string_view line) {
    return json::read_tagged<OutgoingEnvelope>(line, kEnumDisplay, kSenderTags);
}

// ReceiverMessage is an alias of the reply variant, so this writes the same text as
// serialize_sender_incoming_envelope.
std::string serialize_receiver_message(const ReceiverMessage& message) {
    return json::write_tagged(message, kReplyTags);
}

std::expected<remote_receiver::IncomingEnvelope, std::string> deserialize_receiver_incoming_envelope(
    std::string_view line) {
    return json::read_tagged<remote_receiver::IncomingEnvelope>(line, kEnumDisplay, kReceiverTags);
}

std::optional<std::size_t> identify_receiver_envelope_tag(std::string_view tag) {
    // The result equals the variant's index(): "final_text" gives 2 and "heartbeat" gives 3, while
    // "Final_Text" and the reply tag "session_ack" give nothing.
    for (std::size_t i = 0; i < kReceiverTags.size(); ++i)
        if (kReceiverTags[i] == tag) return i;
    return std::nullopt;
}

std::string serialize_receiver_incoming_envelope(const remote_receiver::IncomingEnvelope& message) {
    return json::write_tagged(message, kReceiverTags);
}

}  // namespace qorda
