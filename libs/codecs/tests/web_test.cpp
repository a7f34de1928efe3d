// Web encoders: the LZW coder by hand-computed codes and by a brute-force GIF decoder of its own,
// GIF files read back by giflib, GIF, WBMP and RGB JPEG files read back by ImageMagick.
#include "corvanthel_codecs/web.hpp"
#include "magick.hpp"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

using namespace corvanthel_codecs;
using namespace codecs_test;

namespace {

// A plain GIF LZW decoder written from the format description (a table of strings, no
// tricks), as an independent oracle for the coder.
Bytes lzw_decode(const Bytes& codes, int min_code_size) {
  const int clear = 1 << min_code_size, end = clear + 1;
  std::vector<Bytes> table;
  auto reset = [&] {
    table.clear();
    for (int i = 0; i < clear; ++i) table.push_back(Bytes{static_cast<std::uint8_t>(i)});
    table.emplace_back();
    table.emplace_back();
  };
  reset();
  int width = min_code_size + 1;
  std::size_t bit = 0;
  Bytes out;
  std::optional<Bytes> prev;
  for (;;) {
    if (bit + width > codes.size() * 8) break;
    int code = 0;
    for (int i = 0; i < width; ++i, ++bit) code |= ((codes[bit / 8] >> (bit % 8)) & 1) << i;
    if (code == clear) {
      reset();
      width = min_code_size + 1;
      prev.reset();
      continue;
    }
    if (code == end) break;
    Bytes entry;
    if (code < static_cast<int>(table.size())) {
      entry = table[code];
      if (prev) {
        Bytes add = *prev;
        add.push_back(entry[0]);
        table.push_back(add);
      }
    } else {
      entry = *prev;
      entry.push_back((*prev)[0]);
      table.push_back(entry);
    }
    out.insert(out.end(), entry.begin(), entry.end());
    prev = entry;
    if (static_cast<int>(table.size()) == (1 << width) && width < 12) ++width;
  }
  return out;
}

// The indices of a GIF's first image as giflib reads them (rows in display order), or nothing
// when giflib refuses the file.
std::optional<Bytes> giflib_indices(const Bytes& file) {
  struct Source {
    const Bytes* bytes;
    std::size_t at = 0;
  } source{&file};
  int err = 0;
  GifFileType* gif = DGifOpen(
      &source,
      [](GifFileType* g, GifByteType* out, int n) {
        auto* s = static_cast<Source*>(g->UserData);
        const std::size_t k =
            std::min<std::size_t>(static_cast<std::size_t>(n), s->bytes->size() - s->at);
        std::memcpy(out, s->bytes->data() + s->at, k);
        s->at += k;
        return static_cast<int>(k);
      },
      &err);
  if (!gif) return std::nullopt;
  std::optional<Bytes> out;
  if (DGifSlurp(gif) == GIF_OK && gif->ImageCount >= 1) {
    const SavedImage& image = gif->SavedImages[0];
    const auto n = static_cast<std::size_t>(image.ImageDesc.Width) * image.ImageDesc.Height;
    out = Bytes(image.RasterBits, image.RasterBits + n);
  }
  DGifCloseFile(gif, &err);
  return out;
}

}  // namespace

TEST(WebLzw, CodesAndWidths) {
  // Clear (4) and end (5) in 3 bits each: 100 101 → 0b101100.
  EXPECT_EQ(web::lzw_encode({}, 2), (Bytes{0x2C}));
  // Minimum code sizes clamp to 2..=8.
  EXPECT_EQ(web::lzw_encode({}, 1), web::lzw_encode({}, 2));
  EXPECT_EQ(web::lzw_encode({}, 9), web::lzw_encode({}, 8));
  // Inputs that fill the dictionary (one repeated byte, noise, long mixed runs) decode back.
  Bytes same(200000, 3);
  Bytes noise(100000);
  std::uint32_t s = 1;
  for (auto& b : noise) b = static_cast<std::uint8_t>((s = s * 1103515245 + 12345) >> 24);
  Bytes few(70000);
  for (std::size_t i = 0; i < few.size(); ++i)
    few[i] = static_cast<std::uint8_t>((i / 7 + i % 3) & 3);
  for (const auto& [data, m] : {std::pair{same, 2}, std::pair{noise, 8}, std::pair{few, 2}})
    EXPECT_EQ(lzw_decode(web::lzw_encode(data, static_cast<std::uint8_t>(m)), m), data);
  // One repeated byte fills the table: a clear code in 12 bits follows code 4095.
  const Bytes codes = web::lzw_encode(same, 2);
  EXPECT_LT(codes.size(), same.size() / 20);
}

