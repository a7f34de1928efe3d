// Projective resampling of surfaces: exact copies under the identity, the half-pixel bilinear
// average computed by hand, sources without alpha, degenerate maps, interpolation names, and the
// whole warp against a plain per-pixel evaluation of the map and kernels on random surfaces.
#include "corvanthel_algo/transform.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <opencv2/imgproc.hpp>
#include <optional>

#include "corvanthel_algo/resample.hpp"
#include "thread_counts.hpp"

namespace transform_test {
namespace {

using namespace corvanthel_algo::transform;
using corvanthel_algo::Homography;
using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

const PixelFormat kRgba{ColorMode::Rgb, SampleType::F32, true};

// A 4 × 3 surface of distinct opaque colours at (2, 5).
Surface patch() {
  Surface s(kRgba);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      const float v[] = {static_cast<float>(x) / 4.0f, static_cast<float>(y) / 3.0f, 0.5f, 1.0f};
      s.write_pixel(2 + x, 5 + y, v);
    }
  return s;
}

// The warp computed the plain way: every destination pixel of every 256-pixel piece mapped
// through `Homography::map` and summed tap by tap with bounds checks, one piece after another.
Surface reference_warp(const Surface& source, const Rect& rect_in, const Homography& map_in,
                       Interp interp) {
  const PixelFormat format{source.format().mode, source.format().sample, true};
  Surface out(format);
  if (rect_in.is_empty()) return out;
  Surface work = source.format().alpha ? source : source.convert(format);
  Rect rect = rect_in;
  Homography map = map_in;
  if (interp != Interp::Nearest) {
    const double cx = (static_cast<double>(rect.x0) + rect.x1) / 2,
                 cy = (static_cast<double>(rect.y0) + rect.y1) / 2;
    const auto a = map.map({cx - 0.5, cy}), b = map.map({cx + 0.5, cy});
    const auto c = map.map({cx, cy - 0.5}), d = map.map({cx, cy + 0.5});
    const double j = (b.x - a.x) * (d.y - c.y) - (b.y - a.y) * (d.x - c.x);
    const double s = std::sqrt(std::abs(j));
    if (j != 0.0 && std::isfinite(j) && s < 0.5) {
      const double v = std::min(1.0, std::exp2(std::ceil(std::log2(s))));
      work = corvanthel_algo::resample::resize(
          work, corvanthel_algo::resample::ResizeFilter::Bicubic, std::nullopt, v, v);
      rect = {static_cast<std::int32_t>(std::floor(v * rect.x0)),
              static_cast<std::int32_t>(std::floor(v * rect.y0)),
              static_cast<std::int32_t>(std::ceil(v * rect.x1)),
              static_cast<std::int32_t>(std::ceil(v * rect.y1))};
      for (const std::size_t k : {0u, 1u, 3u, 4u, 6u, 7u}) map.h[k] *= 1.0 / v;
    }
  }
  const auto inverse = Homography::inverse(map);
  if (!inverse) return out;
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const auto& [px, py] : {std::pair<double, double>{rect.x0, rect.y0},
                               {rect.x1, rect.y0},
                               {rect.x1, rect.y1},
                               {rect.x0, rect.y1}}) {
    const auto q = map.map({px, py});
    if (!std::isfinite(q.x) || !std::isfinite(q.y)) return out;
    x0 = std::min(x0, q.x), y0 = std::min(y0, q.y), x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
  }
  const Rect bounds{
      static_cast<std::int32_t>(std::floor(x0)) - 1, static_cast<std::int32_t>(std::floor(y0)) - 1,
      static_cast<std::int32_t>(std::ceil(x1)) + 1, static_cast<std::int32_t>(std::ceil(y1)) + 1};
  const std::size_t spp = format.samples_per_pixel(), colors = spp - 1;
  const bool straight = format.sample == SampleType::F32;
  const auto cubic = [](double t) {
    const double t2 = t * t, t3 = t2 * t;
    return std::array<double, 4>{-0.5 * t3 + t2 - 0.5 * t, 1.5 * t3 - 2.5 * t2 + 1.0,
                                 -1.5 * t3 + 2.0 * t2 + 0.5 * t, 0.5 * t3 - 0.5 * t2};
  };
  for (std::int32_t ty = bounds.y0 >> 8; ty <= (bounds.y1 - 1) >> 8; ++ty)
    for (std::int32_t tx = bounds.x0 >> 8; tx <= (bounds.x1 - 1) >> 8; ++tx) {
      const Rect r = Rect{tx * 256, ty * 256, tx * 256 + 256, ty * 256 + 256}.intersect(bounds);
      if (r.is_empty()) continue;
      double wx0 = INFINITY, wy0 = INFINITY, wx1 = -INFINITY, wy1 = -INFINITY;
      for (const auto& [px, py] :
           {std::pair<double, double>{r.x0, r.y0}, {r.x1, r.y0}, {r.x1, r.y1}, {r.x0, r.y1}}) {
        const auto q = inverse->map({px, py});
        wx0 = std::min(wx0, q.x), wy0 = std::min(wy0, q.y), wx1 = std::max(wx1, q.x),
        wy1 = std::max(wy1, q.y);
      }
      const Rect window{std::max(rect.x0, static_cast<std::int32_t>(std::floor(wx0)) - 3),
                        std::max(rect.y0, static_cast<std::int32_t>(std::floor(wy0)) - 3),
                        std::min(rect.x1, static_cast<std::int32_t>(std::ceil(wx1)) + 3),
                        std::min(rect.y1, static_cast<std::int32_t>(std::ceil(wy1)) + 3)};
      if (window.is_empty() || !work.has_tiles_in(window)) continue;
      std::vector<float> src = work.read_region(window);
      if (!straight)
        for (std::size_t i = 0; i < src.size(); i += spp)
          for (std::size_t c = 0; c < colors; ++c) src[i + c] *= src[i + colors];
      std::vector<float> values(static_cast<std::size_t>(r.width()) * r.height() * spp, 0.0f);
      bool any = false;
      for (std::int32_t y = r.y0; y < r.y1; ++y)
        for (std::int32_t x = r.x0; x < r.x1; ++x) {
          const auto q = inverse->map({x + 0.5, y + 0.5});
          const double u = q.x - 0.5, v = q.y - 0.5;
          if (!(u >= rect.x0 - 1.0) || !(v >= rect.y0 - 1.0) || !(u <= rect.x1) || !(v <= rect.y1))
            continue;
          std::array<double, 8> sum{};
          const auto tap = [&](std::int64_t i, std::int64_t j, double weight) {
            if (i < window.x0 || j < window.y0 || i >= window.x1 || j >= window.y1 || weight == 0.0)
              return;
            const float* s = &src[(static_cast<std::size_t>(j - window.y0) * window.width() +
                                   static_cast<std::size_t>(i - window.x0)) *
                                  spp];
            // Float samples are premultiplied in double, tap by tap.
            const double a = straight ? s[colors] : 1.0;
            for (std::size_t c = 0; c < colors; ++c) sum[c] += weight * (s[c] * a);
            sum[colors] += weight * s[colors];
          };
          const double fi = std::floor(u), fj = std::floor(v);
          const auto i = static_cast<std::int64_t>(fi), j = static_cast<std::int64_t>(fj);
          if (interp == Interp::Nearest) {
            tap(static_cast<std::int64_t>(std::floor(u + 0.5)),
                static_cast<std::int64_t>(std::floor(v + 0.5)), 1.0);
          } else if (interp == Interp::Bilinear) {
            const double fx = u - fi, fy = v - fj;
            tap(i, j, (1 - fx) * (1 - fy));
            tap(i + 1, j, fx * (1 - fy));
            tap(i, j + 1, (1 - fx) * fy);
            tap(i + 1, j + 1, fx * fy);
          } else {
            const auto wx = cubic(u - fi), wy = cubic(v - fj);
            for (std::size_t b = 0; b < 4; ++b)
              for (std::size_t a = 0; a < 4; ++a)
                tap(i - 1 + static_cast<std::int64_t>(a), j - 1 + static_cast<std::int64_t>(b),
                    wx[a] * wy[b]);
          }
          const double alpha = std::clamp(sum[colors], 0.0, 1.0);
          if (!(alpha > 0.0)) continue;
          float* o = &values[(static_cast<std::size_t>(y - r.y0) * r.width() +
                              static_cast<std::size_t>(x - r.x0)) *
                             spp];
          for (std::size_t c = 0; c < colors; ++c)
            o[c] = static_cast<float>(std::clamp(sum[c] / alpha, 0.0, 1.0));
          o[colors] = static_cast<float>(alpha);
          any = true;
        }
      if (any) out.write_region(r, values);
    }
  out.prune();
  return out;
}

