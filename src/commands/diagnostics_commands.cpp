// System commands: the diagnostics archive, the assistant's terminal tool and clearing the local
// data. The start-up diagnostics themselves are written by the set-up (system/diagnostics.hpp).
#include "commands/blocking.hpp"
#include "commands/families.hpp"
#include "commands/save_dialog.hpp"
#include "commands/stored_data.hpp"
#include "records/desktop.hpp"
#include "system/diagnostics.hpp"
#include "system/terminal_command.hpp"
#include "utils/log.hpp"
#include "utils/paths.hpp"

#include <array>

namespace qorda::commands {
namespace {

constexpr std::string_view kLogTarget = "desktop_lib::commands";

// The user's personal rows, in the order they are deleted (chat messages before their
// conversations). Tones, application targets and paired devices stay.
constexpr std::array<std::string_view, 8> kClearedTables{
    "chat_messages", "conversations", "user_profiles", "transcriptions",
    "terms",         "hotkeys",       "api_keys",      "user_preferences",
};

}  // namespace

Awaitable<bool> export_diagnostics(std::shared_ptr<AppHandle> app, std::string diagnostics_info) {
    SaveDialogOptions options;
    options.default_name = std::string("qorda-diagnostics.zip");
    options.filter_name = std::string("ZIP Archive");
    options.filter_extensions.push_back(std::string("zip"));
    auto chosen = co_await await_save_dialog(*app, std::move(options));
    if (!chosen) co_return std::unexpected(chosen.error());
    if (!*chosen) co_return false;
    auto log_dir = paths::resolve_app_log_dir();
    if (!log_dir) co_return std::unexpected(log_dir.error());
    // A named work item: g++ 12 destroys a lambda temporary in a co_await expression twice.
    auto work = [target = std::move(**chosen), text = std::move(diagnostics_info),
                 dir = std::move(*log_dir)] { return diagnostics::write_diagnostics_zip(target, text, dir); };
    auto written = co_await run_blocking(app->runtime(), std::move(work));
    if (!written) co_return std::unexpected(written.error());
    if (!*written) co_return std::unexpected(written->error());
    co_return true;
}

// The task keeps `app` (and so the runtime it resumes on) alive while the command runs.
Awaitable<TerminalCommandOutput> run_terminal_command(std::shared_ptr<AppHandle> app, std::string command) {
    auto work = [command = std::move(command)] { return terminal::run_terminal_command_blocking(command); };
    auto ran = co_await run_on_own_thread(std::move(work));
    (void)app;
    if (!ran) co_return std::unexpected(ran.error());
    co_return std::move(*ran);
}

Awaitable<void> clear_local_data(Pool pool) {
    {
        auto connection = pool->acquire();
        if (!connection) co_return std::unexpected(connection.error().message);
        auto transaction = (*connection)->begin();
        if (!transaction) co_return std::unexpected(transaction.error().message);
        for (std::string_view table : kClearedTables) {
            // A failed delete drops the transaction, which rolls every earlier delete back.
            if (auto deleted = transaction->connection().execute_script("DELETE FROM " + std::string(table));
                !deleted)
                co_return std::unexpected(deleted.error().message);
        }
        if (auto committed = transaction->commit(); !committed)
            co_return std::unexpected(committed.error().message);
    }
    // Outside any transaction, on whichever connection the pool lends; the deletes stand either way.
    if (auto vacuum = pool->execute("VACUUM"); !vacuum)
        log::warn(kLogTarget, "VACUUM failed after clearing local data: {}", vacuum.error().message);
    co_return std::expected<void, std::string>{};
}

void add_diagnostics_rows(std::vector<CommandRow>& r) {
    r.push_back(
        async_command("export_diagnostics", export_diagnostics, app(), arg<std::string>("diagnosticsInfo")));
    r.push_back(main_window_only(
        async_command("run_terminal_command", run_terminal_command, app(), arg<std::string>("command"))));
    r.push_back(async_command("clear_local_data", clear_local_data, database()));
}

}  // namespace qorda::commands
