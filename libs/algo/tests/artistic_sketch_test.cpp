// The Sketch effects and their shared pieces: light directions for every option text, slope
// planes on known planes, the random draws' start states against values worked out separately,
// and each effect's edge cases, colours, fallbacks, seeds and threads.
#include "corvanthel_algo/artistic_sketch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "corvanthel_algo/artistic_fx.hpp"
#include "corvanthel_algo/artistic_texture.hpp"
#include "gallery/artistic_sketch_paint.hpp"
#include "thread_counts.hpp"

namespace sketch_test {

using namespace corvanthel_algo::artistic_fx;
using corvanthel_algo::artistic::GalleryEffect;
using corvanthel_algo::artistic::GalleryFilter;
using px8::Img;
using px8::Plane;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A picture with a bright disc, ramps and stripes, its alpha varying in columns.
Img picture(std::size_t w, std::size_t h) {
  Img img = Img::blank(w, h);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      std::uint8_t* px = &img.data[(y * w + x) * 4];
      const long dx = long(x) - long(w / 2), dy = long(y) - long(h / 2);
      const bool disc = dx * dx + dy * dy < long(w * h / 8);
      px[0] = std::uint8_t(disc ? 235 : (20 + 5 * x) % 256);
      px[1] = std::uint8_t(disc ? 200 - 2 * y : 70 + (y % 4) * 20);
      px[2] = std::uint8_t((x * 9 + y * 13) % 180);
      px[3] = std::uint8_t(x % 7 == 0 ? 100 : 255);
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

GalleryEffect choosing(GalleryFilter f, const char* key, const char* option) {
  GalleryEffect e(f);
  EXPECT_TRUE(e.set_choice(key, option)) << option;
  return e;
}

constexpr GalleryFilter kSketch[] = {
    GalleryFilter::BasRelief,       GalleryFilter::ChalkCharcoal, GalleryFilter::Charcoal,
    GalleryFilter::Chrome,          GalleryFilter::ConteCrayon,   GalleryFilter::GraphicPen,
    GalleryFilter::HalftonePattern, GalleryFilter::NotePaper,     GalleryFilter::Photocopy,
    GalleryFilter::Plaster,         GalleryFilter::Reticulation,  GalleryFilter::Stamp,
    GalleryFilter::TornEdges,       GalleryFilter::WaterPaper};

TEST(SketchShared, LightIndexForEveryOptionText) {
  const std::pair<const char*, unsigned> cases[] = {
      {"bottom", 0}, {"bottomLeft", 1},  {"left", 2}, {"topLeft", 3}, {"top", 4}, {"topRight", 5},
      {"right", 6},  {"bottomRight", 7}, {"Top", 0},  {"bottom ", 0}, {"", 0},    {"topleft", 0}};
  for (const auto& [text, index] : cases) EXPECT_EQ(sketch::light_index(text), index) << text;
}

TEST(SketchShared, SlopesOnKnownPlanes) {
  using sketch::relief::slopes;
  // Flat: the pixel's position ramps from −1.
  {
    const std::size_t w = 5, h = 4;
    const auto [gx, gy] = slopes(Plane(w * h, 77), w, h);
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x) {
        EXPECT_FLOAT_EQ(gx[y * w + x], float(2.0 * double(x) / double(w) - 1)) << x;
        EXPECT_FLOAT_EQ(gy[y * w + x], float(2.0 * double(y) / double(h) - 1)) << y;
      }
  }
  // One pixel wide, one pixel high, one pixel: no neighbour, so −1.
  for (const auto& [w, h] : {std::pair<std::size_t, std::size_t>{1, 6}, {6, 1}, {1, 1}}) {
    Plane p(w * h);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = std::uint8_t(i * 40);
    const auto [gx, gy] = slopes(p, w, h);
    for (const float v : gx) EXPECT_TRUE(w != 1 || v == -1.0f) << w << "x" << h;
    for (const float v : gy) EXPECT_TRUE(h != 1 || v == -1.0f) << w << "x" << h;
  }
  // Steps along a row: +3 (and the first column looking at the second), +1, −1, flat.
  const Plane row = {10, 13, 14, 13, 13};
  const auto [gx, gy] = slopes(row, 5, 1);
  const float want[] = {1.2f, 1.2f, 0.4f, -0.4f, 4 * 2.0f / 5 - 1};
  for (std::size_t x = 0; x < 5; ++x) EXPECT_FLOAT_EQ(gx[x], want[x]) << x;
  // A column step of +2 downwards: 0.8 in both rows.
  const auto [cx, cy] = slopes(Plane{50, 52}, 1, 2);
  EXPECT_FLOAT_EQ(cy[0], 0.8f);
  EXPECT_FLOAT_EQ(cy[1], 0.8f);
}

TEST(SketchShared, ContrastStretch) {
  const std::pair<int, int> cases[] = {{0, 0}, {255, 255}, {100, 242}, {40, 0}};
  for (const auto& [x, want] : cases) EXPECT_EQ(sketch::stretch(2.5, x), want) << x;
}

// The first draw from each effect's default start state, worked out separately: the state plus
// 1831565813, its low 32 bits mixed.
TEST(SketchShared, RandomDrawsStartAtTheShiftedSeed) {
  const std::pair<GalleryFilter, double> first[] = {
      {GalleryFilter::ChalkCharcoal, 0.8471501867752522},
      {GalleryFilter::NotePaper, 0.8760363832116127},
      {GalleryFilter::Reticulation, 0.09168772981502116},
      {GalleryFilter::TornEdges, 0.04627029341645539},
      {GalleryFilter::GraphicPen, 0.9170291766058654}};
  for (const auto& [f, draw] : first) {
    texture::Noise noise{GalleryEffect(f)};
    EXPECT_DOUBLE_EQ(noise.next(), draw) << int(f);
  }
  // Seeds that differ only in the bits the shift drops draw the same picture: one bit for the
  // tone effects and Graphic Pen, two for Water Paper.
  const Img img = picture(23, 17);
  const std::pair<GalleryFilter, unsigned> shifts[] = {
      {GalleryFilter::ChalkCharcoal, 1}, {GalleryFilter::NotePaper, 1},
      {GalleryFilter::Reticulation, 1},  {GalleryFilter::TornEdges, 1},
      {GalleryFilter::GraphicPen, 1},    {GalleryFilter::WaterPaper, 2}};
  for (const auto& [f, shift] : shifts) {
    GalleryEffect e(f);
    const std::uint32_t base = e.seed_or_default() & ~((1u << shift) - 1);
    e.seed = base;
    const Img want = apply(e, img);
    for (std::uint32_t low = 1; low < (1u << shift); ++low) {
      e.seed = base + low;
      EXPECT_EQ(apply(e, img), want) << int(f) << " " << low;
    }
    e.seed = base + (1u << shift);
    EXPECT_NE(apply(e, img), want) << int(f);
  }
}

TEST(SketchEffects, EmptyOnePixelSizesAndAlpha) {
  for (const GalleryFilter f : kSketch) {
    const GalleryEffect e(f);
    for (const auto& [w, h] : {std::pair<std::size_t, std::size_t>{0, 0},
                               {0, 4},
                               {3, 0},
                               {1, 1},
                               {1, 9},
                               {9, 1},
                               {4, 4},
                               {21, 13}}) {
      const Img img = picture(w, h);
      const Img out = apply(e, img);
      ASSERT_EQ(out.width, w) << int(f);
      ASSERT_EQ(out.height, h) << int(f);
      ASSERT_EQ(out.data.size(), img.data.size()) << int(f);
      EXPECT_EQ(out.channel(3), img.channel(3)) << int(f) << " " << w << "x" << h;
    }
  }
}

TEST(SketchEffects, DefaultSeedsAndThreads) {
  const Img img = picture(48, 36);
  for (const GalleryFilter f : kSketch) {
    const GalleryEffect e(f);
    const auto [one, eight] =
        corvanthel_algo::test_support::on_one_and_eight([&] { return apply(e, img); });
    EXPECT_EQ(one, eight) << int(f);
    EXPECT_EQ(apply(e, img), one) << int(f);
    GalleryEffect seeded = e;
    seeded.seed = e.seed_or_default();
    EXPECT_EQ(apply(seeded, img), one) << int(f);
  }
}

// Painted with red as the foreground and blue as the background, the effects that paint a tone
// plane give R + B = 255 and no green. The two that mix in middle grey, painted red on red, keep
// G = B at most 128 and R at least 128; Note Paper, red on red, keeps the hue of red.
TEST(SketchEffects, PaintWithTheEffectsColours) {
  const Img img = picture(30, 22);
  for (const GalleryFilter f : kSketch) {
    if (!corvanthel_algo::artistic::uses_colours(f)) continue;
    const bool grey_mix = f == GalleryFilter::ChalkCharcoal || f == GalleryFilter::ConteCrayon;
    GalleryEffect e(f);
    e.foreground = {1, 0, 0, 1};
    e.background =
        grey_mix || f == GalleryFilter::NotePaper ? e.foreground : std::array<float, 4>{0, 0, 1, 1};
    const Img out = apply(e, img);
    bool saw_red = false, saw_blue = false;
    for (std::size_t i = 0; i < out.pixels(); ++i) {
      const std::uint8_t* px = &out.data[i * 4];
      if (grey_mix) {
        ASSERT_EQ(px[1], px[2]) << int(f) << " " << i;
        ASSERT_LE(px[1], 128) << int(f) << " " << i;
        ASSERT_GE(px[0], 128) << int(f) << " " << i;
      } else if (f == GalleryFilter::NotePaper) {
        ASSERT_EQ(px[1], 0) << i;
        ASSERT_EQ(px[2], 0) << i;
      } else {
        ASSERT_EQ(px[1], 0) << int(f) << " " << i;
        ASSERT_EQ(px[0] + px[2], 255) << int(f) << " " << i;
      }
      saw_red |= px[0] > px[2];
      saw_blue |= px[2] > px[0];
    }
    EXPECT_TRUE(saw_red) << int(f);
    EXPECT_TRUE(saw_blue || grey_mix || f == GalleryFilter::NotePaper) << int(f);
  }
}

TEST(SketchEffects, NotANumberReadsAsTheFallback) {
  struct Case {
    GalleryFilter f;
    const char* key;
    float same_as;
  };
  const Case cases[] = {
      {GalleryFilter::BasRelief, "detail", 15},
      {GalleryFilter::BasRelief, "smoothness", 1},
      {GalleryFilter::Chrome, "detail", 15},
      {GalleryFilter::Chrome, "smoothness", -4},
      {GalleryFilter::NotePaper, "relief", 0},
      {GalleryFilter::Plaster, "smoothness", 0},
      {GalleryFilter::Charcoal, "charcoalThickness", 0},
      {GalleryFilter::TornEdges, "smoothness", 0},
      {GalleryFilter::TornEdges, "contrast", 0},
      {GalleryFilter::Stamp, "lightDarkBalance", 50},
      {GalleryFilter::Stamp, "smoothness", 0},
      {GalleryFilter::Photocopy, "detail", 1},
      {GalleryFilter::GraphicPen, "strokeLength", 0},
      {GalleryFilter::GraphicPen, "lightDarkBalance", 0},
      {GalleryFilter::HalftonePattern, "size", 0},
      {GalleryFilter::HalftonePattern, "contrast", 0},
      {GalleryFilter::WaterPaper, "fiberLength", 1},
      {GalleryFilter::WaterPaper, "brightness", 5},
      {GalleryFilter::WaterPaper, "contrast", 4},
  };
  const Img img = picture(26, 19);
  for (const Case& c : cases)
    EXPECT_EQ(apply(stored(c.f, {{c.key, kNaN}}), img),
              apply(stored(c.f, {{c.key, c.same_as}}), img))
        << int(c.f) << " " << c.key;
}

// Values stored without the grammar's clamp, at both ends and beyond: every effect still
// returns an image of the input's size and alpha.
TEST(SketchEffects, StoredValuesOutsideTheRanges) {
  const Img img = picture(12, 9);
  for (const GalleryFilter f : kSketch)
    for (const float v : {-kInf, -1e30f, -3.0f, 1e6f, 1e30f, kInf}) {
      GalleryEffect e(f);
      for (const auto& p : corvanthel_algo::artistic::params(f)) e.values[p.key] = v;
      const Img out = apply(e, img);
      ASSERT_EQ(out.data.size(), img.data.size()) << int(f) << " " << v;
      EXPECT_EQ(out.channel(3), img.channel(3)) << int(f) << " " << v;
    }
}

TEST(SketchEffects, BasReliefAndChrome) {
  const std::size_t w = 16, h = 6;
  const Img flat = uniform(w, h, {90, 140, 60, 255});
  // Flat and lit from the right (or the bottom): the position ramp, painted black to white.
  for (const auto& [light, across] : {std::pair{"right", true}, {"bottom", false}}) {
    GalleryEffect e = choosing(GalleryFilter::BasRelief, "light", light);
    e.set("smoothness", 1);
    const Img out = apply(e, flat);
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x) {
        const double u = across ? 2.0 * double(x) / double(w) - 1 : 2.0 * double(y) / double(h) - 1;
        ASSERT_EQ(out.data[(y * w + x) * 4], int(std::trunc(127 * u + 128))) << light << x << y;
      }
  }
  // One pixel: both slopes −1; from the upper left 255, from the bottom 1.
  for (const auto& [light, tone] : {std::pair{"topLeft", 255}, {"bottom", 1}}) {
    GalleryEffect e = choosing(GalleryFilter::BasRelief, "light", light);
    e.set("smoothness", 1);
    EXPECT_EQ(apply(e, uniform(1, 1, {9, 9, 9, 255})).data[0], tone) << light;
  }
  // Detail 15 skips the first blur: the same as a detail past it.
  const Img img = picture(20, 15);
  EXPECT_EQ(apply(stored(GalleryFilter::BasRelief, {{"detail", 15}}), img),
            apply(stored(GalleryFilter::BasRelief, {{"detail", 40}}), img));
  EXPECT_NE(apply(stored(GalleryFilter::BasRelief, {{"detail", 14}}), img),
            apply(stored(GalleryFilter::BasRelief, {{"detail", 15}}), img));

