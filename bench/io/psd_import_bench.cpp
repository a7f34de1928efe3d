// PSD import, in one run: a 4096 x 4096 8-bit RGBA file with a full background and 100
// photo-like 1024 x 1024 layers, stored with RLE and with ZIP with prediction, opened into a
// document with every layer decoded; beside `decode_planes` of the same channels on the same
// threads (this design's limit; goal: within 1.3x), ImageMagick (`convert file.psd null:`) and
// psd-tools (`PSDImage.open` and every layer's pixels) (goal: faster than both).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "../codecs/synthetic_photo.hpp"
#include "corvanthel_io/io.hpp"
#include "corvanthel_io/pixels.hpp"
#include "corvanthel_psd/file.hpp"
#include "corvanthel_psd/resources.hpp"
#include "peer_reporter.hpp"

namespace {

namespace psd = corvanthel_psd;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kCanvas = 4096;
constexpr std::uint32_t kLayer = 1024;
constexpr int kLayers = 100;

// The four planes (alpha, red, green, blue) of a photo-like square whose alpha fades at its rim.
std::vector<Bytes> planes(std::uint32_t side, std::uint32_t seed) {
  const auto photo = corvanthel_bench::synthetic_photo(side, side, seed);
  std::vector<Bytes> out(4, Bytes(std::size_t{side} * side));
  for (std::size_t i = 0; i < std::size_t{side} * side; ++i) {
    const std::size_t x = i % side, y = i / side;
    const std::size_t edge = std::min({x, y, side - 1 - x, side - 1 - y});
    out[0][i] = static_cast<std::uint8_t>(std::min<std::size_t>(255, edge * 8));
    for (int c = 0; c < 3; ++c) out[1 + c][i] = photo.data[i * 3 + c];
  }
  return out;
}

psd::LayerRecord record(std::string name, psd::layer::Rect rect, const std::vector<Bytes>& p,
                        psd::Compression method) {
  psd::LayerRecord rec;
  rec.rect = rect;
  rec.pascal_name.assign(name.begin(), name.end());
  rec.blending_ranges = psd::BlendingRanges::full(3);
  const std::uint64_t side = static_cast<std::uint64_t>(rect.right - rect.left);
  const psd::PlaneLayout layout{1, side, side, 8, false};
  for (int c = 0; c < 4; ++c) {
    auto data = psd::encode_planes(method, p[static_cast<std::size_t>(c)], layout);
    rec.channels.push_back({static_cast<std::int16_t>(c - 1), method, std::move(*data)});
  }
  return rec;
}

struct Fixture {
  Bytes bytes;
  psd::PsdFile model;
  std::filesystem::path path;
};

Fixture make(psd::Compression method, const std::string& name) {
  Fixture f;
  f.model.header.width = kCanvas;
  f.model.header.height = kCanvas;
  f.model.header.channels = 4;
  f.model.header.depth = 8;
  f.model.resources.push_back(psd::version_info_resource(true));
  psd::LayerInfo info;
  auto back = planes(kCanvas, 1);
  std::fill(back[0].begin(), back[0].end(), 255);
  info.records.push_back(record(
      "Background", {0, 0, static_cast<std::int32_t>(kCanvas), static_cast<std::int32_t>(kCanvas)},
      back, method));
  const auto layer_planes = planes(kLayer, 7);
  for (int i = 0; i < kLayers; ++i) {
    const std::int32_t x = (i * 331) % static_cast<std::int32_t>(kCanvas - kLayer);
    const std::int32_t y = (i * 577) % static_cast<std::int32_t>(kCanvas - kLayer);
    info.records.push_back(
        record("Layer " + std::to_string(i),
               {y, x, y + static_cast<std::int32_t>(kLayer), x + static_cast<std::int32_t>(kLayer)},
               layer_planes, method));
  }
  info.merged_alpha = true;
  (void)info.pad_to(false, 4);
  f.model.layer_info = std::move(info);
  Bytes merged;
  for (const auto& p : {back[1], back[2], back[3], back[0]})
    merged.insert(merged.end(), p.begin(), p.end());
  f.model.image_data = *psd::ImageData::encode(psd::Compression::Rle, merged, f.model.header);
  f.bytes = *f.model.to_bytes();
  f.path = std::filesystem::temp_directory_path() / name;
  std::ofstream(f.path, std::ios::binary)
      .write(reinterpret_cast<const char*>(f.bytes.data()),
             static_cast<std::streamsize>(f.bytes.size()));
  return f;
}

const Fixture& fixture(bool zip) {
  static const Fixture rle = make(psd::Compression::Rle, "corvanthel_psd_import_rle.psd");
  static const Fixture zipped =
      make(psd::Compression::ZipPredicted, "corvanthel_psd_import_zip.psd");
  return zip ? zipped : rle;
}

void BM_Import(benchmark::State& state, bool zip) {
  const auto& f = fixture(zip);
  for (auto _ : state) {
    auto r = corvanthel_io::import_with("bench.psd", f.bytes, {});
    if (!r || r->document.layers.size() != kLayers + 1) state.SkipWithError("the import failed");
    benchmark::DoNotOptimize(r);
  }
}

// Every layer's channels decoded as the import decodes them (one thread per channel), and no more.
void BM_DecodePlanes(benchmark::State& state, bool zip) {
  const auto& f = fixture(zip);
  for (auto _ : state) {
    for (const auto& rec : f.model.layer_info->records) {
      const std::vector<std::int16_t> ids = {0, 1, 2, -1};
      auto planes = corvanthel_io::pixels::par_map(
          std::span<const std::int16_t>(ids),
          [&](std::int16_t id) { return rec.decode_channel(id, 8, false); });
      benchmark::DoNotOptimize(planes);
    }
  }
}

double timed_command(const std::string& cmd) {
  double seconds = 0;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    if (std::fscanf(p, "%lf", &seconds) != 1) seconds = 0;
    ::pclose(p);
  }
  return seconds;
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

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (const bool zip : {false, true}) {
    const std::string kind = zip ? "Zip" : "Rle";
    std::printf("%s file: %zu bytes\n", kind.c_str(), fixture(zip).bytes.size());
    benchmark::RegisterBenchmark(("BM_Import" + kind).c_str(), BM_Import, zip)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("BM_DecodePlanes" + kind).c_str(), BM_DecodePlanes, zip)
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
  corvanthel_bench::PeerReporter reporter(
      corvanthel_bench::real_time, [](const corvanthel_bench::PeerReporter::Values& v) {
        for (const std::string kind : {"Rle", "Zip"}) {
          const double ours = corvanthel_bench::value_of(v, "BM_Import" + kind);
          const double limit = corvanthel_bench::value_of(v, "BM_DecodePlanes" + kind);
          const double magick = corvanthel_bench::value_of(v, "BM_ImageMagick" + kind);
          const double tools = corvanthel_bench::value_of(v, "BM_PsdTools" + kind);
          if (ours > 0 && limit > 0)
            std::printf("%s: import / decode_planes %.2fx (goal: within 1.3x)\n", kind.c_str(),
                        ours / limit);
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
