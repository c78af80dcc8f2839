// Registry entries of the remote dictation, desktop, recording and overlay records.
#include "records/desktop.hpp"
#include "records/registry_entries.hpp"
#include "records/remote.hpp"

namespace qorda::records::registry_detail {

namespace {

// Reads one reply line into the remote_sender variant and writes it back with the same tag list.
// The envelopes are variants read by their own functions, so they get handwritten helpers like
// this one in place of the templates behind entry<T>.
std::expected<std::string, std::string> sender_reply_text(std::string_view text) {
    auto r = deserialize_sender_incoming_envelope(text);
    if (!r) return std::unexpected(std::move(r.error()));
    return serialize_sender_incoming_envelope(*r);
}
// The envelope reader takes text only, so the value is first written out as JSON and then goes
// down the same path as a line. A refusal therefore describes that written text, not the text the
// value was once parsed from.
std::expected<std::string, std::string> sender_reply_value(const json::Value& v) {
    return sender_reply_text(json::write(v));
}
// The receiver's side of the same round trip, over the four messages a receiver reads, so
// "heartbeat" is a known tag here and not in sender_message_text.
std::expected<std::string, std::string> receiver_incoming_text(std::string_view text) {
    auto r = deserialize_receiver_incoming_envelope(text);
    if (!r) return std::unexpected(std::move(r.error()));
    return serialize_receiver_incoming_envelope(*r);
}
std::expected<std::string, std::string> receiver_incoming_value(const json::Value& v) {
    return receiver_incoming_text(json::write(v));
}
// Reads with the three sender tags and writes with serialize_sender_message, the function that
// also produces the sender's messages, so this entry exercises that writer too.
std::expected<std::string, std::string> sender_message_text(std::string_view text) {
    auto r = deserialize_outgoing_envelope(text);
    if (!r) return std::unexpected(std::move(r.error()));
    return serialize_sender_message(*r);
}
std::expected<std::string, std::string> sender_message_value(const json::Value& v) {
    return sender_message_text(json::write(v));
}

// The envelopes are read by the tagged-message reader alone, so both of its readings are that one;
// by the argument rules they read the parsed value, as a command argument would be.
template <auto read_parsed>
std::expected<std::string, std::string> envelope_argument_text(std::string_view text) {
    // The reader is a template argument, not a captured value, so each instance is an ordinary
    // function whose address fits the argument_text slot of Entry. Text that does not parse
    // returns the parser's reason and never reaches the reader.
    auto parsed = json::parse_arguments(text);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    return read_parsed(*parsed);
}

}  // namespace

// Appends to the list without clearing or sorting it, so it can run before or after the other add
// functions. The string is the name callers look a record up by; it is not checked against the
// type beside it.
void add_remote_and_desktop_records(std::vector<Entry>& out) {
    out.push_back(entry<AudioChunkPayload>("AudioChunkPayload"));
    out.push_back(entry<AudioClip>("AudioClip"));
    out.push_back(entry<CurrentAppInfo>("CurrentAppInfo"));
    // sender_reply_text fills both the text and the text_through_tree slot, so for an envelope
    // these two calls run the same code.
    out.push_back(Entry{"IncomingEnvelope", &sender_reply_text, &sender_reply_value, &sender_reply_text,
                        &envelope_argument_text<sender_reply_value>});
    // Two variants are called IncomingEnvelope, one in remote_sender and one in remote_receiver.
    // The table needs distinct names, so the receiver's is entered under a longer one.
    out.push_back(Entry{"ReceiverIncomingEnvelope", &receiver_incoming_text, &receiver_incoming_value,
                        &receiver_incoming_text, &envelope_argument_text<receiver_incoming_value>});
    out.push_back(entry<KeyboardEventPayload>("KeyboardEventPayload"));
    out.push_back(entry<KeysHeldPayload>("KeysHeldPayload"));
    out.push_back(entry<MonitorInfo>("MonitorInfo"));
    out.push_back(Entry{"OutgoingEnvelope", &sender_message_text, &sender_message_value, &sender_message_text,
                        &envelope_argument_text<sender_message_value>});
    out.push_back(entry<OverlayPhasePayload>("OverlayPhasePayload"));
    out.push_back(entry<PairedRemoteDevice>("PairedRemoteDevice"));
    out.push_back(entry<PairedRemoteDeviceDeleteArgs>("PairedRemoteDeviceDeleteArgs"));
    out.push_back(entry<PairedRemoteDeviceUpsertArgs>("PairedRemoteDeviceUpsertArgs"));
    out.push_back(entry<PermissionStatus>("PermissionStatus"));
    out.push_back(entry<PillExpandedPayload>("PillExpandedPayload"));
    out.push_back(entry<PillPhase>("PillPhase"));
    out.push_back(entry<PillWindowSize>("PillWindowSize"));
    out.push_back(entry<RecordedAudio>("RecordedAudio"));
    out.push_back(entry<RemoteFinalTextPayload>("RemoteFinalTextPayload"));
    out.push_back(entry<RemoteReceiverStatus>("RemoteReceiverStatus"));
    out.push_back(entry<RemoteSenderDeliverArgs>("RemoteSenderDeliverArgs"));
    out.push_back(entry<RemoteSenderPairArgs>("RemoteSenderPairArgs"));
    out.push_back(entry<SampleRateInfo>("SampleRateInfo"));
    out.push_back(entry<ScreenContextResult>("ScreenContextResult"));
    out.push_back(entry<ScreenInsets>("ScreenInsets"));
    out.push_back(entry<StartRecordingArgs>("StartRecordingArgs"));
    out.push_back(entry<StartRemoteReceiverArgs>("StartRemoteReceiverArgs"));
    out.push_back(entry<StorageUploadArgs>("StorageUploadArgs"));
    out.push_back(entry<TerminalCommandOutput>("TerminalCommandOutput"));
    out.push_back(entry<TextFieldInfo>("TextFieldInfo"));
}

}  // namespace qorda::records::registry_detail
