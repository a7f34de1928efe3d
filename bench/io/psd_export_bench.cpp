// PSD export, in one run: a 6000 x 4000 8-bit RGBA document (a full background and 30 photo-like
// 3000 x 2000 layers, imported from a file) saved as PSD (RLE) and as PSB, into memory and
// streamed to a sink that keeps nothing (what a save costs beyond the file system's copy); the
// saves into a file in shared memory, the file's bytes first made in memory then written against
// streamed into it; beside
// ImageMagick writing the same layers as PSD (`convert in.psd out.psd` less `convert in.psd
// null:`; goal: faster) and this design's limit, `encode_planes` of the same channels on the same
// threads plus the merged-image render and its rows packed in bands on those threads (goal:
// within 1.2x), and the fresh room of the file's size that a save into memory writes its bytes
// into (what the memory system adds, which the limit does not pay). Each save into memory is
// labelled with the hash of the bytes it writes; the saves, the limit and the room count their
// page faults, processor time in and out of the kernel, and context switches per run. Run with
// --benchmark_repetitions=5
// --benchmark_enable_random_interleaving=true for medians of interleaved rounds.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "corvanthel_base/huge_pages.hpp"
#include "corvanthel_format/atomic.hpp"
#include "corvanthel_io/io.hpp"
#include "corvanthel_io/pixels.hpp"
#include "corvanthel_io/psd_export.hpp"
#include "corvanthel_psd/output.hpp"
#include "heap.hpp"
#include "output_hash.hpp"
#include "peak_reset.hpp"
#include "peer_reporter.hpp"
#include "psd_fixture.hpp"
#include "usage_counters.hpp"

namespace {

using namespace corvanthel_bench::psd_fixture;
using corvanthel_bench::UsageCounters;

// The layered file with RLE channels, and the document its import gives.
struct Fixture {
  LayeredFile file;
  corvanthel_doc::Document doc{"bench", 1, 1, corvanthel_color::ColorMode::Rgb,
                               corvanthel_color::SampleType::U8};
};

std::optional<Fixture>& fixture_store() {
  static std::optional<Fixture> f;
  return f;
}

// Made on first use, so that listing the benchmarks builds nothing.
const Fixture& fixture() {
  std::optional<Fixture>& f = fixture_store();
  if (!f) {
    f.emplace();
    f->file = make_layered_file(psd::Compression::Rle, "corvanthel_psd_export_bench.psd",
                                {6000, 4000, 3000, 2000, 30});
    f->doc = std::move(corvanthel_io::import_with("bench.psd", f->file.bytes, {})->document);
    // The file's bytes were for the import: ImageMagick reads the file, the limit the model.
    f->file.bytes = Bytes{};
    corvanthel_bench::trim_heap();
  }
  return *f;
}

// The hash of the bytes a save of `name` writes, made once: a faster writer keeps them.
const std::string& saved_hash(const char* name) {
  static std::map<std::string, std::string> hashes;
  auto [it, fresh] = hashes.try_emplace(name);
  if (fresh) {
    const auto r = corvanthel_io::export_(fixture().doc, name, {});
    it->second = r ? fmt::format("bytes {:016x}", corvanthel_bench::output_hash(
                                                      std::span<const std::uint8_t>(r->bytes)))
                   : "the export failed";
  }
  return it->second;
}

// Whether the export checks passed (run by the first benchmark that asks); on a failure the
// benchmark is skipped with it.
bool export_checked(benchmark::State& state);

void BM_Save(benchmark::State& state, const char* name) {
  if (!export_checked(state)) return;
  const auto& f = fixture();
  state.SetLabel(saved_hash(name));
  const UsageCounters usage(state);
  for (auto _ : state) {
    auto r = corvanthel_io::export_(f.doc, name, {});
    if (!r) state.SkipWithError("the export failed");
    benchmark::DoNotOptimize(r);
  }
}

// What any save into memory pays beyond packing: fresh room of the PSD file's size, on huge pages
// as the save asks for them, written once and let go at the end of the run as a save's bytes are.
// Its time is mostly the kernel's (faulting the pages in and clearing them), and it swings with
// the system: on a virtual machine that hands freed memory back to its host, room made of memory
// handed back costs the host's faults on top, several times the clearing, and whether it was
// handed back depends on how long ago a previous run let it go.
void BM_FreshRoom(benchmark::State& state) {
  const auto r = corvanthel_io::export_(fixture().doc, "bench.psd", {});
  const std::size_t size = r ? r->bytes.size() : 0;
  const UsageCounters usage(state);
  for (auto _ : state) {
    Bytes room;
    corvanthel_base::resize_on_huge_pages(room, size);
    benchmark::DoNotOptimize(room.data());
  }
}

// A sink that keeps the bytes (to compare) or only counts them.
class TestSink final : public psd::Sink {
 public:
  explicit TestSink(bool keep) : keep_(keep) {}
  psd::Result<void> write(std::span<const std::uint8_t> bytes) override {
    if (keep_) kept.insert(kept.end(), bytes.begin(), bytes.end());
    size += bytes.size();
    return {};
  }
  psd::Result<void> write_back(std::uint64_t at, std::span<const std::uint8_t> bytes) override {
    if (at + bytes.size() > size)
      return std::unexpected(psd::PsdError::write_failed("past the end"));
    if (keep_)
      std::copy(bytes.begin(), bytes.end(), kept.begin() + static_cast<std::ptrdiff_t>(at));
    return {};
  }
  Bytes kept;
  std::uint64_t size = 0;

