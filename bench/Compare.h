#pragma once
// Side-by-side figures: the project's operation and its baseline run alternately in one loop (so
// both see the same machine load), each timed; the benchmark reports both medians and their ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <vector>

namespace bench {

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// What each operation is timed by: the wall clock (work that waits for other threads or the
// network), or the calling thread's own processor time, page faults included (work done on the
// thread alone, like drawing a frame: on a loaded machine its wall time mostly measures the
// scheduler's other customers).
enum class Timing { wallClock, threadCpu };

inline double nowMicros(Timing timing) {
  if (timing == Timing::threadCpu) {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
  }
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Counters: project_us and baseline_us (medians, microseconds) and ratio = project / baseline.
inline void interleave(benchmark::State& state, const std::function<void()>& project,
                       const std::function<void()>& baseline, Timing timing = Timing::wallClock) {
  std::vector<double> mine, base;
  bool projectFirst = true;
  for (auto _ : state) {
    auto run = [timing](const std::function<void()>& op, std::vector<double>& out) {
      double t0 = nowMicros(timing);
      op();
      out.push_back(nowMicros(timing) - t0);
    };
    // The order alternates too, so neither side always runs on a warm cache.
    if (projectFirst) {
      run(project, mine);
      run(baseline, base);
    } else {
      run(baseline, base);
      run(project, mine);
    }
    projectFirst = !projectFirst;
  }
  double p = median(mine), b = median(base);
  state.counters["project_us"] = p;
  state.counters["baseline_us"] = b;
  state.counters["ratio"] = b > 0 ? p / b : 0;
}

}  // namespace bench
