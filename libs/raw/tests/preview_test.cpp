// The embedded preview finder on files the tests write around JPEGs that ImageMagick makes:
// the frame sizes that count and those that do not, the places previews are found, and the
// choice of the largest.
#include "corvanthel_raw/preview.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ljpeg_writer.hpp"
#include "magick_jpeg.hpp"
#include "tiffep_writer.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using corvanthel_raw::preview::dct_jpeg_size;
using corvanthel_raw::preview::embedded_preview;
using corvanthel_raw::testing::TiffEpSpec;
using corvanthel_raw::testing::TiffWriter;
using Size = std::optional<std::pair<std::uint32_t, std::uint32_t>>;

TEST(Preview, DctFrameSizes) {
  const Bytes baseline = corvanthel_raw::testing::magick_jpeg(64, 48);
  const Bytes progressive = corvanthel_raw::testing::magick_jpeg(40, 30, "-interlace Plane");
  const Bytes tagged = corvanthel_raw::testing::magick_jpeg(20, 10, "", "-Orientation#=6");
  ASSERT_FALSE(baseline.empty() || progressive.empty() || tagged.empty()) << "ImageMagick failed";
  corvanthel_raw::testing::LjpegStream lossless;
  lossless.width = 8, lossless.height = 4, lossless.precision = 12;
  const Bytes sof3 =
      corvanthel_raw::testing::encode_ljpeg(lossless, std::vector<std::uint16_t>(32, 100));
  const Bytes app1_of_1 = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x01, 0xFF, 0xC0, 0, 0x11, 8, 0, 2, 0, 2};
  const Bytes sos_first = {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x08, 0xFF, 0xC0, 0, 0x11, 8, 0, 2, 0, 2};
  // Fill bytes before a frame, and a frame of zero width.
  const Bytes filled = {0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xC1, 0, 0x11, 8, 0, 3, 0, 5, 1};
  const Bytes zero_width = {0xFF, 0xD8, 0xFF, 0xC0, 0, 0x11, 8, 0, 3, 0, 0, 1};
  const struct {
    const char* name;
    Bytes bytes;
    Size size;
  } cases[] = {
      {"baseline", baseline, std::pair{64u, 48u}},
      {"progressive", progressive, std::pair{40u, 30u}},
      {"with EXIF orientation", tagged, std::pair{20u, 10u}},
      {"lossless SOF3", sof3, std::nullopt},
      {"APP1 of length 1", app1_of_1, std::nullopt},
      {"scan before frame", sos_first, std::nullopt},
      {"fill bytes", filled, std::pair{5u, 3u}},
      {"zero width", zero_width, std::nullopt},
      {"cut inside the frame header", Bytes(baseline.begin(), baseline.begin() + 24),
       std::nullopt},
      {"not a JPEG", Bytes{0xFF, 0xD9, 0xFF}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(dct_jpeg_size(c.bytes), c.size) << c.name;
}

TEST(Preview, TheLargestOfItsPlaces) {
  const Bytes small = corvanthel_raw::testing::magick_jpeg(16, 12);
  const Bytes large = corvanthel_raw::testing::magick_jpeg(96, 64);
  const Bytes same = corvanthel_raw::testing::magick_jpeg(96, 64, "-quality 40");
  ASSERT_FALSE(small.empty() || large.empty() || same.empty()) << "ImageMagick failed";
  const auto nef = [&](std::optional<Bytes> ifd0, std::optional<Bytes> subifd) {
    TiffEpSpec s;
    s.width = 32, s.height = 16, s.make = "NIKON CORPORATION", s.compression = 34713;
    s.ifd0_jpeg = std::move(ifd0), s.subifd_jpeg = std::move(subifd);
    return corvanthel_raw::testing::write_tiffep(s, std::vector<std::uint16_t>(32 * 16, 500));
  };
  const auto found = [](const Bytes& file) -> std::optional<Bytes> {
    const auto p = embedded_preview(file);
    if (!p) return std::nullopt;
    return Bytes(p->data.begin(), p->data.end());
  };
  // A thumbnail in IFD0 and the large rendering in a SubIFD: the large one.
  EXPECT_EQ(found(nef(small, large)), large);
  EXPECT_EQ(found(nef(large, small)), large);
  // Equal areas: the later in the directory walk (IFD0 before its SubIFDs).
  EXPECT_EQ(found(nef(large, same)), same);
  EXPECT_EQ(found(nef(std::nullopt, std::nullopt)), std::nullopt);
  const auto p = embedded_preview(nef(small, large));
  ASSERT_TRUE(p);
  EXPECT_EQ(std::pair(p->width, p->height), std::pair(96u, 64u));

  // An old-style JPEG strip (compression 6) counts; a lossless strip of compression 7 does not.
  TiffWriter w(true);
  w.bytes.insert(w.bytes.end(), large.begin(), large.end());
  corvanthel_raw::testing::LjpegStream lossless;
  lossless.width = 8, lossless.height = 4, lossless.precision = 12;
  const Bytes sof3 =
      corvanthel_raw::testing::encode_ljpeg(lossless, std::vector<std::uint16_t>(32, 100));
  const auto sof3_at = static_cast<std::uint32_t>(w.bytes.size());
  w.bytes.insert(w.bytes.end(), sof3.begin(), sof3.end());
  std::size_t next = 0;
  w.set_first(w.ifd({w.shorts(259, {6}), w.longs(273, {8}),
                     w.longs(279, {static_cast<std::uint32_t>(large.size())})},
                    &next));
  w.put32(next, w.ifd({w.shorts(259, {7}), w.longs(273, {sof3_at}),
                       w.longs(279, {static_cast<std::uint32_t>(sof3.size())})}));
  EXPECT_EQ(found(w.bytes), large);

  // Panasonic's tag 0x002E counts as UNDEFINED, not as LONG.
  for (const std::uint16_t type : {7, 4}) {
    TiffWriter rw2(true, std::string_view("IIU\0", 4));
    rw2.set_first(rw2.ifd({{0x002E, type, static_cast<std::uint32_t>(type == 7 ? small.size() : small.size() / 4), small}}));
    EXPECT_EQ(found(rw2.bytes), type == 7 ? std::optional(small) : std::nullopt) << type;
  }

  // Fujifilm RAF: the JPEG's offset and length at bytes 84 and 88, big-endian.
  const auto raf = [&](std::uint32_t offset, std::uint32_t length, std::size_t size) {
    Bytes b(size, 0);
    const std::string magic = "FUJIFILMCCD-RAW 0201";
    std::copy(magic.begin(), magic.end(), b.begin());
    for (int i = 0; i < 4; ++i) {
      b[84 + i] = static_cast<std::uint8_t>(offset >> (24 - 8 * i));
      b[88 + i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    }
    return b;
  };
  Bytes with_jpeg = raf(100, static_cast<std::uint32_t>(small.size()), 100);
  with_jpeg.insert(with_jpeg.end(), small.begin(), small.end());
  EXPECT_EQ(found(with_jpeg), small);
  // A whole header whose JPEG lies past the end of the file.
  EXPECT_EQ(found(raf(100, 10, 92)), std::nullopt);
  EXPECT_EQ(found(raf(100, static_cast<std::uint32_t>(small.size()) + 1, 100 + small.size())),
            std::nullopt);
}

// A chain of 100 directories, each pointing at a JPEG of its own: the walk reads the first 64
// (the cap on directories), so the larger JPEGs behind directories 64 to 99 are never seen, and
// of the 64 equal ones the last read wins.
TEST(Preview, AChainOfOneHundredDirectories) {
  const Bytes small = corvanthel_raw::testing::magick_jpeg(40, 30);
  const Bytes large = corvanthel_raw::testing::magick_jpeg(80, 60);
  ASSERT_FALSE(small.empty() || large.empty()) << "ImageMagick failed";
  TiffWriter w(true);
  std::vector<std::size_t> jpeg_at;
  for (std::size_t i = 0; i < 100; ++i) {
    const Bytes& j = i < 64 ? small : large;
    if (w.bytes.size() % 2) w.bytes.push_back(0);
    jpeg_at.push_back(w.bytes.size());
    w.bytes.insert(w.bytes.end(), j.begin(), j.end());
  }
  std::size_t previous_next = 0;
  for (std::size_t i = 0; i < 100; ++i) {
    const Bytes& j = i < 64 ? small : large;
    std::size_t next = 0;
    const std::uint32_t at =
        w.ifd({w.longs(513, {jpeg_at[i]}), w.longs(514, {j.size()})}, &next);
    if (i == 0)
      w.set_first(at);
    else
      w.put32(previous_next, at);
    previous_next = next;
  }
  const auto p = embedded_preview(w.bytes);
  ASSERT_TRUE(p);
  EXPECT_EQ(std::pair(p->width, p->height), std::pair(40u, 30u));
  EXPECT_EQ(p->data.data(), w.bytes.data() + jpeg_at[63]);
  EXPECT_EQ(p->data.size(), small.size());
}

}  // namespace
