// Placing the glyphs of laid-out lines: decorations, vertical columns and text on a path.
#include "layout_placement.hpp"

#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>

#include "corvanthel_base/utf8.hpp"
#include "corvanthel_text/cjk.hpp"
#include "corvanthel_text/path.hpp"
#include "ft.hpp"

#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

namespace corvanthel_text::layout::detail {

namespace T = corvanthel_doc::text;

// 18. Text on a path: every glyph of horizontal text placed along the layer's path at its
// advance's middle and turned to the path's direction; glyphs past the path's end are dropped,
// and so are the decorations.
void place_on_path(TextLayout& out, const T::TextLayer& layer) {
  // Vertical text, a layer without a path and a path that yields no sampler all leave the layout
  // as it was, decorations included.
  if (!out.vertical && layer.path) {
    if (const auto sampler = path::PathSampler::create(*layer.path)) {
      const float first_baseline = out.lines.empty() ? 0.0f : out.lines.front().baseline;
      // The start is a fraction of the path's length: 0.25 on a path 400 long begins at 100. A
      // start that is not finite counts as 0.
      const double s0 =
          std::isfinite(layer.path->start) ? layer.path->start * sampler->length() : 0.0;
      std::vector<PlacedGlyph> kept;
      for (std::size_t g = 0; g < out.glyphs.size(); ++g) {
        PlacedGlyph pg = out.glyphs[g];
        // The glyph's advance: the distance to the next glyph of the same line, else its cluster.
        float a = 0.0f;
        {
          hb_font_t* dummy = nullptr;
          (void)dummy;
          const GlyphFace& gf = out.faces[pg.face];
          if (auto face = ft::Face::open(*gf.data, gf.index)) {
            // At 72 dpi one point is one pixel, so the 16.16 linear advance comes out in the
            // layout's units. If the face or the glyph fails to load, `a` stays 0 and the glyph is
            // placed by its origin alone.
            FT_Set_Char_Size(face->get(), 0, static_cast<FT_F26Dot6>(std::lround(gf.size * 64.0f)),
                             72, 72);
            if (FT_Load_Glyph(face->get(), pg.glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0)
              a = (*face)->glyph->linearHoriAdvance / 65536.0f;
          }
          const T::CharStyle& st = out.styles[pg.style];
          a *= st.horizontal_scale > 0.0f ? st.horizontal_scale : 1.0f;
        }
        const auto at = sampler->at(s0 + pg.x + a / 2.0);
        if (!at) continue;
        const float tx = static_cast<float>(at->direction.x),
                    ty = static_cast<float>(at->direction.y);
        // Distance below the first baseline, so later lines run beside the path instead of on top
        // of the first.
        const float d = pg.y - first_baseline;
        pg.kind = GlyphKind::OnPath;
        pg.dir = {tx, ty};
        // From the point under the glyph's middle, go back half the advance along the direction,
        // then `d` along the normal (-ty, tx). With direction (1, 0), point (100, 50), advance 10
        // and d 20, the origin is (95, 70).
        pg.x = static_cast<float>(at->position.x) - tx * a / 2.0f - ty * d;
        pg.y = static_cast<float>(at->position.y) - ty * a / 2.0f + tx * d;
        kept.push_back(pg);
      }
      out.glyphs = std::move(kept);
      out.decorations.clear();
    }
  }
}

// 13. The underlines and strikethroughs of a line's item stretches.
void decorate(const std::vector<RunSpan>& spans, const std::vector<Item>& items, TextLayout& out,
              float baseline, float scale) {
  for (const RunSpan& s : spans) {
    const Item& it = items[s.item];
    const T::CharStyle& st = out.styles[it.run];
    if (out.vertical) {
      if (it.underline) {
        // In a column the line's baseline becomes x = -baseline and the span runs down in y. The
        // underline starts half the size to the right of that axis: baseline 100 and size 20 give
        // x = -90.
        const float x0 = -(baseline - it.size / 2.0f);
        out.decorations.push_back({x0, s.x0, x0 + std::max(it.underline_size, 1.0f), s.x1, it.run});
      }
      if (it.strike) {
        const float th = std::max(it.strike_size, 1.0f);
        out.decorations.push_back(
            {-baseline - th / 2.0f, s.x0, -baseline + th / 2.0f, s.x1, it.run});
      }
      continue;
    }
    if (it.underline) {
      // Font offsets grow upward and y grows downward, hence the subtraction: baseline 100 with
      // offset -2 gives 102. The shift is in points, so `scale` brings it to layout units first.
      const float y0 = baseline - it.underline_offset - st.baseline_shift_pt * scale;
      out.decorations.push_back({s.x0, y0, s.x1, y0 + std::max(it.underline_size, 1.0f), it.run});
    }
    if (it.strike) {
      const float y0 = baseline - it.strike_offset - st.baseline_shift_pt * scale;
      out.decorations.push_back({s.x0, y0, s.x1, y0 + std::max(it.strike_size, 1.0f), it.run});
    }
  }
}

// 14. Vertical columns: the punctuation squeeze between clusters, then each glyph turned into
// the column, upright or sideways; `squeeze_total` receives the line's squeeze.
void turn_into_column(const std::vector<Cluster>& cs, const std::vector<std::size_t>& order,
                      const std::vector<Item>& items, const std::string& pt, TextLayout& out,
                      std::size_t first_cluster, std::size_t first_glyph,
                      const std::vector<VGlyph>& vglyphs, float baseline, float& squeeze_total) {
  if (out.vertical) {
    // The line's clusters are taken to be all those from `first_cluster` to the end, in visual
    // order, so this must run before another line's clusters are appended.
    const std::size_t ncl = out.clusters.size() - first_cluster;
    std::vector<float> shift(ncl, 0.0f);
    float sum = 0.0f;
    for (std::size_t v = 0; v + 1 < ncl; ++v) {
      const Cluster& a = cs[order[v]];
      const Cluster& b = cs[order[v + 1]];
      // Right-to-left neighbours are not squeezed, but the shift gathered so far still carries on
      // to the next cluster.
      if ((items[a.item].level & 1) || (items[b.item].level & 1)) {
        shift[v + 1] = sum;
        continue;
      }
      char32_t last = 0;
      for (std::size_t q = a.start; q < a.end;) {
        std::size_t l = 1;
        last = decode_at(pt, q, l);
        q += l;
      }
      std::size_t l = 1;
      const char32_t next = decode_at(pt, b.start, l);
      // A closing mark before another mark gives up half its own advance; between two opening
      // marks the second one's advance is halved. With advances of 20 the following cluster moves
      // back by 10.
      float sq = 0.0f;
      if (closing_mark(last) && (opening_mark(next) || closing_mark(next)))
        sq = out.clusters[first_cluster + v].advance / 2.0f;
      else if (opening_mark(last) && opening_mark(next))
        sq = out.clusters[first_cluster + v + 1].advance / 2.0f;
      sum += sq;
      shift[v + 1] = sum;
    }
    squeeze_total = sum;
    for (std::size_t v = 0; v < ncl; ++v) out.clusters[first_cluster + v].x -= shift[v];
    // `vglyphs` runs parallel to the line's glyphs, whose x must still be the distance along the
    // line; it becomes y here.
    for (std::size_t gi = 0; gi < vglyphs.size(); ++gi) {
      PlacedGlyph& pg = out.glyphs[first_glyph + gi];
      const VGlyph& vg = vglyphs[gi];
      const float along = pg.x - shift[vg.v];
      const Item& it = items[cs[order[vg.v]].item];
      if (vg.upright) {
        pg.kind = GlyphKind::Upright;
        // Centres the glyph on the column's axis: baseline 100 and advance 20 span -110 to -90.
        // Adding the vertical origin to y moves from the top of the glyph's cell to its baseline.
        pg.x = -baseline - vg.advance / 2.0f;
        pg.y = along + vertical_origin(it.face->ft->get(), pg.glyph, it.size);
      } else {
        pg.kind = GlyphKind::Sideways;
        // Centres the ascent-to-descent box on the axis: baseline 100, ascent 16 and descent 4 put
        // the glyph's baseline at -106, so the box spans -110 to -90.
        pg.x = -(baseline + vg.y_offset + (it.ascent - it.descent) / 2.0f);
        pg.y = along;
      }
    }
  }
}

}  // namespace corvanthel_text::layout::detail
