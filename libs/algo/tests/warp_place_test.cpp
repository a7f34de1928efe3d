// Source placement: whole-pixel placements move the content, others resample it exactly as
// warp_surface does, an identity warp takes the plain path and a warp that moves points goes
// through the mesh of the warp then the placement; and a point-map warp against OpenCV's remap of
// its inverse.
#include "corvanthel_algo/warp.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <opencv2/imgproc.hpp>

#include "corvanthel_algo/mesh_warp.hpp"
#include "corvanthel_algo/transform.hpp"

namespace warp_place_test {
namespace {

using corvanthel_algo::Homography;
using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_geom::Affine;
using corvanthel_geom::Point;
using corvanthel_geom::Rect;
using corvanthel_geom::warp::Warp;
using corvanthel_geom::warp::WarpStyle;
using corvanthel_raster::Surface;
namespace warp = corvanthel_algo::warp;
namespace transform = corvanthel_algo::transform;

// A smooth opaque 8-bit RGBA image of w × h at the origin, its OpenCV twin beside it.
std::pair<Surface, cv::Mat> smooth_image(int w, int h) {
  cv::Mat mat(h, w, CV_8UC4);
  std::vector<float> px;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const auto v = [&](double fx, double fy, double phase) {
        return static_cast<std::uint8_t>(
            std::lround(127.5 + 110 * std::sin(fx * x + fy * y + phase)));
      };
      const cv::Vec4b c{v(0.09, 0.04, 0), v(0.02, 0.11, 1), v(0.06, -0.07, 2), 255};
      mat.at<cv::Vec4b>(y, x) = c;
      for (int k = 0; k < 4; ++k) px.push_back(static_cast<float>(c[k]) / 255.0f);
    }
  Surface s(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  s.write_region(Rect{0, 0, w, h}, px);
  return {std::move(s), std::move(mat)};
}

Warp arc(double bend, const Rect& r) {
  Warp w;
  w.style = WarpStyle::Arc;
  w.bend = bend;
  w.bounds = {static_cast<double>(r.x0), static_cast<double>(r.y0), static_cast<double>(r.x1),
              static_cast<double>(r.y1)};
  return w;
}

}  // namespace

TEST(PlaceSource, PathsByPlacementAndWarp) {
  const auto [src, mat] = smooth_image(40, 30);
  const Rect r{0, 0, 40, 30};
  // Whole-pixel translations move the content unchanged, with or without an identity warp.
  const Surface moved = warp::place_source(src, r, Affine{{1, 0, 0, 1, 7, -3}}, std::nullopt);
  EXPECT_EQ(moved.content_bounds(), (Rect{7, -3, 47, 27}));
  EXPECT_EQ(moved.to_interleaved(Rect{7, -3, 47, 27}), src.to_interleaved(r));
  EXPECT_EQ(warp::place_source(src, r, Affine{{1, 0, 0, 1, 7, -3}}, arc(0, r)), moved);
  EXPECT_EQ(warp::place_source(src, r, Affine{}, std::nullopt), src);
  // Half a pixel: resampled bicubically, exactly as warp_surface does.
  const Surface half = warp::place_source(src, r, Affine{{1, 0, 0, 1, 0.5, 0}}, std::nullopt);
  EXPECT_EQ(half, transform::warp_surface(src, r, Homography{{1, 0, 0.5, 0, 1, 0, 0, 0, 1}},
                                          transform::Interp::Bicubic));
  // A turn by a placement a, b, c, d, e, f is the homography [a c e; b d f; 0 0 1].
  const double t = 0.3;
  const Affine turn{{std::cos(t), std::sin(t), -std::sin(t), std::cos(t), 12, 4}};
  EXPECT_EQ(
      warp::place_source(src, r, turn, std::nullopt),
      transform::warp_surface(
          src, r, Homography{{std::cos(t), -std::sin(t), 12, std::sin(t), std::cos(t), 4, 0, 0, 1}},
          transform::Interp::Bicubic));
  // A warp that moves points: the mesh of the warp, then the placement.
  const Warp bent = arc(40, r);
  const Surface warped = warp::place_source(src, r, turn, bent);
  EXPECT_EQ(warped, warp::warp_mesh_surface(
                        src, r, [&](Point p) { return turn.apply(bent.map(p)); }, 2));
  // The projective form: warp_surface without a warp, the warp then the homography with one.
  const Homography persp{{1, 0.1, 3, -0.05, 0.9, 6, 0.002, -0.001, 1}};
  EXPECT_EQ(warp::place_source_projective(src, r, persp, arc(0, r)),
            transform::warp_surface(src, r, persp, transform::Interp::Bicubic));
  EXPECT_EQ(warp::place_source_projective(src, r, persp, bent),
            warp::warp_mesh_surface(
                src, r, [&](Point p) { return persp.map(bent.map(p)); }, 2));
}

TEST(PlaceSource, PointMapWarpMatchesOpenCvRemap) {
  // A wave along x with a shift, whose inverse is known: OpenCV's bilinear remap of the inverse
  // (centres on integers) against the bilinear mesh warp, where every tap lies inside.
  constexpr int kW = 96, kH = 72;
  const auto [src, mat] = smooth_image(kW, kH);
  const double k = 2 * std::numbers::pi / kH;
  const auto forward = [&](Point p) { return Point{p.x + 10 + 4 * std::sin(k * p.y), p.y + 8}; };
  const Surface out = warp::warp_mesh_surface(src, Rect{0, 0, kW, kH}, forward, 1);
  cv::Mat map_x(100, 120, CV_32F), map_y(100, 120, CV_32F);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 120; ++x) {
      const double sy = y + 0.5 - 8;
      map_x.at<float>(y, x) = static_cast<float>(x + 0.5 - 10 - 4 * std::sin(k * sy) - 0.5);
      map_y.at<float>(y, x) = static_cast<float>(sy - 0.5);
    }
  cv::Mat theirs;
  cv::remap(mat, theirs, map_x, map_y, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar());
  int compared = 0;
  double worst = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 120; ++x) {
      float o[4];
      out.read_pixel(x, y, o);
      if (o[3] < 1.0f) continue;
      ++compared;
      for (int c = 0; c < 3; ++c)
        worst = std::max(worst, std::abs(o[c] - theirs.at<cv::Vec4b>(y, x)[c] / 255.0));
    }
  EXPECT_GT(compared, 5000);
  EXPECT_LE(worst, 2.0 / 255);
}

}  // namespace warp_place_test
