// The geometric tool records as JSON, and the parameters of the commands that read them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "distort/distort_cmds.hpp"
#include "distort/lens_cmds.hpp"
#include "records_test_util.hpp"

namespace records_geometric_test {
namespace {

using namespace records_test;
namespace wide = corvanthel_algo::wideangle;
namespace zur = corvanthel_algo::zuruvov;
using corvanthel_algo::perspective::Plane;
using corvanthel_algo::puppet::PuppetPin;

// Each text is read in one of two forms, an object keyed by camelCase names or an array filled by
// position, and compared with a record built in code. The results are dereferenced without a
// check, so every text here has to be valid.
TEST(RecordsGeometric, WideAngleFormsAndDefaults) {
  const wide::WideAngle defaults;
  EXPECT_EQ(*records::read<wide::WideAngle>(J("{}")), defaults);
  // A key the record does not declare is skipped. The command relies on this, since it reads the
  // record from its whole parameter object, which also carries `layer`.
  EXPECT_EQ(*records::read<wide::WideAngle>(J(R"({"layer": 5})")), defaults);
  EXPECT_EQ(*records::read<wide::WideAngle>(J("[]")), defaults);
  EXPECT_EQ(defaults.model, wide::WideModel::Auto);
  EXPECT_EQ(defaults.focal_length, 0.0);
  EXPECT_EQ(defaults.crop_factor, 1.0);
  EXPECT_EQ(defaults.scale, 100.0);

  // Both texts below give this record while mixing the forms at different depths. In the first the
  // second constraint is an array of two points without an orientation, which leaves it `Free`; in
  // the second the orientation of the first constraint is the single-key object `{"horizontal":
  // null}`.
  const wide::WideAngle full{wide::WideModel::FullSpherical, 24, 1.5, 120,
                             {{{0, 0}, {100, 0}, wide::Orientation::Horizontal}, {{1, 2}, {3, 4}, wide::Orientation::Free}}};
  EXPECT_EQ(*records::read<wide::WideAngle>(J(R"({"model": "fullSpherical", "focalLength": 24, "cropFactor": 1.5,
      "scale": 120, "constraints": [{"a": [0, 0], "b": [100, 0], "orientation": "horizontal"}, [[1, 2], [3, 4]]]})")),
            full);
  EXPECT_EQ(*records::read<wide::WideAngle>(J(R"(["fullSpherical", 24, 1.5, 120, [[[0, 0], [100, 0], {"horizontal": null}],
      {"a": [1, 2], "b": [3, 4], "orientation": "free"}]])")),
            full);
  EXPECT_EQ(records::read<wide::WideAngle>(J(R"({"model": "fisheye"})"))->model, wide::WideModel::Fisheye);
  EXPECT_EQ(records::read<wide::WideAngle>(J(R"({"model": "perspective"})"))->model, wide::WideModel::Perspective);
  EXPECT_EQ(records::read<wide::WideAngle>(J(R"({"constraints": [[[0, 0], [0, 9], "vertical"]]})"))->constraints[0].orientation,
            wide::Orientation::Vertical);
}

TEST(RecordsGeometric, StrokesPinsAndPlanes) {
  zur::ZuruvovStroke forward;
  // A point is a list of numbers with no fixed length, so `[10, 10]` stays at two values and is
  // not padded with a default pressure.
  forward.points = {{10, 10}, {20, 12, 0.5}};
  auto read = records::read<zur::ZuruvovStroke>(J(R"({"points": [[10, 10], [20, 12, 0.5]]})"));
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, forward);
  // The comparison above has defaults on both sides and would still pass if a default changed, so
  // the numbers are pinned here one by one.
  EXPECT_EQ(read->size, 100.0);
  EXPECT_EQ(read->density, 50.0);
  EXPECT_EQ(read->pressure, 100.0);
  EXPECT_EQ(read->rate, 80.0);
  // A missing amount stays empty and does not become zero; the written form below shows it as
  // null.
  EXPECT_FALSE(read->amount);

