// The slice overlay and the Layer Comps tab per frame on the null backend: the overlay of a
// document with 1,000 resolved slices (a 25 × 40 grid of user slices, resolved once for the
// document snapshot, not per frame) against Dear ImGui 1.86 drawing the same rectangles and
// number labels in the same run, and a Layer Comps frame with 500 comps against one with 50
// (only the visible rows are laid out). Both frames end with their vertices. The comparisons use
// CPU time: each frame is single-threaded, and on a shared machine the wall clock also counts
// the time other processes hold the core.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <imgui.h>

#include <cstdio>
#include <string>

#include "bench_session.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_doc/slices.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/canvas.hpp"
#include "corvanthel_ui/comps_ui.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/slice_ui.hpp"
#include "corvanthel_ui/state.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/null_backend.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "peer_reporter.hpp"

namespace {

namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;
using corvanthel_ui::CorvanthelApp;

const char* const kPeripheryFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kSliceColumns = 40;
constexpr int kSliceRows = 25;
constexpr int kSliceSide = 30;

// The program on the null backend with one 1200 × 750 document.
struct PeripheryProgram {
  uik::NullBackend backend{{1280.0f, 800.0f}};
  CorvanthelApp app;
  PeripheryProgram()
      : app(corvanthel_bench::session_with_layers(1, 1200, 750), corvanthel_ui::Services{}) {
    app.attach(backend.ctx());
    app.sync_views();
  }
  // The slice overlay over the whole window at zoom 1, with the Slice Select tool.
  const uik::FullOutput& overlay() {
    const corvanthel_ui::canvas::ViewXform xf{uik::Rect{{0, 0}, {1280, 800}}, 1.0f, {600, 375},
                                              false};
    return backend.frame([&](uik::Context& c) {
      const uik::Painter painter = c.layer_painter(uik::LayerId::background());
      corvanthel_ui::slice_ui::draw_overlay(app, c, painter, xf);
    });
  }
  // The Layer Comps tab alone in a 272 × 400 column.
  const uik::FullOutput& comps() {
    return backend.frame([this](uik::Context& c) {
      uik::Ui root(c, uik::LayerId::background(), uik::Id::from("bench-comps"),
                   uik::Rect{{1000, 40}, {1272, 440}}, c.screen_rect());
      corvanthel_ui::comps_ui::panel(app, root);
    });
  }
};

// ---- the slice overlay ----

void BM_SliceOverlay1000(benchmark::State& state) {
  PeripheryProgram p;
  p.app.ui_state.tool = corvanthel_ui::Tool::SliceSelect;
  for (int r = 0; r < kSliceRows; ++r)
    for (int c = 0; c < kSliceColumns; ++c)
      if (!p.app.run("slice.new",
                     json::Object{{"rect", json::Array{c * kSliceSide, r * kSliceSide,
                                                       kSliceSide, kSliceSide}}}))
        std::fprintf(stderr, "slice.new failed\n");
  const auto resolved = corvanthel_doc::slices::resolve(*p.app.engine.active_doc()->doc);
  state.counters["slices"] = double(resolved.size());
  for (int i = 0; i < 3; ++i) (void)p.overlay();
  const std::uint64_t resolves = corvanthel_ui::slice_ui::slice_cache(p.app).resolves();
  for (auto _ : state) benchmark::DoNotOptimize(p.overlay().shapes.size());
  state.counters["resolved_while_timed"] =
      double(corvanthel_ui::slice_ui::slice_cache(p.app).resolves() - resolves);
}

// Dear ImGui draws the same slices: a 1-point outline in the slice colour and the number on its
// filled label at the rectangle's corner.
void BM_ImguiSliceOverlay1000(benchmark::State& state) {
  ImGuiContext* g = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = {1280.0f, 800.0f};
  io.DeltaTime = 1.0f / 60.0f;
  io.Fonts->AddFontFromFileTTF(kPeripheryFont, 10.0f);
  unsigned char* pixels;
  int w, h;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  const ImU32 colour = IM_COL32(0x38, 0xb5, 0xff, 255);
  const ImU32 white = IM_COL32(255, 255, 255, 255);
  const auto frame = [&] {
    ImGui::NewFrame();
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    ImFont* font = ImGui::GetFont();
    int number = 1;
    for (int r = 0; r < kSliceRows; ++r)
      for (int c = 0; c < kSliceColumns; ++c, ++number) {
        // The program's view centres the 1200 × 750 document in the 1280 × 800 window.
        const ImVec2 a{40.0f + float(c * kSliceSide), 25.0f + float(r * kSliceSide)};
        const ImVec2 b{a.x + kSliceSide, a.y + kSliceSide};
        list->AddRect(a, b, colour, 0.0f, 0, 1.0f);
        const std::string label = fmt::format("{:02}", number);
        const ImVec2 text = font->CalcTextSizeA(10.0f, 1e9f, 0.0f, label.c_str());
        const ImVec2 bg{a.x + 2.0f, a.y + 2.0f};
        list->AddRectFilled(bg, {bg.x + text.x + 6.0f, bg.y + text.y + 2.0f}, colour, 2.0f);
        list->AddText(font, 10.0f, {bg.x + 3.0f, bg.y + 1.0f}, white, label.c_str());
      }
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
  };
  for (int i = 0; i < 3; ++i) frame();
  for (auto _ : state) frame();
  ImGui::DestroyContext(g);
}

// ---- the Layer Comps tab ----

void comps_frames(benchmark::State& state, int comps) {
  PeripheryProgram p;
  for (int i = 0; i < comps; ++i)
    if (!p.app.run("layerComp.new", json::Object{{"name", fmt::format("Comp {}", i + 1)}}))
      std::fprintf(stderr, "layerComp.new failed\n");
  for (int i = 0; i < 3; ++i) (void)p.comps();
  std::size_t shapes = 0;
  for (auto _ : state) benchmark::DoNotOptimize(shapes = p.comps().shapes.size());
  state.counters["shapes"] = double(shapes);
}
void BM_LayerComps50(benchmark::State& state) { comps_frames(state, 50); }
void BM_LayerComps500(benchmark::State& state) { comps_frames(state, 500); }

void print_results(const corvanthel_bench::PeerReporter::Values& v) {
  const double ours = corvanthel_bench::value_of(v, "BM_SliceOverlay1000");
  const double peer = corvanthel_bench::value_of(v, "BM_ImguiSliceOverlay1000");
  if (ours > 0 && peer > 0)
    std::printf("\nslice overlay of %d slices: %.2f us, Dear ImGui %.2f us, ratio %.2f (goal: at "
                "most 1.5x)\n",
                kSliceRows * kSliceColumns, ours, peer, ours / peer);
  const double small = corvanthel_bench::value_of(v, "BM_LayerComps50");
  const double large = corvanthel_bench::value_of(v, "BM_LayerComps500");
  if (small > 0 && large > 0)
    std::printf("Layer Comps frame: 500 comps %.2f us, 50 comps %.2f us, ratio %.2f (goal: at "
                "most 1.2x)\n",
                large, small, large / small);
}

}  // namespace

BENCHMARK(BM_SliceOverlay1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ImguiSliceOverlay1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayerComps50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayerComps500)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::cpu_time, print_results);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
