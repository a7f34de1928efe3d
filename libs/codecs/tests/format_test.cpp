/*
 * Feeds hand-built byte strings, file names and enum values to the public format functions, then
 * holds the internal record table against the same answers. The first tests go through detection,
 * extension lookup and capabilities as a caller would. The FormatRecords tests walk
 * format_records() and find_record(), so a record that disagrees with the public functions, with
 * its own function pointers or with the expected table fails by name. Small helpers build the
 * inputs, and detection sees nothing but those bytes, so no picture files are needed.
 */
#include "corvanthel_codecs/format.hpp"

#include "format_record.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace corvanthel_codecs;

namespace {
// Takes ints so that character literals and hex values can stand in one braced list; a list of
// bytes would reject 0x89 where char is signed and the value is written as a char. Values are cut
// to their low eight bits.
std::vector<std::uint8_t> b(std::initializer_list<int> v) {
  std::vector<std::uint8_t> out;
  for (int x : v) out.push_back(static_cast<std::uint8_t>(x));
  return out;
}
// The pad is a number of zero bytes added after the text, not a total length: s("BM", 12) is 14
// bytes long. A literal passed in ends at its first zero byte.
std::vector<std::uint8_t> s(std::string t, std::size_t pad = 0) {
  std::vector<std::uint8_t> out(t.begin(), t.end());
  out.resize(out.size() + pad, 0);
  return out;
}
// Builds the start of an ISO media file: big-endian box size, "ftyp", major brand, four zero
// bytes, then the compatible brands. The size is written as given and not worked out from the
// content, so a test can state a box that ends early. With one compatible brand the fields take 20
// bytes, and a stated size of 24 takes in four of the padding zeros as well.
std::vector<std::uint8_t> ftyp(std::uint32_t box, std::string major,
                               std::vector<std::string> compat) {
  std::vector<std::uint8_t> out = {
      static_cast<std::uint8_t>(box >> 24), static_cast<std::uint8_t>(box >> 16),
      static_cast<std::uint8_t>(box >> 8), static_cast<std::uint8_t>(box)};
  // The explicit length 4 is needed: without it the string constructor would stop at the first
  // zero and add nothing, and the compatible brands would move four bytes forward.
  for (char c : std::string("ftyp") + major + std::string("\0\0\0\0", 4))
    out.push_back(static_cast<std::uint8_t>(c));
  for (auto& c : compat) out.insert(out.end(), c.begin(), c.end());
  // The maximum keeps resize from cutting a long brand list; shorter results grow to 40 bytes.
  out.resize(std::max<std::size_t>(out.size(), 40), 0);
  return out;
}
}  // namespace

