// The desktop queries: the focused application, its text field, the screen context and the
// selection (blocking reads on the runtime's pool, two of them bounded by 2 s), the keyboard's
// language and the playback volume.
#include "commands/blocking.hpp"
#include "commands/desktop_commands.hpp"
#include "commands/dispatcher.hpp"
#include "platform/accessibility.hpp"
#include "platform/app_info.hpp"
#include "platform/keyboard_language.hpp"
#include "platform/system_volume.hpp"

#include <chrono>

namespace qorda::commands {
namespace {
constexpr std::chrono::seconds kQueryTimeout{2};
}  // namespace

boost::asio::awaitable<std::expected<CurrentAppInfo, std::string>> get_current_app_info(std::shared_ptr<AppHandle> app) {
    auto done = co_await run_blocking_for(app->runtime(), kQueryTimeout, [] { return platform::read_focused_app_info(); });
    if (!done) co_return std::unexpected(std::string("get_current_app_info timed out"));
    if (!*done) co_return std::unexpected(done->error());
    if (!**done) co_return std::unexpected(platform::format_app_info_error((**done).error()));
    co_return std::move(***done);
}

boost::asio::awaitable<std::expected<TextFieldInfo, std::string>> get_text_field_info(std::shared_ptr<AppHandle> app) {
    auto done = co_await run_blocking_for(app->runtime(), kQueryTimeout, [] { return platform::a11y::read_text_field_info(); });
    if (!done) co_return std::unexpected(std::string("get_text_field_info timed out"));
    if (!*done) co_return std::unexpected(done->error());
    co_return std::move(**done);
}

boost::asio::awaitable<std::expected<ScreenContextResult, std::string>> get_screen_context(std::shared_ptr<AppHandle> app) {
    auto done = co_await run_blocking(app->runtime(), [] { return platform::a11y::collect_screen_context(); });
    if (!done) co_return std::unexpected(done.error());
    co_return ScreenContextResult{std::move(*done)};
}

boost::asio::awaitable<std::expected<std::optional<std::string>, std::string>> get_selected_text(
    std::shared_ptr<AppHandle> app) {
    auto done = co_await run_blocking(app->runtime(), [] { return platform::a11y::read_selected_text(); });
    if (!done) co_return std::unexpected(done.error());
    co_return std::move(*done);
}

std::expected<std::string, std::string> get_keyboard_language() { return platform::get_keyboard_language(); }

std::expected<double, std::string> get_system_volume() { return platform::get_system_volume(); }

std::expected<void, std::string> set_system_volume(double volume) { return platform::set_system_volume(volume); }

void add_desktop_query_rows(std::vector<CommandRow>& r) {
    r.push_back(async_command("get_current_app_info", get_current_app_info, app()));
    r.push_back(async_command("get_text_field_info", get_text_field_info, app()));
    r.push_back(async_command("get_screen_context", get_screen_context, app()));
    r.push_back(async_command("get_selected_text", get_selected_text, app()));
    r.push_back(sync_command("get_keyboard_language", get_keyboard_language));
    r.push_back(sync_command("get_system_volume", get_system_volume));
    r.push_back(sync_command("set_system_volume", set_system_volume, arg<double>("volume")));
}

}  // namespace qorda::commands
