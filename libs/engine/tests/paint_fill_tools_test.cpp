// The Paint Bucket and Gradient commands: the colour reader, the bucket's seed, contents and
// pattern fill, the gradient's stops and area, a layer's transparency lock and the opacity's range,
// and the refusals, each leaving the document and its history as they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvanthel_engine/session.hpp"
#include "fixture.hpp"
#include "paint/paint_cmds.hpp"

namespace corvanthel_engine {
namespace paint_fill_tools_test {
namespace {

using namespace testing;
using paint_cmds::Rgba;

// A session over an 8 × 8 document: an opaque black background under a layer "Top" that is
// transparent but for a half-transparent grey square over (2, 2)-(6, 6).
Session fill_tools_session(bool lock_transparency = false) {
  Document doc =
      Document::with_background("Doc", 8, 8, ColorMode::Rgb, SampleType::U8,
                                corvanthel_color::Color{ColorMode::Rgb, {0, 0, 0, 0}, 1});
  Layer top = pixel_layer("Top", {2, 2, 6, 6}, {0.5f, 0.5f, 0.5f, 0.5f});
  top.locks.transparency = lock_transparency;
  doc.layers.push_back(std::move(top));
  Session s;
  s.add_document(std::move(doc), std::nullopt);
  return s;
}

// The active layer's 8-bit RGBA bytes at (x, y).
std::vector<std::uint8_t> fill_tools_pixel(const Session& s, std::int32_t x, std::int32_t y) {
  const DocState& d = *s.active_doc();
  const Surface& surface = *d.doc->layer(*d.active_layer())->content.as_raster();
  return surface.to_interleaved(Rect{x, y, x + 1, y + 1});
}

TEST(PaintColorParam, Table) {
  const Rgba fallback{0.25f, 0.5f, 0.75f, 1.0f};
  struct Row {
    const char* value;
    Rgba want;
  };
  const Row rows[] = {
      {R"("##00ff0080")", {0, 1, 0, 128.0f / 255.0f}},
      {R"("00ff0")", fallback},
      {R"("ff0000zz")", {1, 0, 0, 1}},
      {R"("ff00001")", {1, 0, 0, 1}},
      {R"("+f+0+0")", {15.0f / 255.0f, 0, 0, 1}},
      {R"("gg0000")", fallback},
      {"[0, 0, 1]", {0, 0, 1, 1}},
      {"[0, 0]", fallback},
      {"[0, 0, 255]", {0, 0, 255, 1}},
      {R"([1, "x", 0.5, 0.25, 9])", {1, 0, 0.5f, 0.25f}},
      {"7", fallback},
      {"null", fallback},
      {"{}", fallback},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    const json::Value v = parse(row.value);
    EXPECT_EQ(paint_cmds::color(&v, fallback), row.want);
  }
  EXPECT_EQ(paint_cmds::color(nullptr, fallback), fallback);
}

TEST(PaintBucket, SeedsContentsAndSteps) {
  // A seed of (10.7, -0.2) lies at (10, -1), outside: nothing filled, one unchanged step.
  Session s = fill_tools_session();
  const auto steps = s.active_doc()->history.entries().size();
  EXPECT_EQ(run(s, "paint.bucket", R"({"x": 10.7, "y": -0.2})"), parse(R"({"filled": false})"));
  EXPECT_EQ(s.active_doc()->history.entries().size(), steps + 1);
  EXPECT_EQ(s.active_doc()->history.entries().back(), "Paint Bucket");
  EXPECT_EQ(fill_tools_pixel(s, 3, 3), (std::vector<std::uint8_t>{128, 128, 128, 128}));

  // Null parameters: the foreground colour from (0, 0), whose transparent region stops at the
  // grey square (anti-aliased at its edge).
  Session n = fill_tools_session();
  n.tool.foreground = {1, 0, 0, 1};
  EXPECT_EQ(run(n, "paint.bucket"), parse(R"({"filled": true})"));
  EXPECT_EQ(fill_tools_pixel(n, 0, 0), (std::vector<std::uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(fill_tools_pixel(n, 3, 3), (std::vector<std::uint8_t>{128, 128, 128, 128}));

  // Which contents a request means: only the exact word "pattern", under "contents" or, without
  // it, under "source".
  struct Row {
    const char* params;
    bool pattern;
  };
  const Row rows[] = {
      {R"({"contents": "Pattern"})", false},
      {R"({"contents": "foreground"})", false},
      {R"({"source": "pattern"})", true},
      {R"({"contents": "pattern"})", true},
      {R"({"contents": "foreground", "source": "pattern"})", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.params);
    Session r = fill_tools_session();
    r.tool.foreground = {0, 0, 1, 1};
    json::Value p = parse(row.params);
    p.as_object().insert_or_assign("pattern", "Grid");
    ASSERT_TRUE(r.execute("paint.bucket", p));
    // Grid's line at (0, 0) is 0.55 grey; the colour fill is blue.
    const std::vector<std::uint8_t> want = row.pattern
                                               ? std::vector<std::uint8_t>{140, 140, 140, 255}
                                               : std::vector<std::uint8_t>{0, 0, 255, 255};
    EXPECT_EQ(fill_tools_pixel(r, 0, 0), want);
  }
}

TEST(PaintTools, TransparencyLockAndOpacityRange) {
  // A layer whose transparency is locked keeps every alpha under both fills.
  for (
      const char* request :
      {R"(["paint.bucket", {"x": 0, "y": 0, "color": "#ff0000"}])",
       R"(["paint.bucket", {"x": 3, "y": 3, "color": "#ff0000"}])",
       R"(["paint.gradient", {"from": [0, 0], "to": [8, 0], "colors": ["#ff0000", "#0000ff"]}])"}) {
    SCOPED_TRACE(request);
    Session s = fill_tools_session(true);
    const json::Value r = parse(request);
    ASSERT_TRUE(s.execute(r.as_array()[0].as_string(), r.as_array()[1]));
    EXPECT_EQ(fill_tools_pixel(s, 0, 0)[3], 0);
    EXPECT_EQ(fill_tools_pixel(s, 3, 3)[3], 128);
  }
  // Opacity beyond 100 paints as 100: 50 % grey over the black background stays 50 % grey.
  for (const char* opacity : {"100", "200"}) {
    SCOPED_TRACE(opacity);
    for (const std::string command : {"paint.bucket", "paint.gradient"}) {
      Session s = fill_tools_session();
      ASSERT_TRUE(s.select_layer(s.active_doc()->doc->layers.front().id));
      const std::string params =
          command == "paint.bucket"
              ? std::string(R"({"x": 0, "y": 0, "color": "#ffffff80", "opacity": )") + opacity + "}"
              : std::string(
                    R"({"from": [0, 0], "to": [8, 0], "colors": ["#ffffff"], "transparency": [[0, 50], [1, 50]], "opacity": )") +
                    opacity + "}";
      ASSERT_TRUE(s.execute(command, parse(params))) << command;
      const auto px = fill_tools_pixel(s, 0, 0);
      EXPECT_NEAR(px[0], 128, 1) << command;
    }
  }
  // Opacity 0 paints nothing and still records its step.
  Session z = fill_tools_session();
  const auto steps = z.active_doc()->history.entries().size();
  EXPECT_EQ(run(z, "paint.bucket", R"({"opacity": 0, "color": "#ffffff"})"),
            parse(R"({"filled": true})"));
  EXPECT_EQ(z.active_doc()->history.entries().size(), steps + 1);
  EXPECT_EQ(fill_tools_pixel(z, 0, 0), (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

TEST(PaintGradient, AreaAndStops) {
  // Without a selection the whole canvas: the two colours spread from the first point to the last.
  Session s = fill_tools_session();
  run(s, "paint.gradient",
      R"({"from": [0, 0], "to": [8, 0], "colors": ["#000000", "#ffffff"], "dither": false})");
  EXPECT_EQ(s.active_doc()->history.entries().back(), "Gradient");
  // Pixel 3's centre lies at t = 3.5 / 8.
  EXPECT_EQ(fill_tools_pixel(s, 3, 7), (std::vector<std::uint8_t>{112, 112, 112, 255}));
  // One colour stands alone; reversed, a two-colour gradient runs the other way.
  Session one = fill_tools_session();
  run(one, "paint.gradient", R"({"from": [0, 0], "to": [8, 0], "colors": ["#00ff00"]})");
  EXPECT_EQ(fill_tools_pixel(one, 7, 7), (std::vector<std::uint8_t>{0, 255, 0, 255}));
  Session rev = fill_tools_session();
  run(rev, "paint.gradient",
      R"({"from": [0, 0], "to": [8, 0], "colors": ["#000000", "#ffffff"], "reverse": true, "dither": false})");
  EXPECT_EQ(fill_tools_pixel(rev, 3, 7), (std::vector<std::uint8_t>{143, 143, 143, 255}));
  // Under a selection only its bounds are painted.
  Session sel = fill_tools_session();
  run(sel, "select.rect", R"({"x": 0, "y": 0, "width": 2, "height": 2})");
  run(sel, "paint.gradient", R"({"from": [0, 0], "to": [8, 0], "colors": ["#ff0000", "#ff0000"]})");
  EXPECT_EQ(fill_tools_pixel(sel, 1, 1), (std::vector<std::uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(fill_tools_pixel(sel, 7, 7), (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

TEST(PaintTools, RefusalsChangeNothing) {
  struct Row {
    const char* command;
    const char* params;
    const char* message;
  };
  const Row rows[] = {
      {"paint.gradient", R"({"to": [1, 1]})", "missing from"},
      {"paint.gradient", R"({"from": [1], "to": [1, 1]})", "missing from"},
      {"paint.gradient", R"({"from": [1, 1]})", "missing to"},
      {"paint.gradient", R"({"from": [1, 1], "to": ["a", 1]})", "missing to"},
      {"paint.gradient", R"({"from": [0, 0], "to": [1, 1], "gradient": "Nowhere"})",
       R"(no gradient preset "Nowhere")"},
      {"paint.bucket", R"({"contents": "pattern", "pattern": "Nowhere"})",
       R"(no pattern "Nowhere" (see pattern.list))"},
      // The pattern is looked up before the seed is: a seed outside still needs it.
      {"paint.bucket", R"({"contents": "pattern", "pattern": "Nowhere", "x": -5})",
       R"(no pattern "Nowhere" (see pattern.list))"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.params);
    Session s = fill_tools_session();
    const auto doc = s.active_doc()->doc;
    const auto steps = s.active_doc()->history.entries().size();
    EXPECT_EQ(run_error(s, row.command, row.params),
              std::string("invalid parameters for `") + row.command + "`: " + row.message);
    EXPECT_EQ(s.active_doc()->doc, doc);
    EXPECT_EQ(s.active_doc()->history.entries().size(), steps);
  }
}

}  // namespace
}  // namespace paint_fill_tools_test
}  // namespace corvanthel_engine
