// The GPU canvas's computations that need no device: texel conversion, format and tile choices,
// tile and mip geometry, the memory budget and the paint callback's view block.
#include "corvanthel_ui/gpu_canvas.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <thread>

#include "corvanthel_base/processors.hpp"
#include "corvanthel_compose/compose.hpp"

namespace gpu_canvas_test {
namespace {

namespace gc = corvanthel_ui::gpu_canvas;
namespace gfx = corvanthel_gfx;
using Px = std::array<float, 4>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Joins the converter's eight bytes into four words, low byte first, so the pair 0x00, 0x3C reads
// back as 0x3C00.
std::array<std::uint16_t, 4> halves(const Px& p) {
  std::array<std::uint8_t, 8> out{};
  const std::array<Px, 1> in{p};
  gc::texels_into::rgba16f(in, out);
  return {std::uint16_t(out[0] | out[1] << 8), std::uint16_t(out[2] | out[3] << 8),
          std::uint16_t(out[4] | out[5] << 8), std::uint16_t(out[6] | out[7] << 8)};
}

std::array<std::uint8_t, 4> bytes8(const Px& p) {
  std::array<std::uint8_t, 4> out{};
  const std::array<Px, 1> in{p};
  gc::texels_into::rgba8(in, out);
  return out;
}

TEST(Texels, Rgba8Rows) {
  struct Row {
    Px in;
    std::array<std::uint8_t, 4> out;
  };
  // Clamping comes first, then the multiplication by alpha, then rounding. In the first row 1.2
  // becomes 1, and 1 × 0.5 × 255 = 127.5 is stored as 128. The stored colours are premultiplied,
  // so alpha 0 clears the texel, and so does a NaN alpha.
  const Row rows[] = {
      {{1.2f, 0.5f, -0.1f, 0.5f}, {128, 64, 0, 128}},
      {{1.0f, 1.0f, 1.0f, 1.0f}, {255, 255, 255, 255}},
      {{0.2f, 0.4f, 0.6f, 0.0f}, {0, 0, 0, 0}},
      {{0.5f, 0.5f, 0.5f, 2.0f}, {128, 128, 128, 255}},  // alpha clamped first
      {{kNaN, 0.5f, 1.0f, 1.0f}, {0, 128, 255, 255}},
      {{0.5f, 0.5f, 0.5f, kNaN}, {0, 0, 0, 0}},
      {{0.1f, 0.2f, 0.3f, 1.0f}, {26, 51, 77, 255}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(bytes8(r.in), r.out) << r.in[0] << " " << r.in[1] << " " << r.in[2] << " " << r.in[3];
  }
}

TEST(Texels, Rgba16fRows) {
  struct Row {
    Px in;
    std::array<std::uint16_t, 4> out;
  };
  // 0x3C00 is 1, 0x3800 is 0.5 and 0x7BFF is 65504, the largest finite half. 1e-7 is about 1.7
  // steps of the smallest subnormal, 2^-24, and rounds to 2 steps. In the fifth row 2 × 0.5 gives
  // 1; clamping to 1 before the multiplication would give 0.5.
  const Row rows[] = {
      {{1.0f, 0.5f, 70000.0f, 1.0f}, {0x3C00, 0x3800, 0x7BFF, 0x3C00}},
      {{1e-7f, 0.0f, 0.0f, 1.0f}, {0x0002, 0, 0, 0x3C00}},
      {{kNaN, 1.0f, 1.0f, 1.0f}, {0, 0x3C00, 0x3C00, 0x3C00}},
      {{2.0f, -3.0f, 65519.0f, 1.0f}, {0x4000, 0, 0x7BFF, 0x3C00}},  // 65519 would round to inf
      {{2.0f, 2.0f, 2.0f, 0.5f}, {0x3C00, 0x3C00, 0x3C00, 0x3800}},    // premultiplied, not clamped
      {{1.0f, 1.0f, 1.0f, kNaN}, {0, 0, 0, 0}},
  };
  for (const Row& r : rows) EXPECT_EQ(halves(r.in), r.out) << r.in[0] << " " << r.in[3];
}

// The compiler's own half-float conversion (round to nearest, ties to even) is the oracle within
// the range where no saturation applies.
TEST(Texels, HalfMatchesTheCompilersConversion) {
  std::mt19937 rng(7);
  // The exponents start below half the smallest subnormal, where results round to zero, pass
  // through the subnormals under 2^-14 and end near 65083, short of the 65504 at which saturation
  // starts.
  std::uniform_real_distribution<float> expo(-26.0f, 15.99f);
  for (int i = 0; i < 200000; ++i) {
    const float v = std::exp2(expo(rng)) * ((i & 1) ? -1.0f : 1.0f);
    // Comparing bits instead of values tells -0 from +0: a tiny negative number has to come out as
    // 0x8000.
    const auto want = std::bit_cast<std::uint16_t>(static_cast<_Float16>(v));
    ASSERT_EQ(gc::half_saturating(v), want) << v;
  }
  EXPECT_EQ(gc::half_saturating(1e9f), 0x7BFF);
  EXPECT_EQ(gc::half_saturating(-1e9f), 0xFBFF);
  EXPECT_EQ(gc::half_saturating(std::numeric_limits<float>::infinity()), 0x7BFF);
}

TEST(Texels, ShortOutputConvertsOnlyWhatFits) {
  const std::vector<Px> in(3, Px{1.0f, 1.0f, 1.0f, 1.0f});
  // Nine bytes have room for two of the three texels, and the last byte keeps its 7 because no
  // partial texel is written.
  std::vector<std::uint8_t> out(9, 7);
  gc::texels_into::rgba8(in, out);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{255, 255, 255, 255, 255, 255, 255, 255, 7}));
  std::vector<std::uint8_t> out16(12, 7);
  gc::texels_into::rgba16f(in, out16);
  EXPECT_EQ(out16[8], 7);
  EXPECT_EQ(out16[7], 0x3C);
}

// The conversion's workers follow the processors the process may run on: a thread narrowed to one
// processor converts alone, one narrowed to two starts two workers (not one per processor of the
// machine).
TEST(Texels, WorkerThreadsFollowTheAffinityMask) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
  // The processors are picked from the mask in force, since 0 and 1 may be excluded from it. With
  // a single allowed processor the loop below runs for n = 1 alone.
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE && cpus.size() < 2; ++c)
    if (CPU_ISSET(c, &allowed)) cpus.push_back(c);
  for (std::size_t n = 1; n <= cpus.size(); ++n) {
    std::size_t seen = 0;
    // On a thread of its own, so that the test's thread keeps its mask.
    std::thread([&] {
      cpu_set_t narrow;
      CPU_ZERO(&narrow);
      for (std::size_t i = 0; i < n; ++i) CPU_SET(cpus[i], &narrow);
      // Pid 0 names the calling thread. If the mask cannot be set, seen stays 0 and the check
      // after the join fails.
      if (::sched_setaffinity(0, sizeof narrow, &narrow) == 0)
        seen = gc::conversion_threads(100'000'000);
    }).join();
    EXPECT_EQ(seen, n);
  }
}

