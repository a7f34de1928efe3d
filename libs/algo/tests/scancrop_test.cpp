// Photographs drawn in the test onto a white page at known angles and sizes, found again; the
// minimum-area rectangle checked against OpenCV's `minAreaRect` of the same hull.
#include "corvanthel_algo/scancrop.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace scancrop_test {
namespace {

namespace scancrop = corvanthel_algo::scancrop;

struct DrawnPhoto {
  double cx, cy, w, h, angle_deg;
};

// A white page of w × h RGBA pixels with textured photos: a pixel whose centre lies inside a
// photo's rotated rectangle takes the photo's colours.
std::vector<float> scan_page(std::size_t w, std::size_t h, const std::vector<DrawnPhoto>& photos,
                             float paper = 1.0f) {
  std::vector<float> px(4 * w * h, paper);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      px[4 * (y * w + x) + 3] = 1.0f;
      for (const DrawnPhoto& p : photos) {
        const double t = p.angle_deg * M_PI / 180.0;
        const double dx = double(x) + 0.5 - p.cx, dy = double(y) + 0.5 - p.cy;
        const double u = dx * std::cos(t) + dy * std::sin(t),
                     v = -dx * std::sin(t) + dy * std::cos(t);
        if (std::fabs(u) > p.w / 2 || std::fabs(v) > p.h / 2) continue;
        const float shade = 0.25f + 0.2f * float(std::sin(u * 0.3) * std::cos(v * 0.2));
        px[4 * (y * w + x) + 0] = shade;
        px[4 * (y * w + x) + 1] = shade * 0.8f + 0.1f;
        px[4 * (y * w + x) + 2] = 0.5f - shade * 0.5f;
      }
    }
  return px;
}

TEST(ScanCropTest, FindsDrawnPhotosWithTheirSizesAndAngles) {
  const std::vector<DrawnPhoto> drawn = {
      {150, 110, 160, 100, -30}, {440, 100, 150, 110, 10}, {300, 300, 140, 90, 44}};
  const std::size_t w = 600, h = 420;
  const std::vector<scancrop::FoundPhoto> found =
      scancrop::find_photos(w, h, scan_page(w, h, drawn));
  ASSERT_EQ(found.size(), 3u);
  // Reading order: the two upper photos left to right, then the lower one.
  for (std::size_t i = 0; i < 3; ++i) {
    const DrawnPhoto& d = drawn[i];
    const scancrop::FoundPhoto& f = found[i];
    SCOPED_TRACE(testing::Message() << "photo " << i);
    EXPECT_NEAR(f.center[0], d.cx, 1.5);
    EXPECT_NEAR(f.center[1], d.cy, 1.5);
    EXPECT_NEAR(f.angle, d.angle_deg, 0.5);
    EXPECT_NEAR(f.width, d.w, 0.01 * d.w);
    EXPECT_NEAR(f.height, d.h, 0.01 * d.h);
    EXPECT_NEAR(f.coverage, d.w * d.h / double(w * h), 0.003);
  }
}

TEST(ScanCropTest, TurnedPastFortyFiveDegreesSwapsTheSides) {
  const std::vector<DrawnPhoto> drawn = {{150, 150, 160, 100, 80}};
  const std::vector<scancrop::FoundPhoto> found =
      scancrop::find_photos(300, 300, scan_page(300, 300, drawn));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NEAR(found[0].angle, -10.0, 0.5);
  EXPECT_NEAR(found[0].width, 100.0, 1.0);
  EXPECT_NEAR(found[0].height, 160.0, 1.6);
}

TEST(ScanCropTest, NothingFound) {
  // A blank page, a page narrower than 8 pixels, a photo of the page's own grey, and a speck.
  const std::vector<float> blank = scan_page(200, 150, {});
  EXPECT_TRUE(scancrop::find_photos(200, 150, blank).empty());
  EXPECT_TRUE(scancrop::find_photos(7, 150, scan_page(7, 150, {{3, 70, 4, 50, 0}})).empty());
  EXPECT_TRUE(scancrop::find_photos(8, 8, scan_page(8, 8, {})).empty());
  std::vector<float> grey_page(4 * 200 * 150, 0.5f);
  EXPECT_TRUE(scancrop::find_photos(200, 150, grey_page).empty());
  // 10 × 10 = 100 cells is under 1 % of 30000.
  EXPECT_TRUE(scancrop::find_photos(200, 150, scan_page(200, 150, {{100, 75, 10, 10, 0}})).empty());
  // A photo touching the edge is still found.
  EXPECT_EQ(scancrop::find_photos(200, 150, scan_page(200, 150, {{30, 75, 60, 80, 0}})).size(), 1u);
}

