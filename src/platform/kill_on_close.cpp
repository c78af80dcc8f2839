// The kill-on-close watchdog (see kill_on_close.hpp).
#include "platform/kill_on_close.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/child_process.hpp"
#include "utils/log.hpp"
#include "utils/text.hpp"

namespace qorda::platform {
namespace {

constexpr std::string_view kTarget = "desktop_lib::platform::linux::kill_on_close";

// Reads "<pid> <start time>" lines until its input ends, then kills what is still the same
// process: its group, then itself. A registered id without a /proc entry may still lead a group
// whose other members live; only our child can have made that group, so it is killed too.
// dash's kill reads "-9 -<pgid>", but takes "-s KILL -<pgid>" for options and knows no "--".
constexpr const char* kWatchdogScript = R"(entries=
while read -r pid start; do entries="$entries $pid:$start"; done
for e in $entries; do
  pid=${e%%:*}; start=${e#*:}
  if read -r stat < /proc/$pid/stat; then
    rest=${stat##*) }
    set -f; set -- $rest; set +f
    [ "${20}" = "$start" ] || continue
    kill -9 -$pid; kill -9 $pid
  else
    kill -9 -$pid
  fi
done 2>/dev/null
exit 0)";

// The /proc/<pid>/stat fields after the command name (which may hold spaces and parentheses).
std::optional<std::vector<std::string>> stat_fields(pid_t pid) {
    std::ifstream in(fmt::format("/proc/{}/stat", pid));
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    const auto close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(line.substr(close + 1));
    std::vector<std::string> fields;
    for (std::string f; rest >> f;) fields.push_back(std::move(f));
    return fields;
}

template <class T>
std::optional<T> number(const std::string& text) {
    T v{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return v;
}

struct Watchdog {
    std::unique_ptr<Child> child;  // never destroyed: the watchdog must outlive us
    UniqueFd input;
};

// Nothing when the watchdog could not be created (logged once).
Watchdog* watchdog() {
    static Watchdog* const value = []() -> Watchdog* {
        SpawnOptions options;
        options.argv = {"/bin/sh", "-c", kWatchdogScript};
        options.stdin_mode = ChildStdio::Pipe;
        options.stdout_mode = ChildStdio::Null;
        options.stderr_mode = ChildStdio::Null;
        options.process_group = ProcessGroup::Own;
        options.parent_death = ParentDeath::Survive;
        auto spawned = Child::spawn(options);
        if (!spawned) {
            log::warn(kTarget, "Failed to create kill-on-close watchdog: {}", spawned.error());
            return nullptr;
        }
        auto* w = new Watchdog();
        w->input = (*spawned)->take_stdin();
        w->child = std::move(*spawned);
        return w;
    }();
    return value;
}

std::mutex write_mutex;

}  // namespace

std::optional<std::uint64_t> process_start_time(pid_t pid) {
    const auto fields = stat_fields(pid);
    // starttime is field 22 of the file, the 20th after the command name.
    if (!fields || fields->size() < 20) return std::nullopt;
    return number<std::uint64_t>((*fields)[19]);
}

bool is_own_descendant(pid_t pid) {
    const pid_t self = ::getpid();
    if (pid <= 1 || pid == self) return false;
    for (int depth = 0; depth < 128 && pid > 1; ++depth) {
        const auto fields = stat_fields(pid);
        if (!fields || fields->size() < 2) return false;
        const auto parent = number<pid_t>((*fields)[1]);
        if (!parent) return false;
        if (*parent == self) return true;
        pid = *parent;
    }
    return false;
}

void assign_to_kill_on_close_job(std::uint32_t pid) {
    Watchdog* w = watchdog();
    if (w == nullptr) return;
    const auto start = process_start_time(static_cast<pid_t>(pid));
    if (!start) {
        log::warn(kTarget, "Reading process {} for the kill-on-close watchdog failed: {}", pid,
                  os_error_text(ESRCH));
        return;
    }
    const std::string line = fmt::format("{} {}\n", pid, *start);
    std::lock_guard lock(write_mutex);
    if (auto written = write_all_to_pipe(w->input.get(), line); !written)
        log::warn(kTarget, "Adding process {} to the kill-on-close watchdog failed: {}", pid,
                  written.error());
}

std::optional<pid_t> kill_on_close_watchdog_pid() {
    Watchdog* w = watchdog();
    if (w == nullptr) return std::nullopt;
    return w->child->pid();
}

}  // namespace qorda::platform
