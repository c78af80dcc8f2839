// The server's HTTP interface, apart from the transport: a request (method, target, body) goes in,
// a status and a JSON body come out. The Beast server in server.cpp only moves bytes.
//
//   GET    /health                                      {"status":"ok","mode":"cpu"|"gpu"}
//   GET    /v1/devices                                  {"devices":[{"id","name"}]}
//   GET    /v1/models/<model>/status?validate=<bool>    model status
//   POST   /v1/models/<model>/download                  download job
//   GET    /v1/models/<model>/download/<jobId>          download job
//   DELETE /v1/models/<model>                           {"model","deleted"}
//   POST   /v1/transcriptions/sessions                  {"sessionId"}
//   POST   /v1/transcriptions/sessions/<id>/chunks      float32 little-endian samples at the session's rate
//   POST   /v1/transcriptions/sessions/<id>/finalize    {"text","model","inferenceDevice","durationMs"}
//   DELETE /v1/transcriptions/sessions/<id>
// Failures answer {"error":{"code","message"}} with a 4xx or 5xx status.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio.hpp"
#include "models.hpp"
#include "recognizer.hpp"

namespace qorda::sidecar {

struct Device {
    std::string id;
    std::string name;
};

struct ServiceConfig {
    std::string mode;  // "cpu" or "gpu"
    std::filesystem::path models_dir;
    std::filesystem::path model_source_dir;
    // Asked once, on the first device list.
    std::function<std::vector<Device>()> list_devices;
    std::size_t max_sessions = 32;
    std::chrono::minutes session_idle_limit{15};
    std::size_t max_session_samples = 30 * 60 * kRecogniserRate;  // half an hour at 16 kHz
    std::size_t max_decoders = 2;
};

struct Request {
    std::string method;
    std::string target;
    std::string body;
};

struct Response {
    unsigned status = 200;
    std::string body;
};

// Body limits the transport enforces before a request reaches `handle`.
inline constexpr std::size_t kMaxChunkBytes = 16 * 1024 * 1024;
inline constexpr std::size_t kMaxJsonBytes = 64 * 1024;

[[nodiscard]] Response error_response(const HttpError& error);

class Service {
public:
    explicit Service(ServiceConfig config);
    [[nodiscard]] Response handle(const Request& request);

private:
    struct Session;
    [[nodiscard]] Response create_session(const std::string& body);
    [[nodiscard]] Response add_chunk(const std::shared_ptr<Session>& session, const std::string& body);
    [[nodiscard]] Response finalize(const std::shared_ptr<Session>& session);
    [[nodiscard]] std::shared_ptr<Session> find_session(const std::string& id);
    [[nodiscard]] const std::vector<Device>& devices();

    ServiceConfig config_;
    ModelStore models_;
    RecognizerPool recognizers_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Session>> sessions_;
    std::once_flag devices_once_;
    std::vector<Device> devices_;
};

}  // namespace qorda::sidecar
