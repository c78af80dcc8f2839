// Two machines, as two whole programs: each in a network namespace of its own, the two joined by a veth
// pair (never a LAN address), each with its own HOME, display and host name. The receiver is switched on
// in its multi-device dialog, its invite copied; the sender imports it in its own dialog, sends the
// transport test, and a hotkey take on the sender is pasted into the receiver's focused field. Needs the
// right to make network namespaces (root here); without it the case is skipped. Every namespace and
// process it makes goes at the end, also on failure.
#include <gtest/gtest.h>  // before the X headers, whose macros clash with it

#include "db/sqlite.hpp"
#include "support/whole_program.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qorda::testing::WholeProgram;

namespace {

const fs::path kArtifacts = fs::path(QORDA_BINARY_DIR) / "test-artifacts" / "pages";

bool ip(const std::vector<std::string>& args, std::string* error = nullptr) {
    const auto result = qorda::testing::run_process("/usr/sbin/ip", args, {}, 20s);
    if (result.exit_code != 0 && error != nullptr) *error = result.out + result.err;
    return result.exit_code == 0;
}

// Two network namespaces joined by a veth pair: 10.77.0.1 in the first, 10.77.0.2 in the second, each
// with its loopback up (the program's own children speak to it over 127.0.0.1) and a default route
// through the other (the receiver finds its address by the route). Named after this process, so runs
// side by side do not meet; removed with the object.
class NamespacePair {
public:
    NamespacePair() {
        const std::string tag = std::to_string(getpid());
        names_ = {"qorda-e2e-" + tag + "-r", "qorda-e2e-" + tag + "-s"};
        links_ = {"qr" + tag, "qs" + tag};
    }
    ~NamespacePair() {
        for (const auto& name : made_) ip({"netns", "delete", name});
    }
    NamespacePair(const NamespacePair&) = delete;
    NamespacePair& operator=(const NamespacePair&) = delete;

    // Makes both; false with the reason when this machine does not let us. Namespaces that a killed
    // run left behind (their process is gone) are removed first.
    bool make(std::string& why) {
        const auto listed = qorda::testing::run_process("/usr/sbin/ip", {"netns", "list"}, {}, 20s);
        for (const auto& line : qorda::testing::split_lines(listed.out)) {
            const std::string name = line.substr(0, line.find(' '));
            if (!name.starts_with("qorda-e2e-")) continue;
            const std::string pid = name.substr(10, name.rfind('-') - 10);
            if (!pid.empty() && pid.find_first_not_of("0123456789") == std::string::npos &&
                kill(std::stoi(pid), 0) != 0 && errno == ESRCH)
                ip({"netns", "delete", name});
        }
        for (const auto& name : names_) {
            if (!ip({"netns", "add", name}, &why)) return false;
            made_.push_back(name);
        }
        if (!ip({"link", "add", links_[0], "netns", names_[0], "type", "veth", "peer", "name", links_[1],
                 "netns", names_[1]},
                &why))
            return false;
        for (int i = 0; i < 2; ++i) {
            const std::string& ns = names_[i];
            if (!ip({"-n", ns, "addr", "add", address(i) + "/24", "dev", links_[i]}, &why) ||
                !ip({"-n", ns, "link", "set", links_[i], "up"}, &why) ||
                !ip({"-n", ns, "link", "set", "lo", "up"}, &why) ||
                !ip({"-n", ns, "route", "add", "default", "via", address(1 - i)}, &why))
                return false;
        }
        return true;
    }
    [[nodiscard]] const std::string& name(int i) const { return names_[i]; }
    [[nodiscard]] static std::string address(int i) { return i == 0 ? "10.77.0.1" : "10.77.0.2"; }