// SplitMix64, for reproducible random test data.
std::uint64_t mix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15u);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return z ^ (z >> 31);
}

double uniform(std::uint64_t& state) { return static_cast<double>(mix(state) >> 11) * 0x1p-53; }

// A surface of `format` with random values (and random alpha, some of it zero) over `rect`.
Surface random_surface(const PixelFormat& format, const Rect& rect, std::uint64_t seed) {
  Surface s(format);
  const std::size_t spp = format.samples_per_pixel();
  std::vector<float> values(static_cast<std::size_t>(rect.width()) * rect.height() * spp);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double r = uniform(seed);
    values[i] = static_cast<float>(r < 0.1 ? 0.0 : r);
  }
  s.write_region(rect, values);
  return s;
}

TEST(WarpSurface, IdentityCopiesEveryKernel) {
  const Surface src = patch();
  for (Interp interp : {Interp::Nearest, Interp::Bilinear, Interp::Bicubic}) {
    const Surface out = warp_surface(src, src.content_bounds(), Homography{}, interp);
    EXPECT_EQ(out.content_bounds(), (Rect{2, 5, 6, 8})) << int(interp);
    EXPECT_EQ(out.read_region({1, 4, 7, 9}), src.read_region({1, 4, 7, 9})) << int(interp);
  }
}