TEST(Texels, WorkerThreadsOnlyAbove262144PixelsAndSameResult) {
  EXPECT_EQ(gc::conversion_threads(262144), 1u);
  // With one usable processor there is nothing to share, so one thread is right even above the
  // limit.
  if (corvanthel_base::usable_processors() != 1) {
    EXPECT_GT(gc::conversion_threads(262145), 1u);
  }
  EXPECT_LE(gc::conversion_threads(100'000'000), 16u);
  std::vector<Px> in(262145 + 1000);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-0.2f, 1.5f);
  for (Px& p : in) p = {u(rng), u(rng), u(rng), u(rng)};
  for (gfx::TextureFormat f : {gfx::TextureFormat::Rgba8Unorm, gfx::TextureFormat::Rgba16Float}) {
    // The direct converters fill what they are given, so serial is sized beforehand; parallel
    // starts empty because convert_texels sizes its output, and the comparison covers that size
    // too.
    std::vector<std::uint8_t> parallel, serial(in.size() * gfx::bytes_per_texel(f));
    gc::convert_texels(f, in, parallel);
    if (f == gfx::TextureFormat::Rgba8Unorm) {
      gc::texels_into::rgba8(in, serial);
    } else {
      gc::texels_into::rgba16f(in, serial);
    }
    EXPECT_EQ(parallel, serial) << gfx::name(f);
  }
}

