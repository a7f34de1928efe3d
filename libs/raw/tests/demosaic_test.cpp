// Demosaicing against formulas evaluated in the test on mirrored mosaics: the bilinear means
// and the MHC kernels at every phase, uniform mosaics that stay uniform in every method, AHD
// independent of its bands, the reflected border, and the degenerate sizes.
#include "corvanthel_raw/demosaic.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

using corvanthel_raw::DemosaicMethod;
using corvanthel_raw::Padded;
namespace demosaic = corvanthel_raw::demosaic;

// The rows sum to 0.9643, 1.0000 and 0.8251, the D50 white, so equal channels stay neutral. The
// bilinear and MHC expectations below do not involve this matrix.
const corvanthel_raw::Matrix3 kSrgbLike = {0.4361, 0.3851, 0.1431, 0.2225, 0.7169,
                                           0.0606, 0.0139, 0.0971, 0.7141};

// The padded plane of a w × h mosaic given by value(x, y).
Padded padded_of(std::uint32_t w, std::uint32_t h,
                 const std::function<float(std::uint32_t, std::uint32_t)>& value) {
  Padded p(w, h);
  p.fill_rows(
      [&](std::uint32_t y, std::span<float> row) {
        // The row handed in begins with its left padding of six samples, so image column 0 lands
        // at index 6.
        for (std::uint32_t x = 0; x < w; ++x) row[x + 6] = value(x, y);
      },
      3);
  // Must follow `fill_rows`: the borders are reflections of the image samples, which have to be in
  // place first.
  p.fill_borders();
  return p;
}

// Image index of position k (possibly outside) by one reflection without repeating the edge;
// positions that one reflection cannot reach (images under seven pixels) take the first.
std::int64_t mirror(std::int64_t k, std::int64_t n) {
  if (n == 1) return 0;
  std::int64_t d = k < 0 ? -k : k;
  // Reflects about the last index: with n = 8, position 8 becomes 6 and 9 becomes 5.
  if (d >= n) d = 2 * n - d - 2;
  // With n = 2, position -6 gives d = 6, then 4 - 6 - 2 = -4, which ends at 0.
  return d < 0 ? 0 : std::min(d, n - 1);
}

// A repeatable texture within 0..1: a ramp modulo 101, dimmed to 0.3 in alternate blocks of 3 × 2.
// At (3, 0), 111 % 101 = 10 in a bright block gives 0.1; at (1, 1), 128 % 101 = 27 in a dim one
// gives 0.081.
float mosaic_value(std::uint32_t x, std::uint32_t y) {
  return float((x * 37 + y * 91) % 101) / 100.0f * (((x / 3 + y / 2) % 2) ? 1.0f : 0.3f);
}

TEST(Demosaic, MethodNames) {
  EXPECT_EQ(corvanthel_raw::name(DemosaicMethod::Bilinear), "bilinear");
  EXPECT_EQ(corvanthel_raw::name(DemosaicMethod::Mhc), "mhc");
  EXPECT_EQ(corvanthel_raw::name(DemosaicMethod::Ahd), "ahd");
  EXPECT_EQ(static_cast<int>(DemosaicMethod::Ahd), 2);
}

TEST(Demosaic, BordersReflectWithoutRepeatingTheEdge) {
  // All four sizes have a side under seven, so the fallback to the first sample is exercised as
  // well as plain reflection.
  for (const auto& [w, h] : {std::pair{8u, 5u}, {1u, 4u}, {3u, 1u}, {2u, 2u}}) {
    const Padded p = padded_of(w, h, mosaic_value);
    // Runs over the padding on all four sides, corners included; the comparison is exact because a
    // border sample is a copy, not a computed value.
    for (std::int64_t y = -6; y < std::int64_t{h} + 6; ++y)
      for (std::int64_t x = -6; x < std::int64_t{w} + 6; ++x)
        ASSERT_EQ(p.samples[std::size_t(y + 6) * p.stride + std::size_t(x + 6)],
                  mosaic_value(std::uint32_t(mirror(x, w)), std::uint32_t(mirror(y, h))))
            << w << "x" << h << " at " << x << "," << y;
  }
}

