// Runs qorda-probe over one home folder that outlives each run, so a test can restart the program,
// change its environment between runs and look at the files it left (the database, recordings).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "probe_session.hpp"

namespace qorda::testing {

struct ProbeOutput {
    std::vector<std::string> lines;  // one per request, plus event and dialog lines
    std::string err;                 // the log records (the probe logs to standard error)
};

class ProbeHome {
public:
    ProbeHome() { std::filesystem::create_directories(home_.path() / "home"); }

    std::filesystem::path home() const { return home_.path() / "home"; }
    std::filesystem::path data_dir() const { return home() / ".local/share/com.qorda.desktop"; }
    std::filesystem::path database() const { return data_dir() / "qorda.db"; }

    // One run of the probe over `requests`; `env` adds to or overrides the environment.
    ProbeOutput run(const std::vector<std::string>& requests,
                    const std::map<std::string, std::optional<std::string>>& env = {}) const {
        std::map<std::string, std::optional<std::string>> full = env;
        full.try_emplace("QORDA_API_KEY_SECRET", "probe-test-secret");
        auto result = run_probe_once(home(), requests, full);
        return {split_lines(result.out), result.err};
    }

    // Only the answer lines ({"ok":...} / {"err":...}), in request order.
    std::vector<std::string> answers(
        const std::vector<std::string>& requests,
        const std::map<std::string, std::optional<std::string>>& env = {}) const {
        std::vector<std::string> out;
        for (auto& l : run(requests, env).lines)
            if (l.starts_with("{\"ok\"") || l.starts_with("{\"err\"")) out.push_back(std::move(l));
        return out;
    }

private:
    TempDir home_;
};

}  // namespace qorda::testing
