#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "corvanthel_algo/resample.hpp"
#include "corvanthel_base/sample_coding.hpp"

namespace resize_blend_test {
namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;
namespace resample = corvanthel_algo::resample;
using resample::ResizeFilter;

const PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
const PixelFormat kRgbaF32{ColorMode::Rgb, SampleType::F32, true};

// The code of sample `c` of pixel (x, y), drawn from `random`.
using Code = std::function<std::uint8_t(std::int32_t x, std::int32_t y, std::int32_t c,
                                        std::mt19937& random)>;

// The pictures: opaque noise; noise with a clear block, a block of translucent pixels and a
// column of them; noise translucent everywhere.
std::uint8_t opaque(std::int32_t, std::int32_t, std::int32_t c, std::mt19937& random) {
  return c == 3 ? 255 : static_cast<std::uint8_t>(random() & 255);
}
std::uint8_t patches(std::int32_t x, std::int32_t y, std::int32_t c, std::mt19937& random) {
  const auto v = static_cast<std::uint8_t>(random() & 255);
  if (c != 3) return v;
  if (x >= 40 && x < 90 && y >= 30 && y < 70) return 0;
  if ((x >= 120 && x < 170 && y < 100) || x % 97 == 5) return static_cast<std::uint8_t>(v | 1);
  return 255;
}
std::uint8_t translucent(std::int32_t, std::int32_t, std::int32_t c, std::mt19937& random) {
  const auto v = static_cast<std::uint8_t>(random() & 255);
  return c == 3 ? static_cast<std::uint8_t>(1 + v % 254) : v;
}

// An 8-bit RGBA surface holding `code` over each of `areas` (and nothing between them), and a
// float surface of the same working values.
std::pair<Surface, Surface> pictures(std::initializer_list<Rect> areas, const Code& code) {
  std::mt19937 random(5);
  Surface narrow(kRgba8), wide(kRgbaF32);
  for (const Rect& area : areas) {
    std::vector<std::uint8_t> bytes;
    std::vector<float> values;
    for (std::int32_t y = area.y0; y < area.y1; ++y)
      for (std::int32_t x = area.x0; x < area.x1; ++x)
        for (std::int32_t c = 0; c < 4; ++c) {
          bytes.push_back(code(x, y, c, random));
          values.push_back(corvanthel_base::decode_u8(bytes.back()));
        }
    narrow.write_interleaved(area, bytes);
    wide.write_region(area, values);
  }
  return {narrow, wide};
}

// `narrow` resized by bilinear at (sx, sy), clamped to `clamp` and not, gives the float passes'
// codes, which its float twin `wide` resized alike gives as working values; returns the count of
// colour values that lie within a 1024th of a code of a rounding boundary.
std::size_t expect_float_pass_codes(const Surface& narrow, const Surface& wide, const Rect& clamp,
                                    double sx, double sy) {
  std::size_t near = 0;
  for (const std::optional<Rect>& c : {std::optional<Rect>(clamp), std::optional<Rect>()}) {
    SCOPED_TRACE(c ? "clamped" : "not clamped");
    const Surface a = resample::resize(narrow, ResizeFilter::Bilinear, c, sx, sy);
    const Surface b = resample::resize(wide, ResizeFilter::Bilinear, c, sx, sy);
    const Rect bounds = b.content_bounds();
    EXPECT_EQ(a.content_bounds(), bounds);
    if (a.content_bounds() != bounds) continue;
    const std::vector<float> values = b.read_region(bounds);
    std::vector<std::uint8_t> codes;
    for (std::size_t i = 0; i < values.size(); ++i) {
      codes.push_back(corvanthel_base::encode_u8(values[i]));
      const float at = values[i] * 255.0f;
      near += i % 4 != 3 && std::abs(at - std::floor(at) - 0.5f) < 1.0f / 1024;
    }
    const std::vector<std::uint8_t> got = a.to_interleaved(bounds);
    std::size_t wrong = 0, first = got.size();
    for (std::size_t i = 0; i < got.size(); ++i)
      if (got[i] != codes[i] && wrong++ == 0) first = i;
    EXPECT_EQ(wrong, 0u) << "first at byte " << first << " of " << got.size();
  }
  return near;
}

// 8-bit RGBA enlarged by bilinear (each destination pixel a blend of two source pixels on each
// axis) gives the codes of the float passes: its sums of codes decide the pixels that lie clear
// of a rounding boundary, the float passes the rest, and a row with many pixels that are not
// opaque takes the float passes whole. Scales near one and far above it, unequal axes, an axis
// shrunk (whose sets are no blends), odd sizes across tile borders, single pixels, rows and
// columns, clamped and not.
TEST(Resize, BilinearEnlargingsOfBytesGiveTheCodesOfTheFloatPasses) {
  struct Case {
    const char* name;
    Rect area;
    double sx, sy;
    Code code;
  };
  const Rect photo{-37, 11, 463, 211};
  const Case cases[] = {
      {"opaque by 1.37", photo, 1.37, 1.37, opaque},
      {"opaque just above one", photo, 1.0001, 1.0003, opaque},
      {"opaque unequal axes", photo, 1.9, 1.05, opaque},
      {"opaque tall", photo, 1.05, 3.3, opaque},
      {"opaque far enlarged", Rect{250, 250, 283, 271}, 7.5, 1.2, opaque},
      {"opaque just below one", photo, 0.97, 0.99, opaque},
      {"opaque enlarged across, shrunk down", photo, 1.37, 0.8, opaque},
      {"opaque shrunk across, enlarged down", photo, 0.8, 1.37, opaque},
      {"patches by 1.37", photo, 1.37, 1.37, patches},
      {"patches unequal axes", photo, 2.6, 1.1, patches},
      {"translucent everywhere", Rect{-5, 3, 130, 90}, 1.37, 1.37, translucent},
      {"one pixel", Rect{5, 7, 6, 8}, 1.37, 1.37, opaque},
      {"one column", Rect{255, -4, 256, 9}, 1.37, 2.2, opaque},
      {"one row", Rect{-3, 0, 14, 1}, 1.5, 1.37, patches},
  };
  std::size_t near = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [narrow, wide] = pictures({c.area}, c.code);
    near += expect_float_pass_codes(narrow, wide, c.area, c.sx, c.sy);
  }
  // The pictures' sums meet rounding boundaries often enough that the float passes decide some.
  EXPECT_GT(near, 300u);
}

// The source rows of an enlarging are read where their tiles hold them: stored tiles either side
// of a tile column that stores none, whose pixels read as the default (clear) pixel, in the same
// rows; on one thread and on eight, whose strips are shorter.
TEST(Resize, BilinearEnlargingsReadAroundAbsentTiles) {
  const auto [narrow, wide] = pictures({Rect{20, 5, 240, 140}, Rect{530, 60, 700, 200}}, opaque);
  for (const int threads : {1, 8}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    tbb::task_arena arena(threads);
    arena.execute([&] {
      expect_float_pass_codes(narrow, wide, Rect{20, 5, 700, 200}, 1.37, 1.37);
    });
  }
}

}  // namespace
}  // namespace resize_blend_test
