// The application's side of the global hotkeys: starts the keyboard-listener child (our own
// executable with QORDA_KEYBOARD_LISTENER=1), keeps it running, reads its key event lines on a
// loopback port, keeps the set of held keys and reports every change through the emitter
// ("keys_held"). The hotkey combinations in use are forwarded to the child, which swallows them.
//
// Only the child this supervisor started may report keys: a connection from any other process is
// closed unread (its socket must be one of the child's open files).
#pragma once

#include "platform/keyboard/grab.hpp"

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qorda::system::keyboard {

using platform::keyboard::ComboTable;

// Sends "keys_held" with the held key names, sorted by their bytes.
using KeysHeldEmitter = std::function<std::expected<void, std::string>(const std::vector<std::string>& keys)>;

// Stops a running listener, then binds a new port and starts the supervisor thread. The error
// texts are the bind, configure and address failures of the socket. A listener made ahead by
// `prepare_key_listener` is taken over instead of binding and spawning anew.
[[nodiscard]] std::expected<void, std::string> start_key_listener(KeysHeldEmitter emit);
// Binds the port and starts the child at the program's start, before the page asks for the
// listener: loading the child (the whole executable and its libraries) then overlaps the page's own
// start instead of following it. Nothing is read from the child and no combination is sent to it
// until `start_key_listener` takes both over; `stop_key_listener`, which stops only a running
// listener, leaves them (the page stops before its first start). Does nothing when a listener runs
// or one is prepared already; a failure is only logged (the start makes its own). The child dies with
// the thread that spawned it (the kernel's parent-death signal follows the thread, not the process):
// call it from the main thread, never from a thread that ends before the start takes the child over.
void prepare_key_listener();
void stop_key_listener();
void reset_key_listener_state();
void sync_hotkey_combos(ComboTable combos);

// The child's executable: the running program's own (/proc/self/exe).
[[nodiscard]] std::expected<std::filesystem::path, std::string> keyboard_child_executable();

// Whether the TCP connection on `fd` (accepted on loopback) belongs to a socket that process
// `pid` holds open. Reads /proc/net/tcp and /proc/<pid>/fd.
[[nodiscard]] bool connection_belongs_to(int fd, int pid);

}  // namespace qorda::system::keyboard
