// The GPU canvas on llvmpipe: its programs compile, documents reach their tiles the same through
// the GPU compositor and through CPU uploads, edits rewrite only their tiles and mips, and the
// paint callback draws what the CPU path shows, with each kind of view's own program.
#include "corvanthel_ui/gpu_canvas.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>

#include "corvanthel_compose/compose.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_gpu/compositor.hpp"
#include "corvanthel_raster/surface.hpp"
#include "corvanthel_uikit/output.hpp"
#include "corvanthel_uikit/shape.hpp"
#include "corvanthel_uikit_sdl/renderer.hpp"
#include "fixtures.hpp"
#include "fx_fixtures.hpp"
#include "glslang_check.hpp"
#include "gpu_fixture.hpp"

namespace {

namespace gc = corvanthel_ui::gpu_canvas;
namespace gfx = corvanthel_gfx;
namespace ui = corvanthel_uikit;
using namespace corvanthel_compose::testing;
using corvanthel_geom::Rect;

float half_to_float(std::uint16_t h) {
  const std::uint32_t sign = (h & 0x8000u) << 16, exp = (h >> 10) & 0x1Fu, man = h & 0x3FFu;
  if (exp == 0) return (sign ? -1.0f : 1.0f) * std::ldexp(float(man), -24);
  return std::bit_cast<float>(sign | ((exp + 112) << 23) | (man << 13));
}

// Noise colours over `area`, alpha from `alpha_lo` to 1.
Surface noisy(const PixelFormat& format, const Rect& area, std::uint32_t salt, float alpha_lo) {
  Surface s(format);
  const std::size_t n = format.samples_per_pixel();
  std::vector<float> values;
  for (std::int32_t y = area.y0; y < area.y1; ++y)
    for (std::int32_t x = area.x0; x < area.x1; ++x)
      for (std::size_t c = 0; c < n; ++c) {
        float v = noise(x, y, salt * 7 + std::uint32_t(c));
        if (format.alpha && c + 1 == n) v = alpha_lo + (1.0f - alpha_lo) * v;
        values.push_back(v);
      }
  s.write_region(area, values);
  return s;
}

Document stack(std::uint32_t w, std::uint32_t h, ColorMode mode, SampleType depth) {
  Document d("canvas", w, h, mode, depth);
  d.layers.push_back(raster("Under", noisy({mode, depth, true}, Rect{0, 0, std::int32_t(w),
                                                                     std::int32_t(h / 2)},
                                            1, 0.4f)));
  d.layers.push_back(raster("Over", noisy({mode, depth, true},
                                          Rect{7, 5, std::int32_t(w) - 9, std::int32_t(h) - 3}, 2,
                                          0.2f)));
  return d;
}

class GpuCanvasTest : public gfx_test::GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    if (!device) return;
    state.device = device;
    state.queue = queue;
    state.resources = &store;
    state.f16_usable = true;
    state.acc_format = gfx::TextureFormat::Rgba32Float;
  }

  gc::GpuCanvas canvas(std::optional<std::uint32_t> tile = 64) {
    return gc::GpuCanvas::with_tile(state, tile);
  }
  // The white texel that `quad` paints with, given to `renderer`.
  static constexpr ui::TextureId kWhite = ui::TextureId::managed(1);
  static void upload_white(corvanthel_uikit_sdl::Renderer& renderer) {
    ui::TexturesDelta upload;
    upload.set.push_back({kWhite,
                          {std::make_shared<ui::ColorImage>(1, 1, ui::Color32::white()),
                           {ui::TextureFilter::Nearest, ui::TextureFilter::Nearest},
                           std::nullopt}});
    renderer.update_textures(upload);
  }
  // A mesh filling `r` with `color`, unclipped.
  static ui::ClippedPrimitive quad(ui::Rect r, ui::Color32 color) {
    ui::Mesh m;
    m.texture_id = kWhite;
    m.vertices = {{r.min, {0, 0}, color},
                  {{r.max.x, r.min.y}, {1, 0}, color},
                  {r.max, {1, 1}, color},
                  {{r.min.x, r.max.y}, {0, 1}, color}};
    m.indices = {0, 1, 2, 0, 2, 3};
    return ui::ClippedPrimitive{ui::Rect::everything(), m};
  }
  // The canvas record in the store the render state names (the fixture's, or a renderer's).
  gc::Resources& record() { return *state.resources->get<gc::Resources>(); }

  // Level `level` of every tile of `key`, as premultiplied floats of the level's whole grid.
  std::vector<std::array<float, 4>> read_level(std::uint64_t key, std::uint32_t level,
                                               std::array<std::uint32_t, 2>* size = nullptr) {
    const gc::DocTextures& t = record().docs.at(key);
    const std::uint32_t bpp = gfx::bytes_per_texel(t.format);
    const std::uint32_t W = std::max(t.size[0] >> level, 1u), H = std::max(t.size[1] >> level, 1u);
    if (size) *size = {W, H};
    std::vector<std::array<float, 4>> out(std::size_t(W) * H);
    for (const gc::Tile& tile : t.tiles) {
      const gfx::Extent3d e = tile.texture.mip_size(level);
      const auto bytes = read_texture(tile.texture, level, {}, e);
      for (std::uint32_t y = 0; y < e.height; ++y)
        for (std::uint32_t x = 0; x < e.width; ++x) {
          const std::size_t i = std::size_t(y) * e.width + x;
          const std::uint32_t dx = (tile.rect.x >> level) + x, dy = (tile.rect.y >> level) + y;
          if (dx >= W || dy >= H) continue;
          auto& o = out[std::size_t(dy) * W + dx];
          for (std::size_t c = 0; c < 4; ++c) {
            if (bpp == 4) {
              o[c] = float(bytes[4 * i + c]) / 255.0f;
            } else {
              std::uint16_t b;
              std::memcpy(&b, bytes.data() + 8 * i + 2 * c, 2);
              o[c] = half_to_float(b);
            }
          }
        }
    }
    return out;
  }

  // The CPU compositor's premultiplied composite, quantised as the texture format stores it.
  static std::vector<std::array<float, 4>> cpu_texels(const Document& d, gfx::TextureFormat f) {
    const auto buffer =
        corvanthel_compose::render_tiled(d, Rect::from_size(0, 0, d.size.width, d.size.height), 256);
    std::vector<std::uint8_t> bytes;
    gc::convert_texels(f, buffer.pixels, bytes);
    std::vector<std::array<float, 4>> out(buffer.pixels.size());
    for (std::size_t i = 0; i < out.size(); ++i)
      for (std::size_t c = 0; c < 4; ++c) {
        if (f == gfx::TextureFormat::Rgba8Unorm) {
          out[i][c] = float(bytes[4 * i + c]) / 255.0f;
        } else {
          std::uint16_t b;
          std::memcpy(&b, bytes.data() + 8 * i + 2 * c, 2);
          out[i][c] = half_to_float(b);
        }
      }
    return out;
  }

  static std::size_t differing(const std::vector<std::array<float, 4>>& a,
                               const std::vector<std::array<float, 4>>& b, float tolerance,
                               const std::string& what) {
    if (a.size() != b.size()) {
      ADD_FAILURE() << what << ": sizes " << a.size() << " and " << b.size();
      return a.size() + b.size();
    }
    std::size_t bad = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      bool ok = true;
      for (std::size_t c = 0; c < 4; ++c) ok = ok && std::abs(a[i][c] - b[i][c]) <= tolerance;
      if (!ok && bad++ < 3) {
        ADD_FAILURE() << what << ": texel " << i << " " << a[i][0] << " " << a[i][1] << " "
                      << a[i][2] << " " << a[i][3] << " against " << b[i][0] << " " << b[i][1]
                      << " " << b[i][2] << " " << b[i][3];
      }
    }
    return bad;
  }

  // The paint callback of a `w` × `h`-point canvas showing document `id` of `size` at `zoom`
  // around `center`, drawn by `renderer` into a new target at one device pixel a point; the
  // target's bytes and the callback.
  std::pair<std::vector<std::uint8_t>, gc::CanvasCallback> paint_canvas(
      corvanthel_uikit_sdl::Renderer& renderer, std::uint64_t id, std::array<std::uint32_t, 2> size,
      std::array<float, 2> center, float zoom, std::uint32_t w, std::uint32_t h,
      const std::function<void(gc::CanvasCallback&)>& also = {}) {
    auto target = device.create_texture(
        {.label = "zv_test_target",
         .size = {w, h, 1},
         .format = gfx::TextureFormat::Rgba8Unorm,
         .usage = gfx::texture_usage::RenderAttachment | gfx::texture_usage::CopySrc});
    gc::CanvasCallback cb;
    cb.rect = {0.0f, 0.0f, float(w), float(h)};
    cb.document = id;
    cb.document_size = size;
    cb.center = center;
    cb.zoom = zoom;
    cb.view_key = gc::view_key(0, 0);
    if (also) also(cb);
    const ui::Rect r = ui::Rect::from_min_max({0, 0}, {float(w), float(h)});
    std::vector<ui::ClippedPrimitive> prims;
    prims.push_back({r, ui::CallbackPrimitive{r, gc::paint_callback(cb)}});
    renderer.render(target, prims, 1.0f, gfx::Color{0, 0, 0, 1});
    return {read_texture(target, 0, {}, {w, h, 1}), cb};
  }

  ui::CallbackResources store;
  gc::RenderState state;
};

