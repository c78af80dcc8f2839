// The command families. Each `<family>_commands.cpp` holds the bodies of its commands, command `x`
// being `qorda::commands::x`, and the function below that adds its rows to the table; `table.cpp`
// only joins the families.
#pragma once

#include "commands/dispatcher.hpp"

#include <vector>

namespace qorda::commands {

// Windows, overlays and the tray.
void add_window_rows(std::vector<CommandRow>& rows);
// Desktop and device queries: monitors, GPUs, the focused application, platform answers.
void add_desktop_rows(std::vector<CommandRow>& rows);
// The page's private file store.
void add_storage_rows(std::vector<CommandRow>& rows);
// Microphones, recording and sound.
void add_audio_rows(std::vector<CommandRow>& rows);
// Transcription services.
void add_transcription_rows(std::vector<CommandRow>& rows);
// The local transcription server.
void add_local_transcription_rows(std::vector<CommandRow>& rows);
// Global hotkeys and the keyboard listener.
void add_keyboard_rows(std::vector<CommandRow>& rows);
// Text insertion.
void add_paste_rows(std::vector<CommandRow>& rows);
// Start-up diagnostics and system commands.
void add_diagnostics_rows(std::vector<CommandRow>& rows);
// Stored data, one family per table.
void add_tones_rows(std::vector<CommandRow>& rows);
void add_terms_rows(std::vector<CommandRow>& rows);
void add_api_keys_rows(std::vector<CommandRow>& rows);
void add_hotkeys_rows(std::vector<CommandRow>& rows);
void add_app_targets_rows(std::vector<CommandRow>& rows);
void add_user_rows(std::vector<CommandRow>& rows);
void add_preferences_rows(std::vector<CommandRow>& rows);
void add_conversations_rows(std::vector<CommandRow>& rows);
void add_chat_messages_rows(std::vector<CommandRow>& rows);
void add_transcriptions_rows(std::vector<CommandRow>& rows);
// Remote dictation.
void add_remote_rows(std::vector<CommandRow>& rows);
// The agent API.
void add_agent_rows(std::vector<CommandRow>& rows);
// Signing in.
void add_sign_in_rows(std::vector<CommandRow>& rows);

}  // namespace qorda::commands
