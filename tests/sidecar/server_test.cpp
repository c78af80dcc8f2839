// The local transcription server from the outside: its model store (copy job, validation against
// the manifest, a copy cut short, deletion) and the errors of its HTTP interface.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/child_process.hpp"
#include "support/process.hpp"
#include "system/http_client.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Starts the transcription server as a child process on a temporary model folder and speaks to it
// over HTTP, as a client would. The constructor learns the port from the child's output, request
// turns each reply into a status and JSON, and download follows a copy job until it ends. A
// session can be opened only once the model is in place; it then takes chunks, is finalized and is
// deleted. The destructor stops the child, so its server does not outlive the test.
struct Answer {
    int status = 0;
    json body;
};

class Server {
public:
    // The mode is the ending of the program's name, so "gpu" starts core-transcription-gpu.
    explicit Server(const fs::path& models, const char* mode = "cpu") {
        qorda::platform::SpawnOptions o;
        o.argv = {(fs::path(QORDA_BINARY_DIR) / (std::string("core-transcription-") + mode)).string()};
        // Port 0 lets the system pick a free port, so two servers can run side by side, as in the
        // last test. The port chosen is read back from the output below.
        o.set_env = {{"CORE_TRANSCRIPTION_HOST", "127.0.0.1"},
                     {"CORE_TRANSCRIPTION_PORT", "0"},
                     {"CORE_TRANSCRIPTION_MODELS_DIR", models.string()}};
        auto child = qorda::platform::Child::spawn(o);
        if (!child) {
            ADD_FAILURE() << child.error();
            return;
        }
        child_ = std::move(*child);
        out_ = child_->take_stdout();
        std::string text;
        char buffer[256];
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        // One read may end in the middle of the port number, so the loop also waits for a line
        // end: "...PORT=41" followed by "873\n" must give 41873, not 41.
        while (text.find("CORE_TRANSCRIPTION_BOUND_PORT=") == std::string::npos || !text.ends_with("\n")) {
            if (std::chrono::steady_clock::now() > deadline) break;
            const ssize_t n = ::read(out_.get(), buffer, sizeof buffer);
            // No more output means the child has closed it or ended. The check after the loop then
            // fails and shows the text read so far.
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        const auto at = text.find("CORE_TRANSCRIPTION_BOUND_PORT=");
        EXPECT_NE(at, std::string::npos) << text;
        // The marker is 30 characters long, so the number starts at at + 30; stoi stops at the
        // first character that is not a digit.
        if (at != std::string::npos)
            base_ = "http://127.0.0.1:" + std::to_string(std::stoi(text.substr(at + 30)));
        client_ = *qorda::http::Client::create({.total_timeout = 60s});
    }
    // child_ is empty when the spawn failed. Otherwise the server gets SIGTERM and 10 s to end by
    // itself before kill is called again.
    ~Server() {
        if (child_) {
            (void)child_->kill(SIGTERM);
            if (!child_->wait_for(10s)) (void)child_->kill();
        }
    }

    // An HTTP error status comes back as an ordinary answer, which the error tests rely on. Only a
    // failed exchange fails the test here, and it gives status 0 with a null body.
    Answer request(const std::string& method, const std::string& path,
                   std::optional<std::string> body = std::nullopt,
                   const std::string& type = "application/json") {
        qorda::http::Request r{.method = method, .url = base_ + path};
        if (body) {
            r.body = std::move(body);
            r.headers.push_back({"Content-Type", type});
        }
        auto answer = client_->send(std::move(r));
        if (!answer) {
            ADD_FAILURE() << method << " " << path << ": " << answer.error().describe();
            return {};
        }
        // With exceptions turned off, a body that is not JSON becomes a discarded value instead of
        // throwing here.
        return Answer{answer->status(), json::parse(answer->body, nullptr, false)};
    }

    // Downloads "tiny" and answers the final job.
    json download() {
        json job = request("POST", "/v1/models/tiny/download").body;
        double progress = 0;
        // The waits add up to 3000 × 10 ms = 30 s. After that the job is returned as it stands,
        // perhaps unfinished, so callers check its status.
        for (int i = 0;
             i < 3000 && job.value("status", "") != "completed" && job.value("status", "") != "failed"; ++i) {
            std::this_thread::sleep_for(10ms);
            // The id is taken from the latest answer, so each answer about the job has to carry it
            // for the polling to go on.
            job = request("GET", "/v1/models/tiny/download/" + job.value("jobId", "")).body;
            EXPECT_GE(job.value("progress", 0.0), progress) << "progress never goes back";
            progress = job.value("progress", 0.0);
        }
        return job;
    }

private:
    std::unique_ptr<qorda::platform::Child> child_;
    // Held for as long as the Server lives: if the read end of the pipe were closed, a later write
    // by the child to its output would fail.
    qorda::platform::UniqueFd out_;
    std::string base_;
    std::shared_ptr<qorda::http::Client> client_;
};

// Packs the samples as raw 32-bit floats, four bytes each, in the machine's own byte order.
std::string floats(const std::vector<float>& samples) {
    std::string bytes(samples.size() * 4, '\0');
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

// The file is read as bare 16-bit samples without a header. Dividing by 32768 brings them into the
// range from -1 up to, but not including, 1: 16384 becomes 0.5 and -32768 becomes -1. If the file
// cannot be opened, the result is empty.
std::vector<float> recording() {
    std::ifstream in("/usr/share/pocketsphinx/test/data/goforward.raw", std::ios::binary);
    std::vector<float> out;
    std::int16_t s;
    while (in.read(reinterpret_cast<char*>(&s), 2)) out.push_back(static_cast<float>(s) / 32768.0f);
    return out;
}

}  // namespace

TEST(SidecarServer, ModelStoreCopiesValidatesRepairsAndDeletes) {
    qorda::testing::TempDir dir;
    const fs::path models = dir / "models";
    // What a copy killed half-way leaves: a private folder, and a model folder without its manifest.
    fs::create_directories(models / ".tiny.partial-job-0" / "en-us");
    fs::create_directories(models / "tiny" / "en-us");
    qorda::testing::write_text(models / "tiny" / "en-us.lm.bin", "half");
    // The server starts after the leftovers are laid out, so it meets them as it would after a
    // crash.
    Server server(models);

    auto status = server.request("GET", "/v1/models/tiny/status?validate=true");
    EXPECT_EQ(status.status, 200);
    EXPECT_EQ(status.body["downloaded"], false) << status.body;
    auto early =
        server.request("POST", "/v1/transcriptions/sessions", R"({"model":"tiny","sampleRate":16000})");
    // The half-copied folder is treated as if there were no model, both by the status and by a new
    // session.
    EXPECT_EQ(early.status, 404);
    EXPECT_EQ(early.body["error"]["code"], "model_not_downloaded");

    const json job = server.download();
    EXPECT_EQ(job["status"], "completed") << job;
    EXPECT_EQ(job["progress"], 1.0);
    EXPECT_EQ(job["bytesDownloaded"], job["totalBytes"]);
    EXPECT_GT(job["totalBytes"].get<std::uint64_t>(), 1'000'000u);
    status = server.request("GET", "/v1/models/tiny/status?validate=true");
    EXPECT_EQ(status.body["valid"], true) << status.body;
    EXPECT_FALSE(status.body.contains("validationError"));

    // A damaged byte is found by full validation only; a shortened file by both.
    const fs::path dict = models / "tiny" / "cmudict-en-us.dict";
    {
        // Opening for both reading and writing keeps the file's content, so one byte changes and
        // the length stays the same. The block closes the stream, which writes the byte out before
        // the server reads the file.
        std::fstream f(dict, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(100);
        f.put('#');
    }
    status = server.request("GET", "/v1/models/tiny/status?validate=true");
    EXPECT_EQ(status.body["valid"], false);
    EXPECT_EQ(status.body["validationError"],
              "Model file 'cmudict-en-us.dict' is damaged (checksum mismatch)");
    // Without full validation the checksum is not compared, and the size still matches.
    EXPECT_EQ(server.request("GET", "/v1/models/tiny/status?validate=false").body["valid"], true);
    // Now the size is wrong as well, which the quick check can see.
    fs::resize_file(dict, 10);
    status = server.request("GET", "/v1/models/tiny/status?validate=false");
    EXPECT_EQ(status.body["valid"], false);
    EXPECT_TRUE(
        status.body.value("validationError", "").starts_with("Model file 'cmudict-en-us.dict' has 10 bytes"))
        << status.body;
    // A damaged model is no model for a session; a new copy replaces it.
    EXPECT_EQ(server.request("POST", "/v1/transcriptions/sessions", R"({"model":"tiny","sampleRate":16000})")
                  .status,
              404);
    EXPECT_EQ(server.download()["status"], "completed");
    EXPECT_EQ(server.request("GET", "/v1/models/tiny/status?validate=true").body["valid"], true);
    std::vector<std::string> left;
    // The listing includes names that begin with a dot, so a leftover ".tiny.partial-job-0" would
    // show up here.
    for (const auto& e : fs::directory_iterator(models)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"tiny"}) << "the old copy and the cut-short one are gone";

    auto removed = server.request("DELETE", "/v1/models/tiny");
    EXPECT_EQ(removed.body, json::parse(R"({"model":"tiny","deleted":true})"));
    EXPECT_FALSE(fs::exists(models / "tiny"));
    // Deleting a model that is not there is no error; the answer just says that nothing was
    // deleted.
    EXPECT_EQ(server.request("DELETE", "/v1/models/tiny").body["deleted"], false);
    EXPECT_EQ(server.request("GET", "/v1/models/tiny/status?validate=true").body["downloaded"], false);

    // Sizes this build does not ship: not downloaded, and a download refused with a clear error.
    for (const char* size : {"base", "small", "medium", "turbo", "large"}) {
        auto s = server.request("GET", std::string("/v1/models/") + size + "/status?validate=true");
        EXPECT_EQ(s.body["downloaded"], false) << size;
        EXPECT_EQ(s.body["available"], false) << size;
        auto d = server.request("POST", std::string("/v1/models/") + size + "/download");
        EXPECT_EQ(d.status, 404) << size;
        EXPECT_EQ(d.body["error"]["code"], "model_not_available") << size;
    }
}

TEST(SidecarServer, RequestErrorsAnswerJsonWithTheirCodes) {
    qorda::testing::TempDir dir;
    Server server(dir / "models");
    // The model is in place before the cases run, so none of the refusals below can come from a
    // missing model.
    ASSERT_EQ(server.download()["status"], "completed");
    auto session =
        server.request("POST", "/v1/transcriptions/sessions", R"({"model":"tiny","sampleRate":16000})");
    // The test stops here if no session was opened, as the id read next goes into the later paths.
    ASSERT_EQ(session.status, 200) << session.body;
    const std::string id = session.body["sessionId"];
    const std::string base = "/v1/transcriptions/sessions/" + id;

    struct Case {
        const char* method;
        std::string path;
        std::optional<std::string> body;
        int status;
        const char* code;
    };
    // The bodies are chosen so that the intended error is the one that shows. Eight zero bytes are
    // two whole float samples, so just the unknown session is wrong; six bytes are one and a half
    // samples, which makes the audio invalid.
    const std::vector<Case> cases = {
        {"POST", "/v1/transcriptions/sessions", "not json", 400, "invalid_request"},
        {"POST", "/v1/transcriptions/sessions", R"({"model":"tiny"})", 400, "invalid_request"},
        {"POST", "/v1/transcriptions/sessions", R"({"model":"tiny","sampleRate":1000})", 400,
         "invalid_request"},
        {"POST", "/v1/transcriptions/sessions", R"({"model":"tiny","sampleRate":16000,"language":"fr"})", 400,
         "unsupported_language"},
        {"POST", "/v1/transcriptions/sessions", R"({"model":"tiny","sampleRate":16000,"deviceId":"gpu:0"})",
         400, "unknown_device"},
        {"POST", "/v1/transcriptions/sessions", R"({"model":"huge","sampleRate":16000})", 400,
         "unknown_model"},
        {"POST", "/v1/transcriptions/sessions/sess-0000/chunks", std::string(8, '\0'), 404,
         "session_not_found"},
        {"POST", "/v1/transcriptions/sessions/sess-0000/finalize", std::nullopt, 404, "session_not_found"},
        {"DELETE", "/v1/transcriptions/sessions/sess-0000", std::nullopt, 404, "session_not_found"},
        {"POST", base + "/chunks", std::string(6, '\0'), 400, "invalid_audio"},
        {"POST", base + "/chunks", std::string(17 * 1024 * 1024, '\0'), 413, "payload_too_large"},
        {"GET", "/v1/models/tiny/download/job-404", std::nullopt, 404, "job_not_found"},
        {"GET", "/v1/nothing", std::nullopt, 404, "not_found"},
        {"GET", "/v1/models/tiny/status?validate=maybe", std::nullopt, 400, "invalid_request"},
        {"POST", "/health", std::nullopt, 405, "method_not_allowed"},
    };
    for (const auto& c : cases) {
        // Chunks are raw bytes and need their own content type; the path's ending decides which
        // one is sent.
        auto a =
            server.request(c.method, c.path, c.body,
                           c.path.ends_with("/chunks") ? "application/octet-stream" : "application/json");
        EXPECT_EQ(a.status, c.status) << c.method << " " << c.path << " " << a.body;
        EXPECT_EQ(a.body["error"]["code"], c.code) << c.method << " " << c.path;
        EXPECT_TRUE(a.body["error"]["message"].is_string()) << c.path;
    }
    // English in its usual spellings is fine.
    for (const char* language : {"en", "EN-us", "english", "auto", ""})
        EXPECT_EQ(
            server
                .request("POST", "/v1/transcriptions/sessions",
                         std::string(R"({"model":"tiny","sampleRate":16000,"language":")") + language + "\"}")
                .status,
            200)
            << language;

    // The session itself still works after the refused chunks; chunks cut anywhere give the words.
    const std::string audio = floats(recording());
    // 12,004 bytes are 3,001 whole samples, so no float is split between two requests. substr
    // shortens the last chunk to what is left.
    for (std::size_t at = 0; at < audio.size(); at += 12'004)
        EXPECT_EQ(
            server.request("POST", base + "/chunks", audio.substr(at, 12'004), "application/octet-stream")
                .status,
            200);
    auto done = server.request("POST", base + "/finalize");
    EXPECT_EQ(done.body["text"], "go forward ten meters") << done.body;
    EXPECT_EQ(done.body["model"], "tiny");
    EXPECT_EQ(done.body["inferenceDevice"], "cpu");
    EXPECT_TRUE(done.body["durationMs"].is_number_integer());
    // finalize can be repeated: the session keeps its result until it is deleted.
    EXPECT_EQ(server.request("POST", base + "/finalize").body, done.body)
        << "a second finalize answers the same";
    auto late = server.request("POST", base + "/chunks", std::string(8, '\0'), "application/octet-stream");
    // A finalized session still exists, so a late chunk is a conflict (409); after the DELETE
    // below, the same session answers 404.
    EXPECT_EQ(late.status, 409);
    EXPECT_EQ(late.body["error"]["code"], "session_finalized");
    EXPECT_EQ(server.request("DELETE", base).body["deleted"], true);
    EXPECT_EQ(server.request("POST", base + "/finalize").status, 404);
}

TEST(SidecarServer, TheGpuBuildReportsItsModeAndListsVulkanDevices) {
    qorda::testing::TempDir dir;
    // This server is still running when the cpu one starts on the same model folder; no model is
    // downloaded here, as health and devices answer without one.
    Server gpu(dir / "models", "gpu");
    EXPECT_EQ(gpu.request("GET", "/health").body, json::parse(R"({"status":"ok","mode":"gpu"})"));
    const json devices = gpu.request("GET", "/v1/devices").body["devices"];
    ASSERT_TRUE(devices.is_array());
    // lavapipe (mesa-vulkan-drivers) answers where there is no GPU: the list is never empty here.
    EXPECT_GE(devices.size(), 1u) << devices.dump();
    for (std::size_t i = 0; i < devices.size(); ++i) {
        // The ids follow the position in the list: "gpu:0", "gpu:1" and so on.
        EXPECT_EQ(devices[i]["id"], "gpu:" + std::to_string(i));
        EXPECT_FALSE(devices[i]["name"].get<std::string>().empty());
    }
    Server cpu(dir / "models", "cpu");
    EXPECT_EQ(cpu.request("GET", "/v1/devices").body["devices"][0]["id"], "cpu");
}