 private:
  bool keep_;
};

// Whether the file at `path` holds exactly `expected`, read in blocks.
bool file_holds(const std::filesystem::path& path, std::span<const std::uint8_t> expected) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> block(std::size_t(1) << 20);
  std::size_t at = 0;
  while (in) {
    in.read(block.data(), std::streamsize(block.size()));
    const auto n = static_cast<std::size_t>(in.gcount());
    if (at + n > expected.size() ||
        !std::equal(block.begin(), block.begin() + std::ptrdiff_t(n),
                    reinterpret_cast<const char*>(expected.data()) + at))
      return false;
    at += n;
  }
  return at == expected.size();
}

void BM_Stream(benchmark::State& state, const char* name) {
  if (!export_checked(state)) return;
  const auto& f = fixture();
  const UsageCounters usage(state);
  for (auto _ : state) {
    TestSink sink(false);
    auto r = corvanthel_io::export_to(f.doc, name, {}, sink);
    if (!r) state.SkipWithError("the export failed");
    benchmark::DoNotOptimize(sink.size);
  }
}

// The save into a file in shared memory (no device under it), replaced atomically: the bytes made
// in memory and then written, or streamed into the temporary file by the save that the
// interface's Save and Save As use for a PSD or PSB file.
std::filesystem::path shm_file(const char* name) {
  return std::filesystem::path("/dev/shm") / (std::string("corvanthel_psd_export_") + name);
}

bool save_file(const char* name, bool streamed) {
  corvanthel_format::atomic::RealFs fs;
  const auto path = shm_file(name);
  if (!streamed) {
    auto r = corvanthel_io::export_(fixture().doc, name, {});
    return r && corvanthel_format::atomic::atomic_write_with(fs, 0, 0, path, r->bytes);
  }
  return corvanthel_io::save_to(fs, fixture().doc, path.string(), {}).has_value();
}

void BM_SaveFile(benchmark::State& state, const char* name, bool streamed) {
  if (!export_checked(state)) return;
  for (auto _ : state)
    if (!save_file(name, streamed)) state.SkipWithError("the save failed");
  std::filesystem::remove(shm_file(name));
}

// The process's resident and peak resident sizes in MB; `reset` first sets the peak to now.
std::pair<double, double> rss_mb(bool reset) {
  if (reset) corvanthel_bench::reset_peak();
  std::ifstream status("/proc/self/status");
  double rss = 0, hwm = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) rss = std::stod(line.substr(6)) / 1024;
    if (line.starts_with("VmHWM:")) hwm = std::stod(line.substr(6)) / 1024;
  }
  return {rss, hwm};
}

