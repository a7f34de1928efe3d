/*
 * Checks profile encoding at two levels: raw bytes at fixed offsets, and profiles or single
 * elements read back through the parser. The byte checks go through be32 and the tag table that
 * table() rebuilds from an encoded profile, while element writers such as mluc, curve_elem and
 * encode_ab are also called directly. Exact comparisons after a round trip rely on inputs that the
 * 16-bit samples and 16.16 fixed-point numbers can hold without rounding; other values get a
 * tolerance. The tests share no state, since each builds its own Profile or Lut.
 */
#include "corvanthel_cms/write.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "icc_builder.hpp"
#include "profile/parse.hpp"

namespace corvanthel_cms::write {
namespace {

using curve::Curve;
using pipeline::Stage;
using profile::ColorSpace;
using profile::Lut;
using profile::LutKind;
using profile::Profile;
using ByteVec = std::vector<std::uint8_t>;

// Big-endian read with no bounds check: at + 3 must lie inside b.
std::uint32_t be32(const ByteVec& b, std::size_t at) {
  return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) | b[at + 3];
}

// One 12-byte row of the tag table. The offset counts from the start of the profile, and the size
// leaves out padding.
struct Entry {
  std::string signature;
  std::uint32_t offset, size;
};

// The tag count sits right after the 128-byte header, and the rows follow from byte 132. With
// three tags the table ends at 132 + 3 * 12 = 168, where the first element can start.
std::vector<Entry> table(const ByteVec& b) {
  std::vector<Entry> out;
  for (std::uint32_t i = 0; i < be32(b, 128); ++i) {
    const std::size_t at = 132 + 12 * i;
    out.push_back({std::string(b.begin() + at, b.begin() + at + 4), be32(b, at + 4), be32(b, at + 8)});
  }
  return out;
}

// Returns a reference into t, so t must outlive the result and must not be reassigned while it is
// in use. A missing tag throws, which fails the calling test instead of handing back a dummy
// entry.
const Entry& find(const std::vector<Entry>& t, const std::string& s) {
  for (const auto& e : t) {
    if (e.signature == s) return e;
  }
  throw std::runtime_error("no tag " + s);
}

// The non-throwing counterpart of find, for tests that expect a tag to be absent.
bool has(const std::vector<Entry>& t, const std::string& s) {
  for (const auto& e : t) {
    if (e.signature == s) return true;
  }
  return false;
}

TEST(Write, MinimalProfileLayout) {
  const ByteVec b = encode(Profile{});
  // 128 header + 4 count + 36 table = 168, then 28 bytes of shared text and 20 of white point make
  // 216.
  ASSERT_EQ(b.size(), 216u);
  EXPECT_EQ(be32(b, 0), 216u);
  // Version 4.3: the major number fills the first byte and the minor the high half of the second,
  // hence version_minor 0x30 on reading.
  EXPECT_EQ(be32(b, 8), 0x04300000u);
  EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "acsp");
  // The creation time, six 16-bit fields. It has to be a constant for two encodings of one profile
  // to be equal.
  EXPECT_EQ(ByteVec(b.begin() + 24, b.begin() + 36), (ByteVec{0x07, 0xEA, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0}));
  // The D50 illuminant in 16.16 fixed point: 0xF6D6 / 65536 = 0.96420 for X, exactly 1 for Y,
  // 0xD32D / 65536 = 0.82491 for Z.
  EXPECT_EQ(ByteVec(b.begin() + 68, b.begin() + 80), (ByteVec{0, 0, 0xF6, 0xD6, 0, 1, 0, 0, 0, 0, 0xD3, 0x2D}));
  EXPECT_EQ(ByteVec(b.begin() + 84, b.begin() + 128), ByteVec(44, 0));  // profile ID and reserved
  const auto t = table(b);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].signature, "desc");
  EXPECT_EQ(t[0].offset, 168u);
  EXPECT_EQ(t[0].size, 28u);
  EXPECT_EQ(t[1].signature, "cprt");
  EXPECT_EQ(t[1].offset, 168u);  // the same empty mluc element
  EXPECT_EQ(t[2].signature, "wtpt");
  EXPECT_EQ(t[2].offset, 196u);
  EXPECT_EQ(t[2].size, 20u);
  EXPECT_EQ(encode(Profile{}), b);  // no clock, no random source
}

