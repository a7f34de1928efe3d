// Palettes, palette building, pixel mapping with its dithers and one-bit conversion, against
// tables written out by hand and small images whose answers are computed here step by step.
#include "corvanthel_algo/quantize.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>

#include "thread_counts.hpp"

namespace quantize_test {
namespace {

using namespace corvanthel_algo::quantize;

Palette solid_palette(std::initializer_list<Rgb8> entries) { return Palette(entries); }

std::vector<Rgba> pixels_of(std::initializer_list<Rgb8> colors, float alpha = 1.0f) {
  std::vector<Rgba> out;
  for (const Rgb8& c : colors)
    out.push_back({static_cast<float>(c[0]) / 255.0f, static_cast<float>(c[1]) / 255.0f,
                   static_cast<float>(c[2]) / 255.0f, alpha});
  return out;
}

TEST(QuantizePalettes, FixedPalettesHoldTheirEntries) {
  const Palette web = web_palette();
  ASSERT_EQ(web.size(), 216u);
  EXPECT_EQ(web.front(), (Rgb8{0, 0, 0}));
  EXPECT_EQ(web[1], (Rgb8{0, 0, 51}));
  EXPECT_EQ(web[6], (Rgb8{0, 51, 0}));
  EXPECT_EQ(web[36], (Rgb8{51, 0, 0}));
  EXPECT_EQ(web.back(), (Rgb8{255, 255, 255}));

  const Palette mac = mac_palette();
  ASSERT_EQ(mac.size(), 256u);
  EXPECT_TRUE(std::equal(web.begin(), web.end(), mac.begin()));
  const std::uint8_t levels[] = {238, 221, 187, 170, 136, 119, 85, 68, 34, 17};
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(mac[216 + i], (Rgb8{levels[i], 0, 0}));
    EXPECT_EQ(mac[226 + i], (Rgb8{0, levels[i], 0}));
    EXPECT_EQ(mac[236 + i], (Rgb8{0, 0, levels[i]}));
    EXPECT_EQ(mac[246 + i], (Rgb8{levels[i], levels[i], levels[i]}));
  }

