// The local transcription commands and the command that ties a page-started process to our
// lifetime.
#pragma once

// clang-format off
#include <utility>  // first: Boost 1.74's awaitable.hpp uses std::exchange without including it
// clang-format on

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "commands/app_handle.hpp"
#include "commands/dispatcher.hpp"
#include "json/records/services.hpp"

namespace qorda::commands {

boost::asio::awaitable<std::expected<LocalTranscriptionStatus, std::string>>
local_transcription_ensure_started(std::shared_ptr<AppHandle> app, std::string mode);
boost::asio::awaitable<std::expected<void, std::string>> local_transcription_stop(
    std::shared_ptr<AppHandle> app, std::string mode);
std::expected<LocalTranscriptionStatus, std::string> local_transcription_status(std::string mode);
std::expected<void, std::string> tie_process_to_app_lifetime(std::uint32_t pid);

void add_local_transcription_rows(std::vector<CommandRow>& rows);

}  // namespace qorda::commands
