// Mesh warps: an identity mesh copies the source with every kernel, later triangles win, slivers
// and non-finite vertices draw nothing, affine pieces follow linear content, a mask keeps its
// background where its content leaves, and whole warps equal a plain per-pixel evaluation.
#include "corvanthel_algo/mesh_warp.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "allocation_cap.hpp"
#include "corvanthel_algo/resample.hpp"
#include "thread_counts.hpp"

namespace mesh_warp_test {
namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_geom::Point;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;
namespace warp = corvanthel_algo::warp;

const PixelFormat kRgbaF32{ColorMode::Rgb, SampleType::F32, true};
const PixelFormat kMeshGrayAlphaF32{ColorMode::Grayscale, SampleType::F32, true};

// A w × h pattern of distinct opaque colours.
Surface mesh_pattern(std::int32_t w, std::int32_t h) {
  Surface s(kRgbaF32);
  std::vector<float> v;
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x)
      v.insert(v.end(), {static_cast<float>((x * 7 + y * 3) % 11) / 10.0f,
                         static_cast<float>(x) / static_cast<float>(w), 0.5f, 1.0f});
  s.write_region(Rect{0, 0, w, h}, v);
  return s;
}

Surface gray_block(const Rect& r, float value) {
  Surface s(kMeshGrayAlphaF32);
  s.fill_rect(r, std::vector<float>{value, 1.0f});
  return s;
}

// Four corners of the square (x, y)-(x + 4, y + 4) landing on (0, 0)-(4, 4), as two triangles.
void square(std::vector<warp::MeshVertex>& v, std::vector<warp::Triangle>& t, double x, double y) {
  const std::size_t b = v.size();
  v.push_back({0, 0, x, y});
  v.push_back({4, 0, x + 4, y});
  v.push_back({4, 4, x + 4, y + 4});
  v.push_back({0, 4, x, y + 4});
  t.push_back({b, b + 1, b + 2});
  t.push_back({b, b + 2, b + 3});
}

TEST(MeshWarp, IdentityCopiesTheSourceWithEveryKernel) {
  const Surface src = mesh_pattern(21, 13);
  const Rect r{0, 0, 21, 13};
  const std::vector<float> want = src.read_region(r);
  for (std::uint32_t interpolation : {0u, 1u, 2u}) {
    const Surface out =
        warp::warp_mesh_surface(src, r, [](Point p) { return p; }, interpolation);
    EXPECT_EQ(out.format(), kRgbaF32);
    EXPECT_EQ(out.content_bounds().intersect(Rect{-1, -1, 22, 14}), out.content_bounds());
    const std::vector<float> got = out.read_region(r);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
      ASSERT_NEAR(got[i], want[i], 1e-6f) << "kernel " << interpolation << " value " << i;
  }
}

TEST(MeshWarp, LaterTrianglesWinAndDegenerateOnesDrawNothing) {
  Surface src = gray_block({0, 0, 4, 4}, 0.25f);
  src.fill_rect({10, 0, 14, 4}, std::vector<float>{0.75f, 1.0f});
  const Rect r{0, 0, 14, 4};
  for (const bool second_last : {true, false}) {
    std::vector<warp::MeshVertex> v;
    std::vector<warp::Triangle> t;
    square(v, t, second_last ? 0 : 10, 0);
    square(v, t, second_last ? 10 : 0, 0);
    const Surface out = warp::warp_triangles(src, r, v, t, 0);
    float px[2];
    for (const auto& [x, y] : {std::pair{0, 0}, {3, 3}, {2, 1}}) {
      out.read_pixel(x, y, px);
      EXPECT_EQ(px[0], second_last ? 0.75f : 0.25f) << x << "," << y;
      EXPECT_EQ(px[1], 1.0f);
    }
  }
  // Collinear destination points and a sliver of area below 5e-13 set nothing.
  const std::vector<warp::MeshVertex> flat = {
      {0, 0, 0, 0}, {4, 0, 4, 0}, {8, 0, 4, 4}, {0, 0, 0, 0}, {4, 1e-13, 4, 0}, {4, 2e-13, 0, 4}};
  EXPECT_TRUE(warp::warp_triangles(src, r, flat, {{0, 1, 2}, {3, 4, 5}}, 1)
                  .content_bounds()
                  .is_empty());
  // One vertex that is not finite, even unused, empties the result.
  std::vector<warp::MeshVertex> v;
  std::vector<warp::Triangle> t;
  square(v, t, 0, 0);
  v.push_back({std::numeric_limits<double>::infinity(), 0, 0, 0});
  EXPECT_TRUE(warp::warp_triangles(src, r, v, t, 1).content_bounds().is_empty());
  v.back().dst_x = std::nan("");
  EXPECT_TRUE(warp::warp_triangles(src, r, v, t, 1).content_bounds().is_empty());
  EXPECT_TRUE(warp::warp_triangles(src, Rect{}, v, t, 1).content_bounds().is_empty());
}

