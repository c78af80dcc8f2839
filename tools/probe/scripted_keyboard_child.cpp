// The scripted keyboard child of the probe.
#include "scripted_keyboard_child.hpp"

#include "platform/keyboard/hook.hpp"
#include "utils/boundary.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

namespace qorda::probe {
namespace {

// Each call opens the file in append mode and closes it on return, so no line is left in a buffer
// when `_Exit` ends the process without flushing streams. With the variable unset, nothing is
// recorded.
void record(const std::string& line) {
    const char* path = std::getenv("QORDA_PROBE_KEYBOARD_RECORD");
    if (!path) return;
    std::ofstream out(path, std::ios::app);
    out << line << "\n";
}

}  // namespace

int run_scripted_keyboard_child(const char* script_path) {
    auto port = platform::keyboard::keyboard_port_from_env();
    if (!port) {
        std::fprintf(stderr, "%s\n", port.error().c_str());
        return 1;
    }
    // Written before the reader thread starts, so it precedes all recorded input, and before the
    // connect, so it appears even if that fails.
    record("started " + std::to_string(getpid()) + " " + std::to_string(*port));
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(*port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        std::perror("scripted keyboard child: connect");
        return 1;
    }
    std::thread([] {
        guarded("scripted keyboard reader", [] {
            std::string line;
            while (std::getline(std::cin, line)) record(line);
        });
        // End of input ends the whole process from this thread, even while the main thread sleeps
        // or pauses.
        std::_Exit(0);
    }).detach();
    std::ifstream script(script_path);
    std::string line;
    while (std::getline(script, line)) {
        if (line == "#exit") std::_Exit(0);
        if (line.starts_with("#sleep ")) {
            // Skips the seven characters of the prefix: "#sleep 250" leaves "250".
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(line.c_str() + 7)));
            continue;
        }
        if (line.starts_with("#hold ")) {
            // A second process, in a session of its own so the kill of this child's group spares
            // it, keeps the connection open for the given time: the stream outlives this child.
            const int ms = std::atoi(line.c_str() + 6);
            // The fork copies the socket descriptor but only the calling thread, so the holder has
            // no reader.
            const pid_t holder = ::fork();
            if (holder == 0) {
                ::setsid();
                ::close(STDIN_FILENO);
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                std::_Exit(0);
            }
            record("holder " + std::to_string(holder));
            continue;
        }
        // `getline` strips the newline, so it is put back; an empty script line goes out as a bare
        // newline.
        line += "\n";
        if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) < 0) return 1;
    }
    // After the last line the connection stays open until the reader thread ends the process.
    for (;;) pause();
}

}  // namespace qorda::probe
