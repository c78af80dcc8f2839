// Atomic file writes and whole-file reads over POSIX calls (their errno is the error text).
#include "utils/atomic_file.hpp"

#include "utils/text.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace qorda {
namespace {

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

std::string random_suffix() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    return fmt::format("{:016x}", rng());
}

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error_text(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                                       mode_t mode) {
    const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    std::filesystem::path temp;
    Fd file;
    for (int attempt = 0; attempt < 16 && file.fd < 0; ++attempt) {
        temp = dir / fmt::format(".{}.tmp-{}", target.filename().string(), random_suffix());
        file.fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (file.fd < 0 && errno != EEXIST) return std::unexpected(os_error_text(errno));
    }
    if (file.fd < 0) return std::unexpected(os_error_text(EEXIST));

    auto fail = [&](int err) -> std::expected<void, std::string> {
        ::unlink(temp.c_str());
        return std::unexpected(os_error_text(err));
    };
    if (auto written = write_all(file.fd, bytes); !written) {
        ::unlink(temp.c_str());
        return written;
    }
    if (::fsync(file.fd) != 0) return fail(errno);
    const int fd = file.fd;
    file.fd = -1;
    if (::close(fd) != 0) return fail(errno);
    if (::rename(temp.c_str(), target.c_str()) != 0) return fail(errno);
    // Make the rename itself durable; a failure here does not undo the write.
    if (Fd d{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)}; d.fd >= 0) ::fsync(d.fd);
    return {};
}

std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path) {
    Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return std::unexpected(os_error_text(errno));
    std::string out;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error_text(errno));
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

}  // namespace qorda