TEST(MeshWarp, AnAffineMapFollowsLinearContent) {
  // A grey ramp 0.01 × x stretched twice as wide: destination x samples source (x + 0.5) / 2.
  Surface src(kMeshGrayAlphaF32);
  std::vector<float> v;
  for (std::int32_t y = 0; y < 8; ++y)
    for (std::int32_t x = 0; x < 40; ++x) v.insert(v.end(), {0.01f * static_cast<float>(x), 1.0f});
  src.write_region(Rect{0, 0, 40, 8}, v);
  const Surface out = warp::warp_mesh_surface(
      src, Rect{0, 0, 40, 8}, [](Point p) { return Point{2 * p.x, p.y}; }, 1);
  float px[2];
  for (std::int32_t x = 4; x < 76; ++x) {
    out.read_pixel(x, 4, px);
    EXPECT_NEAR(px[0], 0.01 * ((x + 0.5) / 2 - 0.5), 1e-5) << x;
    EXPECT_NEAR(px[1], 1.0f, 1e-6f);
  }
}

TEST(MeshWarp, GrayMaskKeepsItsBackgroundWhereTheContentLeaves) {
  // A fully selected background with a hole; moved by whole pixels it matches a plain shift
  // laid over the background.
  const PixelFormat gray8{ColorMode::Grayscale, SampleType::U8, false};
  const float one = 1.0f;
  Surface mask = Surface::with_default(gray8, {&one, 1});
  mask.fill_rect({10, 10, 20, 16}, std::vector<float>{0.0f});
  mask.fill_rect({12, 12, 14, 14}, std::vector<float>{0.4f});
  const Surface out =
      warp::warp_mesh_gray(mask, [](Point p) { return Point{p.x + 300, p.y + 7}; }, 0);
  EXPECT_EQ(out.format(), gray8);
  EXPECT_EQ(out.default_pixel(), std::vector<float>{1.0f});
  const Surface shifted = corvanthel_algo::resample::translate_surface(mask, 300, 7);
  const Rect all{0, 0, 600, 300};
  const std::vector<float> got = out.read_region(all);
  EXPECT_EQ(got, shifted.read_region(all));
  // Where the content was, the background.
  EXPECT_EQ(got[12 * 600 + 12], 1.0f);
  EXPECT_NEAR(got[19 * 600 + 312], 0.4f, 0.5f / 255);

  // Half a pixel to the right with bilinear: the edge pixels are half covered, over 0.
  Surface block(gray8);
  block.fill_rect({4, 0, 8, 4}, std::vector<float>{1.0f});
  const Surface half =
      warp::warp_mesh_gray(block, [](Point p) { return Point{p.x + 0.5, p.y}; }, 1);
  float px = 0;
  half.read_pixel(4, 2, {&px, 1});
  EXPECT_NEAR(px, 0.5f, 1.0f / 255);
  half.read_pixel(8, 2, {&px, 1});
  EXPECT_NEAR(px, 0.5f, 1.0f / 255);
  half.read_pixel(6, 2, {&px, 1});
  EXPECT_EQ(px, 1.0f);
}