TEST(WarpSurface, HalfPixelShiftAveragesNeighbours) {
  // Two opaque pixels, black and white, moved right by half a pixel: the middle pixel is their
  // mean, the outer ones half covered with their colour kept.
  Surface src(kRgba);
  const float black[] = {0, 0, 0, 1}, white[] = {1, 1, 1, 1};
  src.write_pixel(0, 0, black);
  src.write_pixel(1, 0, white);
  Homography shift;
  shift.h[2] = 0.5;
  const Surface out = warp_surface(src, src.content_bounds(), shift, Interp::Bilinear);
  const auto row = out.read_region({0, 0, 3, 1});
  const std::vector<float> expected = {0, 0, 0, 0.5f, 0.5f, 0.5f, 0.5f, 1, 1, 1, 1, 0.5f};
  EXPECT_EQ(row, expected);
}

TEST(WarpSurface, SourcesWithoutAlphaAndDegenerateMaps) {
  const PixelFormat gray{ColorMode::Grayscale, SampleType::U8, false};
  Surface g(gray);
  const float v[] = {0.6f};
  g.fill_rect({0, 0, 2, 2}, v);
  const Surface out = warp_surface(g, g.content_bounds(), Homography{}, Interp::Bicubic);
  EXPECT_TRUE(out.format().alpha);
  EXPECT_EQ(out.format().mode, ColorMode::Grayscale);
  EXPECT_EQ(out.content_bounds(), (Rect{0, 0, 2, 2}));
  std::vector<float> px(2);
  out.read_pixel(1, 1, px);
  EXPECT_NEAR(px[0], 0.6f, 1.0f / 255);
  EXPECT_EQ(px[1], 1.0f);
  // A singular map, an empty rectangle and a corner sent to infinity give nothing.
  Homography singular;
  singular.h = {1, 2, 0, 2, 4, 0, 0, 0, 1};
  Homography horizon;
  horizon.h = {1, 0, 0, 0, 1, 0, -0.5, 0, 1};  // w = 1 − x / 2: the corners at x = 2 go to infinity
  EXPECT_TRUE(warp_surface(g, g.content_bounds(), singular, Interp::Bilinear).tiles().empty());
  EXPECT_TRUE(warp_surface(g, Rect{}, Homography{}, Interp::Bilinear).tiles().empty());
  EXPECT_TRUE(warp_surface(g, g.content_bounds(), horizon, Interp::Bilinear).tiles().empty());
}

