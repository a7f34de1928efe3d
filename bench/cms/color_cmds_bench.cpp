// The colour commands' heavy paths against Little CMS on the same profile bytes, in one run:
// - "convert": `convert_document` of a 6000 × 4000 16-bit RGB layer from sRGB to the coated CMYK
//   (relative colorimetric with black-point compensation) against `cmsDoTransform` of the same
//   pixels (RGBA 16-bit to CMYKA 16-bit, alpha copied), the peer split into row bands on the same
//   pool; goal: at least as fast. Beside it the same pixels alone through the transform into a
//   buffer kept from run to run, as the peer writes them, without the new document's tiles.
// - "proof_lut": the canvas table of 33³ points with Proof Colors on against Little CMS building
//   its proofing transform and evaluating the same 33³ grid colours; goal: faster.
// - "gamut_mask": the out-of-gamut mask of a 24-megapixel document (reported only).
// - "signature": `display_signature_for` when nothing changed; goal: under 1 µs.
#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "corvanthel_cms/builtin.hpp"
#include "corvanthel_cms/intent.hpp"
#include "corvanthel_cms/profile.hpp"
#include "corvanthel_cms/transform.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/canvas_display.hpp"
#include "corvanthel_engine/color_state.hpp"
#include "image/color_convert.hpp"
#include "image/gamut_mask.hpp"
#include "peer_reporter.hpp"

namespace {

namespace builtin = corvanthel_cms::builtin;
using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;
using corvanthel_raster::Surface;
using namespace corvanthel_engine;

constexpr std::uint32_t kW = 6000, kH = 4000;

// Varied 16-bit straight-alpha RGB pixels, row by row, as both sides read them.
const std::vector<std::uint16_t>& rgba16() {
  static const std::vector<std::uint16_t> px = [] {
    std::vector<std::uint16_t> v(std::size_t(kW) * kH * 4);
    for (std::uint32_t y = 0; y < kH; ++y)
      for (std::uint32_t x = 0; x < kW; ++x) {
        std::uint16_t* p = &v[(std::size_t(y) * kW + x) * 4];
        p[0] = std::uint16_t(x * 65535u / (kW - 1));
        p[1] = std::uint16_t(y * 65535u / (kH - 1));
        p[2] = std::uint16_t(((x * 7u + y * 13u) * 97u) & 0xffffu);
        p[3] = 65535;
      }
    return v;
  }();
  return px;
}

Surface surface_of(const std::vector<std::uint16_t>& px, SampleType depth) {
  Surface s(PixelFormat{ColorMode::Rgb, depth, true});
  std::vector<float> row(std::size_t(kW) * 4);
  for (std::uint32_t y = 0; y < kH; ++y) {
    for (std::size_t i = 0; i < row.size(); ++i)
      row[i] = float(px[std::size_t(y) * kW * 4 + i]) / 65535.0f;
    s.write_region(corvanthel_geom::Rect::from_size(0, std::int32_t(y), kW, 1), row);
  }
  return s;
}

Document document(SampleType depth) {
  Document doc("Bench", kW, kH, ColorMode::Rgb, depth);
  doc.layers.emplace_back("Pixels", LayerContent::raster(surface_of(rgba16(), depth)));
  return doc;
}

cmsHPROFILE open(builtin::Builtin b) {
  const auto bytes = builtin::profile(b).to_bytes();
  return cmsOpenProfileFromMem(bytes->data(), static_cast<cmsUInt32Number>(bytes->size()));
}

void BM_convert_ours(benchmark::State& state) {
  const Document source = document(SampleType::U16);
  const auto& cmyk = builtin::profile(builtin::Builtin::CoatedCmyk);
  for (auto _ : state) {
    Document doc = source;
    auto done = color_cmds::convert_document(doc, cmyk, corvanthel_cms::Intent::RelativeColorimetric, true);
    if (!done) state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(doc);
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(kW) * kH);
}

void BM_convert_peer(benchmark::State& state) {
  cmsHPROFILE srgb = open(builtin::Builtin::Srgb), cmyk = open(builtin::Builtin::CoatedCmyk);
  cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_RGBA_16, cmyk, (COLORSPACE_SH(PT_CMYK) | EXTRA_SH(1) | CHANNELS_SH(4) | BYTES_SH(2)),
                                       INTENT_RELATIVE_COLORIMETRIC,
                                       cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_COPY_ALPHA);
  const std::vector<std::uint16_t>& in = rgba16();
  std::vector<std::uint16_t> out(std::size_t(kW) * kH * 5);
  for (auto _ : state) {
    tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, kH, 16), [&](const auto& rows) {
      for (std::uint32_t y = rows.begin(); y < rows.end(); ++y)
        cmsDoTransform(t, &in[std::size_t(y) * kW * 4], &out[std::size_t(y) * kW * 5], kW);
    });
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(kW) * kH);
  cmsDeleteTransform(t);
  cmsCloseProfile(srgb);
  cmsCloseProfile(cmyk);
}

