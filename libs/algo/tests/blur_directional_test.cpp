#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "corvanthel_algo/blur.hpp"
#include "filters/blur_lanes.hpp"
#include "float_bits.hpp"

namespace corvanthel_algo {
namespace blur_directional_test {
namespace {

using corvanthel_color::ColorMode;
using corvanthel_geom::Rect;

// Smooth colours with a sharp step and a varying alpha, the channels apart.
Image streak_image(const Rect& r, std::size_t channels, bool alpha) {
  Image im{{}, r, channels};
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x)
      for (std::size_t k = 0; k < channels; ++k) {
        float v = 0.5f + 0.4f * std::sin(0.23f * float(x) + 0.31f * float(y) + float(k));
        if (x > 20) v = 1.0f - v;
        if (alpha && k + 1 == channels) v = x % 7 == 0 ? 0.0f : 0.3f + 0.6f * float(y % 5) / 4.0f;
        im.samples.push_back(v);
      }
  return im;
}

// The bilinear sample in double precision, pixel centres at half-integers, zeros outside; with
// alpha, straight colour and the mixed alpha.
std::vector<double> bilinear(const Image& im, double x, double y, bool alpha) {
  const std::size_t c = im.channels;
  const double u = x - 0.5, v = y - 0.5;
  const double fu = std::floor(u), fv = std::floor(v);
  const double fx = u - fu, fy = v - fv;
  std::vector<double> sum(c, 0.0);
  double a_sum = 0.0;
  for (int k = 0; k < 4; ++k) {
    const auto px = std::int64_t(fu) + (k & 1), py = std::int64_t(fv) + (k >> 1);
    const double w = ((k & 1) ? fx : 1 - fx) * ((k >> 1) ? fy : 1 - fy);
    const double a = alpha ? im.at(px, py, c - 1) : 1.0;
    for (std::size_t j = 0; j < c; ++j)
      sum[j] += w * (alpha && j + 1 < c ? a : 1.0) * im.at(px, py, j);
    a_sum += w * a;
  }
  if (alpha) {
    for (std::size_t j = 0; j + 1 < c; ++j) sum[j] = a_sum > 0 ? sum[j] / a_sum : 0.0;
    sum[c - 1] = a_sum;
  }
  return sum;
}

// The mean of the samples at `points`, premultiplied with alpha.
std::vector<double> mean_of(const Image& im, const std::vector<std::array<double, 2>>& points,
                            bool alpha) {
  const std::size_t c = im.channels;
  std::vector<double> m(c, 0.0);
  for (const auto& p : points) {
    const auto s = bilinear(im, p[0], p[1], alpha);
    for (std::size_t j = 0; j < c; ++j) m[j] += alpha && j + 1 < c ? s[j] * s[c - 1] : s[j];
  }
  for (double& v : m) v /= double(points.size());
  if (alpha)
    for (std::size_t j = 0; j + 1 < c; ++j) m[j] = m[c - 1] > 1e-7 ? m[j] / m[c - 1] : 0.0;
  return m;
}

void expect_near_image(const std::vector<float>& got, const std::vector<double>& want,
                       const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i)
    ASSERT_NEAR(got[i], want[i], 2e-5) << what << " at " << i;
}

// Both blurs against the same point lists averaged in double precision, for one, three and four
// channels (four are read a pixel at a time).
TEST(DirectionalBlurTest, AgainstExactMeans) {
  const Rect r{-3, 2, 41, 37};
  const Rect tile{4, 8, 33, 30};
  for (std::size_t channels : {1u, 3u, 4u})
    for (bool alpha : {false, true}) {
      const Image im = streak_image(r, channels, alpha);
      const TileContext ctx{{0, 0, 38, 35}, ColorMode::Rgb, alpha};
      const struct { float angle, distance; } motions[] = {{0, 1}, {30, 7}, {90, 4.5f}, {-135, 12}};
      for (const auto& m : motions) {
        std::vector<double> want;
        const double rad = double(m.angle) * 0.017453292;
        const double d = m.distance;
        const int n = int(std::ceil(d));
        for (std::int64_t y = tile.y0; y < tile.y1; ++y)
          for (std::int64_t x = tile.x0; x < tile.x1; ++x) {
            std::vector<std::array<double, 2>> pts;
            for (int i = 0; i <= n; ++i) {
              const double t = double(i) / n - 0.5;
              pts.push_back({double(x) + 0.5 + std::cos(rad) * d * t,
                             double(y) + 0.5 - std::sin(rad) * d * t});
            }
            const auto px = mean_of(im, pts, alpha);
            want.insert(want.end(), px.begin(), px.end());
          }
        expect_near_image(blur::motion(im, tile, alpha, m.angle, m.distance), want,
                          ("motion, channels " + std::to_string(channels)).c_str());
      }
      for (RadialMethod method : {RadialMethod::Spin, RadialMethod::Zoom})
        for (float amount : {5.0f, 40.0f, 100.0f}) {
          const double cx = 0.3 * 38, cy = 0.6 * 35;
          std::vector<double> want;
          for (std::int64_t y = tile.y0; y < tile.y1; ++y)
            for (std::int64_t x = tile.x0; x < tile.x1; ++x) {
              const double dx = double(x) + 0.5 - cx, dy = double(y) + 0.5 - cy;
              const double rr = std::hypot(dx, dy);
              const double z = amount / 200.0, th = amount * 0.017453292;
              const int n =
                  std::clamp(int(std::ceil((method == RadialMethod::Zoom ? z : th) * rr)), 1, 64);
              std::vector<std::array<double, 2>> pts;
              for (int i = 0; i <= n; ++i) {
                if (method == RadialMethod::Zoom) {
                  const double f = 1 - z * i / n;
                  pts.push_back({cx + dx * f, cy + dy * f});
                } else {
                  const double phi = th * (double(i) / n - 0.5);
                  pts.push_back({cx + dx * std::cos(phi) - dy * std::sin(phi),
                                 cy + dx * std::sin(phi) + dy * std::cos(phi)});
                }
              }
              const auto px = mean_of(im, pts, alpha);
              want.insert(want.end(), px.begin(), px.end());
            }
          expect_near_image(blur::radial(im, tile, ctx, method, amount, 0.3f, 0.6f), want,
                            method == RadialMethod::Zoom ? "zoom" : "spin");
        }
    }
}

TEST(DirectionalBlurTest, EdgeCases) {
  const Rect r{0, 0, 30, 24};
  const Rect tile{3, 2, 27, 21};
  const Image im = streak_image(r, 4, true);
  const TileContext ctx{{0, 0, 30, 24}, ColorMode::Rgb, true};
  // Streaks below half a pixel leave the tile as it was; a negative distance is its absolute
  // value; angles 0 and 180 take the same points in the opposite order.
  for (float d : {0.4f, -0.4f, 0.0f, std::numeric_limits<float>::quiet_NaN()})
    EXPECT_EQ(blur::motion(im, tile, true, 25, d), im.crop(tile)) << d;
  EXPECT_EQ(blur::motion(im, tile, true, 40, -6), blur::motion(im, tile, true, 40, 6));
  const auto a0 = blur::motion(im, tile, true, 0, 5), a180 = blur::motion(im, tile, true, 180, 5);
  ASSERT_EQ(a0.size(), a180.size());
  for (std::size_t i = 0; i < a0.size(); ++i) ASSERT_NEAR(a0[i], a180[i], 1e-5) << i;
  EXPECT_NE(a0, im.crop(tile));

  // Amounts past 100 act as 100, none or a negative one leaves the pixels as they were; the
  // pixel at the centre keeps its value.
  for (RadialMethod m : {RadialMethod::Spin, RadialMethod::Zoom}) {
    EXPECT_EQ(blur::radial(im, tile, ctx, m, 150, 0.5f, 0.5f),
              blur::radial(im, tile, ctx, m, 100, 0.5f, 0.5f));
    for (float a : {0.0f, -20.0f, std::numeric_limits<float>::quiet_NaN()})
      EXPECT_EQ(blur::radial(im, tile, ctx, m, a, 0.5f, 0.5f), im.crop(tile));
    // Centre (15.5, 12.5): the centre of pixel (15, 12).
    const auto out = blur::radial(im, tile, ctx, m, 80, 15.5f / 30.0f, 12.5f / 24.0f);
    const std::size_t at = (std::size_t(12 - tile.y0) * std::size_t(tile.width()) + (15 - 3)) * 4;
    for (std::size_t j = 0; j < 4; ++j) EXPECT_EQ(out[at + j], im.at(15, 12, j));
  }

  // A transparent neighbourhood gives colour 0; transparent samples add nothing to the colour.
  Image clear{std::vector<float>(std::size_t(r.area()) * 2, 0.0f), r, 2};
  for (std::int32_t y = 0; y < 24; ++y) clear.samples[clear.index(20, y)] = 0.9f;  // colour, a 0
  for (std::int32_t y = 0; y < 24; ++y)
    for (std::int32_t x = 22; x < 30; ++x) {
      clear.samples[clear.index(x, y)] = 0.25f;
      clear.samples[clear.index(x, y) + 1] = 1.0f;
    }
  const auto out = blur::motion(clear, r, true, 0, 6);
  for (std::int32_t x = 0; x < 30; ++x) {
    const float colour = out[std::size_t(10 * 30 + x) * 2],
                a = out[std::size_t(10 * 30 + x) * 2 + 1];
    if (a <= 1e-7f)
      EXPECT_EQ(colour, 0.0f) << x;
    else
      EXPECT_NEAR(colour, 0.25f, 1e-6) << x << " no dark or bright fringe";
  }
}

// Hostile streaks: huge and infinite distances, and angles that are not numbers, finish, reading
// zeros beyond the image.
TEST(DirectionalBlurTest, HugeDistancesFinish) {
  const Rect r{0, 0, 12, 10};
  const Image im = streak_image(r, 2, false);
  constexpr float kInf = std::numeric_limits<float>::infinity();
  for (float angle : {33.0f, kInf, std::numeric_limits<float>::quiet_NaN()})
    for (float d : {1e7f, 1e30f, kInf}) {
      const auto out = blur::motion(im, r, false, angle, d);
      ASSERT_EQ(out.size(), im.samples.size());
      for (float v : out) EXPECT_TRUE(std::isfinite(v) && std::abs(v) < 1e-3f) << d;
    }
}

// The four-channel image the lanes tests read: samples that are not numbers, one of them in a
// transparent pixel when there is alpha (a point on its centre adds no colour at all).
Image lanes_image(const Rect& r, bool alpha) {
  Image im = streak_image(r, 4, alpha);
  im.samples[im.index(30, 20) + 1] = std::numeric_limits<float>::quiet_NaN();
  im.samples[im.index(28, 20) + 1] = std::numeric_limits<float>::quiet_NaN();
  return im;
}

// The roads the directional blurs take, the last one point at a time.
struct Road {
  blur::detail::CentreRows rows;
  bool lanes;
  const char* name;
};
constexpr Road kAllRoads[] = {{blur::detail::CentreRows::Fast, true, "centre rows and lanes"},
                              {blur::detail::CentreRows::Portable, false, "portable centre rows"},
                              {blur::detail::CentreRows::Off, true, "lanes"},
                              {blur::detail::CentreRows::Off, false, "one by one"}};
constexpr Road kLaneRoads[] = {kAllRoads[2], kAllRoads[3]};

// Expects the bits of `filter` to be the same on every road of `roads` as on the last; the
// fastest roads are left on.
template <class Filter, std::size_t N>
void expect_roads_give_the_bits(const Road (&roads)[N], const Filter& filter,
                                const std::string& what) {
  struct FastestOn {
    ~FastestOn() {
      blur::detail::ray_lanes() = true;
      blur::detail::centre_rows() = blur::detail::CentreRows::Fast;
    }
  } restore;
  std::vector<std::vector<std::uint32_t>> bits;
  for (const Road& road : roads) {
    blur::detail::centre_rows() = road.rows;
    blur::detail::ray_lanes() = road.lanes;
    bits.push_back(test_support::bits_nans_as_one(filter()));
  }
  for (std::size_t r = 0; r + 1 < N; ++r)
    EXPECT_EQ(bits[r], bits.back()) << what << ": " << roads[r].name;
}

// Motion Blur of four channels takes eight pixels of a row at once in lanes and gives the bits of
// the points taken one by one: with and without alpha, streaks of two points (angle 0 and 90 put
// points on whole pixels) and of many, streaks longer than the image (points that leave it, and
// pixels whose points start and end apart), samples that are not numbers, rows that end inside a
// group of eight, tiles wider than a band.
TEST(MotionBlurTest, LanesGiveTheBitsOfThePointsOneByOne) {
  // Two bands of columns, the second ending inside a group of eight.
  const Rect r{-12, 5, 90, 45}, tile{-10, 8, 87, 44};
  for (const bool alpha : {true, false}) {
    const Image im = lanes_image(r, alpha);
    for (const float angle : {0.0f, 30.0f, 90.0f, 135.0f, -17.3f})
      for (const float distance : {0.6f, 2.0f, 7.5f, 50.0f, 90.0f})
        expect_roads_give_the_bits(
            kAllRoads, [&] { return blur::motion(im, tile, alpha, angle, distance); },
            "alpha " + std::to_string(alpha) + ", angle " + std::to_string(angle) + ", distance " +
                std::to_string(distance));
  }
}

// The alphas of the images the centre rows are tested on.
enum class AlphaKind { None, Opaque, Mixed, Clear, Tiny };

// An image of `channels` with alphas of `kind` and samples −0, not a number and infinite, on a
// few pixels: in colours of transparent pixels too, where only the rule that a transparent
// sample adds no colour keeps them out.
Image centre_image(const Rect& r, std::size_t channels, AlphaKind kind) {
  const bool alpha = kind != AlphaKind::None;
  Image im = streak_image(r, channels, alpha);
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const std::size_t last = channels - 1;
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x) {
      float* p = im.samples.data() + im.index(x, y);
      if (kind == AlphaKind::Opaque) p[last] = 1.0f;
      if (kind == AlphaKind::Clear) p[last] = 0.0f;
      if (kind == AlphaKind::Tiny) p[last] = 1e-9f;
      if (kind == AlphaKind::Mixed && (x + y) % 5 == 0) p[last] = 1.0f;
    }
  const auto set = [&](std::int32_t dx, std::int32_t dy, std::size_t j, float v) {
    im.samples[im.index(r.x0 + dx, r.y0 + dy) + std::min(j, last)] = v;
  };
  set(17, 9, 0, -0.0f);
  set(31, 14, 0, kInf);
  set(40, 25, 0, kNan);
  set(23, 19, 0, -kInf);
  if (kind == AlphaKind::Mixed && channels > 1) {
    // Transparent pixels with colours that weighed by their alpha would not be 0.
    set(36, 12, last, 0.0f);
    set(36, 12, 0, kInf);
    set(26, 30, last, 0.0f);
    set(26, 30, 0, kNan);
    set(20, 5, last, -0.0f);
    set(44, 21, last, 1e-30f);
  }
  return im;
}