TEST(WarpSurface, QuarterTurnMovesPixelsExactly) {
  // (x, y) → (3 − y, x) about the pixel grid: nearest and the other kernels land on centres.
  const Surface src = patch();
  Homography turn;
  turn.h = {0, -1, 20, 1, 0, 0, 0, 0, 1};
  for (Interp interp : {Interp::Nearest, Interp::Bilinear, Interp::Bicubic}) {
    const Surface out = warp_surface(src, src.content_bounds(), turn, interp);
    std::vector<float> a(4), b(4);
    src.read_pixel(3, 6, a);
    out.read_pixel(20 - 6 - 1, 3, b);
    EXPECT_EQ(a, b) << int(interp);
  }
}

TEST(WarpSurface, InterpolationNames) {
  const struct {
    const char* name;
    Interp interp;
  } cases[] = {{"nearest", Interp::Nearest},       {"nearestNeighbor", Interp::Nearest},
               {"bilinear", Interp::Bilinear},     {"bicubic", Interp::Bicubic},
               {"Nearest", Interp::Bicubic},       {"", Interp::Bicubic},
               {"bicubicSharper", Interp::Bicubic}};
  for (const auto& c : cases) EXPECT_EQ(parse_interp(c.name), c.interp) << c.name;
}

TEST(WarpSurface, EqualsThePlainPerPixelWarp) {
  // Turns, scales, shears and a perspective on sources of several formats, with every kernel,
  // on one thread and on eight: the output bytes equal those of the plain evaluation. Each source
  // crosses a side of the 256-pixel tiles (the negative ones too), and most outputs span several
  // tiles, many with tiles of their bounds that the footprint misses.
  const struct {
    PixelFormat format;
    Rect rect;
  } sources[] = {
      {{ColorMode::Rgb, SampleType::U8, true}, {-37, 11, 300, 190}},
      {{ColorMode::Rgb, SampleType::U8, false}, {-100, 40, 60, 140}},
      {{ColorMode::Rgb, SampleType::F32, true}, {3, -5, 270, 150}},
      {{ColorMode::Grayscale, SampleType::U16, false}, {0, 0, 270, 160}},
      {{ColorMode::Cmyk, SampleType::U8, true}, {100, 100, 280, 270}},
      {{ColorMode::Lab, SampleType::U16, true}, {-260, -10, 10, 150}},
  };
  const auto turn = [](double degrees, double scale, double tx, double ty) {
    const double t = degrees * std::numbers::pi / 180.0;
    Homography m;
    m.h = {scale * std::cos(t),
           -scale * std::sin(t),
           tx,
           scale * std::sin(t),
           scale * std::cos(t),
           ty,
           0,
           0,
           1};
    return m;
  };
  Homography shear;
  shear.h = {1.1, 0.37, -13.25, -0.2, 0.9, 40.5, 0, 0, 1};
  Homography perspective;
  perspective.h = {1.0, 0.1, 5.0, -0.05, 0.95, 12.0, 0.0004, -0.0003, 1.0};
  const Homography maps[] = {turn(30, 1, 150.3, -20.7),
                             turn(-117.5, 1.7, 9, 600),
                             turn(12, 0.3, 0, 0),
                             turn(45, 0.8, -0.5, 0.25),
                             shear,
                             perspective};
  std::uint64_t seed = 1;
  for (const auto& source : sources) {
    const Surface src = random_surface(source.format, source.rect, seed++);
    for (std::size_t m = 0; m < std::size(maps); ++m)
      for (const Interp interp : {Interp::Nearest, Interp::Bilinear, Interp::Bicubic}) {
        const Surface expected = reference_warp(src, source.rect, maps[m], interp);
        const auto [one, eight] = corvanthel_algo::test_support::on_one_and_eight(
            [&] { return warp_surface(src, source.rect, maps[m], interp); });
        const Rect bounds = expected.content_bounds();
        ASSERT_FALSE(bounds.is_empty());
        for (const Surface* out : {&one, &eight}) {
          ASSERT_EQ(out->content_bounds(), bounds) << m << " " << int(interp);
          EXPECT_EQ(out->tiles().size(), expected.tiles().size()) << m << " " << int(interp);
          EXPECT_LE(out->tiles().size(), warp_tile_count(source.rect, maps[m], interp));
          EXPECT_TRUE(out->to_interleaved(bounds) == expected.to_interleaved(bounds))
              << "map " << m << ", kernel " << int(interp) << ", mode " << int(source.format.mode);
        }
      }
  }
}

