// The real Rarova measured from outside, each start in a fresh HOME (run it inside scripts/test-env,
// which gives a display with a window manager and a private session bus):
//  - memory: the summed proportional set size (Pss of /proc/<pid>/smaps_rollup) of the program and
//    every descendant (web processes, network process, keyboard child, watchdog, servers), a settle
//    time after a hidden autostart ("--qorda-autostart-hidden": pill and tray only) and after a
//    start with the main window shown;
//  - cpu: utime+stime of the same tree over an idle window, with the busiest threads;
//  - startup: the median of N starts from exec to the main window mapped (found through
//    _NET_CLIENT_LIST, then its map state), to the tray registered with a StatusNotifierWatcher this
//    program owns on the session bus, and to the hotkey armed (the keyboard child's
//    "[keys] Grabs set for N combinations" line with QORDA_DEBUG_KEYS=1, after the page synced them).
//    Each round also starts the floor, a bare GTK 3 + WebKitGTK window (bare_window.cpp), and, with
//    --baseline, a second build, so the ratios hold on a busy machine; the floor's own page says
//    when its script first ran, the least time before the program's page can arm anything. The idle
//    part measures the floor at rest too, once more with the permission poll's traffic alone, and
//    once with a thread that only wakes every 60 ms (the overlay tick's interval).
// Usage: qorda_whole_bench [--starts N] [--settle SECONDS] [--idle SECONDS] [--only startup|idle]
//                          [--program PATH-TO-Rarova] [--baseline PATH-TO-Rarova] [--floor PATH|none]
#include "order_statistics.hpp"
#include "programs_beside.hpp"
#include "support/process.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The program measured; --program picks another build of it (a baseline to compare against).
fs::path g_program = fs::path(QORDA_BINARY_DIR) / "Rarova";
// The floor the start-up is held against: a bare GTK 3 + WebKitGTK window (bare_window.cpp),
// started the same way and alternating with the program; --floor picks another, --floor none skips it.
fs::path g_floor = fs::path(QORDA_BINARY_DIR) / "bench" / "qorda_bare_window";
// --baseline: a second build of the program, started in turn with the first (before and after in one run).
fs::path g_baseline;

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// ---- the process tree ---------------------------------------------------------------------------

struct Stat {
    int ppid = 0;
    std::string comm;
    long long ticks = 0;  // utime + stime
};

std::optional<Stat> read_stat(const fs::path& stat_file) {
    std::string text = read_file(stat_file);
    auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return std::nullopt;
    Stat s;
    s.comm = text.substr(open + 1, close - open - 1);
    std::istringstream rest(text.substr(close + 2));
    std::vector<std::string> f;
    for (std::string w; rest >> w;) f.push_back(w);
    // After the name: state(0) ppid(1) ... utime(11) stime(12).
    if (f.size() < 13) return std::nullopt;
    s.ppid = std::stoi(f[1]);
    s.ticks = std::stoll(f[11]) + std::stoll(f[12]);
    return s;
}

std::vector<int> tree_of(int root) {
    std::multimap<int, int> children;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (auto s = read_stat(e.path() / "stat")) children.emplace(s->ppid, std::stoi(name));
    }
    std::vector<int> out{root};
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto [a, b] = children.equal_range(out[i]);
        for (auto it = a; it != b; ++it) out.push_back(it->second);
    }
    return out;
}

// Pss, and the pages no other process maps (Private_Clean + Private_Dirty): Pss also moves with
// how many other programs on the machine map the same libraries, the private part does not.
struct Memory {
    long pss_kb = 0;
    long private_kb = 0;
    long anonymous_kb = 0;  // "Anonymous:": the process's own heap, stacks and copied pages
};

Memory memory_of(int pid) {
    std::istringstream in(read_file("/proc/" + std::to_string(pid) + "/smaps_rollup"));
    Memory m;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("Pss:")) m.pss_kb = std::stol(line.substr(4));
        if (line.starts_with("Private_Clean:")) m.private_kb += std::stol(line.substr(14));
        if (line.starts_with("Private_Dirty:")) m.private_kb += std::stol(line.substr(14));
        if (line.starts_with("Anonymous:")) m.anonymous_kb = std::stol(line.substr(10));
    }
    return m;
}

