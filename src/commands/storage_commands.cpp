// The page's private file store, the "storage" directory of the data directory: thin bodies over
// the storage helpers of the utilities.
#include "commands/families.hpp"
#include "records/desktop.hpp"
#include "utils/paths.hpp"
#include "utils/storage.hpp"

namespace qorda::commands {

std::expected<std::vector<bool>, std::string> storage_exists_many(std::shared_ptr<AppHandle>,
                                                                  std::vector<std::string> paths) {
    auto root = paths::resolve_storage_root();
    if (!root) return std::unexpected(root.error());
    return storage::check_storage_paths_exist(*root, paths);
}

std::expected<void, std::string> storage_upload_data(std::shared_ptr<AppHandle>, StorageUploadArgs args) {
    auto root = paths::resolve_storage_root();
    if (!root) return std::unexpected(root.error());
    std::string_view bytes(reinterpret_cast<const char*>(args.data.data()), args.data.size());
    return storage::write_storage_file(*root, args.path, bytes);
}

std::expected<std::string, std::string> storage_get_download_url(std::shared_ptr<AppHandle>, std::string path) {
    auto root = paths::resolve_storage_root();
    if (!root) return std::unexpected(root.error());
    return storage::read_storage_file_as_data_url(*root, path);
}

void add_storage_rows(std::vector<CommandRow>& r) {
    r.push_back(sync_command("storage_exists_many", storage_exists_many, app(), arg<std::vector<std::string>>("paths")));
    r.push_back(sync_command("storage_upload_data", storage_upload_data, app(), arg<StorageUploadArgs>("args")));
    r.push_back(sync_command("storage_get_download_url", storage_get_download_url, app(), arg<std::string>("path")));
}

}  // namespace qorda::commands