  const Palette win = windows_palette();
  ASSERT_EQ(win.size(), 256u);
  EXPECT_EQ(win[9], (Rgb8{166, 202, 240}));
  EXPECT_EQ(win[10], (Rgb8{255, 251, 240}));
  EXPECT_EQ(win[19], (Rgb8{255, 255, 255}));
  EXPECT_EQ(win[20], (Rgb8{0, 0, 51}));  // the first web entry not among the static colours
  const std::uint8_t greys[] = {8,   20,  32,  44,  56,  68,  80, 92, 104, 116, 140, 152, 164, 176,
                                188, 200, 212, 224, 236, 248, 4,  16, 28,  40,  52,  64,  76,  88};
  for (std::size_t i = 0; i < std::size(greys); ++i)
    EXPECT_EQ(win[228 + i], (Rgb8{greys[i], greys[i], greys[i]})) << i;
}

// Every entry of the fixed palettes, from their rules written out here.
TEST(QuantizePalettes, EveryFixedEntry) {
  const Palette web = web_palette();
  ASSERT_EQ(web.size(), 216u);
  for (std::size_t i = 0; i < 216; ++i)
    EXPECT_EQ(web[i], (Rgb8{std::uint8_t(51 * (i / 36)), std::uint8_t(51 * ((i / 6) % 6)),
                            std::uint8_t(51 * (i % 6))}))
        << i;
  const Rgb8 statics[20] = {{0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},
                            {0, 0, 128},     {128, 0, 128},   {0, 128, 128},   {192, 192, 192},
                            {192, 220, 192}, {166, 202, 240}, {255, 251, 240}, {160, 160, 164},
                            {128, 128, 128}, {255, 0, 0},     {0, 255, 0},     {255, 255, 0},
                            {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
  Palette want(std::begin(statics), std::end(statics));
  for (const Rgb8& e : web)
    if (std::find(want.begin(), want.end(), e) == want.end()) want.push_back(e);
  EXPECT_EQ(want.size(), 228u);
  for (std::uint8_t g = 8; want.size() < 256; g = std::uint8_t(g + 12))
    if (std::find(want.begin(), want.end(), Rgb8{g, g, g}) == want.end()) want.push_back({g, g, g});
  EXPECT_EQ(windows_palette(), want);
  Palette mac = web;
  for (int ramp = 0; ramp < 4; ++ramp)
    for (int v = 238; v >= 17; v -= 17) {
      if (v % 51 == 0) continue;
      const auto b = std::uint8_t(v);
      mac.push_back(ramp == 0   ? Rgb8{b, 0, 0}
                    : ramp == 1 ? Rgb8{0, b, 0}
                    : ramp == 2 ? Rgb8{0, 0, b}
                                : Rgb8{b, b, b});
    }
  EXPECT_EQ(mac_palette(), mac);
  for (const unsigned n : {8u, 27u, 64u, 125u, 216u}) {
    const unsigned levels = unsigned(std::lround(std::cbrt(double(n))));
    Palette uniform;
    const auto level = [&](unsigned i) {
      return std::uint8_t(
          std::min(255.0, std::round(double(float(i) / float(levels - 1) * 255.0f))));
    };
    for (unsigned r = 0; r < levels; ++r)
      for (unsigned g = 0; g < levels; ++g)
        for (unsigned b = 0; b < levels; ++b) uniform.push_back({level(r), level(g), level(b)});
    EXPECT_EQ(uniform_palette(n), uniform) << n;
  }
  EXPECT_EQ(forced_colors(ForcedColors::Primaries), solid_palette({{0, 0, 0},
                                                                   {255, 255, 255},
                                                                   {255, 0, 0},
                                                                   {0, 255, 0},
                                                                   {0, 0, 255},
                                                                   {0, 255, 255},
                                                                   {255, 0, 255},
                                                                   {255, 255, 0}}));
  EXPECT_EQ(forced_colors(ForcedColors::Web), web);
}

TEST(QuantizePalettes, UniformAndForced) {
  const struct {
    unsigned n;
    std::size_t size;
  } cases[] = {{1, 8}, {8, 8}, {26, 8}, {27, 27}, {254, 216}, {256, 216}};
  for (const auto& c : cases) EXPECT_EQ(uniform_palette(c.n).size(), c.size) << c.n;
  const Palette six = uniform_palette(216);
  EXPECT_EQ(six, web_palette());  // six levels are the web levels, in the same order
  EXPECT_EQ(uniform_palette(27)[1], (Rgb8{0, 0, 128}));  // 0.5 × 255 rounds up

  EXPECT_TRUE(forced_colors(ForcedColors::None).empty());
  EXPECT_EQ(forced_colors(ForcedColors::BlackWhite), solid_palette({{0, 0, 0}, {255, 255, 255}}));
  EXPECT_EQ(forced_colors(ForcedColors::Primaries).size(), 8u);
  EXPECT_EQ(forced_colors(ForcedColors::Primaries)[7], (Rgb8{255, 255, 0}));
  EXPECT_EQ(forced_colors(static_cast<ForcedColors>(9)), web_palette());
}

TEST(QuantizePalettes, KindIds) {
  const struct {
    const char* id;
    std::optional<PaletteKind> kind;
  } cases[] = {{"exact", PaletteKind::Exact},
               {"system", PaletteKind::SystemMac},
               {"systemMac", PaletteKind::SystemMac},
               {"systemMacOs", PaletteKind::SystemMac},
               {"systemWindows", PaletteKind::SystemWindows},
               {"web", PaletteKind::Web},
               {"uniform", PaletteKind::Uniform},
               {"perceptual", PaletteKind::Perceptual},
               {"localPerceptual", PaletteKind::Perceptual},
               {"selective", PaletteKind::Selective},
               {"localSelective", PaletteKind::Selective},
               {"adaptive", PaletteKind::Adaptive},
               {"localAdaptive", PaletteKind::Adaptive},
               {"Exact", std::nullopt},
               {"exact ", std::nullopt},
               {"Selective", std::nullopt},
               {"", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(palette_kind_from_id(c.id), c.kind) << c.id;
}

TEST(QuantizeBuild, PaletteEdgeCases) {
  const auto three = pixels_of({{0, 0, 0}, {10, 200, 30}, {10, 20, 30}, {10, 20, 30}});
  // Perceptual with room for every colour: forced black and white first, then the distinct
  // colours in R, G, B order without the black one.
  auto p = build_palette(three, PaletteKind::Perceptual, 256, ForcedColors::BlackWhite);
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, solid_palette({{0, 0, 0}, {255, 255, 255}, {10, 20, 30}, {10, 200, 30}}));
  // Fixed palettes keep every entry whatever the count.
  p = build_palette(three, PaletteKind::Web, 16, ForcedColors::BlackWhite);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->size(), 216u);
  EXPECT_EQ((*p)[1], (Rgb8{255, 255, 255}));
  EXPECT_EQ((*p)[2], (Rgb8{0, 0, 51}));
  // Uniform: budget 254, six levels, black and white first.
  p = build_palette(three, PaletteKind::Uniform, 256, ForcedColors::BlackWhite);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->size(), 216u);
  // Counts are clamped to 2..256.
  p = build_palette(three, PaletteKind::Adaptive, 1, ForcedColors::None);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->size(), 2u);
  // Nothing opaque enough and nothing forced: one black entry.
  const auto faint = pixels_of({{200, 10, 10}, {10, 200, 10}}, 0.49f);
  p = build_palette(faint, PaletteKind::Adaptive, 16, ForcedColors::None);
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, solid_palette({{0, 0, 0}}));
  // Exact fails past 256 colours.
  std::vector<Rgba> many;
  for (int i = 0; i < 257; ++i)
    many.push_back(
        {static_cast<float>(i % 256) / 255.0f, static_cast<float>(i / 256) / 255.0f, 0, 1});
  const auto e = build_palette(many, PaletteKind::Exact, 256, ForcedColors::None);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().code, corvanthel_algo::AlgoErrorCode::TooManyColours);
  EXPECT_EQ(e.error().message, "the image has 257 colours; Exact needs 256 or fewer");
  many.pop_back();
  p = build_palette(many, PaletteKind::Exact, 2, ForcedColors::None);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->size(), 256u);
}

