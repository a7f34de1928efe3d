/*
 * Exercises the panorama steps one by one and then as a chain, on images whose true geometry and
 * exposure are known in advance. The registration tests build cameras, render each one's view of
 * the synthetic scene, run detection, matching and alignment on the pixels, and then measure in
 * pixels how far the result strays from the cameras. The exposure, seam and blending tests skip
 * registration and build their images, masks and seams directly on a canvas. Inputs come from
 * fixed formulas and seeds, so a failure repeats. The only state shared between tests is one set
 * of six planar views, rendered on first use and read-only afterwards.
 */
#include "corvanthel_algo/panorama.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "corvanthel_test/peak_memory.hpp"
#include "corvanthel_test/sanitizer.hpp"
#include "panorama_scene.hpp"
#include "thread_counts.hpp"

namespace corvanthel_algo::panorama {
namespace panorama_test {
namespace {

using test_support::render_view;

// ---- Placements ----

Placement placement(Projection proj, double k1, Homography m) {
  // The centre is the middle of a 320 × 240 photograph. A placement subtracts it before applying
  // the matrix, so a matrix that only moves by (160, 120) cancels it: x = 17 becomes −143, then 17
  // again.
  Placement p;
  p.focal = 300.0;
  p.center = {160.0, 120.0};
  p.k1 = k1;
  p.matrix = m;
  p.projection = proj;
  return p;
}

TEST(PanoramaPlacement, ForwardThenInverseReturnsThePoint) {
  // The last row is tiny, so the homogeneous weight stays near 1 over the whole photograph and no
  // grid point below comes near the refusal limit of the inverse.
  const Homography m{{0.98, 0.05, 410.0, -0.03, 1.01, 95.0, 1e-5, -2e-5, 1.0}};
  for (Projection proj : {Projection::Planar, Projection::Cylindrical, Projection::Spherical})
    for (double k1 : {0.0, 0.04, -0.04}) {
      const Placement p = placement(proj, k1, m);
      // The 9 × 7 grid takes in the corners, where lens distortion is strongest, and the exact
      // centre (160, 120), where the radius is zero.
      for (double y = 0; y <= 240; y += 40)
        for (double x = 0; x <= 320; x += 40) {
          const Point q = p.forward(x, y);
          const auto back = p.inverse(q.x, q.y);
          ASSERT_TRUE(back.has_value()) << int(proj) << " " << k1 << " " << x << "," << y;
          EXPECT_NEAR(back->x, x, 1e-6);
          EXPECT_NEAR(back->y, y, 1e-6);
        }
    }
  // The reference placement maps every pixel onto itself.
  const Placement ref =
      placement(Projection::Planar, 0.0, Homography{{1, 0, 160, 0, 1, 120, 0, 0, 1}});
  // Exact equality is fair here: the steps only add and subtract small whole numbers, which
  // doubles hold without rounding.
  EXPECT_EQ(ref.forward(17, 33), (Point{17, 33}));
  EXPECT_EQ(ref.inverse(17, 33), (Point{17, 33}));
}

TEST(PanoramaPlacement, RefusalLimits) {
  Placement cyl = placement(Projection::Cylindrical, 0.0, Homography{});
  // On a curved surface a coordinate is focal times angle, so 1.55 · 300 = 465 stands for 1.55
  // radians. The limit lies just short of π/2 ≈ 1.571, where the tangent that leads back to the
  // flat photograph grows without bound. The cylinder is tested on its horizontal angle, the
  // sphere on its vertical one and with a negative sign.
  EXPECT_FALSE(cyl.unproject(1.55 * 300.0, 0.0).has_value());
  EXPECT_TRUE(cyl.unproject(1.5499 * 300.0, 0.0).has_value());
  Placement sph = placement(Projection::Spherical, 0.0, Homography{});
  EXPECT_FALSE(sph.unproject(0.0, -1.55 * 300.0).has_value());
  EXPECT_TRUE(sph.unproject(0.0, -1.5499 * 300.0).has_value());
  // Homogeneous weight at or below 1e-12 under the inverse matrix: refused.
  Placement horizon =
      placement(Projection::Planar, 0.0, Homography{{1, 0, 0, 0, 1, 0, 0.01, 0, 1}});
  // The inverse's third row is (−0.01, 0, 1): weight 1 − 0.01·X.
  EXPECT_FALSE(horizon.inverse(100.0, 0.0).has_value());
  // At X = 150 the weight is 1 − 1.5 = −0.5, a point beyond the horizon. Dividing by it would give
  // a finite but mirrored position, so a test for zero alone would not do. At X = 99 the weight is
  // 0.01 and the point is accepted.
  EXPECT_FALSE(horizon.inverse(150.0, 0.0).has_value());
  EXPECT_TRUE(horizon.inverse(99.0, 0.0).has_value());
  // A singular matrix refuses everything.
  EXPECT_FALSE(placement(Projection::Planar, 0.0, Homography{{1, 2, 0, 2, 4, 0, 0, 0, 1}})
                   .inverse(1, 1)
                   .has_value());
}

TEST(PanoramaPlacement, ScaledCommutesWithForward) {
  const Homography m{{0.98, 0.05, 410.0, -0.03, 1.01, 95.0, 1e-5, -2e-5, 1.0}};
  for (Projection proj : {Projection::Planar, Projection::Cylindrical, Projection::Spherical}) {
    const Placement p = placement(proj, 0.03, m);
    EXPECT_EQ(p.scaled(1.0), p);
    // Scaling by 3 describes the same photograph at three times the resolution on a canvas three
    // times as large, so pixel (3x, 3y) must land on three times the old position.
    const Placement s = p.scaled(3.0);
    for (double y = 0; y <= 240; y += 60)
      for (double x = 0; x <= 320; x += 80) {
        const Point a = p.forward(x, y), b = s.forward(3 * x, 3 * y);
        // The tolerance grows with the coordinate, because rounding errors do too; the added
        // constant covers coordinates near zero.
        EXPECT_NEAR(b.x, 3 * a.x, 1e-8 * std::abs(a.x) + 1e-8);
        EXPECT_NEAR(b.y, 3 * a.y, 1e-8 * std::abs(a.y) + 1e-8);
      }
  }
  // Bounds are measured at the outer edges of the photograph, so the reference placement of a 320
  // × 240 image spans 0 to 320 and 0 to 240.
  const Bounds b = placement(Projection::Planar, 0.0, Homography{{1, 0, 160, 0, 1, 120, 0, 0, 1}})
                       .bounds(320, 240);
  EXPECT_EQ(b, (Bounds{0, 0, 320, 240}));
}

TEST(PanoramaLayout, KeywordsAndRetainedCounts) {
  EXPECT_EQ(parse_layout("spherical"), Layout::Spherical);
  EXPECT_EQ(parse_layout("auto"), Layout::Auto);
  EXPECT_FALSE(parse_layout("Spherical").has_value());
  EXPECT_FALSE(parse_layout(" spherical").has_value());
  // The round trip also ties the order of the names to the numeric order of the enumerators:
  // inserting a layout in only one of the two breaks it.
  for (std::size_t i = 0; i < kLayoutNames.size(); ++i)
    EXPECT_EQ(parse_layout(name(static_cast<Layout>(i))), static_cast<Layout>(i));
  // The counts agree with keeping every s-th inlier, where s is inliers / 80 rounded up. 81 gives
  // s = 2 and 41 kept, 160 still gives s = 2 and 80 kept, 161 gives s = 3 and 54 kept. The number
  // kept therefore drops sharply just past each multiple of 80.
  const std::pair<std::size_t, std::size_t> counts[] = {
      {80, 80}, {81, 41}, {160, 80}, {161, 54}, {1, 1}};
  for (const auto& [inliers, kept] : counts) EXPECT_EQ(retained_count(inliers), kept) << inliers;
}

TEST(PanoramaMotion, RansacRejectsOutliersAndIsSeeded) {
  const Homography truth{{0.95, -0.1, 20, 0.08, 1.02, -12, 2e-4, -1e-4, 1}};
  std::vector<Point> src, dst;
  // 37 shares no factor with 200, nor 53 with 150, so the 60 points have distinct x and distinct y
  // values and no sample contains the same point twice.
  for (int i = 0; i < 60; ++i) {
    const Point p{static_cast<double>((i * 37) % 200), static_cast<double>((i * 53) % 150)};
    src.push_back(p);
    Point q = truth.map(p);
    // The shift grows with i, so no two wrong matches agree on one displacement and they cannot
    // form a rival motion. The smallest, at i = 3, is already 43 pixels across, far beyond the 1.5
    // pixel limit.
    if (i % 4 == 3) q = {q.x + 40 + i, q.y - 25};  // a quarter are wrong matches
    dst.push_back(q);
  }
  const auto r = ransac_motion(MotionModel::Projective, src, dst, 300, 7, 1.5);
  ASSERT_TRUE(r.has_value());
  // Indices 3, 7, …, 59 are wrong, 15 of the 60, which leaves 45.
  EXPECT_EQ(r->inliers.size(), 45u);
  for (std::size_t k : r->inliers) EXPECT_NE(k % 4, 3u);
  // The nine entries can be compared directly only because the fit is scaled like the truth, with
  // a last entry of 1; a homography is otherwise fixed only up to a factor.
  for (std::size_t k = 0; k < 9; ++k) EXPECT_NEAR(r->motion.h[k], truth.h[k], 1e-9);
  EXPECT_EQ(ransac_motion(MotionModel::Projective, src, dst, 300, 7, 1.5)->motion, r->motion);
  // The samples' fits are counted side by side in blocks: counts within one block, at its end,
  // just past it and across several give the fit of one loop, on one thread and on eight.
  for (const std::uint64_t runs : {1u, 255u, 256u, 257u, 700u}) {
    const auto [one, eight] = test_support::on_one_and_eight(
        [&] { return ransac_motion(MotionModel::Projective, src, dst, runs, 11, 1.5); });
    ASSERT_EQ(one.has_value(), eight.has_value()) << runs;
    // With few runs the drawn samples may each hold a wrong match: four correct ones come up in
    // only about a third of draws. No result is then acceptable, provided both thread counts agree
    // on it.
    if (!one) continue;
    EXPECT_EQ(one->motion, eight->motion) << runs;
    EXPECT_EQ(one->inliers, eight->inliers) << runs;
  }
  // Exactly the minimal sample: nothing drawn, even with 0 iterations.
  const auto rigid = ransac_motion(MotionModel::Rigid, std::span(src).first(2),
                                   std::span(dst).first(2), 0, 1, 1e9);
  ASSERT_TRUE(rigid.has_value());
  // The two points lie about 64.6 apart before the projective motion and 64.2 after it, so no
  // rotation with a shift fits them exactly. The huge limit of 1e9 makes both count as inliers all
  // the same.
  EXPECT_EQ(rigid->inliers, (std::vector<std::size_t>{0, 1}));
  EXPECT_FALSE(
      ransac_motion(MotionModel::Projective, std::span(src).first(3), dst, 10, 1, 2).has_value());
  // Rigid fit of an exact rotation and translation.
  const double th = 0.4;
  std::vector<Point> rs;
  for (const Point& p : src)
    rs.push_back(
        {std::cos(th) * p.x - std::sin(th) * p.y + 5, std::sin(th) * p.x + std::cos(th) * p.y - 9});
  const auto h = fit_motion(MotionModel::Rigid, src, rs);
  ASSERT_TRUE(h.has_value());
  // The matrix is stored row by row: entries 0 and 3 hold the first column of the rotation,
  // entries 2 and 5 the translation.
  EXPECT_NEAR(h->h[0], std::cos(th), 1e-12);
  EXPECT_NEAR(h->h[3], std::sin(th), 1e-12);
  EXPECT_NEAR(h->h[2], 5, 1e-9);
  EXPECT_NEAR(h->h[5], -9, 1e-9);
}

// A pair whose first `good` points of `count` move by (dx, dy) from b to a; the rest scatter.
PairMatch translated_pair(std::size_t a, std::size_t b, std::size_t count, std::size_t good,
                          double dx, double dy) {
  // The stored motion is the true translation whatever the value of `good`, so a test can vary how
  // well the points support it without changing the motion itself.
  PairMatch pm;
  pm.a = a;
  pm.b = b;
  for (std::size_t k = 0; k < count; ++k) {
    // The points stay within x 20 to 169 and y 15 to 124, inside the 200 × 140 photographs that
    // the callers describe.
    const Point q{20.0 + static_cast<double>((k * 37) % 150),
                  15.0 + static_cast<double>((k * 53) % 110)};
    pm.b_points.push_back(q);
    // Each scattered point gets its own shift, 60 + 7k across, so the wrong points support no
    // common translation.
    pm.a_points.push_back(k < good ? Point{q.x + dx, q.y + dy}
                                   : Point{q.x + 60.0 + 7.0 * static_cast<double>(k), q.y - 45.0});
  }
  pm.b_to_a = Homography{{1, 0, dx, 0, 1, dy, 0, 0, 1}};
  return pm;
}

TEST(PanoramaAdjust, ReferenceLinksAndDroppedPairs) {
  // Only the size is filled in. The matched positions that the alignment works on travel in the
  // pair itself.
  ImageFeatures f;
  f.width = 200;
  f.height = 140;
  const std::vector<ImageFeatures> two(2, f), three(3, f);
  const std::vector<PairMatch> one_pair{translated_pair(0, 1, 30, 30, 40, -6)};
  const auto al = align_layout(two, one_pair, {}, Layout::Reposition, 300);
  ASSERT_TRUE(al.has_value());
  EXPECT_EQ(al->reference, 1u);
  // The reference photograph keeps its own pixel positions: the translation is half its size, 200
  // / 2 and 140 / 2, which undoes the centring.
  EXPECT_EQ(al->placements[1]->matrix, (Homography{{1, 0, 100, 0, 1, 70, 0, 0, 1}}));
  const auto& m0 = al->placements[0]->matrix.h;
  // The entries other than the translation must be exact, not merely close, since repositioning
  // may only shift a photograph.
  EXPECT_EQ(std::vector<double>({m0[0], m0[1], m0[3], m0[4], m0[6], m0[7], m0[8]}),
            std::vector<double>({1, 0, 0, 1, 0, 0, 1}));
  // The pair says a = b + (40, −6), so pixel (0, 0) of photograph 0 lies at (−40, 6) in photograph
  // 1. Adding the half size gives the translation (60, 76).
  EXPECT_NEAR(m0[2], 100 - 40, 1e-6);
  EXPECT_NEAR(m0[5], 70 + 6, 1e-6);
  EXPECT_EQ(al->links, (std::vector<Link>{{0, 1, 30}}));
  EXPECT_EQ(al->focal, 300.0);
  EXPECT_EQ(al->k1, 0.0);
  EXPECT_LT(al->rms, 1e-6);
  // Only (0, 2) connects: photograph 1 stays unplaced.
  const std::vector<PairMatch> far_pair{translated_pair(0, 2, 30, 30, 10, 10)};
  const auto gap = align_layout(three, far_pair, {}, Layout::Reposition, 300);
  ASSERT_TRUE(gap.has_value());
  EXPECT_FALSE(gap->placements[1].has_value());
  EXPECT_TRUE(gap->placements[0] && gap->placements[2]);
  // 7 inliers, or 9 of 20, drop the pair; 8 of 16 keep it.
  struct Case {
    std::size_t count, good;
    bool kept;
  };
  // The cases separate two limits. 7 of 7 agree completely but are too few, 9 of 20 are enough
  // points but only 45 %, and 8 of 16 sit exactly on both 8 inliers and one half.
  for (const Case& c : {Case{7, 7, false}, Case{20, 9, false}, Case{16, 8, true}}) {
    const std::vector<PairMatch> p{translated_pair(0, 1, c.count, c.good, 40, -6)};
    EXPECT_EQ(align_layout(two, p, {}, Layout::Reposition, 300).has_value(), c.kept)
        << c.good << " of " << c.count;
  }
  // A pure translation gives no focal estimate; the largest side is used instead.
  EXPECT_FALSE(
      focal_from_homography(Homography{{1, 0, 40, 0, 1, -6, 0, 0, 1}}, {100, 70}, {100, 70}));
  AlignOptions fixed;
  fixed.layout = Layout::Perspective;
  // 200 is the longer side of the 200 × 140 photographs. A requested focal of 1.0 below ends at
  // the same value, while 480 is used as given.
  EXPECT_EQ(align(two, one_pair, fixed)->focal, 200.0);
  fixed.focal = 1.0;
  EXPECT_EQ(align(two, one_pair, fixed)->focal, 200.0);
  fixed.focal = 480.0;
  EXPECT_EQ(align(two, one_pair, fixed)->focal, 480.0);
  EXPECT_TRUE(match_pairs(std::span(two).first(1)).empty());
}

// ---- Ground-truth registrations ----

constexpr std::size_t kViewW = 320, kViewH = 240;

// A camera's view of the scene: pixel of this view to the same scene point seen in another
// view, both ways through the scene.
struct Camera {
  // Both functions write their result through the last two arguments and return false where there
  // is none. A false from to_scene adds nothing to the rendered pixel; a false from from_scene
  // makes reprojection skip the point.
  std::function<bool(double, double, double&, double&)> to_scene;
  std::function<bool(double, double, double&, double&)> from_scene;
};

Camera planar_camera(const Homography& view_to_scene) {
  // The matrix has to be invertible, as the result is dereferenced without a test. The lambdas
  // copy both matrices, since the camera outlives this call.
  const Homography inv = *Homography::inverse(view_to_scene);
  return {[view_to_scene](double x, double y, double& u, double& v) {
            const Point p = view_to_scene.map({x, y});
            u = p.x;
            v = p.y;
            return true;
          },
          [inv](double u, double v, double& x, double& y) {
            const Point p = inv.map({u, v});
            x = p.x;
            y = p.y;
            return true;
          }};
}

// A camera of focal f panned by `pan` radians; the scene is the cylinder (or sphere) of radius
// f unrolled: (f·azimuth, f·height) or (f·azimuth, f·elevation).
Camera turning_camera(double f, double pan, bool spherical) {
  // Captured by value below together with the focal length and the pan, because the returned
  // functions are used long after these locals are gone.
  const double cx = kViewW / 2.0, cy = kViewH / 2.0;
  return {[=](double x, double y, double& u, double& v) {
            const double dx = x - cx, dy = y - cy;
            // The offset of 1000 is arbitrary but must match the one subtracted in from_scene. The
            // centre pixel of a camera with pan 0 shows u = 1000, v = 0.
            u = f * (pan + std::atan2(dx, f)) + 1000.0;
            v = spherical ? f * std::atan2(dy, std::hypot(dx, f)) : f * dy / std::hypot(dx, f);
            return true;
          },
          [=](double u, double v, double& x, double& y) {
            // The angle from this camera's own axis, so the pan is taken out before any tangent.
            const double az = (u - 1000.0) / f - pan;
            // The tangent diverges at π/2 and changes sign beyond it, so a point behind the camera
            // would otherwise appear at a plausible pixel.
            if (std::abs(az) >= 1.5) return false;
            x = f * std::tan(az) + cx;
            // to_scene divides by hypot(dx, f), which equals f / cos(az), so the way back divides
            // by cos(az). With az = 0 on the cylinder, y is simply v + cy.
            y = spherical ? f * std::tan(v / f) / std::cos(az) + cy : v / std::cos(az) + cy;
            return true;
          }};
}

// Plane i was rendered by camera i. The alignment's placements follow the same index, which is
// what lets reprojection compare the two.
struct Views {
  std::vector<std::vector<float>> planes;
  std::vector<Camera> cameras;
};

Views render(const std::vector<Camera>& cameras) {
  Views out;
  out.cameras = cameras;
  for (std::size_t i = 0; i < cameras.size(); ++i) {
    // The gains run 0.85, 0.91, 0.97, 1.03 and repeat, and the falloff dims the corners to about
    // 88 %. The same scene point therefore differs in brightness between views, and matching
    // cannot rely on equal values.
    const double gain = 0.85 + 0.06 * static_cast<double>(i % 4);
    out.planes.push_back(render_view(kViewW, kViewH, cameras[i].to_scene, gain, -0.15, 0.02));
  }
  return out;
}

// Runs the chain from pixels to placements without passing on anything about the true cameras. The
// images keep the order of the planes throughout.
std::optional<Alignment> register_views(const Views& v, const AlignOptions& options) {
  std::vector<GreyImage> images;
  for (const auto& p : v.planes) images.push_back({kViewW, kViewH, p, std::nullopt});
  const auto features = detect_many(images, 800);
  const auto pairs = match_pairs(features);
  return align(features, pairs, options);
}

// Mean and largest distance, over the overlaps of every pair of views, between where the
// alignment and where the truth send a point of one view into the other.
std::pair<double, double> reprojection(const Views& v, const Alignment& al) {
  double sum = 0, worst = 0;
  std::size_t count = 0;
  for (std::size_t i = 0; i < v.cameras.size(); ++i)
    for (std::size_t j = 0; j < v.cameras.size(); ++j) {
      // Both orders of a pair are measured, since an error looks different in the pixels of each
      // view.
      if (i == j || !al.placements[i] || !al.placements[j]) continue;
      for (double y = 5; y < kViewH; y += 10)
        for (double x = 5; x < kViewW; x += 10) {
          double u, s, tx, ty;
          // The true route: from view j into the scene, then into view i. Points that fall outside
          // view i, or within 5 pixels of its border, are not counted.
          v.cameras[j].to_scene(x, y, u, s);
          if (!v.cameras[i].from_scene(u, s, tx, ty)) continue;
          if (tx < 5 || ty < 5 || tx > kViewW - 5 || ty > kViewH - 5) continue;
          // The estimated route goes over the canvas instead. As both end in pixels of view i, the
          // choice of canvas origin and reference drops out of the error.
          const Point q = al.placements[j]->forward(x, y);
          const auto back = al.placements[i]->inverse(q.x, q.y);
          // A refusal inside a true overlap is a failed alignment, so it returns a value that no
          // limit accepts instead of dropping the point from the mean.
          if (!back) return {1e9, 1e9};
          const double e = std::hypot(back->x - tx, back->y - ty);
          sum += e;
          worst = std::max(worst, e);
          ++count;
        }
    }
  // Without a single common point the mean is 1e9, not 0, so an alignment that placed nothing
  // cannot pass as perfect.
  return {count ? sum / static_cast<double>(count) : 1e9, worst};
}

void print_alignment(const char* title, const Alignment& al, std::pair<double, double> err) {
  // The temporary string built from the layout name lives until printf returns, so the pointer
  // handed to %s stays valid.
  std::printf(
      "%s: layout %s, reference %llu, focal %.2f, rms %.3f px, reprojection mean %.3f max %.3f "
      "px\n",
      title, std::string(name(al.layout)).c_str(), static_cast<unsigned long long>(al.reference),
      al.focal, al.rms, err.first, err.second);
  for (std::size_t i = 0; i < al.placements.size(); ++i) {
    if (!al.placements[i]) {
      std::printf("  view %zu: unplaced\n", i);
      continue;
    }
    const auto& m = al.placements[i]->matrix.h;
    std::printf("  view %zu: [%.4f %.4f %.2f; %.4f %.4f %.2f; %.2e %.2e %.4f]\n", i, m[0], m[1],
                m[2], m[3], m[4], m[5], m[6], m[7], m[8]);
  }
}

std::vector<Camera> planar_set() {
  std::vector<Camera> cams;
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c) {
      // Each view is turned a little differently, from −0.03 to 0.05 radians. Neighbours are about
      // 180 pixels apart across and 135 down, so 320 × 240 views share roughly 140 columns or 105
      // rows.
      const double a = 0.03 * (c - 1) + 0.02 * r;
      const Homography h{{std::cos(a), -std::sin(a), 180.0 * c + 7 * r, std::sin(a), std::cos(a),
                          135.0 * r + 4 * c, 6e-5 * (c - 1), 3e-5 * (r - 0.5), 1.0}};
      cams.push_back(planar_camera(h));
    }
  return cams;
}

// The six planar views, rendered once for the tests that share them.
const Views& planar_views() {
  // Rendered on the first call and kept until the program ends. It is const because tests share it
  // and may run in any order.
  static const Views views = render(planar_set());
  return views;
}

TEST(PanoramaRegistration, NarrowPlanarSetIsPerspective) {
  const Views& v = planar_views();
  const auto al = register_views(v, {});
  ASSERT_TRUE(al.has_value());
  const auto err = reprojection(v, *al);
  print_alignment("narrow planar", *al, err);
  // The options are the same defaults as in the wide turn below, so the layout has to follow from
  // the images.
  EXPECT_EQ(al->layout, Layout::Perspective);
  for (const auto& p : al->placements) EXPECT_TRUE(p.has_value());
  EXPECT_LT(err.first, 0.5);
}

std::vector<Camera> turning_set(bool spherical) {
  std::vector<Camera> cams;
  // The pans run from −75 to 75 degrees in steps of 25. At focal 272 a view is about 61 degrees
  // wide, so neighbours share some 36 degrees.
  for (int i = 0; i < 7; ++i)
    cams.push_back(turning_camera(272.0, (i - 3) * 25.0 * std::numbers::pi / 180.0, spherical));
  return cams;
}

TEST(PanoramaRegistration, WideTurnIsCurved) {
  const Views v = render(turning_set(false));
  const auto al = register_views(v, {});
  ASSERT_TRUE(al.has_value());
  const auto err = reprojection(v, *al);
  print_alignment("150 degree cylindrical", *al, err);
  // The outer views reach about 105 degrees from the middle one, and a flat picture cannot show
  // directions 90 degrees or more from its axis. Either curved layout is a valid answer.
  EXPECT_TRUE(al->layout == Layout::Cylindrical || al->layout == Layout::Spherical);
  for (const auto& p : al->placements) EXPECT_TRUE(p.has_value());
  EXPECT_LT(err.first, 0.5);
}

TEST(PanoramaRegistration, SphericalTurn) {
  const Views v = render(turning_set(true));
  AlignOptions options;
  options.layout = Layout::Spherical;
  const auto al = register_views(v, options);
  ASSERT_TRUE(al.has_value());
  const auto err = reprojection(v, *al);
  print_alignment("150 degree spherical", *al, err);
  EXPECT_EQ(al->layout, Layout::Spherical);
  for (const auto& p : al->placements) EXPECT_TRUE(p.has_value());
  EXPECT_LT(err.first, 0.5);
}

TEST(PanoramaRegistration, ViewOverlappingNothingIsUnplaced) {
  std::vector<Camera> cams = planar_set();
  cams.resize(4);
  // Inserted in the middle, not at the end, so that the views after it test whether indices stay
  // aligned: the former views 2 and 3 become 3 and 4. Its scene region lies thousands of units
  // from the others.
  cams.insert(cams.begin() + 2, planar_camera(Homography{{1, 0, 5000, 0, 1, 4000, 0, 0, 1}}));
  const Views v = render(cams);
  const auto al = register_views(v, {});
  ASSERT_TRUE(al.has_value());
  ASSERT_EQ(al->placements.size(), 5u);
  EXPECT_FALSE(al->placements[2].has_value());
  for (std::size_t i : {0u, 1u, 3u, 4u}) EXPECT_TRUE(al->placements[i].has_value()) << i;
  // The unplaced view is skipped inside reprojection, so this measures the other four.
  EXPECT_LT(reprojection(v, *al).first, 0.5);
}

TEST(PanoramaRegistration, SameAlignmentAtOneAndEightThreads) {
  const Views& v = planar_views();
  const auto [one, eight] = test_support::on_one_and_eight([&] { return register_views(v, {}); });
  // Two runs, on one thread and on eight: the same alignment bit for bit.
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one, eight);
  // Seventeen significant digits are enough to tell any two different doubles apart, so the
  // printed lines show even a difference in the last bit.
  std::printf("1 thread: rms %.17g focal %.17g; 8 threads: rms %.17g focal %.17g\n", one->rms,
              one->focal, eight->rms, eight->focal);
}

TEST(PanoramaRegistration, HostileInputs) {
  // 200 tiny featureless images.
  std::vector<std::vector<float>> tiny(200, std::vector<float>(40 * 40, 0.5f));
  std::vector<GreyImage> images;
  for (const auto& t : tiny) images.push_back({40, 40, t, std::nullopt});
  auto features = detect_many(images, 800);
  EXPECT_TRUE(match_pairs(features).empty());
  // Without any pair there is nothing to align, and the outcome is an empty result, not a set of
  // unplaced photographs.
  EXPECT_FALSE(align(features, match_pairs(features), {}).has_value());
  // A long thin strip has no corners.
  const std::vector<float> strip(50000, 0.3f);
  const GreyImage thin{1, 50000, strip, std::nullopt};
  EXPECT_TRUE(detect_many({&thin, 1}, 800)[0].points.empty());
  // Pure noise beside two identical views.
  const Views v = render(std::vector<Camera>(2, planar_camera(Homography{})));
  std::vector<float> noise(kViewW * kViewH);
  // One hash value per pixel, evenly spread over 0 to 1: neighbouring pixels are unrelated, yet
  // each run sees the same noise.
  for (std::size_t i = 0; i < noise.size(); ++i)
    noise[i] = static_cast<float>(test_support::lattice(static_cast<std::int64_t>(i), 3, 9));
  std::vector<GreyImage> mixed = {{kViewW, kViewH, v.planes[0], std::nullopt},
                                  {kViewW, kViewH, noise, std::nullopt},
                                  {kViewW, kViewH, v.planes[1], std::nullopt}};
  features = detect_many(mixed, 800);
  const auto pairs = match_pairs(features);
  const auto al = align(features, pairs, {});
  ASSERT_TRUE(al.has_value());
  // The noise sits between the two good views, so they must be joined as the pair (0, 2) across an
  // unusable neighbour.
  EXPECT_FALSE(al->placements[1].has_value());
  ASSERT_TRUE(al->placements[0] && al->placements[2]);
  const Point a = al->placements[0]->forward(50, 60), b = al->placements[2]->forward(50, 60);
  // Both views come from the same camera and differ only in gain, 0.85 against 0.91, so the same
  // pixel must land on the same canvas point.
  EXPECT_NEAR(a.x, b.x, 1e-6);
  EXPECT_NEAR(a.y, b.y, 1e-6);
  // 800 features with one descriptor each side: matching stays bounded and finds one match.
  ImageFeatures same;
  same.width = same.height = 1000;
  for (int i = 0; i < 800; ++i) {
    same.points.push_back({static_cast<double>(i), static_cast<double>(i % 37)});
    // Value-initialised descriptors are all equal, so no feature can be told from another.
    same.descriptors.push_back({});
  }
  const std::vector<ImageFeatures> two(2, same);
  // One match cannot fix a motion between two photographs, so the pair does not appear in the
  // result.
  EXPECT_TRUE(match_pairs(two).empty());
}

// ---- Exposure ----

TEST(PanoramaPhotometric, RecoversGainsAndVignetting) {
  const std::size_t w = 120, h = 90;
  const double k2 = -0.3, k4 = 0.05;
  const double gains[6][3] = {{1.0, 1.0, 1.0},  {1.12, 1.05, 0.95}, {0.9, 0.92, 0.97},
                              {1.05, 1.2, 1.1}, {0.95, 0.85, 0.9},  {1.1, 1.0, 1.15}};
  std::vector<RoiImage> images;
  PhotometricGeometry geo;
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c) {
      const std::size_t i = static_cast<std::size_t>(r * 3 + c);
      RoiImage im;
      im.width = w;
      im.height = h;
      im.channels = 3;
      // Steps of 60 and 45 are half of the 120 × 90 size, so neighbours share half their area. A
      // shared canvas point lies at different radii in each image, which is what separates
      // vignetting from gain.
      im.x = c * 60;
      im.y = r * 45;
      im.mask.assign(w * h, 1.0f);
      for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
          const double dx = x + 0.5 - w / 2.0, dy = y + 0.5 - h / 2.0;
          // The squared radius is scaled to reach 1 at the image corner, as in render_view, so the
          // coefficients do not depend on the image size.
          const double rho = (dx * dx + dy * dy) / (w * w / 4.0 + h * h / 4.0);
          // The scene is sampled at canvas positions, so overlapping images start from the same
          // value. The channel factors 0.8, 0.9 and 1.0 are common to every image and cancel when
          // images are compared.
          const double base = test_support::scene_value(im.x + x + 0.5, im.y + y + 0.5);
          for (int ch = 0; ch < 3; ++ch)
            im.pixels.push_back(static_cast<float>((0.8 + 0.1 * ch) * base * gains[i][ch] *
                                                   std::exp(k2 * rho + k4 * rho * rho)));
        }
      images.push_back(std::move(im));
      Placement p;
      p.focal = 200;
      p.center = {w / 2.0, h / 2.0};
      // For r = 1, c = 1 the translation is (120, 90). Centring moves pixel (0, 0) to (−60, −45),
      // so it lands on (60, 45), the same origin as im.x and im.y. The two descriptions have to
      // agree.
      p.matrix = Homography{{1, 0, c * 60 + w / 2.0, 0, 1, r * 45 + h / 2.0, 0, 0, 1}};
      geo.placements.push_back(p);
      geo.sizes.push_back({w, h});
    }
  const Photometric ph = photometric(images, geo, true, true);
  std::printf("vignetting: k2 %.4f (applied %.2f), k4 %.4f (applied %.2f)\n", ph.vignette_r2, k2,
              ph.vignette_r4, k4);
  EXPECT_NEAR(ph.vignette_r2, k2, 0.02);
  EXPECT_NEAR(ph.vignette_r4, k4, 0.02);
  for (int ch = 0; ch < 3; ++ch) {
    // Gains are relative: compare both after dividing by their geometric mean.
    double lt = 0, lr = 0;
    for (std::size_t i = 0; i < 6; ++i) {
      // Averaging logarithms gives the geometric mean. A factor common to all six images cannot be
      // told from a brighter scene, so only ratios can be checked.
      lt += std::log(gains[i][ch]) / 6;
      lr += std::log(ph.gains[i][static_cast<std::size_t>(ch)]) / 6;
    }
    for (std::size_t i = 0; i < 6; ++i) {
      const double truth = gains[i][ch] / std::exp(lt);
      const double got = ph.gains[i][static_cast<std::size_t>(ch)] / std::exp(lr);
      std::printf("  image %zu channel %d: gain applied %.4f recovered %.4f\n", i, ch, truth, got);
      EXPECT_NEAR(got / truth, 1.0, 0.02);
    }
  }
  // Identity results.
  EXPECT_TRUE(photometric({}, std::nullopt, true, true).gains.empty());
  const Photometric one = photometric(std::span(images).first(1), std::nullopt, true, false);
  EXPECT_EQ(one.gains, (std::vector<std::vector<float>>{{1, 1, 1}}));
  // Vignetting is requested here, but without placements no radius can be related between images,
  // so the coefficient stays at exactly zero.
  const Photometric no_geo = photometric(images, std::nullopt, false, true);
  EXPECT_EQ(no_geo.vignette_r2, 0.0);
  // With gains switched off they must be exactly 1, while the falloff is still estimated.
  const Photometric vig_only = photometric(images, geo, false, true);
  for (const auto& g : vig_only.gains) EXPECT_EQ(g, (std::vector<float>{1, 1, 1}));
  EXPECT_NE(vig_only.vignette_r2, 0.0);
}

