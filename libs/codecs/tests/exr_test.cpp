// OpenEXR: flat files written by ImageMagick and the OpenEXR sample images decode to
// ImageMagick's pixels; our files read back in ImageMagick and the OpenEXR library; deep files
// decode to the samples the OpenEXR library reads, and flatten as front-to-back compositing.
#include "codecs/exr.hpp"
#include "corvanthel_codecs/codecs.hpp"
#include "corvanthel_codecs/codecs/deep_exr.hpp"
#include "magick.hpp"

#include <gtest/gtest.h>

#include <ImfChannelList.h>
#include <ImfDeepFrameBuffer.h>
#include <ImfDeepScanLineInputPart.h>
#include <ImfDeepScanLineOutputFile.h>
#include <ImfDeepTiledInputPart.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfMultiPartInputFile.h>
#include <ImfOutputFile.h>
#include <ImfPartType.h>
#include <ImfTiledOutputFile.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>

#include <zlib.h>

using namespace corvanthel_codecs;
using namespace codecs_test;
namespace fs = std::filesystem;

namespace {

fs::path exr_corpus(const char* name) { return fs::path(CORVANTHEL_CORPORA_DIR) / name; }

// ImageMagick's 16-bit RGBA of an OpenEXR file, values as stored (no colour-space change).
std::vector<std::uint16_t> magick_exr_rgba16(const std::string& file) {
  return to_rgba16(
      run("convert '" + file + "' -set colorspace sRGB -depth 16 -endian MSB rgba:- 2>/dev/null"));
}

// Writes a flat file with the OpenEXR library: named float channels, scan lines or tiles.
void write_flat(const std::string& path, int w, int h,
                const std::vector<std::pair<std::string, Imf::PixelType>>& chans,
                std::vector<std::vector<float>>& values, int xs = 1,
                Imath::V2i origin = Imath::V2i(0, 0)) {
  const Imath::Box2i window(origin, origin + Imath::V2i(w - 1, h - 1));
  Imf::Header header(window, window);
  Imf::FrameBuffer fb;
  std::vector<std::vector<char>> store(chans.size());
  for (std::size_t c = 0; c < chans.size(); ++c) {
    header.channels().insert(chans[c].first, Imf::Channel(chans[c].second, xs, xs));
    const std::size_t sz = chans[c].second == Imf::HALF ? 2 : 4;
    store[c].resize(std::size_t(w) * h * sz);
    for (std::size_t i = 0; i < std::size_t(w) * h; ++i) {
      const float v = values[c][i];
      if (chans[c].second == Imf::HALF) {
        const half hv(v);
        std::memcpy(store[c].data() + 2 * i, &hv, 2);
      } else if (chans[c].second == Imf::UINT) {
        const auto u = static_cast<unsigned>(v);
        std::memcpy(store[c].data() + 4 * i, &u, 4);
      } else {
        std::memcpy(store[c].data() + 4 * i, &v, 4);
      }
    }
    fb.insert(chans[c].first,
              Imf::Slice::Make(chans[c].second, store[c].data(), window, sz, sz * w, xs, xs));
  }
  Imf::OutputFile out(path.c_str(), header);
  out.setFrameBuffer(fb);
  out.writePixels(h);
}

struct Sample {
  float r, g, b, a, z;
};

// Writes a deep scan-line file with channels A, B, G, R, Z (floats) holding the given samples.
void write_deep(const std::string& path, int w, int h,
                const std::vector<std::vector<Sample>>& pixels, Imf::Compression comp) {
  Imf::Header header(w, h);
  header.setType(Imf::DEEPSCANLINE);
  header.compression() = comp;
  const char* names[] = {"R", "G", "B", "A", "Z"};
  for (const char* n : names) header.channels().insert(n, Imf::Channel(Imf::FLOAT));
  std::vector<unsigned> counts(pixels.size());
  std::vector<std::vector<float>> store(5);
  std::vector<std::vector<float*>> ptrs(5, std::vector<float*>(pixels.size()));
  for (std::size_t p = 0; p < pixels.size(); ++p)
    counts[p] = static_cast<unsigned>(pixels[p].size());
  for (int c = 0; c < 5; ++c) {
    for (const auto& px : pixels)
      for (const auto& s : px) store[c].push_back((&s.r)[c]);
    store[c].push_back(0);
    std::size_t off = 0;
    for (std::size_t p = 0; p < pixels.size(); ++p) {
      ptrs[c][p] = store[c].data() + off;
      off += counts[p];
    }
  }
  Imf::DeepFrameBuffer fb;
  fb.insertSampleCountSlice(Imf::Slice(Imf::UINT, reinterpret_cast<char*>(counts.data()),
                                       sizeof(unsigned), sizeof(unsigned) * w));
  for (int c = 0; c < 5; ++c)
    fb.insert(names[c], Imf::DeepSlice(Imf::FLOAT, reinterpret_cast<char*>(ptrs[c].data()),
                                       sizeof(float*), sizeof(float*) * w, sizeof(float)));
  Imf::DeepScanLineOutputFile out(path.c_str(), header);
  out.setFrameBuffer(fb);
  out.writePixels(h);
}

// The deep samples of part `index` as the OpenEXR library reads them, in our record.
deep_exr::DeepImage library_deep(const std::string& path, int index) {
  Imf::MultiPartInputFile file(path.c_str());
  const Imf::Header& h = file.header(index);
  const Imath::Box2i dw = h.dataWindow();
  const int w = dw.max.x - dw.min.x + 1, H = dw.max.y - dw.min.y + 1;
  std::vector<unsigned> counts(std::size_t(w) * H);
  Imf::DeepFrameBuffer fb;
  fb.insertSampleCountSlice(Imf::Slice(
      Imf::UINT, reinterpret_cast<char*>(counts.data() - dw.min.x - std::size_t(dw.min.y) * w),
      sizeof(unsigned), sizeof(unsigned) * w));
  deep_exr::DeepImage out;
  out.width = w;
  out.height = H;
  std::vector<std::vector<float*>> ptrs;
  for (auto it = h.channels().begin(); it != h.channels().end(); ++it) {
    out.channels.push_back(
        {it.name(), {}, it.channel().type == Imf::HALF ? SampleType::F16 : SampleType::F32});
    ptrs.emplace_back(std::size_t(w) * H);
    fb.insert(it.name(), Imf::DeepSlice(Imf::FLOAT,
                                        reinterpret_cast<char*>(ptrs.back().data() - dw.min.x -
                                                                std::size_t(dw.min.y) * w),
                                        sizeof(float*), sizeof(float*) * w, sizeof(float)));
  }
  auto fill = [&](auto& part, auto read_counts, auto read_pixels) {
    part.setFrameBuffer(fb);
    read_counts();
    out.offsets.assign(counts.size() + 1, 0);
    for (std::size_t p = 0; p < counts.size(); ++p) out.offsets[p + 1] = out.offsets[p] + counts[p];
    for (std::size_t c = 0; c < out.channels.size(); ++c) {
      out.channels[c].samples.assign(out.offsets.back() + 1, 0);
      for (std::size_t p = 0; p < counts.size(); ++p)
        ptrs[c][p] = out.channels[c].samples.data() + out.offsets[p];
    }
    read_pixels();
    for (auto& c : out.channels) c.samples.pop_back();
  };
  if (h.type() == Imf::DEEPSCANLINE) {
    Imf::DeepScanLineInputPart part(file, index);
    fill(
        part, [&] { part.readPixelSampleCounts(dw.min.y, dw.max.y); },
        [&] { part.readPixels(dw.min.y, dw.max.y); });
  } else {
    Imf::DeepTiledInputPart part(file, index);
    const int nx = part.numXTiles(0), ny = part.numYTiles(0);
    fill(
        part, [&] { part.readPixelSampleCounts(0, nx - 1, 0, ny - 1); },
        [&] { part.readTiles(0, nx - 1, 0, ny - 1); });
  }
  return out;
}

std::vector<float> floats(const Image& img) {
  std::vector<float> v(img.data.size() / 4);
  std::memcpy(v.data(), img.data.data(), img.data.size());
  return v;
}

}  // namespace

