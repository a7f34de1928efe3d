#include "corvanthel_algo/matting.hpp"

#include "corvanthel_base/simd_level.hpp"
#include "kit/gauss_taps.hpp"
#include "matting/box_kernels.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <opencv2/core.hpp>
#include <opencv2/ximgproc/edge_filter.hpp>
#include <random>

namespace corvanthel_algo::matting {
namespace matting_test {
namespace {

std::vector<float> random_plane(std::mt19937& rng, std::size_t n) {
  std::vector<float> v(n);
  for (float& x : v) x = static_cast<float>(rng() % 10000) / 9999.0f;
  return v;
}

// Clipped-window mean in doubles.
std::vector<double> box_reference(const std::vector<float>& v, std::size_t w, std::size_t h,
                                  std::size_t r) {
  std::vector<double> out(w * h);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      double s = 0;
      std::size_t n = 0;
      for (std::size_t yy = y > r ? y - r : 0; yy <= std::min(h - 1, y + r); ++yy)
        for (std::size_t xx = x > r ? x - r : 0; xx <= std::min(w - 1, x + r); ++xx, ++n)
          s += v[yy * w + xx];
      out[y * w + x] = s / double(n);
    }
  return out;
}

TEST(BoxMeanTest, AgreesWithBruteForce) {
  std::mt19937 rng(1);
  const struct {
    std::size_t w, h, r;
  } cases[] = {{1, 1, 0}, {17, 9, 0}, {17, 9, 1}, {40, 33, 4}, {80, 3, 7}, {5, 70, 100}};
  for (const auto& c : cases) {
    const auto v = random_plane(rng, c.w * c.h);
    const auto got = box_mean(v, c.w, c.h, c.r);
    const auto want = box_reference(v, c.w, c.h, c.r);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
      ASSERT_NEAR(got[i], want[i], 1e-6) << c.w << "x" << c.h << " r" << c.r;
    if (c.r == 0) {
      EXPECT_EQ(got, v);
    }
  }
  // Window sizes: corner 4, edge 6, interior 9 values with radius 1.
  std::vector<float> one(25, 0.0f);
  one[0] = 36.0f;
  EXPECT_FLOAT_EQ(box_mean(one, 5, 5, 1)[0], 9.0f);
  one.assign(25, 0.0f);
  one[2] = 36.0f;
  EXPECT_FLOAT_EQ(box_mean(one, 5, 5, 1)[2], 6.0f);
  one.assign(25, 0.0f);
  one[12] = 36.0f;
  EXPECT_FLOAT_EQ(box_mean(one, 5, 5, 1)[12], 4.0f);
  EXPECT_FLOAT_EQ(box_mean(one, 5, 5, std::numeric_limits<std::size_t>::max())[0], 36.0f / 25);
}

TEST(GaussianTest, AgreesWithBruteForce) {
  std::mt19937 rng(4);
  const std::size_t w = 37, h = 23;
  const auto v = random_plane(rng, w * h);
  for (const float sigma : {0.1f, 0.7f, 2.0f, 6.5f}) {
    const std::ptrdiff_t r = static_cast<std::ptrdiff_t>(std::ceil(3.0f * sigma));
    std::vector<double> t(std::size_t(2 * r + 1));
    double sum = 0;
    for (std::ptrdiff_t i = -r; i <= r; ++i)
      sum += t[std::size_t(i + r)] = std::exp(-double(i * i) / (2.0 * sigma * sigma));
    const auto at = [&](std::ptrdiff_t x, std::ptrdiff_t y) {
      return double(v[std::size_t(std::clamp<std::ptrdiff_t>(y, 0, h - 1)) * w +
                      std::size_t(std::clamp<std::ptrdiff_t>(x, 0, w - 1))]);
    };
    const auto got = gaussian_blur(v, w, h, sigma);
    for (std::ptrdiff_t y = 0; y < std::ptrdiff_t(h); ++y)
      for (std::ptrdiff_t x = 0; x < std::ptrdiff_t(w); ++x) {
        double s = 0;
        for (std::ptrdiff_t j = -r; j <= r; ++j)
          for (std::ptrdiff_t i = -r; i <= r; ++i)
            s += t[std::size_t(i + r)] * t[std::size_t(j + r)] * at(x + i, y + j);
        ASSERT_NEAR(got[std::size_t(y) * w + std::size_t(x)], s / (sum * sum), 2e-6) << sigma;
      }
  }
}

TEST(GaussianTest, EdgeCases) {
  const std::vector<float> v = {0.0f, 1.0f, 0.0f, 0.5f};
  EXPECT_EQ(gaussian_blur(v, 4, 1, 0.05f), v);
  EXPECT_EQ(gaussian_blur(v, 4, 1, std::nanf("")), v);
  // σ = 0.1 has three taps: the neighbours get exp(−50) of the centre.
  const auto narrow = gaussian_blur(std::vector<float>{0, 1, 0}, 3, 1, 0.1f);
  EXPECT_GT(narrow[0], 0.0f);
  EXPECT_LT(narrow[0], 1e-20f);
  const auto constant = gaussian_blur(std::vector<float>(30, 0.25f), 6, 5, 3.0f);
  for (float c : constant) {
    EXPECT_EQ(c, constant[0]);
    EXPECT_NEAR(c, 0.25f, 1e-6f);
  }
  EXPECT_TRUE(gaussian_blur({}, 0, 7, 2.0f).empty());
  EXPECT_TRUE(box_mean({}, 7, 0, 2).empty());
}

// The tap step's versions for each instruction set give the same bits, whatever the length
// (whole vectors and the values past the last one) and whatever the values (signed zeros,
// infinities, NaN, subnormals).
TEST(GaussianTest, TapStepVersionsAgreeBitForBit) {
  if (corvanthel_base::simd::level() < corvanthel_base::simd::Level::Avx2)
    GTEST_SKIP() << "no AVX2 here";
  std::mt19937 rng(8);
  std::uniform_real_distribution<float> u(-2.0f, 2.0f);
  constexpr float kSpecial[] = {0.0f,
                                -0.0f,
                                std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::quiet_NaN(),
                                std::numeric_limits<float>::denorm_min(),
                                1e-30f};
  for (std::size_t n = 0; n <= 70; ++n) {
    std::vector<float> in(n), out(n);
    for (std::size_t i = 0; i < n; ++i) {
      in[i] = i % 11 == 3 ? kSpecial[i % 6] : u(rng);
      out[i] = i % 13 == 5 ? kSpecial[(i + 1) % 6] : u(rng);
    }
    for (const float t : {0.3f, -1.7f, 1e-20f}) {
      auto base = out, avx2 = out;
      detail::add_scaled_base(base.data(), in.data(), t, n);
      detail::add_scaled_avx2(avx2.data(), in.data(), t, n);
      ASSERT_TRUE(n == 0 || std::memcmp(base.data(), avx2.data(), n * sizeof(float)) == 0) << n << " " << t;
    }
  }
}

// The tap sums held in registers equal `add_scaled` applied tap after tap, in both versions, for
// runs shorter and longer than a register block and strides of one, four and a row.
TEST(GaussianTest, TapSumsEqualOneTapStepAfterAnother) {
  const bool avx2 = corvanthel_base::simd::level() >= corvanthel_base::simd::Level::Avx2;
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> u(-2.0f, 2.0f);
  for (const std::size_t n : {0u, 1u, 31u, 32u, 33u, 97u})
    for (const std::size_t taps : {1u, 25u})
      for (const std::size_t stride : {1u, 4u, 130u}) {
        std::vector<float> in(n + stride * taps), w(taps), out(n);
        for (float& v : in) v = u(rng);
        for (float& v : w) v = u(rng);
        for (float& v : out) v = u(rng);
        auto want = out, base = out, wide = out;
        for (std::size_t t = 0; t < taps; ++t)
          detail::add_scaled_base(want.data(), in.data() + t * stride, w[t], n);
        detail::sum_taps_base(base.data(), in.data(), stride, w.data(), taps, n);
        EXPECT_TRUE(n == 0 || std::memcmp(base.data(), want.data(), n * sizeof(float)) == 0)
            << n << " " << taps;
        if (!avx2) continue;
        detail::sum_taps_avx2(wide.data(), in.data(), stride, w.data(), taps, n);
        EXPECT_TRUE(n == 0 || std::memcmp(wide.data(), want.data(), n * sizeof(float)) == 0)
            << n << " " << taps;
      }
}

// Each instruction set's version of the tap sums over rows, with the number of rows its
// several-rows kernel makes a call; those the processor cannot run are left out.
struct RowSumVersion {
  const char* name;
  detail::SumRows rows;
  detail::SumRowsDown down;
  std::size_t down_rows;
};

std::vector<RowSumVersion> row_sum_versions() {
  std::vector<RowSumVersion> out = {
      {"base", detail::sum_rows_base, detail::sum_rows_down_base, detail::kDownRowsBase}};
  if (corvanthel_base::simd::level() >= corvanthel_base::simd::Level::Avx2)
    out.push_back(
        {"avx2", detail::sum_rows_avx2, detail::sum_rows_down_avx2, detail::kDownRowsAvx2});
  if (detail::has_avx512())
    out.push_back(
        {"avx512", detail::sum_rows_avx512, detail::sum_rows_down_avx512, detail::kDownRowsAvx512});
  return out;
}

// Values for the row sums: mostly ordinary, with signed zeros, an infinity, NaN and subnormals
// among them. The weights are positive, as the blur's are, so that no NaN other than the one
// given arises and the bits compare whichever operand a NaN sum keeps.
std::vector<float> row_values(std::mt19937& rng, std::size_t n) {
  std::uniform_real_distribution<float> u(-2.0f, 2.0f);
  constexpr float kSpecial[] = {0.0f,
                                -0.0f,
                                std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::quiet_NaN(),
                                std::numeric_limits<float>::denorm_min(),
                                -1e-39f};
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = i % 17 == 5 ? kSpecial[i / 17 % 6] : u(rng);
  return v;
}

bool same_bits(const float* a, const float* b, std::size_t n) {
  return n == 0 || std::memcmp(a, b, n * sizeof(float)) == 0;
}

// The row sums equal `add_scaled` applied tap after tap to a zeroed output, in every version:
// whole register blocks, single vectors and the values past them; rows along one line (each
// tap one value further) and rows repeated as at a clamped border.
TEST(GaussianTest, RowSumsEqualOneTapStepAfterAnother) {
  std::mt19937 rng(12);
  std::uniform_real_distribution<float> weight(0.01f, 1.0f);
  for (const auto& version : row_sum_versions())
    for (const std::size_t n : {0u, 1u, 15u, 16u, 17u, 100u, 127u, 128u, 129u, 300u})
      for (const std::size_t taps : {1u, 3u, 25u})
        for (const bool along : {true, false}) {
          const auto in = row_values(rng, (n + taps) * 4);
          std::vector<float> w(taps);
          for (float& x : w) x = weight(rng);
          std::vector<const float*> rows(taps);
          for (std::size_t t = 0; t < taps; ++t)
            rows[t] = along ? in.data() + t : in.data() + std::min<std::size_t>(t, 2) * (n + 1);
          std::vector<float> want(n, 0.0f), got(n, 7.0f);
          for (std::size_t t = 0; t < taps; ++t)
            detail::add_scaled_base(want.data(), rows[t], w[t], n);
          version.rows(got.data(), rows.data(), w.data(), taps, n);
          EXPECT_TRUE(same_bits(got.data(), want.data(), n))
              << version.name << " n " << n << " taps " << taps << (along ? " along" : " down");
        }
}

// The several-rows kernel gives each of its output rows what the row sums give it alone, in
// every version: kernels shorter than the rows a call makes (each output then meets only some of
// the sources), rows repeated as at a clamped border, and outputs between other values.
TEST(GaussianTest, RowsDownEqualRowSumsOneByOne) {
  std::mt19937 rng(13);
  std::uniform_real_distribution<float> weight(0.01f, 1.0f);
  for (const auto& version : row_sum_versions())
    for (const std::size_t n : {0u, 1u, 16u, 47u, 48u, 49u, 200u})
      for (const std::size_t taps : {1u, 2u, 3u, 7u, 25u}) {
        const std::size_t sources = taps + version.down_rows - 1, pitch = n + 3;
        const auto in = row_values(rng, (sources + 1) * n + 1);
        std::vector<float> w(taps);
        for (float& x : w) x = weight(rng);
        std::vector<const float*> rows(sources);
        for (std::size_t s = 0; s < sources; ++s) rows[s] = in.data() + (s < 2 ? 0 : s - 1) * n;
        std::vector<float> got(version.down_rows * pitch, 7.0f), want = got;
        for (std::size_t m = 0; m < version.down_rows; ++m)
          detail::sum_rows_base(want.data() + m * pitch, rows.data() + m, w.data(), taps, n);
        version.down(got.data(), pitch, rows.data(), w.data(), taps, n);
        EXPECT_TRUE(same_bits(got.data(), want.data(), got.size()))
            << version.name << " n " << n << " taps " << taps;
      }
}

// The blur as two passes over whole planes, tap after tap with the plain step: the sums the
// blur's strips, bands and ring of rows must give bit for bit.
std::vector<float> two_passes(const std::vector<float>& v, std::size_t w, std::size_t h,
                              float sigma) {
  const std::size_t r = static_cast<std::size_t>(std::ceil(3.0f * sigma));
  const float two_s2 = sigma * (sigma + sigma);
  std::vector<float> taps(2 * r + 1);
  float sum = 0.0f;
  for (std::size_t t = 0; t < taps.size(); ++t) {
    const float i = static_cast<float>(t) - static_cast<float>(r);
    sum += taps[t] = std::exp(-(i * i) / two_s2);
  }
  for (float& t : taps) t /= sum;
  const auto clamp = [](std::size_t i, std::size_t r, std::size_t len) {
    return i < r ? 0 : std::min(i - r, len - 1);
  };
  std::vector<float> rows(w * h, 0.0f), out(w * h, 0.0f), line(w + 2 * r);
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < line.size(); ++x) line[x] = v[y * w + clamp(x, r, w)];
    for (std::size_t t = 0; t < taps.size(); ++t)
      detail::add_scaled_base(rows.data() + y * w, line.data() + t, taps[t], w);
  }
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t t = 0; t < taps.size(); ++t)
      detail::add_scaled_base(out.data() + y * w, rows.data() + clamp(y + t, r, h) * w, taps[t], w);
  return out;
}