// ---- Seams and blending ----

TEST(PanoramaSeams, ObjectInOneViewIsLeftOut) {
  const std::size_t w = 60, h = 20;
  std::vector<std::vector<float>> lums(2, std::vector<float>(w * h, 0.4f));
  std::vector<std::vector<std::uint8_t>> covers(2, std::vector<std::uint8_t>(w * h, 0));
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      // View 0 covers columns 0 to 39 and view 1 columns 20 to 59, so only columns 20 to 39 offer
      // a choice.
      covers[0][y * w + x] = x < 40;
      covers[1][y * w + x] = x >= 20;
    }
  // An object only in view 1, at the left of the overlap.
  for (std::size_t y = 8; y < 13; ++y)
    for (std::size_t x = 20; x < 27; ++x) lums[1][y * w + x] = 0.95f;
  const std::vector<std::size_t> order{0, 1};
  const auto labels = seam_labels(w, h, lums, covers, order);
  // The object touches the left edge of the overlap. Giving its pixels to view 0 means the seam
  // passes to its right, where both views agree at 0.4, and does not cut through the 0.95 patch.
  for (std::size_t y = 8; y < 13; ++y)
    for (std::size_t x = 20; x < 27; ++x) EXPECT_EQ(labels[y * w + x], 0) << x << "," << y;
  for (std::size_t y = 0; y < h; ++y) {
    EXPECT_EQ(labels[y * w + 5], 0);
    EXPECT_EQ(labels[y * w + 55], 1);
  }
  // Identical views: the seam runs along the overlap's lowest position on every line.
  std::vector<std::vector<float>> flat(2, std::vector<float>(w * h, 0.4f));
  const auto even = seam_labels(w, h, flat, covers, order);
  for (std::size_t y = 0; y < h; ++y) {
    // Every path costs the same here, so this pins the tie-break. The seam column, 20, stays with
    // the earlier view, and the later one starts at 21.
    EXPECT_EQ(even[y * w + 20], 0);
    EXPECT_EQ(even[y * w + 21], 1);
  }
  // Left out of the order: owns nothing; no coverage: −1.
  const std::vector<std::size_t> only_one{1};
  const auto single = seam_labels(w, h, lums, covers, only_one);
  // Column 5 is covered by view 0 alone, which is not in the order, so it has no owner. Column 25
  // is covered by both and goes to view 1.
  EXPECT_EQ(single[5], -1);
  EXPECT_EQ(single[25], 1);
}

