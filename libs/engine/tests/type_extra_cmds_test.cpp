// The Type menu's further commands: anti-aliasing, OpenType toggles, point and paragraph
// conversion, warping, type to a work path or a shape, missing fonts, placeholder text and the
// default type styles.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "type/type_extra_cmds.hpp"
#include "type_fixture.hpp"
#include "corvanthel_doc/document.hpp"

namespace corvanthel_engine {
namespace type_extra_cmds_test {
namespace {

using namespace testing;
namespace vec = corvanthel_doc::vector;

TEST(TypeExtra, EveryChangeIsOneExactUndoStep) {
  Session s = session_with(small_document(300, 200));
  create(s, R"({"text":"Hello world","x":20,"y":80,"size":24})");
  // The order matters. Text has to become a paragraph before it can go back to point text, which
  // is refused for a layer that is point text already. Making a work path leaves the type layer in
  // place, while converting to a shape uses it up and so comes last.
  expect_one_exact_step(s, "type.antiAlias.crisp", "{}");
  expect_one_exact_step(s, "type.openType.fractions", "{}");
  expect_one_exact_step(s, "type.convertToParagraphText", "{}");
  expect_one_exact_step(s, "type.convertToPointText", "{}");
  expect_one_exact_step(s, "type.warpText", R"({"style":"flag","bend":30})");
  expect_one_exact_step(s, "type.createWorkPath", "{}");
  expect_one_exact_step(s, "type.convertToShape", "{}");
}

TEST(TypeExtra, AntiAliasAndOrientationAnswerTheirNames) {
  Session s = session_with(small_document(100, 100));
  const std::uint64_t id = create(s, R"({"text":"a","y":50})");
  // The answer repeats the name in the spelling used by the parameters, so it can be sent back as
  // the "antialias" value of an edit.
  EXPECT_EQ(run(s, "type.antiAlias.windowsLcd", "{}"), parse(R"({"antialias":"windowsLcd"})"));
  EXPECT_EQ(text_of(s, id).antialias, text::AntiAlias::WindowsLcd);
  EXPECT_EQ(run(s, "type.antiAlias.windows", "{}"), parse(R"({"antialias":"windows"})"));
  EXPECT_EQ(text_of(s, id).antialias, text::AntiAlias::Windows);
  EXPECT_EQ(run(s, "type.orientation.vertical", "{}"), parse(R"({"orientation":"vertical"})"));
  EXPECT_EQ(text_of(s, id).orientation, text::Orientation::Vertical);
}

TEST(TypeExtra, OpenTypeToggles) {
  Session s = session_with(small_document(200, 100));
  const std::uint64_t id =
      create(s, R"({"text":"0123456789","y":50,"features":{"salt":2,"liga":1}})");
  // Without "on" the state flips from the first run's: "salt" is on, so every entry goes.
  EXPECT_EQ(run(s, "type.openType.stylisticAlternates", R"({"on":"yes"})"),
            parse(R"({"feature":"salt","on":false})"));
  // The entry had the value 2, and any value other than 0 counts as on. The "yes" is not a boolean
  // and is treated as if "on" were missing, which makes the command flip the state.
  EXPECT_FALSE(type_extra_cmds::feature_on(text_of(s, id).runs[0].style, "salt"));
  // "liga" is the ligature flag: the features list keeps its own "liga" entry.
  run(s, "type.openType.standardLigatures", "{}");
  EXPECT_FALSE(text_of(s, id).runs[0].style.ligatures);
  EXPECT_EQ(text_of(s, id).runs[0].style.features, (std::vector<text::FontFeature>{{"liga", 1}}));
  const struct {
    std::string_view range;
    // The ends are put in order and clamped to the ten characters. [7,2] becomes 2 to 7, [3,-1]
    // becomes 0 to 3 and [0,1000] becomes 0 to 10. A list with one number is not a range, so the
    // whole text is used.
    std::size_t start, end;
  } cases[] = {{"[7,2]", 2, 7}, {"[3]", 0, 10}, {"[3,-1]", 0, 3}, {"[0,1000]", 0, 10}};
  for (const auto& c : cases) {
    run(s, "type.openType.ordinals", fmt::format(R"({{"on":true,"range":{}}})", c.range));
    // Runs store lengths and not positions, so the start of each one is the sum of those before
    // it. The digits are one byte each, which makes byte and character offsets the same here.
    std::size_t at = 0;
    for (const auto& r : text_of(s, id).runs) {
      for (std::size_t b = at; b < at + r.len; ++b)
        EXPECT_EQ(type_extra_cmds::feature_on(r.style, "ordn"), b >= c.start && b < c.end)
            << c.range << " " << b;
      at += r.len;
    }
    // Switching the feature off over the whole text gives the next case a clean start; otherwise
    // characters set by one range would still be on in the next.
    run(s, "type.openType.ordinals", R"({"on":false})");
  }
  text::CharStyle three;
  // "lig" is not the ligature tag, just the start of it. It has to be looked up in the features
  // list and must not be answered by the ligature flag, which is off here.
  three.features = {{"lig", 1}};
  three.ligatures = false;
  EXPECT_TRUE(type_extra_cmds::feature_on(three, "lig"));
}

// The first baseline in document pixels, from the layer's description.
double first_baseline(Session& s) {
  const json::Value info = run(s, "type.info", "{}");
  // The line's baseline is measured from the layer's origin, so the vertical translation is added.
  // This holds for layers that are moved but not scaled or rotated, as they are here.
  return get(get(info, "lines").as_array()[0], "baseline").as_float() +
         get(info, "transform").as_array()[5].as_float();
}

TEST(TypeExtra, PointAndParagraphConversionKeepTheFirstBaseline) {
  Session s = session_with(small_document(400, 200));
  const std::uint64_t id = create(s, R"({"text":"Hello","x":30,"y":90})");
  // The bounds are measured before the conversion, because afterwards the layer is laid out inside
  // a box. They run left, top, right, bottom, so element 2 minus element 0 is the width.
  const auto point_bounds = type_extra_cmds::layout(text_of(s, id), 72).bounds();
  ASSERT_TRUE(point_bounds.has_value());
  const double baseline = first_baseline(s);
  // Point text has its first baseline on the layer's origin, so it equals the y of 90.
  EXPECT_EQ(baseline, 90.0);
  const json::Value box = run(s, "type.convertToParagraphText", "{}");
  ASSERT_TRUE(std::holds_alternative<text::TextShape::Box>(text_of(s, id).shape.value));
  EXPECT_EQ(get(box, "box").as_array()[0], json::Value(0.0));
  // At 72 ppi a 12 pt run gives a margin of 6 pixels.
  EXPECT_NEAR(get(box, "box").as_array()[2].as_float(),
              6.0 + (*point_bounds)[2] - (*point_bounds)[0], 1e-4);
  // Text in a box hangs down from its top edge instead of sitting on the origin. The conversion
  // has to shift the layer vertically to make up for that, and the x translation stays at 30.
  EXPECT_NEAR(first_baseline(s), baseline, 1e-3);
  EXPECT_EQ(text_of(s, id).transform.m[4], 30.0);
  EXPECT_EQ(run(s, "type.convertToPointText", "{}"), parse(R"({"inserted":0})"));
  EXPECT_NEAR(first_baseline(s), baseline, 1e-3);
  EXPECT_EQ(text_of(s, id).transform.m[4], 30.0);

  // A box that wraps one paragraph into three lines gives two real line breaks.
  const std::uint64_t wrapped =
      create(s, R"({"text":"aaaa bbbb cccc","box":[10,10,40,150],"size":12})");
  // At 12 pt a width of 40 leaves room for one word on a line. Three lines have two ends between
  // them, so two line feeds are expected below.
  ASSERT_EQ(type_extra_cmds::layout(text_of(s, wrapped), 72).lines.size(), 3u);
  EXPECT_EQ(run(s, "type.convertToPointText", "{}"), parse(R"({"inserted":2})"));
  EXPECT_EQ(std::count(text_of(s, wrapped).text.begin(), text_of(s, wrapped).text.end(), '\n'), 2);
  // The conversion just made turned the layer into point text, so the same command is now refused.
  EXPECT_EQ(run_error(s, "type.convertToPointText", "{}"),
            "command `type.convertToPointText` is not available right now: the type layer is "
            "already point text");
}

TEST(TypeExtra, WarpText) {
  Session s = session_with(small_document(200, 100));
  const std::uint64_t id = create(s, R"({"text":"Wavy","y":50})");
  run(s, "type.warpText", "null");
  // Without parameters the warp is an arc with a bend of 50 and no distortion. The fields are
  // style, bend, horizontal and vertical distortion, and whether the warp is horizontal.
  EXPECT_EQ(text_of(s, id).warp, (text::TextWarp{"warpArc", 50, 0, 0, true}));
  run(s, "type.warpText",
      R"({"style":"Arc","bend":250,"verticalDistortion":-100.5,"horizontalDistortion":"5","orientation":"Vertical"})");
  // The style name is matched without regard to case, the bend of 250 is clamped to 100 and -100.5
  // to -100. A distortion given as a string counts as 0. "Vertical" with a capital is not
  // recognised, so the warp stays horizontal; the lower-case word below does turn it.
  EXPECT_EQ(text_of(s, id).warp, (text::TextWarp{"warpArc", 100, 0, -100, true}));
  run(s, "type.warpText", R"({"style":5,"orientation":"vertical"})");
  EXPECT_FALSE(text_of(s, id).warp->horizontal);
  for (const char* none : {"none", "NONE", "warpNone"})
    EXPECT_EQ(run(s, "type.warpText", fmt::format(R"({{"style":"{}"}})", none)),
              parse(R"({"warp":null})"));
  EXPECT_FALSE(text_of(s, id).warp.has_value());
  // The layer does not exist either, yet the error is about the style: the parameters are checked
  // before the layer is looked up.
  EXPECT_EQ(run_error(s, "type.warpText", R"({"style":"spiral","layer":999999})"),
            "invalid parameters for `type.warpText`: unknown warp style \"spiral\"");
}

TEST(TypeExtra, GlyphsBecomeCombinedOutlinesAndSubtractedCounters) {
  Session s = session_with(small_document(300, 200));
  create(s, R"({"text":"O","x":20,"y":150,"size":100})");
  const json::Value one = run(s, "type.createWorkPath", "{}");
  // The letter has an outer outline and a hole. The hole is marked to be subtracted, otherwise the
  // letter would fill in solid.
  EXPECT_EQ(one, parse(R"({"subpaths":2})"));
  const vec::Path& o = *s.active_doc()->doc->work_path;
  ASSERT_EQ(o.subpaths.size(), 2u);
  EXPECT_EQ(o.subpaths[0].op, vec::PathOp::Combine);
  EXPECT_EQ(o.subpaths[1].op, vec::PathOp::Subtract);
  EXPECT_TRUE(o.subpaths[0].closed && o.subpaths[1].closed);
  // No closing knot repeats the first one.
  for (const auto& sp : o.subpaths) EXPECT_NE(sp.knots.front().anchor, sp.knots.back().anchor);
  // The outer contour holds the counter: its box encloses the counter's.
  const auto outer = vec::Path{{o.subpaths[0]}}.control_bounds(),
             inner = vec::Path{{o.subpaths[1]}}.control_bounds();
  // Elements 0 and 2 are the left and right edges, so together these two checks show that the
  // outer box is wider on both sides.
  EXPECT_LT((*outer)[0], (*inner)[0]);
  EXPECT_GT((*outer)[2], (*inner)[2]);

  // The dot and the stem are also two outlines, but neither lies inside the other, so both are
  // combined. What counts is the nesting and not the position in the list.
  create(s, R"({"text":"i","x":20,"y":150,"size":100})");
  run(s, "type.createWorkPath", "{}");
  for (const auto& sp : s.active_doc()->doc->work_path->subpaths)
    EXPECT_EQ(sp.op, vec::PathOp::Combine);
  // The new work path replaces the old one; adding to it would give 4 subpaths.
  EXPECT_EQ(s.active_doc()->doc->work_path->subpaths.size(), 2u);
}

TEST(TypeExtra, ConvertToShapeFillsWithTheFirstRunsColour) {
  Session s = session_with(small_document(300, 200));
  const std::uint64_t id =
      create(s, R"({"text":"AB","x":20,"y":150,"size":100,"color":"#ff0000"})");
  // A shape has a single fill, so the blue of "B" cannot be kept, and the red of the first run is
  // used for the whole shape.
  run(s, "type.setStyle", R"({"range":[1,2],"color":"#0000ff"})");
  EXPECT_EQ(get(run(s, "type.convertToShape", "{}"), "layer").as_uint(), id);
  const auto& shape = std::get<vec::ShapeLayer>(layer_of(s, id).content.kind);
  const auto& fill = std::get<corvanthel_doc::Fill::Solid>(shape.fill->kind);
  EXPECT_EQ(fill.color.c[0], 1.0f);
  EXPECT_EQ(fill.color.c[2], 0.0f);
  EXPECT_FALSE(shape.cache->content_bounds().is_empty());
}

TEST(TypeExtra, MissingFonts) {
  Session s = session_with(small_document(200, 100));
  const std::uint64_t a = create(s, R"({"text":"one","y":20,"font":"Nowhere Sans"})");
  // The second letter gets the same family in another spelling, which splits the layer into three
  // runs. The list of missing fonts keeps both spellings, since it compares names exactly. Looking
  // up an installed font ignores case, so "INTER" is not reported.
  run(s, "type.setStyle", R"({"range":[1,2],"font":"nowhere sans"})");
  create(s, R"({"text":"two","y":40,"font":"INTER"})");
  const std::uint64_t c = create(s, R"({"text":"three","y":60,"font":"Elsewhere"})");
  const std::size_t steps = s.active_doc()->history.past().size();
  EXPECT_EQ(run(s, "type.resolveMissingFonts", "{}"),
            parse(R"({"missing":["Nowhere Sans","nowhere sans","Elsewhere"]})"));
  // Without a map the command just reports, and must not leave a history step behind.
  EXPECT_EQ(s.active_doc()->history.past().size(), steps);
  // The value 7 is not a font name, so that entry is skipped and the layer keeps its font. The
  // "missing" list still shows the state before the replacement.
  EXPECT_EQ(run(s, "type.resolveMissingFonts",
                R"({"map":{"Elsewhere":"JetBrains Mono","Nowhere Sans":7}})"),
            parse(R"({"missing":["Nowhere Sans","nowhere sans","Elsewhere"],"replaced":1})"));
  EXPECT_EQ(text_of(s, c).runs[0].style.font_family, "JetBrains Mono");
  EXPECT_EQ(text_of(s, a).runs[0].style.font_family, "Nowhere Sans");
  // The count is of layers, not runs: the one remaining layer has three runs with missing fonts
  // and counts once.
  EXPECT_EQ(get(run(s, "type.replaceAllMissingFonts", "{}"), "replaced"), parse("1"));
  // When all three runs have the same family their styles are equal, and they are joined into one.
  EXPECT_EQ(text_of(s, a).runs.size(), 1u);
  EXPECT_EQ(text_of(s, a).runs[0].style.font_family, "Inter");
  const std::size_t now = s.active_doc()->history.past().size();
  EXPECT_EQ(run(s, "type.replaceAllMissingFonts", "{}"), parse(R"({"missing":[],"replaced":0})"));
  EXPECT_EQ(s.active_doc()->history.past().size(), now);
}

TEST(TypeExtra, UpdateAllCountsLayersInsideGroups) {
  Document doc = small_document(200, 100);
  // The layer is built by hand and has no cache, so the check at the end proves that the command
  // rendered it. The run and paragraph lengths match the 6 bytes of the text.
  text::TextLayer t;
  t.text = "nested";
  t.runs = {{6, {}}};
  t.paragraphs = {{6, {}}};
  corvanthel_doc::LayerList children;
  children.push_back(Layer("nested", t));
  doc.layers.push_back(Layer("Group", LayerContent::group(std::move(children))));
  doc.layers.push_back(Layer("top", t));
  doc.layers.push_back(Layer("top 2", t));
  Session s = session_with(std::move(doc));
  // The text inside the group counts along with the two at the top level, 1 + 2 = 3, and the group
  // itself does not.
  EXPECT_EQ(run(s, "type.updateAllTextLayers", "{}"), parse(R"({"updated":3})"));
  for (const auto& e : s.active_doc()->doc->walk()) {
    if (const auto* x = std::get_if<text::TextLayer>(&e.layer->content.kind)) {
      EXPECT_TRUE(x->cache.has_value());
    }
  }
}

TEST(TypeExtra, PlaceholderText) {
  const struct {
    std::uint32_t height;
    float resolution;
    // The sizes fit a twentieth of the document height turned into points, with a floor of 6. A
    // height of 1000 gives 50 pixels, which is 50 pt at 72 ppi and 50 * 72 / 300 = 12 pt at 300
    // ppi. A height of 100 would give 5 and is raised to 6.
    double size;
  } cases[] = {{1000, 72, 50}, {1000, 300, 12}, {100, 72, 6}};
  for (const auto& c : cases) {
    Document doc = small_document(2000, c.height);
    doc.resolution_dpi = c.resolution;
    Session s = session_with(std::move(doc));
    const std::uint64_t id = get(run(s, "type.pasteLoremIpsum", "{}"), "layer").as_uint();
    const auto& t = text_of(s, id);
    EXPECT_EQ(t.runs[0].style.size_pt, static_cast<float>(c.size)) << c.resolution;
    const auto& box = std::get<text::TextShape::Box>(t.shape.value);
    // The box takes 80 percent of the document, 0.8 * 2000 = 1600, and is centred, which leaves
    // 200 on the left.
    EXPECT_EQ(box.width, 1600.0f);
    EXPECT_EQ(box.height, c.height * 0.8f);
    EXPECT_EQ(t.transform.m[4], 200.0);
  }
  Session s = session_with(small_document(200, 100));
  const std::uint64_t id = create(s, R"({"text":"ab","y":50})");
  // The caret counts characters while the size below counts bytes. The pasted text has 9
  // characters in 17 bytes, so the caret moves from 1 to 10 and the text grows from 2 to 19 bytes.
  // The position 99 is clamped to the end at 11 characters, and 11 + 9 = 20.
  EXPECT_EQ(run(s, "type.pasteLoremIpsum", R"({"at":1})"), parse(R"({"caret":10})"));
  EXPECT_EQ(text_of(s, id).text.size(), 19u);
  EXPECT_EQ(run(s, "type.pasteLoremIpsum", R"({"at":99})"), parse(R"({"caret":20})"));
  // With "new" set a layer is created even though a type layer is active and could take the text.
  EXPECT_NE(get(run(s, "type.pasteLoremIpsum", R"({"new":true})"), "layer").as_uint(), id);
}

TEST(TypeExtra, DefaultTypeStyles) {
  Session s = session_with(small_document(200, 100));
  const std::uint64_t id =
      create(s, R"({"text":"abc","y":50,"font":"JetBrains Mono","size":30,"align":"center"})");
  EXPECT_EQ(run_error(s, "type.loadDefaultTypeStyles", "{}"),
            "command `type.loadDefaultTypeStyles` is not available right now: no default type "
            "styles have been saved");
  // Saving reads the active layer, so it has to happen before the second layer is created and
  // becomes active.
  EXPECT_EQ(run(s, "type.saveDefaultTypeStyles", "{}"),
            parse(R"({"font":"JetBrains Mono","size":30.0})"));
  const std::uint64_t other = create(s, R"({"text":"xyz","y":90,"size":10})");
  // The new layer starts from the saved styles, and the size given in its own parameters takes
  // precedence over the saved 30.
  EXPECT_EQ(text_of(s, other).runs[0].style.font_family, "JetBrains Mono");
  // The first letter is given a different style, so the layer has two runs. Loading the defaults
  // has to overwrite the whole layer, character and paragraph styles alike, and that joins the
  // runs again.
  run(s, "type.setStyle", R"({"range":[0,1],"size":12,"underline":true})");
  run(s, "type.loadDefaultTypeStyles", "{}");
  ASSERT_EQ(text_of(s, other).runs.size(), 1u);
  EXPECT_EQ(text_of(s, other).runs[0].style, text_of(s, id).runs[0].style);
  EXPECT_EQ(text_of(s, other).paragraphs[0].style.align, text::TextAlign::Center);
}

}  // namespace
}  // namespace type_extra_cmds_test
}  // namespace corvanthel_engine
