// The generic decoder and encoder path (GIF, BMP, TGA, ICO, QOI, Radiance HDR): files written by
// ImageMagick decode to its pixels, what we write ImageMagick reads back the same, the BMP Suite,
// the GIF frame walk and the error mapping.
#include "corvanthel_codecs/codecs/via_image.hpp"
#include "corvanthel_codecs/codecs.hpp"
#include "corvanthel_codecs/fidelity.hpp"
#include "magick.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

using namespace corvanthel_codecs;
using namespace codecs_test;
namespace fs = std::filesystem;

namespace {

// ImageMagick keeps a TGA file's bottom-up row order as an orientation; -auto-orient applies it.
std::vector<std::uint16_t> magick_oriented_rgba16(const std::string& file) {
  return to_rgba16(
      run("convert '" + file + "' -auto-orient -depth 16 -endian MSB rgba:- 2>/dev/null"));
}

// The float samples of a Radiance HDR file as ImageMagick reads them (values up to 1: its
// 16-bit quanta clamp above), without its conversion from linear light.
std::vector<float> magick_hdr(const std::string& file) {
  const Bytes raw = run("convert '" + file +
                        "' -set colorspace sRGB -depth 32 -define "
                        "quantum:format=floating-point -endian LSB rgb:- 2>/dev/null");
  std::vector<float> out(raw.size() / 4);
  std::memcpy(out.data(), raw.data(), out.size() * 4);
  return out;
}

// A test picture with smooth colours and a varying alpha, written by ImageMagick.
const char* kPicture =
    "-size 45x31 gradient:'#2080f0-#f04010' \\( -size 45x31 gradient:'#000000-#ffffff' -rotate 90 "
    "-resize 45x31! \\) -compose CopyOpacity -composite";

Image test_image(std::uint32_t w, std::uint32_t h, ChannelLayout layout) {
  Bytes px(std::size_t{w} * h * channels(layout));
  for (std::size_t i = 0; i < px.size(); ++i)
    px[i] = static_cast<std::uint8_t>((i * 7919u + i / 3 * 13u) >> 2);
  return *Image::from_raw(w, h, layout, SampleType::U8, std::move(px));
}

}  // namespace

TEST(ViaImage, ImageMagickWritesWeRead) {
  REQUIRE_CONVERT();
  TempDir dir;
  struct Case {
    const char* options;
    const char* file;
    bool alpha;  // the file keeps alpha
  };
  const Case cases[] = {
      {"-alpha off", "a.bmp", false},
      {"", "b.bmp", true},
      {"-alpha off -type Palette", "c.bmp", false},
      {"-alpha off -type Palette -compress RLE", "d.bmp", false},
      {"-alpha off", "bmp3:e.bmp", false},
      {"-alpha off -type Grayscale", "f.bmp", false},
      {"", "g.tga", true},
      {"-alpha off -compress RLE", "h.tga", false},
      {"-alpha off -type Grayscale", "i.tga", false},
      {"-alpha off -type Palette", "j.tga", false},
      {"", "k.ico", true},
      {"-alpha off -colors 200", "l.gif", false},
      {"-colors 64", "m.gif", true},
      {"-alpha off -interlace GIF -colors 100", "n.gif", false},
  };
  for (const auto& c : cases) {
    const std::string spec = c.file;
    const std::string file = dir / spec.substr(spec.find(':') + 1);
    (void)run(
        std::string("convert ") + kPicture + " " + c.options + " '" +
        (spec.find(':') == std::string::npos ? file : spec.substr(0, spec.find(':') + 1) + file) +
        "'");
    const auto ours = decode(read_file(file));
    ASSERT_TRUE(ours) << spec << ": " << to_string(ours.error());
    EXPECT_EQ(max_diff(ours_rgba16(*ours), magick_oriented_rgba16(file)), 0) << spec;
    EXPECT_TRUE(ours->warnings.empty()) << spec;
  }
  // Radiance HDR: the RGBE samples as floats, as ImageMagick expands them (to its 16-bit
  // quanta).
  (void)run(std::string("convert ") + kPicture + " -alpha off '" + (dir / "o.hdr") + "'");
  const auto hdr = decode(read_file(dir / "o.hdr"));
  ASSERT_TRUE(hdr) << to_string(hdr.error());
  EXPECT_EQ(hdr->layout, ChannelLayout::Rgb);
  EXPECT_EQ(hdr->sample_type, SampleType::F32);
  const auto theirs = magick_hdr(dir / "o.hdr");
  ASSERT_EQ(theirs.size() * 4, hdr->data.size());
  std::vector<float> ours(theirs.size());
  std::memcpy(ours.data(), hdr->data.data(), hdr->data.size());
  float worst = 0;
  for (std::size_t i = 0; i < ours.size(); ++i)
    worst = std::max(worst, std::abs(ours[i] - theirs[i]));
  EXPECT_LE(worst, 1e-4f);
}

