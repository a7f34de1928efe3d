// Sony's compressed ARW block format on files the tests write with their own block encoder:
// the tone curve's edge cases, blocks decoded position by position, whole files against
// LibRaw's reading, and the refusals in the order they are checked.
#include "corvanthel_raw/sony.hpp"

#include "corvanthel_raw/raw.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "raw_peers.hpp"
#include "sony_writer.hpp"
#include "tiffep_writer.hpp"

namespace {

using corvanthel_raw::RawError;
using corvanthel_raw::testing::TiffEpSpec;
using corvanthel_raw::testing::TiffWriter;

std::pair<std::uint64_t, std::uint64_t> words(const std::array<std::uint8_t, 16>& b) {
  std::uint64_t lo = 0, hi = 0;
  for (int i = 7; i >= 0; --i) lo = lo << 8 | b[i], hi = hi << 8 | b[8 + i];
  return {lo, hi};
}

TEST(SonyArw, ToneCurveKnots) {
  const auto zero = corvanthel_raw::sony::curve({0, 0, 0, 0});
  EXPECT_EQ(zero[0], 0);
  EXPECT_EQ(zero[1], 32);
  EXPECT_EQ(zero[511], 16352);
  EXPECT_EQ(zero[512], 16383);
  EXPECT_EQ(zero[2047], 16383);
  const auto top = corvanthel_raw::sony::curve({16384, 16384, 16384, 16384});
  for (std::size_t i = 0; i < 2048; ++i) ASSERT_EQ(top[i], 2 * i) << i;
  EXPECT_EQ(top[2047], 4094);
  // Knots (1000, 2000, 3000, 4000): below 1000 the slope is 1 (X / 4), then 2, 4, 8 and 16.
  const auto knee = corvanthel_raw::sony::curve({1000, 2000, 3000, 4000});
  EXPECT_EQ(knee[100], 200);                                        // X = 800
  EXPECT_EQ(knee[250], (1000 + 2 * 1000) / 4);                      // X = 2000
  EXPECT_EQ(knee[400], (1000 + 2000 + 4000 + 8 * 200) / 4);         // X = 3200
  EXPECT_EQ(knee[600], std::min(16383, (1000 + 2000 + 4000 + 8000 + 16 * 800) / 4));  // X = 4800
}

TEST(SonyArw, BlocksPositionByPosition) {
  // Max 2,000 at 3, min 1,000 at 7: shift 3, the others min + d × 8.
  std::array<std::uint16_t, 16> v{};
  for (int p = 0; p < 16; ++p) v[p] = static_cast<std::uint16_t>(1000 + 8 * (p * 8));
  v[3] = 2000, v[7] = 1000;
  auto [lo, hi] = words(corvanthel_raw::testing::sony_block(v, 3, 7));
  EXPECT_EQ(corvanthel_raw::sony::decode_block(lo, hi), v);
  // A maximum below the minimum: shift 0, every step min + d.
  std::array<std::uint8_t, 16> raw{};
  const auto put = [&](unsigned at, std::uint32_t value, unsigned count) {
    for (unsigned i = 0; i < count; ++i)
      if (value >> i & 1) raw[(at + i) / 8] |= static_cast<std::uint8_t>(1u << ((at + i) % 8));
  };
  put(0, 500, 11), put(11, 900, 11), put(22, 0, 4), put(26, 1, 4);
  for (unsigned f = 0; f < 14; ++f) put(30 + 7 * f, 100 + f, 7);
  std::tie(lo, hi) = words(raw);
  std::array<std::uint16_t, 16> expected{500, 900};
  for (unsigned f = 0; f < 14; ++f) expected[2 + f] = static_cast<std::uint16_t>(900 + 100 + f);
  EXPECT_EQ(corvanthel_raw::sony::decode_block(lo, hi), expected);
  // imax = imin = 5: position 5 is the maximum, fourteen steps fill 0–4 and 6–14, 15 is min.
  raw = {};
  put(0, 1500, 11), put(11, 1400, 11), put(22, 5, 4), put(26, 5, 4);
  for (unsigned f = 0; f < 14; ++f) put(30 + 7 * f, f, 7);
  std::tie(lo, hi) = words(raw);
  const auto same = corvanthel_raw::sony::decode_block(lo, hi);
  EXPECT_EQ(same[5], 1500);
  EXPECT_EQ(same[0], 1400);
  EXPECT_EQ(same[14], 1400 + 13);
  EXPECT_EQ(same[15], 1400);
  // Steps past the 11-bit top are capped at 2,047.
  raw = {};
  put(0, 2047, 11), put(11, 1900, 11), put(22, 0, 4), put(26, 1, 4);
  for (unsigned f = 0; f < 14; ++f) put(30 + 7 * f, 127, 7);
  std::tie(lo, hi) = words(raw);
  EXPECT_EQ(corvanthel_raw::sony::decode_block(lo, hi)[9], 2047);
}

// 11-bit values whose blocks span less than 128: the encoder keeps them exactly.
std::vector<std::uint16_t> block_scene(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint16_t> v;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      v.push_back(static_cast<std::uint16_t>(100 + ((x / 32) * 300 + y * 40) % 1800 +
                                             (x * 7 + y * 3) % 120));
  return v;
}

TiffEpSpec arw_spec(std::uint32_t w, std::uint32_t h, const std::vector<std::uint16_t>& values) {
  TiffWriter le(true);
  TiffEpSpec s;
  s.width = w, s.height = h, s.bits = 8, s.compression = 32767, s.make = "SONY",
  s.model = "ILCE-7M3";
  s.strips = std::vector<std::vector<std::uint8_t>>{
      corvanthel_raw::testing::sony_rows(values, w, h)};
  s.raw_fields = {le.shorts(0x7010, {8000, 10400, 12900, 14100}), le.shorts(0x7000, {2})};
  return s;
}

// Whole files against their scenes: each value through the tone curve, computed here as the
// sum of the knots' segments, each of twice the slope of the one before. Six rows are fewer
// than LibRaw reads (it wants 22), so these small files have the scene as their only oracle.
TEST(SonyArw, FilesEqualTheirScenes) {
  const std::array<std::uint32_t, 4> knots = {8000, 10400, 12900, 14100};
  const auto tone = [&](std::uint32_t value) {
    const std::uint32_t x = 8 * value;
    std::uint32_t f = 0, from = 0, slope = 1;
    for (const std::uint32_t knot : knots) {
      if (x > from) f += slope * (std::min(x, knot) - from);
      from = knot, slope *= 2;
    }
    if (x > from) f += slope * (x - from);
    return static_cast<std::uint16_t>(std::min(16383u, f / 4));
  };
  // The blocks are little-endian whatever the file's byte order.
  for (const auto& [w, little_endian] : {std::pair{64u, true}, {96u, false}}) {
    const std::uint32_t h = 6;
    const std::vector<std::uint16_t> values = block_scene(w, h);
    TiffEpSpec s = arw_spec(w, h, values);
    s.little_endian = little_endian;
    if (!little_endian)
      s.raw_fields = {TiffWriter(false).shorts(0x7010, {8000, 10400, 12900, 14100}),
                      TiffWriter(false).shorts(0x7000, {2})};
    const std::vector<std::uint8_t> bytes = corvanthel_raw::testing::write_tiffep(s, {});
    EXPECT_EQ(corvanthel_raw::identify(bytes), corvanthel_raw::RawKind::Arw);
    const auto r = corvanthel_raw::decode(bytes, corvanthel_raw::kImportLimits);
    ASSERT_TRUE(r) << r.error();
    std::vector<std::uint16_t> expected;
    for (const std::uint16_t v : values) expected.push_back(tone(v));
    EXPECT_EQ(r->samples, expected) << w;
    EXPECT_EQ(std::pair(r->width, r->height), std::pair(w, h));
  }
}

// LibRaw reads the block format itself (from 22 rows up): samples, size, pattern, the black
// levels of 0x7310 and the multipliers of 0x7313 agree with ours, in the four phases, at the
// 6,048-pixel width and with tone curves with and without a first knot. A curve whose first
// knot is 0 at least doubles every step, so no two block values share a sample; the scenes stay
// below the curves' top, where ours stops at 16,383 and LibRaw goes on. The files are
// little-endian, as the cameras write them: LibRaw reads the blocks in the file's byte order.
// LibRaw gives 0x7310's first green to the green of the red row, where ours gives it to the
// first green of the 2 × 2 block, so the greens of GBRG and BGGR are compared as a pair.
TEST(SonyArw, WrittenFilesEqualLibRawsReading) {
  const struct {
    const char* cfa;
    std::uint32_t width;
    std::vector<std::uint32_t> knots;
  } cases[] = {
      {"RGGB", 64, {8000, 10400, 12900, 14100}},   {"GBRG", 96, {8000, 10400, 12900, 14100}},
      {"GRBG", 128, {0, 12000, 16000, 16000}},     {"BGGR", 64, {0, 10000, 14000, 16000}},
      {"RGGB", 6048, {8000, 10400, 12900, 14100}},
  };
  for (const auto& c : cases) {
    const std::uint32_t h = 24;
    TiffWriter w(true);
    TiffEpSpec s = arw_spec(c.width, h, block_scene(c.width, h));
    s.cfa = c.cfa;
    s.raw_fields = {w.shorts(0x7010, {c.knots[0], c.knots[1], c.knots[2], c.knots[3]}),
                    w.shorts(0x7000, {2}), w.shorts(0x7310, {510, 511, 512, 513}),
                    w.shorts(0x7313, {2000, 1000, 1000, 1500})};
    const std::vector<std::uint8_t> bytes = corvanthel_raw::testing::write_tiffep(s, {});
    const std::string name =
        std::string(c.cfa) + " " + std::to_string(c.width) + " knot " + std::to_string(c.knots[0]);
    const auto ours = corvanthel_raw::decode(bytes, corvanthel_raw::kImportLimits);
    ASSERT_TRUE(ours) << name << ": " << ours.error();
    std::string why;
    const auto peer = corvanthel_raw::testing::libraw_read(bytes, &why);
    ASSERT_TRUE(peer) << name << ": LibRaw: " << why;
    EXPECT_EQ(std::pair(ours->width, ours->height), std::pair(peer->width, peer->height)) << name;
    EXPECT_EQ(ours->samples, peer->samples) << name;
    EXPECT_EQ(peer->colours, c.cfa) << name;
    ASSERT_EQ(ours->black.values.size(), 4u) << name;
    std::vector<float> ours_greens, peer_greens;
    for (std::size_t i = 0; i < 4; ++i)
      if (c.cfa[i] == 'G') {
        ours_greens.push_back(ours->black.values[i]);
        peer_greens.push_back(float(peer->black[i]));
      } else {
        EXPECT_EQ(ours->black.values[i], float(peer->black[i])) << name << " black " << i;
      }
    std::ranges::sort(ours_greens), std::ranges::sort(peer_greens);
    EXPECT_EQ(ours_greens, peer_greens) << name;

    EXPECT_EQ(ours->as_shot_multipliers, corvanthel_raw::testing::normalised_cam_mul(*peer))
        << name;
  }
}

TEST(SonyArw, RefusalsInTheirOrder) {
  using Strips = std::vector<std::vector<std::uint8_t>>;
  TiffWriter le(true);
  const auto file = [&](std::uint32_t w, std::uint32_t h, std::vector<corvanthel_raw::testing::Field> more,
                        std::optional<Strips> strips = {},
                        std::uint32_t rows_per_strip = 0) {
    TiffEpSpec s = arw_spec(w, h, block_scene(w, h));
    for (auto& f : more) {
      std::erase_if(s.raw_fields, [&](const auto& r) { return r.tag == f.tag; });
      s.raw_fields.push_back(f);
    }
    if (strips) s.strips = strips;
    s.rows_per_strip = rows_per_strip;
    return corvanthel_raw::testing::write_tiffep(s, {});
  };
  const std::vector<std::uint8_t> row(64, 0);
  const auto rows = [&](std::size_t n) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < n; ++i) out.insert(out.end(), row.begin(), row.end());
    return out;
  };
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    RawError error;
  } cases[] = {
      {"6,000 wide", file(6000, 1, {}),
       RawError::unsupported("Sony compressed ARW 6000 pixels wide (not a multiple of 32)")},
      {"no curve", file(64, 4, {le.shorts(0x7010, {1, 2, 3})}),
       RawError::unsupported("Sony compressed ARW without a usable tone curve (0x7010)")},
      {"decreasing knots", file(64, 4, {le.shorts(0x7010, {1000, 900, 1100, 1200})}),
       RawError::unsupported("Sony compressed ARW without a usable tone curve (0x7010)")},
      {"knot above 16,384", file(64, 4, {le.shorts(0x7010, {1000, 1100, 1200, 17000})}),
       RawError::unsupported("Sony compressed ARW without a usable tone curve (0x7010)")},
      {"short strip", file(64, 4, {}, Strips{rows(3)}),
       RawError::malformed("compressed ARW strip is shorter than its rows")},
      // The strip layout's own errors pass through.
      {"one strip of two rows for four", file(64, 4, {}, Strips{rows(2)}, 2),
       RawError::malformed("missing strip offsets")},
  };
  for (const auto& c : cases) {
    const auto r = corvanthel_raw::decode(c.bytes, corvanthel_raw::kImportLimits);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
  // 6,048 pixels (189 × 32) are accepted; two strips of two rows cover four, and a third strip
  // below the image adds no rows.
  EXPECT_TRUE(corvanthel_raw::decode(file(6048, 1, {}), corvanthel_raw::kImportLimits));
  EXPECT_TRUE(corvanthel_raw::decode(file(64, 4, {}, Strips{rows(2), rows(2)}, 2),
                                     corvanthel_raw::kImportLimits));
  EXPECT_TRUE(corvanthel_raw::decode(file(64, 4, {}, Strips{rows(2), rows(2), rows(2)}, 2),
                                     corvanthel_raw::kImportLimits));
}

