// The window, overlay and inline commands answered by build/qorda-probe, the headless host that runs
// the program's dispatcher: its stand-in windows have no native window, and it builds no tray.
#include "../support/probe_home.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each run in a home of its own: the probe's data never lands in the user's folders.
std::vector<std::string> probe(const std::vector<std::string>& requests) {
    return qorda::testing::ProbeHome().run(requests).lines;
}

TEST(ProbeOverlayCommands, AnswerWithTheirTexts) {
    std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"cmd":"set_overlay_window_visible","args":{"label":"main","visible":true}})",
         R"({"err":"not an overlay window: main"})"},
        {R"({"cmd":"set_titlebar_colors","args":{"caption":"#112233","text":"#12345g","border":"#000000"}})",
         R"({"err":"expected #RRGGBB, got #12345g"})"},
        {R"({"cmd":"set_menu_icon","args":{"variant":"update"}})", R"({"err":"Tray icon not found"})"},
        {R"({"cmd":"set_menu_icon","args":{"variant":"Update"}})",
         R"({"err":"invalid args `variant` for command `set_menu_icon`: unknown variant `Update`, expected `default` or `update`"})"},
        {R"({"cmd":"set_tray_title","args":{"title":null}})", R"({"ok":null})"},
        {R"({"cmd":"get_hotkey_strategy","raw_b64":"AAEC","headers":{}})", R"({"ok":"listener"})"},
        {R"({"cmd":"request_accessibility_permission"})",
         R"({"ok":{"kind":"accessibility","state":"authorized","promptShown":false}})"},
        {R"({"cmd":"set_phase","args":{"phase":null}})",
         R"({"err":"invalid args `phase` for command `set_phase`: invalid type: null, expected a string"})"},
        {R"({"cmd":"Set_phase","args":{}})", R"({"err":"Command Set_phase not found"})"},
        {R"({"cmd":"get_screen_visible_area"})",
         R"({"ok":{"topInset":0.0,"bottomInset":0.0,"leftInset":0.0,"rightInset":0.0}})"},
    };
    std::vector<std::string> requests;
    for (const auto& c : cases) requests.push_back(c.first);
    std::vector<std::string> answers = probe(requests);
    ASSERT_EQ(answers.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(answers[i], cases[i].second) << cases[i].first;
}

}  // namespace