TEST(Write, HeaderSignatures) {
  struct Case {
    ColorSpace space;
    profile::ProfileClass cls;
    std::string space_sig, class_sig;
  };
  // The channel count of an n-colour space is a single hexadecimal digit, so 10 becomes 'A'.
  // Unknown signatures must pass through unchanged.
  const Case cases[] = {
      {ColorSpace::Color{10}, profile::ProfileClass::Output{}, "ACLR", "prtr"},
      {ColorSpace::Color{2}, profile::ProfileClass::Abstract{}, "2CLR", "abst"},
      {ColorSpace::Unknown{test::sig("abcd")}, profile::ProfileClass::Unknown{test::sig("wxyz")}, "abcd", "wxyz"},
      {ColorSpace::YCbCr{}, profile::ProfileClass::NamedColor{}, "YCbr", "nmcl"},
  };
  for (const auto& c : cases) {
    Profile p;
    p.color_space = c.space;
    p.class_ = c.cls;
    p.pcs = profile::Pcs::Lab;
    p.intent = Intent::Saturation;
    const ByteVec b = encode(p);
    EXPECT_EQ(std::string(b.begin() + 16, b.begin() + 20), c.space_sig);
    EXPECT_EQ(std::string(b.begin() + 12, b.begin() + 16), c.class_sig);
    EXPECT_EQ(std::string(b.begin() + 20, b.begin() + 24), "Lab ");
    EXPECT_EQ(be32(b, 64), 2u);
  }
}

TEST(Write, NumberEncodings) {
  // Fixed-point numbers stop just below 32768, so 40000 and -40000 saturate at the ends of the
  // range instead of wrapping, and NaN becomes 0. The three numbers start at byte 8, after the
  // type and four reserved bytes.
  const ByteVec big = xyz_type(40000, -40000, NAN);
  EXPECT_EQ(be32(big, 8), 0x7FFFFFFFu);
  EXPECT_EQ(be32(big, 12), 0x80000000u);
  EXPECT_EQ(be32(big, 16), 0u);
  // Halves round away from zero.
  const ByteVec half = xyz_type(0.5 / 65536, -0.5 / 65536, 1.0);
  // Scaled by 65536 the inputs are 0.5 and -0.5, which round to 1 and -1; the latter is 0xFFFFFFFF
  // in two's complement.
  EXPECT_EQ(be32(half, 8), 1u);
  EXPECT_EQ(be32(half, 12), 0xFFFFFFFFu);
  EXPECT_EQ(be32(half, 16), 0x10000u);
  // 16-bit samples: clamp, scale, add a half and truncate in single precision.
  const ByteVec t = curve_elem(Curve::table({-0.5f, 0.5f, 2.0f, NAN}));
  EXPECT_EQ(t.size(), 20u);
  // 0.5 * 65535 + 0.5 = 32768 = 0x8000. The values outside 0..1 clamp to the ends, and NaN becomes
  // 0.
  EXPECT_EQ(ByteVec(t.begin() + 12, t.end()), (ByteVec{0, 0, 0x80, 0x00, 0xFF, 0xFF, 0, 0}));
}