TEST(OpenExr, ChannelChoice) {
  TempDir dir;
  const std::string f = dir / "a.exr";
  struct Case {
    std::vector<std::pair<std::string, Imf::PixelType>> chans;
    ChannelLayout layout;
    SampleType type;
  };
  const Case cases[] = {
      {{{"A", Imf::HALF}, {"B", Imf::HALF}, {"G", Imf::HALF}, {"R", Imf::HALF}},
       ChannelLayout::Rgba,
       SampleType::F16},
      {{{"diffuse.R", Imf::FLOAT}, {"diffuse.G", Imf::FLOAT}, {"diffuse.B", Imf::FLOAT}},
       ChannelLayout::Rgb,
       SampleType::F32},
      {{{"R", Imf::HALF}, {"G", Imf::FLOAT}, {"B", Imf::FLOAT}},
       ChannelLayout::Rgb,
       SampleType::F32},
      {{{"Z", Imf::FLOAT}}, ChannelLayout::Gray, SampleType::F32},
      {{{"A", Imf::HALF}}, ChannelLayout::GrayA, SampleType::F16},
      {{{"Y", Imf::UINT}}, ChannelLayout::Gray, SampleType::F32},
  };
  for (const auto& c : cases) {
    std::vector<std::vector<float>> values;
    for (std::size_t k = 0; k < c.chans.size(); ++k)
      values.push_back({0.25f * float(k + 1), 16777217.0f, 0.5f, 1.0f, 2.0f, 0.125f});
    write_flat(f, 3, 2, c.chans, values);
    const auto img = decode(read_file(f));
    ASSERT_TRUE(img) << c.chans[0].first << ": " << to_string(img.error());
    EXPECT_EQ(img->layout, c.layout) << c.chans[0].first;
    EXPECT_EQ(img->sample_type, c.type) << c.chans[0].first;
    const Image f32 = img->convert(img->layout, SampleType::F32);
    const auto v = floats(f32);
    // Channel slots follow R, G, B, A whatever the file's order (R is the last listed).
    const std::size_t n = channels(c.layout);
    for (std::size_t slot = 0; slot < n; ++slot) {
      std::size_t k = slot;
      if (c.chans.size() == 4) k = 3 - slot;  // A, B, G, R listed
      if (c.chans.size() == 1) k = 0;
      const float want = c.chans[k].second == Imf::HALF   ? float(half(values[k][0]))
                         : c.chans[k].second == Imf::UINT ? float(unsigned(values[k][0]))
                                                          : values[k][0];
      EXPECT_EQ(v[slot], want) << c.chans[0].first << " slot " << slot;
    }
    if (c.chans[0].second == Imf::UINT) {
      EXPECT_EQ(v[1], 16777216.0f);
    }
  }
  // R and G only: refused; chroma-subsampled channels: refused.
  std::vector<std::vector<float>> two(2, std::vector<float>(6, 0.5f));
  write_flat(f, 3, 2, {{"R", Imf::HALF}, {"G", Imf::HALF}}, two);
  EXPECT_EQ(to_string(decode(read_file(f)).error()), "OpenExr: no R/G/B or Y channels");
  std::vector<std::vector<float>> one(1, std::vector<float>(16, 0.5f));
  write_flat(f, 4, 4, {{"Y", Imf::HALF}}, one, 2);
  EXPECT_EQ(to_string(decode(read_file(f)).error()),
            "OpenExr: malformed data: channel sample count mismatch (subsampled channels are "
            "unsupported)");
}

