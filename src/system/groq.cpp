// Groq transcription, model list and warm-up over the shared HTTP clients.
#include "system/groq.hpp"

#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <random>
#include <thread>

#include "json/value.hpp"
#include "system/ogg_opus.hpp"
#include "utils/base64.hpp"
#include "utils/log.hpp"

namespace qorda::groq {
namespace {

// The connection warm-up logs under this target; transcription logs under kTarget.
constexpr std::string_view kAppTarget = "desktop_lib::app";
constexpr std::string_view kTarget = "desktop_lib::commands";

// Compares against six ASCII characters directly, so the result does not depend on the locale.
// Text that is all whitespace comes back empty, which parse_decimal then rejects.
std::string trim(std::string_view s) {
    auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return std::string(s);
}

// Accepts the text only when the whole of it is one number: "2.5" gives 2.5, while "2.5x" and the
// empty string give nothing.
std::optional<double> parse_decimal(std::string_view s) {
    // std::from_chars does not accept a leading plus sign, so it is taken off first.
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// Wakes a thread that waits for several transfers at once.
struct Signal {
    // Guards count. The number only grows and is never reset, so a waiter compares it with the
    // value it saw earlier and cannot lose a notification that came while it was not waiting.
    std::mutex m;
    std::condition_variable cv;
    std::uint64_t count = 0;
    void notify() {
        {
            std::lock_guard lock(m);
            ++count;
        }
        // Called after the lock is released, so a woken thread does not run straight into a mutex
        // still held here.
        cv.notify_all();
    }
    // Waits until a notification after `seen` or `deadline`; returns the new count.
    std::uint64_t wait(std::uint64_t seen, std::optional<http::Instant> deadline) {
        // The predicate is tested before blocking. With seen = 3 and a change that has already
        // raised count to 4, this returns 4 at once. Without a deadline it blocks until something
        // notifies; after a timeout it returns the unchanged count, so callers must look at the
        // attempts again.
        std::unique_lock lock(m);
        if (deadline)
            cv.wait_until(lock, *deadline, [&] { return count != seen; });
        else
            cv.wait(lock, [&] { return count != seen; });
        return count;
    }
    std::uint64_t seen() {
        std::lock_guard lock(m);
        return count;
    }
};

// One request on its way. After Upload::start either start_error or transfer is set, never both,
// and poll relies on this: it tests start_error first and then dereferences transfer unchecked.
struct Attempt {
    std::optional<http::Transfer> transfer;
    std::optional<http::Error> start_error;
    std::optional<OneShotReceiver<http::Instant>> upload_done;

    // The outcome when there is one.
    std::optional<std::expected<http::ResponseHead, http::Error>> poll() {
        if (start_error) return std::unexpected(*start_error);
        return transfer->poll_head();
    }
};

// What the warm, cold and retry attempts have in common. The strings are held by reference, so
// they must outlive each call of start; the signal is shared, because the change callbacks keep
// their own share of it.
struct Upload {
    const std::string& url;
    const std::string& body;
    const std::string& api_key;
    const std::string& content_type;
    std::shared_ptr<Signal> signal;

    Attempt start(http::Client& client) const {
        auto [tx, rx] = one_shot<http::Instant>();
        // The body is copied into a stream of its own for this attempt, so two attempts can send
        // at the same time and a later retry still finds the full body. The stream is move-only,
        // since its sender is; holding it through a shared_ptr keeps the body_source lambda
        // copyable.
        auto stream = std::make_shared<UploadChunkStream>(stream_upload_chunks(body, std::move(tx)));
        http::Request r;
        r.method = "POST";
        r.url = url;
        r.headers = {{"Authorization", "Bearer " + api_key}, {"Content-Type", content_type}};
        // The length is known in advance although the body is handed over in pieces; it must equal
        // the sum of the pieces the stream yields.
        r.body_length = body.size();
        r.body_source = [stream]() -> std::optional<std::string> {
            // A data frame is passed on and anything else ends the body. The stream's end is also
            // the moment at which it sends the upload instant to upload_done.
            BodyFrame f = poll_upload_body_frame(*stream);
            if (auto* d = std::get_if<DataFrame>(&f)) return std::move(d->bytes);
            return std::nullopt;
        };
        Attempt a;
        a.upload_done.emplace(std::move(rx));
        auto t = client.start(std::move(r));
        if (!t) {
            // A failed start is kept as this attempt's outcome rather than returned separately, so
            // the waiting loops treat it like an error that arrives later.
            a.start_error = t.error();
            return a;
        }
        // The callback owns a share of the signal, so it may run even after the command has
        // returned. Callers read the count and poll only after start returns, so a head that came
        // before this registration is found by their first poll.
        t->on_change([s = signal] { s->notify(); });
        a.transfer.emplace(std::move(*t));
        return a;
    }
};

// The whole attempt is kept with the head, because the body is still to be read from its transfer
// and the upload instant from its receiver.
struct Winner {
    Attempt attempt;
    http::ResponseHead head;
};

// Joins the error and its causes with arrows for the log: text "a" with causes "b" and "c" gives
// "a → b → c". The caller of the command gets the shorter stt14_text instead.
std::string cause_chain(const http::Error& e) {
    std::string out = e.text;
    for (const std::string& c : e.causes) out += " \xE2\x86\x92 " + c;
    return out;
}

std::string stt14_text(const http::Error& e) {
    // Tested before the timeout, so an error that counts as both is reported as unreachable.
    if (e.is_connect()) return "[STT-14] Cannot reach Groq";
    if (e.is_timeout()) return "[STT-14] Request timed out";
    return "[STT-14] Network error";
}

// Waits for one attempt alone.
std::expected<http::ResponseHead, http::Error> wait_alone(Attempt& a, Signal& signal) {
    for (;;) {
        // The count is read before polling. If the outcome arrives between poll and wait, the
        // count already differs from seen and the wait returns at once; read after the poll, that
        // change could be missed and the thread would block with no deadline.
        std::uint64_t seen = signal.seen();
        if (auto o = a.poll()) return *o;
        signal.wait(seen, std::nullopt);
    }
}

std::string first_bytes(std::string_view s, std::size_t n) {
    if (s.size() <= n) return std::string(s);
    // Moves back while the first byte to be cut off is a UTF-8 continuation byte, so no character
    // is split. With n = 200 and a two-byte character at bytes 199 and 200, the cut moves to 199
    // and the character is left out whole.
    std::size_t cut = n;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    return std::string(s.substr(0, cut));
}

}  // namespace

std::string groq_base_url() {
    const char* v = std::getenv("QORDA_GROQ_BASE_URL");
    // An empty variable counts as unset. Trailing slashes are then removed, because callers append
    // paths that begin with one; a base URL passed in by a caller does not go through this.
    std::string url = v && *v ? v : "https://api.groq.com";
    while (url.ends_with('/')) url.pop_back();
    return url;
}

void prewarm_groq_connection() {
    const auto start = http::Clock::now();
    // Uses the default client, which is also the default for the warm upload attempt, so that
    // attempt can profit from the open connection. Any HTTP status counts as success, since only
    // the arrival of a head is tested.
    auto r = http::default_client()->start({.method = "HEAD", .url = groq_base_url() + "/"});
    std::expected<http::ResponseHead, http::Error> head = r ? r->wait_head() : std::unexpected(r.error());
    if (head)
        log::info(kAppTarget, "[prewarm] groq TLS warmed in {}ms",
                  http::elapsed_ms(start, http::Clock::now()));
    else
        log::warn(kAppTarget, "[prewarm] groq warmup failed: {}", head.error().describe());
}

// ---- helpers ------------------------------------------------------------------------------------

std::optional<double> parse_retry_after_hint(std::string_view text) {
    constexpr std::string_view phrase = "try again in ";
    std::size_t at = text.find(phrase);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = text.substr(at + phrase.size());
    // The hint ends at the first "s". "250ms" therefore leaves "250m", whose seconds part is
    // empty, and gives nothing rather than 250 minutes.
    std::size_t s = rest.find('s');
    if (s == std::string_view::npos) return std::nullopt;
    std::string segment = trim(rest.substr(0, s));
    // Without an "m" the segment is plain seconds. "2m0.5s" leaves "2m0.5", split into 2 and 0.5,
    // which gives 120.5. A form with hours such as "1h2m3s" fails, because "1h2" is not a number.
    std::size_t m = segment.find('m');
    if (m == std::string::npos) return parse_decimal(segment);
    auto minutes = parse_decimal(trim(std::string_view(segment).substr(0, m)));
    auto seconds = parse_decimal(trim(std::string_view(segment).substr(m + 1)));
    if (!minutes || !seconds) return std::nullopt;
    return *minutes * 60 + *seconds;
}

std::vector<std::int16_t> extract_first_channel_pcm16(std::string_view bytes, std::size_t stride) {
    std::vector<std::int16_t> out;
    out.reserve(bytes.size() / stride);
    // An incomplete last frame is skipped: 10 bytes with stride 4 give two samples, at offsets 0
    // and 4. The stride must be at least 2, since the byte at i + 1 is read too.
    for (std::size_t i = 0; i + stride <= bytes.size(); i += stride) {
        // Going through unsigned char keeps a byte of 0x80 or more from being sign-extended into
        // the other half. Bytes 0x34 0x12 give 0x1234, and 0xFF 0xFF gives -1.
        auto lo = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[i]));
        auto hi = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[i + 1]));
        out.push_back(static_cast<std::int16_t>(lo | (hi << 8)));
    }
    return out;
}

