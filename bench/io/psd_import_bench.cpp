// PSD import, in one run: a 4096 x 4096 8-bit RGBA file with a full background and 100
// photo-like 1024 x 1024 layers, stored with RLE and with ZIP with prediction, opened into a
// document with every layer decoded; beside `decode_planes` of the same channels on the same
// threads (this design's limit; goal: within 1.3x), the same decoding into planes kept to the
// end of the run (the limit with its output in memory), ImageMagick (`convert file.psd null:`) and
// psd-tools (`PSDImage.open` and every layer's pixels) (goal: faster than both). The import and
// `decode_planes` also run on 1 and on 8 threads of the pool beside each other, each row with the
// page faults and the processor time in the system and in the program that one run takes, and the
// import with the huge pages its document holds: what the import pays for memory the system must
// clear, next to the limit's work in the cache.
#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "corvanthel_io/io.hpp"
#include "corvanthel_io/pixels.hpp"
#include "corvanthel_psd/decode_into.hpp"
#include "peer_reporter.hpp"
#include "psd_fixture.hpp"
#include "usage_counters.hpp"

namespace {

using namespace corvanthel_bench::psd_fixture;
using Fixture = LayeredFile;
using corvanthel_bench::UsageCounters;

const Fixture& fixture(bool zip) {
  static const Fixture rle =
      make_layered_file(psd::Compression::Rle, "corvanthel_psd_import_rle.psd");
  static const Fixture zipped =
      make_layered_file(psd::Compression::ZipPredicted, "corvanthel_psd_import_zip.psd");
  return zip ? zipped : rle;
}

// Runs `f` on at most `threads` threads of the pool, or on all of them when `threads` is 0.
template <typename F>
void on_threads(int threads, const F& f) {
  if (threads == 0) return f();
  tbb::task_arena arena(threads);
  arena.execute(f);
}

// The process's memory in transparent huge pages, in MiB (0 where the system does not tell).
double huge_page_mib() {
  std::ifstream in("/proc/self/smaps_rollup");
  const std::string key = "AnonHugePages:";
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(key)) return std::stod(line.substr(key.size())) / 1024.0;
  return 0;
}

void BM_Import(benchmark::State& state, bool zip, int threads) {
  const auto& f = fixture(zip);
  on_threads(threads, [&] {
    {
      const double before = huge_page_mib();
      const auto r = corvanthel_io::import_with("bench.psd", f.bytes, {});
      state.counters["huge_MiB"] = huge_page_mib() - before;
    }
    const UsageCounters usage(state);
    for (auto _ : state) {
      auto r = corvanthel_io::import_with("bench.psd", f.bytes, {});
      if (!r || r->document.layers.size() != kLayers + 1) state.SkipWithError("the import failed");
      benchmark::DoNotOptimize(r);
    }
  });
}

