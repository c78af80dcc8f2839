// The model catalogue of this build. The page knows six sizes; this build ships one model, the
// US-English pocketsphinx model, under the name "tiny". Its "download" copies the model from the
// system's pocketsphinx package folder into the models folder with progress: the files go to a
// private folder first, a manifest (sizes and SHA-256 of every file) is written last, and the
// folder is renamed into place, so a half-finished copy never reads as downloaded. Validation
// checks the files against that manifest.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "json/value.hpp"
#include "recognizer.hpp"

namespace qorda::sidecar {

// An answer other than 2xx, written as {"error":{"code","message"}}.
struct HttpError {
    unsigned status = 500;
    std::string code;
    std::string message;
};

inline constexpr std::string_view kShippedModel = "tiny";

// The six sizes the page knows, in its order.
[[nodiscard]] bool is_known_model(std::string_view name);

struct DownloadJob {
    std::string id;
    std::string model;
    std::string status;  // "pending", "running", "completed", "failed"
    std::string error;
    std::uint64_t bytes_done = 0;
    std::uint64_t total_bytes = 0;
};

[[nodiscard]] json::Value job_to_json(const DownloadJob& job);

struct ReadyModel {
    ModelFiles files;
    std::uint64_t generation = 0;  // changes whenever the model folder is replaced
};

class ModelStore {
public:
    ModelStore(std::filesystem::path models_dir, std::filesystem::path source_dir);
    ~ModelStore();
    ModelStore(const ModelStore&) = delete;
    ModelStore& operator=(const ModelStore&) = delete;

    [[nodiscard]] std::expected<json::Value, HttpError> status(std::string_view model, bool validate);
    [[nodiscard]] std::expected<DownloadJob, HttpError> start_download(std::string_view model);
    [[nodiscard]] std::expected<DownloadJob, HttpError> job(std::string_view model, std::string_view job_id);
    [[nodiscard]] std::expected<json::Value, HttpError> remove(std::string_view model);
    // The files of a downloaded model, checked cheaply (manifest and sizes), for a session.
    [[nodiscard]] std::expected<ReadyModel, HttpError> ready(std::string_view model);

private:
    struct Job;
    void run_download(const std::shared_ptr<Job>& job);
    [[nodiscard]] std::filesystem::path model_dir() const { return models_dir_ / std::string(kShippedModel); }

    std::filesystem::path models_dir_;
    std::filesystem::path source_dir_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Job>, std::less<>> jobs_;
    std::shared_ptr<Job> running_;
    std::vector<std::thread> workers_;
    std::uint64_t next_job_ = 1;
};

}  // namespace qorda::sidecar