// The data window may lie anywhere in the plane: one two billion rows down reads its pixels
// (the slices' addresses are placed by the library, never moved back by the window's origin).
TEST(OpenExr, ADataWindowFarFromTheOriginReadsItsPixels) {
  TempDir dir;
  const std::string f = (dir.path / "far.exr").string();
  const int w = 20000;
  std::vector<std::vector<float>> values(3, std::vector<float>(w));
  for (int x = 0; x < w; ++x) {
    values[0][x] = float(x % 7) / 8.0f;
    values[1][x] = 0.25f;
    values[2][x] = float(x % 3) / 4.0f;
  }
  write_flat(f, w, 1, {{"R", Imf::HALF}, {"G", Imf::HALF}, {"B", Imf::HALF}}, values, 1,
             Imath::V2i(-(1 << 30) + 2, (1 << 30) - 2));
  const auto img = decode(read_file(f));
  ASSERT_TRUE(img) << to_string(img.error());
  ASSERT_EQ(img->width, std::uint32_t(w));
  const auto v = floats(img->convert(img->layout, SampleType::F32));
  const std::size_t n = channels(img->layout);
  for (int x = 0; x < w; x += 997)
    for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(v[x * n + c], values[c][x]) << x;
}

TEST(OpenExr, WriterChannelsAndInterop) {
  REQUIRE_CONVERT();
  TempDir dir;
  Bytes px(5 * 17 * 4);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 11);
  Image rgba8 = *Image::from_raw(5, 17, ChannelLayout::Rgba, SampleType::U8, px);
  rgba8.icc = Bytes{1, 2, 3};
  rgba8.metadata.xmp = "<x/>";
  const auto bytes = encode(rgba8, Format::OpenExr, EncodeOptions{});
  ASSERT_TRUE(bytes) << to_string(bytes.error());
  write_file(dir / "a.exr", *bytes);
  {
    Imf::InputFile in((dir / "a.exr").c_str());
    std::vector<std::string> names;
    for (auto it = in.header().channels().begin(); it != in.header().channels().end(); ++it) {
      names.push_back(it.name());
      EXPECT_EQ(it.channel().type, Imf::FLOAT);
      EXPECT_EQ(it.channel().pLinear, std::string(it.name()) == "A") << it.name();
    }
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "G", "R"}));
    EXPECT_EQ(in.header().compression(), Imf::ZIP_COMPRESSION);
    EXPECT_EQ(in.header().find("xmp"), in.header().end());
  }
  // The values are the 8-bit values over 255, exactly as floats.
  const auto back = decode(*bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->sample_type, SampleType::F32);
  const auto v = floats(*back);
  for (std::size_t i = 0; i < px.size(); ++i) ASSERT_EQ(v[i], float(px[i]) / 255.0f) << i;
  // ImageMagick reads OpenEXR through half-float RGBA: within half precision.
  EXPECT_LE(max_diff(ours_rgba16(rgba8), magick_exr_rgba16(dir / "a.exr")), 32);
  // Half grey: one HALF channel Y; each compression method reads back.
  const auto grey =
      *Image::from_f16(7, 40, ChannelLayout::Gray, std::vector<std::uint16_t>(280, 0x3555));
  for (std::uint8_t comp = 0; comp <= 7; ++comp) {
    EncodeOptions o;
    o.exr_compression = comp;
    const auto file = encode(grey, Format::OpenExr, o);
    ASSERT_TRUE(file) << int(comp);
    EXPECT_EQ(*decode(*file), grey) << int(comp);
  }
  EncodeOptions dwa;
  dwa.exr_compression = 8;
  EXPECT_FALSE(encode(grey, Format::OpenExr, dwa));
  // ImageMagick writes half RGBA; we read its values.
  (void)run(
      "convert -size 31x19 gradient:'#2080f0-#f04010' -alpha on -channel A -fx 'i/31' "
      "+channel '" +
      (dir / "b.exr") + "'");
  const auto im = decode(read_file(dir / "b.exr"));
  ASSERT_TRUE(im) << to_string(im.error());
  EXPECT_LE(max_diff(ours_rgba16(*im), magick_exr_rgba16(dir / "b.exr")), 1);
}

