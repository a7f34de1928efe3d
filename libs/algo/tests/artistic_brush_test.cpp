// The Brush Strokes effects and their helpers: the helpers against direct sums and exact
// formulas, the spray table against values worked out separately, and each effect's edge cases,
// fallbacks, seeds and threads.
#include "corvanthel_algo/artistic_brush.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "corvanthel_algo/artistic_fx.hpp"
#include "corvanthel_algo/artistic_painting.hpp"
#include "thread_counts.hpp"

namespace brush_test {

using namespace corvanthel_algo::artistic_fx;
using corvanthel_algo::artistic::GalleryEffect;
using corvanthel_algo::artistic::GalleryFilter;
using px8::Field;
using px8::Img;
using px8::Plane;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

Img noisy(std::size_t w, std::size_t h, unsigned seed, bool opaque = true) {
  std::mt19937 gen(seed);
  Img img = Img::blank(w, h);
  for (std::size_t i = 0; i < img.data.size(); ++i)
    img.data[i] = std::uint8_t(i % 4 == 3 && opaque ? 255 : gen() & 255);
  return img;
}

// A small picture with soft regions and edges, where the strokes have something to follow.
Img scene(std::size_t w, std::size_t h) {
  Img img = Img::blank(w, h);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      std::uint8_t* px = &img.data[(y * w + x) * 4];
      const bool disc = (x - w / 2) * (x - w / 2) + (y - h / 2) * (y - h / 2) < w * h / 8;
      px[0] = std::uint8_t(disc ? 220 : 30 + 6 * x);
      px[1] = std::uint8_t(disc ? 180 - 3 * y : 90);
      px[2] = std::uint8_t((x * 7 + y * 11) % 200);
      px[3] = std::uint8_t(x % 5 == 0 ? 128 : 255);
    }
  return img;
}

Img uniform(std::size_t w, std::size_t h, std::array<std::uint8_t, 4> px) {
  Img img = Img::blank(w, h);
  for (std::size_t i = 0; i < img.pixels(); ++i) std::copy(px.begin(), px.end(), &img.data[i * 4]);
  return img;
}

GalleryEffect stored(GalleryFilter f, std::initializer_list<std::pair<const char*, float>> values) {
  GalleryEffect e(f);
  for (const auto& [k, v] : values) e.values[k] = v;  // straight into the map, unclamped
  return e;
}

Plane alpha_of(const Img& img) { return img.channel(3); }

TEST(BrushHelpers, BlendMixesByTheMaskRoundedHalfUp) {
  // paint (200, 10, 0, 40) over base (100, 250, 255, 255); m 128: (128 p + 127 b) / 255 + 0.5.
  const Img paint = uniform(1, 1, {200, 10, 0, 40}), base = uniform(1, 1, {100, 250, 255, 255});
  struct Case {
    std::uint8_t m;
    std::array<std::uint8_t, 4> want;
  };
  for (const Case& c : {Case{0, {100, 250, 255, 40}}, Case{128, {150, 130, 127, 40}},
                        Case{255, {200, 10, 0, 40}}}) {
    const Img got = brush::blend(paint, Plane{c.m}, base);
    EXPECT_TRUE(std::equal(c.want.begin(), c.want.end(), got.data.begin())) << int(c.m);
  }
  // A short mask leaves the pixels past its end as the base has them.
  const Img a = noisy(4, 3, 1, false), b = noisy(4, 3, 2, false);
  const Img got = brush::blend(a, Plane(5, 255), b);
  for (std::size_t i = 0; i < 12; ++i)
    for (std::size_t c = 0; c < 4; ++c)
      EXPECT_EQ(got.data[i * 4 + c], (i < 5 ? a : b).data[i * 4 + c]) << i << " " << c;
}

