// EXIF blocks against exiftool both ways: TIFF and JPEG files tagged by exiftool in either byte
// order read back the values `exiftool -n` reports (a JPEG's APP1 payload with and without its
// "Exif" prefix), and a block that `build` writes, put into a JPEG's APP1 segment, reads back in
// exiftool.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "corvanthel_algo/exif.hpp"

namespace exif_exiftool_test {
namespace {

namespace exif = corvanthel_algo::exif;
using Bytes = std::vector<std::uint8_t>;

// The shell returns 0 only if the program was found and ran; the tests skip themselves otherwise.
bool have_exiftool() { return std::system("exiftool -ver > /dev/null 2>&1") == 0; }

// The standard output of `command`.
std::string output_of(const std::string& command) {
  std::string out;
  // If the pipe cannot be opened the result is empty, which then fails the caller's comparison.
  // Lines longer than the buffer arrive in pieces and are joined again.
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

// Appends the low `len` bytes of `v`: 42 in two bytes becomes 2A 00 when little-endian and 00 2A
// when big-endian.
void put(Bytes& b, std::uint32_t v, int len, bool little) {
  for (int i = 0; i < len; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * (little ? i : len - 1 - i))));
}

// A 1 × 1 grey uncompressed TIFF in the given byte order.
Bytes tiny_tiff(bool little) {
  // Each row is tag, field type and value, in the ascending tag order TIFF demands. Type 3 is a
  // 16-bit value and type 4 a 32-bit one; the 0 for tag 273, the position of the pixel data, is
  // replaced below.
  const std::uint16_t tags[][3] = {{256, 3, 1}, {257, 3, 1}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
                                   {273, 4, 0}, {277, 3, 1}, {278, 3, 1}, {279, 4, 1}};
  Bytes b;
  for (const char c : std::string(little ? "II" : "MM")) b.push_back(std::uint8_t(c));
  put(b, 42, 2, little);
  put(b, 8, 4, little);
  put(b, std::size(tags), 2, little);
  // Header, entry count, nine entries of 12 bytes and the closing offset: 8 + 2 + 108 + 4 = 122,
  // where the single pixel byte lands. Adding a tag moves it along.
  const std::uint32_t data = 8 + 2 + 12 * std::size(tags) + 4;
  for (const auto& t : tags) {
    put(b, t[0], 2, little), put(b, t[1], 2, little), put(b, 1, 4, little);
    const std::uint32_t v = t[0] == 273 ? data : t[2];
    // A 16-bit value sits in the first two bytes of its four-byte field, followed by padding.
    // Written as one 32-bit number, a big-endian 1 would be read back as 0.
    if (t[1] == 3) put(b, v, 2, little), put(b, 0, 2, little);
    else put(b, v, 4, little);
  }
  // A next-directory offset of 0 ends the chain of directories.
  put(b, 0, 4, little);
  b.push_back(0x80);
  return b;
}

// The process id keeps test processes running at the same time apart; within one process each
// caller needs its own `name`.
std::filesystem::path scratch(const std::string& name) {
  return std::filesystem::temp_directory_path() / ("exif-" + std::to_string(::getpid()) + "-" + name);
}

void write(const std::filesystem::path& p, const Bytes& b) {
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before exiftool opens it.
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

Bytes read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Three times -s prints bare values, one a line, in the order given here; `listed` and the
// expected text of the last test must keep the same order. The blanks at both ends separate the
// options from what is joined on.
constexpr const char* kTags =
    " -s -s -s -Make -Model -LensModel -ExposureTime -FNumber -ISO -FocalLength -FocalLengthIn35mmFormat ";

TEST(ExifExiftool, TaggedTiffsReadAsExiftoolReportsThem) {
  if (!have_exiftool()) GTEST_SKIP() << "exiftool is not installed";
  for (const bool little : {true, false}) {
    const auto path = scratch(little ? "le.tif" : "be.tif");
    write(path, tiny_tiff(little));
    const std::string tag = std::string("exiftool -q -overwrite_original -ExifByteOrder=") +
                            (little ? "Little-endian" : "Big-endian") +
                            " '-Make=Maker Co  ' '-Model=Body 7' '-LensModel=Zoom 18-55mm' -ExposureTime=0.004"
                            " -FNumber=5.6 -ISO=800 -FocalLength=23.5 -FocalLengthIn35mmFormat=35 '" +
                            path.string() + "'";
    ASSERT_EQ(std::system(tag.c_str()), 0) << tag;
    const std::string reported = output_of("exiftool -n" + std::string(kTags) + "'" + path.string() + "'");
    const exif::CameraInfo info = exif::read(read_all(path));
    // Fifteen significant digits print 0.004 as "0.004", hiding the rounding of the stored
    // fraction's division. A missing value becomes -1, which matches none of the values set above.
    const auto num = [](const std::optional<double>& v) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.15g", v.value_or(-1));
      return std::string(buf);
    };
    const std::string ours = info.make.value_or("-") + "\n" + info.model.value_or("-") + "\n" +
                             info.lens_model.value_or("-") + "\n" + num(info.exposure_time) + "\n" +
                             num(info.f_number) + "\n" + num(info.iso) + "\n" + num(info.focal_length) + "\n" +
                             num(info.focal_length_35mm) + "\n";
    // exiftool keeps the make's trailing blanks; the reader trims them.
    std::string want = reported;
    // The 11 characters replaced are the eight of the name, two blanks and the line end. If the
    // text is not found, the report is compared as it stands.
    if (const auto at = want.find("Maker Co  \n"); at != std::string::npos) want.replace(at, 11, "Maker Co\n");
    EXPECT_EQ(ours, want) << (little ? "little-endian" : "big-endian");
    std::filesystem::remove(path);
  }
}

// The camera fields as `exiftool -n` lists them for `kTags`, one a line.
std::string listed(const exif::CameraInfo& info) {
  const auto num = [](const std::optional<double>& v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", v.value_or(-1));
    return std::string(buf);
  };
  return info.make.value_or("-") + "\n" + info.model.value_or("-") + "\n" + info.lens_model.value_or("-") +
         "\n" + num(info.exposure_time) + "\n" + num(info.f_number) + "\n" + num(info.iso) + "\n" +
         num(info.focal_length) + "\n" + num(info.focal_length_35mm) + "\n";
}

// The payload of the first APP1 segment of a JPEG file; empty when it has none.
Bytes app1_payload(const Bytes& jpeg) {
  // Starts behind the two-byte start marker. A segment's length is big-endian and counts its own
  // two bytes but not the marker, so a length of 10 means 8 payload bytes, from at + 4 up to at +
  // 12.
  std::size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
    const std::size_t length = std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
    if (jpeg[at + 1] == 0xE1 && at + 2 + length <= jpeg.size())
      return Bytes(jpeg.begin() + std::ptrdiff_t(at + 4), jpeg.begin() + std::ptrdiff_t(at + 2 + length));
    // Moves on by at least 2 even for a length of 0, so the loop ends for any input.
    at += 2 + length;
  }
  return {};
}

