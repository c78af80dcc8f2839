// Command bodies over src/system/local_transcription and the kill-on-close watchdog. Starts and
// stops block (a start waits up to about 32 s for the server), so they run on the blocking pool.
// clang-format off
#include <utility>  // first: Boost 1.74's awaitable.hpp uses std::exchange without including it
// clang-format on

#include "commands/blocking.hpp"
#include "commands/families.hpp"
#include "platform/kill_on_close.hpp"
#include "records/services.hpp"
#include "system/local_transcription.hpp"
#include "utils/log.hpp"

namespace qorda::commands {

namespace lt = qorda::local_transcription;

boost::asio::awaitable<std::expected<LocalTranscriptionStatus, std::string>>
local_transcription_ensure_started(std::shared_ptr<AppHandle> app, std::string mode) {
    auto parsed = lt::parse_local_transcription_mode(mode);
    if (!parsed) co_return std::unexpected(parsed.error());
    auto answer = co_await run_blocking(app->runtime(),
                                        [m = *parsed] { return lt::local_transcription_ensure_started(m); });
    if (!answer) co_return std::unexpected(answer.error());
    co_return std::move(*answer);
}

boost::asio::awaitable<std::expected<void, std::string>> local_transcription_stop(
    std::shared_ptr<AppHandle> app, std::string mode) {
    auto parsed = lt::parse_local_transcription_mode(mode);
    if (!parsed) co_return std::unexpected(parsed.error());
    auto answer =
        co_await run_blocking(app->runtime(), [m = *parsed] { return lt::local_transcription_stop(m); });
    if (!answer) co_return std::unexpected(answer.error());
    co_return *answer;
}

std::expected<LocalTranscriptionStatus, std::string> local_transcription_status(std::string mode) {
    auto parsed = lt::parse_local_transcription_mode(mode);
    if (!parsed) return std::unexpected(parsed.error());
    return lt::local_transcription_status(*parsed);
}

std::expected<void, std::string> tie_process_to_app_lifetime(std::uint32_t pid) {
    // Only what we started (directly or through a child) may be tied: killing it with us is then
    // ours to decide. Any other id is ignored.
    if (!platform::is_own_descendant(static_cast<pid_t>(pid))) {
        log::warn("desktop_lib::platform::linux::kill_on_close",
                  "tie_process_to_app_lifetime: process {} is not a descendant of this program; ignored",
                  pid);
        return {};
    }
    platform::assign_to_kill_on_close_job(pid);
    return {};
}

void add_local_transcription_rows(std::vector<CommandRow>& r) {
    r.push_back(async_command("local_transcription_ensure_started", local_transcription_ensure_started, app(),
                              arg<std::string>("mode")));
    r.push_back(
        async_command("local_transcription_stop", local_transcription_stop, app(), arg<std::string>("mode")));
    r.push_back(
        sync_command("local_transcription_status", local_transcription_status, arg<std::string>("mode")));
    r.push_back(
        sync_command("tie_process_to_app_lifetime", tie_process_to_app_lifetime, arg<std::uint32_t>("pid")));
}

}  // namespace qorda::commands