TEST(Choices, HighPolicyAndTextureFormat) {
  EXPECT_EQ(gc::high_policy(true, std::nullopt), gc::HighPolicy::Budget);
  EXPECT_EQ(gc::high_policy(true, "0"), gc::HighPolicy::Off);
  EXPECT_EQ(gc::high_policy(true, "1"), gc::HighPolicy::Always);
  EXPECT_EQ(gc::high_policy(true, "yes"), gc::HighPolicy::Budget);
  EXPECT_EQ(gc::high_policy(false, "1"), gc::HighPolicy::Off);
  using P = gc::HighPolicy;
  constexpr auto u8 = gfx::TextureFormat::Rgba8Unorm, f16 = gfx::TextureFormat::Rgba16Float;
  struct Row {
    P policy;
    bool high;
    std::uint64_t w, h;
    gfx::TextureFormat want;
  };
  // 10000 × 10000 texels of 8 bytes, 800 million bytes, still get the float format under Budget,
  // and one more row does not. Always ignores the size, but high = false gives 8 bits even then.
  const Row rows[] = {
      {P::Budget, true, 20000, 10000, u8},   {P::Always, true, 20000, 10000, f16},
      {P::Budget, true, 10000, 10000, f16},  {P::Budget, true, 10000, 10001, u8},
      {P::Off, true, 100, 100, u8},          {P::Always, false, 100, 100, u8},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(gc::texture_format(r.policy, r.high, r.w, r.h), r.want)
        << gc::name(r.policy) << " " << r.w << "x" << r.h;
  }
}

TEST(Choices, TileSizeFromTheEnvironment) {
  struct Row {
    std::optional<std::string_view> env;
    std::optional<std::uint32_t> arg;
    std::uint32_t want;
  };
  // A readable number is held between 64 and the last parameter, 16384. Other text falls back to
  // the argument and then to 8192. A leading plus is accepted, a trailing space is not, and
  // 99999999999, too big for 32 bits, counts as unreadable and yields 300 instead of the maximum.
  const Row rows[] = {
      {"32", std::nullopt, 64},      {"100000", std::nullopt, 16384}, {"abc", 1024u, 1024},
      {"-5", std::nullopt, 8192},    {"+512", 1024u, 512},            {"", 2048u, 2048},
      {std::nullopt, std::nullopt, 8192}, {"4096 ", std::nullopt, 8192},
      {"99999999999", 300u, 300},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(gc::tile_size(r.env, r.arg, 16384), r.want) << r.env.value_or("(none)");
  }
  EXPECT_EQ(gc::tile_size(std::nullopt, std::nullopt, 4096), 4096u);
}

TEST(Geometry, TilesAndMipCounts) {
  const auto tiles = gc::tile_rects(9000, 5000, 8192);
  ASSERT_EQ(tiles.size(), 2u);
  EXPECT_EQ(tiles[0], (gc::TileRect{0, 0, 8192, 5000}));
  EXPECT_EQ(tiles[1], (gc::TileRect{8192, 0, 808, 5000}));
  // The longer side decides: 8192 is 2^13 and has 14 levels down to 1, while 5000 lies between
  // 2^12 and 2^13 and has 13.
  EXPECT_EQ(gc::mip_levels(8192, 5000), 14u);
  EXPECT_EQ(gc::mip_levels(808, 5000), 13u);
  EXPECT_EQ(gc::mip_levels(1, 1), 1u);
  EXPECT_TRUE(gc::tile_rects(0, 10, 64).empty());
  const auto grid = gc::tile_rects(130, 65, 64);
  ASSERT_EQ(grid.size(), 6u);
  EXPECT_EQ(grid[2], (gc::TileRect{128, 0, 2, 64}));
  EXPECT_EQ(grid[5], (gc::TileRect{128, 64, 2, 1}));
}

