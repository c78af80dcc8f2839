// Remote dictation records: the paired-device record and the remote commands' arguments, the
// receiver's status, and the remote sender's messages to a receiver and the replies it reads back.
// The protocol's keys are snake_case; the messages are internally tagged by a "type" member.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "json/record.hpp"

namespace qorda {

// A paired device as this program writes it out. The members use snake_case while the JSON keys
// are camelCase; the RecordInfo specialisation further down ties the two together, so a renamed
// member leaves the JSON unchanged as long as the key text there stays.
struct PairedRemoteDevice {
    std::string id;
    std::string name;
    std::string platform;
    std::string role;
    std::string shared_secret;
    std::string paired_at;
    std::optional<std::string> last_seen_at;
    std::optional<std::string> last_known_address;
    // Starts as false, so a device built in code without setting this member is not trusted.
    bool trusted = false;
    friend bool operator==(const PairedRemoteDevice&, const PairedRemoteDevice&) = default;
};

// The same nine keys; `lastSeenAt`, `lastKnownAddress` and `trusted` (false) may be left out.
struct PairedRemoteDeviceUpsertArgs {
    std::string id;
    std::string name;
    std::string platform;
    std::string role;
    std::string shared_secret;
    std::string paired_at;
    // Nothing and an empty string are different values here, and operator== tells them apart.
    std::optional<std::string> last_seen_at;
    std::optional<std::string> last_known_address;
    bool trusted = false;
    friend bool operator==(const PairedRemoteDeviceUpsertArgs&,
                           const PairedRemoteDeviceUpsertArgs&) = default;
};

struct PairedRemoteDeviceDeleteArgs {
    std::string id;
    friend bool operator==(const PairedRemoteDeviceDeleteArgs&,
                           const PairedRemoteDeviceDeleteArgs&) = default;
};

struct StartRemoteReceiverArgs {
    // Nothing means that no port was named, which is not the same as port 0. The type holds 0 to
    // 65535.
    std::optional<std::uint16_t> port;
    friend bool operator==(const StartRemoteReceiverArgs&, const StartRemoteReceiverArgs&) = default;
};

struct RemoteSenderPairArgs {
    // All five members are plain strings and all are required in RecordInfo, so there is no
    // default to fall back on. They share one type, so a positional initialiser with two of them
    // swapped would still compile.
    std::string receiver_device_id;
    std::string receiver_name;
    std::string receiver_platform;
    std::string receiver_address;
    std::string pairing_code;
    friend bool operator==(const RemoteSenderPairArgs&, const RemoteSenderPairArgs&) = default;
};

struct RemoteSenderDeliverArgs {
    std::string target_device_id;
    std::string text;
    std::string mode;
    friend bool operator==(const RemoteSenderDeliverArgs&, const RemoteSenderDeliverArgs&) = default;
};

struct RemoteReceiverStatus {
    bool enabled = false;
    std::string device_id;
    std::string device_name;
    std::optional<std::string> listen_address;
    // Empty when there is no port to report. Test the optional before reading it; 0 is a value it
    // can hold.
    std::optional<std::uint16_t> port;
    std::string pairing_code;
    std::optional<std::string> last_sender_device_id;
    std::optional<std::string> last_event_id;
    std::optional<std::string> last_delivery_status;
    std::optional<std::string> last_delivery_at;
    std::optional<std::string> last_error;
    std::optional<std::string> last_target_class_name;
    std::optional<std::string> last_target_title;
    // Has three states: nothing, false and true. Testing the optional itself only asks whether a
    // value is there, so a present false passes such a test; dereference it to get the answer.
    std::optional<bool> last_target_editable;
    std::string device_platform;
    friend bool operator==(const RemoteReceiverStatus&, const RemoteReceiverStatus&) = default;
};

// The sender's messages, under the names the receiver reads them by.
struct PairingRequest {
    std::string request_id;
    std::string sender_device_id;
    std::string sender_device_name;
    std::string sender_platform;
    std::string pairing_code;
    friend bool operator==(const PairingRequest&, const PairingRequest&) = default;
};

struct SessionHello {
    std::string session_id;
    // The hello carries the sender's device id, and FinalText does not. Code that handles a
    // FinalText and needs the device has to get it from elsewhere, for instance by keeping it from
    // the hello of the same session_id.
    std::string sender_device_id;
    std::string auth_token;
    friend bool operator==(const SessionHello&, const SessionHello&) = default;
};

struct FinalText {
    std::string session_id;
    std::string event_id;
    // Unsigned and 64 bits wide. Going through a double would lose exact values above 2^53:
    // 9007199254740993 would become 9007199254740992.
    std::uint64_t sequence = 0;
    std::string text;
    std::string mode;
    std::string created_at;
    friend bool operator==(const FinalText&, const FinalText&) = default;
};

// Tags "pairing_request", "session_hello", "final_text", in the order of the alternatives.
using OutgoingEnvelope = std::variant<PairingRequest, SessionHello, FinalText>;

// Read by the receiver only: this program's sender never writes it.
struct Heartbeat {
    // Last among the alternatives of remote_receiver::IncomingEnvelope, at index 3, so the three
    // shared messages keep the indexes 0 to 2 they have in OutgoingEnvelope.
    std::string session_id;
    std::string sent_at;
    friend bool operator==(const Heartbeat&, const Heartbeat&) = default;
};

namespace remote_receiver {
// What a receiver reads: tags "pairing_request", "session_hello", "final_text", "heartbeat".
using IncomingEnvelope = std::variant<PairingRequest, SessionHello, FinalText, Heartbeat>;
}  // namespace remote_receiver

// The payload of "remote_final_text_received": the text as the sender gave it, untouched.
struct RemoteFinalTextPayload {
    // FinalText has no such member, and its session_id and sequence have no place here, so the
    // payload is not a plain copy of the message. The other four members have the same names and
    // types in both.
    std::string sender_device_id;
    std::string event_id;
    std::string text;
    std::string mode;
    std::string created_at;
    friend bool operator==(const RemoteFinalTextPayload&, const RemoteFinalTextPayload&) = default;
};

// The receiver's replies as the remote sender reads them.
struct PairingAccept {
    std::string request_id;
    std::string receiver_device_id;
    std::string receiver_device_name;
    std::string receiver_platform;
    std::string shared_secret;
    friend bool operator==(const PairingAccept&, const PairingAccept&) = default;
};

struct SessionAck {
    std::string session_id;
    std::string receiver_device_id;
    friend bool operator==(const SessionAck&, const SessionAck&) = default;
};

struct DeliveryAck {
    // session_id, event_id and sequence are also members of FinalText with the same types, so a
    // reply can be matched to the text it answers. DeliveryError carries the same three.
    std::string session_id;
    std::string event_id;
    std::uint64_t sequence = 0;
    std::string delivered_at;
    friend bool operator==(const DeliveryAck&, const DeliveryAck&) = default;
};

struct DeliveryError {
    std::string session_id;
    std::string event_id;
    std::uint64_t sequence = 0;
    std::string code;
    std::string message;
    friend bool operator==(const DeliveryError&, const DeliveryError&) = default;
};

namespace remote_sender {
// Tags "pairing_accept", "session_ack", "delivery_ack", "delivery_error".
using IncomingEnvelope = std::variant<PairingAccept, SessionAck, DeliveryAck, DeliveryError>;
}  // namespace remote_sender

// What a receiver writes: the same four answers.
using ReceiverMessage = remote_sender::IncomingEnvelope;

// One compact JSON object, "type" first; no line feed.
[[nodiscard]] std::string serialize_sender_message(const OutgoingEnvelope& message);
// One reply line (without its line feed) or the fault description.
[[nodiscard]] std::expected<remote_sender::IncomingEnvelope, std::string>
deserialize_sender_incoming_envelope(std::string_view line);
// The reply written back in the receiver's form, "type" first (used by tests and the probe).
[[nodiscard]] std::string serialize_sender_incoming_envelope(const remote_sender::IncomingEnvelope& reply);
// The sender's messages read the same way, with the sender's three tags.
[[nodiscard]] std::expected<OutgoingEnvelope, std::string> deserialize_outgoing_envelope(
    std::string_view line);

// The receiver's side: its writer, and its reader of the four messages it accepts.
[[nodiscard]] std::string serialize_receiver_message(const ReceiverMessage& message);
// Accepts the three messages of OutgoingEnvelope and "heartbeat" as well, but returns a different
// variant type, so the result cannot be passed to serialize_sender_message;
// serialize_receiver_incoming_envelope is its writer.
[[nodiscard]] std::expected<remote_receiver::IncomingEnvelope, std::string>
deserialize_receiver_incoming_envelope(std::string_view line);
// The index of the receiver's variant a tag names, or nothing for any other text (case counts).
[[nodiscard]] std::optional<std::size_t> identify_receiver_envelope_tag(std::string_view tag);
// The message written back in the sender's form, "type" first (the probe's record mode).
[[nodiscard]] std::string serialize_receiver_incoming_envelope(
    const remote_receiver::IncomingEnvelope& message);

}  // namespace qorda

