// The keyboard supervisor: one thread per running listener waits on the listening socket (at most
// 50 ms at a time), restarts the child when it has ended, and reads one connection at a time.
#include "system/keyboard_supervisor.hpp"

#include "platform/child_process.hpp"
#include "platform/keyboard/key_names.hpp"
#include "platform/kill_on_close.hpp"
#include "records/desktop.hpp"
#include "utils/boundary.hpp"
#include "utils/log.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace qorda::system::keyboard {
namespace {

constexpr std::string_view kTarget = "desktop_lib::platform::keyboard";
constexpr std::size_t kMaxLine = 64 * 1024;

struct Shared {
    KeysHeldEmitter emit;
    std::mutex held_mutex;
    std::set<std::string> held;
    // Signalled by the stop, so a read that waits for the child's next line ends at once without
    // waking on a timer while the keys rest.
    platform::UniqueFd stop_wake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
};

struct Running {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> run;
    std::shared_ptr<Shared> shared;
};

// A bound listening socket and its port.
struct Bound {
    int fd = -1;
    std::uint16_t port = 0;
};

struct State {
    std::mutex listener_mutex;
    std::optional<Running> listener;
    std::optional<Bound> prepared;  // made by prepare_key_listener, not yet taken over
    // Set while the prepared child waits to be taken over: the page's combinations are kept, not sent.
    std::atomic<bool> combos_withheld{false};
    std::mutex child_mutex;
    std::unique_ptr<platform::Child> child;
    std::mutex input_mutex;
    int child_input = -1;
    std::mutex combos_mutex;
    ComboTable combos;
};

State& state() {
    static State* s = new State();  // lives as long as the process
    return *s;
}

void emit_keys_held(Shared& shared, const std::vector<std::string>& keys) {
    if (!shared.emit) return;
    if (auto sent = shared.emit(keys); !sent)
        log::error(kTarget, "Failed to emit keys-held event: {}", sent.error());
}

void clear_held_keys(Shared& shared) {
    {
        std::lock_guard lock(shared.held_mutex);
        shared.held.clear();
    }
    emit_keys_held(shared, {});
}

// Writes the whole text to a pipe. A reader that has gone raises SIGPIPE, which would end the
// program: it is blocked on this thread for the write and a pending one is taken back.
bool write_all(int fd, const std::string& text, int& error) {
    sigset_t pipe_set, old;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
    bool ok = true;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : EPIPE;
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (!ok && error == EPIPE) {
        const timespec zero{0, 0};
        while (sigtimedwait(&pipe_set, nullptr, &zero) > 0) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return ok;
}

void kill_keyboard_child() {
    State& s = state();
    {
        std::lock_guard lock(s.input_mutex);
        if (s.child_input >= 0) ::close(s.child_input);
        s.child_input = -1;
    }
    std::lock_guard lock(s.child_mutex);
    if (!s.child) return;
    std::unique_ptr<platform::Child> child = std::move(s.child);
    if (auto killed = child->kill(SIGKILL); !killed)
        log::error(kTarget, "Failed to kill keyboard listener child: {}", killed.error());
    (void)child->wait();
}

// Starts the child with its standard input on a new pipe, standard output discarded and standard
// error shared with ours. It dies with the supervisor thread that started it.
std::expected<std::unique_ptr<platform::Child>, std::string> spawn_child(const std::filesystem::path& exe,
                                                                         std::uint16_t port) {
    platform::SpawnOptions options;
    options.argv = {exe.string()};
    options.environment = platform::ChildEnvironment::OwnProgram;
    options.set_env = {{"QORDA_KEYBOARD_LISTENER", "1"}, {"QORDA_KEYBOARD_PORT", std::to_string(port)}};
    options.stdin_mode = platform::ChildStdio::Pipe;
    options.stdout_mode = platform::ChildStdio::Null;
    options.stderr_mode = platform::ChildStdio::Inherit;
    options.parent_death = platform::ParentDeath::KillChild;
    auto child = platform::Child::spawn(options);
    if (!child) return std::unexpected("failed to spawn keyboard listener process: " + child.error());
    return child;
}

enum class ChildCombos { Sent, Withheld };

// Makes sure a child runs; false when starting one failed (the caller waits 500 ms). A new child
// is given the stored combinations unless they are `Withheld`.
bool ensure_child(std::uint16_t port, ChildCombos send = ChildCombos::Sent) {
    State& s = state();
    {
        std::lock_guard lock(s.child_mutex);
        if (s.child) {
            if (!s.child->try_wait()) return true;
            s.child.reset();
        }
    }
    auto exe = keyboard_child_executable();
    std::expected<std::unique_ptr<platform::Child>, std::string> spawned =
        exe ? spawn_child(*exe, port) : std::unexpected(exe.error());
    if (!spawned) {
        log::error(kTarget, "Keyboard listener child error: {}", spawned.error());
        return false;
    }
    platform::assign_to_kill_on_close_job(static_cast<std::uint32_t>((*spawned)->pid()));
    {
        std::lock_guard lock(s.input_mutex);
        if (s.child_input >= 0) ::close(s.child_input);
        s.child_input = (*spawned)->take_stdin().release();
    }
    ComboTable combos;
    if (send == ChildCombos::Sent) {
        std::lock_guard lock(s.combos_mutex);
        combos = s.combos;
    }
    if (!combos.empty()) {
        std::lock_guard lock(s.input_mutex);
        int error = 0;
        if (s.child_input >= 0 &&
            !write_all(s.child_input, platform::keyboard::combo_line(combos) + "\n", error))
            log::error(kTarget, "Failed to send initial combos to child: {}", os_error_text(error));
    }
    std::lock_guard lock(s.child_mutex);
    s.child = std::move(*spawned);
    return true;
}

// The name a key event line holds, or none when it is to be ignored.
std::optional<std::string> key_name(const KeyboardEventPayload& p) {
    if (p.raw_code) return platform::keyboard::unknown_key_label(*p.raw_code);
    std::string_view label = p.key_label;
    if (label.starts_with("Unknown(") && label.ends_with(")")) {
        std::string_view digits = label.substr(8, label.size() - 9);
        if (digits.starts_with('+')) digits.remove_prefix(1);
        std::uint32_t v = 0;
        if (!digits.empty() &&
            std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
            if (ec == std::errc() && end == digits.data() + digits.size())
                return platform::keyboard::unknown_key_label(v);
        }
        return std::nullopt;
    }
    if (platform::keyboard::is_key_name(label)) return std::string(label);
    return std::nullopt;
}

void handle_line(Shared& shared, std::string_view line) {
    auto parsed = json::deserialize_keyboard_event_payload_text(line);
    if (!parsed) {
        log::warn(kTarget, "Malformed keyboard event payload: {}: {}", parsed.error(), line);
        return;
    }
    const bool press = parsed->kind == KeyboardEventKind::Press;
    // Key names are only ever written to standard error: they can spell out a password.
    const bool debug = platform::keyboard::debug_keys_enabled();
    if (parsed->scan_code == 0) {
        if (debug)
            std::fprintf(stderr, "Ignoring injected event (scan_code=0): %s %s\n",
                         press ? "Press" : "Release", parsed->key_label.c_str());
        return;
    }
    auto name = key_name(*parsed);
    if (!name) return;
    if (debug) std::fprintf(stderr, "event: %s(%s)\n", press ? "KeyPress" : "KeyRelease", name->c_str());
    std::vector<std::string> keys;
    {
        std::lock_guard lock(shared.held_mutex);
        const bool changed = press ? shared.held.insert(*name).second : shared.held.erase(*name) > 0;
        if (!changed) return;
        keys.assign(shared.held.begin(), shared.held.end());  // std::set<std::string> orders by bytes
    }
    emit_keys_held(shared, keys);
}

// Reads one connection to its end; the error cause when it ended with one.
std::optional<std::string> read_connection(int fd, Shared& shared, const std::atomic<bool>& run) {
    const int one = 1;
    if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0)
        return "failed to configure keyboard stream: " + os_error_text(errno);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return "failed to set blocking mode for keyboard stream: " + os_error_text(errno);
    std::string pending;
    char buffer[8192];
    while (run.load()) {
        // The stop path kills the child, which ends the stream; its wake makes sure of it.
        pollfd p[2] = {{fd, POLLIN, 0}, {shared.stop_wake.get(), POLLIN, 0}};
        const int ready = ::poll(p, shared.stop_wake ? 2 : 1, shared.stop_wake ? -1 : 200);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return "failed to read keyboard event: " + os_error_text(errno);
        if (ready == 0 || (p[0].revents == 0 && p[1].revents != 0)) continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return "failed to read keyboard event: " + os_error_text(errno);
        if (n == 0) return std::nullopt;
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t start = 0, nl;
        while ((nl = pending.find('\n', start)) != std::string::npos) {
            std::string_view line(pending.data() + start, nl - start);
            start = nl + 1;
            if (line.ends_with('\r')) line.remove_suffix(1);
            if (!is_valid_utf8(line))
                return std::string("failed to read keyboard event: stream did not contain valid UTF-8");
            if (line.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos) continue;
            handle_line(shared, line);
        }
        pending.erase(0, start);
        if (pending.size() > kMaxLine) return std::string("failed to read keyboard event: line too long");
    }
    return std::nullopt;
}

void supervise_keyboard_listener(int listener, std::uint16_t port, std::shared_ptr<std::atomic<bool>> run,
                                 std::shared_ptr<Shared> shared) {
    for (;;) {
        if (!run->load()) {
            kill_keyboard_child();
            ::close(listener);
            return;
        }
        if (!ensure_child(port)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            continue;
        }
        // Waits for the child's connection in the poll, so it is taken the moment it comes; the
        // bound keeps a child that ended, or a stop, noticed within 50 ms.
        pollfd waiting{listener, POLLIN, 0};
        if (::poll(&waiting, 1, 50) <= 0) continue;
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                log::error(kTarget, "Keyboard listener accept error: {}", os_error_text(errno));
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            continue;
        }
        pid_t child = -1;
        {
            std::lock_guard lock(state().child_mutex);
            if (state().child) child = state().child->pid();
        }
        if (child < 0 || !connection_belongs_to(fd, child)) {
            log::warn(kTarget, "Keyboard listener refused a connection that does not come from its child");
            ::close(fd);
            continue;
        }
        std::optional<std::string> failure = read_connection(fd, *shared, *run);
        ::close(fd);
        clear_held_keys(*shared);
        if (failure) log::error(kTarget, "Keyboard listener stream error: {}", *failure);
    }
}

