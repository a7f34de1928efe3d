// Textures of every format: uploads, the four copies and read-back keep every byte; mip levels
// and 3-D textures address the right texels; invalid copies are validation errors.
#include <bit>

#include "gpu_fixture.hpp"

namespace {

using namespace gfx_test;

// Distinct, finite texel bytes for `format`: floats stay away from NaN, whose bits a driver may
// change.
std::vector<std::uint8_t> pattern(gfx::TextureFormat format, std::size_t texels, unsigned seed) {
  std::vector<std::uint8_t> out;
  const std::uint32_t bpp = gfx::bytes_per_texel(format);
  // `i` counts bytes, not texels. The float cases emit a whole component at its first byte and
  // nothing at the others, so the result is still `texels * bpp` bytes long.
  for (std::size_t i = 0; i < texels * bpp; ++i) {
    switch (format) {
      case gfx::TextureFormat::R16Float:
      case gfx::TextureFormat::Rgba16Float: {
        // The remainder by 1024 stays within the ten mantissa bits, so the exponent never changes.
        // With seed 1, the component at `i` = 2 is 0x3C00 + 38 = 0x3C26, stored low byte first as
        // 26 3C.
        if (i % 2 == 0) {
          // Half floats 1.0 .. 2.0 with varying mantissas.
          const std::uint16_t h = static_cast<std::uint16_t>(0x3C00 + ((i / 2 * 37 + seed) % 1024));
          out.push_back(static_cast<std::uint8_t>(h & 0xFF));
          out.push_back(static_cast<std::uint8_t>(h >> 8));
        }
        break;
      }
      case gfx::TextureFormat::R32Float:
      case gfx::TextureFormat::Rgba32Float: {
        if (i % 4 == 0) {
          const float f = static_cast<float>(i / 4 + seed) * 0.37f - 3.0f;
          const auto bits = std::bit_cast<std::uint32_t>(f);
          // Shifting the bits out puts the low byte first whatever the byte order of the host.
          for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(bits >> (8 * b)));
        }
        break;
      }
      // The cast wraps modulo 256. As 37 is odd, 256 consecutive bytes all differ before the
      // sequence repeats, and the seed shifts it.
      default: out.push_back(static_cast<std::uint8_t>(i * 37 + seed)); break;
    }
  }
  return out;
}

class TextureTest : public GpuTest, public ::testing::WithParamInterface<gfx::TextureFormat> {};

