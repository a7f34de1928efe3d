// The median stack mode of a smart object of 15 layers of 4000 × 3000 ("layer.smartObjects.
// stackMode.median" through the session: the contents decoded, every layer rendered alone,
// combined pixel by pixel and stored as the layer's pixels, one undo step) beside libvips
// `bandrank` (median) of the same 15 images held in memory as 8-bit RGB, written out to memory.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "corvanthel_format/native.hpp"
#include "peer_reporter.hpp"
#include "session_bench.hpp"
#include "vips_peer.hpp"

namespace {

using namespace corvanthel_bench::engine;

constexpr int kW = 4000, kH = 3000, kLayers = 15;

// Photograph-like 8-bit RGB: smooth gradients that shift from layer to layer, with a few bits of
// noise (SplitMix64 of the pixel's position and layer).
std::vector<std::uint8_t> image_rgb(int layer) {
  std::vector<std::uint8_t> px(std::size_t(kW) * kH * 3);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      std::uint64_t z = (std::uint64_t(y) * kW + x) * 31 + layer + 0x9E3779B97F4A7C15ull;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      z ^= z >> 31;
      std::uint8_t* p = &px[(std::size_t(y) * kW + x) * 3];
      p[0] = std::uint8_t(x / 16 + layer * 7 + (z & 15));
      p[1] = std::uint8_t(y / 12 + layer * 3 + ((z >> 4) & 15));
      p[2] = std::uint8_t((x + y) / 28 + layer * 11 + ((z >> 8) & 15));
    }
  return px;
}

struct Stack {
  std::vector<std::vector<std::uint8_t>> rgb;  // the peer's images
  std::shared_ptr<const Document> doc;         // one smart object holding the 15 layers
};

const Stack& stack() {
  static const Stack s = [] {
    Stack out;
    corvanthel_doc::LayerList layers;
    for (int i = 0; i < kLayers; ++i) {
      out.rgb.push_back(image_rgb(i));
      std::vector<std::uint8_t> rgba(std::size_t(kW) * kH * 4);
      for (std::size_t p = 0; p < std::size_t(kW) * kH; ++p) {
        for (int c = 0; c < 3; ++c) rgba[p * 4 + c] = out.rgb.back()[p * 3 + c];
        rgba[p * 4 + 3] = 255;
      }
      Surface s(kRgba8);
      s.write_interleaved({0, 0, kW, kH}, rgba);
      layers.emplace_back("Layer " + std::to_string(i + 1), LayerContent::raster(std::move(s)));
    }
    Document contents("Stack.zorvik", kW, kH, ColorMode::Rgb, SampleType::U8);
    contents.layers.emplace_back("Stack", LayerContent::group(std::move(layers)));
    corvanthel_format::store::ZorvikWriter writer;
    auto bytes = corvanthel_format::save_to_bytes(writer, contents);
    if (!bytes) std::abort();
    LayerContent::Smart smart;
    smart.source.kind = corvanthel_doc::SmartSource::Embedded{
        "Stack.zorvik", std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes->first))};
    Document d("stack", kW, kH, ColorMode::Rgb, SampleType::U8);
    d.layers.emplace_back("Stack", LayerContent{std::move(smart)});
    out.doc = std::make_shared<const Document>(std::move(d));
    return out;
  }();
  return s;
}

void median_stack_mode(benchmark::State& state) {
  Session s;
  s.add_document(*stack().doc, std::nullopt);
  for (auto _ : state)
    fail_if(state, s.dispatch("layer.smartObjects.stackMode.median", json::Value{}, false));
}

void bandrank_vips(benchmark::State& state) {
  std::vector<VipsImage*> in;
  for (const auto& px : stack().rgb)
    in.push_back(vips_image_new_from_memory(px.data(), px.size(), kW, kH, 3, VIPS_FORMAT_UCHAR));
  for (auto _ : state) {
    VipsImage* out = nullptr;
    if (vips_bandrank(in.data(), &out, static_cast<int>(in.size()), "index", kLayers / 2,
                      nullptr) != 0) {
      state.SkipWithError(vips_error_buffer());
      break;
    }
    corvanthel_bench::vips_write_out(out);
  }
  for (VipsImage* image : in) g_object_unref(image);
}

void print_ratio(const corvanthel_bench::PeerReporter::Values& v) {
  using corvanthel_bench::value_of;
  const double ours = value_of(v, "stackMode.median"), peer = value_of(v, "bandrank/vips");
  if (ours > 0 && peer > 0)
    std::printf(
        "\nRatio (our time / libvips bandrank median of the same 15 images; goal at most 1.5x): "
        "%.2fx\n",
        ours / peer);
}

}  // namespace

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0])) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // The layers, their contents and the peer's images are built once, outside the timings.
  (void)stack();
  corvanthel_bench::add_timed("stackMode.median", median_stack_mode);
  corvanthel_bench::add_timed("bandrank/vips", bandrank_vips);
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, print_ratio);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  vips_shutdown();
  return 0;
}
