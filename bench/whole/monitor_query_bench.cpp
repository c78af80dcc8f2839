// What one overlay tick costs in X requests: the monitor under the cursor read afresh (pointer,
// RandR monitors, work area, current desktop, resource database) against the tick's watch (the
// pointer only, until the server reports a change). Needs a display: run it inside scripts/test-env.
#include <benchmark/benchmark.h>

#include "platform/linux/monitor.hpp"

namespace {

void MonitorAtCursorAfresh(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(qorda::platform::get_monitor_at_cursor());
}
BENCHMARK(MonitorAtCursorAfresh);

void MonitorAtCursorWatched(benchmark::State& state) {
    qorda::platform::MonitorWatch watch;
    for (auto _ : state) benchmark::DoNotOptimize(watch.monitor_at_cursor());
}
BENCHMARK(MonitorAtCursorWatched);

}  // namespace

BENCHMARK_MAIN();