TEST(ExifExiftool, TaggedJpegsReadAsExiftoolReportsThem) {
  if (!have_exiftool()) GTEST_SKIP() << "exiftool is not installed";
  // The least JPEG that exiftool will tag: start, one empty scan, end.
  const Bytes bare{0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00, 0x00, 0xFF, 0xD9};
  const std::filesystem::path paths[] = {scratch("le.jpg"), scratch("be.jpg")};
  // Both files tagged by one exiftool process, and both read by another.
  std::string tag = "exiftool";
  std::string list = "exiftool";
  for (const bool little : {true, false}) {
    const std::string path = paths[little ? 0 : 1].string();
    write(path, bare);
    // -execute separates complete commands within one process, and options do not carry over, so
    // each command repeats its own.
    tag += std::string(little ? "" : " -execute") + " -q -overwrite_original -ExifByteOrder=" +
           (little ? "Little-endian" : "Big-endian") +
           " '-Make=Lens Maker' '-Model=Body 9' '-LensModel=Prime 35mm f/1.8' -ExposureTime=0.0125"
           " -FNumber=2.8 -ISO=200 -FocalLength=35 -FocalLengthIn35mmFormat=52 '" + path + "'";
    // -echo3 prints its text to standard output once the first command is done, which puts the
    // marker between the two reports.
    list += std::string(little ? "" : " -execute") + " -n" + kTags + "'" + path + "'" + (little ? " -echo3 '#split'" : "");
  }
  ASSERT_EQ(std::system(tag.c_str()), 0) << tag;
  const std::string both = output_of(list);
  const auto split = both.find("#split\n");
  ASSERT_NE(split, std::string::npos) << both;
  // 7 is the length of "#split" with its line end.
  const std::string reported[] = {both.substr(0, split), both.substr(split + 7)};
  for (const bool little : {true, false}) {
    const std::size_t k = little ? 0 : 1;
    const Bytes payload = app1_payload(read_all(paths[k]));
    // Both checks must stop the test, since the next lines cut off six bytes as the prefix.
    ASSERT_GT(payload.size(), 6u);
    // The explicit length is needed because a string built from the literal alone would end at the
    // first zero byte.
    ASSERT_EQ(std::string(payload.begin(), payload.begin() + 6), std::string("Exif\0\0", 6));
    const Bytes bare_block(payload.begin() + 6, payload.end());
    // Offsets inside the block count from its byte-order mark, not from the prefix, so both forms
    // have to yield the same fields.
    EXPECT_EQ(listed(exif::read(payload)), reported[k]) << (little ? "little-endian" : "big-endian") << ", prefixed";
    EXPECT_EQ(listed(exif::read(bare_block)), reported[k]) << (little ? "little-endian" : "big-endian");
    std::filesystem::remove(paths[k]);
  }
}

TEST(ExifExiftool, BuiltBlocksReadBackInExiftool) {
  if (!have_exiftool()) GTEST_SKIP() << "exiftool is not installed";
  exif::CameraInfo info;
  info.make = "Maker";
  info.model = "Body Mark II";
  info.lens_model = "Prime 35mm F1.4";
  info.exposure_time = 0.008;
  info.f_number = 1.4;
  info.iso = 3200;
  info.focal_length = 35;
  info.focal_length_35mm = 52;
  const Bytes block = exif::build(info);
  Bytes jpeg{0xFF, 0xD8, 0xFF, 0xE1};
  // The length covers the block, the six prefix bytes and its own two, hence + 8. JPEG lengths are
  // big-endian whatever byte order the block uses.
  put(jpeg, static_cast<std::uint32_t>(block.size() + 8), 2, false);
  for (const char c : std::string("Exif\0\0", 6)) jpeg.push_back(std::uint8_t(c));
  jpeg.insert(jpeg.end(), block.begin(), block.end());
  jpeg.insert(jpeg.end(), {0xFF, 0xD9});
  const auto path = scratch("built.jpg");
  write(path, jpeg);
  // Only standard output is compared; discarding the error stream keeps any complaint about this
  // JPEG, which has no image data, out of the test log.
  EXPECT_EQ(output_of("exiftool -n" + std::string(kTags) + "'" + path.string() + "' 2>/dev/null"),
            "Maker\nBody Mark II\nPrime 35mm F1.4\n0.008\n1.4\n3200\n35\n52\n");
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace exif_exiftool_test
