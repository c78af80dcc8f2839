// 60 s of speech (pocketsphinx-testdata's goforward.raw, 16 kHz, repeated) encoded to Ogg Opus at
// 24 kbit/s: our in-memory encoder against the opusenc program on the same samples (its process
// start and file writing included, which is what a shell-out would cost). The ratio of interest is
// opusenc's time over ours (goal: at least 1.0).
#include "system/ogg_opus.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

constexpr const char* kSpeech = "/usr/share/pocketsphinx/test/data/goforward.raw";
constexpr std::size_t kSamples = 16000 * 60;

const std::vector<std::int16_t>& speech() {
    static const std::vector<std::int16_t> samples = [] {
        std::ifstream in(kSpeech, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        std::vector<std::int16_t> one(bytes.size() / 2);
        std::memcpy(one.data(), bytes.data(), one.size() * 2);
        std::vector<std::int16_t> out;
        out.reserve(kSamples);
        while (!one.empty() && out.size() < kSamples) out.push_back(one[out.size() % one.size()]);
        return out;
    }();
    return samples;
}

void BM_OurEncoder60s(benchmark::State& state) {
    const auto& s = speech();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto file = qorda::opus::encode_ogg_opus(s, 16000);
        if (!file) state.SkipWithError(file.error().c_str());
        bytes = file ? file->size() : 0;
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_Opusenc60s(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path();
    const auto raw = dir / "qorda-opus-bench.raw", out = dir / "qorda-opus-bench.opus";
    {
        std::ofstream f(raw, std::ios::binary);
        f.write(reinterpret_cast<const char*>(speech().data()),
                static_cast<std::streamsize>(speech().size() * 2));
    }
    const std::string cmd = "opusenc --quiet --raw --raw-rate 16000 --raw-chan 1 --bitrate 24 " +
                            raw.string() + " " + out.string();
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("opusenc failed");
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(out));
    std::filesystem::remove(raw);
    std::filesystem::remove(out);
}

BENCHMARK(BM_OurEncoder60s)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Opusenc60s)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