TEST(Demosaic, BilinearAndMhcEqualTheirFormulasAtEveryPhase) {
  const std::uint32_t w = 8, h = 8;
  const Padded p = padded_of(w, h, mosaic_value);
  // Reads the generating function rather than `p.samples`, so that an error in the padding cannot
  // cancel out of the expected values.
  const auto at = [&](std::int64_t x, std::int64_t y) {
    return double(mosaic_value(std::uint32_t(mirror(x, w)), std::uint32_t(mirror(y, h))));
  };
  // The four Bayer layouts, row-major over 2 × 2, with 0 red, 1 green and 2 blue.
  for (const std::array<std::uint8_t, 4> phase :
       {std::array<std::uint8_t, 4>{0, 1, 1, 2}, {2, 1, 1, 0}, {1, 0, 2, 1}, {1, 2, 0, 1}}) {
    const std::vector<float> bi = demosaic::demosaic(p, phase, DemosaicMethod::Bilinear, kSrgbLike);
    const std::vector<float> mhc = demosaic::demosaic(p, phase, DemosaicMethod::Mhc, kSrgbLike);
    for (std::int64_t y = 0; y < h; ++y)
      for (std::int64_t x = 0; x < w; ++x) {
        const auto c = [&](std::int64_t xx, std::int64_t yy) {
          return phase[std::size_t((yy & 1) * 2 + (xx & 1))];
        };
        // At a green site `right` is 0 or 2, so the colour above and below is `2 - right`. In
        // layout {0, 1, 1, 2}, pixel (1, 0) has red beside it and blue above and below.
        const int e = c(x, y), right = c(x + 1, y);
        const double s = at(x, y), l = at(x - 1, y), r = at(x + 1, y), u = at(x, y - 1),
                     d = at(x, y + 1);
        const double diag =
            at(x - 1, y - 1) + at(x + 1, y - 1) + at(x - 1, y + 1) + at(x + 1, y + 1);
        const double far = at(x - 2, y) + at(x + 2, y) + at(x, y - 2) + at(x, y + 2);
        double want_bi[3], want_mhc[3];
        want_bi[e] = want_mhc[e] = s;
        if (e == 1) {
          want_bi[right] = (l + r) / 2, want_bi[2 - right] = (u + d) / 2;
          // The colour beside in the row takes the row's 4-taps; the other, the column's.
          want_mhc[right] = (5 * s + 4 * (l + r) - diag - (at(x - 2, y) + at(x + 2, y)) +
                             0.5 * (at(x, y - 2) + at(x, y + 2))) /
                            8;
          want_mhc[2 - right] = (5 * s + 4 * (u + d) - diag - (at(x, y - 2) + at(x, y + 2)) +
                                 0.5 * (at(x - 2, y) + at(x + 2, y))) /
                                8;
        } else {
          want_bi[1] = (l + r + u + d) / 4, want_bi[2 - e] = diag / 4;
          // The weights of each kernel sum to its divisor, here 4 + 8 - 4 = 8, which is why a flat
          // area keeps its value.
          want_mhc[1] = (4 * s + 2 * (l + r + u + d) - far) / 8;
          want_mhc[2 - e] = (6 * s + 2 * diag - 1.5 * far) / 8;
        }
        for (std::size_t k = 0; k < 3; ++k) {
          const std::size_t i = std::size_t(y * w + x) * 3 + k;
          EXPECT_NEAR(bi[i], want_bi[k], 1e-6) << x << "," << y << " k " << k;
          // The negative MHC weights can carry a result outside 0..1, hence the clamp; bilinear
          // means of samples in 0..1 cannot leave that range.
          EXPECT_NEAR(mhc[i], std::clamp(want_mhc[k], 0.0, 1.0), 1e-6)
              << x << "," << y << " k " << k;
        }
      }
  }
}

TEST(Demosaic, UniformMosaicsStayUniformInEveryMethod) {
  const Padded p = padded_of(11, 9, [](std::uint32_t, std::uint32_t) { return 0.4f; });
  for (const auto method : {DemosaicMethod::Bilinear, DemosaicMethod::Mhc, DemosaicMethod::Ahd})
    for (const std::array<std::uint8_t, 4> phase :
         {std::array<std::uint8_t, 4>{0, 1, 1, 2}, {1, 2, 0, 1}}) {
      const std::vector<float> rgb = demosaic::demosaic(p, phase, method, kSrgbLike);
      ASSERT_EQ(rgb.size(), 11u * 9u * 3u);
      // A tolerance of 0 demands the exact float from bilinear and AHD; only MHC is allowed
      // rounding from its weighted sum.
      for (const float v : rgb)
        ASSERT_NEAR(v, 0.4f, method == DemosaicMethod::Mhc ? 1e-6f : 0.0f)
            << corvanthel_raw::name(method);
    }
}