  // Chrome of one flat colour is its luma everywhere, grey, alpha kept.
  const Img chrome = apply(GalleryEffect(GalleryFilter::Chrome), flat);
  const int luma = int(0.3 * 90 + 0.59 * 140 + 0.11 * 60 + 0.5);
  for (std::size_t i = 0; i < chrome.pixels(); ++i)
    for (std::size_t c = 0; c < 3; ++c) ASSERT_EQ(chrome.data[i * 4 + c], luma);
  const Img shiny = apply(GalleryEffect(GalleryFilter::Chrome), img);
  for (std::size_t i = 0; i < shiny.pixels(); ++i) {
    ASSERT_EQ(shiny.data[i * 4], shiny.data[i * 4 + 1]);
    ASSERT_EQ(shiny.data[i * 4], shiny.data[i * 4 + 2]);
  }
}

// Every pixel of `img` equal to `px`.
void expect_all(const Img& img, std::array<std::uint8_t, 3> px, const char* what) {
  for (std::size_t i = 0; i < img.pixels(); ++i)
    ASSERT_TRUE(std::equal(px.begin(), px.end(), &img.data[i * 4])) << what << " pixel " << i;
}

TEST(SketchEffects, WholeImageTakesOneColour) {
  const Img img = picture(24, 18);
  const Img dark = uniform(20, 12, {30, 60, 20, 255});
  const Img flat = uniform(20, 12, {120, 180, 90, 255});
  const auto coloured = [](GalleryEffect e) {
    e.foreground = {1, 0.5f, 0, 1};
    e.background = {0.2f, 0.4f, 1, 1};
    return e;
  };
  const std::array<std::uint8_t, 3> fg = {255, 128, 0}, bg = {51, 102, 255};
  // Balances and thresholds that send every pixel one way.
  expect_all(apply(coloured(stored(GalleryFilter::TornEdges, {{"imageBalance", 0}})), img), bg,
             "torn edges at balance 0");
  expect_all(apply(coloured(stored(GalleryFilter::Stamp, {{"lightDarkBalance", 0}})), img), bg,
             "stamp at balance 0");
  expect_all(apply(coloured(stored(GalleryFilter::GraphicPen, {{"lightDarkBalance", 0}})), img), bg,
             "graphic pen at balance 0");
  expect_all(apply(coloured(stored(GalleryFilter::Plaster, {{"imageBalance", 50}})), dark), fg,
             "plaster below its threshold");
  // Flat pictures: no detail to print or smudge.
  expect_all(apply(coloured(GalleryEffect(GalleryFilter::Photocopy)), flat), bg, "flat photocopy");
  expect_all(apply(coloured(GalleryEffect(GalleryFilter::Charcoal)), flat), bg, "flat charcoal");
  // Note Paper at balance 0, without grain or relief: light paper, the background colour.
  expect_all(apply(stored(GalleryFilter::NotePaper,
                          {{"imageBalance", 0}, {"graininess", 0}, {"relief", 0}}),
                   img),
             {255, 255, 255}, "note paper at balance 0");
  // At balance 50 every pixel below white is dark paper: black with value 179.
  expect_all(apply(stored(GalleryFilter::NotePaper,
                          {{"imageBalance", 50}, {"graininess", 0}, {"relief", 0}}),
                   dark),
             {179, 179, 179}, "note paper at balance 50");
}

