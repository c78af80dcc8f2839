// The HTTP/1.1 transport of the local transcription server: Boost.Beast over one listening socket,
// one coroutine per connection. Every read and write has a deadline, headers and bodies have
// limits, and the number of open connections is bounded.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "service.hpp"

namespace qorda::sidecar {

struct ServerOptions {
    std::string host = "127.0.0.1";
    std::uint16_t port = 0;  // 0: the system picks a free one
    unsigned threads = 4;
};

// Binds, calls `on_bound` with the port once listening, and serves until SIGTERM or SIGINT.
// An error when the address cannot be bound.
[[nodiscard]] std::expected<void, std::string> serve(Service& service, const ServerOptions& options,
                                                     const std::function<void(std::uint16_t)>& on_bound);

}  // namespace qorda::sidecar
