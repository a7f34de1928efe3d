// The layer-mask commands Apply, From Transparency, Hide Selection and Mask All Objects, and the
// Matting commands, each through the dispatch.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <random>
#include <vector>

#include "corvanthel_algo/selection.hpp"
#include "corvanthel_engine/commands.hpp"
#include "layer/layer_menu_cmds.hpp"
#include "layer_cmd_fixture.hpp"

namespace corvanthel_engine {
namespace layer_menu_cmds_test {
namespace {

using namespace testing;
using corvanthel_doc::LayerMask;
using corvanthel_raster::Rgba;
namespace lm = layer_menu_cmds;

// With float samples, values such as 0.5 are stored exactly, which lets the tests below compare
// pixels with EXPECT_EQ. The final `true` gives the format an alpha channel.
const PixelFormat kRgbaF32{ColorMode::Rgb, SampleType::F32, true};

// The reference points into the current document. An edit puts a new document in its place, so the
// tests call this again after running a command.
const Layer& top(const Session& s) { return current(s).layers.back(); }
// Works on pixel layers alone, since the raster pointer is dereferenced unchecked. Places without
// pixels read as alpha 0.
Rgba rgba_at(const Layer& l, std::int32_t x, std::int32_t y) {
  return l.content.as_raster()->rgba(x, y);
}

// A layer of 32-bit float pixels: `rgba` over `r`.
Layer float_layer(std::string name, const Rect& r, std::vector<float> rgba) {
  Surface s(kRgbaF32);
  // An empty rectangle skips the fill and leaves a surface without tiles, which the From
  // Transparency test checks for. `rgba` may then be empty too.
  if (!r.is_empty()) s.fill_rect(r, rgba);
  return Layer(std::move(name), LayerContent::raster(std::move(s)));
}

// Takes the layer by value and returns it, so it can wrap a temporary inside a list of layers.
Layer with_mask(Layer l, LayerMask mask) {
  l.mask = std::move(mask);
  return l;
}

// ---- Apply ----

TEST(ApplyMaskTest, MultipliesAlphaByCoverageAndDropsTheMask) {
  LayerMask half = LayerMask::hide_all();  // stored 0 everywhere
  // At density 0.5 a stored 0 still lets half through, so the layer's alpha goes from 1 to 0.5.
  half.density = 0.5f;
  Session s = holding(16, 16, {with_mask(float_layer("L", {2, 2, 6, 6}, {1, 0, 0, 1}), half)});
  run_undoable(s, "layer.layerMask.apply");
  EXPECT_FALSE(top(s).mask.has_value());
  EXPECT_EQ(rgba_at(top(s), 3, 3), (Rgba{1, 0, 0, 0.5f}));
  EXPECT_EQ(rgba_at(top(s), 10, 10)[3], 0.0f);
  EXPECT_EQ(label(s), "Apply Layer Mask");

  LayerMask off = LayerMask::hide_all();
  // A disabled mask has no effect on the picture, so Apply drops it and leaves alpha at 1 even
  // though the stored coverage is 0.
  off.enabled = false;
  Session disabled =
      holding(16, 16, {with_mask(float_layer("L", {2, 2, 6, 6}, {1, 0, 0, 1}), off)});
  run(disabled, "layer.layerMask.apply");
  EXPECT_FALSE(top(disabled).mask.has_value());
  EXPECT_EQ(rgba_at(top(disabled), 3, 3), (Rgba{1, 0, 0, 1}));
}

TEST(ApplyMaskTest, RefusesALockedLayerAndKeepsTheMask) {
  Layer locked = with_mask(float_layer("L", {2, 2, 6, 6}, {1, 0, 0, 1}), LayerMask::hide_all());
  // The pixel lock is enough to refuse, because applying a mask rewrites alpha. The refusal must
  // come before the mask is dropped.
  locked.locks.pixels = true;
  Session s = holding(16, 16, {std::move(locked)});
  EXPECT_EQ(run_error(s, "layer.layerMask.apply"),
            R"(Could not complete your request because the layer "L" is locked)");
  EXPECT_TRUE(top(s).mask.has_value());
  // The lock was refused by the command itself. Without a mask, the dispatch already reports the
  // command as unavailable.
  Session plain = holding(16, 16, {float_layer("L", {2, 2, 6, 6}, {1, 0, 0, 1})});
  EXPECT_EQ(
      run_error(plain, "layer.layerMask.apply"),
      "command `layer.layerMask.apply` is not available right now: the layer has no layer mask");
}

// ---- From Transparency ----

TEST(FromTransparencyTest, MovesAlphaInsideTheCanvasIntoTheMask) {
  // Half-transparent pixels from x = −4 to 4: the inside half becomes opaque behind a mask of 0.5.
  Session s = holding(16, 16, {float_layer("L", {-4, 0, 4, 4}, {0, 0, 1, 0.5f})});
  run_undoable(s, "layer.layerMask.fromTransparency");
  const Layer& l = top(s);
  ASSERT_TRUE(l.mask.has_value());
  // The tolerance is one 8-bit step, which leaves room for the mask to round 0.5.
  EXPECT_NEAR(value_at(l.mask->surface, 1, 1), 0.5f, 1.0 / 255);
  EXPECT_EQ(value_at(l.mask->surface, 10, 10), 0.0f);
  // Pixels left of the canvas do not contribute to the mask. They keep their alpha of 0.5 in the
  // layer, as the check at −2, 1 further down shows.
  EXPECT_EQ(value_at(l.mask->surface, -2, 1), 0.0f);
  EXPECT_EQ(rgba_at(l, 1, 1), (Rgba{0, 0, 1, 1}));
  EXPECT_EQ(rgba_at(l, -2, 1), (Rgba{0, 0, 1, 0.5f}));
  EXPECT_EQ(label(s), "From Transparency");

  Session empty = holding(16, 16, {float_layer("L", {}, {})});
  run(empty, "layer.layerMask.fromTransparency");
  // A layer without pixels gets a mask that hides everything, and the command must not create
  // tiles in the empty surface.
  EXPECT_EQ(top(empty).mask, LayerMask::hide_all());
  EXPECT_TRUE(top(empty).content.as_raster()->tiles().empty());
}

// ---- Hide Selection ----

TEST(HideSelectionTest, HidesTheSelectionAndDropsIt) {
  Session s = holding(16, 16, {pixel_layer("L", {0, 0, 16, 16}, {1, 0, 0, 1})});
  // Selects the left half of the canvas, so x = 3 ends up hidden and x = 12 stays shown.
  run(s, "select.rect", R"({"x":0,"y":0,"width":8,"height":16})");
  run_undoable(s, "layer.layerMask.hideSelection");
  const auto& mask = top(s).mask;
  ASSERT_TRUE(mask.has_value());
  EXPECT_EQ(value_at(mask->surface, 3, 3), 0.0f);
  EXPECT_EQ(value_at(mask->surface, 12, 3), 1.0f);
  // Beyond the 16-pixel canvas the mask still shows the layer: a place outside the selection is
  // not hidden, wherever it lies.
  EXPECT_EQ(value_at(mask->surface, 40, 3), 1.0f);
  EXPECT_FALSE(current(s).selection.has_value());
  EXPECT_EQ(top(s).name, "L");
  EXPECT_EQ(label(s), "Add Layer Mask");
}

TEST(HideSelectionTest, BackgroundBecomesLayer0AndAnyKindTakesTheMask) {
  Session s;
  s.add_document(small_document(), std::nullopt);
  // The id is copied out before the commands run, so it stays valid when they replace the
  // document.
  const LayerId bg = current(s).layers.front().id;
  run(s, "select.all");
  // Names the Background explicitly, since it is not the active layer of this document.
  run(s, "layer.layerMask.hideSelection", fmt::format(R"({{"layer":{}}})", bg.value));
  const Layer& l = current(s).layers.front();
  EXPECT_EQ(l.name, "Layer 0");
  // A Background cannot carry a mask, so it turns into an ordinary layer and loses its
  // transparency and position locks.
  EXPECT_FALSE(l.locks.transparency || l.locks.position);
  EXPECT_TRUE(l.mask.has_value());

  Session group = holding(16, 16, {Layer("G", LayerContent::group({}))});
  run(group, "select.all");
  run(group, "layer.layerMask.hideSelection");
  EXPECT_TRUE(top(group).mask.has_value());
  // The first run used up the selection, so running the command again finds none.
  EXPECT_EQ(run_error(group, "layer.layerMask.hideSelection"),
            "command `layer.layerMask.hideSelection` is not available right now: no selection");
}

// ---- Mask All Objects ----

TEST(MaskAllObjectsTest, TooSmallACanvasFindsNothing) {
  // A canvas 3 pixels wide is refused even though it is filled with opaque pixels.
  Session s = holding(3, 40, {pixel_layer("L", {0, 0, 3, 40}, {1, 0, 0, 1})});
  const auto before = s.active_doc()->doc;
  EXPECT_EQ(run_error(s, "layer.maskAllObjects"), "no objects were found");
  EXPECT_EQ(s.active_doc()->doc, before);
}

TEST(MaskAllObjectsTest, MasksWhatTheSegmentationFinds) {
  // A dark square on a white ground, first as one pixel layer, then behind a group.
  std::vector<float> white = {1, 1, 1, 1};
  Layer ground = pixel_layer("ground", {0, 0, 64, 64}, white);
  ground.content.as_raster()->fill_rect({20, 20, 44, 44}, std::vector<float>{0.1f, 0.1f, 0.1f, 1});
  // In the second round an empty group lies on top and is active. The object must still be found
  // in the picture beneath, and the mask then goes to the group.
  for (bool grouped : {false, true}) {
    std::vector<Layer> layers = {ground};
    if (grouped) layers.push_back(Layer("G", LayerContent::group({})));
    Session s = holding(64, 64, layers);
    const json::Value result = run_undoable(s, "layer.maskAllObjects");
    const json::Value* bounds = result.find("bounds");
    // Stops before the array is read if the result has no bounds.
    ASSERT_TRUE(bounds && bounds->is_array()) << grouped;
    const auto& b = bounds->as_array();
    // The command answers x, y, width and height, while `Rect` takes the far corner, so the size
    // is added to the origin.
    const Rect r{static_cast<std::int32_t>(commands::number_of(b[0])),
                 static_cast<std::int32_t>(commands::number_of(b[1])),
                 static_cast<std::int32_t>(commands::number_of(b[0]) + commands::number_of(b[2])),
                 static_cast<std::int32_t>(commands::number_of(b[1]) + commands::number_of(b[3]))};
    const auto& mask = top(s).mask;
    ASSERT_TRUE(mask.has_value());
    // Containment rather than equality: the reported box may be larger than the area the mask
    // covers.
    EXPECT_TRUE(r.contains(mask->surface.content_bounds())) << grouped;
    // 32, 32 is the centre of the dark square, which runs from 20 to 44. The point 2, 2 lies on
    // the white ground.
    EXPECT_GT(value_at(mask->surface, 32, 32), 0.5f) << grouped;
    EXPECT_EQ(value_at(mask->surface, 2, 2), 0.0f) << grouped;
    EXPECT_EQ(label(s), "Mask All Objects");
  }
}

// ---- Matting ----

TEST(RemoveMatteTest, PerPixel) {
  // For black the colour is divided by alpha: 0.25 / 0.5 = 0.5. For white the matte's share comes
  // off first: (0.75 − 0.5) / 0.5 = 0.5. The third case gives 0.8 / 0.5 = 1.6 and is cut to 1.
  // Alpha 1 has no matte in it and alpha 0 nothing to divide by, so both stay as they are.
  const struct {
    Rgba in;
    bool white;
    Rgba out;
  } cases[] = {
      {{0.25f, 0.25f, 0.25f, 0.5f}, false, {0.5f, 0.5f, 0.5f, 0.5f}},
      {{0.75f, 0.75f, 0.75f, 0.5f}, true, {0.5f, 0.5f, 0.5f, 0.5f}},
      {{0.8f, 0.1f, 0.1f, 0.5f}, false, {1.0f, 0.2f, 0.2f, 0.5f}},
      {{0.25f, 0.25f, 0.25f, 1.0f}, false, {0.25f, 0.25f, 0.25f, 1.0f}},
      {{0.25f, 0.25f, 0.25f, 0.0f}, true, {0.25f, 0.25f, 0.25f, 0.0f}},
  };
  for (const auto& c : cases) EXPECT_EQ(lm::remove_matte(c.in, c.white), c.out);
}

TEST(RemoveMatteTest, ThroughTheDispatchOnTheActiveLayerOnly) {
  Session s = holding(8, 8,
                      {float_layer("other", {0, 0, 2, 2}, {0.25f, 0.25f, 0.25f, 0.5f}),
                       float_layer("L", {0, 0, 2, 2}, {0.25f, 0.25f, 0.25f, 0.5f})});
  // The parameter names the bottom layer, yet the active one must change and the bottom one must
  // keep its pixels.
  const std::string other = fmt::format(R"({{"layer":{}}})", current(s).layers.front().id.value);
  run_undoable(s, "layer.matting.removeBlackMatte", other);
  EXPECT_EQ(rgba_at(top(s), 1, 1), (Rgba{0.5f, 0.5f, 0.5f, 0.5f}));
  EXPECT_EQ(rgba_at(current(s).layers.front(), 1, 1), (Rgba{0.25f, 0.25f, 0.25f, 0.5f}));
  EXPECT_EQ(label(s), "Remove Black Matte");
  run(s, "layer.matting.removeWhiteMatte");
  // This runs on the result of the first removal: (0.5 − 0.5) / 0.5 = 0.
  EXPECT_EQ(rgba_at(top(s), 1, 1), (Rgba{0, 0, 0, 0.5f}));
  EXPECT_EQ(label(s), "Remove White Matte");
}

// Columns alternate red and black over the whole canvas and one pixel beyond it, except that the
// ring just outside the canvas is transparent: Defringe with an effective width E recolours row
// 210 up to column E − 1 (at distance E from the ring) and leaves column E.
TEST(DefringeTest, WidthIsClampedAndRounded) {
  // A width is rounded (2.5 gives 3) and held between 1 and 200. One that is not a number counts
  // as 1.
  const struct {
    std::string_view width;
    std::int32_t effective;
  } cases[] = {{"0", 1}, {"2.5", 3}, {"1000", 200}, {R"("wide")", 1}, {"7", 7}};
  // More than twice the largest width: at 200 the fringe takes columns 0 to 199 and 220 to 419, so
  // known columns remain in the middle. Row 210 is far enough from the top and bottom for the
  // sides alone to matter.
  constexpr std::int32_t kSide = 420;
  Layer stripes = pixel_layer("L", {}, {});
  for (std::int32_t x = 0; x < kSide; ++x)
    stripes.content.as_raster()->fill_rect({x, 0, x + 1, kSide},
                                           std::vector<float>{float(x % 2), 0, 0, 1});
  for (const auto& c : cases) {
    Session s = holding(kSide, kSide, {stripes});
    run(s, "layer.matting.defringe", fmt::format(R"({{"width":{}}})", c.width));
    const std::int32_t e = c.effective;
    // The known neighbours of column e − 1 all lie in column e, which has the other colour, so
    // recolouring must flip the value.
    EXPECT_NE(rgba_at(top(s), e - 1, 210)[0], float((e - 1) % 2)) << c.width;
    EXPECT_EQ(rgba_at(top(s), e, 210)[0], float(e % 2)) << c.width;
    EXPECT_EQ(label(s), "Defringe");
  }
}

// Defringe as its rounds define it, every fringe pixel looked at in every round: in a round each
// fringe pixel with a known neighbour takes the mean colour of its known neighbours (those known
// when the round began), and they all become known at its end.
void defringe_by_rounds(std::vector<Rgba>& pixels, std::size_t w, std::size_t h,
                        std::int32_t width) {
  const std::size_t n = w * h;
  std::vector<std::uint8_t> transparent(n);
  // Alpha up to 0.01 counts as transparent, not just exact zero.
  for (std::size_t i = 0; i < n; ++i) transparent[i] = pixels[i][3] <= 0.01f ? 1 : 0;
  // Without a transparent pixel there is nothing to measure a distance from, and the colours stay
  // as they are.
  if (std::find(transparent.begin(), transparent.end(), 1) == transparent.end()) return;
  const std::vector<float> distance = corvanthel_algo::selection::edt(transparent, w, h);
  std::vector<std::uint8_t> known(n);
  // A pixel at exactly `width` from transparency belongs to the fringe; the known ones lie
  // strictly farther away.
  for (std::size_t i = 0; i < n; ++i) known[i] = !transparent[i] && distance[i] > float(width);
  for (bool changed = true; changed;) {
    // Both copies are taken at the start of the round. Reading the live arrays instead would let
    // pixels changed earlier in the same round leak in, and the result would depend on the scan
    // order.
    const std::vector<std::uint8_t> before = known;
    const std::vector<Rgba> colours = pixels;
    changed = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (transparent[i] || before[i]) continue;
      float sum[3] = {0, 0, 0};
      int count = 0;
      // Walks the 3 × 3 neighbourhood cut at the edges. The indices are unsigned, so row 0 and
      // column 0 are tested before subtracting, which would otherwise wrap round.
      for (std::size_t y = i / w == 0 ? 0 : i / w - 1; y <= std::min(i / w + 1, h - 1); ++y)
        for (std::size_t x = i % w == 0 ? 0 : i % w - 1; x <= std::min(i % w + 1, w - 1); ++x)
          if (y * w + x != i && before[y * w + x]) {
            for (int c = 0; c < 3; ++c) sum[c] += colours[y * w + x][c];
            ++count;
          }
      // A fringe pixel without known neighbours waits for a later round. If the known area never
      // reaches it, it keeps its own colour, and the loop ends with the first round that changes
      // nothing.
      if (count == 0) continue;
      // Colour alone is replaced; alpha keeps its value.
      for (int c = 0; c < 3; ++c) pixels[i][c] = sum[c] / float(count);
      known[i] = 1;
      changed = true;
    }
  }
}

// Random colours with few and many transparent pixels scattered among them, strips one pixel
// wide, and widths that reach across the whole block: the same bits as the rounds give.
TEST(DefringeTest, SameAsTheRoundByRoundDefinition) {
  // The fixed seed draws the same blocks on each run, so a failure can be repeated.
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> value(0.0f, 1.0f);
  const struct {
    std::size_t w, h;
    float holes;  // the share of transparent pixels
  } layouts[] = {{1, 1, 0.5f},    {9, 1, 0.3f},   {1, 7, 0.3f},
                 {23, 17, 0.02f}, {40, 31, 0.1f}, {31, 40, 0.4f}};
  for (const auto& l : layouts)
    for (const std::int32_t width : {1, 2, 5, 40}) {
      std::vector<Rgba> pixels(l.w * l.h);
      // Alpha is either exactly 0 or at least 0.2, well clear of the 0.01 limit. The braces
      // evaluate left to right, so the order of the random draws is fixed.
      for (Rgba& px : pixels)
        px = {value(rng), value(rng), value(rng),
              value(rng) < l.holes ? 0.0f : 0.2f + 0.8f * value(rng)};
      std::vector<Rgba> want = pixels;
      defringe_by_rounds(want, l.w, l.h, width);
      lm::defringe(pixels, l.w, l.h, width);
      // The floats are compared exactly, so `lm::defringe` has to match the sums of the reference
      // down to their rounding.
      EXPECT_EQ(pixels, want) << l.w << " x " << l.h << ", width " << width;
    }
}

TEST(DefringeTest, KnownNeighboursOnlyAndNothingWithoutTransparency) {
  // A 3 × 3 block: the ring of eight is within 1 of the transparent surround, the centre is not
  // (distance 2) and gives every ring pixel its colour.
  std::vector<Rgba> block(5 * 5, Rgba{0, 0, 0, 0});
  for (std::size_t y = 1; y < 4; ++y)
    for (std::size_t x = 1; x < 4; ++x) block[y * 5 + x] = {1, 0, 0, 1};
  // The blue centre is the one known pixel, so blue on the ring can have come from nowhere else.
  block[2 * 5 + 2] = {0, 0, 1, 1};
  lm::defringe(block, 5, 5, 1);
  for (std::size_t y = 1; y < 4; ++y)
    for (std::size_t x = 1; x < 4; ++x)
      EXPECT_EQ(block[y * 5 + x], (Rgba{0, 0, 1, 1})) << x << "," << y;
  EXPECT_EQ(block[0], (Rgba{0, 0, 0, 0}));

  // A one-pixel line has no known pixel: it keeps its colours.
  std::vector<Rgba> line = {{0, 0, 0, 0}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 0, 0}};
  const auto line_before = line;
  lm::defringe(line, 4, 1, 1);
  EXPECT_EQ(line, line_before);