// A one-channel image with a full mask. The origin may be negative, and `pixels` has to hold w · h
// values.
RoiImage flat_roi(std::size_t w, std::size_t h, std::int32_t x, std::int32_t y,
                  const std::vector<float>& pixels) {
  RoiImage im;
  im.width = w;
  im.height = h;
  im.channels = 1;
  im.x = x;
  im.y = y;
  im.pixels = pixels;
  im.mask.assign(w * h, 1.0f);
  return im;
}

TEST(PanoramaMultiband, IdenticalViewsBlendBackAndOneLevelCopies) {
  const std::size_t w = 64, h = 48;
  const std::vector<float> view = render_view(w, h, [](double x, double y, double& u, double& v) {
    u = x;
    v = y;
    return true;
  });
  const std::vector<RoiImage> images{flat_roi(w, h, 0, 0, view), flat_roi(w, h, 0, 0, view)};
  std::vector<std::vector<float>> seams(2, std::vector<float>(w * h, 0.0f));
  // The seams are hard and complementary: at each pixel exactly one view has weight 1, split at
  // column 32.
  for (std::size_t p = 0; p < w * h; ++p) seams[(p % w) < w / 2 ? 0 : 1][p] = 1.0f;
  for (std::size_t levels : {0u, 1u, 4u, 6u}) {
    const Blend b = multiband(w, h, images, seams, levels);
    // Both inputs are equal, so mixing them in any band must give the input back; what remains is
    // rounding from taking the bands apart and adding them up.
    for (std::size_t p = 0; p < w * h; ++p) ASSERT_NEAR(b.image[p], view[p], 1.0 / 255) << levels;
    for (float c : b.coverage) EXPECT_EQ(c, 1.0f);
  }
  // One level: a plain masked copy of the owning image.
  std::vector<float> other(view.size());
  // The inverted copy differs from the view wherever the value is not 0.5, so a pixel taken from
  // the wrong image shows up.
  for (std::size_t p = 0; p < other.size(); ++p) other[p] = 1.0f - view[p];
  const std::vector<RoiImage> two{flat_roi(w, h, 0, 0, view), flat_roi(w, h, 0, 0, other)};
  const Blend hard = multiband(w, h, two, seams, 1);
  for (std::size_t p = 0; p < w * h; ++p)
    EXPECT_EQ(hard.image[p], (p % w) < w / 2 ? view[p] : other[p]);
  // No images: zeros.
  const Blend none = multiband(5, 4, {}, {}, 3);
  EXPECT_EQ(none.image, std::vector<float>(20, 0.0f));
}

