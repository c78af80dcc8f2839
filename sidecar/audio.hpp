// Audio for the recogniser: little-endian float32 chunks at a session's rate become 16 kHz signed
// 16-bit samples. Whole multiples of 16 kHz are reduced by averaging groups (the page's own
// decimation); other rates are interpolated linearly. Both keep their state between chunks, so a
// recording cut into chunks anywhere gives the samples of the whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace qorda::sidecar {

inline constexpr std::uint32_t kRecogniserRate = 16000;
inline constexpr std::uint32_t kMinSampleRate = 8000;
inline constexpr std::uint32_t kMaxSampleRate = 192000;

// Samples in [-1, 1] (clamped; NaN counts as silence) as signed 16-bit: negatives × 32768, others × 32767.
[[nodiscard]] std::int16_t to_pcm16(float sample);

// The float32 little-endian samples of `bytes`; its size must be a multiple of 4.
[[nodiscard]] std::vector<float> decode_f32le(std::string_view bytes);

class Resampler {
public:
    explicit Resampler(std::uint32_t input_rate);
    // Appends to `out` the 16 kHz samples that `in` completes.
    void feed(std::span<const float> in, std::vector<std::int16_t>& out);
    // The samples still owed at the end of the input.
    void finish(std::vector<std::int16_t>& out);

private:
    std::uint32_t rate_;
    std::uint32_t group_ = 0;  // the whole ratio when there is one
    // Averaging: the partial group carried to the next chunk.
    double sum_ = 0;
    std::uint32_t in_group_ = 0;
    // Interpolation: input samples seen, outputs made, and the last input sample.
    std::uint64_t consumed_ = 0;
    std::uint64_t produced_ = 0;
    float last_ = 0;
};

}  // namespace qorda::sidecar
