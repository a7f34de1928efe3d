/*
 * Checks the translation between adjustment models and their PSD blocks, byte by byte. Small
 * builders assemble blocks by hand, `read` passes them to `parse`, and the tests look at the model
 * that comes out or check that an unreadable block is kept with its key and bytes. The writing
 * tests go the other way and look at fixed offsets in what `write` returns. The round-trip tests
 * join the two directions and demand equal models and equal bytes. A mode class goes along with
 * the bytes, because the same block can read differently in RGB, grayscale, CMYK or Lab.
 */
#include "adjust_map.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "corvanthel_cms/lutfile.hpp"
#include "desc_builders.hpp"

namespace adjust_map_test {
namespace {

using namespace corvanthel_io::adjust_map;
using namespace desc_builders;
namespace adj = corvanthel_doc::adjust;
using A = Adjustment;
using Bytes = std::vector<std::uint8_t>;
using Stop3 = std::pair<float, std::array<float, 3>>;

// The array reference admits just arrays of five chars, so a key of the wrong length does not
// compile. Keys held in a `const char*` are assembled byte by byte in the tests instead.
corvanthel_io::blocks::BlockKey key(const char (&k)[5]) { return psd::key_of(k); }

// Values are cut to 16 bits and stored high byte first, so negative numbers become two's
// complement: -5 gives ff fb.
Bytes be16s(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) psd::put_u16(out, static_cast<std::uint16_t>(v));
  return out;
}

// Reads without a companion descriptor block and, unless told otherwise, in mode class 0, which is
// RGB.
A read(const char (&k)[5], const Bytes& bytes, ModeClass mode = 0) { return parse(key(k), bytes, std::nullopt, mode); }

// Gives false, without throwing, when the block was understood. Both the key and the complete
// bytes must have survived, since they are what gets written back.
bool is_raw(const A& a, std::string_view k, const Bytes& bytes) {
  const auto* u = std::get_if<A::Unsupported>(&a.kind);
  return u && u->psd_key == k && u->raw == bytes;
}

// ---- gradient map blocks ----

struct GStop {
  // Runs from 0 to 4096, which reads as 0.0 to 1.0.
  std::uint32_t loc;
  // Percentage of the way to the neighbouring stop at which the halfway colour lies; 50 leaves the
  // segment linear.
  std::uint32_t mid;
  // Decides how the four components are scaled. These tests use 0 for RGB, 1 for HSB, 2 for CMYK,
  // 7 for Lab and 8 for gray.
  std::uint16_t space;
  std::array<std::uint16_t, 4> c;
};

// A "grdm" block: header, name "ab", the colour stops, two transparency stops, then `tail`
// (from the expansion count on).
Bytes grdm(std::uint16_t version, std::string_view method, const std::vector<GStop>& stops, const Bytes& tail) {
  Bytes out;
  psd::put_u16(out, version);
  // The two flag bytes are reverse, off, and dither, on; ClassicStopsReadAsTheyAreInLocationOrder
  // relies on this.
  psd::put_u8(out, 0);
  psd::put_u8(out, 1);
  // Version 3 alone carries the four-byte method, which moves everything after it. For other
  // versions the argument is ignored.
  if (version == 3) psd::put(out, Bytes(method.begin(), method.end()));
  // The name's length counts 16-bit units, not bytes: 2 for "ab", which takes four bytes.
  psd::put_u32(out, 2);
  psd::put_u16(out, 'a');
  psd::put_u16(out, 'b');
  psd::put_u16(out, static_cast<std::uint16_t>(stops.size()));
  // Each stop takes 20 bytes: location 4, midpoint 4, colour space 2, four components 8 and a
  // closing 2.
  for (const auto& s : stops) {
    psd::put_u32(out, s.loc);
    psd::put_u32(out, s.mid);
    psd::put_u16(out, s.space);
    for (auto v : s.c) psd::put_u16(out, v);
    psd::put_u16(out, 0);
  }
  psd::put(out, be16s({2, 0, 0, 50, 0, 255, 0, 4096, 0, 50, 255}));
  psd::put(out, tail);
  return out;
}
// Starts with the expansion count. The last value selects the kind of gradient: 0 for one made of
// stops, 1 for the noise gradient that noise_tail builds.
const Bytes kClassicTail = be16s({2, 0, 32, 0});
Bytes noise_tail(std::size_t settings_bytes) {
  Bytes t = be16s({2, 0, 32, 1});
  Bytes s = be16s({0, 7, 0, 0, 0, 1, 0, 2048, 3, 0, 0, 0, 0, 32768, 32768, 32768, 32768});
  // The full settings are 34 bytes and are cut or padded to the requested size, which lets a test
  // go just below the shortest length that reads.
  s.resize(settings_bytes, 0);
  psd::put(t, s);
  return t;
}
const GStop kBlack{0, 50, 0, {0, 0, 0, 0}}, kWhite{4096, 50, 0, {65535, 65535, 65535, 0}};

// Throws if the block was kept raw, which fails the test. It returns a copy, so a `const auto&`
// bound to the result stays valid even though the adjustment was a temporary.
A::GradientMap gmap(const A& a) { return std::get<A::GradientMap>(a.kind); }

TEST(GradientMapRead, ClassicStopsReadAsTheyAreInLocationOrder) {
  // White, at location 4096, is listed first on purpose: the stops must come out sorted.
  const auto a = read("grdm", grdm(1, "", {kWhite, kBlack}, kClassicTail));
  const auto& g = gmap(a);
  ASSERT_EQ(g.stops.size(), 2u);
  EXPECT_EQ(g.stops[0], (Stop3{0.0f, {0, 0, 0}}));
  EXPECT_EQ(g.stops[1], (Stop3{1.0f, {1, 1, 1}}));
  EXPECT_FALSE(g.reverse);
  EXPECT_TRUE(g.dither);
  EXPECT_TRUE(g.ink_stops.empty());
  // The same two stops under the "Perc" method can't be kept as two linear stops, so they are
  // sampled at 97 places, 96 steps plus the end.
  EXPECT_EQ(gmap(read("grdm", grdm(3, "Perc", {kBlack, kWhite}, kClassicTail))).stops.size(), 97u);
}

TEST(GradientMapRead, TheMidpointOfTheStopListedFirstShapesTheSegment) {
  GStop white_first = kWhite;
  // The midpoint is set on white, which is second once sorted. It must still apply, because file
  // order and not location decides which midpoint a segment uses.
  white_first.mid = 25;
  const auto& g = gmap(read("grdm", grdm(1, "", {white_first, kBlack}, kClassicTail)));
  ASSERT_EQ(g.stops.size(), 97u);
  EXPECT_EQ(g.stops.front().first, 0.0f);
  EXPECT_EQ(g.stops.back().first, 1.0f);
  // Sample 24 of 96 lies at 0.25, where a midpoint of 25 % puts the halfway colour.
  EXPECT_NEAR(g.stops[24].second[0], 0.5f, 1e-4f);
}

TEST(GradientMapRead, ColourSpacesDecode) {
  // Full scale depends on the space: 65535 for RGB and HSB, 10000 for gray. A hue of 21845 is a
  // third of 65535, so 120 degrees, which is green.
  const struct {
    std::uint16_t space;
    std::array<std::uint16_t, 4> c;
    std::array<float, 3> rgb;
  } cases[] = {
      {0, {65535, 0, 32768, 0}, {1, 0, 32768.0f / 65535.0f}},
      {1, {0, 65535, 65535, 0}, {1, 0, 0}},             // HSB red
      {1, {21845, 65535, 65535, 0}, {0, 1, 0}},         // hue 120
      {8, {10000, 0, 0, 0}, {0, 0, 0}},                 // full ink is black
      {8, {60000, 0, 0, 0}, {0, 0, 0}},                 // ink limited to 100 %
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.space);
    // Both stops have the same colour, so neither sorting nor interpolation can affect the value
    // checked.
    const auto& g = gmap(read("grdm", grdm(1, "", {{0, 50, c.space, c.c}, {4096, 50, c.space, c.c}}, kClassicTail)));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(g.stops[0].second[k], c.rgb[k], 1e-4f);
  }
  // Lab components are in hundredths. L 5000 of 10000 gives 0.5; a is -2000, so -20, stored as
  // (-20 + 128) / 255, about 0.424.
  const auto lab = psd_color(7, {5000, static_cast<std::uint16_t>(-2000), 2000, 0});
  EXPECT_EQ(lab->c[0], 0.5f);
  EXPECT_EQ(lab->c[1], (-20.0f + 128.0f) / 255.0f);
  // CMYK is stored inverted: 0 means full ink and 65535 none.
  EXPECT_EQ(psd_color(2, {0, 65535, 0, 65535})->c, (std::array<float, 4>{1, 0, 1, 0}));
  // A colour space that can't be decoded yields no colour, and this is why the gradient with a
  // stop in space 3 is kept raw in the next test.
  EXPECT_EQ(psd_color(3, {}), std::nullopt);
}

