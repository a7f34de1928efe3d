// Brush tip masks against the mask formula evaluated here in double precision, the stroke
// sample, the signatures and the preview cache of a context.
#include "corvanthel_ui/brush_preview.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "corvanthel_uikit/context.hpp"
#include "widget_fixture.hpp"

namespace brush_preview_test {
namespace {

using namespace corvanthel_ui::brush_preview;
using corvanthel_paint::brush::BrushPreset;
using corvanthel_paint::brush::Round;
namespace uik = corvanthel_uikit;

// A tile with a bright top-left corner and a soft gradient elsewhere, so flips and rotations
// show.
GrayTile corner_tile(std::uint32_t w, std::uint32_t h) {
  // The corner test uses integer division, so a 9 by 5 tile gets a bright patch 3 wide and 1 high,
  // and a 3 by 3 tile a single bright sample. The ramp elsewhere stays below 40000, so the patch
  // stands out from it.
  std::vector<std::uint16_t> samples;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      samples.push_back(x < w / 3 && y < h / 3 ? 65535 : std::uint16_t((x * 40000u) / w));
  return GrayTile{w, h, std::move(samples)};
}

// The mask, pixel by pixel, as the formula reads: four sub-samples, the rotated and squashed
// frame, the round profile or the reduced tile read bilinearly.
std::vector<double> expected_mask(const GrayTile* tile, double hardness, double angle,
                                  double roundness, bool fx, bool fy, long size) {
  // Sizes outside 2 to 512 are clamped, so a request of 0 gives a 2 by 2 mask and 2000 gives 512
  // by 512.
  const long n = std::clamp(size, 2L, 512L);
  // The tip radius hr stops one pixel short of the mask's edge. At n = 2 it is 0, which the
  // sampled and round branches below both have to survive.
  const double g = n / 2.0, hr = g - 1.0, a = angle * std::numbers::pi / 180.0;
  // The lower bound on roundness keeps the division by r finite; the table's case with roundness 0
  // relies on it.
  const double s = std::sin(a), c = std::cos(a), r = std::clamp(roundness, 0.01, 1.0);
  // A single empty cell is the fallback: a tile that fails the check below still takes the sampled
  // branch, but reads zero everywhere.
  long wd = 1, hd = 1;
  std::vector<double> cells{0.0};
  if (tile && tile->width && tile->height && tile->samples.size() == tile->width * tile->height) {
    const long w = tile->width, h = tile->height;
    // The tile is reduced until its longer side has at most 2n cells, and is never enlarged. A 9
    // by 5 tile at n = 2 has step 9 / 4 = 2.25, giving 4 by 3 cells; at n = 34 the step is held at
    // 1 and the tile keeps its full resolution.
    const double step = std::max(double(std::max(w, h)) / double(2 * n), 1.0);
    wd = std::max(long(std::ceil(w / step)), 1L);
    hd = std::max(long(std::ceil(h / step)), 1L);
    std::vector<double> sum(wd * hd, 0.0), cnt(wd * hd, 0.0);
    for (long y = 0; y < h; ++y)
      for (long x = 0; x < w; ++x) {
        // Each sample falls into exactly one cell, with no splitting across borders: at step 2.25,
        // x = 0 to 2 go to cell 0 and x = 3 and 4 to cell 1. The min keeps rounding from indexing
        // past the last cell.
        const long cx = std::min(long(std::floor(x / step)), wd - 1);
        const long cy = std::min(long(std::floor(y / step)), hd - 1);
        sum[cy * wd + cx] += tile->samples[y * w + x] / 65535.0;
        cnt[cy * wd + cx] += 1.0;
      }
    cells.assign(wd * hd, 0.0);
    for (long i = 0; i < wd * hd; ++i) cells[i] = cnt[i] > 0 ? sum[i] / cnt[i] : 0.0;
  }
  // Reads outside the grid count as zero, so bilinear sampling fades the tile out at its border
  // instead of repeating edge cells.
  const auto cell = [&](long x, long y) {
    return x < 0 || y < 0 || x >= wd || y >= hd ? 0.0 : cells[y * wd + x];
  };
  std::vector<double> out;
  for (long m = 0; m < n; ++m)
    for (long k = 0; k < n; ++k) {
      double total = 0.0;
      for (const auto& [ox, oy] : {std::pair{0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}, {0.75, 0.75}}) {
        // Offsets are taken from the mask's centre with py pointing up, while the rows m run
        // downwards.
        const double px = k + ox - g, py = g - (m + oy);
        // The pixel is turned back by the angle into the tip's own frame. Dividing v by r
        // stretches the distance along that axis, which squashes the tip.
        double u = px * c + py * s, v = (py * c - px * s) / r;
        // Flips come after the rotation, so they mirror the tip along its own axes, not those of
        // the mask.
        if (fx) u = -u;
        if (fy) v = -v;
        if (tile) {
          // e is cells per pixel, chosen so the longer side spans 2 * hr pixels. For 9 cells at n
          // = 34, hr is 16 and e is 9 / 32.
          const double e = std::max(wd, hd) / (2.0 * hr);
          // The half-cell shift puts cell centres on whole coordinates. The sign of v is reversed
          // because tile rows run downwards.
          const double sx = wd / 2.0 + e * u - 0.5, sy = hd / 2.0 - e * v - 0.5;
          // Within these bounds at least one of the four neighbours is a real cell. At n = 2, e is
          // infinite, so the comparisons fail and the mask stays empty.
          if (sx > -1 && sy > -1 && sx < wd && sy < hd) {
            const long x0 = long(std::floor(sx)), y0 = long(std::floor(sy));
            const double tx = sx - x0, ty = sy - y0;
            total += (cell(x0, y0) * (1 - tx) + cell(x0 + 1, y0) * tx) * (1 - ty) +
                     (cell(x0, y0 + 1) * (1 - tx) + cell(x0 + 1, y0 + 1) * tx) * ty;
          }
          // A sampled tip skips the round profile, so hardness has no effect on it.
          continue;
        }
        // The tip is solid up to radius h, then falls off over the band b. The outer limit big
        // lies half a pixel beyond the radius to leave room for the antialiased rim.
        const double h = std::clamp(hardness, 0.0, 1.0) * hr, b = hr - h, big = hr + 0.5;
        const double d = std::hypot(u, v);
        if (d >= big) continue;
        // This alone gives a hard tip its one-pixel rim: full at hr - 0.5, zero at hr + 0.5.
        double val = std::clamp(big - d, 0.0, 1.0);
        // At hardness 1 the band is empty, and the check avoids dividing by zero. Otherwise a
        // smoothstep fades the value, down to one half midway through the band.
        if (b >= 0.001 && d > h) {
          const double t = std::clamp((d - h) / b, 0.0, 1.0);
          val *= 1 - t * t * (3 - 2 * t);
        }
        total += val;
      }
      out.push_back(std::clamp(total / 4.0, 0.0, 1.0));
    }
  return out;
}

TEST(BrushPreview, TipMasksFollowTheFormulaAtEverySizeRoundAndSampled) {
  const GrayTile tile = corner_tile(9, 5);
  struct Case {
    long size;
    bool sampled;
    float hardness, angle, roundness;
    bool fx, fy;
  };
  const Case cases[] = {
      {0, false, 1.0f, 0.0f, 1.0f, false, false},  {2, false, 0.5f, 0.0f, 1.0f, false, false},
      {34, false, 0.0f, 30.0f, 0.5f, false, false}, {36, false, 1.0f, -45.0f, 0.0f, true, false},
      {2000, false, 0.7f, 10.0f, 0.8f, false, true}, {0, true, 1.0f, 0.0f, 1.0f, false, false},
      {2, true, 0.5f, 0.0f, 1.0f, false, false},    {34, true, 0.0f, 30.0f, 0.5f, true, false},
      {36, true, 1.0f, 90.0f, 0.3f, false, true},   {2000, true, 0.2f, -120.0f, 1.0f, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << (c.sampled ? " sampled" : " round"));
    const TipShape tip = c.sampled ? TipShape(tile) : TipShape(Round{});
    const std::vector<float> got =
        tip_alpha(tip, c.hardness, c.angle, c.roundness, c.fx, c.fy, c.size);
    const std::vector<double> want = expected_mask(c.sampled ? &tile : nullptr, c.hardness,
                                                   c.angle, c.roundness, c.fx, c.fy, c.size);
    // The sizes must agree before the loop below indexes both masks with one counter.
    ASSERT_EQ(got.size(), want.size());
    const long n = std::clamp(c.size, 2L, 512L);
    EXPECT_EQ(got.size(), std::size_t(n * n));
    double worst = 0.0;
    // Only the largest deviation is kept, so a bad mask reports one failure per case instead of
    // one per pixel.
    for (std::size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - want[i]));
    EXPECT_LT(worst, 1e-5);
  }
}

TEST(BrushPreview, TipMaskEdgeCases) {
  // A hard round tip: full inside, a one-pixel rim, nothing in the corners.
  const std::vector<float> hard = tip_alpha(Round{}, 1.0f, 0.0f, 1.0f, false, false, 20);
  EXPECT_FLOAT_EQ(hard[10 * 20 + 10], 1.0f);
  // The corner pixel's nearest sub-sample is about 13.1 pixels from the centre, well past the
  // outer limit of 9.5 at size 20.
  EXPECT_FLOAT_EQ(hard[0], 0.0f);
  // A tile whose sample count does not match its size gives nothing.
  GrayTile broken = corner_tile(6, 6);
  broken.samples.edit().pop_back();
  for (float v : tip_alpha(broken, 1.0f, 0.0f, 1.0f, false, false, 16)) ASSERT_EQ(v, 0.0f);
  // Flip X at angle 0 mirrors a sampled mask left to right.
  const GrayTile tile = corner_tile(12, 12);
  const auto plain = tip_alpha(tile, 1.0f, 0.0f, 1.0f, false, false, 24);
  const auto flipped = tip_alpha(tile, 1.0f, 0.0f, 1.0f, true, false, 24);
  // Column x pairs with 23 - x. The sub-sample offsets 0.25 and 0.75 swap under the mirror, so the
  // two masks match up to rounding.
  for (std::size_t y = 0; y < 24; ++y)
    for (std::size_t x = 0; x < 24; ++x)
      ASSERT_NEAR(flipped[y * 24 + x], plain[y * 24 + (23 - x)], 1e-5) << x << "," << y;
}

TEST(BrushPreview, SignaturesCoverWhatTheyShowAndNothingElse) {
  EXPECT_NE(tip_sig(Round{}, 1.0f, 0.0f, 1.0f, false, false),
            tip_sig(corner_tile(4, 4), 1.0f, 0.0f, 1.0f, false, false));
  EXPECT_NE(tip_sig(Round{}, 1.0f, 0.0f, 1.0f, false, false),
            tip_sig(Round{}, 1.0f, 0.0f, 1.0f, true, false));
  const BrushSettings base;
  const std::uint64_t sig = preview_sig(base);
  // Each edit is applied to a fresh copy of the defaults, so a comparison with sig isolates one
  // change. An edit must set something other than the default, or it proves nothing.
  const auto with = [&](auto edit) {
    BrushSettings b = base;
    edit(b);
    return preview_sig(b);
  };
  // Left out: the spacing switch, the colours, the mixer and the locks.
  EXPECT_EQ(with([](BrushSettings& b) { b.spacing_enabled = false; }), sig);
  EXPECT_EQ(with([](BrushSettings& b) { b.color = {1, 0, 0, 1}; }), sig);
  EXPECT_EQ(with([](BrushSettings& b) { b.background = {0, 0, 1, 1}; }), sig);
  EXPECT_EQ(with([](BrushSettings& b) { b.mixer.load = 0.25f; }), sig);
  EXPECT_EQ(with([](BrushSettings& b) { b.locks.texture = true; }), sig);
  // Covered: the shape, the sections, the tips and the pattern.
  EXPECT_NE(with([](BrushSettings& b) { b.size = 21.0f; }), sig);
  EXPECT_NE(with([](BrushSettings& b) { b.seed = 3; }), sig);
  EXPECT_NE(with([](BrushSettings& b) { b.pose.tilt_x = 10.0f; }), sig);
  EXPECT_NE(with([](BrushSettings& b) { b.tip = corner_tile(3, 3); }), sig);
  EXPECT_NE(with([](BrushSettings& b) { b.dual_brush.tip = corner_tile(3, 3); }), sig);
  EXPECT_NE(with([](BrushSettings& b) { b.dual_brush.count = 2; }), sig);
  EXPECT_NE(with([](BrushSettings& b) { b.texture.depth = 0.5f; }), sig);
  // std::get throws unless the default pattern holds a Procedural, so this check also depends on
  // that default.
  EXPECT_NE(with([](BrushSettings& b) {
              std::get<corvanthel_paint::brush::Procedural>(b.texture.pattern).seed = 9;
            }),
            sig);
  EXPECT_NE(with([](BrushSettings& b) { b.texture.pattern = corner_tile(3, 3); }), sig);
}

TEST(BrushPreview, TheStrokeSampleIsRepeatableAndPaintsInTheColour) {
  BrushSettings brush;
  brush.size = 500.0f;  // scaled down to fit the strip's height
  brush.hardness = 0.5f;
  const auto first = preview_pixels(brush, 80, 30, {1.0f, 0.0f, 0.0f, 1.0f});
  const auto again = preview_pixels(brush, 80, 30, {1.0f, 0.0f, 0.0f, 1.0f});
  ASSERT_EQ(first.size(), std::size_t(80 * 30 * 4));
  EXPECT_EQ(first, again);
  // Painted in the middle of the strip, red, and nothing at the corner.
  const std::size_t mid = (15 * 80 + 40) * 4;
  // Pixels are RGBA bytes in row order, so mid is the alpha-bearing pixel at row 15, column 40.
  EXPECT_GT(first[mid + 3], 200);
  // Red is full even where alpha may be lower, because the sample's colour is straight, not
  // premultiplied.
  EXPECT_EQ(first[mid + 0], 255);
  EXPECT_EQ(first[mid + 1], 0);
  EXPECT_EQ(first[3], 0);
}

// The texture the cache keeps is the sample's straight pixels premultiplied, each channel
// rounded to the nearest of 255 steps: faint edges, solid middle and clear corners alike.
TEST(BrushPreview, TheStoredStripIsTheSamplePremultiplied) {
  widget_fixture::Backend backend;
  BrushSettings brush;
  brush.size = 14.0f;
  brush.hardness = 0.2f;
  const std::array<std::uint8_t, 4> colour{200, 90, 17, 255};
  uik::TextureId id;
  (void)backend.frame(
      [&](uik::Context& c) { id = stroke_texture(c, "strip", brush, 60, 24, colour).id(); });
  const auto straight =
      preview_pixels(brush, 60, 24, {200.0f / 255.0f, 90.0f / 255.0f, 17.0f / 255.0f, 1.0f});
  ASSERT_TRUE(backend.textures().contains(id));
  const uik::ColorImage& image = *backend.textures().at(id);
  // The image holds one Color32 per pixel, the sample four bytes.
  ASSERT_EQ(image.pixels.size() * 4, straight.size());
  std::size_t faint = 0, clear = 0;
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    const std::uint8_t* p = &straight[i * 4];
    const double a = p[3];
    const auto premultiplied = [&](std::uint8_t v) {
      // Adding 0.5 before the floor rounds to nearest: 200 at alpha 128 is 100.39 and becomes 100.
      return int(std::floor(double(v) * a / 255.0 + 0.5));
    };
    const uik::Color32 got = image.pixels[i];
    ASSERT_EQ(int(got.a), int(p[3])) << i;
    ASSERT_EQ(int(got.r), premultiplied(p[0])) << i;
    ASSERT_EQ(int(got.g), premultiplied(p[1])) << i;
    ASSERT_EQ(int(got.b), premultiplied(p[2])) << i;
    faint += p[3] > 0 && p[3] < 128;
    clear += p[3] == 0;
  }
  // Without faint and clear pixels the loop would pass on a wholly opaque strip, where
  // premultiplying changes nothing.
  EXPECT_GT(faint, 0u);
  EXPECT_GT(clear, 0u);
}