// Letting go of an imported document, which every import of the benchmark above also times: its
// tiles go back to the tile memory, its surfaces' maps and its layers are freed.
void BM_ReleaseDocument(benchmark::State& state) {
  const auto& f = fixture(false);
  for (auto _ : state) {
    std::optional r{corvanthel_io::import_with("bench.psd", f.bytes, {})};
    if (!*r) {
      state.SkipWithError("the import failed");
      break;
    }
    const auto t0 = std::chrono::steady_clock::now();
    r.reset();
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
}

using Planes = std::array<std::optional<corvanthel_psd::Result<corvanthel_psd::Bytes>>, 4>;

// The record's four channels, decoded in parallel.
Planes decode_layer(const corvanthel_psd::LayerRecord& record) {
  const std::array<std::int16_t, 4> ids = {0, 1, 2, -1};
  Planes planes;
  tbb::parallel_for(std::size_t(0), ids.size(), [&](std::size_t c) {
    planes[c].emplace(record.decode_channel(ids[c], 8, false));
  });
  return planes;
}

// Every layer's channels decoded as the import decodes them (the layers, and the channels of
// each, in parallel on the same thread pool), and no more.
void BM_DecodePlanes(benchmark::State& state, bool zip, int threads) {
  const auto& f = fixture(zip);
  const auto& records = f.model.layer_info->records;
  on_threads(threads, [&] {
    const UsageCounters usage(state);
    for (auto _ : state) {
      tbb::parallel_for(std::size_t(0), records.size(), [&](std::size_t r) {
        const auto planes = decode_layer(records[r]);
        benchmark::DoNotOptimize(planes);
      });
    }
  });
}

// The same decoding into planes made once before the run and kept to its end, one for each
// channel of each layer: no plane is allocated or cleared in the loop, and the decoded bytes stay
// in memory, as an import's result must, instead of being freed and overwritten in the cache by
// the next layer's. For judging the limit, not a goal.
void BM_DecodeKept(benchmark::State& state, bool zip) {
  const auto& f = fixture(zip);
  const auto& records = f.model.layer_info->records;
  const std::array<std::int16_t, 4> ids = {0, 1, 2, -1};
  std::vector<std::array<corvanthel_psd::Bytes, 4>> kept(records.size());
  for (std::size_t r = 0; r < records.size(); ++r)
    for (std::size_t c = 0; c < ids.size(); ++c)
      (void)corvanthel_psd::decode_channel_into(records[r], ids[c], 8, false, kept[r][c]);
  for (auto _ : state) {
    tbb::parallel_for(std::size_t(0), records.size(), [&](std::size_t r) {
      tbb::parallel_for(std::size_t(0), ids.size(), [&](std::size_t c) {
        auto plane = corvanthel_psd::decode_channel_into(records[r], ids[c], 8, false, kept[r][c]);
        benchmark::DoNotOptimize(plane);
      });
    });
    benchmark::ClobberMemory();
  }
}

// The same decoding with each layer's channels then joined into interleaved pixel memory of the
// layer's size that stays for the whole import, as any reader of the format must end with: the
// limit's work plus the join the format asks for, with the import's own join.
void BM_DecodeJoin(benchmark::State& state, bool zip) {
  const auto& f = fixture(zip);
  const auto& records = f.model.layer_info->records;
  std::vector<std::vector<std::uint8_t>> pixels(records.size());
  for (std::size_t r = 0; r < records.size(); ++r) {
    const auto& rect = records[r].rect;
    pixels[r].assign(std::size_t(rect.right - rect.left) * std::size_t(rect.bottom - rect.top) * 4,
                     0);
  }
  for (auto _ : state) {
    tbb::parallel_for(std::size_t(0), records.size(), [&](std::size_t r) {
      const auto planes = decode_layer(records[r]);
      std::array<corvanthel_io::pixels::Plane, 4> spans;
      for (std::size_t c = 0; c < 4; ++c) spans[c].emplace(**planes[c]);
      const std::array<std::vector<std::uint8_t>, 4> fallbacks = {
          std::vector<std::uint8_t>{0}, {0}, {0}, {255}};
      const std::vector<bool> invert(4, false);
      const std::size_t n = pixels[r].size() / 4;
      tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 1 << 16), [&](const auto& range) {
        corvanthel_io::pixels::interleave_into(
            std::span<std::uint8_t>(pixels[r]).subspan(range.begin() * 4, range.size() * 4), spans,
            fallbacks, range.begin(), range.size(), corvanthel_color::SampleType::U8, invert);
      });
      benchmark::DoNotOptimize(pixels[r].data());
    });
  }
}

void BM_ImageMagick(benchmark::State& state, bool zip) {
  const std::string cmd = "/bin/bash -c 'TIMEFORMAT=%R; { time convert \"" +
                          fixture(zip).path.string() + "\" null: > /dev/null 2>&1; } 2>&1'";
  for (auto _ : state) {
    const double s = timed_command(cmd);
    if (s <= 0) {
      state.SkipWithError("ImageMagick did not run");
      break;
    }
    state.SetIterationTime(s);
  }
}