TEST(OpenExr, LimitsBeforePixels) {
  TempDir dir;
  std::vector<std::vector<float>> one(1, std::vector<float>(4, 0.5f));
  write_flat(dir / "a.exr", 2, 2, {{"Y", Imf::HALF}}, one);
  Limits small;
  small.max_width = 1;
  const auto r = decode_as_with(Format::OpenExr, read_file(dir / "a.exr"), small);
  ASSERT_FALSE(r);
  EXPECT_TRUE(std::holds_alternative<CodecError::Limit>(r.error().value));
}

TEST(OpenExr, HeaderSizesAgreeWithTheirTypes) {
  // An attribute whose declared size disagrees with its type (the library would read the rest of
  // the header section from another place) is refused before the library reads the file.
  const auto grey = *Image::from_f16(2, 2, ChannelLayout::Gray, {0, 1, 2, 3});
  Bytes file = *encode(grey, Format::OpenExr, EncodeOptions{});
  ASSERT_TRUE(decode(file));
  const std::string key("compression\0compression\0", 24);
  const auto at = std::search(file.begin(), file.end(), key.begin(), key.end());
  ASSERT_NE(at, file.end());
  at[24] = 2;
  EXPECT_EQ(to_string(decode(file).error()),
            "OpenExr: malformed data: the header section is malformed or cut short");
}

