// The terminal command over the platform's child processes. Nothing here logs: neither the
// command nor what it printed may reach a log file.
#include "system/terminal_command.hpp"

#include "platform/child_process.hpp"
#include "utils/env_file.hpp"
#include "utils/text.hpp"

#include <vector>

extern char** environ;

namespace qorda::terminal {
namespace {

// Variables of ours that a command the assistant runs must not read, beyond the QORDA_*SECRET*
// ones the child-process layer always removes from a foreign child.
std::vector<std::string> hidden_variables() {
    std::vector<std::string> names = env_file::applied_keys();
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string_view entry(*e);
        const std::string_view name = entry.substr(0, entry.find('='));
        if (name.starts_with("QORDA_GOOGLE_") || name == "QORDA_DEBUG_PASTE_TEXT") names.emplace_back(name);
    }
    return names;
}

std::string output_text(const std::string& bytes, bool truncated) {
    std::string text = to_valid_utf8(bytes);
    if (truncated) text += kTruncatedMarker;
    return text;
}

}  // namespace

std::expected<TerminalCommandOutput, std::string> run_terminal_command_blocking(std::string_view command) {
    platform::SpawnOptions spawn;
    spawn.argv = {"/bin/sh", "-c", std::string(command)};
    spawn.environment = platform::ChildEnvironment::Foreign;
    spawn.unset_env = hidden_variables();
    spawn.stdin_mode = platform::ChildStdio::Null;
    platform::RunOptions run;
    run.deadline = std::nullopt;
    run.max_output_bytes = kOutputCapBytes;
    run.overflow = platform::OutputOverflow::Discard;
    auto result = platform::run_child(spawn, run);
    if (!result) return std::unexpected(result.error());
    return TerminalCommandOutput{output_text(result->stdout_data, result->stdout_truncated),
                                 output_text(result->stderr_data, result->stderr_truncated),
                                 static_cast<std::int32_t>(result->status.shell_code())};
}

}  // namespace qorda::terminal
