// The audio device layer on PulseAudio's asynchronous API (also served by PipeWire). Every
// operation opens its own connection on a threaded main loop: listing takes a snapshot of the
// server's sources and sinks, a capture stream owns its connection (whose loop thread is the
// capture thread), and an output stays connected for as long as it is kept. Sources are listed by
// their description, monitors of sinks are skipped, and a source's own sample spec is its default
// configuration. No connection ever starts a sound server of its own.
#include "platform/audio/device.hpp"
#include "utils/boundary.hpp"

#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

namespace qorda::platform::audio {
namespace {

using namespace std::chrono_literals;

// Turns PulseAudio's callback-driven calls into blocking ones with deadlines, and builds device
// listing, capture and playback on top. Connection owns the loop thread and the context; its
// wait_until and complete sleep on the loop's condition until a callback signals it. Callers take
// Connection::Lock before they touch PulseAudio objects, while callbacks run on the loop thread
// with that lock already held. Streams follow one pattern: create, set callbacks, connect, wait
// for ready or failed, and on teardown clear the callbacks before disconnecting. Failures come
// back as texts in std::expected.
constexpr std::string_view kHostName = "PulseAudio";
constexpr auto kConnectDeadline = 5s;
constexpr auto kOperationDeadline = 5s;
// The capture layer's default buffer: the server hands over about this much audio at a time.
constexpr pa_usec_t kCaptureFragmentUsec = 10'000;
// At 44100 Hz with two 16-bit channels this is 2205 frames, or 8820 bytes of target buffer.
constexpr pa_usec_t kPlaybackLatencyUsec = 50'000;

// A connected context on a threaded main loop of its own.
class Connection {
public:
    static std::expected<std::unique_ptr<Connection>, std::string> open() {
        std::unique_ptr<Connection> c(new Connection());
        c->loop_ = pa_threaded_mainloop_new();
        if (c->loop_ == nullptr)
            return std::unexpected(std::string("failed to create the PulseAudio main loop"));
        c->ctx_ = pa_context_new(pa_threaded_mainloop_get_api(c->loop_), "Rarova");
        if (c->ctx_ == nullptr) return std::unexpected(std::string("failed to create a PulseAudio context"));
        // Set before connecting so that no state change goes unsignalled; wait_until below relies
        // on these wake-ups. No lock is needed yet, because the loop thread does not run.
        pa_context_set_state_callback(c->ctx_, &Connection::signal_cb, c->loop_);
        if (pa_context_connect(c->ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return std::unexpected(c->error_text());
        if (pa_threaded_mainloop_start(c->loop_) < 0)
            return std::unexpected(std::string("failed to start the PulseAudio main loop"));
        // Tells the destructor that there is a thread to lock against and to stop. The earlier
        // returns leave it false.
        c->running_ = true;
        // Declared after c, so a failing return releases the lock before the Connection is
        // destroyed, whose destructor takes the lock itself and joins the thread.
        Lock lock(*c);
        const bool settled = c->wait_until(
            [&] {
                const auto s = pa_context_get_state(c->ctx_);
                // A failed or terminated context ends the wait as well, so a refused connection is
                // reported at once and not after the full 5 seconds. The state check after the
                // wait tells the two outcomes apart.
                return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
            },
            kConnectDeadline);
        if (!settled) return std::unexpected(std::string("timed out connecting to the sound server"));
        if (pa_context_get_state(c->ctx_) != PA_CONTEXT_READY) return std::unexpected(c->error_text());
        return c;
    }

    // Copes with each stage at which open() can give up. It must not run on the loop thread, nor
    // with the lock held, since stopping joins that thread and the thread needs the lock to
    // finish.
    ~Connection() {
        if (ctx_ != nullptr) {
            if (running_) pa_threaded_mainloop_lock(loop_);
            // Disconnecting changes the state, which would call back into a connection that is
            // being torn down.
            pa_context_set_state_callback(ctx_, nullptr, nullptr);
            pa_context_disconnect(ctx_);
            pa_context_unref(ctx_);
            if (running_) pa_threaded_mainloop_unlock(loop_);
        }
        if (loop_ != nullptr) {
            if (running_) pa_threaded_mainloop_stop(loop_);  // joins the loop thread
            pa_threaded_mainloop_free(loop_);
        }
    }

    // Waiting on the loop releases the lock while asleep, which is how callbacks get to run during
    // a blocking call. Callbacks must not block in wait_until: they are on the very thread that
    // would have to wake them.
    struct Lock {
        explicit Lock(Connection& c) : c_(c) { pa_threaded_mainloop_lock(c_.loop_); }
        ~Lock() { pa_threaded_mainloop_unlock(c_.loop_); }
        Connection& c_;
    };

    // With the loop locked: waits until `done` holds or the deadline passes; answers `done()`.
    bool wait_until(const std::function<bool()>& done, std::chrono::steady_clock::duration limit) {
        // A condition that already holds costs no timer and no sleep.
        if (done()) return true;
        // Lives on this stack frame and is written by the timer callback, so the timer must be
        // gone before the function returns.
        struct Waker {
            pa_threaded_mainloop* loop;
            bool fired = false;
        } waker{loop_};
        timeval when{};
        pa_gettimeofday(&when);
        pa_timeval_add(&when, static_cast<pa_usec_t>(
                                  std::chrono::duration_cast<std::chrono::microseconds>(limit).count()));
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
        pa_time_event* timer = api->time_new(
            api, &when,
            [](pa_mainloop_api*, pa_time_event*, const timeval*, void* user) {
                auto* w = static_cast<Waker*>(user);
                w->fired = true;
                pa_threaded_mainloop_signal(w->loop, 0);
            },
            &waker);
        while (!done() && !waker.fired) pa_threaded_mainloop_wait(loop_);
        // Still under the lock, so the timer cannot fire between the end of the loop and this
        // call.
        api->time_free(timer);
        // Asked once more rather than answering from the timer flag: a condition met at the same
        // moment as the deadline counts as met.
        return done();
    }

    // With the loop locked: runs an operation to its end; false when it did not finish in time.
    bool complete(pa_operation* op, std::chrono::steady_clock::duration limit = kOperationDeadline) {
        // A null operation means the request could not be issued. Handling it here lets
        // take_snapshot pass the result of a request straight in.
        if (op == nullptr) return false;
        pa_operation_set_state_callback(
            op,
            [](pa_operation*, void* loop) {
                pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
            },
            loop_);
        const bool finished =
            wait_until([&] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; }, limit);
        // Cancelling guarantees that the operation's own callback is not called later. That
        // matters because callers hand it pointers to locals, such as the result in cork() or the
        // snapshot.
        if (!finished) pa_operation_cancel(op);
        pa_operation_unref(op);
        // Says only that the operation is no longer running. Whether the server carried it out is
        // told by the operation's own callback, as in cork() and the drain.
        return finished;
    }

    // Reads the context's last error, so it has to be called before another PulseAudio call can
    // replace it.
    [[nodiscard]] std::string error_text() const { return pa_strerror(pa_context_errno(ctx_)); }
    [[nodiscard]] bool ready() const { return pa_context_get_state(ctx_) == PA_CONTEXT_READY; }
    pa_context* context() { return ctx_; }
    pa_threaded_mainloop* loop() { return loop_; }

    static void signal_cb(pa_context*, void* loop) {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
    }

private:
    Connection() = default;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* ctx_ = nullptr;
    bool running_ = false;
};

// Drops byte order and packing, since the server converts between formats. A source running in
// S16BE is listed as I16, and pulse_format later asks for S16NE. Formats without a match give
// nullopt, which leaves a source listed but with no input configuration.
std::optional<SampleFormat> format_of(pa_sample_format_t f) {
    switch (f) {
        case PA_SAMPLE_U8:
            return SampleFormat::U8;
        case PA_SAMPLE_ALAW:
        case PA_SAMPLE_ULAW:  // companded 8-bit; the server expands it to 16 bits
        case PA_SAMPLE_S16LE:
        case PA_SAMPLE_S16BE:
            return SampleFormat::I16;
        case PA_SAMPLE_FLOAT32LE:
        case PA_SAMPLE_FLOAT32BE:
            return SampleFormat::F32;
        case PA_SAMPLE_S32LE:
        case PA_SAMPLE_S32BE:
        case PA_SAMPLE_S24LE:  // 24-bit samples have no name of their own; their container is 32 bits wide
        case PA_SAMPLE_S24BE:
        case PA_SAMPLE_S24_32LE:
        case PA_SAMPLE_S24_32BE:
            return SampleFormat::I32;
        default:
            return std::nullopt;
    }
}

// Asks for the machine's own byte order, because captured samples are handed on as ordinary
// integers and floats.
std::optional<pa_sample_format_t> pulse_format(SampleFormat f) {
    switch (f) {
        case SampleFormat::I16:
            return PA_SAMPLE_S16NE;
        case SampleFormat::F32:
            return PA_SAMPLE_FLOAT32NE;
        case SampleFormat::U8:
            return PA_SAMPLE_U8;
        case SampleFormat::I32:
            return PA_SAMPLE_S32NE;
        default:
            return std::nullopt;
    }
}

// A plain copy of what the server said, with no tie to the connection that listed it. The
// description is what name() shows, while pa_name is what opens the source. Sinks and sources with
// an unmapped sample format have no input configuration.
class PulseDevice final : public Device {
public:
    PulseDevice(std::string pa_name, std::string description, std::optional<StreamConfig> input)
        : pa_name_(std::move(pa_name)), description_(std::move(description)), input_(input) {}
    std::expected<std::string, std::string> name() const override { return description_; }
    std::expected<StreamConfig, std::string> default_input_config() const override {
        if (!input_)
            return std::unexpected(std::string("the device has no input configuration the layer can use"));
        return *input_;
    }
    std::expected<std::size_t, std::string> supported_input_config_count() const override {
        // The source's own configuration is the one counted, so the answer is 1 or 0.
        return input_ ? 1 : 0;
    }
    [[nodiscard]] const std::string& pa_name() const { return pa_name_; }

private:
    std::string pa_name_;
    std::string description_;
    std::optional<StreamConfig> input_;
};

// ---- Capture -------------------------------------------------------------------------------------

class PulseInputStream final : public InputStream {
public:
    // Returns a stream that is connected but paused; nothing is delivered until play(). Each
    // failing return destroys the half-built object, whose close() handles a missing stream_.
    static std::expected<std::unique_ptr<InputStream>, std::string> build(const PulseDevice& device,
                                                                          const StreamConfig& config,
                                                                          InputCallback on_block,
                                                                          StreamErrorCallback on_error) {
        const auto format = pulse_format(config.format);
        if (!format)
            return std::unexpected("sample format " + std::string(short_name(config.format)) +
                                   " cannot be captured");
        auto conn = Connection::open();
        if (!conn) return std::unexpected(conn.error());
        std::unique_ptr<PulseInputStream> s(
            new PulseInputStream(std::move(*conn), config, std::move(on_block), std::move(on_error)));
        // Declared after s, so that it is released before s is destroyed on an error; close() then
        // takes the lock anew.
        Connection::Lock lock(*s->conn_);
        // A channel count of 0 is treated as mono. Other invalid values, such as a rate of 0, are
        // caught by the validity check.
        const pa_sample_spec spec{*format, config.sample_rate,
                                  static_cast<std::uint8_t>(config.channels == 0 ? 1 : config.channels)};
        if (!pa_sample_spec_valid(&spec)) return std::unexpected(std::string(pa_strerror(PA_ERR_INVALID)));
        s->stream_ = pa_stream_new(s->conn_->context(), "Rarova recording", &spec, nullptr);
        if (s->stream_ == nullptr) return std::unexpected(s->conn_->error_text());
        // The raw pointer stays right when s is moved into the result, because the object itself
        // does not move.
        pa_stream_set_state_callback(s->stream_, &PulseInputStream::state_cb, s.get());
        pa_stream_set_read_callback(s->stream_, &PulseInputStream::read_cb, s.get());
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        // At 48000 Hz, mono, 16-bit, 10 ms is 480 frames, or 960 bytes per fragment. The fields
        // set to -1 are left to the server; tlength, prebuf and minreq concern playback only.
        attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kCaptureFragmentUsec, &spec));
        attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
        // Corked means no audio flows before play(). The latency flag lets the server tune the
        // source so that the whole delay approaches fragsize, not just the last buffer.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
        if (pa_stream_connect_record(s->stream_, device.pa_name().c_str(), &attr, flags) < 0)
            return std::unexpected(s->conn_->error_text());
        const bool settled = s->conn_->wait_until(
            [&] {
                const auto st = pa_stream_get_state(s->stream_);
                return st == PA_STREAM_READY || !PA_STREAM_IS_GOOD(st);
            },
            kOperationDeadline);
        if (!settled) return std::unexpected(std::string("timed out opening the capture stream"));
        if (pa_stream_get_state(s->stream_) != PA_STREAM_READY)
            return std::unexpected(s->conn_->error_text());
        // From here on a lost stream goes to on_error_; until now it was build()'s return value.
        // Set under the lock, as state_cb reads it on the loop thread.
        s->ready_ = true;
        return std::unique_ptr<InputStream>(std::move(s));
    }

