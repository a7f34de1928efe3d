// Any bytes as a font file registered in a font database, then a layout in the family it gave
// and every glyph's outline, its character map and its PostScript names: nothing may crash, and
// bytes without a readable face add nothing.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "corvanthel_text/fonts.hpp"
#include "corvanthel_text/layout.hpp"
#include "corvanthel_text/render.hpp"

namespace T = corvanthel_doc::text;
using namespace corvanthel_text;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fonts::FontDb db;
  const std::size_t before = db.families().size();
  const std::vector<std::string> names =
      db.register_font_data(std::vector<std::uint8_t>(data, data + size));
  if (names.empty()) {
    if (db.families().size() != before) __builtin_trap();
    return 0;
  }
  const std::string& family = names.front();
  (void)db.charmap(family, 400, false);
  if (const auto ps = db.postscript_of(family, 400, false)) (void)db.resolve_postscript(*ps);
  for (const bool vertical : {false, true}) {
    T::TextLayer layer;
    layer.text = "Hamburgefonstiv 0123 fi ff \xE6\xBC\xA2\xEF\xBC\x88\xD7\xA9\xD7\x9C\xE2\x80\x94";
    T::CharStyle s;
    s.font_family = family;
    s.size_pt = 24;
    s.kerning = T::Kerning::Optical;
    layer.runs = {{layer.text.size(), s}};
    layer.shape.value = T::TextShape::Box{0, 0, 120, 400};
    layer.orientation = vertical ? T::Orientation::Vertical : T::Orientation::Horizontal;
    layout::Layouter layouter;
    const layout::TextLayout t = layouter.layout(db, layer, 72.0f);
    (void)render::outlines(t, {1, 0, 0, 1, 0, 0}, nullptr);
    render::Hinted hinted;
    for (const layout::PlacedGlyph& g : t.glyphs)
      (void)hinted.outline(1, g.face, t.faces[g.face], g.glyph);
  }
  return 0;
}
