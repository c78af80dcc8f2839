// The script the shell injects at document start into the top frame of every window: the page's
// one door to the back end, `window.__QORDA_IPC__`.
#pragma once

#include <string>
#include <string_view>

namespace qorda::shell {

// `endpoints_json` is the object put into `__QORDA_IPC__.endpoints`: a JSON text made by `page_endpoints`.
[[nodiscard]] std::string ipc_script(std::string_view window_label, std::string_view invoke_key,
                                     std::string_view endpoints_json = "{}");

// The replacement origins of the outside services that the page should use, from the text of the
// QORDA_PAGE_ENDPOINTS environment variable (a JSON object of names to texts; null or empty: none). The
// answer is a compact JSON object holding only the members whose value is a text; a text that is not a JSON
// object gives "{}" and sets `error` to the reason.
[[nodiscard]] std::string page_endpoints(std::string_view env_text, std::string* error = nullptr);

}  // namespace qorda::shell