  auto lasso = records::read<zur::ZuruvovStroke>(J(R"({"tool": "lassoMask", "points": [[0, 0], [50, 0], [50, 50]], "amount": 1})"));
  ASSERT_TRUE(lasso);
  EXPECT_EQ(lasso->tool, zur::ZuruvovTool::LassoMask);
  EXPECT_EQ(lasso->amount, 1.0);
  // An explicit null reads the same as a missing key.
  EXPECT_FALSE(records::read<zur::ZuruvovStroke>(J(R"({"tool": "reconstructAll", "amount": null})"))->amount);
  // Array elements fill the members in order, tool first and then size. The array stops after 40,
  // so the rate keeps its default of 80.
  auto twirl = records::read<zur::ZuruvovStroke>(J(R"(["twirlCcw", 40])"));
  ASSERT_TRUE(twirl);
  EXPECT_EQ(twirl->tool, zur::ZuruvovTool::TwirlCcw);
  EXPECT_EQ(twirl->size, 40.0);
  EXPECT_EQ(twirl->rate, 80.0);
  // The written form holds all seven keys and reads back as the same stroke.
  EXPECT_EQ(json::write_compact(records::to_json(forward)),
            R"({"amount":null,"density":50.0,"points":[[10.0,10.0],[20.0,12.0,0.5]],"pressure":100.0,"rate":80.0,"size":100.0,"tool":"forwardWarp"})");
  // The text above covers an empty amount; the lasso stroke has the amount 1, so a set value is
  // checked on the way out and back too.
  EXPECT_EQ(*records::read<zur::ZuruvovStroke>(records::to_json(*lasso)), *lasso);
  // Points of any length are kept: the command checks them.
  EXPECT_EQ(records::read<zur::ZuruvovStroke>(J(R"({"points": [[1], [1, 2, 3, 4]]})"))->points.size(), 2u);
  // The order here must be that of the enumerators, because the loop casts the index: `twirlCcw`
  // at index 4 has to be the enumerator with the value 4. A new tool needs its name at the
  // matching place.
  const char* tools[] = {"forwardWarp", "reconstruct",    "smooth",    "twirlCw", "twirlCcw",
                         "pucker",      "bloat",          "pushLeft",  "freeze",  "thaw",
                         "lassoMask",   "reconstructAll", "freezeAll", "thawAll", "invertFreeze"};
  for (std::size_t i = 0; i < std::size(tools); ++i)
    EXPECT_EQ(records::read<zur::ZuruvovTool>(json::Value(tools[i])).value(), static_cast<zur::ZuruvovTool>(i)) << tools[i];

  // The members are source, destination, rotation and depth. A rotation that is not given stays
  // empty, which differs from a rotation of 0, while a missing depth becomes 0.
  EXPECT_EQ(*records::read<PuppetPin>(J(R"({"src": [10, 10], "dst": [30, 10], "depth": 2})")),
            (PuppetPin{{10, 10}, {30, 10}, std::nullopt, 2}));
  EXPECT_EQ(*records::read<PuppetPin>(J(R"([[1, 2], [3, 4], 45, -3])")), (PuppetPin{{1, 2}, {3, 4}, 45.0, -3}));
  EXPECT_EQ(*records::read<PuppetPin>(J(R"([[1, 2], [3, 4]])")), (PuppetPin{{1, 2}, {3, 4}, std::nullopt, 0}));
  // Depth is a 32-bit signed integer and both ends of its range are accepted; the error table
  // below goes past each end.
  EXPECT_EQ(records::read<PuppetPin>(J(R"({"src": [0, 0], "dst": [0, 0], "depth": 2147483647})"))->depth, 2147483647);
  // The lowest value is written as a subtraction because 2147483648 does not fit an `int`, so
  // negating that literal would give a wider type.
  EXPECT_EQ(records::read<PuppetPin>(J(R"({"src": [0, 0], "dst": [0, 0], "depth": -2147483648})"))->depth, -2147483647 - 1);

