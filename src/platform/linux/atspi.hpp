// The desktop's focused accessible element over the AT-SPI 2 D-Bus protocol.
//
// We speak the protocol through a GDBus connection of our own to the accessibility bus instead of
// libatspi: libatspi keeps one process-wide connection that GTK's own accessibility bridge shares
// and dispatches on the main loop, and it is not safe to call from other threads. GDBus calls are
// thread-safe and each carries its own time-out, so a stalled bus costs a query at most its deadline.
// The accessibility bus is never started by us (no D-Bus activation): without one, queries fail.
#pragma once

#include "platform/accessibility.hpp"

#include <chrono>
#include <expected>
#include <functional>
#include <string>

namespace qorda::platform::a11y::atspi {

// Whole-query deadline: a query gives up after this, whatever the bus does.
inline constexpr std::chrono::milliseconds kQueryDeadline{1800};

// Finds the focused element of the foreground window's application and runs `use` with it. Fails
// with the cause when the bus cannot be reached, nothing has the focus, or the deadline passed.
[[nodiscard]] std::expected<void, std::string> with_focused_element(const std::function<void(Element&)>& use);

}  // namespace qorda::platform::a11y::atspi
