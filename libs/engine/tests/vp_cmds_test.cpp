// Duderozez Udude through dispatch: the record and its grammar, every refusal, a room rendered
// through a pinhole camera whose walls the command measures and onto whose receding wall it
// pastes a square that stays square in space (exact geometry in the test), clone strokes on the
// layer and into a new layer, one undo step and "coalesce".
#include "distort/vp_cmds.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <numbers>

#include "corvanthel_engine/commands.hpp"
#include "layer_cmd_fixture.hpp"

namespace corvanthel_engine {
namespace vp_cmds_test {
namespace {

using namespace testing;
using corvanthel_algo::vanishing::Quad;
using corvanthel_geom::Point;

std::string vc_quad(const Quad& q) {
  return fmt::format("[[{:.17g},{:.17g}],[{:.17g},{:.17g}],[{:.17g},{:.17g}],[{:.17g},{:.17g}]]",
                     q[0].x, q[0].y, q[1].x, q[1].y, q[2].x, q[2].y, q[3].x, q[3].y);
}

// The value under `key` of an object; null when absent.
const json::Value& vc_at(const json::Value& v, std::string_view key) {
  static const json::Value none;
  const json::Value* found = v.find(key);
  return found ? *found : none;
}

Point vc_point(const json::Value& xy) {
  return {xy.as_array()[0].as_float(), xy.as_array()[1].as_float()};
}

// A 100 × 80 layer of repeatable colours, opaque.
Layer vc_pattern_layer(std::string name = "P") {
  Surface s(kRgba8);
  std::vector<float> v;
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 100; ++x)
      v.insert(v.end(), {float((x * 37 + y * 11) % 256) / 255, float((x * 5 + y * 53) % 256) / 255,
                         float((x ^ y) % 256) / 255, 1});
  s.write_region({0, 0, 100, 80}, v);
  return Layer(std::move(name), LayerContent::raster(std::move(s)));
}

// The whole canvas as one frontal plane.
constexpr const char* kVcFrontal = R"({"corners":[[0,0],[100,0],[100,80],[0,80]]})";

TEST(VpCmds, RecordAndGrammar) {
  const CommandSpec* spec = commands::find("filter.vanishingPoint");
  ASSERT_NE(spec, nullptr);
  EXPECT_EQ(spec->label, "Duderozez Udude\u2026");
  EXPECT_EQ(spec->shortcut, std::optional<std::string_view>("Cmd+Alt+V"));
  EXPECT_TRUE(spec->mutating);
  ASSERT_EQ(spec->menu.size(), 1u);
  EXPECT_EQ(spec->menu[0], "Filter");
  EXPECT_EQ(
      spec->params,
      R"({"planes":[{"corners":[[x,y]×4]} | {"from":plane,"edge":"top|right|bottom|left","angle":deg=90,"depth":1}],"focalLength":px=0,"paste":[{"plane":0,"layer":id? (else the clipboard),"at":[u,v]=[0.25,0.25],"width":0..1=0.5}],"clone":[{"source":[x,y],"points":[[x,y]],"size":px=40,"hardness":0..100=50,"opacity":0..100=100}],"newLayer":bool=false})");
}

TEST(VpCmds, Refusals) {
  const std::string bad = "invalid parameters for `filter.vanishingPoint`: ";
  const std::string frontal = kVcFrontal;
  const std::string pass =
      bad + R"(pass `planes`: [{"corners":[[x,y]×4]}, {"from":0,"edge":"top","angle":90}])";
  const std::string first = bad + "the first plane needs four `corners`";
  const std::string earlier = bad + "plane 1: `corners` or `from` (an earlier plane)";
  const struct {
    std::string params;
    std::string error;
  } cases[] = {
      {"{}", pass},
      {R"({"planes":[]})", pass},
      {R"({"planes":5})", pass},
      {"null", pass},
      {R"({"planes":[{"from":0}]})", first},
      {R"({"planes":[{"corners":[[0,0],[1,0],[1,1]]}]})", first},
      {R"({"planes":[{"corners":[[0,0],[1,0],[1,1],[0,"1"]]}]})", first},
      {R"({"planes":[)" + frontal + R"(,{"from":1}]})", earlier},
      {R"({"planes":[)" + frontal + R"(,{"from":0.0}]})", earlier},
      {R"({"planes":[)" + frontal + R"(,{"from":-1}]})", earlier},
      {R"({"planes":[)" + frontal + R"(,5]})", earlier},
      {R"({"planes":[)" + frontal + R"(,{"from":0,"edge":"Top"}]})",
       bad + "plane 1: unknown edge `Top`"},
      // A floor's near edge continued far towards the camera passes behind it.
      {R"({"planes":[{"corners":[[40,50],[60,50],[90,79],[10,79]]},{"from":0,"edge":"bottom","angle":180,"depth":50}]})",
       bad + "plane 1 would lie behind the camera"},
      {R"({"planes":[{"corners":[[0,0],[1,0],[3,0],[1,0]]}]})", bad + "a plane is degenerate"},
      {R"({"planes":[)" + frontal + R"(,)" + frontal + R"(],"paste":[{"plane":3}]})",
       bad + "paste 0: no plane 3"},
      {R"({"planes":[)" + frontal + R"(],"paste":[{}]})",
       bad + "paste 0: nothing on the clipboard (or pass `layer`)"},
      {R"({"planes":[)" + frontal + R"(],"clone":[{}]})", bad + "clone 0: `source` [x,y]"},
      {R"({"planes":[)" + frontal + R"(],"clone":[{"points":[[1,2]]}]})",
       bad + "clone 0: `source` [x,y]"},
      {R"({"planes":[)" + frontal + R"(],"clone":[{"source":[1,2]},5]})",
       bad + "clone 1: `source` [x,y]"},
  };
  for (const auto& c : cases) {
    Session s = holding(100, 80, {vc_pattern_layer()});
    EXPECT_EQ(run_error(s, "filter.vanishingPoint", c.params), c.error) << c.params;
    EXPECT_EQ(s.active_doc()->history.entries().size(), 1u) << c.params;
  }

  // Layers: a paste source that is no pixel layer, locked pixels (also through a group) and the
  // enabled rule.
  Document doc("Doc", 100, 80, ColorMode::Rgb, SampleType::U8);
  Layer locked = vc_pattern_layer("Locked");
  locked.locks.pixels = true;
  const LayerId locked_id = locked.id;
  doc.layers.push_back(std::move(locked));
  Layer moved = vc_pattern_layer("Placed");
  moved.locks.position = true;
  const LayerId moved_id = moved.id;
  doc.layers.push_back(std::move(moved));
  corvanthel_doc::LayerList children;
  children.push_back(vc_pattern_layer("Inner"));
  const LayerId inner_id = children.back().id;
  Layer group("G", LayerContent::group(std::move(children)));
  group.locks.all = true;
  const LayerId group_id = group.id;
  doc.layers.push_back(std::move(group));
  Session s;
  s.add_document(std::move(doc), std::nullopt);
  const std::string plane = R"({"planes":[)" + frontal + "]";
  s.active_doc()->select_only(moved_id);
  EXPECT_EQ(run_error(s, "filter.vanishingPoint",
                      plane + fmt::format(R"(,"paste":[{{"layer":{}}}]}})", group_id.value)),
            to_string(EngineError::no_such_layer(group_id)));
  EXPECT_EQ(run_error(s, "filter.vanishingPoint", plane + R"(,"paste":[{"layer":999999999}]})"),
            to_string(EngineError::no_such_layer(LayerId{999999999})));
  s.active_doc()->select_only(locked_id);
  EXPECT_EQ(run_error(s, "filter.vanishingPoint", plane + "}"), "layer \"Locked\" is locked");
  s.active_doc()->select_only(inner_id);
  EXPECT_EQ(run_error(s, "filter.vanishingPoint", plane + "}"), "layer \"Inner\" is locked");
  // A new layer lands beside the active one, inside the locked group.
  EXPECT_EQ(run_error(s, "filter.vanishingPoint", plane + R"(,"newLayer":true})"),
            "layer \"Duderozez Udude 1\" is locked");
  EXPECT_EQ(s.active_doc()->history.entries().size(), 1u);
  // The position lock does not matter.
  s.active_doc()->select_only(moved_id);
  run(s, "filter.vanishingPoint", plane + "}");
  EXPECT_EQ(s.active_doc()->history.entries().size(), 2u);

  s.active_doc()->select_only(group_id);
  EXPECT_EQ(vp_cmds::has_layer(s),
            std::optional<std::string>(
                "Duderozez Udude needs a pixel layer (active layer is a Group layer)"));
  EXPECT_EQ(run_error(s, "filter.vanishingPoint", plane + "}"),
            "command `filter.vanishingPoint` is not available right now: Duderozez Udude needs a "
            "pixel layer "
            "(active layer is a Group layer)");
  s.active_doc()->set_layer_selection(std::nullopt, {});
  EXPECT_EQ(vp_cmds::has_layer(s), std::optional<std::string>("no active layer"));
  Session none;
  EXPECT_EQ(vp_cmds::has_layer(none), std::optional<std::string>("no document open"));
}

TEST(VpCmds, PlanesOnlyStillRecordsOneStep) {
  Session s = holding(100, 80, {vc_pattern_layer()});
  const LayerId id = *s.active_doc()->active_layer();
  // The frontal canvas has parallel edges: no estimate, so the larger canvas side.
  const std::string frontal = kVcFrontal;
  const json::Value r =
      run_undoable(s, "filter.vanishingPoint", R"({"planes":[)" + frontal + R"(,{"from":0}]})");
  EXPECT_EQ(label(s), "Duderozez Udude");
  EXPECT_EQ(vc_at(r, "layer").as_uint(), id.value);
  EXPECT_EQ(vc_at(r, "pasted").as_uint(), 0u);
  EXPECT_EQ(vc_at(r, "dabs").as_uint(), 0u);
  EXPECT_EQ(vc_at(r, "focal").as_float(), 100.0);
  ASSERT_EQ(vc_at(r, "planes").as_array().size(), 2u);
  const json::Value& p0 = vc_at(r, "planes").as_array()[0];
  EXPECT_DOUBLE_EQ(vc_at(p0, "aspect").as_float(), 1.25);
  EXPECT_EQ(vc_point(vc_at(p0, "corners").as_array()[2]), (Point{100, 80}));
  // {"from":0} folds the top edge square on, towards the camera: it shares the top edge and
  // reaches outwards from the centre.
  const auto& torn = vc_at(vc_at(r, "planes").as_array()[1], "corners").as_array();
  EXPECT_EQ(vc_point(torn[2]), (Point{100, 0}));
  EXPECT_EQ(vc_point(torn[3]), (Point{0, 0}));
  EXPECT_LT(vc_point(torn[0]).x, 0);
  EXPECT_LT(vc_point(torn[0]).y, 0);
  EXPECT_GT(vc_point(torn[1]).x, 100);
  // Its depth is the parent's height: 80 / 100 of the focal length, so its far edge stands at
  // Z = 1 − 0.8 and the aspect is 1.25.
  EXPECT_NEAR(vc_at(vc_at(r, "planes").as_array()[1], "aspect").as_float(), 1.25, 1e-12);
  EXPECT_NEAR(vc_point(torn[0]).x, 50 - 50 / 0.2, 1e-9);
  EXPECT_NEAR(vc_point(torn[0]).y, 40 - 40 / 0.2, 1e-9);
  // "focalLength" is used above 1 only; a numeric "edge" reads as the top.
  const struct {
    const char* extra;
    double focal;
  } focals[] = {{R"(,"focalLength":1)", 100},
                {R"(,"focalLength":800)", 800},
                {R"(,"focalLength":"800")", 100}};
  for (const auto& f : focals) {
    const json::Value got =
        run(s, "filter.vanishingPoint", R"({"planes":[)" + frontal + "]" + f.extra + "}");
    EXPECT_EQ(vc_at(got, "focal").as_float(), f.focal) << f.extra;
  }
  const json::Value numeric =
      run(s, "filter.vanishingPoint", R"({"planes":[)" + frontal + R"(,{"from":0,"edge":2}]})");
  EXPECT_EQ(vc_at(numeric, "planes"), vc_at(r, "planes"));
}

// ---- a room seen through a pinhole camera ----

struct VcVec {
  double x = 0, y = 0, z = 0;
};
VcVec vc_add(VcVec a, VcVec b, double s) { return {a.x + s * b.x, a.y + s * b.y, a.z + s * b.z}; }
double vc_dot(VcVec a, VcVec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

constexpr double kVcF = 450;
constexpr Point kVcC{300, 225};

Point vc_project(VcVec v) { return {kVcC.x + kVcF * v.x / v.z, kVcC.y + kVcF * v.y / v.z}; }

// A room 4 wide, 2 tall and 3 deep seen from inside: far wall, right wall and floor, turned and
// tipped so that no edge pair of the far wall is parallel on the image.
struct VcRoom {
  static constexpr double kW = 4, kH = 2, kD = 3;
  VcVec centre{0.5, -0.3, 12}, ex, ey, ez;
  VcRoom() {
    const double a = -35 * std::numbers::pi / 180, b = 20 * std::numbers::pi / 180;
    const auto turn = [&](VcVec v) {
      const VcVec y{std::cos(a) * v.x + std::sin(a) * v.z, v.y,
                    -std::sin(a) * v.x + std::cos(a) * v.z};
      return VcVec{y.x, std::cos(b) * y.y - std::sin(b) * y.z,
                   std::sin(b) * y.y + std::cos(b) * y.z};
    };
    ex = turn({1, 0, 0});
    ey = turn({0, 1, 0});
    ez = turn({0, 0, 1});
  }
  [[nodiscard]] VcVec corner(int sx, int sy, int sz) const {
    return vc_add(vc_add(vc_add(centre, ex, sx * kW / 2), ey, sy * kH / 2), ez, sz * kD / 2);
  }
  [[nodiscard]] Quad quad(std::array<VcVec, 4> c) const {
    return {vc_project(c[0]), vc_project(c[1]), vc_project(c[2]), vc_project(c[3])};
  }
  [[nodiscard]] Quad back() const {
    return quad({corner(-1, -1, 1), corner(1, -1, 1), corner(1, 1, 1), corner(-1, 1, 1)});
  }
  [[nodiscard]] Quad right() const {
    return quad({corner(1, -1, 1), corner(1, -1, -1), corner(1, 1, -1), corner(1, 1, 1)});
  }
  [[nodiscard]] Quad floor() const {
    return quad({corner(-1, 1, 1), corner(1, 1, 1), corner(1, 1, -1), corner(-1, 1, -1)});
  }
};

bool vc_inside(const Quad& q, Point p) {
  int pos = 0, neg = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const Point a = q[k], b = q[(k + 1) % 4];
    const double c = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
    pos += c > 0;
    neg += c < 0;
  }
  return pos == 0 || neg == 0;
}

// The room's three faces painted in three greys over a dark canvas, 600 × 450.
Layer vc_room_layer(const VcRoom& room) {
  Surface s(kRgba8);
  std::vector<float> v;
  const Quad faces[] = {room.back(), room.right(), room.floor()};
  for (int y = 0; y < 450; ++y)
    for (int x = 0; x < 600; ++x) {
      float g = 0.1f;
      for (int i = 0; i < 3; ++i)
        if (vc_inside(faces[i], {x + 0.5, y + 0.5})) g = 0.4f + 0.2f * float(i);
      v.insert(v.end(), {g, g, g, 1});
    }
  s.write_region({0, 0, 600, 450}, v);
  return Layer("Room", LayerContent::raster(std::move(s)));
}

TEST(VpCmds, RoomProportionsAndASquarePastedOnARecedingWall) {
  const VcRoom room;
  Layer square = pixel_layer("Square", {500, 20, 530, 50}, {1, 0, 1, 1});
  const LayerId square_id = square.id;
  Session s = holding(600, 450, {std::move(square), vc_room_layer(room)});
  const LayerId room_id = *s.active_doc()->active_layer();
  const std::string params = fmt::format(
      R"({{"planes":[{{"corners":{}}},{{"from":0,"edge":"right","depth":{}}},{{"from":0,"edge":"bottom","angle":90,"depth":{}}}],)"
      R"("paste":[{{"plane":1,"layer":{},"at":[0.3,0.3],"width":0.4}}]}})",
      vc_quad(room.back()), VcRoom::kD / VcRoom::kW, VcRoom::kD / VcRoom::kH, square_id.value);
  const json::Value r = run_undoable(s, "filter.vanishingPoint", params);
  EXPECT_EQ(vc_at(r, "layer").as_uint(), room_id.value);
  EXPECT_EQ(vc_at(r, "pasted").as_uint(), 1u);
  EXPECT_NEAR(vc_at(r, "focal").as_float(), kVcF, 0.005 * kVcF);
  const struct {
    Quad corners;
    double aspect;
  } faces[] = {{room.back(), VcRoom::kW / VcRoom::kH},
               {room.right(), VcRoom::kD / VcRoom::kH},
               {room.floor(), VcRoom::kW / VcRoom::kD}};
  const auto& planes = vc_at(r, "planes").as_array();
  ASSERT_EQ(planes.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(vc_at(planes[i], "aspect").as_float(), faces[i].aspect, 0.005 * faces[i].aspect)
        << i;
    for (std::size_t k = 0; k < 4; ++k) {
      const Point got = vc_point(vc_at(planes[i], "corners").as_array()[k]);
      EXPECT_NEAR(got.x, faces[i].corners[k].x, 1.0) << i << " " << k;
      EXPECT_NEAR(got.y, faces[i].corners[k].y, 1.0) << i << " " << k;
    }
  }

  // Every pixel the square covers, taken back through the camera onto the right wall: there the
  // square spans 0.3 to 0.7 of the wall's depth and, being square, as much of its height from
  // 0.3 of the height down.
  const Surface& pixels = *current(s).layer(room_id)->content.as_raster();
  const VcVec a0 = room.corner(1, -1, 1);
  const VcVec toward{-room.ez.x, -room.ez.y, -room.ez.z};
  double u0 = INFINITY, u1 = -INFINITY, v0 = INFINITY, v1 = -INFINITY;
  std::size_t covered = 0;
  for (int y = 0; y < 450; ++y)
    for (int x = 0; x < 600; ++x) {
      float px[4];
      pixels.read_pixel(x, y, px);
      if (!(px[0] > 0.9f && px[1] < 0.1f && px[2] > 0.9f)) continue;
      ++covered;
      const VcVec ray{(x + 0.5 - kVcC.x) / kVcF, (y + 0.5 - kVcC.y) / kVcF, 1};
      const double t = vc_dot(a0, room.ex) / vc_dot(ray, room.ex);
      const VcVec on{ray.x * t - a0.x, ray.y * t - a0.y, ray.z * t - a0.z};
      const double u = vc_dot(on, toward), v = vc_dot(on, room.ey);
      u0 = std::min(u0, u), u1 = std::max(u1, u), v0 = std::min(v0, v), v1 = std::max(v1, v);
    }
  ASSERT_GT(covered, 500u);
  const double side = 0.4 * VcRoom::kD;
  EXPECT_NEAR(u0, 0.3 * VcRoom::kD, 0.06);
  EXPECT_NEAR(v0, 0.3 * VcRoom::kH, 0.06);
  EXPECT_NEAR(u1 - u0, side, 0.1);
  EXPECT_NEAR(v1 - v0, side, 0.1);
  EXPECT_NEAR((v1 - v0) / (u1 - u0), 1.0, 0.06);
  // Nothing lands outside the right wall.
  const Quad wall = room.right();
  for (int y = 0; y < 450; y += 3)
    for (int x = 0; x < 600; x += 3) {
      float px[4];
      pixels.read_pixel(x, y, px);
      if (px[0] > 0.9f && px[1] < 0.1f) {
        EXPECT_TRUE(vc_inside(wall, {x + 0.5, y + 0.5})) << x << "," << y;
      }
    }
}

TEST(VpCmds, PastesFromTheClipboardWithClampedWidths) {
  const std::string frontal = kVcFrontal;
  const auto pasted = [&](const std::string& paste) {
    Session s = holding(100, 80, {pixel_layer("Empty", {}, {})});
    s.clipboard = Clipboard{{3, 3, 13, 13}, Surface(kRgba8)};
    s.clipboard->surface.fill_rect({3, 3, 13, 13}, std::vector<float>{0, 0, 1, 1});
    const json::Value r = run(s, "filter.vanishingPoint",
                              R"({"planes":[)" + frontal + R"(],"paste":[)" + paste + "]}");
    EXPECT_EQ(vc_at(r, "pasted").as_uint(), 1u);
    return *current(s).layer(*s.active_doc()->active_layer())->content.as_raster();
  };
  // The default: half the plane's width from a quarter of the way in, square on the plane
  // (25..75 across, 20..70 down).
  const Surface half = pasted("{}");
  EXPECT_EQ(half.content_bounds().intersect({30, 25, 70, 55}),
            (corvanthel_geom::Rect{30, 25, 70, 55}));
  float px[4];
  half.read_pixel(50, 40, px);
  EXPECT_EQ(px[2], 1.0f);
  EXPECT_EQ(px[3], 1.0f);
  EXPECT_TRUE(pasted(R"({"width":50})") == pasted(R"({"width":10})"));
  EXPECT_TRUE(pasted(R"({"width":0})") == pasted(R"({"width":0.01})"));
  EXPECT_TRUE(pasted(R"({"at":[0.25]})") == half);
  EXPECT_TRUE(pasted(R"({"plane":"0","layer":"x","width":"big"})") == half);
}

TEST(VpCmds, PasteOntoALayerWithoutAlphaKeepsItsSurroundings) {
  // An opaque layer stored without alpha: the paste's transparent surroundings (inside its
  // content bounds, beyond the plane) leave the layer's pixels as they were.
  Surface grey(PixelFormat{ColorMode::Rgb, SampleType::U8, false});
  grey.fill_rect({0, 0, 100, 80}, std::vector<float>{0.5f, 0.5f, 0.5f});
  Session s = holding(100, 80, {Layer("Flat", LayerContent::raster(std::move(grey)))});
  s.clipboard = Clipboard{{0, 0, 10, 10}, Surface(kRgba8)};
  s.clipboard->surface.fill_rect({0, 0, 10, 10}, std::vector<float>{1, 0, 0, 1});
  run(s, "filter.vanishingPoint",
      R"({"planes":[{"corners":[[20,20],[60,20],[60,60],[20,60]]}],"paste":[{"at":[0.5,0.5],"width":1}]})");
  const Surface& out = *current(s).layer(*s.active_doc()->active_layer())->content.as_raster();
  const struct {
    int x, y;
    float r;
  } cases[] = {{45, 45, 1.0f}, {59, 59, 1.0f}, {60, 50, 0.5f},
               {50, 60, 0.5f}, {10, 10, 0.5f}, {30, 30, 0.5f}};
  for (const auto& c : cases) {
    float px[3];
    out.read_pixel(c.x, c.y, px);
    EXPECT_NEAR(px[0], c.r, 1.0 / 255) << c.x << "," << c.y;
    EXPECT_NEAR(px[1], c.r == 1.0f ? 0.0f : 0.5f, 1.0 / 255) << c.x << "," << c.y;
  }
}

TEST(VpCmds, CloneStrokesOnTheLayerAndIntoANewLayer) {
  const std::string frontal = kVcFrontal;
  const std::string stroke =
      R"("clone":[{"source":[20,40],"points":[[60,40]],"size":16,"hardness":100}])";
  // On the layer: only the dab changes, copied from 40 pixels to the left.
  Session s = holding(100, 80, {vc_pattern_layer()});
  const LayerId id = *s.active_doc()->active_layer();
  const Surface original = *current(s).layer(id)->content.as_raster();
  const json::Value r =
      run_undoable(s, "filter.vanishingPoint", R"({"planes":[)" + frontal + "]," + stroke + "}");
  EXPECT_EQ(vc_at(r, "dabs").as_uint(), 1u);
  const Surface painted = *current(s).layer(id)->content.as_raster();
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 100; ++x) {
      const double d = std::hypot(x + 0.5 - 60, y + 0.5 - 40) / 8;
      float got[4], was[4], src[4];
      painted.read_pixel(x, y, got);
      original.read_pixel(x, y, was);
      original.read_pixel(x - 40, y, src);
      for (int c = 0; c < 4; ++c) {
        if (d >= 1) {
          ASSERT_EQ(got[c], was[c]) << x << "," << y;
        }
        if (d <= 0.99) {
          ASSERT_NEAR(got[c], src[c], 0.5 / 255) << x << "," << y;
        }
      }
    }