// Every layer's planes encoded as the export encodes them (one thread per channel), plus the
// merged image, and no more.
void BM_EncodePlanes(benchmark::State& state) {
  const auto& f = fixture();
  std::vector<std::vector<Bytes>> layer_planes;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> sizes;
  for (const auto& rec : f.file.model.layer_info->records) {
    std::vector<Bytes> p;
    for (std::int16_t id : {-1, 0, 1, 2}) p.push_back(*rec.decode_channel(id, 8, false));
    layer_planes.push_back(std::move(p));
    sizes.emplace_back(rec.rect.right - rec.rect.left, rec.rect.bottom - rec.rect.top);
  }
  const corvanthel_color::PixelFormat format{corvanthel_color::ColorMode::Rgb,
                                             corvanthel_color::SampleType::U8, true};
  const UsageCounters usage(state);
  for (auto _ : state) {
    for (std::size_t i = 0; i < layer_planes.size(); ++i) {
      const psd::PlaneLayout layout{1, sizes[i].first, sizes[i].second, 8, false};
      auto encoded = corvanthel_io::pixels::par_map(
          std::span<const Bytes>(layer_planes[i]),
          [&](const Bytes& p) { return psd::encode_planes(psd::Compression::Rle, p, layout); });
      benchmark::DoNotOptimize(encoded);
    }
    auto merged = corvanthel_io::psd_export::merged_planes(f.doc, format, false, true, nullptr);
    // The merged planes' rows packed in bands on the same threads, as the save packs them.
    const auto& header = f.file.model.header;
    const std::size_t row_len = header.width, rows = merged.planes.size() / row_len;
    const auto bands = corvanthel_io::pixels::bands(rows);
    auto image = corvanthel_io::pixels::par_map(
        std::span<const std::pair<std::size_t, std::size_t>>(bands),
        [&](const std::pair<std::size_t, std::size_t>& b) {
          const psd::PlaneLayout layout{1, header.width, b.second - b.first, 8, false};
          return psd::encode_planes(psd::Compression::Rle,
                                    std::span<const std::uint8_t>(merged.planes)
                                        .subspan(b.first * row_len, (b.second - b.first) * row_len),
                                    layout);
        });
    benchmark::DoNotOptimize(image);
  }
}