TEST(WarpSurface, BilinearPerspectiveMatchesOpenCv) {
  // A smooth opaque 8-bit image through a perspective; OpenCV samples with the inverse map
  // shifted by the half pixel between its convention (centres on integers) and ours. Compared
  // where every tap lies inside the source (alpha 1 on our side), as OpenCV blends straight
  // colours with its border.
  constexpr int kW = 96, kH = 72;
  cv::Mat src(kH, kW, CV_8UC4);
  std::vector<float> px;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const auto v = [&](double fx, double fy, double phase) {
        return static_cast<std::uint8_t>(
            std::lround(127.5 + 110 * std::sin(fx * x + fy * y + phase)));
      };
      const cv::Vec4b c{v(0.11, 0.05, 0), v(0.03, 0.13, 1), v(0.07, -0.09, 2), 255};
      src.at<cv::Vec4b>(y, x) = c;
      for (int k = 0; k < 4; ++k) px.push_back(static_cast<float>(c[k]) / 255.0f);
    }
  Surface ours_src(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  ours_src.write_region(Rect{0, 0, kW, kH}, px);
  const auto map = Homography::rect_to_quad(0, 0, kW, kH, {10, 6, 120, 14, 104, 92, 4, 80});
  ASSERT_TRUE(map);
  const Surface out = warp_surface(ours_src, Rect{0, 0, kW, kH}, *map, Interp::Bilinear);
  const auto inv = Homography::inverse(*map);
  ASSERT_TRUE(inv);
  // OpenCV's destination-to-source map: T(-0.5) · inverse · T(+0.5).
  const Homography to_centre{{1, 0, 0.5, 0, 1, 0.5, 0, 0, 1}};
  const Homography from_centre{{1, 0, -0.5, 0, 1, -0.5, 0, 0, 1}};
  const Homography m = Homography::mul(from_centre, Homography::mul(*inv, to_centre));
  cv::Mat cv_map(3, 3, CV_64F);
  for (int i = 0; i < 9; ++i) cv_map.at<double>(i / 3, i % 3) = m.h[static_cast<std::size_t>(i)];
  cv::Mat theirs;
  cv::warpPerspective(src, theirs, cv_map, cv::Size(130, 100),
                      cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT, cv::Scalar());
  int compared = 0;
  double worst = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 130; ++x) {
      float o[4];
      out.read_pixel(x, y, o);
      if (o[3] < 1.0f) continue;
      ++compared;
      for (int k = 0; k < 3; ++k)
        worst = std::max(worst, std::abs(o[k] - theirs.at<cv::Vec4b>(y, x)[k] / 255.0));
    }
  EXPECT_GT(compared, 5000);
  EXPECT_LE(worst, 2.0 / 255);
}