// Every texel of level i whose 2 × 2 parent block (and one texel around it, the bilinear
// footprint) touches the changed texels of level i − 1 lies in the span of level i.
TEST(Geometry, MipSpansCoverEveryTexelThatDependsOnTheChange) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 200; ++trial) {
    const std::uint32_t w = 1 + rng() % 300, h = 1 + rng() % 300;
    std::array<std::uint32_t, 2> lo{std::uint32_t(rng() % w), std::uint32_t(rng() % h)};
    // lo lies inside the image, so w - lo is at least 1 and the remainder is defined; hi is then
    // past lo and at most w, which keeps the change from being empty.
    std::array<std::uint32_t, 2> hi{lo[0] + 1 + std::uint32_t(rng() % (w - lo[0])),
                                    lo[1] + 1 + std::uint32_t(rng() % (h - lo[1]))};
    const std::uint32_t levels = gc::mip_levels(w, h);
    const auto spans = gc::mip_spans(lo, hi, {w, h}, levels);
    ASSERT_EQ(spans.size(), levels - 1);
    // The range one level up, taken from the returned spans: each span must cover what the span
    // before it touches, not just the original change.
    std::array<std::uint32_t, 2> plo = lo, phi = hi;
    for (std::uint32_t i = 1; i < levels; ++i) {
      const auto& s = spans[i - 1];
      for (std::size_t k = 0; k < 2; ++k) {
        const std::uint32_t size = std::max<std::uint32_t>((k ? h : w) >> i, 1);
        EXPECT_LE(s.hi[k], size);
        // The children of texel t are 2t and 2t + 1; a texel depends on the change when they
        // meet [plo, phi).
        for (std::uint32_t t = 0; t < size; ++t) {
          // Overlap of two half-open ranges: t = 3 has the children 6 and 7, so it depends on [7,
          // 9) but not on [8, 9).
          const bool depends = 2 * t < phi[k] && 2 * t + 2 > plo[k];
          if (depends) {
            EXPECT_GE(t, s.lo[k]) << w << "x" << h << " level " << i;
            EXPECT_LT(t, s.hi[k]) << w << "x" << h << " level " << i;
          }
        }
      }
      plo = s.lo;
      phi = s.hi;
    }
  }
}

TEST(Budget, SplitAndTheCanvasBudget) {
  // 512 MiB divides into 384 and 128. At 8 GiB the second part is 1.5 GiB, less than a quarter,
  // and the first takes the rest, so the two still add up to the whole.
  EXPECT_EQ(gc::budget_split(536'870'912), (gc::BudgetSplit{402'653'184, 134'217'728}));
  EXPECT_EQ(gc::budget_split(8ull << 30), (gc::BudgetSplit{6'979'321'856, 1'610'612'736}));
  constexpr std::uint64_t MiB = 1ull << 20, GiB = 1ull << 30;
  // The third argument is subtracted from the second, and the result is kept between 512 MiB and
  // the smaller of 4 GiB and a quarter of the first. 1024 - 900 leaves 124 MiB, raised to 512;
  // 1024 - 2048 must not wrap round to a huge unsigned number.
  EXPECT_EQ(gc::memory_budget(16 * GiB, 1024 * MiB, 900 * MiB), 512 * MiB);
  EXPECT_EQ(gc::memory_budget(16 * GiB, 1024 * MiB, 2048 * MiB), 512 * MiB);
  EXPECT_EQ(gc::memory_budget(8 * GiB, 16 * GiB, 0), 2 * GiB);
  EXPECT_EQ(gc::memory_budget(std::nullopt, 64 * GiB, 0), 4 * GiB);
  EXPECT_EQ(gc::memory_budget(64 * GiB, 3 * GiB, 1 * GiB), 2 * GiB);
}

TEST(Budget, UploadBandsHoldAboutEightMegapixels) {
  EXPECT_EQ(corvanthel_compose::band_rows(1000), 8448);
  EXPECT_EQ(corvanthel_compose::band_rows(40000), 256);
}

TEST(ViewBlock, FilterModeRows) {
  struct Row {
    float ppp, zoom, mode, lod;
  };
  // The product of the two scales decides. Below 1 the mode is 0 and lod is -log2 of the product,
  // so 0.25 gives 2. 0.9995 is close enough to 1 to be treated as 1, with lod 0 instead of a tiny
  // fraction.
  const Row rows[] = {{2.0f, 1.5f, 2, 0}, {1.0f, 0.5f, 0, 1},    {1.0f, 1.5f, 1, 0},
                      {1.0f, 0.9995f, 2, 0}, {1.0f, 2.3f, 2, 0}, {1.0f, 0.25f, 0, 2},
                      {1.0f, 1.0f, 2, 0}};
  for (const Row& r : rows) {
    const auto [mode, lod] = gc::filter_mode(r.ppp * r.zoom);
    EXPECT_EQ(mode, r.mode) << r.ppp << " " << r.zoom;
    EXPECT_FLOAT_EQ(lod, r.lod) << r.ppp << " " << r.zoom;
  }
}