// A row of four pixels stretched along the diagonal: x' = 1024·x, y' = 1024·x + y. The result
// lies on the 16 tiles along the diagonal of a 16 × 16-tile box, and the count the callers
// estimate from takes the tiles along the sliver (and their neighbours), not the box.
TEST(MeshWarp, ASliverThrownAlongTheDiagonalMakesTheTilesAlongIt) {
  const Surface src = mesh_pattern(4, 1);
  const warp::PointMap map = [](Point p) { return Point{1024 * p.x, 1024 * p.x + p.y}; };
  const Rect rect{0, 0, 4, 1};
  const Surface out = warp::warp_mesh_surface(src, rect, map, 0);
  EXPECT_EQ(out.tiles().size(), 16u);
  const std::size_t counted = warp::mesh_piece_count(rect, map);
  EXPECT_GE(counted, out.tiles().size());
  EXPECT_LE(counted, 4u * 16u);
  // The pixel on the diagonal at x samples source pixel ⌊(x + 0.5) / 1024⌋.
  for (const std::int32_t x : {0, 2000, 4095}) {
    std::array<float, 4> got{}, want{};
    out.read_pixel(x, x, got);
    src.read_pixel(x / 1024, 0, want);
    EXPECT_EQ(got, want) << x;
  }
}

