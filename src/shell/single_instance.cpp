// Lock file with flock, socket with SO_PEERCRED: only the same user can reach the running instance.
// A message is the working directory and then each argument, every field ended by a NUL byte, sent
// as one write followed by the end of the stream; the answer is "ok\n".
#include "shell/single_instance.hpp"

#include "utils/boundary.hpp"
#include "utils/log.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

namespace qorda::shell {
namespace {

constexpr std::string_view kTarget = "desktop_lib::shell::single_instance";
// Tested after each read, so a message of exactly 65536 bytes still passes; one byte more closes
// the connection without an answer.
constexpr std::size_t kMaxMessage = 64 * 1024;
// Used on both sides: the time a connection has to finish its message, and in `forward` the limit
// for the connection retries, for a blocked send and for each wait for the answer.
constexpr int kDeadlineMs = 5000;

// Reads errno when called, so it must come before a `close` or any other call that could change
// errno.
std::string errno_text(const char* what) { return std::string(what) + ": " + os_error_text(errno); }

// Answers false when the path does not fit with its ending NUL: with a `sun_path` of 108 bytes,
// 107 characters fit and 108 do not.
bool fill_address(const std::filesystem::path& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::string s = path.string();
    if (s.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
    return true;
}

// Each NUL closes a field, so "/tmp\0app\0\0" gives "/tmp", "app" and an empty argument. Bytes
// after the last NUL are dropped as an unfinished field.
std::vector<std::string> split_fields(const std::string& message) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t i = 0; i < message.size(); ++i) {
        if (message[i] == '\0') {
            fields.emplace_back(message.substr(start, i - start));
            start = i + 1;
        }
    }
    return fields;
}

}  // namespace

// Shared by the instance, the accept watch and each open connection, so a connection that outlives
// `release` can still read `alive` and leave the callback alone.
struct SingleInstance::Listener {
    Callback callback;
    bool alive = true;
};

namespace {

// One accepted client. Both its GLib sources hold a raw pointer to it, so it may be deleted only
// through `close_connection`, which removes whichever source is still set.
struct Connection {
    int fd;
    std::string buffer;
    std::shared_ptr<SingleInstance::Listener> listener;
    guint io_watch = 0;
    guint timer = 0;
};

void close_connection(Connection* c) {
    if (c->io_watch) g_source_remove(c->io_watch);
    if (c->timer) g_source_remove(c->timer);
    close(c->fd);
    delete c;
}

gboolean connection_timeout_cb(gpointer data) {
    auto* c = static_cast<Connection*>(data);
    // Returning G_SOURCE_REMOVE ends this source, so its id is cleared first to keep
    // `close_connection` from removing it as well. The other callbacks do the same with
    // `io_watch`.
    c->timer = 0;
    guarded("second-start deadline",
            [] { log::warn(kTarget, "a second start did not finish its message in time"); });
    close_connection(c);
    return G_SOURCE_REMOVE;
}

gboolean read_connection(gint fd, Connection* c) {
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            c->buffer.append(buf, static_cast<std::size_t>(n));
            if (c->buffer.size() > kMaxMessage) {
                c->io_watch = 0;
                close_connection(c);
                return G_SOURCE_REMOVE;
            }
            continue;
        }
        // Nothing more to read for now: the part received stays in the buffer until the watch
        // fires again. The timer is not restarted, so the whole message has to arrive within the
        // one deadline.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
        if (n < 0 && errno == EINTR) continue;
        break;  // end of stream or error
    }
    std::vector<std::string> fields = split_fields(c->buffer);
    static constexpr char kOk[] = "ok\n";
    (void)!write(fd, kOk, sizeof kOk - 1);
    // `close_connection` deletes `c`, so the listener is copied out first. The callback runs last,
    // when the sender has its answer and the timer is gone, so a slow callback delays neither.
    auto listener = c->listener;
    c->io_watch = 0;
    close_connection(c);
    // The first field is the sender's working directory and the rest are its arguments: "/tmp",
    // "app", "a.txt" calls back with {"app", "a.txt"} and "/tmp". A message without a complete
    // field calls nothing.
    if (!fields.empty() && listener->alive && listener->callback) {
        std::string cwd = fields.front();
        fields.erase(fields.begin());
        guarded("second-instance callback", [&] { listener->callback(std::move(fields), std::move(cwd)); });
    }
    return G_SOURCE_REMOVE;
}

gboolean connection_io_cb(gint fd, GIOCondition, gpointer data) {
    auto* c = static_cast<Connection*>(data);
    // Only the reading can throw (the callback has its own guard), so a throw leaves the
    // connection open: it is closed here, and its watch goes with it.
    const auto keep = guarded_or("second-start message", std::optional<gboolean>(),
                                 [&] { return std::optional<gboolean>(read_connection(fd, c)); });
    if (keep) return *keep;
    c->io_watch = 0;
    close_connection(c);
    return G_SOURCE_REMOVE;
}

// Accepts until `accept4` fails, which on this non-blocking socket is also how an empty queue
// shows, so several waiting clients are taken in one wake-up.
gboolean accept_connections(gint fd, std::shared_ptr<SingleInstance::Listener>* holder) {
    for (;;) {
        int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) break;
        ucred cred{};
        socklen_t len = sizeof cred;
        if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
            log::warn(kTarget, "refused a connection from another user");
            close(client);
            continue;
        }
        auto* c = new Connection{client, {}, *holder};
        c->io_watch = g_unix_fd_add(client, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                    connection_io_cb, c);
        c->timer = g_timeout_add(kDeadlineMs, connection_timeout_cb, c);
    }
    return G_SOURCE_CONTINUE;
}

