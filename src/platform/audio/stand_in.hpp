// A scriptable audio device layer for the tests of the capture rules: devices with any name,
// configuration or failure, capture streams that a test feeds block by block from its own thread,
// and an output that records what it was asked to play.
#pragma once

#include "platform/audio/device.hpp"

#include <condition_variable>
#include <mutex>
#include <optional>

namespace qorda::platform::audio {

struct StandInDeviceSpec {
    std::optional<std::string> name;  // none: reading the name fails
    std::expected<StreamConfig, std::string> config = StreamConfig{1, 48000, SampleFormat::F32};
    std::expected<std::size_t, std::string> input_configs = std::size_t{1};
    std::optional<std::string> build_error;  // building its stream fails with this text
    std::optional<std::string> play_error;
    std::optional<std::string> pause_error;
};

class StandInDevice final : public Device {
public:
    explicit StandInDevice(StandInDeviceSpec spec) : spec_(std::move(spec)) {}
    std::expected<std::string, std::string> name() const override {
        if (!spec_.name) return std::unexpected(std::string("device name unavailable"));
        return *spec_.name;
    }
    std::expected<StreamConfig, std::string> default_input_config() const override { return spec_.config; }
    std::expected<std::size_t, std::string> supported_input_config_count() const override {
        return spec_.input_configs;
    }
    [[nodiscard]] const StandInDeviceSpec& spec() const { return spec_; }

private:
    StandInDeviceSpec spec_;
};

// One built stream as the test sees it.
class StandInStreamState {
public:
    // Runs the capture callback as the capture thread would, when the stream is playing.
    // Answers false when the block was not delivered (not started, paused or closed).
    bool deliver(const InputBlock& block);
    void fail(const std::string& text);
    [[nodiscard]] bool playing() const;
    [[nodiscard]] bool closed() const;
    std::shared_ptr<Device> device;
    StreamConfig config;

private:
    friend class StandInHost;
    friend class StandInStream;
    mutable std::mutex mutex_;
    InputCallback on_block_;
    StreamErrorCallback on_error_;
    bool playing_ = false;
    bool closed_ = false;
};

class StandInHost final : public Host {
public:
    explicit StandInHost(std::string host_name = "StandIn") : name_(std::move(host_name)) {}

    // The devices of every later listing. `default_input` / `default_output` index `devices`.
    void set_devices(std::vector<DevicePtr> devices, std::optional<std::size_t> default_input = std::nullopt,
                     std::optional<std::size_t> default_output = std::nullopt);
    void set_enumeration_error(std::optional<std::string> text);
    static DevicePtr device(StandInDeviceSpec spec) {
        return std::make_shared<StandInDevice>(std::move(spec));
    }

    // Streams built so far, oldest first.
    [[nodiscard]] std::vector<std::shared_ptr<StandInStreamState>> streams() const;
    [[nodiscard]] std::shared_ptr<StandInStreamState> last_stream() const;

    // Output: fails to open with this text when set; every played sound is recorded.
    void set_output_error(std::optional<std::string> text);
    struct Played {
        PlaybackData data;
        std::chrono::steady_clock::time_point started, ended;
    };
    [[nodiscard]] std::vector<Played> played() const;
    // How long each playback lasts (default: none).
    void set_playback_time(std::chrono::milliseconds t);

    std::string_view name() const override { return name_; }
    DeviceList list_devices() override;
    std::expected<std::unique_ptr<InputStream>, std::string> build_input_stream(
        const DevicePtr& device, const StreamConfig& config, InputCallback on_block,
        StreamErrorCallback on_error) override;
    std::expected<std::unique_ptr<OutputStream>, std::string> open_default_output() override;

    void record_playback(Played p);
    [[nodiscard]] std::chrono::milliseconds playback_time() const;

private:
    std::string name_;
    mutable std::mutex mutex_;
    std::vector<DevicePtr> devices_;
    std::optional<std::size_t> default_input_, default_output_;
    std::optional<std::string> enumeration_error_;
    std::vector<std::shared_ptr<StandInStreamState>> streams_;
    std::optional<std::string> output_error_;
    std::vector<Played> played_;
    std::chrono::milliseconds playback_time_{0};
};

}  // namespace qorda::platform::audio