TEST(GaussianTest, EqualsTwoPassesTapByTap) {
  std::mt19937 rng(14);
  const struct {
    std::size_t w, h;
    float sigma;
    const char* what;
  } cases[] = {
      {1, 1, 2.0f, "one pixel"},
      {9, 1, 0.7f, "one row"},
      {1, 9, 0.7f, "one column"},
      {3, 40, 5.0f, "narrower than the kernel"},
      {70, 300, 1.0f, "bands of rows, some rows one by one"},
      {1100, 130, 20.0f, "strips of columns"},
      {260, 530, 85.0f, "a wide kernel on a tall plane: the row pass kept whole"},
  };
  for (const auto& c : cases) {
    auto v = random_plane(rng, c.w * c.h);
    for (std::size_t i = 3; i < v.size(); i += 101) v[i] = i % 2 ? -0.0f : 1e-41f;
    const auto got = gaussian_blur(v, c.w, c.h, c.sigma);
    const auto want = two_passes(v, c.w, c.h, c.sigma);
    ASSERT_EQ(got.size(), want.size()) << c.what;
    EXPECT_TRUE(same_bits(got.data(), want.data(), got.size())) << c.what;
  }
}

std::vector<float> box_twice(const std::vector<float>& v, std::size_t w, std::size_t h,
                             std::size_t r) {
  return box_mean(box_mean(v, w, h, r), w, h, r);
}