TEST(QuantizeBuild, SelectiveSnapsNearWebLevels) {
  // Two colours asked for, three distinct ones given: the two whites share a box and the blue
  // keeps its own, which snaps to the web palette only when every channel lies within 10.
  for (const auto& [blue, expected] : {std::pair<Rgb8, Rgb8>{{8, 98, 200}, {0, 102, 204}},
                                       std::pair<Rgb8, Rgb8>{{12, 98, 200}, {12, 98, 200}}}) {
    std::vector<Rgba> px = pixels_of({blue, blue, {250, 250, 250}, {252, 250, 250}});
    auto p = build_palette(px, PaletteKind::Selective, 2, ForcedColors::None);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->size(), 2u);
    EXPECT_TRUE(std::find(p->begin(), p->end(), expected) != p->end())
        << int(expected[0]) << "," << int(expected[1]) << "," << int(expected[2]);
  }
}

TEST(QuantizeBuild, MedianCutAndKmeans) {
  // Equal coordinates on every axis: nothing to split.
  const Sample same[] = {{{1, 2, 3}, 5}, {{1, 2, 3}, 7}};
  EXPECT_EQ(median_cut(same, 4).size(), 1u);
  EXPECT_TRUE(median_cut(same, 0).empty());
  // Four samples on one axis, weights 1, 1, 1, 5: the weighted median puts the heavy sample
  // alone; the means are (1 + 2 + 3) / 3 and 10.
  const Sample line[] = {{{1, 0, 0}, 1}, {{2, 0, 0}, 1}, {{3, 0, 0}, 1}, {{10, 0, 0}, 5}};
  auto boxes = median_cut(line, 2);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], (Coords{2, 0, 0}));
  EXPECT_EQ(boxes[1], (Coords{10, 0, 0}));
  // k-means moves a poorly placed centroid onto its samples' weighted mean; an idle one stays.
  std::vector<Coords> c = {{0, 0, 0}, {9, 0, 0}, {100, 100, 100}};
  kmeans(line, c, 1);
  EXPECT_EQ(c[0], (Coords{2, 0, 0}));
  EXPECT_EQ(c[1], (Coords{10, 0, 0}));
  EXPECT_EQ(c[2], (Coords{100, 100, 100}));
}

// The IEEE total order of floats as a signed key.
std::int32_t order_key(float v) {
  const auto bits = std::bit_cast<std::int32_t>(v);
  return bits < 0 ? bits ^ 0x7fffffff : bits;
}

