// The brushes that paint a work copy of their stroke (mixer, colour replacement, background
// eraser): the pixels a table of strokes gives, as fingerprints kept from the whole-rectangle
// work copy, and the memory a stroke across a large layer takes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "corvanthel_geom/geom.hpp"
#include "corvanthel_paint/bg_erase.hpp"
#include "corvanthel_paint/mixer.hpp"
#include "corvanthel_paint/replace.hpp"
#include "corvanthel_test/peak_memory.hpp"
#include "painters_fixtures.hpp"

namespace work_tiles_test {
namespace {

using namespace corvanthel_paint::testing;
namespace mixer = corvanthel_paint::mixer;
namespace replace = corvanthel_paint::replace;
namespace bg_erase = corvanthel_paint::bg_erase;

constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
constexpr PixelFormat kGray16{ColorMode::Grayscale, SampleType::U16, false};

// A field of 300 × 200 pixels of a few colours in blocks and stripes, so that tolerances match
// some and not others; with `odd`, a float field also holds NaN and infinite samples.
Surface field(const PixelFormat& f, bool odd = false) {
  Surface s(f);
  const std::size_t spp = f.samples_per_pixel();
  const std::size_t nc = corvanthel_color::channels(f.mode);
  std::vector<float> px(spp);
  for (std::int32_t y = 0; y < 200; ++y)
    for (std::int32_t x = 0; x < 300; ++x) {
      const std::uint32_t h = std::uint32_t(x / 9) * 2654435761u ^ std::uint32_t(y / 7) * 40503u;
      for (std::size_t k = 0; k < nc; ++k) px[k] = float((h >> (4 * k)) % 4) / 3.0f;
      if (f.alpha) px[nc] = (x + y) % 23 == 0 ? 0.0f : float(1 + (h >> 20) % 3) / 3.0f;
      if (odd && (x * 7 + y) % 41 == 0) px[0] = std::numeric_limits<float>::quiet_NaN();
      if (odd && (x + 3 * y) % 53 == 0) px[nc - 1] = std::numeric_limits<float>::infinity();
      s.write_pixel(x, y, px);
    }
  return s;
}

// A selection that lets the left part change fully and the middle by half.
Surface selection() {
  Surface s(kPaintMask);
  s.fill_rect(Rect{0, 0, 150, 200}, std::vector<float>{1.0f});
  s.fill_rect(Rect{150, 0, 230, 200}, std::vector<float>{0.5f});
  return s;
}

// FNV-1a over the bits of the samples of `r`.
std::uint64_t fingerprint(const Surface& s, const Rect& r) {
  std::uint64_t h = 1469598103934665603ull;
  for (const float v : s.read_region(r)) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 4; ++i) h = (h ^ ((bits >> (8 * i)) & 0xffu)) * 1099511628211ull;
  }
  return h;
}

// Strokes: short, across several tiles, back and forth over the same tiles, past the edge.
corvanthel_paint::dynamics::Stroke stroke_of(int which) {
  switch (which) {
    case 0: return line({{40, 40}, {60, 45}}, 12);
    case 1: return line({{10, 10}, {290, 190}}, 30, 0.2f);
    case 2: return line({{20, 100}, {280, 100}, {30, 110}, {270, 60}, {20, 150}}, 40, 0.3f);
    default: {
      auto s = line({{-20, 180}, {150, -30}, {320, 210}}, 60, 0.15f);
      s.brush.hardness = 0.3f;
      return s;
    }
  }
}

struct Case {
  const char* name;
  PixelFormat format;
  bool odd;
  bool selected;
  bool locked;
  int stroke;
  int tool;  // 0 mixer, 1 mixer sampling another surface, 2-4 colour replacement, 5-7 eraser
  std::uint64_t want;
};

Rect run_case(const Case& c, Surface& s) {
  const Surface sel = selection();
  const Surface* mask = c.selected ? &sel : nullptr;
  const auto st = stroke_of(c.stroke);
  const Rect canvas{0, 0, 300, 200};
  switch (c.tool) {
    case 0:
    case 1: {
      mixer::MixerState state;
      state.reservoir = std::array<float, 4>{0.9f, 0.2f, 0.1f, 1.0f};
      state.load = 1.0f;
      mixer::MixerSettings m;
      m.wet = 0.8f, m.load = 0.4f, m.mix = 0.6f, m.flow = 0.9f;
      const Surface other = field(kPaintRgba);
      return mixer::apply_mixer_stroke(s, c.tool == 1 ? &other : nullptr, st, m, state, mask,
                                       c.locked, canvas);
    }
    case 2:
    case 3:
    case 4: {
      replace::ReplaceOptions o;
      o.paint = {0.1f, 0.8f, 0.3f, 1.0f};
      o.tolerance = 0.4f;
      o.mode = c.tool == 2 ? replace::ReplaceMode::Color : replace::ReplaceMode::Luminosity;
      o.sampling = c.tool == 4 ? replace::Sampling::Once : replace::Sampling::Continuous;
      o.limits = c.tool == 3 ? replace::Limits::Discontiguous : replace::Limits::Contiguous;
      auto painted = st;
      painted.brush.opacity = 0.8f;
      return replace::apply_color_replacement(s, painted, o, mask, c.locked, canvas);
    }
    default: {
      bg_erase::EraserOptions o;
      o.tolerance = 0.5f;
      o.foreground = {1.0f, 0.0f, 0.0f, 1.0f};
      o.sampling = c.tool == 7 ? replace::Sampling::Once : replace::Sampling::Continuous;
      o.limits = c.tool == 6 ? replace::Limits::Discontiguous : replace::Limits::Contiguous;
      o.protect_foreground = c.tool == 6;
      return bg_erase::apply_background_eraser(s, st, o, mask);
    }
  }
}

