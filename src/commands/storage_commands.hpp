// The commands over the page's private file store, the "storage" directory of the data directory.
#pragma once

#include "commands/app_handle.hpp"
#include "json/records/desktop.hpp"

#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace qorda::commands {

std::expected<std::vector<bool>, std::string> storage_exists_many(std::shared_ptr<AppHandle> app,
                                                                  std::vector<std::string> paths);
std::expected<void, std::string> storage_upload_data(std::shared_ptr<AppHandle> app, StorageUploadArgs args);
std::expected<std::string, std::string> storage_get_download_url(std::shared_ptr<AppHandle> app, std::string path);

}  // namespace qorda::commands