TEST(OpenExr, ShortUncompressedRowsStayWithinTheFile) {
  // An uncompressed file whose data window is widened after writing: every stored row is now
  // far shorter than the header says. The decoder must not read past the file's bytes (the
  // sanitizer builds catch it); whatever it answers, it answers without a crash.
  const auto grey = *Image::from_f16(8, 6, ChannelLayout::Gray, std::vector<std::uint16_t>(48, 0x3C00));
  EncodeOptions none;
  none.exr_compression = 0;
  Bytes file = *encode(grey, Format::OpenExr, none);
  ASSERT_TRUE(decode(file));
  const std::string key("dataWindow\0box2i\0", 17);
  const auto at = std::search(file.begin(), file.end(), key.begin(), key.end());
  ASSERT_NE(at, file.end());
  // The attribute's size (4 bytes), then xmin, ymin, xmax: xmax becomes 131079.
  const std::size_t xmax = std::size_t(at - file.begin()) + 17 + 4 + 8;
  const std::uint32_t wide = 131079;
  std::memcpy(&file[xmax], &wide, 4);
  (void)decode(file);
}

TEST(OpenExr, SampleImagesAndDamagedFiles) {
  if (!fs::is_directory(exr_corpus("openexr-images"))) GTEST_SKIP() << "corpus absent";
  REQUIRE_CONVERT();
  int decoded = 0, compared = 0;
  for (const char* sub : {"openexr-images", "openexr-generated"}) {
    for (const auto& e : fs::recursive_directory_iterator(exr_corpus(sub))) {
      if (e.path().extension() != ".exr") continue;
      const auto name = e.path().lexically_relative(exr_corpus(sub)).string();
      const auto ours = decode(read_file(e.path()));
      if (!ours) {
        // Luminance-chroma and other channel sets without R, G, B or Y are refused as such.
        EXPECT_TRUE(std::holds_alternative<CodecError::Unsupported>(ours.error().value))
            << name << ": " << to_string(ours.error());
        continue;
      }
      ++decoded;
      // ImageMagick shows the display window; compare where it equals the data window.
      const auto theirs = magick_exr_rgba16(e.path().string());
      if (name.starts_with("DisplayWindow") ||
          theirs.size() != std::size_t(ours->width) * ours->height * 4 ||
          ours->warnings.size() != 0 || colour_model(ours->layout) != ColourModel::Rgb)
        continue;
      ++compared;
      EXPECT_LE(max_diff(ours_rgba16(*ours), theirs), 1) << name;
    }
  }
  EXPECT_GT(decoded, 40);
  EXPECT_GT(compared, 20);
  for (const auto& e : fs::directory_iterator(exr_corpus("openexr-images") / "Damaged")) {
    if (e.path().extension() == ".rst") continue;
    // This one once crashed an older library; the OpenEXR library of this system (and
    // ImageMagick over it) reads it as a valid 64 x 64 image, and so do we.
    if (e.path().filename() ==
        "clusterfuzz-testcase-minimized-openexr_scanlines_fuzzer-5099738956038144")
      continue;
    EXPECT_FALSE(decode(read_file(e.path()))) << e.path().filename() << " is damaged";
  }
}

