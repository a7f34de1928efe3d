// EXIF camera information: blocks assembled byte by byte here in both byte orders, the header
// variants, the directory walk's cycle and depth bounds, text and number decoding by type, and
// the exact layout of the blocks `build` writes.
#include "corvanthel_algo/exif.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace exif_test {
namespace {

namespace exif = corvanthel_algo::exif;
using Bytes = std::vector<std::uint8_t>;

// One directory entry as written: tag, type, count and the 4-byte field, or bytes placed in the
// data area when `data` is given (the field then holds their offset).
struct Entry {
  Entry(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t field = 0,
        Bytes data = {})
      : tag(tag), type(type), count(count), field(field), data(std::move(data)) {}
  std::uint16_t tag, type;
  std::uint32_t count;
  std::uint32_t field;
  Bytes data;
};

// A TIFF block of the given header and directories laid out one after the other from offset 8,
// their out-of-line values after all directories. A directory's `next` of -1 writes 0.
class Block {
 public:
  explicit Block(bool little, std::string header = {}) : little_(little) {
    if (header.empty()) header = little ? std::string("II*\0", 4) : std::string("MM\0*", 4);
    bytes_.assign(header.begin(), header.end());
    put(8, 4);
  }
  void put(std::uint32_t v, unsigned len) {
    for (unsigned i = 0; i < len; ++i)
      bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * (little_ ? i : len - 1 - i))));
  }
  // The offset the next directory of `entries` entries will take.
  [[nodiscard]] std::uint32_t next_offset() const {
    return static_cast<std::uint32_t>(bytes_.size());
  }
  void directory(const std::vector<Entry>& entries, std::uint32_t next = 0) {
    put(static_cast<std::uint32_t>(entries.size()), 2);
    for (const Entry& e : entries) {
      put(e.tag, 2), put(e.type, 2), put(e.count, 4);
      if (e.data.empty()) {
        // Values of 2 bytes sit left-aligned in the field.
        if (e.type == 3)
          put(e.field, 2), put(0, 2);
        else if (e.type == 2)
          for (int i = 0; i < 4; ++i)
            bytes_.push_back(static_cast<std::uint8_t>(e.field >> (8 * i)));
        else
          put(e.field, 4);
      } else {
        fixups_.push_back({bytes_.size(), e.data});
        put(0, 4);
      }
    }
    put(next, 4);
  }
  [[nodiscard]] Bytes finish() {
    for (auto& [at, data] : fixups_) {
      const auto offset = static_cast<std::uint32_t>(bytes_.size());
      for (unsigned i = 0; i < 4; ++i)
        bytes_[at + i] = static_cast<std::uint8_t>(offset >> (8 * (little_ ? i : 3 - i)));
      bytes_.insert(bytes_.end(), data.begin(), data.end());
    }
    fixups_.clear();
    return bytes_;
  }
  // Big- or little-endian 32-bit words of a rational.
  [[nodiscard]] Bytes rational(std::uint32_t num, std::uint32_t den) const {
    Bytes out;
    for (const std::uint32_t v : {num, den})
      for (unsigned i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * (little_ ? i : 3 - i))));
    return out;
  }

 private:
  bool little_;
  Bytes bytes_;
  std::vector<std::pair<std::size_t, Bytes>> fixups_;
};

// The bytes of a literal, its embedded zero bytes included (not its final one).
template <std::size_t N>
Bytes text(const char (&s)[N]) {
  return Bytes(s, s + N - 1);
}

// A camera's block: make and model in the first directory, the rest in its EXIF directory.
Bytes camera_block(bool little, std::string header = {}) {
  Block b(little, std::move(header));
  // First directory: 3 entries (2 + 36 + 4 = 42 bytes) at 8, EXIF directory at 50.
  b.directory({{271, 2, 7, 0, text("Maker \0")},
               {272, 2, 4, 0x00796F42},  // "Boy\0" in the field itself
               {34665, 4, 1, 50}});
  b.directory({{33437, 5, 1, 0, b.rational(28, 10)},
               {33434, 10, 1, 0, b.rational(0xFFFFFFFF, 0xFFFFFF06)},  // −1 / −250
               {34855, 3, 1, 400},
               {37386, 5, 1, 0, b.rational(50, 1)},
               {41989, 3, 1, 75},
               {42036, 2, 12, 0, text("  Zoom 50mm\0")}});
  return b.finish();
}

const exif::CameraInfo kCamera{"Maker", "Boy", "Zoom 50mm", 50.0, 2.8, 0.004, 400.0, 75.0};

TEST(Exif, ReadsBothByteOrdersHeadersAndThePrefix) {
  for (const bool little : {true, false}) {
    const Bytes block = camera_block(little);
    EXPECT_EQ(exif::read(block), kCamera) << little;
    Bytes prefixed = {'E', 'x', 'i', 'f', 0, 0};
    prefixed.insert(prefixed.end(), block.begin(), block.end());
    EXPECT_EQ(exif::read(prefixed), kCamera) << little;
  }
  for (const auto& [header, little] : {std::pair{std::string("IIRO"), true},
                                       {std::string("IIRS"), true},
                                       {std::string("IIU\0", 4), true},
                                       {std::string("MMOR"), false}})
    EXPECT_EQ(exif::read(camera_block(little, header)), kCamera) << header;
  // Unknown marks and blocks too short for a directory offset read as nothing.
  EXPECT_EQ(exif::read(camera_block(true, "IX*\0")), exif::CameraInfo{});
  const Bytes whole = camera_block(true);
  for (std::size_t n = 0; n < 8; ++n)
    EXPECT_EQ(exif::read(Bytes(whole.begin(), whole.begin() + long(n))), exif::CameraInfo{}) << n;
}

