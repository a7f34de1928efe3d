// Camera raw files through the front door: DNG files written by the raw library's test writer
// open as one-layer 16-bit ProPhoto RGB documents with the built-in profile, the camera's EXIF
// facts and the summary notice; refused and damaged files give their raw errors.
#include "corvanthel_io/raw.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "corvanthel_algo/exif.hpp"
#include "corvanthel_cms/builtin.hpp"
#include "corvanthel_io/io.hpp"
#include "dng_writer.hpp"
#include "magick_jpeg.hpp"
#include "tiffep_writer.hpp"

namespace raw_import_test {
namespace {

using corvanthel_io::IoError;
using corvanthel_raw::testing::DngSpec;
using corvanthel_raw::testing::Field;
using corvanthel_raw::testing::TiffWriter;

constexpr std::string_view kSummaryTail =
    " developed with default settings (ahd demosaic, as-shot white balance) into 16-bit ProPhoto "
    "RGB (ROMM primaries, D50, gamma 1.8)";
constexpr std::string_view kGreyWorld =
    "no as-shot white balance in the file; estimated automatically (grey world)";

// A 16 × 12 RGGB DNG of a flat grey scene at a quarter of the white level, its raw directory's
// width replaced by `width` when given.
std::vector<std::uint8_t> grey_dng(std::optional<std::string> make,
                                   std::optional<std::string> model,
                                   std::optional<std::uint32_t> width = std::nullopt) {
  DngSpec spec;
  spec.width = 16, spec.height = 12;
  if (width)
    spec.raw_fields.push_back(
        {256,
         4,
         1,
         {std::uint8_t(*width), std::uint8_t(*width >> 8), std::uint8_t(*width >> 16), 0}});
  spec.make = std::move(make), spec.model = std::move(model);
  return corvanthel_raw::testing::write_dng(spec, std::vector<std::uint16_t>(16 * 12, 16384));
}

corvanthel_base::Expected<corvanthel_io::ImportResult, IoError> open_raw(
    const std::vector<std::uint8_t>& bytes) {
  return corvanthel_io::import_with("photo.dng", bytes, {});
}

TEST(RawImport, DngOpensAsProPhotoDocument) {
  const auto r = open_raw(grey_dng(std::nullopt, std::nullopt));
  ASSERT_TRUE(r) << corvanthel_io::to_string(r.error());
  const auto& doc = r->document;
  EXPECT_EQ(doc.name, "photo.dng");
  EXPECT_EQ(doc.mode, corvanthel_color::ColorMode::Rgb);
  EXPECT_EQ(doc.depth, corvanthel_color::SampleType::U16);
  EXPECT_EQ(std::pair(doc.size.width, doc.size.height), std::pair(16u, 12u));
  ASSERT_EQ(doc.layers.size(), 1u);
  ASSERT_TRUE(doc.icc_profile);
  EXPECT_EQ(*doc.icc_profile,
            *corvanthel_cms::builtin::profile(corvanthel_cms::builtin::Builtin::ProPhotoCompat)
                 .to_bytes());
  // No make or model: the kind is followed directly by the rest of the sentence, and the
  // developer's notices come after it.
  EXPECT_EQ(r->notices, (std::vector<std::string>{"DNG" + std::string(kSummaryTail),
                                                  "the DNG has no colour matrix; colours are "
                                                  "approximate",
                                                  std::string(kGreyWorld)}));
  // Without camera facts anywhere the document has no EXIF block.
  EXPECT_FALSE(doc.metadata.exif);
  // Grey stays grey: every stored pixel has equal channels at the curve's code for 0.25.
  const auto stored = doc.layers[0].content.as_raster()->read_region(
      corvanthel_geom::Rect::from_size(0, 0, 16, 12));
  ASSERT_EQ(stored.size(), 16u * 12 * 4);
  const double expected = std::pow(16384.0 / 65535.0, 1 / 1.8);
  for (std::size_t p = 0; p < 16 * 12; ++p)
    for (std::size_t k = 0; k < 3; ++k) ASSERT_NEAR(stored[4 * p + k], expected, 2e-4) << p;
}

TEST(RawImport, CameraNameAndExif) {
  const struct {
    std::optional<std::string> make, model;
    std::string from;
  } cases[] = {{"Canon", "Canon EOS 5D Mark II", " from Canon EOS 5D Mark II"},
               {"NIKON CORPORATION", "NIKON D850", " from NIKON CORPORATION NIKON D850"},
               {"Maker", std::nullopt, " from Maker"},
               {std::nullopt, "Body", " from Body"}};
  for (const auto& c : cases) {
    const auto r = open_raw(grey_dng(c.make, c.model));
    ASSERT_TRUE(r) << corvanthel_io::to_string(r.error());
    ASSERT_FALSE(r->notices.empty());
    EXPECT_EQ(r->notices[0], "DNG" + c.from + std::string(kSummaryTail));
    ASSERT_TRUE(r->document.metadata.exif) << c.from;
    const auto info = corvanthel_algo::exif::read(*r->document.metadata.exif);
    EXPECT_EQ(info.make, c.make);
    EXPECT_EQ(info.model, c.model);
  }
}

TEST(RawImport, ColourFilterTiffOpensNamedByMakeAndModel) {
  // A Nikon NEF whose model does not start with its make is named by both.
  corvanthel_raw::testing::TiffEpSpec spec;
  spec.width = 16, spec.height = 12, spec.make = "NIKON CORPORATION", spec.model = "NIKON D850";
  const auto r = corvanthel_io::import_with(
      "photo.nef",
      corvanthel_raw::testing::write_tiffep(spec, std::vector<std::uint16_t>(192, 4000)), {});
  ASSERT_TRUE(r) << corvanthel_io::to_string(r.error());
  EXPECT_EQ(std::pair(r->document.size.width, r->document.size.height), std::pair(16u, 12u));
  ASSERT_FALSE(r->notices.empty());
  EXPECT_EQ(r->notices[0], "NEF from NIKON CORPORATION NIKON D850" + std::string(kSummaryTail));
}

TEST(RawImport, RefusedAndDamagedFilesGiveTheirRawErrors) {
  corvanthel_raw::testing::TiffEpSpec compressed;
  compressed.width = 16, compressed.height = 12, compressed.make = "NIKON CORPORATION";
  compressed.compression = 34713;
  const struct {
    std::vector<std::uint8_t> bytes;
    std::string text;
  } cases[] = {
      {corvanthel_raw::testing::write_tiffep(compressed, std::vector<std::uint16_t>(192, 4000)),
       "unsupported camera raw: Nikon compressed NEF"},
      {grey_dng("Maker", "Body", 0), "malformed camera raw: "},
      {grey_dng("Maker", "Body", 300000), "camera raw exceeds limits: "},
  };
  for (const auto& c : cases) {
    const auto r = open_raw(c.bytes);
    ASSERT_FALSE(r);
    ASSERT_TRUE(std::holds_alternative<IoError::Raw>(r.error().value))
        << corvanthel_io::to_string(r.error());
    EXPECT_EQ(corvanthel_io::to_string(r.error()).substr(0, c.text.size()), c.text);
  }
  // The import's own limits: a crop beyond them is refused before it is developed.
  auto settings = corvanthel_io::raw::import_settings();
  settings.limits.max_bytes = 16 * 12 * 22 - 1;
  const auto r = corvanthel_io::raw::import_raw_with("x", grey_dng("Maker", "Body"), settings);
  ASSERT_FALSE(r);
  EXPECT_TRUE(std::holds_alternative<IoError::Raw>(r.error().value));
}

// A Nikon NEF of 16 × 12 (compressed, refused, unless `compressed` is false) with JPEGs behind
// IFD0's and a SubIFD's pointer tags.
std::vector<std::uint8_t> nef_with(std::optional<std::vector<std::uint8_t>> thumbnail,
                                   std::optional<std::vector<std::uint8_t>> preview,
                                   bool compressed = true, std::uint16_t orientation = 1) {
  corvanthel_raw::testing::TiffEpSpec spec;
  spec.width = 16, spec.height = 12, spec.make = "NIKON CORPORATION", spec.model = "NIKON D850";
  spec.compression = compressed ? 34713 : 1;
  spec.orientation = orientation;
  spec.ifd0_jpeg = std::move(thumbnail), spec.subifd_jpeg = std::move(preview);
  return corvanthel_raw::testing::write_tiffep(spec, std::vector<std::uint16_t>(192, 4000));
}

TEST(RawImport, RefusedVariantsOpenTheirEmbeddedPreview) {
  const auto thumbnail = corvanthel_raw::testing::magick_jpeg(160, 120);
  const auto large = corvanthel_raw::testing::magick_jpeg(6048, 4024, "-quality 30", "", "xc:gray");
  // Upright by its own EXIF while the raw file says 6: turned by the raw file's 6.
  const auto upright = corvanthel_raw::testing::magick_jpeg(64, 48, "", "-Orientation#=1");
  ASSERT_FALSE(thumbnail.empty() || large.empty() || upright.empty()) << "ImageMagick failed";

  auto r = open_raw(nef_with(thumbnail, large));
  ASSERT_TRUE(r) << corvanthel_io::to_string(r.error());
  EXPECT_EQ(std::pair(r->document.size.width, r->document.size.height), std::pair(6048u, 4024u));
  EXPECT_EQ(r->document.depth, corvanthel_color::SampleType::U8);
  ASSERT_FALSE(r->notices.empty());
  EXPECT_EQ(r->notices[0],
            "NEF: Nikon compressed NEF is not supported yet; opened the camera's embedded "
            "6048x4024 JPEG preview instead (8-bit, not the raw sensor data)");

  r = open_raw(nef_with(std::nullopt, upright, true, 6));
  ASSERT_TRUE(r) << corvanthel_io::to_string(r.error());
  EXPECT_EQ(std::pair(r->document.size.width, r->document.size.height), std::pair(48u, 64u));
  ASSERT_FALSE(r->notices.empty());
  EXPECT_NE(r->notices[0].find("embedded 64x48 JPEG preview"), std::string::npos) << r->notices[0];

  // Damage is not a refused variant: a truncated strip gives its error though a preview exists.
  corvanthel_raw::testing::TiffEpSpec truncated;
  truncated.width = 16, truncated.height = 12, truncated.make = "NIKON CORPORATION";
  truncated.strips = std::vector<std::vector<std::uint8_t>>{std::vector<std::uint8_t>(100, 0)};
  truncated.subifd_jpeg = upright;
  r = open_raw(corvanthel_raw::testing::write_tiffep(truncated, {}));
  ASSERT_FALSE(r);
  EXPECT_TRUE(corvanthel_io::to_string(r.error()).starts_with("malformed camera raw: "))
      << corvanthel_io::to_string(r.error());

  // A refused kind without a preview is refused by name.
  const std::string cr3(
      "\0\0\0\x18"
      "ftypcrx \0\0\0\0",
      16);
  r = open_raw(std::vector<std::uint8_t>(cr3.begin(), cr3.end()));
  ASSERT_FALSE(r);
  EXPECT_EQ(corvanthel_io::to_string(r.error()),
            "unsupported camera raw: Canon CR3 (ISO BMFF / CRX) is not decoded yet");
}

TEST(RawImport, PreviewExifFillsWhatTheRawFileLacks) {
  // The raw file records a focal length of 35 mm but no lens; its preview's EXIF names the lens
  // and says 50 mm. The lens comes from the preview, the focal length stays the raw file's.
  const auto preview =
      corvanthel_raw::testing::magick_jpeg(32, 24, "", "-LensModel='Preview Lens' -FocalLength=50");
  ASSERT_FALSE(preview.empty()) << "ImageMagick or exiftool failed";
  corvanthel_raw::testing::TiffEpSpec spec;
  spec.width = 16, spec.height = 12, spec.make = "NIKON CORPORATION", spec.model = "NIKON D850";
  TiffWriter le(true);
  spec.exif_fields = {le.rationals(37386, {35, 1})};
  spec.subifd_jpeg = preview;
  const auto r =
      open_raw(corvanthel_raw::testing::write_tiffep(spec, std::vector<std::uint16_t>(192, 4000)));
  ASSERT_TRUE(r) << corvanthel_io::to_string(r.error());
  ASSERT_TRUE(r->document.metadata.exif);
  const auto info = corvanthel_algo::exif::read(*r->document.metadata.exif);
  EXPECT_EQ(info.lens_model, "Preview Lens");
  EXPECT_EQ(info.focal_length, 35.0);
  EXPECT_EQ(info.make, "NIKON CORPORATION");
}

}  // namespace
}  // namespace raw_import_test
