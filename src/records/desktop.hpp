// The recording, desktop, overlay and keyboard records: command arguments, command results and
// event payloads. None of them is stored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.hpp"

namespace qorda {

struct StartRecordingArgs {
    std::optional<std::string> preferred_microphone;
    friend bool operator==(const StartRecordingArgs&, const StartRecordingArgs&) = default;
};

struct SampleRateInfo {
    std::uint32_t sample_rate = 0;
    friend bool operator==(const SampleRateInfo&, const SampleRateInfo&) = default;
};

struct RecordedAudio {
    std::vector<float> samples;
    std::uint32_t sample_rate = 0;
    friend bool operator==(const RecordedAudio&, const RecordedAudio&) = default;
};

// Payload of the "audio_chunk" event: the samples gathered since the last chunk.
struct AudioChunkPayload {
    std::vector<float> samples;
    friend bool operator==(const AudioChunkPayload&, const AudioChunkPayload&) = default;
};

// Payload of the "recording_level" event: the 12 level bands, band 0 first.
struct RecordingLevelPayload {
    std::vector<float> levels;
    friend bool operator==(const RecordingLevelPayload&, const RecordingLevelPayload&) = default;
};

// One entry of the `list_microphones` answer.
struct MicrophoneEntry {
    std::string label;
    bool is_default = false;
    bool caution = false;
    friend bool operator==(const MicrophoneEntry&, const MicrophoneEntry&) = default;
};

struct StorageUploadArgs {
    std::string path;
    std::vector<std::uint8_t> data;
    friend bool operator==(const StorageUploadArgs&, const StorageUploadArgs&) = default;
};

struct TerminalCommandOutput {
    std::string stdout_text;  // key "stdout"
    std::string stderr_text;  // key "stderr"
    std::int32_t exit_code = 0;
    friend bool operator==(const TerminalCommandOutput&, const TerminalCommandOutput&) = default;
};

struct ScreenContextResult {
    std::optional<std::string> screen_context;
    friend bool operator==(const ScreenContextResult&, const ScreenContextResult&) = default;
};

// Keeps each fragment whose text (compared byte for byte) was not kept before, in gathering order.
[[nodiscard]] std::vector<std::string> dedupe_screen_context_texts(std::vector<std::string> fragments);

struct TextFieldInfo {
    std::optional<std::uint64_t> cursor_position;
    std::optional<std::uint64_t> selection_length;
    std::optional<std::string> text_content;
    friend bool operator==(const TextFieldInfo&, const TextFieldInfo&) = default;
};

struct CurrentAppInfo {
    std::string app_id;
    std::string app_name;
    // Written as null when there is no icon.
    std::optional<std::string> icon_base64;
    bool is_self = false;
    friend bool operator==(const CurrentAppInfo&, const CurrentAppInfo&) = default;
};

struct MonitorInfo {
    double x = 0, y = 0, width = 0, height = 0;
    double visible_x = 0, visible_y = 0, visible_width = 0, visible_height = 0;
    double scale_factor = 1.0;
    double cursor_x = 0, cursor_y = 0;
    friend bool operator==(const MonitorInfo&, const MonitorInfo&) = default;
};

struct ScreenInsets {
    double top_inset = 0, bottom_inset = 0, left_inset = 0, right_inset = 0;
    friend bool operator==(const ScreenInsets&, const ScreenInsets&) = default;
};

enum class PermissionKind { Microphone, Accessibility };
enum class PermissionState { Authorized, Denied, Restricted, NotDetermined };

struct PermissionStatus {
    PermissionKind kind = PermissionKind::Microphone;
    PermissionState state = PermissionState::Authorized;
    bool prompt_shown = false;
    friend bool operator==(const PermissionStatus&, const PermissionStatus&) = default;
};

enum class AudioClip {
    StartRecording,
    StopRecording,
    AlertLinux,
    AlertMacos,
    AlertWindows10,
    AlertWindows11
};
enum class PillWindowSize { Dictation, AssistantCompact, AssistantExpanded, AssistantTyping };
enum class PillPhase { Idle, Recording, Loading };

// The phase named exactly by `text` ("idle", "recording", "loading"), or none.
[[nodiscard]] std::optional<PillPhase> pill_phase_from_text(std::string_view text);

struct KeysHeldPayload {
    std::vector<std::string> keys;
    friend bool operator==(const KeysHeldPayload&, const KeysHeldPayload&) = default;
};

struct OverlayPhasePayload {
    PillPhase phase = PillPhase::Idle;
    friend bool operator==(const OverlayPhasePayload&, const OverlayPhasePayload&) = default;
};

struct PillExpandedPayload {
    bool expanded = false;
    bool hovered = false;
    friend bool operator==(const PillExpandedPayload&, const PillExpandedPayload&) = default;
};

enum class KeyboardEventKind { Press, Release };

// One key event line of the keyboard child.
struct KeyboardEventPayload {
    KeyboardEventKind kind = KeyboardEventKind::Press;
    std::string key_label;
    std::optional<std::uint32_t> raw_code;
    std::uint32_t scan_code = 0;
    friend bool operator==(const KeyboardEventPayload&, const KeyboardEventPayload&) = default;
};

// The argument of `set_menu_icon`, read as an enumeration of the two literals.
enum class MenuIconVariant { Default = 0, Update = 1 };

}  // namespace qorda

