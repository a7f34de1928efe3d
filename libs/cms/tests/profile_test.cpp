/*
 * Builds ICC profiles and tag elements byte by byte, parses them, and checks the resulting fields,
 * curves, pipelines or exact error text. Local helpers assemble curve sets, CLUTs and "mAB "/"mBA
 * " elements, and the tests wrap those in a header and tag table through `profile_with` before
 * handing them to `parse`. Bad input is made by patching or cutting bytes after the builder has
 * run, so the byte indexes in the tests depend on the builder's layout. Curve and text decoding
 * are also tested directly, without a surrounding profile. The tests share no mutable state and
 * can run in any order.
 */
#include "corvanthel_cms/profile.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "icc_builder.hpp"
#include "profile/parse.hpp"

namespace corvanthel_cms::profile {
namespace {

using curve::Curve;
using pipeline::Stage;
using namespace corvanthel_cms::test;
using Bytes = std::vector<std::uint8_t>;

// A curve set: each element padded to four bytes.
Bytes curves(const std::vector<Bytes>& elements) {
  // Padding follows each element, including the last, so whatever is appended next also starts on
  // a four-byte boundary.
  Bytes b;
  for (const auto& e : elements) {
    b.insert(b.end(), e.begin(), e.end());
    pad(b);
  }
  return b;
}
// A `curv` with no entries takes 12 bytes and parses as the identity curve, so a set of three is
// 36 bytes with no padding.
Bytes identities(int n) { return curves(std::vector<Bytes>(n, curv({}))); }

// Writes a 20-byte CLUT header (16 grid bytes, the precision, three zeros) and then the samples.
// `values` counts samples over all outputs and is not derived from `grid`, so a caller can supply
// too few on purpose. A complete 2x3x2 grid with three outputs needs 2 * 3 * 2 * 3 = 36.
Bytes clut_elem(const std::vector<std::uint8_t>& grid, std::uint8_t precision, std::size_t values) {
  Bytes b(16, 0);
  for (std::size_t i = 0; i < grid.size(); ++i) b[i] = grid[i];
  b.push_back(precision);
  b.insert(b.end(), 3, 0);
  for (std::size_t i = 0; i < values; ++i) {
    if (precision == 1) {
      // The product wraps at 256, so sample 1 is 37 and sample 7 is 259 - 256 = 3. Neighbouring
      // samples differ, which lets a test notice a shifted read.
      b.push_back(std::uint8_t(i * 37));
    } else {
      // Any precision other than 1 ends up here. The case with precision 3 asks for zero samples,
      // so it writes only the header.
      be16(b, std::uint16_t(i * 4099));
    }
  }
  pad(b);
  return b;
}

Bytes matrix_elem() {
  Bytes b;
  for (double v : {1.0, 0.0, 0.0, 0.0, 0.5, 0.0, 0.0, 0.0, 1.0, 0.0, 0.25, 0.0}) s15(b, v);
  return b;
}

// Parts for `lut_ab`. An empty optional writes no bytes and leaves its header offset at zero,
// which is how a part is marked absent.
struct AbParts {
  std::optional<Bytes> b{}, matrix{}, m{}, clut{}, a{};
  // Leaves the M curves out and their offset at zero even when `m` is set. With a matrix present,
  // the parser then reads curves at offset 0 and meets the tag's own type signature.
  bool m_offset_zero = false;
  bool clut_last = false;  // place the CLUT after the A curves, at the end of the tag
};

// An "mAB " or "mBA " element with its parts placed after the 32-byte header.
Bytes lut_ab(const std::string& type, int in, int out, const AbParts& p) {
  // The header is 8 bytes from `elem`, two channel counts, two zero bytes and five 4-byte offsets:
  // 8 + 4 + 20 = 32.
  Bytes e = elem(type);
  e.push_back(std::uint8_t(in));
  e.push_back(std::uint8_t(out));
  be16(e, 0);
  const std::size_t offsets = e.size();
  e.resize(e.size() + 20, 0);
  // Stores the current end of the element as a big-endian offset in `slot`, then appends the part
  // there. Offsets count from the start of the tag. With a 36-byte B set at 32, the next part
  // lands at 68, stored as 0, 0, 0, 68.
  const auto place = [&](int slot, const std::optional<Bytes>& part) {
    if (!part) return;
    const auto at = static_cast<std::uint32_t>(e.size());
    for (int i = 0; i < 4; ++i) e[offsets + 4 * slot + i] = std::uint8_t(at >> (24 - 8 * i));
    e.insert(e.end(), part->begin(), part->end());
    pad(e);
  };
  // Slot numbers follow the header's order: B, matrix, M, CLUT, A. The slot is independent of
  // where the bytes land, so the calls may be reordered without changing what a slot means.
  place(0, p.b);
  place(1, p.matrix);
  if (!p.m_offset_zero) place(2, p.m);
  // A CLUT that is short of samples must come last. Otherwise the A curves behind it would supply
  // the bytes it lacks and the read would not run past the end of the tag.
  if (p.clut_last) {
    place(4, p.a);
    place(3, p.clut);
  } else {
    place(3, p.clut);
    place(4, p.a);
  }
  return e;
}

// `b` without its last `drop` bytes.
Bytes cut(Bytes b, std::size_t drop) {
  // `drop` must not exceed the size, because the unsigned subtraction would wrap to a huge length.
  b.resize(b.size() - drop);
  return b;
}

// The default header describes a version 4 RGB display profile, so a LUT placed in it needs three
// device channels unless the caller passes another header.
Bytes profile_with(const std::vector<Tag>& tags, Header h = {}) { return build(h, tags); }

corvanthel_base::Expected<Profile, CmsError> parse(const Bytes& b) { return Profile::parse(b); }

// The failure table below compares errors by their text, so the wording of each kind is pinned
// here first.
TEST(CmsError, Texts) {
  EXPECT_EQ(to_string(CmsError::truncated()), "ICC profile is truncated");
  EXPECT_EQ(to_string(CmsError::not_icc()), "not an ICC profile (missing 'acsp' signature)");
  EXPECT_EQ(to_string(CmsError::invalid("x y")), "invalid ICC profile: x y");
  EXPECT_EQ(to_string(CmsError::unsupported("gray profile without kTRC")),
            "unsupported ICC feature: gray profile without kTRC");
  EXPECT_EQ(fmt::format("{}", CmsError::truncated()), "ICC profile is truncated");
}

// Each case expects one exact error, so the table also fixes the order of the parser's checks.
// Where input breaks two rules, the expected text shows which check comes first.
TEST(Profile, ParseFailures) {
  const auto rgb_a2b = [](Bytes lut) { return profile_with({{"A2B0", std::move(lut)}}); };
  const auto cmyk = Header{"prtr", "CMYK", "Lab "};
  // Supplies both B and A curves, so that the parser gets past the missing-curve checks and the
  // CLUT itself decides the result. Cases with zero samples show that grid, precision and size are
  // checked before the sample data.
  const auto mab_clut = [](std::vector<std::uint8_t> grid, std::uint8_t precision,
                           std::size_t values) {
    return lut_ab(
        "mAB ", 3, 3,
        {.b = identities(3), .clut = clut_elem(grid, precision, values), .a = identities(3)});
  };
  // The tag count is the big-endian number in bytes 128 to 131, here 4 * 256 + 1 = 1025. No table
  // entries follow, yet the expected error is the count limit and not truncation, so the limit
  // must be tested first.
  Bytes big_tag_count = profile_with({});
  big_tag_count[131] = 1;  // 1025 tags
  big_tag_count[130] = 4;
  // Five 12-byte entries would need 60 bytes after the count, and the data ends at byte 132.
  Bytes long_table = profile_with({});
  long_table[131] = 5;  // five entries, no room for them
  Bytes bad_magic = profile_with({}, Header{.magic = "ascp"});
  // The tag covers bytes 580 to 599, which exist in the 2000-byte buffer but lie past the declared
  // 500. The declared size, not the buffer length, must bound the tag.
  Bytes declared = profile_with({{"wtpt", xyz(0.9, 1, 0.8), 580, 20}});
  declared.resize(2000, 0);
  declared[0] = 0, declared[1] = 0, declared[2] = 0x01, declared[3] = 0xF4;  // 500 bytes declared
  // Bytes 8 to 11 of a `curv` hold its entry count. This count is one above the limit and is
  // rejected as too long.
  Bytes long_curv = curv({1, 2});
  long_curv[8] = 0, long_curv[9] = 0x10, long_curv[10] = 0, long_curv[11] = 1;  // 1,048,577 entries
  // Exactly at the limit the count is accepted, and the parse then fails as truncated because only
  // two entries are present. Together with `long_curv` this pins the limit from both sides.
  Bytes limit_curv = curv({1, 2});
  limit_curv[8] = 0, limit_curv[9] = 0x10, limit_curv[10] = 0,
  limit_curv[11] = 0;  // 1,048,576 entries
  // Three entries need 12 + 6 = 18 bytes, and this leaves 17.
  Bytes short_curv = curv({1, 2, 3});
  short_curv.pop_back();
  // An `mft2` with 15 inputs, 3 outputs and 3 grid points needs 3^15 * 3 = 43,046,721 samples. The
  // header and the 60 bytes of input tables are complete, so the CLUT size check is reached. It
  // has to fire before the missing samples are noticed.
  const auto mft2_15 = [] {
    Bytes b = elem("mft2");
    b.push_back(15), b.push_back(3), b.push_back(3), b.push_back(0);
    for (double m : kIdentity3) s15(b, m);
    be16(b, 2), be16(b, 2);
    b.resize(b.size() + 15 * 2 * 2, 0);
    return b;
  }();

  struct Case {
    const char* name;
    Bytes bytes;
    CmsError expected;
  };
  const Case cases[] = {
      {"131 bytes", Bytes(131, 0), CmsError::truncated()},
      {"no acsp", bad_magic, CmsError::not_icc()},
      {"1025 tags", big_tag_count, CmsError::invalid("1025 tags")},
      {"tag table beyond data", long_table, CmsError::truncated()},
      {"tag beyond declared size", declared, CmsError::truncated()},
      {"wtpt not XYZ", profile_with({{"wtpt", xyz(1, 1, 1, "sf32")}}), CmsError::invalid("tag wtpt is not XYZType")},
      {"wtpt short", profile_with({{"wtpt", cut(xyz(1, 1, 1), 1)}}),
       CmsError::invalid("tag wtpt is not XYZType")},
      {"rXYZ not XYZ", profile_with({{"rXYZ", xyz(1, 1, 1, "sf32")}}), CmsError::invalid("tag rXYZ is not XYZType")},
      {"wtpt out of range", profile_with({{"wtpt", xyz(1, 1, 1), 132, 4000}}), CmsError::truncated()},
      {"chad out of range", profile_with({{"chad", Bytes(44, 0), 4000, 44}}), CmsError::truncated()},
      {"para type 5", profile_with({{"rTRC", para(5, {1})}}), CmsError::unsupported("parametric curve type 5")},
      {"para missing parameter", profile_with({{"kTRC", para(3, {2.4, 1, 0, 1})}}), CmsError::truncated()},
      {"curv too long", profile_with({{"gTRC", long_curv}}), CmsError::invalid("curve too long")},
      {"curv short", profile_with({{"bTRC", short_curv}}), CmsError::truncated()},
      {"curv at the limit, short", profile_with({{"bTRC", limit_curv}}), CmsError::truncated()},
      {"curve type", profile_with({{"kTRC", xyz(1, 1, 1, "sf32")}}), CmsError::unsupported("curve type \"sf32\"")},
      {"curve type escaped", profile_with({{"kTRC", elem("a\"\n\\")}}),
       CmsError::unsupported("curve type \"a\\\"\\n\\\\\"")},
      {"lut type", rgb_a2b(elem("abcd")), CmsError::unsupported("LUT type \"abcd\"")},
      {"lut short", rgb_a2b(Bytes{'m', 'f'}), CmsError::truncated()},
      {"mft2 table size", rgb_a2b(mft(true, 3, 3, 2, kIdentity3, 1, [](auto, auto) { return 0.0; })),
       CmsError::invalid("bad lut16 table size")},
      {"mft2 too large", rgb_a2b(mft2_15), CmsError::invalid("CLUT too large")},
      {"mft1 zero grid", rgb_a2b(mft(false, 3, 3, 0, kIdentity3, 0, [](auto, auto) { return 0.0; })),
       CmsError::invalid("bad lut dimensions")},
      {"mft1 16 inputs", rgb_a2b(mft(false, 16, 3, 1, kIdentity3, 0, [](auto, auto) { return 0.0; })),
       CmsError::invalid("bad lut dimensions")},
      {"mft1 cut grid", [&] {
         // The input tables stay whole: a 48-byte header plus 3 * 256 table bytes. Of the 9^3 * 3
         // = 2187 grid bytes only 100 remain, so the data runs out inside the grid.
         Bytes b = mft(false, 3, 3, 9, kIdentity3, 0, [](auto, auto) { return 0.5; });
         b.resize(48 + 3 * 256 + 100);
         return rgb_a2b(b);
       }(), CmsError::truncated()},
      {"lutAB dimensions", rgb_a2b(lut_ab("mAB ", 0, 3, {.b = identities(3)})), CmsError::invalid("bad lutAB dimensions")},
      {"lutAB short header", rgb_a2b(cut(lut_ab("mAB ", 3, 3, {}), 1)),
       CmsError::truncated()},
      {"AtoB no CLUT i != o", profile_with({{"A2B0", lut_ab("mAB ", 4, 3, {.b = identities(3)})}}, cmyk),
       CmsError::invalid("lutAtoB without CLUT changes channel count")},
      {"AtoB CLUT no A", rgb_a2b(lut_ab("mAB ", 3, 3, {.b = identities(3), .clut = clut_elem({2, 2, 2}, 2, 24)})),
       CmsError::invalid("lutAtoB with CLUT but no A curves")},
      {"AtoB no B", rgb_a2b(lut_ab("mAB ", 3, 3, {})), CmsError::invalid("lutAtoB without B curves")},
      {"AtoB bad A curve first", rgb_a2b(lut_ab("mAB ", 3, 3, {.clut = clut_elem({2, 2, 2}, 2, 24), .a = curves({para(7, {1})})})),
       CmsError::unsupported("parametric curve type 7")},
      {"AtoB M offset zero", rgb_a2b(lut_ab("mAB ", 3, 3, {.b = identities(3), .matrix = matrix_elem(), .m = identities(3), .m_offset_zero = true})),
       CmsError::unsupported("curve type \"mAB \"")},
      {"AtoB matrix cut", [&] {
         Bytes b = lut_ab("mAB ", 3, 3, {.b = identities(3), .matrix = Bytes(40, 0), .m = identities(3)});
         return rgb_a2b(cut(b, 8));
       }(), CmsError::truncated()},
      {"BtoA no B", profile_with({{"B2A0", lut_ab("mBA ", 3, 3, {})}}), CmsError::invalid("lutBtoA without B curves")},
      {"BtoA no CLUT i != o", profile_with({{"B2A0", lut_ab("mBA ", 3, 4, {.b = identities(3)})}}, cmyk),
       CmsError::invalid("lutBtoA without CLUT changes channel count")},
      {"BtoA CLUT no A", profile_with({{"B2A0", lut_ab("mBA ", 3, 3, {.b = identities(3), .clut = clut_elem({2, 2, 2}, 2, 24)})}}),
       CmsError::invalid("lutBtoA with CLUT but no A curves")},
      {"zero grid points", rgb_a2b(mab_clut({2, 0, 2}, 2, 0)), CmsError::invalid("zero grid points")},
      {"CLUT precision", rgb_a2b(mab_clut({2, 2, 2}, 3, 0)), CmsError::invalid("CLUT precision 3")},
      {"CLUT too large", rgb_a2b(mab_clut({255, 255, 255}, 2, 0)), CmsError::invalid("CLUT too large")},
      {"CLUT values cut", rgb_a2b(lut_ab("mAB ", 3, 3, {.b = identities(3), .clut = clut_elem({3, 3, 3}, 2, 79), .a = identities(3), .clut_last = true})),
       CmsError::truncated()},
      {"AToB channels", rgb_a2b(mft(true, 4, 3, 2, kIdentity3, 2, [](auto, auto) { return 0.0; })),
       CmsError::invalid("AToB tag has 4\u21923 channels for a Rgb profile")},
      {"BToA channels", profile_with({{"B2A1", lut_ab("mBA ", 3, 3, {.b = identities(3)})}}, cmyk),
       CmsError::invalid("BToA tag has 3\u21923 channels for a Cmyk profile")},
      {"desc out of range", profile_with({{"desc", desc("x"), 132, 100000}}), CmsError::truncated()},
      {"cprt out of range", profile_with({{"cprt", desc("x"), 0xFFFFFFF0, 0x20}}), CmsError::truncated()},
  };
  for (const auto& c : cases) {
    // The assertion must come before `error()` is read, since a successful result holds no error.
    // It also ends the test at the first case that parses.
    const auto r = parse(c.bytes);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(to_string(r.error()), to_string(c.expected)) << c.name;
  }
}

// The smallest input that parses is a 128-byte header plus a zero tag count. It shows what the
// fields hold when no tag sets them.
TEST(Profile, MinimalProfile) {
  const Bytes b = profile_with({});
  ASSERT_EQ(b.size(), 132u);
  const auto p = parse(b);
  ASSERT_TRUE(p) << to_string(p.error());
  EXPECT_EQ(p->description, "");
  EXPECT_EQ(p->copyright, "");
  // Without a `wtpt` tag the white point falls back to D50.
  EXPECT_EQ(p->white_point, (Xyz{0.9642, 1.0, 0.8249}));
  // The condition is true as soon as one optional is set, so the check passes only if all five are
  // empty.
  EXPECT_FALSE(p->black_point || p->chromatic_adaptation || p->colorant_matrix || p->rgb_trc ||
               p->gray_trc);
  EXPECT_TRUE(p->class_.is<ProfileClass::Display>());
  EXPECT_TRUE(p->color_space.is<ColorSpace::Rgb>());
  EXPECT_EQ(p->version_major, 4);
  EXPECT_EQ(*p->bytes, b);
  // Parsing leaves the hash cell empty.
  EXPECT_FALSE(p->hash_cell.get());
}

TEST(Profile, DeclaredSize) {
  // Below 132 the declared size is ignored.
  Bytes small = profile_with({{"desc", desc("far tag")}}, Header{.declared_size = 100});
  // The tag lies past the declared 100 bytes, so it would be rejected as truncated if that size
  // were honoured.
  small.resize(2000, 0);
  const auto p = parse(small);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->description, "far tag");
  // A tag within the declared size parses and `bytes` keeps the whole input.
  Bytes within = profile_with({{"desc", desc("near")}}, Header{.declared_size = 500});
  // The 1500 bytes after the declared end do not affect parsing, but they must still be in the
  // stored copy.
  within.resize(2000, 0);
  const auto q = parse(within);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->bytes->size(), 2000u);
}

