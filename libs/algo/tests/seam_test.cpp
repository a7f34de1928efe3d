// Seam carving against exact computations: the energy formula evaluated independently, every
// seam checked against a brute-force search over all connected paths of a tiny image, the
// narrowed image against removing those pixels by hand, widening by inserted means, the height
// phase through transposes, protection, cancellation and the small maps.
#include "corvanthel_algo/seam.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "thread_counts.hpp"

namespace corvanthel_algo::seam {
namespace seam_test {
namespace {

// A w × h image of `c` channels whose samples are multiples of 1/16, so every sum below is
// exact in floats and doubles alike.
std::vector<float> sixteenths(std::size_t w, std::size_t h, std::size_t c, std::uint64_t seed) {
  std::vector<float> out(w * h * c);
  std::uint64_t s = seed;
  for (float& v : out) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    v = float((s >> 33) % 17) / 16.0f;
  }
  return out;
}

// The energy formula written out directly, in doubles.
std::vector<double> exact_energy(std::size_t w, std::size_t h, std::size_t c,
                                 const std::vector<float>& img) {
  std::vector<double> e(w * h);
  const auto at = [&](std::size_t x, std::size_t y, std::size_t k) {
    return double(img[(y * w + x) * c + k]);
  };
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      double sum = 0;
      for (std::size_t k = 0; k < c; ++k) {
        const double p = at(x, y, k);
        sum += std::abs(at(std::min(x + 1, w - 1), y, k) - p) +
               std::abs(p - at(x > 0 ? x - 1 : 0, y, k)) +
               std::abs(at(x, std::min(y + 1, h - 1), k) - p) +
               std::abs(p - at(x, y > 0 ? y - 1 : 0, k));
      }
      e[y * w + x] = 0.5 * sum;
    }
  return e;
}

// The least total energy of any connected seam, by trying every path.
double brute_force_min(std::size_t w, std::size_t h, const std::vector<double>& e) {
  double best = std::numeric_limits<double>::infinity();
  std::vector<std::size_t> path(h);
  const auto walk = [&](auto& self, std::size_t y, double sum) -> void {
    if (y == h) {
      best = std::min(best, sum);
      return;
    }
    for (int dx = -1; dx <= 1; ++dx) {
      const auto x = static_cast<std::int64_t>(path[y - 1]) + dx;
      if (x < 0 || x >= std::int64_t(w)) continue;
      path[y] = std::size_t(x);
      self(self, y + 1, sum + e[y * w + std::size_t(x)]);
    }
  };
  for (std::size_t x = 0; x < w; ++x) {
    path[0] = x;
    walk(walk, 1, e[x]);
  }
  return best;
}

void expect_connected(const std::vector<std::size_t>& seam, std::size_t width) {
  for (std::size_t y = 0; y < seam.size(); ++y) {
    EXPECT_LT(seam[y], width);
    if (y > 0) {
      EXPECT_LE(std::max(seam[y], seam[y - 1]) - std::min(seam[y], seam[y - 1]), 1u);
    }
  }
}

TEST(SeamTest, EnergyIsTheFormulaExactly) {
  for (const auto& [w, h, c] : {std::tuple{1u, 1u, 3u}, {7u, 5u, 1u}, {4u, 9u, 4u}, {2u, 1u, 2u}}) {
    SCOPED_TRACE(::testing::Message() << w << "x" << h << "x" << c);
    const auto img = sixteenths(w, h, c, w * 31 + h);
    const auto want = exact_energy(w, h, c, img);
    const auto got = energy(w, h, c, img);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(double(got[i]), want[i]) << i;
  }
  EXPECT_EQ(energy(3, 2, 0, {}), std::vector<float>(6, 0.0f));
}

// Every seam the carver removes, until one column is left, is a least-energy connected path of
// the image as it stands, and the carver's image is the image with those pixels taken out.
TEST(SeamTest, EverySeamIsABruteForceMinimumOfTheNarrowedImage) {
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    const std::size_t w = 4 + seed % 4, h = 3 + seed % 3, c = 1 + seed % 3;
    std::vector<float> img = sixteenths(w, h, c, seed);
    Carver carver(w, h, c, img, std::nullopt, false);
    for (std::size_t cw = w; cw > 1; --cw) {
      const auto e = exact_energy(cw, h, c, img);
      const auto seam = carver.remove_seam();
      ASSERT_EQ(seam.size(), h);
      expect_connected(seam, cw);
      double cost = 0;
      for (std::size_t y = 0; y < h; ++y) cost += e[y * cw + seam[y]];
      EXPECT_EQ(cost, brute_force_min(cw, h, e)) << "width " << cw;
      // Take the seam out by hand and compare the carver's rows.
      std::vector<float> narrow;
      for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < cw; ++x)
          if (x != seam[y])
            for (std::size_t k = 0; k < c; ++k) narrow.push_back(img[(y * cw + x) * c + k]);
      img = std::move(narrow);
      ASSERT_EQ(carver.width(), cw - 1);
      for (std::size_t y = 0; y < h; ++y)
        for (std::size_t i = 0; i < (cw - 1) * c; ++i)
          ASSERT_EQ(carver.row(y)[i], img[y * (cw - 1) * c + i]);
      // The energies updated next to the seam equal a fresh computation everywhere.
      const auto fresh = exact_energy(cw - 1, h, c, img);
      for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x + 1 < cw; ++x)
          ASSERT_EQ(double(carver.energies(y)[x]), fresh[y * (cw - 1) + x]);
    }
  }
}