// Many views of one canvas blend back to the scene while holding the pyramids of only a few of
// them at once: every view's pyramid together would take about 110 MB here (143 MB at peak),
// a few of them with the canvas's sums and the threads' own heaps some 40 to 60 MB.
TEST(PanoramaMultiband, ManyViewsHoldAFewPyramidsAtOnce) {
  if (corvanthel_test::kAddressSanitizer)
    GTEST_SKIP() << "freed memory is quarantined under the address sanitizer";
  const std::size_t w = 512, h = 512, n = 40;
  const std::vector<float> view = render_view(w, h, [](double x, double y, double& u, double& v) {
    u = x;
    v = y;
    return true;
  });
  const std::vector<RoiImage> images(n, flat_roi(w, h, 0, 0, view));
  // Each view owns a strip of columns.
  std::vector<std::vector<float>> seams(n, std::vector<float>(w * h, 0.0f));
  // Multiplying before dividing spreads the columns evenly: columns 0 to 12 go to view 0 and
  // column 13 to view 1, since 13 · 40 / 512 is just over 1. The last column, 511, goes to view
  // 39.
  for (std::size_t p = 0; p < w * h; ++p) seams[(p % w) * n / w][p] = 1.0f;
  Blend b;
  // The inputs are built before the measured call, while the result is assigned inside it. Where
  // no measurement is available the memory limit is skipped, but the pixels are still checked.
  const auto grown = corvanthel_test::peak_growth([&] { b = multiband(w, h, images, seams, 5); });
  if (grown) {
    // The limit lies between the 40 to 60 MB expected with a few pyramids and the 110 MB of
    // holding them all.
    EXPECT_LT(*grown, 96e6);
  }
  ASSERT_EQ(b.image.size(), view.size());
  for (std::size_t p = 0; p < w * h; ++p) ASSERT_NEAR(b.image[p], view[p], 1.0 / 255) << p;
}

