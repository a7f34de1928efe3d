// The preset store over a folder held in memory: opening a store of 4,000 brush presets in 80
// groups with 2,000 distinct tips on 8 threads against 1; decoding its tip blobs one by one
// against zlib's `uncompress` of the same streams; and the sync after renaming one preset
// (one group file, no blob) against the first full sync of the same list.
//
// The tips are 256 × 256 by default, so that the decoded store fits a shared machine;
// CORVANTHEL_BENCH_TIP_SIDE=1024 gives the full-size store (about 4 GiB decoded). The presets
// over one tip share its samples, as the opened store's do, and the folder is held once: the
// openings and the decoding read it in place.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <zlib.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "../common/peer_reporter.hpp"
#include "corvanthel_paint/tile.hpp"
#include "preset_store/store.hpp"

namespace {

namespace brush = corvanthel_paint::brush;
namespace store = corvanthel_engine::preset_store;

using Files = std::map<std::string, std::vector<std::uint8_t>, std::less<>>;

constexpr std::size_t kPresets = 4000;
constexpr std::size_t kGroups = 80;
constexpr std::size_t kTips = 2000;
constexpr std::size_t kHeader = 15;  // "ZVTIP1", the depth, the width and the height

// A folder in memory; reads share the files, writes go to a copy of its own.
class MemoryBackend final : public store::PresetBackend {
 public:
  explicit MemoryBackend(std::shared_ptr<Files> files) : files_(std::move(files)) {}
  store::Outcome<std::vector<store::ListEntry>> list() override {
    std::vector<store::ListEntry> out;
    for (const auto& [name, bytes] : *files_) out.push_back({name, bytes.size()});
    return out;
  }
  store::Outcome<std::vector<std::uint8_t>> read(std::string_view name,
                                                 std::uint64_t limit) override {
    const auto at = files_->find(name);
    if (at == files_->end()) return std::unexpected(fmt::format("`{}`: not found", name));
    if (at->second.size() > limit) return std::unexpected(fmt::format("`{}`: too large", name));
    return at->second;
  }
  store::Outcome<void> write(std::string_view name, std::span<const std::uint8_t> bytes) override {
    (*files_)[std::string(name)].assign(bytes.begin(), bytes.end());
    return {};
  }
  store::Outcome<void> remove(std::string_view name) override {
    if (const auto at = files_->find(name); at != files_->end()) files_->erase(at);
    return {};
  }