TEST(WarpSurface, SourcesFarBelowTheOriginEqualThePlainWarp) {
  // 8-bit sources near -2^30 placed back by a perspective onto a quad near the origin: one lies
  // above -2^30, where the 8-bit rows take it, one straddles it, where they hand it to the
  // general rows (their 32-bit columns could wrap there). Both give the plain evaluation's bytes.
  const PixelFormat format{ColorMode::Rgb, SampleType::U8, true};
  constexpr std::int32_t kFar = -(1 << 30);
  for (const std::int32_t x0 : {kFar + 300, kFar - 30}) {
    const Rect rect{x0, kFar + 20, x0 + 70, kFar + 70};
    const Surface src = random_surface(format, rect, 11);
    const auto map = Homography::rect_to_quad(rect.x0, rect.y0, rect.x1, rect.y1,
                                              {3.25, 1.5, 80.5, 6, 74, 57.75, 0.5, 49});
    ASSERT_TRUE(map);
    for (const Interp interp : {Interp::Nearest, Interp::Bilinear, Interp::Bicubic}) {
      const Surface expected = reference_warp(src, rect, *map, interp);
      const Surface out = warp_surface(src, rect, *map, interp);
      const Rect bounds = expected.content_bounds();
      ASSERT_FALSE(bounds.is_empty()) << x0 << " " << int(interp);
      ASSERT_EQ(out.content_bounds(), bounds) << x0 << " " << int(interp);
      EXPECT_TRUE(out.to_interleaved(bounds) == expected.to_interleaved(bounds))
          << x0 << " " << int(interp);
    }
  }
}

TEST(WarpSurface, DefaultPixelsInsideStoredWindowsAndFarMaps) {
  // A source whose default is opaque grey, with one stored tile: destination pieces over its
  // unstored area stay transparent, while windows holding the stored tile read the default
  // around it.
  const PixelFormat format{ColorMode::Grayscale, SampleType::F32, true};
  Surface src = Surface::with_default(format, std::vector<float>{0.5f, 1.0f});
  src.fill_rect(Rect{10, 10, 20, 20}, std::vector<float>{1.0f, 1.0f});
  Homography shift;
  shift.h[2] = 3;
  const Surface out = warp_surface(src, Rect{0, 0, 1024, 1024}, shift, Interp::Nearest);
  float v[2];
  out.read_pixel(5, 15, v);
  EXPECT_EQ(v[0], 0.5f);  // the default pixel next to the stored content, moved by 3
  EXPECT_EQ(v[1], 1.0f);
  out.read_pixel(20, 15, v);
  EXPECT_EQ(v[0], 1.0f);
  out.read_pixel(900, 900, v);
  EXPECT_EQ(v[1], 0.0f);  // far from any stored tile: transparent
  // Only the pieces whose windows (three pixels beyond their footprint) reach the stored tile.
  EXPECT_EQ(out.tiles().size(), 4u);
  // A map that throws the content far beyond the clamp of destination bounds gives nothing.
  Homography away;
  away.h[2] = 1e15;
  EXPECT_TRUE(warp_surface(src, Rect{10, 10, 20, 20}, away, Interp::Bilinear).tiles().empty());
}

TEST(WarpSurface, FarAndConcaveQuadsEqualThePlainWarpAndCountTheirTiles) {
  // One corner of a 16 × 16 square thrown to (1500, 1500), and one pulled inside so that the
  // square's far side crosses the horizon: the pixels equal the plain evaluation over the whole
  // box, and no more tiles are made than counted; the thrown corner counts the tiles along its
  // wedge, fewer than the 7 × 7 of its box.
  const PixelFormat format{ColorMode::Rgb, SampleType::U8, true};
  const Rect rect{0, 0, 16, 16};
  const Surface src = random_surface(format, rect, 7);
  const struct {
    std::array<double, 8> quad;
    std::size_t most;
  } cases[] = {{{0, 0, 16, 0, 1500, 1500, 0, 16}, 48}, {{0, 0, 16, 0, 4, 4, 0, 16}, 1000}};
  for (const auto& c : cases) {
    const auto map = Homography::rect_to_quad(0, 0, 16, 16, c.quad);
    ASSERT_TRUE(map);
    for (const Interp interp : {Interp::Nearest, Interp::Bilinear, Interp::Bicubic}) {
      const Surface expected = reference_warp(src, rect, *map, interp);
      const Surface out = warp_surface(src, rect, *map, interp);
      const Rect bounds = expected.content_bounds();
      ASSERT_EQ(out.content_bounds(), bounds) << c.quad[4] << " " << int(interp);
      EXPECT_TRUE(out.to_interleaved(bounds) == expected.to_interleaved(bounds))
          << c.quad[4] << " " << int(interp);
      const std::size_t counted = warp_tile_count(rect, *map, interp);
      EXPECT_LE(out.tiles().size(), counted);
      EXPECT_LE(counted, c.most);
    }
  }
}

