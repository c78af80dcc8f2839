// The settings page of the real program under Xvfb: its start-at-log-on switch, clicked where it stands,
// writes the XDG autostart file whose command starts the program hidden, and removes it again.
#include <gtest/gtest.h>  // before the X headers, whose macros clash with it

#include "support/whole_program.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qorda::testing::WholeProgram;

namespace {

const fs::path kArtifacts = fs::path(QORDA_BINARY_DIR) / "test-artifacts" / "pages";

class Settings : public ::testing::Test {
protected:
    void TearDown() override {
        if (!HasFailure()) return;
        std::fprintf(stderr, "--- log:\n%s\n--- output:\n%s\n", program.log().c_str(),
                     qorda::testing::read_text(program.output_path()).c_str());
    }
    [[nodiscard]] fs::path autostart_dir() const { return program.root() / "config" / "autostart"; }
    // The desktop files in the autostart folder.
    [[nodiscard]] std::vector<fs::path> autostart_files() const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(autostart_dir(), ec))
            if (entry.path().extension() == ".desktop") out.push_back(entry.path());
        return out;
    }
    WholeProgram program;
};

// The Exec line of a desktop file, or "" without one.
std::string exec_line(const fs::path& file) {
    std::istringstream in(qorda::testing::read_text(file));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Exec=", 0) == 0) return line.substr(5);
    return "";
}

// Clicks the switch of "Start on system startup": the first row of the page's first section, its switch
// 77 px left of the window's right edge, 213 px from the top (the page column fills the space right of
// the navigation at the main window's size).
bool click_autostart_switch(unsigned long main) {
    const auto image = qorda::testing::capture(main);
    if (!image) return false;
    const auto click = qorda::testing::run_process("/usr/bin/xdotool",
                                                   {"mousemove", "--window", std::to_string(main),
                                                    std::to_string(image->width - 77), "213", "click", "1"},
                                                   {}, 10s);
    return click.exit_code == 0;
}

TEST_F(Settings, StartAtLogOnSwitchWritesAndRemovesTheAutostartFile) {
    ASSERT_TRUE(program.display_ready());
    program.start();
    ASSERT_TRUE(program.wait_ready()) << "never armed";
    ASSERT_TRUE(qorda::testing::eventually([&] { return qorda::testing::main_window(program) != 0; }, 30s))
        << "the main window is not on screen";
    ASSERT_TRUE(qorda::testing::open_page(program, "Settings"));
    const unsigned long main = qorda::testing::main_window(program);
    EXPECT_TRUE(autostart_files().empty());

    ASSERT_TRUE(click_autostart_switch(main));
    ASSERT_TRUE(qorda::testing::eventually([&] { return autostart_files().size() == 1; }, 15s))
        << "no autostart file in " << autostart_dir();
    const std::string exec = exec_line(autostart_files()[0]);
    const std::string hidden = "--qorda-autostart-hidden";
    ASSERT_GE(exec.size(), hidden.size()) << exec;
    EXPECT_EQ(exec.substr(exec.size() - hidden.size()), hidden) << exec;
    // The switch shows the change once the shell has made it.
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(qorda::testing::screenshot(kArtifacts / "settings-real-window.png", main));

    ASSERT_TRUE(click_autostart_switch(main));
    EXPECT_TRUE(qorda::testing::eventually([&] { return autostart_files().empty(); }, 15s))
        << "the autostart file stayed";
}

}  // namespace
