// The whole program under the test desktop: its tray menu, read and clicked over the session bus as
// a tray host would, ends the program with exit code 0 after the exit checkpoint.
#include "../support/process.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(("timeout 10 " + command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return out;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
    pclose(pipe);
    return out;
}

TEST(TrayQuit, QuitRarovaEndsTheProgramWithCodeZeroAfterTheCheckpoint) {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
    // A home of its own, so no other test's instance of the program is found running.
    std::filesystem::path home =
        std::filesystem::path(::testing::TempDir()) / ("tray-quit-" + std::to_string(getpid()));
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home / "run");
    std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
    std::string log = (home / "out.log").string();

    // Whatever the program starts (its web processes) comes back here, so the test can wait for all
    // of it before removing the folder they write into.
    qorda::testing::become_subreaper();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setpgid(0, 0);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
        setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
        freopen(log.c_str(), "w", stdout);
        freopen(log.c_str(), "a", stderr);
        execl(QORDA_BINARY_DIR "/Rarova", "Rarova", static_cast<char*>(nullptr));
        _exit(127);
    }

    // Find the program's menu on the bus.
    std::string name, layout;
    for (int attempt = 0; attempt < 100 && layout.empty(); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::string names =
            run("gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
                "--method org.freedesktop.DBus.ListNames");
        std::regex unique("':1\\.[0-9]+'");
        for (auto it = std::sregex_iterator(names.begin(), names.end(), unique); it != std::sregex_iterator();
             ++it) {
            std::string candidate = it->str().substr(1, it->str().size() - 2);
            std::string l = run("gdbus call --session --dest " + candidate +
                                " --object-path /org/ayatana/NotificationItem/main/Menu "
                                "--method com.canonical.dbusmenu.GetLayout -- 0 -1 '[]'");
            if (l.find("Quit Rarova") != std::string::npos) {
                name = candidate;
                layout = l;
                break;
            }
        }
    }
    ASSERT_FALSE(layout.empty()) << "no tray menu on the bus";
    std::smatch m;
    ASSERT_TRUE(std::regex_search(layout, m, std::regex("\\((\\d+), \\{'label': <'Quit Rarova'>")));
    run("gdbus call --session --dest " + name +
        " --object-path /org/ayatana/NotificationItem/main/Menu --method com.canonical.dbusmenu.Event -- " +
        m[1].str() + " clicked '<0>' 0");

    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 150 && done == 0; ++i) {
        done = waitpid(pid, &status, WNOHANG);
        if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the program did not end";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("WAL checkpointed on exit"), std::string::npos) << text.str();
    EXPECT_TRUE(qorda::testing::kill_and_reap_all(pid)) << "the program's children did not end";
    std::filesystem::remove_all(home);
}

}  // namespace
