// The gallery's 8-bit kit: rank, box and transposition against OpenCV exactly, the sliding
// percentile, slanted-rank and mode filters against brute force, and the HSV conversion on every
// colour against the integer formulas evaluated here.
#include "corvanthel_algo/artistic_px8.hpp"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <random>

#include "gallery/artistic_rows.hpp"
#include "thread_counts.hpp"

namespace artistic_px8_test {
namespace {

using namespace corvanthel_algo::artistic_fx::px8;

// The plane is stored row by row, so pixel (x, y) is plane[y * w + x] and plane.size() must equal
// w * h; the brute-force loops below index it that way.
struct Sized {
  Plane plane;
  std::size_t w, h;
};

// Random bytes; `levels` below 256 makes repeats (and so ties) common.
Sized random_plane(std::size_t w, std::size_t h, unsigned seed, int levels = 256) {
  std::mt19937 gen(seed);
  // The standard leaves this distribution's exact output to the library, so the bytes may differ
  // between platforms. The tests cope because each expected result is computed from the same
  // plane.
  std::uniform_int_distribution<int> d(0, levels - 1);
  Plane p(w * h);
  // Spreads the draws over the whole byte range: with 4 levels, 0 to 3 become 0, 85, 170 and 255.
  // The max keeps a single level from dividing by zero.
  for (auto& v : p) v = static_cast<std::uint8_t>(d(gen) * 255 / std::max(levels - 1, 1));
  return {std::move(p), w, h};
}

cv::Mat as_mat(const Sized& s) {
  // cv::Mat takes a non-const pointer, hence the cast; the clone then owns its pixels, so the
  // matrix neither writes to the plane nor depends on its lifetime.
  return cv::Mat(int(s.h), int(s.w), CV_8U, const_cast<std::uint8_t*>(s.plane.data())).clone();
}

// Copies the whole buffer from datastart to dataend, which equals the pixels only for a continuous
// 8-bit matrix. A view into a larger matrix would bring its parent's bytes along.
Plane as_plane(const cv::Mat& m) { return Plane(m.datastart, m.dataend); }

// Clamps an index into 0 to n - 1, which repeats the edge pixels outwards as BORDER_REPLICATE
// does. The index is signed so that positions left of or above the plane work, and n must be at
// least 1 for the clamp's bounds to be in order.
std::size_t at(std::ptrdiff_t i, std::size_t n) {
  return std::size_t(std::clamp<std::ptrdiff_t>(i, 0, std::ptrdiff_t(n) - 1));
}

// The smallest value v with more than t of the weighted values at most v.
std::optional<std::uint8_t> weighted_rank(std::vector<std::pair<std::uint8_t, unsigned>> vs,
                                          double p) {
  std::uint64_t total = 0;
  for (auto& [v, w] : vs) total += w;
  // Has to come before the threshold, where total - 1 would wrap round for a total of 0.
  if (total == 0) return std::nullopt;
  std::sort(vs.begin(), vs.end());
  // For nine values of weight 1, p = 0.5 gives trunc(5.0) = 5, so the sixth smallest is returned.
  // p = 1 gives 9, clamped to 8, which selects the largest; a negative p clamps to 0 and selects
  // the smallest value with a weight.
  const double t = std::min(std::max(std::trunc(p * double(total) + 0.5), 0.0), double(total - 1));
  std::uint64_t seen = 0;
  for (auto& [v, w] : vs) {
    seen += w;
    // A value of weight 0 leaves seen unchanged and so can't be the one that passes t. The final
    // sum is total and t is at most total - 1, so some value is returned inside the loop.
    if (double(seen) > t) return v;
  }
  return std::nullopt;
}

TEST(GalleryKit, RankRectEqualsOpenCvMedianErodeAndDilate) {
  const Sized s = random_plane(67, 41, 1);
  const cv::Mat m = as_mat(s);
  for (int k : {3, 5, 7}) {
    const cv::Mat kernel = cv::Mat::ones(k, k, CV_8U);
    cv::Mat median, low, high;
    cv::medianBlur(m, median, k);
    // The border is named here because erode and dilate otherwise use a constant one, while
    // medianBlur already replicates the edge. All three then see the same windows as rank_rect.
    cv::erode(m, low, kernel, {-1, -1}, 1, cv::BORDER_REPLICATE);
    cv::dilate(m, high, kernel, {-1, -1}, 1, cv::BORDER_REPLICATE);
    const auto kk = std::size_t(k);
    // Ranks count from 1 at the smallest value, so the median of a 3 × 3 box is rank (9 + 1) / 2 =
    // 5, the minimum is rank 1 and the maximum is rank k * k.
    EXPECT_EQ(rank_rect(s.plane, s.w, s.h, kk, kk, (k * k + 1) / 2), as_plane(median)) << k;
    EXPECT_EQ(rank_rect(s.plane, s.w, s.h, kk, kk, 1), as_plane(low)) << k;
    EXPECT_EQ(rank_rect(s.plane, s.w, s.h, kk, kk, k * k), as_plane(high)) << k;
    // A fractional rank rounds up; one past the box is still its maximum.
    EXPECT_EQ(rank_rect(s.plane, s.w, s.h, kk, kk, 0.25), as_plane(low)) << k;
    EXPECT_EQ(rank_rect(s.plane, s.w, s.h, kk, kk, k * k + 7), as_plane(high)) << k;
  }
  // A rank of 0, a NaN rank or a box without width yields zeros at the full plane size, whereas an
  // empty plane yields an empty result.
  const Plane zeros(s.plane.size(), 0);
  EXPECT_EQ(rank_rect(s.plane, s.w, s.h, 3, 3, 0), zeros);
  EXPECT_EQ(rank_rect(s.plane, s.w, s.h, 3, 3, std::nan("")), zeros);
  EXPECT_EQ(rank_rect(s.plane, s.w, s.h, 0, 3, 1), zeros);
  EXPECT_TRUE(rank_rect({}, 0, 0, 3, 3, 5).empty());
}

TEST(GalleryKit, BoxMeanEqualsTheFlooredOpenCvBoxSum) {
  const Sized s = random_plane(53, 38, 2);
  const struct {
    int bw, bh;
  } boxes[] = {{1, 1}, {2, 2}, {3, 3}, {15, 15}, {4, 7}, {1, 9}, {60, 2}, {200, 3}, {3, 90}};
  // The list includes even sizes, whose centre is off by half a pixel, and boxes larger than the
  // 53 × 38 plane, where the edge pixels are counted many times over.
  for (const auto& b : boxes) {
    cv::Mat sum;
    // Unnormalised 32-bit sums keep the division in this test, where integer division floors; a
    // normalised box would round instead. The 200 × 3 box can sum to 153000, too much for 16 bits.
    cv::boxFilter(as_mat(s), sum, CV_32S, {b.bw, b.bh}, {-1, -1}, false, cv::BORDER_REPLICATE);
    Plane want(s.plane.size());
    for (std::size_t i = 0; i < want.size(); ++i)
      want[i] = std::uint8_t(sum.at<std::int32_t>(int(i)) / (b.bw * b.bh));
    EXPECT_EQ(box_mean(s.plane, s.w, s.h, std::size_t(b.bw), std::size_t(b.bh)), want)
        << b.bw << "x" << b.bh;
  }
  EXPECT_EQ(box_mean(s.plane, s.w, s.h, 0, 3), Plane(s.plane.size(), 0));
  // A 2 × 2 box at the corner counts the corner pixel four times.
  EXPECT_EQ(box_mean({8, 200, 200, 200}, 2, 2, 2, 2)[0], 8);
}

TEST(GalleryKit, TransposeEqualsOpenCv) {
  // One tile of the blocked walk, and several with partial tiles on both edges.
  for (const Sized& s : {random_plane(37, 12, 3), random_plane(150, 131, 5)}) {
    cv::Mat t;
    cv::transpose(as_mat(s), t);
    EXPECT_EQ(transpose(s.plane, s.w, s.h), as_plane(t)) << s.w << "x" << s.h;
  }
  // The arguments are the source's width and height: rows {1, 2, 3} and {4, 5, 6} become {1, 4},
  // {2, 5} and {3, 6}. The same is checked for Field, the other element type.
  EXPECT_EQ(transpose(Plane{1, 2, 3, 4, 5, 6}, 3, 2), (Plane{1, 4, 2, 5, 3, 6}));
  EXPECT_EQ(transpose(Field{1, 2, 3, 4, 5, 6}, 3, 2), (Field{1, 4, 2, 5, 3, 6}));
}

TEST(GalleryKit, RankDirMatchesBruteForce) {
  // Twelve levels make equal values common, so ranks that fall inside a group of ties are tested
  // too.
  const Sized s = random_plane(31, 23, 4, 12);
  const struct {
    std::size_t rows, run;
    double rank;
  } cases[] = {{1, 5, 3}, {3, 1, 2}, {3, 4, 1}, {4, 3, 12}, {5, 6, 17}, {2, 7, 8.5}, {6, 2, 1}};
  for (const auto& c : cases) {
    for (const bool slant : {false, true}) {
      Plane want(s.plane.size());
      const auto a = std::ptrdiff_t(c.rows), n = std::ptrdiff_t(c.run);
      for (std::size_t y = 0; y < s.h; ++y) {
        for (std::size_t x = 0; x < s.w; ++x) {
          std::vector<std::uint8_t> vs;
          for (std::ptrdiff_t j = 0; j < a; ++j) {
            // Each row is a run of n pixels that starts one pixel further right than the row
            // above, or further left with the slant. For 3 rows of 4, the starts are x - 3, x - 2,
            // x - 1 without it and x - 1, x - 2, x - 3 with it; (a + n - 1) / 2 centres the whole
            // shape.
            const std::ptrdiff_t shift = slant ? a - 1 - j : j;
            for (std::ptrdiff_t i = 0; i < n; ++i)
              vs.push_back(s.plane[at(std::ptrdiff_t(y) + j - a / 2, s.h) * s.w +
                                   at(std::ptrdiff_t(x) + shift - (a + n - 1) / 2 + i, s.w)]);
          }
          std::sort(vs.begin(), vs.end());
          // The rank counts from 1 and rounds up: 8.5 of the 14 values in the 2 × 7 case is the
          // ninth, index 8. Every rank in the table fits its window, so the index stays in range.
          want[y * s.w + x] = vs[std::size_t(std::ceil(c.rank)) - 1];
        }
      }
      EXPECT_EQ(rank_dir(s.plane, s.w, s.h, c.rows, c.run, slant, c.rank), want)
          << c.rows << " " << c.run << " " << c.rank << " " << slant;
    }
  }
  // Three rows of one pixel lean down-right without the slant and down-left with it.
  const Plane diag = {1, 0, 0, 0, 5, 0, 0, 0, 9};
  // Without the slant the centre's window is the diagonal 1, 5, 9. With it the window is 0, 5, 0,
  // so the third smallest is 5.
  EXPECT_EQ(rank_dir(diag, 3, 3, 3, 1, false, 2)[4], 5);
  EXPECT_EQ(rank_dir(diag, 3, 3, 3, 1, false, 3)[4], 9);
  EXPECT_EQ(rank_dir(diag, 3, 3, 3, 1, true, 3)[4], 5);
  // A rank beyond the window's pixel count, here 6 of 5, gives zeros, unlike rank_rect, which
  // returns the maximum.
  EXPECT_EQ(rank_dir(s.plane, s.w, s.h, 1, 5, false, 6), Plane(s.plane.size(), 0));
}

// The clipped square and the disc, with and without weights, against the sorted windows.
// The plane is wide enough for the unweighted squares of radius 1 to 3 to sort 32 pixels at a
// time inside it.
TEST(GalleryKit, ClippedAndDiscPercentilesMatchBruteForce) {
  const Sized s = random_plane(77, 19, 5, 20);
  const Sized wts = random_plane(77, 19, 6, 4);  // weights 0, 85, 170, 255
  // Half-widths of the disc's rows from top to bottom, the middle entry being the pixel's own row.
  // A half-width hw covers 2 * hw + 1 pixels, so the full disc holds 3 + 5 + 7 + 7 + 7 + 5 + 3 =
  // 37.
  const std::vector<std::size_t> disc = {1, 2, 3, 3, 3, 2, 1};
  for (const Plane* weights : {static_cast<const Plane*>(nullptr), &wts.plane}) {
    for (const double p : {0.0, 0.2, 0.5, 0.9, 1.0, -1.0, 2.0}) {
      for (const std::size_t r : {std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(5)}) {
        const auto got =
            clipped_plane(s.plane, weights, s.w, s.h, r, {ClipMode::Kind::Percentile, p});
        const auto got_max =
            clipped_plane(s.plane, weights, s.w, s.h, r, {ClipMode::Kind::Maximum});
        const auto got_min =
            clipped_plane(s.plane, weights, s.w, s.h, r, {ClipMode::Kind::Minimum});
        for (std::size_t y = 0; y < s.h; ++y) {
          for (std::size_t x = 0; x < s.w; ++x) {
            // Pixels outside the plane are left out rather than repeated, so at radius 5 a corner
            // window holds 36 values instead of 121. The loop bounds test y > r and x > r first
            // because the unsigned subtraction would wrap.
            std::vector<std::pair<std::uint8_t, unsigned>> vs;
            for (std::size_t j = y > r ? y - r : 0; j <= std::min(s.h - 1, y + r); ++j)
              for (std::size_t i = x > r ? x - r : 0; i <= std::min(s.w - 1, x + r); ++i)
                vs.emplace_back(s.plane[j * s.w + i], weights ? (*weights)[j * s.w + i] : 1u);
            const std::size_t k = y * s.w + x;
            ASSERT_EQ(got[k], weighted_rank(vs, p)) << x << "," << y << " p " << p << " r " << r;
            // For the extremes a weight matters only by being zero or not. The pairs compare by
            // value first, so the remaining weights cannot change which value is smallest or
            // largest.
            std::erase_if(vs, [](const auto& v) { return v.second == 0; });
            const auto [lo, hi] = std::minmax_element(vs.begin(), vs.end());
            // An empty list makes hi and lo end iterators, so emptiness is tested before either is
            // read.
            ASSERT_EQ(got_max[k], vs.empty() ? std::nullopt : std::optional(hi->first));
            ASSERT_EQ(got_min[k], vs.empty() ? std::nullopt : std::optional(lo->first));
          }
        }
      }
      const auto got = disc_percentile(s.plane, weights, s.w, s.h, disc, p);
      for (std::size_t y = 0; y < s.h; ++y) {
        for (std::size_t x = 0; x < s.w; ++x) {
          std::vector<std::pair<std::uint8_t, unsigned>> vs;
          for (std::ptrdiff_t dy = -3; dy <= 3; ++dy) {
            const auto hw = std::ptrdiff_t(disc[std::size_t(dy + 3)]);
            for (std::ptrdiff_t dx = -hw; dx <= hw; ++dx) {
              // Signed coordinates let a neighbour beyond the left or top edge show up as negative
              // and be skipped; the disc is clipped at the plane like the square.
              const std::ptrdiff_t xx = std::ptrdiff_t(x) + dx, yy = std::ptrdiff_t(y) + dy;
              if (xx < 0 || yy < 0 || xx >= std::ptrdiff_t(s.w) || yy >= std::ptrdiff_t(s.h))
                continue;
              const std::size_t i = std::size_t(yy) * s.w + std::size_t(xx);
              vs.emplace_back(s.plane[i], weights ? (*weights)[i] : 1u);
            }
          }
          ASSERT_EQ(got[y * s.w + x], weighted_rank(vs, p)) << x << "," << y << " p " << p;
        }
      }
    }
  }
}

TEST(GalleryKit, PercentileOneIsTheLargestValuePresent) {
  // Every window of this dark plane holds values up to 40 only: the top percentile is 40, never
  // a white that no pixel has.
  const Plane dark = {10, 20, 30, 40};
  // At radius 1 each window covers the whole 2 × 2 plane, and the disc {1, 1, 1} is the same 3 × 3
  // square, so all four results agree. The raw threshold, trunc(4.5) = 4, is exceeded by no count;
  // clamped to 3 it selects 40.
  for (const auto& got : {clipped_plane(dark, nullptr, 2, 2, 1, {ClipMode::Kind::Percentile, 1.0}),
                          disc_percentile(dark, nullptr, 2, 2, {1, 1, 1}, 1.0)})
    EXPECT_EQ(got, (std::vector<std::optional<std::uint8_t>>(4, 40)));
  // With weights all 0 there is no value at all; a corner's radius-1 window holds 4 pixels.
  const Plane none(4, 0);
  for (const auto& v : clipped_plane(dark, &none, 2, 2, 1, {ClipMode::Kind::Percentile, 0.5}))
    EXPECT_FALSE(v);
  // The top-left window holds just the four zeros; one column or row more would bring in a 255.
  const Plane grid = {0, 0, 255, 0, 0, 255, 255, 255, 255};
  EXPECT_EQ(clipped_plane(grid, nullptr, 3, 3, 1, {ClipMode::Kind::Maximum})[0], 0);
}

TEST(GalleryKit, ClippedRankRgbWeighsByAlpha) {
  Img img = Img::blank(3, 1);
  img.data = {200, 10, 10, 255, 0, 0, 0, 0, 100, 50, 30, 255};
  // The transparent black in the middle does not count; alpha is filtered by the turned mode.
  const Img maxed = clipped_rank_rgb(img, 1, {ClipMode::Kind::Maximum});
  // Channels are filtered separately: the middle pixel takes 200 from its left and 50 and 30 from
  // its right. Each window contains the middle alpha of 0, so the minimum that goes with a colour
  // maximum is 0 everywhere.
  EXPECT_EQ(maxed.data, (Plane{200, 10, 10, 0, 200, 50, 30, 0, 100, 50, 30, 0}));
  Img opaque = img;
  opaque.data[7] = 255;
  const Img low = clipped_rank_rgb(opaque, 1, {ClipMode::Kind::Minimum});
  // Once opaque, the black pixel counts and wins each colour minimum, while alpha takes the
  // maximum, 255.
  EXPECT_EQ(low.data, (Plane{0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}));
  EXPECT_EQ(clipped_rank_rgb(img, 0, {ClipMode::Kind::Maximum}), img);
}

TEST(GalleryKit, ModeMatchesBruteForce) {
  const Sized s = random_plane(33, 21, 7, 5);
  for (const std::size_t c : {1, 2, 3, 4, 7}) {
    Plane want(s.plane.size());
    for (std::size_t y = 0; y < s.h; ++y) {
      for (std::size_t x = 0; x < s.w; ++x) {
        std::array<int, 256> counts{};
        for (std::size_t j = 0; j < c; ++j)
          for (std::size_t i = 0; i < c; ++i)
            ++counts[s.plane[at(std::ptrdiff_t(y + j) - std::ptrdiff_t(c / 2), s.h) * s.w +
                             at(std::ptrdiff_t(x + i) - std::ptrdiff_t(c / 2), s.w)]];
        // max_element returns the first of equal counts, so a tie goes to the lowest value.
        want[y * s.w + x] =
            std::uint8_t(std::max_element(counts.begin(), counts.end()) - counts.begin());
      }
    }
    EXPECT_EQ(mode(s.plane, s.w, s.h, c), want) << c;
  }
  // 10 and 20 both occur four times and the lower wins. In the next plane 20 occurs five times
  // against four, so the count decides before the value does.
  EXPECT_EQ(mode({10, 20, 10, 20, 30, 20, 10, 20, 10}, 3, 3, 3)[4], 10);
  EXPECT_EQ(mode({20, 10, 20, 10, 20, 10, 20, 10, 20}, 3, 3, 3)[4], 20);
  EXPECT_EQ(mode(s.plane, s.w, s.h, 0), Plane(s.plane.size(), 0));
}

// The hue, saturation and value bytes by the integer formulas, written out here on their own.
std::array<std::uint8_t, 3> hsv_formula(int r, int g, int b) {
  const int hi = std::max({r, g, b}), lo = std::min({r, g, b});
  // Greys leave here, which keeps d and hi above 0 for the divisions below.
  if (hi == lo) return {0, 0, std::uint8_t(hi)};
  const double d = hi - lo;
  double raw;
  // The strict comparisons settle ties: blue equal to red falls through to the last branch, and
  // blue equal to green goes to the green one. Pure magenta thus gets -43, which becomes 212.
  if (b > r && b > g)
    raw = ((r - g) + 4 * d) * 43 / d;
  else if (g > r)
    raw = ((b - r) + 2 * d) * 43 / d;
  else
    raw = (g - b) * 43 / d;
  long hue = std::lround(std::trunc(raw));
  // The wrap adds 255, not 256: (255, 0, 128) gives -21.58, truncated to -21, hence 234.
  // Truncation comes first, so a raw hue between -1 and 0 stays 0.
  if (hue < 0) hue = 255 + hue;
  return {std::uint8_t(hue), std::uint8_t(std::trunc(d * 255 / hi)), std::uint8_t(hi)};
}

std::array<std::uint8_t, 3> rgb_formula(int h, int s, int v) {
  if (s == 0) return {std::uint8_t(v), std::uint8_t(v), std::uint8_t(v)};
  // Hue 255 counts as 0. Left alone it would give k = 6 and f = 0, and the default case would
  // return full blue beside full red: magenta instead of red.
  const double t = h == 255 ? 0 : h * 6.0;
  const int k = int(t / 255);
  const double f = std::trunc(t - k * 255);
  // The byte conversions truncate. Hue 100 gives t = 600, k = 2 and f = 90; with s = 255 and v =
  // 200 that makes p = 0 and u = 70 (from 70.6), so the colour is (0, 200, 70).
  const auto p = std::uint8_t((255.0 - s) * v / 255),
             q = std::uint8_t((255 - f * s / 255) * v / 255),
             u = std::uint8_t((255 - (255 - f) * s / 255) * v / 255), V = std::uint8_t(v);
  switch (k) {
    case 0: return {V, u, p};
    case 1: return {q, V, p};
    case 2: return {p, V, u};
    case 3: return {p, q, V};
    case 4: return {u, p, V};
    default: return {V, p, q};
  }
}

// Every colour at every level of the conversion loops (the eight-pixel forms and the one-pixel
// ones they fall back on).
TEST(GalleryKit, HsvOnEveryColourFollowsTheFormulas) {
  using corvanthel_base::simd::Level;
  auto& levels = corvanthel_algo::artistic_fx::px8::kit_levels();
  const Level best = levels.best();
  // Mismatches are counted per level and checked once at the end, since the loops compare over 16
  // million colours at two levels.
  std::array<std::size_t, 2> hsv_wrong{}, rgb_wrong{};
  for (int r = 0; r < 256; ++r) {
    Img img = Img::blank(256, 256);
    for (int i = 0; i < 256 * 256; ++i) {
      // Red is fixed per image while i runs through all green and blue pairs. The same bytes serve
      // as RGB for to_hsv and as HSV for from_hsv, and the varying alpha shows whether it is
      // carried through.
      img.data[std::size_t(i) * 4] = std::uint8_t(r);
      img.data[std::size_t(i) * 4 + 1] = std::uint8_t(i >> 8);
      img.data[std::size_t(i) * 4 + 2] = std::uint8_t(i & 255);
      img.data[std::size_t(i) * 4 + 3] = std::uint8_t(i * 7);
    }
    std::array<Img, 2> hsv, rgb;
    for (const std::size_t l : {0u, 1u}) {
      levels.force(l == 0 ? Level::Base : best);
      // Both conversions work in place, so each level starts from a fresh copy and img remains the
      // reference.
      hsv[l] = img;
      rgb[l] = img;
      to_hsv(hsv[l]);
      from_hsv(rgb[l]);
    }
    for (int i = 0; i < 256 * 256; ++i) {
      const std::uint8_t* px = img.data.data() + i * 4;
      const auto a = hsv_formula(px[0], px[1], px[2]), b = rgb_formula(px[0], px[1], px[2]);
      for (const std::size_t l : {0u, 1u}) {
        const std::uint8_t* h = hsv[l].data.data() + i * 4;
        const std::uint8_t* c = rgb[l].data.data() + i * 4;
        hsv_wrong[l] += !std::equal(a.begin(), a.end(), h) || h[3] != px[3];
        rgb_wrong[l] += !std::equal(b.begin(), b.end(), c) || c[3] != px[3];
      }
    }
  }
  // levels refers to the kit's own object, so a forced level outlasts the loop; the conversions
  // further down run at the best level again.
  levels.force(best);
  for (const std::size_t l : {0u, 1u}) {
    EXPECT_EQ(hsv_wrong[l], 0u) << "level " << l;
    EXPECT_EQ(rgb_wrong[l], 0u) << "level " << l;
  }

  const struct {
    std::array<std::uint8_t, 3> rgb, hsv;
  } cases[] = {{{255, 0, 0}, {0, 255, 255}},
               {{0, 255, 0}, {86, 255, 255}},
               {{0, 0, 255}, {172, 255, 255}},
               {{90, 90, 90}, {0, 0, 90}}};
  for (const auto& c : cases) {
    Img img = Img::blank(1, 1);
    std::copy(c.rgb.begin(), c.rgb.end(), img.data.begin());
    to_hsv(img);
    EXPECT_TRUE(std::equal(c.hsv.begin(), c.hsv.end(), img.data.begin()));
  }
  Img img = Img::blank(2, 1);
  img.data = {255, 0, 1, 9, 255, 0, 128, 9};
  to_hsv(img);
  EXPECT_EQ(img.data[0], 0);
  EXPECT_EQ(img.data[4], 234);
  img.data = {255, 255, 255, 9, 77, 0, 90, 9};
  // The first pixel's hue of 255 reads as 0, pure red. The second has no saturation, so its hue of
  // 77 is ignored and the value 90 fills all three channels.
  from_hsv(img);
  EXPECT_EQ(img.data, (Plane{255, 0, 0, 9, 90, 90, 90, 9}));
}

TEST(GalleryKit, ReliefAndSharpenMatchBruteForce) {
  const Sized hp = random_plane(23, 17, 9), base = random_plane(23, 17, 10);
  // Neighbour offsets clockwise from up-left.
  const int steps[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};
  // Directions 8 and 13 check that the direction wraps modulo 8, to 0 and 5.
  for (const std::size_t dir : {0u, 3u, 5u, 7u, 8u, 13u}) {
    for (const double s : {0.0, 0.4, 1.5, -2.0}) {
      Plane want(base.plane.size());
      for (std::size_t y = 0; y < hp.h; ++y)
        for (std::size_t x = 0; x < hp.w; ++x) {
          const auto v = [&](std::size_t d) {
            return double(hp.plane[at(std::ptrdiff_t(y) + steps[d % 8][1], hp.h) * hp.w +
                                   at(std::ptrdiff_t(x) + steps[d % 8][0], hp.w)]);
          };
          const std::size_t a = dir % 8;
          // The lit side is the neighbour in direction a with the one on either side of it, and
          // the dark side is the three opposite. For a = 0 that is left, up-left and up against
          // right, down-right and down; a + 7 stands for a - 1 without going below zero.
          const double lit = v(a + 7) + v(a) + v(a + 1), dark = v(a + 3) + v(a + 4) + v(a + 5);
          want[y * hp.w + x] = std::uint8_t(
              std::trunc(std::clamp(s * lit + base.plane[y * hp.w + x] - s * dark, 0.0, 255.0)));
        }
      EXPECT_EQ(relief(hp.plane, base.plane, hp.w, hp.h, dir, s), want) << dir << " " << s;
    }
  }
  EXPECT_EQ(relief(hp.plane, base.plane, hp.w, hp.h, 2, 0), base.plane);
  EXPECT_EQ(sharpen4(hp.plane, hp.w, hp.h, 0), hp.plane);
  // A bright dot on black: the dot grows by 4 × amount × its value (up to 255), its neighbours
  // fall to 0.
  const Plane dot = {0, 0, 0, 0, 50, 0, 0, 0, 0};
  // The centre becomes 50 + 4 × 0.5 × 50 = 150; at amount 2 it would be 450 and is held at 255.
  EXPECT_EQ(sharpen4(dot, 3, 3, 0.5), (Plane{0, 0, 0, 0, 150, 0, 0, 0, 0}));
  EXPECT_EQ(sharpen4(dot, 3, 3, 2), (Plane{0, 0, 0, 0, 255, 0, 0, 0, 0}));
}

TEST(GalleryKit, TextureKindsByName) {
  // Matching is case-sensitive, so "Brick" and "tinylens" fall back to Canvas. The number column
  // pins each enumerator's value, so reordering the enum fails here even if the names still match.
  const struct {
    const char* name;
    Texture texture;
    int number;
  } cases[] = {{"blocks", Texture::Blocks, 0},       {"canvas", Texture::Canvas, 1},
               {"frosted", Texture::Frosted, 2},     {"tinyLens", Texture::TinyLens, 3},
               {"brick", Texture::Brick, 4},         {"burlap", Texture::Burlap, 5},
               {"sandstone", Texture::Sandstone, 6}, {"Brick", Texture::Canvas, 1},
               {"tinylens", Texture::Canvas, 1},     {"", Texture::Canvas, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(texture_from_name(c.name), c.texture) << c.name;
    EXPECT_EQ(int(texture_from_name(c.name)), c.number) << c.name;
  }
  EXPECT_EQ(key(Texture::TinyLens), "tinyLens");
}

TEST(GalleryKit, RowsGiveTheSameBytesOnOneAndEightThreads) {
  const Sized s = random_plane(97, 71, 8);
  // The tuple lets one comparison cover all five filters, so a failure means at least one of them
  // depends on how its rows are split.
  const auto [one, eight] = corvanthel_algo::test_support::on_one_and_eight([&] {
    return std::tuple(
        rank_rect(s.plane, s.w, s.h, 5, 3, 7), box_mean(s.plane, s.w, s.h, 9, 4),
        rank_dir(s.plane, s.w, s.h, 4, 5, true, 9), mode(s.plane, s.w, s.h, 5),
        clipped_plane(s.plane, nullptr, s.w, s.h, 4, {ClipMode::Kind::Percentile, 0.3}));
  });
  EXPECT_EQ(one, eight);
}

}  // namespace
}  // namespace artistic_px8_test
