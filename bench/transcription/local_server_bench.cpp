// Our local transcription server against pocketsphinx's own command on the same recording
// (pocketsphinx-testdata's goforward.raw, 16 kHz, 2.3 s) and the same model files.
//
// Ours: the real `core-transcription-cpu`, started once with the shipped model copied in; each run
// is one HTTP session as the page makes it (create, float32 chunks of 0.5 s, finalize, delete).
// The first run loads the decoder; later runs find it loaded, as every dictation after the first
// does. Theirs: `pocketsphinx_continuous -infile`, which starts, loads the model and decodes every
// time. Prints the median of each, the first run of ours, and the ratio ours / theirs (goal: at most
// 1.15).
//
//     build/bench/qorda_local_server_bench [runs=7]
#include "order_statistics.hpp"
#include "platform/child_process.hpp"
#include "system/http_client.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The recording is read as bare 16-bit samples: main turns every byte pair into a sample, so a
// file with a header would have that header decoded as sound.
constexpr const char* kRecording = "/usr/share/pocketsphinx/test/data/goforward.raw";
constexpr const char* kModel = "/usr/share/pocketsphinx/model/en-us";

// Being noreturn, it can end read_port without a return value, and code after a failed check can
// rely on the check having passed.
[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "qorda_local_server_bench: %s\n", what.c_str());
    std::exit(1);
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The announced port, read from the server's standard output within 30 s.
int read_port(int fd) {
    // Output gathers here across reads, because one read may end in the middle of the
    // announcement.
    std::string out;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        // The short poll brings the loop back to the deadline check every 100 ms even when the
        // server stays silent.
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[256];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // Zero means the server closed its output, so no port can follow and waiting out the
        // deadline would be pointless.
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
        const auto at = out.find("CORE_TRANSCRIPTION_BOUND_PORT=");
        // The number counts only once its newline has arrived: after "...PORT=49" the rest may
        // still be "152", and parsing early would give port 49. The 30 added below is the length
        // of the marker.
        const auto end = at == std::string::npos ? at : out.find('\n', at);
        if (end != std::string::npos) return std::atoi(out.c_str() + at + 30);
    }
    die("the server announced no port");
}

// A plain text scan, not a JSON parser: it takes the first match of the key at any depth and needs
// the value right after the colon, with no escaped quotes in it. From {"n":2,"id":"a1"}, "n" gives
// 2 and "id" gives a1, without quotes; a missing key gives an empty string.
std::string field(const std::string& body, const std::string& key) {
    const std::string marker = "\"" + key + "\":";
    auto at = body.find(marker);
    if (at == std::string::npos) return {};
    at += marker.size();
    if (body[at] == '"') return body.substr(at + 1, body.find('"', at + 1) - at - 1);
    return body.substr(at, body.find_first_of(",}", at) - at);
}

struct Server {
    std::shared_ptr<qorda::http::Client> client;
    std::string base;

    // Only POST sends the body and content type. A transport error or a status of 300 and above
    // ends the program, so callers use the returned body unchecked and no failed session enters
    // the timings.
    std::string call(const std::string& method, const std::string& path, std::string body = {},
                     const char* type = "application/json") {
        qorda::http::Request r;
        r.method = method;
        r.url = base + path;
        if (method == "POST") {
            r.body = std::move(body);
            r.headers.push_back({"Content-Type", type});
        }
        auto answer = client->send(std::move(r));
        if (!answer) die(method + " " + path + ": " + answer.error().describe());
        if (answer->status() >= 300) die(method + " " + path + " answered " + answer->body);
        return answer->body;
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Text that is no number reads as 0 and is raised to 1, so ours[0] exists below.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::ifstream in(kRecording, std::ios::binary);
    const std::vector<char> raw((std::istreambuf_iterator<char>(in)), {});
    if (raw.empty()) die(std::string("cannot read ") + kRecording);
    // Each 2-byte sample becomes a 4-byte float, hence twice the size and the write at i * 2: the
    // sample at byte 6 lands at byte 12. Dividing by 32768 maps -32768 to -1.0 and 16384 to 0.5.
    std::string f32(raw.size() * 2, '\0');
    for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
        std::int16_t s;
        std::memcpy(&s, raw.data() + i, 2);
        const float f = static_cast<float>(s) / 32768.0f;
        std::memcpy(f32.data() + i * 2, &f, 4);
    }

