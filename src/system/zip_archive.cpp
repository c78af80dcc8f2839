// The one adapter of libzip: entries go into an in-memory source that zip_close fills, and the
// bytes are read back from it.
#include "system/zip_archive.hpp"

#include <zip.h>

#include <memory>

namespace qorda::zip {
namespace {

// The text is copied into a std::string because libzip owns the returned characters, and they go
// away with the error or archive object they came from.
std::string error_text(zip_error_t* error) { return zip_error_strerror(error); }
std::string archive_error(zip_t* za) { return zip_error_strerror(zip_get_error(za)); }

// With SourceDeleter and Discard, an early return in build_archive frees what it holds.
// zip_source_free drops one reference; zip_discard frees an archive without writing it.
struct SourceDeleter {
    void operator()(zip_source_t* s) const { zip_source_free(s); }
};
struct Discard {
    void operator()(zip_t* z) const { zip_discard(z); }
};

// 1980-01-01 00:00:00 in MS-DOS form.
constexpr zip_uint16_t kDosDate1980 = (0 << 9) | (1 << 5) | 1;
constexpr zip_uint16_t kDosTimeMidnight = 0;

// The buffer source only points at the entry's bytes (last argument 0: libzip neither copies nor
// frees them), and they are read as late as zip_close.
std::expected<void, std::string> add_entry(zip_t* za, const Entry& entry) {
    zip_source_t* src = zip_source_buffer(za, entry.bytes.data(), entry.bytes.size(), 0);
    if (src == nullptr) return std::unexpected(archive_error(za));
    const zip_int64_t index = zip_file_add(za, entry.name.c_str(), src, ZIP_FL_ENC_UTF_8);
    // zip_file_add takes over the source only on success, so after a failure it is still ours to
    // free.
    if (index < 0) {
        zip_source_free(src);
        return std::unexpected(archive_error(za));
    }
    const auto i = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(za, i, ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_dostime(za, i, kDosTimeMidnight, kDosDate1980, 0) != 0)
        return std::unexpected(archive_error(za));
    // The upper 16 bits of the external attributes hold the Unix mode: 0100644 is 0x81A4 and is
    // stored as 0x81A40000.
    if (entry.unix_mode &&
        zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(*entry.unix_mode) << 16) != 0)
        return std::unexpected(archive_error(za));
    return {};
}

}  // namespace

std::expected<std::string, std::string> build_archive(const std::vector<Entry>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    std::unique_ptr<zip_source_t, SourceDeleter> memory(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!memory) {
        std::string text = error_text(&error);
        zip_error_fini(&error);
        return std::unexpected(text);
    }
    std::unique_ptr<zip_t, Discard> za(zip_open_from_source(memory.get(), ZIP_TRUNCATE, &error));
    if (!za) {
        std::string text = error_text(&error);
        zip_error_fini(&error);
        return std::unexpected(text);
    }
    zip_error_fini(&error);
    // This second reference must come after the open has succeeded: the archive consumes one, and
    // `memory` drops the other at the end.
    zip_source_keep(memory.get());  // zip_close releases its hold on the source; we still read it

    for (const Entry& e : entries)
        if (auto ok = add_entry(za.get(), e); !ok) return std::unexpected(ok.error());
    // A failed zip_close leaves the archive allocated, so `za` still discards it; after a success,
    // release() prevents a second free.
    if (zip_close(za.get()) != 0) return std::unexpected(archive_error(za.get()));
    (void)za.release();  // closed, so freed by libzip

    zip_stat_t st;
    if (zip_source_stat(memory.get(), &st) != 0 || zip_source_open(memory.get()) != 0)
        return std::unexpected(error_text(zip_source_error(memory.get())));
    std::string bytes(static_cast<std::size_t>(st.size), '\0');
    const zip_int64_t n = zip_source_read(memory.get(), bytes.data(), st.size);
    // A short read counts as a failure too, so a truncated archive is not returned.
    zip_source_close(memory.get());
    if (n < 0 || static_cast<zip_uint64_t>(n) != st.size)
        return std::unexpected(error_text(zip_source_error(memory.get())));
    return bytes;
}

}  // namespace qorda::zip