  // Into a new layer: the stroke samples everything below it, and the layer holds only the
  // pixels the stroke changed; it becomes the active layer just above the old one.
  const std::string lower =
      R"("clone":[{"source":[20,40],"points":[[60,20]],"size":16,"hardness":100}])";
  const json::Value fresh =
      run_undoable(s, "filter.vanishingPoint",
                   R"({"planes":[)" + frontal + "]," + lower + R"(,"newLayer":true})");
  EXPECT_EQ(vc_at(fresh, "dabs").as_uint(), 1u);
  const LayerId made{vc_at(fresh, "layer").as_uint()};
  EXPECT_NE(made, id);
  EXPECT_EQ(s.active_doc()->active_layer(), std::optional<LayerId>(made));
  const Document& doc = current(s);
  ASSERT_EQ(doc.layers.size(), 2u);
  EXPECT_EQ(doc.layers[1].id, made);
  EXPECT_EQ(doc.layers[1].name, "Duderozez Udude 1");
  const Surface& layer = *doc.layers[1].content.as_raster();
  const corvanthel_geom::Rect b = layer.content_bounds();
  EXPECT_GE(b.x0, 51);
  EXPECT_LE(b.x1, 69);
  EXPECT_GE(b.y0, 11);
  EXPECT_LE(b.y1, 29);
  for (int y = 13; y < 28; ++y)
    for (int x = 53; x < 68; ++x) {
      if (std::hypot(x + 0.5 - 60, y + 0.5 - 20) / 8 > 0.99) continue;
      float got[4], src[4];
      layer.read_pixel(x, y, got);
      painted.read_pixel(x - 40, y + 20, src);
      for (int c = 0; c < 4; ++c) ASSERT_NEAR(got[c], src[c], 0.5 / 255) << x << "," << y;
    }

