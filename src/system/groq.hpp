// Groq: the start-up warm-up of the default client's connection, the transcription upload with its
// hedged second attempt and single rate-limit retry, the model list, and the small helpers of the
// upload (retry hint, 16-bit sample extraction, the chunked body stream and its one-shot instant).
//
// The base URL is "https://api.groq.com", or QORDA_GROQ_BASE_URL when that is set.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "records/services.hpp"
#include "system/http_client.hpp"

namespace qorda::groq {

[[nodiscard]] std::string groq_base_url();

// HEAD <base>/ through the default client; logs "[prewarm] groq TLS warmed in {}ms" or
// "[prewarm] groq warmup failed: {}" under desktop_lib::app. Blocks until the answer.
void prewarm_groq_connection();

// ---- upload helpers -----------------------------------------------------------------------------

// The wait in seconds from a rate-limit message ("... try again in 7.66s ..." gives 7.66,
// "1m2.5s" 62.5, "250ms" nothing).
[[nodiscard]] std::optional<double> parse_retry_after_hint(std::string_view text);

// The first channel's little-endian 16-bit sample of every whole frame of `stride` (>= 2) bytes.
[[nodiscard]] std::vector<std::int16_t> extract_first_channel_pcm16(std::string_view bytes,
                                                                    std::size_t stride);

// A one-shot channel: the sender puts at most one value; the receiver finds it, or finds the
// channel closed when the sender was dropped unused.
template <class T>
struct OneShotShared {
    std::mutex m;
    std::optional<T> value;
    bool closed = false;
};
template <class T>
class OneShotSender {
public:
    explicit OneShotSender(std::shared_ptr<OneShotShared<T>> s) : s_(std::move(s)) {}
    OneShotSender(OneShotSender&&) noexcept = default;
    OneShotSender& operator=(OneShotSender&&) noexcept = default;
    ~OneShotSender() { close(); }
    void send(T v) {
        if (!s_) return;
        std::lock_guard lock(s_->m);
        if (!s_->closed) s_->value = std::move(v);
        s_->closed = true;
        s_.reset();
    }
    void close() {
        if (!s_) return;
        std::lock_guard lock(s_->m);
        s_->closed = true;
        s_.reset();
    }

private:
    std::shared_ptr<OneShotShared<T>> s_;
};
template <class T>
class OneShotReceiver {
public:
    explicit OneShotReceiver(std::shared_ptr<OneShotShared<T>> s) : s_(std::move(s)) {}
    // The value once sent; nothing while not sent or when the channel closed without one.
    [[nodiscard]] std::optional<T> try_take() {
        std::lock_guard lock(s_->m);
        return s_->value;
    }
    [[nodiscard]] bool closed() {
        std::lock_guard lock(s_->m);
        return s_->closed;
    }

private:
    std::shared_ptr<OneShotShared<T>> s_;
};
template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> one_shot() {
    auto s = std::make_shared<OneShotShared<T>>();
    return {OneShotSender<T>(s), OneShotReceiver<T>(s)};
}

inline constexpr std::size_t kUploadChunkBytes = 65536;

// The streamed body of one upload attempt: pieces of at most 64 KiB in order; asked again after the
// last piece it sends the current instant through its one-shot sender, releases the body and ends.
class UploadChunkStream {
public:
    UploadChunkStream(std::string body, OneShotSender<http::Instant> sender);
    // The next piece, or nothing at the end (for ever after).
    std::optional<std::string> next();

private:
    std::string body_;
    std::size_t total_;
    std::size_t offset_ = 0;
    bool finished_ = false;
    OneShotSender<http::Instant> sender_;
};

[[nodiscard]] UploadChunkStream stream_upload_chunks(std::string body, OneShotSender<http::Instant> sender);

struct DataFrame {
    std::string bytes;
};
struct EndOfBody {};
struct NotReady {};
using BodyFrame = std::variant<DataFrame, EndOfBody, NotReady>;

// The streaming body's poll: a piece becomes a data frame, the stream's end the end of the body.
[[nodiscard]] BodyFrame poll_upload_body_frame(UploadChunkStream& stream);

// ---- transcription ------------------------------------------------------------------------------

struct TranscriptionArgs {
    std::string api_key;
    std::string model;
    std::string audio_base64;
    std::uint32_t sample_rate = 0;
    std::optional<std::string> prompt;
    std::optional<std::string> language;
};

// What a test may change; the defaults are the program's.
struct UploadTuning {
    std::chrono::milliseconds hedge_after{
        5000};                      // the cold attempt starts when the warm one has no outcome by then
    double retry_cap_seconds = 30;  // a rate-limit hint above this is not waited for
    double retry_pad_seconds = 0.5;
    std::function<void(std::chrono::milliseconds)> sleep;  // default: the calling thread sleeps
    std::shared_ptr<http::Client> warm;                    // default: http::default_client()
    std::shared_ptr<http::Client> cold;                    // default: http::cold_client()
    std::string base_url;                                  // default: groq_base_url()
};

// The multipart body of one command (parts file, model, language, prompt) and its Content-Type.
struct MultipartBody {
    std::string bytes;
    std::string content_type;
};
[[nodiscard]] MultipartBody build_multipart_body(std::string_view ogg, std::string_view model,
                                                 std::optional<std::string_view> language,
                                                 std::optional<std::string_view> prompt,
                                                 std::string_view boundary);

// Decodes, encodes as Ogg Opus, uploads with hedging and the single retry, and answers the text with
// the phase timings; failures are the "[STT-nn] ..." texts. Blocks the calling thread.
[[nodiscard]] std::expected<GroqTranscriptionTiming, std::string> groq_stt_with_timing(
    const TranscriptionArgs& args, UploadTuning tuning = {});

// The ids of <base>/openai/v1/models through the default client.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> fetch_groq_models(
    const std::string& api_key, std::shared_ptr<http::Client> client = nullptr, std::string base_url = {});

}  // namespace qorda::groq