// Views of one scene reaching past the canvas on every side: one level copies each canvas pixel
// from the view that owns it, and leaves nothing where none does.
TEST(PanoramaMultiband, ViewsPastTheCanvasEdges) {
  const std::size_t cw = 40, ch = 30, w = 30, h = 30;
  struct Place {
    std::int32_t x, y;
  };
  // The first view covers canvas columns −10 to 19 and rows −8 to 21, the second columns 20 to 49
  // and rows 5 to 34. Together they pass all four edges of the 40 × 30 canvas.
  const Place places[] = {{-10, -8}, {20, 5}};
  std::vector<RoiImage> images;
  std::vector<std::vector<float>> seams;
  for (const Place& at : places) {
    images.push_back(
        flat_roi(w, h, at.x, at.y, render_view(w, h, [&](double x, double y, double& u, double& v) {
                   // Sampling at canvas coordinates makes each view hold the very values of the
                   // canvas render below. The offsets are whole numbers, so the sums are exact and
                   // the comparison can be too.
                   u = x + at.x;
                   v = y + at.y;
                   return true;
                 })));
    // Each view owns every canvas pixel it covers (the two meet at x = 20).
    std::vector<float> seam(w * h, 0.0f);
    // In the loop the column is cast to a signed type before the origin is added; as an unsigned
    // number, 0 − 10 would wrap to a huge value and fail the test against 20.
    for (std::size_t j = 0; j < h; ++j)
      for (std::size_t k = 0; k < w; ++k)
        seam[j * w + k] = (static_cast<std::int32_t>(k) + at.x < 20) == (at.x < 0) ? 1.0f : 0.0f;
    seams.push_back(std::move(seam));
  }
  const std::vector<float> scene =
      render_view(cw, ch, [](double x, double y, double& u, double& v) {
        u = x;
        v = y;
        return true;
      });
  const Blend hard = multiband(cw, ch, images, seams, 1);
  for (std::size_t y = 0; y < ch; ++y)
    for (std::size_t x = 0; x < cw; ++x) {
      // The first view ends at row −8 + 30 = 22 and the second begins at row 5. The two corners
      // left over, rows 22 to 29 on the left and 0 to 4 on the right, must be zero in both image
      // and coverage.
      const bool owned = x < 20 ? y < 22 : y >= 5;
      const std::size_t p = y * cw + x;
      EXPECT_EQ(hard.image[p], owned ? scene[p] : 0.0f) << x << "," << y;
      EXPECT_EQ(hard.coverage[p], owned ? 1.0f : 0.0f) << x << "," << y;
    }
}