TEST_P(TextureTest, EveryCopyRoundTrips) {
  const gfx::TextureFormat format = GetParam();
  const std::uint32_t bpp = gfx::bytes_per_texel(format);
  const std::uint32_t all = gfx::texture_usage::CopySrc | gfx::texture_usage::CopyDst |
                            gfx::texture_usage::TextureBinding;
  // 7 × 5 with three mip levels (7×5, 3×2, 1×1): odd sizes catch row-length mistakes.
  device.push_error_scope(gfx::ErrorFilter::Validation);
  auto a = device.create_texture(
      {.label = "a", .size = {7, 5, 1}, .mip_level_count = 3, .format = format, .usage = all});
  auto b = device.create_texture(
      {.label = "b", .size = {7, 5, 1}, .mip_level_count = 3, .format = format, .usage = all});

  // New textures read as zeros.
  EXPECT_EQ(read_texture(a, 0, {}, {7, 5, 1}), std::vector<std::uint8_t>(7 * 5 * bpp, 0));

  // queue write with padded rows → level 0; a sub-rectangle of level 1.
  const auto level0 = pattern(format, 7 * 5, 1);
  std::vector<std::uint8_t> padded;
  // The stride is 10 texels, 7 of data and 3 of filler. For a 4-byte format that is 40 bytes a row
  // with 28 used; an upload that ignored the stride would pull 0xEE bytes into the level.
  const std::uint32_t padded_row = 7 * bpp + 3 * bpp;
  for (std::uint32_t y = 0; y < 5; ++y) {
    padded.insert(padded.end(), level0.begin() + y * 7 * bpp, level0.begin() + (y + 1) * 7 * bpp);
    padded.resize(padded.size() + 3 * bpp, 0xEE);
  }
  queue.write_texture({a, 0, {}}, padded, {.bytes_per_row = padded_row}, {7, 5, 1});
  const auto level1 = pattern(format, 2 * 1, 9);
  // This fills texels (1,1) and (2,1) of the 3 × 2 level, up to its right edge, and leaves the
  // other four at zero.
  queue.write_texture({a, 1, {1, 1, 0}}, level1, {.bytes_per_row = 2 * bpp}, {2, 1, 1});
  // Level 0 is read only after level 1 was written, so this also shows that the second write did
  // not spill into it.
  EXPECT_EQ(read_texture(a, 0, {}, {7, 5, 1}), level0);
  auto expect1 = std::vector<std::uint8_t>(3 * 2 * bpp, 0);
  // The region starts at texel 1 × 3 + 1 = 4, which is byte 16 for a 4-byte format.
  std::copy(level1.begin(), level1.end(), expect1.begin() + (1 * 3 + 1) * bpp);
  EXPECT_EQ(read_texture(a, 1, {}, {3, 2, 1}), expect1);

  // texture → texture, then buffer → texture, each read back.
  auto enc = device.create_command_encoder("copies");
  enc.copy_texture_to_texture({a, 0, {2, 1, 0}}, {b, 0, {0, 0, 0}}, {4, 3, 1});
  // Recorded copies run only once submitted, so this has to come before the read-back of `b`.
  queue.submit({enc.finish()});
  std::vector<std::uint8_t> expect_b;
  // The copied block is columns 2 to 5 of rows 1 to 3. For `y` = 1 that is texels 9 up to but not
  // including 13.
  for (std::uint32_t y = 1; y < 4; ++y) {
    expect_b.insert(expect_b.end(), level0.begin() + (y * 7 + 2) * bpp,
                    level0.begin() + (y * 7 + 6) * bpp);
  }
  EXPECT_EQ(read_texture(b, 0, {}, {4, 3, 1}), expect_b);

  // A seed other than that of `level0` makes texels left by the previous copy differ from the ones
  // expected now.
  const auto staged = pattern(format, 7 * 5, 4);
  // Buffer-to-texture copies need rows 256 bytes apart. Even 7 texels of 16 bytes take just 112,
  // so each row fits its slot.
  auto staging =
      device.create_buffer({.label = "staging",
                            .size = 256 * 5,
                            .usage = gfx::buffer_usage::CopySrc | gfx::buffer_usage::CopyDst});
  for (std::uint32_t y = 0; y < 5; ++y) {
    std::vector<std::uint8_t> row(staged.begin() + y * 7 * bpp, staged.begin() + (y + 1) * 7 * bpp);
    // Buffer writes go in multiples of 4 bytes: a 14-byte row of a 2-byte format grows to 16. The
    // added zeros lie in the gap after the row, which the copy does not read.
    row.resize((row.size() + 3) / 4 * 4, 0);
    queue.write_buffer(staging, std::uint64_t{y} * 256, row);
  }
  enc = device.create_command_encoder("upload");
  enc.copy_buffer_to_texture({staging, {.bytes_per_row = 256, .rows_per_image = 5}}, {b, 0, {}},
                             {7, 5, 1});
  queue.submit({enc.finish()});
  EXPECT_EQ(read_texture(b, 0, {}, {7, 5, 1}), staged);

  auto error = device.pop_error_scope();
  // The outer optional says whether the scope gave a result, the inner one whether it caught an
  // error. The outer must be asserted first because the next line dereferences it.
  ASSERT_TRUE(error.has_value());
  EXPECT_FALSE(error->has_value()) << (*error)->message;
}

INSTANTIATE_TEST_SUITE_P(Formats, TextureTest, ::testing::ValuesIn(gfx::kAllTextureFormats),
                         [](const auto& info) {
                           std::string n(gfx::name(info.param));
                           // GoogleTest accepts only letters, digits and underscores in parameter
                           // names, so the dashes have to go.
                           std::erase(n, '-');
                           return n;
                         });