    // A launcher that runs the program inside namespace `i` under a host name of its own, from which a
    // machine takes its device name and id (two programs on one host would otherwise be one device).
    // Each step replaces itself with the next, so the program keeps the launcher's process id.
    [[nodiscard]] fs::path launcher(int i, const fs::path& folder) const {
        const fs::path script = folder / ("rarova-in-" + names_[i]);
        qorda::testing::write_text(
            script, "#!/bin/sh\nexec /usr/bin/unshare --uts /bin/sh -c 'hostname " + host_name(i) +
                        " && exec /usr/sbin/ip netns exec " + names_[i] + " " +
                        (fs::path(QORDA_BINARY_DIR) / "Rarova").string() + " \"$@\"' sh \"$@\"\n");
        fs::permissions(script, fs::perms::owner_all);
        return script;
    }
    [[nodiscard]] static std::string host_name(int i) { return i == 0 ? "qorda-receiver" : "qorda-sender"; }

private:
    std::vector<std::string> names_, links_, made_;
};

// The display each program's windows are on: the helpers of the rig (xdotool, pictures, the field, the
// test keys) use this process's DISPLAY, so it is switched to the machine being used.
void use_display(const std::string& display) { setenv("DISPLAY", display.c_str(), 1); }

bool xdotool(const std::vector<std::string>& args) {
    return qorda::testing::run_process("/usr/bin/xdotool", args, {}, 20s).exit_code == 0;
}
bool keys(const std::vector<std::string>& names) {
    for (const auto& name : names) {
        if (!xdotool({"key", name})) return false;
        std::this_thread::sleep_for(250ms);
    }
    return true;
}

// Where the settings page's "Multi-device" row stands in the 900 x 610 window.
constexpr int kMultiDeviceRowY = 515;

struct PairedDevice {
    std::string id, name, role, address;
};
std::vector<PairedDevice> paired_devices(const WholeProgram& program) {
    std::vector<PairedDevice> out;
    auto db = qorda::db::Connection::open(program.data_dir() / "qorda.db", qorda::db::OpenMode::ReadOnly);
    if (!db) return out;
    auto rows = db->fetch_all("SELECT id, name, role, last_known_address FROM paired_remote_devices");
    if (!rows) return out;
    for (const auto& r : *rows)
        out.push_back({r.text("id").value_or(""), r.text("name").value_or(""), r.text("role").value_or(""),
                       r.optional_text("last_known_address").value_or(std::nullopt).value_or("")});
    return out;
}

// A column of the stored preferences as text ("" when missing).
std::string preference(const WholeProgram& program, const std::string& column) {
    auto db = qorda::db::Connection::open(program.data_dir() / "qorda.db", qorda::db::OpenMode::ReadOnly);
    if (!db) return {};
    auto rows = db->fetch_all("SELECT CAST(" + column + " AS TEXT) AS v FROM user_preferences");
    if (!rows || rows->empty()) return {};
    return (*rows)[0].optional_text("v").value_or(std::nullopt).value_or("");
}

class MultiDevice : public ::testing::Test {
protected:
    void SetUp() override {
        receiver = std::make_unique<WholeProgram>();
        receiver_display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
        sender = std::make_unique<WholeProgram>(qorda::testing::PulseDaemonOptions{.on_session_bus = false});
        sender_display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
        receiver->set_env("DISPLAY", receiver_display);
        sender->set_env("DISPLAY", sender_display);
    }
    void TearDown() override {
        if (HasFailure())
            for (const auto& [label, program] :
                 {std::pair{"receiver", receiver.get()}, std::pair{"sender", sender.get()}})
                std::fprintf(stderr, "--- %s log:\n%s\n--- %s output:\n%s\n", label, program->log().c_str(),
                             label, qorda::testing::read_text(program->output_path()).c_str());
        // The programs and their displays first, then the namespaces they ran in.
        sender.reset();
        receiver.reset();
    }

    // Opens the multi-device dialog of `program` from its settings page.
    bool open_dialog(WholeProgram& program, const fs::path& settings_png) {
        if (!qorda::testing::open_page(program, "Settings")) return false;
        const unsigned long main = qorda::testing::main_window(program);
        EXPECT_TRUE(qorda::testing::screenshot(settings_png, main));
        // A click the window does not answer (it was only brought forward, or busy) is made again.
        const auto picture = [&] {
            const auto image = qorda::testing::capture(main);
            return image ? image->rgba : std::string();
        };
        // The pointer first, so the row's hover is drawn before the picture to compare with.
        if (!xdotool(
                {"mousemove", "--window", std::to_string(main), "560", std::to_string(kMultiDeviceRowY)}))
            return false;
        std::this_thread::sleep_for(500ms);
        const std::string before = picture();
        bool opened = false;
        for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
            if (!xdotool({"click", "1"})) return false;
            opened = qorda::testing::eventually([&] { return picture() != before; }, 5s);
        }
        std::this_thread::sleep_for(1s);  // the dialog's entrance
        return opened;
    }

    NamespacePair namespaces;
    std::unique_ptr<WholeProgram> receiver, sender;
    std::string receiver_display, sender_display;
};

