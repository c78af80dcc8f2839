// The real-path check and the export archive (built in memory, then written whole through the
// atomic file writer).
#include "system/recordings.hpp"

#include <fmt/format.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "system/transcription_audio.hpp"
#include "system/zip_archive.hpp"
#include "utils/atomic_file.hpp"
#include "utils/text.hpp"

namespace qorda::recordings {
namespace {

// The archive's bytes, entries in the order of the export.
std::expected<std::string, std::string> build_archive(std::string_view transcript,
                                                      const std::optional<std::string>& raw,
                                                      const std::optional<std::string>& audio) {
    std::vector<zip::Entry> entries;
    entries.push_back({"processed.txt", transcript, std::nullopt});
    if (raw && !raw->empty()) entries.push_back({"raw.txt", *raw, std::nullopt});
    if (audio) entries.push_back({"audio.wav", *audio, std::nullopt});
    return zip::build_archive(entries);
}

}  // namespace

std::expected<bool, std::string> real_path_inside(const std::filesystem::path& file,
                                                  const std::filesystem::path& dir) {
    if (!system::path_is_inside(file.native(), dir.native())) return false;
    std::unique_ptr<char, decltype(&std::free)> real_file(::realpath(file.c_str(), nullptr), &std::free);
    if (!real_file) return std::unexpected(os_error_text(errno));
    std::unique_ptr<char, decltype(&std::free)> real_dir(::realpath(dir.c_str(), nullptr), &std::free);
    if (!real_dir) return std::unexpected(os_error_text(errno));
    const std::string_view f(real_file.get()), d(real_dir.get());
    return f.size() > d.size() && f.starts_with(d) && (d == "/" || f[d.size()] == '/');
}

std::string export_file_name(std::string_view id) {
    std::size_t cut = std::min<std::size_t>(id.size(), 8);
    // Back off to a character boundary: never end inside a UTF-8 sequence.
    while (cut > 0 && cut < id.size() && (static_cast<unsigned char>(id[cut]) & 0xC0) == 0x80) --cut;
    return "qorda-" + std::string(id.substr(0, cut)) + ".zip";
}

std::expected<void, std::string> write_transcription_export_zip(const std::filesystem::path& target,
                                                                std::string_view transcript,
                                                                const std::optional<std::string>& raw,
                                                                const std::optional<std::string>& audio_path,
                                                                const std::filesystem::path& dir) {
    // The temporary file is made first, so a place that cannot be written is reported before
    // anything else is read; the archive replaces the target only once it is whole on disk. An
    // export is an ordinary document of the user: 0666 before the umask.
    auto out = AtomicFileWriter::create(target, 0666);
    if (!out) return std::unexpected("Failed to create file: " + out.error());

    std::optional<std::string> audio;
    if (audio_path) {
        const std::filesystem::path file(*audio_path);
        auto inside = real_path_inside(file, dir);
        // A missing file or one that resolves outside the folder is left out without a word.
        if (inside && *inside) {
            auto bytes = read_whole_file(file);
            if (!bytes) return std::unexpected("Failed to read audio: " + bytes.error());
            audio = std::move(*bytes);
        }
    }
    auto archive = build_archive(transcript, raw, audio);
    if (!archive) return std::unexpected(archive.error());
    if (auto written = out->write(*archive); !written) return written;
    if (auto committed = out->commit(); !committed) return committed;
    return {};
}

}  // namespace qorda::recordings
