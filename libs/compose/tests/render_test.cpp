#include "corvanthel_compose/compose.hpp"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <fmt/format.h>

#include "corvanthel_compose/flatten.hpp"
#include "corvanthel_compose/psblend.hpp"
#include "corvanthel_compose/stack.hpp"
#include "fixtures.hpp"
#include "huesat_lanes.hpp"
#include "psblend_lanes.hpp"

namespace corvanthel_compose {
namespace {

using namespace corvanthel_compose::testing;
using corvanthel_color::blend::BlendMode;

Surface noise_surface(const Rect& area, std::uint32_t salt, bool with_alpha, const PixelFormat& format = kRgba8) {
  Surface s(format);
  for (std::int32_t y = area.y0; y < area.y1; ++y)
    for (std::int32_t x = area.x0; x < area.x1; ++x) {
      const float px[4] = {noise(x, y, salt), noise(x, y, salt + 1), noise(x, y, salt + 2),
                           with_alpha ? noise(x, y, salt + 3) : 1.0f};
      s.write_pixel(x, y, px);
    }
  return s;
}

corvanthel_doc::vector::VectorMask ellipse_mask(double cx, double cy, double rx, double ry) {
  using corvanthel_doc::vector::Knot;
  corvanthel_doc::vector::Subpath sp;
  sp.closed = true;
  const double k = 0.5522847498;
  const auto knot = [](double ax, double ay, double ix, double iy, double ox, double oy) {
    return Knot{{ax, ay}, {ix, iy}, {ox, oy}, true};
  };
  sp.knots = {knot(cx + rx, cy, cx + rx, cy - k * ry, cx + rx, cy + k * ry),
              knot(cx, cy + ry, cx + k * rx, cy + ry, cx - k * rx, cy + ry),
              knot(cx - rx, cy, cx - rx, cy + k * ry, cx - rx, cy - k * ry),
              knot(cx, cy - ry, cx - k * rx, cy - ry, cx + k * rx, cy - ry)};
  corvanthel_doc::vector::VectorMask vm;
  vm.path.subpaths.push_back(sp);
  return vm;
}

// A document that exercises most of the stack: masks with feather and density, a vector mask,
// Dissolve, groups of both kinds, clipping, knockout, Blend If, excluded channels, an adjustment
// layer, a solid fill, a text layer's cached pixels and layers reaching past the canvas.
Document rich_document(ColorMode mode = ColorMode::Rgb) {
  const std::int32_t W = 120, H = 90;
  Document doc = document(W, H, mode, SampleType::U8);
  Layer bg = raster("bg", noise_surface({0, 0, W, H}, 1, false));
  bg.locks.transparency = bg.locks.position = true;
  doc.layers.push_back(bg);

  Layer a = raster("multiply", noise_surface({-10, 5, 100, 80}, 10, true));
  a.blend = BlendMode::Multiply;
  a.opacity = 0.8f;
  a.mask = mask_of({0, 0, W, H}, [](std::int32_t x, std::int32_t y) { return (x / 9 + y / 7) % 3 ? 1.0f : 0.2f; });
  a.mask->feather = 3.0f;
  a.mask->density = 0.9f;
  doc.layers.push_back(a);

  Layer b = raster("screen", noise_surface({20, 0, W + 30, 60}, 20, true));
  b.blend = BlendMode::Screen;
  b.vector_mask = ellipse_mask(60.3, 40.7, 45.2, 30.9);
  doc.layers.push_back(b);

  Layer c = raster("dissolve", noise_surface({30, 30, 90, 85}, 30, true));
  c.blend = BlendMode::Dissolve;
  c.opacity = 0.6f;
  doc.layers.push_back(c);

  Layer overlay = raster("overlay", noise_surface({0, 40, W, H}, 40, true));
  overlay.blend = BlendMode::Overlay;
  Layer ko = raster("knockout", {50, 50, 80, 70}, {0.2f, 0.9f, 0.1f, 1});
  ko.knockout = corvanthel_doc::Knockout::Shallow;
  ko.fill_opacity = 0.3f;
  Layer pass = group("pass", {overlay, ko});
  pass.blend = BlendMode::PassThrough;
  doc.layers.push_back(pass);

  Layer soft = raster("soft", noise_surface({10, 10, 70, 70}, 50, true));
  soft.blend = BlendMode::SoftLight;
  Layer clipped = raster("clipped", noise_surface({0, 0, W, H}, 60, true));
  clipped.clipped = true;
  clipped.blend = BlendMode::HardMix;
  Layer deep = raster("deep", {0, 60, 40, 90}, {1, 1, 1, 1});
  deep.knockout = corvanthel_doc::Knockout::Deep;
  deep.fill_opacity = 0.0f;
  deep.opacity = 0.7f;
  Layer iso = group("iso", {soft, clipped, deep});
  iso.opacity = 0.7f;
  iso.blend = BlendMode::Luminosity;
  doc.layers.push_back(iso);

  Layer blendif = raster("blend if", noise_surface({0, 0, W, H}, 70, true));
  corvanthel_doc::BlendPair pair{};
  pair[0].black = {40, 110};
  pair[1].white = {150, 230};
  blendif.blend_if.set(0, pair);
  blendif.excluded_channels = 0b100;
  blendif.blend = BlendMode::ColorDodge;
  doc.layers.push_back(blendif);

  Layer adj("adjust", LayerContent{corvanthel_doc::adjust::Adjustment{corvanthel_doc::adjust::Adjustment::Invert{}}});
  adj.mask = mask_of({0, 0, W / 2, H}, [](std::int32_t x, std::int32_t) { return x / 60.0f; });
  adj.blend = BlendMode::Difference;
  doc.layers.push_back(adj);

  Layer fill("fill", LayerContent{corvanthel_doc::Fill{corvanthel_doc::Fill::Solid{{ColorMode::Rgb, {0.8f, 0.3f, 0.1f, 0}, 0.5f}}}});
  fill.blend = BlendMode::Hue;
  fill.opacity = 0.5f;
  fill.vector_mask = ellipse_mask(30.5, 70.5, 25, 15);
  fill.vector_mask->feather = 2.5f;
  doc.layers.push_back(fill);

  corvanthel_doc::text::TextLayer text;
  text.cache = noise_surface({5, 5, 115, 25}, 80, true);
  doc.layers.push_back(Layer("text", LayerContent{text}));
  return doc;
}

bool same_bytes(const Buffer& a, const Buffer& b) {
  return a.rect == b.rect && a.pixels.size() == b.pixels.size() &&
         std::memcmp(a.pixels.data(), b.pixels.data(), a.pixels.size() * sizeof(Rgba)) == 0;
}

// The render of every tile of side `t`, each rendered on its own, put together.
Buffer assembled(const Document& doc, const Rect& rect, std::int32_t t) {
  Buffer out = Buffer::transparent(rect);
  for (std::int32_t y = rect.y0; y < rect.y1; y += t)
    for (std::int32_t x = rect.x0; x < rect.x1; x += t) {
      const Rect r{x, y, std::min(x + t, rect.x1), std::min(y + t, rect.y1)};
      const Buffer part = render_tiled(doc, r, t);
      for (std::int32_t yy = r.y0; yy < r.y1; ++yy)
        for (std::int32_t xx = r.x0; xx < r.x1; ++xx)
          out.pixels[std::size_t(yy - rect.y0) * out.width() + std::size_t(xx - rect.x0)] = at(part, xx, yy);
    }
  return out;
}

TEST(RenderTest, WholeRenderEqualsItsTilesAtEveryTileSize) {
  const Document doc = rich_document();
  const Rect rect{-3, -2, 121, 91};  // a little past the canvas on every side
  const Buffer whole = render_tiled(doc, rect, 100000);
  ASSERT_EQ(whole.pixels.size(), 124u * 93u);
  for (std::int32_t t : {1, 7, 256, 1000}) {
    EXPECT_TRUE(same_bytes(render_tiled(doc, rect, t), whole)) << "tile " << t;
    EXPECT_TRUE(same_bytes(assembled(doc, rect, t), whole)) << "assembled tiles of " << t;
  }
}

// A Hue/Saturation layer over a buffer of many thousand pixels is adjusted and mixed in one fused
// pass; tiles of 32 × 32 take the adjusted copy and the mix after it. Both give the same bytes, at
// both integer depths (quantised) and in float, at full and partial opacity, with the ranges
// moving some pixels and the master settings the rest, with every kernel the processor runs. A
// hue shift past a whole turn and (in float) hostile samples send some groups of pixels to the
// scalar kernel, whose pixels are mixed one by one.
TEST(RenderTest, HueSaturationLayerGivesTheSameBytesFusedAsInSteps) {
  using corvanthel_doc::adjust::Adjustment;
  struct LevelGuard {
    ~LevelGuard() { adjust::detail::force_hue_saturation_level(2); }
  } guard;
  adjust::detail::force_hue_saturation_level(2);
  const int widest = adjust::detail::hue_saturation_level();
  // Just over the fused pass's least size, with a last group of each width.
  const std::int32_t W = 67, H = 63;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float hostile[] = {nan, inf, -inf, 3e38f, -2.0f};
  Surface wild(PixelFormat{ColorMode::Rgb, SampleType::F32, true});
  for (std::int32_t y = 0; y < H; ++y)
    for (std::int32_t x = 0; x < W; ++x) {
      float px[4] = {noise(x, y, 3), noise(x, y, 4), noise(x, y, 5), noise(x, y, 6)};
      if ((x * 7 + y * 3) % 97 == 0) px[x % 3] = hostile[(x + y) % std::size(hostile)];
      wild.write_pixel(x, y, px);
    }
  for (const float hue : {25.0f, 400.0f})
    for (const SampleType depth : {SampleType::U8, SampleType::U16, SampleType::F32})
      for (const float opacity : {1.0f, 0.65f})
        for (int level = 0; level <= widest; ++level) {
          adjust::detail::force_hue_saturation_level(level);
          Document doc = document(W, H, ColorMode::Rgb, depth);
          doc.layers.push_back(depth == SampleType::F32
                                   ? raster("photo", Surface(wild))
                                   : raster("photo", noise_surface({0, 0, W, H}, 3, true)));
          Adjustment::HueSaturation h;
          h.hue = hue;
          h.saturation = 30;
          h.lightness = -10;
          h.ranges[0] = {15, 20, 10, {315, 345, 15, 45}};
          Layer adj("huesat", LayerContent{Adjustment{h}});
          adj.opacity = opacity;
          doc.layers.push_back(adj);
          const Rect rect{0, 0, W, H};
          const Buffer whole = render_tiled(doc, rect, 100000);
          EXPECT_TRUE(same_bytes(render_tiled(doc, rect, 32), whole))
              << "hue " << hue << " depth " << int(depth) << " opacity " << opacity << " level "
              << level;
        }
}

TEST(RenderTest, ResultDoesNotDependOnTheThreadCount) {
  for (ColorMode mode : {ColorMode::Rgb, ColorMode::Lab, ColorMode::Grayscale}) {
    const Document doc = rich_document(mode);
    const Rect rect{0, 0, 120, 90};
    const Buffer pool = render_tiled(doc, rect, 16);
    Buffer one, two;
    tbb::task_arena(1).execute([&] { one = render_tiled(doc, rect, 16); });
    tbb::task_arena(2).execute([&] { two = render_tiled(doc, rect, 16); });
    EXPECT_TRUE(same_bytes(pool, one));
    EXPECT_TRUE(same_bytes(pool, two));
    // Small tiles make many bands (bands spread over the pool); 60-pixel tiles few (tiles of
    // each band spread over the pool).
    EXPECT_TRUE(same_bytes(render_tiled(doc, rect, 5), pool));
    EXPECT_TRUE(same_bytes(render_tiled(doc, rect, 60), pool));
  }
}

// A random stack over a canvas of several units of work: raster layers of random extent, mode
// and opacity, some masked or clipped, groups of both kinds and adjustment layers.
Document random_stack(std::mt19937& rng, std::int32_t W, std::int32_t H) {
  std::uniform_int_distribution<std::int32_t> xs(-20, W), ys(-20, H), len(10, 400);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::uniform_int_distribution<int> mode(0, int(corvanthel_color::blend::kBlendModeCount) - 1);
  const auto extent = [&] {
    const std::int32_t x = xs(rng), y = ys(rng);
    return Rect{x, y, x + len(rng), y + len(rng)};
  };
  const auto layer = [&](int i) {
    Layer l = raster("layer " + std::to_string(i), noise_surface(extent(), rng(), true));
    l.blend = static_cast<BlendMode>(mode(rng));
    if (l.blend == BlendMode::PassThrough) l.blend = BlendMode::Normal;
    l.opacity = unit(rng) < 0.5f ? 1.0f : unit(rng);
    l.clipped = i > 0 && unit(rng) < 0.2f;
    if (unit(rng) < 0.3f) {
      const std::uint32_t salt = rng();
      l.mask = mask_of(extent(), [salt](std::int32_t x, std::int32_t y) { return noise(x, y, salt); });
    }
    return l;
  };
  const auto adjustment = [&](int i) {
    using corvanthel_doc::adjust::Adjustment;
    Adjustment a{Adjustment::Invert{}};
    switch (i % 3) {
      case 0: {
        Adjustment::Curves c;
        c.master = {{0, 0.1f}, {unit(rng), unit(rng)}, {1, 0.9f}};
        a = Adjustment{c};
        break;
      }
      case 1:
        a = Adjustment{Adjustment::Posterize{2 + std::uint32_t(i % 7)}};
        break;
      default:
        break;
    }
    Layer l("adjust " + std::to_string(i), LayerContent{a});
    l.opacity = unit(rng);
    return l;
  };
  Document doc = document(std::uint32_t(W), std::uint32_t(H), ColorMode::Rgb, SampleType::U8);
  for (int i = 0; i < 14; ++i) {
    const float kind = unit(rng);
    if (kind < 0.15f) {
      doc.layers.push_back(adjustment(i));
    } else if (kind < 0.3f) {
      Layer g = group("group " + std::to_string(i), {layer(0), layer(1), adjustment(i)});
      g.blend = unit(rng) < 0.5f ? BlendMode::PassThrough : static_cast<BlendMode>(mode(rng));
      g.opacity = unit(rng) < 0.5f ? 1.0f : unit(rng);
      doc.layers.push_back(std::move(g));
    } else {
      doc.layers.push_back(layer(i));
    }
  }
  return doc;
}

TEST(RenderTest, RandomStacksRenderTheSameOnOneAndOnEightThreads) {
  std::mt19937 rng(71);
  const std::int32_t W = 530, H = 300;
  for (int round = 0; round < 4; ++round) {
    const Document doc = random_stack(rng, W, H);
    for (std::int32_t tile : {256, 64}) {
      const Rect rect{-5, -3, W + 5, H};
      Buffer one, eight;
      tbb::task_arena(1).execute([&] { one = render_tiled(doc, rect, tile); });
      tbb::task_arena(8).execute([&] { eight = render_tiled(doc, rect, tile); });
      EXPECT_TRUE(same_bytes(one, eight)) << "round " << round << ", tile " << tile;
      // An independent tile: the render of one corner alone.
      const Rect corner{100, 50, 180, 120};
      const Buffer part = render_tiled(doc, corner, tile);
      bool same = true;
      for (std::int32_t y = corner.y0; y < corner.y1; ++y)
        for (std::int32_t x = corner.x0; x < corner.x1; ++x) same = same && at(part, x, y) == at(one, x, y);
      EXPECT_TRUE(same) << "round " << round << ", tile " << tile;
    }
  }
}

TEST(RenderTest, LargeRendersOnEightThreadsEqualOneThread) {
  // Large enough that sizing the output takes longer than a unit: units done before it is ready
  // wait and are placed at the end (up to a bound, past which their threads wait).
  const std::int32_t W = 2048, H = 1536;
  Document doc = document(std::uint32_t(W), std::uint32_t(H), ColorMode::Rgb, SampleType::U8);
  doc.layers.push_back(raster("bottom", noise_surface({0, 0, W, H}, 3, false)));
  Layer top = raster("top", noise_surface({100, 50, W - 100, H - 30}, 4, true));
  top.blend = BlendMode::Screen;
  top.opacity = 0.6f;
  doc.layers.push_back(std::move(top));
  const Rect rect{-10, 0, W, H + 7};
  Buffer one, eight;
  tbb::task_arena(1).execute([&] { one = render_tiled(doc, rect, 256); });
  tbb::task_arena(8).execute([&] { eight = render_tiled(doc, rect, 256); });
  ASSERT_EQ(eight.rect, rect);
  EXPECT_TRUE(same_bytes(one, eight));
  // Smaller units: more of them are done before the output is ready, past the bound.
  tbb::task_arena(8).execute([&] { eight = render_tiled(doc, rect, 64); });
  EXPECT_TRUE(same_bytes(one, eight));
}

TEST(RenderTest, RandomStacksRenderTheSameAtEveryVectorLevelOfTheRowLoop) {
  // The lowest level runs the four-channel row loop alone: the reference for the others.
  psblend::detail::LevelGuard guard;
  std::mt19937 rng(72);
  const std::int32_t W = 300, H = 200;
  for (int round = 0; round < 3; ++round) {
    const Document doc = random_stack(rng, W, H);
    const Rect rect{0, 0, W, H};
    psblend::detail::row_levels().force(corvanthel_base::simd::Level::Base);
    const Buffer want = render_tiled(doc, rect, 64);
    for (auto level : {corvanthel_base::simd::Level::Sse41, corvanthel_base::simd::Level::Avx2}) {
      psblend::detail::row_levels().force(level);
      EXPECT_TRUE(same_bytes(render_tiled(doc, rect, 64), want)) << "round " << round << ", level " << int(level);
    }
  }
}

TEST(RenderTest, BottomRasterIsItsNormalCompositeOverClearedPixels) {
  // The bottom raster of a stack is read straight into the tile and composited there: each
  // pixel must be the one-pixel Normal composite over transparent black, for colours of every
  // kind (-0, NaN, infinities, out of range) under alphas of every kind, at full and partial
  // opacity, with or without a layer above it; stored as float samples and as 8- and 16-bit
  // codes, whose opaque groups are left as they were read. A float alpha outside 0..1 takes the
  // nearest end, NaN 0.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float colours[] = {0.25f, -0.0f, 0.0f, nan, inf, -inf, 2.0f, -0.5f, 1.0f, 0.7f};
  const float alphas[] = {1.0f, 1.0f, 1.0f, 0.5f, 1.5f, 0.0f, -1.0f, nan, 1e-30f};
  const std::int32_t W = 48, H = 10;
  for (const PixelFormat& format :
       {kRgbaF32, kRgba8, PixelFormat{ColorMode::Rgb, SampleType::U16, true}}) {
    Surface s(format);
    std::mt19937 rng(3);
    for (std::int32_t y = 0; y < H; ++y)
      for (std::int32_t x = 0; x < W; ++x) {
        // Whole rows of opaque pixels too, where eight opaque pixels go together.
        const bool opaque_row = y % 3 == 0;
        const float px[4] = {colours[rng() % std::size(colours)],
                             colours[rng() % std::size(colours)],
                             colours[rng() % std::size(colours)],
                             opaque_row ? 1.0f : alphas[rng() % std::size(alphas)]};
        s.write_pixel(x, y, px);
      }
    struct Case {
      float opacity, fill;
      bool above;
    };
    for (const Case c : {Case{1.0f, 1.0f, false}, Case{0.6f, 1.0f, false}, Case{1.0f, 0.5f, false},
                         Case{0.0f, 1.0f, false}, Case{1.0f, 1.0f, true}}) {
      Document doc = document(W, H, ColorMode::Rgb, SampleType::F32);
      Layer bottom = raster("bottom", s);
      bottom.opacity = c.opacity;
      bottom.fill_opacity = c.fill;
      doc.layers.push_back(bottom);
      Buffer want = Buffer::transparent({0, 0, W, H});
      for (std::int32_t y = 0; y < H; ++y)
        for (std::int32_t x = 0; x < W; ++x) {
          float v[4];
          s.read_pixel(x, y, v);
          const float a = v[3] > 0.0f ? std::min(v[3], 1.0f) : 0.0f;
          const Rgba p{v[0], v[1], v[2], a};
          Rgba& w = want.pixels[std::size_t(y * W + x)];
          if (p[3] > 0.0f) w = psblend::composite(BlendMode::Normal, w, p, c.opacity * c.fill);
        }
      if (c.above) {
        const Rgba colour{0.5f, 0.2f, 0.9f, 0.8f};
        Layer top = raster("top", {0, 0, W, H}, colour);
        top.blend = BlendMode::Multiply;
        doc.layers.push_back(top);
        for (Rgba& w : want.pixels) w = psblend::composite(BlendMode::Multiply, w, colour, 1.0f);
      }
      EXPECT_TRUE(same_bytes(render_tiled(doc, {0, 0, W, H}, 16), want))
          << "samples " << int(format.sample) << ", opacity " << c.opacity << ", fill " << c.fill
          << (c.above ? ", a layer above" : "");
    }
  }
}

TEST(RenderTest, FloatAlphaOutsideZeroToOneIsTakenWithinIt) {
  // A float layer (0.2, 0.4, 0.6) whose alpha lies outside 0..1, alone and over opaque red, in
  // 16- and 32-bit documents: the render (what a pixel query reads) and the flattened 8-bit
  // image (what an export writes) both show the alpha clamped, NaN as 0.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float alpha, taken;
  };
  const Case cases[] = {{2.0f, 1.0f},  {1e30f, 1.0f}, {inf, 1.0f},   {nan, 0.0f},
                        {-1.0f, 0.0f}, {-inf, 0.0f},  {0.25f, 0.25f}};
  const auto code = [](float v) {
    return static_cast<std::uint8_t>(
        std::min(255.0f, std::trunc(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f)));
  };
  for (const SampleType depth : {SampleType::U16, SampleType::F32})
    for (const bool over_red : {false, true})
      for (const Case& c : cases) {
        Document doc = document(3, 2, ColorMode::Rgb, depth);
        if (over_red) doc.layers.push_back(raster("red", solid({0, 0, 3, 2}, {1, 0, 0, 1})));
        doc.layers.push_back(raster("float", solid({0, 0, 2, 2}, {0.2f, 0.4f, 0.6f, c.alpha})));
        const float k = c.taken;
        Rgba want{0.0f, 0.0f, 0.0f, 0.0f};
        if (over_red)
          want = {0.2f * k + (1.0f - k), 0.4f * k, 0.6f * k, 1.0f};
        else if (k > 0.0f)
          want = {0.2f, 0.4f, 0.6f, k};
        const Buffer b = render_tiled(doc, {0, 0, 3, 2}, 256);
        const Surface flat = flatten_to_surface(doc, kRgba8, std::nullopt);
        const std::vector<std::uint8_t> bytes = flat.to_interleaved({1, 1, 2, 2});
        const std::string what =
            fmt::format("depth {}, alpha {}{}", int(depth), c.alpha, over_red ? ", over red" : "");
        for (std::size_t ch = 0; ch < 4; ++ch) {
          EXPECT_NEAR(at(b, 1, 1)[ch], want[ch], 1e-6f) << what << ", channel " << ch;
          EXPECT_EQ(bytes[ch], code(want[ch])) << what << ", channel " << ch;
        }
        // Beside the float layer the document shows what lies below it.
        EXPECT_EQ(at(b, 2, 0), over_red ? (Rgba{1, 0, 0, 1}) : (Rgba{0, 0, 0, 0})) << what;
      }
}

TEST(RenderTest, FloatPatternAlphaAndMaskValuesOutsideZeroToOneAreTakenWithinThem) {
  // A 32-bit pattern pixel's alpha (of a pattern fill and of a pattern overlay) and a 32-bit
  // layer mask's value (in its tiles and in its default pixel) outside 0..1, alone and over
  // opaque red, in 16- and 32-bit documents: the render and the flattened 8-bit image both take
  // the value clamped, NaN as 0. The pattern's pixel mixes half and half with an opaque one.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float value, taken;
  };
  const Case cases[] = {{2.0f, 1.0f},  {1e30f, 1.0f}, {inf, 1.0f},   {nan, 0.0f},
                        {-1.0f, 0.0f}, {-inf, 0.0f},  {0.25f, 0.25f}};
  const auto code = [](float v) {
    return static_cast<std::uint8_t>(
        std::min(255.0f, std::trunc(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f)));
  };
  const Rgba red{1, 0, 0, 1};
  // `top` over `below`, straight alpha, Normal.
  const auto over = [](const Rgba& top, const Rgba& below) {
    const float a = top[3] + below[3] * (1.0f - top[3]);
    if (!(a > 0.0f)) return Rgba{0, 0, 0, 0};
    Rgba out{0, 0, 0, a};
    for (std::size_t c = 0; c < 3; ++c)
      out[c] = (top[c] * top[3] + below[c] * below[3] * (1.0f - top[3])) / a;
    return out;
  };
  const FloatValueAt places[] = {FloatValueAt::PatternFill, FloatValueAt::PatternOverlay,
                                 FloatValueAt::MaskTiles, FloatValueAt::MaskDefault};
  for (const FloatValueAt place : places)
    for (const SampleType depth : {SampleType::U16, SampleType::F32})
      for (const bool over_red : {false, true})
        for (const Case& c : cases) {
          const Document doc = float_value_document(place, depth, c.value, over_red);
          const float k = c.taken;
          // The pattern's two pixels mixed half and half, premultiplied.
          const float a = 0.5f * k + 0.5f;
          const Rgba mixed{(0.5f * 0.2f * k + 0.4f) / a, (0.5f * 0.4f * k + 0.4f) / a,
                           (0.5f * 0.6f * k + 0.4f) / a, a};
          const Rgba below = over_red ? red : Rgba{0, 0, 0, 0};
          Rgba want;
          if (place == FloatValueAt::PatternFill)
            want = over(mixed, below);
          else if (place == FloatValueAt::PatternOverlay)
            want = over(mixed, Rgba{1, 1, 1, 1});
          else
            want = over(Rgba{0.2f, 0.4f, 0.6f, k}, below);
          const Buffer b = render_tiled(doc, {0, 0, 3, 2}, 256);
          const Surface flat = flatten_to_surface(doc, kRgba8, std::nullopt);
          const std::vector<std::uint8_t> bytes = flat.to_interleaved({1, 1, 2, 2});
          const std::string what = fmt::format("place {}, depth {}, value {}{}", int(place),
                                               int(depth), c.value, over_red ? ", over red" : "");
          for (std::size_t ch = 0; ch < 4; ++ch) {
            EXPECT_NEAR(at(b, 1, 1)[ch], want[ch], 1e-6f) << what << ", channel " << ch;
            EXPECT_EQ(bytes[ch], code(want[ch])) << what << ", channel " << ch;
          }
        }
}