// Fingerprints of the pixels each stroke left, from the copy of the whole stroke rectangle that
// the brushes painted into before their work was held in tiles.
const Case kCases[] = {
    {"mixer_short", kPaintRgba, false, false, false, 0, 0, 0x703cfc806f91d31aull},
    {"mixer_diagonal", kPaintRgba, false, false, false, 1, 0, 0xc26125768f85146cull},
    {"mixer_back_and_forth", kRgba8, false, true, false, 2, 0, 0xd1d85ddf4bc36255ull},
    {"mixer_past_edges_soft", kPaintRgba, true, false, true, 3, 0, 0xce0941d393a8cabfull},
    {"mixer_gray16", kGray16, false, true, false, 2, 0, 0x4aadcbfdc0d05e4full},
    {"mixer_sampled", kPaintRgba, false, false, false, 2, 1, 0xac0ce8054253931aull},
    {"mixer_sampled_8bit", kRgba8, false, true, true, 3, 1, 0x69b9b1c15440d1f2ull},
    {"replace_colour", kPaintRgba, false, false, false, 1, 2, 0xc3d16095ac3c0a76ull},
    {"replace_discontiguous", kRgba8, false, true, false, 2, 3, 0x50955a1b00274ecull},
    {"replace_once_odd", kPaintRgba, true, false, true, 3, 4, 0xe7ec3e72868c3e89ull},
    {"replace_short", kRgba8, false, false, false, 0, 2, 0xdf7663156824ebf1ull},
    {"erase_contiguous", kPaintRgba, false, false, false, 2, 5, 0xb7c2151e9915eb1full},
    {"erase_protect", kRgba8, false, true, false, 1, 6, 0x293a794043d471c5ull},
    {"erase_once_odd", kPaintRgba, true, false, false, 2, 7, 0xb0043c6156dc1e80ull},
    {"erase_edges", kRgba8, false, false, false, 3, 5, 0x23df4e8fed4c5ef3ull},
};

TEST(WorkTilesTest, StrokesGiveThePixelsOfTheWholeRectangleCopy) {
  std::ostringstream seen;
  for (const Case& c : kCases) {
    Surface s = field(c.format, c.odd);
    const std::uint64_t unpainted = fingerprint(s, Rect{-40, -40, 340, 240});
    const Rect r = run_case(c, s);
    const std::uint64_t got = fingerprint(s, Rect{-40, -40, 340, 240});
    seen << c.name << " " << r.x0 << "," << r.y0 << "," << r.x1 << "," << r.y1 << " 0x" << std::hex
         << got << std::dec << "\n";
    EXPECT_NE(got, unpainted) << c.name << ": the stroke changes pixels";
    EXPECT_EQ(got, c.want) << c.name;
  }
  if (HasFailure()) std::cout << seen.str();
}

TEST(WorkTilesTest, AStrokeAcrossALargeLayerHoldsLittleBeyondIt) {
  // An 8000 × 8000 layer of 8-bit pixels, painted from corner to corner by each brush: the work
  // copy of the stroke's rectangle alone would be 2 GB.
  constexpr std::int32_t kSize = 8000;
  const Rect canvas{0, 0, kSize, kSize};
  for (int tool : {0, 2, 5}) {
    Surface s = solid_surface(kRgba8, canvas, {0.5f, 0.5f, 0.5f, 1.0f});
    // Every tile its own, as a painted layer's are.
    s.write_pixel(0, 0, std::vector<float>{0.2f, 0.2f, 0.2f, 1.0f});
    const auto st = line({{10, 10}, {kSize - 10.0, kSize - 10.0}}, 60, 0.25f);
    Rect r;
    const auto extra = corvanthel_test::peak_growth([&] {
      if (tool == 0) {
        mixer::MixerState state;
        state.reservoir = std::array<float, 4>{0.9f, 0.2f, 0.1f, 1.0f};
        state.load = 1.0f;
        r = mixer::apply_mixer_stroke(s, nullptr, st, mixer::MixerSettings{}, state, nullptr, false,
                                      canvas);
      } else if (tool == 2) {
        replace::ReplaceOptions o;
        o.tolerance = 1.0f;
        r = replace::apply_color_replacement(s, st, o, nullptr, false, canvas);
      } else {
        bg_erase::EraserOptions o;
        o.tolerance = 1.0f;
        r = bg_erase::apply_background_eraser(s, st, o, nullptr);
      }
    });
    if (!extra) GTEST_SKIP() << "no resident size from the kernel";
    EXPECT_FALSE(r.is_empty());
    EXPECT_LT(*extra, 256.0 * 1024 * 1024) << "tool " << tool;
  }
}

}  // namespace
}  // namespace work_tiles_test
