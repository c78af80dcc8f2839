// The dictation history: create, page through newest first, update and read back, count, delete
// with its recording; load a recording back as samples and export one entry as a zip archive.
#include "commands/blocking.hpp"
#include "commands/families.hpp"
#include "commands/save_dialog.hpp"
#include "commands/stored_data.hpp"
#include "db/transcription_queries.hpp"
#include "system/recordings.hpp"
#include "system/transcription_audio.hpp"
#include "utils/log.hpp"
#include "utils/wav.hpp"

namespace qorda::commands {
namespace {

constexpr std::string_view kLogTarget = "desktop_lib::commands";

// The blocking half of `transcription_delete`: each recording removed through the containment
// test; a failure is logged and the work goes on.
std::vector<std::string> delete_transcription_audio_file(
    const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::vector<std::string> ids;
    for (const auto& [id, path] : pairs) {
        if (auto removed = system::delete_managed_audio_file(path); !removed)
            log::error(kLogTarget, "Failed to delete audio file for transcription {}: {}", id,
                       removed.error().text);
        ids.push_back(id);
    }
    return ids;
}

}  // namespace

Awaitable<Transcription> transcription_create(Transcription transcription, Pool pool) {
    co_return written_answer(db::insert_transcription(*pool, transcription), std::move(transcription));
}

Awaitable<std::vector<Transcription>> transcription_list(std::optional<std::uint32_t> limit,
                                                         std::optional<std::uint32_t> offset, Pool pool) {
    co_return sql_answer(db::list_transcriptions(*pool, limit.value_or(20), offset.value_or(0)));
}

Awaitable<Transcription> transcription_update(Transcription transcription, Pool pool) {
    if (auto done = db::update_transcription(*pool, transcription); !done)
        co_return std::unexpected(done.error().message);
    co_return sql_answer(db::get_transcription(*pool, transcription.id));
}

Awaitable<std::int64_t> transcription_count(Pool pool) {
    co_return sql_answer(db::count_transcriptions(*pool));
}

// The recording goes first, then the row: a row left behind by a failed delete has only a missing
// file, and a repeat finishes the job.
Awaitable<void> transcription_delete(std::shared_ptr<AppHandle> app, std::string id, Pool pool) {
    auto path = db::get_transcription_audio_path(*pool, id);
    if (!path) co_return std::unexpected(path.error().message);
    if (*path && **path) {
        std::vector<std::pair<std::string, std::string>> pairs{{id, ***path}};
        auto work = [pairs = std::move(pairs)] { return delete_transcription_audio_file(pairs); };
        auto removed = co_await run_blocking(app->runtime(), std::move(work));
        if (!removed) co_return std::unexpected(removed.error());
    }
    co_return sql_answer(db::delete_transcription_row(*pool, id));
}

// The recording's samples for the page, mixed down to mono, decoded on the blocking pool. Only a
// file inside the managed folder is opened, by its stored path and by its real path.
Awaitable<RecordedAudio> transcription_audio_load(std::shared_ptr<AppHandle> app, std::string id, Pool pool) {
    auto path = db::get_transcription_audio_path(*pool, id);
    if (!path) co_return std::unexpected(path.error().message);
    if (!*path || !**path)
        co_return std::unexpected(std::string("No audio snapshot available for this transcription"));
    auto dir = system::resolve_transcription_audio_dir();
    if (!dir) co_return std::unexpected(dir.error().text);
    const std::filesystem::path file(***path);
    if (!system::path_is_inside(file.native(), dir->native()))
        co_return std::unexpected(std::string("Audio snapshot path is outside the managed directory"));
    auto work = [file, d = *dir]() -> std::expected<RecordedAudio, std::string> {
        auto inside = recordings::real_path_inside(file, d);
        if (!inside) return std::unexpected(inside.error());
        if (!*inside)
            return std::unexpected(std::string("Audio snapshot path is outside the managed directory"));
        auto decoded = wav::load_wav_samples(file);
        if (!decoded) return std::unexpected(decoded.error().text);
        return RecordedAudio{std::move(decoded->samples), decoded->sample_rate};
    };
    auto loaded = co_await run_blocking(app->runtime(), std::move(work));
    if (!loaded) co_return std::unexpected(loaded.error());
    co_return std::move(*loaded);
}

// The entry is read once, before the dialog opens; the recording only after the user has chosen.
Awaitable<bool> export_transcription(std::shared_ptr<AppHandle> app, std::string id, Pool pool) {
    auto files = db::get_transcription_files(*pool, id);
    if (!files) co_return std::unexpected(files.error().message);
    if (!*files) co_return std::unexpected(std::string("Transcription not found"));
    SaveDialogOptions options;
    options.default_name = recordings::export_file_name(id);
    options.filter_name = std::string("ZIP Archive");
    options.filter_extensions.push_back(std::string("zip"));
    auto chosen = co_await await_save_dialog(*app, std::move(options));
    if (!chosen) co_return std::unexpected(chosen.error());
    if (!*chosen) co_return false;
    auto dir = system::resolve_transcription_audio_dir();
    if (!dir) co_return std::unexpected(dir.error().text);
    // A named work item: g++ 12 destroys a lambda temporary in a co_await expression twice.
    auto work = [target = **chosen, f = std::move(**files), d = *dir] {
        return recordings::write_transcription_export_zip(target, f.transcript, f.raw_transcript,
                                                          f.audio_path, d);
    };
    auto written = co_await run_blocking(app->runtime(), std::move(work));
    if (!written) co_return std::unexpected(written.error());
    if (!*written) co_return std::unexpected(written->error());
    co_return true;
}

void add_transcriptions_rows(std::vector<CommandRow>& r) {
    r.push_back(async_command("transcription_create", transcription_create,
                              arg<Transcription>("transcription"), database()));
    r.push_back(async_command("transcription_list", transcription_list,
                              arg<std::optional<std::uint32_t>>("limit"),
                              arg<std::optional<std::uint32_t>>("offset"), database()));
    r.push_back(async_command("transcription_update", transcription_update,
                              arg<Transcription>("transcription"), database()));
    r.push_back(async_command("transcription_count", transcription_count, database()));
    r.push_back(async_command("transcription_audio_load", transcription_audio_load, app(),
                              arg<std::string>("id"), database()));
    r.push_back(async_command("export_transcription", export_transcription, app(), arg<std::string>("id"),
                              database()));
    r.push_back(async_command("transcription_delete", transcription_delete, app(), arg<std::string>("id"),
                              database()));
}

}  // namespace qorda::commands
