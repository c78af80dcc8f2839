// The remote sender's message writer and reply reader.
#include "records/remote.hpp"

namespace qorda {

namespace {
constexpr std::array<std::string_view, 3> kSenderTags{"pairing_request", "session_hello", "final_text"};
constexpr std::array<std::string_view, 4> kReplyTags{"pairing_accept", "session_ack", "delivery_ack",
                                                     "delivery_error"};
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

}  // namespace qorda