TEST(RenderTest, RenderDoesNotLeaveThreadStateBehind) {
  const Document lab = rich_document(ColorMode::Lab);
  psblend::set_lab_mix(false);
  (void)render_tiled(lab, {0, 0, 30, 30}, 256);
  EXPECT_FALSE(psblend::lab_mix());
}

TEST(RenderTest, TextLayersBlendWithTheTextGamma) {
  Document doc = document(2, 1);
  doc.layers.push_back(raster("bg", {0, 0, 2, 1}, {1, 1, 1, 1}));
  corvanthel_doc::text::TextLayer text;
  text.cache = solid({0, 0, 1, 1}, {0, 0, 0, 0.5f});
  text.cache->fill_rect({1, 0, 2, 1}, std::array<float, 4>{0, 0, 0, 1});
  doc.layers.push_back(Layer("text", LayerContent{text}));
  const float saved = psblend::text_gamma_setting();
  psblend::set_text_gamma_setting(1.0f);
  const Buffer plain = flatten(doc);
  psblend::set_text_gamma_setting(1.45f);
  const Buffer gamma = flatten(doc);
  psblend::set_text_gamma_setting(saved);
  // The anti-aliased pixel changes; the fully covered one keeps the text colour.
  EXPECT_NEAR(plain.pixels[0][0], 0.5f, 1e-6f);
  EXPECT_GT(gamma.pixels[0][0], plain.pixels[0][0] + 0.05f);
  EXPECT_EQ(gamma.pixels[1], (Rgba{0, 0, 0, 1}));
  EXPECT_EQ(plain.pixels[1], (Rgba{0, 0, 0, 1}));
}

