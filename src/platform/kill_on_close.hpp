// Kill on close: children that must end with us, however we end (normal exit, crash, kill -9).
//
// The first registration starts a watchdog: a small `sh` in a process group of its own whose
// standard input is a pipe that only we hold. Each registration writes "<pid> <start time>" to
// it. When we end, the kernel closes our end, the watchdog reads end-of-file and kills every
// registered process and its process group. The start time (from /proc) makes sure it never
// kills a process that merely reuses the id of a child that ended long before.
//
// Children that are spawned on a thread living as long as the program may also set
// PR_SET_PDEATHSIG (see child_process.hpp); the watchdog covers everything else.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace qorda::platform {

// Ties `pid` to our lifetime. Failures are logged (at Warn), never reported: a process that could
// not be tied runs on untied. The watchdog is created once, on the first call; when creating it
// fails that is logged once and later calls return at once.
void assign_to_kill_on_close_job(std::uint32_t pid);

// The kernel's start time of a process (clock ticks since boot), nothing when it does not exist.
[[nodiscard]] std::optional<std::uint64_t> process_start_time(pid_t pid);

// True when `pid` is a child of ours, or a child of one, and so on.
[[nodiscard]] bool is_own_descendant(pid_t pid);

// The watchdog's process id, when one runs (for tests).
[[nodiscard]] std::optional<pid_t> kill_on_close_watchdog_pid();

}  // namespace qorda::platform