// Median cut as it is defined: the best-scoring box (ties to the earlier one) is split at the
// weighted median of its widest axis after a stable sort by that axis; the last box takes its
// place and the halves go to the end.
std::vector<Coords> plain_median_cut(std::vector<Sample> samples, unsigned k) {
  std::vector<std::vector<Sample>> boxes{samples};
  const auto stats = [](const std::vector<Sample>& b) {
    Coords lo = b[0].coords, hi = b[0].coords;
    float weight = 0;
    for (const Sample& p : b) {
      for (std::size_t a = 0; a < 3; ++a)
        lo[a] = std::min(lo[a], p.coords[a]), hi[a] = std::max(hi[a], p.coords[a]);
      weight += static_cast<float>(p.count);
    }
    std::size_t axis = 0;
    for (std::size_t a = 1; a < 3; ++a)
      if (hi[a] - lo[a] > hi[axis] - lo[axis]) axis = a;
    return std::pair((hi[axis] - lo[axis]) * std::sqrt(weight), axis);
  };
  while (boxes.size() < k) {
    std::optional<std::size_t> best;
    float best_score = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      if (boxes[i].size() < 2) continue;
      const float score = stats(boxes[i]).first;
      if (!best || score > best_score) best = i, best_score = score;
    }
    if (!best || !(best_score > 0.0f)) break;
    std::vector<Sample> chosen = boxes[*best];
    const std::size_t axis = stats(chosen).second;
    boxes[*best] = boxes.back();
    boxes.pop_back();
    std::stable_sort(chosen.begin(), chosen.end(), [axis](const Sample& a, const Sample& b) {
      return order_key(a.coords[axis]) < order_key(b.coords[axis]);
    });
    std::uint64_t total = 0, running = 0;
    for (const Sample& p : chosen) total += p.count;
    std::size_t split = chosen.size();
    for (std::size_t i = 0; i < chosen.size(); ++i) {
      running += chosen[i].count;
      if (2 * running >= total) {
        split = i + 1;
        break;
      }
    }
    split = std::clamp<std::size_t>(split, 1, chosen.size() - 1);
    boxes.emplace_back(chosen.begin(), chosen.begin() + static_cast<std::ptrdiff_t>(split));
    boxes.emplace_back(chosen.begin() + static_cast<std::ptrdiff_t>(split), chosen.end());
  }
  std::vector<Coords> out;
  for (const auto& b : boxes) {
    std::array<double, 3> sum{};
    double weight = 0;
    for (const Sample& p : b) {
      for (std::size_t a = 0; a < 3; ++a) sum[a] += static_cast<double>(p.count) * p.coords[a];
      weight += p.count;
    }
    out.push_back({static_cast<float>(sum[0] / weight), static_cast<float>(sum[1] / weight),
                   static_cast<float>(sum[2] / weight)});
  }
  return out;
}

// Weighted k-means as it is defined: every sample to its nearest centroid (first on ties), then
// every centroid that received samples to their weighted mean.
void plain_kmeans(const std::vector<Sample>& samples, std::vector<Coords>& centroids,
                  unsigned iterations) {
  for (unsigned it = 0; it < iterations; ++it) {
    std::vector<std::array<double, 4>> sums(centroids.size());
    for (const Sample& p : samples) {
      float best = std::numeric_limits<float>::max();
      std::size_t at = 0;
      for (std::size_t j = 0; j < centroids.size(); ++j) {
        const float d0 = p.coords[0] - centroids[j][0], d1 = p.coords[1] - centroids[j][1],
                    d2 = p.coords[2] - centroids[j][2];
        const float d = d0 * d0 + d1 * d1 + d2 * d2;
        if (d < best) best = d, at = j;
      }
      for (std::size_t a = 0; a < 3; ++a) sums[at][a] += static_cast<double>(p.count) * p.coords[a];
      sums[at][3] += p.count;
    }
    for (std::size_t j = 0; j < centroids.size(); ++j)
      if (sums[j][3] > 0)
        centroids[j] = {static_cast<float>(sums[j][0] / sums[j][3]),
                        static_cast<float>(sums[j][1] / sums[j][3]),
                        static_cast<float>(sums[j][2] / sums[j][3])};
  }
}

TEST(QuantizeBuild, MedianCutAndKmeansEqualTheirPlainForms) {
  // Byte-valued coordinates (many ties on every axis), Lab-like ones with negative values and
  // both zeros, and a set with a heavy sample; tens of thousands of samples, so that long boxes
  // are sorted by their digits and split ahead of their turn and k-means uses its grid; and
  // byte-valued ones past a quarter of a million samples, whose first boxes are sorted in chunks
  // on the pool.
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> byte(0, 255), count(1, 4000);
  std::uniform_real_distribution<float> lab(-120.0f, 120.0f);
  std::vector<std::vector<Sample>> sets(4);
  for (int i = 0; i < 70000; ++i)
    sets[0].push_back({{static_cast<float>(byte(rng) / 8 * 8), static_cast<float>(byte(rng)),
                        static_cast<float>(byte(rng) / 32)},
                       static_cast<std::uint32_t>(count(rng))});
  for (int i = 0; i < 70000; ++i) {
    Sample p{{lab(rng) + 120.0f, lab(rng), lab(rng)}, static_cast<std::uint32_t>(count(rng))};
    if (i % 50 == 0) p.coords[1] = i % 100 == 0 ? 0.0f : -0.0f;
    sets[1].push_back(p);
  }
  sets[2] = sets[0];
  sets[2].resize(900);
  sets[2][17].count = 100000000;
  for (int i = 0; i < 300000; ++i)
    sets[3].push_back({{static_cast<float>(byte(rng)), static_cast<float>(byte(rng) / 4),
                        static_cast<float>(byte(rng))},
                       static_cast<std::uint32_t>(count(rng))});
  for (const auto& set : sets)
    for (const unsigned k : {37u, 254u}) {
      auto centroids = median_cut(set, k);
      const auto expected = plain_median_cut(set, k);
      ASSERT_EQ(centroids.size(), expected.size()) << k;
      for (std::size_t j = 0; j < expected.size(); ++j)
        for (std::size_t a = 0; a < 3; ++a)
          ASSERT_EQ(std::bit_cast<std::uint32_t>(centroids[j][a]),
                    std::bit_cast<std::uint32_t>(expected[j][a]))
              << k << " " << j;
      auto plain = centroids;
      plain_kmeans(set, plain, 3);
      const auto [one, eight] = corvanthel_algo::test_support::on_one_and_eight([&] {
        auto c = centroids;
        kmeans(set, c, 3);
        return c;
      });
      EXPECT_EQ(one, plain) << k;
      EXPECT_EQ(eight, plain) << k;
    }
}