    // Must happen while the members still exist. They are destroyed in reverse order, so the
    // callbacks would otherwise go before conn_ has joined the thread that calls them.
    ~PulseInputStream() override { close(); }

    std::expected<void, std::string> play() override { return cork(false); }
    std::expected<void, std::string> pause() override { return cork(true); }

    // Can be called repeatedly, as the first call empties conn_. Taking the lock waits for a block
    // that is being delivered. It must not be called from on_block or on_error, because the thread
    // would then wait for itself.
    void close() override {
        if (!conn_) return;
        {
            // The inner scope releases the lock before conn_.reset(), which takes it again and
            // then joins the loop thread.
            Connection::Lock lock(*conn_);
            if (stream_ != nullptr) {
                // Cleared before the disconnect, so a deliberate close is not reported as a
                // capture error.
                pa_stream_set_read_callback(stream_, nullptr, nullptr);
                pa_stream_set_state_callback(stream_, nullptr, nullptr);
                pa_stream_disconnect(stream_);
                pa_stream_unref(stream_);
                stream_ = nullptr;
            }
        }
        conn_.reset();  // stops and joins the capture thread
    }

private:
    PulseInputStream(std::unique_ptr<Connection> conn, StreamConfig config, InputCallback on_block,
                     StreamErrorCallback on_error)
        : conn_(std::move(conn)),
          config_(config),
          on_block_(std::move(on_block)),
          on_error_(std::move(on_error)) {}

