// Registry entries of the stored records and their argument records.
#include "records/api_key.hpp"
#include "records/conversation.hpp"
#include "records/registry_entries.hpp"
#include "records/transcription.hpp"
#include "records/user.hpp"
#include "records/user_preferences.hpp"
#include "records/vocabulary.hpp"

namespace qorda::records::registry_detail {

// Appends the stored records and the argument records that go with them, such as "ApiKey" and
// "ApiKeyCreateRequest". Every name is looked up as a whole, so one that is the beginning of
// another causes no clash: "User", "UserPreferences" and "UserPreferencesGetArgs" are three
// separate entries. A record left out of this list can still be used directly by its type, but not
// by name through the registry.
void add_stored_records(std::vector<Entry>& out) {
    out.push_back(entry<ApiKey>("ApiKey"));
    out.push_back(entry<ApiKeyCreateRequest>("ApiKeyCreateRequest"));
    out.push_back(entry<ApiKeyUpdateRequest>("ApiKeyUpdateRequest"));
    out.push_back(entry<AppTarget>("AppTarget"));
    out.push_back(entry<AppTargetUpsertArgs>("AppTargetUpsertArgs"));
    out.push_back(entry<ChatMessage>("ChatMessage"));
    out.push_back(entry<CompositorBinding>("CompositorBinding"));
    out.push_back(entry<Conversation>("Conversation"));
    out.push_back(entry<Hotkey>("Hotkey"));
    out.push_back(entry<Term>("Term"));
    out.push_back(entry<Tone>("Tone"));
    out.push_back(entry<Transcription>("Transcription"));
    out.push_back(entry<TranscriptionAudioSnapshot>("TranscriptionAudioSnapshot"));
    out.push_back(entry<User>("User"));
    out.push_back(entry<UserPreferences>("UserPreferences"));
    out.push_back(entry<UserPreferencesGetArgs>("UserPreferencesGetArgs"));
}

}  // namespace qorda::records::registry_detail
