#include "corvanthel_codecs/format.hpp"

#include "format_record.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace corvanthel_codecs;

namespace {
std::vector<std::uint8_t> b(std::initializer_list<int> v) {
  std::vector<std::uint8_t> out;
  for (int x : v) out.push_back(static_cast<std::uint8_t>(x));
  return out;
}
std::vector<std::uint8_t> s(std::string t, std::size_t pad = 0) {
  std::vector<std::uint8_t> out(t.begin(), t.end());
  out.resize(out.size() + pad, 0);
  return out;
}
std::vector<std::uint8_t> ftyp(std::uint32_t box, std::string major,
                               std::vector<std::string> compat) {
  std::vector<std::uint8_t> out = {
      static_cast<std::uint8_t>(box >> 24), static_cast<std::uint8_t>(box >> 16),
      static_cast<std::uint8_t>(box >> 8), static_cast<std::uint8_t>(box)};
  for (char c : std::string("ftyp") + major + std::string("\0\0\0\0", 4))
    out.push_back(static_cast<std::uint8_t>(c));
  for (auto& c : compat) out.insert(out.end(), c.begin(), c.end());
  out.resize(std::max<std::size_t>(out.size(), 40), 0);
  return out;
}
}  // namespace

TEST(Detect, Table) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::optional<Format> want;
    const char* what;
  };
  std::vector<std::uint8_t> tga(18, 0);
  tga[2] = 2;
  tga[12] = 1;
  tga[14] = 1;
  tga[16] = 24;
  std::vector<std::uint8_t> ico_zero = b({0, 0, 1, 0, 0, 0});
  ico_zero.resize(24, 0);
  std::vector<std::uint8_t> trailer(25, 0xAA);
  const std::string t = std::string("TRUEVISION-XFILE.") + '\0';
  std::copy(t.begin(), t.end(), trailer.end() - 18);
  auto trailer26 = trailer;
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
         auto v = s("RIFF", 16);
         std::copy_n("WEBP", 4, v.begin() + 8);
         return v;
       }(),
       Format::WebP, "webp"},
      {[] {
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

TEST(FromExtension, Table) {
  EXPECT_EQ(format::from_extension("picture.JPEG"), Format::Jpeg);
  EXPECT_EQ(format::from_extension("scan.TIF"), Format::Tiff);
  EXPECT_EQ(format::from_extension("image.jpg.bak"), std::nullopt);
  EXPECT_EQ(format::from_extension("hdr"), Format::Hdr);
  EXPECT_EQ(format::from_extension("C:\\photos\\x.Heif"), Format::Heic);
  EXPECT_EQ(format::from_extension("a.b/c"), std::nullopt);
  EXPECT_EQ(format::from_extension("name."), std::nullopt);
  EXPECT_EQ(format::from_extension("x.apng"), Format::Png);
}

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
    EXPECT_TRUE(seen.insert(r->format).second) << variant_name(r->format);
    EXPECT_EQ(find_record(r->format), r);
    EXPECT_EQ(r->caps.can_decode, r->decode != nullptr) << r->variant_name;
    EXPECT_EQ(r->caps.can_encode, r->encode != nullptr) << r->variant_name;
    EXPECT_NE(r->detect, nullptr) << r->variant_name;
    EXPECT_FALSE(r->caps.samples.empty()) << r->variant_name;
    EXPECT_FALSE(r->caps.layouts.empty()) << r->variant_name;
    EXPECT_FALSE(r->extensions[0].empty()) << r->variant_name;
    for (std::string_view e : r->extensions) {
      if (!e.empty()) {
        EXPECT_EQ(format::from_extension("a." + std::string(e)), r->format) << e;
      }
    }
  }
  EXPECT_EQ(seen.size(), std::size_t{static_cast<std::uint8_t>(Format::Heic)} + 1);
}
