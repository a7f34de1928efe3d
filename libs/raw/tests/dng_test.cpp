// DNG files that the tests' writer makes, decoded and checked against the scenes they were made
// from and against LibRaw's reading of the same files (samples, sizes, levels and colour filter
// layout), and every refusal and notice of the decoder with its text.
#include "corvanthel_raw/dng.hpp"

#include <gtest/gtest.h>
#include <libraw/libraw.h>

#include <memory>
#include <string>

#include "dng_writer.hpp"

namespace {

using corvanthel_raw::RawError;
using corvanthel_raw::RawKind;
using corvanthel_raw::Sensor;
using corvanthel_raw::testing::DngSpec;
using corvanthel_raw::testing::Field;
using corvanthel_raw::testing::Packing;
using corvanthel_raw::testing::TiffWriter;
using corvanthel_raw::testing::write_dng;

// A scene of gradients and edges, below 2^bits.
std::vector<std::uint16_t> dng_scene(std::uint32_t w, std::uint32_t h, std::uint32_t spp,
                                     std::uint32_t bits) {
  std::vector<std::uint16_t> out;
  const std::uint32_t top = (1u << bits) - 1;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (std::uint32_t k = 0; k < spp; ++k) {
        std::uint32_t v = (x * top / w + y * 7 + k * 97) % (top + 1);
        if ((x / 6 + y / 4) % 3 == 0) v = top - v;
        out.push_back(static_cast<std::uint16_t>(v));
      }
  return out;
}

corvanthel_base::Expected<Sensor, RawError> decode(
    const std::vector<std::uint8_t>& bytes,
    corvanthel_raw::Limits limits = corvanthel_raw::kImportLimits) {
  return corvanthel_raw::decode(bytes, limits);
}

// What LibRaw reads of a file.
struct LibRawView {
  std::uint32_t width = 0, height = 0, left = 0, top = 0;
  std::vector<std::uint16_t> samples;  // spp values a pixel
  unsigned maximum = 0, black = 0;
  std::string colours;  // the CFA colours of the top-left 2 × 2 block, row-major, as letters
};

std::optional<LibRawView> libraw_view(std::vector<std::uint8_t> bytes, std::uint32_t spp) {
  auto lr = std::make_unique<LibRaw>();
  const int opened = lr->open_buffer(bytes.data(), bytes.size());
  const int unpacked = opened == LIBRAW_SUCCESS ? lr->unpack() : opened;
  if (unpacked != LIBRAW_SUCCESS) {
    ADD_FAILURE() << "LibRaw: " << libraw_strerror(unpacked);
    return std::nullopt;
  }
  const auto& sz = lr->imgdata.sizes;
  LibRawView v{sz.raw_width,
               sz.raw_height,
               sz.left_margin,
               sz.top_margin,
               {},
               lr->imgdata.color.maximum,
               lr->imgdata.color.black,
               {}};
  const auto& raw = lr->imgdata.rawdata;
  const std::size_t n = std::size_t{v.width} * v.height;
  if (spp == 1 && raw.raw_image) {
    for (std::uint32_t y = 0; y < v.height; ++y)
      for (std::uint32_t x = 0; x < v.width; ++x)
        v.samples.push_back(raw.raw_image[y * (sz.raw_pitch / 2) + x]);
    for (const auto& [r, c] : {std::pair{0, 0}, {0, 1}, {1, 0}, {1, 1}})
      v.colours += "RGBG"[lr->COLOR(r, c)];
  } else if (spp == 3 && raw.color3_image) {
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t k = 0; k < 3; ++k) v.samples.push_back(raw.color3_image[i][k]);
  } else if (spp == 3 && raw.color4_image) {
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t k = 0; k < 3; ++k) v.samples.push_back(raw.color4_image[i][k]);
  }
  return v;
}

