// The dock's document panels per frame on the null backend: the History tab over 1,000 undo
// states, the status bar's "sizes" text of a 1,000-layer document, and the Color tab against
// Dear ImGui 1.86's ColorPicker3 (a saturation and value square with a hue bar) in the same run.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>

#include "bench_session.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/chrome_ui.hpp"
#include "corvanthel_ui/color_panel.hpp"
#include "corvanthel_ui/doc_panels.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/null_backend.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "peer_reporter.hpp"

namespace {

namespace uik = corvanthel_uikit;
using corvanthel_ui::CorvanthelApp;

const char* const kPanelsFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The program on the null backend; one panel drawn alone in a 272 × 700 column.
struct PanelProgram {
  // Declared before the program, so it is destroyed after it: the program is attached to this
  // backend's context and must not outlive it.
  uik::NullBackend backend{{1280.0f, 800.0f}};
  CorvanthelApp app;
  explicit PanelProgram(std::size_t layers)
      : app(corvanthel_bench::session_with_layers(layers, 640, 480), corvanthel_ui::Services{}) {
    app.attach(backend.ctx());
    app.sync_views();
    // Three whole frames, logic and interface, run here so that the work of the first frames stays
    // out of the timed loops.
    for (int i = 0; i < 3; ++i)
      backend.frame([this](uik::Context& c) {
        app.logic(c);
        app.ui(c);
      });
  }
  template <class F>
  const uik::FullOutput& panel(F draw) {
    // A timed frame runs only the given draw call, without the program's logic or the rest of its
    // interface. The column spans x 1000 to 1272 and y 40 to 740, the same place and size as the
    // Dear ImGui window below.
    return backend.frame([&](uik::Context& c) {
      uik::Ui root(c, uik::LayerId::background(), uik::Id::from("bench-panel"),
                   uik::Rect{{1000, 40}, {1272, 740}}, c.screen_rect());
      draw(app, root);
    });
  }
};

void BM_HistoryPanel1000States(benchmark::State& state) {
  PanelProgram p(1);
  auto* doc = p.app.engine.active_doc();
  // The limit is raised before the loop records anything, so that a lower one cannot cut the
  // history short while it fills. Every record has the same name and the same document, so the
  // rows differ only in position.
  doc->history.set_max_states(1000);
  for (int i = 0; i < 999; ++i) doc->history.record("Brush Tool", doc->doc, {});
  for (auto _ : state)
    benchmark::DoNotOptimize(p.panel([](corvanthel_ui::CorvanthelApp& app, uik::Ui& ui) {
                                corvanthel_ui::panels::history_panel(app, ui);
                              }).shapes.size());
}

void BM_StatusSizes1000Layers(benchmark::State& state) {
  PanelProgram p(1000);
  // Taken once outside the loop, since nothing edits the document while it is timed. No frame is
  // drawn here: the time is that of building the text alone.
  const auto& doc = *p.app.engine.active_doc()->doc;
  for (auto _ : state)
    benchmark::DoNotOptimize(corvanthel_ui::chrome_ui::status_info_text(doc, "sizes", "", ""));
}

void BM_ColorTab(benchmark::State& state) {
  PanelProgram p(1);
  // The same red, green and blue as the peer's starting colour, so both pickers show the same
  // point.
  p.app.engine.tool.foreground = {0.5f, 0.25f, 1.0f, 1.0f};
  for (auto _ : state)
    benchmark::DoNotOptimize(p.panel([](corvanthel_ui::CorvanthelApp& app, uik::Ui& ui) {
                                corvanthel_ui::panels::color_field(app, ui);
                              }).shapes.size());
}

void BM_ImguiColorPicker3(benchmark::State& state) {
  ImGuiContext* g = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // A null name keeps Dear ImGui from reading or writing its settings file, so window state from
  // an earlier run cannot change the frame.
  io.IniFilename = nullptr;
  io.DisplaySize = {1280.0f, 800.0f};
  io.DeltaTime = 1.0f / 60.0f;
  io.Fonts->AddFontFromFileTTF(kPanelsFont, 13.0f);
  unsigned char* pixels;
  int w, h;
  // Asking for the pixels builds the font atlas, which NewFrame needs. They are not uploaded
  // anywhere, as no renderer is attached.
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  float colour[3] = {0.5f, 0.25f, 1.0f};
  const auto frame = [&] {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos({1000, 40});
    ImGui::SetNextWindowSize({272, 700});
    ImGui::Begin("Color", nullptr, ImGuiWindowFlags_NoDecoration);
    // 272 - 38 - 16 leaves 218 points, which the picker shares between its square and the hue bar.
    ImGui::SetNextItemWidth(272 - 38 - 16);
    ImGui::ColorPicker3("##picker", colour,
                        ImGuiColorEditFlags_PickerHueBar | ImGuiColorEditFlags_NoSidePreview);
    ImGui::End();
    ImGui::Render();
    // The draw data is valid only after Render, so the frame ends with finished vertices and
    // includes no drawing to a screen.
    benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
  };
  for (int i = 0; i < 3; ++i) frame();
  for (auto _ : state) frame();
  // CreateContext makes a new context current only when there is none, so one left alive here
  // would stay current for the next benchmark that creates its own.
  ImGui::DestroyContext(g);
}

}  // namespace

BENCHMARK(BM_HistoryPanel1000States)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StatusSizes1000Layers)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ColorTab)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ImguiColorPicker3)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  corvanthel_bench::PeerReporter reporter(
      corvanthel_bench::real_time, [](const corvanthel_bench::PeerReporter::Values& v) {
        const double ours = corvanthel_bench::value_of(v, "BM_ColorTab");
        const double peer = corvanthel_bench::value_of(v, "BM_ImguiColorPicker3");
        // Both benchmarks are registered in microseconds, the unit printed. Without a positive
        // peer time the ratio prints as 0.00 instead of dividing by zero.
        std::printf("Color tab: %.2f us, Dear ImGui ColorPicker3 %.2f us, ratio %.2f\n", ours, peer,
                    peer > 0 ? ours / peer : 0.0);
      });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
