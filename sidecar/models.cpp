// Model catalogue, validation and the copy job (see models.hpp).
#include "models.hpp"

#include "utils/boundary.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <random>

#include "json/write.hpp"
#include "utils/atomic_file.hpp"
#include "utils/text.hpp"

namespace qorda::sidecar {
namespace fs = std::filesystem;
namespace {

// These are the names requests may use. Only kShippedModel can be copied and loaded; the others
// are recognised so that callers get "not available" instead of "unknown".
constexpr std::array<std::string_view, 6> kModels = {"tiny", "base", "small", "medium", "turbo", "large"};
constexpr std::string_view kManifest = "manifest.json";
// The parts of the pocketsphinx model inside its folder.
constexpr std::string_view kAcousticModel = "en-us";
// kLanguageModel and kDictionary are also matched against the manifest's paths in check_model, so
// they must equal the file names found in the source folder.
constexpr std::string_view kLanguageModel = "en-us.lm.bin";
constexpr std::string_view kDictionary = "cmudict-en-us.dict";

// Members keep the order given, and duplicate keys are not looked for. Values are copied, because
// the elements of an initializer_list are const.
json::Value object(std::initializer_list<std::pair<const char*, json::Value>> members) {
    json::Object o;
    for (const auto& [k, v] : members) o.push_back(json::Member{k, v});
    return json::Value(std::move(o));
}

// Shared by status(), as a message in a normal answer, and by start_download(), as the text of a
// 404.
std::string not_shipped_text(std::string_view model) {
    return fmt::format("This build ships one English model ('{}'); the '{}' model is not available",
                       kShippedModel, model);
}

// A name outside kModels is a bad request (400). A known name whose model is absent gets a 404
// from ready() or start_download() instead.
HttpError unknown_model(std::string_view model) {
    return HttpError{400, "unknown_model", fmt::format("Unknown model '{}'", model)};
}

// Two 32-bit draws, each padded to eight digits, give 16 hex digits. They keep job ids and
// set-aside folder names distinct across restarts, when a counter alone could start over.
std::string random_hex() {
    std::random_device rd;
    return fmt::format("{:08x}{:08x}", rd(), rd());
}

// Two lower-case digits a byte, zero-padded: the byte 10 becomes "0a", and a SHA-256 digest
// becomes 64 characters. check_model compares this text exactly with the manifest's.
std::string hex(const unsigned char* p, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += fmt::format("{:02x}", p[i]);
    return out;
}

// One manifest entry. The path is relative to the model folder, and the hash is in the form hex()
// writes.
struct ManifestFile {
    std::string path;
    std::uint64_t size = 0;
    std::string sha256;
};

// What check_model found. `downloaded` with `error` set means a copy is present but unusable, so
// callers must look at both. `size` adds up the files that had the right size before any failure;
// `id` is the job id stored in the manifest.
struct Check {
    bool downloaded = false;
    std::optional<std::string> error;
    std::uint64_t size = 0;
    std::string id;
};

// Reads a file through SHA-256; `on_block` sees each block (for copies and progress).
template <typename OnBlock>
std::expected<std::string, std::string> hash_file(const fs::path& path, OnBlock&& on_block) {
    // Every way out of the read loop is a break, not a return, so the close after it is reached on
    // read errors and on a refusal from `on_block` alike.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(os_error_text(errno));
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    std::vector<char> buffer(1 << 20);
    std::string error;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = os_error_text(errno);
            break;
        }
        if (n == 0) break;
        EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(n));
        // The block is a view into the reused buffer, valid only during the call. An error from
        // the callback stops the reading and becomes the result of hash_file.
        if (auto ok = on_block(std::string_view(buffer.data(), static_cast<std::size_t>(n))); !ok) {
            error = ok.error();
            break;
        }
    }
    ::close(fd);
    if (!error.empty()) return std::unexpected(error);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &len);
    return hex(digest, len);
}