std::optional<unsigned long> socket_inode_for(std::uint16_t local_port, std::uint16_t remote_port) {
    // The child's end: local 127.0.0.1:remote_port, remote 127.0.0.1:local_port, as hex.
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    std::getline(tcp, line);
    char want_local[32], want_remote[32];
    std::snprintf(want_local, sizeof want_local, "0100007F:%04X", remote_port);
    std::snprintf(want_remote, sizeof want_remote, "0100007F:%04X", local_port);
    while (std::getline(tcp, line)) {
        char sl[16], local[64], remote[64];
        unsigned st, uid;
        char queues[64], timer[64], retr[16];
        unsigned long inode = 0;
        if (std::sscanf(line.c_str(), " %15s %63s %63s %x %63s %63s %15s %u %*d %lu", sl, local, remote, &st,
                        queues, timer, retr, &uid, &inode) != 9)
            continue;
        if (std::string_view(local) == want_local && std::string_view(remote) == want_remote) return inode;
    }
    return std::nullopt;
}

}  // namespace

bool connection_belongs_to(int fd, int pid) {
    sockaddr_in local{}, peer{};
    socklen_t n = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &n) != 0) return false;
    n = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &n) != 0) return false;
    if (peer.sin_family != AF_INET || peer.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) return false;
    auto inode = socket_inode_for(ntohs(local.sin_port), ntohs(peer.sin_port));
    if (!inode) return false;
    const std::string wanted = "socket:[" + std::to_string(*inode) + "]";
    std::error_code ec;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code link_ec;
        if (std::filesystem::read_symlink(entry.path(), link_ec).string() == wanted) return true;
    }
    return false;
}