namespace qorda::json {

template <>
struct EnumInfo<MenuIconVariant> {
    static constexpr std::array<std::string_view, 2> literals{"default", "update"};
};

template <>
struct EnumInfo<PermissionKind> {
    static constexpr std::array<std::string_view, 2> literals{"microphone", "accessibility"};
};
template <>
struct EnumInfo<PermissionState> {
    static constexpr std::array<std::string_view, 4> literals{"authorized", "denied", "restricted",
                                                              "not-determined"};
};
template <>
struct EnumInfo<AudioClip> {
    static constexpr std::array<std::string_view, 6> literals{
        "start_recording_clip", "stop_recording_clip",   "alert_linux_clip",
        "alert_macos_clip",     "alert_windows_10_clip", "alert_windows_11_clip"};
};
template <>
struct EnumInfo<PillWindowSize> {
    static constexpr std::array<std::string_view, 4> literals{"dictation", "assistant_compact",
                                                              "assistant_expanded", "assistant_typing"};
};
template <>
struct EnumInfo<PillPhase> {
    static constexpr std::array<std::string_view, 3> literals{"idle", "recording", "loading"};
};
template <>
struct EnumInfo<KeyboardEventKind> {
    static constexpr std::array<std::string_view, 2> literals{"Press", "Release"};
};

template <>
struct RecordInfo<StartRecordingArgs> : Described<StartRecordingArgs, "StartRecordingArgs"> {
    static constexpr auto fields = std::make_tuple(optional("preferredMicrophone", &R::preferred_microphone));
};

template <>
struct RecordInfo<SampleRateInfo> : Described<SampleRateInfo, "SampleRateInfo"> {
    static constexpr auto fields = std::make_tuple(required("sampleRate", &R::sample_rate));
};

template <>
struct RecordInfo<RecordedAudio> : Described<RecordedAudio, "RecordedAudio"> {
    static constexpr auto fields =
        std::make_tuple(required("samples", &R::samples), required("sampleRate", &R::sample_rate));
};

template <>
struct RecordInfo<AudioChunkPayload> : Described<AudioChunkPayload, "AudioChunkPayload"> {
    static constexpr auto fields = std::make_tuple(required("samples", &R::samples));
};

template <>
struct RecordInfo<RecordingLevelPayload> : Described<RecordingLevelPayload, "RecordingLevelPayload"> {
    static constexpr auto fields = std::make_tuple(required("levels", &R::levels));
};
template <>
struct RecordInfo<MicrophoneEntry> : Described<MicrophoneEntry, "MicrophoneEntry"> {
    static constexpr auto fields =
        std::make_tuple(required("label", &R::label), required("isDefault", &R::is_default),
                        required("caution", &R::caution));
};
template <>
struct RecordInfo<StorageUploadArgs> : Described<StorageUploadArgs, "StorageUploadArgs"> {
    static constexpr auto fields = std::make_tuple(required("path", &R::path), required("data", &R::data));
};

template <>
struct RecordInfo<TerminalCommandOutput> : Described<TerminalCommandOutput, "TerminalCommandOutput"> {
    static constexpr auto fields =
        std::make_tuple(required("stdout", &R::stdout_text), required("stderr", &R::stderr_text),
                        required("exitCode", &R::exit_code));
};

template <>
struct RecordInfo<ScreenContextResult> : Described<ScreenContextResult, "ScreenContextResult"> {
    static constexpr auto fields = std::make_tuple(optional("screenContext", &R::screen_context));
};

template <>
struct RecordInfo<TextFieldInfo> : Described<TextFieldInfo, "TextFieldInfo"> {
    static constexpr auto fields = std::make_tuple(optional("cursorPosition", &R::cursor_position),
                                                   optional("selectionLength", &R::selection_length),
                                                   optional("textContent", &R::text_content));
};

template <>
struct RecordInfo<CurrentAppInfo> : Described<CurrentAppInfo, "CurrentAppInfo"> {
    static constexpr auto fields =
        std::make_tuple(required("appId", &R::app_id), required("appName", &R::app_name),
                        optional("iconBase64", &R::icon_base64), required("isSelf", &R::is_self));
};

template <>
struct RecordInfo<MonitorInfo> : Described<MonitorInfo, "MonitorInfo"> {
    static constexpr auto fields = std::make_tuple(
        required("x", &R::x), required("y", &R::y), required("width", &R::width),
        required("height", &R::height), required("visibleX", &R::visible_x),
        required("visibleY", &R::visible_y), required("visibleWidth", &R::visible_width),
        required("visibleHeight", &R::visible_height), required("scaleFactor", &R::scale_factor),
        required("cursorX", &R::cursor_x), required("cursorY", &R::cursor_y));
};

template <>
struct RecordInfo<ScreenInsets> : Described<ScreenInsets, "ScreenInsets"> {
    static constexpr auto fields =
        std::make_tuple(required("topInset", &R::top_inset), required("bottomInset", &R::bottom_inset),
                        required("leftInset", &R::left_inset), required("rightInset", &R::right_inset));
};

template <>
struct RecordInfo<PermissionStatus> : Described<PermissionStatus, "PermissionStatus"> {
    static constexpr auto fields = std::make_tuple(required("kind", &R::kind), required("state", &R::state),
                                                   required("promptShown", &R::prompt_shown));
};

template <>
struct RecordInfo<KeysHeldPayload> : Described<KeysHeldPayload, "KeysHeldPayload"> {
    static constexpr auto fields = std::make_tuple(required("keys", &R::keys));
};

template <>
struct RecordInfo<OverlayPhasePayload> : Described<OverlayPhasePayload, "OverlayPhasePayload"> {
    static constexpr auto fields = std::make_tuple(required("phase", &R::phase));
};

template <>
struct RecordInfo<PillExpandedPayload> : Described<PillExpandedPayload, "PillExpandedPayload"> {
    static constexpr auto fields =
        std::make_tuple(required("expanded", &R::expanded), required("hovered", &R::hovered));
};

template <>
struct RecordInfo<KeyboardEventPayload> : Described<KeyboardEventPayload, "KeyboardEventPayload"> {
    static constexpr auto fields = std::make_tuple(
        required("kind", &R::kind), required("key_label", &R::key_label),
        optional_defaulted("raw_code", &R::raw_code), defaulted("scan_code", &R::scan_code, 0u));
};

// The readers and writers by the names the rest of the program knows them by (argument values
// are read by the argument rules; see json/record.hpp).
inline std::expected<StartRecordingArgs, std::string> deserialize_start_recording_args(const Value& v) {
    return read_value<StartRecordingArgs>(v);
}
inline std::string serialize_sample_rate_info(const SampleRateInfo& v) { return to_json(v); }
inline std::string serialize_recorded_audio(const RecordedAudio& v) { return to_json(v); }
// The same text, when `head_items` is the text of the first `head_count` samples as that array writes them
// (their items joined by commas, without the brackets): only the samples after them are written. False
// texts are not caught here: the head must be what the recorder's own chunks were written as.
inline std::string serialize_recorded_audio_after(std::string_view head_items, std::size_t head_count,
                                                  const RecordedAudio& v) {
    Writer w;
    w.reserve_more(head_items.size() + (v.samples.size() - head_count) * 16 + 32);
    w.begin_object();
    w.key("samples");
    w.begin_array();
    if (head_count > 0) w.raw(head_items);
    for (std::size_t i = head_count; i < v.samples.size(); ++i) Codec<float>::write(w, v.samples[i]);
    w.end_array();
    w.key("sampleRate");
    Codec<std::uint32_t>::write(w, v.sample_rate);
    w.end_object();
    return std::move(w).text();
}
inline std::string serialize_audio_chunk_payload(const AudioChunkPayload& v) { return to_json(v); }
inline std::string serialize_recording_level_payload(const RecordingLevelPayload& v) { return to_json(v); }
inline std::string serialize_microphone_entry(const MicrophoneEntry& v) { return to_json(v); }
inline std::expected<StorageUploadArgs, std::string> deserialize_storage_upload_args(const Value& v) {
    return read_value<StorageUploadArgs>(v);
}
inline std::string serialize_keys_held_payload(const KeysHeldPayload& v) { return to_json(v); }
inline std::expected<KeyboardEventPayload, std::string> deserialize_keyboard_event_payload_text(
    std::string_view text) {
    return read_text<KeyboardEventPayload>(text);
}
inline std::string serialize_keyboard_event_payload(const KeyboardEventPayload& v) { return to_json(v); }

}  // namespace qorda::json
