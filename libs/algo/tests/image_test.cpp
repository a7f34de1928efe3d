#include "corvanthel_algo/image.hpp"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cmath>
#include <vector>

#include "corvanthel_algo/filter_params.hpp"
#include "corvanthel_algo/photo_util.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_algo {
namespace image_test {
namespace {

using corvanthel_geom::Rect;

// A one-channel image whose pixel (x, y) holds x + 100 y.
Image coordinate_image(const Rect& r) {
  Image im{{}, r, 1};
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x) im.samples.push_back(float(x + 100 * y));
  return im;
}

corvanthel_raster::Surface coordinate_surface(const Rect& r) {
  corvanthel_raster::Surface s(
      {corvanthel_color::ColorMode::Grayscale, corvanthel_color::SampleType::F32, false});
  s.write_region(r, coordinate_image(r).samples);
  return s;
}

TEST(ImageTest, ReadClampedRepeatsTheClipEdges) {
  const auto surface = coordinate_surface({0, 0, 20, 20});
  const Rect clip{5, 5, 15, 15};
  // Inside the clip: a plain read.
  EXPECT_EQ(Image::read_clamped(surface, {6, 6, 9, 8}, clip), Image::read(surface, {6, 6, 9, 8}));
  // Two columns left of the clip repeat its first column.
  const Image left = Image::read_clamped(surface, {3, 6, 8, 7}, clip);
  EXPECT_EQ(left.samples, (std::vector<float>{605, 605, 605, 606, 607}));
  // Outside on every side: the corner pixels repeat.
  const Image all = Image::read_clamped(surface, {4, 4, 16, 16}, clip);
  EXPECT_EQ(all.at(4, 4, 0), 505);
  EXPECT_EQ(all.at(15, 15, 0), 1414);
  EXPECT_EQ(all.at(4, 15, 0), 1405);
  // No overlap: the wanted rectangle itself.
  EXPECT_EQ(Image::read_clamped(surface, {0, 0, 3, 3}, clip), Image::read(surface, {0, 0, 3, 3}));
}

// Into a buffer that held a larger image before, every pixel is the one at its coordinates
// clamped into the overlap, one value at a time through the surface: nothing of the old buffer
// shows, for every side the wanted rectangle may reach past, with four channels.
TEST(ImageTest, ReadClampedIntoAReusedBufferRepeatsTheClipEdges) {
  const corvanthel_color::PixelFormat rgba{corvanthel_color::ColorMode::Rgb,
                                           corvanthel_color::SampleType::F32, true};
  corvanthel_raster::Surface surface(rgba);
  const Rect area{0, 0, 20, 20}, clip{5, 4, 15, 13};
  std::vector<float> values;
  for (std::int32_t y = area.y0; y < area.y1; ++y)
    for (std::int32_t x = area.x0; x < area.x1; ++x)
      for (int k = 0; k < 4; ++k) values.push_back(float(x + 100 * y + 10000 * k));
  surface.write_region(area, values);
  const Rect cases[] = {
      {6, 6, 9, 8},   {2, 6, 8, 7},     {12, 5, 19, 9}, {6, 0, 9, 6},   {6, 11, 9, 18},
      {1, 1, 19, 19}, {14, 12, 17, 16}, {0, 0, 3, 3},   {5, 4, 15, 13},
  };
  Image out{std::vector<float>(3000, -7.0f), {0, 0, 25, 30}, 4};
  for (const Rect& wanted : cases) {
    Image::read_clamped_into(surface, wanted, clip, out);
    ASSERT_EQ(out.rect, wanted);
    ASSERT_EQ(out.channels, 4u);
    ASSERT_EQ(out.samples.size(), std::size_t(wanted.area()) * 4);
    const Rect inner = wanted.intersect(clip);
    const Rect from = inner.is_empty() ? wanted : inner;
    std::vector<float> pixel(4);
    for (std::int32_t y = wanted.y0; y < wanted.y1; ++y)
      for (std::int32_t x = wanted.x0; x < wanted.x1; ++x) {
        surface.read_pixel(std::clamp(x, from.x0, from.x1 - 1), std::clamp(y, from.y0, from.y1 - 1),
                           pixel);
        for (std::size_t k = 0; k < 4; ++k)
          ASSERT_EQ(out.at(x, y, k), pixel[k])
              << x << "," << y << " of " << wanted.x0 << "," << wanted.y0;
      }
    EXPECT_EQ(out, Image::read_clamped(surface, wanted, clip));
  }
}

TEST(ImageTest, CropGivesZerosOutside) {
  const Image im = coordinate_image({0, 0, 4, 2});
  EXPECT_EQ(im.crop({2, 1, 6, 2}), (std::vector<float>{102, 103, 0, 0}));
  EXPECT_EQ(im.crop({-3, -3, -1, -2}), (std::vector<float>{0, 0}));
  EXPECT_TRUE(im.crop({1, 1, 1, 5}).empty());
  EXPECT_TRUE((Image{{}, {0, 0, 2, 2}, 0}.crop({0, 0, 2, 2}).empty()));
}

TEST(ImageTest, EdgeModes) {
  const Image im = coordinate_image({0, 0, 10, 10});
  const Rect b{2, 2, 8, 8};
  const struct {
    std::int64_t x, y;
    std::uint8_t edge;
    float want;
  } cases[] = {
      {1, 3, kEdgeWrap, 307},  {1, 3, kEdgeClamp, 302},  {1, 3, kEdgeZero, 0},
      {9, 9, kEdgeClamp, 707}, {-11, 3, kEdgeWrap, 307}, {8, 8, kEdgeWrap, 202},
      {9, 3, 200, 303},        {0, 0, kEdgeZero, 0},     {5, 5, kEdgeZero, 505},
  };
  for (const auto& c : cases)
    EXPECT_EQ(im.get_edge(c.x, c.y, 0, c.edge, b), c.want)
        << c.x << "," << c.y << " " << int(c.edge);
  // Inside the bounds but outside the image: 0.
  EXPECT_EQ(im.get_edge(12, 12, 0, kEdgeClamp, {0, 0, 20, 20}), 0);
  // Clamping against empty bounds has no pixel to go to.
  EXPECT_EQ(im.get_edge(3, 3, 0, kEdgeClamp, {}), 0);
  // Wrapping against empty bounds uses a period of one pixel.
  EXPECT_EQ(im.get_edge(3, 3, 0, kEdgeWrap, {4, 4, 4, 4}), 404);
}

// The bilinear sample against the same mix computed in doubles.
TEST(ImageTest, SampleMatchesExactBilinear) {
  Image im{{}, {0, 0, 3, 2}, 2};
  const float colour[6] = {0.1f, 0.9f, 0.4f, 0.3f, 0.7f, 0.2f};
  const float alpha[6] = {1.0f, 0.0f, 0.5f, 0.25f, 1.0f, 0.75f};
  for (int i = 0; i < 6; ++i) {
    im.samples.push_back(colour[i]);
    im.samples.push_back(alpha[i]);
  }
  const Rect b = im.rect;
  const float points[][2] = {{0.5f, 0.5f}, {1.0f, 0.5f}, {1.3f, 1.1f},
                             {2.9f, 1.7f}, {0.2f, 0.1f}, {-1.0f, 0.5f}};
  for (const auto& p : points) {
    for (bool premul : {false, true}) {
      float out[2];
      im.sample(kEdgeClamp, b, premul, out, p[0], p[1]);
      const double u = double(p[0]) - 0.5, v = double(p[1]) - 0.5;
      const double fx = u - std::floor(u), fy = v - std::floor(v);
      const auto ix = std::int64_t(std::floor(u)), iy = std::int64_t(std::floor(v));
      double c = 0, a = 0, plain_a = 0;
      const double w[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
      const std::int64_t xs[4] = {ix, ix + 1, ix, ix + 1}, ys[4] = {iy, iy, iy + 1, iy + 1};
      for (int k = 0; k < 4; ++k) {
        const double ck = im.get_edge(xs[k], ys[k], 0, kEdgeClamp, b);
        const double ak = im.get_edge(xs[k], ys[k], 1, kEdgeClamp, b);
        c += premul ? w[k] * ak * ck : w[k] * ck;
        a += w[k] * ak;
        plain_a += w[k] * ak;
      }
      if (premul && a > 0) c /= a;
      EXPECT_NEAR(out[0], c, 1e-6) << p[0] << "," << p[1] << " " << premul;
      EXPECT_NEAR(out[1], plain_a, 1e-6);
    }
  }
  // At a pixel centre the pixel itself; between a transparent and an opaque pixel the opaque
  // colour at half the alpha.
  float out[2];
  im.sample(kEdgeZero, b, false, out, 2.5f, 1.5f);
  EXPECT_EQ(out[0], 0.2f);
  EXPECT_EQ(out[1], 0.75f);
  im.sample(kEdgeZero, b, true, out, 1.0f, 0.5f);
  EXPECT_EQ(out[0], 0.1f);
  EXPECT_EQ(out[1], 0.5f);
}

TEST(SolveDenseTest, AgainstOpenCv) {
  // The Part's two cases, then random systems against cv::solve with LU.
  auto swapped = photo_util::solve_dense(2, {0, 1, 1, 0}, {2, 3});
  ASSERT_TRUE(swapped);
  EXPECT_EQ(*swapped, (std::vector<double>{3, 2}));
  EXPECT_FALSE(photo_util::solve_dense(2, {1, 2, 2, 4}, {1, 2}));
  EXPECT_EQ(photo_util::solve_dense(0, {}, {}), std::vector<double>{});
  EXPECT_FALSE(photo_util::solve_dense(1, {1e-300}, {1e300}));
  std::uint64_t state = 12345;
  auto next = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return double(state >> 11) / double(1ull << 53) * 2 - 1;
  };
  for (std::size_t n : {1u, 3u, 6u, 12u}) {
    std::vector<double> m(n * n), r(n);
    for (double& v : m) v = next();
    for (double& v : r) v = next();
    const int rows = static_cast<int>(n);
    cv::Mat a(rows, rows, CV_64F, m.data()), rhs(rows, 1, CV_64F, r.data()), x;
    ASSERT_TRUE(cv::solve(a, rhs, x, cv::DECOMP_LU));
    const auto ours = photo_util::solve_dense(n, m, r);
    ASSERT_TRUE(ours);
    for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR((*ours)[i], x.at<double>(int(i)), 1e-9) << n;
  }
}

TEST(NormalTest, AddDampsTheDiagonal) {
  photo_util::Normal normal(2);
  normal.add(1, 2.0);
  EXPECT_EQ(normal.matrix, (std::vector<double>{0, 0, 0, 1.0}));
  EXPECT_EQ(normal.rhs, (std::vector<double>{0, 0}));
}

TEST(SparseLsTest, RowProductsAndSolve) {
  photo_util::SparseLs empty{3, {}};
  EXPECT_TRUE(empty.row_products(std::vector<double>{1, 2, 3}).empty());
  // A row without terms gives −0.0.
  photo_util::SparseLs ls{2, {{{{0, 2.0}, {1, -1.0}}, 1.0}, {{}, 0.0}, {{{1, 3.0}}, 6.0}}};
  const auto p = ls.row_products(std::vector<double>{1.5, 2.0});
  EXPECT_EQ(p[0], 1.0);
  EXPECT_TRUE(std::signbit(p[1]) && p[1] == 0.0);
  EXPECT_EQ(p[2], 6.0);
  // Over-determined: x = (1.5, 2) fits every row exactly.
  const auto x = ls.solve({0, 0}, 50);
  EXPECT_NEAR(x[0], 1.5, 1e-9);
  EXPECT_NEAR(x[1], 2.0, 1e-9);
  // No iterations: the start comes back.
  EXPECT_EQ(ls.solve({7, 8}, 0), (std::vector<double>{7, 8}));
}

// Copies own their lists and share the attached maps.
TEST(FilterParamsCopyTest, ListsAreCopiedMapsShared) {
  FilterParams::LightingEffects lit;
  lit.lights.push_back({});
  const FilterParams source{lit};
  FilterParams copy = source;
  std::get<FilterParams::LightingEffects>(copy.value).lights[0].intensity = 50;
  std::get<FilterParams::LightingEffects>(copy.value).lights.push_back({});
  EXPECT_EQ(std::get<FilterParams::LightingEffects>(source.value).lights.size(), 1u);
  EXPECT_EQ(std::get<FilterParams::LightingEffects>(source.value).lights[0].intensity, 0);
  FilterParams::LensBlur lens;
  lens.depth_image = std::make_shared<const Image>(Image{{0.5f}, {0, 0, 1, 1}, 1});
  const FilterParams blurred{lens};
  const FilterParams again = blurred;
  EXPECT_EQ(std::get<FilterParams::LensBlur>(again.value).depth_image.get(),
            lens.depth_image.get());
  EXPECT_EQ(lens.depth_image.use_count(), 3);
}

}  // namespace
}  // namespace image_test
}  // namespace corvanthel_algo
