// One user's settings (`UserPreferences`) and the argument that names whose settings are asked for
// (`UserPreferencesGetArgs`). Only `userId` is required; every other field has its value for an
// absent key (no value, false, "while_active", 1.0), so the array form holds 1 to 37 elements.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"

namespace qorda {

struct UserPreferences {
    std::string user_id;
    std::optional<std::string> transcription_mode;
    std::optional<std::string> transcription_api_key_id;
    std::optional<std::string> transcription_device;
    std::optional<std::string> transcription_model_size;
    std::optional<std::string> post_processing_mode;
    std::optional<std::string> post_processing_api_key_id;
    std::optional<std::string> post_processing_ollama_url;
    std::optional<std::string> post_processing_ollama_model;
    std::optional<std::string> agent_mode;
    std::optional<std::string> agent_mode_api_key_id;
    std::optional<std::string> openclaw_gateway_url;
    std::optional<std::string> openclaw_token;
    std::optional<std::string> active_tone_id;
    std::optional<std::int64_t> got_started_at;
    bool gpu_enumeration_enabled = false;
    std::optional<std::string> paste_keybind;
    std::optional<std::string> last_seen_feature;
    bool is_enterprise = false;
    bool language_switch_enabled = false;
    std::optional<std::string> secondary_dictation_language;
    std::optional<std::string> active_dictation_language;
    std::optional<std::vector<std::string>> additional_dictation_languages;
    std::optional<std::string> preferred_microphone;
    bool ignore_update_dialog = false;
    bool incognito_mode_enabled = false;
    bool incognito_mode_include_in_stats = false;
    std::string dictation_pill_visibility = "while_active";
    bool use_new_backend = false;
    bool realtime_output_enabled = false;
    bool remote_output_enabled = false;
    std::optional<std::string> remote_target_device_id;
    std::optional<std::int64_t> remote_receiver_port;
    bool remote_receiver_auto_start = false;
    double dictation_audio_dim = 1.0;
    std::optional<std::string> translation_target_language;
    bool translation_enabled = false;

    friend bool operator==(const UserPreferences&, const UserPreferences&) = default;
};

struct UserPreferencesGetArgs {
    std::string user_id;
    friend bool operator==(const UserPreferencesGetArgs&, const UserPreferencesGetArgs&) = default;
};

}  // namespace qorda

namespace qorda::json {

template <>
struct RecordInfo<UserPreferences> : Described<UserPreferences, "UserPreferences"> {
    static constexpr auto fields = std::make_tuple(
        required("userId", &R::user_id), optional_defaulted("transcriptionMode", &R::transcription_mode),
        optional_defaulted("transcriptionApiKeyId", &R::transcription_api_key_id),
        optional_defaulted("transcriptionDevice", &R::transcription_device),
        optional_defaulted("transcriptionModelSize", &R::transcription_model_size),
        optional_defaulted("postProcessingMode", &R::post_processing_mode),
        optional_defaulted("postProcessingApiKeyId", &R::post_processing_api_key_id),
        optional_defaulted("postProcessingOllamaUrl", &R::post_processing_ollama_url),
        optional_defaulted("postProcessingOllamaModel", &R::post_processing_ollama_model),
        optional_defaulted("agentMode", &R::agent_mode),
        optional_defaulted("agentModeApiKeyId", &R::agent_mode_api_key_id),
        optional_defaulted("openclawGatewayUrl", &R::openclaw_gateway_url),
        optional_defaulted("openclawToken", &R::openclaw_token),
        optional_defaulted("activeToneId", &R::active_tone_id),
        optional_defaulted("gotStartedAt", &R::got_started_at),
        defaulted("gpuEnumerationEnabled", &R::gpu_enumeration_enabled, false),
        optional_defaulted("pasteKeybind", &R::paste_keybind),
        optional_defaulted("lastSeenFeature", &R::last_seen_feature),
        defaulted("isEnterprise", &R::is_enterprise, false),
        defaulted("languageSwitchEnabled", &R::language_switch_enabled, false),
        optional_defaulted("secondaryDictationLanguage", &R::secondary_dictation_language),
        optional_defaulted("activeDictationLanguage", &R::active_dictation_language),
        optional_defaulted("additionalDictationLanguages", &R::additional_dictation_languages),
        optional_defaulted("preferredMicrophone", &R::preferred_microphone),
        defaulted("ignoreUpdateDialog", &R::ignore_update_dialog, false),
        defaulted("incognitoModeEnabled", &R::incognito_mode_enabled, false),
        defaulted("incognitoModeIncludeInStats", &R::incognito_mode_include_in_stats, false),
        defaulted("dictationPillVisibility", &R::dictation_pill_visibility, "while_active"),
        defaulted("useNewBackend", &R::use_new_backend, false),
        defaulted("realtimeOutputEnabled", &R::realtime_output_enabled, false),
        defaulted("remoteOutputEnabled", &R::remote_output_enabled, false),
        optional_defaulted("remoteTargetDeviceId", &R::remote_target_device_id),
        optional_defaulted("remoteReceiverPort", &R::remote_receiver_port),
        defaulted("remoteReceiverAutoStart", &R::remote_receiver_auto_start, false),
        defaulted("dictationAudioDim", &R::dictation_audio_dim, 1.0),
        optional_defaulted("translationTargetLanguage", &R::translation_target_language),
        defaulted("translationEnabled", &R::translation_enabled, false));
};

template <>
struct RecordInfo<UserPreferencesGetArgs> : Described<UserPreferencesGetArgs, "UserPreferencesGetArgs"> {
    static constexpr auto fields = std::make_tuple(required("userId", &R::user_id));
};

// The readers and writers by the names the rest of the program knows them by (argument values
// are read by the argument rules; see json/record.hpp).
inline std::expected<UserPreferences, std::string> deserialize_user_preferences(const Value& v) {
    return read_value<UserPreferences>(v);
}
inline std::string serialize_user_preferences(const UserPreferences& v) { return to_json(v); }
inline std::expected<UserPreferencesGetArgs, std::string> deserialize_user_preferences_get_args(
    const Value& v) {
    return read_value<UserPreferencesGetArgs>(v);
}

}  // namespace qorda::json
