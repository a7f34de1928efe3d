// The Artistic painting effects and their helpers: the helpers against sorted windows and direct
// sums, the rank pairs against their table, and each effect's edge cases, seeds and threads.
#include "corvanthel_algo/artistic_painting.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

#include "corvanthel_algo/artistic_fx.hpp"
#include "corvanthel_algo/artistic_texture.hpp"
#include "thread_counts.hpp"

namespace painting_test {

using namespace corvanthel_algo::artistic_fx;
using corvanthel_algo::artistic::GalleryEffect;
using corvanthel_algo::artistic::GalleryFilter;
using px8::Img;
using px8::Plane;

Img speckled(std::size_t w, std::size_t h, unsigned seed, bool opaque = true) {
  std::mt19937 gen(seed);
  Img img = Img::blank(w, h);
  for (std::size_t i = 0; i < img.data.size(); ++i)
    img.data[i] = std::uint8_t(i % 4 == 3 && opaque ? 255 : gen() & 255);
  return img;
}

Img flat(std::size_t w, std::size_t h, std::array<std::uint8_t, 4> px) {
  Img img = Img::blank(w, h);
  for (std::size_t i = 0; i < img.pixels(); ++i) std::copy(px.begin(), px.end(), &img.data[i * 4]);
  return img;
}

GalleryEffect effect(GalleryFilter f, std::initializer_list<std::pair<const char*, float>> values) {
  GalleryEffect e(f);
  for (const auto& [k, v] : values) e.values[k] = v;  // straight into the map, unclamped
  return e;
}

std::size_t edge(std::ptrdiff_t i, std::size_t n) {
  return std::size_t(std::clamp<std::ptrdiff_t>(i, 0, std::ptrdiff_t(n) - 1));
}

TEST(PaintingHelpers, EdgeMaskIsTheMeanBelowTheRank) {
  std::mt19937 gen(3);
  const std::size_t w = 23, h = 17;
  Plane p(w * h);
  for (auto& v : p) v = std::uint8_t(gen() % 7 * 40);
  for (const std::size_t a : {2u, 3u, 5u, 6u}) {
    for (const double k : {1.0, double(a * a) / 2, double(a * a)}) {
      const Plane got = painting::edge_mask(p, w, h, a, k);
      for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
          std::vector<int> win;
          for (std::size_t j = 0; j < a; ++j)
            for (std::size_t i = 0; i < a; ++i)
              win.push_back(p[edge(std::ptrdiff_t(y + j) - std::ptrdiff_t(a / 2), h) * w +
                              edge(std::ptrdiff_t(x + i) - std::ptrdiff_t(a / 2), w)]);
          const int sum = std::accumulate(win.begin(), win.end(), 0);
          std::sort(win.begin(), win.end());
          const int rank = win[std::size_t(std::ceil(k)) - 1];
          ASSERT_EQ(got[y * w + x], sum / int(a * a) < rank ? 1 : 0) << a << " " << k;
        }
    }
  }
}

TEST(PaintingHelpers, PickPlanesAndLights) {
  const Img a = speckled(5, 4, 1), b = speckled(5, 4, 2, false);
  EXPECT_EQ(painting::pick(Plane(20, 0), a, b), b);
  const Img all = painting::pick(Plane(20, 9), a, b);
  for (std::size_t i = 0; i < 20; ++i) {
    EXPECT_TRUE(std::equal(&a.data[i * 4], &a.data[i * 4 + 3], &all.data[i * 4]));
    EXPECT_EQ(all.data[i * 4 + 3], b.data[i * 4 + 3]);
  }
  Img two = Img::blank(2, 1);
  two.data = {1, 1, 2, 9, 0, 0, 1, 9};
  EXPECT_EQ(painting::mean_plane(two), (Plane{2, 1}));  // rounded up
  EXPECT_EQ(painting::max_plane(two), (Plane{2, 1}));
  two.data = {100, 200, 50, 9, 255, 255, 255, 9};
  EXPECT_EQ(painting::luma_plane(two), (Plane{154, 255}));  // ⌊30 + 118 + 5.5 + 0.5⌋

  // The direction follows the option's text, wherever it is listed.
  for (const GalleryFilter f : {GalleryFilter::RoughPastels, GalleryFilter::Underpainting}) {
    const std::pair<const char*, std::size_t> cases[] = {
        {"bottom", 1}, {"bottomLeft", 2}, {"left", 3},  {"topLeft", 4},
        {"top", 5},    {"topRight", 6},   {"right", 7}, {"bottomRight", 8}};
    for (const auto& [name, want] : cases) {
      GalleryEffect e(f);
      ASSERT_TRUE(e.set_choice("light", name));
      EXPECT_EQ(painting::light_kernel(e), want) << name;
    }
  }
  EXPECT_EQ(painting::light_kernel(GalleryEffect(GalleryFilter::DryBrush)), 1u);
}