namespace qorda::json {

// These specialisations connect a struct to its JSON keys, and each has to be declared before
// anything instantiates RecordInfo for that type, which is why they stand ahead of the inline
// readers and writers below. A member added to a struct but not to its tuple is still compared by
// operator==, yet has no JSON key.
template <>
struct RecordInfo<PairedRemoteDevice> : Described<PairedRemoteDevice, "PairedRemoteDevice"> {
    static constexpr auto fields = std::make_tuple(
        required("id", &R::id), required("name", &R::name), required("platform", &R::platform),
        required("role", &R::role), required("sharedSecret", &R::shared_secret),
        required("pairedAt", &R::paired_at), optional("lastSeenAt", &R::last_seen_at),
        optional("lastKnownAddress", &R::last_known_address), required("trusted", &R::trusted));
};

template <>
struct RecordInfo<PairedRemoteDeviceUpsertArgs>
    : Described<PairedRemoteDeviceUpsertArgs, "PairedRemoteDeviceUpsertArgs"> {
    // The keys are those of PairedRemoteDevice, but the last three use the defaulted forms, so a
    // caller may leave them out. Without "trusted" the record gets false. Keep the two lists in
    // step when a key is added or renamed.
    static constexpr auto fields = std::make_tuple(
        required("id", &R::id), required("name", &R::name), required("platform", &R::platform),
        required("role", &R::role), required("sharedSecret", &R::shared_secret),
        required("pairedAt", &R::paired_at), optional_defaulted("lastSeenAt", &R::last_seen_at),
        optional_defaulted("lastKnownAddress", &R::last_known_address),
        defaulted("trusted", &R::trusted, false));
};

template <>
struct RecordInfo<PairedRemoteDeviceDeleteArgs>
    : Described<PairedRemoteDeviceDeleteArgs, "PairedRemoteDeviceDeleteArgs"> {
    static constexpr auto fields = std::make_tuple(required("id", &R::id));
};

template <>
struct RecordInfo<StartRemoteReceiverArgs> : Described<StartRemoteReceiverArgs, "StartRemoteReceiverArgs"> {
    // The only key may be left out, so an empty object is a valid argument and leaves port without
    // a value.
    static constexpr auto fields = std::make_tuple(optional_defaulted("port", &R::port));
};

template <>
struct RecordInfo<RemoteSenderPairArgs> : Described<RemoteSenderPairArgs, "RemoteSenderPairArgs"> {
    static constexpr auto fields = std::make_tuple(
        required("receiverDeviceId", &R::receiver_device_id), required("receiverName", &R::receiver_name),
        required("receiverPlatform", &R::receiver_platform),
        required("receiverAddress", &R::receiver_address), required("pairingCode", &R::pairing_code));
};

template <>
struct RecordInfo<RemoteSenderDeliverArgs> : Described<RemoteSenderDeliverArgs, "RemoteSenderDeliverArgs"> {
    static constexpr auto fields = std::make_tuple(required("targetDeviceId", &R::target_device_id),
                                                   required("text", &R::text), required("mode", &R::mode));
};

template <>
struct RecordInfo<RemoteReceiverStatus> : Described<RemoteReceiverStatus, "RemoteReceiverStatus"> {
    // Each std::optional member is listed with optional and each plain one with required; keep
    // that pairing when a member changes its type.
    static constexpr auto fields = std::make_tuple(
        required("enabled", &R::enabled), required("deviceId", &R::device_id),
        required("deviceName", &R::device_name), optional("listenAddress", &R::listen_address),
        optional("port", &R::port), required("pairingCode", &R::pairing_code),
        optional("lastSenderDeviceId", &R::last_sender_device_id), optional("lastEventId", &R::last_event_id),
        optional("lastDeliveryStatus", &R::last_delivery_status),
        optional("lastDeliveryAt", &R::last_delivery_at), optional("lastError", &R::last_error),
        optional("lastTargetClassName", &R::last_target_class_name),
        optional("lastTargetTitle", &R::last_target_title),
        optional("lastTargetEditable", &R::last_target_editable),
        required("devicePlatform", &R::device_platform));
};

// The variant messages derive from VariantRecord, which is given both the enum's name and the
// alternative's. The enum is given as "IncomingEnvelope" even though PairingRequest is also part
// of OutgoingEnvelope. The "type" tag is not in the tuple, because it is not a member of the
// struct; it comes from the tag lists handed to read_tagged and write_tagged.
template <>
struct RecordInfo<PairingRequest> : VariantRecord<PairingRequest, "IncomingEnvelope", "PairingRequest"> {
    static constexpr auto fields = std::make_tuple(
        required("request_id", &R::request_id), required("sender_device_id", &R::sender_device_id),
        required("sender_device_name", &R::sender_device_name),
        required("sender_platform", &R::sender_platform), required("pairing_code", &R::pairing_code));
};

template <>
struct RecordInfo<SessionHello> : VariantRecord<SessionHello, "IncomingEnvelope", "SessionHello"> {
    static constexpr auto fields = std::make_tuple(required("session_id", &R::session_id),
                                                   required("sender_device_id", &R::sender_device_id),
                                                   required("auth_token", &R::auth_token));
};

// The protocol messages spell their keys exactly as the members, in snake_case, unlike the
// camelCase command arguments. Both ends of the connection have to agree on these texts, so
// renaming one changes the protocol.
template <>
struct RecordInfo<FinalText> : VariantRecord<FinalText, "IncomingEnvelope", "FinalText"> {
    static constexpr auto fields =
        std::make_tuple(required("session_id", &R::session_id), required("event_id", &R::event_id),
                        required("sequence", &R::sequence), required("text", &R::text),
                        required("mode", &R::mode), required("created_at", &R::created_at));
};

template <>
struct RecordInfo<PairingAccept> : VariantRecord<PairingAccept, "IncomingEnvelope", "PairingAccept"> {
    static constexpr auto fields = std::make_tuple(
        required("request_id", &R::request_id), required("receiver_device_id", &R::receiver_device_id),
        required("receiver_device_name", &R::receiver_device_name),
        required("receiver_platform", &R::receiver_platform), required("shared_secret", &R::shared_secret));
};

template <>
struct RecordInfo<SessionAck> : VariantRecord<SessionAck, "IncomingEnvelope", "SessionAck"> {
    static constexpr auto fields = std::make_tuple(required("session_id", &R::session_id),
                                                   required("receiver_device_id", &R::receiver_device_id));
};

template <>
struct RecordInfo<DeliveryAck> : VariantRecord<DeliveryAck, "IncomingEnvelope", "DeliveryAck"> {
    static constexpr auto fields =
        std::make_tuple(required("session_id", &R::session_id), required("event_id", &R::event_id),
                        required("sequence", &R::sequence), required("delivered_at", &R::delivered_at));
};

template <>
struct RecordInfo<DeliveryError> : VariantRecord<DeliveryError, "IncomingEnvelope", "DeliveryError"> {
    static constexpr auto fields = std::make_tuple(
        required("session_id", &R::session_id), required("event_id", &R::event_id),
        required("sequence", &R::sequence), required("code", &R::code), required("message", &R::message));
};

template <>
struct RecordInfo<Heartbeat> : VariantRecord<Heartbeat, "IncomingEnvelope", "Heartbeat"> {
    static constexpr auto fields =
        std::make_tuple(required("session_id", &R::session_id), required("sent_at", &R::sent_at));
};

template <>
struct RecordInfo<RemoteFinalTextPayload> : Described<RemoteFinalTextPayload, "RemoteFinalTextPayload"> {
    // Back to camelCase: the same data that arrives as "event_id" and "created_at" in a FinalText
    // leaves here as "eventId" and "createdAt".
    static constexpr auto fields = std::make_tuple(
        required("senderDeviceId", &R::sender_device_id), required("eventId", &R::event_id),
        required("text", &R::text), required("mode", &R::mode), required("createdAt", &R::created_at));
};

// Moves the result of reading one alternative into the result for the whole variant, keeping
// either the value or the error text. The alternative is chosen by index, not by type, so it
// agrees with the tag's position whatever conversions the types allow.
template <std::size_t I, class Variant, class V>
void assign_alternative(std::expected<Variant, std::string>& out, std::expected<V, std::string> v) {
    if (v)
        out = Variant(std::in_place_index<I>, std::move(*v));
    else
        out = std::unexpected(std::move(v.error()));
}

// Reads an internally tagged message into one of the variant's alternatives, `tags` naming them
// in order: the first pass with positions, the fields without, trailing text last.
template <class Variant, std::size_t N>
std::expected<Variant, std::string> read_tagged(std::string_view line, std::string_view enum_display,
                                                const std::array<std::string_view, N>& tags) {
    // Ties the length of the tag list to the number of alternatives at compile time. The order is
    // not checked: tags[i] has to name alternative i.
    static_assert(std::variant_size_v<Variant> == N);
    // Finds the tag first, because the fields can only be read once the alternative is known. A
    // failure at this stage returns its own reason and no field is read.
    auto message = read_tagged_message(line, enum_display, tags);
    if (!message) return std::unexpected(std::move(message.error()));
    // The variable needs some state before the fold below assigns it, and an error state avoids
    // having to build an alternative. The assignment replaces it when the index is one of 0 to
    // N-1.
    std::expected<Variant, std::string> out = std::unexpected(std::string());
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (void)((message->variant == I
                    ? (assign_alternative<I>(
                           out, read_tagged_variant<std::variant_alternative_t<I, Variant>>(*message)),
                       true)
                    : false) ||
               ...);
    }
    (std::make_index_sequence<N>{});
    // Looked at only when the fields were read, so a fault in a field is reported before one about
    // trailing text. The trailing member already holds the reason and is moved out as the error;
    // an empty one means there is nothing to report.
    if (out && !message->trailing.empty()) return std::unexpected(std::move(message->trailing));
    return out;
}