// Motion Blur takes the pixels whose points all lie on pixel centres as sums of whole rows (in
// AVX2 and portably) and gives the bits of the lanes and of the points taken one by one: streaks
// along rows and columns whose points lie on centres (even distances at 0, 90, 180, 270, 360 and
// −0 degrees) or half way between (odd ones), and an oblique one; one, three and four channels,
// without alpha and with alphas all 1, mixed, all 0 and all tiny; samples −0, infinite and not
// numbers; tiles well inside the image, at the document's origin (where the first columns' and
// rows' points miss the centres by a rounding), at the image's edge (points that read outside
// it), and tiny ones.
TEST(MotionBlurTest, CentreRowsGiveTheBitsOfThePointsOneByOne) {
  const Rect far{1000, 1990, 1080, 2060}, origin{0, 0, 48, 40};
  const struct {
    Rect image, tile;
  } tiles[] = {{far, {1024, 2014, 1056, 2036}},
               {far, {1000, 1990, 1030, 2004}},
               {far, {1040, 2021, 1043, 2023}},
               {origin, {0, 0, 22, 18}}};
  for (const std::size_t channels : {1u, 3u, 4u})
    for (const AlphaKind kind :
         {AlphaKind::None, AlphaKind::Opaque, AlphaKind::Mixed, AlphaKind::Clear, AlphaKind::Tiny})
      for (const auto& [image_rect, tile] : tiles) {
        const bool alpha = kind != AlphaKind::None;
        const Image im = centre_image(image_rect, channels, kind);
        for (const float angle : {0.0f, 90.0f, 180.0f, 270.0f, 360.0f, 30.0f, -0.0f})
          for (const float distance : {1.0f, 2.0f, 7.0f, 20.0f, 21.0f, 40.0f})
            expect_roads_give_the_bits(
                kAllRoads, [&] { return blur::motion(im, tile, alpha, angle, distance); },
                "channels " + std::to_string(channels) + ", alpha kind " +
                    std::to_string(int(kind)) + ", tile at " + std::to_string(tile.x0) + ", " +
                    std::to_string(tile.y0) + ", angle " + std::to_string(angle) + ", distance " +
                    std::to_string(distance));
      }
}

