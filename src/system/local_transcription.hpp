// Local transcription: our own loopback server (core-transcription-cpu or -gpu, found beside our
// executable) started on request, its announced port learned from one line of its standard
// output, its health polled until it answers in the requested mode, its output watched until it
// ends, and stopped on request. One record per mode, process-wide; starts and stops of one mode
// never overlap. Also the LAN address probe of the remote-dictation receiver.
//
// The functions block (the start for up to about 32 s): callers run them on the blocking pool.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/services.hpp"

namespace qorda::local_transcription {

enum class LocalTranscriptionMode { Cpu, Gpu };

[[nodiscard]] std::string_view mode_text(LocalTranscriptionMode mode);
// "local-sidecar:cpu" / "local-sidecar:gpu": names the server in log lines and error texts.
[[nodiscard]] std::string sidecar_label(LocalTranscriptionMode mode);

// Trims, lower-cases ASCII and accepts "cpu" or "gpu"; otherwise
// "Unknown local transcription mode '<text as sent>'".
[[nodiscard]] std::expected<LocalTranscriptionMode, std::string> parse_local_transcription_mode(
    std::string_view text);

struct SidecarProcessInfo {
    std::uint32_t pid = 0;
    std::uint16_t port = 0;
    friend bool operator==(const SidecarProcessInfo&, const SidecarProcessInfo&) = default;
};

[[nodiscard]] LocalTranscriptionStatus build_local_transcription_status(
    LocalTranscriptionMode mode, const std::optional<SidecarProcessInfo>& info);

// A trimmed standard-output line "CORE_TRANSCRIPTION_BOUND_PORT=<port>" (an optional "+", digits,
// white space around them) announces a port of 1..65535; anything else is an ordinary line.
[[nodiscard]] std::optional<std::uint16_t> parse_bound_port_line(std::string_view line);

// CORE_TRANSCRIPTION_HOST, _PORT and _MODELS_DIR, plus GGML_VK_DISABLE_COOPMAT for the GPU build.
[[nodiscard]] std::expected<std::vector<std::pair<std::string, std::string>>, std::string>
configure_sidecar_environment(LocalTranscriptionMode mode);

[[nodiscard]] std::optional<SidecarProcessInfo> get_sidecar_process_info(LocalTranscriptionMode mode);

// The status as recorded, without waiting for a start or stop in progress.
[[nodiscard]] LocalTranscriptionStatus local_transcription_status(LocalTranscriptionMode mode);
// Starts the mode's server unless one is recorded as running, and answers its status.
[[nodiscard]] std::expected<LocalTranscriptionStatus, std::string> local_transcription_ensure_started(
    LocalTranscriptionMode mode);
// Stops the mode's server; stopping one that does not run is no failure.
[[nodiscard]] std::expected<void, std::string> local_transcription_stop(LocalTranscriptionMode mode);

// The machine's LAN IPv4 address (the one the system would send from), nothing without one.
[[nodiscard]] std::optional<std::string> detect_lan_ipv4_address();

// The waits of a start, and where the servers are found. The defaults are the program's; the
// environment can change them for tests: QORDA_LOCAL_TRANSCRIPTION_SIDECAR_DIR (the folder of
// the two executables), QORDA_LOCAL_TRANSCRIPTION_PORT_TIMEOUT_MS, ..._HEALTH_TIMEOUT_MS and
// ..._HEALTH_RETRY_MS.
struct SupervisorSettings {
    std::filesystem::path sidecar_dir;  // empty: beside our own executable
    std::chrono::milliseconds port_timeout{15'000};
    std::chrono::milliseconds health_timeout{15'000};
    std::chrono::milliseconds health_retry{150};
};
[[nodiscard]] SupervisorSettings supervisor_settings();

}  // namespace qorda::local_transcription