TEST(WebGif, ImageDataReadBackByGiflib) {
  // Noise, runs and ramps of 2, 16 and 256 colours, plain and interlaced: one pixel, a wide and a
  // tall image, and enough noise for many sub-blocks and several clears of the dictionary.
  struct Case {
    std::uint32_t width, height;
  };
  const Case sizes[] = {{1, 1}, {65535, 1}, {1, 3000}, {37, 23}, {640, 480}};
  std::uint32_t seed = 7;
  auto pixels = [&](std::size_t n, int colours, int pattern) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) {
      seed = seed * 1664525u + 1013904223u;
      const std::size_t v = pattern == 0 ? seed >> 8 : pattern == 1 ? i / 97 : i * i / 13;
      out[i] = static_cast<std::uint8_t>(v % static_cast<std::size_t>(colours));
    }
    return out;
  };
  for (const Case& c : sizes)
    for (const int colours : {2, 16, 256})
      for (const int pattern : {0, 1, 2})
        for (const bool interlaced : {false, true}) {
          const Bytes idx = pixels(std::size_t{c.width} * c.height, colours, pattern);
          const std::vector<web::Rgb8> pal(static_cast<std::size_t>(colours));
          const auto gif =
              web::encode_gif_indexed(c.width, c.height, idx, pal, std::nullopt, interlaced);
          ASSERT_TRUE(gif);
          EXPECT_EQ(giflib_indices(*gif), idx)
              << c.width << " x " << c.height << ", " << colours << " colours, pattern " << pattern
              << (interlaced ? ", interlaced" : "");
        }
  // 256-colour noise whose codes end on every side of the dictionary's first clear (when its
  // 3838 strings are full, near pixel 3950), the code widths before and after it included.
  for (std::uint32_t n = 3850; n < 4050; ++n) {
    const Bytes idx = pixels(n, 256, 0);
    const auto gif =
        web::encode_gif_indexed(n, 1, idx, std::vector<web::Rgb8>(256), std::nullopt, false);
    ASSERT_TRUE(gif);
    ASSERT_EQ(giflib_indices(*gif), idx) << n << " pixels";
  }
}

TEST(WebGif, IndexedAndAnimatedReadByImageMagick) {
  REQUIRE_CONVERT();
  TempDir dir;
  // A 5 x 10 image, interlaced, 3 colours with index 2 transparent.
  const std::uint32_t w = 5, h = 10;
  Bytes idx(w * h);
  for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<std::uint8_t>((i / w + i) % 3);
  const std::vector<web::Rgb8> pal = {{255, 0, 0}, {0, 128, 255}, {9, 9, 9}};
  for (const bool interlaced : {false, true}) {
    const auto gif = web::encode_gif_indexed(w, h, idx, pal, std::uint8_t{2}, interlaced);
    ASSERT_TRUE(gif);
    EXPECT_EQ((*gif)[10], 0x80 | 1 << 4 | 1);  // two bits: four table entries
    write_file(dir / "a.gif", *gif);
    const auto theirs =
        to_rgba16(run("convert '" + (dir / "a.gif") + "' -depth 16 -endian MSB rgba:-"));
    ASSERT_EQ(theirs.size(), w * h * 4);
    for (std::size_t i = 0; i < idx.size(); ++i) {
      if (idx[i] == 2) {
        EXPECT_EQ(theirs[4 * i + 3], 0) << i;
        continue;
      }
      for (int c = 0; c < 3; ++c) EXPECT_EQ(theirs[4 * i + c], pal[idx[i]][c] * 257) << i;
    }
  }
  // Two frames, looping; ImageMagick sees both with their delays.
  std::vector<web::GifFrame> frames(2);
  frames[0] = {Bytes(w * h, 0), {{1, 2, 3}}, std::nullopt, 10};
  frames[1] = {idx, pal, std::uint8_t{2}, 25};
  const auto anim = web::encode_gif_animated(w, h, frames, true);
  ASSERT_TRUE(anim);
  write_file(dir / "b.gif", *anim);
  const Bytes info = run("identify -format '%T,' '" + (dir / "b.gif") + "'");
  EXPECT_EQ(std::string(info.begin(), info.end()), "10,25,");
}