  const Plane plane{{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}}, {{{1, 1}, {9, 0}, {10, 12}, {-1, 10}}}};
  EXPECT_EQ(*records::read<Plane>(J(R"({"src": [[0, 0], [10, 0], [10, 10], [0, 10]], "dst": [[1, 1], [9, 0], [10, 12], [-1, 10]]})")),
            plane);
  EXPECT_EQ(*records::read<Plane>(J(R"([[[0, 0], [10, 0], [10, 10], [0, 10]], [[1, 1], [9, 0], [10, 12], [-1, 10]]])")), plane);
  // The expected numbers carry a decimal point because coordinates are written as floats even when
  // they are whole, as the stroke text above shows with `10.0`.
  EXPECT_EQ(records::to_json(std::vector<Plane>{plane}),
            J(R"([{"dst": [[1.0, 1.0], [9.0, 0.0], [10.0, 12.0], [-1.0, 10.0]],
                   "src": [[0.0, 0.0], [10.0, 0.0], [10.0, 10.0], [0.0, 10.0]]}])"));
  // JSON has no infinity, so the writer puts null in its place. Changing the x of the third
  // destination corner means looking at element 2 of `dst` and then at its element 0.
  Plane infinite = plane;
  infinite.dst[2].x = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(records::to_json(infinite).find("dst")->as_array()[2].as_array()[0].is_null());
  EXPECT_EQ(round_trip(std::vector<Plane>{plane, plane}), (std::vector<Plane>{plane, plane}));
}

// One row of the error table. Rows for different record types fit one array because the type is
// hidden behind a function pointer.
struct GeometricErrorCase {
  const char* what;
  // An instance of `error_of` for the record type under test; it takes the JSON text and returns
  // the error message.
  std::string (*read)(std::string_view);
  const char* text;
  // Compared as a whole, so the wording and the order of the listed variants both count.
  const char* message;
};

