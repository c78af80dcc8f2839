#include "db/preferences_queries.hpp"

#include "db/lenient_read.hpp"
#include "db/row_read.hpp"

namespace qorda::db {
namespace {

constexpr const char* kColumns[] = {"user_id",
                                    "transcription_mode",
                                    "transcription_api_key_id",
                                    "transcription_device",
                                    "transcription_model_size",
                                    "post_processing_mode",
                                    "post_processing_api_key_id",
                                    "post_processing_ollama_url",
                                    "post_processing_ollama_model",
                                    "agent_mode",
                                    "agent_mode_api_key_id",
                                    "openclaw_gateway_url",
                                    "openclaw_token",
                                    "active_tone_id",
                                    "got_started_at",
                                    "gpu_enumeration_enabled",
                                    "paste_keybind",
                                    "last_seen_feature",
                                    "is_enterprise",
                                    "language_switch_enabled",
                                    "secondary_dictation_language",
                                    "active_dictation_language",
                                    "additional_dictation_languages",
                                    "preferred_microphone",
                                    "ignore_update_dialog",
                                    "incognito_mode_enabled",
                                    "incognito_mode_include_in_stats",
                                    "dictation_pill_visibility",
                                    "use_new_backend",
                                    "realtime_output_enabled",
                                    "remote_output_enabled",
                                    "remote_target_device_id",
                                    "remote_receiver_port",
                                    "remote_receiver_auto_start",
                                    "dictation_audio_dim",
                                    "translation_target_language",
                                    "translation_enabled"};
static_assert(std::size(kColumns) == 37);

std::string column_list() {
    std::string out;
    for (const char* c : kColumns) out += (out.empty() ? "" : ", ") + std::string(c);
    return out;
}

const std::string& select_sql() {
    static const std::string sql =
        "SELECT " + column_list() + " FROM user_preferences WHERE user_id = ?1 LIMIT 1";
    return sql;
}

const std::string& upsert_sql() {
    static const std::string sql = [] {
        std::string s = "INSERT INTO user_preferences (" + column_list() + ") VALUES (";
        for (std::size_t i = 1; i <= std::size(kColumns); ++i) s += (i > 1 ? ", ?" : "?") + std::to_string(i);
        s += ") ON CONFLICT(user_id) DO UPDATE SET ";
        for (std::size_t i = 1; i < std::size(kColumns); ++i)
            s += std::string(i > 1 ? ", " : "") + kColumns[i] + " = excluded." + kColumns[i];
        return s;
    }();
    return sql;
}

}  // namespace

std::vector<std::string> split_joined_list(std::string_view text) {
    std::vector<std::string> out;
    if (text.empty()) return out;
    for (;;) {
        const auto at = text.find("::");
        out.emplace_back(text.substr(0, at));
        if (at == std::string_view::npos) break;
        text.remove_prefix(at + 2);
    }
    return out;
}

std::string join_list(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "::" : "") + items[i];
    return out;
}