  // Opaque past the canvas on every side: no transparent pixel, nothing changes.
  Session s = holding(8, 8, {pixel_layer("L", {-1, -1, 9, 9}, {1, 0, 0, 1})});
  // Puts an edited copy in as the document directly, with no command involved. The blue square
  // gives the layer two colours, so a recolouring would be noticed.
  s.active_doc()->doc = std::make_shared<const Document>([&] {
    Document d = current(s);
    d.layers.mut_back().content.as_raster()->fill_rect({3, 3, 5, 5},
                                                       std::vector<float>{0, 0, 1, 1});
    return d;
  }());
  // A copy, because the command may replace the document that the reference from `top` points
  // into.
  const Surface before = *top(s).content.as_raster();
  run(s, "layer.matting.defringe", R"({"width":3})");
  EXPECT_EQ(*top(s).content.as_raster(), before);
}

TEST(ColorDecontaminateTest, AmountZeroAndLayersWithoutAlphaChangeNothing) {
  Layer soft = float_layer("L", {0, 0, 12, 12}, {1, 0, 0, 1});
  // Columns 0 to 3 stay opaque red and columns 4 to 11 become half-transparent blue, which makes x
  // = 4 the first soft column.
  soft.content.as_raster()->fill_rect({4, 0, 12, 12}, std::vector<float>{0, 0, 1, 0.5f});
  Session s = holding(12, 12, {soft});
  const Surface before = *top(s).content.as_raster();
  // A negative amount acts like 0. The pixels stay identical, yet the command still succeeds and
  // records its step.
  run_undoable(s, "layer.matting.colorDecontaminate", R"({"amount":-5,"radius":0})");
  EXPECT_EQ(*top(s).content.as_raster(), before);
  EXPECT_EQ(label(s), "Color Decontaminate");

  // The last argument leaves out the alpha channel, so the fill below passes three values per
  // pixel. Without alpha there is no soft edge to correct.
  Surface opaque(PixelFormat{ColorMode::Rgb, SampleType::U8, false});
  opaque.fill_rect({0, 0, 4, 4}, std::vector<float>{1, 0, 0});
  Session no_alpha = holding(12, 12, {Layer("L", LayerContent::raster(opaque))});
  run(no_alpha, "layer.matting.colorDecontaminate");
  EXPECT_EQ(*top(no_alpha).content.as_raster(), opaque);
  EXPECT_EQ(label(no_alpha), "Color Decontaminate");

  // With the full amount the half-covered blue edge is pulled towards the covered red.
  run(s, "layer.matting.colorDecontaminate", R"({"amount":100,"radius":4})");
  // The pixel at 4, 6 had no red before, so any red in it was drawn from the opaque side.
  EXPECT_GT(rgba_at(top(s), 4, 6)[0], 0.0f);
}

TEST(MattingTest, Refusals) {
  Layer locked = pixel_layer("L", {0, 0, 2, 2}, {1, 0, 0, 0.5f});
  // Here the lock on everything is set; the Apply test above refuses on the pixel lock alone.
  locked.locks.all = true;
  Session s = holding(8, 8, {std::move(locked)});
  for (std::string_view id : {"layer.matting.defringe", "layer.matting.removeBlackMatte",
                              "layer.matting.removeWhiteMatte", "layer.matting.colorDecontaminate"})
    EXPECT_EQ(run_error(s, id),
              R"(Could not complete your request because the layer "L" is locked)")
        << id;
  // Four refusals later the history is still empty: a refused command must not record a step.
  EXPECT_TRUE(s.active_doc()->history.past().empty());
  Session group = holding(8, 8, {Layer("G", LayerContent::group({}))});
  EXPECT_EQ(run_error(group, "layer.matting.defringe"),
            "command `layer.matting.defringe` is not available right now: active layer is a Group "
            "layer, not a "
            "pixel layer");
}

}  // namespace
}  // namespace layer_menu_cmds_test
}  // namespace corvanthel_engine
