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

#include "process.hpp"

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
        const auto input = home_.path() / "requests.jsonl";
        {
            std::ofstream in(input);
            for (const auto& r : requests) in << r << "\n";
        }
        std::map<std::string, std::optional<std::string>> full{
            {"HOME", home().string()},
            {"XDG_DATA_HOME", (home() / ".local/share").string()},
            {"XDG_CONFIG_HOME", (home() / ".config").string()},
        };
        for (const auto& [k, v] : env) full[k] = v;
        if (!full.contains("QORDA_API_KEY_SECRET")) full["QORDA_API_KEY_SECRET"] = "probe-test-secret";
        // The probe reads its requests from standard input: a shell redirects the file.
        const std::string probe = (std::filesystem::path(QORDA_BINARY_DIR) / "qorda-probe").string();
        auto result = run_process("/bin/sh", {"-c", "exec \"$0\" < \"$1\"", probe, input.string()}, full,
                                  std::chrono::seconds(120));
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.exit_code, 0) << result.err;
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