TEST(BrushPreview, TheCacheRebuildsOnlyWhenTheSignatureChanges) {
  widget_fixture::Backend backend;
  uik::Context& ctx = backend.ctx();
  BrushSettings brush;
  std::vector<uik::TextureId> ids;
  // Runs body inside a frame with a root Ui open over the whole screen. Each call is a separate
  // frame, so the ids collected show what survives from one frame to the next.
  const auto frame = [&](auto body) {
    (void)backend.frame([&](uik::Context& c) {
      uik::Ui root(c, uik::LayerId::background(), uik::Id::from("root"), c.screen_rect(),
                   c.screen_rect());
      body(c);
    });
  };
  const std::array<std::uint8_t, 4> white{255, 255, 255, 255};
  frame([&](uik::Context& c) { ids.push_back(stroke_texture(c, "strip", brush, 60, 24, white).id()); });
  brush.spacing_enabled = false;
  frame([&](uik::Context& c) { ids.push_back(stroke_texture(c, "strip", brush, 60, 24, white).id()); });
  EXPECT_EQ(ids[1], ids[0]) << "the spacing switch is not shown";
  frame([&](uik::Context& c) {
    ids.push_back(stroke_texture(c, "strip", brush, 60, 24, {255, 0, 0, 255}).id());
  });
  EXPECT_NE(ids[2], ids[1]) << "a new colour repaints the strip";
  EXPECT_FALSE(backend.textures().contains(ids[1])) << "the old strip is released";

  // A tip at 34 and then at 36 pixels under one name: rebuilt, the first released.
  uik::TextureId tip34, tip36;
  frame([&](uik::Context& c) { tip34 = tip_texture(c, "grid:A", Round{}, 1, 0, 1, 34, white).id(); });
  frame([&](uik::Context& c) { tip36 = tip_texture(c, "grid:A", Round{}, 1, 0, 1, 36, white).id(); });
  EXPECT_NE(tip34, tip36);
  EXPECT_FALSE(backend.textures().contains(tip34));
  ASSERT_TRUE(backend.textures().contains(tip36));
  EXPECT_EQ(backend.textures().at(tip36)->width(), 36u);
  // Two presets of equal settings: two entries with one signature.
  frame([&](uik::Context& c) { (void)tip_texture(c, "grid:B", Round{}, 1, 0, 1, 36, white); });
  // This is a reference into the context's cache, so the checks after prune see its removals.
  auto& entries = cache(ctx).entries;
  ASSERT_TRUE(entries.contains("grid:A") && entries.contains("grid:B"));
  // The first member of an entry's value is its signature; the name is not part of it, so equal
  // settings give equal signatures under different names.
  EXPECT_EQ(entries.find("grid:A")->second.first, entries.find("grid:B")->second.first);

  // Pruning drops the entries of vanished presets and keeps names without a colon.
  const std::vector<BrushPreset> presets{BrushPreset{"B", "", {}, false}};
  prune(ctx, presets);
  EXPECT_FALSE(entries.contains("grid:A"));
  EXPECT_TRUE(entries.contains("grid:B"));
  EXPECT_TRUE(entries.contains("strip"));
}

}  // namespace
}  // namespace brush_preview_test
