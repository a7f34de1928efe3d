/*
 * Checks how orientation values are read from EXIF, reset to upright in EXIF and XMP, and applied
 * to pixels. The EXIF tests build small TIFF blocks with tiff() and read rewritten blocks back
 * through exif_orientation. The pixel tests compare Image::oriented with a plain lookup of the
 * source pixel for each output pixel. The last test joins both halves: turning the pixels must
 * also leave 1 in the EXIF block, or a later reader would turn them again.
 */
#include "orientation.hpp"

#include "corvanthel_codecs/image.hpp"

#include <gtest/gtest.h>

#include <cstring>

using namespace corvanthel_codecs;

namespace {

// A classic TIFF structure with one directory holding `entries` (tag, type, count, value).
struct Entry {
  std::uint16_t tag, type;
  std::uint32_t count, value;
};
// Without the prefix, the value of entry k starts at 8 + 2 + 12k + 8: header, entry count, earlier
// entries, then tag, type and count. The prefix moves everything by six bytes, yet the stored
// directory offset stays 8 because it counts from the byte-order mark.
Bytes tiff(bool big_endian, const std::vector<Entry>& entries, bool prefix = false) {
  Bytes out;
  auto put = [&](std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i)
      out.push_back(static_cast<std::uint8_t>(big_endian ? v >> (8 * (n - 1 - i)) : v >> (8 * i)));
  };
  // The explicit length keeps the two zero bytes; built from the bare literal, the string would
  // stop after "Exif".
  if (prefix)
    for (char c : std::string("Exif\0\0", 6)) out.push_back(static_cast<std::uint8_t>(c));
  out.push_back(big_endian ? 'M' : 'I');
  out.push_back(big_endian ? 'M' : 'I');
  put(42, 2);
  put(8, 4);
  put(entries.size(), 2);
  for (const auto& e : entries) {
    put(e.tag, 2);
    put(e.type, 2);
    put(e.count, 4);
    // A 16-bit value fills the first two bytes of the four-byte field, so a big-endian 6 is 00 06
    // 00 00 and not 00 00 00 06.
    if (e.type == 3) {
      put(e.value, 2);
      put(0, 2);
    } else {
      put(e.value, 4);
    }
  }
  put(0, 4);
  return out;
}

}  // namespace

// The value 1 is also the answer for unusable input: a count of 2, the values 0 and 9 just outside
// 1 to 8, a cut or an empty block. When the tag occurs twice the first entry wins, so 8 is read
// and not 3.
TEST(ExifOrientation, Reading) {
  EXPECT_EQ(exif_orientation(tiff(false, {{274, 3, 1, 6}})), 6);
  EXPECT_EQ(exif_orientation(tiff(false, {{274, 3, 1, 6}}, true)), 6);
  EXPECT_EQ(exif_orientation(tiff(true, {{274, 4, 1, 6}})), 6);
  EXPECT_EQ(exif_orientation(tiff(true, {{274, 3, 2, 6}})), 1);
  EXPECT_EQ(exif_orientation(tiff(false, {{274, 3, 1, 0}})), 1);
  EXPECT_EQ(exif_orientation(tiff(false, {{274, 3, 1, 9}})), 1);
  EXPECT_EQ(exif_orientation(tiff(false, {{1, 3, 1, 5}, {274, 3, 1, 8}, {274, 3, 1, 3}})), 8);
  // The next-directory link is cut off: unreadable, even though the entry is complete.
  Bytes cut = tiff(false, {{274, 3, 1, 6}});
  cut.resize(cut.size() - 1);
  EXPECT_EQ(exif_orientation(cut), 1);
  EXPECT_EQ(exif_orientation(Bytes{}), 1);
}

TEST(ExifOrientation, UprightRewrite) {
  EXPECT_FALSE(upright_exif(tiff(false, {{274, 3, 1, 1}})));
  EXPECT_FALSE(upright_exif(tiff(false, {{1, 3, 1, 6}})));
  // Both entries must be reset, each in its own width: two bytes for type 3, four for type 4. The
  // size may not change, since offsets inside the block would then be off.
  const Bytes two = tiff(true, {{274, 3, 1, 6}, {274, 4, 1, 8}}, true);
  auto up = upright_exif(two);
  ASSERT_TRUE(up);
  ASSERT_EQ(up->size(), two.size());
  // Values lie at 6 + 8 + 2 + 8 and 6 + 8 + 2 + 12 + 8.
  EXPECT_EQ(Bytes(up->begin() + 24, up->begin() + 26), (Bytes{0, 1}));
  EXPECT_EQ(Bytes(up->begin() + 36, up->begin() + 40), (Bytes{0, 0, 0, 1}));
  EXPECT_EQ(exif_orientation(*up), 1);
}