TEST_F(GpuCanvasTest, EveryEntryPointCompilesAndEveryPipelineBuilds) {
  const auto c = canvas();
  gc::Resources& r = record();
  const auto canvas_layout =
      device.create_pipeline_layout({"zv_canvas", {r.view_layout, r.tile_layout, r.lut_layout}});
  const auto shadow_layout = device.create_pipeline_layout({"zv_canvas_shadow", {r.view_layout}});
  const auto mip_layout = device.create_pipeline_layout({"zv_mip", {r.mip_layout}});
  const auto enc_layout = device.create_pipeline_layout({"zv_encode", {r.encode_layout}});
  const auto canvas_module =
      device.create_shader_module({"zv_canvas", std::string(gc::canvas_source())});
  const auto mip_module = device.create_shader_module({"zv_mip", std::string(gc::mip_source())});
  const auto enc_module = device.create_shader_module({"zv_encode", gc::encode_source(false)});
  const auto srgb_module = device.create_shader_module({"zv_encode", gc::encode_source(true)});
  struct Entry {
    const gfx::ShaderModule& module;
    const gfx::PipelineLayout& layout;
    bool vertex;
    std::string name;
  };
  const Entry entries[] = {{canvas_module, shadow_layout, true, "vs_shadow"},
                           {canvas_module, shadow_layout, false, "fs_shadow"},
                           {canvas_module, canvas_layout, true, "vs_tile"},
                           {canvas_module, canvas_layout, false, "fs_tile"},
                           {mip_module, mip_layout, true, "vs"},
                           {mip_module, mip_layout, false, "fs"},
                           {enc_module, enc_layout, true, "vs"},
                           {enc_module, enc_layout, false, "fs"},
                           {srgb_module, enc_layout, false, "fs"}};
  for (const Entry& e : entries) {
    EXPECT_EQ(gfx_test::glslang_check(e.module, e.layout, e.vertex, e.name), "") << e.name;
  }
  for (const gfx::RenderPipeline* p :
       {&r.shadow_pipeline, &r.tile_pipeline, &r.mip_pipeline, &r.mip_pipeline_16f,
        &r.encode_pipelines[0], &r.encode_pipelines[1], &r.encode_pipelines_16f[0],
        &r.encode_pipelines_16f[1]}) {
    EXPECT_TRUE(p->valid());
  }
  EXPECT_EQ(c.high(), gc::HighPolicy::Budget);
  EXPECT_EQ(c.tile(), 64u);
  EXPECT_FALSE(c.health().faulted());
}

