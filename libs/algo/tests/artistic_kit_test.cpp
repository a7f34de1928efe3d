// The gallery kit's levels, masked blends, colouring, blurs, small kernels, warp, patterns and
// stored textures: against OpenCV's box sums where it computes the same, else against exact
// integer forms or direct sums written out here.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

#include "corvanthel_algo/artistic_px8.hpp"
#include "thread_counts.hpp"

namespace kit_test {

using namespace corvanthel_algo::artistic_fx::px8;

// The upper bound hi is inclusive and must stay within 0 to 255 for the cast to keep it. A seed
// repeats its bytes under one standard library, but the distribution may differ in another, so
// results are best compared with an oracle and not with stored bytes.
Plane noise_plane(std::size_t n, unsigned seed, int hi = 255) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> d(0, hi);
  Plane p(n);
  for (auto& v : p) v = std::uint8_t(d(gen));
  return p;
}

// Alpha is noise too, so a kernel that mixes up colour and alpha shows in the comparison.
Img noise_img(std::size_t w, std::size_t h, unsigned seed) {
  Img img = Img::blank(w, h);
  img.data = noise_plane(w * h * 4, seed);
  return img;
}

// Repeats the border by clamping. The index is signed so that x - r may fall below zero: with n =
// 5, -3 gives 0 and 9 gives 4. n must be at least 1, as std::clamp needs its low bound not above
// its high one.
std::size_t edge(std::ptrdiff_t i, std::size_t n) {
  return std::size_t(std::clamp<std::ptrdiff_t>(i, 0, std::ptrdiff_t(n) - 1));
}

// One horizontal (or vertical) box of radius r summed by OpenCV, rounded half up by integers.
Plane cv_box_u8(const Plane& p, std::size_t w, std::size_t h, int r, bool across) {
  // The matrix wraps p's bytes without copying them. The constructor wants a non-const pointer,
  // but the filter just reads its input.
  cv::Mat in(int(h), int(w), CV_8U, const_cast<std::uint8_t*>(p.data())), sum;
  const cv::Size k = across ? cv::Size(2 * r + 1, 1) : cv::Size(1, 2 * r + 1);
  // With normalising off the filter gives raw sums, and 32 bits hold them with ease: radius 1100
  // gives at most 2201 × 255 = 561255. The rounding then stays in the integer line below.
  cv::boxFilter(in, sum, CV_32S, k, {-1, -1}, false, cv::BORDER_REPLICATE);
  Plane out(p.size());
  const int n = 2 * r + 1;
  // n is odd, so sum / n can't end in exactly one half and no tie arises. A sum of 256 over n = 3
  // gives (512 + 3) / 6 = 85. The single index runs row by row, as a Plane does.
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = std::uint8_t(std::min(255, (2 * sum.at<std::int32_t>(int(i)) + n) / (2 * n)));
  return out;
}

// `levels` by its definition: the lowest level past the first low % of the sorted values and
// the highest before the last high %, stretched with exact integer rounding.
Plane levels_oracle(Plane p, double low, double high) {
  Plane sorted = p;
  std::sort(sorted.begin(), sorted.end());
  const auto n = double(p.size());
  const auto lo_at = std::size_t(std::floor(low * n / 100)),
             hi_at = std::size_t(std::floor(high * n / 100));
  // At 100 % the index equals the size and no level is left. 256 and -1 stand for that case, and
  // the lines below turn them into bottom 254 and top 255.
  const int l0 = lo_at < p.size() ? sorted[lo_at] : 256;
  const int h0 = hi_at < p.size() ? sorted[p.size() - 1 - hi_at] : -1;
  // Keeps top above bottom, so the divisor is at least 2. A plane of all 7s gives bottom 7 and top
  // 8; one of all 255s would give top 256, so the pair moves down to 254 and 255.
  int top = h0 > l0 ? h0 : l0 + 1;
  const int bottom = top > 255 ? 254 : l0;
  top = std::min(top, 255);
  for (auto& v : p) {
    // Adding half the divisor rounds to nearest. The sign is tested first because a level far
    // below bottom would give a negative quotient that wraps in the cast to a byte. For levels 10
    // to 20, v = 20 gives 5110 / 20 = 255.
    const int num = 2 * (v - bottom) * 255 + (top - bottom), den = 2 * (top - bottom);
    v = std::uint8_t(num < 0 ? 0 : std::min(255, num / den));
  }
  return p;
}