// The inverse of read_tagged, and it has to be given the same tag list. No assertion compares the
// sizes here, so the caller must pass at least one tag for each alternative.
template <class Variant, std::size_t N>
std::string write_tagged(const Variant& v, const std::array<std::string_view, N>& tags) {
    // The variant's index picks the tag and visit supplies the matching struct: an
    // OutgoingEnvelope holding a SessionHello has index 1 and is written with "session_hello". A
    // variant left without a value by an exception makes std::visit throw std::bad_variant_access.
    return std::visit([&](const auto& alt) { return write_tagged_message(tags[v.index()], alt); }, v);
}

// The readers and writers by the names the rest of the program knows them by (argument values
// are read by the argument rules; see json/record.hpp).
inline std::string serialize_paired_remote_device(const PairedRemoteDevice& v) { return to_json(v); }
// Hands the value straight to read_value, without the json::normalize_arguments call that
// roundtrip_record_args makes first. The same holds for the other argument readers below. A
// refusal comes back as the reason text in the expected, so the caller has to test it before using
// the record.
inline std::expected<PairedRemoteDeviceUpsertArgs, std::string> deserialize_paired_remote_device_upsert_args(
    const Value& v) {
    return read_value<PairedRemoteDeviceUpsertArgs>(v);
}
inline std::expected<PairedRemoteDeviceDeleteArgs, std::string> deserialize_paired_remote_device_delete_args(
    const Value& v) {
    return read_value<PairedRemoteDeviceDeleteArgs>(v);
}
// Success does not mean that a port was given: the record's port may still be empty, and the
// caller has to choose what to do then.
inline std::expected<StartRemoteReceiverArgs, std::string> deserialize_start_remote_receiver_args(
    const Value& v) {
    return read_value<StartRemoteReceiverArgs>(v);
}
inline std::expected<RemoteSenderPairArgs, std::string> deserialize_remote_sender_pair_args(const Value& v) {
    return read_value<RemoteSenderPairArgs>(v);
}
inline std::expected<RemoteSenderDeliverArgs, std::string> deserialize_remote_sender_deliver_args(
    const Value& v) {
    return read_value<RemoteSenderDeliverArgs>(v);
}
// Goes through the same to_json as the registry's "RemoteReceiverStatus" entry, so a change to
// that RecordInfo shows in both.
inline std::string serialize_remote_receiver_status(const RemoteReceiverStatus& v) { return to_json(v); }

}  // namespace qorda::json
