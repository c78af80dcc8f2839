// Opening a web address in the user's default browser: "xdg-open" with the address as its one
// argument, started through the child-process module, so it never sees this program's secret
// variables. Returns once the opener has started; nothing waits for the browser.
#pragma once

#include <expected>
#include <string>

namespace qorda::system {

// The error is the system's text for a failed start; it never holds the address, which may carry
// a sign-in's state.
[[nodiscard]] std::expected<void, std::string> open_url(const std::string& url);

}  // namespace qorda::system
