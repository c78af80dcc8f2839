// Until the logging set-up replaces it, the logger writes plain lines to standard error.
#include "utils/log.hpp"

#include <cstdio>

namespace qorda::log {

void write(Level level, std::string_view target, std::string_view message) {
    static constexpr std::string_view kNames[] = {"", "TRACE", "DEBUG", "INFO", "WARN", "ERROR"};
    fmt::print(stderr, "[{}][{}] {}\n", kNames[static_cast<int>(level)], target, message);
}

bool enabled(Level, std::string_view) { return true; }

}  // namespace qorda::log