TEST(BrushHelpers, SharpenIsTheFourNeighbourSharpen) {
  const std::size_t w = 13, h = 9;
  const Img img = noisy(w, h, 3, false);
  EXPECT_EQ(brush::sharpen(img, 0.0), img);
  for (const int k : {1, 2}) {
    const Img got = brush::sharpen(img, double(k));
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x)
        for (std::size_t c = 0; c < 3; ++c) {
          const auto at = [&](std::size_t xx, std::size_t yy) {
            return int(img.data[(std::min(yy, h - 1) * w + std::min(xx, w - 1)) * 4 + c]);
          };
          const int v = at(x, y);
          const int s =
              at(x == 0 ? 0 : x - 1, y) + at(x + 1, y) + at(x, y == 0 ? 0 : y - 1) + at(x, y + 1);
          ASSERT_EQ(got.data[(y * w + x) * 4 + c], std::clamp((4 * k + 1) * v - k * s, 0, 255))
              << k << " " << x << " " << y;
        }
    EXPECT_EQ(alpha_of(got), alpha_of(img));
  }
  // A uniform plane: both rounded terms are the same product whatever the amount.
  const Img flat = uniform(6, 5, {77, 0, 255, 9});
  for (const double k : {0.37, 2.5, 10.0}) EXPECT_EQ(brush::sharpen(flat, k), flat) << k;
}

TEST(BrushHelpers, TrailingMeanTakesTheSamplesBehindThePixel) {
  const std::size_t w = 11, h = 7;
  Field p(w * h);
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = float(int(i * 37 % 23) - 11);
  EXPECT_EQ(brush::trailing_mean(p, w, h, 0, 1, -1), p);
  struct Step {
    int dx, dy;
  };
  for (const std::size_t r : {1u, 2u, 4u})
    for (const Step s : {Step{1, 0}, Step{1, 1}, Step{0, 1}, Step{1, -1}, Step{-1, 0}}) {
      const Field got = brush::trailing_mean(p, w, h, r, s.dx, s.dy);
      for (int y = 0; y < int(h); ++y)
        for (int x = 0; x < int(w); ++x) {
          double sum = 0;
          for (int d = int(r); d <= 3 * int(r); ++d)
            sum += p[std::size_t(std::clamp(y - d * s.dy, 0, int(h) - 1)) * w +
                     std::size_t(std::clamp(x - d * s.dx, 0, int(w) - 1))];
          ASSERT_FLOAT_EQ(got[std::size_t(y) * w + std::size_t(x)], float(sum / double(2 * r + 1)))
              << r << " " << s.dx << "," << s.dy << " at " << x << "," << y;
        }
    }
}

TEST(BrushHelpers, TransferValueKeepsTheRatiosAndRestoreAlphaCopiesAlpha) {
  Img img = Img::blank(4, 1);
  const std::array<std::uint8_t, 16> px = {0,   0, 0, 10, 200, 100, 0, 20,
                                           255, 3, 1, 30, 9,   9,   9, 40};
  std::copy(px.begin(), px.end(), img.data.begin());
  brush::transfer_value(img, Plane{90, 100, 128, 200});
  // 3 × 128 / 255 = 1.506 rounds up, 128 / 255 = 0.502 rounds up.
  const std::array<std::uint8_t, 16> want = {90,  90, 90, 10, 100, 50,  0,   20,
                                             128, 2,  1,  30, 200, 200, 200, 40};
  EXPECT_TRUE(std::equal(want.begin(), want.end(), img.data.begin()));
  // A short value plane leaves the pixels past its end alone.
  Img two = Img::blank(2, 1);
  brush::transfer_value(two, Plane{50});
  EXPECT_EQ(two.data[4], 0);
  EXPECT_EQ(two.data[0], 50);

  const Img from = noisy(3, 2, 4, false);
  Img out = noisy(3, 2, 5, false);
  const Img before = out;
  brush::restore_alpha(from, out);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(out.data[i * 4 + 3], from.data[i * 4 + 3]);
    EXPECT_TRUE(std::equal(&out.data[i * 4], &out.data[i * 4 + 3], &before.data[i * 4]));
  }
}

