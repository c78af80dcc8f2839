// The keyboard child's rules on a scripted hook: labels, the swallow decision, the stale-key sweep,
// the combination lines, and the X key identities.
#include "platform/keyboard/grab.hpp"
#include "platform/keyboard/key_names.hpp"
#include "platform/linux/evdev_keys.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace kb = qorda::platform::keyboard;
using qorda::KeyboardEventKind;
using qorda::KeyboardEventPayload;

namespace {

// A scripted hook: feeds events through the swallowing callback and records what it sends; keys
// listed in `up` read as released (the stale-key question).
struct ScriptedHook {
    kb::GrabState state;
    std::set<std::uint32_t> up;
    std::vector<std::string> sent;  // "Press ControlLeft 29"

    bool feed(bool press, const std::string& name, std::uint32_t scan, const kb::ComboTable& combos) {
        const std::uint32_t code =
            name.starts_with("Unknown(") ? std::stoul(name.substr(8)) : *kb::code_for_key_name(name);
        kb::HookEvent e{press ? kb::HookEvent::Type::Press : kb::HookEvent::Type::Release, code, scan};
        return kb::handle_grabbed_key_event(
            state, e, combos, [this](std::uint32_t s) -> std::optional<bool> { return up.contains(s); },
            [this](const KeyboardEventPayload& p) {
                sent.push_back(std::string(p.kind == KeyboardEventKind::Press ? "Press " : "Release ") +
                               p.key_label + " " + std::to_string(p.scan_code));
            });
    }
};

// Scan codes of the keys the cases press.
const std::map<std::string, std::uint32_t> kScan = {{"ControlLeft", 0x1D}, {"Space", 0x39},
                                                    {"KeyA", 0x1E},        {"ShiftLeft", 0x2A},
                                                    {"MetaLeft", 0xE05B},  {"Escape", 0x01}};

struct SwallowCase {
    const char* name;
    kb::ComboTable combos;
    std::vector<std::string> steps;  // "+Key" press, "-Key" release
    std::string swallowed;           // one character per step: 's' swallowed, '.' passed
};

}  // namespace

TEST(KeyboardRules, SwallowDecisionsFollowTheExactHeldSet) {
    const SwallowCase cases[] = {
        {"chord hides its completing key",
         {{"ControlLeft", "Space"}},
         {"+ControlLeft", "+Space", "-Space", "-ControlLeft"},
         ".ss."},
        {"a key pressed inside the chord is swallowed too",
         {{"ControlLeft", "Space"}},
         {"+ControlLeft", "+Space", "+KeyA", "-KeyA", "-Space", "-ControlLeft"},
         ".ssss."},
        {"auto-repeat of the held chord stays swallowed",
         {{"ControlLeft", "Space"}},
         {"+ControlLeft", "+Space", "+Space", "+Space", "-Space", "-ControlLeft"},
         ".ssss."},
        {"modifier-only combination is never swallowed",
         {{"MetaLeft", "ControlLeft"}},
         {"+MetaLeft", "+ControlLeft", "-ControlLeft", "-MetaLeft"},
         "...."},
        {"names compare without ASCII case",
         {{"controlleft", "SPACE"}},
         {"+ControlLeft", "+Space", "-Space", "-ControlLeft"},
         ".ss."},
        {"a name given twice matches the key alone", {{"Space", "Space"}}, {"+Space", "-Space"}, "ss"},
        {"an empty combination never matches", {{}}, {"+Space", "-Space"}, ".."},
        {"an extra held key means no match",
         {{"ControlLeft", "Space"}},
         {"+ShiftLeft", "+ControlLeft", "+Space", "-Space", "-ControlLeft", "-ShiftLeft"},
         "......"},
        {"after the chord ends the same keys pass again",
         {{"ControlLeft", "Space"}},
         {"+ControlLeft", "+Space", "-Space", "-ControlLeft", "+KeyA", "-KeyA"},
         ".ss..."},
        {"no combinations, nothing swallowed",
         {},
         {"+ControlLeft", "+Space", "-Space", "-ControlLeft"},
         "...."},
    };
    for (const SwallowCase& c : cases) {
        ScriptedHook hook;
        std::string got;
        for (const std::string& step : c.steps) {
            const std::string key = step.substr(1);
            got += hook.feed(step[0] == '+', key, kScan.at(key), c.combos) ? 's' : '.';
        }
        EXPECT_EQ(got, c.swallowed) << c.name;
        EXPECT_EQ(hook.sent.size(), c.steps.size())
            << c.name << ": every event is reported, swallowed or not";
        EXPECT_FALSE(hook.state.chord_active) << c.name;
    }
}

TEST(KeyboardRules, EventsAreLabelledByNameOrUnknownCode) {
    KeyboardEventPayload named = kb::label_event(KeyboardEventKind::Press, 0x5B, 0xE05B);
    const std::string named_line =
        R"({"kind":"Press","key_label":"MetaLeft","raw_code":null,"scan_code":57435})";
    EXPECT_EQ(qorda::json::serialize_keyboard_event_payload(named), named_line);
    KeyboardEventPayload unknown = kb::label_event(KeyboardEventKind::Release, 0xFF, 0x70);
    const std::string unknown_line =
        R"x({"kind":"Release","key_label":"Unknown(255)","raw_code":255,"scan_code":112})x";
    EXPECT_EQ(qorda::json::serialize_keyboard_event_payload(unknown), unknown_line);
}

