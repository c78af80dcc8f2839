// Reading the history's recordings: the real-path check that guards every read of a stored path,
// and the single-entry export archive. The lexical containment test and the removal live with the
// recordings themselves (system/transcription_audio.hpp).
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qorda::recordings {

// Inside lexically (system::path_is_inside), and the file's real path (links resolved) is inside the folder's
// real path. The error is the operating system's text when the file cannot be resolved (a missing file);
// false when it resolves outside.
[[nodiscard]] std::expected<bool, std::string> real_path_inside(const std::filesystem::path& file,
                                                                const std::filesystem::path& dir);

// "qorda-" + the longest leading part of the id that fits in 8 bytes of UTF-8 without cutting a
// character + ".zip".
[[nodiscard]] std::string export_file_name(std::string_view id);

// Writes the archive "processed.txt", "raw.txt" (when `raw` is present and not empty) and
// "audio.wav" (when `audio_path` is inside `dir` and the file exists) to `target`, Deflate, dated
// 1980-01-01 00:00:00. The archive goes to a temporary file beside the target that replaces it only
// when complete, so a failed export never leaves a half archive or clobbers an existing file.
// Texts: "Failed to create file: <cause>", "Failed to read audio: <cause>", or the archive
// writer's or the system's text.
[[nodiscard]] std::expected<void, std::string> write_transcription_export_zip(
    const std::filesystem::path& target, std::string_view transcript, const std::optional<std::string>& raw,
    const std::optional<std::string>& audio_path, const std::filesystem::path& dir);

}  // namespace qorda::recordings