TEST(BrushHelpers, RankDirWidensOnlyForEvenRowsAndRuns) {
  const std::size_t w = 9, h = 8;
  const Img img = noisy(w, h, 6, false);
  Img wide = Img::blank(w + 1, h);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x <= w; ++x)
      std::copy_n(&img.data[(y * w + (x == 0 ? 0 : x - 1)) * 4], 4,
                  &wide.data[(y * (w + 1) + x) * 4]);
  struct Case {
    std::size_t rows, run;
    bool widened;
  };
  for (const Case c : {Case{4, 2, true}, Case{2, 2, true}, Case{6, 4, true}, Case{5, 2, false},
                       Case{4, 1, false}, Case{3, 3, false}})
    for (const bool slant : {false, true}) {
      const double rank = double(c.rows * c.run / 2);
      const Img got = brush::rank_dir_rgb(img, c.rows, c.run, slant, rank);
      ASSERT_EQ(got.width, w);
      ASSERT_EQ(got.height, h);
      if (!c.widened) {
        EXPECT_EQ(got, px8::rank_dir_rgb(img, c.rows, c.run, slant, rank)) << c.rows << c.run;
        continue;
      }
      const Img kit = px8::rank_dir_rgb(wide, c.rows, c.run, slant, rank);
      for (std::size_t y = 0; y < h; ++y)
        EXPECT_TRUE(std::equal(&got.data[y * w * 4], &got.data[(y + 1) * w * 4],
                               &kit.data[y * (w + 1) * 4]))
            << c.rows << "x" << c.run << " slant " << slant << " row " << y;
      EXPECT_NE(got, px8::rank_dir_rgb(img, c.rows, c.run, slant, rank)) << c.rows << c.run;
    }
}

TEST(BrushHelpers, SprayFieldFollowsItsTable) {
  // Entries worked out separately in double arithmetic: the product is a floating-point one
  // truncated (a wrapping integer multiply gives -62.67 for the second entry of seed 10738420).
  struct Case {
    std::uint32_t seed;
    std::array<float, 4> entries;
  };
  for (const Case& c :
       {Case{0,
             {22.578710556030273f, -27.631938934326172f, 10.986980438232422f, 5.110009670257568f}},
        Case{
            10738420,
            {-4.862064838409424f, 29.188190460205078f, 20.79045867919922f, 0.5036289095878601f}}}) {
    const auto [dx, dy] = brush::spray_field(c.seed, 2, 1, 1.0);
    EXPECT_FLOAT_EQ(dx[0], c.entries[0]);
    EXPECT_FLOAT_EQ(dy[0], c.entries[1]);
    EXPECT_FLOAT_EQ(dx[1], c.entries[2]);
    EXPECT_FLOAT_EQ(dy[1], c.entries[3]);
  }
  // 7919 entries, pixel i taking 2i and 2i + 1: dy[i] is entry 2i + 1 = 2 (i + 3960) − 7919, and
  // the fields repeat every 7919 pixels.
  const std::size_t w = 100, h = 90;
  const auto [dx, dy] = brush::spray_field(77, w, h, 0.5);
  for (std::size_t i = 0; i + 7919 < w * h; ++i) {
    ASSERT_EQ(dx[i + 7919], dx[i]);
    ASSERT_EQ(dy[i + 7919], dy[i]);
  }
  for (std::size_t i = 0; i + 3960 < w * h; ++i) ASSERT_EQ(dy[i], dx[i + 3960]);
  EXPECT_LE(*std::max_element(dx.begin(), dx.end()), 35.0f);
  EXPECT_GE(*std::min_element(dx.begin(), dx.end()), -35.0f);
  // The same seed on every run and thread count.
  const auto [one, eight] = corvanthel_algo::test_support::on_one_and_eight(
      [&] { return brush::spray_field(10738420, w, h, 0.18); });
  EXPECT_EQ(one, eight);
  EXPECT_EQ(one, brush::spray_field(10738420, w, h, 0.18));
  const auto [zx, zy] = brush::spray_field(123, 7, 5, 0.0);
  EXPECT_TRUE(std::all_of(zx.begin(), zx.end(), [](float v) { return v == 0.0f; }));
  EXPECT_TRUE(std::all_of(zy.begin(), zy.end(), [](float v) { return v == 0.0f; }));
}

constexpr GalleryFilter kBrushEffects[] = {
    GalleryFilter::AccentedEdges,  GalleryFilter::AngledStrokes, GalleryFilter::Crosshatch,
    GalleryFilter::DarkStrokes,    GalleryFilter::InkOutlines,   GalleryFilter::Spatter,
    GalleryFilter::SprayedStrokes, GalleryFilter::SumiE};