TEST(ViewBlock, GridAlphaPreviewAndChecker) {
  gc::CanvasCallback cb;
  cb.rect = {10.0f, 20.0f, 410.0f, 320.0f};
  cb.document_size = {300, 200};
  cb.center = {150.0f, 100.0f};
  cb.pixel_grid = true;
  const gc::CanvasStyle style;
  const auto at = [&](float ppp, float zoom) {
    cb.zoom = zoom;
    return gc::view_block(cb, {800, 600}, ppp, style, false);
  };
  // Element 10 follows the zoom alone: 8 shows the grid at either pixel density, while 7.99 hides
  // it although zoom × ppp is 15.98.
  EXPECT_FLOAT_EQ(at(2.0f, 8.0f)[10], 0.16f);
  EXPECT_FLOAT_EQ(at(1.0f, 8.0f)[10], 0.16f);
  EXPECT_FLOAT_EQ(at(2.0f, 7.99f)[10], 0.0f);
  // Origin: round(rect centre × ppp − centre × scale); anchor: round(rect min × ppp).
  const auto b = at(1.5f, 1.0f);
  EXPECT_FLOAT_EQ(b[4], std::round(210.0f * 1.5f - 150.0f * 1.5f));
  EXPECT_FLOAT_EQ(b[5], std::round(170.0f * 1.5f - 100.0f * 1.5f));
  EXPECT_FLOAT_EQ(b[11], 12.0f);  // 8 points at 1.5
  EXPECT_FLOAT_EQ(b[12], 15.0f);
  EXPECT_FLOAT_EQ(b[13], 30.0f);
  EXPECT_FLOAT_EQ(b[23], 0.0f);  // no preview gain
  EXPECT_FLOAT_EQ(b[27], 1.0f);
  gc::CanvasStyle none;
  none.checker_size = 0.0f;
  EXPECT_FLOAT_EQ(gc::view_block(cb, {800, 600}, 1.0f, none, false)[11], 0.0f);
  none.checker_size = 0.2f;
  EXPECT_FLOAT_EQ(gc::view_block(cb, {800, 600}, 1.0f, none, true)[11], 1.0f);
  EXPECT_FLOAT_EQ(gc::view_block(cb, {800, 600}, 1.0f, none, true)[15], 1.0f);

  struct Preview {
    float exposure, gamma, gain, inv_gamma;
  };
  // Gain is 2 to the exposure, held at 2^20, so 30 gives 1048576. The other result is 1 / gamma
  // with gamma held at 0.01 or more, so 0.001 gives 100. A gamma of 0, or a NaN in either field,
  // yields the same 0 and 1 as no preview.
  const Preview rows[] = {{0.0f, 0.0f, 0.0f, 1.0f},        {kNaN, 1.0f, 0.0f, 1.0f},
                          {0.0f, 0.001f, 1.0f, 100.0f},    {30.0f, 1.0f, 1048576.0f, 1.0f},
                          {-1.0f, 2.0f, 0.5f, 0.5f},       {1.0f, kNaN, 0.0f, 1.0f}};
  cb.preview_on = true;
  cb.zoom = 1.0f;
  for (const Preview& p : rows) {
    cb.exposure = p.exposure;
    cb.gamma = p.gamma;
    const auto v = gc::view_block(cb, {800, 600}, 1.0f, style, false);
    EXPECT_FLOAT_EQ(v[23], p.gain) << p.exposure << " " << p.gamma;
    EXPECT_FLOAT_EQ(v[27], p.inv_gamma) << p.exposure << " " << p.gamma;
  }
}

TEST(ViewBlock, ViewKeysDifferByWindowAndPlace) {
  EXPECT_EQ(gc::view_key(0, 1), gc::view_key(0, 1));
  EXPECT_NE(gc::view_key(0, 1), gc::view_key(0, 2));
  EXPECT_NE(gc::view_key(0, 1), gc::view_key(1, 1));
}

}  // namespace
}  // namespace gpu_canvas_test
