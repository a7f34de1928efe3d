// Perspective planes: a box rendered through a pinhole camera of known focal length gives back
// that focal length, its faces' proportions and, folded at right angles, its adjacent faces'
// corners; the frontal cases have exact answers; paste keeps what lies inside the plane and
// clone copies the source at a fixed offset on the plane.
#include "corvanthel_algo/vanishing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "corvanthel_color/pixel_format.hpp"

namespace vanishing_test {
namespace {

using corvanthel_algo::Homography;
using corvanthel_geom::Point;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;
using namespace corvanthel_algo::vanishing;

const corvanthel_color::PixelFormat kVptRgba8{corvanthel_color::ColorMode::Rgb,
                                              corvanthel_color::SampleType::U8, true};

Vec3 vpt_add(Vec3 a, Vec3 b, double s = 1) { return {a.x + s * b.x, a.y + s * b.y, a.z + s * b.z}; }

// A pinhole camera at the origin looking along +Z, image y downwards.
struct VptCamera {
  double f;
  Point c;
  [[nodiscard]] Point project(Vec3 v) const { return {c.x + f * v.x / v.z, c.y + f * v.y / v.z}; }
};

// A room: a box 4 wide, 2 tall and 3 deep seen from inside, its far wall 12 units in front of
// the camera, turned 35° about the vertical and tipped 20° towards the camera, so that the far
// wall, the right wall and the floor show their inner sides and no edge pair of the far wall is
// parallel on the image. Folds at right angles off the far wall reach the camera's side of it,
// as a room's walls do.
struct VptBox {
  static constexpr double kW = 4, kH = 2, kD = 3;
  Vec3 centre{0.5, -0.3, 12};
  Vec3 ex, ey, ez;  // the box's width, height (down) and depth axes
  VptBox() {
    const double a = -35 * std::numbers::pi / 180, b = 20 * std::numbers::pi / 180;
    // The rotation about Y by a, then about X by b, applied to the unit axes.
    const auto turn = [&](Vec3 v) {
      const Vec3 y{std::cos(a) * v.x + std::sin(a) * v.z, v.y,
                   -std::sin(a) * v.x + std::cos(a) * v.z};
      return Vec3{y.x, std::cos(b) * y.y - std::sin(b) * y.z,
                  std::sin(b) * y.y + std::cos(b) * y.z};
    };
    ex = turn({1, 0, 0});
    ey = turn({0, 1, 0});
    ez = turn({0, 0, 1});
  }
  // The corner at (sx, sy, sz) ∈ {−1, 1}³ along the three axes.
  [[nodiscard]] Vec3 corner(int sx, int sy, int sz) const {
    return vpt_add(vpt_add(vpt_add(centre, ex, sx * kW / 2), ey, sy * kH / 2), ez, sz * kD / 2);
  }
  [[nodiscard]] Quad quad(const VptCamera& cam, std::array<Vec3, 4> c) const {
    return {cam.project(c[0]), cam.project(c[1]), cam.project(c[2]), cam.project(c[3])};
  }
  // The far wall, top-left first.
  [[nodiscard]] Quad back(const VptCamera& cam) const {
    return quad(cam, {corner(-1, -1, 1), corner(1, -1, 1), corner(1, 1, 1), corner(-1, 1, 1)});
  }
  // The right wall in the corner order of a plane torn off the far wall's right edge.
  [[nodiscard]] Quad right(const VptCamera& cam) const {
    return quad(cam, {corner(1, -1, 1), corner(1, -1, -1), corner(1, 1, -1), corner(1, 1, 1)});
  }
  // The floor in the corner order of a plane torn off the far wall's bottom edge.
  [[nodiscard]] Quad floor(const VptCamera& cam) const {
    return quad(cam, {corner(-1, 1, 1), corner(1, 1, 1), corner(1, 1, -1), corner(-1, 1, -1)});
  }
};

constexpr VptCamera kVptCamera{900, {600, 450}};

TEST(VanishingBox, FocalAspectsAndFoldsOfARenderedRoom) {
  const VptBox room;
  // The walls show their inner sides: each inner normal (−x, −z, −y) points towards the camera.
  const auto dot = [](Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
  ASSERT_GT(dot(room.ex, room.corner(1, 0, 0)), 0);
  ASSERT_GT(dot(room.ez, room.corner(0, 0, 1)), 0);
  ASSERT_GT(dot(room.ey, room.corner(0, 1, 0)), 0);

  const Quad back = room.back(kVptCamera);
  const auto focal = VpPlane::focal(back, kVptCamera.c);
  ASSERT_TRUE(focal);
  EXPECT_NEAR(*focal, kVptCamera.f, 0.005 * kVptCamera.f);

  Scene scene{{back}, *focal, kVptCamera.c};
  ASSERT_EQ(scene.tear_off(0, 1, 90, VptBox::kD / VptBox::kW), std::optional<std::size_t>(1));
  ASSERT_EQ(scene.tear_off(0, 2, 90, VptBox::kD / VptBox::kH), std::optional<std::size_t>(2));
  const struct {
    std::size_t plane;
    Quad want;
    double aspect;
  } faces[] = {
      {0, back, VptBox::kW / VptBox::kH},
      {1, room.right(kVptCamera), VptBox::kD / VptBox::kH},
      {2, room.floor(kVptCamera), VptBox::kW / VptBox::kD},
  };
  for (const auto& f : faces) {
    for (std::size_t k = 0; k < 4; ++k) {
      EXPECT_NEAR(scene.planes[f.plane][k].x, f.want[k].x, 1.0) << f.plane << " corner " << k;
      EXPECT_NEAR(scene.planes[f.plane][k].y, f.want[k].y, 1.0) << f.plane << " corner " << k;
    }
    const auto frame = scene.frame(f.plane);
    ASSERT_TRUE(frame);
    EXPECT_NEAR(frame->width / frame->height, f.aspect, 0.005 * f.aspect) << f.plane;
  }
  // The lifted corners lie on one plane at unit distance from the camera.
  const VpPlane lifted = VpPlane::lift(back, kVptCamera.c, *focal);
  const auto sub = [](Vec3 a, Vec3 b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; };
  const Vec3 u = sub(lifted.corners[1], lifted.corners[0]),
             v = sub(lifted.corners[3], lifted.corners[0]);
  Vec3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
  const double len = std::sqrt(dot(n, n));
  n = {n.x / len, n.y / len, n.z / len};
  for (const Vec3& x : lifted.corners) {
    EXPECT_NEAR(std::abs(dot(n, x)), 1.0, 1e-9);
    EXPECT_GT(x.z, 0);
  }
}

// A frontal 64-pixel square on a 200 × 200 canvas seen with focal length 400.
const Quad kVptSquare{{{40, 60}, {104, 60}, {104, 124}, {40, 124}}};
constexpr Point kVptCentre{100, 100};
constexpr double kVptFocal = 400;

TEST(VanishingPlanes, FrontalRectangle) {
  const Quad rect{{{10, 20}, {90, 20}, {90, 60}, {10, 60}}};
  EXPECT_FALSE(VpPlane::focal(rect, kVptCentre));
  const VpPlane p = VpPlane::lift(rect, kVptCentre, kVptFocal);
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_DOUBLE_EQ(p.corners[k].z, 1.0);
    EXPECT_DOUBLE_EQ(p.corners[k].x, (rect[k].x - kVptCentre.x) / kVptFocal);
    EXPECT_DOUBLE_EQ(p.corners[k].y, (rect[k].y - kVptCentre.y) / kVptFocal);
  }
  const Scene scene{{rect}, kVptFocal, kVptCentre};
  const auto frame = scene.frame(0);
  ASSERT_TRUE(frame);
  EXPECT_DOUBLE_EQ(frame->width, 80 / kVptFocal);
  EXPECT_DOUBLE_EQ(frame->height, 40 / kVptFocal);
  // Converging edges that no focal length makes perpendicular give nothing either.
  EXPECT_FALSE(VpPlane::focal({{{0, 0}, {100, 0}, {90, 50}, {10, 50}}}, {50, -1000}));
}

TEST(VanishingPlanes, PlaneAtPrefersTheLaterPlane) {
  const Scene scene{
      {kVptSquare, {{{80, 80}, {150, 80}, {150, 150}, {80, 150}}}}, kVptFocal, kVptCentre};
  const struct {
    Point p;
    std::optional<std::size_t> want;
  } cases[] = {
      {{50, 70}, 0}, {{90, 90}, 1}, {{140, 140}, 1}, {{10, 10}, std::nullopt}, {{104, 124}, 1}};
  for (const auto& c : cases) EXPECT_EQ(scene.plane_at(c.p), c.want) << c.p.x << "," << c.p.y;
}

TEST(VanishingPlanes, TearOffFrontalSquare) {
  // Continued straight on (180°) by one side, every edge gives the neighbouring square.
  const struct {
    std::uint32_t edge;
    Quad want;
  } straight[] = {
      {0, {{{40, -4}, {104, -4}, {104, 60}, {40, 60}}}},
      {1, {{{104, 60}, {168, 60}, {168, 124}, {104, 124}}}},
      {2, {{{40, 124}, {104, 124}, {104, 188}, {40, 188}}}},
      {3, {{{-24, 60}, {40, 60}, {40, 124}, {-24, 124}}}},
  };
  for (const auto& c : straight) {
    Scene scene{{kVptSquare}, kVptFocal, kVptCentre};
    ASSERT_EQ(scene.tear_off(0, c.edge, 180, 1), std::optional<std::size_t>(1));
    for (std::size_t k = 0; k < 4; ++k) {
      EXPECT_NEAR(scene.planes[1][k].x, c.want[k].x, 1e-9) << c.edge << " " << k;
      EXPECT_NEAR(scene.planes[1][k].y, c.want[k].y, 1e-9) << c.edge << " " << k;
    }
  }
  // Folded square on, both folds tie and the one towards the camera is taken: the far edge
  // (64 / 400 nearer at Z = 1 − 0.16) projects outwards from the centre.
  Scene scene{{kVptSquare}, kVptFocal, kVptCentre};
  ASSERT_EQ(scene.tear_off(0, 1, 90, 1), std::optional<std::size_t>(1));
  const double z = 1 - 64 / kVptFocal;
  const Point a2{kVptCentre.x + (104 - kVptCentre.x) / z, kVptCentre.y + (60 - kVptCentre.y) / z};
  const Point b2{kVptCentre.x + (104 - kVptCentre.x) / z, kVptCentre.y + (124 - kVptCentre.y) / z};
  const Quad want{{{104, 60}, a2, b2, {104, 124}}};
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_NEAR(scene.planes[1][k].x, want[k].x, 1e-9) << k;
    EXPECT_NEAR(scene.planes[1][k].y, want[k].y, 1e-9) << k;
  }
}

TEST(VanishingPlanes, TearOffBehindTheCameraChangesNothing) {
  // A floor seen from above: its near edge continued far enough towards the camera passes
  // behind it whichever way the straight fold turns.
  const Quad floor{{{80, 120}, {120, 120}, {180, 190}, {20, 190}}};
  Scene scene{{floor}, kVptFocal, kVptCentre};
  EXPECT_FALSE(scene.tear_off(0, 2, 180, 50));
  EXPECT_EQ(scene.planes.size(), 1u);
  // Not a number for the depth counts as the least depth.
  EXPECT_EQ(scene.tear_off(0, 2, 180, std::nan("")), std::optional<std::size_t>(1));
  Scene least{{floor}, kVptFocal, kVptCentre};
  ASSERT_TRUE(least.tear_off(0, 2, 180, 0.05));
  EXPECT_EQ(scene.planes[1], least.planes[1]);
}

Surface vpt_solid(Rect r, std::array<float, 4> rgba) {
  Surface s(kVptRgba8);
  s.fill_rect(r, rgba);
  return s;
}

float vpt_alpha(const Surface& s, int x, int y) {
  float px[4];
  s.read_pixel(x, y, px);
  return px[3];
}

// The pixels with a positive alpha.
Rect vpt_alpha_bounds(const Surface& s) {
  const Rect r = s.content_bounds();
  Rect out{};
  for (int y = r.y0; y < r.y1; ++y)
    for (int x = r.x0; x < r.x1; ++x)
      if (vpt_alpha(s, x, y) > 0) out = out.union_({x, y, x + 1, y + 1});
  return out;
}

TEST(VanishingPaste, FrontalSquareHalfAndOverhang) {
  const Scene scene{{kVptSquare}, kVptFocal, kVptCentre};
  const Surface source = vpt_solid({0, 0, 16, 16}, {1, 0, 0.5f, 1});
  // Width 0.5 at (0.25, 0.25): the centred square of half the side, 56..88 on both axes.
  const auto half = paste(scene, 0, source, {0, 0, 16, 16}, {0.25, 0.25}, 0.5);
  ASSERT_TRUE(half);
  for (int y = 40; y < 140; ++y)
    for (int x = 30; x < 120; ++x) {
      const bool inside = x >= 57 && x < 87 && y >= 77 && y < 107;
      const bool outside = x < 55 || x >= 89 || y < 75 || y >= 109;
      if (inside) {
        ASSERT_EQ(vpt_alpha(*half, x, y), 1.0f) << x << "," << y;
      }
      if (outside) {
        ASSERT_EQ(vpt_alpha(*half, x, y), 0.0f) << x << "," << y;
      }
    }
  float colour[4];
  half->read_pixel(70, 90, colour);
  EXPECT_EQ(colour[0], 1.0f);
  EXPECT_EQ(colour[1], 0.0f);
  // Width 1.5 overhangs the plane to the right and below: cut at the plane's edge.
  const auto over = paste(scene, 0, source, {0, 0, 16, 16}, {0.25, 0.25}, 1.5);
  ASSERT_TRUE(over);
  const Rect b = vpt_alpha_bounds(*over);
  EXPECT_EQ(b.x1, 104);
  EXPECT_EQ(b.y1, 124);
  EXPECT_EQ(vpt_alpha(*over, 103, 123), 1.0f);
  // An empty source rectangle gives nothing.
  EXPECT_FALSE(paste(scene, 0, source, {4, 4, 4, 10}, {0, 0}, 0.5));
}

TEST(VanishingPaste, SourcePastTheHorizonStaysInsideThePlane) {
  // A steeply receding floor; the source starts a little way above its near edge and reaches,
  // ten plane widths across, past the line the camera stands on, where the plane's map sends
  // points to infinity. Only the plane's own pixels can come out, and those the source covers
  // do.
  const Quad floor{{{95, 52}, {105, 52}, {190, 190}, {10, 190}}};
  const Scene scene{{floor}, kVptFocal, kVptCentre};
  const PlaneFrame frame = *scene.frame(0);
  const Homography& h = frame.homography;
  const Point at{-4, 0.9};
  const double v_end = at.y + 10 * frame.width / frame.height;
  const auto w_at = [&](double u, double v) { return h.h[6] * u + h.h[7] * v + h.h[8]; };
  ASSERT_LT(w_at(at.x, v_end) * w_at(0.5, 0.5), 0)
      << "the source's bottom corner lies past the horizon";
  const Surface source = vpt_solid({0, 0, 64, 64}, {0, 1, 0, 1});
  const auto out = paste(scene, 0, source, {0, 0, 64, 64}, at, 10);
  ASSERT_TRUE(out);
  const Rect b = vpt_alpha_bounds(*out);
  EXPECT_GE(b.x0, 9);
  EXPECT_GE(b.y0, 51);
  EXPECT_LE(b.x1, 191);
  EXPECT_LE(b.y1, 191);
  EXPECT_LE(paste_tile_count(scene, 0, {0, 0, 64, 64}, at, 10), 1u);
  for (const Point uv : {Point{0.5, 0.95}, Point{0.1, 0.92}, Point{0.9, 0.98}}) {
    const Point p = h.map(uv);
    EXPECT_EQ(vpt_alpha(*out, int(p.x), int(p.y)), 1.0f) << uv.x << "," << uv.y;
  }
  const Point above = h.map({0.5, 0.8});
  EXPECT_EQ(vpt_alpha(*out, int(above.x), int(above.y)), 0.0f);
  const auto inverse = Homography::inverse(h);
  ASSERT_TRUE(inverse);
  for (int y = b.y0; y < b.y1; ++y)
    for (int x = b.x0; x < b.x1; ++x) {
      if (vpt_alpha(*out, x, y) == 0) continue;
      const Point uv = inverse->map({x + 0.5, y + 0.5});
      ASSERT_TRUE(uv.x >= 0 && uv.x <= 1 && uv.y >= 0 && uv.y <= 1) << x << "," << y;
    }
}

// 64 × 64 pixels of repeatable colours.
Surface vpt_pattern() {
  Surface s(kVptRgba8);
  std::vector<float> v;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      v.insert(v.end(), {float((x * 37 + y * 11) % 256) / 255, float((x * 5 + y * 53) % 256) / 255,
                         float((x ^ y) % 256) / 255, 1});
  s.write_region({0, 0, 64, 64}, v);
  return s;
}

TEST(VanishingClone, FrontalPlaneCopiesAtTheOffset) {
  const Scene scene{{{{{0, 0}, {64, 0}, {64, 64}, {0, 64}}}}, 300, {32, 32}};
  const Surface original = vpt_pattern();
  const Point source{20, 30};
  const Point dab{44, 30};
  Surface target = original;
  const Point points[] = {dab};
  EXPECT_EQ(clone_stroke(scene, target, source, points, 16, 1.0, 1.0f), 1u);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const double d = std::hypot(x + 0.5 - dab.x, y + 0.5 - dab.y) / 8;
      float got[4], was[4], src[4];
      target.read_pixel(x, y, got);
      original.read_pixel(x, y, was);
      original.read_pixel(x - 24, y, src);
      for (int c = 0; c < 4; ++c) {
        if (d >= 1) {
          ASSERT_EQ(got[c], was[c]) << x << "," << y;
        }
        if (d <= 0.99) {
          ASSERT_NEAR(got[c], src[c], 0.5 / 255) << x << "," << y;
        }
      }
    }
  // A hardness of 1 or more paints as 0.99 does.
  const struct { double hardness; } hard[] = {{1.0}, {7.0}};
  Surface at99 = original;
  clone_stroke(scene, at99, source, points, 16, 0.99, 1.0f);
  for (const auto& h : hard) {
    Surface t = original;
    clone_stroke(scene, t, source, points, 16, h.hardness, 1.0f);
    EXPECT_TRUE(t == at99) << h.hardness;
  }
  // Opacity 0 changes nothing yet counts every dab that reached a pixel; a point outside every
  // plane as the stroke's start paints nothing.
  Surface none = original;
  const Point two[] = {dab, {50, 50}};
  EXPECT_EQ(clone_stroke(scene, none, source, two, 16, 0.5, 0.0f), 2u);
  EXPECT_TRUE(none == original);
  const Point off[] = {{-10, -10}, dab};
  EXPECT_EQ(clone_stroke(scene, none, source, off, 16, 0.5, 1.0f), 0u);
  EXPECT_EQ(clone_stroke(scene, none, {-5, 5}, points, 16, 0.5, 1.0f), 0u);
  EXPECT_EQ(clone_stroke(scene, none, source, {}, 16, 0.5, 1.0f), 0u);
}

TEST(VanishingClone, DabsBeyond4096PixelsAreSkipped) {
  // A floor whose far edge is a tenth of its near edge: a brush 500 pixels across at the far
  // edge spans more than 4096 pixels near the bottom.
  const Quad floor{{{450, 100}, {550, 100}, {1000, 900}, {0, 900}}};
  const Scene scene{{floor}, 1000, {500, 450}};
  Surface target(kVptRgba8);
  const Point points[] = {{500, 110}, {500, 890}, {500, 200}};
  EXPECT_EQ(clone_stroke(scene, target, {500, 150}, points, 500, 0.5, 1.0f), 2u);
}

}  // namespace
}  // namespace vanishing_test