TEST(Dng, WrittenFilesEqualTheirScenesAndLibRawsReading) {
  // LibRaw reads the layouts of real files: uncompressed rows in strips, lossless JPEG in
  // tiles or one strip. Uncompressed tiles (which it does not read) are checked against their
  // scenes alone.
  struct Row {
    std::string name;
    DngSpec spec;
    bool peer = true;
  };
  std::vector<Row> rows;
  const struct {
    const char* name;
    bool ljpeg;
    std::uint32_t tile, rows_per_strip, components;
    bool peer;
  } layouts[] = {{"strips", false, 0, 10, 1, true},
                 {"one strip", false, 0, 0, 1, true},
                 {"tiles", false, 16, 0, 1, false},
                 {"ljpeg strip", true, 0, 0, 1, true},
                 {"ljpeg tiles", true, 16, 0, 2, true}};
  for (const bool le : {true, false})
    for (const auto& l : layouts)
      for (const std::string cfa : {"RGGB", "BGGR", "GRBG", "GBRG"}) {
        DngSpec s;
        s.little_endian = le, s.width = 48, s.height = 34, s.bits = l.ljpeg ? 14 : 16, s.cfa = cfa;
        s.ljpeg = l.ljpeg, s.tile = l.tile, s.rows_per_strip = l.rows_per_strip;
        s.ljpeg_components = l.components;
        rows.push_back({fmt::format("{} {} {}", le ? "II" : "MM", l.name, cfa), s, l.peer});
      }
  for (const bool le : {true, false})
    for (const bool ljpeg : {false, true}) {
      DngSpec s;
      s.little_endian = le, s.width = 26, s.height = 24, s.bits = 16, s.cfa = "", s.ljpeg = ljpeg;
      rows.push_back({fmt::format("{} linear {}", le ? "II" : "MM", ljpeg ? "ljpeg" : "plain"), s});
    }
  for (const auto& [bits, packing] : {std::pair{12u, Packing::Bits},
                                      {10u, Packing::Bits},
                                      {8u, Packing::Bytes},
                                      {14u, Packing::Bits}}) {
    DngSpec s;
    s.width = 30, s.height = 22, s.bits = bits, s.packing = packing, s.little_endian = bits != 10;
    s.raw_fields = {TiffWriter(s.little_endian).shorts(50717, {(1u << bits) - 1})};
    rows.push_back({fmt::format("{}-bit", bits), s});
  }
  ASSERT_GE(rows.size(), 20u);
  for (auto& [name, spec, peer_reads] : rows) {
    const TiffWriter w(spec.little_endian);
    spec.raw_fields.push_back(w.shorts(50714, {64}));
    const std::uint32_t spp = corvanthel_raw::testing::samples_per_pixel(spec);
    const std::vector<std::uint16_t> scene = dng_scene(spec.width, spec.height, spp, spec.bits);
    const std::vector<std::uint8_t> bytes = write_dng(spec, scene);
    EXPECT_EQ(corvanthel_raw::identify(bytes), RawKind::Dng) << name;
    const auto s = decode(bytes);
    ASSERT_TRUE(s.has_value()) << name << ": " << s.error();
    EXPECT_EQ(s->samples, scene) << name;
    EXPECT_EQ(s->width, spec.width);
    EXPECT_EQ(s->samples_per_pixel, spp);
    EXPECT_EQ(s->black, corvanthel_raw::BlackLevels::uniform(64.0f)) << name;
    EXPECT_EQ(s->white[0], float((1u << spec.bits) - 1)) << name;
    if (!peer_reads) continue;
    const std::optional<LibRawView> peer = libraw_view(bytes, spp);
    ASSERT_TRUE(peer.has_value()) << name << ": LibRaw did not read the file";
    EXPECT_EQ(peer->width, s->width) << name;
    EXPECT_EQ(peer->height, s->height) << name;
    EXPECT_EQ(peer->left, s->active_area.x) << name;
    EXPECT_EQ(peer->top, s->active_area.y) << name;
    EXPECT_EQ(peer->samples, s->samples) << name;
    // For linear data LibRaw gives its white level less the black level.
    EXPECT_EQ(peer->maximum + (spp == 3 ? 64u : 0u), static_cast<unsigned>(s->white[0])) << name;
    EXPECT_EQ(peer->black, 64u) << name;
    if (spp == 1) {
      std::string ours;
      for (const std::uint8_t c : s->cfa->phase(0, 0)) ours += "RGB"[c];
      EXPECT_EQ(peer->colours, ours) << name;
      EXPECT_EQ(ours, spec.cfa) << name;
    } else {
      EXPECT_FALSE(s->cfa.has_value());
    }
  }
}

}  // namespace