void BM_PsdTools(benchmark::State& state, bool zip) {
  const std::string cmd =
      "/usr/bin/python3 -c \"import sys,time\nfrom psd_tools import "
      "PSDImage\nt=time.perf_counter()\n"
      "p=PSDImage.open(sys.argv[1])\nfor l in p.descendants(): "
      "l.numpy()\nprint(time.perf_counter()-t)\" '" +
      fixture(zip).path.string() + "' 2>/dev/null";
  for (auto _ : state) {
    const double s = timed_command(cmd);
    if (s <= 0) {
      state.SkipWithError("python3-psd-tools did not run");
      break;
    }
    state.SetIterationTime(s);
  }
}

// The pool's threads the import and `decode_planes` run on: all of them, one and eight.
constexpr std::array kThreads = {0, 1, 8};

std::string threads_suffix(int threads) {
  return threads == 0 ? "" : "/threads:" + std::to_string(threads);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (const bool zip : {false, true}) {
    const std::string kind = zip ? "Zip" : "Rle";
    std::printf("%s file: %zu bytes\n", kind.c_str(), fixture(zip).bytes.size());
    for (const int threads : kThreads) {
      benchmark::RegisterBenchmark(("BM_Import" + kind + threads_suffix(threads)).c_str(),
                                   BM_Import, zip, threads)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      benchmark::RegisterBenchmark(("BM_DecodePlanes" + kind + threads_suffix(threads)).c_str(),
                                   BM_DecodePlanes, zip, threads)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
    benchmark::RegisterBenchmark(("BM_DecodeKept" + kind).c_str(), BM_DecodeKept, zip)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("BM_DecodeJoin" + kind).c_str(), BM_DecodeJoin, zip)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("BM_ImageMagick" + kind).c_str(), BM_ImageMagick, zip)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark(("BM_PsdTools" + kind).c_str(), BM_PsdTools, zip)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  }
  benchmark::RegisterBenchmark("BM_ReleaseDocument", BM_ReleaseDocument)
      ->UseManualTime()
      ->Unit(benchmark::kMicrosecond);
  corvanthel_bench::PeerReporter reporter(
      corvanthel_bench::real_time, [](const corvanthel_bench::PeerReporter::Values& v) {
        for (const std::string kind : {"Rle", "Zip"}) {
          for (const int threads : kThreads) {
            if (threads == 0) continue;
            const std::string name = kind + threads_suffix(threads);
            const double ours = corvanthel_bench::value_of(v, "BM_Import" + name);
            const double limit = corvanthel_bench::value_of(v, "BM_DecodePlanes" + name);
            if (ours > 0 && limit > 0)
              std::printf("%s: import / decode_planes %.2fx (goal: within 1.3x)\n", name.c_str(),
                          ours / limit);
          }
          const double ours = corvanthel_bench::value_of(v, "BM_Import" + kind);
          const double limit = corvanthel_bench::value_of(v, "BM_DecodePlanes" + kind);
          const double kept = corvanthel_bench::value_of(v, "BM_DecodeKept" + kind);
          const double join = corvanthel_bench::value_of(v, "BM_DecodeJoin" + kind);
          const double magick = corvanthel_bench::value_of(v, "BM_ImageMagick" + kind);
          const double tools = corvanthel_bench::value_of(v, "BM_PsdTools" + kind);
          if (ours > 0 && limit > 0)
            std::printf("%s: import / decode_planes %.2fx (goal: within 1.3x)\n", kind.c_str(),
                        ours / limit);
          if (ours > 0 && kept > 0)
            std::printf("%s: import / decode_planes into planes kept to the end %.2fx\n",
                        kind.c_str(), ours / kept);
          if (ours > 0 && join > 0)
            std::printf("%s: import / decode_planes and the join into pixel memory %.2fx\n",
                        kind.c_str(), ours / join);
          if (ours > 0 && magick > 0)
            std::printf("%s: ImageMagick takes %.2fx our time (goal: above 1x)\n", kind.c_str(),
                        magick / ours);
          if (ours > 0 && tools > 0)
            std::printf("%s: psd-tools takes %.2fx our time (goal: above 1x)\n", kind.c_str(),
                        tools / ours);
        }
      });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (const bool zip : {false, true}) std::filesystem::remove(fixture(zip).path);
  return 0;
}