TEST(DeepExr, DecodeMatchesLibrary) {
  if (!fs::is_directory(exr_corpus("openexr-generated"))) GTEST_SKIP() << "corpus absent";
  struct Case {
    fs::path file;
    int part;
  };
  const Case cases[] = {
      {exr_corpus("openexr-images") / "v2/LowResLeftView/Trunks.exr", 0},
      {exr_corpus("openexr-generated") / "deep_tiled_16x16_zips.exr", 0},
      {exr_corpus("openexr-generated") / "deep_tiled_24x10_rle.exr", 0},
      {exr_corpus("openexr-generated") / "multipart_4parts.exr", 2},
  };
  std::optional<Image> first_tiled;
  for (const auto& c : cases) {
    const auto ours = deep_exr::decode_deep(read_file(c.file), Limits{});
    ASSERT_TRUE(ours) << c.file.filename() << ": " << to_string(ours.error());
    const auto theirs = library_deep(c.file.string(), c.part);
    EXPECT_EQ(ours->offsets, theirs.offsets) << c.file.filename();
    ASSERT_EQ(ours->channels.size(), theirs.channels.size());
    for (std::size_t k = 0; k < theirs.channels.size(); ++k) {
      EXPECT_EQ(ours->channels[k].name, theirs.channels[k].name);
      EXPECT_EQ(ours->channels[k].samples, theirs.channels[k].samples)
          << c.file.filename() << " " << theirs.channels[k].name;
    }
    // Through the front door: flattened, with the warning.
    const auto flat = decode(read_file(c.file));
    ASSERT_TRUE(flat) << c.file.filename() << ": " << to_string(flat.error());
    ASSERT_EQ(flat->warnings.size(), 1u);
    EXPECT_EQ(flat->warnings[0].kind, DecodeWarning::Kind::DeepComposited);
  }
  // The two tiled conversions of one scan-line file flatten identically.
  const auto a = decode(read_file(exr_corpus("openexr-generated") / "deep_tiled_16x16_zips.exr"));
  const auto b = decode(read_file(exr_corpus("openexr-generated") / "deep_tiled_24x10_rle.exr"));
  EXPECT_EQ(a->data, b->data);
}

TEST(DeepExr, CompositingAndCompressions) {
  TempDir dir;
  // Pixel 0: two samples, the nearer (z 1) half-transparent red in front of opaque blue.
  // Pixel 1: none. Pixel 2: equal depths keep stored order. Pixel 3: a NaN depth sorts last.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<std::vector<Sample>> pixels = {
      {{0, 0, 1, 1, 5}, {0.5f, 0, 0, 0.5f, 1}},
      {},
      {{0, 0.25f, 0, 0.25f, 2}, {0.5f, 0, 0, 0.5f, 2}},
      {{0, 1, 0, 1, nan}, {0.2f, 0, 0, 0.2f, 3}},
  };
  for (const auto comp : {Imf::NO_COMPRESSION, Imf::RLE_COMPRESSION, Imf::ZIPS_COMPRESSION}) {
    write_deep(dir / "d.exr", 2, 2, pixels, comp);
    const auto img = decode(read_file(dir / "d.exr"));
    ASSERT_TRUE(img) << int(comp) << ": " << to_string(img.error());
    EXPECT_EQ(img->layout, ChannelLayout::Rgba);
    EXPECT_EQ(img->warnings, (std::vector{DecodeWarning::deep_composited(Format::OpenExr, 2)}));
    const auto v = floats(*img);
    // Pixel 0: C = 0.5 + 0.5 × (0, 0, 1); α = 1.
    EXPECT_EQ(std::vector<float>(v.begin(), v.begin() + 4), (std::vector<float>{0.5f, 0, 0.5f, 1}));
    EXPECT_EQ(std::vector<float>(v.begin() + 4, v.begin() + 8), (std::vector<float>{0, 0, 0, 0}));
    // Pixel 2: green first: C = (0.75 × 0.5, 0.25, 0), α = 0.25 + 0.75 × 0.5 = 0.625.
    const float a2 = 0.625f;
    EXPECT_EQ(std::vector<float>(v.begin() + 8, v.begin() + 12),
              (std::vector<float>{0.375f / a2, 0.25f / a2, 0, a2}));
    // Pixel 3: red (z 3) then green (NaN): C = (0.2, 0.8, 0), α = 1.
    EXPECT_EQ(std::vector<float>(v.begin() + 12, v.begin() + 16),
              (std::vector<float>{0.2f, 0.8f, 0, 1}));
  }
}

