// The application object with a GPU canvas on llvmpipe, driven frame by frame on the null
// backend: the canvas refreshes documents on the GPU, a flipped view and a simulated loss use the
// CPU path, the fall-back is reported once, and the fall-back window's choices write the
// preferences.
#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "corvanthel_ui/adjust_preview.hpp"
#include "corvanthel_ui/gpu_canvas.hpp"
#include "corvanthel_uikit/shape.hpp"
#include "gpu_fixture.hpp"
#include "shell/gpu_status.hpp"

namespace {

namespace gc = corvanthel_ui::gpu_canvas;
namespace gfx = corvanthel_gfx;
namespace prefs = corvanthel_engine::prefs;
using app_fixture::Harness;
using app_fixture::json::Value;

class AppGpuTest : public gfx_test::GpuTest {
 protected:
  // A harness with one document whose canvas runs on the GPU: `doc`, else a 64 × 48 one.
  void start(Harness& h, std::optional<corvanthel_doc::Document> doc = std::nullopt) {
    if (doc) {
      (void)h.app.engine.add_document(std::move(*doc), std::nullopt);
      h.app.sync_views();
    } else {
      h.add_document("A");
    }
    gc::RenderState rs;
    rs.device = device;
    rs.queue = queue;
    rs.resources = &store;
    rs.f16_usable = true;
    corvanthel_ui::AdapterDescription adapter;
    adapter.name = "llvmpipe";
    h.app.set_gpu(adapter, rs);
    h.frame();
    h.frame();
  }
  // An 8-bit RGB document of a white background, `w` × `h`.
  static corvanthel_doc::Document white(std::string name, std::uint32_t w, std::uint32_t h) {
    using corvanthel_doc::ColorMode;
    return corvanthel_doc::Document::with_background(
        std::move(name), w, h, ColorMode::Rgb, corvanthel_doc::SampleType::U8,
        corvanthel_color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  }
  corvanthel_uikit::CallbackResources store;
};

const Value* member(const Value& v, std::string_view path) {
  const Value* at = &v;
  std::size_t from = 0;
  while (at && from <= path.size()) {
    const std::size_t dot = path.find('.', from);
    const std::string_view key = path.substr(from, dot == std::string_view::npos ? path.npos : dot - from);
    at = at->find(key);
    if (dot == std::string_view::npos) break;
    from = dot + 1;
  }
  return at;
}

TEST_F(AppGpuTest, TheCanvasRefreshesOnTheGpuAndAFlippedViewUsesTheCpu) {
  Harness h;
  start(h);
  ASSERT_TRUE(h.app.gpu_canvas);
  const std::uint64_t id = h.app.engine.documents[0].doc->id.value;
  EXPECT_EQ(h.app.gpu_info.last_refresh, "gpu-full");
  EXPECT_TRUE(h.app.gpu_canvas->has(id, {64, 48}));
  EXPECT_GE(h.app.gpu_info.gpu_budget_mb, 512u);
  // A still frame refreshes nothing.
  const std::uint64_t before = h.app.cpu_canvas.counters().refreshes;
  h.app.gpu_info.last_refresh = {};
  h.frame();
  EXPECT_EQ(h.app.gpu_info.last_refresh, "");
  // Flipped: the CPU texture shows the document.
  h.app.ui_state.view_options.flip_horizontal = true;
  h.frame();
  EXPECT_GT(h.app.cpu_canvas.counters().refreshes, before);
  // Closing the document lets the canvas release its textures, and forget what it showed of
  // the document on either path.
  h.app.ui_state.view_options.flip_horizontal = false;
  ASSERT_TRUE(h.app.gpu_canvas->shown.contains(id));
  ASSERT_NE(h.app.cpu_canvas.entry(id, 0), nullptr);
  (void)h.app.run_command("file.close", Value(app_fixture::json::Object{}));
  h.frame();
  EXPECT_FALSE(h.app.gpu_canvas->has(id, {64, 48}));
  EXPECT_FALSE(h.app.gpu_canvas->shown.contains(id));
  EXPECT_EQ(h.app.cpu_canvas.entry(id, 0), nullptr);
}

// A duotone document of grey 128 / 255 printed with black and a warm brown reaches the GPU
// canvas's tiles in the inks' colour: paper white darkened by black to the grey and by the brown
// to 1 - coverage × (1 - its channel), not the stored grey.
TEST_F(AppGpuTest, ADuotoneDocumentReachesTheGpuInItsInks) {
  using corvanthel_doc::ColorMode;
  auto d = corvanthel_doc::Document::with_background(
      "Duotone", 64, 48, ColorMode::Grayscale, corvanthel_doc::SampleType::U8,
      corvanthel_color::Color{ColorMode::Grayscale, {128.0f / 255, 0, 0, 0}, 1});
  d.mode = ColorMode::Duotone;
  const std::vector<corvanthel_doc::adjust::CurvePoint> linear{{0, 0}, {1, 1}};
  d.duotone = corvanthel_doc::mode::Duotone{
      {{"Black", {0, 0, 0}, linear}, {"Warm Brown", {0.62f, 0.38f, 0.18f}, linear}}, {}};
  const std::uint64_t id = d.id.value;
  Harness h;
  start(h, std::move(d));
  ASSERT_TRUE(h.app.gpu_canvas);
  EXPECT_EQ(h.app.gpu_info.last_refresh, "gpu-full");
  const gc::DocTextures& t = store.get<gc::Resources>()->docs.at(id);
  ASSERT_EQ(t.format, gfx::TextureFormat::Rgba8Unorm);
  // The first tile holds the document's top-left corner.
  const auto texel = read_texture(t.tiles.at(0).texture, 0, {5, 5, 0}, {1, 1, 1});
  const float cover = 1.0f - 128.0f / 255.0f;
  const float ink[] = {0.62f, 0.38f, 0.18f};
  for (std::size_t c = 0; c < 3; ++c) {
    const float want = (1.0f - cover) * (1.0f - cover * (1.0f - ink[c])) * 255.0f;
    EXPECT_NEAR(float(texel.at(c)), want, 2.0f) << "channel " << c;
  }
  EXPECT_EQ(texel.at(3), 255);
}

// A Brush drag on the GPU canvas: each update of the live stroke uploads only what it painted,
// the tiles show the stroke, and after the release the committed document is already shown.
TEST_F(AppGpuTest, ALiveStrokeUploadsOnlyWhatItPainted) {
  auto d = white("Paint", 256, 192);
  const std::uint64_t id = d.id.value;
  Harness h;
  start(h, std::move(d));
  ASSERT_TRUE(h.app.gpu_canvas);
  ASSERT_TRUE(h.app.run("tools.setBrush",
                        app_fixture::json::Object{
                            {"brush", app_fixture::json::Object{{"size", 6}, {"hardness", 1}}}}));
  h.app.ui_state.tool = corvanthel_ui::Tool::Brush;
  const auto pointer = [&](std::string_view events) {
    (void)h.call("ui.pointer", app_fixture::parse(events));
  };
  pointer(R"({"events": [{"x": 20, "y": 20, "kind": "down"}, {"x": 30, "y": 24}]})");
  ASSERT_TRUE(h.app.gestures.live);
  EXPECT_EQ(h.app.gpu_info.last_refresh, "gpu-rect");
  EXPECT_GT(h.app.gpu_info.last_refresh_px, 0u);
  EXPECT_LT(h.app.gpu_info.last_refresh_px, 40u * 40u);
  pointer(R"({"events": [{"x": 60, "y": 30}]})");
  EXPECT_EQ(h.app.gpu_info.last_refresh, "gpu-rect");
  EXPECT_LT(h.app.gpu_info.last_refresh_px, 60u * 40u);
  // The first tile holds the stroke as it is shown.
  const gc::DocTextures& t = store.get<gc::Resources>()->docs.at(id);
  const auto texel = read_texture(t.tiles.at(0).texture, 0, {45, 27, 0}, {1, 1, 1});
  EXPECT_LT(int(texel.at(0)), 128) << "painted black over white";

  // The release commits the stroke the canvas shows: nothing is uploaded again.
  pointer(R"({"events": [{"x": 60, "y": 30, "kind": "up"}]})");
  EXPECT_FALSE(h.app.gestures.live);
  h.app.gpu_info.last_refresh = {};
  h.frame();
  EXPECT_EQ(h.app.gpu_info.last_refresh, "");
}

// A Move drag on the GPU canvas: the tiles show the layer moved while the document stays as it
// was, each new offset uploads only the box around where the layer was at the press, was last
// shown and is now, and after the release the moved document is already shown: nothing is
// uploaded again.
TEST_F(AppGpuTest, AMoveDragUploadsOnlyWhereTheLayerWasAndIs) {
  auto d = white("Move", 256, 192);
  const std::uint64_t id = d.id.value;
  Harness h;
  start(h, std::move(d));
  ASSERT_TRUE(h.app.gpu_canvas);
  // A red 12 × 10 block at (10, 8) on a layer of its own.
  ASSERT_TRUE(h.app.run("layer.new.layer", app_fixture::json::Object{}));
  ASSERT_TRUE(h.app.run("select.rect", app_fixture::parse(
                                           R"({"x": 10, "y": 8, "width": 12, "height": 10})")));
  ASSERT_TRUE(h.app.run("edit.fill", app_fixture::parse(R"({"color": [1, 0, 0]})")));
  ASSERT_TRUE(h.app.run("select.deselect", app_fixture::json::Object{}));
  h.app.ui_state.tool = corvanthel_ui::Tool::Move;
  h.app.ui_state.tool_options.move_auto_select = false;
  h.app.ui_state.snap = false;
  h.frame();
  const auto before = h.app.engine.active_doc()->doc;
  const auto pointer = [&](std::string_view events) {
    (void)h.call("ui.pointer", app_fixture::parse(events));
  };
  const auto red_at = [&](std::uint32_t x, std::uint32_t y) {
    const gc::DocTextures& t = store.get<gc::Resources>()->docs.at(id);
    const auto texel = read_texture(t.tiles.at(0).texture, 0, {x, y, 0}, {1, 1, 1});
    return texel.at(0) == 255 && texel.at(1) == 0 && texel.at(2) == 0;
  };
  ASSERT_TRUE(red_at(10, 8));
  // Moved by (30, 20): the block covers (40, 28) to (52, 38).
  pointer(R"({"events": [{"x": 15, "y": 12, "kind": "down"}, {"x": 45, "y": 32}]})");
  ASSERT_TRUE(corvanthel_ui::move_ui::move_preview(h.app));
  EXPECT_EQ(h.app.gpu_info.last_refresh, "gpu-rect");
  EXPECT_LE(h.app.gpu_info.last_refresh_px, 42u * 30u);  // (10, 8) to (52, 38)
  EXPECT_FALSE(red_at(10, 8));
  EXPECT_TRUE(red_at(40, 28));
  EXPECT_TRUE(red_at(51, 37));
  EXPECT_FALSE(red_at(52, 38));
  EXPECT_EQ(h.app.engine.active_doc()->doc, before) << "the drag changes no document";
  // One pixel further.
  pointer(R"({"events": [{"x": 46, "y": 32}]})");
  EXPECT_EQ(h.app.gpu_info.last_refresh, "gpu-rect");
  EXPECT_LE(h.app.gpu_info.last_refresh_px, 43u * 30u);  // (10, 8) to (53, 38)
  EXPECT_FALSE(red_at(40, 28));
  EXPECT_TRUE(red_at(41, 28));

  h.app.gpu_info.last_refresh = {};
  pointer(R"({"events": [{"x": 46, "y": 32, "kind": "up"}]})");
  EXPECT_FALSE(corvanthel_ui::move_ui::move_preview(h.app));
  EXPECT_NE(h.app.engine.active_doc()->doc, before);
  h.frame();
  EXPECT_EQ(h.app.gpu_info.last_refresh, "") << "the moved document is already shown";
  EXPECT_TRUE(red_at(41, 28));
  EXPECT_TRUE(red_at(52, 37));
}

// A live gradient drag on a view zoomed out to a quarter reaches the GPU as a proxy a quarter of
// the document's size under the proxy documents' id, its texels the edited gradient at the
// proxy's pixel centres; the document's own textures stay, and the release shows the committed
// layer at full size.
TEST_F(AppGpuTest, AGradientDragZoomedOutReachesTheGpuAsAProxy) {
  auto d = white("Gradient", 64, 48);
  const std::uint64_t id = d.id.value;
  const std::uint64_t proxy = id ^ corvanthel_ui::adjust_preview::kProxyDocBit;
  Harness h;
  start(h, std::move(d));
  ASSERT_TRUE(h.app.gpu_canvas);
  ASSERT_TRUE(h.app.run("gradient.fill.create",
                        app_fixture::parse(R"({"from": [0, 24], "to": [64, 24], "dither": false,
                                               "stops": [[0, "#000000"], [1, "#ffffff"]]})")));
  h.app.ui_state.tool = corvanthel_ui::Tool::Gradient;
  h.app.ui_state.views[0].zoom = 0.25f;
  h.frame();
  ASSERT_TRUE(h.app.gpu_canvas->has(id, {64, 48}));
  const auto pointer = [&](std::string_view events) {
    (void)h.call("ui.pointer", app_fixture::parse(events));
    h.frame();
  };
  // The end handle dragged from x 64 to x 32: black at 0 to white at 32.
  pointer(R"({"events": [{"x": 64, "y": 24, "kind": "down"}, {"x": 48, "y": 24},
                         {"x": 32, "y": 24}]})");
  ASSERT_TRUE(h.app.gpu_canvas->has(proxy, {16, 12}));
  EXPECT_TRUE(h.app.gpu_canvas->has(id, {64, 48}));
  const gc::DocTextures& t = store.get<gc::Resources>()->docs.at(proxy);
  ASSERT_EQ(t.format, gfx::TextureFormat::Rgba8Unorm);
  std::vector<int> shown;
  for (std::uint32_t x = 0; x < 16; ++x)
    shown.push_back(read_texture(t.tiles.at(0).texture, 0, {x, 5, 0}, {1, 1, 1}).at(0));
  EXPECT_EQ(shown.front(), 0);
  EXPECT_EQ(shown.back(), 255);
  // Released, the committed layer at full size: proxy texel x is document pixel 4 x.
  pointer(R"({"events": [{"x": 32, "y": 24, "kind": "up"}]})");
  ASSERT_TRUE(h.app.gpu_canvas->has(id, {64, 48}));
  const gc::DocTextures& full = store.get<gc::Resources>()->docs.at(id);
  for (std::uint32_t x = 0; x < 16; ++x) {
    const auto texel = read_texture(full.tiles.at(0).texture, 0, {4 * x, 20, 0}, {1, 1, 1});
    EXPECT_NEAR(shown[x], int(texel.at(0)), 1) << x;
  }
  const auto past = read_texture(full.tiles.at(0).texture, 0, {40, 20, 0}, {1, 1, 1});
  EXPECT_EQ(past.at(0), 255) << "past the new end the committed gradient is white";
}

TEST_F(AppGpuTest, ASimulatedLossFallsBackOnceWithItsTexts) {
  struct Case {
    Value params;
    std::string text, status;
  };
  const Case cases[] = {
      {Value(app_fixture::json::Object{}), "GPU device lost: simulated (ui.gpu.simulateLoss)",
       "GPU device was lost; using the CPU renderer."},
      {app_fixture::parse(R"({"error": true})"),
       "GPU error: simulated error (ui.gpu.simulateLoss)", "GPU error; using the CPU renderer."},
  };
  for (const Case& c : cases) {
    Harness h;
    start(h);
    const Value reply = h.call("ui.gpu.simulateLoss", c.params);
    ASSERT_EQ(*member(reply, "ok"), Value(true)) << c.text;
    EXPECT_EQ(*member(reply, "result.wasActive"), Value(true));
    EXPECT_EQ(*member(reply, "result.gpuInfo.canvas"), Value("cpu"));
    EXPECT_EQ(*member(reply, "result.gpuInfo.lost"), Value(c.text));
    EXPECT_FALSE(h.app.gpu_canvas);
    EXPECT_EQ(h.app.ui_state.status, c.status);
    EXPECT_TRUE(h.app.ui_state.status_error);
    const Value inspect = h.call("ui.inspect");
    EXPECT_EQ(*member(inspect, "result.gpuFallbackNotice"), Value(c.text));
    // The CPU path draws from now on.
    const std::uint64_t refreshes = h.app.cpu_canvas.counters().refreshes;
    h.app.engine.documents[0].revision += 1;
    h.frame();
    EXPECT_GT(h.app.cpu_canvas.counters().refreshes, refreshes);
    // A second call changes nothing.
    const auto state = h.app.ui_state;
    const Value again = h.call("ui.gpu.simulateLoss", c.params);
    EXPECT_EQ(*member(again, "result.wasActive"), Value(false));
    EXPECT_EQ(*member(again, "result.gpuInfo"), *member(reply, "result.gpuInfo"));
    EXPECT_EQ(h.app.ui_state.gpu_fallback_notice, state.gpu_fallback_notice);
  }
}

TEST_F(AppGpuTest, KeepUsingCpuAndRetryGpuWriteTheirPreferences) {
  for (const bool retry : {false, true}) {
    Harness h;
    start(h);
    (void)h.call("ui.gpu.simulateLoss");
    ASSERT_TRUE(h.app.ui_state.gpu_fallback_notice);
    const std::size_t notices = h.app.ui_state.notices.size();
    corvanthel_ui::gpu_status::choose(h.app, retry);
    const prefs::Performance& p = h.app.engine.prefs.performance;
    EXPECT_EQ(p.rendering_mode, retry ? prefs::RenderingMode::Gpu : prefs::RenderingMode::Cpu);
    EXPECT_EQ(p.use_gpu, retry);
    EXPECT_EQ(p.gpu_backend, prefs::GpuBackend::Auto);
    EXPECT_FALSE(h.app.ui_state.gpu_fallback_notice);
    ASSERT_EQ(h.app.ui_state.notices.size(), notices + (retry ? 1 : 0));
    if (retry) {
      EXPECT_EQ(h.app.ui_state.notices.back().title, "GPU retry scheduled");
    }
    EXPECT_FALSE(h.app.gpu_canvas);
  }
}

TEST(SystemInfo, LinesAndJson) {
  Harness h;
  h.app.gpu_info.gpu_info.adapter = "llvmpipe";
  const auto lines = corvanthel_ui::gpu_status::system_info(h.app);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_TRUE(lines[0].starts_with("Ondrel ") && lines[0].ends_with(" (dev build)")) << lines[0];
  EXPECT_EQ(lines[1], std::string("Platform: linux ") +
                          std::string(corvanthel_ui::gpu_status::arch_name()));
  EXPECT_EQ(lines[2], "Graphics adapter: llvmpipe");
  const Value info = corvanthel_ui::gpu_status::system_info_json(h.app);
  EXPECT_EQ(*member(info, "os"), Value("linux"));
  EXPECT_EQ(*member(info, "gpu.adapter"), Value("llvmpipe"));
  app_fixture::json::Array want;
  for (const auto& l : lines) want.emplace_back(l);
  EXPECT_EQ(*member(info, "lines"), Value(want));
}

}  // namespace