TEST(GuidedFilterTest, FlatGuidesGiveTwiceBoxedInput) {
  std::mt19937 rng(8);
  const std::size_t w = 30, h = 20, r = 3;
  const auto p = random_plane(rng, w * h);
  const auto want = box_twice(p, w, h, r);
  const auto gray = guided_filter_gray(std::vector<float>(w * h, 0.0f), p, w, h, r, 1e-4f);
  RgbImage black{std::vector<segment::Rgb>(w * h, {0, 0, 0}), w, h};
  const auto color = guided_filter_color(black, p, r, 1e-4f);
  for (std::size_t i = 0; i < w * h; ++i) {
    EXPECT_NEAR(gray[i], want[i], 1e-6f);
    EXPECT_NEAR(color[i], want[i], 1e-6f);
  }
  EXPECT_TRUE(guided_filter_color(RgbImage{}, p, r, 1e-4f).empty());
}

// The guided filters composed from whole-plane box means, step by step as they are defined: the
// filters must give these values bit for bit, however they schedule their sums.
std::vector<float> guided_gray_by_planes(const std::vector<float>& I, const std::vector<float>& p,
                                         std::size_t w, std::size_t h, std::size_t r, float eps) {
  const std::size_t n = w * h;
  std::vector<float> ip(n), ii(n);
  for (std::size_t i = 0; i < n; ++i) ip[i] = I[i] * p[i], ii[i] = I[i] * I[i];
  const auto mi = box_mean(I, w, h, r), mp = box_mean(p, w, h, r), mip = box_mean(ip, w, h, r),
             mii = box_mean(ii, w, h, r);
  std::vector<float> a(n), b(n);
  for (std::size_t i = 0; i < n; ++i) {
    a[i] = (mip[i] - mi[i] * mp[i]) / (eps + (mii[i] - mi[i] * mi[i]));
    b[i] = mp[i] - a[i] * mi[i];
  }
  const auto ma = box_mean(a, w, h, r), mb = box_mean(b, w, h, r);
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = ma[i] * I[i] + mb[i];
  return out;
}

