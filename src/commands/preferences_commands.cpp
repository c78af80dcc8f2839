// One user's preferences: read and store whole. The OpenClaw token is kept sealed at rest (a value
// stored in the clear by an older build still reads, and is sealed on the next save).
#include "commands/families.hpp"
#include "commands/stored_data.hpp"
#include "db/preferences_queries.hpp"
#include "system/crypto.hpp"
#include "utils/log.hpp"

namespace qorda::commands {

Awaitable<std::optional<UserPreferences>> user_preferences_get(UserPreferencesGetArgs args, Pool pool) {
    auto stored = db::get_user_preferences(*pool, args.user_id);
    if (!stored) co_return std::unexpected(stored.error().message);
    if (*stored && (*stored)->openclaw_token) {
        auto token = crypto::open_sealed_text(*(*stored)->openclaw_token);
        if (token) {
            (*stored)->openclaw_token = std::move(*token);
        } else {
            // Never a garbage token: it is left out, and the page asks the user for it again.
            log::error("desktop_lib::commands", "Failed to reveal the OpenClaw token of user {}: {}",
                       args.user_id, token.error().text());
            (*stored)->openclaw_token.reset();
        }
    }
    co_return std::move(*stored);
}

Awaitable<UserPreferences> user_preferences_set(UserPreferences preferences, Pool pool) {
    UserPreferences row = preferences;
    if (row.openclaw_token) {
        auto sealed = crypto::seal_text(*row.openclaw_token);
        if (!sealed) co_return std::unexpected(sealed.error());
        row.openclaw_token = std::move(*sealed);
    }
    if (auto done = db::upsert_user_preferences(*pool, row); !done)
        co_return std::unexpected(done.error().message);
    co_return preferences;
}

void add_preferences_rows(std::vector<CommandRow>& r) {
    r.push_back(main_window_only(async_command("user_preferences_get", user_preferences_get,
                                               arg<UserPreferencesGetArgs>("args"), database())));
    r.push_back(async_command("user_preferences_set", user_preferences_set,
                              arg<UserPreferences>("preferences"), database()));
}

}  // namespace qorda::commands