TEST_F(GpuTest, LookupTexture3dRoundTrips) {
  // The 33 × 33 × 33 rgba8 lookup table: every slice lands at its depth.
  auto lut =
      device.create_texture({.label = "zv_display_lut",
                             .size = {33, 33, 33},
                             .dimension = gfx::TextureDimension::D3,
                             .format = gfx::TextureFormat::Rgba8Unorm,
                             .usage = gfx::texture_usage::CopyDst | gfx::texture_usage::CopySrc |
                                      gfx::texture_usage::TextureBinding});
  std::vector<std::uint8_t> texels;
  // x runs fastest and z slowest, the order of a tightly packed upload. The largest channel value
  // is 32 × 7 = 224, so no coordinate wraps and each texel spells out its own position.
  for (int z = 0; z < 33; ++z)
    for (int y = 0; y < 33; ++y)
      for (int x = 0; x < 33; ++x) {
        texels.insert(texels.end(),
                      {static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 7),
                       static_cast<std::uint8_t>(z * 7), 255});
      }
  device.push_error_scope(gfx::ErrorFilter::Validation);
  // Rows of 132 bytes are fine here: the multiple-of-256 rule binds encoder copies, not queue
  // writes. `rows_per_image` sets where the next slice starts.
  queue.write_texture({lut, 0, {}}, texels, {.bytes_per_row = 33 * 4, .rows_per_image = 33},
                      {33, 33, 33});
  EXPECT_EQ(read_texture(lut, 0, {}, {33, 33, 33}), texels);
  // One texel deep inside.
  EXPECT_EQ(read_texture(lut, 0, {5, 6, 7}, {1, 1, 1}),
            (std::vector<std::uint8_t>{35, 42, 49, 255}));
  EXPECT_FALSE(device.pop_error_scope().value().has_value());
}

// Each case breaks one rule and must be refused with that rule's message, so an unrelated error
// does not pass for the expected one.
TEST_F(GpuTest, InvalidCopiesAreValidationErrors) {
  auto small = device.create_texture({.label = "small",
                                      .size = {4, 4, 1},
                                      .format = gfx::TextureFormat::Rgba8Unorm,
                                      .usage = gfx::texture_usage::CopyDst});
  auto other =
      device.create_texture({.label = "other",
                             .size = {4, 4, 1},
                             .format = gfx::TextureFormat::R32Float,
                             .usage = gfx::texture_usage::CopySrc | gfx::texture_usage::CopyDst});
  auto buffer =
      device.create_buffer({.label = "b", .size = 4096, .usage = gfx::buffer_usage::CopyDst});
  // 64 bytes is exactly a tightly packed 4 × 4 image of 4-byte texels.
  const std::vector<std::uint8_t> data(64, 1);
  struct Case {
    const char* what;
    std::function<void()> run;
    const char* message_part;
  };
  const std::vector<Case> cases = {
      {"region past the edge",
       [&] {
         // Columns 2 to 5 are asked of a texture 4 wide; the data is ample, so only the edge is at
         // fault.
         queue.write_texture({small, 0, {2, 0, 0}}, data, {.bytes_per_row = 16}, {4, 1, 1});
       },
       "exceeds"},
      {"too little data",
       [&] {
         // The last row needs only its texels, not the full stride: 3 × 20 + 16 = 76 bytes against
         // the 64 given.
         queue.write_texture({small, 0, {}}, data, {.bytes_per_row = 20}, {4, 4, 1});
       },
       "needs 76"},
      {"missing usage",
       [&] {
         auto enc = device.create_command_encoder();
         // `small` was created without `CopySrc`, while the 256-byte stride is valid.
         enc.copy_texture_to_buffer({small, 0, {}}, {buffer, {.bytes_per_row = 256}}, {4, 4, 1});
         queue.submit({enc.finish()});
       },
       "lacks the usage"},
      {"rows not a multiple of 256",
       [&] {
         auto enc = device.create_command_encoder();
         // 16 bytes is the tight row of four `R32Float` texels, yet encoder copies still refuse
         // it.
         enc.copy_texture_to_buffer({other, 0, {}}, {buffer, {.bytes_per_row = 16}}, {4, 4, 1});
         queue.submit({enc.finish()});
       },
       "bytes per row"},
      {"formats differ",
       [&] {
         auto enc = device.create_command_encoder();
         // Both formats take 4 bytes per texel, so equal size is not enough for a copy.
         enc.copy_texture_to_texture({other, 0, {}}, {small, 0, {}}, {1, 1, 1});
         queue.submit({enc.finish()});
       },
       "formats differ"},
      {"zero-sized texture",
       [&] {
         (void)device.create_texture(
             {.label = "zero", .size = {0, 4, 1}, .usage = gfx::texture_usage::CopyDst});
       },
       "side is 0"},
  };
  for (const auto& c : cases) {
    // A scope per case keeps one case's error from being counted for the next. `run` submits its
    // own work, so errors raised on finishing or submitting fall inside it too.
    device.push_error_scope(gfx::ErrorFilter::Validation);
    c.run();
    auto e = device.pop_error_scope().value();
    // A case that raises nothing ends the test here, since the next line reads the error's
    // message.
    ASSERT_TRUE(e.has_value()) << c.what;
    EXPECT_NE(e->message.find(c.message_part), std::string::npos) << c.what << ": " << e->message;
  }
}

}  // namespace