TEST(GalleryKitTone, AutoLevelsFollowsTheSortedLevels) {
  const struct {
    Plane plane;
    double low, high;
    Plane want;
  } cases[] = {
      {{10, 20, 10, 20}, 0, 0, {0, 255, 0, 255}},
      {{7, 7, 7}, 0, 0, {0, 0, 0}},                    // high = low + 1
      {{255, 255}, 0, 0, {255, 255}},                  // low 254, high 255
      {{0, 100, 250, 255}, 100, 100, {0, 0, 0, 255}},  // nothing passes: 254 and 255
  };
  for (const auto& c : cases) {
    Plane p = c.plane;
    auto_levels(p, nullptr, c.low, c.high);
    EXPECT_EQ(p, c.want) << c.low << " " << c.high;
  }
  // At 60 and 60 the two cuts cross, so the low level lies at or above the high one and low + 1
  // takes over. At 99.9 the high cut is floor(996.003) = 996 of 997 values, which leaves just the
  // smallest value as the high level.
  for (const auto& [low, high] : std::vector<std::pair<double, double>>{
           {0, 0}, {0.5, 0.5}, {2, 7}, {25, 25}, {49, 49}, {60, 60}, {0, 99.9}}) {
    // The narrow range of 0 to 40 gives many equal values and a strong stretch; the wide one is
    // stretched little.
    for (const int hi : {255, 40}) {
      Plane p = noise_plane(997, unsigned(low * 10 + hi), hi);
      const Plane want = levels_oracle(p, low, high);
      auto_levels(p, nullptr, low, high);
      EXPECT_EQ(p, want) << low << " " << high << " " << hi;
    }
  }
}

TEST(GalleryKitTone, AutoLevelsCountsPartialMaskWeightsInWholeUnits) {
  // One 10 at full weight and three 20s at 100 / 255 each: the 20s add up to one whole unit
  // (1.18), so 20 holds half of the total of 2.
  const Plane plane = {10, 20, 20, 20};
  const Plane mask = {255, 100, 100, 100};
  Plane p = plane;
  auto_levels(p, &mask, 0, 0);
  EXPECT_EQ(p, (Plane{0, 255, 255, 255}));
  p = plane;
  // The high level is 20 as well, so it becomes 21. Then 20 maps to 0, and 10 lies below the range
  // and clamps to 0.
  auto_levels(p, &mask, 60, 0);  // past 1.2 of 2: the low level is 20
  EXPECT_EQ(p, (Plane{0, 0, 0, 0}));
  // A zero mask counts nothing: low 254 and high 255.
  p = plane;
  const Plane none(4, 0);
  // The mask steers the counting alone: pixels of zero weight are still remapped, here to 0
  // because they lie below 254.
  auto_levels(p, &none, 0, 0);
  EXPECT_EQ(p, (Plane{0, 0, 0, 0}));
  Plane white = {255, 3};
  auto_levels(white, &none, 0, 0);
  EXPECT_EQ(white, (Plane{255, 0}));
}

TEST(GalleryKitTone, BlendAndColouriseMatchTheirIntegerForms) {
  const Img a = noise_img(13, 7, 1), b = noise_img(13, 7, 2);
  // With few distinct weights about a quarter of the pixels take the zero branch, which keeps the
  // colour already in the output. The full-range mask below covers the mixing.
  const Plane mask = noise_plane(13 * 7, 3, 3);  // 0 to 3: many zeros
  const Plane wide = noise_plane(13 * 7, 4);
  for (const Plane* m : {&mask, &wide}) {
    Img out = noise_img(13, 7, 5);
    // The copy must be taken before the call, since the blend writes into out and leaves its old
    // colour where the mask is zero.
    const Img before = out;
    blend_mask_rgb(a, *m, b, out);
    for (std::size_t i = 0; i < a.pixels(); ++i) {
      const int k = (*m)[i];
      for (std::size_t c = 0; c < 3; ++c) {
        // The mix truncates instead of rounding, so the integer division must come last, over the
        // whole sum.
        const int want = k == 0 ? before.data[i * 4 + c]
                                : (k * a.data[i * 4 + c] + (255 - k) * b.data[i * 4 + c]) / 255;
        ASSERT_EQ(out.data[i * 4 + c], want) << i;
      }
      // Alpha comes from the first image at each pixel, even where a zero mask keeps the old
      // colour.
      ASSERT_EQ(out.data[i * 4 + 3], a.data[i * 4 + 3]);
    }
  }
  Img white = Img::blank(1, 1), black = Img::blank(1, 1), out = Img::blank(1, 1);
  white.data = {255, 255, 255, 77};
  blend_mask_rgb(white, {128}, black, out);
  EXPECT_EQ(out.data, (Plane{128, 128, 128, 77}));

  const Plane tone = noise_plane(13 * 7, 6);
  const std::uint32_t dark = 0x102030, light = 0xF0E0D0;
  const Img coloured = colourise_direct(tone, dark, light, a);
  for (std::size_t i = 0; i < a.pixels(); ++i) {
    for (std::size_t c = 0; c < 3; ++c) {
      // Channel 0 takes the lowest byte of the packed colour, so dark 0x102030 gives 0x30, 0x20
      // and 0x10 for channels 0, 1 and 2.
      const int d = (dark >> (8 * c)) & 255, l = (light >> (8 * c)) & 255, t = tone[i];
      const int num = t * l + (255 - t) * d;  // rounded half away from zero
      ASSERT_EQ(coloured.data[i * 4 + c], std::min(255, (2 * num + 255) / 510)) << i;
    }
    ASSERT_EQ(coloured.data[i * 4 + 3], a.data[i * 4 + 3]);
  }
  const Img grey = colourise_direct({128, 1}, 0, 0xFFFFFF, Img::blank(2, 1));
  EXPECT_EQ(grey.data, (Plane{128, 128, 128, 0, 1, 1, 1, 0}));
}