std::vector<float> guided_color_by_planes(const RgbImage& g, const std::vector<float>& p,
                                          std::size_t r, float eps) {
  const std::size_t w = g.width, h = g.height, n = w * h;
  std::vector<float> c[3];
  for (int k = 0; k < 3; ++k) {
    c[k].assign(n, 0.0f);
    for (std::size_t i = 0; i < std::min(n, g.pixels.size()); ++i) c[k][i] = g.pixels[i][k];
  }
  std::vector<float> pp(p);
  pp.resize(n, 0.0f);
  const auto mean = [&](const std::vector<float>& v) { return box_mean(v, w, h, r); };
  const auto prod = [&](const std::vector<float>& a, const std::vector<float>& b) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = a[i] * b[i];
    return mean(v);
  };
  const auto &R = c[0], &G = c[1], &B = c[2];
  const auto mr = mean(R), mg = mean(G), mb = mean(B), mp = mean(pp);
  const auto mrp = prod(R, pp), mgp = prod(G, pp), mbp = prod(B, pp);
  const auto mrr = prod(R, R), mrg = prod(R, G), mrb = prod(R, B), mgg = prod(G, G),
             mgb = prod(G, B), mbb = prod(B, B);
  std::vector<float> ar(n), ag(n), ab(n), bb(n);
  const double e = eps;
  for (std::size_t k = 0; k < n; ++k) {
    const double ur = mr[k], ug = mg[k], ub = mb[k], up = mp[k];
    const double srr = double(mrr[k]) - ur * ur + e, srg = double(mrg[k]) - ur * ug,
                 srb = double(mrb[k]) - ur * ub, sgg = double(mgg[k]) - ug * ug + e,
                 sgb = double(mgb[k]) - ug * ub, sbb = double(mbb[k]) - ub * ub + e;
    const double c00 = sgg * sbb - sgb * sgb, c01 = srb * sgb - srg * sbb,
                 c02 = srg * sgb - srb * sgg, c11 = srr * sbb - srb * srb,
                 c12 = srg * srb - srr * sgb, c22 = srr * sgg - srg * srg;
    const double det = srr * c00 + srg * c01 + srb * c02;
    double a0 = 0, a1 = 0, a2 = 0;
    if (!(std::abs(det) < 1e-30)) {
      const double cr = double(mrp[k]) - ur * up, cg = double(mgp[k]) - ug * up,
                   cb = double(mbp[k]) - ub * up;
      a0 = (c00 * cr + c01 * cg + c02 * cb) / det;
      a1 = (c01 * cr + c11 * cg + c12 * cb) / det;
      a2 = (c02 * cr + c12 * cg + c22 * cb) / det;
    }
    ar[k] = float(a0), ag[k] = float(a1), ab[k] = float(a2);
    bb[k] = float(up - a0 * ur - a1 * ug - a2 * ub);
  }
  const auto mar = mean(ar), mag = mean(ag), mab = mean(ab), mbb2 = mean(bb);
  std::vector<float> out(n);
  for (std::size_t k = 0; k < n; ++k)
    out[k] = mbb2[k] + ((mar[k] * R[k] + mag[k] * G[k]) + mab[k] * B[k]);
  return out;
}