// The mesh warp computed the plain way: every triangle in order tested at every pixel centre of
// its box, and every pixel it holds sampled tap by tap from the premultiplied source (zero outside
// `rect`), sums in double.
Surface plain_mesh_warp(const Surface& source_in, const Rect& rect,
                        const std::vector<warp::MeshVertex>& vertices,
                        const std::vector<warp::Triangle>& triangles, std::uint32_t kernel) {
  PixelFormat format = source_in.format();
  format.alpha = true;
  const Surface source = source_in.format().alpha ? source_in : source_in.convert(format);
  const std::size_t spp = format.samples_per_pixel();
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const auto& v : vertices)
    x0 = std::min(x0, v.dst_x), y0 = std::min(y0, v.dst_y), x1 = std::max(x1, v.dst_x),
    y1 = std::max(y1, v.dst_y);
  const Rect bounds{
      static_cast<std::int32_t>(std::floor(x0)) - 1, static_cast<std::int32_t>(std::floor(y0)) - 1,
      static_cast<std::int32_t>(std::ceil(x1)) + 1, static_cast<std::int32_t>(std::ceil(y1)) + 1};
  const auto bw = static_cast<std::size_t>(bounds.width());
  std::vector<double> mu(bw * static_cast<std::size_t>(bounds.height()));
  std::vector<double> mv(mu.size());
  std::vector<char> set(mu.size(), 0);
  for (const auto& t : triangles) {
    const auto &a = vertices[t[0]], &b = vertices[t[1]], &c = vertices[t[2]];
    const double d =
        (b.dst_x - a.dst_x) * (c.dst_y - a.dst_y) - (b.dst_y - a.dst_y) * (c.dst_x - a.dst_x);
    if (!(std::abs(d) >= 1e-12)) continue;
    const double sd = d > 0.0 ? 1.0 : -1.0, far = -2e-9 * std::abs(d);
    // The pixels whose centres can lie inside: the triangle's box and a pixel around it.
    const auto lo = [&](double v, std::int32_t from) {
      return std::max(from, static_cast<std::int32_t>(std::floor(v)) - 1);
    };
    const auto hi = [&](double v, std::int32_t to) {
      return std::min(to, static_cast<std::int32_t>(std::ceil(v)) + 1);
    };
    const std::int32_t ty0 = lo(std::min({a.dst_y, b.dst_y, c.dst_y}), bounds.y0),
                       ty1 = hi(std::max({a.dst_y, b.dst_y, c.dst_y}), bounds.y1),
                       tx0 = lo(std::min({a.dst_x, b.dst_x, c.dst_x}), bounds.x0),
                       tx1 = hi(std::max({a.dst_x, b.dst_x, c.dst_x}), bounds.x1);
    for (std::int32_t y = ty0; y < ty1; ++y)
      for (std::int32_t x = tx0; x < tx1; ++x) {
        const double px = x + 0.5, py = y + 0.5;
        const double nb =
            (c.dst_y - a.dst_y) * (px - a.dst_x) - (c.dst_x - a.dst_x) * (py - a.dst_y);
        const double ng =
            (b.dst_x - a.dst_x) * (py - a.dst_y) - (b.dst_y - a.dst_y) * (px - a.dst_x);
        if (nb * sd < far || ng * sd < far) continue;
        const double beta = nb / d, gamma = ng / d, alpha = 1.0 - beta - gamma;
        if (alpha < -1e-9 || beta < -1e-9 || gamma < -1e-9) continue;
        const double u = alpha * a.src_x + beta * b.src_x + gamma * c.src_x;
        const double v = alpha * a.src_y + beta * b.src_y + gamma * c.src_y;
        const std::size_t i =
            static_cast<std::size_t>(y - bounds.y0) * bw + static_cast<std::size_t>(x - bounds.x0);
        set[i] = std::isfinite(u) && std::isfinite(v);
        mu[i] = u, mv[i] = v;
      }
  }
  const auto taps = [](double t) {
    const double t2 = t * t, t3 = t2 * t;
    return std::array<double, 4>{-0.5 * t3 + t2 - 0.5 * t, 1.5 * t3 - 2.5 * t2 + 1.0,
                                 -1.5 * t3 + 2.0 * t2 + 0.5 * t, 0.5 * t3 - 0.5 * t2};
  };
  const auto snap = [](double v) {
    const double r = std::round(v);
    return std::abs(v - r) < 1e-7 ? r : v;
  };
  // The source rectangle's samples, premultiplied in single precision.
  std::vector<float> pre = source.read_region(rect);
  for (std::size_t p = 0; p < pre.size(); p += spp)
    for (std::size_t k = 0; k + 1 < spp; ++k) pre[p + k] *= pre[p + spp - 1];
  Surface out(format);
  std::vector<float> value(spp);
  for (std::size_t i = 0; i < set.size(); ++i) {
    if (!set[i]) continue;
    std::array<double, 8> sum{};
    const auto add = [&](std::int64_t col, std::int64_t row, double weight) {
      if (weight == 0.0 || col < rect.x0 || row < rect.y0 || col >= rect.x1 || row >= rect.y1)
        return;
      const float* px = pre.data() + (static_cast<std::size_t>(row - rect.y0) *
                                          static_cast<std::size_t>(rect.width()) +
                                      static_cast<std::size_t>(col - rect.x0)) *
                                         spp;
      for (std::size_t k = 0; k < spp; ++k) sum[k] += weight * px[k];
    };
    double u = mu[i] - 0.5, v = mv[i] - 0.5;
    if (kernel == 0) {
      add(static_cast<std::int64_t>(std::floor(u + 0.5)),
          static_cast<std::int64_t>(std::floor(v + 0.5)), 1.0);
    } else if (kernel == 1) {
      const double fu = std::floor(u), fv = std::floor(v), tx = u - fu, ty = v - fv;
      const auto cx = static_cast<std::int64_t>(fu), cy = static_cast<std::int64_t>(fv);
      add(cx, cy, (1 - tx) * (1 - ty));
      add(cx + 1, cy, tx * (1 - ty));
      add(cx, cy + 1, (1 - tx) * ty);
      add(cx + 1, cy + 1, tx * ty);
    } else {
      u = snap(u), v = snap(v);
      const double fu = std::floor(u), fv = std::floor(v);
      const auto wx = taps(u - fu), wy = taps(v - fv);
      for (std::int64_t j = 0; j < 4; ++j)
        for (std::int64_t k = 0; k < 4; ++k)
          add(static_cast<std::int64_t>(fu) - 1 + k, static_cast<std::int64_t>(fv) - 1 + j,
              wx[static_cast<std::size_t>(k)] * wy[static_cast<std::size_t>(j)]);
    }
    const double a = std::clamp(sum[spp - 1], 0.0, 1.0);
    if (a <= 1e-6) continue;
    for (std::size_t k = 0; k + 1 < spp; ++k)
      value[k] = static_cast<float>(std::clamp(sum[k] / a, 0.0, 1.0));
    value[spp - 1] = static_cast<float>(a);
    out.write_pixel(bounds.x0 + static_cast<std::int32_t>(i % bw),
                    bounds.y0 + static_cast<std::int32_t>(i / bw), value);
  }
  out.prune();
  return out;
}

