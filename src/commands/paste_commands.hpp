// The paste command: text into the focused application through the clipboard.
#pragma once

#include "commands/app_handle.hpp"

// Boost 1.74's awaitable.hpp uses std::exchange without including <utility>.
#include <utility>

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace qorda::commands {

boost::asio::awaitable<std::expected<void, std::string>> paste(std::shared_ptr<AppHandle> app, std::string text,
                                                               std::optional<std::string> keybind);

}  // namespace qorda::commands