TEST(GalleryKitBlur, BytePassesEqualOpenCvBoxSumsRoundedEachWay) {
  const std::size_t w = 41, h = 29;
  const Plane p = noise_plane(w * h, 7);
  for (const int r : {1, 2, 5, 30}) {
    // The sums are rounded to bytes after the horizontal pass and again after the vertical one.
    // Rounding once at the end, or swapping the passes, could change the result. Radius 30 gives a
    // box wider than the 41 × 29 plane, so the repeated border counts heavily.
    const Plane want = cv_box_u8(cv_box_u8(p, w, h, r, true), w, h, r, false);
    EXPECT_EQ(box_pass_u8(p, w, h, std::size_t(r)), want) << r;
  }
  EXPECT_EQ(box_pass_u8(p, w, h, 0), p);
  // The border repeats the last value: the sums are 0, 255 and 255 + 255 = 510, over 3.
  EXPECT_EQ(box_pass_u8({0, 0, 255}, 3, 1, 1), (Plane{0, 85, 170}));
  // Taller than one run of rows, and a box wider than the quotient table (2049 bytes).
  const std::size_t tw = 90, th = 110;
  const Plane tall = noise_plane(tw * th, 8);
  for (const int r : {1, 4, 17, 1100}) {
    const Plane want = cv_box_u8(cv_box_u8(tall, tw, th, r, true), tw, th, r, false);
    EXPECT_EQ(box_pass_u8(tall, tw, th, std::size_t(r)), want) << r;
  }

  // Two box passes that do nothing and a three-wide one for sigma 1; 1, 1, 2 for sigma 2.
  const struct {
    double sigma;
    std::size_t passes;
    std::vector<std::size_t> radii;
  } radii[] = {{1, 3, {0, 0, 1}}, {2, 3, {1, 1, 2}}, {3, 2, {3, 3}},
               {0, 3, {0, 0, 0}}, {-1, 2, {0, 0}},   {std::nan(""), 3, {0, 0, 0}}};
  // Zero, negative and NaN sigmas must all give radius 0, which makes each pass leave its input
  // unchanged.
  for (const auto& c : radii) EXPECT_EQ(gauss_radii(c.sigma, c.passes), c.radii) << c.sigma;
  Plane want = p;
  // These are the radii expected above for sigma 2 in three passes. Each pass works on the rounded
  // bytes of the one before, so their number and order belong to the result.
  for (const int r : {1, 1, 2}) want = cv_box_u8(cv_box_u8(want, w, h, r, true), w, h, r, false);
  // The pass count comes before sigma here, the reverse of gauss_radii. Swapped, 3 and 2 would
  // mean radii 3 and 3.
  EXPECT_EQ(gauss_u8(p, w, h, 3, 2), want);
}

