// The hand-over's wait as the program has it, in real time: one minute of an idle probe (its own
// executable, labelled "slow", so a quick run can leave it out with -LE slow).
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "agent_client.hpp"

namespace {

using namespace qorda::testing::agent;

TEST(AgentApi, TheProgramWaitsAMinuteForThePage) {
    ProbeSession probe;
    const AgentFile f = wait_for_agent_file(probe);
    ASSERT_NE(f.port, 0);
    std::size_t seen = 0;
    const auto start = std::chrono::steady_clock::now();
    auto agent = std::async(std::launch::async, [&] {
        return round_trip(f.port, "GET /minute HTTP/1.1\r\n" + host_of(f) + bearer(f) + "\r\n", 120s);
    });
    const std::string id = next_request_id(probe, seen, "GET", "/minute", "null");
    EXPECT_EQ(agent.get(), response(504, "Gateway Timeout", R"({"error":"app did not answer"})"));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 59s);
    EXPECT_EQ(probe.call(respond_line(id, 200, R"("{}")")),
              R"({"err":"no pending agent api request )" + id + "\"}");
    ASSERT_TRUE(probe.finish());
}

}  // namespace