TEST(Profile, HeaderFields) {
  struct Case {
    std::uint32_t intent;
    Intent expected;
  };
  // The intent comes from the low 16 bits: 0x00010002 gives 2 and 0xFFFF0001 gives 1. Values above
  // 3, such as 4 and 0x100, fall back to perceptual.
  const Case intents[] = {{0x00010002, Intent::Saturation},
                          {4, Intent::Perceptual},
                          {0x100, Intent::Perceptual},
                          {3, Intent::AbsoluteColorimetric},
                          {0xFFFF0001, Intent::RelativeColorimetric}};
  for (const auto& c : intents) {
    EXPECT_EQ(parse(profile_with({}, Header{.intent = c.intent}))->intent, c.expected) << c.intent;
  }
  struct PcsCase {
    std::string field;
    Pcs expected;
  };
  // Only the exact signature "Lab " selects Lab. Zero bytes and the lower-case "lab " give XYZ
  // without an error.
  for (const auto& c : {PcsCase{"XYZ ", Pcs::Xyz}, PcsCase{std::string(4, '\0'), Pcs::Xyz},
                        PcsCase{"Lab ", Pcs::Lab}, PcsCase{"lab ", Pcs::Xyz}}) {
    EXPECT_EQ(parse(profile_with({}, Header{.pcs = c.field}))->pcs, c.expected) << c.field;
  }
  // For the "nCLR" signatures the first character is a hexadecimal channel count, so "FCLR" has
  // 15; "1CLR" is not among them. An unknown space reports zero channels and prints its signature
  // as a decimal number: "abcd" is 0x61626364, or 1633837924.
  struct SpaceCase {
    std::string sig;
    std::string text;
    std::size_t channels;
  };
  // Every data colour space signature of the ICC header, and some that are none.
  const SpaceCase spaces[] = {{"XYZ ", "Xyz", 3},
                              {"Lab ", "Lab", 3},
                              {"Luv ", "Luv", 3},
                              {"YCbr", "YCbCr", 3},
                              {"Yxy ", "Yxy", 3},
                              {"RGB ", "Rgb", 3},
                              {"GRAY", "Gray", 1},
                              {"HSV ", "Hsv", 3},
                              {"HLS ", "Hls", 3},
                              {"CMYK", "Cmyk", 4},
                              {"CMY ", "Cmy", 3},
                              {"2CLR", "Color(2)", 2},
                              {"FCLR", "Color(15)", 15},
                              {"ACLR", "Color(10)", 10},
                              {"1CLR", "Unknown(826494034)", 0},
                              {"abcd", "Unknown(1633837924)", 0}};
  for (const auto& c : spaces) {
    const auto p = parse(profile_with({}, Header{.color_space = c.sig}));
    EXPECT_EQ(to_string(p->color_space), c.text);
    EXPECT_EQ(p->color_space.channels(), c.channels) << c.sig;
    // The signature must survive the round trip for unknown spaces too, so that no information is
    // lost in parsing.
    EXPECT_EQ(p->color_space.signature(), sig(c.sig));
  }
  // Every device class signature.
  const std::pair<std::string, std::string> classes[] = {
      {"scnr", "Input"},      {"mntr", "Display"},
      {"prtr", "Output"},     {"link", "DeviceLink"},
      {"spac", "ColorSpace"}, {"abst", "Abstract"},
      {"nmcl", "NamedColor"}, {"abcd", "Unknown(1633837924)"}};
  for (const auto& [signature, text] : classes) {
    const auto p = parse(profile_with({}, Header{.device_class = signature}));
    EXPECT_EQ(to_string(p->class_), text);
    EXPECT_EQ(p->class_.signature(), sig(signature));
  }
}