// The seam search written out as a full dynamic programme over a fresh energy map, with the
// tie rules: straight up before up-left, up-right only when strictly smaller, the leftmost
// minimum of the last row.
std::vector<std::size_t> reference_seam(std::size_t w, std::size_t h,
                                        const std::vector<double>& e) {
  std::vector<double> cost(w * h);
  std::vector<int> dir(w * h, 1);
  for (std::size_t x = 0; x < w; ++x) cost[x] = e[x];
  for (std::size_t y = 1; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const double* prev = &cost[(y - 1) * w];
      double best = prev[x];
      int d = 1;
      if (x > 0 && prev[x - 1] < best) best = prev[x - 1], d = 0;
      if (x + 1 < w && prev[x + 1] < best) best = prev[x + 1], d = 2;
      cost[y * w + x] = e[y * w + x] + best;
      dir[y * w + x] = d;
    }
  std::size_t x = 0;
  for (std::size_t i = 1; i < w; ++i)
    if (cost[(h - 1) * w + i] < cost[(h - 1) * w + x]) x = i;
  std::vector<std::size_t> seam(h);
  seam[h - 1] = x;
  for (std::size_t y = h - 1; y > 0; --y) {
    x = x + std::size_t(dir[y * w + x]) - 1;
    seam[y - 1] = x;
  }
  return seam;
}

// On images full of ties (samples 0, 1/2 and 1) and with protected pixels, every seam is the
// one a full recomputation picks, including which of the equal seams.
TEST(SeamTest, SeamsFollowTheTieRulesOfAFullRecomputation) {
  for (std::uint64_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(seed);
    const std::size_t w = 5 + seed % 9, h = 2 + seed % 7, c = 1 + seed % 2;
    std::vector<float> img = sixteenths(w, h, c, seed * 7);
    for (float& v : img) v = std::round(v * 2.0f) / 2.0f;
    std::vector<float> mask(w * h, 0.0f);
    for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = (i * 7 + seed) % 11 == 0 ? 1.0f : 0.0f;
    const bool protect = seed % 3 == 0;
    Carver carver(w, h, c, img, protect ? std::optional(mask) : std::nullopt, false);
    for (std::size_t cw = w; cw > 0; --cw) {
      auto e = exact_energy(cw, h, c, img);
      if (protect)
        for (std::size_t i = 0; i < e.size(); ++i) e[i] += double(mask[i]) * kProtection;
      const auto want = reference_seam(cw, h, e);
      ASSERT_EQ(carver.remove_seam(), want) << "width " << cw;
      std::vector<float> narrow, narrow_mask;
      for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < cw; ++x)
          if (x != want[y]) {
            narrow_mask.push_back(mask[y * cw + x]);
            for (std::size_t k = 0; k < c; ++k) narrow.push_back(img[(y * cw + x) * c + k]);
          }
      img = std::move(narrow);
      mask = std::move(narrow_mask);
    }
  }
}

