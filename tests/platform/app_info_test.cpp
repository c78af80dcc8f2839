// The focused-application rules over scripted windows: which id and name a window gets, the icon
// in every size class, and the focus reader's failures mapped to their texts.
#include "platform/app_info.hpp"
#include "utils/base64.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <map>

using namespace qorda;
using namespace qorda::platform;

namespace {

struct Decoded {
    int width = 0, height = 0, channels = 0;
    bool alpha = false;
    std::vector<std::uint8_t> pixels;  // tightly packed RGBA
};

// An independent PNG decoder, so the encoder is checked against someone else's reading.
Decoded decode_png(const std::string& base64_png) {
    auto bytes = base64::decode(base64_png);
    EXPECT_TRUE(bytes.has_value());
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    EXPECT_TRUE(gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes->data()), bytes->size(),
                                        nullptr));
    EXPECT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    Decoded d;
    d.width = gdk_pixbuf_get_width(pixbuf);
    d.height = gdk_pixbuf_get_height(pixbuf);
    d.channels = gdk_pixbuf_get_n_channels(pixbuf);
    d.alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const guchar* data = gdk_pixbuf_get_pixels(pixbuf);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < d.height; ++y)
        d.pixels.insert(d.pixels.end(), data + y * stride, data + y * stride + d.width * d.channels);
    g_object_unref(loader);
    return d;
}

AppInfoSources sources_for(FocusedWindow window, std::map<std::uint32_t, std::string> paths = {},
                           std::map<std::string, std::string> names = {}) {
    AppInfoSources s;
    s.read_focus = [window]() -> std::expected<std::optional<FocusedWindow>, FocusFailure> { return window; };
    s.read_process_image_path = [paths](std::uint32_t pid) -> std::optional<std::string> {
        auto it = paths.find(pid);
        if (it == paths.end()) return std::nullopt;
        return it->second;
    };
    s.read_version_display_name = [names](const std::string& p) -> std::optional<std::string> {
        auto it = names.find(p);
        if (it == names.end()) return std::nullopt;
        return it->second;
    };
    s.self_pid = 4242;
    return s;
}

TEST(AppInfo, IdAndNameFollowTheFirstRuleThatApplies) {
    struct Case {
        const char* what;
        FocusedWindow window;
        std::map<std::uint32_t, std::string> paths;
        std::map<std::string, std::string> names;
        const char* id;
        const char* name;
    };
    const Case cases[] = {
        {"desktop entry name",
         {7, "gedit", "Doc", {}},
         {{7, "/usr/bin/gedit"}},
         {{"/usr/bin/gedit", "Text Editor"}},
         "gedit",
         "Text Editor"},
        {"stem without a name", {7, "tool", "", {}}, {{7, "/opt/x/tool.exe"}}, {}, "tool", "tool"},
        {"stem lower-cased, name kept",
         {7, std::nullopt, std::nullopt, {}},
         {{7, "/opt/MyTool.EXE"}},
         {},
         "mytool",
         "MyTool"},
        {"unicode lower-casing",
         {7, std::nullopt, std::nullopt, {}},
         {{7, "/opt/ÉDITEUR"}},
         {},
         "éditeur",
         "ÉDITEUR"},
        {"leading dot is no extension",
         {7, std::nullopt, std::nullopt, {}},
         {{7, "/opt/.hidden"}},
         {},
         ".hidden",
         ".hidden"},
        {"process name when no path", {7, "  Editor.Exe ", "t", {}}, {}, {}, "editor.exe", "Editor.Exe"},
        {"process name loses .exe", {7, "Notepad.exe", "t", {}}, {}, {}, "notepad", "Notepad"},
        {"short name keeps its letters", {7, "exe", "t", {}}, {}, {}, "exe", "exe"},
        {"placeholder skipped for the title", {7, "Process_4242", "  My Title ", {}}, {}, {}, "", "My Title"},
        {"Process_ alone is a name", {7, "Process_", "t", {}}, {}, {}, "process_", "Process_"},
        {"Process_42a is a name", {7, "Process_42a", "t", {}}, {}, {}, "process_42a", "Process_42a"},
        {"nothing known", {std::nullopt, std::nullopt, "   ", {}}, {}, {}, "", "Unknown application"},
    };
    for (const Case& c : cases) {
        auto info = read_focused_app_info(sources_for(c.window, c.paths, c.names));
        ASSERT_TRUE(info.has_value()) << c.what;
        EXPECT_EQ(info->app_id, c.id) << c.what;
        EXPECT_EQ(info->app_name, c.name) << c.what;
        EXPECT_FALSE(info->is_self) << c.what;
    }
}

TEST(AppInfo, OurOwnWindowIsSelf) {
    auto info = read_focused_app_info(sources_for({4242, "Rarova", "Rarova", {}}));
    ASSERT_TRUE(info.has_value());
    EXPECT_TRUE(info->is_self);
}

