// Parse and write of two realistic payloads, ours against nlohmann-json: an "audio_chunk" event of
// 4,800 samples (100 ms at 48 kHz) and a 50-row transcription list; the stop's answer for a take of
// 3.3 s at 48 kHz (`stop_recording`, 158,400 samples), written whole and after its chunks' text; and a
// 5 MB byte-array upload (`storage_upload_data`'s argument, about 18 MB of text) read with its peak memory.
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "json/record.hpp"
#include "records/all.hpp"

namespace {

using namespace qorda;

// The wave is computed from the index alone, so each run serializes the same numbers. The two
// amplitudes add up to at most 0.61, which keeps values within -1 to 1.
std::vector<float> samples(std::size_t count = 4800) {
    std::vector<float> s(count);
    for (std::size_t i = 0; i < s.size(); ++i) {
        s[i] =
            0.6f * std::sin(static_cast<float>(i) * 0.0523f) + 0.01f * std::cos(static_cast<float>(i) * 1.7f);
    }
    return s;
}

// Fills a list that is identical on every run. The two remote fields stay unset, so the writers
// also meet optionals without a value.
std::vector<Transcription> rows() {
    std::vector<Transcription> list;
    for (int i = 0; i < 50; ++i) {
        Transcription t;
        // Starting the counter at 100000000000 keeps it at 12 digits for all 50 rows, so each id
        // is 24 + 12 = 36 characters long.
        t.id = "7f1c2a9e-4b1d-4c6e-9a55-" + std::to_string(100000000000 + i);
        // The quotation marks and the closing newline must be escaped in JSON, so the writers and
        // parsers cannot treat this text as one plain run.
        t.transcript =
            "Let's meet on Thursday at ten to go over the \"quarterly\" numbers; I'll bring the draft.\n";
        t.timestamp = 1733900000000 + i * 60000;
        t.audio = TranscriptionAudioSnapshot{
            "/home/user/.local/share/com.qorda.desktop/transcription-audio/" + t.id + ".wav", 4200 + i};
        t.model_size = "whisper-large-v3-turbo";
        // The bullet is outside ASCII, which puts a multi-byte UTF-8 sequence into the row.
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
        // True for i = 0, 5, ..., 45, so 10 of the 50 rows carry a warnings array and the other 40
        // leave it unset.
        if (i % 5 == 0)
            t.warnings = std::vector<std::string>{"Post-processing fell back to the raw transcript"};
        list.push_back(std::move(t));
    }
    return list;
}

// Builds the generic tree by hand, one key per field. An unset optional leaves its key out instead
// of storing null.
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
    // Built before the loop, so only the serialization is timed.
    AudioChunkPayload p{samples()};
    for (auto _ : state) benchmark::DoNotOptimize(json::to_json(p));
}
void BM_StopAnswerWrite_Ours(benchmark::State& state) {
    RecordedAudio take{samples(158'400), 48'000};
    for (auto _ : state) benchmark::DoNotOptimize(json::to_json(take));
}
// The same answer when the take's chunks already carried all but its last 1,400 samples (the stop's case).
void BM_StopAnswerAfterChunks_Ours(benchmark::State& state) {
    RecordedAudio take{samples(158'400), 48'000};
    // For 158,400 samples this is 157,000, leaving the last 1,400 to be written inside the timed
    // call.
    const std::size_t carried = take.samples.size() - 1'400;
    const std::string head =
        json::to_json(std::vector<float>(take.samples.begin(), take.samples.begin() + carried));
    // Drops the array's opening and closing brackets, so "[a,b]" becomes "a,b". This text is
    // prepared outside the loop and its cost is not part of the result.
    const std::string items = head.substr(1, head.size() - 2);
    for (auto _ : state) benchmark::DoNotOptimize(json::serialize_recorded_audio_after(items, carried, take));
}
void BM_AudioChunkWrite_Nlohmann(benchmark::State& state) {
    auto s = samples();
    for (auto _ : state) {
        nlohmann::json j;
        // Copying the floats into the tree is timed too. The tree holds them as doubles, so dump()
        // prints the digits a double needs, which is often longer than a float's shortest form.
        j["samples"] = s;
        benchmark::DoNotOptimize(j.dump());
    }
}
void BM_AudioChunkParse_Ours(benchmark::State& state) {
    std::string text = json::to_json(AudioChunkPayload{samples()});
    for (auto _ : state) benchmark::DoNotOptimize(json::read_text<AudioChunkPayload>(text));
}
void BM_AudioChunkParse_Nlohmann(benchmark::State& state) {
    // The input is the text our own writer produces, so both parsers read identical bytes.
    std::string text = json::to_json(AudioChunkPayload{samples()});
    for (auto _ : state) {
        auto j = nlohmann::json::parse(text);
        // Converting to a float vector is part of the timing, because parse() alone ends at a tree
        // of doubles.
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
        // Converting the records to trees happens inside the loop, so the figure covers the whole
        // way from records to text.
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
    // Stops at the generic tree and maps no Transcription records, so compare it with the
    // record-reading case with that in mind.
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
}

// The argument object of a 5 MiB upload, as the page sends it.
const std::string& upload_text() {
    static const std::string text = [] {
        // A fixed seed makes the bytes, and so the text length, the same on every run.
        std::mt19937 random(7);
        StorageUploadArgs args{"pictures/big.png", std::vector<std::uint8_t>(5u << 20)};
        // Keeps the low 8 bits. Evenly spread values average about 2.57 decimal digits, or 3.57
        // characters with the comma, which for 5,242,880 bytes gives roughly 18.7 million
        // characters.
        for (auto& b : args.data) b = static_cast<std::uint8_t>(random());
        // The readers look the record up under the key "args", so it is wrapped in an outer
        // object.
        return "{\"args\":" + json::to_json(args) + "}";
    }();
    return text;
}

// Resident memory in KiB: the peak since the last reset, or now.
long status_kib(const char* field) {
    std::ifstream in("/proc/self/status");
    // The field name must include its colon, as the rest of the line goes straight to stol, which
    // skips the blanks and stops before "kB".
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    // Reached when no line starts with the field, or when the file could not be opened.
    return 0;
}

// Runs `read` once with the peak reset first, and reports how far above the resident memory
// before it the peak went, in MB, beside the time of each iteration.
template <class F>
void upload_case(benchmark::State& state, F read) {
    // Fetched before the loop, so building the text on first use is neither timed nor counted in
    // the peak.
    const std::string& text = upload_text();
    double peak_mb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Writing 5 here makes Linux reset the peak resident size to the current one. The
        // temporary stream closes at the end of this statement, so the reset has happened before
        // the next line takes its baseline.
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = status_kib("VmRSS:");
        state.ResumeTiming();
        read(text);
        state.PauseTiming();
        // The readers free their results before returning, so the high-water mark is read instead
        // of the current size. The largest iteration counts: 30,720 KiB before and 81,920 KiB at
        // the peak give 50.
        peak_mb = std::max(peak_mb, static_cast<double>(status_kib("VmHWM:") - before) / 1024.0);
        state.ResumeTiming();
    }
    state.counters["peak_above_MB"] = peak_mb;
    // Divided by a million, while the peak above is in units of 1024 * 1024 bytes.
    state.counters["text_MB"] = static_cast<double>(text.size()) / 1e6;
}

void BM_ByteArrayUpload5MB_Ours(benchmark::State& state) {
    upload_case(state, [](const std::string& text) {
        auto args = json::ArgumentText("storage_upload_data", text).argument<StorageUploadArgs>("args");
        // 5u << 20 is 5,242,880, the length upload_text() generated. A failed or short read ends
        // the program, so it cannot show up as a fast result.
        if (!args || args->data.size() != (5u << 20)) std::abort();
    });
}
void BM_ByteArrayUpload5MB_OursThroughTree(benchmark::State& state) {
    upload_case(state, [](const std::string& text) {
        // Kept in a named local because the Arguments below holds a pointer to it.
        auto object = json::parse_arguments(text);
        auto args =
            json::argument<StorageUploadArgs>(json::Arguments{"storage_upload_data", &*object}, "args");
        if (!args || args->data.size() != (5u << 20)) std::abort();
    });
}
void BM_ByteArrayUpload5MB_Nlohmann(benchmark::State& state) {
    upload_case(state, [](const std::string& text) {
        auto j = nlohmann::json::parse(text);
        // The tree is still alive while the vector is filled, so the measured peak includes both.
        auto data = j["args"]["data"].get<std::vector<std::uint8_t>>();
        if (data.size() != (5u << 20)) std::abort();
    });
}

BENCHMARK(BM_AudioChunkWrite_Ours);
BENCHMARK(BM_AudioChunkWrite_Nlohmann);
BENCHMARK(BM_StopAnswerWrite_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StopAnswerAfterChunks_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AudioChunkParse_Ours);
BENCHMARK(BM_AudioChunkParse_Nlohmann);
BENCHMARK(BM_TranscriptionListWrite_Ours);
BENCHMARK(BM_TranscriptionListWrite_Nlohmann);
BENCHMARK(BM_TranscriptionListParse_Ours);
BENCHMARK(BM_TranscriptionListParse_Nlohmann);
// The count is fixed at three, so the library does not repeat this slow case until a minimum time
// is reached.
BENCHMARK(BM_ByteArrayUpload5MB_Ours)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ByteArrayUpload5MB_OursThroughTree)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ByteArrayUpload5MB_Nlohmann)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

// Expands to main(), which has to be in the global namespace, hence its place after the unnamed
// one closes.
BENCHMARK_MAIN();
