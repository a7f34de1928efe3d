// Files written at test time by ImageMagick open through the import front door as documents of
// the right size, mode, depth, profile and orientation, render to the pixels ImageMagick reads
// from the same files, save to every writable flat format and the native bundle, and open again.
// Skipped when `convert` is not installed.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "corvanthel_cms/builtin.hpp"
#include "corvanthel_cms/write.hpp"
#include "corvanthel_codecs/codecs.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_io/flat.hpp"
#include "corvanthel_io/io.hpp"
#include "magick.hpp"

namespace {

namespace fs = std::filesystem;
using corvanthel_color::ColorMode;
using corvanthel_color::SampleType;
using Bytes = std::vector<std::uint8_t>;

Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

using road_test::have_magick;

// An EXIF block ("Exif" header, big-endian TIFF, one entry: orientation `value`).
Bytes exif_orientation_block(std::uint16_t value) {
  return {'E', 'x', 'i', 'f',  0,    0, 'M', 'M', 0, 42, 0, 0, 0,
          8,   0,   1,   0x01, 0x12, 0, 3,   0,   0, 0,  1, 0, static_cast<std::uint8_t>(value),
          0,   0,   0,   0,    0,    0};
}

// The JPEG with an APP1 segment holding `exif` right after its start marker.
Bytes with_app1(const Bytes& jpeg, const Bytes& exif) {
  // Reserved up front: g++ 12 misreads the growth of a two-byte vector as a copy out of bounds.
  Bytes out;
  out.reserve(jpeg.size() + exif.size() + 4);
  out.insert(out.end(), jpeg.begin(), jpeg.begin() + 2);
  const std::size_t len = exif.size() + 2;
  out.insert(out.end(), {0xFF, 0xE1, static_cast<std::uint8_t>(len >> 8),
                         static_cast<std::uint8_t>(len & 0xFF)});
  out.insert(out.end(), exif.begin(), exif.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

class IoRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_magick()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    dir_ = fs::temp_directory_path() / ("io_road_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  // Runs ImageMagick's convert with `args` inside the test folder.
  void magick(const std::string& args) {
    const std::string cmd = "cd '" + dir_.string() + "' && convert " + args + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  fs::path dir_;
};

// 8-bit straight RGBA of the document's composite.
Bytes render8(const corvanthel_doc::Document& doc) {
  return corvanthel_compose::flatten(doc).to_rgba8();
}

// Colour sample `i` of 8-bit straight RGBA pixels, premultiplied by its alpha (alpha itself as
// it stands): the colour of a transparent pixel carries no meaning.
int premultiplied(const Bytes& rgba, std::size_t i) {
  if (i % 4 == 3) return rgba[i];
  return static_cast<int>(std::lround(rgba[i] * rgba[i - i % 4 + 3] / 255.0));
}

// Largest and mean absolute difference of two equally long RGBA byte strings, premultiplied.
std::pair<int, double> diff(const Bytes& a, const Bytes& b) {
  int worst = 0;
  double sum = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    const int d = std::abs(premultiplied(a, i) - premultiplied(b, i));
    worst = std::max(worst, d);
    sum += d;
  }
  return {worst, a.empty() ? 0.0 : sum / double(a.size())};
}

struct OpenCase {
  const char* label;
  const char* file;
  const char* make;  // convert arguments writing `file`
  std::uint32_t width, height;
  ColorMode mode;
  SampleType depth;
  bool locked;            // opaque background layer
  const char* notice;     // a notice the import must give ("" for none expected)
  const char* profile;    // "", "linear" or a file name of the test folder
  bool exif_orientation;  // the file gets an EXIF block with orientation 6
  int tolerance;          // of the 8-bit render against ImageMagick's reading
};

const OpenCase kOpenCases[] = {
    {"png rgba", "a.png",
     "-size 64x48 gradient:red-blue \\( -size 64x48 gradient:white-black \\) -alpha off "
     "-compose CopyOpacity -composite -set comment road PNG32:a.png",
     64, 48, ColorMode::Rgb, SampleType::U8, false,
     "text metadata entries are not kept in the document", "", false, 1},
    {"jpeg rotated", "o.jpg", "-size 40x30 gradient:red-blue -quality 95 plain.jpg", 30, 40,
     ColorMode::Rgb, SampleType::U8, true, "", "", true, 1},
    {"tiff 16-bit with profile", "t16.tif",
     "-size 33x20 gradient:#102030-#F0E0D0 -depth 16 -profile clay.icc -compress zip t16.tif", 33,
     20, ColorMode::Rgb, SampleType::U16, true, "", "clay.icc", false, 1},
    {"tiff cmyk", "c.tif", "-size 16x12 gradient:white-black -colorspace CMYK -depth 8 c.tif", 16,
     12, ColorMode::Cmyk, SampleType::U8, true, "", "", false, -1},
    {"tiff pages", "m.tif", "-size 9x7 xc:#C03010 xc:blue -depth 8 m.tif", 9, 7, ColorMode::Rgb,
     SampleType::U8, true, "only the first of 2 pages was imported", "", false, 1},
    {"gif frames", "g.gif", "-size 10x6 xc:red xc:lime -set delay 10 g.gif", 10, 6, ColorMode::Rgb,
     SampleType::U8, false, "only the first of 2 frames was imported", "", false, 1},
    {"webp", "w.webp", "-size 20x14 gradient:yellow-navy -define webp:lossless=true w.webp", 20, 14,
     ColorMode::Rgb, SampleType::U8, true, "", "", false, 1},
    {"openexr", "e.exr", "-size 12x8 gradient:#FF8000-#0040C0 e.exr", 12, 8, ColorMode::Rgb,
     SampleType::F32, true, "16-bit float samples are stored as 32-bit float", "linear", false, -2},
};

struct Target {
  const char* ext;
  int max_diff;      // of the reopened render (8-bit), when comparable
  double mean_diff;  // likewise, for lossy formats
};

// Every writable flat format, and the native bundle.
const Target kTargets[] = {
    {"png", 1, 1},     {"jpg", 255, 6},   {"tif", 1, 1},    {"webp", 1, 1}, {"gif", 255, 12},
    {"bmp", 1, 1},     {"tga", 1, 1},     {"ico", 1, 1},    {"ppm", 1, 1},  {"qoi", 1, 1},
    {"exr", 255, 255}, {"hdr", 255, 255}, {"zorvik", 0, 0},
};

TEST_F(IoRoad, FilesOpenRenderSaveAndReopen) {
  // An RGB profile other than sRGB, for the 16-bit TIFF.
  write_file(dir_ / "clay.icc", corvanthel_cms::write::encode(corvanthel_cms::builtin::profile(
                                    corvanthel_cms::builtin::Builtin::ClayRgbCompat)));
  for (const OpenCase& c : kOpenCases) {
    SCOPED_TRACE(c.label);
    if (c.exif_orientation) {
      magick(c.make);
      write_file(dir_ / c.file,
                 with_app1(read_file(dir_ / "plain.jpg"), exif_orientation_block(6)));
    } else {
      magick(c.make);
    }
    const Bytes bytes = read_file(dir_ / c.file);
    ASSERT_FALSE(bytes.empty());
    auto opened = corvanthel_io::import_with(c.file, bytes, {});
    ASSERT_TRUE(opened) << corvanthel_io::to_string(opened.error());
    const auto& doc = opened->document;
    EXPECT_EQ(doc.name, c.file);
    EXPECT_EQ(doc.size.width, c.width);
    EXPECT_EQ(doc.size.height, c.height);
    EXPECT_EQ(doc.mode, c.mode);
    EXPECT_EQ(doc.depth, c.depth);
    ASSERT_EQ(doc.layers.size(), 1u);
    EXPECT_EQ(doc.layers[0].name, "Background");
    EXPECT_EQ(doc.layers[0].locks.transparency, c.locked);
    EXPECT_EQ(doc.layers[0].locks.position, c.locked);
    EXPECT_TRUE(opened->selected_layers.empty());
    if (*c.notice) {
      bool found = false;
      for (const auto& n : opened->notices) found = found || n.find(c.notice) != std::string::npos;
      std::string all;
      for (const auto& n : opened->notices) all += "\n  " + n;
      EXPECT_TRUE(found) << "no notice containing: " << c.notice << "; notices:" << all;
    }
    const std::string profile = c.profile;
    if (profile.empty()) {
      EXPECT_FALSE(doc.icc_profile);
    } else if (profile == "linear") {
      ASSERT_TRUE(doc.icc_profile);
      EXPECT_EQ(*doc.icc_profile, *corvanthel_io::flat::linear_srgb_icc());
    } else {
      ASSERT_TRUE(doc.icc_profile);
      EXPECT_EQ(*doc.icc_profile, read_file(dir_ / profile));
    }

    // The composite against ImageMagick's reading of the same file (first frame, upright).
    const Bytes rendered = render8(doc);
    if (c.tolerance >= 0) {
      magick(std::string(c.file) + "[0] -auto-orient -depth 8 rgba:expected.rgba");
      const Bytes expected = read_file(dir_ / "expected.rgba");
      ASSERT_EQ(rendered.size(), expected.size());
      EXPECT_LE(diff(rendered, expected).first, c.tolerance);
    } else if (c.tolerance == -1) {
      // CMYK: the stored ink samples are exactly the file's; the black-only ramp renders neutral.
      magick(std::string(c.file) + " -depth 8 cmyk:expected.cmyk");
      std::vector<std::string> notices;
      auto image = corvanthel_io::flat::document_to_image(doc, notices);
      ASSERT_TRUE(image);
      EXPECT_EQ(image->layout, corvanthel_codecs::ChannelLayout::Cmyk);
      EXPECT_EQ(image->data, read_file(dir_ / "expected.cmyk"));
      for (std::size_t p = 0; p < rendered.size(); p += 4) {
        EXPECT_LE(std::abs(int(rendered[p]) - int(rendered[p + 1])), 12);
        EXPECT_EQ(rendered[p + 3], 255);
      }
    } else {
      // OpenEXR: the stored floats are the file's, as ImageMagick reads them.
      magick(std::string(c.file) +
             " -set colorspace sRGB -depth 32 -define quantum:format=floating-point -endian LSB "
             "rgb:expected.f32");
      const Bytes raw = read_file(dir_ / "expected.f32");
      std::vector<float> expected(raw.size() / 4);
      std::memcpy(expected.data(), raw.data(), expected.size() * 4);
      const auto values = doc.layers[0].content.as_raster()->read_region(
          corvanthel_geom::Rect::from_size(0, 0, c.width, c.height));
      ASSERT_EQ(values.size() / 4, expected.size() / 3);
      for (std::size_t p = 0; p < expected.size() / 3; ++p)
        for (std::size_t ch = 0; ch < 3; ++ch)
          EXPECT_NEAR(values[p * 4 + ch], expected[p * 3 + ch], 2e-3);
    }

    // Saved to every format and opened again.
    const bool alpha = !c.locked;
    const bool srgb_like =
        profile.empty() && c.mode == ColorMode::Rgb && c.depth != SampleType::F32;
    for (const Target& t : kTargets) {
      SCOPED_TRACE(t.ext);
      const std::string name = std::string("saved.") + t.ext;
      auto saved = corvanthel_io::export_(doc, name, {});
      ASSERT_TRUE(saved) << corvanthel_io::to_string(saved.error());
      auto reopened = corvanthel_io::import_with(name, saved->bytes, {});
      ASSERT_TRUE(reopened) << corvanthel_io::to_string(reopened.error());
      EXPECT_EQ(reopened->document.size.width, c.width);
      EXPECT_EQ(reopened->document.size.height, c.height);
      const std::string ext = t.ext;
      if (ext == "zorvik") {
        EXPECT_TRUE(saved->notices.empty());
        EXPECT_TRUE(reopened->document == doc);
        continue;
      }
      if (ext == "exr" || ext == "hdr") {
        EXPECT_EQ(reopened->document.depth, SampleType::F32);
        continue;  // scene-linear: compared in the linear round trip below
      }
      if (!srgb_like) continue;  // colours converted for the format: no 8-bit comparison
      Bytes expected = rendered;
      const bool keeps_alpha = ext != "jpg";
      if (alpha && !keeps_alpha)
        expected = corvanthel_compose::flatten(doc).over_background({1, 1, 1}).to_rgba8();
      if (alpha && ext == "gif") continue;  // one-bit transparency: not comparable pixel for pixel
      const auto [worst, mean] = diff(render8(reopened->document), expected);
      EXPECT_LE(worst, t.max_diff);
      EXPECT_LE(mean, t.mean_diff);
    }
  }
}

TEST_F(IoRoad, OpenExrRoundTripStaysLinear) {
  magick("-size 12x8 gradient:#FF8000-#0040C0 e.exr");
  auto doc = corvanthel_io::import_with("e.exr", read_file(dir_ / "e.exr"), {});
  ASSERT_TRUE(doc);
  auto saved = corvanthel_io::export_(doc->document, "again.exr", {});
  ASSERT_TRUE(saved);
  for (const auto& n : saved->notices) EXPECT_EQ(n.find("converted"), std::string::npos) << n;
  auto again = corvanthel_io::import_with("again.exr", saved->bytes, {});
  ASSERT_TRUE(again);
  const auto rect = corvanthel_geom::Rect::from_size(0, 0, 12, 8);
  const auto a = doc->document.layers[0].content.as_raster()->read_region(rect);
  const auto b = again->document.layers[0].content.as_raster()->read_region(rect);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-3);
}

TEST_F(IoRoad, FlatTiffCarryingLayerDataOpensFlattenedAndShowsTheComposite) {
  // A TIFF whose layered-document block carries another signature text: opened as its
  // composite with a notice; ImageMagick reads the same composite.
  magick("-size 14x10 gradient:green-white -depth 8 base.png");
  auto base = corvanthel_io::import_with("base.png", read_file(dir_ / "base.png"), {});
  ASSERT_TRUE(base);
  std::vector<std::string> notices;
  auto image = corvanthel_io::flat::document_to_image(base->document, notices);
  ASSERT_TRUE(image);
  image->metadata.layer_data = Bytes{'8', 'B', 'I', 'M', 'L', 'a', 'y', 'r', 0, 0, 0, 0};
  auto tiff = corvanthel_codecs::encode(*image, corvanthel_codecs::Format::Tiff, {});
  ASSERT_TRUE(tiff);
  write_file(dir_ / "layered.tif", *tiff);
  auto opened = corvanthel_io::import_with("layered.tif", *tiff, {});
  ASSERT_TRUE(opened);
  ASSERT_FALSE(opened->notices.empty());
  EXPECT_EQ(opened->notices.back(),
            "the Duruzuvaz layer data could not be read (invalid data: not Duruzuvaz image "
            "source data (missing \"Tavel Duruzuvaz Document Data Block\")); opened flattened");
  magick("layered.tif -depth 8 rgba:expected.rgba");
  EXPECT_EQ(diff(render8(opened->document), read_file(dir_ / "expected.rgba")).first, 0);
}

}  // namespace
