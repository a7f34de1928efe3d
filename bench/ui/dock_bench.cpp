// The Layers panel's frame with 200, 5,000 and 10,000 layers (their thumbnails cached; a second
// frame with nothing changed must send no texture, which is counted and printed), and a frame
// of the whole chrome (toolbar, options bar, the dock with Color above Layers) on the null
// backend, against Dear ImGui 1.86 drawing the same rows (eye, thumbnail, name, badges) in a
// clipped list and the same bars and columns, in the same run, also in alternating blocks; and
// the Channels panel's frame of a document with 50 alpha channels against one with 2, in the
// 760-point column (which shows 20 rows of the one and all 6 of the other) and in a 250-point
// one (6 rows in sight in both), also in alternating blocks.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdio>
#include <string>
#include <vector>

#include "alternating.hpp"
#include "bench_session.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/channels_panel.hpp"
#include "corvanthel_ui/layers_panel.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/null_backend.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "peer_reporter.hpp"

namespace {

namespace uik = corvanthel_uikit;
using corvanthel_ui::CorvanthelApp;

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

corvanthel_engine::Session with_layers(std::size_t n) {
  return corvanthel_bench::session_with_layers(n, 64, 48);
}

// The program on the null backend with one document of `n` layers.
struct Program {
  uik::NullBackend backend{{1280.0f, 800.0f}};
  CorvanthelApp app;
  explicit Program(std::size_t n) : app(with_layers(n), corvanthel_ui::Services{}) {
    app.attach(backend.ctx());
    app.sync_views();
    for (int i = 0; i < 4; ++i) frame();
  }
  const uik::FullOutput& frame() {
    return backend.frame([this](uik::Context& c) {
      app.logic(c);
      app.ui(c);
    });
  }
  // The Layers panel alone in a 290 × 760 column.
  const uik::FullOutput& panel() {
    return backend.frame([this](uik::Context& c) {
      uik::Ui root(c, uik::LayerId::background(), uik::Id::from("bench-root"),
                   uik::Rect{{990, 40}, {1280, 800}}, c.screen_rect());
      corvanthel_ui::panels::layers(app, root);
    });
  }
  // The Channels panel alone in the same column, or in one that ends at `bottom`.
  const uik::FullOutput& channels(float bottom = 800.0f) {
    return backend.frame([this, bottom](uik::Context& c) {
      uik::Ui root(c, uik::LayerId::background(), uik::Id::from("bench-root"),
                   uik::Rect{{990, 40}, {1280, bottom}}, c.screen_rect());
      corvanthel_ui::channels_panel::show(app, root);
    });
  }
};

// Adds `n` alpha channels to the document and draws the Channels panel a few times.
void add_channels(Program& p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) (void)p.app.run("channel.new", corvanthel_base::json::Object{});
  for (int i = 0; i < 4; ++i) (void)p.channels();
}

ImGuiContext* imgui_context() {
  ImGuiContext* g = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = {1280.0f, 800.0f};
  io.DeltaTime = 1.0f / 60.0f;
  io.Fonts->AddFontFromFileTTF(kFont, 13.0f);
  unsigned char* pixels;
  int w, h;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  return g;
}

// The rows Dear ImGui draws: an eye toggle, a 24-point thumbnail, the name and a badge, in a
// clipped list of `n`.
void imgui_rows(const std::vector<std::string>& names, std::vector<bool>& visible) {
  ImGui::BeginChild("rows");
  ImGuiListClipper clipper;
  clipper.Begin(int(names.size()), 32.0f);
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      ImGui::PushID(i);
      bool v = visible[std::size_t(i)];
      if (ImGui::Checkbox("##eye", &v)) visible[std::size_t(i)] = v;
      ImGui::SameLine();
      ImGui::Image(ImGui::GetIO().Fonts->TexID, {24, 24});
      ImGui::SameLine();
      ImGui::Selectable(names[std::size_t(i)].c_str(), i == 0, 0, {160, 24});
      ImGui::SameLine();
      ImGui::SmallButton("fx");
      ImGui::PopID();
    }
  }
  ImGui::EndChild();
}