TEST(GradientMapRead, BlocksThatDoNotReadAreKeptRaw) {
  Bytes cut = grdm(1, "", {kBlack, kWhite}, kClassicTail);
  // Leaves just the expansion count of the eight-byte tail.
  cut.resize(cut.size() - 6);  // no smoothness
  const Bytes cases[] = {
      {0, 1},
      be16s({2, 0, 0, 0}),
      grdm(1, "", {kBlack}, kClassicTail),
      grdm(1, "", {kBlack, {4096, 50, 3, {}}}, kClassicTail),
      grdm(1, "", {kBlack, kWhite}, noise_tail(29)),
      cut,
  };
  for (const auto& bytes : cases) EXPECT_TRUE(is_raw(read("grdm", bytes), "grdm", bytes));
  // With 30 bytes of settings the noise gradient reads, where the 29 above did not. It is sampled
  // into 1024 stops.
  const auto& noise = gmap(read("grdm", grdm(1, "", {kBlack, kWhite}, noise_tail(30))));
  EXPECT_EQ(noise.stops.size(), 1024u);
  EXPECT_TRUE(noise.dither);
  EXPECT_TRUE(noise.ink_stops.empty());
}

TEST(GradientMapWrite, StopsQuantiseAndReadBack) {
  const std::vector<Stop3> stops = {{0.3f, {0.2f, 0.4f, 1.0f}}, {0.9f, {1.0f, 0.5f, 0.0f}}};
  const Bytes b = write_gradient_map(stops, true, false);
  // The stops start at offset 22 and take 40 bytes, so 62 bytes follow them.
  ASSERT_EQ(b.size(), 124u);
  const auto& g = gmap(read("grdm", b));
  ASSERT_EQ(g.stops.size(), 2u);
  EXPECT_TRUE(g.reverse);
  EXPECT_FALSE(g.dither);
  for (std::size_t i = 0; i < 2; ++i) {
    // Locations snap to the grid of 4096: 0.3 x 4096 = 1228.8 is stored as 1229 and reads back as
    // about 0.30005. Half a grid step is therefore the largest allowed error, and 0.5 / 65535 is
    // the same bound for colours.
    EXPECT_NEAR(g.stops[i].first, stops[i].first, 0.5f / 4096.0f);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(g.stops[i].second[k], stops[i].second[k], 0.5f / 65535.0f);
  }
  // Without stops: black to white; one stop: that colour at both ends.
  const auto blocks = write(A{A::GradientMap{}});
  EXPECT_EQ(gmap(read("grdm", blocks[0].second)).stops,
            (std::vector<Stop3>{{0.0f, {0, 0, 0}}, {1.0f, {1, 1, 1}}}));
  // A block with one stop is kept raw on reading, as shown above, so the writer has to produce
  // two.
  A::GradientMap single;
  single.stops = {{0.4f, {0, 1, 0}}};
  EXPECT_EQ(gmap(read("grdm", write(A{single})[0].second)).stops,
            (std::vector<Stop3>{{0.0f, {0, 1, 0}}, {1.0f, {0, 1, 0}}}));
}

TEST(GradientMapWrite, InkStopsArePatchedInAsCmykAndReadBackAsInks) {
  A::GradientMap g;
  g.stops = {{0.0f, {1, 1, 1}}, {1.0f, {0, 0, 0}}};
  g.ink_stops = {{0.0f, {0.0f, 0.25f, 0.5f, 0.0f}}, {1.0f, {1.0f, 0.75f, 0.5f, 1.0f}}};
  const Bytes b = write(A{g})[0].second;
  // Stop k starts at 22 + 20k: location, midpoint, then the colour record.
  EXPECT_EQ(b[30], 0);
  // Offset 30 is 22 plus the 8 bytes of location and midpoint: the colour space, where 2 is CMYK.
  EXPECT_EQ(b[31], 2);
  // Inks are inverted on the way out: cyan 0 becomes 65535, magenta 0.25 becomes 0.75 x 65535, and
  // yellow 0.5 rounds up from 32767.5.
  const std::array<std::uint16_t, 4> expected = {65535, 49151, 32768, 65535};  // 0.75 × 65535 = 49151.25
  for (std::size_t c = 0; c < 4; ++c)
    EXPECT_EQ((b[32 + 2 * c] << 8) | b[33 + 2 * c], expected[c]) << c;
  const auto& back = gmap(read("grdm", b));
  // CMYK stops come back sampled, not as the two written. Sample 48 of 96 lies halfway, where
  // magenta is between 0.25 and 0.75, so 0.5.
  ASSERT_EQ(back.ink_stops.size(), 97u);
  EXPECT_NEAR(back.ink_stops[48].second[1], 0.5f, 1e-4f);
  EXPECT_NEAR(back.ink_stops[96].second[3], 1.0f, 1e-6f);
}

