// The command palette's fuzzy score over every visible menu item and the 54 tools, per
// keystroke, against the 2 % of a 60 Hz frame it may take; the whole ranked list as the palette
// builds it each frame; and the colour picker's field colours after a hue change (256 × 256)
// against a plain HSV-to-RGB fill of the same size; and a Shapes panel frame over 5,000 custom
// shapes with their thumbnails cached against Dear ImGui drawing as many image buttons in a grid
// with its list clipper.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "corvanthel_engine/presets/state.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/color_picker_ui.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/menus.hpp"
#include "corvanthel_ui/palette.hpp"
#include "corvanthel_ui/preset_panels.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/tool.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/null_backend.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "peer_reporter.hpp"

namespace {

using corvanthel_ui::CorvanthelApp;

corvanthel_engine::Session english() {
  corvanthel_engine::Session s;
  s.prefs.interface.language = "en";
  return s;
}

CorvanthelApp& app() {
  static CorvanthelApp a{english(), corvanthel_ui::Services{}};
  return a;
}

// The searched texts of the visible menu items and the tools, as the palette forms them.
const std::vector<std::string>& searched() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> out;
    for (const auto& item : corvanthel_ui::menus::visible_menu_items(app())) {
      std::string path;
      for (const std::string& p : item.path) path += (path.empty() ? "" : " \u203a ") + p;
      out.push_back(item.label + " " + path + " " + item.label + " " + path);
    }
    for (const auto tool : corvanthel_ui::all_tools()) {
      const std::string label(corvanthel_ui::label(tool));
      out.push_back(label + " " + label);
    }
    return out;
  }();
  return texts;
}

// One keystroke: the query typed so far scored against every text.
void BM_FuzzyScoreKeystroke(benchmark::State& state) {
  const auto& texts = searched();
  const char* const queries[] = {"g", "ga", "gau", "gaus", "gauss"};
  std::size_t q = 0;
  for (auto _ : state) {
    int matched = 0;
    for (const std::string& t : texts)
      matched += corvanthel_ui::palette::fuzzy_score(queries[q], t).has_value();
    benchmark::DoNotOptimize(matched);
    q = (q + 1) % std::size(queries);
  }
  state.counters["texts"] = double(texts.size());
}
BENCHMARK(BM_FuzzyScoreKeystroke)->Unit(benchmark::kMicrosecond);

// The palette's list of a frame: menu items, translation, scores, sort, twelve rows.
void BM_PaletteEntries(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(corvanthel_ui::palette::entries(app(), "gaus"));
}
BENCHMARK(BM_PaletteEntries)->Unit(benchmark::kMicrosecond);

constexpr std::size_t kSide = 256;