// Many rows come in pairs on the two sides of a boundary, such as a signature with one byte
// missing or a different byte after it, so a detector that grows too loose or too strict fails on
// one of them.
TEST(Detect, Table) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::optional<Format> want;
    const char* what;
  };
  // TGA has no signature at its start, so a plausible header has to be enough: image type 2, width
  // 1, height 1 and 24 bits per pixel, with the other fields zero.
  std::vector<std::uint8_t> tga(18, 0);
  tga[2] = 2;
  tga[12] = 1;
  tga[14] = 1;
  tga[16] = 24;
  // An icon directory that announces zero images. At 24 bytes it is longer than the 18-byte TGA
  // header above, so being too short for a TGA header cannot be what turns it down.
  std::vector<std::uint8_t> ico_zero = b({0, 0, 1, 0, 0, 0});
  ico_zero.resize(24, 0);
  // The filler 0xAA keeps the start from looking like a known signature, which leaves the trailer
  // as the one thing to recognise.
  std::vector<std::uint8_t> trailer(25, 0xAA);
  // The text has 17 characters and the zero byte makes 18, the distance used in the copy below.
  // The literal's own terminator would not be part of the string.
  const std::string t = std::string("TRUEVISION-XFILE.") + '\0';
  std::copy(t.begin(), t.end(), trailer.end() - 18);
  auto trailer26 = trailer;
  // The extra byte goes in front so that the signature stays at the very end. The two buffers then
  // differ in length alone, 25 against 26 bytes, and just the longer one has room for a complete
  // TGA footer.
  trailer26.insert(trailer26.begin(), 0xAA);
  const std::vector<Case> cases = {
      {b({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}), Format::Png, "png"},
      {b({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A}), std::nullopt, "png 7 bytes"},
      {b({0xFF, 0xD8, 0xFF}), Format::Jpeg, "jpeg 3"},
      {b({'P', '6', 0x0A}), Format::Pnm, "P6 lf"},
      {b({'P', '6', 0x0B}), std::nullopt, "P6 vt"},
      {b({'P', '8', ' '}), std::nullopt, "P8"},
      {b({'p', 'f', ' '}), std::nullopt, "pf"},
      {b({'P', 'f', ' '}), Format::Pnm, "Pf"},
      {b({'I', 'I', '*', 0}), Format::Tiff, "tiff"},
      {b({'I', 'I', 0x2B, 0}), Format::Tiff, "bigtiff"},
      {[] {
         // Four letters and 16 zeros give 20 bytes; the second tag belongs at offset 8, after the
         // four-byte RIFF size.
         auto v = s("RIFF", 16);
         std::copy_n("WEBP", 4, v.begin() + 8);
         return v;
       }(),
       Format::WebP, "webp"},
      {[] {
         // 4 + 7 = 11 bytes, so three letters of the tag fit at offset 8. A detector must check
         // the length before it compares the fourth.
         auto v = s("RIFF", 7);
         std::copy_n("WEBP", 3, v.begin() + 8);
         return v;
       }(),
       std::nullopt, "webp 11"},
      {s("GIF89a"), Format::Gif, "gif"},
      {s("qoif"), Format::Qoi, "qoi"},
      {b({0x76, 0x2F, 0x31, 0x01}), Format::OpenExr, "exr"},
      {s("#?RADIANCE"), Format::Hdr, "radiance"},
      {s("#?RADIANC"), std::nullopt, "radiance 9"},
      {s("#?RGBE"), Format::Hdr, "rgbe"},
      {ftyp(8, "heic", {}), Format::Heic, "ftyp box 8"},
      {ftyp(24, "mif1", {"avif"}), Format::Avif, "mif1 + avif"},
      {ftyp(24, "mif1", {"miaf"}), Format::Heic, "mif1"},
      {s("BM", 11), std::nullopt, "bmp 13"},
      {s("BM", 12), Format::Bmp, "bmp 14"},
      {b({0, 0, 1, 0, 1, 0}), Format::Ico, "ico"},
      {ico_zero, std::nullopt, "ico count 0 falls to tga"},
      {tga, Format::Tga, "tga header"},
      {trailer, std::nullopt, "trailer at 25 bytes"},
      {trailer26, Format::Tga, "trailer at 26 bytes"},
      {b({}), std::nullopt, "empty"},
  };
  for (const auto& c : cases) EXPECT_EQ(format::detect(c.bytes), c.want) << c.what;
}

// Covers letter case, names with several dots, both kinds of path separator and a bare word. The
// last dot decides, so "image.jpg.bak" is no JPEG, while "hdr" without a dot is taken as the
// extension itself.
TEST(FromExtension, Table) {
  EXPECT_EQ(format::from_extension("picture.JPEG"), Format::Jpeg);
  EXPECT_EQ(format::from_extension("scan.TIF"), Format::Tiff);
  EXPECT_EQ(format::from_extension("image.jpg.bak"), std::nullopt);
  EXPECT_EQ(format::from_extension("hdr"), Format::Hdr);
  EXPECT_EQ(format::from_extension("C:\\photos\\x.Heif"), Format::Heic);
  EXPECT_EQ(format::from_extension("a.b/c"), std::nullopt);
  // Records can hold empty entries in their extension lists, and an empty extension must not match
  // one of those.
  EXPECT_EQ(format::from_extension("name."), std::nullopt);
  EXPECT_EQ(format::from_extension("x.apng"), Format::Png);
}

// Being recognised and being readable are separate: AVIF is detected although it can be neither
// decoded nor encoded, and HEIC can be decoded but not written. The last two lines tell the
// display name from the enum's spelling.
TEST(Caps, AvifAndHeic) {
  EXPECT_FALSE(format::caps(Format::Avif).can_decode);
  EXPECT_FALSE(format::caps(Format::Avif).can_encode);
  EXPECT_TRUE(format::caps(Format::Heic).can_decode);
  EXPECT_FALSE(format::caps(Format::Heic).can_encode);
  EXPECT_EQ(name(Format::Hdr), "Radiance HDR");
  EXPECT_EQ(variant_name(Format::OpenExr), "OpenExr");
}

