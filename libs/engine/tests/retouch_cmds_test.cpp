// The retouch tools by command: the rows of their table, the readers and their refusals, the
// stroke frame (amounts, opacity, selection, margins, locks), the toning and focus commands,
// the clone mappings against OpenCV's affine warp, healing, spot healing and the history brush,
// and the refusal of strokes too large for the machine's memory.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include <tbb/global_control.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "core/memory_budget.hpp"
#include "corvanthel_algo/retouch.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/presets/state.hpp"
#include "corvanthel_paint/render.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "fixture.hpp"
#include "paint/retouch_cmds.hpp"

namespace corvanthel_engine {
namespace retouch_cmds_test {
namespace {

using namespace testing;
using corvanthel_geom::Rect;
namespace kernels = corvanthel_algo::retouch;

const PixelFormat kRgbaF32{ColorMode::Rgb, SampleType::F32, true};

// A w × h float RGB document with a white background and, on top and active, the layer "Paint"
// whose pixel (x, y) is `pixel(x, y)` (RGBA) over the whole canvas.
template <typename F>
Document float_document(std::uint32_t w, std::uint32_t h, const F& pixel) {
  Document doc =
      Document::with_background("Doc", w, h, ColorMode::Rgb, SampleType::F32,
                                corvanthel_color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  Surface s(kRgbaF32);
  std::vector<float> values;
  values.reserve(std::size_t(w) * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::array<float, 4> p = pixel(int(x), int(y));
      values.insert(values.end(), p.begin(), p.end());
    }
  s.write_region(Rect::from_size(0, 0, w, h), values);
  doc.layers.push_back(Layer("Paint", LayerContent::raster(std::move(s))));
  return doc;
}

// A smooth opaque test picture: gentle, unrelated ramps and waves per channel.
std::array<float, 4> smooth(int x, int y) {
  return {0.2f + 0.004f * float(x) + 0.002f * float(y), 0.5f + 0.2f * std::sin(0.11f * float(x)),
          0.3f + 0.2f * std::cos(0.07f * float(y) + 0.02f * float(x)), 1.0f};
}

// The samples of the active document's top layer over `r`.
std::vector<float> top_pixels(const Session& s, const Rect& r) {
  const Document& doc = *s.active_doc()->doc;
  return doc.layers.back().content.as_raster()->read_region(r);
}

Session session_with(Document doc) {
  Session s;
  s.add_document(std::move(doc), std::nullopt);
  return s;
}

// ---- the table ----

TEST(RetouchRowsTest, TheTwelveRowsInOrder) {
  struct Row {
    const char* id;
    const char* label;
  };
  const Row rows[] = {{"paint.cloneStamp", "Clone Stamp"},
                      {"paint.healingBrush", "Healing Brush"},
                      {"paint.spotHealing", "Spot Healing Brush"},
                      {"paint.patch", "Patch"},
                      {"paint.contentAwareMove", "Content-Aware Move"},
                      {"paint.dodge", "Dodge"},
                      {"paint.burn", "Burn"},
                      {"paint.sponge", "Sponge"},
                      {"paint.blur", "Blur"},
                      {"paint.sharpen", "Sharpen"},
                      {"paint.smudge", "Smudge"},
                      {"paint.historyBrush", "History Brush"}};
  const auto specs = retouch_cmds::specs();
  ASSERT_EQ(specs.size(), std::size(rows));
  for (std::size_t i = 0; i < specs.size(); ++i) {
    SCOPED_TRACE(rows[i].id);
    EXPECT_EQ(specs[i].id, rows[i].id);
    EXPECT_EQ(specs[i].label, rows[i].label);
    EXPECT_TRUE(specs[i].menu.empty());
    EXPECT_EQ(specs[i].shortcut, std::nullopt);
    EXPECT_TRUE(specs[i].mutating);
    // The registered row is the module's, grammar written from its declarations.
    const CommandSpec* registered = commands::find(rows[i].id);
    ASSERT_NE(registered, nullptr);
    EXPECT_EQ(registered->run, specs[i].run);
    // Rows 4 and 5 have rules and whole grammars of their own (their own tests).
    if (i == 3 || i == 4) continue;
    EXPECT_EQ(specs[i].enabled, &retouch_cmds::has_pixel_layer);
    EXPECT_TRUE(registered->params.starts_with(R"({"points":[[x,y,pressure?],…],"size":)"));
  }
}

TEST(RetouchRowsTest, EnabledRuleReasons) {
  EXPECT_EQ(retouch_cmds::has_pixel_layer(Session{}), "no document open");
  Document doc = small_document();
  doc.layers.push_back(Layer("Group", LayerContent::group({})));
  Session s = session_with(std::move(doc));
  EXPECT_EQ(retouch_cmds::has_pixel_layer(s), "active layer is a Group layer, not a pixel layer");
  // The dispatcher answers the reason before the command runs.
  EXPECT_NE(run_error(s, "paint.dodge", R"({"points":[[1,1]]})")
                .find("active layer is a Group layer, not a pixel layer"),
            std::string::npos);
  Session pixels = session_with(small_document());
  EXPECT_EQ(retouch_cmds::has_pixel_layer(pixels), std::nullopt);
}

// ---- the readers ----

TEST(RetouchReadersTest, BrushValuesAndPoints) {
  Session s = session_with(small_document());
  const auto read = [&](std::string_view text) {
    RunCtx run;
    run.id = "paint.dodge";
    return retouch_cmds::parse_brush(s, parse(text), run);
  };
  struct Case {
    const char* params;
    float size, hardness, opacity, flow, spacing;
    std::size_t points;
  };
  const float size = brush_cmds::current_brush(s).size;
  const float hardness = brush_cmds::current_brush(s).hardness;
  const Case cases[] = {
      {R"({"points":[[10,20]]})", size, hardness, 1.0f, 1.0f, 0.25f, 1},
      {R"({"points":[[10,20,"hard"],[1,2,0.5,9,9]],"size":0.2,"hardness":150})", 1.0f, 1.0f, 1.0f,
       1.0f, 0.25f, 2},
      {R"({"points":[[0,0]],"opacity":0,"flow":0,"spacing":0})", size, hardness, 0.01f, 0.01f,
       0.01f, 1},
      {R"({"points":[[0,0]],"opacity":"x","spacing":2000,"hardness":-4})", size, 0.0f, 1.0f, 1.0f,
       10.0f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    auto b = read(c.params);
    ASSERT_TRUE(b) << error_text(b);
    EXPECT_EQ(b->stroke.brush.size, c.size);
    EXPECT_FLOAT_EQ(b->stroke.brush.hardness, c.hardness);
    EXPECT_FLOAT_EQ(b->stroke.brush.opacity, c.opacity);
    EXPECT_FLOAT_EQ(b->stroke.brush.flow, c.flow);
    EXPECT_FLOAT_EQ(b->stroke.brush.spacing, c.spacing);
    EXPECT_FALSE(b->stroke.brush.erase);
    ASSERT_EQ(b->stroke.points.size(), c.points);
    EXPECT_EQ(b->stroke.points[0].pressure, 1.0f);
    EXPECT_TRUE(b->layer.has_value());
  }
  const auto two = read(R"({"points":[[10,20,"hard"],[1,2,0.5,9,9]]})");
  ASSERT_TRUE(two);
  EXPECT_EQ(two->stroke.points[1].pressure, 0.5f);
  EXPECT_EQ(two->stroke.points[1].tilt_x, 0.0f);
  // "layer" as text means the active layer; 9999 is taken without a lookup.
  EXPECT_EQ(read(R"({"points":[[0,0]],"layer":"3"})")->layer, s.active_doc()->active_layer());
  EXPECT_EQ(read(R"({"points":[[0,0]],"layer":9999})")->layer, LayerId{9999});
}

TEST(RetouchReadersTest, RefusalTexts) {
  Document doc = small_document();
  for (const char* name : {"Alpha 1", "Alpha 2"})
    doc.channels.push_back(corvanthel_doc::AlphaChannel{
        name,
        Surface(PixelFormat{ColorMode::Grayscale, SampleType::U8, false}),
        std::nullopt,
        {},
        0.5f,
        {}});
  struct Case {
    const char* id;
    const char* params;
    const char* error;
  };
  const Case cases[] = {
      {"paint.dodge", "{}", "invalid parameters for `paint.dodge`: missing `points`"},
      {"paint.burn", R"({"points":[[10],{"x":1,"y":2}]})",
       "invalid parameters for `paint.burn`: `points` is empty"},
      {"paint.sponge", R"({"points":[[1,1]],"size":6000})",
       "invalid parameters for `paint.sponge`: brush size must be finite and at most 5000 px"},
      {"paint.cloneStamp", R"({"points":[[1,1]],"offset":[1,1],"mode":"glow"})",
       "invalid parameters for `paint.cloneStamp`: unknown blend mode `glow`"},
      {"paint.healingBrush", R"({"points":[[1,1]],"offset":[1,1],"sampleLayer":"All"})",
       "invalid parameters for `paint.healingBrush`: unknown sampleLayer `All` "
       "(current|currentAndBelow|all)"},
      {"paint.dodge", R"({"points":[[1,1]],"range":"Highlights"})",
       "invalid parameters for `paint.dodge`: unknown range `Highlights` "
       "(shadows|midtones|highlights)"},
      {"paint.sponge", R"({"points":[[1,1]],"mode":"grey"})",
       "invalid parameters for `paint.sponge`: unknown mode `grey` (desaturate|saturate)"},
      {"paint.spotHealing", R"({"points":[[1,1]],"type":"texture"})",
       "invalid parameters for `paint.spotHealing`: unknown type `texture` "
       "(contentAware|createTexture|proximityMatch)"},
      {"paint.cloneStamp", R"({"points":[[1,1]]})",
       "invalid parameters for `paint.cloneStamp`: missing `source` ([x,y]) or `offset` ([dx,dy]); "
       "or set one with cloneSource.set"},
      {"paint.historyBrush", R"({"points":[[1,1]],"state":18446744073709551615})",
       "invalid parameters for `paint.historyBrush`: no history state 18446744073709551615 "
       "(0..=0)"},
      {"paint.historyBrush", R"({"points":[[1,1]],"state":1})",
       "invalid parameters for `paint.historyBrush`: no history state 1 (0..=0)"},
      {"paint.blur", R"({"points":[[1,1]],"target":"quickMask"})", "not in Quick Mask mode"},
      {"paint.smudge", R"({"points":[[1,1]],"target":{"channel":5}})",
       "no alpha channel 5 (document has 2)"},
      {"paint.sharpen", R"({"points":[[1,1]],"layer":9999})", "no such layer LayerId(9999)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.params);
    Session s = session_with(doc);
    const auto before = s.active_doc()->doc;
    const std::string error = run_error(s, c.id, c.params);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(s.active_doc()->doc, before);
    EXPECT_TRUE(s.active_doc()->history.past().empty());
  }
}

// ---- the stroke frame and the toning tools ----

TEST(RetouchFrameTest, ToningAtTheCentreOfAHardDab) {
  // One hard dab of size 9 at (8.5, 8.5), spacing 100: the centre's amount is the strength k
  // itself (1 − (1 − k)^1), and opacity 50 moves it half of the way.
  const auto flat = [](int, int) { return std::array<float, 4>{0.6f, 0.35f, 0.2f, 0.5f}; };
  struct Case {
    const char* id;
    const char* extra;
    std::function<kernels::Rgb(const kernels::Rgb&)> want;
  };
  const Case cases[] = {
      {"paint.dodge", R"(,"exposure":50)",
       [](const kernels::Rgb& c) {
         return kernels::dodge_burn(c, kernels::ToneRange::Midtones, false, true, 0.5f);
       }},
      {"paint.burn", R"(,"exposure":500,"range":2,"protectTones":"yes")",
       [](const kernels::Rgb& c) {
         return kernels::dodge_burn(c, kernels::ToneRange::Midtones, true, true, 1.0f);
       }},
      {"paint.burn", R"(,"exposure":0,"range":"shadows","protectTones":false)",
       [](const kernels::Rgb& c) {
         return kernels::dodge_burn(c, kernels::ToneRange::Shadows, true, false, 0.01f);
       }},
      {"paint.sponge", R"(,"mode":"saturate","vibrance":false)",
       [](const kernels::Rgb& c) { return kernels::sponge(c, true, false, 0.5f); }},
      {"paint.sponge", "",
       [](const kernels::Rgb& c) { return kernels::sponge(c, false, true, 0.5f); }},
  };
  for (const Case& c : cases)
    for (const int opacity : {100, 50}) {
      SCOPED_TRACE(std::string(c.id) + c.extra + " opacity " + std::to_string(opacity));
      Session s = session_with(float_document(17, 17, flat));
      const std::string params = R"({"points":[[8.5,8.5]],"size":9,"hardness":100,"spacing":100,)"
                                 R"("opacity":)" +
                                 std::to_string(opacity) + c.extra + "}";
      run(s, c.id, params);
      const auto px = top_pixels(s, {8, 8, 9, 9});
      const kernels::Rgb changed = c.want({0.6f, 0.35f, 0.2f});
      const float v = float(opacity) / 100.0f;
      const float old[3] = {0.6f, 0.35f, 0.2f};
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(px[i], old[i] + v * (changed[i] - old[i]), 1e-6f);
      EXPECT_EQ(px[3], 0.5f);  // alpha is never written
      EXPECT_EQ(s.active_doc()->history.entries().back(),
                std::string(c.id) == "paint.sponge"  ? "Sponge Tool"
                : std::string(c.id) == "paint.dodge" ? "Dodge Tool"
                                                     : "Burn Tool");
    }
}

TEST(RetouchFrameTest, SpongeAmountAtTheDefaultSpacing) {
  // One fully covered dab at spacing 25: the amount is 1 − (1 − 0.5)^0.25 ≈ 0.1591.
  const auto flat = [](int, int) { return std::array<float, 4>{0.7f, 0.3f, 0.2f, 1.0f}; };
  Session s = session_with(float_document(17, 17, flat));
  run(s, "paint.sponge", R"({"points":[[8.5,8.5]],"size":9,"hardness":100,"vibrance":false})");
  const auto px = top_pixels(s, {8, 8, 9, 9});
  const float amount = 1.0f - std::pow(0.5f, 0.25f);
  EXPECT_NEAR(amount, 0.1591f, 1e-4f);
  const kernels::Rgb want = kernels::sponge({0.7f, 0.3f, 0.2f}, false, false, amount);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(px[i], want[i], 1e-6f);
}

TEST(RetouchFrameTest, SmudgeStartsFromTheForegroundWithFingerPainting) {
  const auto white = [](int, int) { return std::array<float, 4>{1, 1, 1, 1}; };
  for (const bool finger : {false, true}) {
    SCOPED_TRACE(finger);
    Session s = session_with(float_document(40, 20, white));
    s.tool.foreground = {1, 0, 0, 1};
    run(s, "paint.smudge",
        std::string(R"({"points":[[8,10],[30,10]],"size":8,"strength":100,"fingerPainting":)") +
            (finger ? "true}" : "false}"));
    const auto px = top_pixels(s, {12, 10, 13, 11});
    // Without the finger the smear of white over white stays white.
    if (finger) {
      EXPECT_LT(px[1], 0.9f);
    } else {
      EXPECT_EQ(px[1], 1.0f);
    }
    EXPECT_EQ(px[0], 1.0f);
  }
}

TEST(RetouchFrameTest, CompositeBelowTheCurrentLayerKeepsItsGroup) {
  // White background; a group holding a red layer (current) under a green one; blue on top.
  Document doc =
      Document::with_background("Doc", 4, 4, ColorMode::Rgb, SampleType::F32,
                                corvanthel_color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  Surface paint(kRgbaF32);
  paint.fill_rect({0, 0, 4, 4}, std::vector<float>{1, 0, 0, 1});
  Layer red("Red", LayerContent::raster(std::move(paint)));
  const LayerId current = red.id;
  Surface green(kRgbaF32), blue(kRgbaF32);
  green.fill_rect({0, 0, 2, 4}, std::vector<float>{0, 1, 0, 1});
  blue.fill_rect({0, 0, 4, 1}, std::vector<float>{0, 0, 1, 1});
  corvanthel_doc::LayerList children;
  children.push_back(std::move(red));
  children.push_back(Layer("Green", LayerContent::raster(std::move(green))));
  doc.layers.push_back(Layer("Group", LayerContent::group(std::move(children))));
  doc.layers.push_back(Layer("Blue", LayerContent::raster(std::move(blue))));
  const Rect all{0, 0, 4, 4};
  const PixelFormat rgb{ColorMode::Rgb, SampleType::F32, false};
  const auto below = retouch_cmds::composite_region(
      doc, current, retouch_cmds::SampleLayer::CurrentAndBelow, all, rgb);
  for (std::size_t i = 0; i < 16; ++i)
    EXPECT_EQ((std::array{below.data[i * 3], below.data[i * 3 + 1], below.data[i * 3 + 2]}),
              (std::array{1.0f, 0.0f, 0.0f}));
  const auto every =
      retouch_cmds::composite_region(doc, current, retouch_cmds::SampleLayer::All, all, rgb);
  EXPECT_EQ(every.data[2], 1.0f);                // blue on the top row
  EXPECT_EQ(every.data[(4 + 0) * 3 + 1], 1.0f);  // green on the left below it
  EXPECT_EQ(every.channels, 3u);
}

TEST(RetouchFrameTest, DamageSelectionAndLockedTransparency) {
  const auto flat = [](int, int) { return std::array<float, 4>{0.4f, 0.4f, 0.4f, 0.5f}; };
  Session s = session_with(float_document(32, 32, flat));
  // A dab's rectangle: (⌊x⌋ − r − 1, ⌊y⌋ − r − 1) to (⌊x⌋ + r + 2, ⌊y⌋ + r + 2), r = ⌈radius⌉.
  const json::Value r = run(s, "paint.dodge", R"({"points":[[10.5,12.2]],"size":7})");
  EXPECT_EQ(json::write_compact(r), R"({"damage":[5,7,11,11]})");
  EXPECT_EQ(s.active_doc()->dirty_rect, (Rect{5, 7, 16, 18}));
  // A stroke past the canvas edge changes the canvas alone: beyond the edge the layer keeps its
  // pixels (transparent black there, which a shadows dodge would lift), and the damage is still
  // the stroke's rectangle.
  const json::Value edge = run(
      s, "paint.dodge", R"({"points":[[-1,-1]],"size":7,"range":"shadows","protectTones":false})");
  EXPECT_EQ(json::write_compact(edge), R"({"damage":[-6,-6,11,11]})");
  EXPECT_EQ(top_pixels(s, {-2, -2, -1, -1}), (std::vector<float>{0, 0, 0, 0}));
  EXPECT_GT(top_pixels(s, {0, 0, 1, 1})[0], 0.4f);

  // Inside a selection of 0.5 a stroke at opacity 100 moves a pixel halfway; with the layer's
  // transparency locked, a blur leaves every alpha as it was.
  for (const bool locked : {false, true}) {
    SCOPED_TRACE(locked);
    const auto edge = [](int x, int) {
      return x < 16 ? std::array<float, 4>{0.4f, 0.4f, 0.4f, 0.5f}
                    : std::array<float, 4>{0.9f, 0.1f, 0.1f, 1.0f};
    };
    Document doc = float_document(32, 32, edge);
    Surface selection(PixelFormat{ColorMode::Grayscale, SampleType::F32, false});
    selection.fill_rect({0, 0, 32, 32}, std::vector<float>{0.5f});
    doc.selection = selection;
    if (locked) doc.layers.mut(doc.layers.size() - 1).locks.transparency = true;
    Session plain = session_with(float_document(32, 32, edge));
    Session sel = session_with(std::move(doc));
    const char* stroke = R"({"points":[[16,16]],"size":12,"strength":100})";
    run(plain, "paint.blur", stroke);
    run(sel, "paint.blur", stroke);
    const Rect area{8, 8, 24, 24};
    const auto before = top_pixels(session_with(float_document(32, 32, edge)), area);
    const auto full = top_pixels(plain, area), half = top_pixels(sel, area);
    for (std::size_t p = 0; p < before.size(); p += 4) {
      const float ao = before[p + 3], aw = full[p + 3];
      if (locked) {
        ASSERT_EQ(half[p + 3], ao);
        continue;
      }
      // Premultiplied: the alpha halfway, the colours weighted by their alphas.
      const float a = ao + 0.5f * (aw - ao);
      ASSERT_NEAR(half[p + 3], a, 1e-6f);
      for (std::size_t c = 0; c < 3; ++c)
        ASSERT_NEAR(half[p + c],
                    (ao * before[p + c] + 0.5f * (aw * full[p + c] - ao * before[p + c])) / a,
                    1e-5f);
    }
  }
}

// A stroke over many rows, with the blur's margin: each pixel of the stroke rectangle moves
// toward the full-opacity result by opacity × its own row's selection, and nothing else moves.
TEST(RetouchFrameTest, WriteBackOverManyRowsFollowsEachRowsSelection) {
  const auto picture = [](int x, int y) { return smooth(x, y); };
  const auto selected = [](int y) { return y % 3 == 0 ? 0.0f : float(y % 7) / 6.0f; };
  Document doc = float_document(36, 300, picture);
  Surface selection(PixelFormat{ColorMode::Grayscale, SampleType::F32, false});
  std::vector<float> rows;
  for (int y = 0; y < 300; ++y) rows.insert(rows.end(), 36, selected(y));
  selection.write_region({0, 0, 36, 300}, rows);
  doc.selection = selection;
  Session plain = session_with(float_document(36, 300, picture));
  Session sel = session_with(std::move(doc));
  const char* points = R"("points":[[18,6],[18,292]],"size":12,"strength":100)";
  run(plain, "paint.blur", std::string("{") + points + "}");
  run(sel, "paint.blur", std::string("{") + points + R"(,"opacity":40})");
  const Rect all{0, 0, 36, 300};
  const auto before = top_pixels(session_with(float_document(36, 300, picture)), all);
  const auto full = top_pixels(plain, all), part = top_pixels(sel, all);
  for (std::size_t p = 0; p < before.size(); p += 4) {
    const float v = 0.4f * selected(int(p / 4 / 36));
    for (std::size_t c = 0; c < 4; ++c)
      ASSERT_NEAR(part[p + c], before[p + c] + v * (full[p + c] - before[p + c]), 1e-5f)
          << "pixel " << p / 4 % 36 << ", row " << p / 4 / 36;
  }
  EXPECT_NE(full, before);
}

TEST(RetouchFrameTest, BlurChangesOnlyItsDabAndMatchesTheKernel) {
  // Strength 100, spacing 100 and a hard dab: covered pixels take the blurred value whole
  // (amount 1); the margin read around the dab never changes.
  const auto stripes = [](int x, int y) {
    const float v = (x + y) % 3 == 0 ? 0.9f : 0.1f;
    return std::array<float, 4>{v, 0.5f, 1.0f - v, 1.0f};
  };
  Session s = session_with(float_document(40, 40, stripes));
  const Rect canvas{0, 0, 40, 40};
  const auto before = top_pixels(s, canvas);
  run(s, "paint.blur",
      R"({"points":[[20.5,20.5]],"size":10,"hardness":100,"strength":100,"spacing":100})");
  const auto after = top_pixels(s, canvas);
  // Size 10: σ 1, dab rectangle [14, 27) (r = 5); the read margin of 4 stays as it was.
  const Rect dab{14, 14, 27, 27};
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x)
      if (!dab.contains(x, y)) {
        for (int c = 0; c < 4; ++c)
          ASSERT_EQ(after[(y * 40 + x) * 4 + c], before[(y * 40 + x) * 4 + c]);
      }
  // The centre equals the kernel's blur of the read rectangle [10, 31).
  const Rect read{10, 10, 31, 31};
  const auto region = top_pixels(Session(session_with(float_document(40, 40, stripes))), read);
  const auto blurred = kernels::local_blur({region, 21, 21, 4, true, 3}, {4, 4, 17, 17}, 1.0f);
  const std::size_t centre = ((20 - 14) * 13 + (20 - 14)) * 4;
  for (int c = 0; c < 4; ++c)
    EXPECT_NEAR(after[(20 * 40 + 20) * 4 + c], blurred[centre + c], 1e-6f);
  EXPECT_EQ(s.active_doc()->history.entries().back(), "Blur Tool");
}

TEST(RetouchFrameTest, ProtectedSharpenStaysInsideTheLocalRange) {
  const auto line = [](int x, int) {
    const float v = x == 12 ? 0.9f : 0.3f;
    return std::array<float, 4>{v, v, v, 1.0f};
  };
  for (const bool protect : {true, false}) {
    Session s = session_with(float_document(24, 24, line));
    run(s, "paint.sharpen",
        std::string(
            R"({"points":[[12.5,12.5]],"size":12,"hardness":100,"strength":100,"spacing":100,"protectDetail":)") +
            (protect ? "true}" : "false}"));
    const auto px = top_pixels(s, {0, 0, 24, 24});
    float lo = 1, hi = 0;
    for (std::size_t i = 0; i < px.size(); i += 4)
      lo = std::min(lo, px[i]), hi = std::max(hi, px[i]);
    if (protect) {
      EXPECT_GE(lo, 0.3f - 1e-6f);
      EXPECT_LE(hi, 0.9f + 1e-6f);
    } else {
      EXPECT_TRUE(lo < 0.3f - 0.01f || hi > 0.9f + 0.01f);
    }
  }
}

// The focus tools worked out dab by dab as the stroke frame and the kernels say, every dab
// filtering its whole rectangle afresh from the working samples the dabs before it left: the
// samples of a float RGB layer without alpha over `canvas`, opacity 1 and no selection, for a
// stroke whose read rectangle lies inside the canvas.
std::vector<float> focus_dab_by_dab(const Session& s, const json::Value& params, bool sharpen,
                                    float strength, const Rect& canvas) {
  RunCtx run;
  run.id = sharpen ? "paint.sharpen" : "paint.blur";
  const auto brush = retouch_cmds::parse_brush(s, params, run);
  EXPECT_TRUE(brush);
  if (!brush) return {};
  const auto& settings = brush->stroke.brush;
  const float spacing = std::clamp(settings.spacing, 0.01f, 1.0f);
  const float sigma = std::clamp(settings.size * 0.03f, 1.0f, 4.0f);
  const auto margin = std::int32_t(std::ceil(3.0f * sigma)) + 1;
  const auto dabs = corvanthel_paint::dynamics::dabs(brush->stroke);
  const corvanthel_paint::render::BrushContext context(settings);
  const auto rect_of = [](const corvanthel_paint::dynamics::Dab& d) {
    const auto r = std::int32_t(std::ceil(d.radius));
    const auto x = std::int32_t(std::floor(d.x)), y = std::int32_t(std::floor(d.y));
    return Rect{x - r - 1, y - r - 1, x + r + 2, y + r + 2};
  };
  Rect stroke;
  for (const auto& d : dabs) stroke = stroke.union_(rect_of(d));
  const Rect read{stroke.x0 - margin, stroke.y0 - margin, stroke.x1 + margin, stroke.y1 + margin};
  EXPECT_EQ(read.intersect(canvas), read);
  const std::vector<float> before = top_pixels(s, canvas);
  const auto rw = std::size_t(read.width()), cw = std::size_t(canvas.width());
  std::vector<float> work = top_pixels(s, read);
  std::vector<float> coverage;
  for (const auto& dab : dabs) {
    const Rect d = rect_of(dab).intersect(read);
    context.rasterize(dab, false, d, coverage);
    const kernels::ImageView image{work, rw, std::size_t(read.height()), 3, false, 0};
    const kernels::Region local{std::uint64_t(d.x0 - read.x0), std::uint64_t(d.y0 - read.y0),
                                std::uint64_t(d.x1 - read.x0), std::uint64_t(d.y1 - read.y0)};
    const std::vector<float> f = sharpen ? kernels::local_sharpen(image, local, 1.0f, true)
                                         : kernels::local_blur(image, local, sigma);
    for (std::int32_t y = d.y0; y < d.y1; ++y)
      for (std::int32_t x = d.x0; x < d.x1; ++x) {
        const std::size_t at = std::size_t((y - d.y0) * d.width() + (x - d.x0));
        const float w = std::clamp(strength * coverage[at], 0.0f, 1.0f);
        const float amount = 1.0f - std::pow(1.0f - w, spacing);
        if (!(amount > 0.0f)) continue;
        float* px = &work[(std::size_t(y - read.y0) * rw + std::size_t(x - read.x0)) * 3];
        for (std::size_t c = 0; c < 3; ++c) px[c] += amount * (f[at * 3 + c] - px[c]);
      }
  }
  std::vector<float> out = before;
  for (std::int32_t y = stroke.y0; y < stroke.y1; ++y)
    for (std::int32_t x = stroke.x0; x < stroke.x1; ++x)
      for (std::size_t c = 0; c < 3; ++c) {
        float& o = out[(std::size_t(y - canvas.y0) * cw + std::size_t(x - canvas.x0)) * 3 + c];
        o += 1.0f * (work[(std::size_t(y - read.y0) * rw + std::size_t(x - read.x0)) * 3 + c] - o);
      }
  return out;
}

// A 48 × 48 float RGB document without alpha whose top layer "Paint" holds `values`.
Document rgb_document(const std::vector<float>& values) {
  Document doc =
      Document::with_background("Doc", 48, 48, ColorMode::Rgb, SampleType::F32,
                                corvanthel_color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  Surface paint({ColorMode::Rgb, SampleType::F32, false});
  paint.write_region({0, 0, 48, 48}, values);
  doc.layers.push_back(Layer("Paint", LayerContent::raster(std::move(paint))));
  return doc;
}

TEST(RetouchFrameTest, FocusStrokesBackAndForthMatchTheKernelsDabByDab) {
  // Hundreds of dabs over the same few pixels, many of them where earlier dabs left the pixels
  // as their filter would: the result is the one of filtering every dab afresh, bit for bit.
  // Noise keeps changing under the sharpen; flat terraces soon stop changing under the blur
  // but at some of their edges.
  std::vector<float> noise(48 * 48 * 3), terraces;
  std::uint32_t seed = 7;
  for (float& v : noise) {
    seed = seed * 1664525u + 1013904223u;
    v = float(seed >> 8) / float(1 << 24);
  }
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x)
      for (std::size_t c = 0; c < 3; ++c) terraces.push_back(std::round(smooth(x, y)[c] * 6) / 6);
  std::string points = "[";
  for (int i = 0; i < 600; ++i) points += i ? (i % 2 ? ",[29,26.5]" : ",[18.5,20]") : "[18.5,20]";
  points += "]";
  struct Case {
    bool sharpen;
    const std::vector<float>* picture;
    const char* brush;
    float strength;
  };
  const Case cases[] = {
      {true, &noise, R"("size":8,"hardness":100,"strength":50)", 0.5f},
      {true, &noise, R"("size":9,"hardness":0,"strength":100,"spacing":10)", 1.0f},
      {false, &terraces, R"("size":8,"hardness":100,"strength":50)", 0.5f},
      {false, &terraces, R"("size":9,"hardness":0,"strength":100,"spacing":10)", 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.sharpen ? "sharpen" : "blur", c.brush));
    const json::Value params = parse(fmt::format(R"({{"points":{},{}}})", points, c.brush));
    Session s = session_with(rgb_document(*c.picture));
    const std::vector<float> expected =
        focus_dab_by_dab(s, params, c.sharpen, c.strength, {0, 0, 48, 48});
    ASSERT_TRUE(s.execute(c.sharpen ? "paint.sharpen" : "paint.blur", params));
    const std::vector<float> after = top_pixels(s, {0, 0, 48, 48});
    ASSERT_EQ(after.size(), expected.size());
    std::size_t differ = 0;
    for (std::size_t i = 0; i < after.size(); ++i)
      differ += std::bit_cast<std::uint32_t>(after[i]) != std::bit_cast<std::uint32_t>(expected[i]);
    EXPECT_EQ(differ, 0u);
    EXPECT_NE(after, *c.picture);
  }
}

TEST(RetouchFrameTest, ResultsDoNotDependOnTheThreadCount) {
  const auto picture = [](int x, int y) { return smooth(x, y); };
  const char* strokes[][2] = {
      {"paint.blur", R"({"points":[[10,10],[40,30]],"size":20,"sampleAllLayers":true})"},
      {"paint.smudge", R"({"points":[[10,10],[40,30]],"size":12,"fingerPainting":true})"},
      {"paint.spotHealing", R"({"points":[[30,30]],"size":10})"},
      {"paint.spotHealing", R"({"points":[[30,30]],"size":10,"type":"proximityMatch"})"},
      {"paint.healingBrush", R"({"points":[[30,30],[34,31]],"size":10,"offset":[-12,-9]})"},
  };
  for (const auto& [id, params] : strokes) {
    SCOPED_TRACE(id);
    std::vector<std::vector<float>> results;
    for (const std::size_t threads : {std::size_t(1), std::size_t(2), std::size_t(16)}) {
      tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
      Session s = session_with(float_document(64, 64, picture));
      run(s, id, params);
      results.push_back(top_pixels(s, {0, 0, 64, 64}));
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0], results[2]);
  }
}

// ---- the clone stamp ----

TEST(RetouchCloneTest, APureTranslationCopiesExactly) {
  const auto picture = [](int x, int y) { return smooth(x, y); };
  Session s = session_with(float_document(64, 64, picture));
  const json::Value r = run(
      s, "paint.cloneStamp",
      R"({"points":[[30.5,30.5]],"size":9,"hardness":100,"offset":[10.5,-3.5],"aligned":false})");
  // Halves go away from zero: from 11 to the right and 4 up.
  EXPECT_EQ(json::write_compact(r.find("offset") ? *r.find("offset") : json::Value{}), "[11,-4]");
  EXPECT_EQ(json::write_compact(*r.find("nextSource")), "[41.5,26.5]");
  const auto px = top_pixels(s, {30, 30, 31, 31});
  const auto want = picture(41, 26);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(px[c], want[c]);
  EXPECT_EQ(s.active_doc()->history.entries().back(), "Clone Stamp");
}

// A long stroke whose source lies on its own earlier part: every pixel is cloned from the
// picture as it was before the stroke, never from what the stroke has already painted.
TEST(RetouchCloneTest, ALongStrokeClonesFromThePictureBeforeIt) {
  const auto picture = [](int x, int y) { return smooth(x, y); };
  struct Case {
    const char* offset;
    int dx, dy;
  };
  for (const Case& k : {Case{"[0,-40]", 0, -40}, {"[3,-70]", 3, -70}, {"[0,25]", 0, 25}}) {
    SCOPED_TRACE(k.offset);
    Session s = session_with(float_document(40, 240, picture));
    run(s, "paint.cloneStamp",
        std::string(R"({"points":[[20.5,80.5],[20.5,230.5]],"size":9,"hardness":100,"offset":)") +
            k.offset + "}");
    const auto px = top_pixels(s, {20, 80, 21, 231});
    for (int y = 80; y <= 230 && y + k.dy < 240; ++y) {
      const auto want = picture(20 + k.dx, y + k.dy);
      for (int c = 0; c < 4; ++c)
        ASSERT_EQ(px[std::size_t(y - 80) * 4 + std::size_t(c)], want[c]) << y;
    }
  }
}

TEST(RetouchCloneTest, ResultRecords) {
  const auto picture = [](int x, int y) { return smooth(x, y); };
  struct Case {
    const char* params;
    const char* result;
  };
  const Case cases[] = {
      {R"({"points":[[20,20]],"size":4,"source":[100,100],"aligned":false})",
       R"({"damage":[16,16,8,8],"offset":[80,80],"aligned":false,"nextSource":[100.0,100.0]})"},
      {R"({"points":[[20,20]],"size":4,"offset":[-2,3],"aligned":false})",
       R"({"damage":[16,16,8,8],"offset":[-2,3],"aligned":false,"nextSource":[18.0,23.0]})"},
      {R"({"points":[[20,20]],"size":4,"offset":[-2,3],"source":[5,6],"aligned":"yes"})",
       R"({"damage":[16,16,8,8],"offset":[-2,3],"aligned":true,"nextSource":null})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    Session s = session_with(float_document(40, 40, picture));
    const json::Value r = run(s, "paint.cloneStamp", c.params);
    json::Value want = parse(c.result);
    // The damage is the coverage rectangle; compare the rest exactly.
    EXPECT_EQ(json::write_compact(*r.find("offset")), json::write_compact(*want.find("offset")));
    EXPECT_EQ(json::write_compact(*r.find("aligned")), json::write_compact(*want.find("aligned")));
    EXPECT_EQ(json::write_compact(*r.find("nextSource")),
              json::write_compact(*want.find("nextSource")));
  }
}

// A source far outside the canvas, past the 32-bit plane too, reads the default pixel: the
// stroke paints exactly what it paints from an empty place inside the plane.
TEST(RetouchCloneTest, FarSourcesReadTheDefaultPixel) {
  // The layer's default pixel is an opaque colour unlike the picture, so that reading it shows.
  const Document document = [] {
    const Document picture = float_document(400, 300, [](int x, int y) { return smooth(x, y); });
    Document doc =
        Document::with_background("Doc", 400, 300, ColorMode::Rgb, SampleType::F32,
                                  corvanthel_color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
    const float fill[] = {0.9f, 0.1f, 0.6f, 1.0f};
    Surface s = Surface::with_default(kRgbaF32, fill);
    const Rect canvas{0, 0, 400, 300};
    s.write_region(canvas, picture.layers.back().content.as_raster()->read_region(canvas));
    doc.layers.push_back(Layer("Paint", LayerContent::raster(std::move(s))));
    return doc;
  }();
  const Rect canvas{0, 0, 400, 300};
  const std::string stroke = R"("points":[[200.5,150.5],[230.5,170.5]],"size":9,"hardness":100)";
  const char* sources[] = {
      R"("source":[3e9,3e9])", R"("source":[1e12,1e12])",     R"("source":[1e308,1e308])",
      R"("source":[-3e9,5])",  R"("source":[100000,100000])", R"("offset":[3e9,1])",
      R"("offset":[1e10,1])",  R"("offset":[1e300,1])",       R"("offset":[-3e9,-1e10])"};
  for (const char* id : {"paint.cloneStamp", "paint.healingBrush"})
    for (const char* sampling : {"current", "all"})
      for (const char* aligned : {"true", "false"}) {
        const std::string tail =
            fmt::format(R"(,"sampleLayer":"{}","aligned":{}}})", sampling, aligned);
        // An empty place inside the plane, outside the canvas.
        Session near = session_with(document);
        const auto before = top_pixels(near, canvas);
        run(near, id, "{" + stroke + R"(,"offset":[5000,5000])" + tail);
        const auto want = top_pixels(near, canvas);
        ASSERT_NE(want, before) << id;
        for (const char* source : sources) {
          SCOPED_TRACE(fmt::format("{} {} {}", id, source, tail));
          Session s = session_with(document);
          auto r = s.execute(id, parse("{" + stroke + "," + source + tail));
          ASSERT_TRUE(r) << error_text(r);
          EXPECT_EQ(top_pixels(s, canvas), want);
        }
      }
}

// The mapping of a slot or the stroke's own keys, as the first aligned and unaligned strokes see
// it.
TEST(RetouchCloneTest, SlotAnchors) {
  Session s = session_with(small_document(400, 400));
  auto& slot = s.preset_state->clone_sources[s.preset_state->active_clone];
  slot.source = std::array<double, 2>{100, 100};
  const auto map = [&](std::string_view params, double x, double y) {
    return presets::clone_source::mapping(s, parse(params), "paint.cloneStamp", x, y);
  };
  auto first = map("{}", 300, 200);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->source, (std::array<double, 2>{100, 100}));
  EXPECT_EQ(first->anchor, (std::array<double, 2>{300, 200}));
  EXPECT_EQ(slot.anchor, (std::array<double, 2>{300, 200}));
  // A second aligned stroke at (350, 260) samples from (150, 160) at its start.
  auto second = map("{}", 350, 260);
  const auto at = [](const presets::clone_source::CloneMapping& m, double x, double y) {
    const double dx = x - m.anchor[0], dy = y - m.anchor[1];
    return std::array<double, 2>{m.source[0] + m.m[0] * dx + m.m[1] * dy,
                                 m.source[1] + m.m[2] * dx + m.m[3] * dy};
  };
  EXPECT_EQ(at(*second, 350, 260), (std::array<double, 2>{150, 160}));
  // Unaligned: every stroke starts at the source, and the slot's anchor stays.
  auto loose = map(R"({"aligned":false})", 350, 260);
  EXPECT_EQ(at(*loose, 350, 260), (std::array<double, 2>{100, 100}));
  // An offset ignores the slot and leaves it alone.
  slot.anchor.reset();
  auto offset = map(R"({"offset":[-200,-100]})", 300, 200);
  EXPECT_EQ(at(*offset, 300, 200), (std::array<double, 2>{100, 100}));
  EXPECT_FALSE(slot.anchor.has_value());
  // Rotation 90: a step to the right samples one pixel further down; width 0 is held at 0.1 %.
  auto turned = map(R"({"offset":[0,0],"rotation":90})", 0, 0);
  EXPECT_NEAR(turned->m[0], 0.0, 1e-15);
  EXPECT_EQ(turned->m[1], -1.0);
  EXPECT_EQ(turned->m[2], 1.0);
  EXPECT_NEAR(turned->m[3], 0.0, 1e-15);
  auto thin = map(R"({"offset":[0,0],"scale":[0,"x"],"flipH":true})", 0, 0);
  EXPECT_EQ(thin->m[0], -1000.0);
  EXPECT_EQ(thin->m[3], 1.0);
}

// Scaled, rotated and flipped clones against OpenCV's affine warp with bilinear taps and a
// constant border, on an opaque picture; the compared pixels are those inside a hard dab whose
// four taps lie inside the picture. The mappings' fractions are multiples of 1/32, which the
// warp's tables hold exactly.
TEST(RetouchCloneTest, TransformedClonesEqualOpenCvWarpAffine) {
  constexpr int kSize = 96;
  const auto picture = [](int x, int y) { return smooth(x, y); };
  std::vector<float> rgba;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const auto p = picture(x, y);
      rgba.insert(rgba.end(), p.begin(), p.end());
    }
  const cv::Mat src(kSize, kSize, CV_32FC4, rgba.data());
  const char* transforms[] = {R"("scale":[50,50])", R"("scale":[200,50],"flipV":true)",
                              R"("rotation":90)", R"("rotation":180,"flipH":true)",
                              R"("scale":[400,100],"rotation":-90)"};
  for (const char* t : transforms) {
    SCOPED_TRACE(t);
    Session s = session_with(float_document(kSize, kSize, picture));
    const std::string params =
        std::string(
            R"({"points":[[48,48]],"size":41,"hardness":100,"source":[40.5,44],"aligned":false,)") +
        t + "}";
    auto m = presets::clone_source::mapping(s, parse(params), "paint.cloneStamp", 48, 48);
    ASSERT_TRUE(m);
    run(s, "paint.cloneStamp", params);
    const auto got = top_pixels(s, {0, 0, kSize, kSize});
    const auto& [m11, m12, m21, m22] = m->m;
    const double cx = m->source[0] + m11 * (0.5 - m->anchor[0]) + m12 * (0.5 - m->anchor[1]) - 0.5;
    const double cy = m->source[1] + m21 * (0.5 - m->anchor[0]) + m22 * (0.5 - m->anchor[1]) - 0.5;
    const cv::Mat affine = (cv::Mat_<double>(2, 3) << m11, m12, cx, m21, m22, cy);
    cv::Mat want;
    cv::warpAffine(src, want, affine, src.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_CONSTANT, cv::Scalar::all(0));
    std::size_t compared = 0;
    float worst = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        if ((x - 48) * (x - 48) + (y - 48) * (y - 48) > 17 * 17) continue;
        const double sx = m11 * x + m12 * y + cx, sy = m21 * x + m22 * y + cy;
        if (sx < 0 || sy < 0 || sx > kSize - 1 || sy > kSize - 1) continue;
        ++compared;
        for (int c = 0; c < 4; ++c)
          worst = std::max(worst,
                           std::abs(got[(y * kSize + x) * 4 + c] - want.ptr<float>(y)[x * 4 + c]));
      }
    EXPECT_GT(compared, 200u);
    EXPECT_LT(worst, 1e-4f);
  }
}

// ---- healing ----

TEST(RetouchHealTest, TexturedPatchHealedIntoADarkerArea) {
  // A bright textured source (left) healed into a dark flat area (right): on the ring around the
  // painted pixels the result meets the destination, inside it keeps the source's detail.
  const auto picture = [](int x, int) {
    if (x < 32) {
      const float v = x % 2 == 0 ? 0.85f : 0.65f;
      return std::array<float, 4>{v, v, v, 1.0f};
    }
    return std::array<float, 4>{0.2f, 0.2f, 0.2f, 1.0f};
  };
  Session s = session_with(float_document(64, 32, picture));
  run(s, "paint.healingBrush",
      R"({"points":[[48.5,16.5]],"size":11,"hardness":100,"offset":[-32,0],"aligned":false})");
  const auto px = top_pixels(s, {0, 0, 64, 32});
  const auto at = [&](int x, int y) { return px[std::size_t(y * 64 + x) * 4]; };
  // The ring just outside the dab.
  for (const auto& [x, y] : {std::pair{48, 9}, {48, 23}, {41, 16}, {55, 16}})
    EXPECT_NEAR(at(x, y), 0.2f, 1.0f / 255.0f);
  // Inside: the source's alternation of 0.2 between neighbours, at a level near the target's.
  EXPECT_NEAR(std::abs(at(48, 16) - at(49, 16)), 0.2f, 0.05f);
  EXPECT_LT((at(48, 16) + at(49, 16)) / 2, 0.5f);
  EXPECT_EQ(s.active_doc()->history.entries().back(), "Healing Brush");
}

TEST(RetouchHealTest, HealRegionEdgeCases) {
  const Rect r{0, 0, 4, 3};
  const retouch_cmds::Region base{std::vector<float>(12 * 4, 0.5f), r, 4};
  const retouch_cmds::Region fill{std::vector<float>(12 * 4, 2.0f), r, 4};
  EXPECT_EQ(retouch_cmds::heal_region(kRgbaF32, fill, base, std::vector<std::uint8_t>(12, 0)).data,
            base.data);
  // Clamping: integer formats to 0..1; floats keep colours above 1, negatives and NaN become 0,
  // alpha in 0..1; a trailing partial pixel stays.
  std::vector<float> f32 = {1.5f, -0.5f, NAN, 1.7f, 9.0f};
  retouch_cmds::clamp_samples(kRgbaF32, f32);
  EXPECT_EQ(f32[0], 1.5f);
  EXPECT_EQ(f32[1], 0.0f);
  EXPECT_EQ(f32[2], 0.0f);
  EXPECT_EQ(f32[3], 1.0f);
  EXPECT_EQ(f32[4], 9.0f);
  std::vector<float> u8 = {1.5f, -0.5f, 0.25f, 1.7f};
  retouch_cmds::clamp_samples(kRgba8, u8);
  EXPECT_EQ(u8, (std::vector<float>{1.0f, 0.0f, 0.25f, 1.0f}));
}

// ---- spot healing ----

TEST(RetouchSpotTest, ATypeThatIsNoTextIsContentAware) {
  const auto picture = [](int x, int y) { return smooth(x, y); };
  Session a = session_with(float_document(48, 48, picture));
  Session b = session_with(float_document(48, 48, picture));
  run(a, "paint.spotHealing", R"({"points":[[24,24]],"size":10,"type":5})");
  run(b, "paint.spotHealing", R"({"points":[[24,24]],"size":10})");
  EXPECT_EQ(top_pixels(a, {0, 0, 48, 48}), top_pixels(b, {0, 0, 48, 48}));
}

TEST(RetouchSpotTest, DilationAndMargins) {
  std::vector<std::uint8_t> one(100, 0);
  one[0] = 1;
  const auto d = retouch_cmds::dilate(10, 10, one, 2);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x)
      EXPECT_EQ(d[std::size_t(y * 10 + x)], x < 3 && y < 3) << x << "," << y;
  EXPECT_TRUE(retouch_cmds::dilate(0, 5, {}, 3).empty());
  // A stroke wholly outside the document: nothing painted, yet one undo step.
  const auto picture = [](int x, int y) { return smooth(x, y); };
  Session s = session_with(float_document(32, 32, picture));
  const auto before = top_pixels(s, {0, 0, 32, 32});
  EXPECT_EQ(
      json::write_compact(run(s, "paint.spotHealing", R"({"points":[[-200,-200]],"size":10})")),
      R"({"damage":[0,0,0,0]})");
  EXPECT_EQ(top_pixels(s, {0, 0, 32, 32}), before);
  EXPECT_EQ(s.active_doc()->history.entries().back(), "Spot Healing Brush");
}

// A texture repeating every 32 pixels both ways, of unrelated values in each cell, with a small
// dark blot: the proximity match finds a displaced copy that clears the hole and restores the
// texture exactly. The content-aware completion, whose working region holds no repeat of the
// hole's surroundings, can only approximate it.
TEST(RetouchSpotTest, ProximityMatchCopiesARepeatOfTheTexture) {
  const auto tile = [](int x, int y) {
    std::array<float, 4> p{0, 0, 0, 1};
    for (int c = 0; c < 3; ++c) {
      const std::uint32_t h = std::uint32_t(x & 31) * 73856093u ^
                              std::uint32_t(y & 31) * 19349663u ^ std::uint32_t(c) * 83492791u;
      p[std::size_t(c)] = float((h * 2654435761u) >> 24) / 255.0f;
    }
    return p;
  };
  constexpr int kSize = 112;
  const auto spotted = [&](int x, int y) {
    return (x - 56) * (x - 56) + (y - 56) * (y - 56) <= 9
               ? std::array<float, 4>{0.05f, 0.05f, 0.05f, 1.0f}
               : tile(x, y);
  };
  const Rect all{0, 0, kSize, kSize};
  const std::vector<float> truth =
      float_document(kSize, kSize, tile).layers.back().content.as_raster()->read_region(all);
  const auto heal = [&](const char* type) {
    Session s = session_with(float_document(kSize, kSize, spotted));
    run(s, "paint.spotHealing",
        std::string(R"({"points":[[56.5,56.5]],"size":10,"hardness":100,"type":")") + type + "\"}");
    return top_pixels(s, all);
  };
  const std::vector<float> proximity = heal("proximityMatch");
  float worst = 0.0f;
  for (std::size_t i = 0; i < truth.size(); ++i)
    worst = std::max(worst, std::abs(proximity[i] - truth[i]));
  EXPECT_LT(worst, 1e-4f);
  EXPECT_NE(proximity, heal("contentAware"));
}

// A seamless periodic texture, plain and with a fine grain of its own, with a 24 px spot; the
// spot is restored by each type, and the content-aware result's PSNR against the untouched
// texture is at least OpenCV's inpainting (Telea and Navier–Stokes) on the same hole.
double psnr(const std::vector<float>& a, const std::vector<float>& b,
            const std::vector<std::uint8_t>& where) {
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < where.size(); ++i)
    if (where[i])
      for (int c = 0; c < 3; ++c, ++n) sum += std::pow(double(a[i * 4 + c]) - b[i * 4 + c], 2);
  return 10 * std::log10(1.0 / std::max(sum / double(n), 1e-12));
}

std::array<float, 4> weave(int x, int y, bool grainy) {
  const float u = 0.5f + 0.25f * std::sin(float(x) * 0.7854f) * std::cos(float(y) * 0.7854f);
  std::array<float, 4> p{u, 0.4f + 0.2f * std::sin(float(x + y) * 0.3927f), 1.0f - u, 1.0f};
  if (grainy)
    for (int c = 0; c < 3; ++c) {
      const std::uint32_t h = std::uint32_t(x) * 73856093u ^ std::uint32_t(y) * 19349663u ^
                              std::uint32_t(c) * 83492791u;
      const float grain = float((h * 2654435761u) >> 24) / 255.0f - 0.5f;
      p[std::size_t(c)] = std::clamp(p[std::size_t(c)] + 0.06f * grain, 0.0f, 1.0f);
    }
  return p;
}

TEST(RetouchSpotTest, ContentAwareBeatsOpenCvInpaintingOnATexture) {
  constexpr int kSize = 96;
  for (const bool grainy : {false, true}) {
    const auto texture = [grainy](int x, int y) { return weave(x, y, grainy); };
    Document clean = float_document(kSize, kSize, texture);
    // The spot: a dark blot of 24 px at the centre, painted over the texture.
    Document spotted = float_document(kSize, kSize, [&](int x, int y) {
      const int dx = x - 48, dy = y - 48;
      return dx * dx + dy * dy <= 12 * 12 ? std::array<float, 4>{0.05f, 0.05f, 0.05f, 1.0f}
                                          : texture(x, y);
    });
    const Rect all{0, 0, kSize, kSize};
    const std::vector<float> truth = clean.layers.back().content.as_raster()->read_region(all);
    const std::vector<float> holed = spotted.layers.back().content.as_raster()->read_region(all);
    std::vector<std::uint8_t> hole(kSize * kSize, 0);
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        hole[std::size_t(y * kSize + x)] = (x - 48) * (x - 48) + (y - 48) * (y - 48) <= 13 * 13;
    cv::Mat bgr(kSize, kSize, CV_8UC3), mask(kSize, kSize, CV_8UC1);
    for (int i = 0; i < kSize * kSize; ++i) {
      for (int c = 0; c < 3; ++c)
        bgr.data[i * 3 + c] = std::uint8_t(std::lround(holed[std::size_t(i) * 4 + c] * 255));
      mask.data[i] = hole[std::size_t(i)] ? 255 : 0;
    }
    const auto opencv = [&](int method) {
      cv::Mat out;
      cv::inpaint(bgr, mask, out, 3, method);
      std::vector<float> v(truth.size(), 1.0f);
      for (int i = 0; i < kSize * kSize; ++i)
        for (int c = 0; c < 3; ++c) v[std::size_t(i) * 4 + c] = float(out.data[i * 3 + c]) / 255.0f;
      return v;
    };
    const double telea = psnr(opencv(cv::INPAINT_TELEA), truth, hole);
    const double ns = psnr(opencv(cv::INPAINT_NS), truth, hole);
    std::printf("spot healing PSNR (dB) on a 24 px spot%s: OpenCV Telea %.2f, Navier-Stokes %.2f",
                grainy ? " (grainy texture)" : "", telea, ns);
    for (const char* type : {"contentAware", "createTexture", "proximityMatch"}) {
      Session s = session_with(spotted);
      run(s, "paint.spotHealing",
          std::string(R"({"points":[[48.5,48.5]],"size":30,"hardness":100,"type":")") + type +
              "\"}");
      const double ours = psnr(top_pixels(s, all), truth, hole);
      std::printf(", %s %.2f", type, ours);
      if (std::string(type) == "contentAware") {
        EXPECT_GE(ours, std::max(telea, ns)) << (grainy ? "grainy" : "plain");
      }
      EXPECT_GT(ours, 15.0) << type << (grainy ? " grainy" : " plain");
    }
    std::printf("\n");
  }
}

// ---- strokes through a selection ----

// A tip far larger than the canvas, its dabs centred off it, drawn through a rectangular
// selection that cuts them: inside the selection every pixel is the one the same stroke paints
// without a selection, outside it the layer keeps its pixels, and the damage is the same. The
// focus tools' dabs spread their change into their neighbours, dab after dab, and the smudge's
// finger carries colour along the stroke. A healing stroke is solved over its whole ring, so one
// that crosses the selection's edge heals inside it as without a selection.
TEST(RetouchSelectionTest, StrokesPaintInsideTheSelectionAsWithoutOne) {
  const auto picture = [](int x, int y) { return smooth(x, y); };
  const std::string across = R"("points":[[-150,30],[-40,34],[70,28],[180,31]],"size":260)";
  // The smudge carries colour as far as its dabs move: back and forth, over a short way.
  const std::string zigzag = R"("points":[[-20,20],[10,40],[-15,25],[12,30]],"size":600)";
  const std::string strokes[][2] = {
      {"paint.stroke", across},
      {"paint.stroke", across + R"(,"hardness":0.3,"mode":"multiply","color":"#3060a0")"},
      {"paint.pencil", across},
      {"paint.historyBrush", across + R"(,"hardness":40,"state":0)"},
      {"paint.cloneStamp", across + R"(,"offset":[-9,-5])"},
      {"paint.cloneStamp", across + R"(,"offset":[7,3],"sampleLayer":"all","mode":"screen")"},
      {"paint.dodge", across + R"(,"range":"shadows","exposure":90)"},
      {"paint.sponge", across + R"(,"mode":"saturate")"},
      {"paint.blur", across + R"(,"strength":100,"spacing":5)"},
      {"paint.sharpen", across + R"(,"strength":80,"spacing":10)"},
      {"paint.blur", across + R"(,"spacing":8,"sampleAllLayers":true)"},
      {"paint.smudge", R"("points":[[-30,30],[-10,34],[5,28]],"size":400,"spacing":5)"},
      {"paint.smudge", zigzag + R"(,"strength":90,"spacing":3)"},
      {"paint.smudge", zigzag + R"(,"spacing":4,"fingerPainting":true,"sampleAllLayers":true)"},
      {"paint.healingBrush", R"("points":[[24,26],[33,30]],"size":14,"offset":[-7,-5])"},
      {"paint.healingBrush", R"("points":[[4,20],[30,14]],"size":18,"offset":[12,20])"},
  };
  const Rect canvas{0, 0, 64, 64};
  const Rect selected{9, 11, 9 + 41, 11 + 37};
  for (const auto& [id, params] : strokes) {
    SCOPED_TRACE(id + " " + params);
    // The history brush paints back the picture before a first stroke.
    const auto painted = [&] {
      Session s = session_with(float_document(64, 64, picture));
      run(s, "paint.stroke", R"({"points":[[5,5],[60,50]],"size":30,"color":"#ff2000"})");
      return s;
    };
    Session plain = painted();
    const auto before = top_pixels(plain, canvas);
    const json::Value plain_result = run(plain, id, "{" + params + "}");
    const auto everywhere = top_pixels(plain, canvas);
    Session cut = painted();
    run(cut, "select.rect", R"({"x":9,"y":11,"width":41,"height":37})");
    const json::Value cut_result = run(cut, id, "{" + params + "}");
    const auto inside = top_pixels(cut, canvas);
    EXPECT_EQ(cut_result, plain_result);
    ASSERT_NE(everywhere, before);
    std::size_t differ = 0;
    for (std::int32_t y = 0; y < 64; ++y)
      for (std::int32_t x = 0; x < 64; ++x) {
        const bool in = x >= selected.x0 && x < selected.x1 && y >= selected.y0 && y < selected.y1;
        const std::size_t i = std::size_t(y * 64 + x) * 4;
        for (std::size_t k = 0; k < 4; ++k)
          differ += inside[i + k] != (in ? everywhere[i + k] : before[i + k]);
      }
    EXPECT_EQ(differ, 0u);
  }
}

// ---- strokes past the canvas ----

// A w × h float document whose background (white) and top layer (`smooth`) both hold pixels over
// 0..160 on both axes, past the canvas when it is smaller.
Document wide_document(std::uint32_t w, std::uint32_t h) {
  constexpr std::uint32_t kSide = 160;
  Document doc = float_document(kSide, kSide, smooth);
  doc.size = {w, h};
  Surface ground = *doc.layers.front().content.as_raster();
  const std::size_t spp = ground.format().samples_per_pixel();
  ground.write_region(Rect::from_size(0, 0, kSide, kSide),
                      std::vector<float>(std::size_t(kSide) * kSide * spp, 1.0f));
  doc.layer_at_mut({0})->content = LayerContent::raster(std::move(ground));
  return doc;
}

// Every stroke command draws only on the canvas and what its dabs reach of it: on a 40 × 40
// canvas, a stroke that runs far past its edges (its tip larger than the canvas) leaves every
// pixel of the canvas, bit for bit, as the same stroke leaves it on a canvas of 160 × 160
// where nothing is cut, over the same layers; past the canvas the layer keeps its pixels; and
// the retouch tools' damage is the same. The smudge and the focus tools carry or spread their
// change from beyond the edge, the clone stamp copies from there. (The mixer brush and the
// healing tools work within the canvas by their own rules.)
TEST(RetouchCanvasTest, AStrokePastTheCanvasPaintsItAsWithoutTheEdge) {
  const std::string in = R"("points":[[20,30],[70,34],[118,26]],"size":70)";
  const std::string out = R"("points":[[118,26],[70,40],[24,20]],"size":90)";
  const std::string strokes[][2] = {
      {"paint.stroke", in},
      {"paint.stroke", out + R"(,"hardness":0.3,"mode":"multiply","color":"#3060a0")"},
      {"paint.stroke", in + R"(,"erase":true,"opacity":0.6)"},
      {"paint.pencil", out},
      {"paint.historyBrush", out + R"(,"hardness":40,"state":0)"},
      {"paint.cloneStamp", in + R"(,"offset":[30,5])"},
      {"paint.cloneStamp", out + R"(,"offset":[-9,31],"sampleLayer":"all","mode":"screen")"},
      {"paint.dodge", in + R"(,"range":"shadows","exposure":90)"},
      {"paint.sponge", out + R"(,"mode":"saturate")"},
      {"paint.blur", out + R"(,"strength":100,"spacing":5)"},
      {"paint.sharpen", in + R"(,"strength":80,"spacing":10)"},
      {"paint.smudge", out + R"(,"strength":90,"spacing":5)"},
      {"paint.smudge", out + R"(,"strength":70,"spacing":8,"sampleAllLayers":true)"},
      {"paint.smudge", in + R"(,"fingerPainting":true,"spacing":10)"},
  };
  const Rect canvas{0, 0, 40, 40};
  const Rect past{40, 0, 160, 160};
  for (const auto& [id, params] : strokes) {
    SCOPED_TRACE(id + " " + params);
    // The history brush paints back the picture before a first stroke inside the canvas.
    const auto painted = [&](std::uint32_t side) {
      Session s = session_with(wide_document(side, side));
      run(s, "paint.stroke", R"({"points":[[5,5],[30,30]],"size":8,"color":"#ff2000"})");
      return s;
    };
    Session whole = painted(160);
    const auto before = top_pixels(whole, canvas);
    const json::Value whole_result = run(whole, id, "{" + params + "}");
    Session cut = painted(40);
    const auto beyond = top_pixels(cut, past);
    const json::Value cut_result = run(cut, id, "{" + params + "}");
    // The brush and the pencil leave out the dabs that miss the canvas, and their boxes from the
    // damage; the retouch tools answer the whole stroke's rectangle.
    if (id != "paint.stroke" && id != "paint.pencil") {
      EXPECT_EQ(cut_result, whole_result);
    }
    const auto expected = top_pixels(whole, canvas);
    ASSERT_NE(expected, before);
    const auto got = top_pixels(cut, canvas);
    std::size_t differ = 0;
    for (std::size_t i = 0; i < got.size(); ++i)
      differ += std::bit_cast<std::uint32_t>(got[i]) != std::bit_cast<std::uint32_t>(expected[i]);
    EXPECT_EQ(differ, 0u);
    EXPECT_EQ(top_pixels(cut, past), beyond);
  }
}

// The healing brush heals the part of its stroke on the canvas: across the edge of a layer
// larger than the canvas, with a tip larger than the canvas, no pixel past the edge changes,
// and the canvas does.
TEST(RetouchCanvasTest, HealingPaintsNothingPastTheCanvas) {
  const Rect canvas{0, 0, 40, 40};
  const Rect past{40, 0, 160, 160};
  for (const char* params :
       {R"({"points":[[20,30],[70,34],[118,26]],"size":30,"offset":[3,-2]})",
        R"({"points":[[30,20],[45,22]],"size":90,"offset":[-5,4],"sampleLayer":"all"})"}) {
    SCOPED_TRACE(params);
    Session s = session_with(wide_document(40, 40));
    const auto inside = top_pixels(s, canvas);
    const auto beyond = top_pixels(s, past);
    run(s, "paint.healingBrush", params);
    EXPECT_NE(top_pixels(s, canvas), inside);
    EXPECT_EQ(top_pixels(s, past), beyond);
  }
}

// ---- paint over samples that are not finite ----

// A float layer holding a NaN or an infinity: every brush counts such a sample as 0 where its
// stroke changes the pixel, so that opaque paint gives exactly the paint and partial paint blends
// over 0, and the sample reaches no other pixel (kernels, fingers, pick-ups and clone sources
// read it as 0); a pixel the stroke leaves alone keeps it. The oracle is the same stroke over
// the same layer with 0 in place of each such sample (bit for bit, every pixel but the one left
// alone), and at full coverage the brush's colour and the clone's source themselves.
TEST(RetouchNonFiniteTest, PaintCoversNaNAndInfinities) {
  // Under the stroke: red alone at (16, 16), the three colours at (18, 16), alpha at (16, 18);
  // inside the stroke's rectangle but outside its coverage: red at (6, 9).
  struct Spot {
    int x, y;
    std::size_t first, count;
  };
  const Spot under[] = {{16, 16, 0, 1}, {18, 16, 0, 3}, {16, 18, 3, 1}};
  const Spot aside{6, 9, 0, 1};
  // The composite of all layers, which some rows sample, is the compositor's: it passes a colour
  // sample as it is but makes a pixel whose alpha is infinite clear, the layers below it too;
  // those rows paint over colour samples alone, as do the strokes on a layer without alpha.
  const auto document = [&](float v, bool colours_only, bool alpha) {
    Document doc = float_document(32, 32, [&](int x, int y) {
      std::array<float, 4> p = smooth(x, y);
      for (const Spot& at : under)
        if (x == at.x && y == at.y && !((colours_only || !alpha) && at.first == 3))
          for (std::size_t k = at.first; k < at.first + at.count; ++k) p[k] = v;
      if (x == aside.x && y == aside.y) p[0] = v;
      return p;
    });
    if (!alpha) {
      const Surface& top = *doc.layers.back().content.as_raster();
      doc.layer_at_mut({doc.layers.size() - 1})->content =
          LayerContent::raster(top.convert(PixelFormat{ColorMode::Rgb, SampleType::F32, false}));
    }
    return doc;
  };
  const std::string line = R"("points":[[12,16],[20,16]],"size":12,"hardness":100)";
  struct Row {
    const char* id;
    std::string params;
    std::string partial;     // what makes the coverage partial
    bool composite = false;  // samples the composite of all layers
  };
  const Row rows[] = {
      {"paint.stroke", line + R"(,"hardness":1,"color":"#3366cc")", R"("opacity":0.5)"},
      {"paint.stroke", line + R"(,"hardness":1,"color":"#3366cc","mode":"multiply")",
       R"("opacity":0.5)"},
      {"paint.stroke", line + R"(,"hardness":1,"erase":true)", R"("opacity":0.5)"},
      {"paint.pencil", line + R"(,"color":"#3366cc")", R"("opacity":0.5)"},
      {"paint.mixerBrush", line + R"(,"hardness":1,"wet":60,"mix":50)", R"("flow":50)"},
      {"paint.cloneStamp", line + R"(,"offset":[0,-9])", R"("opacity":50)"},
      // The non-finite pixels are the source of others here.
      {"paint.cloneStamp", line + R"(,"offset":[3,1],"sampleLayer":"all","mode":"screen")",
       R"("opacity":50)", true},
      {"paint.healingBrush", line + R"(,"offset":[0,-9])", R"("opacity":50)"},
      {"paint.historyBrush", line + R"(,"state":0)", R"("opacity":50)"},
      {"paint.dodge", line + R"(,"exposure":100,"range":"highlights")", R"("opacity":50)"},
      {"paint.burn", line + R"(,"exposure":100)", R"("opacity":50)"},
      {"paint.sponge", line + R"(,"mode":"saturate")", R"("opacity":50)"},
      {"paint.blur", line + R"(,"strength":100)", R"("opacity":50)"},
      {"paint.sharpen", line + R"(,"strength":100)", R"("opacity":50)"},
      {"paint.smudge", line + R"(,"strength":80)", R"("opacity":50)"},
      {"paint.smudge", line + R"(,"strength":80,"fingerPainting":true,"sampleAllLayers":true)",
       R"("opacity":50)", true},
  };
  const Rect canvas{0, 0, 32, 32};
  const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  const float paint[3] = {float(0x33) / 255.0f, float(0x66) / 255.0f, float(0xcc) / 255.0f};
  for (const float v :
       {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity()}) {
    for (const Row& row : rows) {
      const std::string_view id = row.id;
      const bool erase = row.params.find("erase") != std::string::npos;
      for (const auto& [alpha, partial] : {std::pair{true, false}, std::pair{true, true},
                                           std::pair{false, false}, std::pair{false, true}}) {
        // Erasing on a layer without alpha changes nothing.
        if (erase && !alpha) continue;
        const std::string params = "{" + row.params + (partial ? "," + row.partial : "") + "}";
        SCOPED_TRACE(fmt::format("{} {} over {}{}", row.id, params, v, alpha ? "" : " (no alpha)"));
        Session odd = session_with(document(v, row.composite, alpha));
        Session zero = session_with(document(0.0f, row.composite, alpha));
        run(odd, row.id, params);
        run(zero, row.id, params);
        const std::vector<float> got = top_pixels(odd, canvas);
        const std::vector<float> expected = top_pixels(zero, canvas);
        const std::size_t spp = alpha ? 4 : 3;
        ASSERT_EQ(got.size(), std::size_t(32 * 32) * spp);
        std::size_t differ = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
          const int x = int(i / spp % 32), y = int(i / spp / 32);
          if (x == aside.x && y == aside.y && i % spp == 0) {
            EXPECT_EQ(bits(got[i]), bits(v)) << "the pixel the stroke leaves keeps its sample";
            continue;
          }
          differ += bits(got[i]) != bits(expected[i]);
        }
        EXPECT_EQ(differ, 0u);
        // Opaque paint is the paint itself (the colour, the source pixel nine rows above, clear
        // for the eraser); half of it over an opaque pixel is half the colour, half the alpha
        // for the eraser, where the sample counts as 0.
        const bool normal = (id == "paint.stroke" || id == "paint.pencil") && !erase &&
                            row.params.find("multiply") == std::string::npos;
        const float share = partial ? 0.5f : 1.0f;
        for (const Spot& at : under) {
          if (!alpha && at.first == 3) continue;
          const float* px = &got[std::size_t(at.y * 32 + at.x) * spp];
          if (id == "paint.stroke" && erase) {
            EXPECT_EQ(px[3], at.first == 3 ? 0.0f : 1.0f - share);
            if (at.first == 0) {
              EXPECT_EQ(px[0], 0.0f);
            }
          } else if (normal) {
            for (std::size_t k = 0; k < 3; ++k) {
              if (k >= at.first && k < at.first + at.count) {
                EXPECT_EQ(px[k], paint[k] * share);
              }
            }
            if (!partial) {
              EXPECT_EQ((std::array{px[0], px[1], px[2]}),
                        (std::array{paint[0], paint[1], paint[2]}));
              if (alpha) {
                EXPECT_EQ(px[3], 1.0f);
              }
            }
          } else if (id == "paint.cloneStamp" && !partial && !row.composite) {
            const std::array<float, 4> source = smooth(at.x, at.y - 9);
            EXPECT_EQ((std::array{px[0], px[1], px[2]}),
                      (std::array{source[0], source[1], source[2]}));
            if (alpha) {
              EXPECT_EQ(px[3], source[3]);
            }
          }
        }
      }
    }
  }
}

// ---- the history brush ----

TEST(RetouchHistoryTest, PaintsBackAnEarlierState) {
  const auto picture = [](int x, int y) { return smooth(x, y); };
  Session s = session_with(float_document(32, 32, picture));
  const Rect all{0, 0, 32, 32};
  const auto original = top_pixels(s, all);
  // An empty history paints the document into itself, still one step.
  run(s, "paint.historyBrush", R"({"points":[[16,16]],"size":8,"state":-1})");
  const auto same = top_pixels(s, all);
  for (std::size_t i = 0; i < same.size(); ++i) ASSERT_NEAR(same[i], original[i], 1e-6f);
  run(s, "paint.dodge", R"({"points":[[16,16]],"size":20,"exposure":100})");
  const auto dodged = top_pixels(s, all);
  ASSERT_NE(dodged, original);
  // "state" 0.0 counts as absent: the oldest state, the picture before the dodge.
  run(s, "paint.historyBrush", R"({"points":[[16,16]],"size":40,"hardness":100,"state":0.0})");
  const auto back = top_pixels(s, {12, 12, 20, 20});
  EXPECT_EQ(back, corvanthel_raster::Surface(
                      *float_document(32, 32, picture).layers.back().content.as_raster())
                      .read_region({12, 12, 20, 20}));
  EXPECT_EQ(s.active_doc()->history.entries().back(), "History Brush");
  // A layer added after the chosen state did not exist then.
  run(s, "layer.new.layer", R"({"name":"Later"})");
  EXPECT_NE(
      run_error(s, "paint.historyBrush", R"({"points":[[16,16]],"state":0})")
          .find("the target did not exist (as pixels, a mask or a channel) in that history state"),
      std::string::npos);
}

// ---- hostile input ----

TEST(RetouchHostileTest, OversizedStrokesAreRefusedWithTheMemoryMessage) {
  const memory::ScopedLimit limit(8e9);
  for (const char* id : {"paint.dodge", "paint.blur", "paint.smudge", "paint.cloneStamp",
                         "paint.healingBrush", "paint.historyBrush", "paint.spotHealing"}) {
    SCOPED_TRACE(id);
    Session s = session_with(small_document());
    const auto before = s.active_doc()->doc;
    const std::string error =
        run_error(s, id, R"({"points":[[-1e9,0],[1e9,0]],"size":5000,"offset":[1,1]})");
    EXPECT_NE(error.find("not enough memory: retouching over"), std::string::npos) << error;
    EXPECT_EQ(s.active_doc()->doc, before);
    EXPECT_TRUE(s.active_doc()->history.past().empty());
  }
}

TEST(RetouchHostileTest, PointsBeyondEveryPixelPaintNothing) {
  // Coordinates far outside the 32-bit pixel range: no rectangle, no pixel changes, one step.
  for (const CommandSpec& spec : retouch_cmds::specs()) {
    // The patch and the content-aware move take a selection and a drag, not a stroke.
    if (spec.id == "paint.patch" || spec.id == "paint.contentAwareMove") continue;
    SCOPED_TRACE(spec.id);
    Session s = session_with(small_document());
    const auto before =
        s.active_doc()->doc->layers.back().content.as_raster()->read_region({0, 0, 32, 32});
    auto r = s.execute(spec.id, parse(R"({"points":[[1e300,5],[1e300,5.5]],"offset":[3,3]})"));
    ASSERT_TRUE(r) << error_text(r);
    EXPECT_EQ(s.active_doc()->doc->layers.back().content.as_raster()->read_region({0, 0, 32, 32}),
              before);
    EXPECT_EQ(s.active_doc()->history.past().size(), 1u);
    // Along a far-away line the stroke is measured before its bounds are cut to 32 bits.
    EXPECT_NE(run_error(s, spec.id, R"({"points":[[3e9,0],[3e9,1e300]],"offset":[3,3]})")
                  .find("not enough memory: retouching over"),
              std::string::npos);
  }
}

TEST(RetouchHostileTest, PointsThatAreNotFiniteAreRefusedLikeTheStrokeCommands) {
  // Every command that reads a point list, the painting family and the retouch family, refuses
  // a coordinate that is NaN or infinite with the same text and changes nothing.
  const char* ids[] = {"paint.stroke",
                       "paint.pencil",
                       "paint.mixerBrush",
                       "paint.colorReplacement",
                       "paint.backgroundEraser",
                       "paint.cloneStamp",
                       "paint.healingBrush",
                       "paint.spotHealing",
                       "paint.dodge",
                       "paint.burn",
                       "paint.sponge",
                       "paint.blur",
                       "paint.sharpen",
                       "paint.smudge",
                       "paint.historyBrush"};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Point {
    double x, y;
  };
  const Point points[] = {{nan, 5}, {5, nan}, {inf, 5}, {5, -inf}, {-inf, inf}};
  for (const char* id : ids)
    for (const Point& p : points) {
      SCOPED_TRACE(fmt::format("{} ({}, {})", id, p.x, p.y));
      Session s = session_with(small_document());
      const auto before = s.active_doc()->doc;
      json::Value params = parse(R"({"points":[[4,4]],"offset":[3,3],"size":5})");
      params.as_object().insert_or_assign(
          "points", json::Array{json::Array{4.0, 4.0}, json::Array{p.x, p.y}});
      const auto r = s.execute(id, params);
      EXPECT_EQ(error_text(r), fmt::format("invalid parameters for `{}`: point coordinates must be "
                                           "finite and within ±1000000",
                                           id));
      EXPECT_EQ(s.active_doc()->doc, before);
      EXPECT_TRUE(s.active_doc()->history.past().empty());
    }
}

TEST(RetouchHostileTest, LongPointListsPaint) {
  // 100000 points back and forth over a few pixels: an ordinary stroke.
  std::string points = "[";
  for (int i = 0; i < 100000; ++i)
    points += (i ? "," : "") + std::string(i % 2 ? "[10,10]" : "[11,10]");
  points += "]";
  Session s = session_with(small_document());
  const json::Value r = run(s, "paint.dodge", R"({"size":3,"points":)" + points + "}");
  EXPECT_NE(r.find("damage"), nullptr);
}

}  // namespace
}  // namespace retouch_cmds_test
}  // namespace corvanthel_engine