// Hashed values in [0, 1), a tenth of them 0, over `rect` and a margin of 6 pixels around it,
// which the warp must not read.
Surface hashed_surface(const PixelFormat& format, const Rect& rect, std::uint32_t seed) {
  Surface s(format);
  const Rect wide{rect.x0 - 6, rect.y0 - 6, rect.x1 + 6, rect.y1 + 6};
  const std::size_t spp = format.samples_per_pixel();
  std::vector<float> values(static_cast<std::size_t>(wide.area()) * spp);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::uint32_t h = (static_cast<std::uint32_t>(i) + seed * 7919u) * 2654435761u;
    const float r = static_cast<float>(h >> 8) / 16777216.0f;
    values[i] = r < 0.1f ? 0.0f : r;
  }
  s.write_region(wide, values);
  return s;
}

TEST(MeshWarp, EqualsThePlainPerPixelEvaluation) {
  // A 6 × 10-cell grid over the source, bent by a perspective and a swirl that folds it over
  // itself near the middle and throws its left column past the source's edge, warped with every
  // kernel from sources of five formats, on one thread and on eight. The destination spans
  // two rows of 256-pixel pieces and each piece many rows of its strips.
  const Rect rect{-20, 30, 140, 320};
  std::vector<warp::MeshVertex> vertices;
  std::vector<warp::Triangle> triangles;
  constexpr std::size_t kCols = 6, kRows = 10;
  for (std::size_t i = 0; i <= kRows; ++i)
    for (std::size_t j = 0; j <= kCols; ++j) {
      const double sx = rect.x0 + rect.width() * double(j) / kCols;
      const double sy = rect.y0 + rect.height() * double(i) / kRows;
      const double w = 1.0 + 0.0007 * sx - 0.0004 * sy;
      const double cx = sx - 60, cy = sy - 175, turn = 0.9 * std::exp(-(cx * cx + cy * cy) / 5000);
      const double dx = (60 + cx * std::cos(turn) - cy * std::sin(turn)) / w + 11.3;
      const double dy = (175 + cx * std::sin(turn) + cy * std::cos(turn)) / w - 7.6;
      // The left column samples beyond the source rectangle.
      vertices.push_back({dx, dy, j == 0 ? sx - 9.5 : sx, sy});
    }
  for (std::size_t i = 0; i < kRows; ++i)
    for (std::size_t j = 0; j < kCols; ++j) {
      const std::size_t tl = i * (kCols + 1) + j, tr = tl + 1, bl = tl + kCols + 1, br = bl + 1;
      triangles.push_back({tl, tr, br});
      triangles.push_back({tl, br, bl});
    }
  const PixelFormat formats[] = {
      {ColorMode::Rgb, SampleType::U8, true},  {ColorMode::Rgb, SampleType::U8, false},
      {ColorMode::Rgb, SampleType::F32, true}, {ColorMode::Grayscale, SampleType::U8, true},
      {ColorMode::Cmyk, SampleType::U8, true},
  };
  std::uint32_t seed = 1;
  for (const PixelFormat& format : formats) {
    const Surface src = hashed_surface(format, rect, seed++);
    for (const std::uint32_t kernel : {0u, 1u, 2u}) {
      const Surface expected = plain_mesh_warp(src, rect, vertices, triangles, kernel);
      const Rect bounds = expected.content_bounds();
      ASSERT_GT(bounds.height(), 256);
      const auto [one, eight] = corvanthel_algo::test_support::on_one_and_eight(
          [&] { return warp::warp_triangles(src, rect, vertices, triangles, kernel); });
      for (const Surface* out : {&one, &eight}) {
        ASSERT_EQ(out->content_bounds(), bounds) << int(format.mode) << " " << kernel;
        EXPECT_TRUE(out->to_interleaved(bounds) == expected.to_interleaved(bounds))
            << "mode " << int(format.mode) << ", sample " << int(format.sample) << ", kernel "
            << kernel;
      }
    }
  }
}

