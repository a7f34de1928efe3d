// Filter > Render: the parameter preparation, the name lists, the flame's quality and guide, the
// target layer and the one undo step, through the dispatch.
#include <gtest/gtest.h>

#include <string>

#include "corvanthel_algo/render2.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/records/render.hpp"
#include "corvanthel_vector/path.hpp"
#include "filter/render_cmds.hpp"
#include "layer_cmd_fixture.hpp"

namespace corvanthel_engine {
namespace render_cmds_test {

using namespace testing;
namespace render2 = corvanthel_algo::render2;

// Runs `normalized` on the parsed params, with `keys` naming the entries to treat as colours, and
// returns compact JSON so a case can compare plain text. Key order in that text is not input
// order: `seed` given before `c` comes out after it.
std::string prepared(std::string_view params, std::initializer_list<std::string_view> keys) {
  const std::vector<std::string_view> list(keys);
  return json::write_compact(json::Value(render_cmds::normalized(parse(params), list)));
}

TEST(RenderCmds, ColoursAreMadeFourNumbersOrDropped) {
  // An empty `want` means the key must be gone from the result, not that it holds an empty value.
  const struct {
    const char* params;
    const char* want;
  } cases[] = {
      {R"({"c":"#ff8000"})", "[1.0,0.501960813999176,0.0,1.0]"},
      {R"({"c":"#FF8000"})", "[1.0,0.501960813999176,0.0,1.0]"},
      {R"({"c":"#gg8000"})", "[0.0,0.501960813999176,0.0,1.0]"},
      {R"({"c":"ff8000"})", ""},
      {R"({"c":"#ff800080"})", ""},
      {R"({"c":[1,0]})", ""},
      {R"({"c":[0.5,0.25,"x",0.5,9]})", "[0.5,0.25,0.0,0.5]"},
      {R"({"c":[0.5,0.4,0.3,"x"]})", "[0.5,0.4000000059604645,0.30000001192092896,1.0]"},
      {R"({"c":null})", ""},
      {R"({"c":{"r":1}})", ""},
  };
  // A hex pair is divided by 255 and kept as a float, so `80` is 128/255 and prints as
  // 0.501960813999176 once widened to double. An unreadable pair such as `gg` zeroes its own
  // channel only. In arrays a non-number becomes 0 in a colour slot but 1 in the alpha slot,
  // entries past the fourth are cut, and two entries are too few to keep.
  for (const auto& c : cases) {
    const std::string got = prepared(c.params, {"c"});
    EXPECT_EQ(got, *c.want ? std::string(R"({"c":)") + c.want + "}" : std::string("{}")) << c.params;
  }
  // The drawing keys leave; the others stay as they are.
  EXPECT_EQ(prepared(R"({"layer":3,"newLayer":true,"path":"p","seed":4,"c":"x"})", {}),
            R"({"c":"x","seed":4})");
  // A root that is not an object gives an empty object instead of an error.
  EXPECT_EQ(prepared("[1]", {"c"}), "{}");
}

TEST(RenderCmds, NamesBecomeIndices) {
  const auto trees = render2::tree_type_names();
  // Order matters as much as spelling here: a name's 1-based position is the number a request is
  // turned into, so inserting or moving an entry changes which tree a stored index draws.
  const std::vector<std::string_view> want_trees = {
      "Oak",       "Maple",         "Pine",           "Palm",         "Birch",
      "Weeping Willow", "Cherry Blossom", "Bamboo",   "Cypress",      "Baobab",
      "Ginkgo",    "Spruce",        "Bare Winter Tree", "Apple",      "Acacia",
      "Poplar",    "Elm",           "Magnolia",       "Banana",       "Bonsai",
      "Jacaranda", "Autumn Maple",  "Golden Autumn",  "Olive",        "Fir",
      "Cedar",     "Lemon",         "Wisteria",       "Young Sapling", "Dead Tree",
      "Coconut Palm", "Shrub",      "Plum Blossom",   "Cloud Pine"};
  EXPECT_EQ(std::vector<std::string_view>(trees.begin(), trees.end()), want_trees);
  const std::vector<std::string_view> want_frames = {
      "vineWithFlowers", "vineWithLeaves", "ivy",  "roses",    "daisies",  "berries",
      "bamboo",          "waves",          "zigzag", "dots",   "rope",     "scallops",
      "doubleLine",      "snowflakes",     "stars", "hearts"};
  // `kFrameNames` is numbered in the same way, so this order is pinned too.
  EXPECT_EQ(std::vector<std::string_view>(std::begin(render_cmds::kFrameNames),
                                          std::end(render_cmds::kFrameNames)),
            want_frames);
  const struct {
    const char* value;
    const char* want;
  } cases[] = {
      {R"("weeping-willow")", "6"}, {R"("WEEPING_WILLOW")", "6"}, {R"("Weeping Willow")", "6"},
      {R"("cloudpine")", "34"},      {R"("Sequoia")", "1"},        {"40", "40"},
      {"2.5", "2.5"},                {"null", "null"},
  };
  // Matching ignores case, spaces, hyphens and underscores, so every spelling of Weeping Willow
  // gives 6, its place in the list. An unknown name falls back to 1. Values that are not strings
  // pass through untouched, even 40, which is past the 34 names, and the fraction 2.5.
  for (const auto& c : cases) {
    json::Object o;
    o.insert_or_assign("t", parse(c.value));
    render_cmds::index_param(o, "t", trees);
    EXPECT_EQ(json::write_compact(*o.find("t")), c.want) << c.value;
  }
  json::Object frame;
  frame.insert_or_assign("frame", "double line");
  render_cmds::index_param(frame, "frame", render_cmds::kFrameNames);
  EXPECT_EQ(json::write_compact(*frame.find("frame")), "13");
  // The value is already the number 13 from the call above, so a second pass leaves it alone, even
  // with no names to match against.
  render_cmds::index_param(frame, "frame", {});
  EXPECT_EQ(json::write_compact(*frame.find("frame")), "13");
  json::Object none;
  none.insert_or_assign("frame", "stars");
  // With an empty list no string can match, so "stars" takes the fallback 1 and not its usual
  // place, 15.
  render_cmds::index_param(none, "frame", {});
  EXPECT_EQ(json::write_compact(*none.find("frame")), "1");
}

TEST(RenderCmds, RecordsReadWithTheirDefaults) {
  render2::TreeOptions tree;
  ASSERT_TRUE(records::from_json(parse("{}"), json::Source::Tree, tree));
  // Starts from the struct's own defaults and sets just the two colours, so the comparison also
  // proves that an empty object leaves every other compared field at its default.
  render2::TreeOptions want_tree;
  want_tree.leaves_color = {0.24f, 0.52f, 0.16f};
  want_tree.branches_color = {0.36f, 0.25f, 0.16f};
  EXPECT_EQ(tree, want_tree);
  render2::FlameOptions flame;
  ASSERT_TRUE(records::from_json(parse(R"({"color":[1,0,0,0.5],"flameType":"candleLight"})"),
                                 json::Source::Tree, flame));
  // The JSON never names this flag: giving `color` is enough to switch it on.
  EXPECT_TRUE(flame.use_custom_color);
  EXPECT_EQ(flame.color, (std::array<float, 4>{1, 0, 0, 0.5f}));
  EXPECT_EQ(flame.quality, 2u);
  EXPECT_EQ(flame.flame_type, render2::FlameType::CandleLight);
  render2::FrameOptions frame;
  ASSERT_TRUE(records::from_json(parse("{}"), json::Source::Tree, frame));
  EXPECT_EQ(frame.vine_color, (std::array<float, 4>{0.25f, 0.40f, 0.15f, 1}));
  EXPECT_EQ(frame.flower_color, (std::array<float, 4>{0.90f, 0.30f, 0.45f, 1}));
  EXPECT_EQ(frame.leaf_color, (std::array<float, 4>{0.30f, 0.60f, 0.20f, 1}));
}

// One white pixel layer covering a 48 by 40 canvas. The flame tests work out their expected guide
// points from these two sizes, so changing them here means changing those points as well.
Session canvas_session() {
  return holding(48, 40, {pixel_layer("Base", {0, 0, 48, 40}, {1, 1, 1, 1})});
}

TEST(RenderCmds, TreeDrawsOnTheActiveLayerOrANewOne) {
  Session s = canvas_session();
  const LayerId base = current(s).layers[0].id;
  const json::Value r = run_undoable(s, "filter.render.tree", R"({"baseTreeType":"weeping willow"})");
  EXPECT_EQ(label(s), "Tree…");
  // The reply carries the list's own spelling, not the lower-case text that was sent.
  EXPECT_EQ(json::write_compact(*r.find("treeType")), R"("Weeping Willow")");
  EXPECT_EQ(*r.find("layer"), json::Value(base.value));
  EXPECT_EQ(*r.find("newLayer"), json::Value(false));
  EXPECT_GT(r.find("primitives")->as_uint(), 0u);
  EXPECT_TRUE(r.find("bounds")->is_array());
  EXPECT_EQ(current(s).layers.size(), 1u);

  const struct {
    const char* params;
    const char* type;
  } names[] = {{R"({"baseTreeType":"Sequoia"})", "Oak"},
               {R"({"baseTreeType":40})", "Cloud Pine"},
               {R"({"baseTreeType":0})", "Oak"}};
  // `index_param` lets 40 and 0 through, so the bounding seen here happens after it: 40 ends on
  // the last name, Cloud Pine, and 0 on the first, Oak.
  for (const auto& c : names)
    EXPECT_EQ(run(s, "filter.render.tree", c.params).find("treeType")->as_string(), c.type);

  // "newLayer", a layer that is no pixel layer, or an unusable "layer" id: a new layer "Tree"
  // above the active one, which becomes active.
  const json::Value made = run_undoable(s, "filter.render.tree", R"({"newLayer":true,"layer":-3})");
  EXPECT_EQ(*made.find("newLayer"), json::Value(true));
  // Layers are stored bottom to top, so index 1 is directly above Base.
  ASSERT_EQ(current(s).layers.size(), 2u);
  EXPECT_EQ(current(s).layers[1].name, "Tree");
  EXPECT_EQ(s.active_doc()->active_layer(), current(s).layers[1].id);
  EXPECT_EQ(*made.find("layer"), json::Value(current(s).layers[1].id.value));
}

TEST(RenderCmds, EmptySelectionStillRecords) {
  Session s = canvas_session();
  Document d = current(s);
  corvanthel_raster::Surface mask(corvanthel_color::PixelFormat{ColorMode::Grayscale,
                                                               corvanthel_color::SampleType::U8, false});
  const float on[] = {1.0f};
  // The selected square begins at 100, beyond both canvas sides, so nothing drawn on the 48 by 40
  // canvas can fall inside it.
  mask.fill_rect({100, 100, 110, 110}, on);
  d.selection = std::move(mask);
  s.active_doc()->replace_doc(std::make_shared<const Document>(std::move(d)), std::nullopt);
  // Counted after the selection is put in place, so the check below measures the command's own
  // step alone.
  const std::size_t steps = s.active_doc()->history.past().size();
  const json::Value r = run(s, "filter.render.pictureFrame", R"({"frame":"stars","newLayer":true})");
  // Nothing was drawn, so `bounds` is null, yet the run still adds its history step and its new,
  // empty layer.
  EXPECT_TRUE(r.find("bounds")->is_null());
  EXPECT_EQ(r.find("frame")->as_string(), "stars");
  EXPECT_EQ(s.active_doc()->history.past().size(), steps + 1);
  EXPECT_EQ(label(s), "Picture Frame…");
  ASSERT_EQ(current(s).layers.size(), 2u);
  EXPECT_EQ(current(s).layers[1].name, "Picture Frame");
  EXPECT_TRUE(current(s).layers[1].content.as_raster()->content_bounds().is_empty());
}

TEST(RenderCmds, FlameQualityColourAndGuide) {
  Session s = canvas_session();
  const json::Value r = run_undoable(s, "filter.render.flame", R"({"path":"WORK","quality":7})");
  // The document has no work path, so asking for one is not an error: the flame falls back to its
  // built-in guide and reports that here.
  EXPECT_EQ(*r.find("usedPath"), json::Value(false));
  EXPECT_EQ(label(s), "Flame…");
  // The quality read is what the generator's primitive count follows: compare with the record.
  const auto count = [&](const char* params) {
    return run(s, "filter.render.flame", params).find("primitives")->as_uint();
  };
  const struct {
    const char* given;
    const char* same_as;
  } qualities[] = {{R"({"quality":7})", R"({"quality":"fine"})"},
                   {R"({"quality":-2})", R"({"quality":"draft"})"},
                   {R"({"quality":2.9})", R"({"quality":"medium"})"},
                   {R"({"quality":"Fine"})", "{}"}};
  // Numbers are held within the known range, so 7 acts as fine and -2 as draft, and 2.9 acts as
  // medium, not rounded up. Names are case-sensitive: "Fine" is unknown and gives the default.
  for (const auto& q : qualities) EXPECT_EQ(count(q.given), count(q.same_as)) << q.given;
  // The built-in arch and the candle's one point, against the generator called directly.
  std::vector<std::array<float, 2>> arch;
  // Gives 33 points in canvas pixels: x runs from 7.2 to 40.8, while y is 32 at both ends and 28.8
  // in the middle, where i is 16. As y grows downwards, the guide bulges up.
  for (int i = 0; i <= 32; ++i)
    arch.push_back({static_cast<float>((0.15 + 0.7 * i / 32.0) * 48),
                    static_cast<float>((0.80 - 0.08 * std::sin(3.141592653589793 * i / 32.0)) * 40)});
  render2::FlameOptions options;
  // The direct call does not pass through the JSON record, so the record's default quality is set
  // by hand to match "{}".
  options.quality = 2;
  const std::vector<std::vector<std::array<float, 2>>> arch_paths{arch};
  EXPECT_EQ(count("{}"), render2::flame(options, arch_paths).size());
  options.flame_type = render2::FlameType::CandleLight;
  // The point is half the canvas width and three quarters of its height: 48 / 2 = 24 and 40 * 0.75
  // = 30.
  const std::vector<std::vector<std::array<float, 2>>> candle{{{24.0f, 30.0f}}};
  EXPECT_EQ(count(R"({"flameType":"candleLight"})"), render2::flame(options, candle).size());
}

TEST(RenderCmds, FlameFollowsTheChosenPath) {
  Session s = canvas_session();
  Document d = current(s);
  using corvanthel_vector::Knot;
  corvanthel_vector::Subpath line;
  line.knots = {Knot::corner({4, 30}), Knot::corner({44, 30})};
  corvanthel_vector::Path path;
  path.subpaths = {line};
  d.work_path = path;
  corvanthel_vector::Subpath other = line;
  // This line is 20 long against the work path's 40. The checks compare primitive counts, not
  // positions, so the two guides need different lengths to be told apart.
  other.knots = {Knot::corner({4, 10}), Knot::corner({24, 10})};
  d.paths.push_back({"Edge", corvanthel_vector::Path{{other}}, {}});
  s.active_doc()->replace_doc(std::make_shared<const Document>(std::move(d)), std::nullopt);
  const auto flame = [&](const char* params) {
    const json::Value r = run(s, "filter.render.flame", params);
    return std::pair{r.find("usedPath")->as_bool(), r.find("primitives")->as_uint()};
  };
  render2::FlameOptions options;
  options.quality = 2;
  const std::vector<std::vector<std::array<float, 2>>> work{{{4, 30}, {44, 30}}};
  const std::vector<std::vector<std::array<float, 2>>> edge{{{4, 10}, {24, 10}}};
  EXPECT_EQ(flame(R"({"path":"Work"})"), (std::pair{true, render2::flame(options, work).size()}));
  // With no `path` given, an existing work path is preferred to the built-in arch.
  EXPECT_EQ(flame("{}"), (std::pair{true, render2::flame(options, work).size()}));
  EXPECT_EQ(flame(R"({"path":"Edge"})"), (std::pair{true, render2::flame(options, edge).size()}));
  // Names match exactly: another case names no path, and the built-in arch is used.
  EXPECT_FALSE(flame(R"({"path":"edge"})").first);
}

TEST(RenderCmds, BadValuesFailAndChangeNothing) {
  Session s = canvas_session();
  // Holding this pointer keeps the earlier document alive for the comparison after the loop.
  const auto before = s.active_doc()->doc;
  const struct {
    const char* id;
    const char* params;
  } cases[] = {
      {"filter.render.tree", R"({"seed":-1})"},
      {"filter.render.tree", R"({"leavesAmount":"many"})"},
      {"filter.render.flame", R"({"flameStyle":"wild"})"},
      {"filter.render.flame", R"({"quality":true})"},
      {"filter.render.pictureFrame", R"({"lines":2.5})"},
  };
  // These are refused outright, unlike the lenient values elsewhere: an unknown `flameStyle` fails
  // where an unknown `quality` name falls back, and `lines` rejects 2.5 though `quality` accepts
  // 2.9.
  for (const auto& c : cases) {
    const std::string got = run_error(s, c.id, c.params);
    EXPECT_TRUE(got.starts_with("invalid parameters: ")) << c.id << " " << c.params << ": " << got;
  }
  // Compares contents, not pointers, once all five failures have run, so a partial change left by
  // any of them would show.
  EXPECT_TRUE(*s.active_doc()->doc == *before);
  Session empty;
  EXPECT_EQ(error_text(s.execute("filter.render.tree", parse("{}"))).empty(), false);
  EXPECT_EQ(run_error(empty, "filter.render.tree", "{}"),
            "command `filter.render.tree` is not available right now: no document open");
}

}  // namespace render_cmds_test
}  // namespace corvanthel_engine
