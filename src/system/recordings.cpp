// The real-path check and the export archive (built in memory, then written whole).
#include "system/recordings.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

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

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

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
    // anything else is read.
    const auto parent = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    std::string temp = (parent / ("." + target.filename().string() + ".XXXXXX")).string();
    Fd out{::mkostemp(temp.data(), O_CLOEXEC)};
    if (out.fd < 0) return std::unexpected("Failed to create file: " + os_error_text(errno));
    auto fail = [&](std::string text) -> std::expected<void, std::string> {
        ::unlink(temp.c_str());
        return std::unexpected(std::move(text));
    };
    // mkostemp makes the file 0600; an export is an ordinary document of the user.
    const mode_t umask_now = ::umask(0);
    ::umask(umask_now);
    if (::fchmod(out.fd, 0666 & ~umask_now) != 0) return fail(os_error_text(errno));

    std::optional<std::string> audio;
    if (audio_path) {
        const std::filesystem::path file(*audio_path);
        auto inside = real_path_inside(file, dir);
        // A missing file or one that resolves outside the folder is left out without a word.
        if (inside && *inside) {
            auto bytes = read_whole_file(file);
            if (!bytes) return fail("Failed to read audio: " + bytes.error());
            audio = std::move(*bytes);
        }
    }
    auto archive = build_archive(transcript, raw, audio);
    if (!archive) return fail(archive.error());
    for (std::string_view rest = *archive; !rest.empty();) {
        const ssize_t n = ::write(out.fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(os_error_text(errno));
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::fsync(out.fd) != 0) return fail(os_error_text(errno));
    const int fd = std::exchange(out.fd, -1);
    if (::close(fd) != 0) return fail(os_error_text(errno));
    if (::rename(temp.c_str(), target.c_str()) != 0) return fail(os_error_text(errno));
    if (Fd d{::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)}; d.fd >= 0) ::fsync(d.fd);
    return {};
}

}  // namespace qorda::recordings
