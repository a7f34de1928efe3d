// PSD export, in one run: the 100-layer document of the import benchmark (a 4096 x 4096 8-bit
// background and 100 photo-like 1024 x 1024 layers) saved as PSD (RLE) and as PSB; beside
// ImageMagick writing the same layers as PSD (`convert in.psd out.psd` less `convert in.psd
// null:`; goal: faster) and this design's limit, `encode_planes` of the same channels on the same
// threads plus the merged-image render (goal: within 1.3x).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "../codecs/synthetic_photo.hpp"
#include "corvanthel_io/io.hpp"
#include "corvanthel_io/pixels.hpp"
#include "corvanthel_io/psd_export.hpp"
#include "corvanthel_psd/file.hpp"
#include "corvanthel_psd/resources.hpp"
#include "peer_reporter.hpp"

namespace {

namespace psd = corvanthel_psd;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kCanvas = 4096;
constexpr std::uint32_t kLayer = 1024;
constexpr int kLayers = 100;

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

psd::LayerRecord record(std::string name, psd::layer::Rect rect, const std::vector<Bytes>& p) {
  psd::LayerRecord rec;
  rec.rect = rect;
  rec.pascal_name.assign(name.begin(), name.end());
  rec.blending_ranges = psd::BlendingRanges::full(3);
  const std::uint64_t side = static_cast<std::uint64_t>(rect.right - rect.left);
  const psd::PlaneLayout layout{1, side, side, 8, false};
  for (int c = 0; c < 4; ++c) {
    auto data = psd::encode_planes(psd::Compression::Rle, p[static_cast<std::size_t>(c)], layout);
    rec.channels.push_back(
        {static_cast<std::int16_t>(c - 1), psd::Compression::Rle, std::move(*data)});
  }
  return rec;
}

struct Fixture {
  corvanthel_doc::Document doc{"bench", 1, 1, corvanthel_color::ColorMode::Rgb,
                               corvanthel_color::SampleType::U8};
  psd::PsdFile model;
  std::filesystem::path path;
};

const Fixture& fixture() {
  static const Fixture f = [] {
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
        "Background",
        {0, 0, static_cast<std::int32_t>(kCanvas), static_cast<std::int32_t>(kCanvas)}, back));
    const auto layer_planes = planes(kLayer, 7);
    for (int i = 0; i < kLayers; ++i) {
      const std::int32_t x = (i * 331) % static_cast<std::int32_t>(kCanvas - kLayer);
      const std::int32_t y = (i * 577) % static_cast<std::int32_t>(kCanvas - kLayer);
      info.records.push_back(record(
          "Layer " + std::to_string(i),
          {y, x, y + static_cast<std::int32_t>(kLayer), x + static_cast<std::int32_t>(kLayer)},
          layer_planes));
    }
    info.merged_alpha = true;
    (void)info.pad_to(false, 4);
    f.model.layer_info = std::move(info);
    Bytes merged;
    for (const auto& p : {back[1], back[2], back[3], back[0]})
      merged.insert(merged.end(), p.begin(), p.end());
    f.model.image_data = *psd::ImageData::encode(psd::Compression::Rle, merged, f.model.header);
    const Bytes bytes = *f.model.to_bytes();
    f.path = std::filesystem::temp_directory_path() / "corvanthel_psd_export_bench.psd";
    std::ofstream(f.path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    f.doc = std::move(corvanthel_io::import_with("bench.psd", bytes, {})->document);
    return f;
  }();
  return f;
}

void BM_Save(benchmark::State& state, const char* name) {
  const auto& f = fixture();
  for (auto _ : state) {
    auto r = corvanthel_io::export_(f.doc, name, {});
    if (!r) state.SkipWithError("the export failed");
    benchmark::DoNotOptimize(r);
  }
}

// Every layer's planes encoded as the export encodes them (one thread per channel), plus the
// merged image, and no more.
void BM_EncodePlanes(benchmark::State& state) {
  const auto& f = fixture();
  std::vector<std::vector<Bytes>> layer_planes;
  std::vector<std::uint64_t> sides;
  for (const auto& rec : f.model.layer_info->records) {
    const std::uint64_t side = static_cast<std::uint64_t>(rec.rect.right - rec.rect.left);
    std::vector<Bytes> p;
    for (std::int16_t id : {-1, 0, 1, 2}) p.push_back(*rec.decode_channel(id, 8, false));
    layer_planes.push_back(std::move(p));
    sides.push_back(side);
  }
  const corvanthel_color::PixelFormat format{corvanthel_color::ColorMode::Rgb,
                                             corvanthel_color::SampleType::U8, true};
  for (auto _ : state) {
    for (std::size_t i = 0; i < layer_planes.size(); ++i) {
      const psd::PlaneLayout layout{1, sides[i], sides[i], 8, false};
      auto encoded = corvanthel_io::pixels::par_map(
          std::span<const Bytes>(layer_planes[i]),
          [&](const Bytes& p) { return psd::encode_planes(psd::Compression::Rle, p, layout); });
      benchmark::DoNotOptimize(encoded);
    }
    auto merged = corvanthel_io::psd_export::merged_planes(f.doc, format, false, true, nullptr);
    auto image = psd::ImageData::encode(psd::Compression::Rle, merged.planes, f.model.header);
    benchmark::DoNotOptimize(image);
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

void BM_ImageMagickWrite(benchmark::State& state) {
  const std::string in = fixture().path.string();
  const std::string out =
      (std::filesystem::temp_directory_path() / "corvanthel_magick_out.psd").string();
  const auto time_of = [](const std::string& what) {
    return timed_command("/bin/bash -c 'TIMEFORMAT=%R; { time convert " + what +
                         " > /dev/null 2>&1; } 2>&1'");
  };
  for (auto _ : state) {
    const double both = time_of("\"" + in + "\" \"" + out + "\"");
    const double read = time_of("\"" + in + "\" null:");
    if (both <= 0 || read <= 0) {
      state.SkipWithError("ImageMagick did not run");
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
  benchmark::RegisterBenchmark("BM_EncodePlanes", BM_EncodePlanes)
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
        for (const std::string kind : {"Psd", "Psb"}) {
          const double ours = corvanthel_bench::value_of(v, "BM_Save" + kind);
          if (ours > 0 && limit > 0)
            std::printf("%s: save / encode_planes and merged image %.2fx (goal: within 1.3x)\n",
                        kind.c_str(), ours / limit);
          if (ours > 0 && magick > 0)
            std::printf("%s: ImageMagick writing takes %.2fx our time (goal: above 1x)\n",
                        kind.c_str(), magick / ours);
        }
      });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::filesystem::remove(fixture().path);
  return 0;
}