// The GPU compositor and CPU uploads fill the tiles with what the CPU compositor renders.
TEST_F(GpuCanvasTest, TilesHoldTheCpuCompositeOnBothPaths) {
  struct Case {
    std::string name;
    Document doc;
    std::string_view kind;
    gfx::TextureFormat format;
  };
  std::vector<Case> cases;
  cases.push_back({"8 bits", stack(150, 100, ColorMode::Rgb, SampleType::U8), "gpu-full",
                   gfx::TextureFormat::Rgba8Unorm});
  cases.push_back({"16 bits on half floats", stack(150, 100, ColorMode::Rgb, SampleType::U16),
                   "gpu-full", gfx::TextureFormat::Rgba16Float});
  cases.push_back({"Lab", stack(150, 100, ColorMode::Lab, SampleType::U8), "gpu-full",
                   gfx::TextureFormat::Rgba8Unorm});
  {
    Document d = stack(150, 100, ColorMode::Rgb, SampleType::U8);
    d.layers.mut(1).effects.enabled = true;
    d.layers.mut(1).effects.items.push_back(drop_shadow(shadow(rgb(0.1f, 0.0f, 0.3f), 120.0f, 6.0f,
                                                            0.0f, 5.0f)));
    cases.push_back({"layer effects", std::move(d), "gpu-full", gfx::TextureFormat::Rgba8Unorm});
  }
  cases.push_back({"CMYK declined", stack(150, 100, ColorMode::Cmyk, SampleType::U8), "full",
                   gfx::TextureFormat::Rgba8Unorm});
  for (const Case& c : cases) {
    const auto gpu = canvas();
    const gc::RefreshReport report = gpu.refresh(c.doc.id.value, c.doc, std::nullopt, nullptr);
    EXPECT_EQ(report.kind, c.kind) << c.name << ": " << report.reason.value_or("");
    EXPECT_EQ(report.pixels, 15000u) << c.name;
    ASSERT_EQ(gpu.format_of(c.doc.id.value), c.format) << c.name;
    EXPECT_EQ(differing(read_level(c.doc.id.value, 0), cpu_texels(c.doc, c.format), 2.0f / 255.0f,
                        c.name),
              0u);
    // The same document uploaded from the CPU under another key.
    const std::uint64_t preview = c.doc.id.value ^ (1ull << 61);
    const gc::RefreshReport cpu = gpu.refresh(preview, c.doc, std::nullopt, nullptr);
    EXPECT_EQ(cpu.kind, "full");
    EXPECT_EQ(cpu.reason, std::optional<std::string>("preview texture"));
    EXPECT_EQ(differing(read_level(preview, 0), cpu_texels(c.doc, c.format), 0.0f, c.name + " cpu"),
              0u);
    EXPECT_FALSE(gpu.health().faulted()) << c.name;
  }
}

// A composite of linear light reaches the tiles sRGB-encoded; the same composite without the
// encoding reaches them as it is.
TEST_F(GpuCanvasTest, ALinearCompositeReachesTheTilesSrgbEncoded) {
  const Document d = stack(150, 100, ColorMode::Rgb, SampleType::U8);
  auto buffer = corvanthel_compose::render_tiled(d, Rect::from_size(0, 0, 150, 100), 256);
  const auto as_texels = [](const std::vector<std::array<float, 4>>& pixels) {
    std::vector<std::uint8_t> bytes;
    gc::convert_texels(gfx::TextureFormat::Rgba8Unorm, pixels, bytes);
    std::vector<std::array<float, 4>> out(pixels.size());
    for (std::size_t i = 0; i < out.size(); ++i)
      for (std::size_t c = 0; c < 4; ++c) out[i][c] = float(bytes[4 * i + c]) / 255.0f;
    return out;
  };
  const auto plain = as_texels(buffer.pixels);
  for (auto& px : buffer.pixels)
    for (std::size_t c = 0; c < 3; ++c) {
      const double v = std::clamp(double(px[c]), 0.0, 1.0);
      px[c] = float(v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055);
    }
  const auto encoded = as_texels(buffer.pixels);
  for (const bool linear : {true, false}) {
    const auto gpu = canvas();
    const auto done = gpu.composite(d, gc::DocRect{0, 0, 150, 100}, linear);
    ASSERT_TRUE(done.has_value()) << done.error().message;
    EXPECT_EQ(differing(read_level(d.id.value, 0), linear ? encoded : plain, 2.0f / 255.0f,
                        linear ? "linear" : "as it is"),
              0u);
  }
}

// The compositor's last pass writes the 64-pixel tiles itself (across its draw tiles) with the
// texels that the encoding pass gives from its accumulator: 8 bits, half floats kept above one,
// Lab, layer effects, each as it is and sRGB-encoded from linear light.
TEST_F(GpuCanvasTest, TheLastPassWritesTheTilesTheEncodingPassWould) {
  std::vector<std::pair<std::string, Document>> cases;
  cases.emplace_back("8 bits", stack(150, 100, ColorMode::Rgb, SampleType::U8));
  cases.emplace_back("16 bits", stack(150, 100, ColorMode::Rgb, SampleType::U16));
  cases.emplace_back("Lab", stack(150, 100, ColorMode::Lab, SampleType::U8));
  {
    Document d = stack(150, 100, ColorMode::Rgb, SampleType::U8);
    d.layers.mut(1).effects.enabled = true;
    d.layers.mut(1).effects.items.push_back(
        drop_shadow(shadow(rgb(0.1f, 0.0f, 0.3f), 120.0f, 6.0f, 0.0f, 5.0f)));
    cases.emplace_back("layer effects", std::move(d));
  }
  for (const auto& [name, d] : cases)
    for (const bool linear : {false, true}) {
      const std::string what = name + (linear ? " from linear light" : "");
      const auto gpu = canvas();
      const gc::DocRect all{0, 0, 150, 100};
      ASSERT_TRUE(gpu.composite(d, all, linear).has_value()) << what;
      const auto direct = read_level(d.id.value, 0);
      ASSERT_NE(record().compositor, nullptr);
      record().compositor->direct_tiles = false;
      ASSERT_TRUE(gpu.composite(d, all, linear).has_value()) << what;
      EXPECT_EQ(differing(direct, read_level(d.id.value, 0), 0.0f, what), 0u);
      EXPECT_FALSE(gpu.health().faulted()) << what;
    }
}

// After a view at 75 % (mip levels 0 and 1), a change rebuilds only level 1 and leaves the deeper
// levels behind; a view at 20 % (levels 2 and 3) rebuilds those before it draws, so that each
// level it samples holds what a whole rebuild of the changed document gives.
TEST_F(GpuCanvasTest, AChangeRebuildsTheMipLevelsTheViewSamplesAndAViewTheRest) {
  corvanthel_uikit_sdl::Renderer renderer(device);
  state.resources = &renderer.callback_resources();
  const auto gpu = canvas(64);
  Document d = stack(256, 192, ColorMode::Rgb, SampleType::U8);
  const std::uint64_t id = d.id.value;
  ASSERT_EQ(gpu.refresh(id, d, std::nullopt, nullptr).kind, "gpu-full");
  (void)paint_canvas(renderer, id, {256, 192}, {128.0f, 96.0f}, 0.75f, 300, 200);
  d.layers.mut(1).opacity = 0.4f;
  ASSERT_TRUE(gpu.composite(d, gc::DocRect{0, 0, 256, 192}, false).has_value());
  // The changed document composited whole under another key: every level rebuilt.
  Document whole = d;
  whole.id = corvanthel_doc::DocId{id ^ 0x5a5aull};
  ASSERT_TRUE(gpu.composite(whole, gc::DocRect{0, 0, 256, 192}, false).has_value());
  EXPECT_EQ(record().docs.at(whole.id.value).stale_from, 0u);
  const auto same = [&](std::uint32_t level) {
    return differing(read_level(id, level), read_level(whole.id.value, level), 0.0f,
                     "level " + std::to_string(level)) == 0;
  };
  EXPECT_EQ(record().docs.at(id).stale_from, 2u);
  EXPECT_TRUE(same(1));
  (void)paint_canvas(renderer, id, {256, 192}, {128.0f, 96.0f}, 0.2f, 300, 200);
  EXPECT_EQ(record().docs.at(id).stale_from, 4u);
  EXPECT_TRUE(same(2));
  EXPECT_TRUE(same(3));
  EXPECT_FALSE(gpu.health().faulted());
}