    // The process id keeps the model folders of simultaneous runs apart.
    const fs::path models = fs::temp_directory_path() / ("qorda-local-bench-" + std::to_string(getpid()));
    auto exe = qorda::platform::resolve_beside_own_executable("../core-transcription-cpu");
    if (!exe) die(exe.error());
    qorda::platform::SpawnOptions options;
    options.argv = {exe->string()};
    // Port 0 leaves the choice of a free port to the system, which is why read_port must learn it
    // from the output.
    options.set_env = {{"CORE_TRANSCRIPTION_HOST", "127.0.0.1"},
                       {"CORE_TRANSCRIPTION_PORT", "0"},
                       {"CORE_TRANSCRIPTION_MODELS_DIR", models.string()}};
    options.stderr_mode = qorda::platform::ChildStdio::Null;
    auto child = qorda::platform::Child::spawn(options);
    if (!child) die("cannot start the server: " + child.error());
    auto out = (*child)->take_stdout();
    Server server{*qorda::http::Client::create(qorda::http::default_client_config()),
                  "http://127.0.0.1:" + std::to_string(read_port(out.get()))};

    // The model is put in place before any clock starts, so its cost stays out of the first
    // session's time.
    const std::string job = field(server.call("POST", "/v1/models/tiny/download"), "jobId");
    // Any status other than completed or failed is polled again, for about a minute at 100 ms a
    // step.
    for (int i = 0;; ++i) {
        const std::string state = field(server.call("GET", "/v1/models/tiny/download/" + job), "status");
        if (state == "completed") break;
        if (state == "failed" || i > 600) die("the model download ended " + state);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    std::vector<double> ours;
    std::string text;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        const std::string id = field(
            server.call("POST", "/v1/transcriptions/sessions", R"({"model":"tiny","sampleRate":16000})"),
            "sessionId");
        // 32000 bytes are 8000 floats, 0.5 s at 16 kHz. The step is a multiple of 4, so no float
        // is split between chunks, and substr shortens the last one.
        for (std::size_t at = 0; at < f32.size(); at += 32000)
            server.call("POST", "/v1/transcriptions/sessions/" + id + "/chunks", f32.substr(at, 32000),
                        "application/octet-stream");
        text = field(server.call("POST", "/v1/transcriptions/sessions/" + id + "/finalize"), "text");
        server.call("DELETE", "/v1/transcriptions/sessions/" + id);
        ours.push_back(ms_since(start));
    }
    (void)(*child)->kill();
    fs::remove_all(models);

    const std::string theirs_cmd = std::string("pocketsphinx_continuous -infile ") + kRecording + " -hmm " +
                                   kModel + "/en-us -lm " + kModel + "/en-us.lm.bin -dict " + kModel +
                                   "/cmudict-en-us.dict -logfn /dev/null > /dev/null";
    std::vector<double> theirs;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        // A failed command would end early and pass for a fast run, so it stops the bench.
        if (std::system(theirs_cmd.c_str()) != 0) die("pocketsphinx_continuous failed");
        theirs.push_back(ms_since(start));
    }

    // The first session is left out of the median; with 7 runs, six remain and the fourth smallest
    // is taken. A single run has no later session, so its own time stands in.
    const double ours_warm =
        runs > 1 ? qorda::bench::median(std::vector<double>(ours.begin() + 1, ours.end())) : ours[0];
    std::printf("text (ours): \"%s\"\n", text.c_str());
    std::printf("ours, first session (decoder load included): %8.1f ms\n", ours[0]);
    std::printf("ours, later sessions (median of %d):         %8.1f ms\n", std::max(runs - 1, 1), ours_warm);
    std::printf("pocketsphinx_continuous -infile (median of %d): %6.1f ms\n", runs,
                qorda::bench::median(theirs));
    // Below 1 ours is faster: 230 ms against 200 ms gives 1.15, just within the goal.
    std::printf("ratio ours / theirs: later %.2f, first %.2f (goal <= 1.15)\n",
                ours_warm / qorda::bench::median(theirs), ours[0] / qorda::bench::median(theirs));
    return 0;
}