// These oddities leave a field empty instead of failing the parse. The first of two `desc` tags
// wins, and a `bkpt` of the wrong type is dropped although the same fault in `wtpt` is an error.
// The `chad` has 40 bytes where nine numbers after an 8-byte start need 44. With blue missing,
// neither the colorant matrix nor the RGB curves are set.
TEST(Profile, TagsThatAreNotFailures) {
  const auto p = parse(profile_with({
      {"desc", desc("first")},
      {"desc", desc("second")},
      {"bkpt", xyz(0, 0, 0, "sf32")},
      {"chad", Bytes(40, 0)},
      {"rXYZ", xyz(0.4, 0.2, 0.0)},
      {"gXYZ", xyz(0.3, 0.7, 0.1)},
      {"rTRC", curv({0x0233})},
      {"gTRC", curv({})},
      {"cprt", elem("sf32")},
      {"zzzz", Bytes{1, 2, 3}},
  }));
  ASSERT_TRUE(p) << to_string(p.error());
  EXPECT_EQ(p->description, "first");
  EXPECT_EQ(p->copyright, "");
  EXPECT_FALSE(p->black_point);
  EXPECT_FALSE(p->chromatic_adaptation);
  EXPECT_FALSE(p->colorant_matrix);
  EXPECT_FALSE(p->rgb_trc);
  // A black point out of range is ignored too.
  const auto q = parse(profile_with({{"bkpt", xyz(0, 0, 0), 4000, 20}}));
  ASSERT_TRUE(q);
  EXPECT_FALSE(q->black_point);
}