TEST(FormatRecords, OneRecordPerFormatAgreeingWithItself) {
  // Every format has one record; what its capabilities promise, its record can do; each of its
  // extensions and a name of its own lead back to it.
  std::set<Format> seen;
  for (const FormatRecord* r : format_records()) {
    // The second member of insert's result is false for a value already in the set, so two records
    // for one format are reported here.
    EXPECT_TRUE(seen.insert(r->format).second) << variant_name(r->format);
    // Compares addresses: the lookup has to return the table's own entry, not an equal copy.
    EXPECT_EQ(find_record(r->format), r);
    // A null function pointer stands for a missing ability. A flag set without its function would
    // send a caller to a null pointer, and a function without its flag would go unused.
    EXPECT_EQ(r->caps.can_decode, r->decode != nullptr) << r->variant_name;
    EXPECT_EQ(r->caps.can_encode, r->encode != nullptr) << r->variant_name;
    EXPECT_NE(r->detect, nullptr) << r->variant_name;
    EXPECT_FALSE(r->caps.samples.empty()) << r->variant_name;
    EXPECT_FALSE(r->caps.layouts.empty()) << r->variant_name;
    // The first extension must be filled in; later entries may be empty and are passed over by the
    // loop below.
    EXPECT_FALSE(r->extensions[0].empty()) << r->variant_name;
    for (std::string_view e : r->extensions) {
      if (!e.empty()) {
        EXPECT_EQ(format::from_extension("a." + std::string(e)), r->format) << e;
      }
    }
  }
  // Relies on Heic having the highest value of the enum: 13 + 1 = 14 distinct formats. A format
  // added after Heic needs this line changed, or the count no longer matches.
  EXPECT_EQ(seen.size(), std::size_t{static_cast<std::uint8_t>(Format::Heic)} + 1);
}

TEST(FormatRecords, WholeTable) {
  // Every format's tag, names, extensions, stored sample types and layouts, ten capability flags
  // (can_decode, can_encode, alpha, icc, exif, xmp, dpi, text, animation, lossy), maximum size
  // and scene-linear samples, as the format table fixes them.
  using ST = SampleType;
  using CL = ChannelLayout;
  // The order inside these lists counts, because they are compared as vectors with what the
  // records hold.
  const std::vector<CL> all = {CL::Gray, CL::GrayA, CL::Rgb, CL::Rgba, CL::Cmyk, CL::CmykA};
  const std::vector<CL> gray_rgb = {CL::Gray, CL::GrayA, CL::Rgb, CL::Rgba};
  const std::vector<CL> rgb_rgba = {CL::Rgb, CL::Rgba};
  // One expected record. The flags string has one character per capability, in the order of the
  // array built in the loop below. Heic's "1011110001" reads as decode yes, encode no, then alpha,
  // icc, exif and xmp yes, dpi, text and animation no, lossy yes.
  struct Row {
    Format format;
    int tag;
    std::string_view variant, display;
    std::vector<std::string_view> extensions;
    std::vector<ST> samples;
    std::vector<CL> layouts;
    std::string_view flags;
    // Largest side in pixels; an empty value means that the format sets no maximum.
    std::optional<std::uint32_t> maximum;
    bool linear;
  };
  // clang-format off
  const std::vector<Row> rows = {
      {Format::Png, 0, "Png", "PNG", {"png", "apng"}, {ST::U8, ST::U16}, gray_rgb, "1111111110",
       std::nullopt, false},
      // libjpeg stops at 65500 pixels a side.
      {Format::Jpeg, 1, "Jpeg", "JPEG", {"jpg", "jpeg", "jpe", "jfif"}, {ST::U8},
       {CL::Gray, CL::Rgb, CL::Cmyk}, "1101111001", 65500, false},
      {Format::Tiff, 2, "Tiff", "TIFF", {"tif", "tiff"}, {ST::U8, ST::U16, ST::F32}, all,
       "1111011100", std::nullopt, false},
      {Format::WebP, 3, "WebP", "WebP", {"webp"}, {ST::U8}, rgb_rgba, "1111110010", 16384, false},
      {Format::Gif, 4, "Gif", "GIF", {"gif"}, {ST::U8}, {CL::Rgba}, "1110000011", 65535, false},
      {Format::Bmp, 5, "Bmp", "BMP", {"bmp", "dib"}, {ST::U8}, rgb_rgba, "1110000000",
       std::nullopt, false},
      {Format::Tga, 6, "Tga", "TGA", {"tga", "icb", "vda", "vst"}, {ST::U8}, gray_rgb,
       "1110000000", std::nullopt, false},
      {Format::Ico, 7, "Ico", "ICO", {"ico"}, {ST::U8}, {CL::Rgba}, "1110000000", 256, false},
      {Format::Pnm, 8, "Pnm", "Netpbm", {"pnm", "pbm", "pgm", "ppm", "pam", "pfm"},
       {ST::U8, ST::U16, ST::F32}, all, "1110000000", std::nullopt, false},
      {Format::Qoi, 9, "Qoi", "QOI", {"qoi"}, {ST::U8}, rgb_rgba, "1110000000", std::nullopt,
       false},
      {Format::OpenExr, 10, "OpenExr", "OpenEXR", {"exr"}, {ST::F16, ST::F32}, gray_rgb,
       "1110000000", std::nullopt, true},
      {Format::Hdr, 11, "Hdr", "Radiance HDR", {"hdr"}, {ST::F32}, {CL::Rgb}, "1100000001",
       std::nullopt, true},
      {Format::Avif, 12, "Avif", "AVIF", {"avif"}, {ST::U8}, rgb_rgba, "0010000001",
       std::nullopt, false},
      {Format::Heic, 13, "Heic", "HEIF", {"heic", "heif", "hif"}, {ST::U8, ST::U16}, rgb_rgba,
       "1011110001", std::nullopt, false},
  };
  // clang-format on
  ASSERT_EQ(format_records().size(), rows.size());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.variant);
    EXPECT_EQ(static_cast<int>(row.format), row.tag);
    EXPECT_EQ(variant_name(row.format), row.variant);
    EXPECT_EQ(name(row.format), row.display);
    const FormatRecord* r = find_record(row.format);
    // An assertion and not an expectation, since the pointer is dereferenced next. A missing
    // record therefore ends the whole test, not just this row.
    ASSERT_NE(r, nullptr);
    std::vector<std::string_view> extensions;
    for (std::string_view e : r->extensions)
      if (!e.empty()) extensions.push_back(e);
    EXPECT_EQ(extensions, row.extensions);
    for (std::string_view e : row.extensions) {
      std::string upper(e);
      // Works for the letters a to z, which is what the extensions in these rows consist of. A
      // digit would be spoilt: '2' is 50 and would become 18.
      for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
      // The dot in the directory name checks that the lookup goes by the last part of the path.
      EXPECT_EQ(format::from_extension("dir.x/name." + upper), row.format) << upper;
    }
    const FormatCaps c = format::caps(row.format);
    EXPECT_EQ(std::vector<ST>(c.samples.begin(), c.samples.end()), row.samples);
    EXPECT_EQ(std::vector<CL>(c.layouts.begin(), c.layouts.end()), row.layouts);
    // This order must stay the same as the order of the characters in Row::flags; swapping two
    // entries would compare one capability with another.
    const bool flags[] = {c.can_decode, c.can_encode, c.alpha, c.icc,       c.exif,
                          c.xmp,        c.dpi,        c.text,  c.animation, c.lossy};
    std::string got;
    for (bool f : flags) got += f ? '1' : '0';
    EXPECT_EQ(got, row.flags);
    EXPECT_EQ(fidelity::format_maximum(row.format), row.maximum);
    EXPECT_EQ(format::scene_linear(row.format), row.linear);
  }
}