TEST(SketchEffects, ParameterReadings) {
  const Img img = picture(26, 20);
  const auto same = [&](GalleryFilter f, std::initializer_list<std::pair<const char*, float>> a,
                        std::initializer_list<std::pair<const char*, float>> b) {
    return apply(stored(f, a), img) == apply(stored(f, b), img);
  };
  // Conté Crayon: 40.4 rounds to index −1, clamped to the first step like 41.
  EXPECT_TRUE(same(GalleryFilter::ConteCrayon, {{"relief", 40.4f}}, {{"relief", 41}}));
  EXPECT_FALSE(same(GalleryFilter::ConteCrayon, {{"relief", 40}}, {{"relief", 41}}));
  EXPECT_TRUE(same(GalleryFilter::ConteCrayon, {{"relief", 50}}, {{"relief", 60}}));
  // Torn Edges reads contrast 0 and 1 alike and truncates 16.9; smoothness as a whole number.
  EXPECT_TRUE(same(GalleryFilter::TornEdges, {{"contrast", 0}}, {{"contrast", 1}}));
  EXPECT_TRUE(same(GalleryFilter::TornEdges, {{"contrast", 16.9f}}, {{"contrast", 16}}));
  EXPECT_FALSE(same(GalleryFilter::TornEdges, {{"contrast", 17}}, {{"contrast", 16}}));
  EXPECT_TRUE(same(GalleryFilter::TornEdges, {{"smoothness", 15}}, {{"smoothness", 40}}));
  // Stamp truncates its smoothness.
  EXPECT_TRUE(same(GalleryFilter::Stamp, {{"smoothness", 5.9f}}, {{"smoothness", 5}}));
  // Photocopy at detail 1 quarters the darkness, rounded half up, and doubles the blur's
  // factor: darkness 8 and 9 both give 2, the same as detail 2 at darkness 2.
  EXPECT_TRUE(same(GalleryFilter::Photocopy, {{"detail", 1}, {"darkness", 8}},
                   {{"detail", 1}, {"darkness", 9}}));
  EXPECT_TRUE(same(GalleryFilter::Photocopy, {{"detail", 1}, {"darkness", 8}},
                   {{"detail", 2}, {"darkness", 2}}));
  EXPECT_FALSE(same(GalleryFilter::Photocopy, {{"detail", 1}, {"darkness", 10}},
                    {{"detail", 1}, {"darkness", 8}}));
  // Graphic Pen: balances 50 and 51 share a threshold.
  EXPECT_TRUE(
      same(GalleryFilter::GraphicPen, {{"lightDarkBalance", 50}}, {{"lightDarkBalance", 51}}));
  EXPECT_FALSE(
      same(GalleryFilter::GraphicPen, {{"lightDarkBalance", 52}}, {{"lightDarkBalance", 51}}));
  // Water Paper: contrast below 4 as 4, brightness at or below 5 as 5.
  EXPECT_TRUE(same(GalleryFilter::WaterPaper, {{"contrast", 0}}, {{"contrast", 4}}));
  EXPECT_TRUE(same(GalleryFilter::WaterPaper, {{"contrast", 3.5f}}, {{"contrast", 4}}));
  EXPECT_TRUE(same(GalleryFilter::WaterPaper, {{"brightness", 0}}, {{"brightness", 5}}));
  EXPECT_FALSE(same(GalleryFilter::WaterPaper, {{"contrast", 100}}, {{"contrast", 99}}));
  // Near the top of the range the gain is so steep that the curve is one step at the same
  // level (102 of 255 at brightness 60), whose slope times 255 no longer fits 32 bits.
  EXPECT_TRUE(same(GalleryFilter::WaterPaper, {{"contrast", 99.9999f}}, {{"contrast", 99.99f}}));
  // Reticulation with density 0 or 50 makes the same specks whatever the seed.
  for (const float density : {0.0f, 50.0f}) {
    GalleryEffect a = stored(GalleryFilter::Reticulation, {{"density", density}}), b = a;
    b.seed = 99;
    EXPECT_EQ(apply(a, img), apply(b, img)) << density;
  }
  GalleryEffect a(GalleryFilter::Reticulation), b = a;
  b.seed = 99;
  EXPECT_NE(apply(a, img), apply(b, img));
  // Option texts outside the list read as the first option.
  for (const auto& [f, key] : {std::pair{GalleryFilter::HalftonePattern, "patternType"},
                               {GalleryFilter::GraphicPen, "strokeDirection"}})
    EXPECT_TRUE(same(f, {{key, 7}}, {{key, 0}})) << key;
}