// A float box pass by direct sums: exact here, as every value is a whole number or a float
// whose sums a double holds exactly.
Field direct_box_f32(const Field& f, std::size_t w, std::size_t h, std::size_t radius,
                     bool across) {
  Field out(f.size());
  const auto r = std::ptrdiff_t(radius);
  // The sum is multiplied by a rounded inverse and not divided by the width. The two can differ in
  // the last bit, and the fields are compared for exact equality.
  const double inv = 1.0 / double(2 * radius + 1);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      double s = 0;
      for (std::ptrdiff_t d = -r; d <= r; ++d)
        s += across ? f[y * w + edge(std::ptrdiff_t(x) + d, w)]
                    : f[edge(std::ptrdiff_t(y) + d, h) * w + x];
      out[y * w + x] = float(s * inv);
    }
  return out;
}

TEST(GalleryKitBlur, FieldBlursMatchDirectSums) {
  const std::size_t w = 23, h = 17;
  Field f(w * h);
  const Plane src = noise_plane(w * h, 8);
  std::copy(src.begin(), src.end(), f.begin());
  // Radius 12 makes a box of 25, wider than the field's 23 columns and 17 rows, so some windows
  // run past both borders at once.
  for (const std::size_t r : {1u, 3u, 12u})
    EXPECT_EQ(box_pass_f32(f, w, h, r),
              direct_box_f32(direct_box_f32(f, w, h, r, true), w, h, r, false))
        << r;
  Field want = f;
  for (const std::size_t r : {1u, 1u, 2u})
    want = direct_box_f32(direct_box_f32(want, w, h, r, true), w, h, r, false);
  EXPECT_EQ(gauss_f32(f, w, h, 2), want);

  // The 13 taps, unnormalised, over rows and then columns.
  const double sigma = 1.7;
  // The weights are divided by the Gaussian's own factor, sigma × sqrt(2π), and not by their sum,
  // so a constant field comes out very slightly changed.
  const auto tap = [&](int d) {
    return std::exp(-0.5 * (d / sigma) * (d / sigma)) / (sigma * 2.5066282746310002);
  };
  Field across(f.size()), down(f.size());
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      double s = 0;
      // The products are added in double from -6 to 6 and cut to float once per pass. Another
      // order of adding could change the last bits, which the exact comparison would notice.
      for (int d = -6; d <= 6; ++d) s += tap(d) * f[y * w + edge(std::ptrdiff_t(x) + d, w)];
      across[y * w + x] = float(s);
    }
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      double s = 0;
      for (int d = -6; d <= 6; ++d) s += tap(d) * across[edge(std::ptrdiff_t(y) + d, h) * w + x];
      down[y * w + x] = float(s);
    }
  EXPECT_EQ(field_gauss13(f, w, h, sigma), down);
  // A sigma of zero or less gives the field back unchanged; the tap formula would divide by zero
  // at 0.
  EXPECT_EQ(field_gauss13(f, w, h, 0), f);
  EXPECT_EQ(field_gauss13(f, w, h, -2), f);
}

TEST(GalleryKitBlur, FieldSmoothChoosesItsCentreWeightOrTheGaussian) {
  // A single 30 in the middle of 5 × 5: its neighbours take 30 × their weight over 12 + c.
  Field dot(25, 0);
  dot[12] = 30;
  // Sides weigh 2 and corners 1, which gives the 12. At 0.3 the centre weighs 1, so it keeps 30 /
  // 13; at 0.6 and 1.0 it weighs 16, so it keeps 30 × 16 / 28.
  const struct {
    double s;
    float centre, side, corner;
  } cases[] = {{0.3, 30.0f / 13, 60.0f / 13, 30.0f / 13},
               {0.6, 480.0f / 28, 60.0f / 28, 30.0f / 28},
               {1.0, 480.0f / 28, 60.0f / 28, 30.0f / 28}};
  for (const auto& c : cases) {
    const Field out = field_smooth(dot, 5, 5, c.s);
    EXPECT_FLOAT_EQ(out[12], c.centre) << c.s;
    EXPECT_FLOAT_EQ(out[7], c.side) << c.s;
    EXPECT_FLOAT_EQ(out[6], c.corner) << c.s;
    EXPECT_EQ(out[0], 0.0f);  // the border keeps its values
  }
  Field f(19 * 11);
  for (std::size_t i = 0; i < f.size(); ++i) f[i] = float((i * 37) % 101);
  // A strength of 1.5 takes the Gaussian branch, with strength × 0.42 = 0.63 as its sigma.
  EXPECT_EQ(field_smooth(f, 19, 11, 1.5), gauss_f32(f, 19, 11, 1.5 * 0.42));
  const Field narrow = {1, 9, 4, 2, 8, 3};
  // A field two wide or two high has no inner pixel for the 3 × 3 kernel, so it comes back as it
  // was.
  EXPECT_EQ(field_smooth(narrow, 2, 3, 0.6), narrow);
  EXPECT_EQ(field_smooth(narrow, 3, 2, 0.3), narrow);
}