  // Without an active layer the new layer goes on top (reached past the enabled rule).
  s.active_doc()->set_layer_selection(std::nullopt, {});
  const CommandSpec* spec = commands::find("filter.vanishingPoint");
  RunCtx ctx;
  ctx.id = spec->id;
  const auto top = spec->run(s, parse(R"({"planes":[)" + frontal + R"(],"newLayer":true})"), ctx);
  ASSERT_TRUE(top) << to_string(top.error());
  EXPECT_EQ(current(s).layers.back().name, "Duderozez Udude 2");
  EXPECT_EQ(s.active_doc()->active_layer(), std::optional<LayerId>(current(s).layers.back().id));
  EXPECT_EQ(LayerId{vc_at((*top), "layer").as_uint()}, current(s).layers.back().id);
  // Points that are no pairs are passed over; a stroke without points adds no dabs.
  s.active_doc()->select_only(id);
  const json::Value none =
      run(s, "filter.vanishingPoint",
          R"({"planes":[)" + frontal + R"(],"clone":[{"source":[20,40],"points":[[1],"x"]}]})");
  EXPECT_EQ(vc_at(none, "dabs").as_uint(), 0u);
}

TEST(VpCmds, HostileWorkIsBoundedOrRefused) {
  const std::string frontal = kVcFrontal;
  Session s = holding(100, 80, {vc_pattern_layer()});
  // Ten thousand dabs of 2000 pixels would paint 4·10^10 pixels: refused by the command's work
  // budget before the run.
  std::string points;
  for (int i = 0; i < 10000; ++i) points += fmt::format("{}[{},{}]", i ? "," : "", 30 + i % 40, 40);
  EXPECT_EQ(
      run_error(s, "filter.vanishingPoint",
                R"({"planes":[)" + frontal +
                    R"(],"clone":[{"source":[50,40],"size":2000,"points":[)" + points + "]}]}"),
      "invalid parameters for `filter.vanishingPoint`: too much work for one request: "
      "40045071251 dab pixels (limit 45000000)");
  // A plane two million pixels across.
  s.clipboard = Clipboard{{0, 0, 8, 8}, Surface(kRgba8)};
  s.clipboard->surface.fill_rect({0, 0, 8, 8}, std::vector<float>{1, 1, 0, 1});
  EXPECT_EQ(
      run_error(
          s, "filter.vanishingPoint",
          R"({"planes":[{"corners":[[-1e6,-1e6],[1e6,-1e6],[1e6,1e6],[-1e6,1e6]]}],"paste":[{}]})"),
      "the pastes would resample more than 2147483648 pixels at once");
  EXPECT_EQ(s.active_doc()->history.entries().size(), 1u);
  // Ten thousand small dabs and a paste that reaches past the floor's horizon run.
  const json::Value r = run(
      s, "filter.vanishingPoint",
      R"({"planes":[{"corners":[[45,10],[55,10],[95,79],[5,79]]}],"paste":[{"at":[-4,0.9],"width":10}],)"
      R"("clone":[{"source":[50,60],"size":4,"points":[)" +
          points + "]}]}");
  EXPECT_EQ(vc_at(r, "pasted").as_uint(), 1u);
  EXPECT_EQ(vc_at(r, "dabs").as_uint(), 10000u);
}

TEST(VpCmds, CoalescedRunsMakeOneStep) {
  Session s = holding(100, 80, {vc_pattern_layer()});
  const std::string frontal = kVcFrontal;
  const std::string params = R"({"coalesce":"vp","planes":[)" + frontal +
                             R"(],"clone":[{"source":[20,40],"points":[[60,40]]}]})";
  run(s, "filter.vanishingPoint", params);
  run(s, "filter.vanishingPoint", params);
  EXPECT_EQ(s.active_doc()->history.entries().size(), 2u);
  EXPECT_EQ(label(s), "Duderozez Udude");
}

}  // namespace
}  // namespace vp_cmds_test
}  // namespace corvanthel_engine