// Members are initialised in the order of their declaration, so body_ already holds the moved text
// when total_ takes its size. Moving body_ above or below total_ in the class would change that.
UploadChunkStream::UploadChunkStream(std::string body, OneShotSender<http::Instant> sender)
    : body_(std::move(body)), total_(body_.size()), sender_(std::move(sender)) {}

std::optional<std::string> UploadChunkStream::next() {
    if (finished_) return std::nullopt;
    // A body of 150,000 bytes yields 65,536, 65,536 and 18,928 bytes, and the fourth call ends the
    // stream. An empty body ends on the first call.
    if (offset_ < total_) {
        std::size_t end = std::min(offset_ + kUploadChunkBytes, total_);
        std::string piece = body_.substr(offset_, end - offset_);
        offset_ = end;
        return piece;
    }
    // Being asked again means the last piece has been taken, so this instant stands for the end of
    // the upload. It is the moment the client asked for more, not an acknowledgement from the
    // server.
    sender_.send(http::Clock::now());
    // Swapping with an empty string gives the memory back, which clear() need not do, so the body
    // is not held while the answer is awaited.
    std::string().swap(body_);
    finished_ = true;
    return std::nullopt;
}

UploadChunkStream stream_upload_chunks(std::string body, OneShotSender<http::Instant> sender) {
    return UploadChunkStream(std::move(body), std::move(sender));
}