TEST(SeamTest, OriginsGiveTheColumnsAtCreation) {
  const std::size_t w = 6, h = 4;
  const auto img = sixteenths(w, h, 2, 99);
  Carver plain(w, h, 2, img, std::nullopt, false);
  Carver tracked(w, h, 2, img, std::nullopt, true);
  // Columns at creation of the pixels still there, row by row.
  std::vector<std::vector<std::size_t>> left(h);
  for (auto& row : left)
    for (std::size_t x = 0; x < w; ++x) row.push_back(x);
  for (int i = 0; i < 4; ++i) {
    const auto here = plain.remove_seam();
    const auto origin = tracked.remove_seam();
    for (std::size_t y = 0; y < h; ++y) {
      EXPECT_EQ(origin[y], left[y][here[y]]);
      left[y].erase(left[y].begin() + std::ptrdiff_t(here[y]));
    }
  }
}

TEST(SeamTest, UniformImagesLoseColumnZeroFirst) {
  const std::vector<float> img(5 * 3 * 3, 0.25f);
  Carver carver(5, 3, 3, img, std::nullopt, true);
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_EQ(carver.remove_seam(), std::vector<std::size_t>(3, i));
}

TEST(SeamTest, ProtectionKeepsSeamsAwayUnlessEveryPathCrossesIt) {
  // A uniform 5 × 4 image would lose column 0; protecting column 0 moves the seam to column 1.
  const std::vector<float> img(5 * 4, 0.5f);
  std::vector<float> mask(5 * 4, 0.0f);
  for (std::size_t y = 0; y < 4; ++y) mask[y * 5] = 1.0f;
  Carver carver(5, 4, 1, img, mask, false);
  EXPECT_EQ(carver.remove_seam(), std::vector<std::size_t>(4, 1));
  // Every pixel of one row protected (values above 1 count as 1): some seam still goes through.
  std::vector<float> row(5 * 4, 0.0f);
  for (std::size_t x = 0; x < 5; ++x) row[2 * 5 + x] = 3.0f;
  Carver crossing(5, 4, 1, img, row, false);
  EXPECT_EQ(crossing.energies(2)[3], kProtection);
  EXPECT_EQ(crossing.remove_seam(), std::vector<std::size_t>(4, 0));
}

TEST(SeamTest, SameSizeCopiesAndZeroTargetsActAsOne) {
  const auto img = sixteenths(4, 3, 2, 5);
  EXPECT_EQ(*carve_width_with(4, 3, 2, img, std::nullopt, 4, {}), img);
  EXPECT_EQ(carve(4, 3, 2, img, std::nullopt, 4, 3), img);
  const auto thin = carve(4, 3, 2, img, std::nullopt, 0, 0);
  EXPECT_EQ(thin.size(), 2u);
  EXPECT_EQ(carve(4, 3, 2, img, std::nullopt, 1, 1), thin);
  EXPECT_EQ(*carve_width_with(0, 3, 2, {}, std::nullopt, 5, {}), std::vector<float>{});
}

TEST(SeamTest, NarrowingByOneRemovesOnePixelPerRow) {
  const std::size_t w = 7, h = 5, c = 3;
  const auto img = sixteenths(w, h, c, 17);
  const auto out = carve(w, h, c, img, std::nullopt, w - 1, h);
  ASSERT_EQ(out.size(), (w - 1) * h * c);
  std::size_t previous = 0;
  for (std::size_t y = 0; y < h; ++y) {
    // The removed column: the first where the rows part, the rest shifted by one.
    std::size_t x = 0;
    while (x + 1 < w && std::equal(img.begin() + std::ptrdiff_t((y * w + x) * c),
                                   img.begin() + std::ptrdiff_t((y * w + x + 1) * c),
                                   out.begin() + std::ptrdiff_t((y * (w - 1) + x) * c)))
      ++x;
    for (std::size_t r = x + 1; r < w; ++r)
      for (std::size_t k = 0; k < c; ++k)
        EXPECT_EQ(out[(y * (w - 1) + r - 1) * c + k], img[(y * w + r) * c + k]);
    if (y > 0) {
      EXPECT_LE(std::max(x, previous) - std::min(x, previous), 1u);
    }
    previous = x;
  }
}