TEST(GalleryKitBlur, SmallKernelsMatchDirectSums) {
  const std::size_t w = 17, h = 11;
  const Img img = noise_img(w, h, 9);
  const auto px = [&](std::ptrdiff_t x, std::ptrdiff_t y, std::size_t c) {
    return int(img.data[(edge(y, h) * w + edge(x, w)) * 4 + c]);
  };
  for (const std::size_t n : {1u, 2u, 5u, 8u}) {
    const Img got = box_dir_rgb(img, n);
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x)
        for (std::size_t c = 0; c < 4; ++c) {
          int sum = 0;
          const auto k = std::ptrdiff_t(n);
          // Walks the diagonal from upper right to lower left. For n = 5 the offsets run from (2,
          // -2) to (-2, 2). For n = 2 they are (0, -1) and (-1, 0), so an even length misses the
          // pixel itself.
          for (std::ptrdiff_t i = 0; i < k; ++i)
            sum += px(std::ptrdiff_t(x) + (k - 1 - i) - k / 2, std::ptrdiff_t(y) + i - k / 2, c);
          const int want = c == 3 ? img.data[(y * w + x) * 4 + 3] : sum / int(n);
          ASSERT_EQ(got.data[(y * w + x) * 4 + c], want) << n << " " << x << "," << y;
        }
  }
  EXPECT_EQ(box_dir_rgb(img, 0), img);

  for (const int weight : {0, 1, 4}) {
    const Img got = smooth4_rgb(img, weight);
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x)
        for (std::size_t c = 0; c < 3; ++c) {
          const auto X = std::ptrdiff_t(x), Y = std::ptrdiff_t(y);
          const int v = px(X, Y, c);
          const auto nb = [&](std::ptrdiff_t dx, std::ptrdiff_t dy) {
            // A neighbour outside the image is replaced by the centre value, so the divisor stays
            // weight + 4 at the border too. With weight 0 a corner pixel gives its own value twice
            // plus its two inner neighbours, over 4.
            const std::ptrdiff_t xx = X + dx, yy = Y + dy;
            return xx < 0 || yy < 0 || xx >= std::ptrdiff_t(w) || yy >= std::ptrdiff_t(h)
                       ? v
                       : px(xx, yy, c);
          };
          const int want =
              (weight * v + nb(-1, 0) + nb(1, 0) + nb(0, -1) + nb(0, 1)) / (weight + 4);
          ASSERT_EQ(got.data[(y * w + x) * 4 + c], want) << weight;
        }
  }

  // Whole weights keep every sum a whole number.
  const std::array<double, 9> sharpen = {0, -1, 0, -1, 5, -1, 0, -1, 0};
  const std::array<double, 9> sobel = {-1, 0, 1, -2, 0, 2, -1, 0, 1};
  for (const auto& k : {sharpen, sobel})
    for (const bool absolute : {false, true})
      for (const bool alpha : {false, true}) {
        const Img got = conv3_rgba(img, k, alpha, absolute);
        for (std::size_t y = 0; y < h; ++y)
          for (std::size_t x = 0; x < w; ++x)
            for (std::size_t c = 0; c < 4; ++c) {
              int s = 0;
              // The kernel is laid over the pixels row by row without flipping, which matters for
              // the Sobel kernel: its right column adds and its left column subtracts.
              for (std::size_t i = 0; i < 9; ++i)
                s +=
                    int(k[i]) * px(std::ptrdiff_t(x + i % 3) - 1, std::ptrdiff_t(y + i / 3) - 1, c);
              // A sum of -300 becomes 255 with absolute set, and 0 without it.
              const int v = absolute ? std::min(255, std::abs(s)) : std::clamp(s, 0, 255);
              const int want = c == 3 && !alpha ? img.data[(y * w + x) * 4 + 3] : v;
              ASSERT_EQ(got.data[(y * w + x) * 4 + c], want);
            }
      }
  EXPECT_EQ(conv3_rgba(img, {0, 0, 0, 0, 1, 0, 0, 0, 0}, false, false), img);
  // The -1 centre negates every byte and the absolute value restores it, alpha included, so the
  // image must come back whole.
  EXPECT_EQ(conv3_rgba(img, {0, 0, 0, 0, -1, 0, 0, 0, 0}, true, true), img);
  // A NaN sum has to end as 0, since converting it straight to an integer would be undefined.
  EXPECT_EQ(conv3_rgba(img, {0, 0, 0, 0, std::nan(""), 0, 0, 0, 0}, false, false).data[0], 0);
}