// On a black picture at the darkest balance every stroke is ink; only the speckles that stroke
// length 1 marks first, one for each of the first draws below 1 / 255, stay paper.
TEST(SketchEffects, GraphicPenSpeckles) {
  const std::size_t w = 120, h = 60;
  const Img black = uniform(w, h, {0, 0, 0, 255});
  for (const float length : {1.0f, 2.0f}) {
    const GalleryEffect e =
        stored(GalleryFilter::GraphicPen, {{"strokeLength", length}, {"lightDarkBalance", 100}});
    const Img out = apply(e, black);
    std::size_t paper = 0;
    for (std::size_t i = 0; i < out.pixels(); ++i) paper += out.data[i * 4] == 255;
    std::size_t want = 0;
    texture::Noise noise(e);
    for (std::size_t i = 0; i < w * h && length == 1.0f; ++i) want += noise.next() < 1.0 / 255;
    EXPECT_EQ(paper, want) << length;
    EXPECT_TRUE(length != 1.0f || want > 0) << length;
  }
}

// Graphic Pen as written out: one stream of draws, line after line in drawing order, pixel by
// pixel, each pixel deciding whether it starts a stroke. The effect walks stroke by stroke from
// tables of draws made ahead on the pool; this is the oracle for that walk.
Img pen_pixel_by_pixel(const GalleryEffect& e, const Img& img) {
  static constexpr double kBalance[51] = {
      -1000, 34,  51,  61,  71,  80,  87,  95,  101, 108, 113, 119, 124, 129, 134, 139, 143,
      148,   153, 157, 161, 165, 168, 172, 175, 180, 183, 186, 190, 194, 197, 200, 203, 207,
      210,   213, 216, 218, 222, 225, 228, 230, 233, 236, 239, 241, 244, 247, 250, 252, 255};
  const std::size_t strokes = sketch::whole(e, "strokeLength", 1000);
  const std::size_t b = sketch::whole(e, "lightDarkBalance", 100);
  const double t = b <= 50 ? kBalance[b] / 255 : (255 - kBalance[101 - b]) / 255 + 1;
  const std::size_t w = img.width, h = img.height, n = w * h;
  std::vector<std::uint8_t> grey(n);
  double weighted = 0, weight = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* px = &img.data[i * 4];
    grey[i] = std::uint8_t((px[0] + px[1] + px[2] + 2) / 3);
    weighted += double(px[3]) * grey[i];
    weight += px[3];
  }
  const double k = 0.295 - (weight == 0 ? 128.0 : weighted / weight) / 255;
  texture::Noise noise(e);
  std::vector<bool> decided(n, false);
  for (std::size_t i = 0; i < n && strokes == 1; ++i) decided[i] = noise.next() < 1.0 / 255;
  // Each line as its pixels in order.
  std::vector<std::vector<std::size_t>> lines;
  const auto line = [&](std::size_t x, std::size_t y, int dx, int dy) {
    std::vector<std::size_t> l;
    for (long px = long(x), py = long(y); px >= 0 && px < long(w) && py < long(h);
         px += dx, py += dy)
      l.push_back(std::size_t(py) * w + std::size_t(px));
    lines.push_back(l);
  };
  const std::string dir = e.choice("strokeDirection");
  if (dir == "horizontal") {
    for (std::size_t y = 0; y < h; ++y) line(0, y, 1, 0);
  } else if (dir == "vertical") {
    for (std::size_t x = 0; x < w; ++x) line(x, 0, 0, 1);
  } else if (dir == "leftDiagonal") {
    for (std::size_t x = 0; x < w; ++x) line(x, 0, 1, 1);
    for (std::size_t y = 1; y < h; ++y) line(0, y, 1, 1);
  } else {
    for (std::size_t x = w; x-- > 0;) line(x, 0, -1, 1);
    for (std::size_t y = 1; y < h; ++y) line(w - 1, y, -1, 1);
  }
  std::vector<bool> paper(n, true);
  for (const auto& l : lines) {
    std::int64_t run = 0;
    bool has_previous = false, ink = true;
    float previous = 0;
    for (const std::size_t i : l) {
      if (decided[i]) continue;
      const float v = float(grey[i]) / 255.0f;
      const double r1 = noise.next();
      if (run == 0 || (has_previous && std::abs(previous - v) > 0.0625f)) {
        const double r2 = noise.next();
        ink = (r1 + r2) / 2 / 1.8181818181818181 + 0.44999999999999996 > t - (k + double(v));
        const double r3 = noise.next();
        run = static_cast<std::int64_t>(r3 * r3 * r3 * 1.3 * double(strokes));
      } else {
        run = r1 > 0.1 ? run - 1 : 0;
      }
      paper[i] = ink;
      previous = v;
      has_previous = true;
    }
  }
  Img out = img;
  const std::uint32_t fg = sketch::packed(e.foreground), bg = sketch::packed(e.background);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t c = 0; c < 3; ++c)
      out.data[i * 4 + c] = std::uint8_t((paper[i] ? bg : fg) >> (8 * c));
  return out;
}