// ---- reading ----

TEST(AdjustRead, UnknownKeysAndInvalidKeyBytesAreKept) {
  const Bytes raw = {1, 2, 3};
  EXPECT_TRUE(is_raw(read("abcd", raw), "abcd", raw));
  const corvanthel_io::blocks::BlockKey bad = {0xff, 'a', 'b', 'c'};
  // The byte ff is not valid UTF-8, so the stored key has the replacement character in its place.
  // The literal is split because "abc" would otherwise be taken as more hex digits of the last
  // escape.
  EXPECT_TRUE(is_raw(parse(bad, raw, std::nullopt, 0), "\xEF\xBF\xBD" "abc", raw));
}

TEST(AdjustRead, ShortAndMalformedBlocksAreKept) {
  Bytes curv_v2 = {0, 0, 2, 0, 0, 0, 1, 0, 2, 0, 0, 0, 0};
  // Announces two points, eight bytes, but six follow, so the second point lacks its input.
  Bytes curv_cut = {0, 0, 1, 0, 0, 0, 1, 0, 2, 0, 0, 0, 0, 0, 255};
  // 65535 points would take 262140 bytes and two are left. The count has to be held against the
  // remaining length.
  Bytes curv_huge = {0, 0, 1, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0, 0};  // every curve, 65535 points
  Bytes phfl_big_x = be16s({3, 1, 1, 0, 0x8000, 0, 0x8000, 0, 0, 0, 0});
  // Several lengths lie one byte below what reads elsewhere in these tests: 41 against 42 for
  // levels, 18 against 19 for colour balance, 83 against 84 for selective colour.
  const struct {
    const char* key;
    Bytes bytes;
  } cases[] = {
      {"levl", Bytes(41, 0)},  {"curv", curv_v2},     {"curv", curv_cut}, {"curv", curv_huge},   {"expA", Bytes(13, 0)},
      {"vibA", Bytes(8, 0)},   {"hue2", Bytes(2, 0)}, {"hue2", Bytes(12, 0)}, {"blnc", Bytes(18, 0)},
      {"blwh", {0, 0, 0, 15}}, {"phfl", be16s({4})}, {"phfl", phfl_big_x}, {"phfl", be16s({2, 3, 0, 0, 0, 0, 0, 0, 0})},
      {"mixr", be16s({2, 0, 0})}, {"mixr", Bytes{0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"mixr", be16s({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},  // colour needs 34 bytes
      {"clrL", be16s({2})},    {"post", {1}},         {"thrs", {}},          {"selc", Bytes(83, 0)},
      {"brit", {0, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const corvanthel_io::blocks::BlockKey k = {static_cast<std::uint8_t>(c.key[0]), static_cast<std::uint8_t>(c.key[1]),
                                               static_cast<std::uint8_t>(c.key[2]), static_cast<std::uint8_t>(c.key[3])};
    EXPECT_TRUE(is_raw(parse(k, c.bytes, std::nullopt, 0), c.key, c.bytes));
  }
}

TEST(AdjustRead, LevelsRecordsAndModeRules) {
  // Version 2, then the master record: input black 10, input white 245, output black 20, output
  // white 235, gamma 150 in hundredths.
  Bytes b = be16s({2, 10, 245, 20, 235, 150});
  // Gives each channel its own input black and gamma, so a record read from the wrong place is
  // noticed. Four records of ten bytes after the version make 42.
  for (int k = 0; k < 3; ++k) psd::put(b, be16s({k, 255, 0, 255, 100 + k}));
  EXPECT_EQ(b.size(), 42u);
  const auto rgb = std::get<A::Levels>(read("levl", b).kind);
  EXPECT_EQ(rgb.master, (LevelsChannel{10 / 255.0f, 245 / 255.0f, 1.5f, 20 / 255.0f, 235 / 255.0f}));
  EXPECT_EQ(rgb.per_channel[2].gamma, 1.02f);
  EXPECT_EQ(rgb.black, LevelsChannel::identity());
  // A fifth record, at offset 42, is the black channel. The checks below show it used in CMYK and
  // ignored in RGB and Lab.
  psd::put(b, be16s({5, 250, 0, 255, 100}));
  const auto cmyk = std::get<A::Levels>(read("levl", b, 2).kind);
  EXPECT_EQ(cmyk.space, adj::ToneSpace::Cmyk);
  EXPECT_EQ(cmyk.black.in_black, 5 / 255.0f);
  EXPECT_EQ(std::get<A::Levels>(read("levl", b, 0).kind).black, LevelsChannel::identity());
  // Grayscale has one channel record that counts, and it is copied to all three channels of the
  // model.
  const auto gray = std::get<A::Levels>(read("levl", b, 1).kind);
  EXPECT_EQ(gray.per_channel[1], gray.per_channel[0]);
  EXPECT_EQ(gray.per_channel[2], gray.per_channel[0]);
  const auto lab = std::get<A::Levels>(read("levl", b, 3).kind);
  EXPECT_EQ(lab.space, adj::ToneSpace::Lab);
  EXPECT_EQ(lab.black, LevelsChannel::identity());
  // For mode class 4 the channel records are dropped and just the master is kept.
  const auto other = std::get<A::Levels>(read("levl", b, 4).kind);
  EXPECT_EQ(other.per_channel[1], LevelsChannel::identity());
  EXPECT_EQ(other.master, rgb.master);
}

// Builds a curves block of version 1. The caller must pass one list per bit set in `set`, lowest
// bit first, because the block has no other mark of which curve is which.
Bytes curves_block(std::uint32_t set, const std::vector<std::vector<std::pair<int, int>>>& curves) {
  Bytes b = {0, 0, 1};
  psd::put_u32(b, set);
  for (const auto& c : curves) {
    psd::put_u16(b, static_cast<std::uint16_t>(c.size()));
    for (auto [out, in] : c) psd::put(b, be16s({out, in}));
  }
  return b;
}

TEST(AdjustRead, CurvesBitsSlotsAndModeRules) {
  using P = adj::CurvePoint;
  const std::vector<P> ident = {{0, 0}, {1, 1}};
  // Bits 0, 2 and 5 to 31: master, channel 1 and 27 curves that are read and dropped.
  std::vector<std::vector<std::pair<int, int>>> curves = {{{0, 255}, {255, 0}}, {}};
  for (int i = 5; i < 32; ++i) curves.push_back({{1, 2}});
  const auto c = std::get<A::Curves>(read("curv", curves_block(0xFFFFFFE5u, curves)).kind);
  // Pairs are output then input, so {0, 255} reads as input 1, output 0. The points stay in file
  // order; they are not sorted by input.
  EXPECT_EQ(c.master, (std::vector<P>{{1, 0}, {0, 1}}));
  // Bit 1 is clear, so channel 0 has no curve in the block and gets the identity. Channel 1 is
  // present with zero points and stays empty: absent and empty are different cases.
  EXPECT_EQ(c.per_channel[0], ident);
  EXPECT_TRUE(c.per_channel[1].empty());
  EXPECT_TRUE(c.black.empty());

  // Bits 0 and 4: master and black. A black curve that is the plain diagonal reads as no black
  // curve, even in CMYK.
  const Bytes with_black = curves_block(0x11, {{{10, 20}, {30, 40}}, {{0, 0}, {255, 255}}});
  EXPECT_TRUE(std::get<A::Curves>(read("curv", with_black, 2).kind).black.empty());
  EXPECT_TRUE(std::get<A::Curves>(read("curv", with_black, 0).kind).black.empty());
  // Output 128 at input 255 bends the curve, so in CMYK it is kept.
  const Bytes bent_black = curves_block(0x11, {{{10, 20}, {30, 40}}, {{0, 0}, {128, 255}}});
  const auto cmyk = std::get<A::Curves>(read("curv", bent_black, 2).kind);
  EXPECT_EQ(cmyk.space, adj::ToneSpace::Cmyk);
  EXPECT_EQ(cmyk.black.size(), 2u);
  const auto gray = std::get<A::Curves>(read("curv", curves_block(0x3, {{{1, 1}}, {{9, 9}, {7, 7}}}), 1).kind);
  EXPECT_EQ(gray.per_channel[2], gray.per_channel[0]);
  EXPECT_EQ(gray.per_channel[0].size(), 2u);
  // As with levels, mode class 4 drops the channel curves and leaves the identity.
  const auto other = std::get<A::Curves>(read("curv", curves_block(0x3, {{{1, 1}}, {{9, 9}}}), 4).kind);
  EXPECT_EQ(other.per_channel[0], ident);
  // Version 4 reads too.
  Bytes v4 = curves_block(0x1, {{{1, 1}}});
  v4[2] = 4;
  EXPECT_TRUE(std::holds_alternative<A::Curves>(read("curv", v4).kind));
}

TEST(AdjustRead, HueSaturationOffsetsAndBounds) {
  Bytes b = be16s({2});
  psd::put(b, Bytes{1, 0});
  // Two triples: the first is for colorize, the second for the ordinary master. The flag at byte 2
  // chooses which of them becomes hue, saturation and lightness; clearing it below switches to -5,
  // 6, 7.
  psd::put(b, be16s({10, 20, 30, static_cast<std::uint16_t>(-5), 6, 7}));
  psd::put(b, be16s({350, 10, 20, 40, 1, 2, 3}));  // reds
  b.resize(60, 0);                                  // ranges 1 and 2 read as zeros, 3 to 5 absent
  const auto h = std::get<A::HueSaturation>(read("hue2", b).kind);
  EXPECT_TRUE(h.colorize);
  EXPECT_EQ((std::array<float, 3>{h.hue, h.saturation, h.lightness}), (std::array<float, 3>{10, 20, 30}));
  // Bounds must rise, so a first bound of 350 that is followed by 10 is taken back one turn, to
  // -10.
  EXPECT_EQ(h.ranges[0].bounds, (std::array<float, 4>{-10, 10, 20, 40}));
  EXPECT_EQ(h.ranges[0].lightness, 3.0f);
  // Ranges beyond the end of the block get the default bounds for their place instead of zeros.
  EXPECT_EQ(h.ranges[3].bounds, (std::array<float, 4>{135, 165, 195, 225}));
  EXPECT_EQ(h.ranges[5].bounds, (std::array<float, 4>{255, 285, 315, 345}));
  b[2] = 0;
  const auto m = std::get<A::HueSaturation>(read("hue2", b).kind);
  EXPECT_EQ((std::array<float, 3>{m.hue, m.saturation, m.lightness}), (std::array<float, 3>{-5, 6, 7}));
}

TEST(AdjustRead, BrightnessPrefersItsDescriptorBlock) {
  const Bytes brit = be16s({static_cast<std::uint16_t>(-30), 40});
  Descriptor good = desc("null");
  good.with("Brgh", integer(55)).with("Cntr", dbl(-12.5)).with("useLegacy", boolean(true));
  const Bytes good_bytes = versioned(good);
  const auto with_desc = std::get<A::BrightnessContrast>(parse(key("brit"), brit, good_bytes, 0).kind);
  // The descriptor wins over the integers of the short block, and here it keeps a fractional
  // contrast, -12.5.
  EXPECT_EQ(with_desc, (A::BrightnessContrast{55, -12.5f, true}));
  // A brightness of the wrong type makes the whole descriptor unusable, including its valid
  // contrast. Both values then come from the short block, -30 and 40, and legacy is on.
  Descriptor text_brgh = desc("null");
  text_brgh.with("Brgh", text("x")).with("Cntr", integer(1));
  const Bytes text_bytes = versioned(text_brgh);
  EXPECT_EQ(std::get<A::BrightnessContrast>(parse(key("brit"), brit, text_bytes, 0).kind),
            (A::BrightnessContrast{-30, 40, true}));
  Descriptor no_legacy = desc("null");
  // An integer in place of the boolean does not count as true, but the rest of the descriptor is
  // still used.
  no_legacy.with("Brgh", integer(1)).with("Cntr", integer(2)).with("useLegacy", integer(1));
  const Bytes no_legacy_bytes = versioned(no_legacy);
  EXPECT_FALSE(std::get<A::BrightnessContrast>(parse(key("brit"), brit, no_legacy_bytes, 0).kind).legacy);
}

TEST(AdjustRead, BlackWhiteWeightsAndTint) {
  // The default tint, 225, 211 and 179 over 255.
  const adj::Rgb tint{0.88235295f, 0.827451f, 0.7019608f};
  const auto bw = [](const Descriptor& d) { return std::get<A::BlackWhite>(read("blwh", versioned(d)).kind); };
  const auto empty = bw(desc("null"));
  EXPECT_EQ(empty.weights, (std::array<float, 6>{40, 60, 40, 60, 20, 80}));
  EXPECT_EQ(empty.tint, std::nullopt);
  Descriptor d = desc("null");
  // Shows three fallbacks at once: 500 is limited to 300, a weight of the wrong type takes its
  // default of 40, and a tint switched on without a colour gets the default one.
  d.with("Rd  ", integer(500)).with("Grn ", text("x")).with("useTint", boolean(true));
  const auto default_tint = bw(d);
  EXPECT_EQ(default_tint.weights[0], 300.0f);
  EXPECT_EQ(default_tint.weights[2], 40.0f);
  EXPECT_EQ(default_tint.tint, tint);
  Descriptor rgbc = desc("RGBC");
  // Components are out of 255 and limited to 1: 510 gives 1 and 51 gives 0.2.
  rgbc.with("Rd  ", dbl(255)).with("Grn ", dbl(510)).with("Bl  ", integer(51));
  Descriptor with_color = desc("null");
  with_color.with("useTint", boolean(true)).with("tintColor", obj(rgbc));
  EXPECT_EQ(bw(with_color).tint, (adj::Rgb{1, 1, 0.2f}));
  Descriptor gray = desc("Grsc");
  // Gray counts ink in percent, so 100 is black.
  gray.with("Gry ", dbl(100));
  Descriptor with_gray = desc("null");
  with_gray.with("useTint", boolean(true)).with("tintColor", global(gray));
  EXPECT_EQ(bw(with_gray).tint, (adj::Rgb{0, 0, 0}));
  Descriptor bad = desc("RGBC");
  // Green and blue are missing, so the colour as a whole is refused and the default tint is used.
  bad.with("Rd  ", dbl(1));
  Descriptor with_bad = desc("null");
  with_bad.with("useTint", boolean(true)).with("tintColor", obj(bad));
  EXPECT_EQ(bw(with_bad).tint, tint);
}

TEST(AdjustRead, PhotoFilterVersions) {
  // X, Y and Z are 32-bit values over 32768, so 0x8000 is 1.0. Density follows as 32 bits, and the
  // luminosity flag is the single byte 18; the 1 at the end falls into byte 19 and has no effect.
  Bytes v3 = be16s({3, 0, 0x8000, 0, 0x8000, 0, 0x8000, 0, 60, 1});
  const auto white = std::get<A::PhotoFilter>(read("phfl", v3).kind);
  for (float c : white.color) EXPECT_NEAR(c, 1.0f, 2e-3f);
  EXPECT_EQ(white.density, 0.6f);
  EXPECT_FALSE(white.preserve_luminosity);
  v3[18] = 1;
  EXPECT_TRUE(std::get<A::PhotoFilter>(read("phfl", v3).kind).preserve_luminosity);
  // Takes X just past 2.0. A colour beyond the range keeps the block raw instead of being limited.
  Bytes v3_big = v3;
  v3_big[2] = 0;
  v3_big[3] = 1;
  v3_big[4] = 0;
  v3_big[5] = 1;  // X = 65537 / 32768
  EXPECT_TRUE(is_raw(read("phfl", v3_big), "phfl", v3_big));
  // Version 2 has a colour space and four components. Gray 2500 of 10000 is a quarter of the ink,
  // so 0.75. The density of 500 percent is limited to 1.
  Bytes v2 = be16s({2, 8, 2500, 0, 0, 0, 0, 500});
  v2.push_back(1);
  const auto gray = std::get<A::PhotoFilter>(read("phfl", v2).kind);
  EXPECT_EQ(gray.color, (adj::Rgb{0.75f, 0.75f, 0.75f}));
  EXPECT_EQ(gray.density, 1.0f);
  EXPECT_TRUE(gray.preserve_luminosity);
}

TEST(AdjustRead, ChannelMixerForms) {
  // Four records from offset 4; 100 at offset 30 is a black source in the blue row.
  const auto block = [](int at30, int black_source) {
    // Rows are ten bytes, four sources and a constant, so row r starts at 4 + 10r. The blue row
    // starts at 24 and its black source is at 30.
    Bytes b = be16s({1, 0});
    for (int r = 0; r < 4; ++r) psd::put(b, be16s({r == 0 ? 100 : 0, r == 1 ? 100 : 0, r == 2 ? 100 : 0,
                                                   r == 3 ? black_source : (r == 2 ? at30 : 0), 0}));
    return b;
  };
  const Bytes plain = block(0, 100);
  ASSERT_EQ(plain.size(), 44u);
  // Being in CMYK mode is not enough: where black neither feeds the other rows nor differs from
  // its identity row, the plain matrix is used.
  const auto in_cmyk = std::get<A::ChannelMixer>(read("mixr", plain, 2).kind);
  EXPECT_EQ(in_cmyk.cmyk, std::nullopt);
  EXPECT_EQ(in_cmyk.matrix[1], (std::array<float, 4>{0, 1, 0, 0}));
  EXPECT_TRUE(std::get<A::ChannelMixer>(read("mixr", block(100, 100), 2).kind).cmyk.has_value());
  EXPECT_FALSE(std::get<A::ChannelMixer>(read("mixr", block(100, 100), 0).kind).cmyk.has_value());
  Bytes short34 = block(100, 100);
  // 34 bytes hold the header and three rows. Without the black row there is no CMYK form.
  short34.resize(34);
  EXPECT_FALSE(std::get<A::ChannelMixer>(read("mixr", short34, 2).kind).cmyk.has_value());
  Bytes multi = block(0, 0);
  // Row 1 starts at 14, so its black source is at 20. In mode class 4 the model has no place for
  // it and the block is kept raw; with that source at zero the same block reads.
  multi[21] = 5;  // a black source at offset 20
  EXPECT_TRUE(is_raw(read("mixr", multi, 4), "mixr", multi));
  EXPECT_FALSE(is_raw(read("mixr", block(0, 0), 4), "mixr", block(0, 0)));
  // Monochrome needs just one row, 14 bytes in all. 300 percent is limited to 2, and rows that the
  // block does not hold stay zero.
  Bytes mono = be16s({1, 1, 300, 0, 0, 0, static_cast<std::uint16_t>(-50)});
  const auto m = std::get<A::ChannelMixer>(read("mixr", mono).kind);
  EXPECT_TRUE(m.monochrome);
  EXPECT_EQ(m.matrix[0], (std::array<float, 4>{2, 0, 0, -0.5f}));
  EXPECT_EQ(m.matrix[2], (std::array<float, 4>{}));
}

// The block has a 16-bit number in front of the versioned descriptor, which is why
// ColorLookupFallsBackToTheIdentityTable skips two bytes before parsing one.
Bytes lookup_block(const Descriptor& d) {
  Bytes b = be16s({1});
  psd::put(b, versioned(d));
  return b;
}

TEST(AdjustRead, ColorLookupFormatsAndNames) {
  Descriptor empty = desc("null");
  // A lookup without table data can't be applied, so the block stays raw.
  empty.with("LUT3DFileData", Value{Value::RawData{}});
  const Bytes empty_bytes = lookup_block(empty);
  EXPECT_TRUE(is_raw(read("clrL", empty_bytes), "clrL", empty_bytes));
  // A 3DL file of grid 2: the header line of input levels, then eight 10-bit triples.
  std::string three_dl = "0 1023\n";
  // Red changes fastest and blue slowest.
  for (int b = 0; b < 2; ++b)
    for (int g = 0; g < 2; ++g)
      for (int r = 0; r < 2; ++r) three_dl += fmt::format("{} {} {}\n", r * 1023, g * 1023, b * 1023);
  Descriptor d = desc("null");
  d.with("NM  ", text("fallback"))
      .with("Dthr", boolean(true))
      .with("LUTFormat", enumv("LUTFormatType", "LUTFormat3DL"))
      .with("LUT3DFileData", Value{Value::RawData{Bytes(three_dl.begin(), three_dl.end())}});
  // The same bytes go straight to the table parser, so the test compares the two ways of reading
  // and does not repeat the grid by hand.
  const auto direct = corvanthel_cms::lutfile::parse("x.3dl", Bytes(three_dl.begin(), three_dl.end()));
  ASSERT_TRUE(direct.has_value());
  const auto c = std::get<A::ColorLookup>(read("clrL", lookup_block(d)).kind);
  EXPECT_EQ(c.name, "fallback");
  EXPECT_TRUE(c.dither);
  EXPECT_EQ(c.size, direct->size);
  EXPECT_EQ(*c.lut, direct->data);
  EXPECT_EQ(desc_text(d.items), "fallback");
  Descriptor named = desc("null");
  named.with("LUT3DFileName", text("file")).with("NM  ", text("nm"));
  // The file name comes before the "NM  " entry, and with neither there is no name.
  EXPECT_EQ(desc_text(named.items), "file");
  EXPECT_EQ(desc_text(desc("null").items), std::nullopt);
}

TEST(AdjustRead, SmallKinds) {
  // Reading does not limit the level count to the 255 that writing allows.
  EXPECT_EQ(std::get<A::Posterize>(read("post", be16s({300, 0})).kind).levels, 300u);
  EXPECT_EQ(std::get<A::Threshold>(read("thrs", be16s({128, 0})).kind).level, 128 / 255.0f);
  EXPECT_TRUE(std::holds_alternative<A::Invert>(read("nvrt", {}).kind));
  // Nine 16-bit values and the flag make 19 bytes. Values are limited to 100 either way, so -150
  // and 120 come out as -100 and 100.
  Bytes blnc = be16s({static_cast<std::uint16_t>(-150), 5, 0, 0, 0, 0, 0, 0, 120});
  blnc.push_back(0);
  const auto cb = std::get<A::ColorBalance>(read("blnc", blnc).kind);
  EXPECT_EQ(cb.shadows, (std::array<float, 3>{-100, 5, 0}));
  EXPECT_EQ(cb.highlights[2], 100.0f);
  EXPECT_FALSE(cb.preserve_luminosity);
  Descriptor vib = desc("null");
  vib.with("vibrance", integer(250)).with("Strt", text("x"));
  EXPECT_EQ(std::get<A::Vibrance>(read("vibA", versioned(vib)).kind), (A::Vibrance{100, 0}));
  // Method 1 is absolute. The four zeros after it are a record that the model leaves out, so
  // adjustments[0] starts at offset 12. Values are not limited here: -300 stays.
  Bytes selc = be16s({1, 1, 0, 0, 0, 0, static_cast<std::uint16_t>(-300), 2, 3, 4});
  selc.resize(84, 0);
  const auto s = std::get<A::SelectiveColor>(read("selc", selc).kind);
  EXPECT_FALSE(s.relative);
  EXPECT_EQ(s.adjustments[0], (std::array<float, 4>{-300, 2, 3, 4}));
}

// ---- writing ----

const Bytes& block_of(const std::vector<Block>& blocks, const char (&k)[5]) {
  for (const auto& b : blocks)
    if (b.first == key(k)) return b.second;
  // Static, so the returned reference stays valid after the failure is recorded. A fatal assertion
  // can't be used in a function that returns a value.
  static const Bytes none;
  ADD_FAILURE() << "no block " << k;
  return none;
}

TEST(AdjustWrite, LevelsBlackRecordAndGammaLimits) {
  A::Levels l;
  l.black = {0.2f, 1, 1, 0, 1};
  l.master.gamma = 0.001f;
  l.per_channel[0].gamma = 12.5f;
  const Bytes rgb = write(A{l})[0].second;
  // The version and 29 records of ten bytes: 2 + 290.
  ASSERT_EQ(rgb.size(), 292u);
  // In RGB the fifth record is written as the identity although the model holds a black channel;
  // in CMYK, below, 0.2 x 255 = 51 appears.
  EXPECT_EQ(Bytes(rgb.begin() + 42, rgb.begin() + 52), be16s({0, 255, 0, 255, 100}));
  // Gamma is the last field of a record, at 10 for the master and 20 for the first channel. 0.001
  // would round to 0 and is raised to 1; 12.5 would be 1250 and is lowered to 999.
  EXPECT_EQ((rgb[10] << 8) | rgb[11], 1);
  EXPECT_EQ((rgb[20] << 8) | rgb[21], 999);
  l.space = adj::ToneSpace::Cmyk;
  const Bytes cmyk = write(A{l})[0].second;
  EXPECT_EQ(Bytes(cmyk.begin() + 42, cmyk.begin() + 52), be16s({51, 255, 0, 255, 100}));
}

TEST(AdjustWrite, CurvesCountsAndBlackBit) {
  A::Curves c;
  // 25 points, six more than the 19 that a curve may hold in the block.
  for (int k = 0; k < 25; ++k) c.master.push_back({k / 24.0f, 1 - k / 24.0f});
  c.space = adj::ToneSpace::Cmyk;
  // One point is not a curve. Unlike the colour channels, black is then left out altogether, so
  // the bits stay at 15.
  c.black = {{0.5f, 0.5f}};
  c.per_channel[1] = {{0.5f, 0.25f}};
  const Bytes b = write(A{c})[0].second;
  EXPECT_EQ(b[6], 15);
  EXPECT_EQ((b[7] << 8) | b[8], 19);
  // The channel lists of fewer than two points are written as the identity curve, which they
  // draw as: two points each.
  EXPECT_EQ(b.size(), 7u + 2 + 19 * 4 + 3 * (2 + 2 * 4));
  const auto back = std::get<A::Curves>(read("curv", b, 2).kind);
  EXPECT_EQ(back.master.size(), 19u);
  for (const auto& channel : back.per_channel)
    EXPECT_EQ(channel, (std::vector<adj::CurvePoint>{{0, 0}, {1, 1}}));
  // The first 19 points are kept and the rest cut off, with no resampling. Point 18 is at 0.75, or
  // 191.25 on the byte scale, stored as 191.
  EXPECT_EQ(back.master[18].input, std::round(18 / 24.0f * 255) / 255.0f);
  // With a second point the black curve is written and bit 4 joins the others: 15 + 16 = 31.
  c.black.push_back({1, 1});
  EXPECT_EQ(write(A{c})[0].second[6], 31);
}

TEST(AdjustWrite, ClampsAndLimits) {
  const auto u16_at = [](const Bytes& b, std::size_t at) { return (b[at] << 8) | b[at + 1]; };
  EXPECT_EQ(u16_at(write(A{A::Posterize{0}})[0].second, 0), 2);
  EXPECT_EQ(u16_at(write(A{A::Posterize{1}})[0].second, 0), 2);
  EXPECT_EQ(u16_at(write(A{A::Posterize{1000}})[0].second, 0), 255);
  EXPECT_EQ(u16_at(write(A{A::Threshold{0}})[0].second, 0), 1);
  A::HueSaturation h;
  // Degrees are rounded and wrapped into 0 to 359: -10 becomes 350, 359.6 rounds to 360 and so to
  // 0, 720 becomes 0. NaN is written as 0 too.
  h.ranges[0].bounds = {-10, 359.6f, 720, std::numeric_limits<float>::quiet_NaN()};
  const Bytes hb = write(A{h})[0].second;
  ASSERT_EQ(hb.size(), 100u);
  EXPECT_EQ(Bytes(hb.begin() + 16, hb.begin() + 24), be16s({350, 0, 0, 0}));
  const auto bc = write(A{A::BrightnessContrast{40000, -5, true}});
  ASSERT_EQ(bc.size(), 2u);
  // Brightness is limited to the 16-bit maximum, 7f ff, in the short block. The descriptor in the
  // second block keeps the full 40000.
  EXPECT_EQ(bc[0].second, (Bytes{0x7f, 0xff, 0xff, 0xfb, 0, 127, 0}));
  const auto cged = psd::VersionedDescriptor::parse_prefix(block_of(bc, "CgEd"))->first.descriptor;
  EXPECT_EQ(keys(cged), (std::vector<std::string>{"Vrsn", "Brgh", "Cntr", "means", "Lab ", "useLegacy", "Auto"}));
  EXPECT_EQ(*cged.get("Brgh"), integer(40000));
  EXPECT_EQ(*cged.get("useLegacy"), boolean(true));
  // A three-letter key can't form a block key, so nothing is written. With four letters the bytes
  // go out as they are.
  EXPECT_TRUE(write(A{A::Unsupported{"abc", {1}}}).empty());
  const auto lfx2 = write(A{A::Unsupported{"lfx2", {1, 2}}});
  ASSERT_EQ(lfx2.size(), 1u);
  EXPECT_EQ(lfx2[0], (Block{key("lfx2"), {1, 2}}));
  const auto inv = write(A{A::Invert{}});
  // The block has no content, but it must be written: its presence is the adjustment.
  EXPECT_EQ(inv[0], (Block{key("nvrt"), {}}));
}

TEST(AdjustWrite, BlackWhiteDefaultTint) {
  const Bytes b = write(A{A::BlackWhite{{40, 60, 40, 60, 20, 80}, std::nullopt}})[0].second;
  const auto d = psd::VersionedDescriptor::parse_prefix(b)->first.descriptor;
  EXPECT_EQ(*d.get("useTint"), boolean(false));
  // A tint colour is written even when the tint is off.
  const auto& tint = d.get("tintColor")->as<Value::Object>()->descriptor;
  EXPECT_TRUE(tint.class_id.matches("RGBC"));
  EXPECT_NEAR(tint.get("Rd  ")->as<Value::Double>()->value, 225.0000018, 1e-6);
  EXPECT_NEAR(tint.get("Grn ")->as<Value::Double>()->value, 211.0000026, 1e-6);
  EXPECT_NEAR(tint.get("Bl  ")->as<Value::Double>()->value, 179.0000045, 1e-6);
  EXPECT_EQ(keys(d).back(), "blackAndWhitePresetFileName");
}

TEST(AdjustWrite, ColorLookupFallsBackToTheIdentityTable) {
  const auto identity_of = [](const A::ColorLookup& c) {
    const Bytes b = write(A{c})[0].second;
    const auto back = std::get<A::ColorLookup>(read("clrL", b).kind);
    const auto d = psd::VersionedDescriptor::parse_prefix(std::span(b).subspan(2))->first.descriptor;
    // Falling back drops the dither flag along with the table, though the model had it on.
    EXPECT_EQ(*d.get("Dthr"), boolean(false));
    EXPECT_EQ(back.size, 2u);
    EXPECT_EQ(*back.lut, corvanthel_cms::lutfile::LutFile::identity(2).data);
  };
  A::ColorLookup one;
  // Three floats do fill a grid of 1, but a grid needs at least two points per axis to
  // interpolate.
  one.size = 1;
  one.dither = true;
  one.lut = std::make_shared<const std::vector<float>>(3, 0.5f);
  identity_of(one);
  A::ColorLookup few;
  // A grid of 3 needs 27 x 3 = 81 floats; 80 are given.
  few.size = 3;
  few.dither = true;
  few.lut = std::make_shared<const std::vector<float>>(80, 0.5f);
  identity_of(few);
}

// Every kind written and read back equals the model, with values on the quantisation grids;
// the block read back writes the same bytes again.
TEST(AdjustRoundTrip, EveryKindReadsBackAndWritesTheSameBytes) {
  A::Levels levels;
  levels.master = {10 / 255.0f, 200 / 255.0f, 1.5f, 5 / 255.0f, 250 / 255.0f};
  levels.per_channel[1] = {0, 1, 0.25f, 0, 128 / 255.0f};
  A::Levels cmyk_levels = levels;
  cmyk_levels.space = adj::ToneSpace::Cmyk;
  cmyk_levels.black = {3 / 255.0f, 1, 2, 0, 1};
  A::Curves curves;
  curves.master = {{0, 0}, {64 / 255.0f, 100 / 255.0f}, {1, 1}};
  // Lists of fewer than two points come back as the identity (see CurvesCountsAndBlackBit).
  curves.per_channel = {std::vector<adj::CurvePoint>{{0, 1}, {1, 0}}, {{0, 0.2f}, {1, 1}}, {}};
  curves.per_channel[2] = {{51 / 255.0f, 51 / 255.0f}, {1, 1}};
  A::Curves cmyk_curves = curves;
  cmyk_curves.space = adj::ToneSpace::Cmyk;
  // Bent on purpose: a diagonal black curve would read back as an empty list and the models would
  // differ.
  cmyk_curves.black = {{0, 10 / 255.0f}, {1, 1}};
  A::HueSaturation hue;
  hue.colorize = true;
  hue.hue = -40;
  hue.saturation = 25;
  hue.lightness = -3;
  // Ranges must be given in rising order. The first is stored as 315, 345, 15, 45 and comes back
  // as -45, -15, 15, 45, equal to the model.
  const std::array<std::array<float, 4>, 6> bounds = {{{-45, -15, 15, 45},
                                                       {15, 45, 75, 105},
                                                       {75, 105, 135, 165},
                                                       {135, 165, 195, 225},
                                                       {195, 225, 255, 285},
                                                       {255, 285, 315, 345}}};
  for (std::size_t k = 0; k < 6; ++k) hue.ranges[k] = {static_cast<float>(k), -static_cast<float>(k), 2, bounds[k]};
  A::ChannelMixer mixer{{{{1, 0.5f, -0.25f, 0.1f}, {0, 1, 0, 0}, {0, 0, 2, -2}}}, false, std::nullopt};
  A::ChannelMixer cmyk_mixer = mixer;
  // The CMYK form holds the colour rows too: sources and constant of the first three records.
  cmyk_mixer.matrix = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0.25f}}};
  // The first three sources and the constant of rows 0 to 2 must agree with the matrix above,
  // since both are filled from the same records. The black source of 0.5 in the first row exists
  // here alone.
  cmyk_mixer.cmyk = std::array<std::array<float, 5>, 4>{{{1, 0, 0, 0.5f, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0.25f}, {0, 0, 0, 1, 0}}};
  A::ChannelMixer mono{{{{0.4f, 0.4f, 0.2f, 0}, {0.4f, 0.4f, 0.2f, 0}, {0.4f, 0.4f, 0.2f, 0}}}, true, std::nullopt};
  A::ColorLookup lookup;
  lookup.name = "Warm look";
  lookup.size = 2;
  lookup.dither = true;
  // 0.125 and 0.75 make the table differ from the identity, so a writer that fell back to the
  // default table would be caught.
  lookup.lut = std::make_shared<const std::vector<float>>(
      std::vector<float>{0, 0, 0, 1, 0.125f, 0, 0, 1, 0, 1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1, 0.75f});
  A::GradientMap gradient{{{0.0f, {0, 0, 0}}, {1.0f, {1, 4096 / 65535.0f, 0}}}, true, true, {}};
  A::GradientMap inks;
  inks.ink_stops.resize(97);
  for (int j = 0; j <= 96; ++j) {
    const float x = j == 96 ? 1.0f : static_cast<float>(j) / 96.0f;
    inks.ink_stops[static_cast<std::size_t>(j)] = {x, {x, 0, 1 - x, 0}};
  }
  const struct {
    const char* what;
    A adjustment;
    ModeClass mode;
  } cases[] = {
      {"brightness", A{A::BrightnessContrast{-20, 35, false}}, 0},
      {"levels", A{levels}, 0},
      {"levels cmyk", A{cmyk_levels}, 2},
      {"curves", A{curves}, 0},
      {"curves cmyk", A{cmyk_curves}, 2},
      {"exposure", A{A::Exposure{1.25f, -0.0625f, 0.8f}}, 0},
      {"vibrance", A{A::Vibrance{-30, 45}}, 0},
      {"hue", A{hue}, 0},
      {"balance", A{A::ColorBalance{{1, 2, 3}, {-4, -5, -6}, {100, -100, 0}, false}}, 0},
      {"black white", A{A::BlackWhite{{10, -20, 300, -200, 0, 55}, adj::Rgb{0.25f, 0.5f, 1}}}, 0},
      {"black white no tint", A{A::BlackWhite{{40, 60, 40, 60, 20, 80}, std::nullopt}}, 0},
      {"photo filter", A{A::PhotoFilter{{1, 1000 / 65535.0f, 0}, 0.25f, true}}, 0},
      {"mixer", A{mixer}, 0},
      {"mixer cmyk", A{cmyk_mixer}, 2},
      {"mixer mono", A{mono}, 0},
      {"lookup", A{lookup}, 0},
      {"invert", A{A::Invert{}}, 0},
      {"posterize", A{A::Posterize{7}}, 0},
      {"threshold", A{A::Threshold{200 / 255.0f}}, 0},
      {"gradient", A{gradient}, 0},
      {"selective", A{A::SelectiveColor{true, {{{1, 2, 3, 4}, {}, {}, {}, {}, {}, {}, {-100, 0, 0, 100}, {}}}}}, 0},
      {"unsupported", A{A::Unsupported{"zzzz", {9, 8, 7}}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto blocks = write(c.adjustment);
    ASSERT_FALSE(blocks.empty());
    // Brightness and contrast give two blocks, and the second is the descriptor that `parse` takes
    // as its companion. The span points into `blocks`, which must outlive the call.
    std::optional<std::span<const std::uint8_t>> cged;
    if (blocks.size() == 2) cged = blocks[1].second;
    const A back = parse(blocks[0].first, blocks[0].second, cged, c.mode);
    EXPECT_EQ(back, c.adjustment) << debug_string(back);
    // Equal models could still hide a change of bytes, so the second write is compared with the
    // first.
    EXPECT_EQ(write(back), blocks);
  }
  // Ink stops come back from the baked CMYK gradient at the same 97 locations.
  const auto blocks = write(A{inks});
  const auto back = gmap(parse(blocks[0].first, blocks[0].second, std::nullopt, 2));
  ASSERT_EQ(back.ink_stops.size(), 97u);
  for (std::size_t j = 0; j < 97; ++j) {
    // Locations are compared exactly, inks with a tolerance, because they pass through 16-bit
    // integers.
    EXPECT_EQ(back.ink_stops[j].first, inks.ink_stops[j].first);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(back.ink_stops[j].second[k], inks.ink_stops[j].second[k], 1e-4f);
  }
}

TEST(AdjustRoundTrip, KeptBlocksWriteBackUnchanged) {
  // Three bytes are too few for each of the known kinds here, so the blocks must pass through as
  // raw data, just like the unknown key.
  const Bytes odd = {0, 7, 1};
  for (const char* k : {"levl", "curv", "grdm", "mixr", "selc", "abcd"}) {
    const corvanthel_io::blocks::BlockKey bk = {static_cast<std::uint8_t>(k[0]), static_cast<std::uint8_t>(k[1]),
                                                static_cast<std::uint8_t>(k[2]), static_cast<std::uint8_t>(k[3])};
    const auto blocks = write(parse(bk, odd, std::nullopt, 0));
    ASSERT_EQ(blocks.size(), 1u) << k;
    EXPECT_EQ(blocks[0], (Block{bk, odd})) << k;
  }
}

TEST(AdjustMode, ModeClasses) {
  using corvanthel_color::ColorMode;
  // The tests above pass these numbers literally, so a change here alters what their mode
  // arguments mean.
  EXPECT_EQ(mode_class(ColorMode::Rgb), 0);
  EXPECT_EQ(mode_class(ColorMode::Grayscale), 1);
  EXPECT_EQ(mode_class(ColorMode::Cmyk), 2);
  EXPECT_EQ(mode_class(ColorMode::Lab), 3);
  // Indexed and duotone share the class in which channel levels and curves are dropped.
  EXPECT_EQ(mode_class(ColorMode::Indexed), 4);
  EXPECT_EQ(mode_class(ColorMode::Duotone), 4);
}

}  // namespace
}  // namespace adjust_map_test