TEST(ViaImage, WeWriteImageMagickReads) {
  REQUIRE_CONVERT();
  TempDir dir;
  const Image rgba = test_image(37, 21, ChannelLayout::Rgba);
  const Image gray = test_image(37, 21, ChannelLayout::GrayA);
  struct Case {
    Format format;
    const Image* image;
    const char* file;
  };
  const Case cases[] = {
      {Format::Bmp, &rgba, "a.bmp"},
      {Format::Bmp, &gray, "b.bmp"},
      {Format::Tga, &rgba, "c.tga"},
      {Format::Ico, &rgba, "e.ico"},
  };
  for (const auto& c : cases) {
    const auto bytes = encode(*c.image, c.format, EncodeOptions{});
    ASSERT_TRUE(bytes) << c.file << ": " << to_string(bytes.error());
    write_file(dir / c.file, *bytes);
    // What the plan stores (Gray stays Gray for TGA; BMP widens grey to RGB).
    const auto plan = fidelity::plan(c.image->sample_type, c.image->layout, c.format);
    const Image stored = c.image->convert(plan.layout, plan.sample_type);
    EXPECT_EQ(max_diff(ours_rgba16(stored), magick_oriented_rgba16(dir / c.file)), 0) << c.file;
    // And our own reader agrees.
    EXPECT_EQ(max_diff(ours_rgba16(stored), ours_rgba16(*decode(*bytes))), 0) << c.file;
  }
  // Grey with alpha in TGA (16-bit grey pixels, ImageMagick 6 reads them as grey only): our
  // reader only.
  EXPECT_EQ(*decode(*encode(gray, Format::Tga, EncodeOptions{})), gray);
  // GIF: an image of at most 256 colours (one of them transparent) keeps its exact colours.
  Image paletted = test_image(64, 40, ChannelLayout::Rgba);
  for (std::size_t i = 0; i < paletted.data.size(); i += 4) {
    const std::size_t k = (i / 4) % 255;
    paletted.data[i] = static_cast<std::uint8_t>(k),
    paletted.data[i + 1] = static_cast<std::uint8_t>(k * 3);
    paletted.data[i + 2] = static_cast<std::uint8_t>(255 - k);
    paletted.data[i + 3] = k == 7 ? 0 : 255;
  }
  const auto gif = encode(paletted, Format::Gif, EncodeOptions{});
  ASSERT_TRUE(gif);
  write_file(dir / "p.gif", *gif);
  auto expect = paletted;
  for (std::size_t i = 0; i < expect.data.size(); i += 4)
    if (expect.data[i + 3] == 0) expect.data[i] = expect.data[i + 1] = expect.data[i + 2] = 0;
  const auto theirs = magick_oriented_rgba16(dir / "p.gif");
  EXPECT_EQ(max_diff(ours_rgba16(expect), theirs), 0);
  // Many colours: reduced to 256, close to the original.
  const Image smooth = test_image(200, 100, ChannelLayout::Rgb);
  const auto many = encode(smooth, Format::Gif, EncodeOptions{});
  ASSERT_TRUE(many);
  write_file(dir / "q.gif", *many);
  EXPECT_LE(mean_diff(ours_rgba16(smooth), magick_oriented_rgba16(dir / "q.gif")), 12 * 257);
  // Radiance HDR: ImageMagick reads our RGBE within its 8-bit mantissa.
  const std::vector<float> want = {0.5f, 1.0f, 0.25f, 0.1f, 0.2f, 0.3f, 0, 0, 0.9f};
  const auto hdr =
      encode(*Image::from_f32(3, 1, ChannelLayout::Rgb, want), Format::Hdr, EncodeOptions{});
  ASSERT_TRUE(hdr);
  write_file(dir / "r.hdr", *hdr);
  const auto back = magick_hdr(dir / "r.hdr");
  ASSERT_EQ(back.size(), 9u);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(back[i], want[i], want[i] / 128 + 1e-4) << i;
}

