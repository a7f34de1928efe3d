// Saving and loading a 4096 × 4096 document of 12 8-bit RGBA layers of photo-like content to and
// from bundle bytes, in MB/s of pixel data, beside the limit of the design: zstd at the same
// level plus BLAKE3 over the same tile bytes on the same threads, the frames kept (a save keeps
// them for the next one) and the tiles decoded into memory of their own. A save is also compared
// with that limit handing back its frames in one buffer of new memory, as a save to bytes must.
// Loading one large blob is measured beside zstd decoding it in one pass into a buffer of the
// size known beforehand.
//
// Each is run three times, the runs of all of them interleaved at random, and the best run of
// each is compared: on a shared machine the others' work only ever slows a run down. The saves
// also print the least CPU time of the whole process, which the others' load changes far less.
#include <benchmark/benchmark.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <tbb/parallel_for.h>
#include <zstd.h>

#include "bundle_fixture.hpp"
#include "corvanthel_base/huge_pages.hpp"
#include "corvanthel_base/processors.hpp"
#include "corvanthel_format/format.hpp"
#include "corvanthel_format/native.hpp"
#include "corvanthel_format/store.hpp"
#include "corvanthel_format/zip.hpp"
#include "peer_reporter.hpp"

namespace store = corvanthel_format::store;

namespace {

constexpr int kSize = 4096;
// 805 MB of pixels: the fixture keeps them beside two bundles of them, and a load makes them
// again, within the 4 GB a benchmark may take (50 layers took 11 GB).
constexpr int kLayers = 12;
constexpr double kPixelBytes = double(kSize) * kSize * 4 * kLayers;

// Smooth gradients with a little noise per pixel, different for every layer.
corvanthel_raster::Surface photo_layer(int layer) {
  const corvanthel_color::PixelFormat f{corvanthel_color::ColorMode::Rgb,
                                        corvanthel_color::SampleType::U8, true};
  corvanthel_raster::Surface s(f);
  const int tiles = kSize / 256;
  std::vector<std::shared_ptr<corvanthel_raster::Tile>> made(tiles * tiles);
  tbb::parallel_for(0, tiles * tiles, [&](int t) {
    const int tx = t % tiles, ty = t / tiles;
    auto tile = std::make_shared<corvanthel_raster::Tile>(corvanthel_raster::kTilePixels * 4);
    std::uint32_t rng = static_cast<std::uint32_t>(t * 7919 + layer * 104729 + 1);
    for (int y = 0; y < 256; ++y) {
      for (int x = 0; x < 256; ++x) {
        rng = rng * 1664525u + 1013904223u;
        const int noise = static_cast<int>((rng >> 26) & 7) - 3;
        const int gx = tx * 256 + x, gy = ty * 256 + y;
        std::uint8_t* p = tile->data.data() + (y * 256 + x) * 4;
        p[0] = static_cast<std::uint8_t>(std::clamp((gx * 255) / kSize + noise, 0, 255));
        p[1] = static_cast<std::uint8_t>(std::clamp((gy * 255) / kSize + noise, 0, 255));
        p[2] = static_cast<std::uint8_t>(
            std::clamp(((gx + gy) / 32 + layer * 5) % 256 + noise, 0, 255));
        p[3] = 255;
      }
    }
    made[t] = std::move(tile);
  });
  for (int t = 0; t < tiles * tiles; ++t)
    s.set_tile(corvanthel_raster::TileCoord{t % tiles, t / tiles}, made[t]);
  return s;
}

struct Fixture {
  fixture::Doc doc;
  corvanthel_doc::Document document{"bench", kSize, kSize, corvanthel_color::ColorMode::Rgb,
                                    corvanthel_color::SampleType::U8};
  store::Bytes document_bundle;
  std::vector<store::SharedTile> tiles;
  store::Bytes bundle;
  std::vector<std::span<const std::uint8_t>> frames;  // the tiles' frames inside the bundle