struct Peer {
  std::vector<std::string> names;
  std::vector<bool> visible;
  explicit Peer(std::size_t n) : visible(n, true) {
    for (std::size_t i = 0; i < n; ++i) names.push_back("Layer " + std::to_string(n - 1 - i));
  }
  void panel() {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos({990, 40});
    ImGui::SetNextWindowSize({290, 760});
    ImGui::Begin("Layers", nullptr, ImGuiWindowFlags_NoDecoration);
    imgui_rows(names, visible);
    ImGui::End();
    ImGui::Render();
  }
  // The chrome: the options bar, a toolbar of 19 slots, the dock with two tab bars.
  void chrome() {
    ImGui::NewFrame();
    if (ImGui::BeginMainMenuBar()) {
      for (const char* t :
           {"File", "Edit", "Image", "Layer", "Select", "Filter", "View", "Window", "Help"})
        ImGui::MenuItem(t);
      ImGui::EndMainMenuBar();
    }
    const auto fixed = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove;
    ImGui::SetNextWindowPos({0, 32});
    ImGui::SetNextWindowSize({1280, 36});
    ImGui::Begin("options", nullptr, fixed);
    static int mode = 0;
    static float feather = 0, width = 1, height = 1;
    static bool anti_alias = true;
    for (int i = 0; i < 4; ++i) {
      ImGui::SameLine();
      ImGui::RadioButton(("##m" + std::to_string(i)).c_str(), &mode, i);
    }
    ImGui::SameLine();
    ImGui::SetNextItemWidth(62);
    ImGui::DragFloat("Feather", &feather);
    ImGui::SameLine();
    ImGui::Checkbox("Anti-alias", &anti_alias);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(62);
    ImGui::DragFloat("Width", &width);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(62);
    ImGui::DragFloat("Height", &height);
    ImGui::SameLine();
    ImGui::Button("Select and Mask...");
    ImGui::End();
    ImGui::SetNextWindowPos({0, 68});
    ImGui::SetNextWindowSize({40, 732});
    ImGui::Begin("tools", nullptr, fixed);
    for (int i = 0; i < 19; ++i) {
      ImGui::PushID(i);
      ImGui::ImageButton(ImGui::GetIO().Fonts->TexID, {22, 22});
      ImGui::PopID();
    }
    ImGui::End();
    ImGui::SetNextWindowPos({990, 68});
    ImGui::SetNextWindowSize({290, 732});
    ImGui::Begin("dock", nullptr, fixed);
    for (const char* group : {"color", "layers"}) {
      if (ImGui::BeginTabBar(group)) {
        for (const char* tab : {"Color", "Swatches", "Gradients"})
          if (ImGui::BeginTabItem(tab)) ImGui::EndTabItem();
        ImGui::EndTabBar();
      }
    }
    imgui_rows(names, visible);
    ImGui::End();
    ImGui::Render();
  }
};

void layers_panel(benchmark::State& state, std::size_t n) {
  Program p(n);
  for (auto _ : state) benchmark::DoNotOptimize(p.panel().shapes.size());
}
void imgui_layers_panel(benchmark::State& state, std::size_t n) {
  ImGuiContext* g = imgui_context();
  Peer peer(n);
  for (int i = 0; i < 3; ++i) peer.panel();
  for (auto _ : state) peer.panel();
  ImGui::DestroyContext(g);
}
void BM_LayersPanel200(benchmark::State& state) { layers_panel(state, 200); }
void BM_LayersPanel5000(benchmark::State& state) { layers_panel(state, 5000); }
void BM_ImguiLayersPanel5000(benchmark::State& state) { imgui_layers_panel(state, 5000); }

