// Warps and Bezier meshes as record JSON, and the warp parameters of the warp commands.
#include <gtest/gtest.h>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_engine/interface_support.hpp"
#include "distort/warp_cmds.hpp"
#include "records_test_util.hpp"

namespace records_warp_test {
namespace {

using namespace records_test;
namespace warp = corvanthel_geom::warp;
using corvanthel_geom::Point;
using warp::BezierMesh;
using warp::Warp;
using warp::WarpStyle;

// The points of a one-patch mesh over 0..30 in both directions: a 4 × 4 grid.
std::vector<Point> grid(std::size_t count) {
  std::vector<Point> points;
  // Points run row by row with x fastest: index 6 is column 2 of row 1, so (20, 10). `i / 4` has
  // to be an integer division, and the parentheses keep it one by evaluating it before the product
  // with 10.0. A count of 15 drops the last corner, (30, 30).
  for (std::size_t i = 0; i < count; ++i) points.push_back({10.0 * (i % 4), 10.0 * (i / 4)});
  return points;
}

// Gives the same points as `grid` in JSON text, so a mesh read from it compares equal to one built
// with `grid` of the same count. The two must change together.
std::string points_json(std::size_t count) {
  std::string s = "[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i) s += ", ";
    s += "[" + std::to_string(10 * (i % 4)) + ", " + std::to_string(10 * (i / 4)) + "]";
  }
  return s + "]";
}

TEST(RecordsWarp, AcceptedFormsAndDefaults) {
  struct Case {
    std::string text;
    Warp expected;
  };
  // The fields have fixed places in the array form: style, bend, hDistort, vDistort, vertical,
  // bounds, mesh. Style and bounds appear in each case because they have no default; the others
  // fall back to 0, false or no mesh. Reading does not judge the values: a bend of 150 stays 150
  // and a mesh of 15 points is accepted, although `warp_from_params` refuses such a mesh later.
  const Case cases[] = {
      {R"({"style": "arc", "bounds": [0, 0, 200, 100]})", {WarpStyle::Arc, 0, 0, 0, false, {0, 0, 200, 100}, {}}},
      {R"({"style": "arc", "bend": 150, "bounds": [0, 0, 200, 100], "extra": [1]})",
       {WarpStyle::Arc, 150, 0, 0, false, {0, 0, 200, 100}, {}}},
      {R"({"style": "custom", "bounds": [0, 0, 10, 10], "mesh": null})",
       {WarpStyle::Custom, 0, 0, 0, false, {0, 0, 10, 10}, {}}},
      {R"(["bulge", 30, 0, 0, true, [0, 0, 64, 64]])", {WarpStyle::Bulge, 30, 0, 0, true, {0, 0, 64, 64}, {}}},
      {R"(["bulge", 30, -5, 5, true, [0, 0, 64, 64], null])", {WarpStyle::Bulge, 30, -5, 5, true, {0, 0, 64, 64}, {}}},
      {R"({"style": {"arc": null}, "hDistort": -20, "vDistort": 12.5, "vertical": true, "bounds": [1, 2, 3, 4]})",
       {WarpStyle::Arc, 0, -20, 12.5, true, {1, 2, 3, 4}, {}}},
      {R"({"style": "custom", "bounds": [0, 0, 30, 30], "mesh": {"us": [0, 1], "vs": [0, 1], "points": )" +
           points_json(16) + "}}",
       {WarpStyle::Custom, 0, 0, 0, false, {0, 0, 30, 30}, BezierMesh{{0, 1}, {0, 1}, grid(16)}}},
      {R"({"style": "custom", "bounds": [0, 0, 30, 30], "mesh": [[0, 1], [0, 1], )" + points_json(15) + "]}",
       {WarpStyle::Custom, 0, 0, 0, false, {0, 0, 30, 30}, BezierMesh{{0, 1}, {0, 1}, grid(15)}}},
  };
  for (const Case& c : cases) {
    auto read = records::read<Warp>(J(c.text));
    ASSERT_TRUE(read) << c.text << ": " << read.error().message;
    EXPECT_EQ(*read, c.expected) << c.text;
    EXPECT_EQ(round_trip(*read), c.expected) << c.text;
  }
}

TEST(RecordsWarp, EveryStyleNameRoundTrips) {
  // The position in this list is the numeric value of the enumerator: `arc` is at index 2, so
  // `static_cast<WarpStyle>(2)` must be the arc style. A style put in the middle of the enum
  // shifts those after it and needs its name at the same place here and in `kStyles`, whose order
  // is part of the error text.
  const char* names[] = {"none", "custom", "arc",  "arcLower", "arcUpper", "arch",    "bulge",   "shellLower", "shellUpper",
                         "flag", "wave",   "fish", "rise",     "fisheye",  "inflate", "squeeze", "twist"};
  for (std::size_t i = 0; i < std::size(names); ++i) {
    const auto style = static_cast<WarpStyle>(i);
    EXPECT_EQ(records::to_json(style), json::Value(names[i]));
    EXPECT_EQ(*records::read<WarpStyle>(json::Value(names[i])), style);
  }
}

TEST(RecordsWarp, WrittenForm) {
  EXPECT_EQ(records::to_json(Warp{WarpStyle::Arc, 50, 0, 0, false, {0, 0, 200, 100}, {}}),
            J(R"({"bend": 50.0, "bounds": [0.0, 0.0, 200.0, 100.0], "hDistort": 0.0, "mesh": null, "style": "arc",
                  "vDistort": 0.0, "vertical": false})"));
  // Knots of 2 by 3 would need 4 × 7 = 28 points, yet the mesh with a single point is written as
  // it stands: the writer does not check the rules of a mesh.
  EXPECT_EQ(records::to_json(BezierMesh{{0, 1}, {0, 0.5, 1}, {{1, 2}}}),
            J(R"({"points": [[1.0, 2.0]], "us": [0.0, 1.0], "vs": [0.0, 0.5, 1.0]})"));
}

struct WarpErrorCase {
  const char* what;
  std::string (*read)(std::string_view);
  std::string text;
  const char* message;
};

constexpr const char* kStyles =
    "`none`, `custom`, `arc`, `arcLower`, `arcUpper`, `arch`, `bulge`, `shellLower`, `shellUpper`, `flag`, "
    "`wave`, `fish`, `rise`, `fisheye`, `inflate`, `squeeze`, `twist`";

TEST(RecordsWarp, ErrorTexts) {
  // Appended in place: g++ 12 misreads `std::string&& + const char*` as out of bounds.
  std::string unknown_arc = "unknown variant `Arc`, expected one of ";
  unknown_arc += kStyles;
  std::string unknown_blank = "unknown variant `arc lower`, expected one of ";
  unknown_blank += kStyles;
  // An array that is too short is reported by the index of the first absent field without a
  // default, one that is too long by its length. For a mesh of two lists that index is 2, the
  // place of `points`. The two unknown-style cases hold pointers into the strings above, which
  // therefore must stay unchanged while the table is in use.
  const WarpErrorCase cases[] = {
      {"missing style", error_of<Warp>, R"({"bend": 20, "bounds": [0, 0, 1, 1]})",
       "missing field `style`"},
      {"missing bounds", error_of<Warp>, R"({"style": "wave"})", "missing field `bounds`"},
      // The array ends before "bounds", the sixth field: the count is the index of the field.
      {"short array", error_of<Warp>, R"(["bulge", 30])",
       "invalid length 5, expected struct Warp with 7 elements"},
      {"five elements", error_of<Warp>, R"(["bulge", 30, 0, 0, true])",
       "invalid length 5, expected struct Warp with 7 elements"},
      {"long array", error_of<Warp>, R"(["bulge", 30, 0, 0, true, [0, 0, 1, 1], null, 1])",
       "invalid length 8, expected fewer elements in array"},
      {"capital style", error_of<Warp>, R"({"style": "Arc", "bounds": [0, 0, 1, 1]})",
       unknown_arc.c_str()},
      {"blank in style", error_of<Warp>, R"({"style": "arc lower", "bounds": [0, 0, 1, 1]})",
       unknown_blank.c_str()},
      {"three bounds", error_of<Warp>, R"({"style": "arc", "bounds": [0, 0, 1]})",
       "invalid length 3, expected an array of length 4"},
      {"bend as text", error_of<Warp>, R"({"style": "arc", "bend": "5", "bounds": [0, 0, 1, 1]})",
       "invalid type: string \"5\", expected f64"},
      {"vertical number", error_of<Warp>,
       R"({"style": "arc", "vertical": 1, "bounds": [0, 0, 1, 1]})",
       "invalid type: integer `1`, expected a boolean"},
      {"not a record", error_of<Warp>, "null", "invalid type: null, expected struct Warp"},
      {"mesh point object", error_of<BezierMesh>,
       R"({"us": [0, 1], "vs": [0, 1], "points": [{"x": 0, "y": 0}]})",
       "invalid type: map, expected an array of length 2"},
      {"mesh point of three", error_of<BezierMesh>,
       R"({"us": [0, 1], "vs": [0, 1], "points": [[0, 0, 0]]})",
       "invalid length 3, expected fewer elements in array"},
      {"mesh point of one", error_of<BezierMesh>,
       R"({"us": [0, 1], "vs": [0, 1], "points": [[0]]})",
       "invalid length 1, expected an array of length 2"},
      {"mesh without vs", error_of<BezierMesh>, R"({"us": [0, 1], "points": []})",
       "missing field `vs`"},
      {"mesh without points", error_of<BezierMesh>, R"({"us": [0, 1], "vs": [0, 1]})",
       "missing field `points`"},
      {"mesh short array", error_of<BezierMesh>, R"([[0, 1], [0, 1]])",
       "invalid length 2, expected struct BezierMesh with 3 elements"},
  };
  for (const WarpErrorCase& c : cases) EXPECT_EQ(c.read(c.text), c.message) << c.what;
}

// `warp_from_params` can take its warp from a whole record in `warp`, from a bare `mesh`, or from
// a `style` with an optional grid. The table fixes which input is refused and with what text; the
// reads after it check the values that come out.
TEST(WarpParams, ReadsAndChecksWarpsAndMeshes) {
  namespace cmds = corvanthel_engine::warp_cmds;
  auto message = [](const std::string& text) {
    auto r = cmds::warp_from_params("edit.transform.warp", J(text), {0, 0, 10, 10});
    return r ? std::string("<read>") : corvanthel_engine::to_string(r.error());
  };
  const std::string mesh16 = R"({"us": [0, 1], "vs": [0, 1], "points": )" + points_json(16) + "}";
  const std::string mesh15 = R"({"us": [0, 1], "vs": [0, 1], "points": )" + points_json(15) + "}";
  struct Case {
    std::string params;
    const char* message;
  };
  // The `style` parameter is matched loosely, so "Arc Lower" is accepted, but the record inside
  // `warp` takes exact names and refuses "Arc". Several bad meshes have the right number of
  // points, so that another rule must be what fails: knots [0, 0.5, 0.5, 1] by [0, 1] make 3 × 1
  // patches and need 10 × 4 = 40 points, which are given, leaving the repeated knot as the cause.
  // A single `vs` knot means no rows, and 4 × 1 = 4 points fit the formula too.
  const Case cases[] = {
      {"{}", "pass `style` (arc, flag, \u2026, custom), `mesh` or `warp`"},
      {R"({"style": "arcs"})", "unknown warp style \"arcs\""},
      {R"({"style": "Arc Lower"})", "<read>"},
      {R"({"warp": {"style": "arc", "bounds": [0, 0, 1, 1]}, "layer": 3})", "<read>"},
      {R"({"warp": {"style": "custom", "bounds": [0, 0, 30, 30], "mesh": )" + mesh16 + "}}",
       "<read>"},
      {R"({"mesh": )" + mesh16 + "}", "<read>"},
      {R"({"warp": {"style": "Arc", "bounds": [0, 0, 1, 1]}})",
       "bad `warp`: unknown variant `Arc`, expected one of `none`, `custom`, `arc`, `arcLower`, "
       "`arcUpper`, `arch`, "
       "`bulge`, `shellLower`, `shellUpper`, `flag`, `wave`, `fish`, `rise`, `fisheye`, `inflate`, "
       "`squeeze`, `twist`"},
      {R"({"warp": {"style": "custom", "bounds": [0, 0, 30, 30], "mesh": )" + mesh15 + "}}",
       "malformed warp mesh"},
      {R"({"mesh": {"us": [0, 1], "points": []}})", "bad `mesh`: missing field `vs`"},
      {R"({"mesh": )" + mesh15 + "}",
       "malformed mesh (need (3·cols+1)×(3·rows+1) points and knots 0..1)"},
      {R"({"mesh": {"us": [0.1, 1], "vs": [0, 1], "points": )" + points_json(16) + "}}",
       "malformed mesh (need (3·cols+1)×(3·rows+1) points and knots 0..1)"},
      {R"({"mesh": {"us": [0, 0.9], "vs": [0, 1], "points": )" + points_json(16) + "}}",
       "malformed mesh (need (3·cols+1)×(3·rows+1) points and knots 0..1)"},
      {R"({"mesh": {"us": [0, 0.5, 0.5, 1], "vs": [0, 1], "points": )" + points_json(40) + "}}",
       "malformed mesh (need (3·cols+1)×(3·rows+1) points and knots 0..1)"},
      {R"({"mesh": {"us": [0, 1], "vs": [1], "points": )" + points_json(4) + "}}",
       "malformed mesh (need (3·cols+1)×(3·rows+1) points and knots 0..1)"},
  };
  for (const Case& c : cases) {
    // A message that starts with `<` marks success and is compared as it is; the others are
    // refusals and get the command id in front. So no expected refusal may start with that
    // character.
    const std::string expected = *c.message == '<' ? c.message : std::string("invalid parameters for `edit.transform.warp`: ") + c.message;
    EXPECT_EQ(message(c.params), expected) << c.params;
  }
  const corvanthel_geom::warp::Bounds box{0, 0, 10, 10};
  const auto read = [&](const std::string& text) {
    auto r = cmds::warp_from_params("edit.transform.warp", J(text), box);
    EXPECT_TRUE(r) << text;
    // A failed read is reported by the line above, and the default warp lets the checks that
    // follow run on without dereferencing an error.
    return r ? *r : Warp{};
  };
  // A bare mesh is a custom warp over the box; a preset ignores a mesh.
  EXPECT_EQ(read(R"({"mesh": )" + mesh16 + "}").mesh, (BezierMesh{{0, 1}, {0, 1}, grid(16)}));
  EXPECT_EQ(read(R"({"mesh": )" + mesh16 + "}").style, WarpStyle::Custom);
  EXPECT_FALSE(read(R"({"style": "flag", "mesh": )" + mesh16 + "}").mesh);
  // A preset's bend defaults to 50 over the box, a whole record's to 0 over its own bounds.
  const Warp arc = read(R"({"style": "arc"})");
  EXPECT_EQ(arc.bend, 50.0);
  EXPECT_EQ(arc.bounds, box);
  EXPECT_EQ(read(R"({"warp": {"style": "arc", "bounds": [0, 0, 5, 5]}})").bend, 0.0);
  EXPECT_EQ(read(R"({"style": "Arc Lower"})").style, WarpStyle::ArcLower);
  // Custom without a mesh: the identity of "grid" patches over the box, 1 to 64 each way.
  const struct {
    const char* params;
    std::size_t columns, rows;
  } grids[] = {{R"({"style": "custom"})", 1, 1},
               {R"({"grid": [3, 2]})", 3, 2},
               {R"({"grid": [0, 0]})", 1, 1},
               {R"({"grid": [100, 1]})", 64, 1}};
  // Each side is held within 1 to 64, so [0, 0] becomes 1 × 1 and [100, 1] becomes 64 × 1.
  // Neighbouring patches share their border points, which gives 3n + 1 points for n patches: [3,
  // 2] has 4 and 3 knots and 10 × 7 = 70 points.
  for (const auto& g : grids) {
    const Warp w = read(g.params);
    ASSERT_TRUE(w.mesh) << g.params;
    EXPECT_EQ(w.mesh->us.size(), g.columns + 1) << g.params;
    EXPECT_EQ(w.mesh->vs.size(), g.rows + 1) << g.params;
    EXPECT_EQ(w.mesh->points.size(), (3 * g.columns + 1) * (3 * g.rows + 1)) << g.params;
  }
  // A custom record without a mesh stays without one, whereas `"style": "custom"` given directly
  // gets an identity mesh, as the loop above shows.
  EXPECT_EQ(read(R"({"warp": {"style": "custom", "bounds": [0, 0, 1, 1]}})").mesh, std::nullopt);
  // A mesh of a 2 × 1 patch grid: 7 × 4 points.
  BezierMesh two{{0, 0.5, 1}, {0, 1}, {}};
  for (int i = 0; i < 28; ++i) two.points.push_back({double(i % 7), double(i / 7)});
  EXPECT_TRUE(cmds::mesh_follows_rules(two));
  // Counts and knots still fit, so the infinite coordinate alone makes the mesh unacceptable.
  two.points[5].x = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(cmds::mesh_follows_rules(two));
}

TEST(WarpSplits, SplitRemoveAndGridOfTheWarpBeingEdited) {
  namespace cmds = corvanthel_engine::warp_cmds;
  corvanthel_engine::Session session;
  session.add_document(
      corvanthel_doc::Document::with_background(
          "Doc", 8, 8, corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8,
          corvanthel_color::Color{corvanthel_color::ColorMode::Rgb, {1, 1, 1, 0}, 1}),
      std::nullopt);
  const auto run = [&](std::string_view id, const std::string& params) {
    return session.execute(id, J(params));
  };
  // Reads the warp out of a command's result, checks that its mesh keeps the rules, and returns
  // the two knot lists. Without a mesh it has recorded a failure and returns empty lists, so the
  // caller checks the sizes before it indexes.
  const auto knots = [&](const corvanthel_engine::Result<corvanthel_base::json::Value>& r) {
    EXPECT_TRUE(r) << (r ? "" : corvanthel_engine::to_string(r.error()));
    Warp w;
    if (r) {
      EXPECT_TRUE(records::from_json(*r->find("warp"), corvanthel_base::json::Source::Tree, w));
    }
    EXPECT_TRUE(w.mesh && cmds::mesh_follows_rules(*w.mesh));
    return w.mesh ? std::pair{w.mesh->us, w.mesh->vs}
                  : std::pair<std::vector<double>, std::vector<double>>{};
  };
  const std::string identity =
      R"({"warp": {"style": "custom", "bounds": [0, 0, 90, 90], "mesh": {"us": [0, 1], "vs": [0, 1], "points": [)";
  std::string points;
  // Control points lie 30 apart over a box of 90, at the thirds of each side. Evenly spaced
  // control points make a Bezier patch map the box onto itself, so this warp changes nothing and
  // the places of the new knots are easy to foresee.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      points += fmt::format("{}[{}, {}]", points.empty() ? "" : ", ", 30 * x, 30 * y);
  const std::string custom = identity + points + "]}}}";
  // An identity custom warp: divided at the thirds, then split in the middle both ways.
  const std::vector<double> expected{0, 1.0 / 3, 0.5, 2.0 / 3, 1};
  const auto [us, vs] = knots(run("edit.transform.splitWarpCrosswise", custom));
  ASSERT_EQ(us.size(), expected.size());
  ASSERT_EQ(vs.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // A tolerance is needed because 1/3 and 2/3 have no exact binary form. The preset below yields
    // 0, 0.5 and 1, which are exact, and is compared with equality.
    EXPECT_NEAR(us[i], expected[i], 1e-12) << i;
    EXPECT_NEAR(vs[i], expected[i], 1e-12) << i;
  }
  // A preset is fitted as one patch and split at 1/2 without the thirds.
  const auto [aus, avs] =
      knots(run("edit.transform.splitWarpCrosswise",
                R"({"warp": {"style": "arc", "bend": 30, "bounds": [0, 0, 90, 90]}})"));
  EXPECT_EQ(aus, (std::vector<double>{0, 0.5, 1}));
  EXPECT_EQ(avs, (std::vector<double>{0, 0.5, 1}));
  // Removing on one patch, splitting on an existing line, and no warp at all.
  const std::string prefix = "invalid parameters for `edit.transform.removeWarpSplit`: ";
  EXPECT_EQ(corvanthel_engine::to_string(run("edit.transform.removeWarpSplit", custom).error()),
            prefix + "nothing to split or remove there");
  EXPECT_EQ(corvanthel_engine::to_string(run("edit.transform.splitWarpVertically", "{}").error()),
            "invalid parameters for `edit.transform.splitWarpVertically`: pass the warp being "
            "edited (`warp`), or select a warped smart object");
  // The grid: sizes and their refusals.
  const auto [gus, gvs] =
      knots(run("edit.transform.warpGrid",
                R"({"size": "4x4", "warp": )" + custom.substr(9, custom.size() - 10) + "}"));
  // The `substr` above drops the 9 characters `{"warp": ` at the front and the outer brace at the
  // end, which leaves the warp record itself to be placed in new parameters. A size of 4x4 makes
  // four patches each way and so five knots.
  EXPECT_EQ(gus.size(), 5u);
  EXPECT_EQ(gvs.size(), 5u);
  const struct {
    const char* size;
    const char* message;
  } sizes[] = {{"65", "grid size must be from 1 to 64"},
               {"0", "grid size must be from 1 to 64"},
               {"2.5", "grid size must be a whole number from 1 to 64"},
               {R"("6")", "grid size must be default, 3, 4 or 5"},
               {"[4]", "pass `size` as a number or \"default\", \"3\", \"4\" or \"5\""},
               {"true", "grid size must be a number or default, 3, 4 or 5"}};
  // `size` is pasted in as raw JSON, so "6" with quotes is text and 65 a number, and the two are
  // refused with different messages. `{{` and `}}` are fmt's escapes for a literal brace. The
  // preset style supplies a warp, which leaves the size as the thing to refuse.
  for (const auto& c : sizes)
    EXPECT_EQ(
        corvanthel_engine::to_string(
            run("edit.transform.warpGrid", fmt::format(R"({{"size": {}, "style": "arc"}})", c.size))
                .error()),
        std::string("invalid parameters for `edit.transform.warpGrid`: ") + c.message)
        << c.size;
  // Neither a size nor a warp is given here, and the missing size is what gets reported.
  EXPECT_EQ(
      corvanthel_engine::to_string(run("edit.transform.warpGrid", R"({"warp": null})").error()),
      "invalid parameters for `edit.transform.warpGrid`: pass `size` (1, 3, 4, 5 or \"default\")");
}

}  // namespace