  Fixture() {
    for (int l = 0; l < kLayers; ++l)
      doc.surfaces.emplace_back("layer " + std::to_string(l), photo_layer(l));
    tiles = fixture::tiles_of(doc);
    for (int l = 0; l < kLayers; ++l) {
      document.layers.emplace_back("layer " + std::to_string(l),
                                   corvanthel_doc::LayerContent::raster(doc.surfaces[l].second));
    }
    store::ZorvikWriter document_writer;
    document_bundle = corvanthel_format::save_to_bytes(document_writer, document)->first;
    store::ZorvikWriter writer;
    bundle = writer.save_zip_with(fixture::writer_for(doc), {}, tiles)->first;
    auto reader = corvanthel_format::zip::ZipReader::create(bundle);
    for (const auto& e : reader->entries()) {
      if (e.name.starts_with("tiles/"))
        frames.push_back(std::span(bundle).subspan(e.data_offset, e.compressed_size));
    }
    std::printf("bundle: %.1f MB for %.1f MB of pixels, %zu tiles, %zu threads\n",
                bundle.size() / 1e6, kPixelBytes / 1e6, tiles.size(),
                std::size_t{corvanthel_base::usable_processors()});
  }
};

Fixture& fx() {
  static Fixture f;
  return f;
}

// Runs body(i) for every tile on scoped workers like the writer's.
template <typename Body>
void on_workers(std::size_t n, std::size_t workers, Body body) {
  std::atomic<std::size_t> next{0};
  std::vector<std::jthread> threads;
  for (std::size_t w = 0; w < workers; ++w) {
    threads.emplace_back([&] {
      for (std::size_t i; (i = next.fetch_add(1)) < n;) body(i);
    });
  }
}

// The CPU seconds of the whole process (every thread) per iteration, beside the wall time: on
// a shared machine the wall time of many threads swings with the others' load, their work much
// less.
class CpuSeconds {
 public:
  explicit CpuSeconds(benchmark::State& state)
      : state_(state), start_(corvanthel_bench::process_cpu_seconds()) {}
  ~CpuSeconds() {
    state_.counters["cpu_s"] = (corvanthel_bench::process_cpu_seconds() - start_) /
                               static_cast<double>(std::max<benchmark::IterationCount>(
                                   state_.iterations(), 1));
  }
  CpuSeconds(const CpuSeconds&) = delete;
  CpuSeconds& operator=(const CpuSeconds&) = delete;

