// Colour lookup files: each reader on small fixtures, their messages, the writer and the built-ins.
#include "corvanthel_cms/lutfile.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "corvanthel_cms/builtin.hpp"
#include "icc_builder.hpp"

namespace corvanthel_cms::lutfile {
namespace {

// Returns a view into the caller's text, so the text has to outlive the parse call that receives
// the view.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Success gives an empty string, so comparing with an expected message also fails when a reader
// accepts input it should refuse.
std::string error_of(const corvanthel_base::Expected<LutFile, LutError>& r) {
  return r ? "" : r.error().message;
}

// The eight corners of the size-2 identity as .cube data lines.
const std::string kCorners = "0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";

TEST(LutFile, CubeReads) {
  auto lut = parse_cube(
      "TITLE \"My Look\"\n# comment\r\nLUT_3D_SIZE 2\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 2 2 2\n" +
      kCorners);
  ASSERT_TRUE(lut) << error_of(lut);
  EXPECT_EQ(lut->title, "My Look");
  EXPECT_EQ(lut->size, 2u);
  // The values equal the plain identity although DOMAIN_MAX is 2: the domain lines are accepted
  // but do not rescale the data.
  EXPECT_EQ(lut->data, LutFile::identity(2).data);
  // Bare titles, a "#" ending the title, values outside 0..1 kept, non-numbers skipped.
  auto bare = parse_cube("TITLE  Bare name  \nLUT_3D_SIZE +2\n1.5 x -0.25 3e-1 # note\n" +
                         kCorners.substr(6));
  ASSERT_TRUE(bare) << error_of(bare);
  EXPECT_EQ(bare->title, "Bare name");
  // The odd row takes the place of the black corner: substr(6) cuts "0 0 0\n", six characters, so
  // the file still holds eight rows. With the "x" skipped, three numbers remain, as a row needs.
  EXPECT_EQ(bare->data[0], 1.5f);
  EXPECT_EQ(bare->data[1], -0.25f);
  EXPECT_EQ(bare->data[2], 0.3f);
  auto hashed = parse_cube("TITLE \"A #1\"\nLUT_3D_SIZE 2\n" + kCorners);
  // The "#" cuts the line before the quotes are handled. What is left is an unclosed quote and "A
  // ", which is then trimmed to "A".
  EXPECT_EQ(hashed->title, "A");
  // Unknown keywords and lower-case keywords are ignored; the 3-D size wins over the 1-D size.
  auto both =
      parse_cube("LUT_1D_SIZE 2\nLUT_3D_INPUT_RANGE 0 1\nFOO bar\nLUT_3D_SIZE 2\n" + kCorners);
  EXPECT_TRUE(both) << error_of(both);
}

// Messages are compared in full, so the table also fixes which check comes first. Size 130 without
// any rows, for example, reports the size and not the missing entries.
TEST(LutFile, CubeErrors) {
  // 18446744073709551616 is 2^64 and does not fit 64 bits, so it is a bad number, while
  // 99999999999999 fits and is an unsupported size. 6148914691236517206 times 3 is 2^64 + 2, which
  // would wrap to 2 in 64-bit arithmetic, so the size must be refused before it is multiplied.
  // `nan 0 0` is not counted as a row, hence 7 found, but `0 nan 0` is read as data and fails as
  // non-finite. A 1-D size of 2 with three rows falls through to the 3-D message.
  const std::pair<std::string, std::string> cases[] = {
      {"LUT_3D_SIZE 2\n" + kCorners.substr(0, kCorners.size() - 6), "expected 8 entries, found 7"},
      {"LUT_3D_SIZE 33.0\n", "bad LUT_3D_SIZE"},
      {"LUT_3D_SIZE\n", "bad LUT_3D_SIZE"},
      {"LUT_3D_SIZE 18446744073709551616\n", "bad LUT_3D_SIZE"},
      {"LUT_1D_SIZE -1\n", "bad LUT_1D_SIZE"},
      {"lut_3d_size 2\n" + kCorners, "no LUT_3D_SIZE in .cube file"},
      {"LUT_3D_SIZE 0\n", "no LUT_3D_SIZE in .cube file"},
      {"", "no LUT_3D_SIZE in .cube file"},
      {"LUT_3D_SIZE 2\n0.1 0.2\n", "bad data line `0.1 0.2`"},
      {"LUT_3D_SIZE 2\n0.1 0.2 0.3 0.4\n", "bad data line `0.1 0.2 0.3 0.4`"},
      {"LUT_3D_SIZE 2\n-x 0.2 0.3\n", "bad number in `-x 0.2 0.3`"},
      {"DOMAIN_MAX 1 1\n", "bad line `DOMAIN_MAX 1 1`"},
      {"LUT_3D_SIZE 130\n", "unsupported LUT size 130"},
      {"LUT_3D_SIZE 1\n0 0 0\n", "unsupported LUT size 1"},
      {"LUT_3D_SIZE 99999999999999\n", "unsupported LUT size 99999999999999"},
      {"LUT_3D_SIZE 2\n0 nan 0\n" + kCorners.substr(6), "non-finite LUT value"},
      {"LUT_3D_SIZE 2\nnan 0 0\n" + kCorners.substr(6), "expected 8 entries, found 7"},
      {"LUT_3D_SIZE 2\n1e999 0 0\n" + kCorners.substr(6), "non-finite LUT value"},
      {"LUT_1D_SIZE 2\n0 0 0\n1 1 1\n0.5 0.5 0.5\n", "no LUT_3D_SIZE in .cube file"},
      {"LUT_1D_SIZE 6148914691236517206\n", "unsupported 1D LUT size 6148914691236517206"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(error_of(parse_cube(text)), message) << text;
}

TEST(LutFile, CubeOneDimensionalExpands) {
  auto lut = parse_cube("LUT_1D_SIZE 2\n0 0 0\n1 1 1\n");
  ASSERT_TRUE(lut) << error_of(lut);
  // A 1-D table has no grid of its own, so it is resampled to a cube of 33 steps per axis,
  // whatever its length.
  EXPECT_EQ(lut->size, 33u);
  const LutFile id = LutFile::identity(33);
  // ASSERT ends the test at the first mismatch; EXPECT could report up to 33 * 33 * 33 * 3 =
  // 107811 of them.
  for (std::size_t i = 0; i < id.data.size(); ++i)
    ASSERT_NEAR(lut->data[i], id.data[i], 1e-6f) << i;
  // A curve applies per channel and is clamped.
  auto curve = parse_cube("LUT_1D_SIZE 3\n0 0 0\n0.25 1 2\n1 1 2\n");
  ASSERT_TRUE(curve);
  // Entry (r=16, g=0, b=32): red at the middle sample, blue at the end (2 clamped to 1).
  const float* e = &curve->data[3 * ((32 * 33 + 0) * 33 + 16)];
  // Red varies fastest, then green, then blue, so an entry starts at 3 * ((b * 33 + g) * 33 + r).
  // Red 16 of 32 is 0.5, exactly the second of the three samples, so no interpolation enters the
  // result.
  EXPECT_FLOAT_EQ(e[0], 0.25f);
  EXPECT_FLOAT_EQ(e[1], 0.0f);
  EXPECT_FLOAT_EQ(e[2], 1.0f);
}

TEST(LutFile, CubeWriteAndReadBack) {
  const std::string text = write_cube(LutFile::identity(2));
  // The whole text is compared, which fixes six decimals, the red-fastest row order and the
  // newline after the last row.
  EXPECT_EQ(
      text,
      "TITLE \"Identity\"\nLUT_3D_SIZE 2\n0.000000 0.000000 0.000000\n1.000000 0.000000 0.000000\n"
      "0.000000 1.000000 0.000000\n1.000000 1.000000 0.000000\n0.000000 0.000000 1.000000\n"
      "1.000000 0.000000 1.000000\n0.000000 1.000000 1.000000\n1.000000 1.000000 1.000000\n");
  LutFile quoted = *builtin("warm");
  quoted.title = "say \"hi\"";
  const std::string written = write_cube(quoted);
  // The title is written between double quotes, so double quotes inside it become single ones. The
  // reader therefore returns a title that differs from the one stored.
  EXPECT_EQ(written.substr(0, 17), "TITLE \"say 'hi'\"\n");
  auto back = parse_cube(written);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->title, "say 'hi'");
  EXPECT_EQ(back->size, 33u);
  // Six decimals round by at most 5e-7; the limit of 6e-7 adds a little room for the conversion
  // back to float.
  for (std::size_t i = 0; i < back->data.size(); ++i)
    ASSERT_NEAR(back->data[i], quoted.data[i], 6e-7f);
  // A title with line breaks (possible in .look files) stays on the TITLE line.
  LutFile multiline = LutFile::identity(2);
  multiline.title = "two\nlines\r";
  // Each line break becomes one space, so "\r" at the end leaves a trailing space. Without this,
  // "lines" would start a line of its own.
  EXPECT_EQ(write_cube(multiline).substr(0, 25), "TITLE \"two lines \"\nLUT_3D");
  auto reread = parse_cube(write_cube(multiline));
  ASSERT_TRUE(reread) << error_of(reread);
  // Inside closed quotes the trailing space survives, while the bare title in CubeReads lost its
  // spaces.
  EXPECT_EQ(reread->title, "two lines ");
  LutFile untitled = LutFile::identity(2);
  untitled.title.clear();
  // An empty title writes no TITLE line at all, so the size comes first.
  EXPECT_EQ(write_cube(untitled).substr(0, 14), "LUT_3D_SIZE 2\n");
}

// Writes each float as four hex bytes, lowest byte first, with a space after every byte. For
// example 1.0f has the bits 3F800000 and becomes "00 00 80 3F ".
std::string hex_floats(const std::vector<float>& values) {
  std::string out;
  for (float v : values) {
    std::uint32_t u;
    // Copies the bit pattern; a cast would convert the value instead, turning 1.0f into the
    // integer 1.
    std::memcpy(&u, &v, 4);
    for (int i = 0; i < 4; ++i) out += fmt::format("{:02X} ", (u >> (8 * i)) & 0xFF);
  }
  return out;
}

TEST(LutFile, LookReads) {
  // The same eight colours are sent once with a fourth value of 0.5 per entry and once without it.
  // Both must give the same three-channel data, so a fourth value that was kept would show up at
  // once.
  const std::vector<float> rgb = LutFile::identity(2).data;
  std::vector<float> rgba;
  for (std::size_t i = 0; i < rgb.size(); i += 3)
    rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 0.5f});
  // Quotes and spaces around the title and the size have to be stripped, and the lone "F" after
  // the last full byte has to be ignored.
  const std::string doc = "<look><title> \"Neutral\" </title><size>\"2\"</size><data>" +
                          hex_floats(rgba) + "F</data></look>";
  auto a = parse_look(doc);
  ASSERT_TRUE(a) << error_of(a);
  EXPECT_EQ(a->title, "Neutral");
  EXPECT_EQ(a->data, rgb);
  // Neither the <look> element nor a title is required. With size 2 the reader gets 24 floats here
  // and 32 above, and accepts both.
  auto b = parse_look("<size>2</size><data>" + hex_floats(rgb) + "</data>");
  ASSERT_TRUE(b) << error_of(b);
  EXPECT_EQ(b->data, rgb);
  EXPECT_EQ(b->title, "");
  // A <size> that is never closed counts as missing, like one that is not a number. A single byte
  // "00" is less than one float, so it yields 0 entries.
  const std::pair<std::string, std::string> errors[] = {
      {"<size>2</size>", "no <data> in .look"},
      {"<data></data>", "no <size> in .look"},
      {"<size>two</size><data></data>", "no <size> in .look"},
      {"<size>2<data></data>", "no <size> in .look"},
      {"<size>130</size><data></data>", "unsupported LUT size 130"},
      {"<size>1</size><data></data>", "unsupported LUT size 1"},
      {"<size>2</size><data>00</data>", "expected 8 entries, found 0"},
  };
  for (const auto& [text, message] : errors) EXPECT_EQ(error_of(parse_look(text)), message) << text;
}

TEST(LutFile, ThreeDlReads) {
  // Size 2 with a shaper line and 10-bit values; blue varies fastest in the file.
  std::string text = "3DMESH\nMesh 4 10\n0 1023\n";
  // Blue is the innermost loop, so the reader has to reorder the rows into the red-fastest layout
  // that identity(2) uses.
  for (int r = 0; r < 2; ++r)
    for (int g = 0; g < 2; ++g)
      for (int b = 0; b < 2; ++b) text += fmt::format("{} {} {}\n", r * 1023, g * 1023, b * 1023);
  auto lut = parse_3dl(text);
  ASSERT_TRUE(lut) << error_of(lut);
  EXPECT_EQ(lut->size, 2u);
  EXPECT_EQ(lut->title, "");
  // Exact equality holds because the largest value, 1023, is divided by 1023 and gives exactly 1.
  // The mesh and shaper lines must not count as rows, or there would be more than eight.
  EXPECT_EQ(lut->data, LutFile::identity(2).data);
  // Divisors: 4095 for 12-bit values, the largest value itself above 65535.
  const std::pair<int, float> divisors[] = {{4095, 4095.0f}, {70000, 70000.0f}, {1, 1.0f}};
  for (const auto& [top, divisor] : divisors) {
    std::string t;
    // The top value sits in row 7, the corner where all three indices are 1. It keeps its place
    // when the axes are reordered, so data[3 * 7] is its red value in either order.
    for (int i = 0; i < 8; ++i) t += fmt::format("{} 0 0\n", i == 7 ? top : 1);
    auto l = parse_3dl(t);
    ASSERT_TRUE(l) << error_of(l);
    EXPECT_FLOAT_EQ(l->data[3 * 7], static_cast<float>(top) / divisor);
  }
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += "1 2 3\n";
  EXPECT_EQ(error_of(parse_3dl(hundred)), "100 rows is not a cube");
  EXPECT_EQ(error_of(parse_3dl("")), "0 rows is not a cube");
  // One row is 1 cubed, yet it is refused as well: a cube needs at least two steps per axis.
  EXPECT_EQ(error_of(parse_3dl("1 1 1\n")), "1 rows is not a cube");
}

// Profiles sampled as looks: a device link that inverts RGB, an abstract Lab identity.
test::Bytes device_link(bool cmyk = false) {
  test::Header h;
  h.device_class = "link";
  h.color_space = cmyk ? "CMYK" : "RGB ";
  h.pcs = "RGB ";
  const int inputs = cmyk ? 4 : 3;
  // Node numbers hold the first channel in bit 4, the second in bit 2 and the third in bit 1. A
  // set bit is the high end of the axis and gives 0, so node 4 (red only) becomes (0, 1, 1).
  const auto invert = [](std::size_t node, int k) {
    const std::size_t bit = k == 0 ? 4 : (k == 1 ? 2 : 1);
    return (node & bit) ? 0.0 : 1.0;
  };
  return test::build(h, {{"desc", test::desc("Invert")},
                         {"A2B0", test::mft(true, inputs, 3, 2, test::kIdentity3, 2, invert)}});
}

TEST(LutFile, IccDeviceLinkAndAbstract) {
  auto link = from_icc(device_link(), 5);
  ASSERT_TRUE(link) << error_of(link);
  EXPECT_EQ(link->title, "Invert");
  EXPECT_EQ(link->size, 5u);
  const LutFile id = LutFile::identity(5);
  // Inversion is linear, so a table with two nodes per axis is enough to give 1 - x at the sampled
  // levels 0, 0.25, 0.5, 0.75 and 1.
  for (std::size_t i = 0; i < id.data.size(); ++i)
    ASSERT_NEAR(link->data[i], 1.0f - id.data[i], 1e-4f);

  test::Header h;
  h.device_class = "abst";
  h.color_space = "Lab ";
  h.pcs = "Lab ";
  const auto same = [](std::size_t node, int k) {
    const std::size_t bit = k == 0 ? 4 : (k == 1 ? 2 : 1);
    return (node & bit) ? 1.0 : 0.0;
  };
  const auto abstract =
      test::build(h, {{"A2B0", test::mft(true, 3, 3, 2, test::kIdentity3, 2, same)}});
  auto look = parse("look.icc", abstract);
  ASSERT_TRUE(look) << error_of(look);
  // This profile has no "desc" tag, so the title falls back to a fixed text. The front door also
  // picks the size, 33, which from_icc takes as an argument.
  EXPECT_EQ(look->title, "ICC profile");
  EXPECT_EQ(look->size, 33u);
  // An identity in Lab is (close to) an identity look, apart from colours sRGB cannot hold.
  for (std::size_t i : {0u, 3u * 1000u, 3u * 20000u, 3u * 35936u}) {
    // Entry 0 is black and 35936, which is 33 * 33 * 33 - 1, is white. Entry 1000 is r=10, g=30,
    // b=0 and entry 20000 is r=2, g=12, b=18.
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(look->data[i + k], LutFile::identity(33).data[i + k], 2e-3f) << i;
  }

  // Each profile gets past the checks before the one it is meant for: the link without tags has an
  // accepted class, and the last abstract profile has a usable table but RGB as its data space.
  const std::pair<test::Bytes, std::string> errors[] = {
      {test::build({}, {{"desc", test::desc("d")}}),
       "Color Lookup takes abstract or device-link profiles, not Display profiles"},
      {[] {
         test::Header x;
         x.device_class = "link";
         return test::build(x, {});
       }(),
       "the profile has no AToB table to sample"},
      {device_link(true), "only RGB \u2192 RGB device links can be used as a colour lookup"},
      {[&] {
         test::Header x = h;
         x.color_space = "RGB ";
         return test::build(x, {{"A2B0", test::mft(true, 3, 3, 2, test::kIdentity3, 2, same)}});
       }(),
       "abstract profile on Rgb data"},
      {test::Bytes{1, 2, 3}, "not a usable ICC profile: ICC profile is truncated"},
  };
  for (const auto& [bytes, message] : errors) EXPECT_EQ(error_of(from_icc(bytes, 9)), message);
  // The size is checked before the class.
  const auto display = test::build({}, {});
  // This profile would also be refused for its class, so the size message shows which check runs
  // first.
  EXPECT_EQ(error_of(from_icc(display, 66)), "unsupported LUT size 66");
  EXPECT_EQ(error_of(from_icc(display, 1)), "unsupported LUT size 1");
}

TEST(LutFile, FrontDoorChoosesTheReader) {
  // Blank lines before the "<" are skipped, and the content then outweighs the .CUBE name.
  const std::string look =
      "\n \n<size>2</size><data>" + hex_floats(LutFile::identity(2).data) + "</data>";
  EXPECT_TRUE(parse("x.CUBE", bytes_of(look)));  // "<" first: .look
  EXPECT_TRUE(parse("x.txt", device_link()));    // "acsp" at 36: ICC
  // Without a telling content the extension decides, in any letter case, even when the text
  // plainly belongs to another format.
  EXPECT_EQ(error_of(parse("x.icm", bytes_of("LUT_3D_SIZE 2"))),
            "not a usable ICC profile: ICC profile is truncated");
  EXPECT_EQ(error_of(parse("X.3DL", bytes_of("LUT_3D_SIZE 2\n"))), "0 rows is not a cube");
  EXPECT_EQ(error_of(parse("a.look", bytes_of("LUT_3D_SIZE 2\n"))), "no <size> in .look");
  EXPECT_EQ(error_of(parse("a.cube", bytes_of("  \n"))), "no LUT_3D_SIZE in .cube file");
  // Invalid UTF-8 is replaced, not fatal.
  const std::string bad = "TITLE \xff\xfe\nLUT_3D_SIZE 2\n" + kCorners;
  auto r = parse("a.cube", bytes_of(bad));
  ASSERT_TRUE(r);
  // Each invalid byte becomes its own U+FFFD, encoded as EF BF BD, so two bytes give two of them.
  EXPECT_EQ(r->title, "\xef\xbf\xbd\xef\xbf\xbd");
}

TEST(LutFile, IdentityAndBuiltins) {
  const LutFile two = LutFile::identity(2);
  EXPECT_EQ(two.title, "Identity");
  EXPECT_EQ(std::vector<float>(two.data.begin(), two.data.begin() + 12),
            (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}));
  // Size 1, which the readers refuse, still gives one black entry here; dividing by size - 1 would
  // be 0 / 0.
  EXPECT_EQ(LutFile::identity(1).data, (std::vector<float>{0, 0, 0}));
  const std::pair<std::string_view, std::string_view> looks[] = {
      {"warm", "Warm Filter"},
      {"cool", "Cool Filter"},
      {"tealOrange", "Teal & Orange"},
      {"bleachBypass", "Bleach Bypass"},
      {"fadedFilm", "Faded Film"},
      {"dayForNight", "Day for Night"},
      {"monoContrast", "Mono High Contrast"},
      {"crossProcess", "Cross Process"}};
  for (const auto& [id, title] : looks) {
    const auto lut = builtin(id);
    ASSERT_TRUE(lut) << id;
    EXPECT_EQ(lut->title, title);
    EXPECT_EQ(lut->size, 33u);
    EXPECT_TRUE(LutFile::check(*lut));
    // Written as a positive condition so that NaN fails too, since every comparison with NaN is
    // false.
    for (float v : lut->data) ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << id;
  }
  // Spot values: warm black is (0.08, 0.02, 0); mono of white is 1.
  EXPECT_FLOAT_EQ(builtin("warm")->data[0], 0.08f);
  EXPECT_FLOAT_EQ(builtin("warm")->data[1], 0.02f);
  // The last float is the blue of the last entry, which is white.
  EXPECT_EQ(builtin("monoContrast")->data.back(), 1.0f);
  // Ids are matched with their exact letter case, and an unknown or empty id gives no table
  // instead of a default.
  EXPECT_FALSE(builtin("Warm"));
  EXPECT_FALSE(builtin(""));
}

}  // namespace
}  // namespace corvanthel_cms::lutfile
