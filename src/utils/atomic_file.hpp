// Whole-file replacement that never leaves a half-written file: the bytes go to a temporary file in
// the same directory, which is flushed to disk and then renamed over the target.
#pragma once

#include <sys/types.h>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace qorda {

// `mode` is the new file's permission (before the umask); 0600 for files only the user may read.
[[nodiscard]] std::expected<void, std::string> write_file_atomically(const std::filesystem::path& target,
                                                                     std::string_view bytes,
                                                                     mode_t mode = 0666);

// The streaming form, for files written piece by piece: `create` opens the temporary file beside
// `target`, `write` appends, `commit` flushes it to disk and renames it over the target. A writer
// dropped before a successful commit (or whose commit failed) removes its temporary file, so the
// target keeps its old content whatever happened in between.
class AtomicFileWriter {
public:
    [[nodiscard]] static std::expected<AtomicFileWriter, std::string> create(
        const std::filesystem::path& target, mode_t mode = 0666);
    AtomicFileWriter(AtomicFileWriter&& other) noexcept;
    AtomicFileWriter& operator=(AtomicFileWriter&&) = delete;
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    ~AtomicFileWriter();

    [[nodiscard]] std::expected<void, std::string> write(std::string_view bytes);
    [[nodiscard]] std::expected<void, std::string> commit();

    [[nodiscard]] const std::filesystem::path& temporary_path() const { return temp_; }

private:
    AtomicFileWriter(std::filesystem::path target, std::filesystem::path temp, int fd)
        : target_(std::move(target)), temp_(std::move(temp)), fd_(fd) {}
    void discard();

    std::filesystem::path target_;
    std::filesystem::path temp_;
    int fd_ = -1;
    bool committed_ = false;
};

// The whole file; the file system's text on failure.
[[nodiscard]] std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace qorda
