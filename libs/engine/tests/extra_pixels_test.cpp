// Equalize, Average, Clouds and Difference Clouds through dispatch: the values they compute (by
// hand or from the cloud formula written out here), the selection's coverage, the transparency
// lock, seeds, seamless neighbouring fills, locks and undo.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "fixture.hpp"
#include "corvanthel_doc/document.hpp"

namespace corvanthel_engine {
namespace extra_pixels_test {
namespace {

using namespace testing;
using Rgba = corvanthel_raster::Rgba;

const PixelFormat kRgbaF{ColorMode::Rgb, SampleType::F32, true};
const PixelFormat kMask8{ColorMode::Grayscale, SampleType::U8, false};

const Document& extra_pixels_doc(const Session& s) { return *s.active_doc()->doc; }

Session session_with(Document d) {
  Session s;
  s.add_document(std::move(d), std::nullopt);
  return s;
}

// A w × h document whose only layer "Px" holds float pixels given per position.
template <typename F>
Document float_document(std::uint32_t w, std::uint32_t h, F pixel) {
  Document d("Doc", w, h, ColorMode::Rgb, SampleType::F32);
  Surface s(kRgbaF);
  for (std::int32_t y = 0; y < static_cast<std::int32_t>(h); ++y)
    for (std::int32_t x = 0; x < static_cast<std::int32_t>(w); ++x) {
      const Rgba p = pixel(x, y);
      s.write_pixel(x, y, p);
    }
  d.layers.push_back(Layer("Px", LayerContent::raster(std::move(s))));
  return d;
}

Rgba extra_pixel_at(const Session& s, std::int32_t x, std::int32_t y) {
  return extra_pixels_doc(s).layers[0].content.as_raster()->rgba(x, y);
}

const Surface& pixels(const Session& s) {
  return *extra_pixels_doc(s).layers[0].content.as_raster();
}

// The cloud value of the formula, written out independently: eight octaves of smoothed lattice
// noise at canvas position (x, y).
float cloud(float x, float y, float f0, std::uint32_t seed) {
  float sum = 0, total = 0;
  for (std::uint32_t k = 0; k < 8; ++k) {
    const float f = f0 * static_cast<float>(1u << k), amp = std::pow(0.5f, static_cast<float>(k));
    const std::uint32_t s = seed + 7919u * k;
    const float X = f * x, Y = f * y;
    const std::int32_t i = static_cast<std::int32_t>(std::floor(X)),
                       j = static_cast<std::int32_t>(std::floor(Y));
    auto n = [&](std::int32_t a, std::int32_t b) {
      std::uint32_t h =
          (s * 0xcb1ab31fu) ^ (std::uint32_t(b) * 0xd8163841u) ^ (std::uint32_t(a) * 0x8da6b343u);
      h ^= h >> 13;
      h *= 1540483477u;
      return float((h & 0xffffffu) ^ (h >> 15)) / 16777215.0f;
    };
    const float fx = X - float(i), fy = Y - float(j);
    const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const float top = n(i, j) + (n(i + 1, j) - n(i, j)) * sx;
    const float bottom = n(i, j + 1) + (n(i + 1, j + 1) - n(i, j + 1)) * sx;
    sum += amp * (top + (bottom - top) * sy);
    total += amp;
  }
  return std::clamp((sum / total - 0.5f) * 2.2f + 0.5f, 0.0f, 1.0f);
}

TEST(Equalize, StretchesTheUsedLevels) {
  // Greys 0.2 … 0.6 in five equal columns: the darkest level maps to 0, the brightest to 1 and
  // each other to its share of the pixels below and at it.
  Session s = session_with(float_document(5, 2, [](std::int32_t x, std::int32_t) {
    const float v = 0.2f + 0.1f * static_cast<float>(x);
    return Rgba{v, v, v, 1};
  }));
  run(s, "image.adjustments.equalize", "{}");
  EXPECT_EQ(s.active_doc()->history.current_label(), "Equalize");
  const float expected[] = {0, 0.25f, 0.5f, 0.75f, 1};
  for (std::int32_t x = 0; x < 5; ++x)
    EXPECT_FLOAT_EQ(extra_pixel_at(s, x, 1)[0], expected[x]) << x;

  // One grey everywhere: the identity on 256 levels.
  Session one = session_with(float_document(3, 3, [](std::int32_t, std::int32_t) {
    return Rgba{0.3f, 0.3f, 0.3f, 1};
  }));
  run(one, "image.adjustments.equalize", "{}");
  EXPECT_FLOAT_EQ(extra_pixel_at(one, 1, 1)[0], 77.0f / 255.0f);
}

TEST(Equalize, OnlySelectedVisiblePixelsCount) {
  // Left column 0.2, middle 0.4 (half selected), right 0.6 (unselected).
  Document d = float_document(3, 1, [](std::int32_t x, std::int32_t) {
    const float v = 0.2f + 0.2f * static_cast<float>(x);
    return Rgba{v, v, v, 1};
  });
  Surface sel(kMask8);
  const float full[] = {1.0f}, half[] = {128.0f / 255.0f};
  sel.fill_rect({0, 0, 1, 1}, full);
  sel.fill_rect({1, 0, 2, 1}, half);
  d.selection = sel;
  Session s = session_with(std::move(d));
  run(s, "image.adjustments.equalize", "{}");
  // Levels 51 and 102 counted three times each: 51 → 0, 102 → 1.
  EXPECT_FLOAT_EQ(extra_pixel_at(s, 0, 0)[0], 0.0f);
  EXPECT_NEAR(extra_pixel_at(s, 1, 0)[0], 0.4f + (128.0f / 255.0f) * 0.6f, 1e-6f);
  EXPECT_FLOAT_EQ(extra_pixel_at(s, 2, 0)[0], 0.6f);
}

TEST(Equalize, LargeLayersMatchTheFormula) {
  // 8-bit layers of several tiles with random colours and some transparency, one block of tiles
  // never written (it reads as the default pixel, an opaque grey) and a few pixels past the canvas: every pixel
  // equals the levels' table and the blend by coverage worked out here pixel by pixel, under a
  // soft selection over a region that crosses tile edges and over the whole canvas without one,
  // and the pixels past the canvas stay as they were.
  struct Case {
    const char* name;
    bool alpha;
    bool selection;
  };
  const Case cases[] = {
      {"with alpha, soft selection", true, true},
      {"with alpha, no selection", true, false},
      {"without alpha, no selection", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PixelFormat format{ColorMode::Rgb, SampleType::U8, c.alpha};
    const std::int32_t w = 700, h = 600;
    const Rect never{256, 256, 512, 512};
    Document d("Doc", w, h, ColorMode::Rgb, SampleType::U8);
    const float grey[] = {0.5f, 0.5f, 0.5f, 1.0f};
    Surface layer = Surface::with_default(format, grey);
    std::uint32_t state = 12345;
    const auto next = [&] {
      state = state * 1664525u + 1013904223u;
      return static_cast<float>(state >> 8) / 16777215.0f;
    };
    for (std::int32_t y = 0; y < h; ++y)
      for (std::int32_t x = 0; x < w; ++x) {
        const float a = next() < 0.1f ? 0.0f : 1.0f;
        const Rgba p{0.3f * next(), 0.2f + 0.5f * next(), next(), a};
        if (!never.contains(x, y)) layer.write_pixel(x, y, p);
      }
    const Rgba outside{0.9f, 0.1f, 0.5f, 1.0f};
    layer.write_pixel(w + 5, 3, outside);
    layer.write_pixel(4, h + 7, outside);
    d.layers.push_back(Layer("Px", LayerContent::raster(layer)));
    Rect region{0, 0, w, h};
    Surface sel(kMask8);
    if (c.selection) {
      const Rect area{90, 40, 655, 590};
      for (std::int32_t y = area.y0; y < area.y1; ++y)
        for (std::int32_t x = area.x0; x < area.x1; ++x) {
          const float v[] = {static_cast<float>((x * 7 + y * 3) % 256) / 255.0f};
          sel.write_pixel(x, y, v);
        }
      d.selection = sel;
      region = sel.content_bounds();
    }
    std::vector<float> cover(1, 1.0f);
    const auto coverage = [&](std::int32_t x, std::int32_t y) {
      if (c.selection) sel.read_pixel(x, y, cover);
      return cover[0];
    };
    std::array<double, 256> counts{};
    const auto level = [](float v) {
      return static_cast<std::size_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
    };
    for (std::int32_t y = region.y0; y < region.y1; ++y)
      for (std::int32_t x = region.x0; x < region.x1; ++x) {
        const Rgba p = layer.rgba(x, y);
        if (coverage(x, y) > 0.0f && p[3] > 0.0f)
          for (std::size_t k = 0; k < 3; ++k) counts[level(p[k])] += 1.0;
      }
    double total = 0, low = 0, running = 0;
    for (const double n : counts) total += n;
    for (const double n : counts)
      if (n != 0.0) {
        low = n;
        break;
      }
    std::array<float, 256> table{};
    for (std::size_t j = 0; j < 256; ++j) {
      running += counts[j];
      table[j] = static_cast<float>(std::clamp((running - low) / (total - low), 0.0, 1.0));
    }
    Surface expected = layer;
    for (std::int32_t y = region.y0; y < region.y1; ++y)
      for (std::int32_t x = region.x0; x < region.x1; ++x) {
        const float weight = coverage(x, y);
        if (!(weight > 0.0f)) continue;
        const Rgba old = layer.rgba(x, y);
        Rgba p = old;
        for (std::size_t k = 0; k < 3; ++k)
          p[k] = old[k] + weight * (table[level(old[k])] - old[k]);
        expected.write_pixel(x, y, p);
      }
    Session s = session_with(std::move(d));
    run(s, "image.adjustments.equalize", "{}");
    // The whole tiles, past the canvas too.
    EXPECT_TRUE(pixels(s).to_interleaved({0, 0, 768, 768}) ==
                expected.to_interleaved({0, 0, 768, 768}));
    EXPECT_EQ(pixels(s).rgba(w + 5, 3), layer.rgba(w + 5, 3));
    ASSERT_TRUE(s.undo());
    EXPECT_TRUE(pixels(s) == layer);
  }
}

TEST(Equalize, NothingVisibleKeepsThePixels) {
  // Every pixel of an 8-bit layer transparent, as an absent tile, as a written tile equal to the
  // default and as a tile of transparent colours: nothing is counted, the colours stay, and the
  // tile equal to the default is dropped as any write would drop it, with or without a
  // selection.
  for (const bool selected : {false, true}) {
    SCOPED_TRACE(selected ? "selection" : "no selection");
    const PixelFormat rgba8{ColorMode::Rgb, SampleType::U8, true};
    Document d("Doc", 600, 300, ColorMode::Rgb, SampleType::U8);
    Surface layer(rgba8);
    const Rgba clear{0, 0, 0, 0}, tinted{0.4f, 0.2f, 0.8f, 0};
    layer.write_pixel(10, 10, clear);
    layer.write_pixel(300, 10, tinted);
    d.layers.push_back(Layer("Px", LayerContent::raster(layer)));
    if (selected) {
      Surface sel(kMask8);
      const float full[] = {1.0f};
      sel.fill_rect({0, 0, 600, 300}, full);
      d.selection = sel;
    }
    Session s = session_with(std::move(d));
    run(s, "image.adjustments.equalize", "{}");
    EXPECT_EQ(pixels(s).tiles().size(), 1u);
    EXPECT_TRUE(pixels(s).to_interleaved({0, 0, 600, 300}) ==
                layer.to_interleaved({0, 0, 600, 300}));
  }
}

TEST(Average, AlphaWeightedMean) {
  const auto red_half = [](std::int32_t x, std::int32_t) {
    return x < 2 ? Rgba{1, 0, 0, 1} : Rgba{0, 0, 0, 0};
  };
  Session s = session_with(float_document(4, 2, red_half));
  run(s, "filter.blur.average", "{}");
  for (std::int32_t x = 0; x < 4; ++x)
    EXPECT_EQ(extra_pixel_at(s, x, 0), (Rgba{1, 0, 0, 0.5f})) << x;

  // With the transparency lock the alpha stays.
  Document locked = float_document(4, 2, red_half);
  locked.layers.mut(0).locks.transparency = true;
  Session t = session_with(std::move(locked));
  run(t, "filter.blur.average", "{}");
  EXPECT_EQ(extra_pixel_at(t, 0, 0), (Rgba{1, 0, 0, 1}));
  EXPECT_EQ(extra_pixel_at(t, 3, 0)[3], 0.0f);

  // Nothing visible: nothing changes, the step is still recorded.
  Session clear = session_with(float_document(2, 2, [](std::int32_t, std::int32_t) {
    return Rgba{0.5f, 0, 0, 0};
  }));
  const Document before = extra_pixels_doc(clear);
  run(clear, "filter.blur.average", "{}");
  EXPECT_TRUE(extra_pixels_doc(clear).layers == before.layers);
  EXPECT_EQ(clear.active_doc()->history.current_label(), "Average");
}

TEST(Clouds, FollowTheFormulaAndTheSeed) {
  Session s = session_with(float_document(64, 64, [](std::int32_t, std::int32_t) {
    return Rgba{0, 0, 0, 1};
  }));
  run(s, "tools.setColors", R"({"foreground": "#000000", "background": "#ffffff"})");
  run(s, "filter.render.clouds", R"({"seed": 4294967297})");
  // A 64 × 64 canvas uses the smallest scale, 16.
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{13, 40}, std::pair{63, 63}})
    EXPECT_NEAR(extra_pixel_at(s, x, y)[0], cloud(float(x), float(y), 1.0f / 16, 1), 1e-6f)
        << x << "," << y;
  const Document seeded = extra_pixels_doc(s);
  ASSERT_TRUE(s.undo());
  run(s, "filter.render.clouds", R"({"seed": 1})");
  EXPECT_TRUE(extra_pixels_doc(s).layers == seeded.layers);
  ASSERT_TRUE(s.undo());
  run(s, "filter.render.clouds", R"({"seed": -5})");
  const Document negative = extra_pixels_doc(s);
  ASSERT_TRUE(s.undo());
  run(s, "filter.render.clouds", "{}");
  EXPECT_TRUE(extra_pixels_doc(s).layers == negative.layers);
  EXPECT_FALSE(extra_pixels_doc(s).layers == seeded.layers);
}

TEST(Clouds, NeighbouringFillsJoinAndDifferenceInverts) {
  // Clouds in the left half, then in the right half, equal one fill of the whole canvas.
  const auto black = [](std::int32_t, std::int32_t) { return Rgba{0, 0, 0, 1}; };
  Session whole = session_with(float_document(40, 20, black));
  run(whole, "filter.render.clouds", R"({"seed": 9})");
  Session halves = session_with(float_document(40, 20, black));
  run(halves, "select.rect", R"({"x": 0, "y": 0, "width": 20, "height": 20, "antiAlias": false})");
  run(halves, "filter.render.clouds", R"({"seed": 9})");
  run(halves, "select.rect", R"({"x": 20, "y": 0, "width": 20, "height": 20, "antiAlias": false})");
  run(halves, "filter.render.clouds", R"({"seed": 9})");
  EXPECT_TRUE(pixels(halves) == pixels(whole));

  // Difference Clouds over black is the plain cloud; over white its complement.
  Session diff = session_with(float_document(40, 20, black));
  run(diff, "filter.render.differenceClouds", R"({"seed": 9})");
  EXPECT_TRUE(pixels(diff) == pixels(whole));
  Session white = session_with(float_document(40, 20, [](std::int32_t, std::int32_t) {
    return Rgba{1, 1, 1, 1};
  }));
  run(white, "filter.render.differenceClouds", R"({"seed": 9})");
  EXPECT_NEAR(extra_pixel_at(white, 7, 3)[1], 1.0f - extra_pixel_at(whole, 7, 3)[1], 1e-6f);
}

TEST(PixelCommands, RefusalsAndEmptyRegions) {
  Document d = float_document(4, 4, [](std::int32_t, std::int32_t) {
    return Rgba{0.5f, 0.5f, 0.5f, 1};
  });
  Layer inner = pixel_layer("Inner", {0, 0, 2, 2}, {1, 0, 0, 1});
  Layer group("Locked", LayerContent::group({inner}));
  group.locks.all = true;
  d.layers.push_back(std::move(group));
  Session s = session_with(std::move(d));
  s.active_doc()->select_only(extra_pixels_doc(s).layers[0].id);
  const LayerId inner_id = extra_pixels_doc(s).layers[1].content.as_group()->children[0].id;
  const LayerId group_id = extra_pixels_doc(s).layers[1].id;
  EXPECT_EQ(
      run_error(s, "image.adjustments.equalize", fmt::format(R"({{"layer": {}}})", inner_id.value)),
      R"(Could not complete your request because the layer "Inner" is locked)");
  Document unlocked = extra_pixels_doc(s);
  unlocked.layers.mut(1).locks = {};
  Session t = session_with(std::move(unlocked));
  t.active_doc()->select_only(extra_pixels_doc(t).layers[0].id);
  EXPECT_EQ(run_error(t, "filter.blur.average", fmt::format(R"({{"layer": {}}})", group_id.value)),
            "not a pixel layer");
  EXPECT_EQ(run_error(t, "filter.blur.average", R"({"layer": 999999999})"),
            "no such layer LayerId(999999999)");
  EXPECT_TRUE(t.active_doc()->history.past().empty());

  // A selection wholly outside the canvas: nothing changes and the step is recorded.
  Document outside = float_document(4, 4, [](std::int32_t, std::int32_t) {
    return Rgba{0.5f, 0.5f, 0.5f, 1};
  });
  Surface sel(kMask8);
  const float one[] = {1.0f};
  sel.fill_rect({10, 10, 12, 12}, one);
  outside.selection = sel;
  Session o = session_with(std::move(outside));
  const Document before = extra_pixels_doc(o);
  run(o, "filter.render.clouds", "{}");
  EXPECT_TRUE(extra_pixels_doc(o).layers == before.layers);
  EXPECT_EQ(o.active_doc()->history.current_label(), "Clouds");
  ASSERT_TRUE(o.undo());
  EXPECT_TRUE(extra_pixels_doc(o) == before);
}

}  // namespace
}  // namespace extra_pixels_test
}  // namespace corvanthel_engine