TEST(Profile, MatrixTrcTags) {
  const auto p = parse(profile_with({
      {"wtpt", xyz(0.9375, 1.0, 1.0625)},
      {"bkpt", xyz(0.01, 0.01, 0.01)},
      {"chad",
       [] {
         Bytes b = elem("sf32");
         for (double v : {1.0, 0.5, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0}) s15(b, v);
         return b;
       }()},
      {"rXYZ", xyz(0.5, 0.25, 0.0)},
      {"gXYZ", xyz(0.25, 0.5, 0.125)},
      {"bXYZ", xyz(0.125, 0.25, 0.75)},
      {"rTRC", curv({0x0233})},
      {"gTRC", para(3, {2.5, 0.5, 0.25, 0.125, 0.0625})},
      {"bTRC", curv({0, 0x8000, 0xFFFF})},
  }));
  ASSERT_TRUE(p) << to_string(p.error());
  // Multiples of 1/16 are exact in 16.16 fixed point, so equality holds. The black point's 0.01 is
  // not, hence the tolerance on the next check.
  EXPECT_EQ(p->white_point, (Xyz{0.9375, 1.0, 1.0625}));
  EXPECT_NEAR((*p->black_point)[0], 0.01, 1e-4);
  EXPECT_EQ(*p->chromatic_adaptation, (Matrix3{1.0, 0.5, 0, 0, 1, 0, 0, 0, 1}));
  // The three colorant tags become the columns of a row-major matrix: red (0.5, 0.25, 0.0) fills
  // elements 0, 3 and 6.
  EXPECT_EQ(*p->colorant_matrix, (Matrix3{0.5, 0.25, 0.125, 0.25, 0.5, 0.25, 0.0, 0.125, 0.75}));
  // A single `curv` entry is a gamma in 8.8 fixed point: 0x0233 is 563, and 563 / 256 =
  // 2.19921875.
  EXPECT_EQ((*p->rgb_trc)[0], Curve::gamma(2.19921875));
  // Type 3 stores five parameters, and the other two of the seven are filled with zero.
  EXPECT_EQ((*p->rgb_trc)[1], Curve::parametric(3, {2.5, 0.5, 0.25, 0.125, 0.0625, 0, 0}));
  EXPECT_EQ((*p->rgb_trc)[2], Curve::table({0.0f, 32768.0f / 65535.0f, 1.0f}));
}