// For callers that want the digest alone.
std::expected<void, std::string> no_op(std::string_view) { return {}; }

// Stops at the first problem and puts it in `error`. With `full` false it reads the manifest and
// compares file sizes, cheap enough for ready(); with `full` true it also reads and hashes each
// file's whole content.
Check check_model(const fs::path& dir, bool full) {
    Check check;
    std::error_code ec;
    if (!fs::exists(dir / kManifest, ec)) return check;  // nothing, or a copy that never finished
    check.downloaded = true;
    auto text = read_whole_file(dir / kManifest);
    // An unreadable file, malformed JSON and a missing member all leave `files` or `id` null, so
    // the one test below covers them.
    auto parsed = text ? json::parse(*text) : std::unexpected(text.error());
    const json::Value* files = parsed ? parsed->find("files") : nullptr;
    const json::Value* id = parsed ? parsed->find("id") : nullptr;
    if (files == nullptr || !files->is_array() || id == nullptr || !id->is_string()) {
        check.error = "The model's manifest cannot be read";
        return check;
    }
    check.id = id->as_string();
    std::vector<ManifestFile> listed;
    for (const auto& f : files->as_array()) {
        const json::Value* p = f.find("path");
        const json::Value* s = f.find("size");
        const json::Value* h = f.find("sha256");
        // Kinds are checked before the typed accessors are used. Absolute paths are refused
        // because `dir / path` would then discard `dir`. The ".." test looks at the whole text, so
        // a name such as "a..b" is refused too.
        if (p == nullptr || !p->is_string() || s == nullptr || s->kind() != json::Kind::PosInt ||
            h == nullptr || !h->is_string() || p->as_string().find("..") != std::string::npos ||
            p->as_string().starts_with("/")) {
            check.error = "The model's manifest cannot be read";
            return check;
        }
        listed.push_back(ManifestFile{p->as_string(), s->as_pos_int(), h->as_string()});
    }
    // Without this, a manifest with an empty file list would pass the loop below with nothing to
    // check.
    for (const std::string_view required : {kLanguageModel, kDictionary})
        if (std::none_of(listed.begin(), listed.end(), [&](const auto& f) { return f.path == required; })) {
            check.error = fmt::format("Model file '{}' is missing", required);
            return check;
        }
    for (const auto& f : listed) {
        const fs::path path = dir / f.path;
        const auto size = fs::file_size(path, ec);
        // Any failure to get the size, not just absence, is reported as a missing file.
        if (ec) {
            check.error = fmt::format("Model file '{}' is missing", f.path);
            return check;
        }
        if (size != f.size) {
            check.error = fmt::format("Model file '{}' has {} bytes, expected {}", f.path, size, f.size);
            return check;
        }
        check.size += size;
        if (full) {
            auto digest = hash_file(path, no_op);
            if (!digest) {
                check.error = fmt::format("Model file '{}' cannot be read: {}", f.path, digest.error());
                return check;
            }
            if (*digest != f.sha256) {
                check.error = fmt::format("Model file '{}' is damaged (checksum mismatch)", f.path);
                return check;
            }
        }
    }
    return check;
}

}  // namespace

bool is_known_model(std::string_view name) {
    return std::find(kModels.begin(), kModels.end(), name) != kModels.end();
}

json::Value job_to_json(const DownloadJob& job) {
    // The total is 0 until the source has been scanned, so that case is answered without dividing.
    // After that, 25 of 100 bytes gives 0.25. A completed job reports exactly 1.0, whatever the
    // byte counts say.
    const double progress = job.status == "completed" ? 1.0
                            : job.total_bytes == 0
                                ? 0.0
                                : static_cast<double>(job.bytes_done) / static_cast<double>(job.total_bytes);
    json::Value v = object({{"jobId", json::Value(job.id)},
                            {"model", json::Value(job.model)},
                            {"status", json::Value(job.status)},
                            {"progress", json::Value(progress)},
                            {"bytesDownloaded", json::Value(job.bytes_done)},
                            {"totalBytes", json::Value(job.total_bytes)}});
    if (!job.error.empty()) v.as_object().push_back(json::Member{"error", json::Value(job.error)});
    return v;
}

