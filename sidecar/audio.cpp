// Conversion and resampling of session audio (see audio.hpp).
#include "audio.hpp"

#include <bit>
#include <cmath>
#include <cstring>

namespace qorda::sidecar {

std::int16_t to_pcm16(float sample) {
    if (std::isnan(sample)) return 0;
    const float s = sample < -1.0f ? -1.0f : (sample > 1.0f ? 1.0f : sample);
    return static_cast<std::int16_t>(s < 0 ? s * 32768.0f : s * 32767.0f);
}

std::vector<float> decode_f32le(std::string_view bytes) {
    static_assert(std::endian::native == std::endian::little, "the wire format is the machine's");
    std::vector<float> samples(bytes.size() / 4);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    return samples;
}

Resampler::Resampler(std::uint32_t input_rate) : rate_(input_rate) {
    if (rate_ % kRecogniserRate == 0) group_ = rate_ / kRecogniserRate;
}

void Resampler::feed(std::span<const float> in, std::vector<std::int16_t>& out) {
    if (group_ != 0) {
        for (const float s : in) {
            sum_ += std::isnan(s) ? 0.0 : s;
            if (++in_group_ == group_) {
                out.push_back(to_pcm16(static_cast<float>(sum_ / group_)));
                sum_ = 0;
                in_group_ = 0;
            }
        }
        return;
    }
    // Output i stands at input position i × rate / 16000; it needs the samples at floor and floor + 1.
    const std::uint64_t end = consumed_ + in.size();
    auto at = [&](std::uint64_t index) { return index < consumed_ ? last_ : in[index - consumed_]; };
    for (;;) {
        const std::uint64_t scaled = produced_ * rate_;
        const std::uint64_t k = scaled / kRecogniserRate;
        if (k + 1 >= end) break;
        const double f = static_cast<double>(scaled % kRecogniserRate) / kRecogniserRate;
        out.push_back(to_pcm16(static_cast<float>(at(k) * (1.0 - f) + at(k + 1) * f)));
        ++produced_;
    }
    if (!in.empty()) last_ = in.back();
    consumed_ = end;
}

void Resampler::finish(std::vector<std::int16_t>& out) {
    if (group_ != 0) return;  // a trailing incomplete group is dropped
    // The outputs whose position lies on the last sample: there is no next one to blend with.
    const std::uint64_t wanted = consumed_ * kRecogniserRate / rate_;
    while (produced_ < wanted) {
        out.push_back(to_pcm16(last_));
        ++produced_;
    }
}

}  // namespace qorda::sidecar