TEST(Write, CurveElements) {
  struct Case {
    Curve curve;
    std::size_t size;
    std::string type;
  };
  // A parametric element takes 12 bytes plus 4 per parameter. Kinds 0 to 4 have 1, 3, 4, 5 and 7
  // parameters, so kind 3 needs 12 + 5 * 4 = 32. A sampled curve takes 12 bytes plus 2 per entry,
  // and the identity is one with no entries.
  const Case cases[] = {
      {Curve::identity(), 12, "curv"},
      {Curve::gamma(2.2), 16, "para"},
      {Curve::parametric(0, {1.8, 0, 0, 0, 0, 0, 0}), 16, "para"},
      {Curve::parametric(1, {1, 2, 3, 0, 0, 0, 0}), 24, "para"},
      {Curve::parametric(2, {1, 2, 3, 4, 0, 0, 0}), 28, "para"},
      {Curve::parametric(3, {1, 2, 3, 4, 5, 0, 0}), 32, "para"},
      {Curve::parametric(4, {1, 2, 3, 4, 5, 6, 7}), 40, "para"},
      // Kinds above 4 evaluate as kind 4 and are written as kind 4, so the element reads back.
      {Curve::parametric(9, {1, 2, 3, 4, 5, 6, 7}), 40, "para"},
      {Curve::table({0, 0.5f, 1}), 18, "curv"},
  };
  for (const auto& c : cases) {
    const ByteVec e = curve_elem(c.curve);
    EXPECT_EQ(e.size(), c.size) << c.type;
    EXPECT_EQ(std::string(e.begin(), e.begin() + 4), c.type);
    const auto back = profile::parse_curve(e);
    ASSERT_TRUE(back);
    // The parser also reports how many bytes it consumed. That must equal the unpadded size,
    // because curves stored back to back are located by it.
    EXPECT_EQ(back->second, c.size);
  }
}

TEST(Write, SharedAndPaddedElements) {
  Profile p;
  p.rgb_trc = std::array<Curve, 3>{Curve::gamma(2.2), Curve::gamma(2.2), Curve::gamma(2.2)};
  auto t = table(encode(p));
  EXPECT_EQ(find(t, "rTRC").offset, find(t, "gTRC").offset);
  EXPECT_EQ(find(t, "rTRC").offset, find(t, "bTRC").offset);
  // Three different curves, so nothing can be shared. The first has three entries and takes 18
  // bytes, which is not a multiple of 4 and so forces padding.
  p.rgb_trc = std::array<Curve, 3>{Curve::table({0, 0.5f, 1}), Curve::gamma(2.2), Curve::gamma(1.8)};
  const ByteVec b = encode(p);
  t = table(b);
  // Refers into t, so it is valid only until t is assigned again at the end of the test.
  const Entry& r = find(t, "rTRC");
  EXPECT_EQ(r.size, 18u);
  EXPECT_NE(r.offset, find(t, "gTRC").offset);
  EXPECT_NE(find(t, "gTRC").offset, find(t, "bTRC").offset);
  EXPECT_EQ(b[r.offset + 18], 0);
  EXPECT_EQ(b[r.offset + 19], 0);
  // 18 bytes round up to 20: the two zero bytes belong to no tag, and the next element starts on a
  // multiple of 4.
  EXPECT_EQ(find(t, "gTRC").offset, r.offset + 20);
  EXPECT_EQ(b.size() % 4, 0u);
  // A black point equal to the white point shares its element.
  Profile q;
  q.black_point = q.white_point;
  t = table(encode(q));
  EXPECT_EQ(find(t, "bkpt").offset, find(t, "wtpt").offset);
}

TEST(Write, TextAsUtf16) {
  const ByteVec m = mluc("A\U0001F600");
  EXPECT_EQ(be32(m, 8), 1u);
  // 12 is the size of one name record: language and country, byte length, and offset of the text.
  // The text follows at 16 + 12 = 28.
  EXPECT_EQ(be32(m, 12), 12u);
  EXPECT_EQ(std::string(m.begin() + 16, m.begin() + 20), "enUS");
  EXPECT_EQ(be32(m, 20), 6u);
  EXPECT_EQ(be32(m, 24), 28u);
  // U+1F600 lies above U+FFFF and needs a surrogate pair: 0x1F600 - 0x10000 = 0xF600, whose upper
  // ten bits 0x3D give 0xD83D and lower ten bits 0x200 give 0xDE00. The text is thus three units,
  // or 6 bytes.
  EXPECT_EQ(ByteVec(m.begin() + 28, m.end()), (ByteVec{0, 'A', 0xD8, 0x3D, 0xDE, 0x00}));
  EXPECT_EQ(profile::parse_text(m), "A\U0001F600");
  EXPECT_EQ(mluc("").size(), 28u);
}

