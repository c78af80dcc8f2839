// The real program on a German desktop: under Xvfb with LANGUAGE=de (and a German C locale, which
// WebKit reads for the page's language) the main window's home page is in German. The same window in
// English is the yardstick: the German heading and navigation entry are wider than the English ones.
// A picture of the German window is kept in build/test-artifacts/pages/.
#include <gtest/gtest.h>  // before the X headers, whose macros clash with it

#include "support/whole_program.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qorda::testing::WholeProgram;

namespace {

const fs::path kArtifacts = fs::path(QORDA_BINARY_DIR) / "test-artifacts" / "pages";

// The rightmost column in [left, right) of rows [top, bottom) whose pixel stands out from the row's
// background (sampled at `background_x`); 0 when the rows are blank.
unsigned text_right_edge(const qorda::testing::ScreenImage& image, unsigned left, unsigned right,
                         unsigned top, unsigned bottom, unsigned background_x) {
    unsigned edge = 0;
    for (unsigned y = top; y < bottom && y < image.height; ++y) {
        const std::uint8_t* bg = image.pixel(background_x, y);
        for (unsigned x = left; x < right && x < image.width; ++x) {
            const std::uint8_t* p = image.pixel(x, y);
            if (std::abs(p[0] - bg[0]) + std::abs(p[1] - bg[1]) + std::abs(p[2] - bg[2]) > 90)
                edge = std::max(edge, x);
        }
    }
    return edge;
}

struct Widths {
    unsigned heading = 0;   // the home page's title, right of the navigation
    unsigned settings = 0;  // the navigation's Settings entry at the bottom
};

// The widths once the page has drawn and holds still (two looks alike).
std::optional<Widths> settled_widths(const WholeProgram& program) {
    Widths last{}, now{};
    const bool still = qorda::testing::eventually(
        [&] {
            const auto image = qorda::testing::capture(qorda::testing::main_window(program));
            if (!image || image->width < 700 || image->height < 400) return false;
            now.heading = text_right_edge(*image, 250, image->width - 40, 80, 122, image->width - 20);
            now.settings = text_right_edge(*image, 60, 200, image->height - 52, image->height - 30, 205);
            const bool same = now.heading > 0 && now.settings > 0 && now.heading == last.heading &&
                              now.settings == last.settings;
            last = now;
            return same;
        },
        30s);
    if (!still) return std::nullopt;
    return now;
}

class Locale : public ::testing::Test {
protected:
    void TearDown() override {
        if (!HasFailure()) return;
        std::fprintf(stderr, "--- log:\n%s\n--- output:\n%s\n", program.log().c_str(),
                     qorda::testing::read_text(program.output_path()).c_str());
    }
    // The program in a desktop language: LANGUAGE, LANG and LC_ALL as a session would set them.
    void start_in(const std::string& language, const std::string& c_locale) {
        program.set_env("LANGUAGE", language);
        program.set_env("LANG", c_locale);
        program.set_env("LC_ALL", c_locale);
        program.start();
    }
    WholeProgram program;
};

TEST_F(Locale, GermanDesktopShowsTheHomePageInGerman) {
    ASSERT_TRUE(program.display_ready());
    // The machine may have no German locale installed: one is compiled for the program from glibc's
    // sources into a folder of its own.
    const fs::path locales = program.root() / "locale";
    fs::create_directories(locales);
    const auto built = qorda::testing::run_process(
        "/usr/bin/localedef", {"-i", "de_DE", "-f", "UTF-8", (locales / "de_DE.UTF-8").string()}, {}, 120s);
    ASSERT_EQ(built.exit_code, 0) << "localedef failed";

    start_in("en", "C.UTF-8");
    ASSERT_TRUE(program.wait_ready()) << "never armed";
    ASSERT_TRUE(qorda::testing::eventually([&] { return qorda::testing::main_window(program) != 0; }, 30s))
        << "the main window is not on screen";
    const auto english = settled_widths(program);
    ASSERT_TRUE(english) << "the English home page never settled";
    EXPECT_TRUE(qorda::testing::screenshot(kArtifacts / "home-en-real-window.png",
                                           qorda::testing::main_window(program)));

    program.set_env("LOCPATH", locales.string());
    start_in("de", "de_DE.UTF-8");
    ASSERT_TRUE(qorda::testing::eventually([&] { return qorda::testing::main_window(program) != 0; }, 60s))
        << "the main window is not on screen in German";
    const auto german = settled_widths(program);
    ASSERT_TRUE(german) << "the German home page never settled";
    EXPECT_TRUE(qorda::testing::screenshot(kArtifacts / "home-de-real-window.png",
                                           qorda::testing::main_window(program)));

    // "Willkommen zurück" against "Welcome back", "Einstellungen" against "Settings".
    EXPECT_GT(german->heading, english->heading + 40) << english->heading << " / " << german->heading;
    EXPECT_GT(german->settings, english->settings + 20) << english->settings << " / " << german->settings;
}

}  // namespace
