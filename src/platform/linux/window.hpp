// The X11 side of the window operations: which top-level window is in the foreground, as the window
// manager reports it (EWMH _NET_ACTIVE_WINDOW), and asking the window manager to activate one.
// Callable from any thread; each thread uses its own X connection.
#pragma once

#include <atomic>
#include <cstdint>

namespace qorda::platform {

// An X window id; 0 is no window.
using NativeWindowId = std::uint64_t;

// The window manager's active window, 0 when it names none or no display can be opened.
[[nodiscard]] NativeWindowId foreground_window();

// Asks the window manager to activate (raise and focus) the window. The outcome is not reported:
// the window manager decides.
void activate_window(NativeWindowId window);

// Gives the window manager's frames around `window` (its ancestors below the root) an empty input
// shape when `pass_through`, their whole area back otherwise. A click-through overlay's own empty
// input shape is not enough under a window manager that frames it: the pointer would land on the
// frame instead of the window beneath. Frames appear after mapping, so callers apply this again
// once the window is placed.
void set_frames_input_pass_through(NativeWindowId window, bool pass_through);

// The window that was in the foreground when an overlay last stopped being click-through. Written by
// atomic exchange, read by atomic load; nothing clears it.
[[nodiscard]] std::atomic<NativeWindowId>& previous_foreground_window();

}  // namespace qorda::platform