    // Waits for the server's answer, for 5 seconds at most, so success means that the change took
    // effect. The callbacks must not call play() or pause(), which would block the thread that has
    // to receive this answer.
    std::expected<void, std::string> cork(bool paused) {
        if (!conn_ || stream_ == nullptr) return std::unexpected(std::string("the stream is closed"));
        Connection::Lock lock(*conn_);
        // Filled in on the loop thread while complete() sleeps. It can live on the stack because
        // complete() cancels an operation that outlasts its deadline.
        struct Result {
            bool done = false;
            bool ok = false;
        } result;
        pa_operation* op = pa_stream_cork(
            stream_, paused ? 1 : 0,
            [](pa_stream*, int success, void* user) {
                auto* r = static_cast<Result*>(user);
                r->done = true;
                r->ok = success != 0;
            },
            &result);
        if (op == nullptr) return std::unexpected(conn_->error_text());
        if (!conn_->complete(op))
            return std::unexpected(std::string("timed out waiting for the sound server"));
        if (!result.ok) return std::unexpected(conn_->error_text());
        return {};
    }

    static void state_cb(pa_stream* stream, void* user) {
        auto* self = static_cast<PulseInputStream*>(user);
        // Wakes build(), which is waiting for the stream to become ready or fail.
        pa_threaded_mainloop_signal(self->conn_->loop(), 0);
        if (self->ready_ && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream)) && self->on_error_)
            guarded("capture error callback", [self] { self->on_error_(self->conn_->error_text()); });
    }

    static void read_cb(pa_stream* stream, std::size_t, void* user) {
        auto* self = static_cast<PulseInputStream*>(user);
        guarded("capture callback", [self, stream] { self->drain(stream); });
    }

    // Empties the buffer completely. A peek shows the same fragment until it is dropped, so each
    // one that was handled, holes included, must be dropped or the loop would see it again.
    void drain(pa_stream* stream) {
        while (pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0) return;
            // Zero bytes means the buffer is empty, and in that state pa_stream_drop must not be
            // called.
            if (bytes == 0) return;
            if (data != nullptr)
                deliver(static_cast<const std::uint8_t*>(data), bytes);  // null: a hole, dropped
            pa_stream_drop(stream);
        }
    }

    // The span is valid only during the callback: it points into PulseAudio's fragment, which
    // drain() drops right afterwards, or into a local copy. A receiver that wants the samples
    // longer has to copy them.
    template <class T>
    void deliver_as(const std::uint8_t* data, std::size_t bytes) {
        // An incomplete sample at the end is cut off: 7 bytes of 16-bit audio give 3 samples.
        // Fewer bytes than one sample deliver nothing.
        const std::size_t count = bytes / sizeof(T);
        if (count == 0) return;
        // Reading T through a misaligned pointer is undefined behaviour, so such a fragment is
        // copied first; the usual aligned one is passed on without a copy.
        if (reinterpret_cast<std::uintptr_t>(data) % alignof(T) == 0) {
            on_block_(std::span<const T>(reinterpret_cast<const T*>(data), count));
            return;
        }
        std::vector<T> aligned(count);
        std::memcpy(aligned.data(), data, count * sizeof(T));
        on_block_(std::span<const T>(aligned));
    }

    // Relies on config_.format being the format that build() asked the server for, so the bytes
    // really hold that type.
    void deliver(const std::uint8_t* data, std::size_t bytes) {
        switch (config_.format) {
            case SampleFormat::I16:
                deliver_as<std::int16_t>(data, bytes);
                break;
            case SampleFormat::F32:
                deliver_as<float>(data, bytes);
                break;
            default:
                break;  // the recorder never builds streams of other formats
        }
    }

    std::unique_ptr<Connection> conn_;
    StreamConfig config_;
    InputCallback on_block_;
    StreamErrorCallback on_error_;
    // Non-null only between creation in build() and close(); cork() uses it to refuse work on a
    // closed stream.
    pa_stream* stream_ = nullptr;
    bool ready_ = false;
};