// `state` is written by the copying thread and read by request threads, so it is touched only
// under `mutex`. Where both locks are needed, the store's mutex_ is taken first and this one
// second.
struct ModelStore::Job {
    std::mutex mutex;
    DownloadJob state;
    // Returns a copy, so the caller can use it without holding the lock.
    DownloadJob snapshot() {
        std::lock_guard lock(mutex);
        return state;
    }
};

ModelStore::ModelStore(fs::path models_dir, fs::path source_dir)
    : models_dir_(std::move(models_dir)), source_dir_(std::move(source_dir)) {}

// Workers use `this`, so they must end before the members go. A copy in progress is not cancelled:
// destruction waits for it. mutex_ must not be held here, because run_download takes it at its
// end.
ModelStore::~ModelStore() {
    for (auto& t : workers_)
        if (t.joinable()) t.join();
}

// A known model that is not shipped is a normal answer with `available` false, not an error.
// `validate` chooses the full checksum pass, whose time grows with the model's size.
std::expected<json::Value, HttpError> ModelStore::status(std::string_view model, bool validate) {
    if (!is_known_model(model)) return std::unexpected(unknown_model(model));
    json::Value v = object({{"model", json::Value(model)}});
    auto& o = v.as_object();
    if (model != kShippedModel) {
        o.push_back({"downloaded", json::Value(false)});
        o.push_back({"valid", json::Value(false)});
        o.push_back({"available", json::Value(false)});
        o.push_back({"message", json::Value(not_shipped_text(model))});
        return v;
    }
    const Check check = check_model(model_dir(), validate);
    o.push_back({"downloaded", json::Value(check.downloaded)});
    // A damaged copy shows as downloaded but not valid, with the reason in validationError.
    o.push_back({"valid", json::Value(check.downloaded && !check.error)});
    o.push_back({"available", json::Value(true)});
    if (check.error) o.push_back({"validationError", json::Value(*check.error)});
    if (check.downloaded) o.push_back({"sizeBytes", json::Value(check.size)});
    o.push_back({"engine", json::Value("pocketsphinx")});
    o.push_back({"language", json::Value("en")});
    return v;
}

std::expected<ReadyModel, HttpError> ModelStore::ready(std::string_view model) {
    if (!is_known_model(model)) return std::unexpected(unknown_model(model));
    // Sizes only: hashing the model for each use would be slow. A model that is not shipped gets
    // an empty Check and so falls into the 404 below, as does a damaged copy.
    const Check check = model == kShippedModel ? check_model(model_dir(), false) : Check{};
    if (!check.downloaded || check.error)
        return std::unexpected(
            HttpError{404, "model_not_downloaded", fmt::format("Model '{}' is not downloaded", model)});
    const fs::path dir = model_dir();
    // The id is that of the job that made the copy, so the hash normally changes when the model is
    // deleted and copied again, even if the files are identical.
    return ReadyModel{ModelFiles{dir / kAcousticModel, dir / kLanguageModel, dir / kDictionary},
                      std::hash<std::string>{}(check.id)};
}

std::expected<DownloadJob, HttpError> ModelStore::start_download(std::string_view model) {
    if (!is_known_model(model)) return std::unexpected(unknown_model(model));
    if (model != kShippedModel)
        return std::unexpected(HttpError{404, "model_not_available", not_shipped_text(model)});
    std::lock_guard lock(mutex_);
    // One copy runs at a time; a second request gets the running job and can poll that.
    if (running_) return running_->snapshot();
    auto job = std::make_shared<Job>();
    job->state =
        DownloadJob{fmt::format("job-{}-{}", next_job_++, random_hex()), std::string(model), "pending"};
    // Keep the finished jobs a page may still poll, but not without bound.
    while (jobs_.size() >= 64) jobs_.erase(jobs_.begin());
    // The job is registered before its thread starts, so the returned id can be found at once. The
    // thread holds its own shared_ptr, so the job outlives its removal from jobs_.
    jobs_.emplace(job->state.id, job);
    running_ = job;
    workers_.emplace_back([this, job] { guarded("model download", [&] { run_download(job); }); });
    return job->snapshot();
}