// The bytes each save writes, as a size and a hash: a faster writer must write the same file, in
// memory and streamed. Then the peak memory of each save beyond what the process held. Made by the
// first benchmark that saves, not before the benchmarks are listed; the failure's text, if any.
std::optional<std::string> run_export_checks() {
  for (const char* name : {"bench.psd", "bench.psb"}) {
    // The streamed bytes and those made in memory are compared by their hash, so that the two
    // copies of the file are not held at once.
    const auto hash_of = [](const Bytes& b) {
      return std::hash<std::string_view>{}(
          std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    };
    std::size_t streamed_hash = 0, streamed_size = 0;
    {
      TestSink sink(true);
      if (!corvanthel_io::export_to(fixture().doc, name, {}, sink))
        return fmt::format("the export of {} failed", name);
      streamed_hash = hash_of(sink.kept);
      streamed_size = sink.kept.size();
    }
    const auto r = corvanthel_io::export_(fixture().doc, name, {});
    if (!r) return fmt::format("the export of {} failed", name);
    if (streamed_size != r->bytes.size() || streamed_hash != hash_of(r->bytes))
      return fmt::format("the streamed export of {} differs from the one in memory", name);
    const std::string_view bytes(reinterpret_cast<const char*>(r->bytes.data()), r->bytes.size());
    std::printf("%s: %zu bytes, hash %016zx (the same streamed)\n", name, bytes.size(),
                std::hash<std::string_view>{}(bytes));
  }
  for (const char* name : {"bench.psd", "bench.psb"})
    for (const bool streamed : {false, true}) {
      const double before = rss_mb(true).first;
      if (!save_file(name, streamed)) return fmt::format("the save of {} failed", name);
      std::printf("%s saved to a file, %s: peak resident %.0f MB over the %.0f MB held before\n",
                  name, streamed ? "streamed" : "made in memory first",
                  rss_mb(false).second - before, before);
      // Both ways of saving (the interface's Save streams) leave the bytes of the export.
      if (!file_holds(shm_file(name), corvanthel_io::export_(fixture().doc, name, {})->bytes))
        return fmt::format("the file saved from {} differs from the export", name);
      std::filesystem::remove(shm_file(name));
    }
  return std::nullopt;
}

// Set when the export checks failed: the run then ends in failure.
bool g_checks_failed = false;

bool export_checked(benchmark::State& state) {
  static const std::optional<std::string> failure = [] {
    std::optional<std::string> text = run_export_checks();
    if (text) {
      std::fprintf(stderr, "%s\n", text->c_str());
      g_checks_failed = true;
    }
    return text;
  }();
  if (failure) state.SkipWithError(failure->c_str());
  return !failure;
}

void BM_ImageMagickWrite(benchmark::State& state) {
  const std::string in = fixture().file.path.string();
  const std::string out =
      (std::filesystem::temp_directory_path() / "corvanthel_magick_out.psd").string();
  const auto time_of = [](const std::string& what) {
    return timed_command("/bin/bash -c 'TIMEFORMAT=%R; { time convert " + what +
                         " > /dev/null 2>&1; } 2>&1'");
  };
  for (auto _ : state) {
    std::filesystem::remove(out);
    const double both = time_of("\"" + in + "\" \"" + out + "\"");
    const double read = time_of("\"" + in + "\" null:");
    std::error_code error;
    if (both <= 0 || read <= 0 || std::filesystem::file_size(out, error) == 0 || error) {
      // Its resource policy may refuse a file this large: then there is no time to compare.
      state.SkipWithError("ImageMagick did not write the file");
      break;
    }
    state.SetIterationTime(std::max(both - read, 1e-6));
  }
  std::filesystem::remove(out);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("BM_SavePsd", BM_Save, "bench.psd")
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("BM_SavePsb", BM_Save, "bench.psb")
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("BM_StreamPsd", BM_Stream, "bench.psd")
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("BM_StreamPsb", BM_Stream, "bench.psb")
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  for (const bool streamed : {false, true})
    for (const char* name : {"bench.psd", "bench.psb"})
      benchmark::RegisterBenchmark(
          (std::string(streamed ? "BM_SaveFileStreamed" : "BM_SaveFileInMemory") +
           (name == std::string_view("bench.psd") ? "Psd" : "Psb"))
              .c_str(),
          BM_SaveFile, name, streamed)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
  benchmark::RegisterBenchmark("BM_EncodePlanes", BM_EncodePlanes)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("BM_FreshRoom", BM_FreshRoom)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("BM_ImageMagickWrite", BM_ImageMagickWrite)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  corvanthel_bench::PeerReporter reporter(
      corvanthel_bench::real_time, [](const corvanthel_bench::PeerReporter::Values& v) {
        const double limit = corvanthel_bench::value_of(v, "BM_EncodePlanes");
        const double magick = corvanthel_bench::value_of(v, "BM_ImageMagickWrite");
        const double room = corvanthel_bench::value_of(v, "BM_FreshRoom");
        for (const std::string kind : {"Psd", "Psb"}) {
          const double ours = corvanthel_bench::value_of(v, "BM_Save" + kind);
          if (ours > 0 && limit > 0)
            std::printf("%s: save / encode_planes and merged image %.2fx (goal: within 1.2x)\n",
                        kind.c_str(), ours / limit);
          if (kind == "Psd" && room > 0)
            std::printf(
                "Psd: fresh room of the file's size %.0f ms (the kernel's and the host's: a slow "
                "save's system time grows with it)\n",
                room);
          const double streamed = corvanthel_bench::value_of(v, "BM_Stream" + kind);
          if (streamed > 0 && limit > 0)
            std::printf(
                "%s: streamed save / encode_planes and merged image %.2fx (goal: within "
                "1.2x)\n",
                kind.c_str(), streamed / limit);
          const double file_old = corvanthel_bench::value_of(v, "BM_SaveFileInMemory" + kind);
          const double file_new = corvanthel_bench::value_of(v, "BM_SaveFileStreamed" + kind);
          if (file_old > 0 && file_new > 0)
            std::printf("%s: saved to a file, streamed / made in memory first %.2fx\n",
                        kind.c_str(), file_new / file_old);
          if (ours > 0 && magick > 0)
            std::printf("%s: ImageMagick writing takes %.2fx our time (goal: above 1x)\n",
                        kind.c_str(), magick / ours);
        }
      });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (fixture_store()) std::filesystem::remove(fixture_store()->file.path);
  return g_checks_failed ? 1 : 0;
}