TEST(PaintingHelpers, RankPairsFollowTheirTable) {
  // n, then kLow and kHigh for textures 1, 2 and 3.
  const int table[14][7] = {{2, 1, 2, 1, 2, 1, 3},          {3, 1, 6, 1, 7, 1, 8},
                            {4, 3, 11, 1, 13, 1, 15},       {5, 4, 19, 2, 21, 1, 24},
                            {6, 7, 27, 3, 31, 1, 35},       {7, 9, 38, 4, 43, 1, 48},
                            {8, 12, 50, 6, 56, 1, 63},      {9, 16, 63, 8, 71, 1, 80},
                            {10, 19, 79, 9, 89, 1, 99},     {11, 24, 95, 12, 107, 1, 120},
                            {12, 28, 114, 14, 128, 1, 143}, {13, 33, 134, 16, 151, 1, 168},
                            {14, 39, 155, 19, 175, 1, 195}, {15, 44, 179, 22, 201, 1, 224}};
  for (const auto& row : table)
    for (std::size_t t = 1; t <= 3; ++t) {
      const auto k = painting::rank_pair(std::size_t(row[0]), t);
      EXPECT_EQ(k.low, row[2 * t - 1]) << row[0] << " " << t;
      EXPECT_EQ(k.high, row[2 * t]) << row[0] << " " << t;
    }
}

TEST(PaintingHelpers, GrainToneOnFlatImages) {
  const Plane noise(12, 77);
  // A flat maximum below 255 maps to level 0: no lift, the tone alone.
  const Img grey = flat(4, 3, {90, 40, 10, 255});
  for (const double mix : {1.0, 0.0, 0.8}) {
    const Plane got =
        painting::grain_tone(GalleryEffect(GalleryFilter::FilmGrain), grey, noise, mix);
    const double tone = std::floor(mix * 90 + 0.5) + 77 - std::floor(mix * 77 + 0.5);
    EXPECT_EQ(got, Plane(12, std::uint8_t(tone))) << mix;
  }
  // At 255 the levels map 255 to 255, and the lift is round(k / 10 × 255).
  const Img white = flat(4, 3, {255, 0, 0, 255});
  const auto e = effect(GalleryFilter::FilmGrain, {{"intensity", 2}});
  EXPECT_EQ(painting::grain_tone(e, white, Plane(12, 0), 1.0), Plane(12, 255));
  EXPECT_EQ(painting::grain_tone(e, white, Plane(12, 0), 0.0), Plane(12, 51));
}

