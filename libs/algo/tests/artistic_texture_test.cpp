// The gallery's noise and frosted texture, and the Glowing Edges effect against OpenCV's Sobel
// derivatives and dilation.
#include "corvanthel_algo/artistic_texture.hpp"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <random>
#include <tuple>

#include "corvanthel_algo/artistic_fx.hpp"
#include "gallery/artistic_rows.hpp"
#include "thread_counts.hpp"

namespace artistic_texture_test {
namespace {

using namespace corvanthel_algo::artistic_fx;
using corvanthel_algo::artistic::GalleryEffect;
using corvanthel_algo::artistic::GalleryFilter;
using px8::Img;

Img random_img(std::size_t w, std::size_t h, unsigned seed, bool opaque = true) {
  std::mt19937 gen(seed);
  Img img = Img::blank(w, h);
  for (std::size_t i = 0; i < img.data.size(); ++i)
    img.data[i] = std::uint8_t(i % 4 == 3 && opaque ? 255 : gen() & 255);
  return img;
}

TEST(GalleryNoise, FrostedTableAndSeeds) {
  const auto& t = px8::frosted();
  EXPECT_EQ(std::vector<int>(t.begin(), t.begin() + 8),
            (std::vector<int>{0, 130, 255, 206, 196, 5, 255, 0}));
  const auto ends = std::count_if(t.begin(), t.end(), [](auto v) { return v == 0 || v == 255; });
  EXPECT_NEAR(double(ends) / double(t.size()), 0.40, 0.03);
  EXPECT_EQ(&px8::frosted(), &t);

  const auto draws = [](GalleryEffect e) {
    texture::Noise n(e);
    std::vector<std::uint8_t> out(64);
    for (auto& v : out) v = n.next_byte();
    return out;
  };
  GalleryEffect grain(GalleryFilter::Grain);
  const auto fresh = draws(grain);
  EXPECT_EQ(draws(grain), fresh);
  grain.seed = 217582197;  // the default seed, given explicitly
  EXPECT_EQ(draws(grain), fresh);
  grain.seed = 1000;
  const auto even = draws(grain);
  grain.seed = 1001;
  EXPECT_EQ(draws(grain), even);
  EXPECT_NE(even, fresh);
  EXPECT_NE(draws(GalleryEffect(GalleryFilter::Patchwork)), fresh);
  // State 0 and one step: the first draw mixes 1831565813 (a seed of 0 or 1, or none on an
  // effect whose default is 0).
  grain.seed = 1;
  texture::Noise n(grain);
  EXPECT_EQ(n.next(), texture::mulberry_mix(1831565813u) / 4294967296.0);
}

TEST(GalleryNoise, BytesAndFlagsAtOnceEqualTheDrawsOneByOne) {
  const double step = 1831565813.0, top = 9007199254740992.0;  // 2^53, where sums start to round
  // The draws go in runs of 16,384, each from a state reached by skipping: 150,000 draws cross
  // nine run boundaries and end in a part run.
  for (const double start :
       {0.0, 11534092.0, top - 5.5 * step, top - 1.0, top + 6.0, top * 128.0 + 512.0}) {
    for (const std::size_t n : {std::size_t(0), std::size_t(1), std::size_t(37), std::size_t(40000),
                                std::size_t(150000)}) {
      texture::Noise whole(start), single(start);
      px8::Plane want(n);
      for (auto& v : want) v = single.next_byte();
      ASSERT_EQ(whole.bytes(n), want) << start << " " << n;
      // Both streams go on from the same state.
      ASSERT_EQ(whole.next(), single.next()) << start << " " << n;
      // Flags of draws below a limit, from where the streams now are.
      px8::Plane flags(n);
      for (auto& v : flags) v = single.next() < 0.4 ? 1 : 0;
      ASSERT_EQ(whole.below(n, 0.4), flags) << start << " " << n;
      ASSERT_EQ(whole.next(), single.next()) << start << " " << n;
    }
  }
}

TEST(GalleryNoise, SkipsAndMixesFollowTheDrawsMadeOneByOne) {
  const double step = 1831565813.0, two53 = 9007199254740992.0;
  // Past 2^53 the sums round (ties to even at 2^53, down at 2^54, up at 2^55): starts on either
  // side of each power of two, skips that stay inside one range or cross one, and states that
  // are not whole numbers or are past 2^63, which are stepped one by one.
  const double starts[] = {0.0,
                           11534092.0,
                           two53 - 5.5 * step,
                           two53 - 1.0,
                           two53 + 6.0,
                           2 * two53 - 3 * step,
                           2 * two53 + 4 * step,
                           4 * two53 - 7 * step,
                           8 * two53 - 2 * step - 16,
                           two53 * 128.0 + 512.0,
                           two53 * 1024.0 - 40 * step,
                           0.75,
                           two53 * 1024.0 + 4096.0};
  for (const double start : starts)
    for (const std::uint64_t k : {0, 1, 2, 3, 17, 5000, 123457}) {
      texture::Noise skipped(start), mixed(start), drawn(start);
      skipped.skip(k);
      // The mixes of the same draws, made a run at a time.
      std::vector<std::uint32_t> mixes(k);
      mixed.mixes(mixes.data(), k);
      for (std::uint64_t i = 0; i < k; ++i)
        ASSERT_EQ(mixes[i] / 4294967296.0, drawn.next()) << start << " " << k << " " << i;
      const double after = drawn.next();
      ASSERT_EQ(skipped.next(), after) << start << " " << k;
      ASSERT_EQ(mixed.next(), after) << start << " " << k;
    }
  // A long skip from below 2^53 across it and through the whole range above.
  texture::Noise skipped(two53 - 10 * step), drawn(two53 - 10 * step);
  const std::uint64_t far = 5'000'000;
  skipped.skip(far);
  for (std::uint64_t i = 0; i < far; ++i) drawn.next();
  EXPECT_EQ(skipped.next(), drawn.next());
  // Skips in pieces reach where one skip does.
  texture::Noise whole(two53 - 77 * step), pieces(two53 - 77 * step);
  whole.skip(300);
  for (const std::uint64_t k : {10, 66, 1, 223}) pieces.skip(k);
  EXPECT_EQ(whole.next(), pieces.next());
}

// The edge bytes: the largest n with (6n)² ≤ b² (gx² + gy²), an exact integer form of
// ⌊b √(gx² + gy²) / 6⌋, capped at 255.
cv::Mat edge_oracle(const Img& img, int b) {
  std::vector<cv::Mat> planes;
  for (int c = 0; c < 3; ++c) {
    cv::Mat p(int(img.height), int(img.width), CV_8U);
    for (std::size_t i = 0; i < img.pixels(); ++i) p.data[i] = img.data[i * 4 + std::size_t(c)];
    cv::Mat gx, gy;
    cv::Sobel(p, gx, CV_16S, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
    cv::Sobel(p, gy, CV_16S, 0, 1, 3, 1, 0, cv::BORDER_REPLICATE);
    cv::Mat e(p.size(), CV_8U);
    for (int i = 0; i < int(img.pixels()); ++i) {
      const std::int64_t g = std::int64_t(gx.at<short>(i)) * gx.at<short>(i) +
                             std::int64_t(gy.at<short>(i)) * gy.at<short>(i);
      std::int64_t n = 0;
      while (n < 255 && 36 * (n + 1) * (n + 1) <= std::int64_t(b) * b * g) ++n;
      e.data[i] = std::uint8_t(n);
    }
    planes.push_back(e);
  }
  cv::Mat out;
  cv::merge(planes, out);
  return out;
}

// At every level of the Sobel rows (two pixels at a time, and the one-pixel form).
TEST(GlowingEdges, SobelMagnitudeWidenedByAMaximum) {
  using corvanthel_base::simd::Level;
  auto& levels = corvanthel_algo::artistic_fx::px8::kit_levels();
  const Level best = levels.best();
  const Img img = random_img(41, 29, 1);
  for (const Level level : {Level::Base, best})
    for (const int b : {1, 6, 20}) {
      levels.force(level);
      for (const float width : {1.0f, 2.0f, 4.0f, 7.0f}) {
        GalleryEffect e(GalleryFilter::GlowingEdges);
        e.set("smoothness", 1);  // no median
        e.set("edgeBrightness", float(b));
        e.set("edgeWidth", width);
        const int rw = (int(width) - 1) / 2;
        cv::Mat want = edge_oracle(img, b);
        if (rw > 0)
          cv::dilate(want, want, cv::Mat::ones(2 * rw + 1, 2 * rw + 1, CV_8U), {-1, -1}, 1,
                     cv::BORDER_REPLICATE);
        const Img got = texture::glowing_edges(e, img);
        ASSERT_EQ(got.width, img.width);
        for (std::size_t i = 0; i < img.pixels(); ++i) {
          for (std::size_t c = 0; c < 3; ++c)
            ASSERT_EQ(got.data[i * 4 + c], want.data[i * 3 + c]) << b << " " << width << " " << i;
          ASSERT_EQ(got.data[i * 4 + 3], 255);
        }
      }
    }
  levels.force(best);
}

TEST(GlowingEdges, EdgeCases) {
  const float nan = std::nanf("");
  Img flat = Img::blank(9, 7);
  for (std::size_t i = 0; i < flat.pixels(); ++i)
    std::copy_n(std::array<std::uint8_t, 4>{120, 40, 200, std::uint8_t(i * 9)}.data(), 4,
                &flat.data[i * 4]);
  const Img noisy = random_img(9, 7, 2, false);
  const struct {
    const char* name;
    const Img& img;
    std::vector<std::pair<const char*, float>> values;
  } black_cases[] = {
      {"flat", flat, {}},
      {"flat, widest and smoothest", flat, {{"edgeWidth", 14}, {"smoothness", 15}}},
      {"no brightness", noisy, {{"edgeBrightness", 0}}},
      {"brightness NaN", noisy, {{"edgeBrightness", nan}}},
  };
  for (const auto& c : black_cases) {
    GalleryEffect e(GalleryFilter::GlowingEdges);
    for (const auto& [k, v] : c.values) e.values[k] = v;
    const Img got = texture::glowing_edges(e, c.img);
    for (std::size_t i = 0; i < got.pixels(); ++i) {
      EXPECT_EQ(got.data[i * 4] | got.data[i * 4 + 1] | got.data[i * 4 + 2], 0) << c.name;
      EXPECT_EQ(got.data[i * 4 + 3], c.img.data[i * 4 + 3]) << c.name;
    }
  }
  GalleryEffect e(GalleryFilter::GlowingEdges);
  e.values["edgeWidth"] = nan;
  e.values["smoothness"] = nan;
  e.values["edgeBrightness"] = std::numeric_limits<float>::infinity();
  for (const Img& img : {Img{}, Img::blank(1, 1), Img::blank(1, 5), noisy}) {
    const Img got = texture::glowing_edges(e, img);
    EXPECT_EQ(got.width, img.width);
    EXPECT_EQ(got.height, img.height);
    EXPECT_EQ(got.data.size(), img.data.size());
  }
  EXPECT_EQ(apply(e, noisy), texture::glowing_edges(e, noisy));
}

}  // namespace

namespace {

// Patchwork and Stained Glass over flat pictures, both ends of their ranges, stored NaNs and
// tiny images: the size comes back, alpha is kept and flat colour stays what each effect makes of
// it.
TEST(TextureEffects, EdgeCases) {
  const float nan = std::nanf("");
  const Img noisy = random_img(37, 23, 3, false);
  const struct {
    GalleryFilter filter;
    std::vector<std::pair<const char*, float>> values;
  } cases[] = {
      {GalleryFilter::Patchwork, {}},
      {GalleryFilter::Patchwork, {{"squareSize", 0}, {"relief", 0}}},
      {GalleryFilter::Patchwork, {{"squareSize", 10}, {"relief", 25}}},
      {GalleryFilter::Patchwork, {{"squareSize", nan}, {"relief", nan}}},
      {GalleryFilter::Patchwork, {{"squareSize", 1e30f}, {"relief", -1e30f}}},
      {GalleryFilter::StainedGlass, {}},
      {GalleryFilter::DiffuseGlow, {}},
      {GalleryFilter::DiffuseGlow, {{"graininess", 0}, {"glowAmount", 0}, {"clearAmount", 0}}},
      {GalleryFilter::DiffuseGlow, {{"graininess", 10}, {"glowAmount", 20}, {"clearAmount", 20}}},
      {GalleryFilter::DiffuseGlow,
       {{"graininess", nan}, {"glowAmount", nan}, {"clearAmount", nan}}},
      {GalleryFilter::OceanRipple, {}},
      {GalleryFilter::OceanRipple, {{"rippleSize", 1}, {"rippleMagnitude", 20}}},
      {GalleryFilter::OceanRipple, {{"rippleSize", 15}, {"rippleMagnitude", 20}}},
      {GalleryFilter::OceanRipple, {{"rippleSize", nan}, {"rippleMagnitude", nan}}},
      {GalleryFilter::Craquelure, {}},
      {GalleryFilter::Craquelure, {{"crackSpacing", 2}, {"crackDepth", 0}, {"crackBrightness", 0}}},
      {GalleryFilter::Craquelure,
       {{"crackSpacing", 100}, {"crackDepth", 10}, {"crackBrightness", 10}}},
      {GalleryFilter::Craquelure,
       {{"crackSpacing", nan}, {"crackDepth", nan}, {"crackBrightness", nan}}},
      {GalleryFilter::MosaicTiles, {}},
      {GalleryFilter::MosaicTiles, {{"tileSize", 2}, {"groutWidth", 1}, {"lightenGrout", 0}}},
      {GalleryFilter::MosaicTiles, {{"tileSize", 100}, {"groutWidth", 15}, {"lightenGrout", 10}}},
      {GalleryFilter::MosaicTiles, {{"tileSize", nan}, {"groutWidth", nan}, {"lightenGrout", nan}}},
      {GalleryFilter::StainedGlass,
       {{"cellSize", 2}, {"borderThickness", 1}, {"lightIntensity", 0}}},
      {GalleryFilter::StainedGlass,
       {{"cellSize", 50}, {"borderThickness", 20}, {"lightIntensity", 10}}},
      {GalleryFilter::StainedGlass,
       {{"cellSize", nan}, {"borderThickness", nan}, {"lightIntensity", nan}}},
  };
  for (const auto& c : cases) {
    GalleryEffect e(c.filter);
    for (const auto& [k, v] : c.values) e.values[k] = v;
    for (const Img& img : {Img{}, Img::blank(1, 1), Img::blank(2, 9), noisy}) {
      const Img got = apply(e, img);
      ASSERT_EQ(got.width, img.width);
      ASSERT_EQ(got.height, img.height);
      ASSERT_EQ(got.data.size(), img.data.size());
      for (std::size_t i = 0; i < img.pixels(); ++i)
        ASSERT_EQ(got.data[i * 4 + 3], img.data[i * 4 + 3]);
    }
    EXPECT_EQ(apply(e, noisy), apply(e, noisy)) << int(c.filter);
  }
}

TEST(TextureEffects, StainedGlassLeadAndFlatCells) {
  Img flat = Img::blank(40, 30);
  for (std::size_t i = 0; i < flat.pixels(); ++i)
    std::copy_n(std::array<std::uint8_t, 4>{30, 140, 220, 255}.data(), 4, &flat.data[i * 4]);
  GalleryEffect e(GalleryFilter::StainedGlass);
  e.set("lightIntensity", 0);
  e.foreground = {1, 0.5f, 0, 1};
  const Img got = texture::stained_glass(e, flat);
  // The frame along every edge is the lead colour; elsewhere every pixel mixes the flat colour
  // with the lead, channel by channel in the same proportion.
  for (std::size_t y = 0; y < 30; ++y)
    for (std::size_t x = 0; x < 40; ++x) {
      const std::uint8_t* px = &got.data[(y * 40 + x) * 4];
      if (x == 0 || y == 0 || x == 39 || y == 29) {
        EXPECT_EQ(px[0], 255);
        EXPECT_EQ(px[1], 128);
        EXPECT_EQ(px[2], 0);
      }
      const double cover = (255.0 - px[0]) / (255.0 - 30.0);
      EXPECT_NEAR(px[2], cover * 220, 1.0) << x << "," << y;
    }
  // Leads in the picture's own colour leave a flat picture flat.
  e.foreground = {30 / 255.0f, 140 / 255.0f, 220 / 255.0f, 1};
  EXPECT_EQ(texture::stained_glass(e, flat), flat);
}

TEST(TextureEffects, SeedsAndThreads) {
  const Img img = random_img(48, 33, 4);
  for (const GalleryFilter f :
       {GalleryFilter::Patchwork, GalleryFilter::StainedGlass, GalleryFilter::GlowingEdges}) {
    GalleryEffect e(f);
    const auto [one, eight] =
        corvanthel_algo::test_support::on_one_and_eight([&] { return apply(e, img); });
    EXPECT_EQ(one, eight) << int(f);
  }
  // The grain halves its seed; the sites take it whole.
  GalleryEffect patch(GalleryFilter::Patchwork), glass(GalleryFilter::StainedGlass);
  patch.seed = glass.seed = 40;
  const Img p40 = apply(patch, img), g40 = apply(glass, img);
  patch.seed = glass.seed = 41;
  EXPECT_EQ(apply(patch, img), p40);
  EXPECT_NE(apply(glass, img), g40);
  patch.seed = 4000;
  EXPECT_NE(apply(patch, img), p40);
}

}  // namespace

namespace {

GalleryEffect grain_of(const char* type, float intensity, float contrast) {
  GalleryEffect e(GalleryFilter::Grain);
  EXPECT_TRUE(e.set_choice("grainType", type));
  e.set("intensity", intensity);
  e.set("contrast", contrast);
  return e;
}

TEST(Grain, WithoutIntensityOnlyTheFiltersAndContrastRemain) {
  const Img img = random_img(31, 22, 5);
  for (const char* type : {"regular", "soft", "sprinkles"})
    EXPECT_EQ(texture::grain(grain_of(type, 0, 50), img), img) << type;
  // Clumped without noise is the 5 × 5 median of each channel.
  std::vector<cv::Mat> planes;
  for (std::size_t c = 0; c < 3; ++c) {
    cv::Mat p(22, 31, CV_8U);
    for (std::size_t i = 0; i < img.pixels(); ++i) p.data[i] = img.data[i * 4 + c];
    cv::medianBlur(p, p, 5);
    planes.push_back(p);
  }
  const Img clumped = texture::grain(grain_of("clumped", 0, 50), img);
  for (std::size_t i = 0; i < img.pixels(); ++i)
    for (std::size_t c = 0; c < 3; ++c) ASSERT_EQ(clumped.data[i * 4 + c], planes[c].data[i]);
  // Contrast 100 on regular grain is a threshold of the largest channel at 128 (which stays).
  const Img hard = texture::grain(grain_of("regular", 0, 100), img);
  for (std::size_t i = 0; i < img.pixels(); ++i) {
    const std::uint8_t* px = &img.data[i * 4];
    const int m = std::max({px[0], px[1], px[2]});
    const int big = std::max({hard.data[i * 4], hard.data[i * 4 + 1], hard.data[i * 4 + 2]});
    EXPECT_EQ(big, m < 128 ? 0 : m == 128 ? 128 : 255) << m;
  }
}

TEST(Grain, StipplesInTheTwoColoursAndDrawsTheSameEveryRun) {
  const Img img = random_img(27, 19, 6);
  GalleryEffect stippled = grain_of("stippled", 60, 50);
  stippled.foreground = {1, 0, 0, 1};
  stippled.background = {0, 0, 1, 1};
  const Img got = texture::grain(stippled, img);
  for (std::size_t i = 0; i < img.pixels(); ++i) {
    const std::uint8_t* px = &got.data[i * 4];
    EXPECT_TRUE((px[0] == 255 && px[2] == 0) || (px[0] == 0 && px[2] == 255));
    EXPECT_EQ(px[1], 0);
  }
  const float nan = std::nanf("");
  for (std::size_t t = 0; t < 10; ++t) {
    for (const auto& [i, c] :
         {std::pair(40.0f, 50.0f), {0.0f, 0.0f}, {100.0f, 100.0f}, {nan, nan}}) {
      GalleryEffect e(GalleryFilter::Grain);
      e.set("grainType", float(t));
      e.values["intensity"] = i;
      e.values["contrast"] = c;
      const Img once = texture::grain(e, img);
      EXPECT_EQ(texture::grain(e, img), once) << t;
      e.seed = 100;
      const Img even = texture::grain(e, img);
      e.seed = 101;
      EXPECT_EQ(texture::grain(e, img), even) << t;
      for (const Img& tiny : {Img{}, Img::blank(1, 1), Img::blank(1, 4)})
        EXPECT_EQ(texture::grain(e, tiny).data.size(), tiny.data.size()) << t;
    }
  }
  // Speckle draws nothing: every seed gives the same picture.
  GalleryEffect speckle = grain_of("speckle", 70, 60);
  const Img fixed = texture::grain(speckle, img);
  speckle.seed = 12345;
  EXPECT_EQ(texture::grain(speckle, img), fixed);
  GalleryEffect regular = grain_of("regular", 70, 60);
  const Img seeded = texture::grain(regular, img);
  regular.seed = 12345;
  EXPECT_NE(texture::grain(regular, img), seeded);
}

}  // namespace

namespace {

TEST(GrooveGrid, SlopesGridAndCracks) {
  // Codes round(a + 0.5) of a = (255 / π) atan(−1 / d), 255 added below 0: d = 1 gives 192,
  // −1 gives 64, 9 gives 255 − 8 = 247, and differences of ±190 and more round to 0.
  const px8::Plane p = {10, 9, 10, 200, 0, 255};
  const auto pairs = grid::slope_pairs(p, 3, 2);
  EXPECT_EQ(pairs, (px8::Pairs{0, 192, 247, 64, 0, 128,  // (below, right) codes
                               128, 0, 128, 0, 128, 128}));
  EXPECT_EQ(grid::pair_box(px8::Pairs(12, 128), 3, 2), px8::Pairs(12, 128));

  // Flat codes: a straight grid, grooves two pixels wide every 5 pixels from the top-left.
  const auto grid = grid::wobbly_grid(px8::Pairs(12 * 8 * 2, 128), 12, 5, 0.3);
  for (std::size_t y = 0; y < 8; ++y)
    for (std::size_t x = 0; x < 12; ++x)
      EXPECT_EQ(grid[y * 12 + x], (x % 5 <= 1 || y % 5 <= 1) ? 0 : 255) << x << "," << y;

  const Img img = random_img(13, 11, 8);
  px8::Plane v(img.pixels());
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = img.data[i * 4 + 1];
  px8::Plane mask(v.size(), 255);
  mask[20] = 0;
  EXPECT_EQ(grid::crack_value(mask, v, 13, 11, 0, 0), px8::relief(v, v, 13, 11, 5, 1));
  px8::Plane dark = v;
  dark[20] = 0;
  EXPECT_EQ(grid::crack_value(mask, v, 13, 11, 1, 0), px8::relief(dark, dark, 13, 11, 5, 1));
}

}  // namespace

namespace {

TEST(DistortEffects, FieldsAndTheirEnds) {
  // The wrapped blur keeps a constant grid and spreads a single value around the wrap with
  // weights summing to 1.
  std::vector<double> grid(64 * 64, 0.0);
  grid[5] = 1.0;
  const auto row = distort::blur_wrap(grid, 64, true, 2.0);
  double sum = 0;
  for (std::size_t x = 0; x < 64; ++x) sum += row[x];
  EXPECT_NEAR(sum, 1.0, 1e-12);
  EXPECT_GT(row[63], 0.0);  // reaches past x = 0 to the far side
  EXPECT_EQ(row[5 + 64], 0.0);
  EXPECT_EQ(distort::blur_wrap(grid, 64, false, 0), grid);
  const auto flat = distort::blur_wrap(std::vector<double>(64 * 64, 7.0), 64, false, 3.0);
  for (const double v : flat) EXPECT_NEAR(v, 7.0, 1e-12);

  // Against the wrapped sum written out, to the bit: the taps in order, each position taken
  // modulo n; radii within the grid and capped at its side, and a grid short of n × n (0 past
  // its end).
  for (const auto& [n, sigma, size] : {std::tuple<std::size_t, double, std::size_t>{7, 0.8, 49},
                                       {9, 2.5, 81},
                                       {5, 40.0, 25},
                                       {6, 1.5, 30},
                                       {8, 0.3, 64}}) {
    std::vector<double> values(size);
    for (std::size_t i = 0; i < size; ++i) values[i] = std::sin(0.9 * double(i)) * double(i % 7);
    const auto r = std::ptrdiff_t(std::min<double>(double(n), std::ceil(3 * sigma)));
    std::vector<double> w;
    double total = 0;
    for (std::ptrdiff_t k = 0; k <= 2 * r; ++k) {
      const double t = double(k - r) / sigma;
      w.push_back(std::exp(-0.5 * t * t));
      total += w.back();
    }
    const auto wrap = [&](std::ptrdiff_t p) {
      return std::size_t(((p % std::ptrdiff_t(n)) + std::ptrdiff_t(n)) % std::ptrdiff_t(n));
    };
    for (const bool horizontal : {true, false}) {
      const auto got = distort::blur_wrap(values, n, horizontal, sigma);
      ASSERT_EQ(got.size(), n * n);
      for (std::size_t y = 0; y < n; ++y)
        for (std::size_t x = 0; x < n; ++x) {
          double acc = 0;
          for (std::ptrdiff_t k = 0; k <= 2 * r; ++k) {
            const std::size_t i = horizontal ? y * n + wrap(std::ptrdiff_t(x) + k - r)
                                             : wrap(std::ptrdiff_t(y) + k - r) * n + x;
            acc += w[std::size_t(k)] * (i < values.size() ? values[i] : 0.0);
          }
          EXPECT_EQ(got[y * n + x], acc / total)
              << "n " << n << " sigma " << sigma << (horizontal ? " rows" : " columns") << " at "
              << x << "," << y;
        }
    }
  }

  const struct {
    double scale;
    std::size_t n;
  } periods[] = {{1.0, 128}, {0.1, 64}, {10.0, 512}, {1.4, 179}};
  for (const auto& p : periods) EXPECT_EQ(distort::frosted_field(true, p.scale, 1, 1.4).n, p.n);
  const auto field = distort::frosted_field(true, 1.0, 1.67, 1.4);
  double squares = 0;
  for (std::size_t i = 0; i < field.dx.size(); ++i) {
    EXPECT_LT(std::abs(field.dx[i]), 1.4f);
    EXPECT_LT(std::abs(field.dy[i]), 1.4f);
    squares += field.dx[i] * field.dx[i] + field.dy[i] * field.dy[i];
  }
  const double rms = std::sqrt(squares / (2.0 * double(field.dx.size())));
  EXPECT_GT(rms, 0.5);
  EXPECT_LE(rms, 1.0);

  const Img img = random_img(30, 20, 9);
  EXPECT_EQ(distort::warp_tiled(img, field, 0, 0), img);
  GalleryEffect ripple(GalleryFilter::OceanRipple);
  ripple.set("rippleMagnitude", 0);
  EXPECT_EQ(texture::ocean_ripple(ripple, img), img);
  ripple.set("rippleMagnitude", 20);
  EXPECT_NE(texture::ocean_ripple(ripple, img), img);

  // No glow and no clearing make the mask full: the picture turns into the glow colour.
  GalleryEffect glow(GalleryFilter::DiffuseGlow);
  glow.set("graininess", 0);
  glow.set("glowAmount", 0);
  glow.set("clearAmount", 0);
  glow.background = {0.2f, 0.4f, 0.6f, 1};
  const Img lit = texture::diffuse_glow(glow, img);
  for (std::size_t i = 0; i < img.pixels(); ++i) {
    EXPECT_EQ(lit.data[i * 4], 51);
    EXPECT_EQ(lit.data[i * 4 + 1], 102);
    EXPECT_EQ(lit.data[i * 4 + 2], 153);
  }
}

}  // namespace
}  // namespace artistic_texture_test