TEST(RecordsGeometric, ErrorTexts) {
  // Length errors come in two kinds: too short names the required length, too long only says that
  // fewer elements were expected. A constraint given as an array may leave out its orientation,
  // yet with one element the message names all 3. For depth the kind of number decides and not its
  // value, so `2.0` is refused as a floating point number, whereas 3000000000 is an integer and is
  // refused for its value.
  const GeometricErrorCase cases[] = {
      {"missing b", error_of<wide::Constraint>, R"({"a": [0, 0]})", "missing field `b`"},
      {"constraint point object", error_of<wide::Constraint>,
       R"({"a": {"x": 0, "y": 0}, "b": [1, 1]})",
       "invalid type: map, expected an array of length 2"},
      {"constraint short", error_of<wide::Constraint>, R"([[0, 0]])",
       "invalid length 1, expected struct Constraint with 3 elements"},
      {"orientation case", error_of<wide::Constraint>,
       R"({"a": [0, 0], "b": [1, 1], "orientation": "Horizontal"})",
       "unknown variant `Horizontal`, expected one of `free`, `horizontal`, `vertical`"},
      {"model case", error_of<wide::WideAngle>, R"({"model": "fullspherical"})",
       "unknown variant `fullspherical`, expected one of `auto`, `fisheye`, `perspective`, "
       "`fullSpherical`"},
      {"scale as text", error_of<wide::WideAngle>, R"({"scale": "100"})",
       "invalid type: string \"100\", expected f64"},
      {"wide long array", error_of<wide::WideAngle>, R"(["auto", 0, 1, 100, [], 1])",
       "invalid length 6, expected fewer elements in array"},
      {"constraints not a list", error_of<wide::WideAngle>, R"({"constraints": {}})",
       "invalid type: map, expected a sequence"},
      {"tool name", error_of<zur::ZuruvovStroke>, R"({"tool": "warp"})",
       "unknown variant `warp`, expected one of `forwardWarp`, `reconstruct`, `smooth`, `twirlCw`, "
       "`twirlCcw`, "
       "`pucker`, `bloat`, `pushLeft`, `freeze`, `thaw`, `lassoMask`, `reconstructAll`, "
       "`freezeAll`, `thawAll`, "
       "`invertFreeze`"},
      {"points not numbers", error_of<zur::ZuruvovStroke>, R"({"points": [[1, "2"]]})",
       "invalid type: string \"2\", expected f64"},
      {"stroke text", error_of<zur::ZuruvovStroke>, R"("forwardWarp")",
       "invalid type: string \"forwardWarp\", expected struct ZuruvovStroke"},
      {"pin missing dst", error_of<PuppetPin>, R"({"src": [10, 10]})", "missing field `dst`"},
      {"pin dst object", error_of<PuppetPin>, R"({"src": [10, 10], "dst": {"x": 30, "y": 10}})",
       "invalid type: map, expected an array of length 2"},
      {"pin depth fraction", error_of<PuppetPin>, R"({"src": [0, 0], "dst": [0, 0], "depth": 1.5})",
       "invalid type: floating point `1.5`, expected i32"},
      {"pin depth whole fraction", error_of<PuppetPin>,
       R"({"src": [0, 0], "dst": [0, 0], "depth": 2.0})",
       "invalid type: floating point `2.0`, expected i32"},
      {"pin depth too large", error_of<PuppetPin>,
       R"({"src": [0, 0], "dst": [0, 0], "depth": 3000000000})",
       "invalid value: integer `3000000000`, expected i32"},
      {"pin depth too small", error_of<PuppetPin>,
       R"({"src": [0, 0], "dst": [0, 0], "depth": -2147483649})",
       "invalid value: integer `-2147483649`, expected i32"},
      {"pin position of three", error_of<PuppetPin>, R"([[0, 0, 0], [0, 0]])",
       "invalid length 3, expected fewer elements in array"},
      {"plane of three corners", error_of<Plane>,
       R"({"src": [[0, 0], [1, 0], [1, 1]], "dst": [[0, 0], [1, 0], [1, 1], [0, 1]]})",
       "invalid length 3, expected an array of length 4"},
      {"plane of five corners", error_of<Plane>,
       R"({"src": [[0, 0], [1, 0], [1, 1], [0, 1], [0, 0]], "dst": [[0, 0], [1, 0], [1, 1], [0, 1]]})",
       "invalid length 5, expected fewer elements in array"},
      {"plane missing dst", error_of<Plane>, R"({"src": [[0, 0], [1, 0], [1, 1], [0, 1]]})",
       "missing field `dst`"},
  };
  // The checks do not stop at the first mismatch, so one run reports each wrong row under its
  // label.
  for (const GeometricErrorCase& c : cases) EXPECT_EQ(c.read(c.text), c.message) << c.what;
}

// The value of `text` with every 1e300 replaced by an infinity of its sign: JSON text cannot hold
// infinities, but parameter trees built in code can.
json::Value with_infinities(const char* text) {
  json::Value v = J(text);
  // The tree is walked with a stack of pointers into `v`. They stay valid because the walk only
  // overwrites numbers and never adds or removes an element or a member.
  std::vector<json::Value*> stack{&v};
  while (!stack.empty()) {
    json::Value* x = stack.back();
    stack.pop_back();
    // The exact comparison works because the text and the literal give the same double. Taking the
    // sign from the old value turns -1e300 into minus infinity, and other numbers are left as they
    // are.
    if (x->kind() == json::Kind::Float && std::abs(x->as_float()) == 1e300)
      *x = json::Value(std::copysign(std::numeric_limits<double>::infinity(), x->as_float()));
    else if (x->is_array())
      for (json::Value& e : x->as_array()) stack.push_back(&e);
    else if (x->is_object())
      for (auto& member : x->as_object()) stack.push_back(&member.second);
  }
  return v;
}

// The message of an invalid-parameters error; anything else is a failure.
std::string invalid_params_message(const corvanthel_engine::EngineError& e) {
  using corvanthel_engine::EngineError;
  // The kind is tested first because `std::get` throws on another alternative. The full text of
  // the other error is returned so that the failed comparison shows it.
  if (!e.is<EngineError::InvalidParams>()) return "not an invalid-parameters error: " + corvanthel_engine::to_string(e);
  return std::get<EngineError::InvalidParams>(e.value).message;
}