UserPreferences map_preferences_row(const Row& row) {
    using namespace lenient;
    UserPreferences p;
    p.user_id = text(row, "user_id").value_or("");
    p.transcription_mode = text(row, "transcription_mode");
    p.transcription_api_key_id = text(row, "transcription_api_key_id");
    p.transcription_device = text(row, "transcription_device");
    p.transcription_model_size = text(row, "transcription_model_size");
    p.post_processing_mode = text(row, "post_processing_mode");
    p.post_processing_api_key_id = text(row, "post_processing_api_key_id");
    p.post_processing_ollama_url = text(row, "post_processing_ollama_url");
    p.post_processing_ollama_model = text(row, "post_processing_ollama_model");
    p.agent_mode = text(row, "agent_mode");
    p.agent_mode_api_key_id = text(row, "agent_mode_api_key_id");
    p.openclaw_gateway_url = text(row, "openclaw_gateway_url");
    p.openclaw_token = text(row, "openclaw_token");
    p.active_tone_id = text(row, "active_tone_id");
    p.got_started_at = integer(row, "got_started_at");
    p.gpu_enumeration_enabled = flag(row, "gpu_enumeration_enabled", false);
    p.paste_keybind = text(row, "paste_keybind");
    p.last_seen_feature = text(row, "last_seen_feature");
    p.is_enterprise = flag(row, "is_enterprise", false);
    p.language_switch_enabled = flag(row, "language_switch_enabled", false);
    p.secondary_dictation_language = text(row, "secondary_dictation_language");
    p.active_dictation_language = text(row, "active_dictation_language");
    if (auto joined = text(row, "additional_dictation_languages"))
        p.additional_dictation_languages = split_joined_list(*joined);
    p.preferred_microphone = text(row, "preferred_microphone");
    p.ignore_update_dialog = flag(row, "ignore_update_dialog", false);
    p.incognito_mode_enabled = flag(row, "incognito_mode_enabled", false);
    p.incognito_mode_include_in_stats = flag(row, "incognito_mode_include_in_stats", false);
    p.dictation_pill_visibility = text(row, "dictation_pill_visibility").value_or("while_active");
    p.use_new_backend = flag(row, "use_new_backend", false);
    p.realtime_output_enabled = flag(row, "realtime_output_enabled", false);
    p.remote_output_enabled = flag(row, "remote_output_enabled", false);
    p.remote_target_device_id = text(row, "remote_target_device_id");
    p.remote_receiver_port = integer(row, "remote_receiver_port");
    p.remote_receiver_auto_start = flag(row, "remote_receiver_auto_start", false);
    // Anything but a REAL, NULL included, reads as 1.0: no dimming for a value nobody chose.
    const Value* dim = row.find("dictation_audio_dim");
    const double* real = dim ? std::get_if<double>(dim) : nullptr;
    p.dictation_audio_dim = real ? *real : 1.0;
    p.translation_target_language = text(row, "translation_target_language");
    p.translation_enabled = flag(row, "translation_enabled", false);
    return p;
}

DbResult<std::optional<UserPreferences>> get_user_preferences(const DatabasePool& pool,
                                                              std::string_view user_id) {
    auto row = pool.fetch_optional(select_sql(), {std::string(user_id)});
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<UserPreferences>{};
    return std::optional<UserPreferences>{map_preferences_row(**row)};
}

DbResult<void> upsert_user_preferences(const DatabasePool& pool, const UserPreferences& p) {
    return execute_statement(
        pool, upsert_sql(),
        {p.user_id,
         optional_value(p.transcription_mode),
         optional_value(p.transcription_api_key_id),
         optional_value(p.transcription_device),
         optional_value(p.transcription_model_size),
         optional_value(p.post_processing_mode),
         optional_value(p.post_processing_api_key_id),
         optional_value(p.post_processing_ollama_url),
         optional_value(p.post_processing_ollama_model),
         optional_value(p.agent_mode),
         optional_value(p.agent_mode_api_key_id),
         optional_value(p.openclaw_gateway_url),
         optional_value(p.openclaw_token),
         optional_value(p.active_tone_id),
         optional_value(p.got_started_at),
         flag_value(p.gpu_enumeration_enabled),
         optional_value(p.paste_keybind),
         optional_value(p.last_seen_feature),
         flag_value(p.is_enterprise),
         flag_value(p.language_switch_enabled),
         optional_value(p.secondary_dictation_language),
         optional_value(p.active_dictation_language),
         p.additional_dictation_languages ? Value{join_list(*p.additional_dictation_languages)} : Value{},
         optional_value(p.preferred_microphone),
         flag_value(p.ignore_update_dialog),
         flag_value(p.incognito_mode_enabled),
         flag_value(p.incognito_mode_include_in_stats),
         p.dictation_pill_visibility,
         flag_value(p.use_new_backend),
         flag_value(p.realtime_output_enabled),
         flag_value(p.remote_output_enabled),
         optional_value(p.remote_target_device_id),
         optional_value(p.remote_receiver_port),
         flag_value(p.remote_receiver_auto_start),
         p.dictation_audio_dim,
         optional_value(p.translation_target_language),
         flag_value(p.translation_enabled)});
}

}  // namespace qorda::db