TEST(GalleryKitBlur, GradientCodes) {
  // A constant plane gives the ramps down and across.
  const auto flat = grad_pairs(Plane(12, 9), 4, 3, 81.2);
  for (std::size_t y = 0; y < 3; ++y)
    for (std::size_t x = 0; x < 4; ++x) {
      EXPECT_EQ(flat[(y * 4 + x) * 2], int((1 - double(y + 1) / 3) * 255));
      EXPECT_EQ(flat[(y * 4 + x) * 2 + 1], int((1 - double(x + 1) / 4) * 255));
    }
  // With scale 255 / π, differences of +1 and −1 give atan(∓1) × 255 / π + 0.5 = −63.25 and
  // 64.25: −63 + 255 and 64.
  const double scale = 255 / 3.141592653589793;
  // 10 over 110 (d = −100): atan(0.01) × scale + 0.5 = 1.31; 10 beside 9 (d = 1): 192;
  // 9 over 10 (d = −1): 64; 110 beside 10 (d = 100): −0.31 truncates to 0; flat pairs at the
  // last row and column take the ramps, 0 there.
  EXPECT_EQ(grad_pairs({10, 9, 110, 10}, 2, 2, scale), (Pairs{1, 192, 64, 0, 0, 0, 0, 0}));
}

// The warp by its definition: the fields read just past the pixel, the alpha-weighted mix.
Img warp_oracle(const Img& img, const Field& dx, const Field& dy) {
  // Starting from a copy lets still pixels keep all four bytes, including the colour under a zero
  // alpha.
  Img out = img;
  const std::size_t w = img.width, h = img.height;
  const auto field = [&](const Field& f, std::size_t x, std::size_t y) {
    // The weights are about 0.000001 but carry the rounding of x + 0.000001, which changes with x.
    // Writing the constant instead would alter the low bits of the offsets.
    const double fx = (x + 0.000001) - double(x), fy = (y + 0.000001) - double(y);
    const auto v = [&](std::size_t i, std::size_t j) {
      return double(f[std::min(j, h - 1) * w + std::min(i, w - 1)]);
    };
    return (1 - fx) * (1 - fy) * v(x, y) + fx * (1 - fy) * v(x + 1, y) +
           (1 - fx) * fy * v(x, y + 1) + fx * fy * v(x + 1, y + 1);
  };
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const double ox = field(dx, x, y), oy = field(dy, x, y);
      // The test is on the interpolated offsets. A pixel whose own offsets are zero still gets a
      // tiny one from a moving neighbour to its right or below, and so goes through the mix.
      if (ox == 0 && oy == 0) continue;
      const double sx = (x + ox) + 0.000001, sy = (y + oy) + 0.000001;
      const double X = std::floor(sx), Y = std::floor(sy), fx = sx - X, fy = sy - Y;
      double wsum = 0, col[3] = {0, 0, 0};
      const double k[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
      for (int c = 0; c < 4; ++c) {
        // c counts upper left, upper right, lower left, lower right, in step with k. Each corner
        // is clamped by itself, so a sample outside the image repeats its border pixels.
        const std::size_t i = edge(std::ptrdiff_t(X) + c % 2, w),
                          j = edge(std::ptrdiff_t(Y) + c / 2, h);
        const std::uint8_t* p = &img.data[(j * w + i) * 4];
        // Weighting by alpha keeps the hidden colour of transparent pixels out of the mix. The
        // four k add up to 1, so wsum is at the same time the blended alpha.
        const double wt = k[c] * p[3];
        wsum += wt;
        for (int ch = 0; ch < 3; ++ch) col[ch] += wt * p[ch];
      }
      std::uint8_t* o = &out.data[(y * w + x) * 4];
      // Without this case four transparent corners would divide zero by zero.
      if (wsum == 0) {
        std::fill_n(o, 4, 0);
        continue;
      }
      for (int ch = 0; ch < 3; ++ch) o[ch] = std::uint8_t(col[ch] / wsum + 0.5);
      o[3] = std::uint8_t(wsum + 0.5);
    }
  return out;
}