TEST(SonyArw, BlockFormatByTagOrByteCount) {
  // Without tag 0x7000 the strips decide: one byte a pixel is the block format; 1.5 bytes a pixel
  // goes to the plane reader, which refuses Sony's other compression. Tag 0x7000 of 2 says block
  // format whatever the counts; any other value sends the file to the plane reader.
  TiffWriter le(true);
  const std::vector<std::uint16_t> values = block_scene(64, 4);
  TiffEpSpec s = arw_spec(64, 4, values);
  s.raw_fields = {le.shorts(0x7010, {8000, 10400, 12900, 14100})};
  EXPECT_TRUE(corvanthel_raw::decode(corvanthel_raw::testing::write_tiffep(s, {}),
                                     corvanthel_raw::kImportLimits));
  s.strips = std::vector<std::vector<std::uint8_t>>{std::vector<std::uint8_t>(64 * 4 * 3 / 2, 0)};
  EXPECT_EQ(corvanthel_raw::decode(corvanthel_raw::testing::write_tiffep(s, {}),
                                   corvanthel_raw::kImportLimits)
                .error(),
            RawError::unsupported("Sony compressed ARW"));
  s = arw_spec(64, 4, values);
  s.raw_fields = {le.shorts(0x7010, {8000, 10400, 12900, 14100}), le.shorts(0x7000, {1})};
  EXPECT_EQ(corvanthel_raw::decode(corvanthel_raw::testing::write_tiffep(s, {}),
                                   corvanthel_raw::kImportLimits)
                .error(),
            RawError::unsupported("Sony compressed ARW"));
}

}  // namespace