TEST(PaintingHelpers, DiscPercentileSkipsTransparentPixels) {
  // A transparent left half keeps its colours; the opaque right half takes its neighbours'.
  Img img = speckled(8, 6, 4);
  for (std::size_t y = 0; y < 6; ++y)
    for (std::size_t x = 0; x < 3; ++x) img.data[(y * 8 + x) * 4 + 3] = 0;
  const Img got = painting::disc_percentile_rgb(img, 1, 0.5);
  for (std::size_t y = 0; y < 6; ++y)
    for (std::size_t x = 0; x < 2; ++x)
      EXPECT_TRUE(std::equal(&img.data[(y * 8 + x) * 4], &img.data[(y * 8 + x) * 4 + 4],
                             &got.data[(y * 8 + x) * 4]))
          << x << "," << y;
  // With weights, the transparent pixels' values never appear in the opaque part's results.
  const Img solid = flat(8, 6, {200, 200, 200, 255});
  Img half = solid;
  for (std::size_t y = 0; y < 6; ++y)
    for (std::size_t x = 0; x < 4; ++x) {
      std::uint8_t* px = &half.data[(y * 8 + x) * 4];
      px[0] = px[1] = px[2] = 10;
      px[3] = 0;
    }
  const Img daubed = painting::disc_percentile_rgb(half, 3, 0.2);
  for (std::size_t y = 0; y < 6; ++y)
    for (std::size_t x = 4; x < 8; ++x) EXPECT_EQ(daubed.data[(y * 8 + x) * 4], 200);
  EXPECT_EQ(painting::disc_percentile_rgb(img, 0, 0.5), img);
}

using Effect = Img (*)(const GalleryEffect&, const Img&);
const std::pair<GalleryFilter, Effect> kEffects[] = {
    {GalleryFilter::FilmGrain, &painting::film_grain},
    {GalleryFilter::SmudgeStick, &painting::smudge_stick},
    {GalleryFilter::Sponge, &painting::sponge},
    {GalleryFilter::DryBrush, &painting::dry_brush},
    {GalleryFilter::Fresco, &painting::fresco},
    {GalleryFilter::Watercolor, &painting::watercolor},
    {GalleryFilter::PaintDaubs, &painting::paint_daubs},
    {GalleryFilter::PlasticWrap, &painting::plastic_wrap},
    {GalleryFilter::NeonGlow, &painting::neon_glow},
    {GalleryFilter::PosterEdges, &painting::poster_edges},
    {GalleryFilter::PaletteKnife, &painting::palette_knife},
    {GalleryFilter::ColoredPencil, &painting::colored_pencil},
    {GalleryFilter::RoughPastels, &painting::rough_pastels},
    {GalleryFilter::Underpainting, &painting::underpainting},
};

TEST(PaintingEffects, SizesAlphaAndHostileValues) {
  const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
  const Img img = speckled(19, 13, 5, false);
  for (const auto& [f, run] : kEffects) {
    EXPECT_EQ(apply(GalleryEffect(f), img), run(GalleryEffect(f), img));  // the runner's table
    for (const auto& [w, h] : std::vector<std::pair<std::size_t, std::size_t>>{
             {0, 0}, {0, 5}, {1, 1}, {1, 9}, {9, 1}, {19, 13}}) {
      const Img small = speckled(w, h, 6, false);
      for (const float v : {nan, inf, -inf, 1e9f, -1e9f}) {
        GalleryEffect e(f);
        for (const auto& p : corvanthel_algo::artistic::params(f)) e.values[p.key] = v;
        const Img out = run(e, small);
        ASSERT_EQ(out.width, w);
        ASSERT_EQ(out.height, h);
        ASSERT_EQ(out.data.size(), small.data.size());
        for (std::size_t i = 0; i < small.pixels(); ++i)
          ASSERT_EQ(out.data[i * 4 + 3], small.data[i * 4 + 3]) << key(f);
      }
    }
  }
}

TEST(PaintingEffects, SeedsAndThreads) {
  const Img img = speckled(41, 29, 7);
  for (const GalleryFilter f :
       {GalleryFilter::FilmGrain, GalleryFilter::SmudgeStick, GalleryFilter::Sponge}) {
    GalleryEffect none(f), given(f), zero(f);
    given.seed = corvanthel_algo::artistic::default_seed(f);
    zero.seed = 0;
    const Img a = apply(none, img);
    EXPECT_EQ(apply(given, img), a) << key(f);
    EXPECT_NE(apply(zero, img), a) << key(f);
  }
  // Film Grain halves its seed: 1 starts where 0 does. Smudge Stick does not.
  GalleryEffect one(GalleryFilter::FilmGrain), zero(GalleryFilter::FilmGrain);
  one.seed = 1;
  zero.seed = 0;
  EXPECT_EQ(apply(one, img), apply(zero, img));
  GalleryEffect smudge_one(GalleryFilter::SmudgeStick), smudge_zero(GalleryFilter::SmudgeStick);
  smudge_one.seed = 1;
  smudge_zero.seed = 0;
  EXPECT_NE(apply(smudge_one, img), apply(smudge_zero, img));

  const auto [t1, t8] = corvanthel_algo::test_support::on_one_and_eight([&] {
    std::vector<Img> outs;
    for (const auto& [f, run] : kEffects) outs.push_back(run(GalleryEffect(f), img));
    return outs;
  });
  EXPECT_EQ(t1, t8);
}