// A zoom of four channels takes eight pixels' rays at once in lanes and gives the bits of the
// points taken one by one: with and without alpha, rays of two points (where a point on a whole
// pixel weighs most) and of many, centres on and off the image (rays that leave it), a centre on
// a pixel's corner (points on whole pixels) and one on a pixel's centre (the pixel kept), samples
// that are not numbers, rows that end inside a group of eight.
TEST(RadialBlurTest, ZoomLanesGiveTheBitsOfThePointsOneByOne) {
  const Rect r{-12, 5, 50, 45}, tile{-10, 8, 47, 44};
  for (const bool alpha : {true, false}) {
    const Image im = lanes_image(r, alpha);
    const TileContext ctx{r, ColorMode::Rgb, alpha};
    for (const auto& [cx, cy] :
         {std::pair{0.3f, 0.6f}, std::pair{-0.5f, 1.7f}, std::pair{22.0f / 62.0f, 15.0f / 40.0f},
          std::pair{22.5f / 62.0f, 15.5f / 40.0f}})
      for (const float amount : {1.0f, 20.0f, 100.0f})
        expect_roads_give_the_bits(
            kLaneRoads,
            [&] { return blur::radial(im, tile, ctx, RadialMethod::Zoom, amount, cx, cy); },
            "alpha " + std::to_string(alpha) + ", centre " + std::to_string(cx) + ", " +
                std::to_string(cy) + ", amount " + std::to_string(amount));
  }
}

}  // namespace
}  // namespace blur_directional_test
}  // namespace corvanthel_algo
