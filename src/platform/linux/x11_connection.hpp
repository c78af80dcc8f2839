// A private connection to the X server, one per thread that asks. The overlay tick and the
// synchronous commands query the pointer and the monitors through it, never through GDK's
// connection, so no thread but the main one ever touches GDK. Only src/platform/linux/ includes this.
#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qorda::platform::x11 {

// The calling thread's connection to $DISPLAY, opened on first use; null when no display can be opened.
// A failed open is retried on a later call.
[[nodiscard]] Display* thread_display();

struct DisplayCloser {
    void operator()(Display* display) const;
};
using OwnedDisplay = std::unique_ptr<Display, DisplayCloser>;

// A further connection to $DISPLAY for a caller that needs one of its own (a connection that blocks
// in a read, say); its errors are recorded like those of the thread's connection. Null when no
// display can be opened.
[[nodiscard]] OwnedDisplay open_display();

// True when an X error was reported on `display` (one of these private connections) since the last
// call. Errors on these connections are recorded, never fatal: a window can vanish between two
// requests. Errors on other connections (GDK's) go to the handler that was there before.
[[nodiscard]] bool take_error(Display* display);

// Closes the calling thread's connection (the next call opens a new one).
void close_thread_display();

// Reads a 32-bit-format property of a window (CARDINAL, WINDOW, ATOM lists); empty when absent.
[[nodiscard]] std::optional<std::vector<long>> read_long_property(Display* display, Window window,
                                                                  const char* name, Atom type);

}  // namespace qorda::platform::x11