TEST(Demosaic, AhdDoesNotDependOnItsBandsAndStaysWithinRange) {
  // 70 rows: bands of 32 meet at rows 31 and 32, and 63 and 64.
  const Padded p = padded_of(40, 70, mosaic_value);
  const std::array<std::uint8_t, 4> phase = {1, 0, 2, 1};
  const std::vector<float> banded = demosaic::demosaic(p, phase, DemosaicMethod::Ahd, kSrgbLike);
  // The last argument is the band height: 1000 puts all 70 rows in one band, while 7 makes ten
  // bands with seams at other rows. Equality is exact, so a band that lacked context from its
  // neighbours would show.
  EXPECT_EQ(banded, demosaic::ahd(p, phase, kSrgbLike, 1000));
  EXPECT_EQ(banded, demosaic::ahd(p, phase, kSrgbLike, 7));
  for (const float v : banded) ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << v;
  // A sharp vertical edge: the horizontal guess smears it, the vertical keeps it.
  const Padded edge =
      padded_of(16, 16, [](std::uint32_t x, std::uint32_t) { return x < 8 ? 0.1f : 0.9f; });
  const std::vector<float> e =
      demosaic::demosaic(edge, {0, 1, 1, 2}, DemosaicMethod::Ahd, kSrgbLike);
  // Columns 3 and 12 each lie five columns from the nearest sample across the edge, so the flat
  // sides are checked and not the transition itself.
  for (std::uint32_t y = 2; y < 14; ++y)
    for (std::uint32_t x : {3u, 12u})
      for (std::size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(e[(y * 16 + x) * 3 + k], x < 8 ? 0.1f : 0.9f, 1e-6f) << x << "," << y;
}

TEST(Demosaic, DegenerateSizes) {
  EXPECT_TRUE(
      demosaic::demosaic(Padded(0, 5), {0, 1, 1, 2}, DemosaicMethod::Ahd, kSrgbLike).empty());
  Padded short_plane(4, 4);
  // Ten samples cannot hold a 4 × 4 image with six of padding on each side (16 × 16 = 256); the
  // result is then a black image of full size, 4 × 4 × 3 = 48 values.
  short_plane.samples.resize(10, 0.5f);
  EXPECT_EQ(demosaic::demosaic(short_plane, {0, 1, 1, 2}, DemosaicMethod::Mhc, kSrgbLike),
            std::vector<float>(48, 0.0f));
  for (const auto method : {DemosaicMethod::Bilinear, DemosaicMethod::Mhc, DemosaicMethod::Ahd}) {
    const Padded line = padded_of(1, 6, mosaic_value);
    EXPECT_EQ(demosaic::demosaic(line, {0, 1, 1, 2}, method, kSrgbLike).size(), 18u);
  }
}

}  // namespace

// Handed over piece by piece, every method's image is the one `demosaic` returns, each pixel in
// exactly one piece: widths with a part tile of AHD's 128 columns, a band of fewer rows than
// its 32, and one pixel.
TEST(Demosaic, PiecesCoverTheImageOnceAndEqualTheWholeResult) {
  for (const auto& [w, h] : {std::pair{300u, 70u}, {128u, 33u}, {5u, 3u}, {1u, 1u}})
    for (const DemosaicMethod method :
         {DemosaicMethod::Bilinear, DemosaicMethod::Mhc, DemosaicMethod::Ahd}) {
      const Padded p = padded_of(w, h, mosaic_value);
      const std::vector<float> whole = demosaic::demosaic(p, {1, 0, 2, 1}, method, kSrgbLike);
      // No method yields -1, so a pixel that no piece covers differs from `whole`.
      std::vector<float> pieces(whole.size(), -1.0f);
      // Atomic counters let the callback run on several threads at once. The copy into `pieces`
      // has no such guard and relies on pieces not sharing a pixel.
      std::vector<std::atomic<int>> times(std::size_t{w} * h);
      demosaic::demosaic_into(p, {1, 0, 2, 1}, method, kSrgbLike,
                              [&](std::size_t y, std::size_t x, std::span<const float> rgb) {
                                // A failed ASSERT here leaves only the lambda, so the remaining
                                // pieces and the checks after the call still run.
                                ASSERT_EQ(rgb.size() % 3, 0u);
                                // A piece must end within its row, or the index below would run on
                                // into the next one: at width 300, a piece from x = 256 may hold
                                // at most 44 pixels.
                                ASSERT_LE(x + rgb.size() / 3, w);
                                for (std::size_t i = 0; i < rgb.size() / 3; ++i) {
                                  times[y * w + x + i] += 1;
                                  std::copy_n(rgb.data() + 3 * i, 3,
                                              pieces.data() + (y * w + x + i) * 3);
                                }
                              });
      const std::string name = std::to_string(w) + "x" + std::to_string(h) + " " +
                               std::string(corvanthel_raw::name(method));
      // The counts catch a pixel delivered twice with the same value, which comparing the images
      // would miss.
      EXPECT_TRUE(std::ranges::all_of(times, [](const auto& t) { return t == 1; })) << name;
      EXPECT_EQ(pieces, whole) << name;
    }
}