TEST(QuantizeBuild, LargeImagesCountEveryColour) {
  // Over a million pixels (the counting table's path): 200 colours with uneven counts, a
  // transparent share that is not counted, on one thread and on eight; Exact lists the colours
  // in R, G, B order.
  std::mt19937 rng(9);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<Rgb8> colors;
  while (colors.size() < 200) {
    const Rgb8 c{static_cast<std::uint8_t>(byte(rng)), static_cast<std::uint8_t>(byte(rng)),
                 static_cast<std::uint8_t>(byte(rng))};
    if (std::find(colors.begin(), colors.end(), c) == colors.end()) colors.push_back(c);
  }
  std::vector<Rgba> px(1100 * 1000);
  for (std::size_t i = 0; i < px.size(); ++i) {
    const Rgb8& c = colors[(i * i + i / 7) % colors.size()];
    px[i] = {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, i % 13 == 0 ? 0.2f : 1.0f};
  }
  px[5] = {0.5f, 0.5f, 0.5f, 0.4f};  // a colour only transparent pixels have
  auto sorted = colors;
  std::sort(sorted.begin(), sorted.end());
  Palette expected = {{0, 0, 0}, {255, 255, 255}};
  for (const Rgb8& c : sorted)
    if (std::find(expected.begin(), expected.end(), c) == expected.end()) expected.push_back(c);
  const auto [one, eight] = corvanthel_algo::test_support::on_one_and_eight(
      [&] { return build_palette(px, PaletteKind::Exact, 256, ForcedColors::BlackWhite); });
  ASSERT_TRUE(one && eight);
  EXPECT_EQ(*one, expected);
  EXPECT_EQ(*eight, expected);
}

