// pocketsphinx adapter: configuration, one utterance per call, and the decoder pool.
#include "recognizer.hpp"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <mutex>

namespace qorda::sidecar {

// Turns 16-bit audio into text through C handles owned by a unique_ptr, and shares loaded decoders
// between calling threads. RecognizerPool::recognize takes an idle Recognizer or loads one, runs
// one utterance on it and puts it back. mutex_ guards the idle list, the busy count and the
// generation, but is not held during loading or recognition. Failures travel back as strings in
// std::expected.
struct Recognizer::Decoder {
    cmd_ln_t* config = nullptr;
    ps_decoder_t* ps = nullptr;
    ~Decoder() {
        if (ps != nullptr) ps_free(ps);
        if (config != nullptr) cmd_ln_free_r(config);
    }
};

std::expected<std::unique_ptr<Recognizer>, std::string> Recognizer::load(const ModelFiles& files) {
    // pocketsphinx logs every step of loading to standard error, which our supervisor reports
    // as warnings; its own errors come back to us as null handles instead.
    static std::once_flag quiet;
    std::call_once(quiet, [] { err_set_logfp(nullptr); });
    auto decoder = std::make_unique<Decoder>();
    // The closing nullptr ends the variadic list; cmd_ln_init reads name and value pairs until it
    // meets one.
    decoder->config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", files.acoustic_model.c_str(), "-lm",
                                  files.language_model.c_str(), "-dict", files.dictionary.c_str(), nullptr);
    if (decoder->config == nullptr) return std::unexpected("the recogniser refused its configuration");
    decoder->ps = ps_init(decoder->config);
    if (decoder->ps == nullptr) return std::unexpected("the recogniser could not load the model");
    std::unique_ptr<Recognizer> recognizer(new Recognizer());
    recognizer->decoder_ = std::move(decoder);
    return recognizer;
}

// Defaulted here, where Decoder is complete; in the header unique_ptr could not delete it.
Recognizer::~Recognizer() = default;

std::expected<std::string, std::string> Recognizer::recognize(std::span<const std::int16_t> samples) {
    ps_decoder_t* ps = decoder_->ps;
    if (ps_start_utt(ps) < 0) return std::unexpected("the recogniser could not start an utterance");
    constexpr std::size_t kBlock = 4096;
    // 10000 samples go in as blocks of 4096, 4096 and 1808; empty audio skips the loop.
    for (std::size_t at = 0; at < samples.size(); at += kBlock) {
        const std::size_t n = std::min(kBlock, samples.size() - at);
        if (ps_process_raw(ps, samples.data() + at, n, FALSE, FALSE) < 0) {
            // The utterance is closed on failure too, since the pool lends this decoder out again.
            ps_end_utt(ps);
            return std::unexpected("the recogniser failed on the audio");
        }
    }
    if (ps_end_utt(ps) < 0) return std::unexpected("the recogniser could not end the utterance");
    int32 score = 0;
    // The text belongs to the decoder, so it is copied; null becomes an empty string.
    const char* hyp = ps_get_hyp(ps, &score);
    return std::string(hyp != nullptr ? hyp : "");
}

std::expected<std::string, std::string> RecognizerPool::recognize(const ModelFiles& files,
                                                                  std::uint64_t generation,
                                                                  std::span<const std::int16_t> samples) {
    std::unique_ptr<Recognizer> recognizer;
    {
        std::unique_lock lock(mutex_);
        if (generation != generation_) {
            idle_.clear();
            generation_ = generation;
        }
        idle_changed_.wait(lock, [&] { return !idle_.empty() || busy_ < max_; });
        if (!idle_.empty()) {
            recognizer = std::move(idle_.back());
            idle_.pop_back();
        }
        // Counted before loading, so callers that load at the same time stay within max_.
        ++busy_;
    }
    auto give_back = [&](std::unique_ptr<Recognizer> r) {
        std::lock_guard lock(mutex_);
        --busy_;
        if (r && generation == generation_) idle_.push_back(std::move(r));
        // A slot is free even when r is null or dropped, so one waiter is woken either way.
        idle_changed_.notify_one();
    };
    if (!recognizer) {
        auto loaded = Recognizer::load(files);
        if (!loaded) {
            give_back(nullptr);
            return std::unexpected(loaded.error());
        }
        recognizer = std::move(*loaded);
    }
    auto text = recognizer->recognize(samples);
    give_back(std::move(recognizer));
    return text;
}

}  // namespace qorda::sidecar