// A smart object's warp in document coordinates: as stored without a placement, carried through
// a moved and scaled placement as a mesh with the box around the carried corners; none without a
// warp or for another layer.
TEST(SmartWarpDocSpace, CarriedThroughThePlacement) {
  namespace warp = corvanthel_geom::warp;
  using corvanthel_doc::LayerContent;
  warp::Warp stored;
  stored.style = warp::WarpStyle::Arc;
  stored.bend = 40;
  stored.bounds = {0, 0, 100, 50};
  LayerContent::Smart smart;
  smart.warp = stored;
  const corvanthel_doc::Layer plain("smart", LayerContent(smart));
  // Without a placement the stored warp comes back unchanged, still as an arc with its bend and
  // not as a mesh.
  EXPECT_EQ(corvanthel_engine::warp_cmds::smart_warp_doc_space(plain), stored);
  // Placed at twice the size, 10 right and 20 down.
  smart.transform = corvanthel_geom::Affine{{2, 0, 0, 2, 10, 20}};
  const corvanthel_doc::Layer placed("smart", LayerContent(smart));
  const auto carried = corvanthel_engine::warp_cmds::smart_warp_doc_space(placed);
  ASSERT_TRUE(carried);
  EXPECT_EQ(carried->style, warp::WarpStyle::Custom);
  // The placement maps x to 2x + 10 and y to 2y + 20, so the corner (0, 0) goes to (10, 20) and
  // (100, 50) to (210, 120). The last two numbers of the bounds are thus the far corner and not a
  // size.
  EXPECT_EQ(carried->bounds, (warp::Bounds{10, 20, 210, 120}));
  const warp::BezierMesh source = stored.to_mesh(1, 1);
  ASSERT_TRUE(carried->mesh);
  ASSERT_EQ(carried->mesh->points.size(), source.points.size());
  // An affine map of a Bezier surface equals mapping its control points, so each carried point can
  // be compared with the mapped point of the stored warp's own one-patch mesh.
  for (std::size_t i = 0; i < source.points.size(); ++i) {
    EXPECT_DOUBLE_EQ(carried->mesh->points[i].x, 2 * source.points[i].x + 10) << i;
    EXPECT_DOUBLE_EQ(carried->mesh->points[i].y, 2 * source.points[i].y + 20) << i;
  }
  smart.warp.reset();
  EXPECT_FALSE(corvanthel_engine::warp_cmds::smart_warp_doc_space(
      corvanthel_doc::Layer("smart", LayerContent(smart))));
  EXPECT_FALSE(corvanthel_engine::warp_cmds::smart_warp_doc_space(
      corvanthel_doc::Layer("group", LayerContent::group())));
}

}  // namespace records_warp_test