TEST(WarpSurface, ASourceTransparentOutsideItsContentMakesOnlyWhatTheContentReaches) {
  // A rectangle coloured all over but transparent outside a smaller content, as the moving part
  // of a layer under a selection is, its frame sent to a quad: the rectangle's far corner thrown
  // away, the rectangle reaching across the horizon of a perspective that keeps the content on
  // one side, and a shrink that resamples at a quarter of the size. The pixels are those of the
  // whole rectangle's warp, and only the tiles the content reaches are made and counted.
  const Rect far{-(1 << 21), -(1 << 21), 1 << 21, 1 << 21};
  const struct {
    const char* what;
    Rect rect, content, frame;
    std::array<double, 8> quad;
    std::size_t most, whole_at_least;
  } cases[] = {
      {"thrown corner",
       {0, 0, 32, 32},
       {10, 8, 20, 18},
       {0, 0, 32, 32},
       {0, 0, 32, 0, 1500, 1500, 0, 32},
       1,
       16},
      {"across the horizon",
       {6, 4, 30, 28},
       {8, 6, 26, 22},
       {8, 6, 26, 22},
       {6, 4, 30, 0, 40, 63, 0, 24},
       3,
       16},
      {"shrunk", {0, 0, 32, 32}, {10, 8, 20, 18}, {0, 0, 32, 32}, {0, 0, 8, 0, 8, 8, 0, 8}, 4, 1}};
  for (const SampleType sample : {SampleType::U8, SampleType::F32}) {
    const PixelFormat format{ColorMode::Rgb, sample, true};
    for (const auto& c : cases) {
      Surface src = random_surface(format, c.rect, 11);
      std::vector<float> values = src.read_region(c.rect);
      std::size_t i = 0;
      for (std::int32_t y = c.rect.y0; y < c.rect.y1; ++y)
        for (std::int32_t x = c.rect.x0; x < c.rect.x1; ++x, i += 4)
          if (!c.content.contains(Rect{x, y, x + 1, y + 1})) values[i + 3] = 0.0f;
      src.write_region(c.rect, values);
      const auto map =
          Homography::rect_to_quad(c.frame.x0, c.frame.y0, c.frame.x1, c.frame.y1, c.quad);
      ASSERT_TRUE(map);
      for (const Interp interp : {Interp::Nearest, Interp::Bilinear, Interp::Bicubic}) {
        const std::string what = std::string(c.what) + " " + std::to_string(int(interp)) + " " +
                                 std::string(corvanthel_color::name(sample));
        const Surface whole = warp_surface(src, c.rect, *map, interp);
        const Surface out = warp_surface(src, c.rect, *map, interp, far, c.content);
        const Rect bounds = whole.content_bounds();
        ASSERT_EQ(out.content_bounds(), bounds) << what;
        EXPECT_TRUE(out.to_interleaved(bounds) == whole.to_interleaved(bounds)) << what;
        const std::size_t counted = warp_tile_count(c.rect, *map, interp, far, c.content);
        EXPECT_LE(out.tiles().size(), counted) << what;
        EXPECT_LE(counted, c.most) << what;
        EXPECT_GE(warp_tile_count(c.rect, *map, interp), c.whole_at_least) << what;
      }
    }
  }
}

}  // namespace
}  // namespace transform_test
