// Bulk reads and writes of a 4096 × 4096 region of tiled surfaces, beside memcpy of the same
// bytes (the physical limit on this machine), and the memory that sparse and shared tiles cost.
#include <benchmark/benchmark.h>

#include <tbb/parallel_for.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "corvanthel_raster/surface.hpp"

namespace {

using corvanthel_raster::ColorMode;
using corvanthel_raster::PixelFormat;
using corvanthel_raster::Rect;
using corvanthel_raster::Rgba;
using corvanthel_raster::SampleType;
using corvanthel_raster::Surface;
using Rgba8 = std::array<std::uint8_t, 4>;

constexpr std::int32_t kSide = 4096;
const Rect kRegion{0, 0, kSide, kSide};
constexpr std::size_t kPixels = std::size_t(kSide) * kSide;

PixelFormat rgba_format(int sample) {
  return {ColorMode::Rgb, static_cast<SampleType>(sample), true};
}

const char* sample_name(int sample) { return sample == 0 ? "U8" : sample == 1 ? "U16" : "F32"; }

// A full 4096 × 4096 surface of varied pixels, built once per format.
const Surface& filled_surface(int sample) {
  static std::map<int, Surface> cache;
  auto it = cache.find(sample);
  if (it != cache.end()) return it->second;
  const PixelFormat f = rgba_format(sample);
  std::vector<std::uint8_t> bytes(kPixels * 4);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t((i * 2654435761u) >> 13);
  Surface s = Surface::from_interleaved(rgba_format(0), kRegion, bytes).convert(f);
  return cache.emplace(sample, std::move(s)).first->second;
}

// Seconds per memcpy of `bytes` bytes between two buffers, best of a few runs.
double memcpy_seconds(std::size_t bytes) {
  static std::map<std::size_t, double> cache;
  if (auto it = cache.find(bytes); it != cache.end()) return it->second;
  std::vector<std::uint8_t> a(bytes, 1), b(bytes, 2);
  double best = 1e9;
  for (int run = 0; run < 5; ++run) {
    const auto t0 = std::chrono::steady_clock::now();
    std::memcpy(b.data(), a.data(), bytes);
    benchmark::ClobberMemory();
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
  }
  cache[bytes] = best;
  return best;
}

// Reports bytes moved, and how many times slower than memcpy of the same bytes the run was.
void report(benchmark::State& state, std::size_t bytes, double seconds) {
  state.SetBytesProcessed(std::int64_t(bytes) * std::int64_t(state.iterations()));
  const double per_iter = seconds / double(state.iterations());
  state.counters["memcpy_GBps"] = double(bytes) / memcpy_seconds(bytes) / 1e9;
  state.counters["x_memcpy"] = per_iter / memcpy_seconds(bytes);
}

template <class Fn>
double timed(benchmark::State& state, Fn&& fn) {
  double total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    const auto t1 = std::chrono::steady_clock::now();
    total += std::chrono::duration<double>(t1 - t0).count();
  }
  return total;
}

void BM_Memcpy(benchmark::State& state) {
  const std::size_t bytes = std::size_t(state.range(0));
  std::vector<std::uint8_t> a(bytes, 1), b(bytes, 2);
  const double s = timed(state, [&] {
    std::memcpy(b.data(), a.data(), bytes);
    benchmark::ClobberMemory();
  });
  report(state, bytes, s);
}
BENCHMARK(BM_Memcpy)->Arg(kPixels * 4)->Arg(kPixels * 16)->UseRealTime()->Unit(benchmark::kMillisecond);

// memcpy into newly allocated memory, as a new surface's tiles are: the limit for writes that
// allocate, including the system's cost of handing out fresh pages.
void BM_MemcpyToNewMemory(benchmark::State& state) {
  const std::size_t bytes = std::size_t(state.range(0));
  std::vector<std::uint8_t> a(bytes, 1);
  const double s = timed(state, [&] {
    std::vector<std::unique_ptr<std::uint8_t[]>> blocks;
    const std::size_t block = 256 * 1024;
    for (std::size_t off = 0; off < bytes; off += block) {
      blocks.emplace_back(new std::uint8_t[block]);
      std::memcpy(blocks.back().get(), a.data() + off, std::min(block, bytes - off));
    }
    benchmark::ClobberMemory();
  });
  report(state, bytes, s);
}
BENCHMARK(BM_MemcpyToNewMemory)->Arg(kPixels * 4)->UseRealTime()->Unit(benchmark::kMillisecond);