TEST(MeshWarp, TrianglesOfEveryShapeTakeThePixelsOfThePlainTest) {
  // Lone triangles and pairs whose pixel tests sit at their tolerances: edges through pixel
  // centres shared by two triangles (the later wins), the same a million pixels away, long
  // slivers, a nearly flat triangle whose barycentric values grow huge beside it, and a
  // triangle wound the other way. Each is sampled with the nearest kernel, so that every
  // position and which triangle set it shows in the bytes.
  const Rect rect{0, 0, 256, 256};
  const Surface src = hashed_surface(PixelFormat{ColorMode::Rgb, SampleType::U8, true}, rect, 7);
  struct Corner {
    double x, y, u, v;
  };
  using Shape = std::vector<std::array<Corner, 3>>;
  const auto offset = [](Shape shape, double dx, double dy) {
    for (auto& t : shape)
      for (Corner& c : t) c.x += dx, c.y += dy;
    return shape;
  };
  const Shape centres = {
      {{{10.5, 10.5, 3, 4}, {200.5, 10.5, 250, 9}, {10.5, 150.5, 12, 240}}},
      {{{200.5, 10.5, 250, 9}, {200.5, 150.5, 200, 230}, {10.5, 150.5, 12, 240}}}};
  const struct {
    const char* name;
    Shape shape;
  } cases[] = {
      {"edges through pixel centres", centres},
      {"a million pixels away", offset(centres, 1048000.25, -1047000.75)},
      {"long slivers",
       {{{{0.2, 0.7, 0, 0}, {250.3, 3.1, 255, 10}, {0.4, 3.6, 0, 12}}},
        {{{0.3, 40.5, 10, 100}, {3.7, 40.5, 20, 100}, {150.5, 240.5, 200, 250}}}}},
      {"nearly flat",
       {{{{0.5, 0.5, 0, 0}, {200.5, 100.5, 250, 120}, {100.5, 50.5 + 1e-7, 128, 60}}},
        {{{5.5, 5.5, 0, 0}, {205.5, 5.5, 250, 0}, {105.5, 5.5 + 3e-6, 128, 200}}}}},
      {"wound the other way",
       {{{{20.25, 30.5, 5, 5}, {60.75, 200.5, 40, 250}, {220.5, 90.25, 250, 60}}}}},
  };
  for (const auto& c : cases) {
    std::vector<warp::MeshVertex> vertices;
    std::vector<warp::Triangle> triangles;
    for (const auto& t : c.shape) {
      const std::size_t b = vertices.size();
      for (const Corner& k : t) vertices.push_back({k.x, k.y, k.u, k.v});
      triangles.push_back({b, b + 1, b + 2});
    }
    const Surface expected = plain_mesh_warp(src, rect, vertices, triangles, 0);
    const Rect bounds = expected.content_bounds();
    ASSERT_FALSE(bounds.is_empty()) << c.name;
    const Surface out = warp::warp_triangles(src, rect, vertices, triangles, 0);
    ASSERT_EQ(out.content_bounds(), bounds) << c.name;
    EXPECT_TRUE(out.to_interleaved(bounds) == expected.to_interleaved(bounds)) << c.name;
  }
}