std::expected<std::filesystem::path, std::string> keyboard_child_executable() {
    auto exe = paths::current_executable();
    if (!exe) return std::unexpected("failed to resolve current executable: " + exe.error());
    return exe;
}

namespace {

std::expected<Bound, std::string> bind_listener_socket() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected("failed to bind keyboard listener socket: " + os_error_text(errno));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
        const int e = errno;
        ::close(fd);
        return std::unexpected("failed to bind keyboard listener socket: " + os_error_text(e));
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        const int e = errno;
        ::close(fd);
        return std::unexpected("failed to configure keyboard listener socket: " + os_error_text(e));
    }
    socklen_t len = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        const int e = errno;
        ::close(fd);
        return std::unexpected("failed to read listener address: " + os_error_text(e));
    }
    return Bound{fd, ntohs(addr.sin_port)};
}

// The prepared socket and child, taken out of the state; none when nothing was prepared.
std::optional<Bound> take_prepared() {
    State& s = state();
    std::lock_guard lock(s.listener_mutex);
    std::optional<Bound> taken;
    taken.swap(s.prepared);
    return taken;
}

void stop_running_listener() {
    State& s = state();
    std::optional<Running> running;
    {
        std::lock_guard lock(s.listener_mutex);
        running.swap(s.listener);
    }
    if (!running) return;
    running->run->store(false);
    if (running->shared->stop_wake) (void)::eventfd_write(running->shared->stop_wake.get(), 1);
    kill_keyboard_child();
    if (running->thread.joinable()) running->thread.join();
    clear_held_keys(*running->shared);
}

