// The main window's pages in the real program: opened from the side navigation under Xvfb, with a
// picture of the window kept for each in build/test-artifacts/pages/.
#include <gtest/gtest.h>  // before the X headers, whose macros clash with it

#include "support/whole_program.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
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

}  // namespace
