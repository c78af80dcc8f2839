// RIFF WAVE files: the writer of the program's recordings (16-bit PCM, mono, a 44-byte header)
// and a reader of the integer, float and extensible forms, from a file or from memory. The error
// texts are the ones the page shows, so they are part of the contract.
#pragma once

#include "utils/io_error.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <vector>

namespace qorda::wav {

enum class SampleKind { Int, Float };

// The format chunk after its checks; `kind` is resolved through the extensible form.
struct Format {
    SampleKind kind = SampleKind::Int;
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint32_t byte_rate = 0;
    std::uint16_t block_align = 0;
    std::uint16_t bits_per_sample = 0;
    // Bytes one sample occupies in the data: block align / channels.
    [[nodiscard]] std::uint32_t sample_bytes() const { return block_align / channels; }
};

// A WAV file held in memory: its format and its (checked) data chunk.
struct View {
    Format format;
    std::span<const std::uint8_t> data;
};

// Samples mixed down to mono, with the file's rate and channel count.
struct DecodedAudio {
    std::vector<float> samples;
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
};

inline constexpr std::size_t kHeaderBytes = 44;

// One float sample as a stored 16-bit value: clamped to -1..1, times 32767, rounded half away
// from zero; NaN is 0.
[[nodiscard]] std::int16_t pcm16_from_float(float sample);

// The 44-byte header of a mono 16-bit file holding `sample_count` samples.
[[nodiscard]] std::array<std::uint8_t, kHeaderBytes> pcm16_mono_header(std::uint32_t sample_rate,
                                                                       std::uint32_t sample_count);

// Writes the samples as a mono 16-bit file, replacing `path` atomically: a failed or interrupted
// write leaves an existing file as it was. Errors: InvalidInput when the samples do not fit a WAV
// file; Other with the file system's text.
[[nodiscard]] std::expected<void, IoError> write_pcm16_mono(const std::filesystem::path& path,
                                                            std::span<const float> samples,
                                                            std::uint32_t sample_rate);

// Reads a file through an 8 KiB buffer and mixes it down to mono: 16-bit integers divided by
// 32767 (clamped), 32-bit floats as they are (non-finite samples skipped).
[[nodiscard]] std::expected<DecodedAudio, IoError> load_wav_samples(const std::filesystem::path& path);

// The same from bytes in memory.
[[nodiscard]] std::expected<DecodedAudio, IoError> decode_wav(std::span<const std::uint8_t> bytes);

// The header and data chunk of a file in memory, checked as the reader checks them, without
// converting the samples (the feedback clips are played in their own format).
[[nodiscard]] std::expected<View, IoError> parse_wav(std::span<const std::uint8_t> bytes);

}  // namespace qorda::wav