TEST(PanoramaMultiband, PushPullKeepsKnownPixelsAndFillsHoles) {
  const std::size_t w = 6, h = 4;
  std::vector<float> values(w * h), weights(w * h, 1.0f);
  // The values run from 0 to 23/24, so any average of several different ones lies strictly between
  // 0 and 1. The last check on the filled block relies on this.
  for (std::size_t p = 0; p < values.size(); ++p) values[p] = static_cast<float>(p) / 24.0f;
  const std::vector<float> original = values;
  // Holes: (1, 0) in a block with three known pixels; the whole block at (4..5, 2..3).
  weights[1] = 0.0f;
  for (std::size_t y = 2; y < 4; ++y)
    for (std::size_t x = 4; x < 6; ++x) weights[y * w + x] = 0.0f;
  push_pull(w, h, 1, values, weights);
  for (std::size_t p = 0; p < values.size(); ++p)
    if (weights[p] == 1.0f) {
      EXPECT_EQ(values[p], original[p]);
    }
  // Pixels 0, 1, 6 and 7 form one 2 × 2 block. The hole takes the plain mean of its three known
  // members, (0 + 6 + 7) / 3 / 24 ≈ 0.181.
  EXPECT_FLOAT_EQ(values[1], (original[0] + original[6] + original[7]) / 3.0f);
  // This block has no known pixel of its own, so its values must come from a coarser level. Only
  // their range is checked, not the exact interpolation.
  for (std::size_t y = 2; y < 4; ++y)
    for (std::size_t x = 4; x < 6; ++x)
      EXPECT_TRUE(values[y * w + x] > 0.0f && values[y * w + x] < 1.0f);
  std::vector<float> zeros = original;
  // With no known pixel anywhere there is nothing to spread, and the old values are replaced by
  // zeros instead of being left in place.
  push_pull(w, h, 1, zeros, std::vector<float>(w * h, 0.0f));
  EXPECT_EQ(zeros, std::vector<float>(w * h, 0.0f));
  std::vector<float> one{0.7f};
  push_pull(1, 1, 1, one, std::vector<float>{0.0f});
  // A single pixel is the exception: it keeps its value even at weight 0, unlike the larger image
  // above.
  EXPECT_EQ(one[0], 0.7f);
}

}  // namespace
}  // namespace panorama_test
}  // namespace corvanthel_algo::panorama