TEST(GalleryKitSurface, WarpMixesByAlphaAndKeepsStillPixels) {
  const std::size_t w = 19, h = 13;
  Img img = noise_img(w, h, 10);
  // Every third pixel is made transparent, so many mixes join corners of zero and non-zero alpha.
  for (std::size_t i = 0; i < img.pixels(); i += 3) img.data[i * 4 + 3] = 0;
  Field dx(w * h), dy(w * h);
  std::mt19937 gen(11);
  std::uniform_real_distribution<float> d(-30, 30);
  for (std::size_t i = 0; i < dx.size(); ++i) {
    // Every fifth pixel still, the rest far enough to leave the image at times.
    dx[i] = i % 5 == 0 ? 0.0f : d(gen);
    dy[i] = i % 5 == 0 ? 0.0f : d(gen) / 3;
  }
  EXPECT_EQ(warp(img, dx, dy), warp_oracle(img, dx, dy));
  EXPECT_EQ(warp(img, Field(w * h, 0.0f), Field(w * h, 0.0f)), img);

  // Half a pixel to the right: the mix of a pixel and its right neighbour.
  Img pair = Img::blank(3, 1);
  pair.data = {0, 100, 200, 255, 100, 200, 0, 255, 40, 40, 40, 255};
  const Img half = warp(pair, Field(3, 0.5f), Field(3, 0.0f));
  EXPECT_EQ(std::vector<std::uint8_t>(half.data.begin(), half.data.begin() + 4),
            (std::vector<std::uint8_t>{50, 150, 100, 255}));
  // Four transparent corners give transparent black.
  Img clear = Img::blank(2, 2);
  // The colour is set under zero alpha, so a warp that let hidden colour through would not give
  // all zeros.
  for (std::size_t i = 0; i < 4; ++i) clear.data[i * 4] = 90;
  EXPECT_EQ(warp(clear, Field(4, 0.3f), Field(4, 0.3f)).data, Plane(16, 0));
  // Offsets that are not numbers or not finite read inside the image.
  const float inf = std::numeric_limits<float>::infinity();
  // Just the size is checked. The oracle can't serve here, because converting an infinite or NaN
  // coordinate to an integer is undefined.
  const Img wild = warp(img, Field(w * h, inf), Field(w * h, std::nanf("")));
  EXPECT_EQ(wild.data.size(), img.data.size());
}

TEST(GalleryKitSurface, PatternReadsTheTableBilinearly) {
  for (const Texture t : {Texture::Blocks, Texture::TinyLens, Texture::Frosted, Texture::Burlap}) {
    const auto table = texture_table(t);
    for (const double scaling : {100.0, 200.0, 50.0, 37.0, 0.0, -4.0}) {
      const std::size_t w = 45, h = 33;
      // A scaling below 1 counts as 1, so 0 and -4 both step 100 texels per pixel. At 200 the step
      // is 0.5 and the texture appears twice as large.
      const double step = 100.0 / std::max(scaling, 1.0);
      for (const bool invert : {false, true}) {
        const Plane got = pattern(t, invert, w, h, scaling);
        for (std::size_t y = 0; y < h; ++y)
          for (std::size_t x = 0; x < w; ++x) {
            const double u = step * double(y) - 0.499999, v = step * double(x) - 0.499999;
            const auto r = std::int64_t(std::floor(u)), c = std::int64_t(std::floor(v));
            const double fy = u - double(r), fx = v - double(c);
            // The remainder of a negative index is negative, so 128 is added and the remainder
            // taken again: -1 gives 127. Row 0 needs this at every scaling, as u = -0.499999
            // there.
            const auto T = [&](std::int64_t i, std::int64_t j) {
              return double(table[std::size_t(((i % 128) + 128) % 128) * 128 +
                                  std::size_t(((j % 128) + 128) % 128)]);
            };
            double val = (1 - fy) * (1 - fx) * T(r, c) + (1 - fy) * fx * T(r, c + 1) +
                         fy * (1 - fx) * T(r + 1, c) + fy * fx * T(r + 1, c + 1);
            // Inverting comes before the cut to a byte: 100.4 becomes 154.6 and then 154, where
            // inverting the cut value would give 155.
            if (invert) val = 255 - val;
            ASSERT_EQ(got[y * w + x], std::uint8_t(val)) << scaling << " " << x << "," << y;
          }
      }
    }
  }
  // At 100 % the first pixel blends the four corner texels nearly equally.
  const auto lens = texture_table(Texture::TinyLens);
  const double corners =
      (double(lens[127 * 128 + 127]) + lens[127 * 128] + lens[127] + lens[0]) / 4;
  EXPECT_NEAR(pattern(Texture::TinyLens, false, 1, 1, 100)[0], corners, 1.0);
  EXPECT_EQ(pattern(Texture::Brick, false, 9, 9, 0), pattern(Texture::Brick, false, 9, 9, 1));
  // Inverted, the lens's bump centres (row 0, between columns 15 and 16) turn dark.
  EXPECT_EQ(pattern(Texture::TinyLens, false, 20, 1, 100)[16], 255);
  EXPECT_EQ(pattern(Texture::TinyLens, true, 20, 1, 100)[16], 0);
}