// Each row of a one-wider image is the row with one pixel inserted after column j: the mean of
// pixel j and pixel min(j + 1, w − 1).
std::vector<std::size_t> inserted_after(std::size_t w, std::size_t h, std::size_t c,
                                        const std::vector<float>& img,
                                        const std::vector<float>& wide) {
  std::vector<std::size_t> at;
  for (std::size_t y = 0; y < h; ++y) {
    const auto src = [&](std::size_t x, std::size_t k) { return img[(y * w + x) * c + k]; };
    const auto dst = [&](std::size_t x, std::size_t k) { return wide[(y * (w + 1) + x) * c + k]; };
    std::optional<std::size_t> found;
    for (std::size_t j = 0; j < w && !found; ++j) {
      bool ok = true;
      for (std::size_t x = 0; x < w + 1 && ok; ++x)
        for (std::size_t k = 0; k < c && ok; ++k) {
          const float want = x <= j       ? src(x, k)
                             : x == j + 1 ? (src(j, k) + src(std::min(j + 1, w - 1), k)) * 0.5f
                                          : src(x - 1, k);
          ok = dst(x, k) == want;
        }
      if (ok) found = j;
    }
    EXPECT_TRUE(found.has_value()) << "row " << y;
    at.push_back(found.value_or(0));
  }
  return at;
}

TEST(SeamTest, WideningByOneInsertsTheMeanWithTheRightNeighbour) {
  const std::size_t w = 6, h = 5, c = 2;
  const auto img = sixteenths(w, h, c, 23);
  const auto wide = carve(w, h, c, img, std::nullopt, w + 1, h);
  ASSERT_EQ(wide.size(), (w + 1) * h * c);
  const auto at = inserted_after(w, h, c, img, wide);
  for (std::size_t y = 1; y < h; ++y)
    EXPECT_LE(std::max(at[y], at[y - 1]) - std::min(at[y], at[y - 1]), 1u);
  // The least-energy seam runs down the last column, which is averaged with itself.
  std::vector<float> stripes(w * h);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x)
      stripes[y * w + x] = x + 1 == w ? 0.5f : x + 2 == w ? 0.25f : float(x % 2);
  const auto last = carve(w, h, 1, stripes, std::nullopt, w + 1, h);
  EXPECT_EQ(inserted_after(w, h, 1, stripes, last), std::vector<std::size_t>(h, w - 1));
}

TEST(SeamTest, WideningRunsInPassesOfAtMostHalfTheWidth) {
  // 3 to 10 columns: passes of 1, 2, 3 and 1 seams (widths 4, 6, 9 and 10).
  const auto img = sixteenths(3, 4, 2, 41);
  std::vector<float> chained = img;
  std::size_t width = 3;
  for (std::size_t next : {4u, 6u, 9u, 10u}) {
    chained = *carve_width_with(width, 4, 2, chained, std::nullopt, next, {});
    width = next;
  }
  EXPECT_EQ(carve(3, 4, 2, img, std::nullopt, 10, 4), chained);
  // The protection mask widens alongside: a protected column stays whole and duplicated seams
  // avoid it.
  std::vector<float> mask(3 * 4, 0.0f);
  for (std::size_t y = 0; y < 4; ++y) mask[y * 3 + 1] = 1.0f;
  const auto kept = carve(3, 4, 2, img, mask, 10, 4);
  EXPECT_EQ(kept.size(), 10u * 4u * 2u);
}

TEST(SeamTest, HeightIsCarvedOnTheTransposedImage) {
  const std::size_t w = 5, h = 7, c = 3;
  const auto img = sixteenths(w, h, c, 77);
  for (std::size_t nh : {4u, 11u}) {
    const auto direct = carve(w, h, c, img, std::nullopt, w, nh);
    const auto turned = *carve_width_with(h, w, c, transpose(w, h, c, img), std::nullopt, nh, {});
    EXPECT_EQ(direct, transpose(nh, w, c, turned)) << nh;
  }
  // A mask is resized to the new width and transposed with the image.
  std::vector<float> mask(w * h, 0.0f);
  for (std::size_t x = 0; x < w; ++x) mask[3 * w + x] = 1.0f;
  const auto masked = carve(w, h, c, img, mask, w, h - 2);
  const auto by_hand = transpose(
      h - 2, w, c,
      *carve_width_with(h, w, c, transpose(w, h, c, img), transpose(w, h, 1, mask), h - 2, {}));
  EXPECT_EQ(masked, by_hand);
}