// The pixels alone, as the peer converts them: the same transform as `convert_document`'s over
// the same samples in bands of 16 rows, into an output buffer kept from run to run.
void BM_convert_pixels_ours(benchmark::State& state) {
  namespace xf = corvanthel_cms::transform;
  const auto t = xf::Transform::with_options(
      builtin::profile(builtin::Builtin::Srgb), builtin::profile(builtin::Builtin::CoatedCmyk),
      xf::Options{corvanthel_cms::Intent::RelativeColorimetric, true, true});
  if (!t) {
    state.SkipWithError("no transform");
    return;
  }
  const std::vector<std::uint16_t>& in = rgba16();
  std::vector<std::uint16_t> out(std::size_t(kW) * kH * 5);
  constexpr std::uint32_t kBand = 16;
  for (auto _ : state) {
    std::vector<xf::ByteJob> jobs;
    for (std::uint32_t y = 0; y < kH; y += kBand) {
      const std::size_t rows = std::min(kBand, kH - y);
      jobs.emplace_back(std::span(reinterpret_cast<const std::uint8_t*>(&in[std::size_t(y) * kW * 4]),
                                  rows * kW * 4 * 2),
                        std::span(reinterpret_cast<std::uint8_t*>(&out[std::size_t(y) * kW * 5]),
                                  rows * kW * 5 * 2));
    }
    t->convert_bytes_many(xf::SampleKind::U16, std::move(jobs), 4, 5, true);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(kW) * kH);
}

// A small document on a Display P3 monitor, Proof Colors on: each iteration builds the table
// afresh (the proof transform from its cache, as the canvas would after a signature change).
void BM_proof_lut_ours(benchmark::State& state) {
  ColorState color;
  color.settings.monitor_profile = "display-p3";
  Document doc("Bench", 8, 8, ColorMode::Rgb, SampleType::U8);
  ProofView proof;
  proof.proof_colors = true;
  for (auto _ : state) {
    auto table = canvas_color::canvas_lut_with(color, doc, 33, false, std::nullopt, proof);
    if (!table || !*table) state.SkipWithError("no table");
    benchmark::DoNotOptimize(table);
  }
}

void BM_proof_lut_peer(benchmark::State& state) {
  cmsHPROFILE srgb = open(builtin::Builtin::Srgb), cmyk = open(builtin::Builtin::CoatedCmyk),
              p3 = open(builtin::Builtin::DisplayP3);
  std::vector<float> grid(33 * 33 * 33 * 3), out(grid.size());
  for (std::size_t k = 0; k < 33 * 33 * 33; ++k) {
    grid[3 * k] = float(k % 33) / 32.0f;
    grid[3 * k + 1] = float((k / 33) % 33) / 32.0f;
    grid[3 * k + 2] = float(k / (33 * 33)) / 32.0f;
  }
  for (auto _ : state) {
    cmsHTRANSFORM t = cmsCreateProofingTransform(
        srgb, TYPE_RGB_FLT, p3, TYPE_RGB_FLT, cmyk, INTENT_RELATIVE_COLORIMETRIC,
        INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_SOFTPROOFING | cmsFLAGS_BLACKPOINTCOMPENSATION);
    cmsDoTransform(t, grid.data(), out.data(), 33 * 33 * 33);
    cmsDeleteTransform(t);
    benchmark::DoNotOptimize(out.data());
  }
  cmsCloseProfile(srgb);
  cmsCloseProfile(cmyk);
  cmsCloseProfile(p3);
}

void BM_gamut_mask(benchmark::State& state) {
  const Document doc = document(SampleType::U8);
  const ProofSetup setup;
  for (auto _ : state) {
    auto mask = color_cmds::gamut_mask(doc, setup, 4.0f);
    if (!mask) state.SkipWithError("gamut mask failed");
    benchmark::DoNotOptimize(mask);
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(kW) * kH);
}

void BM_signature(benchmark::State& state) {
  ColorState color;
  color.settings.monitor_profile = "display-p3";
  Document doc("Bench", 8, 8, ColorMode::Rgb, SampleType::U8);
  doc.icc_profile = builtin::profile(builtin::Builtin::DisplayP3).to_bytes();
  ProofView proof;
  proof.proof_colors = true;
  benchmark::DoNotOptimize(canvas_color::display_signature_for(color, doc, std::nullopt, proof));
  for (auto _ : state)
    benchmark::DoNotOptimize(canvas_color::display_signature_for(color, doc, std::nullopt, proof));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  corvanthel_bench::add_timed("convert_ours", BM_convert_ours);
  corvanthel_bench::add_timed("convert_pixels_ours", BM_convert_pixels_ours);
  corvanthel_bench::add_timed("convert_peer", BM_convert_peer);
  benchmark::RegisterBenchmark("proof_lut_ours", BM_proof_lut_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("proof_lut_peer", BM_proof_lut_peer)->Unit(benchmark::kMillisecond)->UseRealTime();
  corvanthel_bench::add_timed("gamut_mask", BM_gamut_mask);
  benchmark::RegisterBenchmark("signature", BM_signature)->Unit(benchmark::kNanosecond);
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, [](const auto& values) {
    const auto ratio = [&](const char* ours, const char* peer, const char* what, const char* goal) {
      const double a = corvanthel_bench::value_of(values, ours);
      const double b = corvanthel_bench::value_of(values, peer);
      if (a > 0 && b > 0) std::printf("%-40s %.2fx the peer's time (goal: %s)\n", what, a / b, goal);
    };
    ratio("convert_ours", "convert_peer", "convert_document 24 MP 16-bit", "at most 1");
    ratio("convert_pixels_ours", "convert_peer", "  of it the pixels alone", "reported");
    ratio("proof_lut_ours", "proof_lut_peer", "soft-proof table 33^3", "below 1");
    std::printf("%-40s %.1f ms\n", "gamut_mask 24 MP", corvanthel_bench::value_of(values, "gamut_mask"));
    std::printf("%-40s %.1f ns (goal: under 1000)\n", "display_signature_for unchanged",
                corvanthel_bench::value_of(values, "signature"));
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
