// The brush stroke commands: the brush a stroke resolves, the derived seed, the target, the undo
// step, the damage, symmetry and the hostile inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/memory_budget.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_paint/render.hpp"
#include "fixture.hpp"
#include "paint/brush_cmds.hpp"
#include "paint/symmetry.hpp"

namespace corvanthel_engine {
namespace paint_stroke_cmds_test {
namespace {

using namespace testing;
using brush_cmds::BrushSettings;
using corvanthel_paint::dynamics::StrokePoint;

using Pixels = std::vector<std::array<float, 4>>;

// Pixels are stored row by row, so (x, y) sits at index y * w + x; in a 32-wide copy (8, 9) is
// entry 296. Tests that index the result by hand rely on this order. The result is a copy, so it
// still holds the old pixels after a later stroke or an undo.
Pixels pixels_of(const Surface& s, std::int32_t w = 32, std::int32_t h = 32) {
  Pixels out;
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) out.push_back(s.rgba(x, y));
  return out;
}

// A session holding a white 32 × 32 document whose active "Layer 1" is transparent but for a red
// square over (4, 4)-(12, 12).
struct Painting {
  Session s;
  Painting() { s.add_document(small_document(), std::nullopt); }
  // Looked up through the session on each call, so a test sees the document as the last command
  // left it. Hold on to copied pixels across a command, not to a reference from here.
  const Document& doc() const { return *s.active_doc()->doc; }
  const Surface& layer() const { return *doc().layers[1].content.as_raster(); }
  // A fresh Painting already has the entry "Open", so one stroke makes the size 2.
  std::vector<std::string> history() const { return s.active_doc()->history.entries(); }
};

// Resolves in two steps, the brush first and the blend mode on top of it, as the tests below
// expect of a stroke. A failure is recorded and default settings come back, so a table loop goes
// on to its next row instead of stopping.
BrushSettings resolved(const Session& s, std::string_view params) {
  auto r = brush_cmds::resolve_brush(s, parse(params), "paint.stroke");
  EXPECT_TRUE(r.has_value()) << params << ": " << error_text(r);
  return r ? brush_cmds::with_blend_mode(*r, parse(params)) : BrushSettings{};
}

TEST(PaintStrokeTest, Rows) {
  const CommandSpec* stroke = commands::find("paint.stroke");
  const CommandSpec* pencil = commands::find("paint.pencil");
  ASSERT_NE(stroke, nullptr);
  ASSERT_NE(pencil, nullptr);
  for (const auto& [spec, label] :
       {std::pair{stroke, "Brush Stroke"}, std::pair{pencil, "Pencil"}}) {
    EXPECT_EQ(spec->label, label);
    EXPECT_TRUE(spec->menu.empty());
    EXPECT_EQ(spec->enabled, &commands::has_paintable);
    EXPECT_FALSE(spec->shortcut.has_value());
    EXPECT_TRUE(spec->mutating);
  }
}

TEST(PaintStrokeTest, DerivedSeedIsFnvThenSplitMix) {
  // 64-bit FNV-1a of the compact points text, then one SplitMix64 step.
  const std::string text = "[[1,2],[3.5,4,0.5]]";
  // FNV-1a mixes the byte in before it multiplies; the other order gives a different hash. The
  // arithmetic is unsigned, so it wraps modulo 2^64, which both steps depend on.
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  std::uint64_t z = h + 11400714819323198485ull;
  z = (z ^ (z >> 30)) * 13787848793156543929ull;
  z = (z ^ (z >> 27)) * 10723151780598845931ull;
  z ^= z >> 31;
  EXPECT_EQ(brush_cmds::derived_seed(text), z);

  Painting p;
  // These points are written with spaces, while the hashed text has none. The seed therefore
  // follows the parsed points in compact form, not the caller's spacing.
  EXPECT_EQ(resolved(p.s, R"({"points": [[1, 2], [3.5, 4, 0.5]]})").seed, z);
  EXPECT_EQ(resolved(p.s, R"({"points": [[1, 2], [3.5, 4, 0.5]], "seed": 77})").seed, 77u);
  // A seed that is no non-negative integer is derived as well.
  EXPECT_EQ(resolved(p.s, R"({"points": [[1, 2], [3.5, 4, 0.5]], "seed": -1})").seed, z);
}

TEST(PaintStrokeTest, ResolvedBrush) {
  Painting p;
  // Foreground and background differ from each other and from black, so a row that falls back to
  // the foreground can be told from one that picked up the wrong colour.
  p.s.tool.foreground = {0, 0, 1, 1};
  p.s.tool.background = {0, 1, 0, 1};
  using BlendMode = commands::BlendMode;
  struct Case {
    const char* params;
    // The defaults are what an empty parameter object resolves to. A row lists its expected values
    // in this order and stops after the last one that differs: {"size": 0.1} gives just 0.5 and
    // leaves spacing 0.1, opacity 1, blue, Normal and no erasing.
    float size = 20, spacing = 0.1f, opacity = 1;
    std::array<float, 4> color = {0, 0, 1, 1};
    BlendMode mode = BlendMode::Normal;
    bool erase = false;
  };
  // Numbers out of range are clamped: size up to 0.5, spacing into 0.01 to 10, opacity into 0 to
  // 1. Values of the wrong kind fall back to the default. In a hex colour a bad alpha pair counts
  // as opaque, but a bad colour pair drops the whole colour. Array components are not clamped, so
  // 2 and -1 stay, and the text "x" becomes 0. Erasing forces Normal, whatever mode was given.
  const Case cases[] = {
      {R"({})"},
      {R"({"size": 0.1})", 0.5f},
      {R"({"size": 5000})", 5000},
      {R"({"size": "NaN"})"},
      {R"({"spacing": 0})", 20, 0.01f},
      {R"({"spacing": 50})", 20, 10},
      {R"({"opacity": -1})", 20, 0.1f, 0},
      {R"({"opacity": 1e300})", 20, 0.1f, 1},
      {R"({"color": "##ff0000"})", 20, 0.1f, 1, {1, 0, 0, 1}},
      {R"({"color": "#ff00"})"},
      {R"({"color": "ff000080"})", 20, 0.1f, 1, {1, 0, 0, 128.0f / 255}},
      {R"({"color": "#ff00zz"})"},
      {R"({"color": "#ff0000zz"})", 20, 0.1f, 1, {1, 0, 0, 1}},
      {R"({"color": [1, 0, 0]})", 20, 0.1f, 1, {1, 0, 0, 1}},
      {R"({"color": [2, "x", -1, 0.5]})", 20, 0.1f, 1, {2, 0, -1, 0.5f}},
      {R"x({"mode": "Linear Dodge (Add)"})x", 20, 0.1f, 1, {0, 0, 1, 1}, BlendMode::LinearDodge},
      {R"({"mode": "linear_dodge"})", 20, 0.1f, 1, {0, 0, 1, 1}, BlendMode::LinearDodge},
      {R"({"mode": "sparkle"})"},
      {R"({"mode": "multiply", "erase": true})",
       20,
       0.1f,
       1,
       {0, 0, 1, 1},
       BlendMode::Normal,
       true},
      {R"({"erase": "yes"})"},
      {R"({"brush": {"size": 7, "spacing": 0.5}})", 7, 0.5f},
      {R"({"brush": 5})"},
  };
  for (const Case& c : cases) {
    const BrushSettings b = resolved(p.s, c.params);
    EXPECT_EQ(b.size, c.size) << c.params;
    EXPECT_FLOAT_EQ(b.spacing, c.spacing) << c.params;
    EXPECT_EQ(b.opacity, c.opacity) << c.params;
    EXPECT_EQ(b.color, c.color) << c.params;
    EXPECT_EQ(b.background, p.s.tool.background) << c.params;
    EXPECT_EQ(b.mode, c.mode) << c.params;
    EXPECT_EQ(b.erase, c.erase) << c.params;
  }
  // Hardness 2 comes down to 1 and flow -3 up to 0. A bare number for smoothing fills the amount
  // inside the smoothing settings.
  const BrushSettings clamped = resolved(p.s, R"({"hardness": 2, "flow": -3, "smoothing": 0.5})");
  EXPECT_EQ(clamped.hardness, 1.0f);
  EXPECT_EQ(clamped.flow, 0.0f);
  EXPECT_EQ(clamped.smoothing.amount, 0.5f);
}

TEST(PaintStrokeTest, RefusedParameters) {
  Painting p;
  struct Case {
    const char* params;
    const char* message;
  };
  // Oversized brushes are refused here, not clamped: 5000 is the last size allowed and 5001 fails.
  // Coordinates work the same way, with 1000000.5 just past the limit. A row with a null message
  // has its prefix checked alone, since the detail after it is not fixed by this test.
  const Case cases[] = {
      {R"({"points": []})", "`points` is empty"},
      {R"({"points": "[[1,2]]"})", "missing `points`"},
      {R"({"points": [[1000000.5, 0]]})", "point coordinates must be finite and within ±1000000"},
      {R"({"points": [[0, 1e300]]})", "point coordinates must be finite and within ±1000000"},
      {R"({"points": [[1, 1]], "size": 5001})", "brush size must be finite and at most 5000 px"},
      {R"({"points": [[1, 1]], "size": 1e300})", "brush size must be finite and at most 5000 px"},
      {R"({"points": [[1, 1]], "brush": {"dualBrush": {"enabled": true, "size": 5001}}})",
       "dual brush size must be finite and at most 5000 px"},
      {R"({"points": [[1, 1]], "preset": "Nope"})", "no brush preset named `Nope`"},
      {R"({"points": [[1, 1]], "brush": {"size": "big"}})", nullptr},
  };
  for (const Case& c : cases) {
    // Taken before both commands and compared after them, so a refusal by either one must leave
    // the document's revision as it was.
    const std::uint64_t revision = p.s.active_doc()->revision;
    for (std::string_view id : {"paint.stroke", "paint.pencil"}) {
      auto r = p.s.execute(id, parse(c.params));
      ASSERT_FALSE(r.has_value()) << id << " " << c.params;
      const auto* e = std::get_if<EngineError::InvalidParams>(&r.error().value);
      ASSERT_NE(e, nullptr) << id << " " << c.params;
      // The error has to name the command that was called, although both share the same refusals.
      EXPECT_EQ(e->id, id);
      if (c.message)
        EXPECT_EQ(e->message, c.message) << c.params;
      else
        EXPECT_TRUE(e->message.starts_with("invalid brush: ")) << e->message;
    }
    EXPECT_EQ(p.s.active_doc()->revision, revision) << c.params;
  }
  // Nine rows through two commands make 18 refused calls, and the history still holds just "Open".
  EXPECT_EQ(p.history().size(), 1u);
  EXPECT_EQ(run_error(p.s, "paint.stroke", R"({"points": [[1, 1]], "target": {"channel": 3}})"),
            "no alpha channel 3 (document has 0)");
  EXPECT_EQ(run_error(p.s, "paint.stroke", R"({"points": [[1, 1]], "target": "quickMask"})"),
            "not in Quick Mask mode");
  EXPECT_EQ(run_error(p.s, "paint.stroke", R"({"points": [[1, 1]], "layer": 999})"),
            to_string(EngineError::no_such_layer(LayerId{999})));
}

TEST(PaintStrokeTest, PaintsOneUndoStepWithItsDamage) {
  Painting p;
  // A copy made before the stroke; it serves both as the reference for pixels outside the damage
  // and as the state undo must bring back.
  const Pixels before = pixels_of(p.layer());
  const json::Value reply =
      run(p.s, "paint.stroke", R"({"points": [[16, 20], [26, 20]], "size": 6, "layer": "top"})");
  const json::Value* damage = reply.find("damage");
  ASSERT_NE(damage, nullptr);
  const auto& d = damage->as_array();
  // Stops the test here if the size is wrong, because the entries are indexed next. The reply
  // gives x, y, width and height, whereas the document's rectangle holds two corners, hence the
  // subtraction for entry 2.
  ASSERT_EQ(d.size(), 4u);
  const corvanthel_geom::Rect hint = *p.s.active_doc()->dirty_rect;
  EXPECT_EQ(d[0].as_uint(), std::uint64_t(hint.x0));
  EXPECT_EQ(d[2].as_uint(), std::uint64_t(hint.x1 - hint.x0));
  // The line runs from x = 16 to x = 26 with a radius of 3, so the paint spans 13 to 29. The
  // damage may be larger than that but not smaller.
  EXPECT_LE(hint.x0, 13);
  EXPECT_GE(hint.x1, 29);
  // Black paint along the line, nothing outside the damage.
  EXPECT_EQ(p.layer().rgba(20, 20), (std::array<float, 4>{0, 0, 0, 1}));
  const Pixels after = pixels_of(p.layer());
  for (std::int32_t y = 0; y < 32; ++y)
    for (std::int32_t x = 0; x < 32; ++x) {
      // The rectangle is half open: x1 and y1 are the first column and row outside it, so pixels
      // there must be unchanged too.
      if (x < hint.x0 || x >= hint.x1 || y < hint.y0 || y >= hint.y1) {
        EXPECT_EQ(after[y * 32 + x], before[y * 32 + x]) << x << "," << y;
      }
    }
  EXPECT_EQ(p.history(), (std::vector<std::string>{"Open", "Brush Tool"}));
  ASSERT_TRUE(p.s.undo());
  EXPECT_EQ(pixels_of(p.layer()), before);
}

TEST(PaintStrokeTest, SamePointsSamePixelsAndGivenSeed) {
  // Scattering and size jitter make the dabs depend on the seed.
  const std::string brush =
      R"("brush": {"scattering": {"enabled": true, "scatter": {"jitter": 2}}}, "size": 5)";
  const std::string points = R"("points": [[4, 16], [28, 16], [28, 28]])";
  // Four separate documents, so each stroke starts from the same pixels and a difference can come
  // from the seed alone.
  Painting a, b, c, d;
  run(a.s, "paint.stroke", "{" + points + "," + brush + "}");
  run(b.s, "paint.stroke", "{" + points + "," + brush + "}");
  EXPECT_EQ(pixels_of(a.layer()), pixels_of(b.layer()));
  // This text must be the compact form of the points above, without spaces. Passing its seed
  // explicitly has to give the same pixels as leaving the seed out.
  const std::uint64_t derived = brush_cmds::derived_seed(R"([[4,16],[28,16],[28,28]])");
  run(c.s, "paint.stroke",
      "{" + points + "," + brush + R"(,"seed":)" + std::to_string(derived) + "}");
  EXPECT_EQ(pixels_of(c.layer()), pixels_of(a.layer()));
  run(d.s, "paint.stroke", "{" + points + "," + brush + R"(,"seed":12345})");
  // Shows that the seed really reaches the dabs. If it were ignored, the equal results above would
  // prove nothing.
  EXPECT_NE(pixels_of(d.layer()), pixels_of(a.layer()));
}

TEST(PaintStrokeTest, ErasingAndTargets) {
  Painting p;
  run(p.s, "paint.stroke",
      R"({"points": [[4, 8], [12, 8]], "size": 4, "erase": true, "mode": "multiply"})");
  // (8, 8) lies inside the red square and on the stroke's line, so its alpha drops from opaque to
  // 0. The multiply mode has no effect, as erasing resolves to Normal.
  EXPECT_EQ(p.layer().rgba(8, 8)[3], 0.0f);
  // The step is named after what the stroke did, not after the command, which is still
  // paint.stroke.
  EXPECT_EQ(p.history().back(), "Eraser");

  // On a mask, erasing paints the background colour (white here: the mask is revealed).
  run(p.s, "layer.layerMask.hideAll");
  run(p.s, "paint.stroke", R"({"points": [[20, 20]], "size": 4, "target": "mask"})");
  const Surface* mask = p.doc().layers[1].mask ? &p.doc().layers[1].mask->surface : nullptr;
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(value_at(*mask, 20, 20), 0.0f);
  run(p.s, "paint.stroke", R"({"points": [[24, 24]], "size": 4, "target": "mask", "erase": true})");
  // Fetched again after the second stroke, since a pointer from before a command need not lead
  // into the document the command leaves.
  mask = &p.doc().layers[1].mask->surface;
  EXPECT_EQ(value_at(*mask, 24, 24), 1.0f);
  EXPECT_EQ(p.history().back(), "Eraser");
}

TEST(PaintStrokeTest, PencilRules) {
  Painting p;
  // With neither hardness nor flow given, the pencil is fully hard, at full flow and aliased.
  // Giving both, as in the next brush, keeps the given values and turns aliasing off.
  auto hard = brush_cmds::pencil_brush(p.s, parse(R"({"points": [[1, 1]]})"));
  ASSERT_TRUE(hard.has_value());
  EXPECT_TRUE(hard->aliased);
  EXPECT_EQ(hard->hardness, 1.0f);
  EXPECT_EQ(hard->flow, 1.0f);
  auto soft = brush_cmds::pencil_brush(
      p.s, parse(R"({"points": [[1, 1]], "hardness": 0.5, "flow": 0.25})"));
  ASSERT_TRUE(soft.has_value());
  EXPECT_FALSE(soft->aliased);
  EXPECT_EQ(soft->hardness, 0.5f);
  EXPECT_EQ(soft->flow, 0.25f);

  // Auto-erase: starting on a pixel of the stroke's colour paints the background colour.
  p.s.tool.background = {0, 0, 1, 1};
  run(p.s, "paint.pencil",
      R"({"points": [[8, 8], [8, 10]], "size": 1, "color": "#ff0000", "autoErase": true})");
  EXPECT_EQ(p.layer().rgba(8, 9), (std::array<float, 4>{0, 0, 1, 1}));
  // Starting on a transparent pixel it paints the stroke's colour.
  run(p.s, "paint.pencil",
      R"({"points": [[20, 8], [20, 10]], "size": 1, "color": "#ff0000", "autoErase": true})");
  EXPECT_EQ(p.layer().rgba(20, 9), (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_EQ(p.history().back(), "Pencil");
}

TEST(PaintStrokeTest, CoalescedStrokesAreOneStep) {
  Painting p;
  run(p.s, "paint.stroke", R"({"points": [[20, 20]], "coalesce": "drag"})");
  run(p.s, "paint.stroke", R"({"points": [[24, 24]], "coalesce": "drag"})");
  // "Open" plus one step for both strokes, because they share the coalesce key. The next stroke
  // has no key and adds a step of its own, which makes 3.
  EXPECT_EQ(p.history().size(), 2u);
  run(p.s, "paint.stroke", R"({"points": [[28, 28]]})");
  EXPECT_EQ(p.history().size(), 3u);
}

// The layer after `points` painted with `brush` by the whole-stroke renderer, every dab drawn
// wherever it lies (halves mirrored on `axis` as one coverage).
Surface painted_whole(const Surface& layer, const BrushSettings& brush,
                      const std::vector<StrokePoint>& points, const SymmetryAxis* axis) {
  // Painting goes into a copy, so the untouched layer stays available as the base for the union
  // below.
  Surface out = layer;
  if (!axis) {
    (void)corvanthel_paint::render::render_stroke(out, brush, points, nullptr, false, 1.0f);
    return out;
  }
  std::vector<StrokePoint> mirror;
  for (const StrokePoint& q : points) mirror.push_back(axis->reflect(q));
  // Each half gets a renderer of its own, so that its coverage is built up separately. Drawing one
  // half onto the result of the other would darken the places where they overlap.
  corvanthel_paint::render::StrokeRenderer given(brush, out.format(), 1.0f),
      other(brush, out.format(), 1.0f);
  given.push(points);
  other.push(mirror);
  // Both renderers must be finished and rastered before the union, which combines their coverages;
  // dabs still pending would be missing from it.
  for (auto* r : {&given, &other}) {
    r->finish();
    r->raster_pending();
  }
  (void)given.composite_union(other, layer, out, nullptr, false);
  return out;
}

// A stroke far outside a small canvas costs what it covers: only its dabs that meet the canvas
// are drawn, and the canvas shows exactly what drawing every dab shows.
TEST(PaintStrokeTest, FarStrokesPaintTheCanvasAsTheWholeStrokeDoes) {
  // The axis is the vertical line x = 130, so x mirrors to 260 - x. In the mirrored row the stroke
  // follows y = x + 70 and crosses the canvas left of the axis; its mirror follows y = 330 - x and
  // crosses it on the right. Both halves thus meet the canvas.
  const auto axis =
      std::make_shared<const SymmetryAxis>(SymmetryAxis{"work", {{130, 0, 130, 200}}});
  struct Case {
    const char* id;
    const char* params;
    bool mirrored;
  };
  const Case cases[] = {
      {"paint.stroke", R"({"points": [[-20000, -20000], [20000, 20000]], "size": 2})", false},
      {"paint.stroke",
       R"({"points": [[-20000, 100], [20000, 100]], "size": 500, "hardness": 0.4, "spacing": 1})",
       false},
      {"paint.stroke",
       R"({"points": [[-3000, 40], [8, 8], [4000, 120], [90, 180, 0.4]], "size": 30,
           "hardness": 0.2, "flow": 0.5, "erase": true})",
       false},
      {"paint.pencil", R"({"points": [[-9000, 150], [150, 30], [150, 9000]], "size": 7})", false},
      {"paint.stroke", R"({"points": [[-20000, -19930], [20000, 20070]], "size": 12})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    Session s;
    s.add_document(small_document(200, 200), std::nullopt);
    if (c.mirrored) s.active_doc()->symmetry = axis;
    const Surface before = *s.active_doc()->doc->layers[1].content.as_raster();
    const json::Value params = parse(c.params);
    auto points = brush_cmds::parse_points(params, c.id);
    ASSERT_TRUE(points) << error_text(points);
    // Resolved from the same session and parameters as the command will use, including the seed
    // derived from the points, so the two renderings can be compared exactly.
    const auto brush =
        std::string_view(c.id) == "paint.pencil"
            ? brush_cmds::pencil_brush(s, params)
            : brush_cmds::with_blend_mode(*brush_cmds::resolve_brush(s, params, c.id), params);
    ASSERT_TRUE(brush) << error_text(brush);
    // Rendered before the memory limit is set, because this reference draws the dabs far off the
    // canvas as well.
    const Surface want = painted_whole(before, *brush, *points, c.mirrored ? axis.get() : nullptr);
    {
      // The dabs that meet the small canvas fit in far less than the whole stroke's estimate.
      const memory::ScopedLimit limit(1e8);
      run(s, c.id, c.params);
    }
    const Surface& got = *s.active_doc()->doc->layers[1].content.as_raster();
    const Rect canvas{0, 0, 200, 200};
    // The stroke must change the canvas at all; otherwise the comparison below would pass for a
    // stroke that drew nothing.
    ASSERT_NE(want.read_region(canvas), before.read_region(canvas));
    // Compared over the canvas alone, since the reference may also hold paint beyond its edges.
    EXPECT_EQ(got.read_region(canvas), want.read_region(canvas));
  }
}

// Across the whole ±1000000 range: the dabs that meet the canvas paint it, the rest paint
// nothing and take nothing.
TEST(PaintStrokeTest, StrokesAcrossTheWholeRangeAnswerAtOnce) {
  struct Case {
    const char* params;
    // x0, y0, x1, y1 at most this far out: the canvas grown by the dabs that meet it.
    std::array<std::int32_t, 4> damage;
    bool painted;  // (100, 100) black, else nothing painted
  };
  // With size 500 on y = 100, dabs that meet the canvas have centres from x = -250 to 450 and
  // reach from -500 to 700, and from -150 to 350 in y. The bounds add 10 pixels on each side. In
  // the last row the line passes far below the canvas, so the damage must be empty.
  const Case cases[] = {
      {R"({"points": [[-1000000, -1000000], [1000000, 1000000]], "size": 2})",
       {-8, -8, 208, 208},
       true},
      {R"({"points": [[-1000000, 100], [1000000, 100]], "size": 500})",
       {-510, -160, 710, 360},
       true},
      {R"({"points": [[-1000000, 500000], [1000000, 500000]], "size": 500})", {0, 0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    Session s;
    s.add_document(small_document(200, 200), std::nullopt);
    const Rect canvas{0, 0, 200, 200};
    const auto before = s.active_doc()->doc->layers[1].content.as_raster()->read_region(canvas);
    const memory::ScopedLimit limit(1e8);
    const json::Value reply = run(s, "paint.stroke", c.params);
    const json::Array& d = reply.find("damage")->as_array();
    // Damage can start left of or above the canvas, so its numbers are read as signed values.
    const auto at = [&](std::size_t i) { return std::int32_t(commands::number_of(d[i])); };
    EXPECT_GE(at(0), c.damage[0]);
    EXPECT_GE(at(1), c.damage[1]);
    // The reply holds a width, so the right edge is the sum: a start of -500 with a width of 1200
    // ends at 700, within the bound of 710.
    EXPECT_LE(at(0) + at(2), c.damage[2]);
    EXPECT_LE(at(1) + at(3), c.damage[3]);
    const Surface& layer = *s.active_doc()->doc->layers[1].content.as_raster();
    // Checked for the unpainted row too: a stroke that misses the canvas still leaves one undo
    // step.
    EXPECT_EQ(s.active_doc()->history.past().size(), 1u);
    if (c.painted)
      EXPECT_EQ(layer.rgba(100, 100), (std::array<float, 4>{0, 0, 0, 1}));
    else
      EXPECT_EQ(layer.read_region(canvas), before);
  }
}

TEST(PaintStrokeTest, SymmetryPaintsBothHalvesOnce) {
  // The vertical axis x = 16.
  const auto axis = std::make_shared<const SymmetryAxis>(SymmetryAxis{"work", {{16, 0, 16, 32}}});
  // The fixed seed matters because the halves painted apart have different points and would
  // otherwise derive different seeds. The opacity below 1 makes double painting visible: full
  // coverage over white leaves 0.2 once, but 0.04 if painted twice.
  const std::string soft = R"("size": 8, "hardness": 0, "opacity": 0.8, "seed": 5)";

  // On the axis: the same pixels as without it.
  Painting plain, on_axis;
  on_axis.s.active_doc()->symmetry = axis;
  // Every point lies on x = 16 and is its own mirror, so the two halves coincide and must count
  // once.
  const std::string centre = R"({"points": [[16, 20], [16, 28]], )" + soft + "}";
  run(plain.s, "paint.stroke", centre);
  run(on_axis.s, "paint.stroke", centre);
  EXPECT_EQ(pixels_of(on_axis.layer()), pixels_of(plain.layer()));

  // Beside it: one step whose pixels are the darker of the two halves painted apart (black
  // paint over white, so the higher coverage is the darker pixel). The halves overlap near x 16.
  Painting mirrored, left, right;
  mirrored.s.active_doc()->symmetry = axis;
  // Painted on each document's white background.
  const auto paint = [&soft](Painting& q, std::string_view points) {
    // The layer is given by id, because the active layer is the mostly transparent one above the
    // background.
    run(q.s, "paint.stroke",
        std::string(R"({"points": )") + std::string(points) + ", " + soft + R"(, "layer": )" +
            std::to_string(q.doc().layers[0].id.value) + "}");
  };
  paint(mirrored, "[[13, 18], [14, 30]]");
  paint(left, "[[13, 18], [14, 30]]");
  // The left points mirrored by hand with 32 - x: 13 becomes 19 and 14 becomes 18.
  paint(right, "[[19, 18], [18, 30]]");
  EXPECT_EQ(mirrored.history(), (std::vector<std::string>{"Open", "Brush Tool"}));
  const auto background = [](const Painting& q) -> const Surface& {
    return *q.doc().layers[0].content.as_raster();
  };
  const Pixels m = pixels_of(background(mirrored)), l = pixels_of(background(left)),
               r = pixels_of(background(right));
  int overlap = 0;
  for (std::size_t i = 0; i < m.size(); ++i) {
    // Counts pixels that both halves darkened. At least one is required below, or the comparison
    // would not cover the overlap.
    overlap += l[i][0] < 1.0f && r[i][0] < 1.0f;
    for (std::size_t c = 0; c < 3; ++c)
      EXPECT_NEAR(m[i][c], std::min(l[i][c], r[i][c]), 1.0f / 255) << i;
  }
  EXPECT_GT(overlap, 0);
}

TEST(PaintStrokeTest, HostileInputs) {
  Painting p;
  // A long list at one place paints; one far point among many refuses the whole list.
  json::Array many(100000, json::Array{20, 20});
  auto ok = p.s.execute("paint.stroke", json::Object{{"points", many}, {"size", 2}});
  EXPECT_TRUE(ok.has_value()) << error_text(ok);
  // The far point is put last, so the refusal depends on checking the list to its end.
  many.back() = json::Array{-1e300, 0};
  EXPECT_FALSE(p.s.execute("paint.stroke", json::Object{{"points", many}}).has_value());
  // Across two million pixels with a 5000-pixel brush: only the dabs that meet the canvas are
  // drawn, and only over the canvas, so the stroke paints on a machine of a gigabyte; on one
  // with less than the canvas's coverage tiles take it is refused before anything is allocated.
  // A short stroke with a large brush still paints.
  constexpr std::string_view kAcross =
      R"({"points": [[-1000000, 16], [1000000, 16]], "size": 5000, "color": "#00ff00"})";
  {
    // Limited to this block, so the refusal is tested under the small limit and the later strokes
    // run under the larger one.
    const memory::ScopedLimit limit(4e6);
    // The start of the message is checked and not the amount, which depends on the estimate.
    const std::string huge = run_error(p.s, "paint.stroke", std::string(kAcross));
    EXPECT_TRUE(huge.starts_with("not enough memory: the stroke needs ")) << huge;
  }
  // Stays in force to the end of the test, so the large brush and the zoom strokes below run under
  // it too.
  const memory::ScopedLimit limit(1e9);
  run(p.s, "paint.stroke", std::string(kAcross));
  EXPECT_EQ(p.layer().rgba(16, 16), (std::array<float, 4>{0, 1, 0, 1}));
  // No colour is given, so the stroke paints the black foreground over the green left by the one
  // before, which shows that it really painted.
  run(p.s, "paint.stroke", R"({"points": [[0, 16], [30, 16]], "size": 600})");
  EXPECT_EQ(p.layer().rgba(16, 16), (std::array<float, 4>{0, 0, 0, 1}));
  // A huge, zero or negative zoom must not make the stroke fail. The values are texts because they
  // are pasted straight into the JSON.
  for (const char* zoom : {"1e300", "0", "-5"}) {
    auto r =
        p.s.execute("paint.stroke",
                    parse(std::string(R"({"points": [[1, 1], [9, 3]], "zoom": )") + zoom + "}"));
    EXPECT_TRUE(r.has_value()) << zoom << ": " << error_text(r);
  }
}

}  // namespace
}  // namespace paint_stroke_cmds_test
}  // namespace corvanthel_engine