TEST(XmpOrientation, UprightRewrite) {
  struct Case {
    const char* in;
    const char* out;  // nullptr: unchanged
  };
  // The quoted text is replaced whole, so '01' and '10' both shrink to '1', and repeated
  // attributes are each rewritten. An unquoted value or one after a line break is left alone.
  const Case cases[] = {
      {"<d tiff:Orientation=\"8\"/>", "<d tiff:Orientation=\"1\"/>"},
      {"<tiff:Orientation>6</tiff:Orientation>", "<tiff:Orientation>1</tiff:Orientation>"},
      {"a tiff:Orientation='01' b", "a tiff:Orientation='1' b"},
      {"a tiff:Orientation='10' tiff:Orientation='3'",
       "a tiff:Orientation='1' tiff:Orientation='1'"},
      {"<d tiff:Orientation=x/>", nullptr},
      {"<tiff:Orientation>\n6</tiff:Orientation>", nullptr},
      {"<d tiff:Orientation=\"1\"/>", nullptr},
      {"nothing here", nullptr},
  };
  for (const auto& c : cases) {
    const auto out = upright_xmp(c.in);
    if (c.out) {
      ASSERT_TRUE(out) << c.in;
      EXPECT_EQ(*out, c.out);
    } else {
      EXPECT_FALSE(out) << c.in;
    }
  }
}

TEST(ImageOriented, EveryOrientationAndPixelSizeAgainstPerPixelLoop) {
  struct Form {
    ChannelLayout l;
    SampleType t;
  };
  const Form forms[] = {
      {ChannelLayout::Gray, SampleType::U8},  {ChannelLayout::GrayA, SampleType::U8},
      {ChannelLayout::Rgb, SampleType::U8},   {ChannelLayout::Rgba, SampleType::U8},
      {ChannelLayout::CmykA, SampleType::U8}, {ChannelLayout::Rgb, SampleType::U16},
      {ChannelLayout::Rgba, SampleType::U16}, {ChannelLayout::CmykA, SampleType::U16},
      {ChannelLayout::Rgb, SampleType::F32},  {ChannelLayout::Rgba, SampleType::F32},
      {ChannelLayout::CmykA, SampleType::F32}};
  const std::uint32_t W = 70, H = 131;
  for (const auto& f : forms) {
    const std::size_t px = pixel_bytes(f.l, f.t);
    Bytes data(W * H * px);
    for (std::size_t i = 0; i < data.size(); ++i)
      data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    const Image src = *Image::from_raw(W, H, f.l, f.t, data);
    for (std::uint16_t o = 1; o <= 8; ++o) {
      Image in = src;
      in.metadata.dpi = Dpi{10, 20};
      auto out = Image::oriented(std::move(in), o);
      ASSERT_TRUE(out);
      const bool swap = o >= 5;
      ASSERT_EQ(out->width, swap ? H : W);
      ASSERT_EQ(out->height, swap ? W : H);
      EXPECT_EQ(out->metadata.dpi->x, swap ? 20 : 10);
      for (std::uint32_t y = 0; y < out->height; ++y)
        for (std::uint32_t x = 0; x < out->width; ++x) {
          // Maps an output pixel back to its source. For orientation 6, output (0, 0) gives sx = 0
          // and sy = 130, the bottom left pixel of the 70 x 131 source.
          std::uint32_t sx = x, sy = y;
          switch (o) {
            case 2: sx = W - 1 - x; break;
            case 3:
              sx = W - 1 - x;
              sy = H - 1 - y;
              break;
            case 4: sy = H - 1 - y; break;
            case 5:
              sx = y;
              sy = x;
              break;
            case 6:
              sx = y;
              sy = H - 1 - x;
              break;
            case 7:
              sx = W - 1 - y;
              sy = H - 1 - x;
              break;
            case 8:
              sx = W - 1 - y;
              sy = x;
              break;
            default: break;
          }
          // Whole pixels are compared as bytes, because the F32 forms hold arbitrary bit patterns
          // and a NaN would not equal itself.
          ASSERT_EQ(0, std::memcmp(out->data.data() + (std::size_t{y} * out->width + x) * px,
                                   data.data() + (std::size_t{sy} * W + sx) * px, px))
              << name(f.l) << " " << name(f.t) << " o=" << o << " at " << x << "," << y;
        }
    }
  }
}

TEST(ImageOriented, SmallCaseMetadataAndErrors) {
  // 3 x 2, orientation 6: the first row is the first column read bottom to top.
  Image img = *Image::from_raw(3, 2, ChannelLayout::Gray, SampleType::U8, Bytes{1, 2, 3, 4, 5, 6});
  img.metadata.exif = Bytes{'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3,
                            0,   1,   0,  0, 0, 6, 0, 0, 0, 0, 0,    0,    0};
  auto out = Image::oriented(img, 6);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->data, (Bytes{4, 1, 5, 2, 6, 3}));
  EXPECT_EQ(exif_orientation(*out->metadata.exif), 1);
  auto same = Image::oriented(img, 1);
  EXPECT_EQ(*same, img);
  Image empty;
  empty.layout = ChannelLayout::Rgb;
  EXPECT_EQ(to_string(Image::oriented(empty, 3).error()),
            "invalid image: cannot orient Rgb U8 0x0");
}