TEST(ScanCropTest, ReducesLargeScans) {
  // 1601 pixels reduce by 3: the found sizes stay in full-resolution pixels, less 2 · 3.
  const std::vector<DrawnPhoto> drawn = {{800, 300, 600, 300, 0}};
  const std::vector<scancrop::FoundPhoto> found =
      scancrop::find_photos(1601, 600, scan_page(1601, 600, drawn));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NEAR(found[0].width, 600.0 - 6.0 + 3.0, 3.0);
  EXPECT_NEAR(found[0].height, 300.0 - 6.0 + 3.0, 3.0);
  EXPECT_NEAR(found[0].angle, 0.0, 1e-9);
}

TEST(ScanCropTest, MorphologyTable) {
  // A 5 × 3 mask with one set cell in the middle and one on the left edge.
  const std::vector<std::uint8_t> mask = {0, 0, 0, 0, 0,  //
                                          1, 0, 0, 1, 0,  //
                                          0, 0, 0, 0, 0};
  EXPECT_EQ(scancrop::morph(mask, 5, 3, 1, true), (std::vector<std::uint8_t>{1, 1, 1, 1, 1,  //
                                                                             1, 1, 1, 1, 1,  //
                                                                             1, 1, 1, 1, 1}));
  const std::vector<std::uint8_t> full(15, 1);
  // Erosion eats in from the image border.
  EXPECT_EQ(scancrop::morph(full, 5, 3, 1, false), (std::vector<std::uint8_t>{0, 0, 0, 0, 0,  //
                                                                              0, 1, 1, 1, 0,  //
                                                                              0, 0, 0, 0, 0}));
}

TEST(ScanCropTest, HullDropsCollinearPointsAndRepeats) {
  const std::vector<scancrop::Point> points = {{0, 0}, {1, 0}, {2, 0}, {2, 2},
                                               {0, 2}, {1, 1}, {0, 0}, {0, 1}};
  const std::vector<scancrop::Point> hull = scancrop::convex_hull(points);
  EXPECT_EQ(hull, (std::vector<scancrop::Point>{{0, 0}, {2, 0}, {2, 2}, {0, 2}}));
  EXPECT_EQ(scancrop::convex_hull({{1, 1}, {1, 1}}), (std::vector<scancrop::Point>{{1, 1}}));
}

TEST(ScanCropTest, MinimumAreaRectangleMatchesOpenCv) {
  // Hulls of pixelated rotated rectangles and of an irregular polygon.
  const std::vector<std::vector<scancrop::Point>> shapes = {
      {{10, 10}, {90, 30}, {80, 70}, {0, 50}},
      {{0, 0}, {50, 5}, {70, 40}, {40, 80}, {5, 60}},
      {{100, 20}, {160, 55}, {135, 98}, {75, 63}}};
  for (const auto& shape : shapes) {
    const std::vector<scancrop::Point> hull = scancrop::convex_hull(shape);
    const scancrop::FoundPhoto mine = scancrop::min_area_rect(hull);
    std::vector<cv::Point2f> cv_points;
    for (const auto& p : hull) cv_points.emplace_back(float(p.x), float(p.y));
    const cv::RotatedRect theirs = cv::minAreaRect(cv_points);
    EXPECT_NEAR(mine.center[0], theirs.center.x, 1e-3);
    EXPECT_NEAR(mine.center[1], theirs.center.y, 1e-3);
    EXPECT_NEAR(mine.width * mine.height, double(theirs.size.width) * theirs.size.height, 1e-2);
    // The same rectangle: sides equal up to the order, angles equal modulo 90°.
    const bool same_order = std::fabs(mine.width - theirs.size.width) < 1e-3;
    EXPECT_NEAR(mine.width, same_order ? theirs.size.width : theirs.size.height, 1e-3);
    EXPECT_NEAR(mine.height, same_order ? theirs.size.height : theirs.size.width, 1e-3);
    const double turn = std::remainder(mine.angle - double(theirs.angle), 90.0);
    EXPECT_NEAR(turn, 0.0, 1e-3);
  }
}

}  // namespace
}  // namespace scancrop_test