TEST(RenderTest, RenderLayerDrawsOneLayerAlone) {
  Layer l = raster("l", {0, 0, 2, 2}, {0.3f, 0.6f, 0.9f, 0.5f});
  l.blend = BlendMode::Multiply;
  const Buffer b = render_layer(l, {0, 0, 3, 2});
  EXPECT_EQ(b.pixels[0], (Rgba{0.3f, 0.6f, 0.9f, 0.5f}));
  EXPECT_EQ(b.pixels[2], (Rgba{0, 0, 0, 0}));
  l.visible = false;
  for (const Rgba& p : render_layer(l, {0, 0, 3, 2}).pixels) EXPECT_EQ(p, (Rgba{0, 0, 0, 0}));
}

TEST(BufferTest, EightBitConversion) {
  struct Case {
    float v;
    std::uint8_t expected;
  };
  const Case cases[] = {{0.5f, 128}, {1.2f, 255}, {-0.1f, 0}, {NAN, 0}, {0.998f, 254}, {1.0f, 255}, {0.0f, 0}};
  for (const Case& c : cases) {
    Buffer b = Buffer::transparent({0, 0, 1, 1});
    b.pixels[0] = {c.v, c.v, c.v, c.v};
    const auto bytes = b.to_rgba8();
    ASSERT_EQ(bytes.size(), 4u);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(bytes[k], c.expected) << c.v;
  }
  // Missing pixels read as zero bytes.
  Buffer short_buffer{{{1, 1, 1, 1}}, {0, 0, 2, 1}};
  EXPECT_EQ(short_buffer.to_rgba8(), (std::vector<std::uint8_t>{255, 255, 255, 255, 0, 0, 0, 0}));
}