 private:
  benchmark::State& state_;
  double start_;
};

void set_rate(benchmark::State& state) {
  state.counters["MB/s"] =
      benchmark::Counter(kPixelBytes / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Save(benchmark::State& state) {
  auto& f = fx();
  const CpuSeconds cpu(state);
  for (auto _ : state) {
    store::ZorvikWriter writer;
    auto saved = writer.save_zip_with(fixture::writer_for(f.doc), {}, f.tiles);
    benchmark::DoNotOptimize(saved->first.data());
  }
  set_rate(state);
}

// The same layers as a document, through the conversion to manifest records and back.
void BM_SaveDocument(benchmark::State& state) {
  auto& f = fx();
  const CpuSeconds cpu(state);
  for (auto _ : state) {
    store::ZorvikWriter writer;
    auto saved = corvanthel_format::save_to_bytes(writer, f.document);
    if (!saved) state.SkipWithError("save failed");
    benchmark::DoNotOptimize(saved->first.data());
  }
  set_rate(state);
}

void BM_LoadDocument(benchmark::State& state) {
  auto& f = fx();
  for (auto _ : state) {
    auto loaded = corvanthel_format::load_document_from_bytes(f.document_bundle);
    if (!loaded) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(loaded->layers.size());
  }
  set_rate(state);
}

void BM_SaveLimit(benchmark::State& state) {
  auto& f = fx();
  const CpuSeconds cpu(state);
  for (auto _ : state) {
    std::vector<store::Bytes> frames(f.tiles.size());
    std::vector<std::size_t> sizes(f.tiles.size());
    on_workers(f.tiles.size(), corvanthel_base::usable_processors(), [&](std::size_t i) {
      const auto& data = f.tiles[i]->data;
      frames[i] = store::compress(data);
      sizes[i] = frames[i].size() + store::hash_bytes(data).size();
    });
    benchmark::DoNotOptimize(sizes.data());
  }
  set_rate(state);
}

// The least a save to bytes can do beyond that: the same frames kept, each also copied as it is
// made into one buffer of new memory at an offset claimed on the spot, as the bytes a save hands
// to its caller (who frees them) are new memory on every save. The buffer is taken as the
// archive is, on huge pages and without zero-filling, and faulted in by the workers' copies.
void BM_SaveLimitToBytes(benchmark::State& state) {
  auto& f = fx();
  std::size_t bound = 0;
  for (const auto& tile : f.tiles) bound += ZSTD_compressBound(tile->data.size());
  const CpuSeconds cpu(state);
  for (auto _ : state) {
    const auto out = std::make_unique_for_overwrite<std::uint8_t[]>(bound);
    corvanthel_base::advise_huge_pages(out.get(), bound);
    std::atomic<std::size_t> end{0};
    std::vector<store::Bytes> frames(f.tiles.size());
    std::vector<std::size_t> sizes(f.tiles.size());
    on_workers(f.tiles.size(), corvanthel_base::usable_processors(), [&](std::size_t i) {
      const auto& data = f.tiles[i]->data;
      frames[i] = store::compress(data);
      const std::size_t at = end.fetch_add(frames[i].size(), std::memory_order_relaxed);
      std::memcpy(out.get() + at, frames[i].data(), frames[i].size());
      sizes[i] = frames[i].size() + store::hash_bytes(data).size();
    });
    benchmark::DoNotOptimize(out.get());
    benchmark::DoNotOptimize(sizes.data());
  }
  set_rate(state);
}

void BM_Load(benchmark::State& state) {
  auto& f = fx();
  for (auto _ : state) {
    fixture::Converter conv;
    auto r =
        corvanthel_format::load_from_bytes_with(f.bundle, corvanthel_format::LoadOptions{}, conv);
    if (!r) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(conv.doc.surfaces.data());
  }
  set_rate(state);
}

// Decompression of every tile straight into a tile of its own and hashing of it, on the threads
// a load uses: the calling thread, or the TBB pool that decodes a load's tiles (the tiles' memory
// taken there first, as a load takes it).
void load_limit(benchmark::State& state, bool pool) {
  auto& f = fx();
  const std::size_t raw = corvanthel_raster::kTilePixels * 4;
  for (auto _ : state) {
    std::vector<std::size_t> sizes(f.frames.size());
    std::vector<corvanthel_raster::TileData> tiles(f.frames.size());
    const auto take = [&](std::size_t i) {
      tiles[i] = corvanthel_raster::TileData::for_overwrite(raw);
    };
    const auto one = [&](std::size_t i) {
      if (!store::decompress_into(f.frames[i], tiles[i], "t")) std::abort();
      sizes[i] = tiles[i].size() + store::hash_bytes(tiles[i]).size();
    };
    if (pool) {
      tbb::parallel_for(std::size_t{0}, f.frames.size(), take);
      tbb::parallel_for(std::size_t{0}, f.frames.size(), one);
    } else {
      for (std::size_t i = 0; i < f.frames.size(); ++i) take(i);
      for (std::size_t i = 0; i < f.frames.size(); ++i) one(i);
    }
    benchmark::DoNotOptimize(sizes.data());
  }
  set_rate(state);
}
void BM_LoadLimit1Thread(benchmark::State& state) { load_limit(state, false); }
void BM_LoadLimitPool(benchmark::State& state) { load_limit(state, true); }

// One blob of 256 MB of photo-like bytes (the tiles of four layers, one after another), the size
// of a large embedded source, in a bundle of its own.
struct BlobFixture {
  fixture::Doc doc;
  store::Bytes bundle;
  std::span<const std::uint8_t> frame;  // the blob's frame inside the bundle
  std::size_t size = 0;

  BlobFixture() {
    auto bytes = std::make_shared<store::Bytes>();
    for (int l = 0; l < 4; ++l) {
      const corvanthel_raster::Surface layer = photo_layer(l);
      for (const auto& [coord, tile] : layer.tiles()) {
        bytes->insert(bytes->end(), tile->data.data(), tile->data.data() + tile->data.size());
      }
    }
    size = bytes->size();
    doc.blobs.emplace_back("payload", std::move(bytes));
    store::ZorvikWriter writer;
    bundle = writer.save_zip_with(fixture::writer_for(doc), {}, {})->first;
    auto reader = corvanthel_format::zip::ZipReader::create(bundle);
    for (const auto& e : reader->entries()) {
      if (e.name.starts_with("blobs/"))
        frame = std::span(bundle).subspan(e.data_offset, e.compressed_size);
    }
  }
};

BlobFixture& blob_fx() {
  static BlobFixture f;
  return f;
}

void set_blob_rate(benchmark::State& state) {
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(blob_fx().size) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}

// The blob's output is new memory of 256 MB, whose page faults cost about as much as decoding
// it; memory that an earlier benchmark left free in the allocator's heap costs none. Which of
// the two a run gets depended on the benchmarks run before it, so each run of both blob
// benchmarks starts with the heap's free memory given back, and both take fresh memory alike.
void start_with_fresh_memory(benchmark::State& state) {
#if defined(__GLIBC__)
  state.PauseTiming();
  ::malloc_trim(0);
  state.ResumeTiming();
#else
  (void)state;
#endif
}

void BM_LoadBlob(benchmark::State& state) {
  auto& f = blob_fx();
  for (auto _ : state) {
    start_with_fresh_memory(state);
    fixture::Converter conv;
    auto r =
        corvanthel_format::load_from_bytes_with(f.bundle, corvanthel_format::LoadOptions{}, conv);
    if (!r) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(conv.doc.blobs.data());
  }
  set_blob_rate(state);
}

// zstd decoding the blob's frame into a buffer of the size known beforehand, and its hash. The
// buffer is taken as a load takes it, on huge pages.
void BM_LoadBlobLimit(benchmark::State& state) {
  auto& f = blob_fx();
  for (auto _ : state) {
    start_with_fresh_memory(state);
    store::Bytes out;
    corvanthel_base::resize_on_huge_pages(out, f.size);
    const std::size_t n = ZSTD_decompress(out.data(), out.size(), f.frame.data(), f.frame.size());
    if (ZSTD_isError(n) || n != f.size) std::abort();
    benchmark::DoNotOptimize(store::hash_bytes(out).size());
  }
  set_blob_rate(state);
}

constexpr int kRuns = 3;
// Real time in milliseconds, `kRuns` runs of one or of three iterations.
void runs_of_one(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(kRuns);
}
void runs_of_three(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(kRuns);
}
BENCHMARK(BM_Save)->Apply(runs_of_one);
BENCHMARK(BM_SaveDocument)->Apply(runs_of_one);
BENCHMARK(BM_LoadDocument)->Apply(runs_of_one);
BENCHMARK(BM_SaveLimit)->Apply(runs_of_one);
BENCHMARK(BM_SaveLimitToBytes)->Apply(runs_of_one);
BENCHMARK(BM_Load)->Apply(runs_of_one);
BENCHMARK(BM_LoadLimit1Thread)->Apply(runs_of_one);
BENCHMARK(BM_LoadLimitPool)->Apply(runs_of_one);
BENCHMARK(BM_LoadBlob)->Apply(runs_of_three);
BENCHMARK(BM_LoadBlobLimit)->Apply(runs_of_three);

// The console table, keeping the best rate of every benchmark's runs by name.
class BestRunReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration) continue;
      const auto it = r.counters.find("MB/s");
      if (it == r.counters.end()) continue;
      double& best = best_[r.run_name.function_name];
      best = std::max(best, it->second.value);
      if (const auto cpu = r.counters.find("cpu_s"); cpu != r.counters.end()) {
        double& least = cpu_[r.run_name.function_name];
        least = least == 0 ? cpu->second.value : std::min(least, cpu->second.value);
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto line = [&](const char* what, const char* ours, const char* limit) {
      const double a = corvanthel_bench::value_of(best_, ours);
      const double b = corvanthel_bench::value_of(best_, limit);
      if (a > 0 && b > 0) {
        std::printf("%-34s %9.0f MB/s, limit %9.0f MB/s: %.2fx of the limit's time", what, a, b,
                    b / a);
        const double ca = corvanthel_bench::value_of(cpu_, ours);
        const double cb = corvanthel_bench::value_of(cpu_, limit);
        if (ca > 0 && cb > 0) std::printf(", %.2fx of its CPU time", ca / cb);
        std::printf("\n");
      }
    };
    std::printf("best of %d runs each, %zu threads\n", kRuns,
                std::size_t{corvanthel_base::usable_processors()});
    line("save to bytes (workers)", "BM_Save", "BM_SaveLimit");
    line("document save (workers)", "BM_SaveDocument", "BM_SaveLimit");
    // The same, against the limit that also hands back its frames in new memory.
    line("save to bytes, limit to bytes", "BM_Save", "BM_SaveLimitToBytes");
    line("document save, limit to bytes", "BM_SaveDocument", "BM_SaveLimitToBytes");
    line("document load (pool)", "BM_LoadDocument", "BM_LoadLimitPool");
    // The stand-in converter of the tests asks for one tile after another: one thread.
    line("load from bytes (one thread)", "BM_Load", "BM_LoadLimit1Thread");
    line("blob load", "BM_LoadBlob", "BM_LoadBlobLimit");
  }

 private:
  corvanthel_bench::PeerReporter::Values best_;
  // The least CPU seconds of every benchmark's runs that count them.
  corvanthel_bench::PeerReporter::Values cpu_;
};

}  // namespace

int main(int argc, char** argv) {
  // The runs of all benchmarks interleaved, unless the command line says otherwise.
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave.data());
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  BestRunReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