// GIF's exact palette on an image large enough to be indexed in several runs of rows: the colour
// table is the colours in the order a walk from the first pixel meets them, with new colours, a
// transparent one and repeats of earlier ones first met far down the image; colours that only
// pass 256 all together make the writer reduce them instead.
TEST(ViaImage, GifExactPaletteInFirstSeenOrder) {
  constexpr std::uint32_t kW = 1000, kH = 700;
  Bytes px(std::size_t{kW} * kH * 4);
  auto set = [&](std::size_t i, std::uint32_t colour, std::uint8_t alpha) {
    px[4 * i] = static_cast<std::uint8_t>(colour >> 16);
    px[4 * i + 1] = static_cast<std::uint8_t>(colour >> 8);
    px[4 * i + 2] = static_cast<std::uint8_t>(colour);
    px[4 * i + 3] = alpha;
  };
  // Bands of rows, each with its own set of colours that the next bands partly repeat.
  for (std::size_t i = 0; i < std::size_t{kW} * kH; ++i) {
    const std::size_t row = i / kW, band = row / 100;
    const auto colour = static_cast<std::uint32_t>((band * 17 + i % 23) % 200 * 0x010305);
    set(i, colour, row == 450 && i % kW == 3 ? 0 : 255);
  }
  std::vector<std::uint32_t> seen;
  bool transparent_seen = false;
  for (std::size_t i = 0; i < std::size_t{kW} * kH; ++i) {
    const std::uint32_t key = px[4 * i + 3] < 128
                                  ? 0xFF000000u
                                  : std::uint32_t{px[4 * i]} << 16 | px[4 * i + 1] << 8 | px[4 * i + 2];
    if (std::find(seen.begin(), seen.end(), key) == seen.end()) seen.push_back(key);
    transparent_seen = transparent_seen || key == 0xFF000000u;
  }
  ASSERT_TRUE(transparent_seen);
  ASSERT_LE(seen.size(), 256u);
  const Image img = *Image::from_raw(kW, kH, ChannelLayout::Rgba, SampleType::U8, px);
  const auto gif = encode(img, Format::Gif, EncodeOptions{});
  ASSERT_TRUE(gif);
  ASSERT_GT(gif->size(), 13 + 3 * seen.size());
  for (std::size_t k = 0; k < seen.size(); ++k) {
    const std::uint32_t c = seen[k] == 0xFF000000u ? 0 : seen[k];
    const std::uint32_t table = std::uint32_t{(*gif)[13 + 3 * k]} << 16 |
                                (*gif)[14 + 3 * k] << 8 | (*gif)[15 + 3 * k];
    EXPECT_EQ(table, c) << "entry " << k;
  }
  Image expect = img;
  for (std::size_t i = 0; i < expect.data.size(); i += 4)
    if (expect.data[i + 3] == 0) expect.data[i] = expect.data[i + 1] = expect.data[i + 2] = 0;
  EXPECT_TRUE(decode(*gif)->data == expect.data);

  // Each band holds 60 colours of its own: no more than 256 in any 400 rows, 420 in all, so the
  // colours are reduced.
  for (std::size_t i = 0; i < std::size_t{kW} * kH; ++i) {
    const std::size_t band = i / kW / 100;
    set(i, static_cast<std::uint32_t>(band << 21 | (i % 60) << 2), 255);
  }
  const Image many = *Image::from_raw(kW, kH, ChannelLayout::Rgba, SampleType::U8, px);
  const auto reduced = encode(many, Format::Gif, EncodeOptions{});
  ASSERT_TRUE(reduced);
  EXPECT_FALSE(decode(*reduced)->data == many.data);
  EXPECT_LE(mean_diff(ours_rgba16(many), ours_rgba16(*decode(*reduced))), 4 * 257);
}

TEST(ViaImage, QoiAgainstHandWrittenStream) {
  // Two pixels written with the QOI_OP_RGBA and QOI_OP_RGB ops, then the end marker.
  const Bytes file = {'q',  'o', 'i', 'f', 0,  0, 0, 2, 0, 0, 0, 1, 4, 0,  //
                      0xFF, 10,  20,  30,  40,                             // RGBA
                      0xFE, 50,  60,  70,                                  // RGB, alpha kept
                      0,    0,   0,   0,   0,  0, 0, 1};
  const auto img = decode(file);
  ASSERT_TRUE(img) << to_string(img.error());
  EXPECT_EQ(img->layout, ChannelLayout::Rgba);
  EXPECT_EQ(img->data, (Bytes{10, 20, 30, 40, 50, 60, 70, 40}));
  // Our QOI writer round-trips RGB and RGBA exactly.
  for (const auto layout : {ChannelLayout::Rgb, ChannelLayout::Rgba}) {
    const Image src = test_image(19, 7, layout);
    const auto bytes = encode(src, Format::Qoi, EncodeOptions{});
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*decode(*bytes), src);
  }
  // A header announcing more pixels than the limits allow fails before decoding.
  Bytes huge = file;
  huge[4] = 0x7F;
  const auto refused = decode(huge);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(std::holds_alternative<CodecError::Limit>(refused.error().value));
}