TEST(GuidedFilterTest, EqualsItsDefinitionByWholePlanesBitForBit) {
  // Planes wider than one strip of columns and taller than one band of rows, radii whose windows
  // span several strips, bands or the whole plane (small radii go through the means in bands,
  // large ones beside the height in one pass each), a radius of 0, single rows and columns, and
  // guides and inputs shorter than the plane (read as 0 where they have no values), and radii
  // far beyond the plane, up to the largest a caller can pass.
  const struct {
    std::size_t w, h, r, missing;
  } cases[] = {{300, 40, 8, 0},
               {129, 7, 3, 0},
               {5, 300, 2, 0},
               {200, 30, 70, 0},
               {50, 20, 60, 0},
               {100, 200, 250, 0},
               {260, 10, 0, 0},
               {1, 1, 0, 0},
               {300, 1, 4, 0},
               {1, 90, 4, 0},
               {140, 12, 5, 37},
               {600, 12, 150, 0},
               {40, 400, 30, 0},
               {30, 300, 140, 0},
               {260, 150, 8, 0},
               {40, 600, 30, 0},
               {8, 21, std::size_t{1} << 40, 0},
               {8, 21, SIZE_MAX, 0}};
  struct Restore {
    ~Restore() { detail::force_box_kernels(detail::box_kernels_best()); }
  } restore;
  std::mt19937 rng(21);
  for (const auto& c : cases) {
    const std::size_t n = c.w * c.h;
    auto p = random_plane(rng, n);
    std::vector<float> gray = random_plane(rng, n);
    RgbImage rgb{std::vector<segment::Rgb>(n), c.w, c.h};
    // A guide with an edge, noise and a flat dark corner (windows whose covariance is singular).
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t x = i % c.w, y = i / c.w;
      const float edge = x * 2 > c.w ? 0.7f : 0.1f;
      rgb.pixels[i] = x < 12 && y < 12 ? segment::Rgb{0, 0, 0}
                                       : segment::Rgb{edge + 0.1f * gray[i], 0.5f * gray[i],
                                                      float(rng() % 1000) / 999.0f};
    }
    rgb.pixels.resize(n - c.missing);
    p.resize(n - c.missing);
    auto pf = p;
    pf.resize(n, 0.0f);
    for (const float eps : {1e-4f, 1e-2f}) {
      const auto want3 = guided_color_by_planes(rgb, p, c.r, eps);
      const auto want1 = guided_gray_by_planes(gray, pf, c.w, c.h, c.r, eps);
      // Every set of kernels this processor runs.
      for (int level = 0; level <= detail::box_kernels_best(); ++level) {
        detail::force_box_kernels(level);
        const auto got3 = guided_filter_color(rgb, p, c.r, eps);
        ASSERT_EQ(got3.size(), n);
        EXPECT_EQ(std::memcmp(got3.data(), want3.data(), n * sizeof(float)), 0)
            << c.w << "x" << c.h << " r" << c.r << " eps " << eps << " level " << level;
        const auto got1 = guided_filter_gray(gray, p, c.w, c.h, c.r, eps);
        ASSERT_EQ(got1.size(), n);
        EXPECT_EQ(std::memcmp(got1.data(), want1.data(), n * sizeof(float)), 0)
            << c.w << "x" << c.h << " r" << c.r << " eps " << eps << " level " << level;
      }
    }
  }
}

