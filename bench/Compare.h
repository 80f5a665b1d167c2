#pragma once
// Side-by-side figures: the project's operation and its baseline run alternately in one loop (so
// both see the same machine load), each timed; the benchmark reports both medians and their ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace bench {

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Counters: project_us and baseline_us (medians, microseconds) and ratio = project / baseline.
inline void interleave(benchmark::State& state, const std::function<void()>& project,
                       const std::function<void()>& baseline) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> mine, base;
  bool projectFirst = true;
  for (auto _ : state) {
    auto run = [](const std::function<void()>& op, std::vector<double>& out) {
      auto t0 = Clock::now();
      op();
      out.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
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
