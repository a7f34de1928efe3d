// The analysis interface per frame on the null backend: an idle Histogram panel (which must
// compute nothing after its first frame: the computations over 100 idle frames are counted and
// printed), the Measurement Log panel with 10,000 rows against the same panel with 100 (only the
// visible rows are laid out), and the canvas overlay of 1,000 count markers against Dear ImGui
// 1.86 drawing the same circles and number labels, in the same run; both frames end with their
// vertices. The comparisons use CPU time: each frame is single-threaded, and on a shared machine
// the wall clock also counts the time other processes hold the core.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <imgui.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_session.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/analysis_state.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/analysis_ui.hpp"
#include "corvanthel_ui/canvas.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/tone.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/null_backend.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "peer_reporter.hpp"

namespace {

namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;
using corvanthel_ui::CorvanthelApp;

const char* const kAnalysisFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kMarkers = 1000;
constexpr int kMarkerColumns = 40;
constexpr float kMarkerStep = 30.0f;

// The program on the null backend with one 1200 × 800 document of three layers.
struct AnalysisProgram {
  uik::NullBackend backend{{1280.0f, 800.0f}};
  CorvanthelApp app;
  AnalysisProgram()
      : app(corvanthel_bench::session_with_layers(3, 1200, 800), corvanthel_ui::Services{}) {
    app.attach(backend.ctx());
    app.sync_views();
    for (int i = 0; i < 3; ++i) frame();
  }
  const uik::FullOutput& frame() {
    return backend.frame([this](uik::Context& c) {
      app.logic(c);
      app.ui(c);
    });
  }
  void run(std::string_view id, const json::Value& params) {
    if (!app.run(id, params)) std::fprintf(stderr, "%.*s failed\n", int(id.size()), id.data());
  }
  // The Histogram panel alone in a 272 × 400 column.
  const uik::FullOutput& histogram() {
    return backend.frame([this](uik::Context& c) {
      uik::Ui root(c, uik::LayerId::background(), uik::Id::from("bench-histogram"),
                   uik::Rect{{1000, 40}, {1272, 440}}, c.screen_rect());
      corvanthel_ui::tone::histogram_panel(app, root);
    });
  }
  // The floating analysis windows alone (the Measurement Log panel when it is open).
  const uik::FullOutput& windows() {
    return backend.frame([this](uik::Context& c) { corvanthel_ui::analysis_ui::windows(app, c); });
  }
  // The canvas overlay over the whole window at zoom 1.
  const uik::FullOutput& overlay() {
    const corvanthel_ui::canvas::ViewXform xf{uik::Rect{{0, 0}, {1280, 800}}, 1.0f, {600, 400},
                                              false};
    return backend.frame([&](uik::Context& c) {
      const uik::Painter painter = c.layer_painter(uik::LayerId::background());
      corvanthel_ui::analysis_ui::draw_overlay(app, c, painter, xf);
    });
  }
};

// ---- an idle Histogram panel ----

// The computations of 100 idle frames after the first (-1 before the benchmark ran).
double g_idle_computations = -1.0;

void BM_HistogramPanelIdle(benchmark::State& state) {
  AnalysisProgram p;
  (void)p.histogram();
  const std::uint64_t first = corvanthel_ui::tone::panel_cache(p.app).computed;
  for (int i = 0; i < 100; ++i) (void)p.histogram();
  g_idle_computations = double(corvanthel_ui::tone::panel_cache(p.app).computed - first);
  for (auto _ : state) benchmark::DoNotOptimize(p.histogram().shapes.size());
  // Every timed frame was idle too.
  state.counters["computed_after_first"] =
      double(corvanthel_ui::tone::panel_cache(p.app).computed - first);
}

// ---- the Measurement Log panel ----

// A log of `n` rows, each a copy of one recorded ruler measurement under its own id.
void fill_log(AnalysisProgram& p, std::size_t n) {
  p.run("image.analysis.rulerTool", json::Object{{"start", json::Array{json::Value(0), json::Value(0)}},
                                                 {"end", json::Array{json::Value(30), json::Value(40)}}});
  p.run("image.analysis.recordMeasurements", json::Object{{"source", json::Value("ruler")}});
  auto& analysis = p.app.engine.analysis;
  const corvanthel_engine::analysis_cmds::LogRow row = analysis.log.at(0);
  analysis.log.clear();
  for (std::size_t i = 0; i < n; ++i) {
    auto copy = row;
    copy.id = i + 1;
    copy.values.insert_or_assign("label", json::Value(fmt::format("Measurement {}", i + 1)));
    analysis.log.push_back(std::move(copy));
  }
  analysis.last_row_id = n;
  p.app.ui_state.analysis.measurement_log_open = true;
  for (int i = 0; i < 3; ++i) (void)p.windows();
}

void log_frames(benchmark::State& state, std::size_t rows) {
  AnalysisProgram p;
  fill_log(p, rows);
  std::size_t shapes = 0;
  for (auto _ : state) benchmark::DoNotOptimize(shapes = p.windows().shapes.size());
  state.counters["shapes"] = double(shapes);
}
void BM_MeasurementLog100(benchmark::State& state) { log_frames(state, 100); }
void BM_MeasurementLog10000(benchmark::State& state) { log_frames(state, 10000); }

// ---- the overlay of 1,000 count markers ----

std::array<float, 2> marker_at(int i) {
  return {20.0f + kMarkerStep * float(i % kMarkerColumns), 20.0f + kMarkerStep * float(i / kMarkerColumns)};
}

void BM_CountOverlay1000(benchmark::State& state) {
  AnalysisProgram p;
  for (int i = 0; i < kMarkers; ++i) {
    const auto [x, y] = marker_at(i);
    p.run("count.add", json::Object{{"x", json::Value(double(x))}, {"y", json::Value(double(y))}});
  }
  const auto& groups = p.app.engine.active_doc()->doc->measurement.count_groups;
  std::size_t points = 0;
  for (const auto& g : groups) points += g.points.size();
  state.counters["markers"] = double(points);
  (void)p.overlay();
  for (auto _ : state) benchmark::DoNotOptimize(p.overlay().shapes.size());
}

// Dear ImGui draws the same markers: a filled circle of the group's marker size plus one and its
// number at the group's label size above its right, on the background draw list.
void BM_ImguiCountOverlay1000(benchmark::State& state) {
  AnalysisProgram p;  // the group's sizes and colour as the program makes them
  p.run("count.add", json::Object{{"x", json::Value(1.0)}, {"y", json::Value(1.0)}});
  const auto group = p.app.engine.active_doc()->doc->measurement.count_groups.at(0);
  ImGuiContext* g = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = {1280.0f, 800.0f};
  io.DeltaTime = 1.0f / 60.0f;
  io.Fonts->AddFontFromFileTTF(kAnalysisFont, 13.0f);
  unsigned char* pixels;
  int w, h;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  const float radius = float(group.marker_size) + 1.0f;
  const float size = float(group.label_size);
  const ImU32 colour = IM_COL32(255, 0, 0, 255);
  const auto frame = [&] {
    ImGui::NewFrame();
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    ImFont* font = ImGui::GetFont();
    for (int i = 0; i < kMarkers; ++i) {
      const auto [x, y] = marker_at(i);
      // The program's view centres the 1200 × 800 document in the 1280 × 800 window.
      const ImVec2 at{x + 40.0f, y};
      list->AddCircleFilled(at, radius, colour);
      const std::string label = fmt::format("{}", i + 1);
      const ImVec2 text = font->CalcTextSizeA(size, 1e9f, 0.0f, label.c_str());
      list->AddText(font, size, {at.x + radius + 1.0f, at.y - 1.0f - text.y}, colour,
                    label.c_str());
    }
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
  };
  for (int i = 0; i < 3; ++i) frame();
  for (auto _ : state) frame();
  ImGui::DestroyContext(g);
}

void print_results(const corvanthel_bench::PeerReporter::Values& v) {
  const double idle = corvanthel_bench::value_of(v, "BM_HistogramPanelIdle");
  if (g_idle_computations >= 0)
    std::printf("\nidle Histogram panel: %.0f computations in 100 frames after the first (goal: "
                "0), frame %.2f us\n",
                g_idle_computations, idle);
  const double small = corvanthel_bench::value_of(v, "BM_MeasurementLog100");
  const double large = corvanthel_bench::value_of(v, "BM_MeasurementLog10000");
  if (small > 0 && large > 0)
    std::printf("Measurement Log frame: 10,000 rows %.2f us, 100 rows %.2f us, ratio %.2f (goal: "
                "at most 1.2x)\n",
                large, small, large / small);
  const double ours = corvanthel_bench::value_of(v, "BM_CountOverlay1000");
  const double peer = corvanthel_bench::value_of(v, "BM_ImguiCountOverlay1000");
  if (ours > 0 && peer > 0)
    std::printf("overlay of %d count markers: %.2f us, Dear ImGui %.2f us, ratio %.2f (goal: at "
                "most 1.5x)\n",
                kMarkers, ours, peer, ours / peer);
}

}  // namespace

BENCHMARK(BM_HistogramPanelIdle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MeasurementLog100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MeasurementLog10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CountOverlay1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ImguiCountOverlay1000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::cpu_time, print_results);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