// The stroke-by-stroke walk draws what the pixel-by-pixel one draws, on one thread and on eight:
// in every direction, with speckles (length 1), at the longest strokes the tables hold (153)
// and past them (154, drawn pixel by pixel), over many windows of draws that the slots hold in
// turn (many short columns), along lines longer than the usual window, and on pictures one
// pixel wide or high.
TEST(SketchEffects, GraphicPenDrawsAsThePixelByPixelWalk) {
  struct Case {
    std::size_t w, h;
    float length, balance;
  };
  const Case cases[] = {{97, 71, 15, 50},   {97, 71, 1, 60},    {211, 173, 7, 60},
                        {120, 90, 153, 40}, {120, 90, 154, 40}, {600, 50, 15, 50},
                        {600, 50, 2, 100},  {1, 9, 15, 50},     {9, 1, 3, 0},
                        {1, 1, 1, 50}};
  for (const Case& c : cases) {
    Img img = picture(c.w, c.h);
    for (const float direction : {0.0f, 1.0f, 2.0f, 3.0f}) {
      GalleryEffect e = stored(GalleryFilter::GraphicPen, {{"strokeLength", c.length},
                                                           {"lightDarkBalance", c.balance},
                                                           {"strokeDirection", direction}});
      e.foreground = {0.1f, 0.2f, 0.7f, 1.0f};
      e.background = {0.95f, 0.9f, 0.3f, 1.0f};
      const Img want = pen_pixel_by_pixel(e, img);
      const auto [one, eight] =
          corvanthel_algo::test_support::on_one_and_eight([&] { return apply(e, img); });
      EXPECT_EQ(one, want) << c.w << "x" << c.h << " " << c.length << " " << direction;
      EXPECT_EQ(eight, want) << c.w << "x" << c.h << " " << c.length << " " << direction;
    }
  }
  // One row longer than the usual window of draws, then another.
  const Img wide = picture(90001, 2);
  const GalleryEffect e = stored(GalleryFilter::GraphicPen, {{"strokeDirection", 1.0f}});
  const auto [one, eight] =
      corvanthel_algo::test_support::on_one_and_eight([&] { return apply(e, wide); });
  const Img want = pen_pixel_by_pixel(e, wide);
  EXPECT_EQ(one, want);
  EXPECT_EQ(eight, want);
}

