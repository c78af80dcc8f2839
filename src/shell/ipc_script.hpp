// The script the shell injects at document start into the top frame of every window: the page's
// one door to the back end, `window.__QORDA_IPC__`.
#pragma once

#include <string>
#include <string_view>

namespace qorda::shell {

[[nodiscard]] std::string ipc_script(std::string_view window_label, std::string_view invoke_key);

// `text` as a JSON string literal, quotes included.
[[nodiscard]] std::string json_quote(std::string_view text);

}  // namespace qorda::shell