TEST(Exif, DirectoryWalkStopsAtCyclesDepthAndTheNextLink) {
  // The EXIF pointer points back at the first directory: visited once, the make read.
  Block loop(true);
  loop.directory({{271, 2, 4, 0x00434241}, {34665, 4, 1, 8}});
  EXPECT_EQ(exif::read(loop.finish()).make, "ABC");

  // A chain of sub-directories, each holding an ISO of its depth: the ninth is the last read.
  Block chain(true);
  for (std::uint32_t d = 1; d <= 12; ++d) {
    const std::uint32_t next = chain.next_offset() + 2 + 24 + 4;
    chain.directory({{34855, 3, 1, d}, {34665, 4, 1, next}});
  }
  EXPECT_EQ(exif::read(chain.finish()).iso, 9.0);

  // Tags in the directory after the first (reached by its next link) are not seen; a later
  // occurrence replaces an earlier one, and a 35 mm focal length of 0 clears the field.
  Block linked(true);
  linked.directory({{41989, 3, 1, 24}, {41989, 3, 1, 0}, {37386, 3, 1, 35}}, 8 + 2 + 36 + 4);
  linked.directory({{271, 2, 4, 0x00434241}});
  const exif::CameraInfo info = exif::read(linked.finish());
  EXPECT_EQ(info.make, std::nullopt);
  EXPECT_EQ(info.focal_length_35mm, std::nullopt);
  EXPECT_EQ(info.focal_length, 35.0);
}

TEST(Exif, TextsAndNumbersByType) {
  const struct {
    Entry entry;
    std::optional<double> iso;
    std::optional<std::string> model;
  } cases[] = {
      {{34855, 3, 1, 400}, 400.0, {}},
      {{34855, 4, 1, 70000}, 70000.0, {}},
      {{34855, 11, 1, 0x43C80000}, {}, {}},                  // FLOAT 400
      {{34855, 9, 1, 400}, {}, {}},                          // SLONG
      {{34855, 5, 1, 0, {1, 0, 0, 0, 0, 0, 0, 0}}, {}, {}},  // denominator 0
      {{34855, 13, 1, 400}, {}, {}},
      {{272, 2, 5, 0, text("Body\0")}, {}, "Body"},
      {{272, 2, 9, 0, text(" \t   \0\0\0\0")}, {}, {}},
      {{272, 3, 4, 0x00796F42}, {}, {}},
      {{272, 2, 4, 0, {}}, {}, {}},                                  // count 4, empty field
      {{272, 2, 6, 0, text("B\xFFody\0")}, {}, "B\xEF\xBF\xBDody"},  // U+FFFD
      {{272, 2, 0xFFFFFFF0, 0, text("Body\0")}, {}, {}},             // past the end
  };
  for (const auto& c : cases) {
    Block b(true);
    b.directory({c.entry});
    const exif::CameraInfo info = exif::read(b.finish());
    EXPECT_EQ(info.iso, c.iso) << c.entry.tag << " " << c.entry.type;
    EXPECT_EQ(info.model, c.model) << c.entry.tag << " " << c.entry.type;
  }
  // An entry whose first bytes run past the block is skipped; the directory is still read.
  Block cut(true);
  cut.directory({{34855, 3, 1, 100}});
  Bytes bytes = cut.finish();
  bytes[8] = 2;  // claims a second entry at 22, of which only the next link's 4 bytes exist
  EXPECT_EQ(exif::read(bytes).iso, 100.0);
}

TEST(Exif, BuildWritesTheLayout) {
  exif::CameraInfo aperture;
  aperture.f_number = 2.8;
  const Bytes expected = {
      'I',  'I',  42,   0,    8,    0,    0, 0,                     // header
      1,    0,    0x69, 0x87, 4,    0,    1, 0, 0, 0, 26, 0, 0, 0,  // pointer to 26
      0,    0,    0,    0,                                          // no next directory
      1,    0,    0x9D, 0x82, 5,    0,    1, 0, 0, 0, 44, 0, 0, 0,  // FNumber at 44
      0,    0,    0,    0,                                          //
      0x60, 0x6D, 0,    0,    0x10, 0x27, 0, 0};                    // 28000 / 10000
  EXPECT_EQ(exif::build(aperture), expected);
  EXPECT_EQ(exif::build({}).size(), 32u);
  EXPECT_EQ(exif::read(exif::build({})), exif::CameraInfo{});

  // Rationals and shorts as written, read back through the reader.
  const struct {
    double exposure;
    std::uint32_t num, den;
  } rationals[] = {{0.008, 1, 125}, {0.3, 3000, 10000}, {2.5, 25000, 10000}, {-1, 0, 10000}};
  for (const auto& r : rationals) {
    exif::CameraInfo info;
    info.exposure_time = r.exposure;
    const Bytes b = exif::build(info);
    ASSERT_EQ(b.size(), 52u);
    const auto word = [&](std::size_t at) {
      return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
             std::uint32_t(b[at + 3]) << 24;
    };
    EXPECT_EQ(word(44), r.num) << r.exposure;
    EXPECT_EQ(word(48), r.den) << r.exposure;
  }
  exif::CameraInfo full = kCamera;
  full.iso = 100000.7;
  full.focal_length_35mm = 24.9;
  full.exposure_time = 0.008;
  const exif::CameraInfo back = exif::read(exif::build(full));
  exif::CameraInfo expected_back = full;
  expected_back.iso = 65535, expected_back.focal_length_35mm = 24,
  expected_back.exposure_time = 1.0 / 125;
  EXPECT_EQ(back, expected_back);
}

}  // namespace
}  // namespace exif_test