// `size` is the element's length before padding: 12 + 2n bytes for a `curv` with n entries and 12
// + 4n for a `para` with n parameters.
TEST(Profile, CurveElements) {
  struct Case {
    const char* name;
    Bytes bytes;
    Curve curve;
    std::size_t size;
  };
  const Case cases[] = {
      {"curv 0", curv({}), Curve::identity(), 12},
      {"curv 1", curv({0x0100}), Curve::gamma(1.0), 14},
      {"curv 3", curv({0, 1, 2}), Curve::table({0.0f, 1.0f / 65535, 2.0f / 65535}), 18},
      {"para 0", para(0, {2.2}), Curve::gamma(2.19999694824), 16},
      {"para 1", para(1, {2, 1, 0.5}), Curve::parametric(1, {2, 1, 0.5, 0, 0, 0, 0}), 24},
      {"para 4", para(4, {1, 2, 3, 4, 5, 6, 7}), Curve::parametric(4, {1, 2, 3, 4, 5, 6, 7}), 40},
  };
  for (const auto& c : cases) {
    const auto r = parse_curve(c.bytes);
    ASSERT_TRUE(r) << c.name;
    // Size 16 picks out the `para` type 0 case, because the one-entry `curv` is 14 bytes. The
    // stored gamma is 144179 / 65536, which the decimal literal only approximates, so it needs a
    // tolerance.
    if (const auto* g = std::get_if<Curve::Gamma>(&c.curve.value); g && c.size == 16) {
      EXPECT_NEAR(std::get<Curve::Gamma>(r->first.value).exponent, g->exponent, 1e-5) << c.name;
    } else {
      EXPECT_EQ(r->first, c.curve) << c.name;
    }
    EXPECT_EQ(r->second, c.size) << c.name;
  }
  // Curves in a set start at four-byte boundaries: an 18-byte table is followed by 2 padding bytes.
  Bytes set = curves({curv({1, 2, 3}), para(0, {1.0})});
  // The second curve starts at byte 20. Continuing from 18, where the first one ends, would read
  // padding as a curve type.
  const auto two = parse_curves_at(set, 0, 2);
  ASSERT_TRUE(two);
  EXPECT_EQ((*two)[1], Curve::gamma(1.0));
  // An offset past the end reports truncation.
  EXPECT_EQ(parse_curves_at(set, set.size() + 1, 1).error(), CmsError::truncated());
}