TEST(QuantizeMap, TransparencyTiesAndAmounts) {
  const Palette bw = solid_palette({{0, 0, 0}, {255, 255, 255}, {200, 0, 0}});
  // With a transparent index (2): alpha 0.4 takes it and is cleared; alpha 0.6 maps and turns
  // opaque. Without one: alpha 0 is left alone at index 0, alpha 0.3 keeps its alpha.
  std::vector<Rgba> px = {{0.9f, 0.9f, 0.9f, 0.4f}, {0.9f, 0.9f, 0.9f, 0.6f}};
  auto idx = quantize(px, 2, bw, DitherKind::None, std::uint8_t{2}, 1.0f);
  EXPECT_EQ(idx, (std::vector<std::uint8_t>{2, 1}));
  EXPECT_EQ(px[0], (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(px[1], (Rgba{1, 1, 1, 1}));
  px = {{0.9f, 0.1f, 0.1f, 0.0f}, {0.9f, 0.1f, 0.1f, 0.3f}};
  idx = quantize(px, 2, bw, DitherKind::None, std::nullopt, 1.0f);
  EXPECT_EQ(idx, (std::vector<std::uint8_t>{0, 2}));
  EXPECT_EQ(px[0], (Rgba{0.9f, 0.1f, 0.1f, 0.0f}));
  EXPECT_EQ(px[1], (Rgba{200.0f / 255.0f, 0, 0, 0.3f}));
  // Mid grey lies as far from black as from white: the lower index wins.
  px = {{0.5f, 0.5f, 0.5f, 1}};
  EXPECT_EQ(quantize(px, 1, solid_palette({{255, 255, 255}, {0, 0, 0}}), DitherKind::None,
                     std::nullopt, 0.0f)[0],
            0);
  px = {{0.5f, 0.5f, 0.5f, 1}};
  EXPECT_EQ(quantize(px, 1, solid_palette({{0, 0, 0}, {255, 255, 255}}), DitherKind::None,
                     std::nullopt, 0.0f)[0],
            0);
  // Amount 0 with any dither is plain nearest mapping; amounts outside 0..1 are clamped.
  std::vector<Rgba> ramp;
  for (int i = 0; i < 64; ++i) ramp.push_back({i / 63.0f, i / 63.0f, i / 63.0f, 1});
  std::vector<Rgba> plain = ramp;
  const auto nearest = quantize(plain, 8, bw, DitherKind::None, std::nullopt, 1.0f);
  for (DitherKind d : {DitherKind::Diffusion, DitherKind::Pattern, DitherKind::Noise}) {
    std::vector<Rgba> copy = ramp;
    EXPECT_EQ(quantize(copy, 8, bw, d, std::nullopt, 0.0f), nearest) << int(d);
    std::vector<Rgba> neg = ramp;
    EXPECT_EQ(quantize(neg, 8, bw, d, std::nullopt, -3.0f), nearest) << int(d);
    std::vector<Rgba> two = ramp, one = ramp;
    EXPECT_EQ(quantize(two, 8, bw, d, std::nullopt, 2.0f),
              quantize(one, 8, bw, d, std::nullopt, 1.0f))
        << int(d);
  }
}

TEST(QuantizeMap, DiffusionCarriesTheErrorRightAndDown) {
  // Black and white, amount 1, a 2 × 2 grey of 0.5: (0, 0) ties to black, leaving +0.5; the right
  // neighbour gets 7/16 of it (0.71875: white), and so on, computed here by hand.
  const Palette bw = solid_palette({{0, 0, 0}, {255, 255, 255}});
  std::vector<Rgba> px(4, Rgba{0.5f, 0.5f, 0.5f, 1});
  const auto idx = quantize(px, 2, bw, DitherKind::Diffusion, std::nullopt, 1.0f);
  // Row 1: (0, 1) receives 5/16 × 0.5 from above and 3/16 × −0.28125 from (1, 0): 0.6035… →
  // white; (1, 1) receives 1/16 × 0.5, 5/16 × −0.28125 and 7/16 × (0.6035… − 1): 0.2699 → black.
  EXPECT_EQ(idx, (std::vector<std::uint8_t>{0, 1, 1, 0}));
  // Half the amount carries half the error: (1, 0) sees 0.609375 and still turns white.
  std::vector<Rgba> half(2, Rgba{0.5f, 0.5f, 0.5f, 1});
  EXPECT_EQ(quantize(half, 2, bw, DitherKind::Diffusion, std::nullopt, 0.5f),
            (std::vector<std::uint8_t>{0, 1}));
}

// Floyd–Steinberg diffusion the plain way, one row after another with a current and a next error
// row, as the mapping is defined.
std::vector<std::uint8_t> plain_diffusion(std::vector<Rgba>& px, std::size_t width,
                                          const Palette& palette,
                                          std::optional<std::uint8_t> transparent, float amount) {
  const float a = std::clamp(amount, 0.0f, 1.0f);
  std::vector<std::uint8_t> idx(px.size(), 0);
  std::vector<Coords> current(width + 2), next(width + 2);
  for (std::size_t y = 0; y * width < px.size(); ++y) {
    current = next;
    std::fill(next.begin(), next.end(), Coords{});
    for (std::size_t x = 0; x < width && y * width + x < px.size(); ++x) {
      Rgba& p = px[y * width + x];
      if (transparent && p[3] < 0.5f) {
        idx[y * width + x] = *transparent;
        p = {0, 0, 0, 0};
        continue;
      }
      if (!transparent && p[3] <= 0.0f) continue;
      Coords value{};
      float best = std::numeric_limits<float>::max();
      std::size_t at = 0;
      for (std::size_t c = 0; c < 3; ++c)
        value[c] = std::clamp(p[c] + current[x + 1][c], 0.0f, 1.0f);
      for (std::size_t e = 0; e < palette.size(); ++e) {
        const float d0 = value[0] * 255.0f - palette[e][0], d1 = value[1] * 255.0f - palette[e][1],
                    d2 = value[2] * 255.0f - palette[e][2];
        const float d = d0 * d0 + d1 * d1 + d2 * d2;
        if (d < best) best = d, at = e;
      }
      idx[y * width + x] = static_cast<std::uint8_t>(at);
      for (std::size_t c = 0; c < 3; ++c) {
        const float err = a * (value[c] - palette[at][c] / 255.0f);
        current[x + 2][c] += (err * 7.0f) * (1.0f / 16.0f);
        next[x][c] += (err * 3.0f) * (1.0f / 16.0f);
        next[x + 1][c] += (err * 5.0f) * (1.0f / 16.0f);
        next[x + 2][c] += (err * 1.0f) * (1.0f / 16.0f);
      }
      p = {palette[at][0] / 255.0f, palette[at][1] / 255.0f, palette[at][2] / 255.0f,
           transparent ? 1.0f : p[3]};
    }
  }
  return idx;
}

TEST(QuantizeMap, DiffusionEqualsThePlainRowByRowOrder) {
  // Random images (some pixels transparent, some half) of several widths, a last row cut short,
  // with and without a transparent index: indices and pixels equal those of the plain order, on
  // one thread and on eight.
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_real_distribution<float> unit(-0.05f, 1.05f);
  Palette palette;
  for (int i = 0; i < 40; ++i)
    palette.push_back({static_cast<std::uint8_t>(byte(rng)), static_cast<std::uint8_t>(byte(rng)),
                       static_cast<std::uint8_t>(byte(rng))});
  const struct {
    std::size_t width, count;
    std::optional<std::uint8_t> transparent;
    float amount;
  } cases[] = {{1, 300, std::nullopt, 1.0f},
               {2, 301, 39, 0.75f},
               {3, 3000, std::nullopt, 0.5f},
               {63, 4000, 39, 1.0f},
               {64, 64 * 70, std::nullopt, 0.9f},
               {65, 65 * 80 - 7, 39, 0.75f},
               {1000, 1000 * 90 + 1, std::nullopt, 1.0f}};
  for (const auto& c : cases) {
    std::vector<Rgba> source(c.count);
    for (Rgba& p : source) {
      p = {unit(rng), unit(rng), unit(rng), 1.0f};
      const int kind = byte(rng);
      if (kind < 8)
        p[3] = 0.0f;
      else if (kind < 16)
        p[3] = 0.3f;
    }
    std::vector<Rgba> expected_px = source;
    const auto expected = plain_diffusion(expected_px, c.width, palette, c.transparent, c.amount);
    const auto [one, eight] = corvanthel_algo::test_support::on_one_and_eight([&] {
      std::vector<Rgba> px = source;
      auto idx = quantize(px, c.width, palette, DitherKind::Diffusion, c.transparent, c.amount);
      return std::pair(idx, px);
    });
    for (const auto* got : {&one, &eight}) {
      EXPECT_EQ(got->first, expected) << c.width << " " << c.count;
      EXPECT_EQ(got->second, expected_px) << c.width << " " << c.count;
    }
  }
}

TEST(QuantizeMap, NanColoursKeepTheFirstIndex) {
  // No distance to a NaN colour is smaller than the starting one, so the pixel keeps index 0 and
  // takes entry 0's colour, with the lookup grid (a large image) and without it.
  Palette palette = {{255, 255, 255}};
  for (int i = 0; i < 40; ++i)
    palette.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(2 * i), 7});
  for (const std::size_t n : {std::size_t{4}, std::size_t{128 * 128}}) {
    std::vector<Rgba> px(n, Rgba{0.01f, 0.02f, 0.03f, 1});
    px[1] = {std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f, 1};
    const auto idx = quantize(px, 2, palette, DitherKind::None, std::nullopt, 0.0f);
    EXPECT_EQ(idx[1], 0) << n;
    EXPECT_EQ(px[1], (Rgba{1, 1, 1, 1})) << n;
    EXPECT_NE(idx[0], 0) << n;
  }
}