// An edit inside one tile rewrites that tile's level 0 and mips, and nothing else.
TEST_F(GpuCanvasTest, AOneTileEditRewritesOneTileAndItsMips) {
  for (const bool on_gpu : {true, false}) {
    if (!on_gpu) setenv("CORVANTHEL_CPU_COMPOSE", "1", 1);
    const auto gpu = canvas();
    Document d = stack(256, 128, ColorMode::Rgb, SampleType::U8);
    const std::uint64_t id = d.id.value;
    (void)gpu.refresh(id, d, std::nullopt, nullptr);
    std::vector<std::vector<std::vector<std::uint8_t>>> before;
    for (const gc::Tile& t : record().docs.at(id).tiles) {
      auto& levels = before.emplace_back();
      for (std::uint32_t l = 0; l < t.levels.size(); ++l)
        levels.push_back(read_texture(t.texture, l, {}, t.texture.mip_size(l)));
    }
    const Rect edit{70, 10, 90, 30};  // inside tile (1, 0)
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    d.layers.mut(1).content.as_raster()->fill_rect(edit, red);
    const gc::RefreshReport r =
        gpu.refresh(id, d, gc::DocRect{edit.x0, edit.y0, edit.x1, edit.y1}, nullptr);
    EXPECT_EQ(r.kind, on_gpu ? "gpu-rect" : "rect") << r.reason.value_or("");
    EXPECT_EQ(r.pixels, 400u);
    const auto& tiles = record().docs.at(id).tiles;
    for (std::size_t i = 0; i < tiles.size(); ++i) {
      const gc::Tile& t = tiles[i];
      for (std::uint32_t l = 0; l < t.levels.size(); ++l) {
        const bool same = read_texture(t.texture, l, {}, t.texture.mip_size(l)) == before[i][l];
        EXPECT_EQ(same, i != 1) << "tile " << i << " level " << l << (on_gpu ? " gpu" : " cpu");
      }
    }
    EXPECT_EQ(differing(read_level(id, 0), cpu_texels(d, gfx::TextureFormat::Rgba8Unorm),
                        2.0f / 255.0f, "after the edit"),
              0u);
    // Each level of the edited tile is the 2 × 2 mean of the level above it.
    const gc::Tile& t = tiles[1];
    for (std::uint32_t l = 1; l < t.levels.size(); ++l) {
      const auto up = read_texture(t.texture, l - 1, {}, t.texture.mip_size(l - 1));
      const auto here = read_texture(t.texture, l, {}, t.texture.mip_size(l));
      const std::uint32_t w = t.texture.mip_size(l).width, uw = t.texture.mip_size(l - 1).width;
      std::size_t bad = 0;
      for (std::uint32_t y = 0; y < t.texture.mip_size(l).height; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
          for (std::uint32_t c = 0; c < 4; ++c) {
            const auto px = [&](std::uint32_t xx, std::uint32_t yy) {
              return float(up[(std::size_t(yy) * uw + xx) * 4 + c]);
            };
            const float mean =
                (px(2 * x, 2 * y) + px(2 * x + 1, 2 * y) + px(2 * x, 2 * y + 1) +
                 px(2 * x + 1, 2 * y + 1)) / 4.0f;
            if (std::abs(mean - float(here[(std::size_t(y) * w + x) * 4 + c])) > 1.0f) ++bad;
          }
      EXPECT_EQ(bad, 0u) << "level " << l;
    }
    unsetenv("CORVANTHEL_CPU_COMPOSE");
  }
}

TEST_F(GpuCanvasTest, RefusalsFallBackToCpuUploadsWithTheirReasons) {
  Document d = stack(120, 80, ColorMode::Rgb, SampleType::U8);
  const std::uint64_t id = d.id.value;
  {
    setenv("CORVANTHEL_CPU_COMPOSE", "", 1);
    const auto gpu = canvas();
    const auto r = gpu.refresh(id, d, std::nullopt, nullptr);
    EXPECT_FALSE(gpu.supports(d));
    unsetenv("CORVANTHEL_CPU_COMPOSE");
    EXPECT_EQ(r.kind, "full");
    EXPECT_EQ(r.reason, std::optional<std::string>("disabled by CORVANTHEL_CPU_COMPOSE"));
  }
  {
    const auto gpu = canvas();
    gpu.set_memory_budget(4);
    const auto r = gpu.refresh(id, d, std::nullopt, nullptr);
    EXPECT_EQ(r.kind, "full");
    EXPECT_EQ(r.reason, std::optional<std::string>(
                            "layers exceed the GPU memory budget; full refresh on the CPU"));
    EXPECT_EQ(differing(read_level(id, 0), cpu_texels(d, gfx::TextureFormat::Rgba8Unorm), 0.0f,
                        "over budget"),
              0u);
  }
  {
    const auto gpu = canvas();
    EXPECT_TRUE(gpu.supports(d));
    EXPECT_EQ(gpu.refresh(id, d, std::nullopt, nullptr).kind, "gpu-full");
    gpu.release();
    EXPECT_FALSE(gpu.supports(d));
    EXPECT_FALSE(gpu.has(id, {120, 80}));
    const auto r = gpu.refresh(id, d, std::nullopt, nullptr);
    EXPECT_EQ(r.kind, "full");
    EXPECT_EQ(r.reason, std::optional<std::string>("GPU canvas released"));
    EXPECT_EQ(differing(read_level(id, 0), cpu_texels(d, gfx::TextureFormat::Rgba8Unorm), 0.0f,
                        "released"),
              0u);
  }
  {
    // A preview key never reaches the GPU compositor.
    const auto gpu = canvas();
    (void)gpu.refresh(id ^ (1ull << 62), d, std::nullopt, nullptr);
    EXPECT_EQ(record().compositor, nullptr);
  }
  {
    // A damaged rectangle outside the document touches nothing.
    const auto gpu = canvas();
    (void)gpu.refresh(id, d, std::nullopt, nullptr);
    const auto r = gpu.refresh(id, d, gc::DocRect{500, 500, 600, 600}, nullptr);
    EXPECT_EQ(r.kind, "rect");
    EXPECT_EQ(r.pixels, 0u);
    // retain with nothing forgets every document.
    gpu.retain({});
    EXPECT_TRUE(record().docs.empty());
  }
  {
    const auto gpu = canvas();
    device.lose_for_testing(gfx::DeviceLostReason::Unknown, "unplugged");
    const auto r = gpu.refresh(id, d, std::nullopt, nullptr);
    EXPECT_EQ(r.kind, "lost");
    EXPECT_EQ(r.reason, std::optional<std::string>("GPU device lost: unplugged"));
  }
}

TEST_F(GpuCanvasTest, ExactUploadsAndLookupTables) {
  const auto gpu = canvas(256);
  const corvanthel_compose::Buffer empty =
      corvanthel_compose::Buffer::transparent(Rect{0, 0, 1000, 10});
  gpu.upload_buffer_full(7, empty, false);
  ASSERT_TRUE(gpu.has(7, {1000, 10}));
  EXPECT_FALSE(gpu.upload_rect(7, {950, 0}, {100, 10}, std::vector<std::uint8_t>(4000)));
  EXPECT_TRUE(gpu.upload_rect(7, {950, 0}, {0, 10}, {}));
  EXPECT_FALSE(gpu.upload_rect(7, {0, 0}, {10, 10}, std::vector<std::uint8_t>(399)));
  EXPECT_FALSE(gpu.upload_rect(8, {0, 0}, {0, 0}, {}));
  EXPECT_TRUE(gpu.upload_rect(7, {990, 0}, {10, 10}, std::vector<std::uint8_t>(400, 200)));
  const auto level = read_level(7, 0);
  EXPECT_FLOAT_EQ(level[995][0], 200.0f / 255.0f);
  EXPECT_FLOAT_EQ(level[985][0], 0.0f);

  gpu.set_display_lut(7, 1, 33, std::vector<std::uint8_t>(143748, 9));
  ASSERT_EQ(record().luts.count({7, 1}), 1u);
  const gfx::BindGroup first = record().luts.at({7, 1});
  gpu.set_display_lut(7, 1, 33, std::vector<std::uint8_t>(143747, 9));
  EXPECT_EQ(record().luts.at({7, 1}).s_, first.s_);
  gpu.set_display_lut(7, 1, 33, std::nullopt);
  EXPECT_EQ(record().luts.count({7, 1}), 0u);
  EXPECT_FALSE(gpu.health().faulted());
}

// The paint callback drawn by the toolkit's renderer: at 100 % and 300 % every document pixel
// shows its colour over the checkerboard as the CPU path's texture does.
TEST_F(GpuCanvasTest, ThePaintCallbackShowsWhatTheCpuPathShows) {
  corvanthel_uikit_sdl::Renderer renderer(device);
  state.resources = &renderer.callback_resources();
  const auto gpu = canvas(64);
  Document d = stack(90, 60, ColorMode::Rgb, SampleType::U8);
  const std::uint64_t id = d.id.value;
  ASSERT_EQ(gpu.refresh(id, d, std::nullopt, nullptr).kind, "gpu-full");
  gc::CanvasStyle style;
  style.checker_size = 0.0f;  // plain white under transparency
  gpu.set_style(style);
  const auto cpu = corvanthel_compose::render_tiled(d, Rect::from_size(0, 0, 90, 60), 256);
  const auto shown = [&](std::size_t i, std::size_t c) {
    const auto& p = cpu.pixels[i];
    const float a = std::clamp(p[3], 0.0f, 1.0f);
    return std::clamp(p[c], 0.0f, 1.0f) * a + (1.0f - a);
  };
  for (const float zoom : {1.0f, 3.0f}) {
    const auto [bytes, cb] = paint_canvas(renderer, id, {90, 60}, {45.0f, 30.0f}, zoom, 400, 300);
    const auto origin = gc::document_origin(cb, 1.0f);
    std::size_t bad = 0;
    for (std::uint32_t y = 0; y < 60; ++y)
      for (std::uint32_t x = 0; x < 90; ++x) {
        // The centre device pixel of each document pixel.
        const auto sx = std::uint32_t(origin[0] + (float(x) + 0.5f) * zoom);
        const auto sy = std::uint32_t(origin[1] + (float(y) + 0.5f) * zoom);
        if (sx >= 400 || sy >= 300) continue;
        for (std::size_t c = 0; c < 3; ++c) {
          const float got = float(bytes[(std::size_t(sy) * 400 + sx) * 4 + c]) / 255.0f;
          if (std::abs(got - shown(std::size_t(y) * 90 + x, c)) > 2.0f / 255.0f && bad++ < 3)
            ADD_FAILURE() << "zoom " << zoom << " pixel " << x << "," << y << " got " << got
                          << " want " << shown(std::size_t(y) * 90 + x, c);
        }
      }
    EXPECT_EQ(bad, 0u) << "zoom " << zoom;
  }
}

// At 33 % the paint callback samples the tiles' mip chain. On a document whose colours change
// linearly across it, the means of the mip levels reproduce the colour at every point, so each
// screen pixel away from the edges shows what the CPU composite holds at the document point under
// it.
TEST_F(GpuCanvasTest, AtAThirdTheMipChainShowsWhatTheCpuPathShows) {
  corvanthel_uikit_sdl::Renderer renderer(device);
  state.resources = &renderer.callback_resources();
  const auto gpu = canvas(64);
  constexpr std::uint32_t kW = 360, kH = 240;
  Document d("ramp", kW, kH, ColorMode::Rgb, SampleType::U8);
  corvanthel_raster::Surface ramp({ColorMode::Rgb, SampleType::U8, true});
  std::vector<float> row(std::size_t(kW) * 4);
  for (std::uint32_t y = 0; y < kH; ++y) {
    for (std::uint32_t x = 0; x < kW; ++x) {
      const std::size_t i = std::size_t(x) * 4;
      row[i] = (float(x) + 0.5f) / float(kW);
      row[i + 1] = (float(y) + 0.5f) / float(kH);
      row[i + 2] = 0.5f;
      row[i + 3] = 1.0f;
    }
    ramp.write_region(Rect{0, std::int32_t(y), std::int32_t(kW), std::int32_t(y) + 1}, row);
  }
  d.layers.push_back(raster("Ramp", std::move(ramp)));
  const std::uint64_t id = d.id.value;
  ASSERT_EQ(gpu.refresh(id, d, std::nullopt, nullptr).kind, "gpu-full");
  const auto cpu = corvanthel_compose::render_tiled(d, Rect::from_size(0, 0, kW, kH), 256);
  const auto [bytes, cb] = paint_canvas(renderer, id, {kW, kH}, {180.0f, 120.0f}, 0.33f, 200, 150);
  const auto origin = gc::document_origin(cb, 1.0f);
  std::size_t bad = 0, seen = 0;
  for (std::uint32_t sy = 0; sy < 150; ++sy)
    for (std::uint32_t sx = 0; sx < 200; ++sx) {
      const float dx = (float(sx) + 0.5f - origin[0]) / cb.zoom;
      const float dy = (float(sy) + 0.5f - origin[1]) / cb.zoom;
      // Eight document pixels from the edges, where the mips' clamping does not reach.
      if (dx < 8.0f || dy < 8.0f || dx > float(kW) - 8.0f || dy > float(kH) - 8.0f) continue;
      ++seen;
      const auto& want = cpu.pixels[std::size_t(dy) * kW + std::size_t(dx)];
      for (std::size_t c = 0; c < 3; ++c) {
        const float got = float(bytes[(std::size_t(sy) * 200 + sx) * 4 + c]) / 255.0f;
        if (std::abs(got - want[c]) > 3.0f / 255.0f && bad++ < 3)
          ADD_FAILURE() << "screen " << sx << "," << sy << " channel " << c << " got " << got
                        << " want " << want[c];
      }
    }
  EXPECT_GT(seen, 5000u);
  EXPECT_EQ(bad, 0u);
}

// Each kind of view is drawn by a program built for its branches (sampling, exposure, display
// table, gamut warning, pixel grid, output encoding); the general program, which takes the same
// branches from the view block, draws the same bytes, page shadow and checkerboard included.
TEST_F(GpuCanvasTest, EachKindOfViewsOwnProgramDrawsWhatTheGeneralOneDraws) {
  corvanthel_uikit_sdl::Renderer renderer(device);
  state.resources = &renderer.callback_resources();
  const auto gpu = canvas(64);
  Document d = stack(90, 60, ColorMode::Rgb, SampleType::U8);
  const std::uint64_t id = d.id.value;
  ASSERT_EQ(gpu.refresh(id, d, std::nullopt, nullptr).kind, "gpu-full");
  gc::Resources& r = *renderer.callback_resources().get<gc::Resources>();
  // A 2 × 2 × 2 display table that darkens and marks its red corners out of gamut.
  std::vector<std::uint8_t> table(32);
  for (std::uint32_t i = 0; i < 8; ++i) {
    for (std::uint32_t c = 0; c < 3; ++c) table[4 * i + c] = (i >> c) & 1 ? 200 : 10;
    table[4 * i + 3] = i & 1 ? 255 : 0;
  }
  gpu.set_display_lut(id, 0, 2, table);
  struct Case {
    float zoom;
    bool grid = false, preview = false, linear = false;
    std::uint8_t display = 0;
  };
  const Case cases[] = {{0.33f},
                        {1.0f},
                        {1.5f},
                        {8.0f, true},
                        {1.0f, false, true},
                        {1.5f, false, false, false, 1},
                        {3.0f, false, false, false, 2},
                        {0.5f, false, false, true}};
  std::set<std::uint32_t> variants;
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    r.srgb_target = c.linear;
    const auto also = [&](gc::CanvasCallback& cb) {
      cb.pixel_grid = c.grid;
      cb.preview_on = c.preview;
      cb.exposure = 0.7f;
      cb.gamma = 1.3f;
      cb.display = c.display;
      cb.shadow = true;
    };
    const auto special =
        paint_canvas(renderer, id, {90, 60}, {40.0f, 33.0f}, c.zoom, 240, 160, also).first;
    const std::uint32_t v = r.views.at(gc::view_key(0, 0)).variant;
    variants.insert(v);
    ASSERT_TRUE(r.tile_variants.contains(v) && r.tile_variants.at(v)) << "case " << k;
    // An empty entry makes the paint step fall back to the general program.
    r.tile_variants[v] = {};
    const auto general =
        paint_canvas(renderer, id, {90, 60}, {40.0f, 33.0f}, c.zoom, 240, 160, also).first;
    r.tile_variants.erase(v);
    ASSERT_EQ(special.size(), general.size());
    std::size_t first = special.size();
    for (std::size_t i = 0; i < special.size() && first == special.size(); ++i)
      if (special[i] != general[i]) first = i;
    EXPECT_EQ(first, special.size()) << "case " << k << ": byte " << first << " differs";
  }
  EXPECT_EQ(variants.size(), std::size(cases));
}