std::expected<DownloadJob, HttpError> ModelStore::job(std::string_view model, std::string_view job_id) {
    if (!is_known_model(model)) return std::unexpected(unknown_model(model));
    std::lock_guard lock(mutex_);
    const auto found = jobs_.find(job_id);
    // A job asked for under another model's name is answered like an unknown id.
    if (found == jobs_.end() || found->second->snapshot().model != model)
        return std::unexpected(
            HttpError{404, "job_not_found", fmt::format("Unknown download job '{}'", job_id)});
    return found->second->snapshot();
}

// Deleting a model that is not there succeeds with `deleted` false. mutex_ is held throughout, so
// no copy can start while the folder is being removed.
std::expected<json::Value, HttpError> ModelStore::remove(std::string_view model) {
    if (!is_known_model(model)) return std::unexpected(unknown_model(model));
    bool deleted = false;
    if (model == kShippedModel) {
        std::lock_guard lock(mutex_);
        if (running_)
            return std::unexpected(
                HttpError{409, "download_in_progress", fmt::format("Model '{}' is being downloaded", model)});
        std::error_code ec;
        if (fs::exists(model_dir(), ec)) {
            // Out of the way first, so a reader never sees a half-deleted model as downloaded.
            const fs::path doomed = models_dir_ / fmt::format(".{}.deleted-{}", model, random_hex());
            // The new name is in the same parent folder, so this is a plain rename, not a copy.
            fs::rename(model_dir(), doomed, ec);
            if (ec)
                return std::unexpected(HttpError{
                    500, "delete_failed",
                    fmt::format("Failed to delete model '{}': {}", model, os_error_text(ec.value()))});
            // A failure here is not reported: the model is already gone from its place, and the
            // next copy sweeps up ".deleted-" leftovers.
            fs::remove_all(doomed, ec);
            deleted = true;
        }
    }
    return object({{"model", json::Value(model)}, {"deleted", json::Value(deleted)}});
}

