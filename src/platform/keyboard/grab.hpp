// The keyboard child's decisions, apart from any hook: which key events are swallowed while a
// hotkey combination is held, how an event is labelled, and which held keys have gone stale.
// The X11 hook (linux/x11_key_hook.cpp) and the scriptable stand-in of the tests both drive these.
#pragma once

#include "records/desktop.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qorda::platform::keyboard {

using Combination = std::vector<std::string>;
using ComboTable = std::vector<Combination>;

// One input event as the hook delivers it.
struct HookEvent {
    enum class Type { Press, Release, Other };
    Type type = Type::Other;
    std::uint32_t code = 0;       // the virtual-key code
    std::uint32_t scan_code = 0;  // 0 for the program's own synthetic keys
};

struct GrabState {
    std::map<std::string, std::uint32_t> held_keys;  // label -> scan code of its last press
    std::set<std::string> swallowed_keys;
    bool chord_active = false;
};

// The label of a code: its name, or the unknown-key form with the code as `raw_code`.
[[nodiscard]] KeyboardEventPayload label_event(KeyboardEventKind kind, std::uint32_t code,
                                               std::uint32_t scan_code);

// Whether the key with this scan code is up now; none when the system cannot tell (the key stays held).
using KeyUpQuery = std::function<std::optional<bool>(std::uint32_t scan_code)>;

[[nodiscard]] std::vector<std::string> find_stale_held_keys(const GrabState& state,
                                                            const KeyUpQuery& key_is_up);

// Removes the stale keys from the held and swallowed sets; the removed (label, scan code) pairs.
std::vector<std::pair<std::string, std::uint32_t>> sweep_stale_keys(GrabState& state,
                                                                    const KeyUpQuery& key_is_up);

// The swallow rule, after `held_keys` was updated for this event.
[[nodiscard]] bool should_swallow_key_event(GrabState& state, const std::string& label, bool is_press,
                                            const ComboTable& combos);

using EventSender = std::function<void(const KeyboardEventPayload&)>;

// The swallowing hook's callback for one event: reports it (after any stale keys on a release),
// updates the state and answers true when the event is swallowed.
bool handle_grabbed_key_event(GrabState& state, const HookEvent& event, const ComboTable& combos,
                              const KeyUpQuery& key_is_up, const EventSender& send);

// The observe-only callback: reports key events, swallows nothing.
void forward_listened_key_event(const HookEvent& event, const EventSender& send);

// One line of the child's standard input: a JSON array of arrays of names.
[[nodiscard]] std::expected<ComboTable, std::string> parse_combo_line(std::string_view line);

// The combination list as one line's JSON text (without the line feed).
[[nodiscard]] std::string combo_line(const ComboTable& combos);

}  // namespace qorda::platform::keyboard
