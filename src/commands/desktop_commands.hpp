// The desktop query commands.
#pragma once

#include "commands/app_handle.hpp"
#include "json/records/desktop.hpp"

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qorda::commands {

struct CommandRow;

boost::asio::awaitable<std::expected<CurrentAppInfo, std::string>> get_current_app_info(std::shared_ptr<AppHandle> app);
boost::asio::awaitable<std::expected<TextFieldInfo, std::string>> get_text_field_info(std::shared_ptr<AppHandle> app);
boost::asio::awaitable<std::expected<ScreenContextResult, std::string>> get_screen_context(std::shared_ptr<AppHandle> app);
boost::asio::awaitable<std::expected<std::optional<std::string>, std::string>> get_selected_text(
    std::shared_ptr<AppHandle> app);
std::expected<std::string, std::string> get_keyboard_language();
std::expected<double, std::string> get_system_volume();
std::expected<void, std::string> set_system_volume(double volume);

void add_desktop_query_rows(std::vector<CommandRow>& rows);

}  // namespace qorda::commands