void ModelStore::run_download(const std::shared_ptr<Job>& job) {
    // Takes the job's mutex itself, so it must not be called with that lock held.
    auto fail = [&](std::string text) {
        std::lock_guard lock(job->mutex);
        job->state.status = "failed";
        job->state.error = fmt::format("Model download failed for '{}': {}", job->state.model, text);
    };
    std::string id;
    {
        std::lock_guard lock(job->mutex);
        job->state.status = "running";
        id = job->state.id;
    }
    std::error_code ec;
    // Non-empty while there may be an unfinished folder to remove; cleared once that folder has
    // become the model.
    fs::path partial;
    // The steps run in a lambda so that each early return still reaches the clean-up and the
    // release of running_ below it.
    [&] {
        std::vector<fs::path> files;
        std::uint64_t total = 0;
        for (fs::recursive_directory_iterator it(source_dir_, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file(ec)) {
                files.push_back(fs::relative(it->path(), source_dir_, ec));
                total += it->file_size(ec);
            }
        if (ec || files.empty()) {
            fail(fmt::format("the pocketsphinx model is not installed in {}", source_dir_.string()));
            return;
        }
        // Directory order is unspecified; sorting makes the copy order and the manifest's list
        // repeatable.
        std::sort(files.begin(), files.end());
        {
            std::lock_guard lock(job->mutex);
            job->state.total_bytes = total;
        }
        fs::create_directories(models_dir_, ec);
        // What an earlier copy or deletion that was cut short (a crash, kill -9) left behind.
        for (fs::directory_iterator it(models_dir_, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            for (const char* kind : {"partial", "old", "deleted"})
                if (name.starts_with(fmt::format(".{}.{}-", kShippedModel, kind))) {
                    std::error_code ignored;
                    fs::remove_all(it->path(), ignored);
                }
        }
        ec.clear();
        partial = models_dir_ / fmt::format(".{}.partial-{}", kShippedModel, id);
        fs::create_directories(partial, ec);
        if (ec) {
            fail(os_error_text(ec.value()));
            return;
        }
        json::Array listed;
        for (const auto& rel : files) {
            fs::create_directories((partial / rel).parent_path(), ec);
            // O_EXCL makes an existing file an error instead of overwriting it.
            const int out = ::open((partial / rel).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (out < 0) {
                fail(os_error_text(errno));
                return;
            }
            std::uint64_t size = 0;
            // Copying and hashing share one read, so the digest describes the very bytes handed to
            // write().
            auto digest =
                hash_file(source_dir_ / rel, [&](std::string_view block) -> std::expected<void, std::string> {
                    // write() may take only part of a block: if 600 of 1000 bytes go out, the next
                    // turn writes the remaining 400 from offset 600.
                    for (std::size_t at = 0; at < block.size();) {
                        const ssize_t n = ::write(out, block.data() + at, block.size() - at);
                        if (n < 0 && errno == EINTR) continue;
                        if (n < 0) return std::unexpected(os_error_text(errno));
                        at += static_cast<std::size_t>(n);
                    }
                    size += block.size();
                    std::lock_guard lock(job->mutex);
                    job->state.bytes_done += block.size();
                    return {};
                });
            const bool synced = ::fsync(out) == 0;
            // Saved at once, because close() may change errno.
            const int sync_error = errno;
            ::close(out);
            if (!digest) {
                fail(fmt::format("{}: {}", rel.string(), digest.error()));
                return;
            }
            if (!synced) {
                fail(os_error_text(sync_error));
                return;
            }
            listed.push_back(object({{"path", json::Value(rel.string())},
                                     {"size", json::Value(size)},
                                     {"sha256", json::Value(*digest)}}));
        }
        const json::Value manifest =
            object({{"id", json::Value(id)}, {"files", json::Value(std::move(listed))}});
        // Written last, since check_model takes the manifest's presence as the sign of a finished
        // copy.
        if (auto written = write_file_atomically(partial / kManifest, json::write(manifest), 0644);
            !written) {
            fail(written.error());
            return;
        }
        // Into place: an older (invalid) copy is moved aside first, then removed.
        const fs::path target = model_dir();
        fs::path old;
        if (fs::exists(target, ec)) {
            old = models_dir_ / fmt::format(".{}.old-{}", kShippedModel, id);
            fs::rename(target, old, ec);
            if (ec) {
                fail(os_error_text(ec.value()));
                return;
            }
        }
        // Both folders lie in models_dir_, so the whole model appears in one step. Until then
        // readers see no model at the target.
        fs::rename(partial, target, ec);
        if (ec) {
            // Puts the earlier copy back, so a failed replacement leaves what was there before.
            if (!old.empty()) fs::rename(old, target, ec);
            fail(os_error_text(ec.value()));
            return;
        }
        partial.clear();
        if (!old.empty()) fs::remove_all(old, ec);
        // Flushes the renames themselves to disk; syncing the files does not cover their directory
        // entries. Failure here does not fail the job.
        if (const int d = ::open(models_dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); d >= 0) {
            ::fsync(d);
            ::close(d);
        }
        std::lock_guard lock(job->mutex);
        job->state.status = "completed";
    }();
    if (!partial.empty()) fs::remove_all(partial, ec);
    // Released last, after the clean-up, so neither a new copy nor remove() works in the folder
    // while this thread still does. The job's own lock has been given up by now, which keeps the
    // lock order.
    std::lock_guard lock(mutex_);
    if (running_ == job) running_.reset();
}

}  // namespace qorda::sidecar
