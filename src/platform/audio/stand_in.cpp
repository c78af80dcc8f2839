// The scriptable device layer.
#include "platform/audio/stand_in.hpp"

#include <thread>

namespace qorda::platform::audio {

// Plays the part of the sound system: a test feeds blocks through deliver, and they reach the
// callback given to build_input_stream. The stream handed to the recorder and the state handed to
// the test are two views of one StandInStreamState, whose mutex orders play, pause, close and
// delivery. deliver runs the callback under that mutex, so a close waits for the block in
// progress, and the callback must not control its own stream. On the output side, the host hands
// out streams and sinks that sleep for the set time and then log what was played.
bool StandInStreamState::deliver(const InputBlock& block) {
    std::lock_guard lock(mutex_);
    if (!playing_ || closed_) return false;
    on_block_(block);
    return true;
}

// Needs only a stream that is not closed: unlike a block, an error also gets through before play
// and after pause. It runs under the mutex, so the error callback must not call back into this
// stream.
void StandInStreamState::fail(const std::string& text) {
    std::lock_guard lock(mutex_);
    if (!closed_ && on_error_) on_error_(text);
}

bool StandInStreamState::playing() const {
    std::lock_guard lock(mutex_);
    return playing_;
}

bool StandInStreamState::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

// The recorder's end of the stream. It keeps its own copy of the spec, so the pointer passed in is
// needed only during construction.
class StandInStream final : public InputStream {
public:
    explicit StandInStream(std::shared_ptr<StandInStreamState> state, const StandInDeviceSpec* spec)
        : state_(std::move(state)), spec_(*spec) {}
    ~StandInStream() override { close(); }
    std::expected<void, std::string> play() override {
        // A scripted failure leaves the state untouched, so deliver goes on answering false.
        if (spec_.play_error) return std::unexpected(*spec_.play_error);
        std::lock_guard lock(state_->mutex_);
        state_->playing_ = true;
        return {};
    }
    std::expected<void, std::string> pause() override {
        std::lock_guard lock(state_->mutex_);
        // Cleared before the scripted error is returned, so even a failing pause stops the
        // delivery of blocks.
        state_->playing_ = false;
        if (spec_.pause_error) return std::unexpected(*spec_.pause_error);
        return {};
    }
    // Waits for a block being delivered, as closing a real stream waits for its capture thread.
    void close() override {
        std::lock_guard lock(state_->mutex_);
        state_->closed_ = true;
        state_->playing_ = false;
    }

private:
    std::shared_ptr<StandInStreamState> state_;
    StandInDeviceSpec spec_;
};

// Blocks the calling thread for the whole playback. It holds the host by reference, so the host
// must outlive the sink.
class StandInSink final : public OutputSink {
public:
    explicit StandInSink(StandInHost& host) : host_(host) {}
    std::expected<void, std::string> play_to_end(const PlaybackData& data) override {
        StandInHost::Played p{data, std::chrono::steady_clock::now(), {}};
        // playback_time() releases the host's mutex before the sleep begins, so other threads can
        // use the host while a sound plays.
        std::this_thread::sleep_for(host_.playback_time());
        p.ended = std::chrono::steady_clock::now();
        host_.record_playback(p);
        return {};
    }

private:
    StandInHost& host_;
};

class StandInOutput final : public OutputStream {
public:
    explicit StandInOutput(StandInHost& host) : host_(host) {}
    std::expected<std::unique_ptr<OutputSink>, std::string> create_sink() override {
        return std::unique_ptr<OutputSink>(std::make_unique<StandInSink>(host_));
    }

private:
    StandInHost& host_;
};

// The indexes are not checked here: one past the end makes list_devices throw std::out_of_range
// through at().
void StandInHost::set_devices(std::vector<DevicePtr> devices, std::optional<std::size_t> default_input,
                              std::optional<std::size_t> default_output) {
    std::lock_guard lock(mutex_);
    devices_ = std::move(devices);
    default_input_ = default_input;
    default_output_ = default_output;
}

void StandInHost::set_enumeration_error(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    enumeration_error_ = std::move(text);
}

std::vector<std::shared_ptr<StandInStreamState>> StandInHost::streams() const {
    std::lock_guard lock(mutex_);
    return streams_;
}

// Null until a stream has been built.
std::shared_ptr<StandInStreamState> StandInHost::last_stream() const {
    std::lock_guard lock(mutex_);
    return streams_.empty() ? nullptr : streams_.back();
}

void StandInHost::set_output_error(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    output_error_ = std::move(text);
}

std::vector<StandInHost::Played> StandInHost::played() const {
    std::lock_guard lock(mutex_);
    return played_;
}

void StandInHost::set_playback_time(std::chrono::milliseconds t) {
    std::lock_guard lock(mutex_);
    playback_time_ = t;
}

std::chrono::milliseconds StandInHost::playback_time() const {
    std::lock_guard lock(mutex_);
    return playback_time_;
}

void StandInHost::record_playback(Played p) {
    std::lock_guard lock(mutex_);
    played_.push_back(p);
}

DeviceList StandInHost::list_devices() {
    std::lock_guard lock(mutex_);
    DeviceList out;
    if (default_input_) out.default_input = devices_.at(*default_input_);
    if (default_output_) out.default_output = devices_.at(*default_output_);
    // A scripted error replaces only the list; the default devices set above are still reported,
    // so a test can cover a start that has nothing but the default.
    if (enumeration_error_)
        out.devices = std::unexpected(*enumeration_error_);
    else
        out.devices = devices_;
    return out;
}

std::expected<std::unique_ptr<InputStream>, std::string> StandInHost::build_input_stream(
    const DevicePtr& device, const StreamConfig& config, InputCallback on_block,
    StreamErrorCallback on_error) {
    // Yields null for a device of another class, which is then refused with an error text.
    const auto* stand_in = dynamic_cast<const StandInDevice*>(device.get());
    if (stand_in == nullptr) return std::unexpected(std::string("not a stand-in device"));
    // Fails before any state exists, so streams() holds only streams that were really built. A
    // stream whose play fails later does stay in that list.
    if (stand_in->spec().build_error) return std::unexpected(*stand_in->spec().build_error);
    auto state = std::make_shared<StandInStreamState>();
    // Filled in before the state enters streams_, while no other thread can see it, so its own
    // mutex is not needed yet.
    state->device = device;
    state->config = config;
    state->on_block_ = std::move(on_block);
    state->on_error_ = std::move(on_error);
    {
        std::lock_guard lock(mutex_);
        streams_.push_back(state);
    }
    return std::unique_ptr<InputStream>(std::make_unique<StandInStream>(state, &stand_in->spec()));
}

std::expected<std::unique_ptr<OutputStream>, std::string> StandInHost::open_default_output() {
    std::lock_guard lock(mutex_);
    if (output_error_) return std::unexpected(*output_error_);
    // The output refers back to this host, so it must not be used after the host is gone.
    return std::unique_ptr<OutputStream>(std::make_unique<StandInOutput>(*this));
}

}  // namespace qorda::platform::audio
