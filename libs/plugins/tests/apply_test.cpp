#include <gtest/gtest.h>

#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_plugins/band_blend.hpp"
#include "corvanthel_plugins/plugin.hpp"
#include "corvanthel_raster/surface.hpp"

namespace plugins = corvanthel_plugins;
namespace json = corvanthel_base::json;
using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

namespace {

std::shared_ptr<plugins::Plugin> load_filter(const std::string& stem, const plugins::Limits& limits = {}) {
  std::ifstream in(std::filesystem::path(CORVANTHEL_PLUGIN_MODULES) / (stem + ".wasm"), std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto p = plugins::Plugin::load(bytes, limits);
  EXPECT_TRUE(p.has_value()) << stem << ": " << (p ? "" : plugins::to_string(p.error()));
  return p ? *p : nullptr;
}

// A surface whose pixels in `rect` follow a fixed pattern of values in 0..1.
Surface patterned(const PixelFormat& format, const Rect& rect) {
  Surface s(format);
  const std::size_t d = format.samples_per_pixel();
  std::vector<float> v(static_cast<std::size_t>(rect.area()) * d);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>((i * 37 + i / 7) % 251) / 250.0f;
  s.write_region(rect, v);
  return s;
}

std::string apply_error(const plugins::Plugin& p, const Surface& s, const Rect& canvas, const Surface* mask = nullptr) {
  auto r = p.apply(s, canvas, mask, json::Value());
  return r ? "ok" : plugins::to_string(r.error());
}

// The box blur's result by direct computation: the nine values in the filter's order with the
// image's edge pixels repeated outward, blended as the host blends (weight 1).
Surface blurred_oracle(const Surface& src, const Rect& area, const Rect& image) {
  const std::size_t d = src.format().samples_per_pixel();
  const std::vector<float> pixels = src.read_region(image);
  const std::int64_t iw = image.width();
  const auto at = [&](std::int64_t x, std::int64_t y, std::size_t i) {
    x = std::clamp<std::int64_t>(x, image.x0, image.x1 - 1);
    y = std::clamp<std::int64_t>(y, image.y0, image.y1 - 1);
    return pixels[static_cast<std::size_t>(((y - image.y0) * iw + (x - image.x0))) * d + i];
  };
  std::vector<float> out(static_cast<std::size_t>(area.area()) * d);
  std::size_t k = 0;
  for (std::int64_t y = area.y0; y < area.y1; ++y) {
    for (std::int64_t x = area.x0; x < area.x1; ++x) {
      for (std::size_t i = 0; i < d; ++i) {
        float sum = at(x - 1, y - 1, i);
        for (const auto& [dx, dy] : {std::pair{0, -1}, {1, -1}, {-1, 0}, {0, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}})
          sum += at(x + dx, y + dy, i);
        const float o = at(x, y, i);
        const float f = std::clamp(sum / 9.0f, 0.0f, 1.0f);
        out[k++] = o + 1.0f * (f - o);
      }
    }
  }
  Surface expected = src;
  expected.write_region(area, out);
  expected.prune();
  return expected;
}

TEST(PluginApply, BoxBlurEqualsTheExactComputationAtOneAndEightThreads) {
  // Bands one tile wide (a 1 MiB band budget), so that a small image has four bands in two tile
  // rows, and content from (-1, -1) starts them in tile column and row -1.
  // The second plug-in has a margin of three pixels and hands out blocks at odd addresses.
  plugins::Limits narrow;
  narrow.band_bytes = 1u << 20;
  const PixelFormat format{ColorMode::Rgb, SampleType::U8, true};
  const Rect canvas{0, 0, 300, 200};
  const Rect content{-1, -1, 299, 199};
  const Surface src = patterned(format, content);
  for (const char* module : {"filter_box_blur", "filter_box_blur_odd"}) {
    auto blur = load_filter(module, narrow);
    ASSERT_NE(blur, nullptr);
    const Rect area = blur->output_area(src, canvas, nullptr);
    EXPECT_EQ(area, (Rect{-1, -1, 300, 200})) << module;
    const Surface expected = blurred_oracle(src, area, canvas.union_(src.content_bounds()));
    for (int threads : {1, 8}) {
      tbb::task_arena arena(threads);
      std::optional<corvanthel_base::Expected<Surface, plugins::Error>> r;
      arena.execute([&] { r = blur->apply(src, canvas, nullptr, json::Value()); });
      ASSERT_TRUE(r->has_value()) << plugins::to_string(r->error());
      EXPECT_TRUE(**r == expected) << module << ", " << threads << " threads";
    }
  }
}

TEST(PluginApply, BandWidthFollowsTheFormat) {
  // RGB with alpha: 1 MiB a tile, 4 MiB a band, so bands of 4 tiles; gray 16; RGB 5.
  EXPECT_EQ(plugins::Plugin::band_tiles(4, {}), 4u);
  EXPECT_EQ(plugins::Plugin::band_tiles(1, {}), 16u);
  EXPECT_EQ(plugins::Plugin::band_tiles(3, {}), 5u);
  plugins::Limits small;
  small.max_memory_bytes = 1u << 20;  // half of it holds less than one tile
  EXPECT_EQ(plugins::Plugin::band_tiles(4, small), 1u);

  // A canvas-wide run over an empty layer filters the whole canvas.
  auto pattern = load_filter("filter_pattern_canvas");
  ASSERT_NE(pattern, nullptr);
  const Surface empty(PixelFormat{ColorMode::Rgb, SampleType::F32, false});
  auto r = pattern->apply(empty, {0, 0, 1300, 10}, nullptr, json::Value());
  ASSERT_TRUE(r.has_value()) << plugins::to_string(r.error());
  // Red of pixel 2 of each band's first row is value 6 of its block, which the filter sets to
  // 2.0: in the first band and in the second, 1,280 pixels (5 tiles) on.
  std::vector<float> px(3);
  r->read_pixel(2, 0, px);
  EXPECT_EQ(px[0], 2.0f);
  r->read_pixel(1282, 0, px);
  EXPECT_EQ(px[0], 2.0f);
}

TEST(PluginApply, NonFiniteAndOutOfRangeValuesAndTheMask) {
  auto pattern = load_filter("filter_pattern");
  ASSERT_NE(pattern, nullptr);
  const Rect canvas{0, 0, 8, 4};
  for (SampleType sample : {SampleType::U8, SampleType::F32}) {
    const PixelFormat format{ColorMode::Rgb, sample, true};
    Surface src(format);
    const std::vector<float> px = {0.25f, 0.5f, 0.75f, 1.0f};
    src.fill_rect(canvas, px);
    auto r = pattern->apply(src, canvas, nullptr, json::Value());
    ASSERT_TRUE(r.has_value()) << plugins::to_string(r.error());
    std::vector<float> got(4);
    r->read_pixel(3, 2, got);
    // NaN and infinity leave the value, 2.0 is clamped on 8 bits and kept on 32, -1 in alpha is 0.
    const float blue = sample == SampleType::U8 ? 1.0f : 2.0f;
    const float tolerance = sample == SampleType::U8 ? 1.0f / 255 : 0.0f;
    const std::vector<float> expected = {0.25f, 0.5f, blue, 0.0f};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(got[i], expected[i], tolerance) << i;

    // Under a mask of 0.5, halfway between the unfiltered and the clamped filtered values.
    Surface mask(PixelFormat{ColorMode::Grayscale, SampleType::F32, false});
    const std::vector<float> half = {0.5f};
    mask.fill_rect(canvas, half);
    auto m = pattern->apply(src, canvas, &mask, json::Value());
    ASSERT_TRUE(m.has_value());
    m->read_pixel(3, 2, got);
    if (sample == SampleType::F32) {
      EXPECT_EQ(got, (std::vector<float>{0.25f, 0.5f, 0.75f + 0.5f * (2.0f - 0.75f), 0.5f}));
    } else {
      EXPECT_NEAR(got[2], 0.875f, 1.0f / 255);
      EXPECT_NEAR(got[3], 0.5f, 1.0f / 255);
    }
  }
}

TEST(PluginApply, NothingToChangeRunsNoInstance) {
  // The alloc0 plug-in fails any band it runs, so success shows that no band ran.
  auto alloc0 = load_filter("filter_alloc0");
  ASSERT_NE(alloc0, nullptr);
  const PixelFormat format{ColorMode::Rgb, SampleType::U8, true};
  const Rect canvas{0, 0, 64, 48};
  const Surface empty(format);
  EXPECT_EQ(apply_error(*alloc0, empty, canvas), "ok");
  const Surface content = patterned(format, {0, 0, 10, 10});
  const Surface no_mask_content(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  EXPECT_EQ(apply_error(*alloc0, content, canvas, &no_mask_content), "ok");
  EXPECT_EQ(apply_error(*alloc0, content, canvas), "plug-in failed: zv_alloc returned 0 (out of memory)");
}

TEST(PluginApply, FailuresOfTheRun) {
  const PixelFormat format{ColorMode::Rgb, SampleType::U8, true};
  const Rect canvas{0, 0, 64, 48};
  const Surface src = patterned(format, canvas);
  struct Case {
    const char* module;
    plugins::Limits limits;
    const char* shown;
  };
  plugins::Limits tiny;
  tiny.max_memory_bytes = 4u << 20;
  const Case cases[] = {
      {"filter_code7", {}, "plug-in failed: zv_filter returned error code 7"},
      {"filter_alloc_outside", {}, "plug-in ABI: zv_alloc returned a block outside memory"},
      {"filter_big_overlap", tiny, "plug-in exceeded its memory budget (a band does not fit in the plug-in's memory)"},
  };
  for (const Case& c : cases) {
    auto p = load_filter(c.module, c.limits);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(apply_error(*p, src, canvas), c.shown) << c.module;
  }
  auto check = load_filter("filter_check_text");
  ASSERT_NE(check, nullptr);
  auto bad = check->apply(src, canvas, nullptr, *json::parse(R"({"radius":"5"})"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(plugins::to_string(bad.error()), "plug-in parameters: `radius` must be a number");
}

TEST(PluginApply, BandsThatSpinAllNameTheInstructionBudget) {
  // Bands one tile wide: in each tile row one of 256 pixels and one of 16, which runs out of its
  // fuel long before the wide band's first slice of 20,000,000 ends. The wide band then finds
  // the run stopped, and the run names the budget the narrow band ran out of.
  plugins::Limits narrow;
  narrow.band_bytes = 1u << 20;
  narrow.base_fuel = 1'000'000;
  narrow.fuel_per_sample = 100;
  auto spin = load_filter("filter_spin", narrow);
  ASSERT_NE(spin, nullptr);
  const PixelFormat format{ColorMode::Rgb, SampleType::U8, true};
  const Rect canvas{0, 0, 272, 1024};
  const Surface src = patterned(format, canvas);
  for (int threads : {1, 8}) {
    tbb::task_arena arena(threads);
    std::string shown;
    arena.execute([&] { shown = apply_error(*spin, src, canvas); });
    EXPECT_EQ(shown, "plug-in exceeded its instruction budget") << threads << " threads";
  }
}

// A cancel raised before the run or while its bands spin stops every band at its next fuel
// slice: the run fails as cancelled, not at the end of its instruction budget (which over this
// canvas would take minutes of one thread).
TEST(PluginApply, ACancelStopsTheBands) {
  auto spin = load_filter("filter_spin");
  ASSERT_NE(spin, nullptr);
  const PixelFormat format{ColorMode::Rgb, SampleType::U8, true};
  const Rect canvas{0, 0, 1024, 1024};
  const Surface src = patterned(format, canvas);
  for (const bool before : {true, false}) {
    SCOPED_TRACE(before ? "raised before the run" : "raised while it runs");
    std::atomic<bool> cancel{before};
    std::thread raiser([&] {
      if (before) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      cancel.store(true);
    });
    tbb::task_arena arena(2);
    std::string shown;
    arena.execute([&] {
      auto r = spin->apply(src, canvas, nullptr, json::Value(), &cancel);
      shown = r ? "ok" : plugins::to_string(r.error());
    });
    raiser.join();
    EXPECT_EQ(shown, "plug-in failed: the run was cancelled");
    EXPECT_EQ(plugins::detail::memory_in_use(), 0u);
  }
}

TEST(PluginApply, ParamsTextAndArgumentsOfABand) {
  auto check = load_filter("filter_check_text");
  ASSERT_NE(check, nullptr);
  // One band from (0, 0) to (1008, 248): its block reaches 8 pixels beyond on every side.
  const PixelFormat format{ColorMode::Rgb, SampleType::U8, true};
  const Surface src = patterned(format, {0, 0, 1000, 240});
  auto r = check->apply(src, {0, 0, 3000, 2000}, nullptr, json::Value());
  EXPECT_TRUE(r.has_value()) << plugins::to_string(r.error());
}

TEST(PluginApply, MemoryTheProcessCannotBackFailsTheRun) {
  auto blur = load_filter("filter_box_blur");
  ASSERT_NE(blur, nullptr);
  const PixelFormat format{ColorMode::Rgb, SampleType::U8, true};
  const Rect canvas{0, 0, 64, 48};
  const Surface src = patterned(format, canvas);
  const Surface before = src;
  // Room for the instance's first page only: the blur's scratch block cannot grow the memory.
  plugins::detail::set_memory_capacity(plugins::detail::memory_in_use() + 65536);
  EXPECT_EQ(apply_error(*blur, src, canvas), "plug-in failed: zv_alloc returned 0 (out of memory)");
  // No room at all: the instantiation itself fails.
  plugins::detail::set_memory_capacity(plugins::detail::memory_in_use());
  EXPECT_EQ(apply_error(*blur, src, canvas), "plug-in trapped: out of system memory");
  plugins::detail::set_memory_capacity(plugins::plugin_memory_capacity());
  EXPECT_TRUE(src == before);
  EXPECT_EQ(apply_error(*blur, src, canvas), "ok");
}

// The blend of a band row takes f = o for NaN and infinities, clamps to 0..1 when asked (−0 and
// subnormals included) and gives o + (f − o); every level gives the same bits, over rows whose
// filtered bytes start at any alignment and whose lengths leave every remainder of the vector
// width.
TEST(PluginApply, BandRowBlendOfEveryLevelGivesTheSameBits) {
  using corvanthel_base::simd::Level;
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                            kInf,
                            -kInf,
                            -0.0f,
                            0.0f,
                            std::numeric_limits<float>::denorm_min(),
                            -1e-40f,
                            0.5f,
                            1.0f,
                            1.5f,
                            -1.0f,
                            std::numeric_limits<float>::max(),
                            0.1f,
                            0.7f};
  std::vector<float> o, f;
  for (std::size_t i = 0; i < 203; ++i) {
    o.push_back(static_cast<float>((i * 37) % 256) / 255.0f * (i % 5 == 0 ? 3.0f : 1.0f));
    f.push_back(i % 3 == 0 ? specials[(i / 3) % std::size(specials)]
                           : static_cast<float>((i * 101) % 997) / 700.0f - 0.2f);
  }
  auto& levels = plugins::band_blend::levels();
  for (const bool clamp : {true, false}) {
    std::vector<float> want(o.size());
    for (std::size_t k = 0; k < o.size(); ++k) {
      float v = std::isfinite(f[k]) ? f[k] : o[k];
      if (clamp) v = std::clamp(v, 0.0f, 1.0f);
      want[k] = o[k] + (v - o[k]);
    }
    for (const Level level : {Level::Base, Level::Avx2}) {
      levels.force(level);
      for (const std::size_t shift : {0u, 1u, 3u})
        for (const std::size_t n : {0u, 1u, 7u, 8u, 9u, 31u, 203u}) {
          std::vector<std::uint8_t> bytes(n * sizeof(float) + shift + 1);
          std::memcpy(bytes.data() + shift, f.data(), n * sizeof(float));
          std::vector<float> got(o.begin(), o.begin() + static_cast<std::ptrdiff_t>(n));
          plugins::band_blend::blend_row_in_place(got.data(), bytes.data() + shift, n, clamp);
          std::vector<std::uint32_t> got_bits(n), want_bits(n);
          for (std::size_t k = 0; k < n; ++k) {
            got_bits[k] = std::bit_cast<std::uint32_t>(got[k]);
            want_bits[k] = std::bit_cast<std::uint32_t>(want[k]);
          }
          EXPECT_EQ(got_bits, want_bits) << "clamp " << clamp << " level " << int(levels.current())
                                         << " shift " << shift << " n " << n;
        }
    }
  }
  levels.force(levels.best());
}

}  // namespace