TEST(BrushEffects, EmptyOnePixelAndAlpha) {
  for (const GalleryFilter f : kBrushEffects) {
    const GalleryEffect e(f);
    for (const auto& [w, h] :
         {std::pair<std::size_t, std::size_t>{0, 0}, {0, 5}, {1, 1}, {1, 7}, {7, 1}, {17, 12}}) {
      const Img img = scene(w, h);
      const Img out = apply(e, img);
      ASSERT_EQ(out.width, w) << int(f);
      ASSERT_EQ(out.height, h) << int(f);
      ASSERT_EQ(out.data.size(), img.data.size()) << int(f);
      EXPECT_EQ(alpha_of(out), alpha_of(img)) << int(f) << " " << w << "x" << h;
    }
  }
}

TEST(BrushEffects, DefaultSeedsAndThreads) {
  const Img img = scene(40, 30);
  for (const GalleryFilter f : kBrushEffects) {
    const GalleryEffect e(f);
    const auto [one, eight] =
        corvanthel_algo::test_support::on_one_and_eight([&] { return apply(e, img); });
    EXPECT_EQ(one, eight) << int(f);
    EXPECT_EQ(one, apply(e, img)) << int(f);
    GalleryEffect seeded = e;
    seeded.seed = e.seed_or_default();
    EXPECT_EQ(apply(seeded, img), one) << int(f);
    if (f == GalleryFilter::Spatter || f == GalleryFilter::SprayedStrokes) {
      seeded.seed = 1234;
      EXPECT_NE(apply(seeded, img), one) << int(f);
    }
  }
}

// A value that is not a number, stored straight into the map, reads as the effect's fallback.
TEST(BrushEffects, NotANumberReadsAsTheFallback) {
  struct Case {
    GalleryFilter f;
    const char* key;
    float same_as;
  };
  const Case cases[] = {
      {GalleryFilter::Spatter, "sprayRadius", 0},
      {GalleryFilter::Spatter, "smoothness", 0},
      {GalleryFilter::SprayedStrokes, "sprayRadius", 0},
      {GalleryFilter::SprayedStrokes, "strokeLength", 0},
      {GalleryFilter::AngledStrokes, "directionBalance", 0},
      {GalleryFilter::AngledStrokes, "strokeLength", 2},
      {GalleryFilter::AngledStrokes, "sharpness", 0},
      {GalleryFilter::Crosshatch, "strokeLength", 1},
      {GalleryFilter::Crosshatch, "sharpness", 0},
      {GalleryFilter::Crosshatch, "strength", 1},
      {GalleryFilter::DarkStrokes, "balance", 0},
      {GalleryFilter::DarkStrokes, "blackIntensity", 0},
      {GalleryFilter::DarkStrokes, "whiteIntensity", 0},
      {GalleryFilter::AccentedEdges, "edgeWidth", 1},
      {GalleryFilter::AccentedEdges, "smoothness", 1},
      {GalleryFilter::AccentedEdges, "edgeBrightness", 0},
      {GalleryFilter::InkOutlines, "strokeLength", 1},
      {GalleryFilter::InkOutlines, "darkIntensity", 0},
      {GalleryFilter::InkOutlines, "lightIntensity", 0},
      {GalleryFilter::SumiE, "strokeWidth", 0},
      {GalleryFilter::SumiE, "strokePressure", 0},
      {GalleryFilter::SumiE, "contrast", 0},
  };
  const Img img = scene(24, 18);
  for (const Case& c : cases) {
    const Img nan = apply(stored(c.f, {{c.key, kNaN}}), img);
    EXPECT_EQ(nan, apply(stored(c.f, {{c.key, c.same_as}}), img)) << int(c.f) << " " << c.key;
  }
}

// Values stored without the grammar's clamp, at both ends and beyond: every effect still
// returns an image of the input's size and alpha.
TEST(BrushEffects, StoredValuesOutsideTheRanges) {
  const Img img = scene(12, 9);
  for (const GalleryFilter f : kBrushEffects)
    for (const float v : {-std::numeric_limits<float>::infinity(), -1e30f, -3.0f, 1e6f, 1e30f,
                          std::numeric_limits<float>::infinity()}) {
      GalleryEffect e(f);
      for (const auto& p : corvanthel_algo::artistic::params(f)) e.values[p.key] = v;
      const Img out = apply(e, img);
      ASSERT_EQ(out.data.size(), img.data.size()) << int(f) << " " << v;
      EXPECT_EQ(alpha_of(out), alpha_of(img)) << int(f) << " " << v;
    }
}

