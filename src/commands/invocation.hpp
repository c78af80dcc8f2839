// One command call from a page, as the host hands it to the dispatcher, and its answer.
#pragma once

#include "commands/app_handle.hpp"
#include "utils/text.hpp"

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qorda::commands {

// Success carries the result as JSON text ("null" for nothing); failure the error text.
using Answer = std::expected<std::string, std::string>;

struct Header {
    std::string name;  // as received
    std::string value;
};

enum class BodyKind { Json, Raw };

struct Invocation {
    std::string command;
    BodyKind body_kind = BodyKind::Json;
    std::string body;  // JSON text of the argument object, or the raw bytes
    std::vector<Header> headers;
    std::string window_label;
    std::shared_ptr<AppHandle> app;
    // Called exactly once, from any thread.
    std::move_only_function<void(Answer)> respond;

    // The value of a request header, compared without regard to case; empty when absent.
    [[nodiscard]] const std::string* header(std::string_view name) const {
        return find_header(headers, name);
    }
};

inline std::string command_not_found_text(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

}  // namespace qorda::commands