// Reading the stored bytes of a 4096 × 4096 RGBA surface of 16-bit or float samples once, and
// nothing else: the least time any single-threaded reader of it needs, beside memcpy of the
// 8-bit RGBA output (arg: sample type).
void BM_ReadSourceOnly(benchmark::State& state) {
  const std::size_t bytes = kPixels * 4 * (state.range(0) == 1 ? 2 : 4);
  std::vector<std::uint64_t> a(bytes / 8, 3);
  const double t = timed(state, [&] {
    std::uint64_t acc[4] = {0, 0, 0, 0};
    for (std::size_t i = 0; i < a.size(); i += 4)
      for (std::size_t k = 0; k < 4; ++k) acc[k] ^= a[i + k];
    benchmark::DoNotOptimize(acc);
  });
  state.SetLabel(sample_name(int(state.range(0))));
  report(state, kPixels * 4, t);
}
BENCHMARK(BM_ReadSourceOnly)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

#if defined(__linux__) && defined(MADV_HUGEPAGE)
// memcpy into fresh memory backed by huge pages, as the tiles a large write creates are: the
// least time any writer into new memory needs, the system's zeroing of the pages included.
void BM_MemcpyToNewHugePages(benchmark::State& state) {
  const std::size_t bytes = std::size_t(state.range(0));
  const std::size_t huge = std::size_t(2) << 20;
  std::vector<std::uint8_t> a(bytes, 1);
  const double s = timed(state, [&] {
    void* m = mmap(nullptr, bytes + huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return;
    auto* p = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(m) + huge - 1) / huge * huge);
    madvise(p, bytes, MADV_HUGEPAGE);
    std::memcpy(p, a.data(), bytes);
    benchmark::ClobberMemory();
    munmap(m, bytes + huge);
  });
  report(state, bytes, s);
}
BENCHMARK(BM_MemcpyToNewHugePages)->Arg(kPixels * 4)->Arg(kPixels * 16)->UseRealTime()->Unit(benchmark::kMillisecond);
#endif

void BM_ReadRgba8(benchmark::State& state) {
  const Surface& s = filled_surface(int(state.range(0)));
  std::vector<Rgba8> out(kPixels);
  const double t = timed(state, [&] {
    s.read_rgba8_into(kRegion, out);
    benchmark::DoNotOptimize(out.data());
  });
  state.SetLabel(sample_name(int(state.range(0))));
  report(state, kPixels * 4, t);
}
BENCHMARK(BM_ReadRgba8)->DenseRange(0, 2)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ReadRgbaFloat(benchmark::State& state) {
  const Surface& s = filled_surface(int(state.range(0)));
  std::vector<Rgba> out(kPixels);
  const double t = timed(state, [&] {
    s.read_rgba_with(kRegion, out, &corvanthel_raster::to_rgba);
    benchmark::DoNotOptimize(out.data());
  });
  state.SetLabel(sample_name(int(state.range(0))));
  report(state, kPixels * 16, t);
}
BENCHMARK(BM_ReadRgbaFloat)->DenseRange(0, 2)->UseRealTime()->Unit(benchmark::kMillisecond);

// Writing RGBA floats (the working values of an RGB + alpha surface): arg 1 = 0 overwrites the
// tiles of a surface that holds them alone, 1 writes into a new surface (tile allocation
// included).
void BM_WriteRgbaFloat(benchmark::State& state) {
  const int sample = int(state.range(0));
  const bool fresh = state.range(1) != 0;
  std::vector<float> values(kPixels * 4);
  filled_surface(sample).read_region_into(kRegion, values);
  Surface target(rgba_format(sample));
  target.write_region(kRegion, values);
  const double t = timed(state, [&] {
    if (fresh) {
      Surface s(rgba_format(sample));
      s.write_region(kRegion, values);
      benchmark::DoNotOptimize(s.tiles().size());
    } else {
      target.write_region(kRegion, values);
      benchmark::DoNotOptimize(target.tiles().size());
    }
  });
  state.SetLabel(std::string(sample_name(sample)) + (fresh ? " new surface" : " overwrite"));
  report(state, kPixels * 16, t);
}
BENCHMARK(BM_WriteRgbaFloat)->ArgsProduct({{0, 1, 2}, {0, 1}})->UseRealTime()->Unit(benchmark::kMillisecond);