TEST(MeshWarp, AbsentTilesReadAsTheSourcesDefaultInEveryRowOfAPiece) {
  // The source's rows squeezed to half their height into one piece: its upper rows sample the
  // tile that is present (hashed colours in its corner, the default around them), its lower rows
  // only absent tiles, which read as the source's default, opaque or transparent.
  const Rect rect{0, 0, 120, 500};
  const std::vector<warp::MeshVertex> vertices{
      {0, 0, 0, 0}, {120, 0, 120, 0}, {120, 250, 120, 500}, {0, 250, 0, 500}};
  const std::vector<warp::Triangle> triangles{{0, 1, 2}, {0, 2, 3}};
  const PixelFormat rgba{ColorMode::Rgb, SampleType::U8, true};
  const Surface hashed = hashed_surface(rgba, Rect{6, 6, 34, 34}, 3);
  for (const std::array<float, 4> fill :
       {std::array<float, 4>{0.8f, 0.2f, 0.1f, 1.0f}, std::array<float, 4>{}}) {
    Surface src = Surface::with_default(rgba, fill);
    src.write_region(Rect{0, 0, 40, 40}, hashed.read_region(Rect{0, 0, 40, 40}));
    for (const std::uint32_t kernel : {1u, 2u}) {
      const Surface expected = plain_mesh_warp(src, rect, vertices, triangles, kernel);
      std::vector<float> low(4);
      expected.read_pixel(60, 200, low);
      EXPECT_EQ(low[3], fill[3]) << "the fixture's lower rows show the default";
      const auto [one, eight] = corvanthel_algo::test_support::on_one_and_eight(
          [&] { return warp::warp_triangles(src, rect, vertices, triangles, kernel); });
      for (const Surface* out : {&one, &eight}) {
        ASSERT_EQ(out->content_bounds(), expected.content_bounds()) << fill[3] << " " << kernel;
        EXPECT_TRUE(out->to_interleaved(expected.content_bounds()) ==
                    expected.to_interleaved(expected.content_bounds()))
            << "default alpha " << fill[3] << ", kernel " << kernel;
      }
    }
  }
}

TEST(MeshWarp, AStrongShrinkReadsOnlyTheTapsOfEachPixel) {
  // The whole source squeezed into a small square: every pixel's taps lie far apart, and a window
  // around all of them would hold the source whole.
  const auto squeeze = [](const Rect& from, double size) {
    std::vector<warp::MeshVertex> v{{0, 0, double(from.x0), double(from.y0)},
                                    {size, 0, double(from.x1), double(from.y0)},
                                    {size, size, double(from.x1), double(from.y1)},
                                    {0, size, double(from.x0), double(from.y1)}};
    return std::pair{v, std::vector<warp::Triangle>{{0, 1, 2}, {0, 2, 3}}};
  };
  {
    // Equal to the plain evaluation, with every kernel, on four and two samples a pixel.
    const Rect rect{0, 0, 600, 560};
    const auto [vertices, triangles] = squeeze(rect, 29.3);
    std::uint32_t seed = 40;
    for (const PixelFormat format : {PixelFormat{ColorMode::Rgb, SampleType::U8, true},
                                     PixelFormat{ColorMode::Grayscale, SampleType::U8, true}}) {
      const Surface src = hashed_surface(format, rect, seed++);
      for (const std::uint32_t kernel : {0u, 1u, 2u}) {
        const Surface expected = plain_mesh_warp(src, rect, vertices, triangles, kernel);
        const Surface out = warp::warp_triangles(src, rect, vertices, triangles, kernel);
        ASSERT_FALSE(expected.content_bounds().is_empty());
        ASSERT_EQ(out.content_bounds(), expected.content_bounds()) << kernel;
        EXPECT_TRUE(out.to_interleaved(out.content_bounds()) ==
                    expected.to_interleaved(expected.content_bounds()))
            << "samples " << format.samples_per_pixel() << ", kernel " << kernel;
      }
    }
  }
  // A 40000-pixel square with two blocks of colour where the first and last pixels of the
  // 64-pixel result sample (at 312 and 39687), made in memory bounded by the result: a window of
  // the whole source would take 25.6 GB.
  const PixelFormat rgba{ColorMode::Rgb, SampleType::U8, true};
  Surface src(rgba);
  src.fill_rect(Rect{300, 300, 330, 330}, std::vector<float>{1.0f, 0.2f, 0.0f, 1.0f});
  src.fill_rect(Rect{39680, 39680, 39700, 39700}, std::vector<float>{0.0f, 0.6f, 1.0f, 1.0f});
  const Rect rect{0, 0, 40000, 40000};
  const auto [vertices, triangles] = squeeze(rect, 64);
  const algo_test::AllocationCap cap(16u << 20);
  for (const std::uint32_t kernel : {0u, 1u, 2u}) {
    const Surface out = warp::warp_triangles(src, rect, vertices, triangles, kernel);
    std::vector<float> first(4), last(4), between(4);
    out.read_pixel(0, 0, first);
    out.read_pixel(63, 63, last);
    out.read_pixel(31, 30, between);
    EXPECT_EQ(first, (std::vector<float>{1.0f, 51 / 255.0f, 0.0f, 1.0f})) << kernel;
    EXPECT_EQ(last, (std::vector<float>{0.0f, 153 / 255.0f, 1.0f, 1.0f})) << kernel;
    EXPECT_EQ(between[3], 0.0f) << kernel;
  }
}