TEST(SketchEffects, HalftoneHistogramEnds) {
  // Alpha 0 everywhere: an empty histogram stretches from 0 to 255 whatever the contrast; an
  // opaque picture's ends move with it.
  Img clear = picture(18, 14);
  for (std::size_t i = 0; i < clear.pixels(); ++i) clear.data[i * 4 + 3] = 0;
  Img opaque = clear;
  for (std::size_t i = 0; i < opaque.pixels(); ++i) opaque.data[i * 4 + 3] = 255;
  const GalleryEffect low = stored(GalleryFilter::HalftonePattern, {{"contrast", 0}});
  const GalleryEffect high = stored(GalleryFilter::HalftonePattern, {{"contrast", 50}});
  EXPECT_EQ(apply(low, clear), apply(high, clear));
  EXPECT_NE(apply(low, opaque), apply(high, opaque));
  // A flat picture with one opaque pixel in one bin: a pure threshold at that pixel's tone.
  const Img flat = uniform(9, 9, {100, 100, 100, 0});
  Img one = flat;
  one.data[40 * 4 + 3] = 255;
  const Img t = apply(GalleryEffect(GalleryFilter::HalftonePattern), one);
  for (std::size_t i = 0; i < t.pixels(); ++i)
    ASSERT_TRUE(t.data[i * 4] == 0 || t.data[i * 4] == 255);
}

}  // namespace sketch_test