TEST_F(MultiDevice, SenderPairsByTheReceiversInviteTestsTheTransportAndItsTakeIsPastedOnTheReceiver) {
    std::string why;
    if (!namespaces.make(why)) GTEST_SKIP() << "network namespaces cannot be made here: " << why;
    ASSERT_TRUE(receiver->display_ready() && sender->display_ready());
    ASSERT_TRUE(sender->pulse().ready());
    receiver->set_executable(namespaces.launcher(0, receiver->root()));
    sender->set_executable(namespaces.launcher(1, sender->root()));

    use_display(receiver_display);
    receiver->start();
    use_display(sender_display);
    sender->start();
    ASSERT_TRUE(receiver->wait_ready()) << "the receiver never armed";
    ASSERT_TRUE(sender->wait_ready()) << "the sender never armed";

    // The receiver: switched on in its dialog (Tab to the switch, Space), and its invite copied. The
    // switch is disabled while the receiver starts, which takes the focus from it: Tab to the switch
    // again, past the port field and the auto-start switch to "Copy invite", Space.
    use_display(receiver_display);
    ASSERT_TRUE(qorda::testing::eventually([&] { return qorda::testing::main_window(*receiver) != 0; }, 30s));
    ASSERT_TRUE(open_dialog(*receiver, kArtifacts / "multi-device-settings-real-window.png"));
    const unsigned long receiver_main = qorda::testing::main_window(*receiver);
    ASSERT_TRUE(keys({"Tab", "space"}));
    std::this_thread::sleep_for(2s);  // the receiver's start and the dialog's next status
    EXPECT_TRUE(
        qorda::testing::screenshot(kArtifacts / "multi-device-receiver-real-window.png", receiver_main));
    ASSERT_TRUE(keys({"Tab", "Tab", "Tab", "Tab", "space"}));
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(
        qorda::testing::screenshot(kArtifacts / "multi-device-copied-real-window.png", receiver_main));
    std::optional<std::string> invite;
    ASSERT_TRUE(qorda::testing::eventually(
        [&] {
            invite = receiver->clipboard();
            return invite && invite->starts_with("qorda-pair:");
        },
        20s))
        << "no invite reached the receiver's clipboard: " << invite.value_or("<none>");

    // The sender: "Import invite" (the second stop of its dialog), the invite typed into the field,
    // and "Pair" (past "Cancel").
    use_display(sender_display);
    ASSERT_TRUE(qorda::testing::eventually([&] { return qorda::testing::main_window(*sender) != 0; }, 30s));
    ASSERT_TRUE(open_dialog(*sender, kArtifacts / "multi-device-sender-settings-real-window.png"));
    const unsigned long sender_main = qorda::testing::main_window(*sender);
    ASSERT_TRUE(keys({"Tab", "Tab", "space"}));
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(xdotool({"type", "--delay", "15", *invite}));
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(qorda::testing::screenshot(kArtifacts / "multi-device-import-real-window.png", sender_main));
    ASSERT_TRUE(keys({"Tab", "Tab", "space"}));
    std::vector<PairedDevice> on_sender;
    ASSERT_TRUE(
        qorda::testing::eventually([&] { return !(on_sender = paired_devices(*sender)).empty(); }, 30s))
        << "the sender stored no paired device";
    EXPECT_EQ(on_sender[0].role, "receiver");
    EXPECT_EQ(on_sender[0].name, NamespacePair::host_name(0));
    EXPECT_EQ(on_sender[0].address.rfind(NamespacePair::address(0) + ":", 0), 0u) << on_sender[0].address;
    std::vector<PairedDevice> on_receiver;
    EXPECT_TRUE(
        qorda::testing::eventually([&] { return !(on_receiver = paired_devices(*receiver)).empty(); }, 20s))
        << "the receiver stored no paired device";
    if (!on_receiver.empty()) {
        EXPECT_EQ(on_receiver[0].role, "sender");
        EXPECT_EQ(on_receiver[0].name, NamespacePair::host_name(1));
        EXPECT_NE(on_receiver[0].id, on_sender[0].id);
    }

    // The new receiver is the active one, and dictation goes to it.
    EXPECT_TRUE(qorda::testing::eventually(
        [&] {
            return preference(*sender, "remote_output_enabled") == "1" &&
                   preference(*sender, "remote_target_device_id") == on_sender[0].id;
        },
        20s))
        << "the paired receiver was not chosen for output";

    // "Send test": the import dialog closed, the focus is back on "Import invite"; past the output
    // switch and the receiver's select.
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(qorda::testing::screenshot(kArtifacts / "multi-device-paired-real-window.png", sender_main));
    ASSERT_TRUE(keys({"Tab", "Tab", "Tab", "space"}));
    ASSERT_TRUE(sender->wait_log("Remote final text delivered at", 30s))
        << "the transport test was not acknowledged";
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(
        qorda::testing::screenshot(kArtifacts / "multi-device-test-sent-real-window.png", sender_main));
    ASSERT_TRUE(keys({"Escape"}));

    // A hotkey take on the sender, pasted on the receiver's focused field.
    use_display(receiver_display);
    receiver->clear_field();
    ASSERT_TRUE(receiver->hold_field_focus()) << "the receiver's field never held the focus";
    use_display(sender_display);
    ASSERT_TRUE(sender->dictate_by_hotkey(qorda::testing::go_forward_audio(), 3500ms, 1))
        << "the take never recorded";
    ASSERT_TRUE(sender->wait_log("Remote final text delivered at", 60s, 2)) << "the take was not delivered";
    use_display(receiver_display);
    const std::string pasted = receiver->wait_field_text(30s);
    EXPECT_EQ(pasted, "go forward ten meters ") << "the receiver's field holds: " << pasted;
    EXPECT_TRUE(open_dialog(*receiver, kArtifacts / "multi-device-after-settings-real-window.png"));
    std::this_thread::sleep_for(2s);  // the status refresh, with the last delivery
    EXPECT_TRUE(qorda::testing::screenshot(kArtifacts / "multi-device-delivered-real-window.png",
                                           qorda::testing::main_window(*receiver)));
}

}  // namespace
