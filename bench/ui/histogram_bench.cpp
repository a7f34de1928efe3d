// The Histogram panel's histograms of a 12000 x 8000 document of 200 layers (a full background
// and 199 smaller layers over it): the composite reduced to 384 pixels on its longer side and
// counted, against libvips's `thumbnail` to 384 pixels followed by `hist_find` of an RGBA image
// of the same size in memory.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <cstdio>
#include <vector>

#include "../common/peer_reporter.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_ui/tone.hpp"

namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;

// kLayers counts the background, so the piece loop starts at 1 and adds 199. The canvas must stay
// larger than a piece on both axes, because the offsets are taken modulo the difference.
constexpr std::uint32_t kWidth = 12000;
constexpr std::uint32_t kHeight = 8000;
constexpr std::uint32_t kLayers = 200;
constexpr std::uint32_t kPieceW = 600, kPieceH = 400;

// The red and green ramps peak at 254, not 255: at x = 11999, 3059745 / 12000 gives 254. Blue
// repeats every 64 pixels in steps of 4, up to 252.
std::uint8_t sample(std::uint32_t x, std::uint32_t y, int c) {
  switch (c) {
    case 0: return std::uint8_t((x * 255) / kWidth);
    case 1: return std::uint8_t((y * 255) / kHeight);
    case 2: return std::uint8_t(((x ^ y) & 63) * 4);
    default: return 255;
  }
}

// Both sides read from here: `doc` holds all the layers, while `rgba` (384,000,000 bytes) holds
// the background's pixels alone.
struct Fixture {
  corvanthel_doc::Document doc{"bench", kWidth, kHeight, ColorMode::Rgb, SampleType::U8};
  std::vector<std::uint8_t> rgba;  // an image of the same size for the peer
  Fixture() {
    const PixelFormat format{ColorMode::Rgb, SampleType::U8, true};
    corvanthel_raster::Surface background(format);
    rgba.resize(std::size_t(kWidth) * kHeight * 4);
    constexpr std::uint32_t kBand = 256;
    // 8000 rows make 31 full bands and a last one of 64 rows, which is why `rows` is clamped.
    for (std::uint32_t y0 = 0; y0 < kHeight; y0 += kBand) {
      const std::uint32_t rows = std::min(kBand, kHeight - y0);
      // Each band is filled in place in `rgba` and then written to the surface from there, so the
      // peer's image and the background layer match.
      std::uint8_t* band = &rgba[std::size_t(y0) * kWidth * 4];
      for (std::uint32_t y = 0; y < rows; ++y)
        for (std::uint32_t x = 0; x < kWidth; ++x)
          for (int c = 0; c < 4; ++c)
            band[(std::size_t(y) * kWidth + x) * 4 + std::size_t(c)] = sample(x, y0 + y, c);
      background.write_interleaved(
          corvanthel_geom::Rect::from_size(0, std::int32_t(y0), kWidth, rows),
          std::span<const std::uint8_t>(band, std::size_t(kWidth) * rows * 4));
    }
    doc.layers.emplace_back(
        corvanthel_doc::Layer("Background", corvanthel_doc::LayerContent::raster(std::move(background))));
    std::vector<std::uint8_t> piece(std::size_t(kPieceW) * kPieceH * 4);
    for (std::uint32_t i = 1; i < kLayers; ++i) {
      for (std::size_t p = 0; p < piece.size(); p += 4) {
        // The cast wraps this modulo 256: layer 7 gives 259, stored as 3.
        piece[p] = std::uint8_t(i * 37);
        piece[p + 1] = std::uint8_t(p / 4 % 251);
        piece[p + 2] = std::uint8_t(255 - i);
        // Alpha runs from 128 to 255 and starts again at layer 128, so nearly every piece is
        // translucent and what lies beneath contributes to the composite.
        piece[p + 3] = std::uint8_t(128 + i % 128);
      }
      // The modulo keeps each piece wholly on the canvas: layer 20 gives 11540 % 11400 = 140, and
      // the largest possible x, 11399, ends at 11999.
      const std::int32_t x = std::int32_t((i * 577) % (kWidth - kPieceW));
      const std::int32_t y = std::int32_t((i * 313) % (kHeight - kPieceH));
      doc.layers.emplace_back(corvanthel_doc::Layer(
          "Piece", corvanthel_doc::LayerContent::raster(corvanthel_raster::Surface::from_interleaved(
                       format, {x, y, x + std::int32_t(kPieceW), y + std::int32_t(kPieceH)},
                       piece))));
    }
  }
};

// Built on the first call and kept until exit. `main` makes that call before the benchmarks run,
// which keeps the building out of their timings.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void histograms(benchmark::State& state) {
  const auto& doc = fixture().doc;
  for (auto _ : state) {
    auto h = corvanthel_ui::tone::compute_histograms(doc, false, corvanthel_ui::tone::kNoLayer,
                                                     corvanthel_ui::tone::kRgb);
    benchmark::DoNotOptimize(h.channels.data());
  }
}

void histograms_vips(benchmark::State& state) {
  const auto& rgba = fixture().rgba;
  for (auto _ : state) {
    // libvips uses this memory without copying it, so `rgba` must outlive `in`.
    VipsImage* in = vips_image_new_from_memory(rgba.data(), rgba.size(), int(kWidth),
                                               int(kHeight), 4, VIPS_FORMAT_UCHAR);
    VipsImage* thumb = nullptr;
    // 384 bounds both sides, so 12000 x 8000 becomes 384 x 256.
    if (vips_thumbnail_image(in, &thumb, 384, nullptr) != 0) state.SkipWithError("thumbnail");
    VipsImage* hist = nullptr;
    if (vips_hist_find(thumb, &hist, nullptr) != 0) state.SkipWithError("hist_find");
    std::size_t size = 0;
    // Returns a newly allocated buffer that the caller must release with `g_free`.
    void* mem = vips_image_write_to_memory(hist, &size);
    benchmark::DoNotOptimize(mem);
    g_free(mem);
    g_object_unref(hist);
    g_object_unref(thumb);
    g_object_unref(in);
  }
}

// The names looked up here must match those registered in `main`.
void print_ratios(const corvanthel_bench::PeerReporter::Values& v) {
  std::printf("\nRatios (our time / libvips; goal at most 1x)\n");
  corvanthel_bench::print_ratio(v, "histograms", "thumbnailHistFind/vips",
                                "Histogram panel / thumbnail + hist_find", "1x");
}

}  // namespace

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0])) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  (void)fixture();
  corvanthel_bench::add_timed("histograms", histograms);
  corvanthel_bench::add_timed("thumbnailHistFind/vips", histograms_vips);
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, print_ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  vips_shutdown();
  return 0;
}