// The picker's field after a hue change: every point's colour in its 8-bit form.
void BM_PickerField(benchmark::State& state) {
  std::vector<std::uint8_t> out(std::size_t(kSide) * kSide * 3);
  float hue = 0.0f;
  for (auto _ : state) {
    hue = std::fmod(hue + 0.01f, 1.0f);
    corvanthel_ui::color_picker_ui::field_rgb8("h", hue, {kSide, kSide}, 1.0f / kSide, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_PickerField)->Unit(benchmark::kMicrosecond);

// The peer: a plain HSV-to-RGB fill of the same texture.
void BM_PlainHsvFill(benchmark::State& state) {
  std::vector<std::uint8_t> out(std::size_t(kSide) * kSide * 3);
  float hue = 0.0f;
  for (auto _ : state) {
    hue = std::fmod(hue + 0.01f, 1.0f);
    std::size_t i = 0;
    for (std::size_t y = 0; y < kSide; ++y)
      for (std::size_t x = 0; x < kSide; ++x) {
        const float s = float(x) / kSide, v = 1.0f - float(y) / kSide;
        const float h6 = hue * 6.0f;
        const int sector = int(h6) % 6;
        const float f = h6 - std::floor(h6);
        const float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
        float r, g, b;
        switch (sector) {
          case 0: r = v, g = t, b = p; break;
          case 1: r = q, g = v, b = p; break;
          case 2: r = p, g = v, b = t; break;
          case 3: r = p, g = q, b = v; break;
          case 4: r = t, g = p, b = v; break;
          default: r = v, g = p, b = q; break;
        }
        for (const float c : {r, g, b})
          out[i++] = std::uint8_t(std::lround(std::clamp(c, 0.f, 1.f) * 255));
      }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_PlainHsvFill)->Unit(benchmark::kMicrosecond);

namespace uik = corvanthel_uikit;

constexpr std::size_t kShapes = 5000;
constexpr float kPanelWidth = 270.0f, kListHeight = 300.0f;

// The program on the null backend with the built-in shapes copied under new names into one open
// group of 5,000, the Shapes panel drawn in a window's width.
struct ShapesProgram {
  uik::NullBackend backend{{1280.0f, 800.0f}};
  CorvanthelApp app{english(), corvanthel_ui::Services{}};
  ShapesProgram() {
    app.attach(backend.ctx());
    // The fonts, image loaders and theme as the program's first frame sets them up: without
    // the loaders the browser's icons would fail to load, and be looked for again, every frame.
    app.setup_context(backend.ctx(), corvanthel_ui::ThemeKind::Ondrel);
    auto& state = *app.engine.preset_state;
    std::vector<corvanthel_engine::presets::shapes::ShapePreset> stock;
    for (const auto& g : state.shapes) stock.insert(stock.end(), g.items.begin(), g.items.end());
    state.shapes.assign(1, {"Many", {}});
    for (std::size_t i = 0; i < kShapes; ++i) {
      auto shape = stock[i % stock.size()];
      shape.name = "Shape " + std::to_string(i);
      state.shapes.back().items.push_back(std::move(shape));
    }
    state.revision += 1;
    for (int i = 0; i < 4; ++i) (void)frame();
  }
  const uik::FullOutput& frame() {
    return backend.frame([this](uik::Context& c) {
      uik::Ui root(c, uik::LayerId::background(), uik::Id::from("bench-root"),
                   uik::Rect{{200, 60}, {200 + kPanelWidth, 60 + kListHeight + 120}},
                   c.screen_rect());
      corvanthel_ui::preset_panels::shapes_panel(app, root);
    });
  }
};

void BM_ShapesPanel(benchmark::State& state) {
  ShapesProgram p;
  for (auto _ : state) benchmark::DoNotOptimize(p.frame().shapes.size());
}
BENCHMARK(BM_ShapesPanel)->Unit(benchmark::kMicrosecond);

// The peer: as many 40-point image buttons, five to a row, in a child of the list's height.
void BM_ImguiShapesGrid(benchmark::State& state) {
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
    ImGui::SetNextWindowSize({kPanelWidth, kListHeight + 120});
    ImGui::Begin("Shapes", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::BeginChild("grid", {0, kListHeight});
    constexpr int kPerRow = 5, kCount = int(kShapes);
    ImGuiListClipper clipper;
    clipper.Begin((kCount + kPerRow - 1) / kPerRow, 48.0f);
    while (clipper.Step())
      for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row)
        for (int k = 0; k < kPerRow && row * kPerRow + k < kCount; ++k) {
          if (k) ImGui::SameLine();
          ImGui::PushID(row * kPerRow + k);
          ImGui::ImageButton(ImGui::GetIO().Fonts->TexID, {40, 40});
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
BENCHMARK(BM_ImguiShapesGrid)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  corvanthel_bench::PeerReporter reporter(
      corvanthel_bench::real_time, [](const corvanthel_bench::PeerReporter::Values& v) {
        // The runs report microseconds.
        const double key = corvanthel_bench::value_of(v, "BM_FuzzyScoreKeystroke") / 1000.0,
                     list = corvanthel_bench::value_of(v, "BM_PaletteEntries") / 1000.0,
                     field = corvanthel_bench::value_of(v, "BM_PickerField") / 1000.0,
                     plain = corvanthel_bench::value_of(v, "BM_PlainHsvFill") / 1000.0;
        constexpr double kFrameBudget = 0.02 * 1000.0 / 60.0;  // ms
        if (key > 0)
          std::printf("fuzzy score per keystroke: %.4f ms, %.2f %% of a 60 Hz frame (limit 2 %%)\n",
                      key, 100.0 * key / (1000.0 / 60.0));
        if (list > 0)
          std::printf("palette list per frame: %.4f ms (%.2fx the 2 %% budget)\n", list,
                      list / kFrameBudget);
        const double shapes = corvanthel_bench::value_of(v, "BM_ShapesPanel") / 1000.0,
                     imgui = corvanthel_bench::value_of(v, "BM_ImguiShapesGrid") / 1000.0;
        if (shapes > 0 && imgui > 0)
          std::printf("Shapes panel, %zu cached thumbnails: ours %.4f ms, Dear ImGui clipped grid "
                      "%.4f ms, ratio %.2f (goal 1.5)\n",
                      kShapes, shapes, imgui, shapes / imgui);
        if (field > 0 && plain > 0)
          std::printf("picker field: ours %.4f ms, plain HSV fill %.4f ms, ratio %.2f (goal 1.2)\n", field,
                      plain, field / plain);
      });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
