// Parse and write of two realistic payloads, ours against nlohmann-json: an "audio_chunk" event of
// 4,800 samples (100 ms at 48 kHz) and a 50-row transcription list.
#include <benchmark/benchmark.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "records/all.hpp"

namespace {

using namespace qorda;

std::vector<float> samples() {
    std::vector<float> s(4800);
    for (std::size_t i = 0; i < s.size(); ++i) {
        s[i] =
            0.6f * std::sin(static_cast<float>(i) * 0.0523f) + 0.01f * std::cos(static_cast<float>(i) * 1.7f);
    }
    return s;
}

std::vector<Transcription> rows() {
    std::vector<Transcription> list;
    for (int i = 0; i < 50; ++i) {
        Transcription t;
        t.id = "7f1c2a9e-4b1d-4c6e-9a55-" + std::to_string(100000000000 + i);
        t.transcript =
            "Let's meet on Thursday at ten to go over the \"quarterly\" numbers; I'll bring the draft.\n";
        t.timestamp = 1733900000000 + i * 60000;
        t.audio = TranscriptionAudioSnapshot{
            "/home/user/.local/share/com.qorda.desktop/transcription-audio/" + t.id + ".wav", 4200 + i};
        t.model_size = "whisper-large-v3-turbo";
        t.inference_device = "API • Groq";
        t.raw_transcript = t.transcript;
        t.sanitized_transcript = t.transcript;
        t.transcription_prompt = "Vocabulary: Qorda, Rarova";
        t.post_process_prompt = "Clean up the transcript and keep the speaker's voice.";
        t.transcription_api_key_id = "key-1";
        t.post_process_api_key_id = "key-2";
        t.transcription_mode = "api";
        t.post_process_mode = "api";
        t.post_process_device = "API • Groq";
        t.transcription_duration_ms = 420 + i;
        t.postprocess_duration_ms = 800 + i;
        if (i % 5 == 0)
            t.warnings = std::vector<std::string>{"Post-processing fell back to the raw transcript"};
        list.push_back(std::move(t));
    }
    return list;
}

nlohmann::json to_nlohmann(const Transcription& t) {
    nlohmann::json j;
    j["id"] = t.id;
    j["transcript"] = t.transcript;
    j["timestamp"] = t.timestamp;
    if (t.audio) j["audio"] = {{"filePath", t.audio->file_path}, {"durationMs", t.audio->duration_ms}};
    const auto opt = [&](const char* k, const std::optional<std::string>& v) {
        if (v) j[k] = *v;
    };
    opt("modelSize", t.model_size);
    opt("inferenceDevice", t.inference_device);
    opt("rawTranscript", t.raw_transcript);
    opt("sanitizedTranscript", t.sanitized_transcript);
    opt("transcriptionPrompt", t.transcription_prompt);
    opt("postProcessPrompt", t.post_process_prompt);
    opt("transcriptionApiKeyId", t.transcription_api_key_id);
    opt("postProcessApiKeyId", t.post_process_api_key_id);
    opt("transcriptionMode", t.transcription_mode);
    opt("postProcessMode", t.post_process_mode);
    opt("postProcessDevice", t.post_process_device);
    if (t.transcription_duration_ms) j["transcriptionDurationMs"] = *t.transcription_duration_ms;
    if (t.postprocess_duration_ms) j["postprocessDurationMs"] = *t.postprocess_duration_ms;
    if (t.warnings) j["warnings"] = *t.warnings;
    opt("remoteStatus", t.remote_status);
    opt("remoteDeviceId", t.remote_device_id);
    return j;
}

void BM_AudioChunkWrite_Ours(benchmark::State& state) {
    AudioChunkPayload p{samples()};
    for (auto _ : state) benchmark::DoNotOptimize(json::to_json(p));
}
void BM_AudioChunkWrite_Nlohmann(benchmark::State& state) {
    auto s = samples();
    for (auto _ : state) {
        nlohmann::json j;
        j["samples"] = s;
        benchmark::DoNotOptimize(j.dump());
    }
}
void BM_AudioChunkParse_Ours(benchmark::State& state) {
    std::string text = json::to_json(AudioChunkPayload{samples()});
    for (auto _ : state) benchmark::DoNotOptimize(json::read_text<AudioChunkPayload>(text));
}
void BM_AudioChunkParse_Nlohmann(benchmark::State& state) {
    std::string text = json::to_json(AudioChunkPayload{samples()});
    for (auto _ : state) {
        auto j = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(j["samples"].get<std::vector<float>>());
    }
}
void BM_TranscriptionListWrite_Ours(benchmark::State& state) {
    auto list = rows();
    for (auto _ : state) benchmark::DoNotOptimize(json::to_json(list));
}
void BM_TranscriptionListWrite_Nlohmann(benchmark::State& state) {
    auto list = rows();
    for (auto _ : state) {
        nlohmann::json j = nlohmann::json::array();
        for (const auto& t : list) j.push_back(to_nlohmann(t));
        benchmark::DoNotOptimize(j.dump());
    }
}
void BM_TranscriptionListParse_Ours(benchmark::State& state) {
    std::string text = json::to_json(rows());
    for (auto _ : state) benchmark::DoNotOptimize(json::read_text<std::vector<Transcription>>(text));
}
void BM_TranscriptionListParse_Nlohmann(benchmark::State& state) {
    std::string text = json::to_json(rows());
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
}

BENCHMARK(BM_AudioChunkWrite_Ours);
BENCHMARK(BM_AudioChunkWrite_Nlohmann);
BENCHMARK(BM_AudioChunkParse_Ours);
BENCHMARK(BM_AudioChunkParse_Nlohmann);
BENCHMARK(BM_TranscriptionListWrite_Ours);
BENCHMARK(BM_TranscriptionListWrite_Nlohmann);
BENCHMARK(BM_TranscriptionListParse_Ours);
BENCHMARK(BM_TranscriptionListParse_Nlohmann);

}  // namespace

BENCHMARK_MAIN();
