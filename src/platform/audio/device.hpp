// The audio device layer: what the recorder and the feedback sounds need of the sound system,
// behind one small interface with two implementations, PulseAudio (linux/pulse_audio.*; PipeWire
// serves the same protocol) and a scriptable stand-in for the tests of the capture rules
// (stand_in.*). Error texts are the layer's own and appear inside the recorder's messages.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qorda::platform::audio {

enum class SampleFormat { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

// "I8" … "F64".
[[nodiscard]] std::string_view short_name(SampleFormat format);

struct StreamConfig {
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    SampleFormat format = SampleFormat::F32;
};

// One endpoint. Handles stay valid after the list that produced them is gone.
class Device {
public:
    virtual ~Device() = default;
    // The name shown to the user (PulseAudio: the description).
    [[nodiscard]] virtual std::expected<std::string, std::string> name() const = 0;
    [[nodiscard]] virtual std::expected<StreamConfig, std::string> default_input_config() const = 0;
    // How many input configurations the device supports (0 for an output-only device).
    [[nodiscard]] virtual std::expected<std::size_t, std::string> supported_input_config_count() const = 0;
};

using DevicePtr = std::shared_ptr<Device>;

// What the host offers at one moment.
struct DeviceList {
    DevicePtr default_input;   // null when there is none
    DevicePtr default_output;  // null when there is none
    // Every active endpoint in enumeration order, or the enumeration's failure.
    std::expected<std::vector<DevicePtr>, std::string> devices;
};

// A block of interleaved samples in the stream's format.
using InputBlock =
    std::variant<std::span<const std::int16_t>, std::span<const std::uint16_t>, std::span<const float>>;
using InputCallback = std::function<void(const InputBlock&)>;
using StreamErrorCallback = std::function<void(const std::string&)>;

// A built capture stream. Callbacks run on the layer's capture thread, one block at a time.
class InputStream {
public:
    virtual ~InputStream() = default;
    [[nodiscard]] virtual std::expected<void, std::string> play() = 0;
    [[nodiscard]] virtual std::expected<void, std::string> pause() = 0;
    // Ends capturing; when it returns the callbacks are not running and will not run again.
    virtual void close() = 0;
};

// One playback of interleaved samples in their own format, rate and channel count.
struct PlaybackData {
    SampleFormat format = SampleFormat::F32;  // I16 or F32
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    std::span<const std::uint8_t> bytes;
};

// A playback sink on an open output: plays one sound to its end.
class OutputSink {
public:
    virtual ~OutputSink() = default;
    // Blocks until the sound has finished playing.
    [[nodiscard]] virtual std::expected<void, std::string> play_to_end(const PlaybackData& data) = 0;
};

// An output opened in advance on the default output device.
class OutputStream {
public:
    virtual ~OutputStream() = default;
    [[nodiscard]] virtual std::expected<std::unique_ptr<OutputSink>, std::string> create_sink() = 0;
};

class Host {
public:
    virtual ~Host() = default;
    // The host's name in messages ("PulseAudio").
    [[nodiscard]] virtual std::string_view name() const = 0;
    [[nodiscard]] virtual DeviceList list_devices() = 0;
    [[nodiscard]] virtual std::expected<std::unique_ptr<InputStream>, std::string> build_input_stream(
        const DevicePtr& device, const StreamConfig& config, InputCallback on_block,
        StreamErrorCallback on_error) = 0;
    [[nodiscard]] virtual std::expected<std::unique_ptr<OutputStream>, std::string> open_default_output() = 0;
};

// The program's host: PulseAudio, connected on demand (a server that starts later is found).
[[nodiscard]] std::shared_ptr<Host> default_host();

}  // namespace qorda::platform::audio
