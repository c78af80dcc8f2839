// The script the shell injects at document start into the top frame of every window: the page's
// one door to the back end, `window.__QORDA_IPC__`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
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

// A 200 answer at least this long is carried ahead of its response (`answer_ahead_script`).
inline constexpr std::size_t kAnswerAheadMinBytes = 64 * 1024;

// The script that hands a command's answer to the page ahead of the response, for the request whose
// "Qorda-Answer-Slot" header is `slot`; none when the answer is short or the slot is not one the
// bridge makes, or the answer has a "__proto__" member (a script's object literal would take it for the
// prototype). The answer's JSON text goes into the script unchanged, as the "answer" member of the call's
// one JSON argument; `invoke` resolves with what it parses to, and the response then has status 204.
[[nodiscard]] std::optional<std::string> answer_ahead_script(std::string_view slot, std::string_view answer);

// The pieces of a long array that a window's page was sent ahead of the answer that will hold it (the
// recorder's samples while it records): `items` is what they held, their JSON items joined by commas,
// without the brackets.
struct AnswerPieces {
    std::uint64_t stream = 0;  // none: 0
    std::size_t count = 0;
    std::string items;
    bool full = false;  // one did not fit under kAnswerPiecesMaxBytes: no more go for this stream
};

// Pieces of one stream stop being sent once they hold this much; the rest comes with the answer.
inline constexpr std::size_t kAnswerPiecesMaxBytes = 8u * 1024 * 1024;

// The script that hands the page piece `index` of `stream`: `items_json` is a JSON array.
[[nodiscard]] std::string answer_piece_script(std::uint64_t stream, std::size_t index,
                                              std::string_view items_json);

// answer_ahead_script for a page that holds `sent`: when the answer's first array begins with the pieces'
// items and goes on with plain items only, that run is replaced by the call that joins the pieces, so the
// script carries only the rest. None when the answer does not go ahead or does not begin so (the caller
// then uses answer_ahead_script).
[[nodiscard]] std::optional<std::string> answer_ahead_script_joining(std::string_view slot,
                                                                     std::string_view answer,
                                                                     const AnswerPieces& sent);

}  // namespace qorda::shell
