/*
 * Sorts characters into named groups and draws a one-character preview as a square alpha map. The
 * two public functions are independent. `preview` builds a one-run text layer, lays it out with
 * the engine, centres the result by its line bounds, and then takes alpha from a coverage map when
 * the layout has a single colour or from a full rendering when it has several.
 */
#include "corvanthel_text/glyphs.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "corvanthel_base/utf8.hpp"
#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_text/engine.hpp"
#include "corvanthel_text/render.hpp"

namespace corvanthel_text::glyphs {

namespace T = corvanthel_doc::text;

namespace {

struct Range {
  char32_t lo, hi;
};

bool within(std::initializer_list<Range> ranges, char32_t c) {
  return std::any_of(ranges.begin(), ranges.end(),
                     [c](const Range& r) { return c >= r.lo && c <= r.hi; });
}

bool one_of(std::initializer_list<char32_t> set, char32_t c) {
  return std::find(set.begin(), set.end(), c) != set.end();
}

}  // namespace

// Names are matched exactly, and an unknown name accepts every character. Groups may overlap:
// U+00B2 is in Latin 1, Numbers and Math Symbols.
bool in_category(char32_t c, std::string_view name) {
  if (name == "Basic Latin") return within({{0x20, 0x7E}}, c);
  if (name == "Latin 1") return within({{0xA0, 0xFF}}, c);
  if (name == "Latin Extended-A") return within({{0x100, 0x17F}}, c);
  if (name == "Latin Extended-B") return within({{0x180, 0x24F}}, c);
  if (name == "Greek") return within({{0x370, 0x3FF}, {0x1F00, 0x1FFF}}, c);
  if (name == "Cyrillic") return within({{0x400, 0x52F}}, c);
  // The numeric property also takes in digits of other scripts, such as U+0660; the added range is
  // accepted even where a character lacks the property.
  if (name == "Numbers")
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE ||
           within({{0x2150, 0x218F}}, c);
  if (name == "Punctuation") {
    // ASCII punctuation is settled here. The excluded characters belong to other groups: 0x24 to
    // Currency, 0x2B and 0x3C to 0x3E to Math Symbols, the rest to Symbols.
    if (within({{0x21, 0x2F}, {0x3A, 0x40}, {0x5B, 0x60}, {0x7B, 0x7E}}, c))
      return !one_of({0x24, 0x2B, 0x3C, 0x3D, 0x3E, 0x5E, 0x60, 0x7C, 0x7E}, c);
    return one_of({0xA1, 0xA7, 0xAB, 0xB6, 0xB7, 0xBB, 0xBF}, c) ||
           within({{0x2010, 0x2027}, {0x2030, 0x205E}, {0x2E00, 0x2E7F}, {0x3000, 0x303F}}, c);
  }
  if (name == "Symbols")
    return one_of({0x5E, 0x60, 0x7C, 0x7E, 0xA6, 0xA8, 0xA9, 0xAE, 0xAF, 0xB0, 0xB4, 0xB8}, c) ||
           within({{0x2100, 0x214F}, {0x2300, 0x23FF}, {0x2500, 0x25FF}}, c);
  if (name == "Currency") return c == 0x24 || within({{0xA2, 0xA5}, {0x20A0, 0x20CF}}, c);
  if (name == "Math Symbols")
    return one_of({0x2B, 0x3C, 0x3D, 0x3E, 0xAC, 0xB1, 0xB2, 0xB3, 0xB5, 0xB9, 0xBC, 0xBD, 0xBE,
                   0xD7, 0xF7},
                  c) ||
           within({{0x2070, 0x209F}, {0x2200, 0x22FF}, {0x27C0, 0x27EF}, {0x2980, 0x2AFF}}, c);
  if (name == "Arrows")
    return within({{0x2190, 0x21FF}, {0x27F0, 0x27FF}, {0x2900, 0x297F}, {0x2B00, 0x2BFF}}, c);
  if (name == "Ornaments")
    return within({{0x2600, 0x27BF}, {0xE000, 0xF8FF}, {0x1F300, 0x1FAFF}}, c);
  return true;
}

GlyphPreview preview(TextEngine& engine, const T::CharStyle& style, char32_t c,
                     std::uint32_t size) {
  GlyphPreview out;
  // A size of 0 becomes 4 and 1000 becomes 512, which caps the map at 262144 entries.
  out.side = std::clamp<std::uint32_t>(size, 4, 512);
  const float side = static_cast<float>(out.side);
  T::CharStyle s = style;
  s.size_pt = side * 0.72f;
  s.tracking = 0.0f;
  s.baseline_shift_pt = 0.0f;
  s.underline = false;
  s.strikethrough = false;

  T::TextLayer layer;
  // Surrogates and values above U+10FFFF have no valid UTF-8 form, so the text is left empty for
  // them.
  if (c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF)) corvanthel_base::append_utf8(layer.text, c);
  layer.runs = {{layer.text.size(), s}};
  layer.font_family.clear();
  layer.size_pt = 12.0f;
  layer.color = {corvanthel_color::ColorMode::Rgb, {0, 0, 0, 0}, 1.0f};
  layer.antialias = T::AntiAlias::Smooth;
  const layout::TextLayout t = engine.layouter.layout(engine.fonts, layer, 72.0f);

