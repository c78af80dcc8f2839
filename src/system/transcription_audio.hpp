// The recordings kept with the history: one WAV file per transcription in the managed directory
// "transcription-audio" under the data directory, named after the transcription's id, and the
// guarded delete that never reaches outside that directory.
#pragma once

#include "utils/io_error.hpp"
#include "utils/wav.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace qorda::system {

inline constexpr std::string_view kTranscriptionAudioDirName = "transcription-audio";

// Where a saved recording went and how long it is.
struct TranscriptionAudioFile {
    std::string file_path;
    std::int64_t duration_ms = 0;
};

// The data directory + "transcription-audio", created with its parents.
[[nodiscard]] std::expected<std::filesystem::path, IoError> resolve_transcription_audio_dir();

// The id reduced to ASCII letters, digits, '-' and '_' ("transcription" when nothing is left) + ".wav".
[[nodiscard]] std::string transcription_audio_file_name(std::string_view id);

// The id's file in the managed directory (the file is not created).
[[nodiscard]] std::expected<std::filesystem::path, IoError> resolve_transcription_audio_path(
    std::string_view id);

// Stores the samples as the id's recording (16-bit mono PCM), replacing an earlier one
// atomically. Errors: "Cannot persist empty audio buffer" and "Audio sample rate must be greater
// than zero" (InvalidInput, checked in this order), else the directory's or the file system's.
[[nodiscard]] std::expected<TranscriptionAudioFile, IoError> save_transcription_audio(
    std::string_view id, std::span<const float> samples, std::uint32_t sample_rate);

// The duration of `sample_count` samples at `sample_rate`, in whole milliseconds (half away from zero).
[[nodiscard]] std::int64_t audio_duration_ms(std::size_t sample_count, std::uint32_t sample_rate);

// Deletes a recording when `path` lies inside the managed directory, both as written and once
// symbolic links are resolved; a missing file counts as deleted. Error outside: PermissionDenied
// "Refusing to delete audio outside of managed directory".
[[nodiscard]] std::expected<void, IoError> delete_managed_audio_file(const std::filesystem::path& path);

// The textual containment test of the delete, exposed for its tests: after dropping "." components
// and empty ones ('/' and '\\' both separate), `path` starts with every component of `dir` and no
// remaining component is "..".
[[nodiscard]] bool path_is_inside(std::string_view path, std::string_view dir);

}  // namespace qorda::system