TEST(DeepExr, FlattenEdgeCases) {
  using deep_exr::DeepChannel;
  using deep_exr::DeepImage;
  auto one = [](std::vector<DeepChannel> ch, std::vector<std::uint64_t> offsets) {
    return deep_exr::flatten(DeepImage{std::move(ch), std::move(offsets), 1, 1});
  };
  // No alpha: the first stored sample wins when there is no Z.
  auto r = one({{"Y", {0.3f, 0.9f}, SampleType::F32}}, {0, 2});
  ASSERT_TRUE(r);
  EXPECT_EQ(floats(*r), (std::vector<float>{0.3f}));
  // Only AR in grey mode: a = (αr + 1 + 1) / 3.
  r = one({{"AR", {0.5f}, SampleType::F32}, {"Y", {0.4f}, SampleType::F32}}, {0, 1});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->layout, ChannelLayout::GrayA);
  const float a = (0.5f + 1.0f + 1.0f) / 3.0f;
  EXPECT_EQ(floats(*r), (std::vector<float>{0.4f / a, a}));
  // Tiny alpha: colour 0, the alpha kept.
  r = one({{"A", {0.0000005f}, SampleType::F32}, {"Y", {0.4f}, SampleType::F32}}, {0, 1});
  ASSERT_TRUE(r);
  EXPECT_EQ(floats(*r)[0], 0.0f);
  EXPECT_EQ(floats(*r)[1], ((0.0000005f + 0.0000005f) + 0.0000005f) / 3.0f);
  // One channel of another name is the grey source; prefixed colour names are not matched.
  r = one({{"depth", {7.0f, 1.0f}, SampleType::F32}}, {0, 2});
  ASSERT_TRUE(r);
  EXPECT_EQ(floats(*r), (std::vector<float>{7.0f}));
  EXPECT_EQ(to_string(one({{"c.R", {1}, SampleType::F32},
                           {"c.G", {1}, SampleType::F32},
                           {"c.B", {1}, SampleType::F32}},
                          {0, 1})
                          .error()),
            "OpenExr: no R/G/B or Y channels in the deep part");
  // Every pixel empty: zeros, the warning with 0.
  r = deep_exr::flatten(DeepImage{{{"Y", {}, SampleType::F32}}, {0, 0, 0}, 2, 1});
  ASSERT_TRUE(r);
  EXPECT_EQ(floats(*r), (std::vector<float>{0, 0}));
  EXPECT_EQ(r->warnings, (std::vector{DecodeWarning::deep_composited(Format::OpenExr, 0)}));
}

TEST(DeepExr, Decompress) {
  // Raw when the sizes match, whatever the method.
  const Bytes raw = {0x02, 0x41, 0x00};
  for (int m : {0, 1, 2}) EXPECT_EQ(*deep_exr::decompress(m, raw, 3, "x"), raw);
  // RLE run, predictor, then reordering.
  EXPECT_EQ(*deep_exr::decompress(1, Bytes{0x02, 0x41}, 3, "x"), (Bytes{0x41, 0xC3, 0x02}));
  // 0x80: a 128-byte literal.
  Bytes lit = {0x80};
  lit.resize(129, 128);
  EXPECT_EQ(deep_exr::decompress(1, lit, 128, "x")->size(), 128u);
  for (int m : {0, 1, 2}) EXPECT_EQ(deep_exr::decompress(m, Bytes{}, 0, "x")->size(), 0u);
  auto text = [](auto r) { return to_string(r.error()); };
  EXPECT_EQ(
      text(deep_exr::decompress(0, Bytes{1}, 2, "the deep sample data")),
      "OpenExr: malformed data: the deep sample data: expected 2 uncompressed bytes, found 1");
  EXPECT_EQ(text(deep_exr::decompress(1, Bytes{0x05, 1}, 3, "t")),
            "OpenExr: malformed data: t: RLE data expands past 3 bytes");
  EXPECT_EQ(text(deep_exr::decompress(1, Bytes{0x01}, 3, "t")),
            "OpenExr: malformed data: t: RLE run points past the compressed data");
  EXPECT_EQ(text(deep_exr::decompress(1, Bytes{0x00, 1}, 3, "t")),
            "OpenExr: malformed data: t: RLE data expands to 1 bytes, expected 3");
  EXPECT_EQ(text(deep_exr::decompress(2, Bytes{1, 2, 3, 4}, 3, "t")),
            "OpenExr: malformed data: t: zlib data is malformed");
  EXPECT_EQ(text(deep_exr::decompress(4, Bytes{1}, 3, "t")),
            "OpenExr: deep data with PIZ compression (NONE, RLE and ZIPS are supported)");
  // A stream longer than expected shows as expected + 1.
  Bytes big(100, 7);
  uLongf n = compressBound(100);
  Bytes z(n);
  compress(z.data(), &n, big.data(), 100);
  z.resize(n);
  EXPECT_EQ(text(deep_exr::decompress(2, z, 50, "t")),
            "OpenExr: malformed data: t: zlib data expands to 51 bytes, expected 50");
}
