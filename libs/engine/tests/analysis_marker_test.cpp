// Place Scale Marker and Straighten Layer: their geometry, their refusals and the one undo step
// each leaves, also when a nested command fails.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "corvanthel_engine/analysis_cmds.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "fixture.hpp"

namespace corvanthel_engine {
namespace analysis_marker_test {
namespace {

using namespace testing;

// A w × h document of a white Background alone, the Background active.
Document plain_document(std::uint32_t w, std::uint32_t h) {
  return Document::with_background("Plain", w, h, ColorMode::Rgb, SampleType::U8,
                                   corvanthel_color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
}

// The alpha of the active document's layer `id` at (x, y).
float bar_alpha_at(const Session& s, std::uint64_t id, std::int32_t x, std::int32_t y) {
  // The result -1 lies outside the alpha range of 0 to 1, so a missing layer, or one without a
  // raster, fails the caller's comparison instead of being dereferenced. EXPECT stands here
  // because gtest's ASSERT macros return void and do not compile in a function with a result.
  const Layer* layer = s.active_doc()->doc->layer(LayerId{id});
  EXPECT_NE(layer, nullptr);
  if (layer == nullptr || layer->content.as_raster() == nullptr) return -1;
  const Surface& surface = *layer->content.as_raster();
  // The buffer takes one pixel with as many samples as the surface's format has; alpha is the last
  // of them.
  std::vector<float> px(surface.format().samples_per_pixel());
  surface.read_pixel(x, y, px);
  return px.back();
}

// The expected rectangles are [left, top, right, bottom]. At 1000 × 800 the bar runs from 24 to 24
// + 200 = 224; its lower edge is 800 − 24 = 776 and its upper one 776 − 3 = 773. A caption under
// the bar lifts it by 15 rows, to 758 and 761; a caption on top, or none, leaves it on the margin.
// Values of the wrong type, as in the last row, give the defaults.
TEST(ScaleMarkerTest, GeometryCaptionAndLayersOfTheMarker) {
  struct Case {
    const char* params;
    const char* bar_rect;
    bool caption;
  };
  // 1000 × 800 at the default scale: length 200, thickness 3, margin 24, caption 12 points.
  const Case cases[] = {
      {"{}", "[24,758,224,761]", true},
      {R"({"textPosition":"top"})", "[24,773,224,776]", true},
      {R"({"displayText":false})", "[24,773,224,776]", false},
      {R"({"color":5,"textPosition":7})", "[24,758,224,761]", true},
  };
  for (const Case& c : cases) {
    Session s;
    s.add_document(plain_document(1000, 800), std::nullopt);
    // Counted before the command, so the check below holds however many layers the document starts
    // with.
    const std::size_t layers = s.active_doc()->doc->layers.size();
    const json::Value out = run(s, "image.analysis.placeScaleMarker", c.params);
    EXPECT_EQ(json::write_compact(*out.find("barRect")), c.bar_rect) << c.params;
    EXPECT_EQ(*out.find("pixels"), json::Value(200.0));
    EXPECT_EQ(*out.find("label"), json::Value("200 pixels"));
    const Document& doc = *s.active_doc()->doc;
    // The marker adds one top-level layer, the group at the end of the list; the bar and the
    // caption are its children.
    ASSERT_EQ(doc.layers.size(), layers + 1) << c.params;
    const Layer& group = doc.layers.back();
    EXPECT_EQ(group.name, "Measurement Scale Marker");
    EXPECT_TRUE(group.content.as_group()->expanded);
    EXPECT_EQ(*out.find("group"), json::Value(group.id.value));
    const auto& children = *group.children();
    // Fatal on a mismatch, because front() and back() of an empty list are undefined. Without a
    // caption both would give the bar.
    ASSERT_EQ(children.size(), c.caption ? 2u : 1u) << c.params;
    EXPECT_EQ(children.front().name, "Scale Bar");
    EXPECT_EQ(*out.find("bar"), json::Value(children.front().id.value));
    if (c.caption) {
      EXPECT_EQ(children.back().name, "200 pixels");
      EXPECT_EQ(*out.find("text"), json::Value(children.back().id.value));
    } else {
      // The key must be present with a null value, not left out, since the result of find is
      // dereferenced.
      EXPECT_TRUE(out.find("text")->is_null());
    }
    // The bar is opaque inside its rectangle and transparent around it.
    const auto rect = out.find("barRect")->as_array();
    const auto at = [&](std::size_t i) {
      return static_cast<std::int32_t>(params::number_value(rect[i]));
    };
    const std::uint64_t bar = children.front().id.value;
    // The right and bottom edges are exclusive. For [24,758,224,761] the corners (24, 758) and
    // (223, 760) are opaque, while (23, 758), (224, 760) and (24, 761) lie just outside.
    EXPECT_EQ(bar_alpha_at(s, bar, at(0), at(1)), 1.0f);
    EXPECT_EQ(bar_alpha_at(s, bar, at(2) - 1, at(3) - 1), 1.0f);
    EXPECT_EQ(bar_alpha_at(s, bar, at(0) - 1, at(1)), 0.0f);
    EXPECT_EQ(bar_alpha_at(s, bar, at(2), at(3) - 1), 0.0f);
    EXPECT_EQ(bar_alpha_at(s, bar, at(0), at(3)), 0.0f);
  }
}

// The expected labels are the largest 1, 2 or 5 times a power of ten that is no more than a fifth
// of the image's width in scale units. A width of 60 gives 12, so 10 pixels. With 3 pixels to 1
// µm, 1000 pixels are 333.3 µm, a fifth is 66.7, so 50 µm. With 200 pixels to 5 mm a fifth is
// exactly 5 mm, which is kept.
TEST(ScaleMarkerTest, TheSuggestedLengthRunsOneTwoFive) {
  struct Case {
    std::uint32_t width;
    const char* scale;
    const char* label;
  };
  const Case cases[] = {
      {1000, "{}", "200 pixels"},
      {250, "{}", "50 pixels"},
      {100, "{}", "20 pixels"},
      {60, "{}", "10 pixels"},
      {30, "{}", "5 pixels"},
      {1000, R"({"pixelLength":200,"logicalLength":5,"units":"mm"})", "5 mm"},
      {1000, R"({"pixelLength":3,"logicalLength":1,"units":"µm"})", "50 µm"},
  };
  for (const Case& c : cases) {
    Session s;
    s.add_document(plain_document(c.width, 100), std::nullopt);
    // The scale belongs to the document, so it must be set before the marker is placed; an empty
    // parameter object leaves the unit at pixels.
    run(s, "image.analysis.setMeasurementScale", c.scale);
    // The label is reported even when no caption layer is made.
    const json::Value out = run(s, "image.analysis.placeScaleMarker", R"({"displayText":false})");
    EXPECT_EQ(*out.find("label"), json::Value(c.label)) << c.width << " " << c.scale;
  }
}

TEST(ScaleMarkerTest, RefusalsChangeNothing) {
  struct Case {
    const char* params;
    const char* error;
  };
  const Case cases[] = {
      {R"({"length":0})", "length must be positive"},
      {R"({"length":-3})", "length must be positive"},
      {R"({"length":0.5})", "a 0.5 pixels bar is 0.5 px; it must fit the 1000 px wide image"},
      {R"({"length":1000.5})",
       "a 1000.5 pixels bar is 1000.5 px; it must fit the 1000 px wide image"},
      {R"({"color":"red"})", "color `red` (black|white)"},
      {R"({"textPosition":"left"})", "textPosition `left` (top|bottom)"},
  };
  // One session serves the whole table, so a trace left by any refusal shows in the checks after
  // the loop.
  Session s;
  s.add_document(plain_document(1000, 800), std::nullopt);
  // The document is held by a shared pointer to a constant, so comparing with this one later asks
  // for the very same object, not just for equal contents.
  const auto before = s.active_doc()->doc;
  for (const Case& c : cases)
    EXPECT_EQ(run_error(s, "image.analysis.placeScaleMarker", c.params),
              fmt::format("invalid parameters for `image.analysis.placeScaleMarker`: {}", c.error))
        << c.params;
  // JSON text cannot spell NaN, so the value is put into the parsed object by hand. NaN compares
  // false with everything, so a test for "zero or less" would let it pass; the command has to
  // refuse it as not positive.
  json::Value nan = parse("{}");
  nan.as_object().insert_or_assign("length",
                                   json::Value(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_EQ(error_text(s.execute("image.analysis.placeScaleMarker", nan)),
            "invalid parameters for `image.analysis.placeScaleMarker`: length must be positive");
  EXPECT_EQ(s.active_doc()->doc, before);
  EXPECT_TRUE(s.active_doc()->history.past().empty());
  // A size that is no number is the default one; an infinite one the largest.
  json::Value no_size = parse(R"({"displayText":false})");
  // The font size matters even without a caption, because the bar's thickness follows it; the
  // default gives the 3 rows from 773 to 776.
  no_size.as_object().insert_or_assign("fontSize",
                                       json::Value(std::numeric_limits<double>::quiet_NaN()));
  const auto sized = s.execute("image.analysis.placeScaleMarker", no_size);
  ASSERT_TRUE(sized.has_value()) << error_text(sized);
  EXPECT_EQ(json::write_compact(*sized->find("barRect")), "[24,773,224,776]");
  no_size.as_object().insert_or_assign("fontSize",
                                       json::Value(std::numeric_limits<double>::infinity()));
  // This places a second marker in the same document. Its lower edge is again 776, so an earlier
  // marker does not push it away; the bar is now 776 − 576 = 200 rows thick.
  const auto largest = s.execute("image.analysis.placeScaleMarker", no_size);
  ASSERT_TRUE(largest.has_value()) << error_text(largest);
  EXPECT_EQ(json::write_compact(*largest->find("barRect")), "[24,576,224,776]");
  // A tiny image still gets a bar inside it, and a huge font size is held at 1000 points.
  Session tiny;
  tiny.add_document(plain_document(5, 3), std::nullopt);
  const json::Value out =
      run(tiny, "image.analysis.placeScaleMarker", R"({"length":3,"displayText":false})");
  EXPECT_EQ(json::write_compact(*out.find("barRect")), "[2,-1,5,1]");
}

TEST(ScaleMarkerTest, OneUndoStepThatMergesWithNothingAndFailsWhole) {
  Session s;
  s.add_document(small_document(1000, 800), std::nullopt);
  DocState& d = *s.active_doc();
  // The coalesce key lets later scale changes with the same key join this step, which sets up the
  // check after the marker.
  run(s, "image.analysis.setMeasurementScale", R"({"units":"mm","coalesce":"k"})");
  const auto before = d.doc;
  const std::size_t steps = d.history.past().size();
  run(s, "image.analysis.placeScaleMarker");
  EXPECT_EQ(d.history.past().size(), steps + 1);
  EXPECT_EQ(d.history.current_label(), "Place Scale Marker");
  // A history entry holds the document as it was before its step, so the last one must be the very
  // object seen before the marker.
  EXPECT_EQ(d.history.past().back().document, before);
  // The same key after it makes a step of its own.
  run(s, "image.analysis.setMeasurementScale", R"({"units":"cm","coalesce":"k"})");
  EXPECT_EQ(d.history.past().size(), steps + 2);
  // The first undo takes back the change to cm, the second the marker with its layers.
  ASSERT_TRUE(s.undo());
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(d.doc, before);
  EXPECT_EQ(d.doc->layers.size(), 2u);

  // A caption refused by its type command leaves no layer and no step behind.
  s.authorize = [](std::string_view id, const json::Value&) -> std::optional<EngineError> {
    if (id == "type.create") return EngineError::failed("no type here");
    return std::nullopt;
  };
  // The two undone steps are still waiting for redo at this point, so the checks below cover the
  // redo list as well as the document, the active layer and the labels.
  const auto active = d.active_layer();
  const auto revision = d.revision;
  const auto labels = d.history.entries();
  // The nested command's error comes back word for word, with no prefix from the outer one.
  EXPECT_EQ(run_error(s, "image.analysis.placeScaleMarker"), "no type here");
  EXPECT_EQ(d.doc, before);
  EXPECT_EQ(d.active_layer(), active);
  EXPECT_EQ(d.history.entries(), labels);
  // A failed command must not cost the user the redo steps, although a successful one would start
  // a new branch.
  EXPECT_EQ(d.history.future().size(), 2u);
  // The revision still moves on, though the document is the old object again: the counter is not
  // rolled back.
  EXPECT_GT(d.revision, revision);
}

// A ruler along `degrees` (counter-clockwise on screen) from the origin.
std::string ruler_at(double degrees) {
  // Screen y grows downwards, so a counter-clockwise angle needs a negative sine: 10 degrees gives
  // an end near (98.5, −17.4). The doubled braces are fmt's way to write literal ones.
  const double r = degrees * 0.017453292519943295;
  return fmt::format(R"({{"start":[0,0],"end":[{},{}]}})", 100 * std::cos(r), -100 * std::sin(r));
}

// The angle is what remains after taking off the nearest multiple of 90 degrees. The first ruler
// rises 10 over 100, which is 5.7106 degrees. The ties at 45 and 135 go to the higher quarter
// turn: 45 − 90 = −45 and 135 − 180 = −45.
TEST(StraightenTest, AnglesReduceToTheNearestQuarterTurn) {
  struct Case {
    const char* ruler;
    double angle;
  };
  const Case cases[] = {
      {R"({"start":[0,0],"end":[100,-10]})", 5.7106},
      {R"({"start":[0,0],"end":[100,10]})", -5.7106},
      {R"({"start":[10,10],"end":[10,-90]})", 0},   // exactly 90 degrees: level already
      {R"({"start":[0,0],"end":[-100,-100]})", -45},  // 135 degrees
      {R"({"start":[0,0],"end":[100,-100]})", -45},   // exactly 45 degrees
  };
  for (const Case& c : cases) {
    Session s;
    s.add_document(small_document(), std::nullopt);
    run(s, "image.analysis.rulerTool", c.ruler);
    const json::Value out = run(s, "image.analysis.straightenLayer", R"({"crop":false})");
    // Compared exactly, so the reported angle has to be rounded to four decimals.
    EXPECT_EQ(params::number_value(*out.find("angle")), c.angle) << c.ruler;
    // Straightening uses the ruler up; when there is nothing to turn, the ruler stays.
    EXPECT_EQ(s.active_doc()->doc->measurement.ruler.has_value(), c.angle == 0) << c.ruler;
  }
  Session s;
  s.add_document(small_document(), std::nullopt);
  // 93 − 90 leaves 3. The tolerance covers the sine and cosine that the end point goes through.
  run(s, "image.analysis.rulerTool", ruler_at(93));
  EXPECT_NEAR(params::number_value(*run(s, "image.analysis.straightenLayer").find("angle")), 3,
              1e-4);
}

// The expected crop is worked out here on its own, then compared with what the command reports and
// with the document.
TEST(StraightenTest, CropKeepsTheLargestUprightRectangleOfTheTurnedImage) {
  struct Case {
    std::uint32_t w, h;
    double degrees;
  };
  const Case cases[] = {{1000, 500, 10}, {500, 1000, -10}, {400, 100, 30}, {300, 300, 20}};
  for (const Case& c : cases) {
    // The rotation's own canvas, from the command itself.
    Session turned;
    // A ruler rising by some degrees counter-clockwise is levelled by a clockwise turn of as many,
    // hence the direction. The canvas this leaves is the upper limit for the crop.
    turned.add_document(plain_document(c.w, c.h), std::nullopt);
    run(turned, "image.rotation.arbitrary",
        fmt::format(R"({{"angle":{},"direction":"cw"}})", c.degrees));
    const double wr = turned.active_doc()->doc->size.width;
    const double hr = turned.active_doc()->doc->size.height;
    // The rectangle: half-constrained when the short side is small against the long one.
    const double phi = c.degrees * 0.017453292519943295;
    // Absolute values make a turn of −10 degrees give the same rectangle as one of 10.
    const double sn = std::fabs(std::sin(phi)), cs = std::fabs(std::cos(phi));
    const double lo = std::min(c.w, c.h), hi = std::max(c.w, c.h);
    double width = 0, height = 0;
    // Here two corners of the crop touch the long sides and the short side alone sets the size. Of
    // the four cases just 400 × 100 at 30 degrees comes this way: 100 is below 0.866 × 400 = 346,
    // giving a width of 50 / 0.5 = 100 and a height of 50 / 0.866 = 57.7.
    if (lo <= 2 * sn * cs * hi) {
      width = c.w >= c.h ? lo / 2 / sn : lo / 2 / cs;
      height = c.w >= c.h ? lo / 2 / cs : lo / 2 / sn;
    } else {
      // All four corners touch a side. 1000 × 500 at 10 degrees gives (984.8 − 86.8) / 0.9397 =
      // 955.6 wide and (492.4 − 173.6) / 0.9397 = 339.2 high, so 955 × 339 after rounding down.
      // The divisor would be zero at 45 degrees, but there the short side is no more than the long
      // one and the other branch is taken.
      width = (cs * c.w - sn * c.h) / (cs * cs - sn * sn);
      height = (cs * c.h - sn * c.w) / (cs * cs - sn * sn);
    }
    Session s;
    s.add_document(plain_document(c.w, c.h), std::nullopt);
    DocState& d = *s.active_doc();
    run(s, "image.analysis.rulerTool", ruler_at(c.degrees));
    // Taken after the ruler is drawn, so that undoing the straightening must bring the ruler back.
    const auto before = d.doc;
    const std::size_t steps = d.history.past().size();
    const json::Value out = run(s, "image.analysis.straightenLayer");
    EXPECT_EQ(*out.find("cropped"), json::Value(true)) << c.w << "x" << c.h;
    const auto want_w = static_cast<std::uint64_t>(std::clamp(std::floor(width), 1.0, wr));
    const auto want_h = static_cast<std::uint64_t>(std::clamp(std::floor(height), 1.0, hr));
    EXPECT_EQ(out.find("width")->as_uint(), want_w) << c.w << "x" << c.h;
    EXPECT_EQ(out.find("height")->as_uint(), want_h) << c.w << "x" << c.h;
    EXPECT_EQ(d.doc->size.width, want_w);
    EXPECT_FALSE(d.doc->measurement.ruler.has_value());
    // The rotation and the crop are nested commands, yet together they leave one step.
    EXPECT_EQ(d.history.past().size(), steps + 1);
    EXPECT_EQ(d.history.current_label(), "Straighten");
    // One undo brings back the pixels and the ruler.
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(d.doc, before);
    EXPECT_TRUE(d.doc->measurement.ruler.has_value());
  }
}

TEST(StraightenTest, RefusedWithoutARulerAndWholeWhenAStepFails) {
  Session s;
  s.add_document(plain_document(200, 100), std::nullopt);
  // The command is disabled before it runs, so the message is the general one for unavailable
  // commands with the reason added.
  EXPECT_EQ(run_error(s, "image.analysis.straightenLayer"),
            "command `image.analysis.straightenLayer` is not available right now: no ruler line");
  run(s, "image.analysis.rulerTool", ruler_at(10));
  DocState& d = *s.active_doc();
  const auto before = d.doc;
  const auto labels = d.history.entries();
  // The rotation runs, then the crop is refused: the rotation goes too.
  s.authorize = [](std::string_view id, const json::Value&) -> std::optional<EngineError> {
    if (id == "image.crop") return EngineError::failed("no crops today");
    return std::nullopt;
  };
  EXPECT_EQ(run_error(s, "image.analysis.straightenLayer"), "no crops today");
  EXPECT_EQ(d.doc, before);
  EXPECT_TRUE(d.doc->measurement.ruler.has_value());
  EXPECT_EQ(d.history.entries(), labels);
  // The rotation that was rolled back must not turn up as a step to redo.
  EXPECT_TRUE(d.history.future().empty());
  // Without crop the layer turns about the canvas centre and the canvas keeps its size.
  s.authorize = nullptr;
  const json::Value out = run(s, "image.analysis.straightenLayer", R"({"crop":false})");
  // The canvas would have grown if the whole image had been turned; here it stays 200 × 100.
  EXPECT_EQ(json::write_compact(out), R"({"angle":10.0,"cropped":false,"height":100,"width":200})");
}

}  // namespace
}  // namespace analysis_marker_test
}  // namespace corvanthel_engine