TEST(SeamTest, CancellingInTheHeightPhaseCancelsTheWhole) {
  const auto img = sixteenths(8, 8, 1, 3);
  int asked = 0;
  std::vector<float> seen;
  WorkContext context{[&] { return ++asked > 5; }, [&](float p) { seen.push_back(p); }};
  // Width 8 → 5 asks three times; the height phase is cancelled at its third seam.
  const auto r = carve_with(8, 8, 1, img, std::nullopt, 5, 4, context);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), Cancelled{});
  EXPECT_EQ(asked, 6);
  ASSERT_FALSE(seen.empty());
  // Width owns 3/7 of the progress; reports only grow.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_FLOAT_EQ(seen[3], 3.0f / 7.0f);
}

TEST(SeamTest, ResultsDoNotDependOnTheThreadCount) {
  const auto img = sixteenths(300, 90, 3, 8);
  const auto [one, eight] = test_support::on_one_and_eight(
      [&] { return carve(300, 90, 3, img, std::nullopt, 220, 120); });
  EXPECT_EQ(one, eight);
}

TEST(SeamTest, SkinMaskCases) {
  struct Case {
    std::vector<float> rgb255;
    float want;
  };
  const Case cases[] = {
      {{200, 120, 90}, 1.0f}, {{150, 150, 150}, 0.0f}, {{97, 42, 22}, 1.0f},
      {{94, 42, 22}, 0.0f},   {{200, 190, 90}, 0.0f},  {{200, 120, 220}, 0.0f},
      {{120, 100, 90}, 1.0f}, {{110, 100, 90}, 0.0f},
  };
  for (const Case& c : cases) {
    std::vector<float> px;
    for (float v : c.rgb255) px.push_back(v / 255.0f);
    px.push_back(1.0f);
    EXPECT_EQ(skin_mask(1, 1, 4, px), std::vector<float>{c.want})
        << c.rgb255[0] << "," << c.rgb255[1] << "," << c.rgb255[2];
  }
  EXPECT_EQ(skin_mask(2, 1, 2, std::vector<float>{0.8f, 0.4f, 0.8f, 0.4f}),
            std::vector<float>(2, 0.0f));
}

TEST(SeamTest, TransposeAndBilinearResize) {
  // 3 × 2, two channels: pixel (x, y) holds (x, 10y).
  const std::vector<float> img = {0, 0, 1, 0, 2, 0, 0, 10, 1, 10, 2, 10};
  EXPECT_EQ(transpose(3, 2, 2, img), (std::vector<float>{0, 0, 0, 10, 1, 0, 1, 10, 2, 0, 2, 10}));
  EXPECT_EQ(transpose(2, 3, 2, transpose(3, 2, 2, img)), img);
  // Same size is the image itself; 2 → 4 samples at −0.25, 0.25, 0.75 and 1.25, clamped.
  EXPECT_EQ(resize_bilinear(3, 2, 2, img, 3, 2), img);
  EXPECT_EQ(resize_bilinear(2, 1, 1, std::vector<float>{0, 1}, 4, 1),
            (std::vector<float>{0, 0.25f, 0.75f, 1}));
  EXPECT_EQ(resize_bilinear(1, 2, 1, std::vector<float>{0, 1}, 2, 4),
            (std::vector<float>{0, 0, 0.25f, 0.25f, 0.75f, 0.75f, 1, 1}));
  // 4 → 2 takes the means of neighbouring pairs (source positions 0.5 and 2.5).
  EXPECT_EQ(resize_bilinear(4, 1, 1, std::vector<float>{0, 1, 2, 4}, 2, 1),
            (std::vector<float>{0.5f, 3.0f}));
}

TEST(SeamTest, ShiftRowsRemovesOnePixel) {
  std::vector<float> row = {0, 1, 2, 3, 4, 5, 6, 7};  // four pixels of two samples
  shift_rows(row, 4, 2, 1);
  EXPECT_EQ(row, (std::vector<float>{0, 1, 4, 5, 6, 7, 6, 7}));
  shift_rows(row, 3, 2, 2);  // the last pixel: nothing moves
  EXPECT_EQ(row, (std::vector<float>{0, 1, 4, 5, 6, 7, 6, 7}));
  std::vector<std::uint32_t> origins = {0, 1, 2, 3};
  shift_rows(origins, 4, 0);
  EXPECT_EQ(origins, (std::vector<std::uint32_t>{1, 2, 3, 3}));
}

}  // namespace
}  // namespace seam_test
}  // namespace corvanthel_algo::seam