  float w = 0.0f, left = 0.0f;
  if (const std::optional<layout::Rect> r = t.line_bounds()) {
    // Vertical text is measured along the second axis, whose negated far end serves as the left
    // edge.
    if (t.vertical) {
      w = (*r)[3] - (*r)[1];
      left = -(*r)[3];
    } else {
      w = (*r)[2] - (*r)[0];
      left = (*r)[0];
    }
  }
  // With a side of 100 and horizontal bounds from 10 to 50, the shift is 30 - 10 = 20, which puts
  // the text at 30 to 70. Without bounds the origin goes to the middle.
  const float tx = (side - w) * 0.5f - left;
  const float ty = side * 0.78f;
  const render::Affine at = {1, 0, 0, 1, tx, ty};
  out.alpha.assign(std::size_t{out.side} * out.side, 0);
  // The text's one colour: its alpha scales the coverage as rendering the layer does; text of
  // several colours (styles cannot give one character two, but a layout could) is rendered.
  std::optional<corvanthel_color::Color> colour;
  bool one_colour = true;
  // Comparing neighbours is enough: if no style's colour differs from the one before it, all are
  // equal.
  for (const T::CharStyle& st : t.styles) {
    if (colour && !(st.color == *colour)) one_colour = false;
    colour = st.color;
  }
  if (!colour) return out;
  if (!one_colour) {
    const render::Rendered rendered =
        render::rasterize_warped(t, at, {corvanthel_color::ColorMode::Rgb}, 4, nullptr);
    std::vector<std::array<std::uint8_t, 4>> rgba(out.alpha.size(), {0, 0, 0, 0});
    rendered.surface.read_rgba8_into(
        {0, 0, static_cast<std::int32_t>(out.side), static_cast<std::int32_t>(out.side)}, rgba);
    for (std::size_t i = 0; i < rgba.size(); ++i) out.alpha[i] = rgba[i][3];
    return out;
  }
  const render::Coverage cov = render::coverage_warped(t, at, 4, nullptr);
  const float alpha = std::clamp(colour->alpha, 0.0f, 1.0f);
  const corvanthel_geom::Rect cell{0, 0, static_cast<std::int32_t>(out.side),
                                   static_cast<std::int32_t>(out.side)};
  // Cropping to the cell keeps both indexes in range when the glyph spills over the square.
  const corvanthel_geom::Rect in = cov.bounds.intersect(cell);
  const auto cw = static_cast<std::size_t>(cov.bounds.width());
  for (std::int32_t y = in.y0; y < in.y1; ++y)
    for (std::int32_t x = in.x0; x < in.x1; ++x) {
      // Coverage rows start at the bounds' own corner: with x0 = -3, y0 = 2 and a width of 10,
      // pixel (0, 3) reads index 13.
      const float k = alpha * cov.values[static_cast<std::size_t>(y - cov.bounds.y0) * cw +
                                         static_cast<std::size_t>(x - cov.bounds.x0)];
      out.alpha[static_cast<std::size_t>(y) * out.side + static_cast<std::size_t>(x)] =
          corvanthel_color::encode_u8(k > 0.0f ? k : 0.0f);
    }
  return out;
}

}  // namespace corvanthel_text::glyphs