// Sends the stored combinations to the child, when there are any.
void send_stored_combos() {
    State& s = state();
    ComboTable combos;
    {
        std::lock_guard lock(s.combos_mutex);
        combos = s.combos;
    }
    if (combos.empty()) return;
    std::lock_guard lock(s.input_mutex);
    int error = 0;
    if (s.child_input >= 0 && !write_all(s.child_input, platform::keyboard::combo_line(combos) + "\n", error))
        log::error(kTarget, "Failed to write combos to child stdin: {}", os_error_text(error));
}

}  // namespace

std::expected<void, std::string> start_key_listener(KeysHeldEmitter emit) {
    std::optional<Bound> prepared = take_prepared();
    stop_running_listener();
    State& s = state();
    std::lock_guard lock(s.listener_mutex);
    log::info(kTarget, "Starting keyboard listener");
    auto shared = std::make_shared<Shared>();
    shared->emit = std::move(emit);
    std::expected<Bound, std::string> bound =
        prepared ? std::expected<Bound, std::string>(*prepared) : bind_listener_socket();
    if (!bound) return std::unexpected(bound.error());
    // A prepared child was given no combinations: it gets the ones the page has synced so far.
    if (prepared) {
        s.combos_withheld = false;
        send_stored_combos();
    }
    auto run = std::make_shared<std::atomic<bool>>(true);
    std::thread thread([fd = bound->fd, port = bound->port, run, shared] {
        guarded("keyboard supervisor thread", [&] { supervise_keyboard_listener(fd, port, run, shared); });
    });
    s.listener = Running{std::move(thread), run, shared};
    return {};
}

void prepare_key_listener() {
    State& s = state();
    std::lock_guard lock(s.listener_mutex);
    if (s.listener || s.prepared) return;
    auto bound = bind_listener_socket();
    if (!bound) {
        log::warn(kTarget, "Keyboard listener not prepared: {}", bound.error());
        return;
    }
    s.combos_withheld = true;
    if (!ensure_child(bound->port, ChildCombos::Withheld)) {
        s.combos_withheld = false;
        ::close(bound->fd);
        return;
    }
    s.prepared = *bound;
}

// The page stops the listener before its first start (the permission is unknown until its first
// poll): a prepared child is left for the start that follows, as no listener runs yet.
void stop_key_listener() { stop_running_listener(); }

void reset_key_listener_state() {
    State& s = state();
    std::lock_guard lock(s.listener_mutex);
    if (s.listener) clear_held_keys(*s.listener->shared);
    log::debug(kTarget, "Key listener state reset");
}

void sync_hotkey_combos(ComboTable combos) {
    State& s = state();
    {
        std::lock_guard lock(s.combos_mutex);
        s.combos = combos;
    }
    if (s.combos_withheld) return;  // the listener's start sends them
    std::lock_guard lock(s.input_mutex);
    if (s.child_input < 0) return;
    int error = 0;
    if (!write_all(s.child_input, platform::keyboard::combo_line(combos) + "\n", error))
        log::error(kTarget, "Failed to write combos to child stdin: {}", os_error_text(error));
}

}  // namespace qorda::system::keyboard
