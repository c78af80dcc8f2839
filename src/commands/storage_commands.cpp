// The page's private file store, the "storage" directory of the data directory, the recordings the
// page sends as raw PCM (stored on the blocking pool), and the enterprise target file: thin bodies over
// the utilities and the recordings subsystem.
#include "commands/blocking.hpp"
#include "commands/families.hpp"
#include "records/desktop.hpp"
#include "records/transcription.hpp"
#include "system/transcription_audio.hpp"
#include "utils/atomic_file.hpp"
#include "utils/log.hpp"
#include "utils/paths.hpp"
#include "utils/storage.hpp"
#include "utils/text.hpp"

#include <sys/stat.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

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

std::expected<std::string, std::string> storage_get_download_url(std::shared_ptr<AppHandle>,
                                                                 std::string path) {
    auto root = paths::resolve_storage_root();
    if (!root) return std::unexpected(root.error());
    return storage::read_storage_file_as_data_url(*root, path);
}

namespace {

constexpr std::string_view kCommandsTarget = "desktop_lib::commands";

// A header value as text: visible ASCII, space and tab only.
bool is_header_text(std::string_view value) {
    for (char c : value) {
        const auto b = static_cast<unsigned char>(c);
        if (b != '\t' && (b < 0x20 || b > 0x7E)) return false;
    }
    return true;
}

std::optional<std::uint32_t> parse_sample_rate(std::string_view value) {
    if (!is_header_text(value)) return std::nullopt;
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    if (value.empty()) return std::nullopt;
    std::uint32_t rate = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), rate);
    if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
    return rate;
}

std::expected<TranscriptionAudioSnapshot, std::string> store_pcm16(const RawRequest& request) {
    const std::string* id = request.header("x-transcription-id");
    if (id == nullptr || !is_header_text(*id))
        return std::unexpected(std::string("Missing x-transcription-id header"));
    const std::string* rate_text = request.header("x-sample-rate");
    std::optional<std::uint32_t> rate = rate_text ? parse_sample_rate(*rate_text) : std::nullopt;
    if (!rate) return std::unexpected(std::string("Missing or invalid x-sample-rate header"));
    if (*rate == 0) return std::unexpected(std::string("Audio sample rate must be greater than zero"));
    if (request.kind != BodyKind::Raw) return std::unexpected(std::string("Expected a raw PCM audio body"));
    const std::string& body = request.body;
    if (body.size() < 2 || body.size() % 2 != 0)
        return std::unexpected(std::string("PCM payload length must be a positive multiple of 2"));

    std::vector<float> samples(body.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto lo = static_cast<std::uint8_t>(body[2 * i]);
        const auto hi = static_cast<std::uint8_t>(body[2 * i + 1]);
        const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
        samples[i] = static_cast<float>(value) / 32767.0f;
    }
    auto saved = system::save_transcription_audio(*id, samples, *rate);
    if (!saved) return std::unexpected(std::move(saved.error().text));
    return TranscriptionAudioSnapshot{std::move(saved->file_path), saved->duration_ms};
}

}  // namespace

// The file's write and flush wait on the disk (now and then a tenth of a second): on the blocking pool,
// the main loop meanwhile goes on serving the page's other calls.
boost::asio::awaitable<std::expected<TranscriptionAudioSnapshot, std::string>>
store_transcription_audio_pcm16(std::shared_ptr<AppHandle> app, RawRequest request) {
    auto work = [request = std::move(request)] { return store_pcm16(request); };
    auto done = co_await run_blocking(app->runtime(), std::move(work));
    if (!done) co_return std::unexpected(done.error());
    co_return std::move(*done);
}

std::expected<std::vector<std::optional<std::string>>, std::string> read_enterprise_target(
    std::shared_ptr<AppHandle>) {
    auto dir = paths::app_data_dir();
    if (!dir) return std::unexpected(dir.error());
    const std::filesystem::path path = *dir / "enterprise.json";
    log::info(kCommandsTarget, "Reading enterprise target from {}", path.string());
    std::vector<std::optional<std::string>> answer;
    answer.emplace_back(path.string());
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {  // no metadata (a missing file included): no target
        answer.emplace_back(std::nullopt);
        return answer;
    }
    auto bytes = read_whole_file(path);
    if (!bytes) return std::unexpected(bytes.error());
    auto text = decode_text_file(*bytes);
    if (!text) return std::unexpected("Failed to decode enterprise.json: " + text.error());
    answer.emplace_back(std::move(*text));
    return answer;
}

void add_storage_rows(std::vector<CommandRow>& r) {
    r.push_back(sync_command("storage_exists_many", storage_exists_many, app(),
                             arg<std::vector<std::string>>("paths")));
    r.push_back(
        sync_command("storage_upload_data", storage_upload_data, app(), arg<StorageUploadArgs>("args")));
    r.push_back(
        async_command("store_transcription_audio_pcm16", store_transcription_audio_pcm16, app(), raw()));
    r.push_back(sync_command("read_enterprise_target", read_enterprise_target, app()));
    r.push_back(
        sync_command("storage_get_download_url", storage_get_download_url, app(), arg<std::string>("path")));
}

}  // namespace qorda::commands
