// The application's command table: the rows of every family. A name that is not here is answered
// "Command X not found".
#include "commands/families.hpp"
#include "utils/log.hpp"

#include <cstdio>
#include <cstdlib>

namespace qorda::commands {
namespace {

std::vector<CommandRow> rows() {
    std::vector<CommandRow> r;
    add_window_rows(r);
    add_desktop_rows(r);
    add_storage_rows(r);
    add_audio_rows(r);
    add_transcription_rows(r);
    add_local_transcription_rows(r);
    add_keyboard_rows(r);
    add_paste_rows(r);
    add_diagnostics_rows(r);
    add_tones_rows(r);
    add_terms_rows(r);
    add_api_keys_rows(r);
    add_hotkeys_rows(r);
    add_app_targets_rows(r);
    add_user_rows(r);
    add_preferences_rows(r);
    add_conversations_rows(r);
    add_chat_messages_rows(r);
    add_transcriptions_rows(r);
    add_remote_rows(r);
    add_agent_rows(r);
    add_sign_in_rows(r);
    return r;
}

}  // namespace

const CommandTable& app_command_table() {
    static const CommandTable table = [] {
        auto made = CommandTable::create(rows());
        if (!made) {
            // A table with two rows of one name is a build fault: refuse to start.
            std::fprintf(stderr, "command table: %s\n", made.error().c_str());
            log::log_panic("command table: " + made.error());
            std::abort();
        }
        return std::move(*made);
    }();
    return table;
}

}  // namespace qorda::commands