TEST(ViaImage, EncoderPixelForms) {
  // Gray U8 becomes Rgba for GIF and ICO; Rgba F16 becomes Rgb F32 for HDR; Tga keeps GrayA.
  const Image gray = test_image(3, 2, ChannelLayout::Gray);
  EXPECT_EQ(decode(*encode(gray, Format::Ico, EncodeOptions{}))->layout, ChannelLayout::Rgba);
  const auto gif = decode(*encode(gray, Format::Gif, EncodeOptions{}));
  ASSERT_TRUE(gif);
  EXPECT_EQ(gif->convert(ChannelLayout::Gray, SampleType::U8).data, gray.data);
  const auto half = *Image::from_f16(1, 1, ChannelLayout::Rgba, {0x3c00, 0x3800, 0x4000, 0x3c00});
  const auto hdr = decode(*encode(half, Format::Hdr, EncodeOptions{}));
  ASSERT_TRUE(hdr);
  EXPECT_EQ(hdr->layout, ChannelLayout::Rgb);
  EXPECT_EQ(*reinterpret_cast<const float*>(hdr->data.data() + 8), 2.0f);
  const Image ga = test_image(4, 4, ChannelLayout::GrayA);
  EXPECT_EQ(*decode(*encode(ga, Format::Tga, EncodeOptions{})), ga);
  // Formats with a maximum size.
  const Image wide = test_image(257, 1, ChannelLayout::Rgba);
  EXPECT_EQ(to_string(encode(wide, Format::Ico, EncodeOptions{}).error()),
            "Ico: encode failed: dimensions exceed 256x256");
}

TEST(ViaImage, GifFrameWalk) {
  // Screen 1x1, global table of 2 entries (flag, size bits 0), then blocks.
  const Bytes head = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
  const Bytes frame = {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x4C, 0x01, 0};
  const Bytes ext = {0x21, 0xF9, 4, 0, 0, 0, 0, 0};
  auto gif = [&](int frames, bool trailer) {
    Bytes b = head;
    for (int i = 0; i < frames; ++i) {
      b.insert(b.end(), ext.begin(), ext.end());
      b.insert(b.end(), frame.begin(), frame.end());
    }
    if (trailer) b.push_back(0x3B);
    return b;
  };
  EXPECT_EQ(via_image::gif_more_frames(gif(3, true)),
            DecodeWarning::first_frame_only(Format::Gif, 3u));
  EXPECT_EQ(via_image::gif_more_frames(gif(3, false)),
            DecodeWarning::first_frame_only(Format::Gif, std::nullopt));
  EXPECT_EQ(via_image::gif_more_frames(gif(1, true)), std::nullopt);
  EXPECT_EQ(via_image::gif_more_frames(Bytes(head.begin(), head.begin() + 10)), std::nullopt);
  // A global table of size bits 7 puts the first block at 13 + 768.
  Bytes big = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x87, 0, 0};
  big.resize(13 + 768, 0);
  for (int i = 0; i < 2; ++i) big.insert(big.end(), frame.begin(), frame.end());
  big.push_back(0x3B);
  EXPECT_EQ(via_image::gif_more_frames(big), DecodeWarning::first_frame_only(Format::Gif, 2u));
  // The decoder keeps the first frame and carries the warning.
  const auto img = decode(gif(3, true));
  ASSERT_TRUE(img) << to_string(img.error());
  EXPECT_EQ(img->warnings, (std::vector{DecodeWarning::first_frame_only(Format::Gif, 3u)}));
}