// `parse_text` reports no errors: a short tag, a wrong type or a bad count gives an empty string.
TEST(Profile, Texts) {
  struct Case {
    const char* name;
    Bytes tag;
    std::string expected;
  };
  // The text ends at the first zero byte, and the blanks and the tab around it are trimmed.
  Bytes text = elem("text");
  put(text, "  Copyright X \t");
  text.push_back(0);
  put(text, "ignored");
  // E2 82 starts a sequence that 0x62 breaks off, so the pair becomes one replacement character,
  // and the lone FF becomes another. The last four bytes are a valid U+1F600.
  Bytes bad_utf8 = elem("text");
  for (int c : {0x61, 0xE2, 0x82, 0x62, 0xFF, 0x63, 0xF0, 0x9F, 0x98, 0x80})
    bad_utf8.push_back(std::uint8_t(c));
  Bytes desc_long = desc("abc");
  // Byte 11 is the low byte of the count. The result is empty, not the part of the text that is
  // present.
  desc_long[11] = 40;  // the count runs past the tag
  // Built by hand to place raw UTF-16 units. The single record gives 10 bytes at offset 28, which
  // is 8 + 4 + 4 for the start plus 12 for the record.
  Bytes surrogates = elem("mluc");
  be32(surrogates, 1), be32(surrogates, 12), put(surrogates, "enUS"), be32(surrogates, 10),
      be32(surrogates, 28);
  // D83D DE00 is a surrogate pair for U+1F600, the DC00 after it has no partner and becomes
  // U+FFFD, and the final zero is stripped.
  for (std::uint16_t u : {0x0041, 0xD83D, 0xDE00, 0xDC00, 0x0000}) be16(surrogates, u);
  // The English record has index 280, beyond the 256 records searched, so the first record is used
  // instead.
  std::vector<std::pair<std::string, std::string>> many;
  for (int i = 0; i < 300; ++i)
    many.push_back({i == 280 ? "en" : "xx", i == 0 ? "first" : "other"});
  Bytes odd = mluc({{"de", "abc"}});
  // Byte 23 is the low byte of the first record's length. Five bytes hold two whole UTF-16 units,
  // which leaves "ab".
  odd[23] = 5;  // 5 bytes: the last one is dropped
  const Case cases[] = {
      {"text", text, "Copyright X"},
      {"lossy utf-8", bad_utf8, "a\uFFFDb\uFFFDc\U0001F600"},
      {"desc", desc(" Display "), "Display"},
      {"desc count past end", desc_long, ""},
      {"short", Bytes{'t', 'e'}, ""},
      {"other type", xyz(1, 1, 1), ""},
      {"mluc en first", mluc({{"en", "English"}, {"de", "Deutsch"}}), "English"},
      {"mluc en later", mluc({{"de", "Deutsch"}, {"en", "English"}}), "English"},
      {"mluc no en", mluc({{"de", "Deutsch"}, {"fr", "Francais"}}), "Deutsch"},
      {"mluc en past 256", mluc(many), "first"},
      {"mluc empty", mluc({}), ""},
      {"mluc surrogates", surrogates, "A\U0001F600\uFFFD"},
      {"mluc odd length", odd, "ab"},
      // Zeros before trailing blanks go with them: written and read again, the text stays.
      {"mluc zeros before blanks", mluc({{"en", std::string("Copyright\0\0 \0", 13)}}),
       "Copyright"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_text(c.tag), c.expected) << c.name;
}

TEST(Profile, LookupTags) {
  const std::vector<double> m{1, 0.125, 0, 0, 1, 0, 0, 0, 1};
  // Gives sample k of a node a value that depends on both, so reading the wrong node or output
  // tends to show up as a different number.
  const auto value = [](std::size_t node, int k) { return double((node * 3 + k) % 7) / 7.0; };
  // An mft2 in B2A0 with 3 inputs and a non-identity matrix gets a leading Matrix; in A2B0 not.
  const auto p = parse(profile_with(
      {{"A2B0", mft(true, 3, 3, 2, m, 4, value)}, {"B2A0", mft(true, 3, 3, 2, m, 4, value)}}));
  ASSERT_TRUE(p) << to_string(p.error());
  const Lut& a = *p->a2b[0];
  const Lut& b = *p->b2a[0];
  EXPECT_EQ(a.kind, LutKind::Lut16);
  ASSERT_EQ(a.stages.size(), 3u);
  ASSERT_EQ(b.stages.size(), 4u);
  EXPECT_EQ(b.stages[0], Stage::matrix3({1, 0.125, 0, 0, 1, 0, 0, 0, 1}));
  EXPECT_TRUE(a.stages[0].is<Stage::Curves>());
  const auto& grid = a.stages[1].get_if<Stage::Clut>()->clut;
  EXPECT_EQ(grid.grid(), (std::vector<std::size_t>{2, 2, 2}));
  // Outputs vary fastest in the grid data, so index 5 is node 1, output 2: 1 * 3 + 2. The expected
  // value repeats the rounding to 16 bits, 5/7 becoming 46811 / 65535.
  EXPECT_FLOAT_EQ(grid.data()[5], float(std::uint16_t(value(1, 2) * 65535 + 0.5)) / 65535.0f);
  // lut8 tables hold 256 samples of value / 255.
  const auto q = parse(profile_with({{"A2B1", mft(false, 3, 3, 2, kIdentity3, 0, value)}}));
  ASSERT_TRUE(q);
  EXPECT_EQ(q->a2b[1]->kind, LutKind::Lut8);
  // The builder's input table is a straight ramp, so sample 51 is 51 / 255 = 0.2.
  EXPECT_EQ(std::get<Curve::Table>(q->a2b[1]->stages[0].get_if<Stage::Curves>()->curves[0].value)
                .samples[51],
            0.2f);

  // mAB with A and B curves but no CLUT and i = o: only the B curves.
  const auto r = parse(profile_with(
      {{"A2B0", lut_ab("mAB ", 3, 3, {.b = identities(3), .a = curves({para(7, {1})})})}}));
  ASSERT_TRUE(r) << to_string(r.error());
  ASSERT_EQ(r->a2b[0]->stages.size(), 1u);
  // Full mAB: A, CLUT, M, matrix, B; full mBA: B, matrix, M, CLUT, A.
  const AbParts full{.b = identities(3),
                     .matrix = matrix_elem(),
                     .m = identities(3),
                     .clut = clut_elem({2, 3, 2}, 1, 36),
                     .a = identities(3)};
  const auto s = parse(profile_with({{"A2B0", lut_ab("mAB ", 3, 3, full)},
                                     {"B2A0", lut_ab("mBA ", 3, 3, full)},
                                     {"A2B2", lut_ab("mBA ", 3, 3, full)}}));
  ASSERT_TRUE(s) << to_string(s.error());
  // Reduces a pipeline to the variant index of each stage: 0 is curves, 2 a matrix and 3 a CLUT.
  // Reordering the variant's alternatives would change these numbers.
  const auto kinds = [](const Lut& l) {
    std::vector<std::size_t> k;
    for (const auto& st : l.stages) k.push_back(st.value.index());
    return k;
  };
  EXPECT_EQ(kinds(*s->a2b[0]), (std::vector<std::size_t>{0, 3, 0, 2, 0}));
  EXPECT_EQ(kinds(*s->b2a[0]), (std::vector<std::size_t>{0, 2, 0, 3, 0}));
  // The tag type decides the order, not the slot.
  EXPECT_EQ(kinds(*s->a2b[2]), (std::vector<std::size_t>{0, 2, 0, 3, 0}));
  const auto& mat = *s->a2b[0]->stages[3].get_if<Stage::Matrix>();
  EXPECT_EQ(mat.coefficients[4], 0.5);
  EXPECT_EQ(mat.offsets[1], 0.25);
  const auto& c8 = s->a2b[0]->stages[1].get_if<Stage::Clut>()->clut;
  EXPECT_EQ(c8.grid(), (std::vector<std::size_t>{2, 3, 2}));
  // Sample 1 was written as 37, and 8-bit samples are scaled by 255.
  EXPECT_EQ(c8.data()[1], 37.0f / 255.0f);
}

TEST(Profile, ChannelValidation) {
  const auto zero = [](auto, auto) { return 0.0; };
  // "FCLR" has 15 channels: an A2B with 15 inputs is accepted (one grid point per input).
  const auto f = parse(profile_with({{"A2B0", mft(true, 15, 3, 1, kIdentity3, 2, zero)}},
                                    Header{.color_space = "FCLR"}));
  EXPECT_TRUE(f) << to_string(f.error());
  // An unknown colour space accepts any input count with 3 outputs.
  const auto u = parse(profile_with({{"A2B0", mft(true, 5, 3, 2, kIdentity3, 2, zero)}},
                                    Header{.color_space = "abcd"}));
  EXPECT_TRUE(u) << to_string(u.error());
  // With an unknown space the input count is free but the output count is still checked, so four
  // outputs fail where three pass above.
  const auto bad = parse(profile_with({{"A2B0", mft(true, 5, 4, 2, kIdentity3, 2, zero)}},
                                      Header{.color_space = "abcd"}));
  ASSERT_FALSE(bad);
  EXPECT_EQ(
      to_string(bad.error()),
      "invalid ICC profile: AToB tag has 5\u21924 channels for a Unknown(1633837924) profile");
}

}  // namespace
}  // namespace corvanthel_cms::profile
