// A smart object whose contents are the 6000 × 4000 (24 MP) 8-bit RGBA photo of the warp
// benchmarks, its decoded contents held in the source cache, rendered again after each change of
// its perspective placement (`smart_cmds::refresh`: the contents looked up, placed through
// `warp_surface` and stored as the layer's pixels), beside `warp_surface` alone of the same
// source through the same homography, bicubic, in alternating runs on 1 and 8 threads.
// `ratio` is the median of the runs' ratios of the re-render's time to the warp's.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "alternating.hpp"
#include "corvanthel_algo/homography.hpp"
#include "corvanthel_algo/transform.hpp"
#include "corvanthel_format/native.hpp"
#include "layer/smart_cmds.hpp"
#include "session_bench.hpp"
#include "warp_photo.hpp"

namespace {

using namespace corvanthel_bench::engine;
using corvanthel_algo::Homography;
using corvanthel_doc::Document;
using corvanthel_geom::Rect;
namespace transform = corvanthel_algo::transform;

constexpr std::int32_t kW = corvanthel_bench::kWarpWidth, kH = corvanthel_bench::kWarpHeight;

// Two mild perspectives that keep the photo's size; the runs go from one to the other, so that
// every render follows a real change of placement.
Homography placement(int which) {
  const double d = which == 0 ? 0.0 : 7.0;
  return *Homography::rect_to_quad(0, 0, kW, kH,
                                   {200 + d, 100, 5900, 0 + d, 6000, 4000, 0, 3800 - d});
}

// The document with the smart object, and the smart object's layer id. Its contents are the
// photo as a native document, embedded; the first render decodes them into the source cache.
struct Placed {
  Document doc{"smart", kW, kH, ColorMode::Rgb, SampleType::U8};
  corvanthel_doc::LayerId id;
};

Placed& placed() {
  static Placed p = [] {
    Placed out;
    Document contents("Photo.zorvik", kW, kH, ColorMode::Rgb, SampleType::U8);
    contents.layers.emplace_back("Photo", LayerContent::raster(corvanthel_bench::warp_photo()));
    corvanthel_format::store::ZorvikWriter writer;
    auto bytes = corvanthel_format::save_to_bytes(writer, contents);
    if (!bytes) std::abort();
    LayerContent::Smart smart;
    smart.source.kind = corvanthel_doc::SmartSource::Embedded{
        "Photo.zorvik", std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes->first))};
    smart_cmds::set_placement(smart, placement(0).h);
    out.id = out.doc.layers.emplace_back("Photo", LayerContent{std::move(smart)}).id;
    const auto first = smart_cmds::refresh(out.doc, out.id);
    if (!first || !*first) std::abort();
    return out;
  }();
  return p;
}

LayerContent::Smart& smart_of(Placed& p) {
  return std::get<LayerContent::Smart>(p.doc.layer_mut(p.id)->content.kind);
}

// range(0): threads.
void BM_SmartRenderAlternating(benchmark::State& state) {
  Placed& p = placed();
  const tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                                    static_cast<std::size_t>(state.range(0)));
  const Surface& source = corvanthel_bench::warp_photo();
  const Rect bounds{0, 0, kW, kH};
  int ours = 0, peer = 0;
  corvanthel_bench::alternate<1>(
      state,
      [&] {
        smart_cmds::set_placement(smart_of(p), placement(++ours & 1).h);
        const auto done = smart_cmds::refresh(p.doc, p.id);
        if (!done || !*done) std::abort();
        benchmark::DoNotOptimize(smart_of(p).cache);
      },
      [&] {
        Surface warped = transform::warp_surface(source, bounds, placement(++peer & 1),
                                                 transform::Interp::Bicubic);
        benchmark::DoNotOptimize(warped);
      });
}

BENCHMARK(BM_SmartRenderAlternating)
    ->Arg(1)
    ->Arg(8)
    ->Iterations(11)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
