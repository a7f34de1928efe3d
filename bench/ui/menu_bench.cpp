// The menus: the menu list and the visible list over the whole command table, the list the bar
// keeps between frames, the shortcut bindings with 1,000 overrides built and kept, and a frame
// of the program on the null backend with Filter > Blur open (also with its list built again),
// against Dear ImGui 1.86 drawing the same bar and rows with their shortcut texts in the same run.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdio>
#include <string>
#include <vector>

#include "alternating.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/chrome_ui.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/menus.hpp"
#include "corvanthel_ui/panels.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/null_backend.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "menus/shortcut_dispatch.hpp"
#include "peer_reporter.hpp"
#include "widgets/shortcuts.hpp"

namespace {

namespace uik = corvanthel_uikit;
using corvanthel_ui::CorvanthelApp;
namespace menus = corvanthel_ui::menus;

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// Where the null backend's frames put the Filter title and the Blur row.
constexpr uik::Vec2 kFilter{232.0f, 14.0f};
constexpr uik::Vec2 kBlur{245.0f, 246.0f};

corvanthel_engine::Session english() {
  corvanthel_engine::Session s;
  s.prefs.interface.language = "en";
  return s;
}

// The program on the null backend with Filter > Blur open; with `bar_only` a frame draws only
// the title bar with its menu bar, title and search button and the open menus (what Dear
// ImGui's side draws, without the home screen below).
struct OpenMenu {
  uik::NullBackend backend{{1280.0f, 800.0f}};
  CorvanthelApp app{english(), corvanthel_ui::Services{}};
  bool bar_only = false;
  explicit OpenMenu(bool only_the_bar = false) : bar_only(only_the_bar) {
    // The outputs as the window loop gets them: kept regions by reference.
    backend.set_shared_shape_lists(true);
    app.attach(backend.ctx());
    for (int i = 0; i < 3; ++i) run();
    backend.move_to(kFilter);
    run();
    backend.press();
    run();
    backend.release();
    run();
    backend.move_to({kBlur.x - 1, kBlur.y});
    run();
    backend.move_to(kBlur);
    for (int i = 0; i < 4; ++i) run();
  }
  const uik::FullOutput& run() {
    return backend.frame([this](uik::Context& c) {
      app.logic(c);
      if (!bar_only) {
        app.ui(c);
        return;
      }
      const menus::MenuBarContext bar{
          [this, &c](bool states) { return menus::cached_menus(app, c, states); }, app,
          [this](uik::Context& ctx, std::string_view id) {
            return menus::invoke(app, ctx, id, corvanthel_base::json::Object{});
          }};
      corvanthel_ui::panels::title_bar(
          {app, app, [&bar](uik::Ui& row) { return menus::menu_bar(bar, row); },
           [this](uik::Ui& group) { corvanthel_ui::chrome_ui::search_button(app, group); },
           [this, &c] { return menus::cached_menus(app, c, false); },
           [&bar](uik::Ui& row) { menus::open_menu(bar, row); }},
          c);
    });
  }
};

void BM_MenuItems(benchmark::State& state) {
  CorvanthelApp app(english(), corvanthel_ui::Services{});
  for (auto _ : state) benchmark::DoNotOptimize(menus::menu_items(app));
}

void BM_VisibleMenuItems(benchmark::State& state) {
  CorvanthelApp app(english(), corvanthel_ui::Services{});
  for (auto _ : state) benchmark::DoNotOptimize(menus::visible_menu_items(app));
}

// What a frame of an open menu pays for its list: the comparison of what the list was built from.
void BM_CachedMenus(benchmark::State& state) {
  uik::NullBackend backend{{1280.0f, 800.0f}};
  CorvanthelApp app(english(), corvanthel_ui::Services{});
  for (auto _ : state) benchmark::DoNotOptimize(menus::cached_menus(app, backend.ctx()));
}

void BM_Bindings1000Overrides(benchmark::State& state) {
  CorvanthelApp app(english(), corvanthel_ui::Services{});
  for (int i = 0; i < 1000; ++i)
    app.engine.prefs.shortcuts["bench.override." + std::to_string(i)] =
        "Cmd+Alt+Shift+F" + std::to_string(1 + i % 35);
  for (auto _ : state) benchmark::DoNotOptimize(corvanthel_ui::shortcut_dispatch::bindings(app));
}

// What a frame with a key press pays for its bindings while the 1,000 overrides stay.
void BM_KeptBindings1000Overrides(benchmark::State& state) {
  uik::NullBackend backend{{1280.0f, 800.0f}};
  CorvanthelApp app(english(), corvanthel_ui::Services{});
  for (int i = 0; i < 1000; ++i)
    app.engine.prefs.shortcuts["bench.override." + std::to_string(i)] =
        "Cmd+Alt+Shift+F" + std::to_string(1 + i % 35);
  for (auto _ : state)
    benchmark::DoNotOptimize(corvanthel_ui::shortcut_dispatch::kept_bindings(app, backend.ctx()));
}

void BM_MenuFrame(benchmark::State& state) {
  OpenMenu m;
  std::size_t shapes = 0;
  for (auto _ : state) shapes = m.run().shapes.size();
  state.counters["shapes"] = double(shapes);
}

// The title bar and the open menus alone, as Dear ImGui's side draws them.
void BM_MenuBarFrame(benchmark::State& state) {
  OpenMenu m(true);
  std::size_t shapes = 0;
  for (auto _ : state) shapes = m.run().shapes.size();
  state.counters["shapes"] = double(shapes);
}

// The same frame with the menu list built again every frame, as a frame pays after each change.
void BM_MenuFrameRebuilt(benchmark::State& state) {
  OpenMenu m;
  for (auto _ : state) {
    ++m.app.engine.prefs_revision;
    benchmark::DoNotOptimize(m.run().shapes.size());
  }
}

// The rows Dear ImGui draws: the top titles, Filter's own level and Filter > Blur.
struct PeerRows {
  std::vector<std::string> titles;
  std::vector<menus::MenuItem> filter, blur;
  PeerRows() {
    CorvanthelApp app(english(), corvanthel_ui::Services{});
    for (auto t : menus::visible_top_menus(app)) titles.emplace_back(t);
    for (menus::MenuItem& i : menus::visible_menu_items(app)) {
      if (i.path == std::vector<std::string>{"Filter"}) filter.push_back(i);
      if (i.path == std::vector<std::string>{"Filter", "Blur"}) blur.push_back(i);
    }
  }
};
const PeerRows& peer_rows() {
  static const PeerRows rows;
  return rows;
}

void rows_window(const char* name, ImVec2 pos, const std::vector<menus::MenuItem>& rows,
                 const char* submenu) {
  ImGui::SetNextWindowPos(pos);
  ImGui::Begin(name, nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                   ImGuiWindowFlags_NoMove);
  for (const menus::MenuItem& i : rows) {
    if (i.is_separator()) {
      ImGui::Separator();
      continue;
    }
    const std::string shortcut = i.shortcut ? corvanthel_ui::shortcuts::pretty(*i.shortcut) : "";
    ImGui::MenuItem(i.label.c_str(), shortcut.empty() ? nullptr : shortcut.c_str(), false,
                    i.enabled);
  }
  if (submenu != nullptr) {
    for (const char* s : {"Blur", "Blur Gallery", "Distort", "Noise", "Pixelate", "Render",
                          "Sharpen", "Stylize", "Video", "Other"})
      ImGui::Selectable(s, std::string_view(s) == submenu);
  }
  ImGui::End();
}

void imgui_frame() {
  const PeerRows& rows = peer_rows();
  ImGui::NewFrame();
  if (ImGui::BeginMainMenuBar()) {
    for (const std::string& t : rows.titles) ImGui::MenuItem(t.c_str());
    ImGui::EndMainMenuBar();
  }
  rows_window("filter", {206, 24}, rows.filter, "Blur");
  rows_window("blur", {446, 228}, rows.blur, nullptr);
  ImGui::Render();
}

ImGuiContext* imgui_context() {
  ImGuiContext* g = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = {1280.0f, 800.0f};
  io.DeltaTime = 1.0f / 60.0f;
  io.Fonts->AddFontFromFileTTF(kFont, 14.0f);
  unsigned char* pixels;
  int w, h;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  for (int i = 0; i < 3; ++i) imgui_frame();
  return g;
}

void BM_ImguiMenuFrame(benchmark::State& state) {
  ImGuiContext* g = imgui_context();
  for (auto _ : state) imgui_frame();
  state.counters["vertices"] = double(ImGui::GetDrawData()->TotalVtxCount);
  ImGui::DestroyContext(g);
}

corvanthel_bench::Alternating alternating, alternating_bar;

// Both frames in alternating blocks, so that both meet about the same load; the range argument 1
// draws our title bar and menus alone.
void BM_MenuFramesAlternating(benchmark::State& state) {
  OpenMenu ours(state.range(0) == 1);
  ImGuiContext* g = imgui_context();
  (state.range(0) == 1 ? alternating_bar : alternating) = corvanthel_bench::alternate(
      state, [&] { ours.run(); }, imgui_frame);
  ImGui::DestroyContext(g);
}

}  // namespace