// Textures sent by a Layers panel frame of 5,000 layers after one that drew the same rows.
void print_unchanged_frame_textures() {
  Program p(5000);
  (void)p.panel();
  const std::size_t sent = p.panel().textures_delta.set.size();
  std::printf("layers panel, 5000 layers: %zu textures sent by a second frame with nothing "
              "changed (0 expected)\n",
              sent);
}

// In the 760-point column the list shows about 20 rows of 36 points: all 6 rows of the document
// with 2 alpha channels (composite, red, green, blue and the two), 20 of the 54 with 50. In the
// 250-point column (a list of 216 points above the button bar) both show 6 rows, and the 48 rows
// of the other document are out of sight.
constexpr float kShortColumnBottom = 290.0f;
void channels_panel(benchmark::State& state, std::size_t n, float bottom = 800.0f) {
  Program p(6);
  add_channels(p, n);
  for (auto _ : state) benchmark::DoNotOptimize(p.channels(bottom).shapes.size());
}
void BM_ChannelsPanel2(benchmark::State& state) { channels_panel(state, 2); }
void BM_ChannelsPanel50(benchmark::State& state) { channels_panel(state, 50); }
void BM_ChannelsPanel2SixRowsInSight(benchmark::State& state) {
  channels_panel(state, 2, kShortColumnBottom);
}
void BM_ChannelsPanel50SixRowsInSight(benchmark::State& state) {
  channels_panel(state, 50, kShortColumnBottom);
}
void BM_LayersPanel10000(benchmark::State& state) { layers_panel(state, 10000); }
void BM_ImguiLayersPanel200(benchmark::State& state) { imgui_layers_panel(state, 200); }
void BM_ImguiLayersPanel10000(benchmark::State& state) { imgui_layers_panel(state, 10000); }

void BM_ChromeFrame(benchmark::State& state) {
  Program p(6);
  for (auto _ : state) benchmark::DoNotOptimize(p.frame().shapes.size());
}

void BM_ImguiChromeFrame(benchmark::State& state) {
  ImGuiContext* g = imgui_context();
  Peer peer(6);
  for (int i = 0; i < 3; ++i) peer.chrome();
  for (auto _ : state) peer.chrome();
  ImGui::DestroyContext(g);
}

corvanthel_bench::Alternating alternating_panel[3], alternating_chrome, alternating_channels[2];

// The Channels panel of 50 alpha channels and of 2 in alternating blocks (the range argument: 0
// for the 760-point column, 1 for the 250-point one).
void BM_ChannelsPanelAlternating(benchmark::State& state) {
  const bool short_column = state.range(0) == 1;
  const float bottom = short_column ? kShortColumnBottom : 800.0f;
  Program fifty(6), two(6);
  add_channels(fifty, 50);
  add_channels(two, 2);
  alternating_channels[short_column ? 1 : 0] = corvanthel_bench::alternate(
      state, [&] { fifty.channels(bottom); }, [&] { two.channels(bottom); });
}

// The Layers panel (the range argument: 200 or 10,000 layers) and Dear ImGui's in alternating
// blocks, so that both meet about the same load.
void BM_LayersPanelAlternating(benchmark::State& state) {
  const auto n = std::size_t(state.range(0));
  Program p(n);
  ImGuiContext* g = imgui_context();
  Peer peer(n);
  for (int i = 0; i < 3; ++i) peer.panel();
  alternating_panel[n == 200 ? 0 : n == 5000 ? 1 : 2] = corvanthel_bench::alternate(
      state, [&] { p.panel(); }, [&] { peer.panel(); });
  ImGui::DestroyContext(g);
}

void BM_ChromeFrameAlternating(benchmark::State& state) {
  Program p(6);
  ImGuiContext* g = imgui_context();
  Peer peer(6);
  for (int i = 0; i < 3; ++i) peer.chrome();
  alternating_chrome = corvanthel_bench::alternate(
      state, [&] { p.frame(); }, [&] { peer.chrome(); });
  ImGui::DestroyContext(g);
}

}  // namespace

