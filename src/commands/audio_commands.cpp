// Microphones, recording and sound: the command bodies and their rows.
#include "commands/families.hpp"
#include "records/desktop.hpp"

namespace qorda::commands {

std::expected<PermissionStatus, std::string> check_microphone_permission() {
    return PermissionStatus{PermissionKind::Microphone, PermissionState::Authorized, false};
}

std::expected<PermissionStatus, std::string> request_microphone_permission() { return check_microphone_permission(); }

void add_audio_rows(std::vector<CommandRow>& r) {
    r.push_back(sync_command("check_microphone_permission", check_microphone_permission));
    r.push_back(sync_command("request_microphone_permission", request_microphone_permission));
}

}  // namespace qorda::commands