TEST(PaintingEffects, EdgeCases) {
  const Img img = speckled(31, 23, 8);
  // Film Grain without grain or intensity: the value set to max(R, G, B), the HSV round trip.
  EXPECT_EQ(
      painting::film_grain(effect(GalleryFilter::FilmGrain, {{"grain", 0}, {"intensity", 0}}), img),
      texture::with_value(img, painting::max_plane(img)));
  // Sponge with smoothness 1 skips the final median, so one more step changes the result.
  EXPECT_NE(painting::sponge(effect(GalleryFilter::Sponge, {{"smoothness", 1}}), img),
            painting::sponge(effect(GalleryFilter::Sponge, {{"smoothness", 3}}), img));
  // A flat picture stays flat in colour under Dry Brush.
  const Img grey = flat(17, 11, {120, 60, 30, 200});
  EXPECT_EQ(painting::dry_brush(GalleryEffect(GalleryFilter::DryBrush), grey), grey);
  // Paint Daubs without sharpness is the disc percentile alone; radius 1 for brush size 1.
  EXPECT_EQ(painting::paint_daubs(
                effect(GalleryFilter::PaintDaubs, {{"sharpness", 0}, {"brushSize", 1}}), img),
            painting::disc_percentile_rgb(img, 1, 0.75 + 0.03));
  // Plastic Wrap at strength 0 leaves opaque pixels and blackens transparent lit ones.
  const Img wrapped =
      painting::plastic_wrap(effect(GalleryFilter::PlasticWrap, {{"highlightStrength", 0}}), img);
  EXPECT_EQ(wrapped, img);
  Img clear = img;
  for (std::size_t i = 0; i < clear.pixels(); ++i) clear.data[i * 4 + 3] = 0;
  const Img dark =
      painting::plastic_wrap(effect(GalleryFilter::PlasticWrap, {{"highlightStrength", 0}}), clear);
  std::size_t black = 0;
  for (std::size_t i = 0; i < clear.pixels(); ++i)
    black += dark.data[i * 4] == 0 && dark.data[i * 4 + 1] == 0 && dark.data[i * 4 + 2] == 0;
  EXPECT_GT(black, clear.pixels() / 2);
  // A flat picture under Plastic Wrap is lit most at its centre.
  const Img lit = painting::plastic_wrap(GalleryEffect(GalleryFilter::PlasticWrap),
                                         flat(41, 41, {40, 40, 40, 255}));
  EXPECT_GT(lit.data[(20 * 41 + 20) * 4], lit.data[(2 * 41 + 2) * 4]);
  // Neon Glow at brightness 0 with a black foreground: every pixel but pure white turns black.
  Img mixed = flat(3, 1, {255, 255, 255, 255});
  mixed.data[4] = 10;
  const Img glow =
      painting::neon_glow(effect(GalleryFilter::NeonGlow, {{"glowBrightness", 0}}), mixed);
  EXPECT_EQ(glow.data, (Plane{255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}));
  // Neon Glow reads the colours it is given: a red foreground paints the dark pixel red.
  GalleryEffect red = effect(GalleryFilter::NeonGlow, {{"glowBrightness", 0}});
  red.foreground = {1, 0, 0, 1};
  EXPECT_EQ(painting::neon_glow(red, mixed).data[4], 81);  // ⌊81 × 255 / 255⌋ of the inverted base
  EXPECT_EQ(painting::neon_glow(red, mixed).data[5], 0);
}

