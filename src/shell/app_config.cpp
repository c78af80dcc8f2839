// The configuration values, fixed when the program is built.
#include "shell/app_config.hpp"

#include "json/write.hpp"
#include "utils/paths.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace qorda::shell {
namespace {

// The updater's end points and public key are build settings (QORDA_UPDATER_ENDPOINTS, separated by
// spaces, and QORDA_UPDATER_PUBLIC_KEY); a build without them lists no end point and keeps the
// placeholder key, so every check answers that no end point is set.
std::string updater_settings() {
#if defined(QORDA_UPDATER_ENDPOINTS) && defined(QORDA_UPDATER_PUBLIC_KEY)
    std::string endpoints;
    std::string_view listed = QORDA_UPDATER_ENDPOINTS;
    for (std::size_t at = 0; at < listed.size();) {
        const auto begin = listed.find_first_not_of(' ', at);
        if (begin == std::string_view::npos) break;
        const auto end = std::min(listed.find(' ', begin), listed.size());
        if (!endpoints.empty()) endpoints += ',';
        endpoints += json::quoted_string(listed.substr(begin, end - begin));
        at = end;
    }
    return R"({"endpoints":[)" + endpoints + R"(],"pubkey":)" +
           json::quoted_string(QORDA_UPDATER_PUBLIC_KEY) + R"(,"windows":{"installMode":"passive"}})";
#else
    return R"({"endpoints":[],"pubkey":"__UPDATER_PUBLIC_KEY__","windows":{"installMode":"passive"}})";
#endif
}

}  // namespace

AppConfig build_app_config() {
    AppConfig c;
    c.identifier = std::string(paths::kAppIdentifier);
    c.product_name = "Rarova";
    c.main_binary_name = "Rarova";
    c.version = "0.1.32";
    WindowConfig main;
    main.label = "main";
    main.url = "index.html";
    main.title = "Rarova";
    main.width = 900;
    main.height = 610;
    main.min_width = 800;
    main.min_height = 600;
    c.windows.push_back(std::move(main));
    c.security.asset_protocol = {false, {"$APPDATA/transcription-audio/**"}};
    c.build = {"http://localhost:1420/", "../dist"};
    c.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                      "icons/icon.ico"};
    c.bundle.external_bin = {"binaries/core-transcription-cpu", "binaries/core-transcription-gpu"};
    c.plugins = {
        {"sql", R"({"preload":["sqlite:qorda.db"]})"},
        {"updater", updater_settings()},
    };
    return c;
}

PackageInfo build_package_info() { return {"Rarova", {0, 1, 32}, "AI voice dictation", "Qorda"}; }

const WindowIcon& default_window_icon() {
    // A round microphone-blue badge with a light centre bar, drawn once.
    static const WindowIcon icon = [] {
        WindowIcon px{};
        for (int y = 0; y < kIconSize; ++y) {
            for (int x = 0; x < kIconSize; ++x) {
                double dx = x + 0.5 - kIconSize / 2.0, dy = y + 0.5 - kIconSize / 2.0;
                double d = std::sqrt(dx * dx + dy * dy);
                std::uint8_t* p = &px[(y * kIconSize + x) * 4];
                if (d > 15.5) continue;  // transparent outside the badge
                bool bar = std::abs(dx) < 3.0 && dy > -9.0 && dy < 6.0;
                p[0] = bar ? 0xf2 : 0x3d;
                p[1] = bar ? 0xf2 : 0x7b;
                p[2] = bar ? 0xf2 : 0xe0;
                p[3] = d > 14.5 ? static_cast<std::uint8_t>(255 * (15.5 - d)) : 255;
            }
        }
        return px;
    }();
    return icon;
}

}  // namespace qorda::shell