// ---- Playback ------------------------------------------------------------------------------------

class PulseSink final : public OutputSink {
public:
    explicit PulseSink(Connection& conn) : conn_(conn) {}

    // Blocks until the sound has been played out, using a new stream for each call on the shared
    // connection. The lock is held from the first PulseAudio object on, but the waits release it,
    // so the loop thread keeps feeding the stream.
    std::expected<void, std::string> play_to_end(const PlaybackData& data) override {
        const auto format = pulse_format(data.format);
        if (!format || (data.format != SampleFormat::I16 && data.format != SampleFormat::F32))
            return std::unexpected("sample format " + std::string(short_name(data.format)) +
                                   " cannot be played");
        // The bytes are declared little-endian whatever the machine's own order; pulse_format only
        // served to sort out the format.
        const pa_sample_spec spec{*format == PA_SAMPLE_S16NE ? PA_SAMPLE_S16LE : PA_SAMPLE_FLOAT32LE,
                                  data.sample_rate, static_cast<std::uint8_t>(data.channels)};
        if (!pa_sample_spec_valid(&spec)) return std::unexpected(std::string(pa_strerror(PA_ERR_INVALID)));
        Connection::Lock lock(conn_);
        // The connection is kept between sounds and may have been lost since it was opened.
        if (!conn_.ready()) return std::unexpected(conn_.error_text());
        pa_stream* stream = pa_stream_new(conn_.context(), "Rarova feedback sound", &spec, nullptr);
        if (stream == nullptr) return std::unexpected(conn_.error_text());
        // Declared after the lock, so the stream is taken down while the lock is still held. On an
        // early return this cuts off whatever is still buffered.
        struct Release {
            pa_stream* s;
            ~Release() {
                pa_stream_set_state_callback(s, nullptr, nullptr);
                pa_stream_set_write_callback(s, nullptr, nullptr);
                pa_stream_disconnect(s);
                pa_stream_unref(s);
            }
        } release{stream};
        auto signal = [](pa_stream*, void* loop) {
            pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
        };
        pa_stream_set_state_callback(stream, signal, conn_.loop());
        pa_stream_set_write_callback(
            stream,
            [](pa_stream*, std::size_t, void* loop) {
                pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
            },
            conn_.loop());
        // A short buffer, so a feedback sound starts at once rather than after the server's default
        // two seconds of latency have been filled.
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        // With the latency flag this is the target for the whole path to the speaker and not for
        // the client's buffer alone. The other fields keep the server's defaults.
        attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kPlaybackLatencyUsec, &spec));
        attr.prebuf = attr.minreq = attr.fragsize = static_cast<std::uint32_t>(-1);
        // A null device name leaves the choice to the server, which takes its default sink when
        // the stream connects.
        if (pa_stream_connect_playback(stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) <
            0)
            return std::unexpected(conn_.error_text());
        auto settled = [&] {
            const auto st = pa_stream_get_state(stream);
            return st == PA_STREAM_READY || !PA_STREAM_IS_GOOD(st);
        };
        if (!conn_.wait_until(settled, kOperationDeadline))
            return std::unexpected(std::string("timed out opening the playback stream"));
        if (pa_stream_get_state(stream) != PA_STREAM_READY) return std::unexpected(conn_.error_text());

        // The sound's own length plus a margin bounds the whole playback.
        const double seconds =
            static_cast<double>(data.bytes.size()) / static_cast<double>(pa_bytes_per_second(&spec));
        const auto limit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                               std::chrono::duration<double>(seconds)) +
                           10s;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::size_t offset = 0;
        const std::size_t frame = pa_frame_size(&spec);
        while (offset < data.bytes.size()) {
            // Checked on each round, since a stream that fails while the lock is released in a
            // wait would otherwise never become writable.
            if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) return std::unexpected(conn_.error_text());
            std::size_t writable = pa_stream_writable_size(stream);
            // The size type is unsigned, so the error value is its maximum; left untested it would
            // look like an enormous free buffer.
            if (writable == static_cast<std::size_t>(-1)) return std::unexpected(conn_.error_text());
            if (writable == 0) {
                const auto left = deadline - std::chrono::steady_clock::now();
                if (left <= 0s) return std::unexpected(std::string("timed out playing the sound"));
                // The result is not needed: the loop looks at the stream again, and an expired
                // deadline is caught on the next round that finds no room.
                conn_.wait_until(
                    [&] {
                        return pa_stream_writable_size(stream) > 0 ||
                               !PA_STREAM_IS_GOOD(pa_stream_get_state(stream));
                    },
                    left);
                continue;
            }
            std::size_t n = std::min(writable, data.bytes.size() - offset);
            // Writes must hold whole frames. With 4-byte frames, 1026 writable bytes and more than
            // that left, 1024 are sent. The last piece is sent as it is.
            if (n < data.bytes.size() - offset) n -= n % frame;
            // Room for less than a frame rounds down to 0, which would loop without progress, so
            // one frame is written anyway.
            if (n == 0) n = std::min(frame, data.bytes.size() - offset);
            // Without a free callback PulseAudio copies the bytes, so data need not outlive this
            // call.
            if (pa_stream_write(stream, data.bytes.data() + offset, n, nullptr, 0, PA_SEEK_RELATIVE) < 0)
                return std::unexpected(conn_.error_text());
            offset += n;
        }
        struct Drain {
            bool ok = false;
        } drained;
        // Writing only fills the buffer. Without the drain, Release would disconnect at once and
        // lose the end of the sound.
        pa_operation* op = pa_stream_drain(
            stream, [](pa_stream*, int success, void* user) { static_cast<Drain*>(user)->ok = success != 0; },
            &drained);
        if (op == nullptr) return std::unexpected(conn_.error_text());
        // Grants at least 1 second, so a sound whose writes used up nearly all the time still gets
        // a chance to finish.
        const auto left =
            std::max<std::chrono::steady_clock::duration>(deadline - std::chrono::steady_clock::now(), 1s);
        if (!conn_.complete(op, left)) return std::unexpected(std::string("timed out playing the sound"));
        if (!drained.ok) return std::unexpected(conn_.error_text());
        return {};
    }