// A limit makes only the pixels inside it, each the one the warp makes without it, for colour
// surfaces and masks alike; and the reach of the vertices inside a box holds every pixel the
// warp makes when the box holds the whole source rectangle, while a box of a part of it bounds
// only what that part's vertices reach.
TEST(MeshWarp, ALimitMakesThePixelsInsideItAndTheReachHoldsTheWholeWarp) {
  const Surface src = mesh_pattern(300, 40);
  const Rect rect{0, 0, 300, 40};
  // A swirl that carries the columns right of 100 far out and down across tile borders.
  const warp::PointMap map = [](Point p) {
    const double t = std::max(0.0, p.x - 100.0);
    return Point{p.x + 0.002 * t * t, p.y + 0.01 * t * t + 3.0 * std::sin(p.x / 9.0)};
  };
  const Surface whole = warp::warp_mesh_surface(src, rect, map, 2);
  const Rect made = whole.content_bounds();
  ASSERT_GT(made.y1, 256);
  for (const Rect& limit : {Rect{-5, -5, 120, 45}, Rect{200, 100, 700, 300}, Rect{0, 0, 1, 1}}) {
    SCOPED_TRACE(testing::Message() << limit.x0 << "," << limit.y0 << "," << limit.x1 << ","
                                    << limit.y1);
    const Surface cut = warp::warp_mesh_surface(src, rect, map, 2, limit);
    EXPECT_TRUE(limit.contains(cut.content_bounds()) || cut.content_bounds().is_empty());
    EXPECT_EQ(cut.read_region(limit), whole.read_region(limit));
  }
  // The mask road: background 1 where the content leaves, the same values inside the limit.
  Surface mask = Surface::with_default(PixelFormat{ColorMode::Grayscale, SampleType::F32, false},
                                       std::vector<float>{1.0f});
  mask.fill_rect(Rect{90, 5, 160, 30}, std::vector<float>{0.25f});
  const Rect limit{0, 0, 200, 200};
  const Surface gray_whole = warp::warp_mesh_gray(mask, map, 1);
  const Surface gray_cut = warp::warp_mesh_gray(mask, map, 1, limit);
  EXPECT_EQ(gray_cut.read_region(limit), gray_whole.read_region(limit));
  EXPECT_EQ(gray_cut.default_pixel(), std::vector<float>{1.0f});
  // The reach of every vertex holds the whole warp; that of the left part holds its pixels only.
  const auto all = warp::mesh_reach(rect, map, {0, 0, 300, 40});
  ASSERT_TRUE(all.has_value());
  EXPECT_TRUE(all->contains(made));
  EXPECT_EQ(warp::warp_mesh_surface(src, rect, map, 2, *all), whole);
  const auto left = warp::mesh_reach(rect, map, {0, 0, 100, 40});
  ASSERT_TRUE(left.has_value());
  EXPECT_LE(left->x1, 102);
  EXPECT_LE(left->y1, 45);
  EXPECT_FALSE(warp::mesh_reach(rect, map, {400, 0, 500, 40}).has_value());
}

}  // namespace
}  // namespace mesh_warp_test
