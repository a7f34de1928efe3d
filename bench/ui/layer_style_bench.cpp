// The Layer Style dialog over a 6000 x 4000 document of 50 layers whose styled layer carries six
// effects: one parameter change to a rebuilt preview document (the private session and its three
// commands), the same change to the redrawn canvas at fit-to-window (the whole frame on the null
// backend), and a frame of the dialog's body against Dear ImGui drawing the same widgets in a
// modal pop-up. The preview has no open peer that builds the same picture; its goals are the
// frame budget and a cost that does not grow with the layer count (run with 10 and 50 layers).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "alternating.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/dialogs.hpp"
#include "corvanthel_ui/layer_style.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/null_backend.hpp"

namespace {

namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;
namespace ls = corvanthel_ui::layer_style;
using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr std::uint32_t kWidth = 6000, kHeight = 4000;

// A full background and `layers` - 1 squares of 300 pixels spread over the canvas; the top one
// is styled with six effects through the engine's own commands.
corvanthel_engine::Session session_of(int layers) {
  corvanthel_doc::Document doc("Bench", kWidth, kHeight, ColorMode::Rgb, SampleType::U8);
  const PixelFormat rgba{ColorMode::Rgb, SampleType::U8, true};
  for (int i = 0; i < layers; ++i) {
    corvanthel_raster::Surface s(rgba);
    const float c[] = {float(i % 7) / 7.0f, float(i % 5) / 5.0f, float(i % 3) / 3.0f, 1.0f};
    if (i == 0) {
      s.fill_rect({0, 0, std::int32_t(kWidth), std::int32_t(kHeight)}, c);
    } else {
      const std::int32_t x = (i * 977) % std::int32_t(kWidth - 300);
      const std::int32_t y = (i * 613) % std::int32_t(kHeight - 300);
      s.fill_rect({x, y, x + 300, y + 300}, c);
    }
    (void)doc.insert_above(
        std::nullopt, corvanthel_doc::Layer("Layer " + std::to_string(i),
                                            corvanthel_doc::LayerContent::raster(std::move(s))));
  }
  corvanthel_engine::Session session;
  session.prefs.interface.language = "en";
  (void)session.add_document(std::move(doc), std::nullopt);
  const auto params = json::parse(R"({"effects": [
      {"kind": "dropShadow", "params": {"distance": 12, "size": 10}},
      {"kind": "innerShadow", "params": {"size": 6}},
      {"kind": "outerGlow", "params": {"size": 8}},
      {"kind": "stroke", "params": {"size": 3}},
      {"kind": "colorOverlay", "params": {"opacity": 40}},
      {"kind": "bevelEmboss", "params": {"size": 5}}]})");
  if (!params || !session.execute("layer.layerStyle.replace", *params))
    std::fprintf(stderr, "the styled layer could not be set up\n");
  return session;
}

// The program with the dialog open on the styled layer, the canvas fitted to the window.
struct Open {
  uik::NullBackend backend{{1280.0f, 900.0f}};
  corvanthel_ui::CorvanthelApp app;
  std::uint64_t dialog = 0;
  std::int64_t n = 0;
  explicit Open(int layers) : app(session_of(layers), corvanthel_ui::Services{}) {
    app.attach(backend.ctx());
    frame();
    if (const auto id = ls::open(app, "dropShadow")) dialog = *id;
    for (int i = 0; i < 3; ++i) frame();
  }
  void frame() {
    backend.frame([this](uik::Context& c) {
      app.logic(c);
      app.ui(c);
    });
  }
  json::Object& form() { return app.ui_state.dialogs.back().fields; }
  // One parameter change: the drop shadow's distance, alternating so every key is new.
  void change() {
    json::Value* p = form().find("p:dropShadow");
    p->as_object().insert_or_assign("distance", double(10 + (n++ % 2)));
  }
};

void BM_PreviewPerChange(benchmark::State& state) {
  Open o(int(state.range(0)));
  const corvanthel_doc::Document& doc = *o.app.engine.active_doc()->doc;
  if (o.dialog == 0 || !ls::preview_document(doc, {}, o.form())) {
    state.SkipWithError("no preview");
    return;
  }
  for (auto _ : state) {
    o.change();
    auto built = ls::preview_document(doc, {}, o.form());
    benchmark::DoNotOptimize(built);
  }
}
BENCHMARK(BM_PreviewPerChange)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

// The change through to the redrawn canvas: a whole frame with the dialog and the fitted canvas.
void BM_CanvasPerChange(benchmark::State& state) {
  Open o(int(state.range(0)));
  for (auto _ : state) {
    o.change();
    o.frame();
  }
}
BENCHMARK(BM_CanvasPerChange)->Arg(50)->Unit(benchmark::kMillisecond);

// ---- the dialog's body against Dear ImGui ----