// Writing 8-bit RGBA: stored unchanged into an 8-bit surface (arg 1 as above); for wider
// samples, stored into a new 8-bit surface and converted.
void BM_WriteRgba8(benchmark::State& state) {
  const int sample = int(state.range(0));
  const bool fresh = state.range(1) != 0;
  std::vector<Rgba8> px(kPixels);
  filled_surface(0).read_rgba8_into(kRegion, px);
  const std::span<const std::uint8_t> bytes(px.front().data(), kPixels * 4);
  Surface target = Surface::from_interleaved(rgba_format(0), kRegion, bytes);
  const double t = timed(state, [&] {
    if (sample == 0 && !fresh) {
      target.write_interleaved(kRegion, bytes);
      benchmark::DoNotOptimize(target.tiles().size());
      return;
    }
    Surface s = Surface::from_interleaved(rgba_format(0), kRegion, bytes);
    if (sample != 0) s = s.convert(rgba_format(sample));
    benchmark::DoNotOptimize(s.tiles().size());
  });
  state.SetLabel(std::string(sample_name(sample)) + (fresh ? " new surface" : " overwrite"));
  report(state, kPixels * 4, t);
}
BENCHMARK(BM_WriteRgba8)->Args({0, 0})->Args({0, 1})->Args({1, 1})->Args({2, 1})->UseRealTime()->Unit(benchmark::kMillisecond);

// Band-parallel 8-bit read on the shared pool, one band of tile rows per task.
void BM_ReadRgba8Parallel(benchmark::State& state) {
  const Surface& s = filled_surface(int(state.range(0)));
  std::vector<Rgba8> out(kPixels);
  const double t = timed(state, [&] {
    tbb::parallel_for(0, kSide / 256, [&](int band) {
      const Rect r{0, band * 256, kSide, band * 256 + 256};
      s.read_rgba8_into(r, std::span<Rgba8>(out).subspan(std::size_t(band) * 256 * kSide,
                                                        std::size_t(256) * kSide));
    });
    benchmark::DoNotOptimize(out.data());
  });
  state.SetLabel(sample_name(int(state.range(0))));
  report(state, kPixels * 4, t);
}
BENCHMARK(BM_ReadRgba8Parallel)->DenseRange(0, 2)->UseRealTime()->Unit(benchmark::kMillisecond);

// Band-parallel float read on the shared pool, as above.
void BM_ReadRgbaFloatParallel(benchmark::State& state) {
  const Surface& s = filled_surface(int(state.range(0)));
  std::vector<Rgba> out(kPixels);
  const double t = timed(state, [&] {
    tbb::parallel_for(0, kSide / 256, [&](int band) {
      const Rect r{0, band * 256, kSide, band * 256 + 256};
      s.read_rgba_with(
          r,
          std::span<Rgba>(out).subspan(std::size_t(band) * 256 * kSide, std::size_t(256) * kSide),
          &corvanthel_raster::to_rgba);
    });
    benchmark::DoNotOptimize(out.data());
  });
  state.SetLabel(sample_name(int(state.range(0))));
  report(state, kPixels * 16, t);
}
BENCHMARK(BM_ReadRgbaFloatParallel)->DenseRange(0, 2)->UseRealTime()->Unit(benchmark::kMillisecond);

std::size_t distinct_tile_bytes(const std::vector<const Surface*>& surfaces) {
  std::set<const corvanthel_raster::Tile*> seen;
  std::size_t bytes = 0;
  for (const Surface* s : surfaces)
    for (const auto& [c, t] : s->tiles())
      if (seen.insert(t.get()).second) bytes += t->data.size();
  return bytes;
}

// Pixel memory of sparse and shared surfaces, in bytes.
void BM_Memory(benchmark::State& state) {
  const PixelFormat f = rgba_format(0);
  std::size_t huge_bytes = 0, base_bytes = 0, copy_extra = 0, after_write_extra = 0, copied_tiles = 0;
  for (auto _ : state) {
    Surface huge(f);  // 100,000 × 100,000 pixels, one written
    huge.write_pixel(54'321, 98'765, std::vector<float>{1, 0, 0, 1});
    huge_bytes = distinct_tile_bytes({&huge});

    Surface a(f);
    a.fill_rect(Rect{0, 0, 40 * 256, 25 * 256}, std::vector<float>{0.1f, 0.2f, 0.3f, 1});
    base_bytes = distinct_tile_bytes({&a});
    Surface b = a;
    copy_extra = distinct_tile_bytes({&a, &b}) - base_bytes;
    b.write_pixel(5000, 3000, std::vector<float>{1, 1, 1, 1});
    after_write_extra = distinct_tile_bytes({&a, &b}) - base_bytes;
    copied_tiles = 0;
    for (const auto& [c, t] : b.tiles()) copied_tiles += t != a.tiles().at(c);
  }
  state.counters["huge_surface_bytes"] = double(huge_bytes);
  state.counters["tiles1000_bytes"] = double(base_bytes);
  state.counters["copy_extra_bytes"] = double(copy_extra);
  state.counters["write1px_extra_bytes"] = double(after_write_extra);
  state.counters["tiles_copied"] = double(copied_tiles);
}
BENCHMARK(BM_Memory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