TEST(WebGif, Errors) {
  const std::vector<web::Rgb8> pal = {{0, 0, 0}, {255, 255, 255}};
  auto text = [](const auto& r) { return r ? std::string("<ok>") : to_string(r.error()); };
  EXPECT_EQ(text(web::encode_gif_indexed(2, 1, Bytes{0}, pal, std::nullopt, false)),
            "invalid image: GIF size must be 1..=65535 and match the index data");
  EXPECT_EQ(text(web::encode_gif_indexed(65536, 1, Bytes(65536), pal, std::nullopt, false)),
            "invalid image: GIF size must be 1..=65535 and match the index data");
  EXPECT_EQ(text(web::encode_gif_indexed(2, 1, Bytes{0, 2}, pal, std::nullopt, false)),
            "invalid image: palette must have 1..=256 entries covering every index");
  EXPECT_EQ(text(web::encode_gif_animated(2, 1, {}, false)),
            "invalid image: an animated GIF needs at least one frame");
  const std::vector<web::GifFrame> frames = {{Bytes{0, 1}, pal, std::nullopt, 0},
                                             {Bytes{0}, pal, std::nullopt, 0}};
  EXPECT_EQ(text(web::encode_gif_animated(2, 1, frames, false)),
            "invalid image: every frame's palette must have 1..=256 entries covering its indices");
  // A 129-colour palette gives a 256-entry table.
  const std::vector<web::Rgb8> big(129);
  const auto gif = web::encode_gif_indexed(1, 1, Bytes{128}, big, std::nullopt, false);
  ASSERT_TRUE(gif);
  EXPECT_EQ((*gif)[10], 0xF7);
  EXPECT_EQ((*gif)[13 + 768 + 10], 8);  // LZW minimum code size after the descriptor
}

TEST(WebWbmp, MultibyteAndRows) {
  Bytes out;
  web::put_multibyte(out, 127);
  web::put_multibyte(out, 128);
  web::put_multibyte(out, 300);
  EXPECT_EQ(out, (Bytes{0x7F, 0x81, 0x00, 0x82, 0x2C}));
  Bytes px(9, 0);
  px[8] = 1;
  EXPECT_EQ(*web::encode_wbmp(9, 1, px), (Bytes{0, 0, 9, 1, 0x00, 0x80}));
  EXPECT_FALSE(web::encode_wbmp(0, 1, {}));
  REQUIRE_CONVERT();
  TempDir dir;
  Bytes pix(13 * 3);
  for (std::size_t i = 0; i < pix.size(); ++i) pix[i] = (i % 3 == 0) ? 255 : 0;
  write_file(dir / "a.wbmp", *web::encode_wbmp(13, 3, pix));
  const Bytes gray = run("convert '" + (dir / "a.wbmp") + "' -depth 8 gray:-");
  EXPECT_EQ(gray, pix);
}

TEST(WebJpeg, SettingsSeenByImageMagick) {
  REQUIRE_CONVERT();
  TempDir dir;
  Bytes rgb(64 * 32 * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 5);
  auto write = [&](std::uint8_t q, bool progressive, std::optional<float> ppi) {
    const auto bytes =
        web::encode_jpeg_rgb8(64, 32, rgb, q, progressive, true, std::nullopt, ppi, std::nullopt);
    EXPECT_TRUE(bytes);
    write_file(dir / "a.jpg", *bytes);
    const Bytes info =
        run("identify -format '%[jpeg:sampling-factor] %[interlace] %x' '" + (dir / "a.jpg") + "'");
    return std::string(info.begin(), info.end());
  };
  EXPECT_EQ(write(89, false, 72.5f).substr(0, 13), "2x2,1x1,1x1 N");
  EXPECT_NE(write(89, false, 72.5f).find("73"), std::string::npos);
  EXPECT_EQ(write(90, true, std::nullopt).substr(0, 16), "1x1,1x1,1x1 JPEG");
  // libjpeg's own limit, 65500 a side, is checked before it is called.
  EXPECT_EQ(to_string(web::encode_jpeg_rgb8(65501, 1, Bytes(65501 * 3), 80, false, false,
                                            std::nullopt, std::nullopt, std::nullopt)
                          .error()),
            "Jpeg: encode failed: JPEG dimensions are limited to 65500");
  EXPECT_EQ(to_string(web::encode_jpeg_rgb8(2, 1, Bytes(5), 80, false, false, std::nullopt,
                                            std::nullopt, std::nullopt)
                          .error()),
            "invalid image: RGB data does not match the size");
  const Bytes xmp(65533 - 28, 'x');
  EXPECT_EQ(to_string(web::encode_jpeg_rgb8(1, 1, Bytes(3), 80, false, false, std::nullopt,
                                            std::nullopt, xmp)
                          .error()),
            "Jpeg: encode failed: App segment exceeds maximum allowed data length of 65533: 65534");
}
