// A benchmark row's page faults, processor time and context switches per run, from the process's
// resource usage: where a row's time swings from run to run, these tell faulting in fresh pages,
// time in the kernel and waiting on other threads apart.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>

namespace corvanthel_bench {

// The process's page faults, processor time and context switches so far.
struct Usage {
  double faults = 0, user_ms = 0, system_ms = 0, waits = 0, preempted = 0;

  static Usage now() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    const auto ms = [](const timeval& t) {
      return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3;
    };
    return {double(u.ru_minflt), ms(u.ru_utime), ms(u.ru_stime), double(u.ru_nvcsw),
            double(u.ru_nivcsw)};
  }
};

// Sets the row's counters to the faults, processor time and context switches (given up waiting,
// and taken away by the scheduler) of one run since it was made. The processor time is the whole
// process's, every thread's (a peer library's own pool included), where the benchmark's CPU
// column counts the calling thread's alone; the peer reporter compares pairs of rows by it. Made
// just before the timed loop, it counts what the loop does, paused parts included.
class UsageCounters {
 public:
  explicit UsageCounters(benchmark::State& state) : state_(state) {}
  UsageCounters(const UsageCounters&) = delete;
  UsageCounters& operator=(const UsageCounters&) = delete;
  ~UsageCounters() {
    const Usage end = Usage::now();
    const double runs = double(std::max<benchmark::IterationCount>(1, state_.iterations()));
    state_.counters["faults"] = (end.faults - start_.faults) / runs;
    state_.counters["user_ms"] = (end.user_ms - start_.user_ms) / runs;
    state_.counters["system_ms"] = (end.system_ms - start_.system_ms) / runs;
    state_.counters["waits"] = (end.waits - start_.waits) / runs;
    state_.counters["preempted"] = (end.preempted - start_.preempted) / runs;
  }

 private:
  benchmark::State& state_;
  Usage start_ = Usage::now();
};

}  // namespace corvanthel_bench
