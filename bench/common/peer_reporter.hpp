// A console reporter for benchmarks that measure a peer library in the same run: it prints the
// usual table, keeps one value of every run by name, and hands them to a closing function that
// prints the comparison. It also keeps every pass of every row (pair_figures.hpp), so that a
// comparison line can add ours ÷ peer by real and by process CPU time with the passes' range.
#pragma once

#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pair_figures.hpp"

namespace corvanthel_bench {

class PeerReporter : public benchmark::ConsoleReporter {
 public:
  // Values by the benchmark's registered name (without "/iterations:…" or "/real_time"); a
  // benchmark registered with arguments is also kept under its name and arguments
  // ("BM_Resize/1/50/1/8").
  using Values = std::map<std::string, double>;
  using Measure = std::function<double(const Run&)>;
  using Finish = std::function<void(const Values&)>;

  PeerReporter(Measure measure, Finish finish) : measure_(std::move(measure)), finish_(std::move(finish)) {}

  // With repetitions (--benchmark_repetitions, best with --benchmark_enable_random_interleaving
  // on a shared machine) a benchmark's value is the median of its repetitions.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      const std::string& function = r.run_name.function_name;
      const std::string with_args =
          r.run_name.args.empty() ? function : function + "/" + r.run_name.args;
      if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !r.error_occurred) {
        // Under the bare name, like the values, the passes of the last arguments reported.
        std::vector<Pass>& bare = passes()[function];
        if (std::exchange(bare_args_[function], r.run_name.args) != r.run_name.args) bare.clear();
        bare.push_back(pass(r));
        if (with_args != function) passes()[with_args].push_back(pass(r));
      }
      for (const std::string& name : {function, with_args}) {
        if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
          values_[name] = measure_(r);
          medians_.insert(name);
        } else if (r.run_type == Run::RT_Iteration && !medians_.contains(name)) {
          values_[name] = measure_(r);
        }
      }
    }
  }
  // One pass in seconds an iteration. Its processor time is, by preference, the CPU column of a
  // row that measures the process's (MeasureProcessCPUTime, which leaves out paused timing),
  // else its own "process_cpu_s" counter (seconds an iteration), else its UsageCounters'.
  static Pass pass(const Run& r) {
    Pass p{r.real_accumulated_time / double(r.iterations)};
    if (r.run_name.time_type.find("process_time") != std::string::npos) {
      p.process_cpu = r.cpu_accumulated_time / double(r.iterations);
      return p;
    }
    if (const auto own = r.counters.find("process_cpu_s"); own != r.counters.end()) {
      p.process_cpu = own->second.value;
      return p;
    }
    const auto user = r.counters.find("user_ms"), system = r.counters.find("system_ms");
    if (user != r.counters.end() && system != r.counters.end())
      p.process_cpu = (user->second.value + system->second.value) / 1e3;
    return p;
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    finish_(values_);
  }

 private:
  Measure measure_;
  Finish finish_;
  Values values_;
  std::set<std::string> medians_;
  std::map<std::string, std::string> bare_args_;
};

// A user counter of the run ("items_per_second", "bytes_per_second"), 0 when it has none.
inline PeerReporter::Measure counter(std::string name) {
  return [name = std::move(name)](const benchmark::BenchmarkReporter::Run& r) {
    const auto it = r.counters.find(name);
    return it == r.counters.end() ? 0.0 : it->second.value;
  };
}

// The run's real time per iteration in its display unit.
inline double real_time(const benchmark::BenchmarkReporter::Run& r) { return r.GetAdjustedRealTime(); }

// The run's CPU time per iteration in its display unit: for single-threaded work on a shared
// machine, where the wall clock also counts the time other processes hold the core.
inline double cpu_time(const benchmark::BenchmarkReporter::Run& r) {
  return r.GetAdjustedCPUTime();
}

// CPU time of the whole process (every thread) in seconds.
inline double process_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The value under `name`, 0 when there is none.
inline double value_of(const PeerReporter::Values& values, const std::string& name) {
  const auto it = values.find(name);
  return it == values.end() ? 0.0 : it->second;
}

// Prints `ours` as a multiple of `peer`, with the goal, when both ran, and the pair's figures
// by real and (for a peer in our process) by processor time over its passes.
inline void print_ratio(const PeerReporter::Values& values, const std::string& ours,
                        const std::string& peer, const std::string& what, const char* goal,
                        Peer where = Peer::InProcess) {
  const double a = value_of(values, ours), b = value_of(values, peer);
  if (a > 0 && b > 0)
    std::printf("%-46s %.2fx the peer's CPU time (goal: %s) %s\n", what.c_str(), a / b, goal,
                pair_figures(ours, peer, where).c_str());
}

// Registers a whole-image benchmark: half a second of warm-up, at least a second of runs, real
// time in milliseconds, and the CPU time of the whole process (every thread, a peer's own pool
// included).
template <typename F>
void add_timed(const std::string& name, F f) {
  benchmark::RegisterBenchmark(name.c_str(), f)
      ->MeasureProcessCPUTime()
      ->MinWarmUpTime(0.5)
      ->MinTime(1.0)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
}

}  // namespace corvanthel_bench
