// A client of the agent API for the probe tests: the file the probe writes, one request per
// connection over a real socket on 127.0.0.1, the response bytes it must get, and the hand-over
// events the probe prints.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/probe_session.hpp"

namespace qorda::testing::agent {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qorda::testing::ProbeEnv;
using qorda::testing::ProbeSession;
using qorda::testing::ProbeStderr;

// The file under a home folder (the session's own, or the one a test gave it as HOME).
inline fs::path agent_file(const fs::path& home) {
    return home / ".local/share/com.qorda.desktop/agent-api.json";
}

inline std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct AgentFile {
    std::string text;
    int port = 0;
    std::string token;
};

// The probe writes the file from a background task; it is there within moments of the start.
inline AgentFile wait_for_agent_file(const fs::path& home, const std::string& not_this = "") {
    static const std::regex shape(R"re(^\{"port":([0-9]+),"token":"([0-9a-f]{64})"\}$)re");
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        std::string text = read_file(agent_file(home));
        std::smatch m;
        if (text != not_this && std::regex_match(text, m, shape)) return {text, std::stoi(m[1]), m[2]};
        std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "no agent-api.json; last content: " << read_file(agent_file(home));
    return {};
}
inline AgentFile wait_for_agent_file(const ProbeSession& probe) { return wait_for_agent_file(probe.home()); }

inline int connect_to(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval limit{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Everything the server sends until it closes, or until `limit` passes.
inline std::string read_to_end(int fd, std::chrono::milliseconds limit = 30s) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char chunk[65536];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        got.append(chunk, static_cast<std::size_t>(n));
    }
    return got;
}

// One connection: sends the bytes (all of them, even past a refusal), ends its sending side and
// reads the whole answer.
inline std::string round_trip(int port, const std::string& bytes, std::chrono::milliseconds limit = 30s) {
    const int fd = connect_to(port);
    if (fd < 0) return "connect failed";
    const bool sent = send_all(fd, bytes);
    ::shutdown(fd, SHUT_WR);  // what an agent that has said all does; the server still answers
    std::string answer = read_to_end(fd, limit);
    ::close(fd);
    return sent || !answer.empty() ? answer : "send failed";
}

inline std::string response(int status, std::string_view reason, std::string_view body) {
    return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + std::string(body);
}

inline std::string host_of(const AgentFile& f) {
    return "Host: 127.0.0.1:" + std::to_string(f.port) + "\r\n";
}
inline std::string bearer(const AgentFile& f) { return "Authorization: Bearer " + f.token + "\r\n"; }

// The id of the next "agent_api_request" event, which must have exactly this method, path and body
// member (JSON text).
inline std::string next_request_id(ProbeSession& probe, std::size_t& seen, const std::string& method,
                                   const std::string& path, const std::string& body_json) {
    probe.collect_events(20s, [&] { return probe.events().size() > seen; });
    if (probe.events().size() <= seen) {
        ADD_FAILURE() << "no agent_api_request event for " << method << " " << path;
        return "";
    }
    const std::string line = probe.events()[seen++];
    static const std::regex shape(
        R"re(^\{"event":"agent_api_request","target":"main","payload":\{"id":"([0-9a-f]{16})","method":"([^"]*)","path":"([^"]*)","body":(.*)\}\}$)re");
    std::smatch m;
    if (!std::regex_match(line, m, shape)) {
        ADD_FAILURE() << "unexpected event line: " << line;
        return "";
    }
    EXPECT_EQ(m[2], method) << line;
    EXPECT_EQ(m[3], path) << line;
    EXPECT_EQ(m[4], body_json) << line;
    return m[1];
}

inline std::string respond_line(const std::string& id, int status, const std::string& body_json_string) {
    return R"({"cmd":"agent_api_respond","args":{"id":")" + id + R"(","status":)" + std::to_string(status) +
           R"(,"body":)" + body_json_string + "}}";
}

}  // namespace qorda::testing::agent
