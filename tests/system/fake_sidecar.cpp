// A stand-in for core-transcription-cpu/-gpu whose misbehaviour QORDA_FAKE_SIDECAR selects, for
// the supervisor's failure paths. Its mode is the end of its own name. It writes its process id
// into QORDA_FAKE_SIDECAR_PID_DIR (when set), so tests can check that nothing is left running.
//   healthy      announce the port and answer /health in our mode
//   slow-health  as healthy, but answer 503 until the file QORDA_FAKE_SIDECAR_HEALTH_GATE exists
//   no-port      print other lines and never announce
//   bad-port     announce 0, 65536, -1 and a lower-case prefix only
//   stderr-port  announce on standard error only
//   wrong-mode   answer health with the other mode
//   wrong-status answer health with "OK"
//   exit-early   exit with code 3 before announcing
//   stall        announce, accept connections and never answer
// With QORDA_FAKE_SIDECAR_GRANDCHILD set it also starts a `sleep` in its own process group (and
// records that pid too): only a kill of the group reaches it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

int main(int, char** argv) {
    const std::string self = argv[0];
    const std::string mode = self.ends_with("gpu") ? "gpu" : "cpu";
    const char* behaviour_env = std::getenv("QORDA_FAKE_SIDECAR");
    const std::string behaviour = behaviour_env != nullptr ? behaviour_env : "healthy";
    if (const char* dir = std::getenv("QORDA_FAKE_SIDECAR_PID_DIR"))
        std::ofstream(std::string(dir) + "/" + std::to_string(::getpid())) << mode << "\n";
    if (std::getenv("QORDA_FAKE_SIDECAR_GRANDCHILD") != nullptr) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::execlp("sleep", "sleep", "600", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (const char* dir = std::getenv("QORDA_FAKE_SIDECAR_PID_DIR"))
            std::ofstream(std::string(dir) + "/" + std::to_string(child)) << "grandchild\n";
    }
    auto forever = [] {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    };

    std::printf("fake sidecar %s (%s)\n", mode.c_str(), behaviour.c_str());
    std::fflush(stdout);
    if (behaviour == "exit-early") return 3;
    if (behaviour == "no-port") forever();
    if (behaviour == "bad-port") {
        std::printf(
            "CORE_TRANSCRIPTION_BOUND_PORT=0\nCORE_TRANSCRIPTION_BOUND_PORT=65536\n"
            "CORE_TRANSCRIPTION_BOUND_PORT=-1\ncore_transcription_bound_port=8080\n");
        std::fflush(stdout);
        forever();
    }

    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 16) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return 1;
    const int port = ntohs(addr.sin_port);
    if (behaviour == "stderr-port") {
        std::fprintf(stderr, "CORE_TRANSCRIPTION_BOUND_PORT=%d\n", port);
        forever();
    }
    std::printf("  CORE_TRANSCRIPTION_BOUND_PORT= +%d \n", port);
    std::fflush(stdout);

    // The test opens the gate when it has seen what it wanted during the wait, so no timing is involved.
    const char* gate = std::getenv("QORDA_FAKE_SIDECAR_HEALTH_GATE");
    for (;;) {
        const int c = ::accept(listener, nullptr, nullptr);
        if (c < 0) continue;
        if (behaviour == "stall") continue;  // held open, never answered
        char buffer[4096];
        [[maybe_unused]] const ssize_t n = ::read(c, buffer, sizeof buffer);
        std::string body = "{\"status\":\"ok\",\"mode\":\"" + mode + "\"}";
        std::string status = "200 OK";
        if (behaviour == "wrong-mode")
            body = std::string("{\"status\":\"ok\",\"mode\":\"") + (mode == "cpu" ? "gpu" : "cpu") + "\"}";
        if (behaviour == "wrong-status") body = "{\"status\":\"OK\",\"mode\":\"" + mode + "\"}";
        if (behaviour == "slow-health" && (gate == nullptr || !std::filesystem::exists(gate))) {
            status = "503 Service Unavailable";
            body = "{}";
        }
        const std::string response =
            "HTTP/1.1 " + status +
            "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n" + body;
        [[maybe_unused]] const ssize_t w = ::write(c, response.data(), response.size());
        ::close(c);
    }
}
