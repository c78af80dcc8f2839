// The application's command table: one row per command whose body exists, with its path and its
// arguments in the order they are read. A name that is not here is answered "Command X not found".
#include "commands/dispatcher.hpp"
#include "commands/storage_commands.hpp"
#include "json/records.hpp"
#include "system/gpu.hpp"

namespace qorda::commands {
namespace {

std::expected<std::vector<GpuAdapterInfo>, std::string> list_gpus() {
    std::vector<GpuAdapterInfo> out;
    for (const gpu::GpuAdapterInfo& a : gpu::list_gpus()) out.push_back({a.name, a.vendor, a.device, a.device_type, a.backend});
    return out;
}

std::vector<CommandRow> rows() {
    std::vector<CommandRow> r;
    // Desktop and device queries.
    r.push_back(sync_command("list_gpus", list_gpus));
    // Files kept for the front end.
    r.push_back(sync_command("storage_exists_many", storage_exists_many, app(), arg<std::vector<std::string>>("paths")));
    r.push_back(sync_command("storage_upload_data", storage_upload_data, app(), arg<StorageUploadArgs>("args")));
    r.push_back(sync_command("storage_get_download_url", storage_get_download_url, app(), arg<std::string>("path")));
    return r;
}

}  // namespace

const CommandTable& app_command_table() {
    static const CommandTable table(rows());
    return table;
}

}  // namespace qorda::commands
