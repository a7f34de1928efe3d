/*
 * Checks the bulk operations of a tiled Surface (format conversion, RGBA reads, raw interleaved
 * bytes, strided row samples and use from several threads) against slower or hand-worked answers.
 * Expected values are either written out as codes or come from reading one pixel at a time and
 * converting it. Coordinates are often negative, so a tile index has to round down rather than
 * toward zero, and the areas read take in absent tiles, which give the default pixel. The
 * threading test compares a row-by-row read and a tile-by-tile edit under different thread limits.
 */
#include <gtest/gtest.h>

#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "corvanthel_base/panic.hpp"
#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_raster/surface.hpp"
#include "pixel_codec.hpp"
#include "test_support.hpp"

namespace corvanthel_raster {
namespace {

using corvanthel_base::Panic;
using testing::all_formats;
using testing::bytes_of;
using Rgba8 = std::array<std::uint8_t, 4>;

const PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
const PixelFormat kRgba16{ColorMode::Rgb, SampleType::U16, true};
const PixelFormat kRgbF{ColorMode::Rgb, SampleType::F32, false};
const PixelFormat kRgbaF{ColorMode::Rgb, SampleType::F32, true};
const PixelFormat kRgb8{ColorMode::Rgb, SampleType::U8, false};
const PixelFormat kGray8{ColorMode::Grayscale, SampleType::U8, false};

// Sizes the buffer from the surface's own format, so the result has one float per sample, alpha
// last where there is one. Integer samples come back as code / largest code, which is why
// expectations are written as 128.0f / 255.0f and not 0.5f.
std::vector<float> pixel_at(const Surface& s, std::int32_t x, std::int32_t y) {
  std::vector<float> v(s.format().samples_per_pixel());
  s.read_pixel(x, y, v);
  return v;
}

// Compares representations, not values: 0.0f and -0.0f differ here, and a NaN equals a NaN with
// the same bits, neither of which holds for ==.
bool same_bits(const Rgba& a, const Rgba& b) {
  return std::memcmp(a.data(), b.data(), sizeof(Rgba)) == 0;
}

// 550 × 45 pixels over 4 × 2 tile coordinates: columns -2 to 1 and rows -1 and 0.
const Rect kReadRect{-270, -25, 280, 20};  // tiles with and without content, negative edges

TEST(SurfaceConvert, EightBitToSixteenBit) {
  Surface s = Surface::with_default(kRgba8, std::vector<float>{128.0f / 255.0f, 0, 1, 1});
  // Column -3 belongs to tile -1 and row 4 to tile 0, hence the single tile {-1, 0} expected after
  // the conversion.
  s.write_pixel(-3, 4, std::vector<float>{128.0f / 255.0f, 1, 0, 10.0f / 255.0f});
  const Surface c = s.convert(kRgba16);
  EXPECT_EQ(c.format(), kRgba16);
  EXPECT_EQ(c.tiles().size(), 1u);
  EXPECT_TRUE(c.tiles().count(TileCoord{-1, 0}));
  // Widening multiplies a code by 257, so both bytes of a 16-bit sample are equal (128 gives
  // 0x8080, 10 gives 0x0A0A) and the expected bytes hold for either byte order.
  const std::vector<std::uint8_t> expected_default = {0x80, 0x80, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(bytes_of(c.default_bytes()), expected_default);  // 128 becomes 32896
  EXPECT_EQ(c.to_interleaved(Rect{-3, 4, -2, 5}),
            (std::vector<std::uint8_t>{0x80, 0x80, 0xFF, 0xFF, 0, 0, 0x0A, 0x0A}));
  // Absent coordinates read as the converted default.
  EXPECT_EQ(c.to_interleaved(Rect{500, 500, 501, 501}), expected_default);
  EXPECT_EQ(c.to_interleaved(Rect{-4, 4, -3, 5}), expected_default);  // same tile, untouched pixel
}

TEST(SurfaceConvert, AlphaAddedAndDropped) {
  Surface rgb = Surface::with_default(kRgb8, std::vector<float>{0.2f, 0.4f, 0.6f});
  rgb.write_pixel(1, 1, std::vector<float>{1, 0, 0});
  const Surface with_alpha = rgb.convert(kRgba8);
  EXPECT_EQ(bytes_of(with_alpha.default_bytes()), (std::vector<std::uint8_t>{51, 102, 153, 255}));
  EXPECT_EQ(pixel_at(with_alpha, 1, 1), (std::vector<float>{1, 0, 0, 1}));
  // Pixel (2, 1) was never written but lies in a stored tile, so its alpha comes from converting
  // that tile and not from the converted default.
  EXPECT_EQ(pixel_at(with_alpha, 2, 1)[3], 1.0f);
  const Surface back = with_alpha.convert(kRgb8);
  // Equality covers format, default and stored tiles, so the round trip must restore every code
  // without gaining or losing a tile.
  EXPECT_EQ(back, rgb);
  // Converting to the same format rewrites every tile with the same bytes.
  EXPECT_EQ(rgb.convert(kRgb8), rgb);
}

TEST(SurfaceConvert, SampleTypeRangeAndModeChanges) {
  Surface f(kRgbF);
  f.write_pixel(0, 0, std::vector<float>{1.5f, -0.25f, 0.5f});
  // Going to integers clamps first: 1.5 becomes 1 and -0.25 becomes 0, while 0.5 gives 127.5 and
  // rounds up to code 128. The float target on the next line keeps the values outside 0 to 1.
  EXPECT_EQ(pixel_at(f.convert(kRgb8), 0, 0), (std::vector<float>{1, 0, 128.0f / 255.0f}));
  EXPECT_EQ(pixel_at(f.convert(kRgbaF), 0, 0), (std::vector<float>{1.5f, -0.25f, 0.5f, 1}));

  const PixelFormat grayF{ColorMode::Grayscale, SampleType::F32, false};
  const Surface gray = f.convert(grayF);
  // The comparison is exact, so the parentheses matter: float addition depends on its order, and
  // another grouping could differ in the last bit.
  EXPECT_EQ(pixel_at(gray, 0, 0)[0], (0.299f * 1.5f + 0.587f * -0.25f) + 0.114f * 0.5f);
  const Surface rgb_again = gray.convert(kRgbF);
  const float g = pixel_at(gray, 0, 0)[0];
  EXPECT_EQ(pixel_at(rgb_again, 0, 0), (std::vector<float>{g, g, g}));
}

// Alpha added to integer samples keeps every code of every colour sample and gives alpha the
// largest code: each mode at 8 and 16 bits, a tile holding every code in each sample.
TEST(SurfaceConvert, AddingAlphaKeepsEveryCode) {
  for (const ColorMode mode : corvanthel_color::kColorModes)
    for (const SampleType sample : {SampleType::U8, SampleType::U16}) {
      const PixelFormat from{mode, sample, false}, to{mode, sample, true};
      const std::size_t spp = from.samples_per_pixel(), width = from.bytes_per_pixel() / spp;
      // Exactly one tile, {-1, 1}. Its 65,536 pixels are as many as there are 16-bit codes.
      const Rect tile{-256, 256, 0, 512};
      std::vector<std::uint8_t> bytes(std::size_t(tile.area()) * from.bytes_per_pixel());
      for (std::size_t i = 0; i < bytes.size() / width; ++i) {
        // i % spp is the sample and i / spp the pixel. Each sample counts up by one per pixel from
        // its own start and wraps at 65,536, so it meets every 16-bit code once, or every 8-bit
        // code 256 times through the low byte. The first RGB pixel holds 0, 7919, 15838, or 0,
        // 239, 222 at 8 bits.
        const auto code = static_cast<std::uint16_t>(i % spp * 7919 + i / spp);
        if (width == 1)
          bytes[i] = static_cast<std::uint8_t>(code);
        else
          std::memcpy(bytes.data() + 2 * i, &code, 2);
      }
      const Surface s = Surface::from_interleaved(from, tile, bytes);
      std::vector<std::uint8_t> expected;
      // Only the first width bytes are appended: one for 255, both for 65535.
      const std::uint8_t top[2] = {0xff, 0xff};
      for (std::size_t p = 0; p < std::size_t(tile.area()); ++p) {
        const auto* px = bytes.data() + p * from.bytes_per_pixel();
        expected.insert(expected.end(), px, px + from.bytes_per_pixel());
        expected.insert(expected.end(), top, top + width);
      }
      EXPECT_EQ(s.convert(to).to_interleaved(tile), expected) << debug_string(from);
    }
}

// Every format converted to every mode and alpha agrees with convert_pixel on single pixels.
TEST(SurfaceConvert, MatchesConvertPixelForEveryFormatPair) {
  const auto formats = all_formats();
  for (const PixelFormat& from : formats) {
    // One tile of noise at negative coordinates, and a default.
    testing::Noise noise(17);
    std::vector<float> def(from.samples_per_pixel());
    for (float& v : def) v = noise.uniform(0, 1);
    Surface s = Surface::with_default(from, def);
    // 39 × 2 pixels inside tile {-1, -1}. The upper bounds are exclusive, so (-2, -2) is the last
    // pixel written and (-1, -1) keeps the default.
    const Rect block{-40, -3, -1, -1};
    std::vector<float> values(std::size_t(block.area()) * from.samples_per_pixel());
    // The range reaches past 0 and 1 on both sides, so float sources carry values that an integer
    // target has to clamp.
    for (float& v : values) v = noise.uniform(-0.25f, 1.25f);
    s.write_region(block, values);
    // i / 2 picks the mode and odd i adds alpha, so i = 5 is mode 2 with alpha. The sample type
    // turns with i and is shifted by the source mode, so the same target mode meets different
    // sample types from one source mode to another.
    for (std::size_t i = 0; i < 16; ++i) {
      const PixelFormat to{corvanthel_color::kColorModes[i / 2],
                           corvanthel_color::kSampleTypes[(i + std::size_t(from.mode)) % 3], i % 2 == 1};
      const Surface c = s.convert(to);
      ASSERT_EQ(c.tiles().size(), s.tiles().size());
      // In order: the first and last written pixels, an untouched pixel of the same tile, that
      // tile's corner, and a pixel in an absent tile.
      for (auto [x, y] : {std::pair{-40, -3}, {-2, -2}, {-1, -1}, {-256, -256}, {5, 5}}) {
        // The expectation starts from the decoded source pixel and is encoded into the target
        // format, so the comparison is between stored bytes and rounding differences show.
        const auto expected = convert_pixel(from, to, pixel_at(s, x, y));
        std::vector<std::uint8_t> bytes(to.bytes_per_pixel(), 0);
        encode_pixel(to, expected, bytes);
        EXPECT_EQ(c.to_interleaved(Rect{x, y, x + 1, y + 1}), bytes)
            << debug_string(from) << " -> " << debug_string(to) << " at " << x << "," << y;
      }
    }
  }
}

// The RGBA readers agree with the per-pixel conversion for every format and both conversions.
TEST(SurfaceReadRgba, MatchesPerPixelConversion) {
  for (const PixelFormat& f : all_formats()) {
    const Surface s = testing::scattered_surface(f, 11);
    const std::size_t w = std::size_t(kReadRect.width());
    std::vector<Rgba> out(kReadRect.area());
    // The same buffer serves both converters; the second read has to overwrite every entry for the
    // comparison to hold.
    for (RgbaConvert convert : {&to_rgba, &to_rgba_unclamped}) {
      s.read_rgba_with(kReadRect, out, convert);
      for (std::int32_t y = kReadRect.y0; y < kReadRect.y1; ++y)
        for (std::int32_t x = kReadRect.x0; x < kReadRect.x1; ++x) {
          const Rgba expected = convert(f, pixel_at(s, x, y));
          // Output is row by row from the rectangle's corner: pixel (0, 0) is entry 25 * 550 + 270
          // = 14020.
          const Rgba& got = out[std::size_t(y - kReadRect.y0) * w + std::size_t(x - kReadRect.x0)];
          // FAIL returns from the test, so one mismatch is reported instead of thousands.
          if (!same_bits(got, expected)) FAIL() << debug_string(f) << " at " << x << "," << y;
        }
    }
    std::vector<Rgba8> bytes(kReadRect.area());
    s.read_rgba8_into(kReadRect, bytes);
    for (std::int32_t y = kReadRect.y0; y < kReadRect.y1; ++y)
      for (std::int32_t x = kReadRect.x0; x < kReadRect.x1; ++x) {
        const Rgba v = s.rgba(x, y);
        const Rgba8 expected{corvanthel_color::encode_u8(v[0]), corvanthel_color::encode_u8(v[1]),
                             corvanthel_color::encode_u8(v[2]), corvanthel_color::encode_u8(v[3])};
        if (bytes[std::size_t(y - kReadRect.y0) * w + std::size_t(x - kReadRect.x0)] != expected)
          FAIL() << debug_string(f) << " at " << x << "," << y;
      }
  }
}

TEST(SurfaceReadRgba, EightBitCases) {
  // No tile exists yet, so the first read takes its pixels from the default. The write below
  // stores a tile, and the second read must give the same 128 from there.
  Surface gray = Surface::with_default(kGray8, std::vector<float>{0.5f});
  std::array<Rgba8, 2> out{};
  gray.read_rgba8_into(Rect{0, 0, 2, 1}, out);
  EXPECT_EQ(out[0], (Rgba8{128, 128, 128, 255}));
  gray.write_pixel(1, 0, std::vector<float>{0.5f});
  gray.read_rgba8_into(Rect{0, 0, 2, 1}, out);
  EXPECT_EQ(out[1], (Rgba8{128, 128, 128, 255}));

  Surface rgba(kRgba8);
  rgba.write_interleaved(Rect{0, 0, 1, 1}, std::vector<std::uint8_t>{10, 20, 30, 0});
  rgba.read_rgba8_into(Rect{0, 0, 2, 1}, out);
  EXPECT_EQ(out[0], (Rgba8{10, 20, 30, 0}));  // not premultiplied, not cleared
  EXPECT_EQ(out[1], (Rgba8{0, 0, 0, 0}));

  // Two pixels need two entries. The output length is checked against the rectangle's area, here
  // for a wide rectangle and below for a tall one.
  std::array<Rgba8, 1> too_small{};
  EXPECT_THROW(rgba.read_rgba8_into(Rect{0, 0, 2, 1}, too_small), Panic);
  std::array<Rgba, 1> too_small_f{};
  EXPECT_THROW(rgba.read_rgba_with(Rect{0, 0, 1, 2}, too_small_f, &to_rgba), Panic);
}

TEST(SurfaceReadRgba, LabUnclampedLeavesTheUnitRange) {
  const PixelFormat lab{ColorMode::Lab, SampleType::F32, false};
  Surface s(lab);
  // The a and b samples are stored as (value + 128) / 255, so 208 stands for a = 80 and 128 for b
  // = 0. That colour lies outside the RGB gamut with green below zero, which the unclamped
  // converter keeps and to_rgba clamps.
  s.write_pixel(0, 0, std::vector<float>{0.5f, 208.0f / 255.0f, 128.0f / 255.0f});  // L 50, a 80
  std::array<Rgba, 1> out{};
  s.read_rgba_with(Rect{0, 0, 1, 1}, out, &to_rgba_unclamped);
  EXPECT_LT(out[0][1], 0.0f);
  s.read_rgba_with(Rect{0, 0, 1, 1}, out, &to_rgba);
  for (float v : out[0]) EXPECT_TRUE(v >= 0.0f && v <= 1.0f);
}

TEST(SurfaceInterleaved, DefaultBytesAndRoundTrip) {
  const Surface s = Surface::with_default(kRgba16, std::vector<float>{1, 0, 0.5f, 1});
  const auto bytes = s.to_interleaved(Rect{-3, -3, 0, -1});
  ASSERT_EQ(bytes.size(), 6u * 8u);
  // Four 16-bit samples make 8 bytes a pixel, so pixel i starts at byte 8 * i.
  for (std::size_t i = 0; i < 6; ++i)
    EXPECT_TRUE(std::equal(s.default_bytes().begin(), s.default_bytes().end(), bytes.begin() + std::ptrdiff_t(8 * i)));

  for (const PixelFormat& f : all_formats()) {
    const Surface src = testing::scattered_surface(f, 5);
    const Rect r{-280, -30, 290, 45};
    const auto raw = src.to_interleaved(r);
    Surface dst = Surface::with_default(f, src.default_pixel());
    dst.write_interleaved(r, raw);
    // Bytes are compared rather than surfaces, since == also tells a stored tile full of the
    // default from an absent one.
    EXPECT_EQ(dst.to_interleaved(r), raw) << debug_string(f);
    EXPECT_EQ(dst.read_region(r).size(), src.read_region(r).size());
  }
}

TEST(SurfaceInterleaved, LengthChecksAndPlacement) {
  Surface s(kRgba8);
  try {
    // Two RGBA pixels take 8 bytes, so 9 is one too many. The refusal must come before any tile is
    // created, as the check after the catch shows.
    s.write_interleaved(Rect{0, 0, 2, 1}, std::vector<std::uint8_t>(9));
    FAIL();
  } catch (const Panic& p) {
    EXPECT_STREQ(p.what(), "interleaved length mismatch");
  }
  EXPECT_TRUE(s.tiles().empty());
  // An empty rectangle needs zero bytes, so this is a valid call that stores nothing.
  s.write_interleaved(Rect{4, 4, 4, 4}, {});
  EXPECT_TRUE(s.tiles().empty());
  EXPECT_THROW((void)Surface::from_interleaved(kRgba8, Rect{0, 0, 1, 1}, std::vector<std::uint8_t>(3)),
               Panic);

  const Rect at{300, 300, 310, 305};
  // The value 7 differs from the zero default in every byte, so the content bounds have to equal
  // the rectangle exactly.
  std::vector<std::uint8_t> bytes(std::size_t(at.area()) * 4, 7);
  const Surface f = Surface::from_interleaved(kRgba8, at, bytes);
  EXPECT_EQ(f.tiles().size(), 1u);
  EXPECT_TRUE(f.tiles().count(TileCoord{1, 1}));
  EXPECT_TRUE(at.contains(f.content_bounds()));
  EXPECT_EQ(f.content_bounds(), at);
  EXPECT_EQ(f.to_interleaved(at), bytes);
}

TEST(SurfaceSampleRowStrided, Steps) {
  Surface s = Surface::with_default(kRgba8, std::vector<float>{0, 0.2f, 0, 1});
  // Every third column holds its own offset within the tile as the green code; the double
  // remainder keeps it from going negative: -600 % 256 is -88, which becomes 168. Columns between
  // keep the default 51, so a sample taken one column off shows up.
  for (std::int32_t x = -600; x < 900; x += 3)
    s.write_pixel(x, -2, std::vector<float>{0, float(((x % 256) + 256) % 256) / 255.0f, 0, 1});
  for (std::int32_t step : {-4, 0, 1, 3, 255, 256, 512, 700}) {
    for (std::int32_t x0 : {-600, -1, 0, 250}) {
      std::vector<float> out(40);
      s.sample_row_strided(-2, x0, step, 1, out);
      // Steps below 1 count as 1, so -4 and 0 must read neighbouring columns.
      const std::int32_t st = step < 1 ? 1 : step;
      for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], pixel_at(s, x0 + st * std::int32_t(i), -2)[1])
            << "step " << step << " x0 " << x0 << " entry " << i;
    }
  }
  std::vector<float> out(5);
  Surface(kGray8).sample_row_strided(0, 0, 1, 0, out);
  EXPECT_EQ(out, std::vector<float>(5, 0.0f));
  s.sample_row_strided(7, 0, 512, 3, out);  // row without tiles
  EXPECT_EQ(out, std::vector<float>(5, 1.0f));
  // RGBA samples are numbered 0 to 3, so 4 is refused.
  EXPECT_THROW(s.sample_row_strided(0, 0, 1, 4, out), Panic);
  // Entries past the last column read the default.
  s.sample_row_strided(-2, std::numeric_limits<std::int32_t>::max() - 1, 1, 1, out);
  // The first two entries are the last two columns of the plane; the other three lie beyond the
  // largest coordinate, where x0 + i no longer fits in 32 bits.
  EXPECT_EQ(out, std::vector<float>(5, 51.0f / 255.0f));
}

// Callers parallelise by bands or by taken tiles; results never depend on the thread count.
std::vector<Rgba> read_in_bands(const Surface& s, const Rect& r) {
  // Allocated at full size before the loop, because the tasks write into it at the same time and
  // it must not move.
  std::vector<Rgba> out(r.area());
  const std::size_t w = std::size_t(r.width());
  tbb::parallel_for(r.y0, r.y1, [&](std::int32_t y) {
    const Rect band{r.x0, y, r.x1, y + 1};
    // Each row gets its own w entries, so tasks never touch the same element and need no lock.
    // With r.y0 = -40, row -38 starts at entry 2 * w.
    s.read_rgba_with(band, std::span<Rgba>(out).subspan(std::size_t(y - r.y0) * w, w), &to_rgba);
  });
  return out;
}

// Takes the surface by value: the copy shares its tiles with the caller's, which therefore must
// not be edited in place.
Surface invert_by_tiles(Surface s, const Rect& r) {
  auto taken = s.take_tiles(r);
  const std::size_t bpp = s.format().bytes_per_pixel();
  tbb::parallel_for(std::size_t(0), taken.size(), [&](std::size_t i) {
    // A fresh tile is needed for each entry, since the one taken may still belong to the caller's
    // surface, and absent coordinates all come with one common default tile. Writing into those
    // would race and invert the default several times.
    auto tile = std::make_shared<Tile>(*taken[i].second);
    // Works on raw bytes whatever the sample type, so for float formats the result is just a bit
    // pattern to compare, not an inverted colour.
    for (std::size_t p = 0; p < kTilePixels * bpp; ++p) tile->data[p] = std::uint8_t(255 - tile->data[p]);
    taken[i].second = std::move(tile);
  });
  // The surface itself is changed only here, after the parallel loop has finished, because
  // set_tile alters the shared tile map.
  for (auto& [c, t] : taken) s.set_tile(c, std::move(t));
  return s;
}

TEST(SurfaceThreads, ResultsDoNotDependOnTheThreadCount) {
  const PixelFormat cmyk{ColorMode::Cmyk, SampleType::U16, true};
  for (const PixelFormat& f : {kRgba8, kRgbaF, cmyk}) {
    const Surface s = testing::scattered_surface(f, 21);
    const Rect r{-400, -40, 700, 60};
    // 4 × 2 tile coordinates, aligned to tile edges.
    const Rect tiles_rect{-512, -256, 512, 256};
    std::vector<Rgba> one, many;
    Surface one_inv(f), many_inv(f);
    // An arena with one slot makes the parallel loops inside execute run on a single thread.
    tbb::task_arena single(1);
    single.execute([&] {
      one = read_in_bands(s, r);
      one_inv = invert_by_tiles(s, tiles_rect);
    });
    many = read_in_bands(s, r);
    many_inv = invert_by_tiles(s, tiles_rect);
    {
      // The cap of two threads lasts as long as this object, so the braces end it before the next
      // format is tried.
      tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 2);
      EXPECT_EQ(invert_by_tiles(s, tiles_rect), many_inv) << debug_string(f);
    }
    ASSERT_EQ(one.size(), many.size());
    EXPECT_EQ(std::memcmp(one.data(), many.data(), one.size() * sizeof(Rgba)), 0) << debug_string(f);
    // One call over the whole rectangle, which also shows that splitting a read into rows changes
    // no bit of the result.
    std::vector<Rgba> serial(r.area());
    s.read_rgba_with(r, serial, &to_rgba);
    EXPECT_EQ(std::memcmp(serial.data(), many.data(), serial.size() * sizeof(Rgba)), 0);
    EXPECT_EQ(one_inv, many_inv) << debug_string(f);
  }
}

}  // namespace
}  // namespace corvanthel_raster