TEST(AppInfo, TheIconIsAlways128SquareRgba) {
    RgbaImage red32{32, 32, {}};
    for (int i = 0; i < 32 * 32; ++i) red32.rgba.insert(red32.rgba.end(), {200, 10, 20, 255});
    RgbaImage big{256, 200, std::vector<std::uint8_t>(256 * 200 * 4, 77)};
    RgbaImage exact{128, 128, std::vector<std::uint8_t>(128 * 128 * 4, 9)};
    RgbaImage empty{0, 16, {}};

    // No icon: the gradient from (96, 110, 140) to (62, 72, 94).
    auto placeholder =
        decode_png(*read_focused_app_info(sources_for({1, "a", "", std::nullopt}))->icon_base64);
    ASSERT_EQ(placeholder.width, 128);
    ASSERT_EQ(placeholder.height, 128);
    ASSERT_EQ(placeholder.channels, 4);
    EXPECT_TRUE(placeholder.alpha);
    auto px = [&](const Decoded& d, int x, int y) {
        const std::uint8_t* p = &d.pixels[(y * d.width + x) * 4];
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(px(placeholder, 0, 0), (std::vector<int>{96, 110, 140, 255}));
    EXPECT_EQ(px(placeholder, 127, 127), (std::vector<int>{62, 72, 94, 255}));
    EXPECT_EQ(px(placeholder, 5, 64), (std::vector<int>{78, 90, 116, 255}));  // t = 64/127, truncated

    // Enlarged, reduced (aspect not kept), kept, and transparent for a zero-sized icon.
    auto up = decode_png(*read_focused_app_info(sources_for({1, "a", "", red32}))->icon_base64);
    EXPECT_EQ(up.width, 128);
    EXPECT_EQ(px(up, 64, 64), (std::vector<int>{200, 10, 20, 255}));  // a flat colour stays flat
    auto down = decode_png(*read_focused_app_info(sources_for({1, "a", "", big}))->icon_base64);
    EXPECT_EQ(down.width, 128);
    EXPECT_EQ(down.height, 128);
    EXPECT_EQ(px(down, 0, 127), (std::vector<int>{77, 77, 77, 77}));
    auto same = decode_png(*read_focused_app_info(sources_for({1, "a", "", exact}))->icon_base64);
    EXPECT_EQ(px(same, 100, 3), (std::vector<int>{9, 9, 9, 9}));
    auto clear = decode_png(*read_focused_app_info(sources_for({1, "a", "", empty}))->icon_base64);
    EXPECT_EQ(px(clear, 64, 64), (std::vector<int>{0, 0, 0, 0}));
}

// The icon made for one window is kept for the next take, never given to a window with another icon.
TEST(AppInfo, AKeptIconIsSentOnlyForTheIconItWasMadeFrom) {
    RgbaImage blue{128, 128, {}}, green{128, 128, {}};
    for (int i = 0; i < 128 * 128; ++i) {
        blue.rgba.insert(blue.rgba.end(), {10, 20, 200, 255});
        green.rgba.insert(green.rgba.end(), {10, 200, 20, 255});
    }
    RgbaImage green_dot = green;
    green_dot.rgba[4 * (128 * 64 + 64) + 2] = 99;
    auto icon_of = [](const std::optional<RgbaImage>& icon) {
        return *read_focused_app_info(sources_for({1, "a", "", icon}))->icon_base64;
    };
    auto centre = [](const std::string& base64) {
        const Decoded d = decode_png(base64);
        const std::uint8_t* p = &d.pixels[(64 * d.width + 64) * 4];
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    const std::string first_blue = icon_of(blue);
    EXPECT_EQ(icon_of(blue), first_blue);
    EXPECT_EQ(centre(icon_of(green)), (std::vector<int>{10, 200, 20, 255}));
    EXPECT_EQ(centre(icon_of(green_dot)), (std::vector<int>{10, 200, 99, 255}));
    EXPECT_EQ(icon_of(blue), first_blue);
    EXPECT_EQ(centre(icon_of(std::nullopt)), (std::vector<int>{78, 90, 116, 255}));  // the placeholder
    EXPECT_EQ(centre(icon_of(blue)), (std::vector<int>{10, 20, 200, 255}));
}

TEST(AppInfo, LanczosKeepsAnEdgeSharpWhenEnlarging) {
    // Left half black, right half white: the middle columns ring a little but the far columns keep
    // their colour, and the result is symmetric around the edge.
    RgbaImage edge{8, 8, {}};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            std::uint8_t v = x < 4 ? 0 : 255;
            edge.rgba.insert(edge.rgba.end(), {v, v, v, 255});
        }
    RgbaImage out = resize_lanczos3(edge, 32, 32);
    auto at = [&](int x) { return static_cast<int>(out.rgba[(10 * 32 + x) * 4]); };
    EXPECT_EQ(at(0), 0);
    EXPECT_EQ(at(31), 255);
    EXPECT_NEAR(at(15) + at(16), 255, 2);
}

TEST(AppInfo, FocusFailuresGiveTheirTexts) {
    struct Case {
        std::expected<std::optional<FocusedWindow>, FocusFailure> focus;
        const char* text;
    };
    const Case cases[] = {
        {std::unexpected(FocusFailure{FocusFailureKind::Unsupported, {}}),
         "Unsupported on this platform or configuration"},
        {std::unexpected(FocusFailure{FocusFailureKind::PermissionDenied, {}}),
         "Permission denied while reading focused window information"},
        {std::unexpected(FocusFailure{FocusFailureKind::NoDisplay, {}}),
         "Failed to observe focused window: no display available"},
        {std::unexpected(FocusFailure{FocusFailureKind::NotInteractive, {}}),
         "Failed to observe focused window: not running in an interactive session"},
        {std::unexpected(FocusFailure{FocusFailureKind::Other, "boom"}),
         "Failed to observe focused window: boom"},
        {std::optional<FocusedWindow>(), "Focused window information unavailable"},
    };
    for (const Case& c : cases) {
        AppInfoSources s = sources_for({});
        s.read_focus = [&c] { return c.focus; };
        auto info = read_focused_app_info(s);
        ASSERT_FALSE(info.has_value()) << c.text;
        EXPECT_EQ(format_app_info_error(info.error()), c.text);
    }
}

}  // namespace