TEST(KeyboardRules, KeyVocabularyHas134CodedAnd145Names) {
    int coded = 0;
    for (std::uint32_t c = 0; c < 0x200; ++c)
        if (kb::key_name_for_code(c)) ++coded;
    EXPECT_EQ(coded, 134);
    for (const char* n : {"KanaMode", "F24", "KeyZ", "Kp9", "IntlBackslash", "Hanji", "Function", "KpReturn"})
        EXPECT_TRUE(kb::is_key_name(n)) << n;
    for (const char* n : {"Ctrl", "controlleft", "Unknown(5)", ""}) EXPECT_FALSE(kb::is_key_name(n)) << n;
    const std::pair<const char*, bool> modifiers[] = {
        {"MetaLeft", true}, {"ControlRight", true}, {"ShiftLeft", true}, {"AltGr", true}, {"Function", true},
        {"optionX", true},  {"Space", false},       {"", false},         {"KeyM", false}};
    for (const auto& [n, want] : modifiers) EXPECT_EQ(kb::is_modifier_name(n), want) << n;
}

TEST(KeyboardRules, StaleKeysAreReleasedBeforeTheNextRelease) {
    ScriptedHook hook;
    const kb::ComboTable none;
    hook.feed(true, "ControlLeft", 0x1D, none);
    hook.feed(true, "KeyA", 0x1E, none);
    hook.feed(true, "ShiftLeft", 0, none);  // our own synthetic key: never swept
    hook.up = {0x1D, 0x1E};                 // Control's release never reached the hook; A is being released
    hook.feed(false, "KeyA", 0x1E, none);
    const std::vector<std::string> want = {"Press ControlLeft 29", "Press KeyA 30", "Press ShiftLeft 0",
                                           "Release ControlLeft 29", "Release KeyA 30"};
    EXPECT_EQ(hook.sent, want);
    EXPECT_EQ(hook.state.held_keys.size(), 1u);
    EXPECT_TRUE(hook.state.held_keys.contains("ShiftLeft"));
}

TEST(KeyboardRules, SweepThatEmptiesTheHeldSetEndsTheChord) {
    ScriptedHook hook;
    const kb::ComboTable combos = {{"ControlLeft", "Space"}};
    hook.feed(true, "ControlLeft", 0x1D, combos);
    EXPECT_TRUE(hook.feed(true, "Space", 0x39, combos));
    hook.up = {0x1D};
    EXPECT_TRUE(hook.feed(false, "Space", 0x39, combos));
    EXPECT_FALSE(hook.state.chord_active);
    EXPECT_TRUE(hook.state.swallowed_keys.empty());
    // With the chord over, a plain press passes.
    EXPECT_FALSE(hook.feed(true, "KeyA", 0x1E, combos));
}

TEST(KeyboardRules, CombinationLinesParseOrAreRefused) {
    const std::string line = R"([["MetaLeft","ControlLeft"],["Escape"]])";
    EXPECT_EQ(*kb::parse_combo_line(line), (kb::ComboTable{{"MetaLeft", "ControlLeft"}, {"Escape"}}));
    EXPECT_EQ(*kb::parse_combo_line("[]"), kb::ComboTable{});
    for (const char* bad : {"[[1,2]]", "not json", "[\"Escape\"]", "{}", "[[\"A\"]] x"})
        EXPECT_FALSE(kb::parse_combo_line(bad).has_value()) << bad;
    const std::string written = R"([["ControlLeft","Space"],[]])";
    EXPECT_EQ(kb::combo_line({{"ControlLeft", "Space"}, {}}), written);
}

TEST(KeyboardRules, XKeysMapToVirtualKeysAndSetOneScanCodes) {
    namespace x = qorda::platform::x11;
    struct Row {
        std::uint32_t evdev;
        const char* name;
        std::uint32_t scan;
    };
    const Row rows[] = {{125, "MetaLeft", 0xE05B}, {29, "ControlLeft", 0x1D}, {97, "ControlRight", 0xE01D},
                        {57, "Space", 0x39},       {54, "ShiftRight", 0x36},  {69, "NumLock", 0x45},
                        {96, "Return", 0xE01C},    {100, "AltGr", 0xE038},    {105, "LeftArrow", 0xE04B},
                        {30, "KeyA", 0x1E},        {11, "Num0", 0x0B},        {194, "F24", 0x76}};
    for (const Row& r : rows) {
        const x::KeyIdentity id = x::identity_for_evdev(r.evdev);
        EXPECT_EQ(kb::key_name_for_code(id.code).value_or("?"), r.name) << r.evdev;
        EXPECT_EQ(id.scan, r.scan) << r.name;
        EXPECT_EQ(x::evdev_for_scan(id.scan).value_or(0), r.evdev) << r.name;
    }
    // A key without a virtual-key code keeps a label of its own.
    const x::KeyIdentity odd = x::identity_for_evdev(117);
    EXPECT_FALSE(kb::key_name_for_code(odd.code).has_value());
    EXPECT_NE(odd.code, x::identity_for_evdev(118).code);
    EXPECT_EQ(x::evdev_for_scan(odd.scan).value_or(0), 117u);
}
