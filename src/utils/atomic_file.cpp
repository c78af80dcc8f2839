// Atomic file writes and whole-file reads over POSIX calls (their errno is the error text).
#include "utils/atomic_file.hpp"

#include "utils/text.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <random>

namespace qorda {
namespace {

// Closes its descriptor at scope end and ignores the result, so it serves the read-only handles
// here; the writer closes its own descriptor and checks for errors.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Zero-padded to 16 digits (255 gives 00000000000000ff), the length that `create` counts on in
// kDecoration. Each thread seeds its own generator, so no lock is needed.
std::string random_suffix() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    return fmt::format("{:016x}", rng());
}

// write() may take only part of the bytes: if it takes 4 of 10, the next round starts at the
// fifth. An interrupted call is repeated, and empty input succeeds without a system call.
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

// The temporary file shares the target's directory because rename cannot cross file systems. A
// bare file name has no parent path, so "." stands in.
std::expected<AtomicFileWriter, std::string> AtomicFileWriter::create(const std::filesystem::path& target,
                                                                      mode_t mode) {
    const std::filesystem::path dir =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    for (int attempt = 0; attempt < 16; ++attempt) {
        // The temporary name stays within the file system's name limit, whatever the target's
        // length: a long name is shortened in the temporary name only.
        long name_max = ::pathconf(dir.c_str(), _PC_NAME_MAX);
        // pathconf gives -1 both for an error and for no fixed limit; 255 is used for either.
        if (name_max <= 0) name_max = 255;
        constexpr std::size_t kDecoration = 1 + 5 + 16;  // ".", ".tmp-", the suffix
        std::string stem = target.filename().string();
        // With a limit of 255 and 22 bytes of decoration, a 250-byte name is cut to 233.
        if (stem.size() + kDecoration > static_cast<std::size_t>(name_max))
            stem.resize(static_cast<std::size_t>(name_max) > kDecoration
                            ? static_cast<std::size_t>(name_max) - kDecoration
                            : 0);
        std::filesystem::path temp = dir / fmt::format(".{}.tmp-{}", stem, random_suffix());
        // O_EXCL makes the open fail if the name exists, even as a symbolic link, so no other file
        // is opened or truncated.
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) return AtomicFileWriter(target, std::move(temp), fd);
        // Only a name collision is worth another random suffix; other errors, such as a missing
        // directory, are reported at once.
        if (errno != EEXIST) return std::unexpected(os_error_text(errno));
    }
    return std::unexpected(os_error_text(EEXIST));
}

AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      fd_(other.fd_),
      committed_(other.committed_) {
    // Without these two resets, the moved-from writer's destructor would close the descriptor and
    // unlink the file the new writer is using.
    other.fd_ = -1;
    other.committed_ = true;  // the moved-from writer owns no temporary file any more
}

AtomicFileWriter::~AtomicFileWriter() { discard(); }

// Can be called repeatedly: the first call closes and unlinks, and later ones find nothing to do.
// committed_ therefore means "no temporary file left to remove", not only a successful commit.
void AtomicFileWriter::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!committed_) ::unlink(temp_.c_str());
    committed_ = true;
}

std::expected<void, std::string> AtomicFileWriter::write(std::string_view bytes) {
    if (fd_ < 0) return std::unexpected(os_error_text(EBADF));
    auto written = write_all(fd_, bytes);
    // One failed write ends the writer: later calls to write or commit get EBADF, so a file with a
    // gap cannot be committed.
    if (!written) discard();
    return written;
}

std::expected<void, std::string> AtomicFileWriter::commit() {
    if (fd_ < 0) return std::unexpected(os_error_text(EBADF));
    // errno is passed by value, so it is captured before discard's close and unlink can overwrite
    // it.
    auto fail = [&](int err) -> std::expected<void, std::string> {
        discard();
        return std::unexpected(os_error_text(err));
    };
    // The data must reach the disk before the rename; otherwise a crash could leave the target's
    // name on an empty or partial file.
    if (::fsync(fd_) != 0) return fail(errno);
    const int fd = fd_;
    // Cleared before the close because Linux releases the descriptor even when close reports an
    // error; a second close could hit a number already reused by another thread.
    fd_ = -1;
    if (::close(fd) != 0) return fail(errno);
    if (::rename(temp_.c_str(), target_.c_str()) != 0) return fail(errno);
    // Set only after the rename, so that a failed rename still has its temporary file removed.
    committed_ = true;
    // Make the rename itself durable; a failure here does not undo the write.
    const std::filesystem::path dir =
        target_.has_parent_path() ? target_.parent_path() : std::filesystem::path(".");
    if (Fd d{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)}; d.fd >= 0) ::fsync(d.fd);
    return {};
}

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& target,
                                                       std::string_view bytes, mode_t mode) {
    auto writer = AtomicFileWriter::create(target, mode);
    if (!writer) return std::unexpected(writer.error());
    if (auto written = writer->write(bytes); !written) return written;
    return writer->commit();
}

// Reads until end of file rather than relying on a reported size, so files that report size 0, as
// many under /proc do, are read in full.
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