TEST(GalleryKitSurface, StoredTexturesHaveTheirCharacterAndTileWithoutSeams) {
  const struct {
    Texture texture;
    double mean, sd;
  } cases[] = {{Texture::Blocks, 145, 59},     {Texture::Canvas, 136, 69},
               {Texture::TinyLens, 127.5, 76}, {Texture::Brick, 176, 86},
               {Texture::Burlap, 150, 83},     {Texture::Sandstone, 206, 20}};
  for (const auto& c : cases) {
    const auto t = texture_table(c.texture);
    // Each table holds 128 × 128 = 16384 texels. The 0.0 start makes the sum a double; an integer
    // start would lose the fraction in the division.
    const double mean = std::accumulate(t.begin(), t.end(), 0.0) / 16384;
    double sq = 0;
    for (const std::uint8_t v : t) sq += (v - mean) * (v - mean);
    EXPECT_NEAR(mean, c.mean, 2.0) << key(c.texture);
    EXPECT_NEAR(std::sqrt(sq / 16384), c.sd, 2.0) << key(c.texture);
    // Across the wrap the rows and columns differ no more than some neighbouring pair inside.
    const auto step = [&](std::size_t a, std::size_t b, bool rows) {
      double s = 0;
      for (std::size_t i = 0; i < 128; ++i)
        s += rows ? std::abs(t[a * 128 + i] - t[b * 128 + i])
                  : std::abs(t[i * 128 + a] - t[i * 128 + b]);
      return s;
    };
    for (const bool rows : {true, false}) {
      double inside = 0;
      // The largest step between inner neighbours sets the limit, so a texture with hard edges of
      // its own, such as brick joints, may have an equally hard edge at the wrap.
      for (std::size_t i = 0; i + 1 < 128; ++i) inside = std::max(inside, step(i, i + 1, rows));
      EXPECT_LE(step(127, 0, rows), inside) << key(c.texture) << (rows ? " rows" : " columns");
    }
  }
  const auto lens = texture_table(Texture::TinyLens);
  EXPECT_EQ(std::vector<int>(lens.begin(), lens.begin() + 18),
            (std::vector<int>{0, 1, 6, 15, 29, 51, 79, 111, 144, 176, 204, 226, 240, 249, 254, 255,
                              255, 254}));
  // Comparing the addresses checks that both calls give the same storage, not merely equal bytes.
  EXPECT_EQ(texture_table(Texture::Frosted).data(), frosted().data());
}

TEST(GalleryKitSurface, RowsGiveTheSameBytesOnOneAndEightThreads) {
  const std::size_t w = 83, h = 61;
  const Img img = noise_img(w, h, 12);
  Field f(w * h);
  // Offsets run from -11/3 to 11/3 in steps of a third, so the warp moves both ways, by fractions
  // and by whole pixels.
  for (std::size_t i = 0; i < f.size(); ++i) f[i] = float(int(i * 7919 % 23) - 11) / 3;
  // The lambda runs every operation for each thread count and returns the results by value.
  // Neither 83 nor 61 divides by eight, so the rows can't be shared out evenly.
  const auto [one, eight] = corvanthel_algo::test_support::on_one_and_eight([&] {
    return std::tuple(warp(img, f, f), pattern(Texture::Canvas, true, w, h, 73),
                      gauss_f32(f, w, h, 3.5), field_gauss13(f, w, h, 2),
                      conv3_rgba(img, {1, 2, 1, 0, 0, 0, -1, -2, -1}, true, false),
                      box_dir_rgb(img, 6), grad_pairs(img.channel(1), w, h, 40));
  });
  EXPECT_EQ(one, eight);
}

}  // namespace kit_test