// The colour guided filter in doubles over clipped windows, straight from its definition: per
// window the least-squares fit p ≈ a·I + b with ridge ε, then the mean of the fits covering a
// pixel.
std::vector<double> guided_color_reference(const RgbImage& g, const std::vector<float>& p, int r,
                                           double eps) {
  const int w = int(g.width), h = int(g.height);
  std::vector<std::array<double, 4>> coef(std::size_t(w * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double mu[3] = {0, 0, 0}, mp = 0, cov[3][3] = {}, cp[3] = {0, 0, 0};
      int n = 0;
      for (int yy = std::max(0, y - r); yy <= std::min(h - 1, y + r); ++yy)
        for (int xx = std::max(0, x - r); xx <= std::min(w - 1, x + r); ++xx, ++n) {
          const auto& c = g.pixels[std::size_t(yy * w + xx)];
          for (int k = 0; k < 3; ++k) mu[k] += c[k];
          mp += p[std::size_t(yy * w + xx)];
        }
      for (double& m : mu) m /= n;
      mp /= n;
      for (int yy = std::max(0, y - r); yy <= std::min(h - 1, y + r); ++yy)
        for (int xx = std::max(0, x - r); xx <= std::min(w - 1, x + r); ++xx) {
          const auto& c = g.pixels[std::size_t(yy * w + xx)];
          const double dp = p[std::size_t(yy * w + xx)] - mp;
          for (int k = 0; k < 3; ++k) {
            cp[k] += (c[k] - mu[k]) * dp / n;
            for (int l = 0; l < 3; ++l) cov[k][l] += (c[k] - mu[k]) * (c[l] - mu[l]) / n;
          }
        }
      for (int k = 0; k < 3; ++k) cov[k][k] += eps;
      // Solve cov · a = cp by Cramer's rule.
      const auto det3 = [](double m[3][3]) {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
               m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
      };
      const double d = det3(cov);
      std::array<double, 4> a{};
      for (int k = 0; k < 3; ++k) {
        double m[3][3];
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) m[i][j] = j == k ? cp[i] : cov[i][j];
        a[std::size_t(k)] = det3(m) / d;
      }
      a[3] = mp - a[0] * mu[0] - a[1] * mu[1] - a[2] * mu[2];
      coef[std::size_t(y * w + x)] = a;
    }
  std::vector<double> out(std::size_t(w * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::array<double, 4> m{};
      int n = 0;
      for (int yy = std::max(0, y - r); yy <= std::min(h - 1, y + r); ++yy)
        for (int xx = std::max(0, x - r); xx <= std::min(w - 1, x + r); ++xx, ++n)
          for (int k = 0; k < 4; ++k)
            m[std::size_t(k)] += coef[std::size_t(yy * w + xx)][std::size_t(k)];
      const auto& c = g.pixels[std::size_t(y * w + x)];
      out[std::size_t(y * w + x)] = (m[0] * c[0] + m[1] * c[1] + m[2] * c[2] + m[3]) / n;
    }
  return out;
}

TEST(GuidedFilterTest, MatchesOpenCvAwayFromTheBorder) {
  // OpenCV's windows reflect at the border where ours are clipped, so only pixels farther than
  // two radii from it are compared.
  std::mt19937 rng(12);
  const int w = 90, h = 70;
  const std::size_t n = static_cast<std::size_t>(w * h);
  // A smooth guide with an edge, and a noisy mask following it.
  std::vector<float> gray(n), p(n);
  RgbImage rgb{std::vector<segment::Rgb>(n), std::size_t(w), std::size_t(h)};
  cv::Mat g1(h, w, CV_32FC1), g3(h, w, CV_32FC3), src(h, w, CV_32FC1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::size_t i = std::size_t(y * w + x);
      const float edge = x + 0.5f * y > 60 ? 0.8f : 0.2f;
      const float r = edge + 0.05f * float(rng() % 100) / 100,
                  g = 0.5f * edge + 0.1f * float(rng() % 100) / 100,
                  b = 0.3f + 0.2f * float(rng() % 100) / 100;
      gray[i] = r;
      rgb.pixels[i] = {r, g, b};
      p[i] = (edge > 0.5f ? 1.0f : 0.0f) * 0.9f + 0.1f * float(rng() % 100) / 100;
      g1.at<float>(y, x) = r;
      g3.at<cv::Vec3f>(y, x) = cv::Vec3f(r, g, b);
      src.at<float>(y, x) = p[i];
    }
  for (const int radius : {2, 5}) {
    for (const float eps : {1e-4f, 1e-2f}) {
      cv::Mat want1, want3;
      cv::ximgproc::guidedFilter(g1, src, want1, radius, eps);
      cv::ximgproc::guidedFilter(g3, src, want3, radius, eps);
      const auto got1 =
          guided_filter_gray(gray, p, std::size_t(w), std::size_t(h), std::size_t(radius), eps);
      const auto got3 = guided_filter_color(rgb, p, std::size_t(radius), eps);
      const auto exact3 = guided_color_reference(rgb, p, radius, eps);
      for (int y = 2 * radius; y < h - 2 * radius; ++y)
        for (int x = 2 * radius; x < w - 2 * radius; ++x) {
          ASSERT_NEAR(got1[std::size_t(y * w + x)], want1.at<float>(y, x), 1e-4f)
              << radius << " " << eps;
          // OpenCV inverts the 3 × 3 covariance in single precision, which loses the answer where
          // ε is small beside nearly singular windows (errors up to 0.45 at ε = 1e-4 on this
          // picture), so it is the oracle only at ε = 1e-2; the exact fit in doubles is the
          // oracle everywhere.
          if (eps >= 1e-2f) {
            ASSERT_NEAR(got3[std::size_t(y * w + x)], want3.at<float>(y, x), 1e-4f)
                << radius << " " << eps;
          }
          ASSERT_NEAR(got3[std::size_t(y * w + x)], exact3[std::size_t(y * w + x)], 1e-5)
              << radius << " " << eps;
        }
    }
  }
}

TEST(ExtremeTest, RunningExtremeAgreesWithBruteForce) {
  std::mt19937 rng(6);
  std::vector<float> fwd, bwd;
  for (int trial = 0; trial < 40; ++trial) {
    const std::size_t n = 1 + rng() % 50, r = rng() % 60;
    std::vector<float> line(n);
    for (float& v : line) v = rng() % 7 == 0 ? std::nanf("") : float(rng() % 100);
    for (const bool is_max : {true, false}) {
      std::vector<float> out(n);
      running_extreme(line, out, r, is_max, fwd, bwd);
      for (std::size_t x = 0; x < n; ++x) {
        float want = is_max ? -std::numeric_limits<float>::infinity()
                            : std::numeric_limits<float>::infinity();
        for (std::size_t j = x > r ? x - r : 0; j <= std::min(n - 1, x + r); ++j)
          if (!std::isnan(line[j]))
            want = is_max ? std::max(want, line[j]) : std::min(want, line[j]);
        ASSERT_EQ(out[x], want) << trial;
      }
    }
  }
  // Radius 0 copies; a radius as long as the line gives the whole line's extreme.
  const std::vector<float> line = {3, 1, 4, 1, 5};
  std::vector<float> out(5);
  running_extreme(line, out, 0, true, fwd, bwd);
  EXPECT_EQ(out, line);
  running_extreme(line, out, std::numeric_limits<std::size_t>::max(), false, fwd, bwd);
  EXPECT_EQ(out, std::vector<float>(5, 1.0f));
}

TEST(ExtremeTest, MaxSquare) {
  EXPECT_EQ(max_square(std::vector<float>{0.5f}, 1, 1, 3, true), std::vector<float>{0.5f});
  std::vector<float> v(8 * 6, 0.0f);
  v[1 * 8 + 6] = 1.0f;
  const auto out = max_square(v, 8, 6, 2, true);
  for (std::size_t y = 0; y < 6; ++y)
    for (std::size_t x = 0; x < 8; ++x)
      EXPECT_EQ(out[y * 8 + x], (x >= 4 && y <= 3) ? 1.0f : 0.0f) << x << "," << y;
}

TEST(ExtremeTest, EdgeWidth) {
  const std::size_t w = 20, h = 6;
  RgbImage flat{std::vector<segment::Rgb>(w * h, {0.3f, 0.6f, 0.1f}), w, h};
  EXPECT_EQ(edge_width(flat, 3), std::vector<float>(w * h, 0.0f));
  RgbImage step = flat;
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x)
      step.pixels[y * w + x] = x >= 10 ? segment::Rgb{1, 1, 1} : segment::Rgb{0, 0, 0};
  const auto e = edge_width(step, 3);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x)
      EXPECT_NEAR(e[y * w + x], (x >= 7 && x <= 12) ? 2.0f : 0.0f, 1e-5f) << x;
}