BENCHMARK(BM_LayersPanel200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImguiLayersPanel200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayersPanel5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImguiLayersPanel5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayersPanel10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImguiLayersPanel10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChromeFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImguiChromeFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayersPanelAlternating)
    ->Arg(200)
    ->Arg(5000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(BM_ChromeFrameAlternating)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ChannelsPanel2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChannelsPanel50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChannelsPanel2SixRowsInSight)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChannelsPanel50SixRowsInSight)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChannelsPanelAlternating)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  corvanthel_bench::PeerReporter reporter(
      corvanthel_bench::real_time, [](const corvanthel_bench::PeerReporter::Values& v) {
        for (const char* arg : {"200", "5000", "10000"}) {
          const double ours = corvanthel_bench::value_of(v, std::string("BM_LayersPanel") + arg);
          const double peer =
              corvanthel_bench::value_of(v, std::string("BM_ImguiLayersPanel") + arg);
          std::printf("Layers panel, %s layers: %.3f ms, Dear ImGui %.3f ms, ratio %.2f\n", arg,
                      ours, peer, peer > 0 ? ours / peer : 0.0);
        }
        const double ours = corvanthel_bench::value_of(v, "BM_ChromeFrame");
        const double peer = corvanthel_bench::value_of(v, "BM_ImguiChromeFrame");
        std::printf("Chrome frame: %.3f ms, Dear ImGui %.3f ms, ratio %.2f\n", ours, peer,
                    peer > 0 ? ours / peer : 0.0);
        const char* const what[] = {"Layers panel, 200 layers", "Layers panel, 5000 layers",
                                    "Layers panel, 10000 layers"};
        for (int i = 0; i < 3; ++i) {
          const corvanthel_bench::Alternating& a = alternating_panel[i];
          if (a.ratio > 0)
            std::printf(
                "%s, alternating blocks: ours %.3f ms, Dear ImGui %.3f ms, median ratio %.2f\n",
                what[i], a.ours_ms, a.peer_ms, a.ratio);
        }
        if (alternating_chrome.ratio > 0)
          std::printf(
              "Chrome frame, alternating blocks: ours %.3f ms, Dear ImGui %.3f ms, median ratio "
              "%.2f\n",
              alternating_chrome.ours_ms, alternating_chrome.peer_ms, alternating_chrome.ratio);
        const double two = corvanthel_bench::value_of(v, "BM_ChannelsPanel2");
        const double fifty = corvanthel_bench::value_of(v, "BM_ChannelsPanel50");
        std::printf(
            "Channels panel, 760-point column (20 rows in sight against 6): 50 alpha "
            "channels %.2f us, 2 alpha channels %.2f us, ratio %.2f\n",
            fifty, two, two > 0 ? fifty / two : 0.0);
        const double two6 = corvanthel_bench::value_of(v, "BM_ChannelsPanel2SixRowsInSight");
        const double fifty6 = corvanthel_bench::value_of(v, "BM_ChannelsPanel50SixRowsInSight");
        std::printf(
            "Channels panel, 250-point column (6 rows in sight in both): 50 alpha "
            "channels %.2f us, 2 alpha channels %.2f us, ratio %.2f\n",
            fifty6, two6, two6 > 0 ? fifty6 / two6 : 0.0);
        const char* const columns[] = {"760-point column", "250-point column"};
        for (int i = 0; i < 2; ++i) {
          const corvanthel_bench::Alternating& a = alternating_channels[i];
          if (a.ratio > 0)
            std::printf(
                "Channels panel, %s, alternating blocks: 50 alpha channels %.2f us, 2 "
                "alpha channels %.2f us, median ratio %.2f\n",
                columns[i], a.ours_ms * 1000.0, a.peer_ms * 1000.0, a.ratio);
        }
      });
  print_unchanged_frame_textures();
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