// The records accept infinities, point lists of any length and any brush size. These cases pin
// down which of those values the commands then refuse or clamp, and how they wrap a reader error
// in a hint.
TEST(GeometricParams, CommandsCheckWhatTheRecordsKeep) {
  namespace distort = corvanthel_engine::distort_cmds;
  namespace lens = corvanthel_engine::lens_cmds;
  // Having no captures, this lambda converts to the plain function pointer in `Case`. Success
  // becomes the text `<read>`, so accepted and refused parameters share one table.
  auto strokes = [](const char* text) {
    auto r = distort::zuruvov_params("filter.zuruvov", with_infinities(text), corvanthel_geom::Rect{0, 0, 64, 64});
    return r ? std::string("<read>") : invalid_params_message(r.error());
  };
  auto pins = [](const char* text) {
    auto r = distort::puppet_params("edit.puppetWarp", with_infinities(text));
    return r ? std::string("<read>") : invalid_params_message(r.error());
  };
  auto planes = [](const char* text) {
    auto r = distort::perspective_params("edit.perspectiveWarp", with_infinities(text));
    return r ? std::string("<read>") : invalid_params_message(r.error());
  };
  // Here the record is the parameter object itself and not a list under one key, which is why its
  // reader errors begin with "bad params" and a `layer` beside the constraints does no harm.
  auto wide_angle = [](const char* text) {
    auto r = lens::wide_params("filter.adaptiveWideAngle", with_infinities(text));
    return r ? std::string("<read>") : invalid_params_message(r.error());
  };
  struct Case {
    std::string (*run)(const char*);
    // Also printed as the label when the row fails.
    const char* params;
    const char* message;
  };
  // The brush range includes its upper end: 15000 is read and 15001 refused. A missing key and
  // parameters that are not an object get the same hint for planes. Two source quads are
  // degenerate in different ways: four corners on one line enclose no area, and (0,0), (10,10),
  // (10,0), (0,10) gives a quad whose sides cross.
  const Case cases[] = {
      {strokes, R"({"strokes": [{"points": [[1, 2]]}, ["bloat", 15000, 0, 0, 0, [[1, 2, 0.5]]]]})", "<read>"},
      {strokes, R"({"strokes": [{"tool": "warp"}]})",
       "bad `strokes`: unknown variant `warp`, expected one of `forwardWarp`, `reconstruct`, `smooth`, `twirlCw`, "
       "`twirlCcw`, `pucker`, `bloat`, `pushLeft`, `freeze`, `thaw`, `lassoMask`, `reconstructAll`, `freezeAll`, "
       "`thawAll`, `invertFreeze`"},
      {strokes, R"({"strokes": [{"size": 0.5}]})", "brush size 0.5 out of range 1..15000"},
      {strokes, R"({"strokes": [{"size": 1e300}]})", "brush size inf out of range 1..15000"},
      {strokes, R"({"strokes": [{"size": 15001}]})", "brush size 15001 out of range 1..15000"},
      {strokes, R"({"strokes": [{"points": [[1, 2], [1]]}]})", "stroke points are [x, y] or [x, y, pressure]"},
      {strokes, R"({"strokes": [{"points": [[1, 2, 3, 4]]}]})", "stroke points are [x, y] or [x, y, pressure]"},
      {pins, R"({"pins": [{"src": [10, 10], "dst": [30, 10], "rotate": 15}]})", "<read>"},
      {pins, R"({"pins": [{"src": [10, 10], "dst": {"x": 30, "y": 10}}]})",
       "bad `pins` (each {\"src\":[x,y],\"dst\":[x,y],\"rotate\":deg?,\"depth\":n?}): invalid type: map, expected an "
       "array of length 2"},
      {pins, R"({"pins": [{"src": [10, 1e300], "dst": [30, 10]}]})", "pin coordinates must be finite"},
      {pins, R"({"pins": [{"src": [10, 10], "dst": [30, 10], "rotate": -1e300}]})", "pin coordinates must be finite"},
      {planes, R"({"planes": [{"src": [[0, 0], [10, 0], [10, 10], [0, 10]], "dst": [[1, 1], [9, 0], [10, 12], [-1, 10]]}]})",
       "<read>"},
      {planes, R"({"planes": []})", "`planes` is empty"},
      {planes, R"({})", "pass `planes`: [{\"src\":[[x,y]×4],\"dst\":[[x,y]×4]}]"},
      {planes, R"([1])", "pass `planes`: [{\"src\":[[x,y]×4],\"dst\":[[x,y]×4]}]"},
      {planes, R"({"planes": [{"src": [[0, 0], [10, 0], [10, 10]], "dst": [[0, 0], [10, 0], [10, 10], [0, 10]]}]})",
       "bad `planes` (each {\"src\":[4×[x,y]],\"dst\":[4×[x,y]]}): invalid length 3, expected an array of length 4"},
      {planes, R"({"planes": [{"src": [[0, 0], [10, 0], [10, 10], [0, 1e300]], "dst": [[0, 0], [10, 0], [10, 10], [0, 10]]}]})",
       "plane corners must be finite"},
      {planes, R"({"planes": [{"src": [[0, 0], [10, 0], [20, 0], [30, 0]], "dst": [[0, 0], [10, 0], [10, 10], [0, 10]]}]})",
       "a plane is degenerate (its corners must form a quad)"},
      {planes, R"({"planes": [{"src": [[0, 0], [10, 10], [10, 0], [0, 10]], "dst": [[0, 0], [10, 0], [10, 10], [0, 10]]}]})",
       "a plane is degenerate (its corners must form a quad)"},
      {wide_angle, R"({"layer": 4, "constraints": [{"a": [0, 0], "b": [5, 5]}]})", "<read>"},
      {wide_angle, R"({"constraints": [{"a": [0, 0]}]})",
       "bad params: missing field `b` (constraints: [{\"a\":[x,y],\"b\":[x,y],\"orientation\":\"free|horizontal|vertical\"}])"},
      {wide_angle, R"({"constraints": [{"a": [0, 0], "b": [1e300, 0]}]})", "constraint points must be finite"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.run(c.params), c.message) << c.params;

  // The table compares the bare message; `to_string` puts the command's name in front of it.
  EXPECT_EQ(corvanthel_engine::to_string(distort::perspective_params("edit.perspectiveWarp", J(R"({"planes": []})")).error()),
            "invalid parameters for `edit.perspectiveWarp`: `planes` is empty");
  // Unlike the brush size, these two values are clamped and not refused: 400 comes down to 150 and
  // 0.01 goes up to 0.1.
  auto clamped = lens::wide_params("filter.adaptiveWideAngle", J(R"({"scale": 400, "cropFactor": 0.01})"));
  ASSERT_TRUE(clamped);
  EXPECT_EQ(clamped->scale, 150.0);
  EXPECT_EQ(clamped->crop_factor, 0.1);
  // Values inside the ranges pass through unchanged, so the clamp does not round or reset them.
  auto kept = lens::wide_params("filter.adaptiveWideAngle", J(R"({"scale": 75, "cropFactor": 2})"));
  EXPECT_EQ(kept->scale, 75.0);
  EXPECT_EQ(kept->crop_factor, 2.0);
  // The destination corners run round the square in the opposite direction to the source corners.
  // That mirrors the plane but still forms a quad, so it is accepted.
  auto result = distort::perspective_params(
      "edit.perspectiveWarp",
      J(R"({"planes": [[[[0, 0], [10, 0], [10, 10], [0, 10]], [[0, 0], [0, 10], [10, 10], [10, 0]]]]})"));
  ASSERT_TRUE(result) << corvanthel_engine::to_string(result.error());
  EXPECT_EQ(distort::planes_result(*result).as_array().size(), 1u);
}

}  // namespace
}  // namespace records_geometric_test
