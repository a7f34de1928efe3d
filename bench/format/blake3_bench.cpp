// Our BLAKE3 against the b3sum program over one 1 GiB file, with the same thread count: one
// thread, and every processor. Both sides do the same work: the file is in the page cache, and
// each maps it read-only (b3sum maps files too) and hashes the mapping, so each run's time
// includes the page faults of the mapping; b3sum's also includes starting its process. The
// ratio in parentheses is ours over b3sum's time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tbb/global_control.h>

#include "corvanthel_base/processors.hpp"
#include "corvanthel_platform/blake3.hpp"
#include "peer_reporter.hpp"

namespace {

constexpr std::size_t kFileBytes = std::size_t{1} << 30;

const std::filesystem::path& file() {
  static const std::filesystem::path path = [] {
    auto p = std::filesystem::temp_directory_path() / ("blake3_bench_" + std::to_string(::getpid()) + ".bin");
    // Written in 2 MiB pieces at 2 MiB offsets, so that the page cache keeps the file in 2 MiB
    // folios and both sides' mappings fault it in 2 MiB entries; written in 1 MiB pieces, every
    // mapping pays 256 page-table entries a MiB to fault and to unmap, 25-40 ms a GiB that hide
    // the hashing.
    std::ofstream out(p, std::ios::binary);
    std::vector<std::uint8_t> block(std::size_t{2} << 20);
    std::uint64_t s = 88172645463325252ull;
    for (std::size_t written = 0; written < kFileBytes; written += block.size()) {
      for (auto& b : block) {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        b = static_cast<std::uint8_t>(s);
      }
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    }
    return p;
  }();
  return path;
}

// Reads back into the page cache the pages of the file that the kernel has dropped: on a machine
// short of memory, other work evicts parts of it between runs, and the side that maps them next
// would be timed reading them from disk. Called before every timed run of either side.
void keep_cached() {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const int fd = ::open(file().c_str(), O_RDONLY);
  void* map = ::mmap(nullptr, kFileBytes, PROT_READ, MAP_PRIVATE, fd, 0);
  std::vector<unsigned char> resident(kFileBytes / page);
  if (::mincore(map, kFileBytes, resident.data()) == 0) {
    std::vector<char> buf(std::size_t{2} << 20);
    for (std::size_t i = 0; i < resident.size();) {
      if (resident[i] & 1) {
        ++i;
        continue;
      }
      const std::size_t off = i * page;
      const std::size_t n = std::min(buf.size(), kFileBytes - off);
      if (::pread(fd, buf.data(), n, static_cast<off_t>(off)) <= 0) break;
      i += n / page;
    }
  }
  ::munmap(map, kFileBytes);
  ::close(fd);
}

std::string ours(std::size_t threads) {
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
  const int fd = ::open(file().c_str(), O_RDONLY);
  void* map = ::mmap(nullptr, kFileBytes, PROT_READ, MAP_PRIVATE, fd, 0);
  const std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(map), kFileBytes);
  const auto digest = threads == 1 ? corvanthel_platform::blake3::hash(bytes)
                                   : corvanthel_platform::blake3::hash_parallel(bytes);
  ::munmap(map, kFileBytes);
  ::close(fd);
  return corvanthel_platform::blake3::to_hex(digest);
}

std::string b3sum(std::size_t threads) {
  const std::string cmd = "b3sum --no-names --num-threads " + std::to_string(threads) + " '" + file().string() + "'";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[128];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  return out.substr(0, 64);
}

template <std::string (*F)(std::size_t)>
void run(benchmark::State& state, std::size_t threads) {
  const std::string expected = ours(1);
  for (auto _ : state) {
    keep_cached();
    const auto t0 = std::chrono::steady_clock::now();
    const std::string digest = F(threads);
    const auto t1 = std::chrono::steady_clock::now();
    if (digest != expected) state.SkipWithError("digests differ");
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  state.counters["MB/s"] = benchmark::Counter(kFileBytes / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["threads"] = static_cast<double>(threads);
}

std::size_t all() { return corvanthel_base::usable_processors(); }
void BM_OursOneThread(benchmark::State& state) { run<ours>(state, 1); }
void BM_B3sumOneThread(benchmark::State& state) { run<b3sum>(state, 1); }
void BM_OursAllThreads(benchmark::State& state) { run<ours>(state, all()); }
void BM_B3sumAllThreads(benchmark::State& state) { run<b3sum>(state, all()); }

BENCHMARK(BM_OursOneThread)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_B3sumOneThread)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OursAllThreads)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_B3sumAllThreads)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  // Repetitions of ours and b3sum's are run in a shuffled order unless the command line says
  // otherwise, so that both sides' medians come from the same minutes of a busy machine.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int args_count = static_cast<int>(args.size());
  benchmark::Initialize(&args_count, args.data());
  std::printf("kernel: %s\n", corvanthel_platform::blake3::kernel_name());
  corvanthel_bench::PeerReporter reporter(
      corvanthel_bench::counter("MB/s"), [](const corvanthel_bench::PeerReporter::Values& v) {
        for (const char* which : {"OneThread", "AllThreads"}) {
          const double a = corvanthel_bench::value_of(v, std::string("BM_Ours") + which);
          const double b = corvanthel_bench::value_of(v, std::string("BM_B3sum") + which);
          if (a > 0 && b > 0) {
            // b3sum runs as another program: its processor time is not our process's.
            std::printf("%s: ours %.0f MB/s, b3sum %.0f MB/s, ours/b3sum %.2f (time %.2f) %s\n",
                        which, a, b, a / b, b / a,
                        corvanthel_bench::pair_figures(std::string("BM_Ours") + which,
                                                       std::string("BM_B3sum") + which,
                                                       corvanthel_bench::Peer::OtherProgram)
                            .c_str());
          }
        }
      });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::filesystem::remove(file());
  return 0;
}