TEST(MorphTest, StepsAlternateSquareAndCross) {
  const std::size_t n = 9;
  std::vector<float> dot(n * n, 0.0f);
  dot[4 * n + 4] = 1.0f;
  const auto one = morph(dot, n, n, 1, true);
  const auto two = morph(dot, n, n, 2, true);
  for (std::size_t y = 0; y < n; ++y)
    for (std::size_t x = 0; x < n; ++x) {
      const int dx = std::abs(int(x) - 4), dy = std::abs(int(y) - 4);
      EXPECT_EQ(one[y * n + x], (dx <= 1 && dy <= 1) ? 1.0f : 0.0f);
      EXPECT_EQ(two[y * n + x], (dx <= 2 && dy <= 2 && !(dx == 2 && dy == 2)) ? 1.0f : 0.0f);
    }
  EXPECT_EQ(morph(dot, n, n, 0, true), dot);
  EXPECT_EQ(morph(std::vector<float>(12, 1.0f), 4, 3, 5, false), std::vector<float>(12, 1.0f));
  // Erosion undoes nothing outside: the dot disappears after one step; many steps stop early.
  EXPECT_EQ(morph(dot, n, n, 1, false), std::vector<float>(n * n, 0.0f));
  EXPECT_EQ(morph(dot, n, n, std::numeric_limits<std::size_t>::max(), true),
            std::vector<float>(n * n, 1.0f));
}

}  // namespace
}  // namespace matting_test
}  // namespace corvanthel_algo::matting
