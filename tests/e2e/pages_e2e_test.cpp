// The main window's pages in the real program: opened from the side navigation under Xvfb, with a
// picture of the window kept for each in build/test-artifacts/pages/.
#include <gtest/gtest.h>  // before the X headers, whose macros clash with it

#include "support/whole_program.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qorda::testing::children_named;
using qorda::testing::environment_of;
using qorda::testing::WholeProgram;

namespace {

const fs::path kArtifacts = fs::path(QORDA_BINARY_DIR) / "test-artifacts" / "pages";

class Pages : public ::testing::Test {
protected:
    void TearDown() override {
        if (!HasFailure()) return;
        std::fprintf(stderr, "--- log:\n%s\n--- output:\n%s\n", program.log().c_str(),
                     qorda::testing::read_text(program.output_path()).c_str());
    }
    WholeProgram program;
};

TEST_F(Pages, HomePageOfTheRealWindowIsOpenedFromTheNavigation) {
    ASSERT_TRUE(program.display_ready());
    program.start();
    ASSERT_TRUE(program.wait_ready()) << "never armed";
    ASSERT_TRUE(qorda::testing::eventually([&] { return qorda::testing::main_window(program) != 0; }, 30s))
        << "the main window is not on screen";
    // Away and back: each click must change the page.
    ASSERT_TRUE(qorda::testing::open_page(program, "Settings"));
    ASSERT_TRUE(qorda::testing::open_page(program, "Home"));
    EXPECT_TRUE(qorda::testing::screenshot(kArtifacts / "home-real-window.png",
                                           qorda::testing::main_window(program)));
}

// The shell's process draws without GL: no GL driver (nor LLVM, which the software one brings) is
// loaded into it. The web process, which needs EGL, does not get the shell's switch for EGL; it gets
// GDK's switch as "disable" only when the user had no value of their own, and a value the user had
// is passed on as it was.
TEST_F(Pages, TheShellLoadsNoGlDriverAndItsWebProcessKeepsTheEnvironment) {
    ASSERT_TRUE(program.display_ready());
    program.set_env("GDK_GL", "gles");  // the user's own value, which the shell replaces for a moment
    program.start();
    ASSERT_TRUE(program.wait_ready()) << "never armed";
    ASSERT_TRUE(qorda::testing::eventually([&] { return qorda::testing::main_window(program) != 0; }, 30s));
    ASSERT_TRUE(qorda::testing::open_page(program, "Settings")) << "the page did not draw";

    const std::string maps =
        qorda::testing::read_text(fs::path("/proc") / std::to_string(program.pid()) / "maps");
    ASSERT_FALSE(maps.empty());
    EXPECT_EQ(maps.find("_dri.so"), std::string::npos);
    EXPECT_EQ(maps.find("libLLVM"), std::string::npos);
    EXPECT_EQ(maps.find("libEGL_mesa"), std::string::npos);

    const std::vector<pid_t> web = children_named(program.pid(), "WebKitWebProces");
    ASSERT_FALSE(web.empty()) << "no web process";
    const std::string environ = environment_of(web.front());
    EXPECT_NE(environ.find("\nGDK_GL=gles\n"), std::string::npos);
    EXPECT_EQ(environ.find("\n__EGL_VENDOR_LIBRARY_FILENAMES="), std::string::npos);
}

// The keyboard child is started by the set-up, before any page request is served, so it loads
// beside the pages, and the page's start of the listener takes that child over: the one holding
// the grabs is the only one that ever started, not one started after the page asked for it.
TEST_F(Pages, TheKeyboardChildPreparedAtTheStartIsTheOneThatGrabs) {
    ASSERT_TRUE(program.display_ready());
    program.start();
    ASSERT_TRUE(program.wait_ready()) << "never armed";

    std::vector<pid_t> keyboard;
    for (pid_t child : qorda::testing::child_processes(program.pid()))
        if (environment_of(child).find("\nQORDA_KEYBOARD_LISTENER=1\n") != std::string::npos)
            keyboard.push_back(child);
    ASSERT_EQ(keyboard.size(), 1u) << "one keyboard child";
    // Every keyboard child says so on the program's output as it starts: one line, so the page's
    // start of the listener took the prepared child over rather than starting another.
    const std::string out = qorda::testing::read_text(program.output_path());
    std::size_t banners = 0;
    for (auto at = out.find("Running in keyboard listener mode"); at != std::string::npos;
         at = out.find("Running in keyboard listener mode", at + 1))
        ++banners;
    EXPECT_EQ(banners, 1u) << "the keyboard child was started again after the page asked";
    EXPECT_EQ(program.log_count("Starting keyboard listener"), 1u);
    // It runs as its own small program, without the web engine and the toolkit the program loads.
    const fs::path proc = fs::path("/proc") / std::to_string(keyboard.front());
    EXPECT_EQ(fs::read_symlink(proc / "exe").filename(), "qorda-keyboard-listener");
    const std::string maps = qorda::testing::read_text(proc / "maps");
    ASSERT_FALSE(maps.empty());
    EXPECT_EQ(maps.find("libwebkit2gtk"), std::string::npos);
    EXPECT_EQ(maps.find("libgtk-3"), std::string::npos);
}

}  // namespace