// The page hides what the interface draws under it: the renderer leaves out what lies under the
// pixels the paint callback says it covers, and the frame is the same byte for byte as one that
// draws all of it, at zooms that put the page's edges between pixels, with the page cut by the
// clip or reaching past the target. Drawn in part over another frame, where the renderer clears
// only what the page does not cover, it is the same again.
TEST_F(GpuCanvasTest, WhatThePageCoversIsHiddenByIt) {
  corvanthel_uikit_sdl::Renderer renderer(device);
  state.resources = &renderer.callback_resources();
  const auto gpu = canvas(64);
  Document d = stack(90, 60, ColorMode::Rgb, SampleType::U8);
  const std::uint64_t id = d.id.value;
  ASSERT_EQ(gpu.refresh(id, d, std::nullopt, nullptr).kind, "gpu-full");
  upload_white(renderer);
  // The canvas callback with what it covers left out: the renderer then draws everything.
  struct Uncovered final : ui::PaintCallback {
    std::shared_ptr<ui::PaintCallback> inner;
    std::optional<std::array<std::uint32_t, 4>> covers;
    void prepare(const ui::PaintCallbackInfo& info, ui::CallbackResources& store,
                 void* target) override {
      inner->prepare(info, store, target);
      auto& ct = *static_cast<corvanthel_uikit_sdl::CallbackTarget*>(target);
      covers = ct.covers;
      ct.covers.reset();
    }
    void paint(const ui::PaintCallbackInfo& info, const ui::CallbackResources& store,
               void* target) override {
      inner->paint(info, store, target);
    }
  };
  struct Case {
    float zoom;
    std::array<float, 2> center;
    ui::Rect clip;
  };
  const ui::Rect all = ui::Rect::from_min_max({0, 0}, {240, 160});
  const Case cases[] = {{1.0f, {45.0f, 30.0f}, all},
                        {1.37f, {41.3f, 29.1f}, all},
                        {0.33f, {45.0f, 30.0f}, all},
                        {2.5f, {45.0f, 30.0f}, ui::Rect::from_min_max({30, 20}, {150, 120})},
                        {3.0f, {10.0f, 50.0f}, all}};
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    gc::CanvasCallback cb;
    cb.rect = {0.0f, 0.0f, 240.0f, 160.0f};
    cb.document = id;
    cb.document_size = {90, 60};
    cb.center = c.center;
    cb.zoom = c.zoom;
    cb.view_key = gc::view_key(0, 0);
    cb.shadow = true;
    const auto frame = [&](std::shared_ptr<ui::PaintCallback> callback, bool in_part = false) {
      auto target = device.create_texture(
          {.label = "zv_test_target",
           .size = {240, 160, 1},
           .format = gfx::TextureFormat::Rgba8Unorm,
           .usage = gfx::texture_usage::RenderAttachment | gfx::texture_usage::CopySrc});
      // The frame before, which a frame drawn in part draws over.
      if (in_part) renderer.render(target, {}, 1.0f, gfx::Color{1, 0, 0, 1});
      // A pasteboard under the whole canvas, a half-transparent panel across the page's edge,
      // the page, and a band over it.
      const std::vector<ui::ClippedPrimitive> prims{
          quad(all, ui::Color32::from_rgb(60, 60, 60)),
          quad(ui::Rect::from_min_max({20, 10}, {200, 70}),
               ui::Color32::from_rgba_premultiplied(0, 0, 90, 128)),
          {c.clip, ui::CallbackPrimitive{all, std::move(callback)}},
          quad(ui::Rect::from_min_max({0, 90}, {240, 100}),
               ui::Color32::from_rgba_premultiplied(70, 0, 0, 100))};
      renderer.render(target, prims, 1.0f, gfx::Color{0, 0, 0, 1},
                      in_part ? std::optional(all) : std::nullopt);
      return read_texture(target, 0, {}, {240, 160, 1});
    };
    const auto uncovered = std::make_shared<Uncovered>();
    uncovered->inner = gc::paint_callback(cb);
    const auto whole = frame(uncovered);
    ASSERT_TRUE(uncovered->covers.has_value()) << "case " << k;
    for (const bool in_part : {false, true}) {
      const auto kept = frame(gc::paint_callback(cb), in_part);
      ASSERT_EQ(kept.size(), whole.size());
      std::size_t first = kept.size();
      for (std::size_t i = 0; i < kept.size() && first == kept.size(); ++i)
        if (kept[i] != whole[i]) first = i;
      EXPECT_EQ(first, kept.size())
          << "case " << k << (in_part ? " in part" : "") << ": pixel " << first / 4 << " differs";
    }
  }
}

