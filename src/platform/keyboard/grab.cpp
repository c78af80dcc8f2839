// Swallow decisions, labels and the stale-key sweep of the keyboard child.
#include "platform/keyboard/grab.hpp"

#include "json/value.hpp"
#include "json/write.hpp"
#include "platform/keyboard/key_names.hpp"

#include <cstdio>

namespace qorda::platform::keyboard {

KeyboardEventPayload label_event(KeyboardEventKind kind, std::uint32_t code, std::uint32_t scan_code) {
    KeyboardEventPayload p;
    p.kind = kind;
    p.scan_code = scan_code;
    if (auto name = key_name_for_code(code)) {
        p.key_label = std::string(*name);
    } else {
        p.key_label = unknown_key_label(code);
        p.raw_code = code;
    }
    return p;
}

std::vector<std::string> find_stale_held_keys(const GrabState& state, const KeyUpQuery& key_is_up) {
    std::vector<std::string> stale;
    for (const auto& [label, scan] : state.held_keys) {
        if (scan == 0) continue;  // our own synthetic keys carry no scan code to look up
        std::optional<bool> up = key_is_up(scan);
        if (up && *up) stale.push_back(label);
    }
    return stale;
}

std::vector<std::pair<std::string, std::uint32_t>> sweep_stale_keys(GrabState& state,
                                                                    const KeyUpQuery& key_is_up) {
    std::vector<std::pair<std::string, std::uint32_t>> removed;
    for (const std::string& label : find_stale_held_keys(state, key_is_up)) {
        removed.emplace_back(label, state.held_keys[label]);
        state.held_keys.erase(label);
        state.swallowed_keys.erase(label);
    }
    if (!removed.empty() && state.held_keys.empty()) state.chord_active = false;
    return removed;
}

namespace {

bool matches(const Combination& combo, const std::set<std::string>& held) {
    if (combo.empty()) return false;
    std::set<std::string> names;
    for (const std::string& n : combo) names.insert(ascii_lowercase(n));
    return names == held;
}

bool modifier_only(const Combination& combo) {
    for (const std::string& n : combo)
        if (!is_modifier_name(n)) return false;
    return true;
}

}  // namespace

bool should_swallow_key_event(GrabState& state, const std::string& label, bool is_press,
                              const ComboTable& combos) {
    if (!is_press) {
        if (state.held_keys.empty()) state.chord_active = false;
        return state.swallowed_keys.erase(label) > 0;
    }
    if (state.chord_active && !state.swallowed_keys.empty()) {
        state.swallowed_keys.insert(label);
        return true;
    }
    std::set<std::string> held;
    for (const auto& [l, scan] : state.held_keys) held.insert(ascii_lowercase(l));
    bool any = false, modifiers_only = false;
    for (const Combination& c : combos) {
        if (!matches(c, held)) continue;
        any = true;
        if (modifier_only(c)) modifiers_only = true;
    }
    if (!any) return false;
    state.chord_active = true;
    if (modifiers_only) return false;
    state.swallowed_keys.insert(label);
    return true;
}

bool handle_grabbed_key_event(GrabState& state, const HookEvent& event, const ComboTable& combos,
                              const KeyUpQuery& key_is_up, const EventSender& send) {
    if (event.type == HookEvent::Type::Other) return false;
    const bool press = event.type == HookEvent::Type::Press;
    if (!press) {
        // The key being released already reads as up; it is not a stale one.
        const KeyboardEventPayload self =
            label_event(KeyboardEventKind::Release, event.code, event.scan_code);
        GrabState others_only = state;
        others_only.held_keys.erase(self.key_label);
        std::vector<std::pair<std::string, std::uint32_t>> stale = sweep_stale_keys(others_only, key_is_up);
        for (const auto& [label, scan] : stale) {
            state.held_keys.erase(label);
            state.swallowed_keys.erase(label);
        }
        if (!stale.empty() && state.held_keys.empty()) state.chord_active = false;
        for (const auto& [label, scan] : stale) {
            if (debug_keys_enabled()) std::fprintf(stderr, "[keys] Sweeping stale key: %s\n", label.c_str());
            send(KeyboardEventPayload{KeyboardEventKind::Release, label, std::nullopt, scan});
        }
    }
    const KeyboardEventPayload payload = label_event(
        press ? KeyboardEventKind::Press : KeyboardEventKind::Release, event.code, event.scan_code);
    send(payload);
    if (press)
        state.held_keys[payload.key_label] = event.scan_code;
    else
        state.held_keys.erase(payload.key_label);
    return should_swallow_key_event(state, payload.key_label, press, combos);
}

void forward_listened_key_event(const HookEvent& event, const EventSender& send) {
    if (event.type == HookEvent::Type::Other) return;
    send(label_event(
        event.type == HookEvent::Type::Press ? KeyboardEventKind::Press : KeyboardEventKind::Release,
        event.code, event.scan_code));
}

std::expected<ComboTable, std::string> parse_combo_line(std::string_view line) {
    auto value = json::parse(line);
    if (!value) return std::unexpected(value.error());
    if (!value->is_array()) return std::unexpected(std::string("expected an array of combinations"));
    ComboTable table;
    for (const json::Value& combo : value->as_array()) {
        if (!combo.is_array())
            return std::unexpected(std::string("expected a combination as an array of key names"));
        Combination c;
        for (const json::Value& name : combo.as_array()) {
            if (!name.is_string()) return std::unexpected(std::string("expected a key name as a string"));
            c.push_back(name.as_string());
        }
        table.push_back(std::move(c));
    }
    return table;
}

std::string combo_line(const ComboTable& combos) {
    std::string out = "[";
    for (std::size_t i = 0; i < combos.size(); ++i) {
        if (i) out += ',';
        out += '[';
        for (std::size_t j = 0; j < combos[i].size(); ++j) {
            if (j) out += ',';
            json::append_escaped(out, combos[i][j]);
        }
        out += ']';
    }
    return out + "]";
}

}  // namespace qorda::platform::keyboard
