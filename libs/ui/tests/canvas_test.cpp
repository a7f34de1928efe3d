/*
 * Checks the canvas's view arithmetic by calling functions on literal numbers, and its painting by
 * running frames on a test backend and reading back pixels or shapes. view_upkeep settles a view's
 * zoom and centre; a ViewXform takes those two with a rectangle and a flip to map between document
 * and screen. Painting goes in order, the backdrop first and then the checkerboard or white under
 * the document. The caller owns the checkerboard's cache, so a test that counts builds keeps one
 * across its frames.
 */
#include "corvanthel_ui/canvas.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "app_fixture.hpp"
#include "corvanthel_ui/theme.hpp"
#include "widget_fixture.hpp"

namespace canvas_test {
namespace {

using namespace corvanthel_ui::canvas;
namespace ui = corvanthel_uikit;

// The fields view_ref needs to hand a view to view_upkeep without an app. A doc_size of zero marks
// a document not seen before; a test that wants its own zoom kept has to clear fit_pending first.
struct TestView {
  float zoom = 1.0f;
  std::array<float, 2> center = {0.0f, 0.0f};
  std::array<std::uint32_t, 2> doc_size = {0, 0};
  bool fit_pending = true;
};

// The fit takes the smaller axis ratio over 760 × 560 and holds it between 0.01 and 1. For 4000 ×
// 3000 the ratios are 0.19 and 0.1867, so the height decides; 400 × 300 would give 1.87 and is cut
// to 1; 100000 × 10 would give 0.0076 and is raised to 0.01.
TEST(ViewUpkeep, FitsANewDocumentWithinTheCanvasLessFortyPoints) {
  struct Case {
    std::uint32_t w, h;
    float zoom;
  } cases[] = {{400, 300, 1.0f},
               {4000, 3000, 560.0f / 3000.0f},
               {100000, 10, 0.01f},
               {760, 560, 1.0f},
               {1520, 560, 0.5f}};
  const Rect canvas = Rect::from_min_size({10, 20}, {800, 600});
  for (const Case& c : cases) {
    TestView v;
    view_upkeep(view_ref(v), c.w, c.h, canvas, false);
    EXPECT_FLOAT_EQ(v.zoom, c.zoom) << c.w << " x " << c.h;
    EXPECT_EQ(v.center, (std::array<float, 2>{float(c.w) / 2, float(c.h) / 2}));
    EXPECT_FALSE(v.fit_pending);
    EXPECT_EQ(v.doc_size, (std::array<std::uint32_t, 2>{c.w, c.h}));
  }
}

// The first call postpones the fit but still has to record 400 × 300, because the second call
// tells a resize from a first sight by the size stored before.
TEST(ViewUpkeep, WaitsForAWideEnoughCanvasAndRecentresOnlyOnASizeChange) {
  TestView v;
  v.center = {7, 9};
  view_upkeep(view_ref(v), 400, 300, Rect::from_min_size({}, {50, 600}), true);
  EXPECT_TRUE(v.fit_pending);                         // 50 points is not wide enough
  EXPECT_EQ(v.center, (std::array<float, 2>{7, 9}));  // a first sight keeps the centre
  v.fit_pending = false;
  v.zoom = 3.0f;
  view_upkeep(view_ref(v), 200, 100, Rect::from_min_size({}, {800, 600}), true);
  EXPECT_EQ(v.center, (std::array<float, 2>{100, 50}));  // cropped: re-centred, zoom kept
  EXPECT_EQ(v.zoom, 3.0f);
  // A zero-sized document never divides.
  TestView z;
  view_upkeep(view_ref(z), 0, 0, Rect::from_min_size({}, {800, 600}), false);
  EXPECT_TRUE(z.fit_pending);
}

// At zoom 4 the canvas shows 200 × 150 document pixels, so x may not go below 100. The return
// value is false when the centre is left alone and true when it is pulled in.
TEST(ViewUpkeep, ClampsUnlessOverscrollIsOn) {
  TestView v;
  v.fit_pending = false;
  v.zoom = 4.0f;
  v.center = {-500, 150};
  EXPECT_FALSE(view_upkeep(view_ref(v), 400, 300, Rect::from_min_size({}, {800, 600}), true));
  EXPECT_EQ(v.center[0], -500);
  EXPECT_TRUE(view_upkeep(view_ref(v), 400, 300, Rect::from_min_size({}, {800, 600}), false));
  EXPECT_EQ(v.center[0], 100);  // half the visible width: 800 / 4 / 2
}

// At zoom 2 the document covers the canvas exactly, so its screen rectangle is the same flipped or
// not. A flip mirrors x about the centre: document x 0 lands at 500 - 2 × 200 = 100, or at 500 + 2
// × 200 = 900 when flipped, and to_doc has to undo the same mirroring.
TEST(ViewXform, MapsBothWaysWithAndWithoutFlip) {
  for (bool flip : {false, true}) {
    ViewXform x{Rect::from_min_size({100, 50}, {800, 600}), 2.0f, {200, 150}, flip};
    // The centre point sits at the rectangle's centre either way.
    EXPECT_EQ(x.to_screen({200, 150}), (Vec2{500, 350}));
    Rect r = x.doc_screen_rect(400, 300);
    EXPECT_EQ(r, Rect::from_min_max({100, 50}, {900, 650}));
    // (0, y) is at the left edge, or at the right edge when flipped.
    EXPECT_EQ(x.to_screen({0, 0}).x, flip ? r.max.x : r.min.x);
    for (Vec2 p : {Vec2{0, 0}, Vec2{13.5f, 7.25f}, Vec2{399, 299}}) {
      auto back = x.to_doc(x.to_screen(p));
      EXPECT_DOUBLE_EQ(back[0], p.x);
      EXPECT_DOUBLE_EQ(back[1], p.y);
    }
  }
}

// Rulers take 16 points off the left and top, so 116 × 116 leaves a 100 × 100 rectangle.
TEST(ViewXform, RulersMoveTheCanvasAndTheVisibleRectIsWidened) {
  ViewXform x =
      ViewXform::for_canvas(Rect::from_min_size({0, 0}, {116, 116}), 1.0f, {50, 50}, false, true);
  EXPECT_EQ(x.rect, Rect::from_min_max({16, 16}, {116, 116}));
  EXPECT_EQ(
      ViewXform::for_canvas(Rect::from_min_size({0, 0}, {100, 100}), 1, {}, false, false).rect.min,
      (Vec2{0, 0}));
  // 100 points at zoom 1 around (50, 50): pixels 0..100, widened by 2.
  EXPECT_EQ(x.visible_doc_rect(), (std::array<std::int64_t, 4>{-2, -2, 102, 102}));
  // The low side is 0.5 - 16.67 = -16.17, floored to -17 and widened to -19; the high side is
  // 17.17, raised to 18 and widened to 20.
  x.zoom = 3.0f;  // 0.5 ± 16.67: floor and ceiling before widening
  x.center = {0.5f, 0.5f};
  EXPECT_EQ(x.visible_doc_rect(), (std::array<std::int64_t, 4>{-19, -19, 20, 20}));
  // Half the view would be 50 / 1e-12 = 5e13 pixels. The limit applies before the 2 pixels are
  // added, hence 1000000002.
  x.zoom = 1e-12f;  // a huge visible range stays within a billion
  EXPECT_EQ(x.visible_doc_rect(),
            (std::array<std::int64_t, 4>{-1000000002, -1000000002, 1000000002, 1000000002}));
}

// active needs an active document and a view at the same index, and gives nothing while either is
// absent. Views are a list apart from the documents, so the two can differ in length, as here
// until the second resize.
TEST(ViewXform, TheActiveTransformFollowsTheActiveViewRulersAndFlip) {
  app_fixture::Harness h;
  corvanthel_ui::CorvanthelApp& app = h.app;
  EXPECT_FALSE(ViewXform::active(app));  // no document
  for (int i = 0; i < 2; ++i) {
    app.engine.add_document(corvanthel_doc::Document("D", 40, 30, corvanthel_doc::ColorMode::Rgb,
                                                     corvanthel_doc::SampleType::U8),
                            std::nullopt);
  }
  app.engine.active = 1;
  app.ui_state.views.resize(1);
  EXPECT_FALSE(ViewXform::active(app));  // the active document has no view yet
  app.ui_state.views.resize(2);
  app.ui_state.views[1].zoom = 2.0f;
  app.ui_state.views[1].center = {20, 15};
  app.screen_rect = {10, 20, 410, 320};
  auto x = ViewXform::active(app);
  ASSERT_TRUE(x);
  EXPECT_EQ(*x, (ViewXform{Rect::from_min_max({10, 20}, {410, 320}), 2.0f, {20, 15}, false}));
  // The rulers move the top left from (10, 20) to (26, 36) while the bottom right stays.
  app.ui_state.rulers = true;
  app.ui_state.view_options.flip_horizontal = true;
  EXPECT_EQ(*ViewXform::active(app),
            (ViewXform{Rect::from_min_max({26, 36}, {410, 320}), 2.0f, {20, 15}, true}));
}

TEST(ZoomStep, StepsAlongTheLadder) {
  struct Case {
    int dir;
    float from, to;
  } cases[] = {{1, 1, 2},           {1, 16, 32},        {1, 32, 32},        {1, 0.9995f, 2},
               {1, 0.7f, 1},        {1, 0.5f, 0.6667f}, {1, 0.005f, 0.01f}, {1, 12, 16},
               {-1, 1, 0.6667f},    {-1, 0.02f, 0.01f}, {-1, 0.01f, 0.01f}, {-1, 0.6668f, 0.5f},
               {-1, 0.7f, 0.6667f}, {-1, 40, 32},       {0, 2, 1},          {-1, 32, 16}};
  for (const Case& c : cases) {
    EXPECT_EQ(zoom_step(c.dir, c.from), c.to) << c.dir << " from " << c.from;
  }
  // Every level steps to its neighbours.
  for (std::size_t i = 0; i < kZoomLadder.size(); ++i) {
    EXPECT_EQ(zoom_step(1, kZoomLadder[i]), kZoomLadder[std::min(i + 1, kZoomLadder.size() - 1)]);
    EXPECT_EQ(zoom_step(-1, kZoomLadder[i]), kZoomLadder[i == 0 ? 0 : i - 1]);
  }
}

// The dot is a 2 × 2 block: a full pixel, alpha 110 to its right and below, and alpha 60 on the
// diagonal. An equal texture id means the cached tile was reused.
TEST(Dots, TheTileHoldsOneRoundedDotAndIsCachedPerThemeKind) {
  const Color32 c = Color32::from_rgb(200, 100, 7);
  ui::ColorImage img = dot_tile(c);
  ASSERT_EQ(img.size, (std::array<std::size_t, 2>{22, 22}));
  // (v + (v >> 8)) >> 8 with v = c × a + 128: 200 × 110 rounds to 86, 100 × 60 to 24.
  EXPECT_EQ(img.at(11, 11), Color32::from_rgb(200, 100, 7));
  EXPECT_EQ(img.at(12, 11), Color32::from_rgba_premultiplied(86, 43, 3, 110));
  EXPECT_EQ(img.at(11, 12), img.at(12, 11));
  // Green here shows the rounding: 100 × 60 + 128 = 6128, plus 6128 >> 8 = 23 makes 6151, and >> 8
  // gives 24, where cutting off 6000 / 255 = 23.5 would give 23.
  EXPECT_EQ(img.at(12, 12), Color32::from_rgba_premultiplied(47, 24, 2, 60));
  int opaque = 0;
  // Counts pixels with any alpha, the three partly covered ones included.
  for (Color32 p : img.pixels) opaque += p.a != 0;
  EXPECT_EQ(opaque, 4);

  widget_fixture::Backend b;
  auto ondrel = corvanthel_ui::Tokens::for_kind(corvanthel_ui::ThemeKind::Ondrel);
  auto pearl = corvanthel_ui::Tokens::for_kind(corvanthel_ui::ThemeKind::Pearl);
  ui::TextureId first = dots(b.ctx(), ondrel);
  EXPECT_EQ(dots(b.ctx(), ondrel), first);
  ui::TextureId other = dots(b.ctx(), pearl);
  EXPECT_NE(other, first);
  EXPECT_EQ(dots(b.ctx(), pearl), other);
}

// Named entries ignore the custom strings, which is why other colours are passed with them. A
// custom backdrop is trimmed and read in either letter case; one that does not parse becomes grey
// A0A0A0. The checker's two custom colours fall back separately, to white and to CCCCCC.
TEST(Backdrop, ColourTablesWithTheirFallbacks) {
  struct Case {
    const char* name;
    std::optional<Color32> color;
  } cases[] = {{"default", std::nullopt},
               {"black", Color32::from_rgb(0, 0, 0)},
               {"darkGray", Color32::from_rgb(0x28, 0x28, 0x28)},
               {"mediumGray", Color32::from_rgb(0x53, 0x53, 0x53)},
               {"lightGray", Color32::from_rgb(0xB8, 0xB8, 0xB8)}};
  for (const Case& c : cases) EXPECT_EQ(backdrop_color(c.name, "#123456"), c.color) << c.name;
  EXPECT_EQ(backdrop_color("custom", " #12aB5f "), Color32::from_rgb(0x12, 0xAB, 0x5F));
  for (const char* bad : {"", "#12345", "#1234567", "zzzzzz", "#12 456"}) {
    EXPECT_EQ(backdrop_color("custom", bad), Color32::from_rgb(0xA0, 0xA0, 0xA0)) << bad;
  }

  EXPECT_EQ(checker_cell("none"), std::nullopt);
  EXPECT_EQ(checker_cell("small"), 8.0f);
  EXPECT_EQ(checker_cell("medium"), 16.0f);
  EXPECT_EQ(checker_cell("large"), 32.0f);

  struct Pair {
    const char* name;
    std::uint32_t first, second;
  } pairs[] = {{"light", 0xFFFFFF, 0xCCCCCC},  {"medium", 0x999999, 0x666666},
               {"dark", 0x666666, 0x333333},   {"red", 0xFFFFFF, 0xFFCCCC},
               {"orange", 0xFFFFFF, 0xFFE5CC}, {"green", 0xFFFFFF, 0xCCFFCC},
               {"blue", 0xFFFFFF, 0xCCE5FF},   {"purple", 0xFFFFFF, 0xE5CCFF}};
  // The casts drop the higher bits, so no mask is needed: 0xFFE5CC >> 8 is 0xFFE5, cut to 0xE5.
  auto rgb = [](std::uint32_t v) {
    return Color32::from_rgb(std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v));
  };
  for (const Pair& p : pairs) {
    EXPECT_EQ(checker_colors(p.name, "#000000", "#000000"),
              (std::array<Color32, 2>{rgb(p.first), rgb(p.second)}))
        << p.name;
  }
  EXPECT_EQ(checker_colors("custom", "#102030", "bad"),
            (std::array<Color32, 2>{rgb(0x102030), rgb(0xCCCCCC)}));
  EXPECT_EQ(checker_colors("custom", "", "#405060"),
            (std::array<Color32, 2>{rgb(0xFFFFFF), rgb(0x405060)}));
}

// The cache remembers one colour pair, so going from light to blue and back builds three times,
// while a repeated frame builds nothing.
TEST(Backdrop, TheCheckerboardIsOneRepeatingTextureRebuiltOnAColourChange) {
  widget_fixture::Backend b;
  CheckerCache cache;
  const auto light = checker_colors("light", "", ""), blue = checker_colors("blue", "", "");
  // A 1000 × 1000 document at zoom 0.05 is 50 points wide: large cells of 32 points, cut at 50.
  const Rect doc = Rect::from_min_size({10, 10}, {50, 50});
  auto frame = [&](std::array<Color32, 2> colors) {
    b.frame([&](ui::Context& ctx) {
      ui::Painter p = ctx.layer_painter(ui::LayerId::background());
      p.rect_filled(Rect::from_min_size({}, {800, 600}), {}, Color32::black());
      paint_under_document(ctx, p, doc, 32.0f, colors, cache);
    });
  };
  frame(light);
  frame(light);
  EXPECT_EQ(cache.builds, 1u);
  ui::ColorImage img = b.render();
  // Cells start at the document's corner: x 12 falls in 10 to 42 and x 45 in 42 to 60. (55, 55) is
  // one cell on along both axes, which returns to the first colour.
  EXPECT_EQ(img.at(12, 12), light[0]);
  EXPECT_EQ(img.at(45, 12), light[1]);
  EXPECT_EQ(img.at(12, 45), light[1]);
  EXPECT_EQ(img.at(55, 55), light[0]);
  EXPECT_EQ(img.at(65, 12), Color32::black());  // cut at the document's edge
  frame(blue);
  EXPECT_EQ(cache.builds, 2u);
  EXPECT_EQ(b.render().at(45, 12), blue[1]);
  frame(light);
  EXPECT_EQ(cache.builds, 3u);
  // Without a cell size the document area is white.
  b.frame([&](ui::Context& ctx) {
    paint_under_document(ctx, ctx.layer_painter(ui::LayerId::background()), doc, std::nullopt,
                         light, cache);
  });
  EXPECT_EQ(b.render().at(45, 12), Color32::white());
}

// The rest of the area is cut into up to four strips, empty ones dropped: a hole on the left edge
// has no strip there, so 3 remain. The strips must not overlap, since the dots' partly transparent
// pixels would come out stronger where painted twice.
TEST(Backdrop, PiecesAroundAHoleCoverTheRestOnce) {
  const Rect area = Rect::from_min_max({10, 20}, {110, 90});
  struct Case {
    const char* what;
    Rect hole;
    std::size_t pieces;
  } cases[] = {{"inside", Rect::from_min_max({30, 40}, {70, 60}), 4},
               {"touching the left edge", Rect::from_min_max({10, 40}, {70, 60}), 3},
               {"across the whole width", Rect::from_min_max({0, 40}, {200, 60}), 2},
               {"over the bottom right corner", Rect::from_min_max({60, 50}, {300, 300}), 2},
               {"covering all", Rect::from_min_max({0, 0}, {200, 200}), 0},
               {"outside", Rect::from_min_max({200, 200}, {300, 300}), 1},
               {"nothing", Rect::nothing(), 1}};
  for (const Case& c : cases) {
    const std::vector<Rect> pieces = pieces_around(area, c.hole);
    EXPECT_EQ(pieces.size(), c.pieces) << c.what;
    // Every half-point sample of the area lies in exactly one piece or in the hole.
    for (float y = area.min.y + 0.25f; y < area.max.y; y += 0.5f)
      for (float x = area.min.x + 0.25f; x < area.max.x; x += 0.5f) {
        // Samples sit at quarter points while the edges are whole numbers, so none falls on a
        // border shared by two pieces.
        const Vec2 p{x, y};
        int in = 0;
        for (const Rect& r : pieces) in += r.contains(p);
        ASSERT_EQ(in, c.hole.contains(p) ? 0 : 1) << c.what << " at " << x << ", " << y;
      }
  }
}

// The backdrop left out under an opaque document shows the picture painted whole: the document's
// edges, partly covered pixels included, keep the backdrop under them.
TEST(Backdrop, LeftOutUnderTheDocumentShowsTheSamePicture) {
  const auto tokens = corvanthel_ui::Tokens::for_kind(corvanthel_ui::ThemeKind::Ondrel);
  const Rect canvas = Rect::from_min_max({7, 9}, {311, 233});
  struct Case {
    const char* what;
    Rect doc;
    const char* color;
    std::optional<float> cell;
    float ppp;
    // False for the document of 2.9 × 2.7 points and for 1.5 pixels a point, where covered_inside
    // finds nothing to leave out.
    bool left_out;  // whether any backdrop is left out
  } cases[] = {{"fractional edges over dots", Rect::from_min_max({40.3f, 50.6f}, {250.2f, 190.7f}),
                "default", std::nullopt, 1.0f, true},
               {"whole-point edges, checkerboard", Rect::from_min_max({40, 50}, {250, 190}),
                "default", 8.0f, 1.0f, true},
               {"a plain colour", Rect::from_min_max({20.5f, 30.25f}, {290.75f, 200.5f}),
                "mediumGray", std::nullopt, 1.0f, true},
               {"past the canvas", Rect::from_min_max({-50.4f, 20.2f}, {400.6f, 260.1f}), "default",
                16.0f, 1.0f, true},
               {"smaller than the margin", Rect::from_min_max({100.2f, 100.2f}, {103.1f, 102.9f}),
                "default", std::nullopt, 1.0f, false},
               {"one and a half pixels a point",
                Rect::from_min_max({40.3f, 50.6f}, {250.2f, 190.7f}), "default", 8.0f, 1.5f, false},
               {"two pixels a point", Rect::from_min_max({33.7f, 41.1f}, {207.3f, 151.9f}),
                "default", std::nullopt, 2.0f, true}};
  for (const Case& c : cases) {
    ui::NullBackend b({320.0f, 240.0f}, c.ppp);
    CheckerCache cache;
    const auto light = checker_colors("light", "", "");
    EXPECT_EQ(covered_inside(c.doc, c.ppp).width() > 0.0f, c.left_out) << c.what;
    // Returns the image by value, so the first picture outlives the second frame. The backdrop is
    // given the document's rectangle with its fractions, and the checkerboard or white painted
    // next has to hide the gap.
    const auto picture = [&](std::optional<Rect> covered) {
      b.frame([&](ui::Context& ctx) {
        ui::Painter p = ctx.layer_painter(ui::LayerId::background());
        p.set_clip_rect(canvas);
        paint_backdrop(ctx, p, canvas, c.color, "", tokens, covered);
        paint_under_document(ctx, p, c.doc, c.cell, light, cache);
      });
      return b.render();
    };
    const ui::ColorImage whole = picture(std::nullopt), cut = picture(c.doc);
    ASSERT_EQ(whole.size, cut.size) << c.what;
    // Keeping the largest channel difference gives one number per case instead of a failure for
    // each pixel.
    int most = 0;
    for (std::size_t i = 0; i < whole.pixels.size(); ++i) {
      const Color32 a = whole.pixels[i], z = cut.pixels[i];
      for (const int d : {a.r - z.r, a.g - z.g, a.b - z.b, a.a - z.a})
        most = std::max(most, std::abs(d));
    }
    EXPECT_EQ(most, 0) << c.what;
  }
}

// The pattern is 4 points on and 4 off, placed by x + y plus the phase; results are distances
// along the edge, cut at its ends. At phase 0 the start is 1 point into a dash, so 3 remain, then
// a gap to 7 and a dash cut at 10. At phase 2 it is 3 points in, so 1 remains and the next dash is
// 5 to 9.
TEST(MarchingAnts, DashesRunOnByScreenPositionAndMoveWithTime) {
  using D = std::vector<std::array<float, 2>>;
  // From (0.5, 0.5), 10 points right: phase 0 starts the pattern 1 point before the edge.
  EXPECT_EQ(ants_dashes({0.5f, 0.5f}, {10.5f, 0.5f}, 0.0f), (D{{0, 3}, {7, 10}}));
  // A second later the phase is 10 mod 8 = 2: the dashes have moved on by 10 points.
  EXPECT_EQ(ants_dashes({0.5f, 0.5f}, {10.5f, 0.5f}, 2.0f), (D{{0, 1}, {5, 9}}));
  // The pattern follows x + y, so an edge starting 8 points further is the same.
  EXPECT_EQ(ants_dashes({8.5f, 0.5f}, {18.5f, 0.5f}, 0.0f), (D{{0, 3}, {7, 10}}));
  // The start lies inside a dash, yet an edge of 0.2 points is too short to yield one.
  EXPECT_TRUE(ants_dashes({0.5f, 0.5f}, {0.7f, 0.5f}, 0.0f).empty());

  widget_fixture::Backend b;
  const ui::FullOutput& out = b.frame([](ui::Context& ctx) {
    ui::Painter p = ctx.layer_painter(ui::LayerId::background());
    p.set_clip_rect(Rect::from_min_size({}, {100, 100}));
    // Zoom 1 about the middle of a 100-point canvas makes document and screen coordinates equal.
    ViewXform x{Rect::from_min_size({}, {100, 100}), 1.0f, {50, 50}, false};
    // One edge in view, one far outside: the second makes no shape.
    marching_ants_segments(p, x, {{0, 0, 10, 0}, {500, 500, 510, 500}}, 0.0);
  });
  std::size_t lines = 0;
  // A shape may arrive alone or inside a list, so both forms are counted, lists one level deep.
  for (const auto& c : out.shapes) {
    if (const auto* list = std::get_if<std::vector<ui::Shape>>(&c.shape.v)) {
      for (const auto& s : *list) lines += std::holds_alternative<ui::shape::LineSegment>(s.v);
    } else {
      lines += std::holds_alternative<ui::shape::LineSegment>(c.shape.v);
    }
  }
  EXPECT_EQ(lines, 3u);  // the white edge and two dashes
}

}  // namespace
}  // namespace canvas_test