private:
    Connection& conn_;
};

// Owns the connection that its sinks refer to, so it has to outlive them. Keeping it open spares
// each sound a new connection.
class PulseOutput final : public OutputStream {
public:
    explicit PulseOutput(std::unique_ptr<Connection> conn) : conn_(std::move(conn)) {}
    std::expected<std::unique_ptr<OutputSink>, std::string> create_sink() override {
        Connection::Lock lock(*conn_);
        if (!conn_->ready()) return std::unexpected(conn_->error_text());
        return std::unique_ptr<OutputSink>(std::make_unique<PulseSink>(*conn_));
    }

private:
    std::unique_ptr<Connection> conn_;
};

// ---- Listing -------------------------------------------------------------------------------------

struct Snapshot {
    std::string default_source;
    std::string default_sink;
    struct Entry {
        std::string name;
        std::string description;
        // Left empty for sinks, and for sources whose format has no counterpart here.
        std::optional<StreamConfig> input;
        bool is_monitor = false;
    };
    std::vector<Entry> sources;
    std::vector<Entry> sinks;
};

// Sends three requests, each waiting for the previous one to finish. The callbacks write into snap
// on the loop thread, but only while this thread sleeps in complete(), so the data needs no lock
// of its own.
std::expected<Snapshot, std::string> take_snapshot(Connection& conn) {
    Snapshot snap;
    Connection::Lock lock(conn);
    auto failed = [&] { return std::unexpected(conn.error_text()); };
    if (!conn.complete(pa_context_get_server_info(
            conn.context(),
            [](pa_context*, const pa_server_info* info, void* user) {
                guarded("sound server info", [info, user] {
                    auto* s = static_cast<Snapshot*>(user);
                    if (info == nullptr) return;
                    if (info->default_source_name != nullptr) s->default_source = info->default_source_name;
                    if (info->default_sink_name != nullptr) s->default_sink = info->default_sink_name;
                });
            },
            &snap)))
        return failed();
    if (!conn.complete(pa_context_get_source_info_list(
            conn.context(),
            [](pa_context*, const pa_source_info* info, int eol, void* user) {
                // A list callback runs once per entry and a last time with eol set and no entry; a
                // negative eol reports an error.
                if (eol != 0 || info == nullptr) return;
                guarded("sound source listing", [info, user] {
                    Snapshot::Entry e;
                    e.name = info->name != nullptr ? info->name : "";
                    // A source without a description shows its server name instead.
                    e.description = info->description != nullptr ? info->description : e.name;
                    // An ordinary input belongs to no sink and carries the invalid index; any
                    // other value marks the monitor of an output.
                    e.is_monitor = info->monitor_of_sink != PA_INVALID_INDEX;
                    if (auto f = format_of(info->sample_spec.format))
                        e.input = StreamConfig{info->sample_spec.channels, info->sample_spec.rate, *f};
                    static_cast<Snapshot*>(user)->sources.push_back(std::move(e));
                });
            },
            &snap)))
        return failed();
    if (!conn.complete(pa_context_get_sink_info_list(
            conn.context(),
            [](pa_context*, const pa_sink_info* info, int eol, void* user) {
                if (eol != 0 || info == nullptr) return;
                guarded("sound sink listing", [info, user] {
                    Snapshot::Entry e;
                    e.name = info->name != nullptr ? info->name : "";
                    e.description = info->description != nullptr ? info->description : e.name;
                    static_cast<Snapshot*>(user)->sinks.push_back(std::move(e));
                });
            },
            &snap)))
        return failed();
    return snap;
}

