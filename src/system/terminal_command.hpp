// The assistant's terminal tool: one command line run through "sh -c", its two outputs and its
// exit code.
#pragma once

#include "records/desktop.hpp"

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace qorda::terminal {

// Each output stream keeps at most this much; what comes beyond it is read and dropped, and the
// kept text ends with `kTruncatedMarker`.
inline constexpr std::size_t kOutputCapBytes = 16 * 1024 * 1024;
inline constexpr std::string_view kTruncatedMarker = "\n[output truncated after 16 MiB]\n";

// Runs `sh -c <command>` with standard input on the null device, both outputs drained together,
// until the shell has ended (no time-out: the caller runs it on a thread of its own). The outputs
// are decoded as UTF-8 with U+FFFD for bad bytes; the exit code is the shell's, or 128 + the signal
// that ended it. The child gets none of the program's secrets: no QORDA_*SECRET*, QORDA_GOOGLE_*
// or QORDA_DEBUG_PASTE_TEXT variable and nothing the environment file set. The error is the
// system's text when the shell cannot be started.
[[nodiscard]] std::expected<TerminalCommandOutput, std::string> run_terminal_command_blocking(
    std::string_view command);

}  // namespace qorda::terminal
