// Saving, naming and deleting the recordings of the history.
#include "system/transcription_audio.hpp"

#include "utils/paths.hpp"
#include "utils/text.hpp"

#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace qorda::system {
namespace {

// Maps a transcription id to a WAV path in the managed directory, writes samples there and deletes
// recordings on request. Saving validates its input, resolves the path (which also creates the
// directory), writes the file and reports its path and duration. Deleting takes a caller's path
// rather than an id, so the same containment test runs twice: on the text, then on the folders as
// the file system resolves them. No state is kept between calls, and failures come back as IoError
// values.
const IoError kOutside{IoErrorKind::PermissionDenied,
                       "Refusing to delete audio outside of managed directory"};

// The components of a logical path: '/' and '\\' both separate, "." and empty ones dropped.
std::vector<std::string_view> components(std::string_view path) {
    // The parts are views into `path`, so its characters must outlive the result. ".." is kept,
    // because path_is_inside has to see it.
    std::vector<std::string_view> out;
    std::size_t start = 0;
    // Runs one step past the end so that the last part is flushed too: "/a//./b" gives "a" and
    // "b".
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/' || path[i] == '\\') {
            const std::string_view part = path.substr(start, i - start);
            if (!part.empty() && part != ".") out.push_back(part);
            start = i + 1;
        }
    }
    return out;
}

// realpath(3) of an existing path; the errno on failure.
std::expected<std::filesystem::path, int> real_path(const std::filesystem::path& p) {
    // With a null buffer realpath allocates the result, which is why it is freed below once
    // copied.
    char* resolved = ::realpath(p.c_str(), nullptr);
    if (resolved == nullptr) return std::unexpected(errno);
    std::filesystem::path out(resolved);
    std::free(resolved);
    return out;
}

}  // namespace

std::expected<std::filesystem::path, IoError> resolve_transcription_audio_dir() {
    auto data = paths::app_data_dir();
    if (!data) return std::unexpected(IoError{IoErrorKind::Other, data.error()});
    auto dir = *data / kTranscriptionAudioDirName;
    if (auto made = paths::create_dir_all(dir); !made)
        return std::unexpected(IoError{IoErrorKind::Other, made.error()});
    return dir;
}

std::string transcription_audio_file_name(std::string_view id) {
    std::string name;
    for (const char c : id) {
        // Dots and separators are dropped, so an id cannot name another folder: "a/../b" becomes
        // "ab.wav".
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '_';
        if (keep) name.push_back(c);
    }
    if (name.empty()) name = "transcription";
    return name + ".wav";
}

std::expected<std::filesystem::path, IoError> resolve_transcription_audio_path(std::string_view id) {
    auto dir = resolve_transcription_audio_dir();
    if (!dir) return dir;
    return *dir / transcription_audio_file_name(id);
}

std::int64_t audio_duration_ms(std::size_t sample_count, std::uint32_t sample_rate) {
    // 24000 samples at 16000 Hz give 1.5 * 1000 = 1500 ms. The rate must not be zero;
    // save_transcription_audio refuses that before it calls here.
    const double ms =
        std::round(static_cast<double>(sample_count) / static_cast<double>(sample_rate) * 1000.0);
    // The bound is 2^63, the first double too large for int64_t. Casting it would be undefined, so
    // the result is capped.
    if (ms >= 9.2233720368547758e18) return INT64_MAX;
    return static_cast<std::int64_t>(ms);
}

std::expected<TranscriptionAudioFile, IoError> save_transcription_audio(std::string_view id,
                                                                        std::span<const float> samples,
                                                                        std::uint32_t sample_rate) {
    // Both input checks come before the path is resolved, so a refused call creates no directory.
    if (samples.empty())
        return std::unexpected(IoError{IoErrorKind::InvalidInput, "Cannot persist empty audio buffer"});
    if (sample_rate == 0)
        return std::unexpected(
            IoError{IoErrorKind::InvalidInput, "Audio sample rate must be greater than zero"});
    auto path = resolve_transcription_audio_path(id);
    if (!path) return std::unexpected(path.error());
    if (auto written = wav::write_pcm16_mono(*path, samples, sample_rate); !written)
        return std::unexpected(written.error());
    return TranscriptionAudioFile{path->string(), audio_duration_ms(samples.size(), sample_rate)};
}

bool path_is_inside(std::string_view path, std::string_view dir) {
    const auto p = components(path);
    const auto d = components(dir);
    // An absolute directory only contains absolute paths, and a relative one relative paths.
    const bool p_abs = !path.empty() && (path[0] == '/' || path[0] == '\\');
    const bool d_abs = !dir.empty() && (dir[0] == '/' || dir[0] == '\\');
    // Whole components are compared, not characters: "/d/audio2/x" is not inside "/d/audio".
    if (p_abs != d_abs || p.size() < d.size()) return false;
    for (std::size_t i = 0; i < d.size(); ++i)
        if (p[i] != d[i]) return false;
    // A ".." after the shared prefix could climb back out, as in "/d/audio/../x", so it is refused
    // rather than evaluated.
    for (std::size_t i = d.size(); i < p.size(); ++i)
        if (p[i] == "..") return false;
    return true;
}

std::expected<void, IoError> delete_managed_audio_file(const std::filesystem::path& path) {
    // This also creates the directory when it is missing, so the realpath below has something to
    // resolve.
    auto dir = resolve_transcription_audio_dir();
    if (!dir) return std::unexpected(dir.error());
    if (!path_is_inside(path.string(), dir->string())) return std::unexpected(kOutside);

    // The text says inside; the file system must agree. A symbolic link among the folders below
    // the managed directory could point anywhere, so the folder holding the file is resolved and
    // checked again before anything is removed. The file itself is unlinked, never followed.
    auto real_dir = real_path(*dir);
    if (!real_dir) return std::unexpected(IoError{IoErrorKind::Other, os_error_text(real_dir.error())});
    const std::filesystem::path parent = path.parent_path();
    auto real_parent = real_path(parent.empty() ? std::filesystem::path(".") : parent);
    if (!real_parent) {
        // A missing folder means a missing file, which counts as deleted, just like ENOENT from
        // unlink below.
        if (real_parent.error() == ENOENT || real_parent.error() == ENOTDIR)
            return {};  // nothing there to delete
        return std::unexpected(IoError{IoErrorKind::Other, os_error_text(real_parent.error())});
    }
    if (!path_is_inside(real_parent->string(), real_dir->string())) return std::unexpected(kOutside);
    // Built on the folder that was just checked, so links in the original spelling of the path are
    // not walked again.
    const std::filesystem::path target = *real_parent / path.filename();
    if (::unlink(target.c_str()) != 0) {
        // Saved at once, since later calls may overwrite errno.
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR) return {};
        const IoErrorKind kind =
            (err == EACCES || err == EPERM) ? IoErrorKind::PermissionDenied : IoErrorKind::Other;
        return std::unexpected(IoError{kind, os_error_text(err)});
    }
    return {};
}

}  // namespace qorda::system
