// The table of records by name.
#include "json/registry.hpp"

#include <algorithm>
#include <array>

#include "json/records.hpp"

namespace qorda::json {

namespace {

struct Entry {
    std::string_view name;
    std::expected<std::string, std::string> (*text)(std::string_view);
    std::expected<std::string, std::string> (*value)(const Value&);
};

template <class T>
std::expected<std::string, std::string> text_roundtrip(std::string_view text) {
    auto r = read_text<T>(text);
    if (!r) return std::unexpected(std::move(r.error()));
    return to_json(*r);
}

template <class T>
std::expected<std::string, std::string> value_roundtrip(const Value& v) {
    auto r = read_value<T>(v);
    if (!r) return std::unexpected(std::move(r.error()));
    return to_json(*r);
}

template <class T>
constexpr Entry entry(std::string_view name) {
    return {name, &text_roundtrip<T>, &value_roundtrip<T>};
}

std::expected<std::string, std::string> sender_reply_text(std::string_view text) {
    auto r = deserialize_sender_incoming_envelope(text);
    if (!r) return std::unexpected(std::move(r.error()));
    return serialize_sender_incoming_envelope(*r);
}
std::expected<std::string, std::string> sender_reply_value(const Value& v) { return sender_reply_text(write(v)); }
std::expected<std::string, std::string> sender_message_text(std::string_view text) {
    auto r = deserialize_outgoing_envelope(text);
    if (!r) return std::unexpected(std::move(r.error()));
    return serialize_sender_message(*r);
}
std::expected<std::string, std::string> sender_message_value(const Value& v) { return sender_message_text(write(v)); }

// Sorted by name.
const auto kEntries = [] {
    std::array entries{
        entry<ApiKey>("ApiKey"),
        entry<ApiKeyCreateRequest>("ApiKeyCreateRequest"),
        entry<ApiKeyUpdateRequest>("ApiKeyUpdateRequest"),
        entry<AppTarget>("AppTarget"),
        entry<AppTargetUpsertArgs>("AppTargetUpsertArgs"),
        entry<AudioChunkPayload>("AudioChunkPayload"),
        entry<AudioClip>("AudioClip"),
        entry<ChatMessage>("ChatMessage"),
        entry<ClaudeOAuthRequestArgs>("ClaudeOAuthRequestArgs"),
        entry<CompositorBinding>("CompositorBinding"),
        entry<Conversation>("Conversation"),
        entry<CurrentAppInfo>("CurrentAppInfo"),
        entry<GoogleIdTokenClaims>("GoogleIdTokenClaims"),
        entry<GoogleJwk>("GoogleJwk"),
        entry<GoogleJwks>("GoogleJwks"),
        entry<GpuAdapterInfo>("GpuAdapterInfo"),
        entry<GroqTranscriptionTiming>("GroqTranscriptionTiming"),
        entry<HealthResponse>("HealthResponse"),
        entry<Hotkey>("Hotkey"),
        entry<HttpJsonResponse>("HttpJsonResponse"),
        Entry{"IncomingEnvelope", &sender_reply_text, &sender_reply_value},
        entry<KeyboardEventPayload>("KeyboardEventPayload"),
        entry<KeysHeldPayload>("KeysHeldPayload"),
        entry<ModelEntry>("ModelEntry"),
        entry<ModelsResponse>("ModelsResponse"),
        entry<MonitorInfo>("MonitorInfo"),
        Entry{"OutgoingEnvelope", &sender_message_text, &sender_message_value},
        entry<OverlayPhasePayload>("OverlayPhasePayload"),
        entry<PairedRemoteDevice>("PairedRemoteDevice"),
        entry<PairedRemoteDeviceDeleteArgs>("PairedRemoteDeviceDeleteArgs"),
        entry<PairedRemoteDeviceUpsertArgs>("PairedRemoteDeviceUpsertArgs"),
        entry<PermissionStatus>("PermissionStatus"),
        entry<PillExpandedPayload>("PillExpandedPayload"),
        entry<PillPhase>("PillPhase"),
        entry<PillWindowSize>("PillWindowSize"),
        entry<RecordedAudio>("RecordedAudio"),
        entry<RemoteReceiverStatus>("RemoteReceiverStatus"),
        entry<RemoteSenderDeliverArgs>("RemoteSenderDeliverArgs"),
        entry<RemoteSenderPairArgs>("RemoteSenderPairArgs"),
        entry<SampleRateInfo>("SampleRateInfo"),
        entry<ScreenContextResult>("ScreenContextResult"),
        entry<ScreenInsets>("ScreenInsets"),
        entry<StartRecordingArgs>("StartRecordingArgs"),
        entry<StartRemoteReceiverArgs>("StartRemoteReceiverArgs"),
        entry<StorageUploadArgs>("StorageUploadArgs"),
        entry<Term>("Term"),
        entry<TerminalCommandOutput>("TerminalCommandOutput"),
        entry<TextFieldInfo>("TextFieldInfo"),
        entry<TokenResponse>("TokenResponse"),
        entry<Tone>("Tone"),
        entry<Transcription>("Transcription"),
        entry<TranscriptionAudioSnapshot>("TranscriptionAudioSnapshot"),
        entry<User>("User"),
        entry<UserPreferences>("UserPreferences"),
        entry<UserPreferencesGetArgs>("UserPreferencesGetArgs"),
    };
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return entries;
}();

const Entry* find(std::string_view type) {
    auto it = std::lower_bound(kEntries.begin(), kEntries.end(), type,
                               [](const Entry& e, std::string_view n) { return e.name < n; });
    if (it == kEntries.end() || it->name != type) return nullptr;
    return &*it;
}

std::string unknown_record(std::string_view type) { return "unknown record type " + std::string(type); }

}  // namespace

std::expected<std::string, std::string> roundtrip_record_text(std::string_view type, std::string_view text) {
    const Entry* e = find(type);
    if (e == nullptr) return std::unexpected(unknown_record(type));
    return e->text(text);
}

std::expected<std::string, std::string> roundtrip_record_args(std::string_view type, Value args) {
    const Entry* e = find(type);
    if (e == nullptr) return std::unexpected(unknown_record(type));
    normalize_arguments(args);
    return e->value(args);
}

std::vector<std::string_view> record_names() {
    std::vector<std::string_view> names;
    for (const auto& e : kEntries) names.push_back(e.name);
    return names;
}

}  // namespace qorda::json