TEST(QuantizeMap, PatternAndNoiseOffsets) {
  // Two entries: the spread is half the amount. A grey just above the midpoint crosses back to
  // black where the pattern's offset is below −0.5/255 and stays white elsewhere.
  const Palette bw = solid_palette({{0, 0, 0}, {255, 255, 255}});
  const float g = 0.51f;
  std::vector<Rgba> px(64, Rgba{g, g, g, 1});
  const auto idx = quantize(px, 8, bw, DitherKind::Pattern, std::nullopt, 1.0f);
  std::size_t white = 0;
  for (auto i : idx) white += i;
  // White when 0.51 + 0.5 × ((m + 0.5) / 64 − 0.5) > 0.5, i.e. m + 0.5 > 30.72: m ≥ 31, 33 of 64.
  EXPECT_EQ(white, 33u);
  // Noise is a pure function of the position: two runs agree.
  std::vector<Rgba> a(256, Rgba{g, g, g, 1}), b = a;
  EXPECT_EQ(quantize(a, 16, bw, DitherKind::Noise, std::nullopt, 1.0f),
            quantize(b, 16, bw, DitherKind::Noise, std::nullopt, 1.0f));
}

TEST(QuantizeMap, LargeImagesFindTheSameEntriesAsAFullSearch) {
  // Enough pixels to use the lookup grid; every index is checked against a search of the whole
  // palette, ties going to the lower index.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> byte(0, 255);
  Palette palette;
  for (int i = 0; i < 256; ++i)
    palette.push_back({static_cast<std::uint8_t>(byte(rng)), static_cast<std::uint8_t>(byte(rng)),
                       static_cast<std::uint8_t>(byte(rng))});
  palette[17] = palette[3];  // a duplicate entry: always the lower index
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<Rgba> px(128 * 128);
  for (Rgba& p : px) p = {unit(rng), unit(rng), unit(rng), 1};
  px[0] = {palette[3][0] / 255.0f, palette[3][1] / 255.0f, palette[3][2] / 255.0f, 1};
  const std::vector<Rgba> source = px;
  const auto idx = quantize(px, 128, palette, DitherKind::None, std::nullopt, 0.0f);
  for (std::size_t i = 0; i < source.size(); ++i) {
    float best = std::numeric_limits<float>::max();
    std::size_t at = 0;
    for (std::size_t e = 0; e < palette.size(); ++e) {
      float d = 0;
      for (std::size_t c = 0; c < 3; ++c) {
        const float v = std::clamp(source[i][c], 0.0f, 1.0f) * 255.0f - palette[e][c];
        d += v * v;
      }
      if (d < best) best = d, at = e;
    }
    ASSERT_EQ(idx[i], at) << i;
  }
  EXPECT_EQ(idx[0], 3);
}