TEST(BrushEffects, ParameterEnds) {
  const Img img = scene(30, 22);
  const auto run = [&](GalleryFilter f, std::initializer_list<std::pair<const char*, float>> v) {
    return apply(stored(f, v), img);
  };
  // Spatter: no offsets at radius 0; radius 20 and 25 give amplitudes 0.36 and 1.0; 19.5 is used
  // unrounded; smoothness 0 and 1 smooth nothing, 15 and above the same sigma.
  EXPECT_EQ(run(GalleryFilter::Spatter, {{"sprayRadius", 0}}), img);
  for (const auto& [r, a] : {std::pair{20.0f, 0.36}, {25.0f, 1.0}, {19.5f, 0.351}}) {
    auto [dx, dy] = brush::spray_field(10738420, img.width, img.height, a);
    Img want = px8::warp(img, dx, dy);
    brush::restore_alpha(img, want);
    EXPECT_EQ(run(GalleryFilter::Spatter, {{"sprayRadius", r}, {"smoothness", 1}}), want) << r;
  }
  EXPECT_EQ(run(GalleryFilter::Spatter, {{"smoothness", 0}}),
            run(GalleryFilter::Spatter, {{"smoothness", 1}}));
  EXPECT_EQ(run(GalleryFilter::Spatter, {{"smoothness", 15}}),
            run(GalleryFilter::Spatter, {{"smoothness", 40}}));
  EXPECT_NE(run(GalleryFilter::Spatter, {{"smoothness", 2}}),
            run(GalleryFilter::Spatter, {{"smoothness", 1}}));

  // Sprayed Strokes: lengths 0 and 1 both smear nothing; an option index past the last reads
  // as the first, "rightDiagonal"; each direction smears its own way.
  EXPECT_EQ(run(GalleryFilter::SprayedStrokes, {{"strokeLength", 0}}),
            run(GalleryFilter::SprayedStrokes, {{"strokeLength", 1}}));
  EXPECT_EQ(run(GalleryFilter::SprayedStrokes, {{"strokeDirection", 9}}),
            run(GalleryFilter::SprayedStrokes, {{"strokeDirection", 0}}));
  EXPECT_EQ(run(GalleryFilter::SprayedStrokes, {{"strokeLength", 20}}),
            run(GalleryFilter::SprayedStrokes, {{"strokeLength", 21}}));
  for (const float d : {1.0f, 2.0f, 3.0f})
    EXPECT_NE(run(GalleryFilter::SprayedStrokes, {{"strokeDirection", d}}),
              run(GalleryFilter::SprayedStrokes, {{"strokeDirection", 0}}))
        << d;

  // Angled Strokes at balance 0 takes the slant-0 strokes everywhere; at 100 (no pixel of mean
  // 255 here) the slant-1 strokes with the slant-0 alpha.
  for (const auto& [balance, slant] : {std::pair{0.0f, false}, {100.0f, true}}) {
    Img want = brush::rank_dir_rgb(img, 15, 2, slant, 15);
    const Img d0 = brush::rank_dir_rgb(img, 15, 2, false, 15);
    for (std::size_t i = 0; i < want.pixels(); ++i) want.data[i * 4 + 3] = d0.data[i * 4 + 3];
    brush::restore_alpha(img, want);
    EXPECT_EQ(run(GalleryFilter::AngledStrokes, {{"directionBalance", balance}, {"sharpness", 0}}),
              want)
        << balance;
  }

  // Crosshatch at strength 3 is three passes, each on the previous result.
  const Img once = run(GalleryFilter::Crosshatch, {{"strength", 1}});
  const GalleryEffect single(GalleryFilter::Crosshatch);
  EXPECT_EQ(run(GalleryFilter::Crosshatch, {{"strength", 3}}), apply(single, apply(single, once)));
  EXPECT_EQ(run(GalleryFilter::Crosshatch, {{"strength", 0}}), once);

  // Dark Strokes: balance 0 sends every pixel to the long strokes, 10 to the short dark ones.
  for (const auto& [balance, rows, run_length, slant, rank] :
       {std::tuple{0.0f, 15u, 2u, true, 16.0}, {10.0f, 5u, 1u, false, 1.0}}) {
    Img c = px8::rank_dir_rgb(img, rows, run_length, slant, rank);
    Plane v = painting::max_plane(c);
    px8::auto_levels(v, nullptr, 6 * 4.9, 2 * 4.9);
    brush::transfer_value(c, v);
    brush::restore_alpha(img, c);
    EXPECT_EQ(run(GalleryFilter::DarkStrokes, {{"balance", balance}}), c) << balance;
  }

  // Accented Edges at brightness 25 is the median-smoothed picture; at smoothness 1 the picture
  // itself.
  for (const auto& [s, rank] : {std::pair{1.0f, 1.0}, {4.0f, 8.0}, {5.0f, 13.0}}) {
    Img want = px8::rank_rect_rgb(img, std::size_t(s), std::size_t(s), rank);
    brush::restore_alpha(img, want);
    EXPECT_EQ(run(GalleryFilter::AccentedEdges, {{"edgeBrightness", 25}, {"smoothness", s}}), want)
        << s;
  }
  EXPECT_EQ(run(GalleryFilter::AccentedEdges, {{"edgeBrightness", 25}, {"smoothness", 1}}), img);
  EXPECT_EQ(run(GalleryFilter::AccentedEdges, {{"edgeWidth", 14}}),
            run(GalleryFilter::AccentedEdges, {{"edgeWidth", 30}}));
  EXPECT_EQ(run(GalleryFilter::AccentedEdges, {{"edgeWidth", 0}}),
            run(GalleryFilter::AccentedEdges, {{"edgeWidth", 1}}));
  // Dark accents never brighten the smoothed maximum, bright ones never darken it.
  const Plane smooth_max = painting::max_plane(px8::rank_rect_rgb(img, 5, 5, 13));
  const Plane dark =
      painting::max_plane(run(GalleryFilter::AccentedEdges, {{"edgeBrightness", 0}}));
  const Plane bright =
      painting::max_plane(run(GalleryFilter::AccentedEdges, {{"edgeBrightness", 50}}));
  for (std::size_t i = 0; i < smooth_max.size(); ++i) {
    EXPECT_LE(dark[i], smooth_max[i] + 1) << i;
    EXPECT_GE(bright[i] + 1, smooth_max[i]) << i;
  }

  // Sumi-e at pressure 0 ignores the stroke width; its contrast is clamped at 50.
  EXPECT_EQ(run(GalleryFilter::SumiE, {{"strokePressure", 0}, {"strokeWidth", 3}}),
            run(GalleryFilter::SumiE, {{"strokePressure", 0}, {"strokeWidth", 15}}));
  EXPECT_EQ(run(GalleryFilter::SumiE, {{"contrast", 50}}),
            run(GalleryFilter::SumiE, {{"contrast", 90}}));
  EXPECT_NE(run(GalleryFilter::SumiE, {{"contrast", 45}}),
            run(GalleryFilter::SumiE, {{"contrast", 40}}));
}

TEST(BrushEffects, FlatImages) {
  // On a flat picture no stroke has anything to follow: every effect but the sprays keeps it flat.
  const Img flat = uniform(20, 14, {180, 90, 45, 255});
  for (const GalleryFilter f : kBrushEffects) {
    const Img out = apply(GalleryEffect(f), flat);
    for (std::size_t i = 1; i < out.pixels(); ++i)
      ASSERT_TRUE(std::equal(&out.data[0], &out.data[4], &out.data[i * 4])) << int(f) << " " << i;
  }
  // Ink Outlines' edge mask is 0 everywhere: the result is the slant-1 strokes, that is the
  // colour itself with its value stretched.
  const Img ink = apply(GalleryEffect(GalleryFilter::InkOutlines), flat);
  Plane v(flat.pixels(), 180);
  px8::auto_levels(v, nullptr, 20, 10);
  Img want = flat;
  brush::transfer_value(want, v);
  EXPECT_EQ(ink, want);
}

}  // namespace brush_test