BodyFrame poll_upload_body_frame(UploadChunkStream& stream) {
    // The stream has its data in memory, so NotReady is never returned from here.
    if (auto piece = stream.next()) return DataFrame{std::move(*piece)};
    return EndOfBody{};
}

MultipartBody build_multipart_body(std::string_view ogg, std::string_view model,
                                   std::optional<std::string_view> language,
                                   std::optional<std::string_view> prompt, std::string_view boundary) {
    std::string b;
    b.reserve(ogg.size() + 512);
    // Values are appended as they are, without escaping, which the binary audio needs. The
    // boundary must therefore not occur inside any value.
    auto part = [&](std::string_view name, std::string_view value, bool file) {
        b += "--";
        b += boundary;
        b += "\r\nContent-Disposition: form-data; name=\"";
        b += name;
        b += '"';
        if (file) b += "; filename=\"audio.ogg\"\r\nContent-Type: audio/ogg";
        b += "\r\n\r\n";
        b += value;
        b += "\r\n";
    };
    part("file", ogg, true);
    part("model", model, false);
    // A missing language is sent as "en", whereas a missing prompt leaves its part out altogether.
    part("language", language.value_or("en"), false);
    if (prompt) part("prompt", *prompt, false);
    // The closing delimiter has two more dashes after the boundary; the Content-Type below names
    // the boundary without any of these added dashes.
    b += "--";
    b += boundary;
    b += "--\r\n";
    return {std::move(b), "multipart/form-data; boundary=" + std::string(boundary)};
}

// ---- the command --------------------------------------------------------------------------------