struct PeerWidgets {
  std::array<bool, 10> on{};
  float opacity = 75, angle = 120, distance = 5, spread = 0, size = 5;
  bool global = true, knocks = true, preview = true;
  int blend = 2;
  float colour[3] = {0, 0, 0};
};

// The same widgets: the list of ten check-box rows with five add buttons and the list buttons,
// the Drop Shadow settings (blend, colour, five sliders, two check boxes) and the right column
// (Preview, the swatch image, the Styles button).
void imgui_body(PeerWidgets& f) {
  static const char* const kinds[] = {
      "Bevel & Emboss", "Stroke",           "Inner Shadow",    "Inner Glow", "Satin",
      "Color Overlay",  "Gradient Overlay", "Pattern Overlay", "Outer Glow", "Drop Shadow"};
  static const char* const blends[] = {"Normal", "Dissolve", "Multiply", "Screen", "Overlay"};
  ImGui::NewFrame();
  ImGui::OpenPopup("Layer Style");
  ImGui::SetNextWindowSize({680, 0});
  if (ImGui::BeginPopupModal("Layer Style", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::BeginGroup();
    ImGui::TextDisabled("Styles");
    ImGui::Selectable("Blending Options", false, 0, {190, 0});
    ImGui::BeginChild("list", {190, 300});
    for (int i = 0; i < 10; ++i) {
      ImGui::PushID(i);
      ImGui::Checkbox(kinds[i], &f.on[std::size_t(i)]);
      if (i == 1 || i == 2 || i == 5 || i == 6 || i == 9) {
        ImGui::SameLine(160);
        ImGui::SmallButton("+");
      }
      ImGui::PopID();
    }
    ImGui::EndChild();
    ImGui::ArrowButton("up", ImGuiDir_Up);
    ImGui::SameLine();
    ImGui::ArrowButton("down", ImGuiDir_Down);
    ImGui::SameLine();
    ImGui::SmallButton("Delete");
    ImGui::EndGroup();
    ImGui::SameLine();
    ImGui::BeginGroup();
    ImGui::PushItemWidth(200);
    ImGui::Text("Drop Shadow");
    ImGui::Combo("Blend Mode", &f.blend, blends, 5);
    ImGui::ColorEdit3("Color", f.colour, ImGuiColorEditFlags_NoInputs);
    ImGui::SliderFloat("Opacity", &f.opacity, 0, 100, "%.0f %%");
    ImGui::SliderFloat("Angle", &f.angle, -180, 180, "%.0f");
    ImGui::Checkbox("Use Global Light", &f.global);
    ImGui::SliderFloat("Distance", &f.distance, 0, 300, "%.0f px");
    ImGui::SliderFloat("Spread", &f.spread, 0, 100, "%.0f %%");
    ImGui::SliderFloat("Size", &f.size, 0, 250, "%.0f px");
    ImGui::Checkbox("Layer Knocks Out Drop Shadow", &f.knocks);
    ImGui::PopItemWidth();
    ImGui::EndGroup();
    ImGui::SameLine();
    ImGui::BeginGroup();
    ImGui::Checkbox("Preview", &f.preview);
    ImGui::Image(ImGui::GetIO().Fonts->TexID, {96, 96});
    ImGui::Text("Styles");
    ImGui::SameLine();
    ImGui::ArrowButton("styles", ImGuiDir_Down);
    ImGui::EndGroup();
    ImGui::Button("OK", {84, 0});
    ImGui::SameLine();
    ImGui::Button("Cancel", {84, 0});
    ImGui::EndPopup();
  }
  ImGui::Render();
}

ImGuiContext* imgui_context(PeerWidgets& f) {
  ImGuiContext* g = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = {1280.0f, 900.0f};
  io.DeltaTime = 1.0f / 60.0f;
  io.Fonts->AddFontFromFileTTF(kFont, 14.0f);
  unsigned char* pixels;
  int w, h;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  for (int i = 0; i < 4; ++i) imgui_body(f);
  return g;
}

// A frame that draws only the dialogs (the form unchanged, so the swatch comes from its cache).
void BM_BodyAlternating(benchmark::State& state) {
  Open ours(10);
  PeerWidgets f;
  ImGuiContext* g = imgui_context(f);
  const auto dialogs = [&ours] {
    ours.backend.frame([&ours](uik::Context& c) { corvanthel_ui::dialogs::show(ours.app, c); });
  };
  const auto blocks = corvanthel_bench::alternate(state, dialogs, [&] { imgui_body(f); });
  std::printf("Layer Style body: ours %.3f ms, Dear ImGui %.3f ms, ratio %.2f\n", blocks.ours_ms,
              blocks.peer_ms, blocks.ratio);
  ImGui::DestroyContext(g);
}
BENCHMARK(BM_BodyAlternating)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
