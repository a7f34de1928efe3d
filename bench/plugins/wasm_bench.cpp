// The WebAssembly interpreter against wasm-interp on compute modules: a 3 x 3 box blur of a
// 4 MP float block, a bitwise CRC-32 loop and a Mandelbrot loop. Ours compiles, instantiates and
// calls in the process; the peer runs `wasm-interp --run-all-exports` as a process, whose
// start-up (the empty module's run) is subtracted before the ratio is printed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "corvanthel_platform/wasm.hpp"
#include "peer_reporter.hpp"

namespace wasm = corvanthel_platform::wasm;

namespace {

std::string module_path(const char* stem) { return fmt::format("{}/{}.wasm", CORVANTHEL_BENCH_WASM, stem); }

// The file is read once, ahead of the loop, so disk time is not counted. Compiling, instantiating
// and calling all happen inside it, because the peer's process also does all three on each run.
void BM_ours(benchmark::State& state, const char* stem) {
  std::ifstream in(module_path(stem), std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  for (auto _ : state) {
    auto m = wasm::compile(bytes, {});
    if (!m) {
      state.SkipWithError(m.error().c_str());
      return;
    }
    wasm::Store store({});
    // Every iteration makes a new store, so the budget is set again each time. 2^50 is about
    // 1.1e15 units, meant to be far beyond what a module uses.
    store.set_fuel(std::uint64_t{1} << 50);
    if (!store.instantiate(*m).returned()) {
      state.SkipWithError("instantiation failed");
      return;
    }
    // Each module has to export a function named "run" that takes no arguments.
    const wasm::CallResult r = store.call((*m)->find_export("run")->index, {});
    if (!r.returned()) {
      state.SkipWithError(r.trap.c_str());
      return;
    }
    benchmark::DoNotOptimize(r.values);
  }
}

void BM_peer(benchmark::State& state, const char* stem) {
  // The single quotes keep a path with spaces as one shell word. Output goes to /dev/null so that
  // printing to a terminal adds no time.
  const std::string cmd = fmt::format("'{}' --run-all-exports '{}' > /dev/null", CORVANTHEL_WASM_INTERP, module_path(stem));
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("wasm-interp failed");
      return;
    }
  }
}

// The order here is the order of registration and of the table's rows. The empty module stays out
// of the list, since it is a correction and not a row of its own.
constexpr const char* kModules[] = {"box_blur", "crc32", "mandelbrot"};

}  // namespace

int main(int argc, char** argv) {
  for (const char* stem : kModules) {
    // The report builds the same "ours/" and "peer/" strings to find its numbers, so a change of
    // name has to be made in both places. Wall time is needed because the peer's work is done in a
    // child process, which this process's own CPU time leaves out.
    benchmark::RegisterBenchmark(fmt::format("ours/{}", stem).c_str(), BM_ours, stem)
        ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
    benchmark::RegisterBenchmark(fmt::format("peer/{}", stem).c_str(), BM_peer, stem)
        ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
  }
  // Averaged over five runs, because this one figure is subtracted from every peer time. It goes
  // through the same shell command, so the shell's start-up cancels out as well.
  benchmark::RegisterBenchmark("peer/empty", BM_peer, "empty")->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
  benchmark::Initialize(&argc, argv);
  corvanthel_bench::PeerReporter reporter(
      [](const benchmark::BenchmarkReporter::Run& r) { return r.GetAdjustedRealTime(); },
      [](const corvanthel_bench::PeerReporter::Values& v) {
        // A benchmark left out by --benchmark_filter has no entry and counts as 0. Without
        // "peer/empty", for instance, nothing is subtracted.
        const auto get = [&](const std::string& k) {
          auto it = v.find(k);
          return it == v.end() ? 0.0 : it->second;
        };
        const double start = get("peer/empty");
        std::printf("\nwasm-interp start-up %.1f ms, subtracted\n%-12s %10s %10s %8s\n", start, "module", "ours ms",
                    "peer ms", "ratio");
        for (const char* stem : kModules) {
          const double ours = get(fmt::format("ours/{}", stem));
          const double peer = get(fmt::format("peer/{}", stem)) - start;
          // Above 1 means ours is faster: a peer run of 530 ms with a start-up of 30 ms against
          // 250 ms for ours prints 2.00x. A missing time for ours prints 0.00x instead of dividing
          // by zero.
          std::printf("%-12s %10.1f %10.1f %7.2fx\n", stem, ours, peer, ours > 0 ? peer / ours : 0.0);
        }
      });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
