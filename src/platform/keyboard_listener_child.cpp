// The keyboard-listener child (QORDA_KEYBOARD_LISTENER=1): connects to the supervisor on
// 127.0.0.1:QORDA_KEYBOARD_PORT, reports every key event there as one JSON line and swallows the
// keys of a pushed hotkey combination while it is held. Combination lists arrive on standard input.
// The child has no logger: everything it says goes to standard error.
#include "platform/keyboard_listener_child.hpp"

#include "platform/keyboard/hook.hpp"
#include "platform/keyboard/key_names.hpp"
#include "utils/boundary.hpp"
#include "utils/text.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace qorda::platform {
namespace keyboard {
namespace {

constexpr std::size_t kMaxComboLine = 1 << 20;

// The connection writer: one line, one write, under one lock. A failed write ends the process:
// that is how the child learns that the supervisor has gone.
class Connection {
public:
    explicit Connection(int fd) : fd_(fd) {}
    void send_line(const std::string& text) {
        std::lock_guard lock(mutex_);
        std::string line = text + "\n";
        std::size_t done = 0;
        while (done < line.size()) {
            const ssize_t n = ::send(fd_, line.data() + done, line.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                std::fprintf(stderr, "Keyboard listener write error: %s\n",
                             os_error_text(n < 0 ? errno : EPIPE).c_str());
                std::fflush(stderr);
                std::_Exit(1);
            }
            done += static_cast<std::size_t>(n);
        }
    }

private:
    std::mutex mutex_;
    int fd_;
};

struct SharedTable {
    std::mutex mutex;
    ComboTable combos;
};

void read_combo_updates(SharedTable& table, KeyHook& hook) {
    std::string pending;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // end of input: the hook keeps the last table
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.find_first_not_of(" \t\r\n\f\v") == std::string::npos) continue;
            auto parsed = parse_combo_line(line);
            if (!parsed) {
                std::fprintf(stderr, "Keyboard child: malformed combo update: %s\n", parsed.error().c_str());
                continue;
            }
            {
                std::lock_guard lock(table.mutex);
                table.combos = *parsed;
            }
            hook.combos_changed(*parsed);
        }
        if (pending.size() > kMaxComboLine) {
            std::fprintf(stderr, "Keyboard child: malformed combo update: line too long\n");
            pending.clear();
        }
    }
}

}  // namespace

std::expected<std::uint16_t, std::string> keyboard_port_from_env() {
    const char* raw = std::getenv("QORDA_KEYBOARD_PORT");
    if (raw == nullptr || !is_valid_utf8(raw))
        return std::unexpected(std::string("QORDA_KEYBOARD_PORT env var missing"));
    std::string_view text(raw);
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty())
        return std::unexpected(
            std::string("invalid QORDA_KEYBOARD_PORT: cannot parse integer from empty string"));
    for (char c : text)
        if (c < '0' || c > '9')
            return std::unexpected(std::string("invalid QORDA_KEYBOARD_PORT: invalid digit found in string"));
    std::uint16_t port = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::unexpected(
            std::string("invalid QORDA_KEYBOARD_PORT: number too large to fit in target type"));
    return port;
}

std::expected<void, std::string> run_keyboard_listener(KeyHook& hook) {
    auto port = keyboard_port_from_env();
    if (!port) return std::unexpected(port.error());
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected("keyboard listener failed to connect: " + os_error_text(errno));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(*port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        const int e = errno;
        ::close(fd);
        return std::unexpected("keyboard listener failed to connect: " + os_error_text(e));
    }
    const int one = 1;
    if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) {
        const int e = errno;
        ::close(fd);
        return std::unexpected("failed to configure listener socket: " + os_error_text(e));
    }
    // Both live as long as the process: the reader thread is detached.
    auto* connection = new Connection(fd);
    auto* table = new SharedTable();
    std::thread([table, &hook] {
        guarded("combo reader thread", [&] { read_combo_updates(*table, hook); });
    }).detach();

    const EventSender send = [connection](const KeyboardEventPayload& p) {
        connection->send_line(json::serialize_keyboard_event_payload(p));
    };
    const KeyUpQuery key_is_up = [&hook](std::uint32_t scan) { return hook.key_is_up(scan); };
    GrabState state;
    auto grabbed = hook.run_swallowing([&](const HookEvent& event) {
        ComboTable copy;
        {
            std::lock_guard lock(table->mutex);
            copy = table->combos;
        }
        return handle_grabbed_key_event(state, event, copy, key_is_up, send);
    });
    if (grabbed) return {};
    std::fprintf(stderr, "Keyboard child: swallowing hook failed (%s); falling back to observing only\n",
                 grabbed.error().c_str());
    auto observed =
        hook.run_observing([&](const HookEvent& event) { forward_listened_key_event(event, send); });
    if (!observed) return std::unexpected("keyboard listener error: " + observed.error());
    return {};
}

}  // namespace keyboard

std::expected<void, std::string> run_keyboard_listener_child() {
    auto hook = keyboard::open_system_key_hook();
    if (!hook) return std::unexpected("keyboard listener error: " + hook.error());
    return keyboard::run_keyboard_listener(**hook);
}

}  // namespace qorda::platform