std::expected<GroqTranscriptionTiming, std::string> groq_stt_with_timing(const TranscriptionArgs& args,
                                                                         UploadTuning tuning) {
    // tuning is a copy, so the defaults can be filled in here without touching the caller's value.
    if (!tuning.sleep) tuning.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    if (!tuning.warm) tuning.warm = http::default_client();
    if (!tuning.cold) tuning.cold = http::cold_client();
    if (tuning.base_url.empty()) tuning.base_url = groq_base_url();

    const auto command_start = http::Clock::now();
    const auto build_start = http::Clock::now();
    auto bytes = base64::decode(args.audio_base64);
    if (!bytes) {
        log::error(kTarget, "[STT-01] Base64 decode failed: {}", bytes.error());
        return std::unexpected("[STT-01] Failed to decode audio");
    }
    std::string_view even(*bytes);
    // Drops a trailing odd byte: 7 bytes become 6, hence three samples. The stride of 2 below
    // treats the audio as a single channel.
    even = even.substr(0, even.size() & ~std::size_t{1});
    std::vector<std::int16_t> samples = extract_first_channel_pcm16(even, 2);
    // Checked after decoding, so broken base64 is reported as STT-01 even when the rate is wrong
    // too.
    if (args.sample_rate != 48000 && args.sample_rate != 16000) {
        log::error(kTarget, "[STT-02] Unsupported sample rate: {}", args.sample_rate);
        return std::unexpected("[STT-02] Unsupported sample rate: " + std::to_string(args.sample_rate));
    }
    auto ogg = opus::encode_ogg_opus(samples, args.sample_rate);
    if (!ogg) {
        log::error(kTarget, "[STT-03] Opus encode failed: {}", ogg.error());
        return std::unexpected("[STT-03] Audio encoding failed");
    }
    // The encoded size, not that of the raw samples; it has to be taken before ogg is cleared
    // below.
    const std::uint64_t audio_size = ogg->size();
    std::random_device rd;
    // Two 32-bit draws fill 64 bits, which makes it very unlikely that the boundary turns up in
    // the audio bytes.
    const std::uint64_t nonce = (static_cast<std::uint64_t>(rd()) << 32) | rd();
    const std::string boundary = "----QordaBoundary" + std::to_string(nonce);
    std::optional<std::string_view> language, prompt;
    if (args.language) language = *args.language;
    if (args.prompt) prompt = *args.prompt;
    MultipartBody body = build_multipart_body(*ogg, args.model, language, prompt, boundary);
    ogg->clear();
    const std::uint64_t build_ms = http::elapsed_ms(build_start, http::Clock::now());
    // A key that cannot travel in a header is refused here rather than sent.
    if (auto ok = http::check_header("Authorization", args.api_key); !ok) {
        log::error(kTarget, "[STT-20] API key refused before sending: {}", ok.error());
        return std::unexpected("[STT-20] Invalid API key");
    }
    // Taken after encoding and the key check, so neither uses up the time before the hedge nor
    // counts as upload time.
    const auto upload_start = http::Clock::now();

    const std::string url = tuning.base_url + "/openai/v1/audio/transcriptions";
    auto signal = std::make_shared<Signal>();
    Upload upload{url, body.bytes, args.api_key, body.content_type, signal};
    std::mt19937 coin(rd());

    // Hedged upload: the warm attempt, then after `hedge_after` a cold one racing it.
    std::optional<Winner> winner;
    {
        // Lives only in this block. The attempt that wins is moved out into winner; the other is
        // destroyed when the block ends.
        Attempt warm = upload.start(*tuning.warm);
        const auto hedge_at = upload_start + tuning.hedge_after;
        std::optional<std::expected<http::ResponseHead, http::Error>> warm_outcome;
        for (;;) {
            std::uint64_t seen = signal->seen();
            warm_outcome = warm.poll();
            // The outcome is looked at before the clock, so an answer already there at the hedge
            // instant is used and no cold attempt starts.
            if (warm_outcome || http::Clock::now() >= hedge_at) break;
            signal->wait(seen, hedge_at);
        }
        // Any HTTP answer wins here, a 429 or a 500 included; hedging covers transport errors, and
        // the status is judged further down.
        if (warm_outcome && *warm_outcome) {
            winner = Winner{std::move(warm), **warm_outcome};
        } else if (warm_outcome) {
            // An early warm error starts the cold attempt at once instead of waiting for the hedge
            // instant. The error is kept for the log in case the cold attempt fails as well.
            const http::Error warm_error = warm_outcome->error();
            log::warn(kTarget, "[STT-13] warm attempt errored before hedge ({}), trying cold",
                      warm_error.describe());
            Attempt cold = upload.start(*tuning.cold);
            auto cold_outcome = wait_alone(cold, *signal);
            if (!cold_outcome) {
                log::error(kTarget, "[STT-14] both warm and cold attempts failed: warm={} cold={}",
                           warm_error.describe(), cause_chain(cold_outcome.error()));
                return std::unexpected(stt14_text(cold_outcome.error()));
            }
            log::info(kTarget, "[STT-HEDGE] cold attempt won the race");
            winner = Winner{std::move(cold), *cold_outcome};
        } else {
            log::info(kTarget, "[STT-HEDGE] warm >5s, firing cold attempt in parallel");
            Attempt cold = upload.start(*tuning.cold);
            for (;;) {
                std::uint64_t seen = signal->seen();
                // Examined in a random order on every wake-up.
                const bool warm_first = coin() & 1;
                // The second attempt is polled only when the first has no outcome, so at most one
                // of the two is set and a tie goes to whichever the coin chose. An outcome not
                // looked at is not lost: later polls find it.
                std::optional<std::expected<http::ResponseHead, http::Error>> w, c;
                if (warm_first) {
                    w = warm.poll();
                    if (!w) c = cold.poll();
                } else {
                    c = cold.poll();
                    if (!c) w = warm.poll();
                }
                if (w && *w) {
                    winner = Winner{std::move(warm), **w};
                    break;  // the cold attempt is dropped with this scope, which cancels it
                }
                if (c && *c) {
                    log::info(kTarget, "[STT-HEDGE] cold attempt won the race");
                    winner = Winner{std::move(cold), **c};
                    break;
                }
                // One failure does not end the race; the command now depends on the other attempt
                // alone and fails only if that one fails too. The branch for c mirrors this.
                if (w) {
                    auto alone = wait_alone(cold, *signal);
                    if (!alone) {
                        log::error(kTarget, "[STT-15] hedged: warm errored, cold failed: {}",
                                   alone.error().describe());
                        return std::unexpected("[STT-15] Network error");
                    }
                    log::info(kTarget, "[STT-HEDGE] cold attempt won the race");
                    winner = Winner{std::move(cold), *alone};
                    break;
                }
                if (c) {
                    auto alone = wait_alone(warm, *signal);
                    if (!alone) {
                        log::error(kTarget, "[STT-16] hedged: cold errored, warm failed: {}",
                                   alone.error().describe());
                        return std::unexpected("[STT-16] Network error");
                    }
                    winner = Winner{std::move(warm), *alone};
                    break;
                }
                // Reached when neither attempt has an outcome. Both notify the same signal, so a
                // change in either wakes this thread.
                signal->wait(seen, std::nullopt);
            }
        }
    }

    const http::ResponseHead& head = winner->head;
    // When the answer came before the body stream reached its end, there may be no upload instant.
    // The arrival of the head then stands in, which makes the processing time zero.
    const http::Instant upload_done = winner->attempt.upload_done->try_take().value_or(head.head_at);
    const std::uint64_t upload_ms = http::elapsed_ms(upload_start, upload_done);
    const std::uint64_t processing_ms = http::elapsed_ms(upload_done, head.head_at);

    std::uint16_t status = head.status;
    const auto read_start = http::Clock::now();
    auto raw = winner->attempt.transfer->read_body();
    if (!raw) {
        log::error(kTarget, "[STT-13] Failed to read response body: {}", raw.error().describe());
        return std::unexpected("[STT-13] Failed to read response");
    }
    std::string text = http::decode_body_text(*raw, head.header("Content-Type"));
    const std::uint64_t read_ms = http::elapsed_ms(read_start, http::Clock::now());
    // Releases the transfer before a possible retry sleep. head refers into winner and must not be
    // used after this, which is why status was copied out.
    winner.reset();

    bool retried = false;
    if (status == 429) {
        auto hint = parse_retry_after_hint(text);
        if (!hint) {
            log::warn(kTarget, "[STT-22] 429 with no parseable retry-after hint, surfacing failure");
        } else if (*hint > 0 && *hint <= tuning.retry_cap_seconds) {
            // The cap applies to the hint before padding: with the defaults, a hint of 2.5 sleeps
            // 3000 ms and a hint of 30 is still accepted and sleeps 30.5 seconds.
            const auto wait = std::chrono::milliseconds(
                static_cast<std::int64_t>((*hint + tuning.retry_pad_seconds) * 1000));
            log::info(kTarget,
                      "[STT-22-RETRY] 429 on STT; Groq says retry in {}s, sleeping {}ms then retrying once",
                      *hint, wait.count());
            tuning.sleep(wait);
            // Sends the same body again through the warm client, without a hedge. If this attempt
            // fails, status and text keep the first answer, so the caller gets the plain 429
            // error.
            Attempt retry = upload.start(*tuning.warm);
            auto retry_head = wait_alone(retry, *signal);
            if (!retry_head) {
                log::error(kTarget, "[STT-22-RETRY] retry network error: {}", retry_head.error().describe());
            } else {
                auto retry_body = retry.transfer->read_body();
                if (!retry_body) {
                    log::error(kTarget, "[STT-22-RETRY] failed reading retry body: {}",
                               retry_body.error().describe());
                } else {
                    std::string retry_text =
                        http::decode_body_text(*retry_body, retry_head->header("Content-Type"));
                    log::info(kTarget, "[STT-22-RETRY] retry returned HTTP {} ({} chars)", retry_head->status,
                              retry_text.size());
                    // The retry's answer replaces the first whatever its status. A second 429 is
                    // not waited for again but ends as "[STT-22] Rate limited (after auto-retry)".
                    status = retry_head->status;
                    text = std::move(retry_text);
                    retried = true;
                }
            }
        } else {
            log::warn(kTarget, "[STT-22] 429 retry-after {}s exceeds {}s cap, surfacing failure", *hint,
                      tuning.retry_cap_seconds);
        }
    }

    // Only 200 is success; another 2xx status falls through to STT-29. The two selections below
    // test the same conditions in the same order and must be changed together.
    if (status != 200) {
        const char* code = status == 401   ? "STT-20"
                           : status == 413 ? "STT-21"
                           : status == 429 ? "STT-22"
                           : status >= 500 ? "STT-30"
                                           : "STT-29";
        const char* what = status == 401   ? "Invalid API key"
                           : status == 413 ? "Audio too large"
                           : status == 429 ? "Rate limited"
                           : status >= 500 ? "Groq server error"
                                           : "Unexpected response";
        const std::string suffix = retried ? " (after auto-retry)" : "";
        // The server's text goes to the log only; the returned message carries the code and a
        // fixed phrase.
        log::error(kTarget, "[{}] HTTP {} \xE2\x80\x94 {}{}", code, status, text, suffix);
        return std::unexpected("[" + std::string(code) + "] " + what + suffix);
    }

    auto parsed = json::parse(text);
    if (!parsed) {
        log::error(kTarget, "[STT-14] Failed to parse response: {} \xE2\x80\x94 body: {}", parsed.error(),
                   first_bytes(text, 200));
        return std::unexpected("[STT-14] Invalid response from Groq");
    }
    // Valid JSON without a string "text" is not an error: transcript then keeps its initial value.
    GroqTranscriptionTiming result;
    if (parsed->is_object())
        if (const json::Value* t = parsed->find("text"); t && t->is_string())
            result.transcript = t->as_string();
    result.build_body_ms = build_ms;
    // The upload, processing and read times belong to the first answer even after a retry; the
    // sleep and the retry show up only in the total.
    result.upload_ms = upload_ms;
    result.processing_ms = processing_ms;
    result.read_response_ms = read_ms;
    result.total_ms = http::elapsed_ms(command_start, http::Clock::now());
    result.audio_size_bytes = audio_size;
    log::info(
        kTarget,
        "[Groq STT Timing] build={}ms, upload={}ms, processing={}ms, read={}ms, total={}ms, audioSize={}KB",
        result.build_body_ms, result.upload_ms, result.processing_ms, result.read_response_ms,
        result.total_ms, result.audio_size_bytes / 1024);
    return result;
}