TEST(FormatRecords, EachFormatIsDetectedByItsOwnRecordFirst) {
  // A small file of each format is claimed by that format's own detector and by no record tried
  // before it, so the table's order never hands one format's files to another.
  std::vector<std::uint8_t> tga(18, 0);
  tga[2] = 2;
  tga[12] = 1;
  tga[14] = 1;
  tga[16] = 24;
  std::vector<std::uint8_t> webp = s("RIFF", 16);
  std::copy_n("WEBP", 4, webp.begin() + 8);
  const std::vector<std::pair<Format, std::vector<std::uint8_t>>> files = {
      {Format::Png, b({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A})},
      {Format::Jpeg, b({0xFF, 0xD8, 0xFF, 0xE0})},
      {Format::Tiff, b({'M', 'M', 0, 0x2A})},
      {Format::WebP, webp},
      {Format::Gif, s("GIF87a")},
      {Format::Bmp, s("BM", 12)},
      {Format::Tga, tga},
      {Format::Ico,
       [] {
         // Six header bytes plus one 16-byte directory entry make 22, the shortest file that can
         // hold the one image it announces.
         auto v = b({0, 0, 1, 0, 1, 0});
         v.resize(22, 0);
         return v;
       }()},
      {Format::Pnm, s("P7\n")},
      {Format::Qoi, s("qoif", 10)},
      {Format::OpenExr, b({0x76, 0x2F, 0x31, 0x01, 2, 0, 0, 0})},
      {Format::Hdr, s("#?RADIANCE\n")},
      {Format::Avif, ftyp(24, "avif", {"mif1"})},
      {Format::Heic, ftyp(24, "heix", {})},
  };
  // A format added to the table without a sample file here makes the counts differ.
  ASSERT_EQ(files.size(), format_records().size());
  for (const auto& [want, bytes] : files) {
    SCOPED_TRACE(variant_name(want));
    EXPECT_EQ(format::detect(bytes), want);
    for (const FormatRecord* r : format_records()) {
      // The walk ends at the format's own record. Later records may accept the same bytes without
      // harm, because detection has already settled by then; moving a loose detector ahead of a
      // strict one is what makes this loop fail.
      if (r->format == want) {
        EXPECT_TRUE(r->detect(bytes));
        break;
      }
      EXPECT_FALSE(r->detect(bytes)) << "claimed first by " << r->variant_name;
    }
  }
}
