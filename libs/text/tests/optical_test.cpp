/*
 * Checks optical spacing from the bottom up: the formula, then outlines and what is measured from
 * them, then glyph pairs of installed fonts. Flatten turns outline commands into segments,
 * profile_of_segments turns those into left and right white space per height band, and measure
 * combines two profiles. Cache does the same for a font's glyphs and keeps their profiles, so the
 * counts asserted here depend on the calls made before them.
 */
#include "corvanthel_text/optical.hpp"
#include "corvanthel_base/read_all.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "ft.hpp"

namespace corvanthel_text::optical {
namespace {

std::vector<std::uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return corvanthel_base::read_all(in);
}

const std::string kInter = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";
const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Zero stands both for a face that does not open and for a character the font does not map, which
// FreeType reports as index 0.
std::uint32_t glyph_of(const std::vector<std::uint8_t>& font, char32_t c) {
  auto face = ft::Face::open(font, 0);
  return face ? FT_Get_Char_Index(face->get(), c) : 0;
}

TEST(Optical, Formula) {
  EXPECT_FLOAT_EQ(adjustment(0.2f, 0.01f, 0.2f, 0.01f), -3.3f);
  // The same shortfall of 0.01 adds 5.384 to the constant −3.3 against a reference of 0.2, but
  // 3.772 against 0.06: the difference alone does not decide the result.
  EXPECT_NEAR(adjustment(0.19f, 0.01f, 0.2f, 0.01f), 2.084f, 1e-3);
  EXPECT_NEAR(adjustment(0.05f, 0.01f, 0.06f, 0.01f), 0.472f, 1e-3);
  EXPECT_EQ(adjustment(5.0f, 0.0f, 0.1f, 0.0f), -200.0f);
  EXPECT_EQ(adjustment(-5.0f, 0.0f, 0.1f, 0.0f), 400.0f);
  EXPECT_EQ(adjustment(std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.1f, 0.0f), 0.0f);
}

TEST(Optical, BandsAndMeasure) {
  EXPECT_FLOAT_EQ(band_centre(0), -0.25f + 1.25f / 96.0f);
  // A box from 0.1 to 0.5 em wide and from the baseline to 0.5 em high, advance 0.6 em.
  Flatten f;
  f.move_to(100, 0);
  f.line_to(500, 0);
  f.line_to(500, 500);
  f.line_to(100, 500);
  f.close();
  ASSERT_EQ(f.segments().size(), 4u);
  const Profile p = profile_of_segments(f.segments(), 1000, 0.6f);
  for (std::size_t k = 0; k < kBands; ++k) {
    const float c = band_centre(k);
    const bool ink = c >= 0.0f && c < 0.5f;
    ASSERT_EQ(p.left[k].has_value(), ink) << k;
    if (!ink) continue;
    // Left is 100/1000; right is the advance less the box's edge, 0.6 − 0.5. Two such boxes side
    // by side thus have 0.2 between them.
    EXPECT_FLOAT_EQ(*p.left[k], 0.1f);
    EXPECT_NEAR(*p.right[k], 0.1f, 1e-6);
  }
  const auto m = measure(p, p);
  ASSERT_TRUE(m);
  EXPECT_NEAR(m->first, 0.2f, 1e-6);
  EXPECT_NEAR(m->second, 0.0f, 1e-6);
  // Ink only below −0.1 em is not used.
  Flatten low;
  low.move_to(0, -240);
  low.line_to(100, -240);
  low.line_to(100, -200);
  low.close();
  EXPECT_FALSE(measure(profile_of_segments(low.segments(), 1000, 0.1f), p));
}

TEST(Optical, FlattensCurvesIntoFixedPieces) {
  Flatten f;
  f.move_to(0, 0);
  f.quad_to(50, 100, 100, 0);
  EXPECT_EQ(f.segments().size(), 8u);
  f.cubic_to(100, 50, 0, 50, 0, 0);
  // The quadratic gives 8 pieces and the cubic 12 more.
  EXPECT_EQ(f.segments().size(), 20u);
  f.close();  // already at the start
  EXPECT_EQ(f.segments().size(), 20u);
  EXPECT_EQ(f.segments().back()[2], 0.0f);
  EXPECT_EQ(f.segments().back()[3], 0.0f);
}

TEST(Optical, PairsOfARealFont) {
  const std::vector<std::uint8_t> inter = file_bytes(kInter);
  ASSERT_FALSE(inter.empty());
  Cache cache;
  const std::uint32_t o = glyph_of(inter, U'o');
  const std::uint32_t space = glyph_of(inter, U' ');
  const std::uint32_t a = glyph_of(inter, U'A');
  const std::uint32_t v = glyph_of(inter, U'V');
  // The reference letter against itself gives the constant term.
  EXPECT_FLOAT_EQ(cache.pair(1, inter, 0, {}, o, o).value(), -3.3f);
  EXPECT_FALSE(cache.pair(1, inter, 0, {}, o, space));
  // A and V have much white space between them at their natural advances: they close up.
  const float av = cache.pair(1, inter, 0, {}, a, v).value();
  EXPECT_LT(av, -20.0f);
  EXPECT_GE(av, -200.0f);
  // o, space, A and V: the space takes an entry too, though it yields no pair.
  EXPECT_EQ(cache.profile_count(), 4u);
  // Another instance key measures again.
  (void)cache.pair(2, inter, 0, {}, a, v);
  // Three more, not two: the new instance also measures its own reference o.
  EXPECT_EQ(cache.profile_count(), 7u);
  EXPECT_NE(instance_key(1, 0, {}), instance_key(2, 0, {}));
  const std::int16_t coords[] = {0x4000};
  EXPECT_NE(instance_key(1, 0, {}), instance_key(1, 0, coords));
  // Unreadable data gives nothing.
  EXPECT_FALSE(cache.pair(3, std::vector<std::uint8_t>(100, 7), 0, {}, 1, 2));
}

TEST(Optical, ProfileMapIsEmptiedPastItsLimit) {
  const std::vector<std::uint8_t> font = file_bytes(kDejaVu);
  ASSERT_FALSE(font.empty());
  Cache cache;
  for (std::uint32_t i = 0; i <= kMaxProfiles; ++i) cache.profiles_[{99, i}] = std::nullopt;
  EXPECT_EQ(cache.profile_count(), kMaxProfiles + 1);
  const std::uint32_t o = glyph_of(font, U'o');
  // The call empties the overfull map before it stores o, which is both sides and the reference,
  // so one entry is left.
  EXPECT_FLOAT_EQ(cache.pair(1, font, 0, {}, o, o).value(), -3.3f);
  EXPECT_EQ(cache.profile_count(), 1u);
}

}  // namespace
}  // namespace corvanthel_text::optical
