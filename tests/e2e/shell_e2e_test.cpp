// The real program under the test display: one "main" window titled "Rarova" at 900x610 with a
// minimum of 800x600 showing the embedded page; closing it hides it; a second start surfaces it
// and leaves the first instance's files alone; the page finds the stored-data commands and reads back
// after a restart the user it saved; the agent API is up beside it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program. Home::env() copies the test run's variables from
// it.
extern char** environ;

namespace fs = std::filesystem;

namespace {

const fs::path kRarova = fs::path(QORDA_BINARY_DIR) / "Rarova";

// A fresh HOME with its XDG folders; the display and session bus are the test run's.
struct Home {
    fs::path root;
    Home() {
        // The running test's name keeps the tests' folders apart. current_test_info() is null
        // outside a test, so a Home has to be made inside a test body.
        root = fs::path(::testing::TempDir()) /
               ("e2e-shell-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what an earlier run left. Nothing removes the folder afterwards, so its logs and
        // pictures stay readable once the test is over.
        fs::remove_all(root);
        for (const char* d : {"home", "data", "config", "cache", "state", "run"})
            fs::create_directories(root / d);
        // The XDG base directory specification wants the runtime folder open to its owner alone
        // (0700).
        fs::permissions(root / "run", fs::perms::owner_all);
    }
    // Copies the test run's environment without the variables that would lead to the user's own
    // files, then adds this Home's values. Dropping the old entries first leaves one entry per
    // name, so the program cannot pick up an inherited one.
    std::vector<std::string> env() const {
        std::vector<std::string> out;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            std::string key = entry.substr(0, entry.find('='));
            // The prefix test drops every XDG_ variable, not just the five set again below.
            // DISPLAY and DBUS_SESSION_BUS_ADDRESS do not match and pass through.
            if (key == "HOME" || key.starts_with("XDG_") || key == "FLAVOR" || key == "APP_FLAVOR") continue;
            out.push_back(entry);
        }
        out.push_back("HOME=" + (root / "home").string());
        out.push_back("XDG_DATA_HOME=" + (root / "data").string());
        out.push_back("XDG_CONFIG_HOME=" + (root / "config").string());
        out.push_back("XDG_CACHE_HOME=" + (root / "cache").string());
        out.push_back("XDG_STATE_HOME=" + (root / "state").string());
        out.push_back("XDG_RUNTIME_DIR=" + (root / "run").string());
        return out;
    }
    fs::path data_dir() const { return root / "data" / "com.qorda.desktop"; }
};

// One started process, ended at the latest when this object goes. A pid of -1 means there is
// nothing to signal or wait for: never started, fork failed, or already reaped. start() hands it
// out in a unique_ptr, so a single owner ends the process.
struct Child {
    pid_t pid = -1;
    fs::path out;
    ~Child() { stop(); }
    // Asks with SIGTERM, polls up to 100 times 50 ms apart (about 5 s), then forces the end with
    // SIGKILL. A second call does nothing, so a test may stop the program early and leave the
    // destructor to run as usual.
    void stop() {
        // kill() gives 0 and -1 a wider meaning (the process group, every process it may signal),
        // so neither may reach it.
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            // WNOHANG makes waitpid return 0 while the child runs. Once it returns the pid, the
            // child is reaped and the system may reuse the number, so pid is cleared at once.
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    // Exit code, or nothing when it is still running after `seconds`.
    std::optional<int> wait(double seconds) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                // A death by signal becomes 128 plus the signal's number, as shells report it:
                // SIGSEGV (11) gives 139. A crash therefore never looks like exit code 0.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // The child keeps running and pid stays set, so stop() can still end it. Tests also use
        // this result as proof of life, as in EXPECT_FALSE(first->wait(1)).
        return std::nullopt;
    }
};

// Forks and runs the program with `extra` as its arguments, its output going to `name`.out in the
// home's root. Two processes sharing a Home need different names, because opening the file
// truncates it. It returns without waiting for the program to be ready; callers poll for that.
std::unique_ptr<Child> start(const Home& home, const std::vector<std::string>& extra = {},
                             const std::string& name = "rarova") {
    auto child = std::make_unique<Child>();
    child->out = home.root / (name + ".out");
    std::vector<std::string> env = home.env();
    std::vector<std::string> argv_s{kRarova.string()};
    argv_s.insert(argv_s.end(), extra.begin(), extra.end());
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(child->out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        // Standard input reads as empty, so the program cannot wait on the test run's terminal.
        int null_fd = open("/dev/null", O_RDONLY);
        dup2(null_fd, 0);
        // execve takes arrays of char pointers closed by a null. These point into argv_s and env,
        // which must stay unchanged until the call.
        std::vector<char*> argv, envp;
        for (auto& a : argv_s) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        execve(argv[0], argv.data(), envp.data());
        // Reached only when execve fails. _exit skips the exit handlers and stream buffers copied
        // from the test runner, which would otherwise run or be written twice. 127 is the shell's
        // code for a command that could not be run.
        _exit(127);
    }
    child->pid = pid;
    return child;
}

// Returns what the command printed, without trailing newlines and spaces. The exit status is
// ignored and a failed popen gives "", so callers judge by the text alone.
std::string sh(const std::string& command) {
    std::string out;
    FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// Polls f every 100 ms until it holds or the time is up. Many callers assign a captured variable
// inside f, so after success that variable holds the very result that passed. The deadline is
// checked between calls and does not interrupt a slow f.
bool eventually(const std::function<bool()>& f, double seconds = 90) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Visible top-level windows of the process whose title is exactly "Rarova" (other tests may run
// their own instances on the same display).
std::vector<std::string> visible_rarova_windows(pid_t pid) {
    // --all requires the pid and the name to match together. The name is a regular expression, so
    // ^ and $ keep out longer titles.
    std::string ids =
        sh("xdotool search --all --onlyvisible --pid " + std::to_string(pid) + " --name '^Rarova$'");
    std::vector<std::string> out;
    std::size_t start = 0;
    // Splits the output into one id per line: "12\n34" gives two entries, and empty output gives
    // none, which callers read as "no window visible".
    while (start < ids.size()) {
        std::size_t end = ids.find('\n', start);
        if (end == std::string::npos) end = ids.size();
        if (end > start) out.push_back(ids.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// A file that does not exist or cannot be opened reads as "", so polls can call this before the
// program has written anything.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the screen shows inside the window, as 8-bit RGB through ImageMagick's import of the root
// window (a capture of the window alone can miss what the web view composites).
struct Picture {
    // Three bytes per pixel, rows from the top without padding: 900 x 610 takes 1,647,000 bytes.
    int width = 0, height = 0;
    std::string rgb;
};
// Takes the window's place and size from xwininfo and cuts that rectangle out of the screen, so
// anything lying over the window is in the picture too. Gives nothing when a step fails, and the
// caller polls again.
std::optional<Picture> capture(const std::string& window_id) {
    std::string info = sh("xwininfo -id " + window_id);
    // Reads the number after the label's first occurrence, or -1 when the label is absent, as when
    // xwininfo found no window and printed nothing here.
    auto number = [&](const std::string& label) {
        auto at = info.find(label);
        return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + label.size());
    };
    int x = number("Absolute upper-left X:"), y = number("Absolute upper-left Y:");
    int w = number("Width:"), h = number("Height:");
    if (x < 0 || y < 0 || w <= 0 || h <= 0) return std::nullopt;
    std::string crop =
        std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y);
    std::string ppm = sh("import -window root -crop " + crop + " -depth 8 ppm:- | cat");
    Picture pic;
    int maxval = 0, consumed = 0;
    // %n stores how many characters were read and is not counted in the result, hence 3. A single
    // whitespace byte separates the header from the pixels: for "P6\n900 610\n255\n" consumed is
    // 14 and the pixels start at 15.
    if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &pic.width, &pic.height, &maxval, &consumed) != 3 ||
        maxval != 255 || pic.width <= 0 || pic.height <= 0 ||
        static_cast<std::size_t>(consumed) + 1 > ppm.size())
        return std::nullopt;
    pic.rgb = ppm.substr(static_cast<std::size_t>(consumed) + 1);
    if (pic.rgb.size() < static_cast<std::size_t>(pic.width * pic.height * 3)) return std::nullopt;
    return pic;
}

TEST(ShellE2E, FreshStartShowsOneMainWindowServingTheEmbeddedPage) {
    Home home;
    auto app = start(home);
    pid_t pid = app->pid;
    std::vector<std::string> ids;
    ASSERT_TRUE(eventually([&] { return (ids = visible_rarova_windows(pid)).size() == 1; }))
        << read_file(app->out);
    std::string id = ids.front();

    std::string geometry = sh("xwininfo -id " + id);
    EXPECT_NE(geometry.find("Width: 900"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("Height: 610"), std::string::npos) << geometry;
    std::string props = sh("xprop -id " + id);
    EXPECT_NE(props.find("program specified minimum size: 800 by 600"), std::string::npos) << props;
    EXPECT_NE(props.find("_NET_WM_WINDOW_TYPE_NORMAL"), std::string::npos) << props;

    // The page has painted.
    std::optional<Picture> pic;
    ASSERT_TRUE(eventually(
        [&] {
            pic = capture(id);
            if (!pic) return false;
            // A blank view is one flat colour. A painted page has text that stands out from the colour
            // that fills most of the window.
            std::map<std::uint32_t, std::size_t> counts;
            // Goes through unsigned char because plain char may be signed; a byte above 127 would
            // turn negative and spoil the packed colour key.
            auto px = [&](std::size_t i) {
                return std::array<int, 3>{static_cast<unsigned char>(pic->rgb[i]),
                                          static_cast<unsigned char>(pic->rgb[i + 1]),
                                          static_cast<unsigned char>(pic->rgb[i + 2])};
            };
            for (std::size_t i = 0; i + 2 < pic->rgb.size(); i += 3) {
                auto c = px(i);
                ++counts[(c[0] << 16) | (c[1] << 8) | c[2]];
            }
            if (counts.empty()) return false;
            // The colour with the most pixels counts as the background, whatever the page's theme.
            auto dominant = std::max_element(counts.begin(), counts.end(),
                                             [](auto& a, auto& b) { return a.second < b.second; });
            int dr = (dominant->first >> 16) & 255, dg = (dominant->first >> 8) & 255,
                db = dominant->first & 255;
            if (dominant->first == 0xf6f5f4) return false;  // the toolkit's empty window
            std::size_t ink = 0;
            for (std::size_t i = 0; i + 2 < pic->rgb.size(); i += 3) {
                auto c = px(i);
                // The three channel differences add up to at most 765. On white, a grey of 150
                // differs by 315 and counts as ink, while a grey of 160 differs by 285 and does
                // not.
                if (std::abs(c[0] - dr) + std::abs(c[1] - dg) + std::abs(c[2] - db) > 300) ++ink;
            }
            // Some 549,000 pixels are looked at, so a few stray ones do not pass for text.
            return ink > 200;
        },
        30))
        << "the window shows no page";
    (void)sh("import -window root " + (home.root / "main-window.png").string());
    // The folder has to exist already: copy_file does not create it and throws on failure.
    if (const char* keep = std::getenv("QORDA_SCREENSHOT_DIR"))
        fs::copy_file(home.root / "main-window.png", fs::path(keep) / "main-window.png",
                      fs::copy_options::overwrite_existing);

    // The page's website data lives in the data directory.
    EXPECT_TRUE(eventually([&] { return fs::exists(home.data_dir() / "webview"); }, 10));
    EXPECT_TRUE(fs::exists(home.data_dir() / "logs" / "qorda.log"));
}

TEST(ShellE2E, ClosingMainHidesItAndASecondStartSurfacesIt) {
    Home home;
    auto first = start(home, {}, "first");
    pid_t pid = first->pid;
    std::vector<std::string> ids;
    ASSERT_TRUE(eventually([&] { return (ids = visible_rarova_windows(pid)).size() == 1; }))
        << read_file(first->out);
    // Kept for the end of the test, where the same id must be visible again: the window was hidden
    // and shown, not replaced by a new one.
    std::string id = ids.front();
    // Let the start-up settle so the log and database are quiet.
    std::this_thread::sleep_for(std::chrono::seconds(2));

    // The window manager's close: WM_DELETE_WINDOW through _NET_CLOSE_WINDOW.
    (void)sh("wmctrl -i -c " + id);
    ASSERT_TRUE(eventually([&] { return visible_rarova_windows(pid).empty(); }, 15))
        << "close did not hide main";
    EXPECT_FALSE(first->wait(1)) << "closing main ended the program";

    fs::path log = home.data_dir() / "logs" / "qorda.log";
    fs::path database = home.data_dir() / "qorda.db";
    std::string log_before = read_file(log);
    // Counts the folder's entries, since a rotation would add a file beside the log.
    auto log_files_before =
        std::distance(fs::directory_iterator(log.parent_path()), fs::directory_iterator{});
    std::string db_before = read_file(database);
    // The folder may not exist yet, and directory_iterator would throw on it, so a missing folder
    // counts as 0.
    auto backups_before =
        fs::exists(home.data_dir() / "backups")
            ? std::distance(fs::directory_iterator(home.data_dir() / "backups"), fs::directory_iterator{})
            : 0;

    // Shares the first one's Home, and so its data and runtime folders. Even with the hidden flag,
    // this start has to bring the running window up.
    auto second = start(home, {"--qorda-autostart-hidden"}, "second");
    auto code = second->wait(20);
    ASSERT_TRUE(code) << "the second start kept running";
    EXPECT_EQ(*code, 0) << read_file(second->out);
    EXPECT_TRUE(eventually([&] { return visible_rarova_windows(pid) == std::vector<std::string>{id}; }, 15))
        << "main was not surfaced\n"
        << read_file(second->out) << "\n"
        << read_file(first->out);

    // The first instance's page may still be logging; the second start must neither rotate nor
    // truncate the log nor write a line of its own into it.
    std::string log_after = read_file(log);
    // An assertion, not an expectation, because the next check uses log_before's length as an
    // offset into log_after.
    ASSERT_TRUE(log_after.starts_with(log_before)) << "the log was rotated or truncated";
    // Searches only what was added, as the first instance's own set-up may have logged this text
    // earlier.
    EXPECT_EQ(log_after.find("Starting application setup", log_before.size()), std::string::npos)
        << log_after;
    EXPECT_EQ(std::distance(fs::directory_iterator(log.parent_path()), fs::directory_iterator{}),
              log_files_before);
    // Compares the database file byte for byte, so even a write that changes no visible data would
    // show.
    EXPECT_EQ(read_file(database), db_before);
    auto backups_after =
        fs::exists(home.data_dir() / "backups")
            ? std::distance(fs::directory_iterator(home.data_dir() / "backups"), fs::directory_iterator{})
            : 0;
    EXPECT_EQ(backups_after, backups_before);
    EXPECT_FALSE(first->wait(0.5)) << "the first instance ended";
}

TEST(ShellE2E, HiddenAutostartKeepsMainHiddenUntilASecondStart) {
    Home home;
    auto app = start(home, {"--qorda-autostart-hidden"});
    ASSERT_TRUE(eventually(
        [&] {
            return fs::exists(home.data_dir() / "logs" / "qorda.log") &&
                   read_file(home.data_dir() / "logs" / "qorda.log").find("Starting application setup...") !=
                       std::string::npos;
        },
        30))
        << read_file(app->out);
    // Hidden means hidden once the page has loaded and run its start (half a minute on a busy
    // machine), not a moment after the set-up began.
    ASSERT_TRUE(eventually(
        [&] {
            return read_file(home.data_dir() / "logs" / "qorda.log").find("App fully initialized") !=
                   std::string::npos;
        },
        60))
        << read_file(app->out);
    EXPECT_TRUE(visible_rarova_windows(app->pid).empty());
    EXPECT_FALSE(app->wait(0.5));
    // A second start brings the hidden window to the user.
    auto second = start(home, {}, "second");
    // Comparing with an optional fails both for another exit code and for a program still running
    // after 20 s, which gives no value.
    EXPECT_EQ(second->wait(20), std::optional<int>(0)) << read_file(second->out);
    // On a busy machine the first instance's page can take half a minute to load before it shows the window.
    EXPECT_TRUE(eventually([&] { return visible_rarova_windows(app->pid).size() == 1; }, 60))
        << read_file(app->out) << "\n"
        << read_file(second->out);
}

TEST(ShellE2E, TheProgramStartsTheAgentApiAndRefusesAClientWithoutTheToken) {
    Home home;
    auto app = start(home);
    const fs::path file = home.data_dir() / "agent-api.json";
    std::smatch m;
    std::string text;
    // Has to match the whole file, so a missing or half-written one keeps the poll going. The
    // groups are the port and the 64 hex digits of the token.
    static const std::regex shape(R"re(^\{"port":([0-9]+),"token":"([0-9a-f]{64})"\}$)re");
    // m points into text instead of copying it, so text has to be a variable that outlives the
    // match and stays unchanged while m is read.
    ASSERT_TRUE(eventually([&] { return std::regex_match(text = read_file(file), m, shape); }, 30))
        << read_file(app->out);
    const int port = std::stoi(m[1]);
    const std::string token = m[2];
    // Exactly 0600: the mask leaves out the set-id and sticky bits, and any right for group or
    // others fails the check.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Bounds each recv to 20 s, so a server that answers but keeps the connection open cannot hang
    // the test.
    timeval limit{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const std::string request = "GET /x HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    // MSG_NOSIGNAL turns a connection closed by the peer into an error here; the SIGPIPE it would
    // otherwise raise could end the whole test runner.
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    std::string answer;
    char chunk[4096];
    // One answer may arrive in several pieces, so this reads until the server closes (0) or an
    // error or the time limit (-1).
    for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;)
        answer.append(chunk, static_cast<std::size_t>(n));
    ::close(fd);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 401 Unauthorized\r\n")) << answer;
    EXPECT_TRUE(answer.ends_with("\r\n\r\n{\"error\":\"missing or wrong token\"}")) << answer;

    const fs::path log = home.data_dir() / "logs" / "qorda.log";
    EXPECT_TRUE(eventually(
        [&] {
            return read_file(log).find("Agent API listening on 127.0.0.1:" + std::to_string(port)) !=
                   std::string::npos;
        },
        10));
    // Stopped before the files are read, so that what the program writes while ending is searched
    // for the token as well.
    app->stop();
    EXPECT_EQ(read_file(log).find(token), std::string::npos) << "the token reached the log";
    EXPECT_EQ(read_file(app->out).find(token), std::string::npos) << "the token reached the output";
}

TEST(ShellE2E, ThePageFindsItsStoredCommandsAndKeepsItsUserAcrossARestart) {
    Home home;
    fs::path log = home.data_dir() / "logs" / "qorda.log";
    // Looks from offset `from` on, which lets the second run's wait skip the lines of the first.
    // An offset past the end finds nothing.
    auto logged = [&](const std::string& text, std::size_t from = 0) {
        return fs::exists(log) && read_file(log).find(text, from) != std::string::npos;
    };
    auto first = start(home, {}, "first");
    ASSERT_TRUE(eventually([&] { return logged("User saved successfully"); })) << read_file(first->out);
    // The program must be gone before the next start, which would otherwise only surface the
    // running window and exit. It also makes first_run the complete log of the first run, whose
    // length marks where the second begins.
    first->stop();
    std::string first_run = read_file(log);
    EXPECT_EQ(first_run.find("not found"), std::string::npos) << "a command the page calls is missing:\n"
                                                              << first_run;
    EXPECT_NE(first_run.find("User refreshed (hasUser=false"), std::string::npos) << first_run;

    // The second run reads the user the first one saved, the first time it asks.
    auto second = start(home, {}, "second");
    ASSERT_TRUE(eventually([&] { return logged("User refreshed (", first_run.size()); }))
        << read_file(second->out);
    std::string second_run = read_file(log).substr(first_run.size());
    // Both checks are needed: the user was found, and no earlier refresh in this run came back
    // without one.
    EXPECT_NE(second_run.find("User refreshed (hasUser=true"), std::string::npos) << second_run;
    EXPECT_EQ(second_run.find("User refreshed (hasUser=false"), std::string::npos) << second_run;
    EXPECT_EQ(second_run.find("not found"), std::string::npos) << second_run;
}

}  // namespace