class PulseHost final : public Host {
public:
    std::string_view name() const override { return kHostName; }

    // The connection is closed on return, and the devices hold copies of what they need. A failure
    // is stored in out.devices, with both defaults left empty.
    DeviceList list_devices() override {
        DeviceList out;
        auto conn = Connection::open();
        if (!conn) {
            out.devices = std::unexpected(conn.error());
            return out;
        }
        auto snap = take_snapshot(**conn);
        if (!snap) {
            out.devices = std::unexpected(snap.error());
            return out;
        }
        std::vector<DevicePtr> devices;
        for (const auto& s : snap->sources) {
            if (s.is_monitor) continue;
            auto d = std::make_shared<PulseDevice>(s.name, s.description, s.input);
            // Monitors were skipped above, so when the server's default source is a monitor there
            // is no default input.
            if (s.name == snap->default_source) out.default_input = d;
            devices.push_back(std::move(d));
        }
        for (const auto& s : snap->sinks) {
            auto d = std::make_shared<PulseDevice>(s.name, s.description, std::nullopt);
            if (s.name == snap->default_sink) out.default_output = d;
            devices.push_back(std::move(d));
        }
        out.devices = std::move(devices);
        return out;
    }

    std::expected<std::unique_ptr<InputStream>, std::string> build_input_stream(
        const DevicePtr& device, const StreamConfig& config, InputCallback on_block,
        StreamErrorCallback on_error) override {
        // Gives null for an empty pointer as well as for a device of another type, so both end in
        // the same error.
        auto* pulse = dynamic_cast<const PulseDevice*>(device.get());
        if (pulse == nullptr) return std::unexpected(std::string("not a PulseAudio device"));
        return PulseInputStream::build(*pulse, config, std::move(on_block), std::move(on_error));
    }

    // The snapshot only proves that the default sink exists; its name is not kept. Each sound is
    // sent to the server's default when it starts, so a later change of default is followed.
    std::expected<std::unique_ptr<OutputStream>, std::string> open_default_output() override {
        auto conn = Connection::open();
        if (!conn) return std::unexpected(conn.error());
        auto snap = take_snapshot(**conn);
        if (!snap) return std::unexpected(snap.error());
        bool found = false;
        for (const auto& s : snap->sinks) found = found || s.name == snap->default_sink;
        if (!found) return std::unexpected(std::string("no default output device"));
        return std::unique_ptr<OutputStream>(std::make_unique<PulseOutput>(std::move(*conn)));
    }
};

}  // namespace

std::shared_ptr<Host> default_host() {
    // Created on the first call, which the language makes thread-safe for a local static, and
    // shared by later callers. PulseHost has no fields, so sharing it carries no state between
    // them.
    static const std::shared_ptr<Host> host = std::make_shared<PulseHost>();
    return host;
}

}  // namespace qorda::platform::audio
