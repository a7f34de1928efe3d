/*
 * Checks how characters are sorted into glyph categories and how a single character is drawn as a
 * square alpha preview. The preview tests go from simple properties, such as size limits, blank
 * space and ink position, to a byte-for-byte comparison with a text layer laid out and rasterized
 * by the ordinary pipeline. That last test repeats the preview's size and placement factors, so a
 * change to them must be made in both places.
 */
#include "corvanthel_text/glyphs.hpp"

#include <gtest/gtest.h>

#include "corvanthel_base/utf8.hpp"
#include "corvanthel_text/engine.hpp"
#include "corvanthel_text/layout.hpp"
#include "corvanthel_text/render.hpp"

namespace corvanthel_text::glyphs {
namespace {

namespace T = corvanthel_doc::text;

TEST(Glyphs, Categories) {
  struct Case {
    char32_t c;
    std::string_view category;
    bool in;
  };
  // Categories overlap, and the empty one takes everything. U+00B2 is both math symbol and number,
  // while U+0024 is currency but not punctuation. U+017F and U+0180 pin the border between the two
  // Latin Extended blocks.
  const Case cases[] = {
      {0x41, "Basic Latin", true},
      {0x24, "Punctuation", false},
      {0x24, "Currency", true},
      {0x7E, "Punctuation", false},
      {0x7E, "Symbols", true},
      {0xB2, "Math Symbols", true},
      {0xB2, "Numbers", true},
      {0x41, "", true},
      {0x2116, "Symbols", true},
      {0xA0, "Latin 1", true},
      {0xA0, "Punctuation", false},
      {0x21, "Punctuation", true},
      {0x2160, "Numbers", true},
      {0x0663, "Numbers", true},
      {0x41, "Numbers", false},
      {0x20AC, "Currency", true},
      {0x2192, "Arrows", true},
      {0x1F600, "Ornaments", true},
      {0x3B1, "Greek", true},
      {0x416, "Cyrillic", true},
      {0x416, "Greek", false},
      {0x2014, "Punctuation", true},
      {0x2A00, "Math Symbols", true},
      {0x17F, "Latin Extended-A", true},
      {0x180, "Latin Extended-A", false},
      {0x180, "Latin Extended-B", true},
  };
  for (const Case& k : cases)
    EXPECT_EQ(in_category(k.c, k.category), k.in)
        << std::hex << std::uint32_t(k.c) << " " << k.category;
}

TEST(Glyphs, Previews) {
  TextEngine e;
  T::CharStyle s;
  s.font_family = "Inter";
  // Requested sides are clamped to 4 through 512, so 0 gives 4 and 10000 gives 512.
  for (const auto& [asked, side] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
           {0, 4}, {1, 4}, {4, 4}, {512, 512}, {10000, 512}})
    EXPECT_EQ(preview(e, s, U'x', asked).side, side) << asked;

  const GlyphPreview space = preview(e, s, U' ', 32);
  EXPECT_EQ(space.alpha, std::vector<std::uint8_t>(32 * 32, 0));

  const GlyphPreview w = preview(e, s, U'W', 64);
  ASSERT_EQ(w.alpha.size(), 64u * 64u);
  // Ink sits on the baseline at 49.92 and is centred across.
  std::size_t left = 64, right = 0, bottom = 0;
  for (std::size_t y = 0; y < 64; ++y)
    for (std::size_t x = 0; x < 64; ++x)
      if (w.alpha[y * 64 + x] > 0) {
        left = std::min(left, x);
        right = std::max(right, x);
        bottom = std::max(bottom, y);
      }
  // The baseline is at 0.78 * 64 = 49.92, so the lowest ink falls in row 49.
  EXPECT_EQ(bottom, 49u);
  // Compares the empty columns on both sides. Centring uses the line's width, not its ink, hence
  // the tolerance of 2.
  EXPECT_LE(std::abs(static_cast<long>(left) - static_cast<long>(63 - right)), 2);

  // Tracking, baseline shift, decorations and hue must not alter a preview.
  T::CharStyle other = s;
  other.tracking = 300;
  other.baseline_shift_pt = 5;
  other.underline = true;
  other.strikethrough = true;
  other.color = {corvanthel_color::ColorMode::Rgb, {1, 0, 0, 0}, 1.0f};
  EXPECT_EQ(preview(e, other, U'W', 64).alpha, w.alpha);
}

// A preview's bytes are the alpha of the character's layer rendered into a surface and read
// back as 8-bit RGBA, for glyphs larger and smaller than the cell, a dash, and colours with alpha
// below and above 1.
TEST(Glyphs, PreviewsAreTheRenderedLayersAlpha) {
  TextEngine e;
  struct Case {
    char32_t c;
    std::uint32_t side;
    float alpha;
  };
  for (const Case k : {Case{U'g', 26, 1.0f}, Case{U'W', 64, 1.0f}, Case{U'@', 9, 1.0f},
                       Case{U'Q', 40, 0.35f}, Case{U'\u2014', 33, 1.0f}, Case{U'x', 4, 2.0f}}) {
    T::CharStyle s;
    s.font_family = "Inter";
    s.color = {corvanthel_color::ColorMode::Rgb, {0.2f, 0.4f, 0.6f, 0}, k.alpha};
    const GlyphPreview got = preview(e, s, k.c, k.side);
    // The layer the preview describes, rendered whole.
    const float side = static_cast<float>(got.side);
    T::CharStyle styled = s;
    // At the 72 dpi used below a point is one pixel, so side 40 gives a 28.8 pixel font.
    styled.size_pt = side * 0.72f;
    T::TextLayer layer;
    corvanthel_base::append_utf8(layer.text, k.c);
    // Run lengths count UTF-8 bytes: the dash U+2014 takes three.
    layer.runs = {{layer.text.size(), styled}};
    layer.font_family.clear();
    const layout::TextLayout t = e.layouter.layout(e.fonts, layer, 72.0f);
    float w = 0.0f, left = 0.0f;
    if (const auto r = t.line_bounds()) w = (*r)[2] - (*r)[0], left = (*r)[0];
    const render::Rendered rendered =
        render::rasterize_warped(t, {1, 0, 0, 1, (side - w) * 0.5f - left, side * 0.78f},
                                 {corvanthel_color::ColorMode::Rgb}, 4, nullptr);
    std::vector<std::array<std::uint8_t, 4>> rgba(std::size_t{got.side} * got.side);
    rendered.surface.read_rgba8_into({0, 0, std::int32_t(got.side), std::int32_t(got.side)}, rgba);
    std::vector<std::uint8_t> want;
    for (const auto& px : rgba) want.push_back(px[3]);
    EXPECT_EQ(got.alpha, want) << std::uint32_t(k.c) << " at " << k.side;
  }
}

}  // namespace
}  // namespace corvanthel_text::glyphs
