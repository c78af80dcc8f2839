// The hedged Groq upload against an unhedged one, on a fake server whose latency has a heavy tail:
// 96% of answers take 180-220 ms, 4% take 3-6 s. The hedge delay is scaled with the latency (the
// program's 5 s against Groq's usual answer times; here 225 ms and 260 ms, just above and a little
// above the usual answers); everything else is the real upload: encoding, the multipart body, the
// default and cold clients, the race.
// Prints p50, p99 and the share of extra requests for both.
//
//     build/bench/qorda_hedge_bench [requests=400] [threads=8]
#include "order_statistics.hpp"
#include "system/groq.hpp"
#include "utils/base64.hpp"

#include "../../tests/support/fake_http.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

namespace {

using namespace std::chrono_literals;

struct Result {
    std::vector<double> ms;
    std::size_t requests = 0;
    std::size_t failures = 0;
};

Result run(std::chrono::milliseconds hedge_after, int n, int threads) {
    qorda::testing::FakeHttp server({{"/openai/v1/audio/transcriptions",
                                      {{{"status", 200},
                                        {"body", R"({"text":"ok"})"},
                                        {"random_delay", {{96, 180, 220}, {4, 3000, 6000}}}}}}});
    auto warm = *qorda::http::Client::create(qorda::http::default_client_config());
    auto cold = *qorda::http::Client::create(qorda::http::cold_client_config());
    const std::string audio = qorda::base64::encode(std::string(16000, '\x01'));  // 0.5 s at 16 kHz
    Result r;
    std::mutex m;
    std::atomic<int> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            while (next++ < n) {
                qorda::groq::UploadTuning tuning;
                tuning.hedge_after = hedge_after;
                tuning.warm = warm;
                tuning.cold = cold;
                tuning.base_url = server.url();
                const auto start = std::chrono::steady_clock::now();
                auto answer = qorda::groq::groq_stt_with_timing(
                    {"k", "m", audio, 16000, std::nullopt, std::nullopt}, tuning);
                const double ms =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                        .count();
                std::lock_guard lock(m);
                if (answer)
                    r.ms.push_back(ms);
                else
                    ++r.failures;
            }
        });
    for (auto& t : pool) t.join();
    r.requests = server.requests().size();
    std::sort(r.ms.begin(), r.ms.end());
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 400;
    const int threads = argc > 2 ? std::atoi(argv[2]) : 8;
    std::printf("%-10s %8s %8s %8s %10s %8s\n", "client", "p50 ms", "p99 ms", "p99/p50", "extra req",
                "failed");
    for (auto [name, hedge] : {std::pair{"unhedged", std::chrono::milliseconds(3'600'000)},
                               std::pair{"hedge 225", 225ms}, std::pair{"hedge 260", 260ms}}) {
        Result r = run(hedge, n, threads);
        const double p50 = qorda::bench::percentile(r.ms, 50), p99 = qorda::bench::percentile(r.ms, 99);
        const double extra = 100.0 * (static_cast<double>(r.requests) - n) / n;
        std::printf("%-10s %8.0f %8.0f %8.2f %9.1f%% %8zu\n", name, p50, p99, p50 > 0 ? p99 / p50 : 0, extra,
                    r.failures);
    }
    return 0;
}