 private:
  std::shared_ptr<Files> files_;
};

std::uint32_t tip_side() {
  const char* side = std::getenv("CORVANTHEL_BENCH_TIP_SIDE");
  const long value = side ? std::strtol(side, nullptr, 10) : 0;
  return value >= 16 && value <= 4096 ? static_cast<std::uint32_t>(value) : 256;
}

// A soft round tip with a grain of its own, eight bits deep like most painted tips.
brush::GrayTile tip(std::uint32_t side, std::uint32_t seed) {
  std::vector<std::uint16_t> samples(std::size_t{side} * side);
  const float c = 0.5f * static_cast<float>(side);
  std::uint32_t state = seed * 2654435761u + 1;
  for (std::uint32_t y = 0; y < side; ++y)
    for (std::uint32_t x = 0; x < side; ++x) {
      state = state * 1664525u + 1013904223u;
      const float dx = (static_cast<float>(x) - c) / c, dy = (static_cast<float>(y) - c) / c;
      const float fall = std::max(0.0f, 1.0f - (dx * dx + dy * dy));
      const int v = static_cast<int>(fall * 230.0f) + static_cast<int>((state >> 28) & 15u);
      samples[std::size_t{y} * side + x] = static_cast<std::uint16_t>(257 * std::min(v, 255));
    }
  return brush::GrayTile{side, side, std::move(samples)};
}

std::vector<brush::BrushPreset> preset_list() {
  const std::uint32_t side = tip_side();
  std::vector<brush::GrayTile> tips;
  tips.reserve(kTips);
  for (std::uint32_t i = 0; i < kTips; ++i) tips.push_back(tip(side, i));
  std::vector<brush::BrushPreset> out;
  out.reserve(kPresets);
  for (std::size_t i = 0; i < kPresets; ++i) {
    brush::BrushSettings settings;
    settings.size = static_cast<float>(5 + i % 200);
    settings.tip = tips[i % kTips];
    out.push_back(brush::BrushPreset{fmt::format("Brush {:04}", i),
                                     fmt::format("Group {:02}", i * kGroups / kPresets),
                                     std::move(settings), false});
  }
  return out;
}

// The list the syncs write, made when a sync first runs: the openings need only the folder.
const std::vector<brush::BrushPreset>& presets() {
  static const std::vector<brush::BrushPreset> list = preset_list();
  return list;
}

// The folder a full sync of the preset list writes, made before the first opening or decoding
// runs (the syncs need none); an opening never writes to it.
const std::shared_ptr<Files>& folder() {
  static const std::shared_ptr<Files> files = [] {
    auto written = std::make_shared<Files>();
    store::PresetStore s;
    s.backend = std::make_unique<MemoryBackend>(written);
    s.sync(preset_list());
    if (!s.messages.empty()) std::fprintf(stderr, "sync: %s\n", s.messages.front().c_str());
    return written;
  }();
  return files;
}

void open_with(benchmark::State& state, int threads) {
  const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
  const std::shared_ptr<Files>& files = folder();
  for (auto _ : state) {
    store::Opened opened = store::open(std::make_unique<MemoryBackend>(files));
    if (opened.presets.size() != kPresets || !opened.messages.empty()) {
      state.SkipWithError("the store did not open whole");
      return;
    }
    benchmark::DoNotOptimize(opened.presets.data());
    // Freeing the opened store (thousands of tip images) is no part of opening it.
    state.PauseTiming();
    { const store::Opened dropped = std::move(opened); }
    state.ResumeTiming();
  }
}

// The folder's tip blobs, read where they are.
std::vector<std::span<const std::uint8_t>> blobs() {
  std::vector<std::span<const std::uint8_t>> out;
  for (const auto& [name, bytes] : *folder())
    if (name.starts_with("tips/")) out.emplace_back(bytes);
  return out;
}

void decode_tips(benchmark::State& state) {
  const auto all = blobs();
  for (auto _ : state)
    for (const auto& blob : all) {
      auto decoded = corvanthel_paint::tile::decode_tip(blob);
      if (!decoded) {
        state.SkipWithError("a blob did not decode");
        return;
      }
      benchmark::DoNotOptimize(decoded->samples.data());
    }
}

std::uint32_t u32_at(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}

void zlib_uncompress(benchmark::State& state) {
  const auto all = blobs();
  for (auto _ : state)
    for (const auto& blob : all) {
      uLongf size = static_cast<uLongf>(std::size_t{u32_at(blob, 7)} * u32_at(blob, 11) *
                                        (blob[6] / 8u));
      std::vector<Bytef> out(size);
      if (uncompress(out.data(), &size, blob.data() + kHeader,
                     static_cast<uLong>(blob.size() - kHeader)) != Z_OK) {
        state.SkipWithError("uncompress failed");
        return;
      }
      benchmark::DoNotOptimize(out.data());
    }
}

void first_sync(benchmark::State& state) {
  for (auto _ : state) {
    store::PresetStore s;
    s.backend = std::make_unique<MemoryBackend>(std::make_shared<Files>());
    s.sync(presets());
    benchmark::DoNotOptimize(s.synced.size());
  }
}

void rename_sync(benchmark::State& state) {
  store::PresetStore s;
  s.backend = std::make_unique<MemoryBackend>(std::make_shared<Files>());
  std::vector<brush::BrushPreset> list = presets();
  s.sync(list);
  const std::string name = list[kPresets / 2].name;
  bool renamed = false;
  for (auto _ : state) {
    renamed = !renamed;
    list[kPresets / 2].name = renamed ? name + " (renamed)" : name;
    s.sync(list);
    if (!s.messages.empty()) {
      state.SkipWithError("the sync reported a problem");
      return;
    }
  }
}

void print_ratios(const corvanthel_bench::PeerReporter::Values& v) {
  std::printf("\nRatios (tips %u x %u)\n", tip_side(), tip_side());
  corvanthel_bench::print_ratio(v, "open 1 thread", "open 8 threads",
                                "opening on 1 thread / on 8", "at least 5x");
  corvanthel_bench::print_ratio(v, "decode tips", "zlib uncompress",
                                "2,000 tip decodes / zlib uncompress", "at most 1.2x");
  corvanthel_bench::print_ratio(v, "first sync", "rename sync",
                                "first full sync / sync after one rename", "at least 50x");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const auto add = [](const char* name, auto f) {
    return benchmark::RegisterBenchmark(name, f)->UseRealTime()->Unit(benchmark::kMillisecond);
  };
  add("open 1 thread", [](benchmark::State& s) { open_with(s, 1); })->Iterations(3);
  add("open 8 threads", [](benchmark::State& s) { open_with(s, 8); })->Iterations(3);
  add("decode tips", decode_tips)->Iterations(3);
  add("zlib uncompress", zlib_uncompress)->Iterations(3);
  add("first sync", first_sync)->Iterations(3);
  add("rename sync", rename_sync)->Iterations(20);
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, print_ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