// A frame drawn over the last one leaves the canvas as it is while nothing it shows changed,
// draws it again (alone or under what changed over it) once its tiles, its view or its target
// change (only over the page when only its tiles did), and always gives what drawing the whole
// frame gives: under a band that changes over the page's edge, where the shadow blends, the
// canvas is painted only inside the band.
TEST_F(GpuCanvasTest, AKeptFrameDrawsTheCanvasAgainOnlyWhenWhatItShowsChanged) {
  corvanthel_uikit_sdl::Renderer renderer(device);
  state.resources = &renderer.callback_resources();
  const auto gpu = canvas(64);
  Document d = stack(90, 60, ColorMode::Rgb, SampleType::U8);
  const std::uint64_t id = d.id.value;
  ASSERT_EQ(gpu.refresh(id, d, std::nullopt, nullptr).kind, "gpu-full");
  upload_white(renderer);
  const ui::Rect all = ui::Rect::from_min_max({0, 0}, {240, 160});
  // The page's pixels, centred: where the canvas's tiles draw.
  const ui::Rect page = ui::Rect::from_min_max({75, 50}, {165, 110});
  // Across the page's lower edge and the shadow under it.
  const ui::Rect band = ui::Rect::from_min_max({0, 100}, {240, 120});
  gc::CanvasCallback cb;
  cb.rect = {0.0f, 0.0f, 240.0f, 160.0f};
  cb.document = id;
  cb.document_size = {90, 60};
  cb.center = {45.0f, 30.0f};
  cb.zoom = 1.0f;
  cb.shadow = true;
  ui::Color32 band_color = ui::Color32::from_rgba_premultiplied(70, 0, 0, 100);
  // The frame with the canvas of view `index`.
  const auto frame = [&](std::uint64_t index) {
    gc::CanvasCallback view = cb;
    view.view_key = gc::view_key(0, index);
    return std::vector<ui::ClippedPrimitive>{
        quad(all, ui::Color32::from_rgb(60, 60, 60)),
        {all, ui::CallbackPrimitive{all, gc::paint_callback(view)}},
        quad(band, band_color)};
  };
  const auto new_target = [&] {
    return device.create_texture(
        {.label = "zv_test_target",
         .size = {240, 160, 1},
         .format = gfx::TextureFormat::Rgba8Unorm,
         .usage = gfx::texture_usage::RenderAttachment | gfx::texture_usage::CopySrc});
  };
  ui::FullOutput output;
  output.pixels_per_point = 1.0f;
  const gfx::Color clear{0, 0, 0, 1};
  struct Step {
    std::string what;
    std::function<void()> change;
    std::optional<ui::Rect> area;  // what the kept frame draws again (none: all of it)
    bool new_target = false;
  };
  const std::vector<Step> steps = {
      {"the first frame", [] {}, std::nullopt},
      {"nothing changes", [] {}, ui::Rect::nothing()},
      {"the band over the page's edge changes",
       [&] { band_color = ui::Color32::from_rgba_premultiplied(0, 70, 0, 100); }, band},
      {"a tile is written",
       [&] {
         ASSERT_TRUE(gpu.upload_rect(id, {10, 10}, {4, 4}, std::vector<std::uint8_t>(64, 200)));
       },
       page},
      {"nothing changes again", [] {}, ui::Rect::nothing()},
      {"the document is composited again",
       [&] {
         ASSERT_EQ(gpu.refresh(id, d, gc::DocRect{0, 0, 8, 8}, nullptr).kind, "gpu-rect");
       },
       page},
      {"the band changes as the document does",
       [&] {
         band_color = ui::Color32::from_rgba_premultiplied(0, 0, 70, 100);
         ASSERT_EQ(gpu.refresh(id, d, gc::DocRect{0, 0, 8, 8}, nullptr).kind, "gpu-rect");
       },
       page.union_with(band)},
      {"another zoom", [&] { cb.zoom = 0.5f; }, all},
      {"another target", [] {}, std::nullopt, true},
  };
  corvanthel_uikit_sdl::KeptFrame kept;
  gfx::Texture target = new_target();
  for (const Step& s : steps) {
    s.change();
    if (s.new_target) target = new_target();
    kept.draw(renderer, target, output, frame(0), clear);
    EXPECT_EQ(kept.last_area(), s.area) << s.what;
    // The same frame drawn whole, through another view of the document.
    const gfx::Texture whole = new_target();
    renderer.render(whole, frame(1), 1.0f, clear);
    const auto got = read_texture(target, 0, {}, {240, 160, 1}),
               want = read_texture(whole, 0, {}, {240, 160, 1});
    ASSERT_EQ(got.size(), want.size());
    std::size_t first = got.size();
    for (std::size_t i = 0; i < got.size() && first == got.size(); ++i)
      if (got[i] != want[i]) first = i;
    EXPECT_EQ(first, got.size()) << s.what << ": pixel " << first / 4 << " differs";
  }
}