std::string cmdline_head(int pid) {
    std::string all = read_file("/proc/" + std::to_string(pid) + "/cmdline");
    std::string first = all.substr(0, all.find('\0'));
    return fs::path(first).filename().string();
}

// Ticks per thread, keyed by "pid/tid", with a label for the report. The ticks are sampled at the
// scheduler's clock tick, which over-charges a thread that wakes briefly and often (the overlay
// tick); schedstat's run time in nanoseconds is exact, and reported beside them.
struct ThreadTicks {
    std::map<std::string, long long> ticks;
    std::map<std::string, long long> run_ns;
    std::map<std::string, std::string> label;
};

long long run_ns_of(const fs::path& task) {
    std::istringstream in(read_file(task / "schedstat"));
    long long ns = 0;
    in >> ns;
    return ns;
}

ThreadTicks thread_ticks(const std::vector<int>& pids) {
    ThreadTicks out;
    for (int pid : pids) {
        const fs::path task = "/proc/" + std::to_string(pid) + "/task";
        std::error_code ec;
        const std::string process = cmdline_head(pid);
        for (const auto& t : fs::directory_iterator(task, ec)) {
            auto s = read_stat(t.path() / "stat");
            if (!s) continue;
            const std::string key = std::to_string(pid) + "/" + t.path().filename().string();
            out.ticks[key] = s->ticks;
            out.run_ns[key] = run_ns_of(t.path());
            out.label[key] = process + ":" + s->comm;
        }
    }
    return out;
}

// ---- the StatusNotifierWatcher on the session bus --------------------------------------------------

constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

struct Watcher {
    std::mutex mutex;
    std::vector<Clock::time_point> registrations;
    std::atomic<bool> owned{false};
    GMainLoop* loop = nullptr;
    std::thread thread;

    std::optional<Clock::time_point> first_after(Clock::time_point t) {
        std::lock_guard lock(mutex);
        for (auto r : registrations)
            if (r >= t) return r;
        return std::nullopt;
    }
};

