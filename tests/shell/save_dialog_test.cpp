// The real save dialog under the test display: opened from a runtime thread without blocking
// anyone, showing the offered name and the one filter, cancelled with Escape and answered with a
// typed path, driven by real key events (xdotool).
#include "shell_harness.hpp"

#include "runtime/main_thread.hpp"
#include "shell/save_dialog.hpp"

#include "../platform/private_display.hpp"

#include <cstdlib>
#include <thread>

using namespace qorda;
using namespace qorda::shell::test;

namespace {

// The chooser window once it is mapped (GtkFileChooserNative shows GTK's own dialog on X11).
GtkWidget* find_chooser() {
    GtkWidget* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next)
        if (GTK_IS_FILE_CHOOSER(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data)))
            found = GTK_WIDGET(l->data);
    g_list_free(all);
    return found;
}

void xdotool(const std::string& args) { ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args; }

struct SaveDialog : ::testing::Test {
    // A display of its own: the keys typed here must reach this test's dialog, not another's.
    qorda::testing::PrivateDisplay display{"1280x800x24",
                                           qorda::testing::PrivateDisplay::WindowManager::Openbox};

    void SetUp() override {
        ASSERT_TRUE(display.ok());
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        runtime::bind_main_thread();
    }
    void TearDown() override { runtime::close_main_thread(); }

    // Asks for the dialog from another thread, the way a command does; answers when it has been
    // shown (the asking thread has returned by then).
    std::shared_ptr<std::optional<commands::SaveDialogAnswer>> ask(std::string name) {
        auto answer = std::make_shared<std::optional<commands::SaveDialogAnswer>>();
        std::thread([answer, name] {
            shell::show_native_save_dialog({name, "ZIP Archive", {"zip"}}, [answer](
                                                                               commands::SaveDialogAnswer a) {
                (void)runtime::post_to_main([answer, a = std::move(a)]() mutable { *answer = std::move(a); });
            });
        }).join();
        return answer;
    }
};

TEST_F(SaveDialog, ShowsTheNameAndFilterAndEscapeCancels) {
    auto answer = ask("qorda-diagnostics.zip");
    GtkWidget* chooser = nullptr;
    ASSERT_TRUE(pump_until([&] { return (chooser = find_chooser()) != nullptr; }));
    gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(chooser));
    EXPECT_STREQ(name, "qorda-diagnostics.zip");
    g_free(name);
    GtkFileFilter* filter = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(chooser));
    ASSERT_NE(filter, nullptr);
    EXPECT_STREQ(gtk_file_filter_get_name(filter), "ZIP Archive");
    EXPECT_FALSE(answer->has_value()) << "nothing is answered while the user chooses";

    pump_for(0.5);  // the window manager gives it the focus
    if (const char* shot = std::getenv("QORDA_SAVE_DIALOG_SCREENSHOT"))
        (void)std::system(("import -window root " + std::string(shot)).c_str());
    xdotool("key --clearmodifiers Escape");
    ASSERT_TRUE(pump_until([&] { return answer->has_value(); }));
    ASSERT_TRUE(answer->value().has_value()) << answer->value().error();
    EXPECT_FALSE(answer->value()->has_value()) << "a cancel answers no path";
}

TEST_F(SaveDialog, ATypedPathIsTheAnswer) {
    const auto dir = scratch_dir("save-dialog");
    const auto target = dir / "chosen.zip";
    auto answer = ask("qorda-abc.zip");
    ASSERT_TRUE(pump_until([&] { return find_chooser() != nullptr; }));
    pump_for(0.5);
    xdotool("key --clearmodifiers ctrl+a");
    xdotool("type --delay 20 '" + target.string() + "'");
    xdotool("key --clearmodifiers Return");
    ASSERT_TRUE(pump_until([&] { return answer->has_value(); }));
    ASSERT_TRUE(answer->value().has_value()) << answer->value().error();
    ASSERT_TRUE(answer->value()->has_value());
    EXPECT_EQ(**answer->value(), target.string());
    EXPECT_FALSE(std::filesystem::exists(target)) << "the dialog only chooses; it writes nothing";
}

}  // namespace