TEST(QuantizeBitmap, Methods) {
  std::vector<float> t = {0.5f, 0.49f, 1.0f, 0.0f};
  to_bitmap(t, 4, {BitmapMethod::Threshold});
  EXPECT_EQ(t, (std::vector<float>{1, 0, 1, 0}));

  std::vector<float> half(64, 0.5f);
  to_bitmap(half, 8, {BitmapMethod::Pattern});
  EXPECT_EQ(std::count(half.begin(), half.end(), 1.0f), 32);

  // Diffusion on a 2 × 2 grey of 0.5: (0, 0) is white (≥ 0.5), leaving −0.5; (1, 0) gets
  // −0.21875 → black, leaving +0.28125; (0, 1) gets −0.15625 + 0.052734… → black; (1, 1) gets
  // −0.03125 + 0.087890… + 7/16 × 0.396… = 0.7301 → white.
  std::vector<float> d(4, 0.5f);
  to_bitmap(d, 2, {BitmapMethod::Diffusion});
  EXPECT_EQ(d, (std::vector<float>{1, 0, 0, 1}));
  // A partial last row is left as it is.
  std::vector<float> partial = {0.7f, 0.7f, 0.3f};
  to_bitmap(partial, 2, {BitmapMethod::Diffusion});
  EXPECT_EQ(partial[2], 0.3f);
}

TEST(QuantizeBitmap, HalftoneScreens) {
  const std::size_t w = 24;
  for (auto shape : {HalftoneShape::Round, HalftoneShape::Ellipse, HalftoneShape::Line,
                     HalftoneShape::Square, HalftoneShape::Diamond, HalftoneShape::Cross}) {
    // Black stays black everywhere.
    std::vector<float> black(w * w, 0.0f);
    to_bitmap(black, w, {BitmapMethod::Halftone, shape, 6.0f, 45.0f});
    EXPECT_EQ(std::count(black.begin(), black.end(), 1.0f), 0) << int(shape);
    // A cell size below 2 acts as 2.
    std::vector<float> a(w * w), b;
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<float>(i % 97) / 96.0f;
    b = a;
    to_bitmap(a, w, {BitmapMethod::Halftone, shape, 0.5f, 30.0f});
    to_bitmap(b, w, {BitmapMethod::Halftone, shape, 2.0f, 30.0f});
    EXPECT_EQ(a, b) << int(shape);
  }
  // Round dots at 0°, cell 4: the dot's value at a pixel is 1 − 0.5 (u² + w²) at its centre in
  // the cell; a grey of 1 whitens every pixel whose value is not above every table value.
  std::vector<float> white(16 * 16, 1.0f);
  to_bitmap(white, 16, {BitmapMethod::Halftone, HalftoneShape::Round, 4.0f, 0.0f});
  EXPECT_EQ(std::count(white.begin(), white.end(), 1.0f), 16 * 16);
  // Square dots at 0°, cell 8: a pixel's spot is max(|u|, |w|) with u, w among ±1/8, ±3/8, ±5/8,
  // ±7/8, and its rank counts the table's 1024 points of larger spot: 1024 − (2n)² with n the
  // odd 32nds not above the spot (1008, 880, 624, 240). Grey 0.5 whitens only rank 240: the
  // ring of 28 pixels of every 64 where |u| or |w| is 7/8.
  std::vector<float> mid(64 * 64, 0.5f);
  to_bitmap(mid, 64, {BitmapMethod::Halftone, HalftoneShape::Square, 8.0f, 0.0f});
  EXPECT_EQ(std::count(mid.begin(), mid.end(), 1.0f), 64 * 28);
}

}  // namespace
}  // namespace quantize_test
