// One running instance per user: a lock file held for the process's life and a Unix socket beside
// it. A second start finds the lock taken, hands its arguments and working directory to the first
// over the socket, and ends; the first runs its callback on the main thread.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qorda::shell {

class SingleInstance {
public:
    using Callback = std::function<void(std::vector<std::string> args, std::string cwd)>;

    // Takes the lock "<id>.lock" in `dir` (created 0700 when missing), or learns that another
    // process holds it.
    static std::expected<std::unique_ptr<SingleInstance>, std::string> acquire(
        const std::filesystem::path& dir, const std::string& id);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    [[nodiscard]] bool is_primary() const { return lock_fd_ >= 0; }

    // Second start: sends the arguments and working directory to the running instance and waits
    // (bounded) for its acknowledgement.
    std::expected<void, std::string> forward(const std::vector<std::string>& args, const std::string& cwd);

    // First start: listens on the default main context; `callback` runs there for each second start.
    std::expected<void, std::string> listen(Callback callback);

    // Gives up the lock and the socket (before a restart starts the executable again).
    void release();

    // Where the runtime files go: $XDG_RUNTIME_DIR, else `fallback`.
    static std::filesystem::path default_dir(const std::filesystem::path& fallback);

    struct Listener;

private:
    SingleInstance(std::filesystem::path lock_path, std::filesystem::path socket_path, int lock_fd)
        : lock_path_(std::move(lock_path)), socket_path_(std::move(socket_path)), lock_fd_(lock_fd) {}

    std::filesystem::path lock_path_;
    std::filesystem::path socket_path_;
    int lock_fd_ = -1;
    int listen_fd_ = -1;
    unsigned watch_ = 0;
    std::shared_ptr<Listener> listener_;
};

}  // namespace qorda::shell
