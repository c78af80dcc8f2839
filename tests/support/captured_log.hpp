// Captures what the logger writes, through the page sink, for tests of code that logs.
#pragma once

#include "process.hpp"
#include "utils/log.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qorda::testing {

// Registers a sink that copies log lines into memory while the object lives, so a test can log and
// then search them by substring through has(). The sink and has() share one mutex, as lines may
// arrive from another thread.
struct CapturedLog {
    TempDir log_dir;
    std::mutex m;
    std::vector<std::string> lines;
    CapturedLog() {
        log::set_frontend_sink([this](log::Level, std::string_view line) {
            std::lock_guard lock(m);
            lines.emplace_back(line);
        });
        EXPECT_TRUE(log::setup_logging({.log_dir = log_dir.path(), .to_stdout = false}));
    }
    ~CapturedLog() {
        // The sink captures this, so it is detached before the lines and the mutex are destroyed.
        log::set_frontend_sink(nullptr);
        log::reset_logging();
    }
    bool has(std::string_view text) {
        std::lock_guard lock(m);
        for (const auto& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
};

}  // namespace qorda::testing