// Malformed UTF-8: one U+FFFD per maximal malformed sequence, and the text after it kept.
TEST(Write, TextMalformedUtf8) {
  struct Case {
    std::string text;
    std::vector<std::uint16_t> units;
  };
  // A prefix that could still have become valid counts as one sequence, so E2 82 gives one U+FFFD.
  // C0 can start nothing, A0 may not follow ED, and 90 may not follow F4, so there each byte gives
  // its own. Some literals are split because a hex escape would otherwise swallow the letters
  // after it: "\x80abcdef" would be a single escape.
  const std::vector<Case> cases = {
      {"\x80" "abcdef", {0xFFFD, 'a', 'b', 'c', 'd', 'e', 'f'}},
      {"a\xE2\x82" "z", {'a', 0xFFFD, 'z'}},              // truncated 3-byte sequence
      {"\xE2\x82", {0xFFFD}},                             // truncated at the end
      {"\xF0\x9F\x98" "x", {0xFFFD, 'x'}},                // truncated 4-byte sequence
      {"\xC0\xAF", {0xFFFD, 0xFFFD}},                     // overlong form
      {"\xED\xA0\x80" "b", {0xFFFD, 0xFFFD, 0xFFFD, 'b'}},  // encoded surrogate
      {"\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},  // past U+10FFFF
      {"\xFF\xFE" "\xC3\xA9", {0xFFFD, 0xFFFD, 0x00E9}},
  };
  for (const Case& c : cases) {
    const ByteVec m = mluc(c.text);
    ASSERT_EQ(be32(m, 20), c.units.size() * 2) << ::testing::PrintToString(c.text);
    std::vector<std::uint16_t> units;
    for (std::size_t i = 28; i + 1 < m.size(); i += 2) units.push_back(static_cast<std::uint16_t>((m[i] << 8) | m[i + 1]));
    EXPECT_EQ(units, c.units) << ::testing::PrintToString(c.text);
  }
}

// Builds input curves, a CLUT and identity output curves. The kind is only a label here: the
// stages are the same for Lut8 and Lut16. Pass one curve per grid dimension, as the input count
// comes from the grid alone.
Lut lut16(std::vector<Curve> in, std::vector<std::size_t> grid, std::size_t outputs, LutKind kind = LutKind::Lut16) {
  std::size_t nodes = outputs;
  for (auto g : grid) nodes *= g;
  std::vector<float> data(nodes);
  for (std::size_t i = 0; i < nodes; ++i) data[i] = float(i % 11 * 6553) / 65535.0f;  // exact in 16 bits
  // Must be read before the return statement moves the grid away.
  const std::size_t inputs = grid.size();
  return Lut{{Stage::Curves{std::move(in)}, Stage::Clut{clut::Clut(std::move(grid), outputs, std::move(data))},
              Stage::Curves{std::vector<Curve>(outputs, Curve::identity())}},
             inputs, outputs, kind};
}

TEST(Write, LutTableLengths) {
  std::vector<float> ramp(256);
  for (int i = 0; i < 256; ++i) ramp[i] = float(i) / 255.0f;
  Profile p;
  p.a2b[0] = lut16({Curve::table(ramp), Curve::gamma(2.0), Curve::identity()}, {2, 2, 2}, 3);
  p.a2b[1] = lut16({Curve::identity(), Curve::identity(), Curve::identity()}, {2, 2, 2}, 3);
  const ByteVec b = encode(p);
  const auto t = table(b);
  const Entry& a0 = find(t, "A2B0");
  EXPECT_EQ(std::string(b.begin() + a0.offset, b.begin() + a0.offset + 4), "mft2");
  // This element type has one length for all its input tables, so the identity channel is stored
  // at 1024 entries as well. When all the curves are identities, as in A2B1, two entries are
  // enough.
  EXPECT_EQ((b[a0.offset + 48] << 8) | b[a0.offset + 49], 1024);  // input tables
  EXPECT_EQ((b[a0.offset + 50] << 8) | b[a0.offset + 51], 2);     // output tables
  const Entry& a1 = find(t, "A2B1");
  EXPECT_EQ((b[a1.offset + 48] << 8) | b[a1.offset + 49], 2);
  // The resampled table and the gamma curve read back close to their originals.
  const auto back = Profile::parse(b);
  ASSERT_TRUE(back) << to_string(back.error());
  const auto& curves = back->a2b[0]->stages[0].get_if<Stage::Curves>()->curves;
  for (float x : {0.1f, 0.5f, 0.93f}) {
    EXPECT_NEAR(curves[0].eval32(x), x, 2e-5f);
    EXPECT_NEAR(curves[1].eval32(x), x * x, 1e-3f);
  }
}

TEST(Write, InexpressibleLutsAreLeftOut) {
  Profile p;
  // The format stores a single grid size, in one byte, for all inputs, so 2 by 3 cannot be
  // written.
  p.a2b[0] = lut16({Curve::identity(), Curve::identity()}, {2, 3}, 3);  // grids differ
  p.a2b[1] = lut16({Curve::identity(), Curve::identity()}, {2, 3}, 3, LutKind::Lut8);
  p.a2b[2] = Lut{{Stage::Curves{{Curve::identity()}}, Stage::Clut{clut::Clut({2}, 3, std::vector<float>(6))}}, 1, 3,
                 LutKind::LutAb};  // ends with a CLUT
  p.b2a[0] = Lut{{Stage::Clut{clut::Clut({2}, 3, std::vector<float>(6))}, Stage::Curves{}}, 3, 3,
                 LutKind::LutAb};  // no B curves
  p.b2a[1] = lut16({Curve::identity()}, {300}, 3);  // more grid points than a byte holds
  const auto t = table(encode(p));
  for (const char* s : {"A2B0", "A2B1", "A2B2", "B2A0", "B2A1"}) EXPECT_FALSE(has(t, s)) << s;
  EXPECT_EQ(t.size(), 3u);
}

TEST(Write, LutAbLayout) {
  // An 8-bit CLUT from an mAB tag is written with precision 2.
  Lut a{{Stage::Curves{std::vector<Curve>(3, Curve::gamma(1.8))},
         Stage::Clut{clut::Clut({2, 2, 2}, 3, std::vector<float>(24, 37.0f / 255.0f))},
         Stage::Curves{std::vector<Curve>(3, Curve::identity())},
         Stage::Matrix{{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0.5, 0, 0}, 3, 3},
         Stage::Curves{std::vector<Curve>(3, Curve::identity())}},
        3, 3, LutKind::LutAb};
  const ByteVec e = encode_ab(a, true);
  ASSERT_FALSE(e.empty());
  EXPECT_EQ(std::string(e.begin(), e.begin() + 4), "mAB ");
  // The header holds five offsets, for B, matrix, M, CLUT and A at bytes 12 to 28. This is the
  // reverse of the order in which the A-to-B stages run.
  EXPECT_EQ(be32(e, 12), 32u);  // B curves first
  const std::uint32_t clut_at = be32(e, 24);
  // The CLUT starts with 16 grid-size bytes, of which the unused ones are zero, then the sample
  // width in bytes.
  EXPECT_EQ(e[clut_at], 2);
  EXPECT_EQ(e[clut_at + 3], 0);
  EXPECT_EQ(e[clut_at + 16], 2);  // precision
  EXPECT_GT(be32(e, 16), 32u);
  EXPECT_GT(be32(e, 20), be32(e, 16));
  EXPECT_GT(clut_at, be32(e, 20));
  EXPECT_GT(be32(e, 28), clut_at);
  const auto back = profile::parse_lut(e, true);
  ASSERT_TRUE(back) << to_string(back.error());
  // Only the count is checked for the curves: gamma 1.8 is not a multiple of 1/65536 and comes
  // back slightly changed. The matrix holds exact values and can be compared directly.
  EXPECT_EQ(back->stages.size(), 5u);
  EXPECT_EQ(back->stages[3], a.stages[3]);
  // Widening loses nothing: 37 / 255 equals 9509 / 65535, as 37 * 257 = 9509.
  EXPECT_FLOAT_EQ(back->stages[1].get_if<Stage::Clut>()->clut.data()[7], 37.0f / 255.0f);
  // B-to-A: B, matrix, M, CLUT, A.
  Lut b{{Stage::Curves{std::vector<Curve>(3, Curve::identity())},
         Stage::Clut{clut::Clut({3, 3, 3}, 4, std::vector<float>(108, 16384.0f / 65535.0f))},
         Stage::Curves{std::vector<Curve>(4, Curve::gamma(0.5))}},
        3, 4, LutKind::LutAb};
  const ByteVec f = encode_ab(b, false);
  ASSERT_FALSE(f.empty());
  const auto back_b = profile::parse_lut(f, false);
  ASSERT_TRUE(back_b) << to_string(back_b.error());
  // Gamma 0.5 and 16384 / 65535 are exact in the file, so all stages can be compared. The missing
  // matrix and M curves must stay missing, not return as identities.
  EXPECT_EQ(back_b->stages, b.stages);
}

TEST(Write, RoundTripOfEveryField) {
  Profile p;
  p.class_ = profile::ProfileClass::Output{};
  p.color_space = ColorSpace::Cmyk{};
  p.pcs = profile::Pcs::Lab;
  p.intent = Intent::RelativeColorimetric;
  p.description = "Proof \u00e9";
  p.copyright = "none";
  // Binary fractions such as 0.9375 = 61440 / 65536 survive the fixed-point encoding, which the
  // equality checks below depend on.
  p.white_point = {0.9375, 1, 0.8125};
  p.black_point = profile::Xyz{0.0078125, 0.0078125, 0.0078125};
  p.chromatic_adaptation = profile::Matrix3{1, 0.5, 0, 0, 1, 0, 0, -0.25, 1};
  std::vector<Curve> four(4, Curve::table({0, 16384.0f / 65535.0f, 1}));
  p.a2b[0] = lut16(four, {3, 3, 3, 3}, 3);
  p.a2b[0]->inputs = 4;
  Lut b2a{{Stage::Curves{std::vector<Curve>(3, Curve::parametric(3, {2.5, 0.5, 0.25, 0.125, 0.0625, 0, 0}))},
           Stage::Clut{clut::Clut({2, 2, 2}, 4, std::vector<float>(32, 32768.0f / 65535.0f))},
           Stage::Curves{std::vector<Curve>(4, Curve::identity())}},
          3, 4, LutKind::LutAb};
  // Only slot 1 is filled, so that the check on slot 0 shows an empty slot stays empty.
  p.b2a[1] = b2a;
  const ByteVec b = encode(p);
  const auto q = Profile::parse(b);
  ASSERT_TRUE(q) << to_string(q.error());
  EXPECT_EQ(q->class_, p.class_);
  EXPECT_EQ(q->color_space, p.color_space);
  EXPECT_EQ(q->pcs, p.pcs);
  EXPECT_EQ(q->intent, p.intent);
  EXPECT_EQ(q->version_major, 4);
  EXPECT_EQ(q->version_minor, 0x30);
  EXPECT_EQ(q->description, p.description);
  EXPECT_EQ(q->copyright, p.copyright);
  EXPECT_EQ(q->white_point, p.white_point);
  EXPECT_EQ(q->black_point, p.black_point);
  EXPECT_EQ(q->chromatic_adaptation, p.chromatic_adaptation);
  ASSERT_EQ(q->a2b[0]->stages.size(), 3u);
  // All four input tables have three entries, so they are stored as they are; resampling would
  // break this equality.
  EXPECT_EQ(q->a2b[0]->stages[0], p.a2b[0]->stages[0]);
  EXPECT_EQ(q->a2b[0]->stages[1], p.a2b[0]->stages[1]);
  // Identity output curves become two-entry tables.
  EXPECT_EQ(q->a2b[0]->stages[2], Stage(Stage::Curves{std::vector<Curve>(3, Curve::table({0, 1}))}));
  EXPECT_EQ(q->a2b[0]->kind, LutKind::Lut16);
  EXPECT_EQ(q->b2a[1], p.b2a[1]);
  EXPECT_FALSE(q->b2a[0]);
  // Although the identity output curves came back as two-entry tables, both forms encode to the
  // same bytes, so a second encoding changes nothing.
  EXPECT_EQ(encode(*q), b);
}

}  // namespace
}  // namespace corvanthel_cms::write