TEST(PaintingEffects, PosterKnifePencilAndTexturedEdgeCases) {
  const Img img = speckled(29, 21, 9);
  // Poster Edges on a flat picture: no edges, the brightness posterised to a multiple of q.
  const struct {
    float posterization;
    std::uint8_t value, want;
  } posters[] = {{0, 100, 128}, {0, 60, 0}, {0, 200, 255}, {6, 101, 102}, {3, 100, 96}};
  for (const auto& c : posters) {
    const Img grey = flat(13, 9, {c.value, c.value, c.value, 255});
    const Img out = painting::poster_edges(
        effect(GalleryFilter::PosterEdges, {{"posterization", c.posterization}}), grey);
    EXPECT_EQ(out, flat(13, 9, {c.want, c.want, c.want, 255}))
        << c.posterization << " " << int(c.value);
  }
  // Palette Knife: a stored detail of 4 or 5 makes no mode pass; the brightness is then the
  // maximum plane over the blurred colour.
  for (const float detail : {4.0f, 5.0f, 9.0f}) {
    const auto e =
        effect(GalleryFilter::PaletteKnife, {{"strokeDetail", detail}, {"strokeSize", 5}});
    Img want = texture::with_value(px8::box_mean_rgb(img, 5, 5), painting::max_plane(img));
    EXPECT_EQ(painting::palette_knife(e, img), want) << detail;
  }
  // Colored Pencil without pressure draws the flat paper, smeared and sharpened: flat paper.
  const auto paper = [&](float brightness) {
    return painting::colored_pencil(
        effect(GalleryFilter::ColoredPencil,
               {{"strokePressure", 0}, {"paperBrightness", brightness}}),
        img);
  };
  EXPECT_EQ(paper(25), flat(29, 21, {127, 127, 127, 255}));
  EXPECT_EQ(paper(0), flat(29, 21, {0, 0, 0, 255}));
  // 50 × 5.1 falls just short of 255 in doubles: the paper's level is 254.
  EXPECT_EQ(paper(50), flat(29, 21, {254, 254, 254, 255}));
  // The paper takes the background colour the effect is given, through the runner too.
  GalleryEffect tinted =
      effect(GalleryFilter::ColoredPencil, {{"strokePressure", 0}, {"paperBrightness", 50}});
  tinted.background = {1, 0.5f, 0, 1};
  EXPECT_EQ(painting::colored_pencil(tinted, img), flat(29, 21, {254, 127, 0, 255}));
  EXPECT_EQ(apply(tinted, img), painting::colored_pencil(tinted, img));

  // The textured effects' relief strengths.
  const std::pair<double, double> reliefs[] = {{0, 0},     {20, 0.5},   {40, 1.0}, {40.5, 1.25},
                                               {41, 1.25}, {45.5, 3.0}, {50, 10}};
  for (const auto& [r, want] : reliefs) EXPECT_EQ(painting::texture_relief(r), want) << r;
  // Rough Pastels without relief lights nothing and returns the picture.
  EXPECT_EQ(painting::rough_pastels(effect(GalleryFilter::RoughPastels, {{"relief", 0}}), img),
            img);
  // Underpainting on a flat picture mixes no texture in: the blurred colour, flat brightness.
  const Img grey = flat(23, 17, {90, 140, 60, 255});
  EXPECT_EQ(painting::underpainting(GalleryEffect(GalleryFilter::Underpainting), grey),
            texture::with_value(px8::box_mean_rgb(px8::box_mean_rgb(grey, 9, 9), 9, 9),
                                painting::max_plane(grey)));
  // The same light text lights both effects from the same side.
  GalleryEffect pastel(GalleryFilter::RoughPastels), under(GalleryFilter::Underpainting);
  ASSERT_TRUE(pastel.set_choice("light", "bottom"));
  ASSERT_TRUE(under.set_choice("light", "bottom"));
  EXPECT_EQ(painting::light_kernel(pastel), painting::light_kernel(under));
}

}  // namespace painting_test