// A composite of a shared document draws only what the views showed of it in their last frames:
// what an opaque panel hid is owed, and drawn before any view comes to show it (the panel closes
// or moves, or another view shows the document), so that what is shown, the tiles and their mip
// levels equal a composite of the whole.
TEST_F(GpuCanvasTest, WhatAPanelHidFromTheCompositeIsDrawnBeforeAViewShowsIt) {
  const ui::Rect all = ui::Rect::from_min_max({0, 0}, {240, 160});
  struct Case {
    std::string what;
    std::optional<ui::Rect> panel;  // over the view that shows the document afterwards
    std::uint64_t view;
  };
  const ui::Rect right = ui::Rect::from_min_max({130, 0}, {240, 160});
  const Case cases[] = {
      {"the panel closes", std::nullopt, 0},
      {"the panel moves", ui::Rect::from_min_max({0, 0}, {90, 160}), 0},
      {"another view shows it", std::nullopt, 1},
      {"the panel stays", right, 0},
  };
  for (const Case& c : cases) {
    corvanthel_uikit_sdl::Renderer renderer(device);
    state.resources = &renderer.callback_resources();
    const auto gpu = canvas(64);
    ui::TexturesDelta font;
    font.set.push_back({ui::kFontTexture,
                        {std::make_shared<ui::ColorImage>(1, 1, ui::Color32::white()),
                         {ui::TextureFilter::Nearest, ui::TextureFilter::Nearest},
                         std::nullopt}});
    renderer.update_textures(font);
    Document d = stack(160, 120, ColorMode::Rgb, SampleType::U8);
    const std::uint64_t id = d.id.value;
    ASSERT_EQ(gpu.refresh(id, d, std::nullopt, nullptr).kind, "gpu-full");
    // The frame of view `view` showing document `doc` at 0.75 (two mip levels sampled), under
    // an opaque panel.
    const auto frame = [&](std::uint64_t doc, std::uint64_t view, std::optional<ui::Rect> panel) {
      gc::CanvasCallback cb;
      cb.rect = {0.0f, 0.0f, 240.0f, 160.0f};
      cb.document = doc;
      cb.document_size = {160, 120};
      cb.center = {80.0f, 60.0f};
      cb.zoom = 0.75f;
      cb.view_key = gc::view_key(0, view);
      std::vector<ui::ClippedPrimitive> prims{
          {all, ui::CallbackPrimitive{all, gc::paint_callback(cb)}}};
      if (panel) {
        ui::Mesh m;
        m.texture_id = ui::kFontTexture;
        const ui::Color32 grey = ui::Color32::from_rgb(50, 50, 50);
        m.vertices = {{panel->min, {0, 0}, grey},
                      {{panel->max.x, panel->min.y}, {0, 0}, grey},
                      {panel->max, {0, 0}, grey},
                      {{panel->min.x, panel->max.y}, {0, 0}, grey}};
        m.indices = {0, 1, 2, 0, 2, 3};
        prims.push_back({all, std::move(m)});
      }
      auto target = device.create_texture(
          {.label = "zv_test_target",
           .size = {240, 160, 1},
           .format = gfx::TextureFormat::Rgba8Unorm,
           .usage = gfx::texture_usage::RenderAttachment | gfx::texture_usage::CopySrc});
      renderer.render(target, prims, 1.0f, gfx::Color{0, 0, 0, 1});
      return read_texture(target, 0, {}, {240, 160, 1});
    };
    (void)frame(id, 0, right);
    auto changed = std::make_shared<Document>(d);
    changed->layers.mut(1).opacity = 0.4f;
    ASSERT_EQ(gpu.refresh(id, *changed, gc::DocRect{0, 0, 160, 120}, nullptr, changed).kind,
              "gpu-rect")
        << c.what;
    // The changed document composited whole under another key.
    Document whole = *changed;
    whole.id = corvanthel_doc::DocId{id ^ 0x5a5aull};
    ASSERT_TRUE(gpu.composite(whole, gc::DocRect{0, 0, 160, 120}, false).has_value());
    const auto differ = [&](std::uint32_t level) {
      return differing(read_level(id, level), read_level(whole.id.value, level), 0.0f,
                       c.what + ", level " + std::to_string(level));
    };
    // What the panel hid still holds the document before the change.
    ASSERT_FALSE(record().docs.at(id).owed.empty()) << c.what;
    {
      const auto before = read_level(id, 0), after = read_level(whole.id.value, 0);
      EXPECT_NE(before[60 * 160 + 150], after[60 * 160 + 150]) << c.what;
      EXPECT_EQ(before[60 * 160 + 10], after[60 * 160 + 10]) << c.what;
    }
    const auto shown = frame(id, c.view, c.panel);
    const auto want = frame(whole.id.value, c.view + 2, c.panel);
    ASSERT_EQ(shown.size(), want.size());
    std::size_t first = shown.size();
    for (std::size_t i = 0; i < shown.size() && first == shown.size(); ++i)
      if (shown[i] != want[i]) first = i;
    EXPECT_EQ(first, shown.size()) << c.what << ": pixel " << first / 4 << " differs";
    if (c.panel == right) {
      EXPECT_FALSE(record().docs.at(id).owed.empty()) << c.what;
      continue;
    }
    EXPECT_TRUE(record().docs.at(id).owed.empty()) << c.what;
    EXPECT_EQ(differ(0), 0u);
    EXPECT_EQ(differ(1), 0u);
    EXPECT_FALSE(gpu.health().faulted());
  }
}

}  // namespace
