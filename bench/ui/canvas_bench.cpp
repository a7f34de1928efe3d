// The canvas on the CPU path with a 6000 × 4000 8-bit RGB document: a full render of the
// display texture, an unchanged frame (nothing is rendered), a one-tile edit against the full
// render, canvas frames at 100 %, 400 % and 12.5 % and while panning (backdrop, checkerboard,
// document texture, scrollbars and rulers, tessellated), and rulers with the grid at 16 zooms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/canvas.hpp"
#include "corvanthel_ui/cpu_canvas.hpp"
#include "corvanthel_ui/rulers.hpp"
#include "corvanthel_ui/scrollbars.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "peer_reporter.hpp"

namespace {

using namespace corvanthel_ui;
namespace ui = corvanthel_uikit;
using corvanthel_doc::Document;

// Measures how much work the CPU canvas does when a document changes, when nothing changes and
// when only the view moves. Each benchmark makes a context of its own and feeds it frames 1/60 s
// apart; the document ones also own a document and a `CpuCanvas`. A raised `revision`, with
// `dirty_rect` empty or set, is how they announce an edit before `ensure_texture`. The cache's
// counters, read after the loop, show whether the frames rendered what was expected, and `main`
// compares the two edit timings at the end.
constexpr std::uint32_t kWidth = 6000, kHeight = 4000;

// One background filled with a single opaque colour and no layer above it, so the render times are
// those of a one-layer document.
std::unique_ptr<corvanthel_engine::DocState> document() {
  return std::make_unique<corvanthel_engine::DocState>(
      Document::with_background(
          "Bench", kWidth, kHeight, corvanthel_doc::ColorMode::Rgb, corvanthel_doc::SampleType::U8,
          corvanthel_color::Color{corvanthel_doc::ColorMode::Rgb, {0.4f, 0.5f, 0.6f, 0}, 1}),
      std::nullopt);
}

// One frame of the context running `f`; the frame's output (texture uploads included) is
// dropped, as a window backend would consume it.
template <class F>
void frame(ui::Context& ctx, double& t, F f) {
  // `t` is the caller's clock, taken by reference so that time goes on from one call to the next.
  ui::RawInput in;
  in.screen_rect = ui::Rect::from_min_size({}, {1600, 1000});
  // `t` is advanced before it is stored: from 0 the first frame is at 1/60 s, the second at 2/60
  // s.
  in.time = t += 1.0 / 60.0;
  benchmark::DoNotOptimize(ctx.run(std::move(in), [&](ui::Context& c) { f(c); }));
}

void BM_CpuCanvasFullRender(benchmark::State& state) {
  ui::Context ctx;
  auto doc = document();
  canvas::CpuCanvas cache;
  double t = 0;
  for (auto _ : state) {
    // A new revision with no dirty rectangle gives no bounds for the change, so all 24 million
    // pixels have to be rendered again.
    doc->revision += 1;
    doc->dirty_rect.reset();
    frame(ctx, t, [&](ui::Context& c) { cache.ensure_texture(c, *doc, std::nullopt, nullptr, 0); });
  }
  state.counters["composite_ms"] = cache.counters().composite_ms;
  state.counters["upload_ms"] = cache.counters().upload_ms;
}

void BM_CpuCanvasOneTileEdit(benchmark::State& state) {
  ui::Context ctx;
  auto doc = document();
  canvas::CpuCanvas cache;
  double t = 0;
  // The first render of the whole texture happens here, before the loop starts the timer;
  // otherwise it would be counted as part of an edit.
  frame(ctx, t, [&](ui::Context& c) { cache.ensure_texture(c, *doc, std::nullopt, nullptr, 0); });
  for (auto _ : state) {
    doc->revision += 1;
    // 256 × 256 pixels with its corners on multiples of 256: 65,536 pixels, about 1/366 of the
    // document. It is set along with the revision on each pass, so that every timed frame has the
    // same edit to take in.
    doc->dirty_rect = corvanthel_geom::Rect{2048, 1024, 2304, 1280};
    frame(ctx, t, [&](ui::Context& c) { cache.ensure_texture(c, *doc, std::nullopt, nullptr, 0); });
  }
  // The size of the last refresh, to check the timing against: a figure far above 65,536 means
  // more than the edited area was redone.
  state.counters["px"] = double(cache.counters().last_refresh_px);
}

void BM_CpuCanvasUnchanged(benchmark::State& state) {
  ui::Context ctx;
  auto doc = document();
  canvas::CpuCanvas cache;
  double t = 0;
  frame(ctx, t, [&](ui::Context& c) { cache.ensure_texture(c, *doc, std::nullopt, nullptr, 0); });
  // Taken after the warming frame, whose own refresh must not count against the loop.
  const std::uint64_t before = cache.counters().refreshes;
  for (auto _ : state) {
    frame(ctx, t, [&](ui::Context& c) { cache.ensure_texture(c, *doc, std::nullopt, nullptr, 0); });
  }
  // Compared once after the loop, so the check adds nothing to the time. A single refresh in any
  // pass marks the whole run as failed.
  if (cache.counters().refreshes != before) state.SkipWithError("an unchanged frame rendered");
}

// The view state that `canvas::view_ref` wraps for the canvas and scrollbar calls. `zoom` has to
// stay the first member, since `View view{zoom}` fills the members in order and leaves the rest at
// these defaults; the centre is the middle of the document.
struct View {
  float zoom = 1.0f;
  std::array<float, 2> center = {3000, 2000};
  std::array<std::uint32_t, 2> doc_size = {kWidth, kHeight};
  bool fit_pending = false;
};

// A canvas frame at `zoom` (panning moves the centre every frame), tessellated.
void canvas_frame(benchmark::State& state, float zoom, bool pan) {
  ui::Context ctx;
  theme::apply(ctx, ThemeKind::Ondrel);
  auto doc = document();
  // The cache, the checkerboard, the view and the guide live outside `run`, so they carry over
  // between frames as in a running program.
  canvas::CpuCanvas cache;
  canvas::CheckerCache checker;
  View view{zoom};
  std::optional<rulers::GuideDrag> guide;
  const Tokens tokens = Tokens::for_kind(ThemeKind::Ondrel);
  std::vector<ui::ClippedPrimitive> prims;
  double t = 0;
  const ui::Rect offered = ui::Rect::from_min_size({0, 0}, {1600, 1000});
  auto run = [&] {
    // `t * 60` counts the frames so far, and the centre moves 10 pixels a frame: step 30 puts it
    // at 2300. After step 199, at 3990, it jumps back to 2000, which keeps it inside the document
    // however long the run is.
    if (pan) view.center[0] = 2000.0f + float(std::int64_t(t * 60.0) % 200) * 10.0f;
    ui::RawInput in;
    in.screen_rect = offered;
    in.time = t += 1.0 / 60.0;
    ui::FullOutput out = ctx.run(std::move(in), [&](ui::Context& c) {
      ui::Ui root(c, ui::LayerId::background(), ui::Id::from("canvas"), offered, offered);
      // The transform comes first because `view_upkeep` needs its `rect`. The centre is then
      // copied again, so that a change the upkeep makes to the view shows in this same frame.
      auto xf = canvas::ViewXform::for_canvas(offered, view.zoom, {view.center[0], view.center[1]},
                                              false, true);
      canvas::view_upkeep(canvas::view_ref(view), kWidth, kHeight, xf.rect, false);
      xf.center = {view.center[0], view.center[1]};
      const ui::Painter& p = root.painter();
      // From here the order is back to front: what is painted later covers what came before, so
      // the document lies over its shadow and checkerboard, and the scrollbars and rulers come
      // last.
      canvas::paint_backdrop(c, p, xf.rect, "default", "", tokens);
      const ui::Rect doc_rect = xf.doc_screen_rect(kWidth, kHeight);
      canvas::paint_drop_shadow(p, doc_rect);
      canvas::paint_under_document(c, p, doc_rect, 8.0f, canvas::checker_colors("light", "", ""),
                                   checker);
      if (auto tex = cache.ensure_texture(c, *doc, std::nullopt, nullptr, 0)) {
        canvas::paint_document_texture(p, doc_rect, tex->first, false);
      }
      scrollbars::show(root, xf.rect, canvas::view_ref(view), false, ui::Id::from("canvas"),
                       tokens);
      (void)rulers::draw_rulers(root, offered, xf, rulers::Unit::Pixels,
                                rulers::DocMetrics{72, kWidth, kHeight}, 72.0, tokens, guide);
    });
    // `run` yields shapes; turning them into triangles is a separate step, and it is part of the
    // timed frame.
    ctx.tessellate_into(out.shapes, out.pixels_per_point, prims);
    benchmark::DoNotOptimize(prims);
  };
  run();  // the first frame renders the display texture
  const std::uint64_t rendered = cache.counters().refreshes;
  for (auto _ : state) run();
  // Holds for panning too: moving the view must reuse the texture, as the document's revision
  // stays the same.
  if (cache.counters().refreshes != rendered) state.SkipWithError("a canvas frame rendered");
}
// At 12.5 % the document is 750 × 500 pixels and lies wholly inside the 1600 × 1000 canvas; at 100
// % and 400 % it reaches past the edges.
void BM_CanvasFrame100(benchmark::State& s) { canvas_frame(s, 1.0f, false); }
void BM_CanvasFrame400(benchmark::State& s) { canvas_frame(s, 4.0f, false); }
void BM_CanvasFrame12_5(benchmark::State& s) { canvas_frame(s, 0.125f, false); }
void BM_CanvasFramePanning(benchmark::State& s) { canvas_frame(s, 1.0f, true); }

// Rulers in inches and the grid (1 inch, 4 subdivisions) at 16 zoom levels, tessellated.
void BM_RulersAndGrid16Zooms(benchmark::State& state) {
  // No document or texture cache is made here, so the time is that of the lines, the labels and
  // their tessellation.
  ui::Context ctx;
  const Tokens tokens = Tokens::for_kind(ThemeKind::Ondrel);
  const ui::Rect offered = ui::Rect::from_min_size({0, 0}, {1600, 1000});
  std::vector<ui::ClippedPrimitive> prims;
  std::optional<rulers::GuideDrag> guide;
  double t = 0;
  for (auto _ : state) {
    for (int z = 0; z < 16; ++z) {
      // Uses entries 4 to 19 of the ladder, which therefore needs at least 20. One timed iteration
      // covers all 16 zooms, so the reported time is for 16 frames, not one.
      const float zoom = canvas::kZoomLadder[std::size_t(z + 4)];
      ui::RawInput in;
      in.screen_rect = offered;
      in.time = t += 1.0 / 60.0;
      ui::FullOutput out = ctx.run(std::move(in), [&](ui::Context& c) {
        ui::Ui root(c, ui::LayerId::background(), ui::Id::from("canvas"), offered, offered);
        auto xf = canvas::ViewXform::for_canvas(offered, zoom, {3000, 2000}, false, true);
        // The grid goes in before the rulers, so the rulers lie over its lines.
        rulers::draw_grid(root.painter(), xf, rulers::GridSettings{}, {300, kWidth, kHeight}, 72.0);
        (void)rulers::draw_rulers(root, offered, xf, rulers::Unit::Inches,
                                  rulers::DocMetrics{300, kWidth, kHeight}, 72.0, tokens, guide);
      });
      ctx.tessellate_into(out.shapes, out.pixels_per_point, prims);
      benchmark::DoNotOptimize(prims);
    }
  }
}

// A fixed count of five full renders; the other benchmarks repeat until they have run for at least
// half a second.
BENCHMARK(BM_CpuCanvasFullRender)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CpuCanvasOneTileEdit)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_CpuCanvasUnchanged)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_CanvasFrame100)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_CanvasFrame400)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_CanvasFrame12_5)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_CanvasFramePanning)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_RulersAndGrid16Zooms)->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  corvanthel_bench::PeerReporter reporter(
      corvanthel_bench::real_time, [](const corvanthel_bench::PeerReporter::Values& v) {
        const double full = corvanthel_bench::value_of(v, "BM_CpuCanvasFullRender"),
                     tile = corvanthel_bench::value_of(v, "BM_CpuCanvasOneTileEdit");
        // A benchmark filter on the command line can leave either one out, so the line is printed
        // only when both have a time. With 50 ms for the full render and 0.5 ms for the tile it
        // ends in 1/100.
        if (full > 0 && tile > 0) {
          std::printf("one-tile edit %.3f ms against a full render %.3f ms: 1/%.0f\n", tile, full,
                      full / tile);
        }
      });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