BENCHMARK(BM_MenuItems)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VisibleMenuItems)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CachedMenus)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Bindings1000Overrides)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeptBindings1000Overrides)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MenuFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MenuBarFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MenuFrameRebuilt)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ImguiMenuFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MenuFramesAlternating)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(4.0);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  corvanthel_bench::PeerReporter reporter(
      corvanthel_bench::real_time, [](const corvanthel_bench::PeerReporter::Values& v) {
        const double list = corvanthel_bench::value_of(v, "BM_VisibleMenuItems"),
                     cached = corvanthel_bench::value_of(v, "BM_CachedMenus"),
                     kept = corvanthel_bench::value_of(v, "BM_KeptBindings1000Overrides"),
                     rebuilt = corvanthel_bench::value_of(v, "BM_MenuFrameRebuilt"),
                     bindings = corvanthel_bench::value_of(v, "BM_Bindings1000Overrides"),
                     ours = corvanthel_bench::value_of(v, "BM_MenuFrame"),
                     bar = corvanthel_bench::value_of(v, "BM_MenuBarFrame"),
                     peer = corvanthel_bench::value_of(v, "BM_ImguiMenuFrame");
        if (ours > 0 && peer > 0)
          std::printf("Filter > Blur frame: ours %.3f ms, Dear ImGui %.3f ms, ratio %.2f\n", ours,
                      peer, ours / peer);
        if (alternating.ratio > 0)
          std::printf("alternating blocks: ours %.3f ms, Dear ImGui %.3f ms, median ratio %.2f\n",
                      alternating.ours_ms, alternating.peer_ms, alternating.ratio);
        if (alternating_bar.ratio > 0)
          std::printf(
              "alternating blocks, title bar and menus alone: ours %.3f ms, Dear ImGui %.3f ms, "
              "median ratio %.2f\n",
              alternating_bar.ours_ms, alternating_bar.peer_ms, alternating_bar.ratio);
        if (ours > 0 && list > 0 && bindings > 0)
          std::printf("menu list and bindings: %.3f ms, %.2f of our frame\n",
                      (list + bindings) / 1000.0, (list + bindings) / 1000.0 / ours);
        if (ours > 0 && cached > 0 && kept > 0)
          std::printf("kept menu list and bindings: %.4f ms, %.3f of our frame\n",
                      (cached + kept) / 1000.0, (cached + kept) / 1000.0 / ours);
        // Against the title bar and menus alone too: the program's frame holds the dock.
        if (bar > 0 && cached > 0 && kept > 0)
          std::printf("kept menu list and bindings: %.3f of the title bar and menus frame\n",
                      (cached + kept) / 1000.0 / bar);
        if (ours > 0 && rebuilt > 0)
          std::printf("frame with the list built again: %.3f ms, %.2f times the kept one\n",
                      rebuilt, rebuilt / ours);
      });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