TEST(ViaImage, ErrorMapping) {
  using K = via_image::DecoderError::Kind;
  EXPECT_EQ(to_string(via_image::map_err({K::SizeLimit, "x"}, Format::Bmp)),
            "limit exceeded: Image size exceeds limit");
  EXPECT_EQ(to_string(via_image::map_err({K::MemoryLimit, "x"}, Format::Bmp)),
            "limit exceeded: Memory limit exceeded");
  EXPECT_EQ(to_string(via_image::map_err({K::LimitUnsupported, "x"}, Format::Bmp)),
            "limit exceeded: The following strict limits are specified but not supported by the "
            "opertation: ");
  EXPECT_EQ(via_image::map_err({K::Unsupported, "no such mode"}, Format::Tga),
            CodecError::unsupported(Format::Tga, "no such mode"));
  EXPECT_EQ(via_image::map_err({K::Other, "bad data"}, Format::Qoi),
            CodecError::malformed(Format::Qoi, "bad data"));
  // A BMP whose header claims 300,000 pixels of width fails on the limits.
  Bytes bmp = {'B', 'M', 0, 0,    0,    0,    0, 0, 0, 0, 54, 0, 0, 0,  40,
               0,   0,   0, 0xE0, 0x93, 0x04, 0, 1, 0, 0, 0,  1, 0, 24, 0};
  bmp.resize(54 + 16, 0);
  const auto r = decode(bmp);
  ASSERT_FALSE(r);
  EXPECT_TRUE(std::holds_alternative<CodecError::Limit>(r.error().value)) << to_string(r.error());
  // Radiance run-length scanlines with a run count of zero (written, or read past the end) are
  // refused rather than decoded for ever.
  {
    const std::string head = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 8\n";
    Bytes good(head.begin(), head.end());
    for (int row = 0; row < 2; ++row) {
      for (int v : {2, 2, 0, 8}) good.push_back(std::uint8_t(v));
      for (int k = 0; k < 4; ++k)
        good.insert(good.end(), {std::uint8_t(128 + 8), std::uint8_t(k == 3 ? 128 : 64)});
    }
    ASSERT_TRUE(decode_as_with(Format::Hdr, good, Limits{}));
    Bytes zero = good;
    zero[head.size() + 4] = 0;  // the first run count of the first row
    Bytes truncated(good.begin(), good.end() - 3);
    // The decoder also ends the header at a line that starts with a NUL byte.
    const std::string nul_line = std::string("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n") + '\0' + "\x1a\n";
    Bytes nul_head(nul_line.begin(), nul_line.end());
    nul_head.insert(nul_head.end(), zero.begin() + std::ptrdiff_t(head.find("\n\n") + 2), zero.end());
    for (const Bytes& bad : {zero, truncated, nul_head}) {
      const auto r = decode_as_with(Format::Hdr, bad, Limits{});
      ASSERT_FALSE(r);
      EXPECT_EQ(to_string(r.error()),
                to_string(CodecError::malformed(Format::Hdr, "corrupt run-length data")));
    }
  }
  // PNG bytes named TGA are not read as PNG.
  const Bytes png = *encode(test_image(2, 2, ChannelLayout::Rgb), Format::Png, EncodeOptions{});
  EXPECT_FALSE(decode_as_with(Format::Tga, png, Limits{}));
}

TEST(ViaImage, BmpSuite) {
  const fs::path dir = fs::path(CORVANTHEL_CORPORA_DIR) / "bmpsuite";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "corpus " << dir << " is absent";
  REQUIRE_CONVERT();
  int good = 0;
  for (const auto& e : fs::directory_iterator(dir / "g")) {
    ++good;
    const auto ours = decode(read_file(e.path()));
    ASSERT_TRUE(ours) << e.path().filename() << ": " << to_string(ours.error());
    // Fields narrower than 8 bits: we scale exactly (rounded), ImageMagick by bit replication.
    const bool narrow = e.path().filename().string().starts_with("rgb16");
    EXPECT_LE(max_diff(ours_rgba16(*ours), magick_oriented_rgba16(e.path().string())), narrow ? 257 : 0)
        << e.path().filename();
  }
  EXPECT_GE(good, 27);
  // Questionable files: accepted or refused, never a crash.
  for (const auto& e : fs::directory_iterator(dir / "q")) (void)decode(read_file(e.path()));
  // Bad files with impossible structure are refused; the ones whose only fault is a field
  // readers ignore (file size, image size, density) decode.
  const std::vector<std::string> ignorable = {"badbitssize.bmp", "baddens1.bmp", "baddens2.bmp",
                                              "badfilesize.bmp"};
  for (const auto& e : fs::directory_iterator(dir / "b")) {
    const auto name = e.path().filename().string();
    const auto r = decode(read_file(e.path()));
    if (std::find(ignorable.begin(), ignorable.end(), name) != ignorable.end())
      EXPECT_TRUE(r) << name;
    else
      EXPECT_FALSE(r) << name << " is marked broken";
  }
}
