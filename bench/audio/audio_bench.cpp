// The microphone path and the recordings' files.
//
// Capture: one second of 48 kHz stereo float input, in the 10 ms blocks a sound server hands over,
// through the recorder's capture step (loudest channel to mono, 12 level bands at most every 48 ms,
// a chunk at most every 100 ms, the kept samples), with the level and chunk payloads written as
// the events' JSON as the program does. The clock advances with the input, so levels and chunks
// come at their real pace. Reported: CPU time per second of input ("cpu_ms_per_s").
//
// WAV: 60 s of speech (pocketsphinx-testdata's goforward.raw, 16 kHz, repeated) written as the
// program writes a recording (16-bit mono from floats) and read back to floats, ours against sox
// on the same data (its process start and file I/O included, which is what a shell-out would
// cost). The ratios of interest are sox's time over ours (goal: at least 1.0).
#include "platform/audio/recorder.hpp"
#include "records/desktop.hpp"
#include "utils/wav.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using namespace qorda;
namespace audio = qorda::platform::audio;

constexpr const char* kSpeech = "/usr/share/pocketsphinx/test/data/goforward.raw";
constexpr std::uint32_t kWavRate = 16000;
constexpr std::size_t kWavSamples = kWavRate * 60;

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void BM_CapturePath48kStereo(benchmark::State& state) {
    constexpr std::size_t kRate = 48000, kFrames = kRate / 100;  // 10 ms blocks
    std::vector<float> block(kFrames * 2);
    std::size_t frame = 0;
    double cpu = 0, input_seconds = 0;
    std::size_t written = 0;
    for (auto _ : state) {
        auto now = std::chrono::steady_clock::time_point{};
        audio::MonotonicClock clock = [&now] { return now; };
        audio::CaptureContext context;
        context.channels = 2;
        context.samples = std::make_shared<audio::SamplesBuffer>();
        context.meter = std::make_shared<audio::LevelMeter>(
            [&](std::vector<float> levels) {
                written +=
                    json::serialize_recording_level_payload(RecordingLevelPayload{std::move(levels)}).size();
            },
            clock);
        context.forwarder = std::make_shared<audio::ChunkForwarder>(
            [&](std::vector<float> samples) {
                written += json::serialize_audio_chunk_payload(AudioChunkPayload{std::move(samples)}).size();
            },
            clock);
        const double start = cpu_seconds();
        for (std::size_t b = 0; b < 100; ++b) {
            for (std::size_t i = 0; i < kFrames; ++i, ++frame) {
                const float t = static_cast<float>(frame) / kRate;
                block[2 * i] = 0.3f * std::sin(2 * 3.14159265f * 220 * t);
                block[2 * i + 1] = 0.5f * std::sin(2 * 3.14159265f * 330 * t);
            }
            audio::handle_input_samples(context, audio::InputBlock(std::span<const float>(block)));
            now += std::chrono::milliseconds(10);
        }
        cpu += cpu_seconds() - start;
        input_seconds += 1.0;
        if (context.samples->samples.size() != kRate) state.SkipWithError("samples lost");
    }
    benchmark::DoNotOptimize(written);
    state.counters["cpu_ms_per_s"] = cpu * 1000.0 / input_seconds;
}

const std::vector<float>& speech() {
    static const std::vector<float> samples = [] {
        std::ifstream in(kSpeech, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        std::vector<std::int16_t> one(bytes.size() / 2);
        std::memcpy(one.data(), bytes.data(), one.size() * 2);
        std::vector<float> out;
        out.reserve(kWavSamples);
        while (!one.empty() && out.size() < kWavSamples)
            out.push_back(one[out.size() % one.size()] / 32768.0f);
        return out;
    }();
    return samples;
}

std::filesystem::path scratch(const char* name) { return std::filesystem::temp_directory_path() / name; }

// The same samples as sox reads them: raw float32.
const std::filesystem::path& speech_f32() {
    static const std::filesystem::path path = [] {
        auto p = scratch("qorda-audio-bench.f32");
        std::ofstream f(p, std::ios::binary);
        f.write(reinterpret_cast<const char*>(speech().data()),
                static_cast<std::streamsize>(speech().size() * 4));
        return p;
    }();
    return path;
}

void BM_WavWrite60s_Ours(benchmark::State& state) {
    const auto out = scratch("qorda-audio-bench-ours.wav");
    for (auto _ : state)
        if (!wav::write_pcm16_mono(out, speech(), kWavRate)) state.SkipWithError("write failed");
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(out));
    std::filesystem::remove(out);
}

void BM_WavWrite60s_Sox(benchmark::State& state) {
    const auto out = scratch("qorda-audio-bench-sox.wav");
    const std::string cmd = "sox -t raw -r 16000 -e float -b 32 -c 1 " + speech_f32().string() +
                            " -b 16 -e signed " + out.string();
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("sox failed");
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(out));
    std::filesystem::remove(out);
}

// Both readers read the same file, written by ours.
const std::filesystem::path& speech_wav() {
    static const std::filesystem::path path = [] {
        auto p = scratch("qorda-audio-bench-in.wav");
        if (!wav::write_pcm16_mono(p, speech(), kWavRate)) std::abort();
        return p;
    }();
    return path;
}

void BM_WavRead60s_Ours(benchmark::State& state) {
    for (auto _ : state) {
        auto decoded = wav::load_wav_samples(speech_wav());
        if (!decoded || decoded->samples.size() != kWavSamples) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(decoded);
    }
}

void BM_WavRead60s_Sox(benchmark::State& state) {
    const auto out = scratch("qorda-audio-bench-read.f32");
    const std::string cmd = "sox " + speech_wav().string() + " -t raw -e float -b 32 " + out.string();
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("sox failed");
    if (std::filesystem::file_size(out) != kWavSamples * 4)
        state.SkipWithError("sox read a different length");
    std::filesystem::remove(out);
}

BENCHMARK(BM_CapturePath48kStereo)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WavWrite60s_Ours)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WavWrite60s_Sox)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WavRead60s_Ours)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WavRead60s_Sox)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
