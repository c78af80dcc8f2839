// Session audio: float32 to 16-bit, and the resampler that feeds the recogniser 16 kHz.
#include "audio.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

using namespace qorda::sidecar;

namespace {

// Runs a signal through a Resampler in pieces of a given size and returns the 16-bit samples at 16
// kHz. The tests compare them with worked values and with the result of feeding the signal whole,
// since the cuts between feed calls must not show in the output. finish comes once, after the last
// piece. The chunk size must be above zero, or the loop would not advance.
std::vector<std::int16_t> resample(std::uint32_t rate, const std::vector<float>& in, std::size_t chunk) {
    Resampler r(rate);
    std::vector<std::int16_t> out;
    for (std::size_t at = 0; at < in.size(); at += chunk)
        r.feed(std::span<const float>(in).subspan(at, std::min(chunk, in.size() - at)), out);
    r.finish(out);
    return out;
}

}  // namespace

// Positive samples scale by 32767 and negative ones by 32768, with the fraction cut off: 0.5 gives
// 16383.5 and so 16383, -0.5 gives -16384. NaN becomes silence.
TEST(SidecarAudio, FloatToPcm16ClampsAndScalesBySign) {
    struct Case {
        float in;
        std::int16_t out;
    };
    for (const auto& [in, out] :
         {Case{1.5f, 32767}, Case{-1.5f, -32768}, Case{1.0f, 32767}, Case{-1.0f, -32768}, Case{0.5f, 16383},
          Case{-0.5f, -16384}, Case{0.0f, 0}, Case{std::numeric_limits<float>::quiet_NaN(), 0}})
        EXPECT_EQ(to_pcm16(in), out) << in;
}

TEST(SidecarAudio, LittleEndianFloatsAreDecoded) {
    const float samples[] = {0.25f, -1.0f};
    std::string bytes(sizeof samples, '\0');
    std::memcpy(bytes.data(), samples, sizeof samples);
    EXPECT_EQ(decode_f32le(bytes), (std::vector<float>{0.25f, -1.0f}));
}

TEST(SidecarAudio, WholeMultiplesAverageGroupsAcrossChunks) {
    // 48 kHz: means of three; five samples give one, the incomplete group is dropped.
    EXPECT_EQ(resample(48000, {0.3f, 0.6f, 0.9f, 1.0f, 1.0f}, 5),
              (std::vector<std::int16_t>{to_pcm16(0.6f)}));
    std::vector<float> ramp(4800);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i % 97) / 97.0f - 0.5f;
    const auto whole = resample(48000, ramp, ramp.size());
    EXPECT_EQ(whole.size(), 1600u);
    // None of these sizes is a multiple of three, so groups of three are split between feed calls.
    for (const std::size_t chunk : {1u, 4u, 7u, 1000u})
        EXPECT_EQ(resample(48000, ramp, chunk), whole) << chunk;
    // 16 kHz passes through unchanged.
    EXPECT_EQ(resample(16000, {0.5f, -0.5f}, 1), (std::vector<std::int16_t>{16383, -16384}));
}

TEST(SidecarAudio, OtherRatesInterpolateTheSameInAnyChunking) {
    std::vector<float> ramp(441);
    std::iota(ramp.begin(), ramp.end(), 0.0f);
    for (float& s : ramp) s = s / 441.0f;
    const auto whole = resample(44100, ramp, ramp.size());
    EXPECT_EQ(whole.size(), 160u) << "441 samples at 44.1 kHz are 160 at 16 kHz";
    for (const std::size_t chunk : {1u, 3u, 100u}) EXPECT_EQ(resample(44100, ramp, chunk), whole) << chunk;
    // Output 1 stands at input position 2.75625: between samples 2 and 3.
    EXPECT_EQ(whole[1], to_pcm16(2.75625f / 441.0f));
    // 8 kHz is stretched: each input sample gives two outputs.
    EXPECT_EQ(resample(8000, {0.0f, 0.5f}, 1), (std::vector<std::int16_t>{0, to_pcm16(0.25f), 16383, 16383}));
}