// ---- model list ---------------------------------------------------------------------------------

std::expected<std::vector<std::string>, std::string> fetch_groq_models(const std::string& api_key,
                                                                       std::shared_ptr<http::Client> client,
                                                                       std::string base_url) {
    if (!client) client = http::default_client();
    if (base_url.empty()) base_url = groq_base_url();
    auto t = client->start({.method = "GET",
                            .url = base_url + "/openai/v1/models",
                            .headers = {{"Authorization", "Bearer " + api_key}}});
    // The prefix tells the stages apart: "network error" up to the head, "HTTP" for a status
    // outside 200 to 299, and "parse error" for a body that cannot be read or understood.
    if (!t) return std::unexpected("network error: " + t.error().describe());
    auto head = t->wait_head();
    if (!head) return std::unexpected("network error: " + head.error().describe());
    if (head->status < 200 || head->status > 299)
        return std::unexpected("HTTP " + http::status_text(head->status));
    auto body = t->read_body();
    if (!body) return std::unexpected("parse error: " + body.error().describe());
    auto models = deserialize_models_response(*body);
    if (!models) return std::unexpected("parse error: " + models.error());
    std::vector<std::string> ids;
    ids.reserve(models->data.size());
    // The ids are moved out in the order of the response, which is possible because models is
    // local and not used again.
    for (ModelEntry& m : models->data) ids.push_back(std::move(m.id));
    return ids;
}

}  // namespace qorda::groq