gboolean accept_cb(gint fd, GIOCondition, gpointer data) {
    // The listening socket stays watched whatever one connection did.
    return guarded_or("second-start connection", gboolean{G_SOURCE_CONTINUE}, [&] {
        return accept_connections(fd, static_cast<std::shared_ptr<SingleInstance::Listener>*>(data));
    });
}

}  // namespace

std::filesystem::path SingleInstance::default_dir(const std::filesystem::path& fallback) {
    return paths::xdg_runtime_dir().value_or(fallback);
}

// The lock alone decides who is primary. The kernel drops it when the holder's process ends, so a
// lock file left on disk blocks nobody. When another process holds it, the result is still a
// success, but an instance with -1 for its lock descriptor, meant for `forward` rather than
// `listen`.
std::expected<std::unique_ptr<SingleInstance>, std::string> SingleInstance::acquire(
    const std::filesystem::path& dir, const std::string& id) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return std::unexpected("cannot create " + dir.string() + ": " + os_error_text(ec));
    std::filesystem::path lock_path = dir / (id + ".lock");
    std::filesystem::path socket_path = dir / (id + ".sock");
    int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(errno_text(("cannot open " + lock_path.string()).c_str()));
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        close(fd);
        if (err != EWOULDBLOCK)
            return std::unexpected("cannot lock " + lock_path.string() + ": " + os_error_text(err));
        return std::unique_ptr<SingleInstance>(new SingleInstance(lock_path, socket_path, -1));
    }
    return std::unique_ptr<SingleInstance>(new SingleInstance(lock_path, socket_path, fd));
}

SingleInstance::~SingleInstance() { release(); }

// Can run more than once, as each handle is reset. The socket file is removed while the lock is
// still held, so it cannot be one that a successor has just bound, and only an instance that
// listened removes it.
void SingleInstance::release() {
    if (listener_) listener_->alive = false;
    if (watch_) {
        g_source_remove(watch_);
        watch_ = 0;
    }
    if (listen_fd_ >= 0) {
        close(listen_fd_);
        listen_fd_ = -1;
        ::unlink(socket_path_.c_str());
    }
    if (lock_fd_ >= 0) {
        close(lock_fd_);
        lock_fd_ = -1;
    }
}

std::expected<void, std::string> SingleInstance::listen(Callback callback) {
    if (!is_primary()) return std::unexpected(std::string("not the running instance"));
    sockaddr_un addr{};
    if (!fill_address(socket_path_, addr))
        return std::unexpected("socket path too long: " + socket_path_.string());
    ::unlink(socket_path_.c_str());  // a stale socket of an instance that died; we hold the lock
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return std::unexpected(errno_text("socket"));
    // `bind` creates the socket file under the umask, so 0077 leaves group and others without
    // access from the start. The umask belongs to the whole process and is put back at once.
    mode_t old = umask(0077);
    int rc = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    umask(old);
    if (rc != 0 || ::listen(fd, 8) != 0) {
        std::string err = errno_text("bind");
        close(fd);
        return std::unexpected(err);
    }
    listen_fd_ = fd;
    listener_ = std::make_shared<Listener>(Listener{std::move(callback)});
    // The watch owns this heap copy of the pointer; GLib calls the deleter when the watch is
    // removed.
    auto* holder = new std::shared_ptr<Listener>(listener_);
    watch_ = g_unix_fd_add_full(G_PRIORITY_DEFAULT, fd, G_IO_IN, accept_cb, holder,
                                [](gpointer p) { delete static_cast<std::shared_ptr<Listener>*>(p); });
    return {};
}

// Blocks the calling thread until the primary answers or a limit passes. The answer comes from the
// primary's main loop, so that loop must be running.
std::expected<void, std::string> SingleInstance::forward(const std::vector<std::string>& args,
                                                         const std::string& cwd) {
    sockaddr_un addr{};
    if (!fill_address(socket_path_, addr))
        return std::unexpected("socket path too long: " + socket_path_.string());
    // The NUL is added as a char; as a string literal it would count as empty and add nothing.
    std::string message = cwd + '\0';
    for (const std::string& a : args) message += a + '\0';

    // The running instance may still be binding its socket: retry for a short while.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
    int fd = -1;
    for (;;) {
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return std::unexpected(errno_text("socket"));
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) break;
        int err = errno;
        close(fd);
        fd = -1;
        // ENOENT means the socket file is not there yet, ECONNREFUSED that nobody listens on it
        // yet. Any other error ends the attempt at once.
        if ((err != ECONNREFUSED && err != ENOENT) || std::chrono::steady_clock::now() > deadline)
            return std::unexpected(std::string("cannot reach the running instance: ") + os_error_text(err));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    timeval tv{kDeadlineMs / 1000, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    std::size_t sent = 0;
    while (sent < message.size()) {
        // MSG_NOSIGNAL turns a connection closed by the other side into an error here instead of a
        // SIGPIPE that would end the process.
        ssize_t n = send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            std::string err = errno_text("send");
            close(fd);
            return std::unexpected(err);
        }
        sent += static_cast<std::size_t>(n);
    }
    // The receiver handles the message only at the end of the stream, so without this it would
    // wait until its deadline and never answer.
    shutdown(fd, SHUT_WR);
    pollfd p{fd, POLLIN, 0};
    std::string reply;
    // The answer may come in pieces, so reading goes on until a newline, the end of the stream or
    // a wait that times out.
    while (poll(&p, 1, kDeadlineMs) > 0) {
        char buf[16];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        reply.append(buf, static_cast<std::size_t>(n));
        if (reply.find('\n') != std::string::npos) break;
    }
    close(fd);
    if (reply != "ok\n") return std::unexpected(std::string("the running instance did not answer"));
    return {};
}

}  // namespace qorda::shell
