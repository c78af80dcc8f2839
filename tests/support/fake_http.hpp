// A scripted HTTP server for tests (tests/support/fake_http.py in a child process, its own process
// group): routes as JSON, every request it received read back from its log. Killed and reaped with
// the object.
#pragma once

#include <chrono>
#include <csignal>
#include <initializer_list>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "process.hpp"

namespace qorda::testing {

// Runs a Python server as a child process and talks to it only through files in a temporary
// folder. The routes go in as JSON before the fork, the port file tells the constructor that the
// server is up, and the log is parsed afresh into request records on every call to requests().
// Bodies travel as base64, one JSON object to a log line.
struct SeenRequest {
    int conn = 0;
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    double arrived = 0;

    // Compares names without regard to case and gives the first match, or null. The pointer refers
    // into headers, so it lasts only as long as this request and its list stay unchanged.
    [[nodiscard]] const std::string* header(std::string_view name) const {
        for (const auto& [k, v] : headers) {
            if (k.size() != name.size()) continue;
            bool same = true;
            for (std::size_t i = 0; i < k.size(); ++i)
                same = same && std::tolower(static_cast<unsigned char>(k[i])) ==
                                   std::tolower(static_cast<unsigned char>(name[i]));
            if (same) return &v;
        }
        return nullptr;
    }
};

// Gathers six bits per character and emits a byte once eight are held: "TWE=" gives 19, 22 and 4,
// which become "M" with 4 bits left over, then "a" with 2 left. Padding and other foreign
// characters are skipped.
inline std::string b64decode(const std::string& in) {
    static const std::string abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned buf = 0;
    int bits = 0;
    for (char c : in) {
        auto p = abc.find(c);
        if (p == std::string::npos) continue;
        buf = (buf << 6) | static_cast<unsigned>(p);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buf >> bits) & 0xFF);
        }
    }
    return out;
}

class FakeHttp {
public:
    // `routes`: {"/path": [answer, ...], "*": [...]} as fake_http.py describes.
    FakeHttp(std::initializer_list<std::pair<const std::string, nlohmann::json>> routes)
        : FakeHttp(nlohmann::json(std::map<std::string, nlohmann::json>(routes)), 0) {}
    // The unnamed int only tells this overload from the list constructor, which delegates here.
    FakeHttp(const nlohmann::json& routes, int) {
        write_text(dir_ / "routes.json", routes.dump());
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            const std::string script = std::string(QORDA_SOURCE_DIR) + "/tests/support/fake_http.py";
            const std::string r = (dir_ / "routes.json").string(), p = (dir_ / "port").string(),
                              l = (dir_ / "log").string();
            execlp("python3", "python3", script.c_str(), r.c_str(), p.c_str(), l.c_str(), nullptr);
            _exit(127);
        }
        // Parent and child both set the group, so it exists whichever runs first and stop() can
        // signal it.
        setpgid(pid_, pid_);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!std::filesystem::exists(dir_ / "port")) {
            if (std::chrono::steady_clock::now() > deadline) {
                // A constructor that throws gets no destructor call, so the child is ended by hand
                // here.
                stop();
                throw std::runtime_error("fake HTTP server did not start");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        port_ = std::stoi(read_text(dir_ / "port"));
    }
    ~FakeHttp() { stop(); }
    FakeHttp(const FakeHttp&) = delete;
    FakeHttp& operator=(const FakeHttp&) = delete;

    [[nodiscard]] int port() const { return port_; }
    [[nodiscard]] std::string url(std::string_view path = "") const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }

    [[nodiscard]] std::vector<SeenRequest> requests() const {
        std::vector<SeenRequest> out;
        for (const std::string& line : split_lines(read_text(dir_ / "log"))) {
            if (line.empty()) continue;
            auto j = nlohmann::json::parse(line);
            SeenRequest r;
            r.conn = j["conn"];
            r.method = j["method"];
            r.path = j["path"];
            for (auto& h : j["headers"]) r.headers.emplace_back(h[0], h[1]);
            r.body = b64decode(j["body_b64"]);
            r.arrived = j["arrived"];
            out.push_back(std::move(r));
        }
        return out;
    }

    // Waits (up to 60 s) until the server has logged at least `n` requests.
    std::vector<SeenRequest> wait_requests(std::size_t n) const {
        // When time runs out the shorter list is returned without an error, so callers must check
        // its size.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            auto r = requests();
            if (r.size() >= n || std::chrono::steady_clock::now() > deadline) return r;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    void stop() {
        if (pid_ <= 0) return;
        // The negative id signals the whole group, including processes the server started in it.
        kill(-pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        // Makes a second stop(), such as the destructor's after an explicit one, do nothing.
        pid_ = -1;
    }

private:
    // Removed after the destructor body has run, so the server is dead before its files go.
    TempDir dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace qorda::testing