TEST(BufferTest, OverBackground) {
  Buffer b = Buffer::transparent({0, 0, 2, 1});
  b.pixels[1] = {1, 0, 0, 0.25f};
  const Buffer o = b.over_background({0.2f, 0.4f, 0.6f});
  EXPECT_EQ(o.pixels[0], (Rgba{0.2f, 0.4f, 0.6f, 1}));
  EXPECT_NEAR(o.pixels[1][0], 0.25f + 0.75f * 0.2f, 1e-6f);
  EXPECT_NEAR(o.pixels[1][1], 0.75f * 0.4f, 1e-6f);
  EXPECT_EQ(o.pixels[1][3], 1.0f);
}

TEST(RenderTest, BandRows) {
  EXPECT_EQ(band_rows(4096), 2048);
  EXPECT_EQ(band_rows(20000), 512);  // 419 rows rounded up
  EXPECT_EQ(band_rows(8388608), 256);
  EXPECT_EQ(band_rows(9000000), 256);
  EXPECT_EQ(band_rows(100), 83968);
}

TEST(RenderTest, ThumbnailSizes) {
  struct Case {
    std::uint32_t w, h, max_side, tw, th;
  };
  const Case cases[] = {{100, 50, 256, 100, 50}, {400, 100, 200, 200, 50}, {0, 10, 8, 1, 8}, {3, 3, 1, 1, 1}};
  for (const Case& c : cases) {
    Document doc = document(c.w, c.h);
    if (c.w && c.h) doc.layers.push_back(raster("bg", {0, 0, std::int32_t(c.w), std::int32_t(c.h)}, {1, 0, 0, 1}));
    const Buffer b = thumbnail_buffer(doc, c.max_side);
    EXPECT_EQ(b.rect, (Rect{0, 0, std::int32_t(c.tw), std::int32_t(c.th)})) << c.w << "x" << c.h;
  }
}

}  // namespace
}  // namespace corvanthel_compose
