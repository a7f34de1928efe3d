// Texel kinds, tile conversion and the grid split of views, against values worked out by hand.
#include "corvanthel_gpu/textures.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "corvanthel_color/convert.hpp"
#include "corvanthel_raster/surface.hpp"

namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_geom::Rect;
using corvanthel_gpu::TexelKind;
using corvanthel_gpu::plan::Role;
using corvanthel_raster::Surface;

TEST(Textures, TexelKindOfEachFormatAndRole) {
  // The role is decisive: 8-bit RGB with alpha is Rgba8Raw as content but Mask32F as a mask.
  // Without alpha the same depth gives Rgba8, since three stored channels cannot be copied as
  // four. Lab goes to floats even at 8 bits, and a mask is raw when it is 8-bit grey without
  // alpha.
  const struct {
    PixelFormat format;
    Role role;
    TexelKind kind;
    std::uint32_t bytes;
  } cases[] = {
      {{ColorMode::Rgb, SampleType::U8, true}, Role::Content, TexelKind::Rgba8Raw, 4},
      {{ColorMode::Rgb, SampleType::U8, false}, Role::Stroke, TexelKind::Rgba8, 4},
      {{ColorMode::Grayscale, SampleType::U8, true}, Role::Content, TexelKind::Rgba8, 4},
      {{ColorMode::Rgb, SampleType::U16, true}, Role::Content, TexelKind::Rgba32F, 16},
      {{ColorMode::Cmyk, SampleType::F32, true}, Role::Content, TexelKind::Rgba32F, 16},
      {{ColorMode::Lab, SampleType::U8, true}, Role::Content, TexelKind::LabRgba32F, 16},
      {{ColorMode::Grayscale, SampleType::U8, false}, Role::Mask, TexelKind::Mask8Raw, 1},
      {{ColorMode::Grayscale, SampleType::F32, false}, Role::Mask, TexelKind::Mask32F, 4},
      {{ColorMode::Rgb, SampleType::U8, true}, Role::Mask, TexelKind::Mask32F, 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(corvanthel_gpu::texel_kind(c.format, c.role), c.kind) << debug_string(c.format);
    EXPECT_EQ(corvanthel_gpu::bytes_per_texel(c.kind), c.bytes);
  }
}

TEST(Textures, TilesConvertToTheirKind) {
  // An 8-bit grey layer: display RGBA, grey in every colour channel.
  Surface grey(PixelFormat{ColorMode::Grayscale, SampleType::U8, true});
  // Grey and alpha. 0.5 × 255 = 127.5 is expected to round up to 128.
  const float gv[2] = {0.5f, 1.0f};
  grey.write_pixel(3, 1, gv);
  // A pointer borrowed from the surface's tile map, so the surface has to outlive its use. One
  // write stored one tile, which makes begin() that tile.
  const auto* tile = grey.tiles().begin()->second.get();
  const auto g = corvanthel_gpu::convert_tile(grey, tile, TexelKind::Rgba8, 0, 0);
  ASSERT_EQ(g.size(), 65536u * 4);
  // Rows are 256 texels long whatever the surface's extent: (1 × 256 + 3) × 4 = byte 1036.
  const std::size_t at = (1 * 256 + 3) * 4;
  EXPECT_EQ((std::vector<std::uint8_t>(g.begin() + at, g.begin() + at + 4)),
            (std::vector<std::uint8_t>{128, 128, 128, 255}));
  // Texel 0 was never written and comes out as the transparent default.
  EXPECT_EQ(g[0], 0);
  EXPECT_EQ(g[3], 0);
  // 8-bit RGBA copies the tile's bytes.
  Surface rgba(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  const float rv[4] = {1.0f, 0.0f, 0.2f, 0.4f};
  // x = 300 lands in tile (1, 0), so the tile coordinates passed on are taken from the map key.
  rgba.write_pixel(300, 2, rv);
  const auto& [coord, stored] = *rgba.tiles().begin();
  const auto raw =
      corvanthel_gpu::convert_tile(rgba, stored.get(), TexelKind::Rgba8Raw, coord.tx, coord.ty);
  EXPECT_TRUE(std::equal(raw.begin(), raw.end(), stored->data.begin()));
  // A Lab pixel becomes unclipped sRGB floats.
  Surface lab(PixelFormat{ColorMode::Lab, SampleType::F32, true});
  // Lab channels are stored scaled to 0 to 1: 0.6 stands for L = 60, 0.9 for a = 0.9 × 255 - 128 =
  // 101.5 and 0.2 for b = -77. The expected colour below undoes the same scaling.
  const float lv[4] = {0.6f, 0.9f, 0.2f, 0.75f};
  lab.write_pixel(-1, -1, lv);  // tile (-1, -1), pixel (255, 255) in it
  const auto l = corvanthel_gpu::convert_tile(lab, lab.tiles().begin()->second.get(),
                                              TexelKind::LabRgba32F, -1, -1);
  float texel[4];
  // Pixel (255, 255) is texel 255 × 256 + 255 = 65535, the last of the tile, at 16 bytes a texel.
  // Copying the bytes out avoids reading floats through a byte pointer.
  std::memcpy(texel, l.data() + (65535u * 16), 16);
  const auto want = corvanthel_color::convert::lab_to_srgb_unclamped(60.0f, 0.9f * 255.0f - 128.0f,
                                                                     0.2f * 255.0f - 128.0f);
  EXPECT_FLOAT_EQ(texel[0], want[0]);
  EXPECT_FLOAT_EQ(texel[2], want[2]);
  EXPECT_FLOAT_EQ(texel[3], 0.75f);
  // An absent tile repeats the default pixel.
  const float def[2] = {0.25f, 1.0f};
  const Surface filled =
      Surface::with_default(PixelFormat{ColorMode::Grayscale, SampleType::F32, true}, def);
  // A null tile stands for an absent one, and the result is still a full tile.
  const auto d = corvanthel_gpu::convert_tile(filled, nullptr, TexelKind::Rgba32F, 7, 7);
  ASSERT_EQ(d.size(), 65536u * 16);
  // The first and last texels show that the fill reaches both ends of the buffer.
  for (std::size_t i : {0u, 65535u}) {
    float v[4];
    std::memcpy(v, d.data() + i * 16, 16);
    EXPECT_EQ(v[0], 0.25f);
    EXPECT_EQ(v[3], 1.0f);
  }
  // A mask's first channel as a float.
  Surface mask(PixelFormat{ColorMode::Grayscale, SampleType::U16, false});
  // Full scale in 16 bits has to come back as exactly 1.0.
  const float mv[1] = {1.0f};
  mask.write_pixel(0, 0, mv);
  const auto m = corvanthel_gpu::convert_tile(mask, mask.tiles().begin()->second.get(),
                                              TexelKind::Mask32F, 0, 0);
  float first, second;
  std::memcpy(&first, m.data(), 4);
  // Byte 4 starts the second texel, pixel (1, 0), which was not written and reads as 0.
  std::memcpy(&second, m.data() + 4, 4);
  EXPECT_EQ(first, 1.0f);
  EXPECT_EQ(second, 0.0f);
}

TEST(Textures, GridRects) {
  // Cuts fall on multiples of n counted from the origin, not from the rectangle's corner: -300 to
  // 10 splits at -256 and 0 into widths 44, 256 and 10. Pieces come row by row. An empty rectangle
  // gives none, n = 0 acts as 1, and in the last case the cell's end, 2^31, does not fit a signed
  // 32-bit coordinate, so the piece must end at the rectangle's own edge.
  const struct {
    Rect in;
    std::uint32_t n;
    std::vector<Rect> want;
  } cases[] = {
      {{-300, 0, 10, 10}, 256, {{-300, 0, -256, 10}, {-256, 0, 0, 10}, {0, 0, 10, 10}}},
      {{0, 0, 512, 300},
       256,
       {{0, 0, 256, 256}, {256, 0, 512, 256}, {0, 256, 256, 300}, {256, 256, 512, 300}}},
      {{5, 5, 5, 9}, 256, {}},
      {{0, 0, 2, 1}, 0, {{0, 0, 1, 1}, {1, 0, 2, 1}}},
      {{INT32_MAX - 3, 0, INT32_MAX, 1}, 1u << 31, {{INT32_MAX - 3, 0, INT32_MAX, 1}}},
  };
  for (const auto& c : cases) EXPECT_EQ(corvanthel_gpu::grid_rects(c.in, c.n), c.want) << c.n;
}

}  // namespace
