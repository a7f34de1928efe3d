// Public test images read in place: every valid file decodes to ImageMagick's pixels, every file
// marked broken is refused cleanly.
#include "corvanthel_codecs/codecs.hpp"
#include "magick.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace corvanthel_codecs;
using namespace codecs_test;
namespace fs = std::filesystem;

namespace {

fs::path corpus(const char* name) { return fs::path(CORVANTHEL_CORPORA_DIR) / name; }

std::vector<fs::path> files_with(const fs::path& dir, const std::string& ext) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ext) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// ImageMagick's 16-bit RGBA of every file, in one call.
std::vector<std::vector<std::uint16_t>> magick_all(const TempDir& dir,
                                                   const std::vector<fs::path>& files,
                                                   const std::string& options) {
  std::string cmd = "convert";
  for (const auto& f : files) cmd += " '" + f.string() + "'";
  cmd += " " + options + " -depth 16 -endian MSB +adjoin rgba:'" + dir / "raw%d" + "' 2>/dev/null";
  (void)run(cmd);
  std::vector<std::vector<std::uint16_t>> out;
  for (std::size_t i = 0; i < files.size(); ++i)
    out.push_back(to_rgba16(read_file(dir / ("raw" + std::to_string(i)))));
  return out;
}

// The pixels of a window (clipped to the image), as a new image.
Image window(const Image& img, std::uint32_t x0, std::uint32_t y0, std::uint32_t w,
             std::uint32_t h) {
  w = std::min(w, img.width - x0);
  h = std::min(h, img.height - y0);
  const std::size_t px = img.bytes_per_pixel();
  Bytes out;
  for (std::uint32_t y = y0; y < y0 + h; ++y) {
    const auto* row = img.data.data() + (std::size_t{y} * img.width + x0) * px;
    out.insert(out.end(), row, row + w * px);
  }
  return *Image::from_raw(w, h, img.layout, img.sample_type, std::move(out));
}

#define REQUIRE_CORPUS(name)                                                                      \
  if (!fs::is_directory(corpus(name))) GTEST_SKIP() << "corpus " << corpus(name) << " is absent"; \
  REQUIRE_CONVERT()

}  // namespace

TEST(Corpora, PngSuite) {
  REQUIRE_CORPUS("pngsuite");
  TempDir dir;
  std::vector<fs::path> valid;
  for (const auto& f : files_with(corpus("pngsuite"), ".png")) {
    const auto result = decode(read_file(f));
    if (f.filename().string().starts_with("x")) {
      EXPECT_FALSE(result) << f.filename() << " is marked broken";
      continue;
    }
    EXPECT_TRUE(result) << f.filename() << ": " << (result ? "" : to_string(result.error()));
    if (result) valid.push_back(f);
  }
  ASSERT_GT(valid.size(), 100u);
  // Decoded values as stored: a gAMA chunk only labels them.
  const auto theirs = magick_all(dir, valid, "-set colorspace sRGB");
  for (std::size_t i = 0; i < valid.size(); ++i)
    EXPECT_EQ(max_diff(ours_rgba16(*decode(read_file(valid[i]))), theirs[i]), 0)
        << valid[i].filename();
}

TEST(Corpora, JpegTestImagesAndExifOrientations) {
  REQUIRE_CORPUS("libjpeg-turbo-testimages");
  TempDir dir;
  std::vector<fs::path> files;
  for (const char* name : {"testorig.jpg", "testimgint.jpg", "testimgari.jpg"})
    files.push_back(corpus("libjpeg-turbo-testimages") / name);
  if (fs::is_directory(corpus("exif-orientation")))
    for (const auto& f : files_with(corpus("exif-orientation"), ".jpg")) files.push_back(f);
  // One window of the upright picture keeps the run short; a wrong turn changes its content.
  const auto theirs = magick_all(dir, files, "-auto-orient +repage -crop 256x256+100+100 +repage");
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto ours = decode(read_file(files[i]));
    ASSERT_TRUE(ours) << files[i].filename() << ": " << to_string(ours.error());
    // Both sides decode through libjpeg; allow the rounding of a different upsampling path.
    EXPECT_LE(max_diff(ours_rgba16(window(*ours, 100, 100, 256, 256)), theirs[i]), 2 * 257)
        << files[i].filename();
  }
  // 12-bit samples are beyond the 8-bit decoder: a clean refusal.
  const auto twelve = decode(read_file(corpus("libjpeg-turbo-testimages") / "monkey12.jpg"));
  ASSERT_FALSE(twelve);
  EXPECT_TRUE(std::holds_alternative<CodecError::Malformed>(twelve.error().value))
      << to_string(twelve.error());
}
