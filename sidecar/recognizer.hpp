// The recogniser: pocketsphinx over one model folder (acoustic model, language model and
// dictionary). Only this module includes pocketsphinx. A decoder is not thread-safe, so the pool
// lends each one to one caller at a time and loads another (up to a bound) when all are busy.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace qorda::sidecar {

struct ModelFiles {
    std::filesystem::path acoustic_model;  // folder
    std::filesystem::path language_model;
    std::filesystem::path dictionary;
};

class Recognizer {
public:
    [[nodiscard]] static std::expected<std::unique_ptr<Recognizer>, std::string> load(
        const ModelFiles& files);
    ~Recognizer();
    Recognizer(const Recognizer&) = delete;
    Recognizer& operator=(const Recognizer&) = delete;

    // The words heard in one utterance of 16 kHz audio, separated by single spaces.
    [[nodiscard]] std::expected<std::string, std::string> recognize(std::span<const std::int16_t> samples);

private:
    Recognizer() = default;
    struct Decoder;
    std::unique_ptr<Decoder> decoder_;
};

class RecognizerPool {
public:
    explicit RecognizerPool(std::size_t max_decoders) : max_(max_decoders) {}

    // Recognises with a decoder for `files`; `generation` tells model versions apart, so decoders
    // of a deleted or replaced model are never reused.
    [[nodiscard]] std::expected<std::string, std::string> recognize(const ModelFiles& files,
                                                                    std::uint64_t generation,
                                                                    std::span<const std::int16_t> samples);

private:
    std::mutex mutex_;
    std::condition_variable idle_changed_;
    std::size_t max_;
    std::size_t busy_ = 0;
    std::uint64_t generation_ = 0;
    std::vector<std::unique_ptr<Recognizer>> idle_;
};

}  // namespace qorda::sidecar