void watcher_call_cb(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant*,
                     GDBusMethodInvocation* invocation, gpointer data) {
    auto* w = static_cast<Watcher*>(data);
    if (std::strcmp(method, "RegisterStatusNotifierItem") == 0) {
        std::lock_guard lock(w->mutex);
        w->registrations.push_back(Clock::now());
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* watcher_property_cb(GDBusConnection*, const char*, const char*, const char*, const char* name,
                              GError**, gpointer) {
    if (std::strcmp(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (std::strcmp(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    return g_variant_new_strv(nullptr, 0);
}

bool start_watcher(Watcher& w) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        std::fprintf(stderr, "no session bus: %s\n", error->message);
        return false;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    static const GDBusInterfaceVTable vtable{watcher_call_cb, watcher_property_cb, nullptr, {}};
    g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable, &w,
                                      nullptr, nullptr);
    g_bus_own_name_on_connection(
        bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const char*, gpointer data) { static_cast<Watcher*>(data)->owned = true; },
        nullptr, &w, nullptr);
    w.loop = g_main_loop_new(nullptr, FALSE);
    w.thread = std::thread([&w] { g_main_loop_run(w.loop); });
    for (int i = 0; i < 200 && !w.owned; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return w.owned;
}

// ---- one start of the program ---------------------------------------------------------------------

struct Started {
    pid_t pid = -1;
    int err = -1;  // the program's standard error (and its keyboard child's)
    Clock::time_point exec;
    fs::path home;
    std::string pending;
    int web_processes_ended = 0;  // the shell's "web process of a window ended" lines
    bool page_ready = false;      // the floor's "[floor] page ready" line
};

Started start(const fs::path& root, int index, bool hidden, const fs::path& program = g_program,
              const std::vector<std::string>& extra_args = {}) {
    Started s;
    s.home = root / ("start-" + std::to_string(index));
    fs::remove_all(s.home);
    for (const char* d : {"home", "data", "config", "cache", "state", "run"})
        fs::create_directories(s.home / d);
    fs::permissions(s.home / "run", fs::perms::owner_all);
    std::vector<std::string> args;
    if (hidden) args.push_back("--qorda-autostart-hidden");
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    qorda::testing::ExecLine line(program, args,
                                  {{"HOME", (s.home / "home").string()},
                                   {"XDG_DATA_HOME", (s.home / "data").string()},
                                   {"XDG_CONFIG_HOME", (s.home / "config").string()},
                                   {"XDG_CACHE_HOME", (s.home / "cache").string()},
                                   {"XDG_STATE_HOME", (s.home / "state").string()},
                                   {"XDG_RUNTIME_DIR", (s.home / "run").string()},
                                   {"QORDA_DEBUG_KEYS", "1"}});
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return s;
    s.exec = Clock::now();
    s.pid = fork();
    if (s.pid == 0) {
        setpgid(0, 0);
        dup2(fds[1], STDERR_FILENO);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        line.exec();
    }
    close(fds[1]);
    s.err = fds[0];
    fcntl(s.err, F_SETFL, O_NONBLOCK);
    return s;
}

// Drains what the program wrote to standard error; true when the hotkey-armed line came.
bool drain_err(Started& s) {
    char buffer[4096];
    bool armed = false;
    for (;;) {
        ssize_t n = read(s.err, buffer, sizeof buffer);
        if (n <= 0) break;
        s.pending.append(buffer, static_cast<std::size_t>(n));
    }
    std::size_t nl;
    while ((nl = s.pending.find('\n')) != std::string::npos) {
        std::string l = s.pending.substr(0, nl);
        s.pending.erase(0, nl + 1);
        if (l.find("web process of a window ended") != std::string::npos) ++s.web_processes_ended;
        if (l.find("[floor] page ready") != std::string::npos) s.page_ready = true;
        constexpr std::string_view kArmed = "[keys] Grabs set for ";
        if (auto at = l.find(kArmed); at != std::string::npos && l.substr(at + kArmed.size(), 2) != "0 ")
            armed = true;
    }
    if (s.pending.size() > 65536) s.pending.clear();
    return armed;
}

void stop(Started& s) {
    if (s.pid <= 0) return;
    std::vector<int> tree = tree_of(s.pid);
    kill(s.pid, SIGTERM);
    bool ended = false;
    for (int i = 0; i < 100 && !ended; ++i) {
        ended = waitpid(s.pid, nullptr, WNOHANG) == s.pid;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(-s.pid, SIGKILL);
    if (!ended) waitpid(s.pid, nullptr, 0);
    for (int pid : tree)
        if (pid != s.pid) kill(pid, SIGKILL);
    close(s.err);
    s.pid = -1;
    std::error_code ec;
    fs::remove_all(s.home, ec);
}

// ---- the X side -------------------------------------------------------------------------------------

struct X {
    Display* d = nullptr;
    Window root = None;
    Atom client_list = None, wm_pid = None;
};

std::vector<Window> client_list(X& x) {
    Atom type;
    int format;
    unsigned long n = 0, rest = 0;
    unsigned char* data = nullptr;
    std::vector<Window> out;
    if (XGetWindowProperty(x.d, x.root, x.client_list, 0, 4096, False, XA_WINDOW, &type, &format, &n, &rest,
                           &data) == Success &&
        data && format == 32) {
        auto* w = reinterpret_cast<unsigned long*>(data);
        out.assign(w, w + n);
    }
    if (data) XFree(data);
    return out;
}

long window_pid(X& x, Window w) {
    Atom type;
    int format;
    unsigned long n = 0, rest = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(x.d, w, x.wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &n, &rest, &data) ==
            Success &&
        data && n == 1)
        pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return pid;
}

std::string window_name(X& x, Window w) {
    char* name = nullptr;
    std::string out;
    if (XFetchName(x.d, w, &name) && name) out = name;
    if (name) XFree(name);
    return out;
}

// The program's main window ("Rarova") once it is viewable.
bool main_window_viewable(X& x, pid_t pid) {
    for (Window w : client_list(x)) {
        if (window_pid(x, w) != pid || window_name(x, w) != "Rarova") continue;
        XWindowAttributes a;
        XSelectInput(x.d, w, StructureNotifyMask);
        if (XGetWindowAttributes(x.d, w, &a) && a.map_state == IsViewable) return true;
    }
    return false;
}

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

struct StartTimes {
    std::optional<double> window, tray, hotkey;
    std::optional<double> page;  // the floor's page script ran
};

// `floor`: the bare window program, which has neither tray nor hotkey; only its window is timed.
StartTimes time_one_start(X& x, Watcher& watcher, const fs::path& root, int index, bool floor = false) {
    StartTimes t;
    Started s = start(root, index, false, floor ? g_floor : g_program);
    const auto deadline = s.exec + std::chrono::seconds(30);
    // A floor of another making may never say its page is ready: it is given 10 s for that.
    const auto floor_page_deadline = s.exec + std::chrono::seconds(10);
    while (Clock::now() < deadline &&
           !(t.window && (floor ? t.page || Clock::now() > floor_page_deadline : t.tray && t.hotkey))) {
        pollfd p[2] = {{ConnectionNumber(x.d), POLLIN, 0}, {s.err, POLLIN, 0}};
        poll(p, 2, 5);
        const auto now = Clock::now();
        bool x_changed = false;
        while (XPending(x.d)) {
            XEvent e;
            XNextEvent(x.d, &e);
            x_changed = true;
        }
        if (!t.window && x_changed && main_window_viewable(x, s.pid)) t.window = ms_between(s.exec, now);
        if (!t.hotkey && drain_err(s)) t.hotkey = ms_between(s.exec, now);
        if (!t.page && s.page_ready) t.page = ms_between(s.exec, now);
        if (!t.tray)
            if (auto r = watcher.first_after(s.exec)) t.tray = ms_between(s.exec, *r);
    }
    stop(s);
    return t;
}

std::string median_text(std::vector<double> v, std::size_t tries) {
    if (v.empty()) return "never";
    char out[128];
    std::snprintf(out, sizeof out, "median %7.1f ms  min %7.1f  max %7.1f  (%zu of %zu)",
                  qorda::bench::median(v), *std::min_element(v.begin(), v.end()),
                  *std::max_element(v.begin(), v.end()), v.size(), tries);
    return out;
}

void run_startup(const fs::path& root, int starts) {
    X x;
    x.d = XOpenDisplay(nullptr);
    if (!x.d) {
        std::fprintf(stderr, "no display\n");
        return;
    }
    XSetErrorHandler(ignore_x_errors);
    x.root = DefaultRootWindow(x.d);
    x.client_list = XInternAtom(x.d, "_NET_CLIENT_LIST", False);
    x.wm_pid = XInternAtom(x.d, "_NET_WM_PID", False);
    XSelectInput(x.d, x.root, PropertyChangeMask | SubstructureNotifyMask);
    Watcher watcher;
    if (!start_watcher(watcher)) std::fprintf(stderr, "could not own org.kde.StatusNotifierWatcher\n");
    // Each round starts the program, then the baseline build when there is one, then the floor, so a
    // change in the machine's load falls on all of them alike; the ratios are taken per round.
    struct Series {
        const char* name;
        fs::path program;
        std::vector<double> window, tray, hotkey;
    };
    std::vector<Series> series;
    series.push_back({"program", g_program, {}, {}, {}});
    if (!g_baseline.empty()) series.push_back({"baseline", g_baseline, {}, {}, {}});
    const bool with_floor = g_floor != "none";
    std::vector<double> floor_window, floor_page;
    std::vector<std::vector<double>> ratios(series.size());
    const fs::path measured = g_program;
    for (int i = 0; i < starts; ++i) {
        std::optional<double> floor_ms;
        if (with_floor) {
            StartTimes f = time_one_start(x, watcher, root, 1000 + i, true);
            floor_ms = f.window;
            if (f.window) floor_window.push_back(*f.window);
            if (f.page) floor_page.push_back(*f.page);
        }
        for (std::size_t k = 0; k < series.size(); ++k) {
            Series& se = series[k];
            g_program = se.program;
            StartTimes t = time_one_start(x, watcher, root, i * 10 + static_cast<int>(k));
            std::printf("start %2d %-8s: window %s  tray %s  hotkey %s  floor window %s\n", i + 1, se.name,
                        t.window ? std::to_string(int(*t.window)).c_str() : "-",
                        t.tray ? std::to_string(int(*t.tray)).c_str() : "-",
                        t.hotkey ? std::to_string(int(*t.hotkey)).c_str() : "-",
                        floor_ms ? std::to_string(int(*floor_ms)).c_str() : "-");
            std::fflush(stdout);
            if (t.window) se.window.push_back(*t.window);
            if (t.tray) se.tray.push_back(*t.tray);
            if (t.hotkey) se.hotkey.push_back(*t.hotkey);
            if (t.window && floor_ms && *floor_ms > 0) ratios[k].push_back(*t.window / *floor_ms);
        }
    }
    g_program = measured;
    for (std::size_t k = 0; k < series.size(); ++k) {
        const Series& se = series[k];
        std::printf("%s (%s)\n", se.name, se.program.c_str());
        std::printf("  exec -> main window mapped: %s\n", median_text(se.window, starts).c_str());
        std::printf("  exec -> tray registered:    %s\n", median_text(se.tray, starts).c_str());
        std::printf("  exec -> hotkey armed:       %s\n", median_text(se.hotkey, starts).c_str());
        if (with_floor && !ratios[k].empty())
            std::printf("  window / floor window, median of the rounds' ratios: %.2fx\n",
                        qorda::bench::median(ratios[k]));
    }
    if (with_floor) {
        std::printf("floor (%s)\n  exec -> window mapped:      %s\n", g_floor.c_str(),
                    median_text(floor_window, starts).c_str());
        // The least time before any page of ours can run a line: what the hotkey's arming starts from.
        std::printf("  exec -> page's script ran:  %s\n", median_text(floor_page, starts).c_str());
    }
    g_main_loop_quit(watcher.loop);
    watcher.thread.join();
    XCloseDisplay(x.d);
}

// ---- idle memory and CPU -----------------------------------------------------------------------------

void run_idle(const fs::path& root, bool hidden, int settle_s, int idle_s, const fs::path& program,
              const std::vector<std::string>& extra_args = {}) {
    Started s = start(root, hidden ? 100 : 101, hidden, program, extra_args);
    const long clk = sysconf(_SC_CLK_TCK);
    for (int i = 0; i < settle_s * 10; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        (void)drain_err(s);
    }
    std::vector<int> tree = tree_of(s.pid);
    std::string arguments;
    for (const std::string& a : extra_args) arguments += " " + a;
    std::printf("\n== %s%s: %s, %d s after start, %zu processes ==\n", program.c_str(), arguments.c_str(),
                hidden ? "hidden autostart" : "main window shown", settle_s, tree.size());
    Memory total;
    std::map<int, Memory> memory;
    for (int pid : tree) {
        const Memory m = memory[pid] = memory_of(pid);
        total.pss_kb += m.pss_kb;
        total.private_kb += m.private_kb;
        total.anonymous_kb += m.anonymous_kb;
    }

    const ThreadTicks before = thread_ticks(tree);
    const auto t0 = Clock::now();
    for (int i = 0; i < idle_s * 10; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        (void)drain_err(s);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    const ThreadTicks after = thread_ticks(tree_of(s.pid));

    std::map<int, long long> per_process, per_process_ns;
    std::vector<std::tuple<long long, long long, std::string>> per_thread;  // ns, ticks, label
    long long all = 0, all_ns = 0;
    for (const auto& [key, ticks] : after.ticks) {
        auto b = before.ticks.find(key);
        const long long delta = ticks - (b == before.ticks.end() ? 0 : b->second);
        auto bn = before.run_ns.find(key);
        const long long delta_ns = after.run_ns.at(key) - (bn == before.run_ns.end() ? 0 : bn->second);
        const int pid = std::stoi(key.substr(0, key.find('/')));
        per_process[pid] += delta;
        per_process_ns[pid] += delta_ns;
        per_thread.push_back({delta_ns, delta, after.label.at(key)});
        all += delta;
        all_ns += delta_ns;
    }
    auto pct = [&](long long ticks) { return 100.0 * double(ticks) / double(clk) / seconds; };
    auto pct_ns = [&](long long ns) { return 100.0 * double(ns) / 1e9 / seconds; };
    std::printf("%-8s %-28s %10s %10s %10s %10s %10s\n", "pid", "process", "Pss MB", "Private MB", "Anon MB",
                "CPU %", "run %");
    for (int pid : tree)
        std::printf("%-8d %-28s %10.1f %10.1f %10.1f %10.3f %10.3f\n", pid, cmdline_head(pid).c_str(),
                    memory[pid].pss_kb / 1024.0, memory[pid].private_kb / 1024.0,
                    memory[pid].anonymous_kb / 1024.0, pct(per_process[pid]), pct_ns(per_process_ns[pid]));
    std::printf(
        "total memory %.1f MB Pss (private %.1f MB, anonymous %.1f MB); CPU over %.0f s: %.3f%% of one core "
        "(utime+stime), %.3f%% (run time)\n",
        total.pss_kb / 1024.0, total.private_kb / 1024.0, total.anonymous_kb / 1024.0, seconds, pct(all),
        pct_ns(all_ns));
    // A page whose web process ended was reloaded: what was measured is not the program at rest.
    if (s.web_processes_ended > 0)
        std::printf("WARNING: %d web process ends during the run; the figures above do not hold\n",
                    s.web_processes_ended);
    std::sort(per_thread.rbegin(), per_thread.rend());
    std::printf("busiest threads (run %%, utime+stime %%):\n");
    for (std::size_t i = 0; i < per_thread.size() && i < 8 && std::get<0>(per_thread[i]) > 0; ++i)
        std::printf("  %-44s %8.3f%% %8.3f%%\n", std::get<2>(per_thread[i]).c_str(),
                    pct_ns(std::get<0>(per_thread[i])), pct(std::get<1>(per_thread[i])));
    std::fflush(stdout);
    stop(s);
}

}  // namespace

int main(int argc, char** argv) {
    int starts = 10, settle = 30, idle = 60;
    std::string only;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string_view a = argv[i];
        if (a == "--starts") starts = std::atoi(argv[i + 1]);
        if (a == "--settle") settle = std::atoi(argv[i + 1]);
        if (a == "--idle") idle = std::atoi(argv[i + 1]);
        if (a == "--only") only = argv[i + 1];
        if (a == "--program") g_program = argv[i + 1];
        if (a == "--baseline") g_baseline = argv[i + 1];
        if (a == "--floor") g_floor = argv[i + 1];
    }
    if (!getenv("DISPLAY")) {
        std::fprintf(stderr, "no DISPLAY: run it inside scripts/test-env\n");
        return 1;
    }
    if (!qorda::bench::has_programs_beside(g_program) ||
        (!g_baseline.empty() && !qorda::bench::has_programs_beside(g_baseline)))
        return 1;
    signal(SIGPIPE, SIG_IGN);
    const fs::path root = fs::temp_directory_path() / ("qorda-whole-bench-" + std::to_string(getpid()));
    if (only.empty() || only == "startup") run_startup(root, starts);
    if (only.empty() || only == "idle") {
        std::vector<fs::path> programs{g_program};
        if (!g_baseline.empty()) programs.push_back(g_baseline);
        for (bool hidden : {true, false})
            for (const fs::path& p : programs) run_idle(root, hidden, settle, idle, p);
        // The floor's own memory and CPU at rest: what GTK, WebKit and one page take before any of
        // the program's own work.
        // Then with the traffic of the main window's permission poll alone (two small requests a
        // second): what the engine takes for the poll the shown window must run; and with a thread
        // that only wakes at the overlay tick's 60 ms: what that interval alone costs a hidden start.
        if (g_floor != "none") {
            run_idle(root, false, settle, idle, g_floor);
            run_idle(root, false, settle, idle, g_floor, {"--poll", "1000"});
            run_idle(root, false, settle, idle, g_floor, {"--tick", "60"});
        }
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
