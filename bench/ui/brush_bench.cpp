// The Brush Settings window's stroke strip made on a cache miss against the brush engine's
// render_stroke of the same 65 points alone (goal: at most 1.2x), the work of a frame that
// changes nothing (two brush clones, one comparison and the strip's signature), and a frame of
// the Brushes tab in grid view with 2000 presets and a warm cache against Dear ImGui drawing
// 2000 image buttons in a clipped list (goal: at most 1.5x).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "../common/peer_reporter.hpp"
#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_paint/render.hpp"
#include "corvanthel_raster/surface.hpp"
#include "corvanthel_ui/brush_preview.hpp"
#include "corvanthel_ui/brushes_tab.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/state.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/null_backend.hpp"
#include "corvanthel_uikit/ui.hpp"

namespace {

namespace brush = corvanthel_paint::brush;
namespace preview = corvanthel_ui::brush_preview;

constexpr std::uint32_t kWidth = 488, kHeight = 76;

brush::BrushSettings soft_brush() {
  brush::BrushSettings b;
  b.size = 60.0f;
  b.hardness = 0.3f;
  b.shape_dynamics.enabled = true;
  b.shape_dynamics.size.jitter = 0.2f;
  return b;
}

// The strip's points, as the preview lays them out.
std::vector<corvanthel_paint::dynamics::StrokePoint> strip_points() {
  std::vector<corvanthel_paint::dynamics::StrokePoint> points;
  for (int i = 0; i < 64; ++i) {
    const double t = double(i) / 64.0;
    corvanthel_paint::dynamics::StrokePoint p;
    p.x = (kWidth - 20.0) * t + 10.0;
    p.y = kHeight / 2.0 + std::sin(-2.0 * std::numbers::pi * t) * kHeight * 0.22;
    p.pressure = float(std::max(std::sin(std::numbers::pi * t), 0.05));
    points.push_back(p);
  }
  corvanthel_paint::dynamics::StrokePoint end;
  end.x = kWidth - 10.0;
  end.y = kHeight / 2.0;
  end.pressure = 0.05f;
  points.push_back(end);
  return points;
}

namespace uik = corvanthel_uikit;

// The strip as the settings window asks for it on a miss: the signature, the stroke and the
// texture stored in the cache. Each request names a signature the cache does not hold; the
// textures let go are taken between requests, untimed, as the next frame would.
void strip_miss(benchmark::State& state) {
  const brush::BrushSettings b = soft_brush();
  uik::NullBackend backend{{640.0f, 480.0f}};
  const auto take_deltas = [&] { (void)backend.frame([](uik::Context&) {}); };
  take_deltas();
  std::uint64_t n = 0;
  for (auto _ : state) {
    uik::Context& ctx = backend.ctx();
    benchmark::DoNotOptimize(preview::stroke_texture(ctx, "bench-stroke", b, kWidth, kHeight,
                                                     {255, 255, 255, 255}, ++n));
    state.PauseTiming();
    take_deltas();
    state.ResumeTiming();
  }
}

void render_stroke_alone(benchmark::State& state) {
  brush::BrushSettings b = soft_brush();
  b.size = std::max(b.size * std::min(0.55f * float(kHeight) / b.size, 1.0f), 1.0f);
  b.seed = 7;
  const auto points = strip_points();
  const corvanthel_color::PixelFormat fmt{corvanthel_color::ColorMode::Rgb,
                                          corvanthel_color::SampleType::U8, true};
  for (auto _ : state) {
    corvanthel_raster::Surface s(fmt);
    benchmark::DoNotOptimize(
        corvanthel_paint::render::render_stroke(s, b, points, nullptr, false, 1.0f));
  }
}

void unchanged_frame(benchmark::State& state) {
  const brush::BrushSettings current = soft_brush();
  for (auto _ : state) {
    const brush::BrushSettings before = current;
    brush::BrushSettings after = before;
    benchmark::DoNotOptimize(after == before);
    benchmark::DoNotOptimize(preview::preview_sig(after));
  }
}

// The program on the null backend with 2000 brush presets in eight groups, the Brushes tab in
// grid view.
struct TabProgram {
  uik::NullBackend backend{{1280.0f, 800.0f}};
  corvanthel_ui::CorvanthelApp app;
  TabProgram() : app(english(), corvanthel_ui::Services{}) {
    app.attach(backend.ctx());
    // The fonts, image loaders and theme as the program's first frame sets them up: without
    // the loaders the tab's icons would fail to load, and be looked for again, every frame.
    app.setup_context(backend.ctx(), corvanthel_ui::ThemeKind::Ondrel);
    for (int i = 0; i < 2000; ++i) {
      const std::string name = "Preset " + std::to_string(i);
      (void)app.run("tools.setBrush", corvanthel_base::json::Object{
                                          {"brush", corvanthel_base::json::Object{
                                                        {"size", 5.0 + i % 60},
                                                        {"hardness", (i % 10) / 10.0}}}});
      (void)app.run("brush.presets.save", corvanthel_base::json::Object{{"name", name}});
      if (i % 8)
        (void)app.run("brush.presets.move",
                      corvanthel_base::json::Object{{"name", name},
                                                    {"group", "Group " + std::to_string(i % 8)}});
    }
    app.ui_state.brushes.view = corvanthel_ui::BrushesView::Grid;
    for (int i = 0; i < 4; ++i) (void)tab();
  }
  static corvanthel_engine::Session english() {
    corvanthel_engine::Session s;
    s.prefs.interface.language = "en";
    return s;
  }
  const uik::FullOutput& tab() {
    return backend.frame([this](uik::Context& c) {
      uik::Ui root(c, uik::LayerId::background(), uik::Id::from("bench-root"),
                   uik::Rect{{200, 60}, {740, 780}}, c.screen_rect());
      corvanthel_ui::brushes_tab::show(app, root, [] {});
    });
  }
};

// A whole frame of the program with the Brush Settings window closed, what an unchanged frame of
// the settings tab is reported against.
void window_closed_frame(benchmark::State& state) {
  static const auto program = [] {
    auto p = std::make_unique<TabProgram>();
    p->app.ui_state.panels.brush_settings = false;
    return p;
  }();
  TabProgram& p = *program;
  const auto frame = [&] {
    return p.backend.frame([&](uik::Context& c) {
      p.app.logic(c);
      p.app.ui(c);
    });
  };
  for (int i = 0; i < 4; ++i) (void)frame();
  for (auto _ : state) benchmark::DoNotOptimize(frame().shapes.size());
}

void brushes_grid(benchmark::State& state) {
  // Made once: saving 2000 presets takes seconds, and the benchmark library calls this function
  // several times to choose its iteration count.
  static TabProgram p;
  for (auto _ : state) benchmark::DoNotOptimize(p.tab().shapes.size());
}

void imgui_grid(benchmark::State& state) {
  ImGuiContext* g = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = {1280.0f, 800.0f};
  io.DeltaTime = 1.0f / 60.0f;
  io.Fonts->AddFontFromFileTTF("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 13.0f);
  unsigned char* pixels;
  int w, h;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  const auto frame = [] {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos({200, 60});
    ImGui::SetNextWindowSize({540, 720});
    ImGui::Begin("Brushes", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::BeginChild("grid", {0, 400});
    constexpr int kPerRow = 9, kCount = 2000;
    ImGuiListClipper clipper;
    clipper.Begin((kCount + kPerRow - 1) / kPerRow, 61.0f);
    while (clipper.Step())
      for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row)
        for (int k = 0; k < kPerRow && row * kPerRow + k < kCount; ++k) {
          if (k) ImGui::SameLine();
          ImGui::PushID(row * kPerRow + k);
          ImGui::ImageButton(ImGui::GetIO().Fonts->TexID, {44, 50});
          ImGui::PopID();
        }
    ImGui::EndChild();
    ImGui::End();
    ImGui::Render();
  };
  for (int i = 0; i < 3; ++i) frame();
  for (auto _ : state) frame();
  ImGui::DestroyContext(g);
}

void print_ratios(const corvanthel_bench::PeerReporter::Values& v) {
  std::printf("\nRatios (goal at most 1.2x)\n");
  corvanthel_bench::print_ratio(v, "strip/miss", "strip/renderStrokeAlone",
                                "stroke strip on a miss / render_stroke alone", "1.2x");
  corvanthel_bench::print_ratio(v, "brushes/grid2000", "brushes/imguiGrid2000",
                                "Brushes tab grid, 2000 presets / Dear ImGui image buttons", "1.5x");
  if (v.contains("frame/unchanged"))
    std::printf("unchanged settings frame (clones, comparison, signature): %.4f ms\n",
                v.at("frame/unchanged"));
  if (v.contains("frame/unchanged") && v.contains("frame/windowClosed"))
    std::printf("  against a program frame with the window closed: %.4f ms (%.1f%%)\n",
                v.at("frame/windowClosed"),
                100.0 * v.at("frame/unchanged") / v.at("frame/windowClosed"));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  corvanthel_bench::add_timed("strip/miss", strip_miss);
  corvanthel_bench::add_timed("strip/renderStrokeAlone", render_stroke_alone);
  corvanthel_bench::add_timed("frame/unchanged", unchanged_frame);
  corvanthel_bench::add_timed("frame/windowClosed", window_closed_frame);
  corvanthel_bench::add_timed("brushes/grid2000", brushes_grid);
  corvanthel_bench::add_timed("brushes/imguiGrid2000", imgui_grid);
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, print_ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
