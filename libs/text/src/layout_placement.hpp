// Placing the glyphs of laid-out lines: decorations, vertical columns and text on a path.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "corvanthel_text/layout.hpp"
#include "layout_shaping.hpp"

namespace corvanthel_text::layout::detail {

// A glyph of a vertical line before it is turned into the column.
struct VGlyph {
  std::size_t v;  // visual cluster index
  float advance;
  float y_offset;
  bool upright;
};

// The stretch of a line that one item covers, for its decorations.
struct RunSpan {
  std::size_t item;
  float x0, x1;
};

// 13. The underlines and strikethroughs of a line's item stretches.
void decorate(const std::vector<RunSpan>& spans, const std::vector<Item>& items, TextLayout& out,
              float baseline, float scale);

// 14. Vertical columns: the punctuation squeeze between clusters, then each glyph turned into
// the column, upright or sideways; `squeeze_total` receives the line's squeeze.
void turn_into_column(const std::vector<Cluster>& cs, const std::vector<std::size_t>& order,
                      const std::vector<Item>& items, const std::string& pt, TextLayout& out,
                      std::size_t first_cluster, std::size_t first_glyph,
                      const std::vector<VGlyph>& vglyphs, float baseline, float& squeeze_total);

// 18. Text on a path: every glyph of horizontal text placed along the layer's path at its
// advance's middle and turned to the path's direction; glyphs past the path's end are dropped,
// and so are the decorations.
void place_on_path(TextLayout& out, const corvanthel_doc::text::TextLayer& layer);

}  // namespace corvanthel_text::layout::detail
