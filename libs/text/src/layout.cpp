#include "corvanthel_text/layout.hpp"

#include <hb-ft.h>
#include <hb.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "corvanthel_base/utf8.hpp"
#include "corvanthel_text/cjk.hpp"
#include "corvanthel_text/composer.hpp"
#include "corvanthel_text/fonts.hpp"
#include "corvanthel_text/optical.hpp"
#include "corvanthel_text/path.hpp"
#include "corvanthel_text/style_map.hpp"
#include "ft.hpp"
#include "layout_shaping.hpp"

#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

namespace corvanthel_text::layout {

namespace T = corvanthel_doc::text;

struct Layouter::Impl {
  optical::Cache optical;
  // The line-break iterator, made once: making one loads the break rules.
  std::unique_ptr<icu::BreakIterator> line_breaks;
  icu::BreakIterator* breaks() {
    if (!line_breaks) {
      UErrorCode st = U_ZERO_ERROR;
      line_breaks.reset(icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), st));
      if (U_FAILURE(st)) line_breaks.reset();
    }
    return line_breaks.get();
  }
};

Layouter::Layouter() : impl_(std::make_unique<Impl>()) {}
Layouter::~Layouter() = default;
Layouter::Layouter(Layouter&&) noexcept = default;
Layouter& Layouter::operator=(Layouter&&) noexcept = default;

// The layout's own pieces below the line.
using namespace detail;

namespace {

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

// 1. The layer's character runs as laid out, into `out.styles`: each run's family taken from its
// PostScript name where the database knows it, super- and subscripts shifted and made smaller.
// Returns the layer offset where each run starts.
std::vector<std::size_t> run_styles(fonts::FontDb& db,
                                    const std::vector<std::pair<std::size_t, T::CharStyle>>& char_runs,
                                    TextLayout& out) {
    std::vector<std::size_t> run_start;
    {
      std::size_t at = 0;
      for (const auto& [len, style] : char_runs) {
        run_start.push_back(at);
        at += len;
        T::CharStyle s = style;
        if (s.postscript_name) {
          const fonts::ResolvedFont r = db.resolve_postscript(*s.postscript_name);
          const bool own = db.has_family(s.font_family);
          if (r.exact || (!own && db.has_family(r.family))) {
            s.font_family = r.family;
            s.weight = r.weight;
            s.italic = r.italic;
          }
        }
        if (s.position == T::BaselinePosition::Superscript) s.baseline_shift_pt += 0.333f * s.size_pt;
        if (s.position == T::BaselinePosition::Subscript) s.baseline_shift_pt -= 0.333f * s.size_pt;
        if (s.position != T::BaselinePosition::Normal) s.size_pt *= 0.583f;
        out.styles.push_back(std::move(s));
      }
    }
  return run_start;
}

// 7. Line breaking: the every-line composer for one left-to-right line of box text, greedy
// breaking for the rest; every paragraph has a line, and one ending in a line break its empty
// last line.
std::vector<RawLine> break_lines(const std::vector<Cluster>& cs, const std::vector<Item>& items,
                                 const Para& para, const TextLayout& out, bool box_text, float W,
                                 float indent) {
  std::vector<RawLine> raw;
  auto greedy_from = [&](std::size_t from, float max) {
    while (from < cs.size()) {
      const std::size_t e = break_one(cs, from, max, raw.empty() ? indent : 0.0f);
      raw.push_back({from, e, max});
      from = e;
    }
  };
  bool composed = false;
  if (box_text && !out.vertical && para.style.every_line_composer) {
    const bool one_line =
        std::none_of(cs.begin(), cs.end(), [](const Cluster& c) { return c.hard_break; });
    const bool ltr = std::all_of(cs.begin(), cs.end(),
                                 [&](const Cluster& c) { return !(items[c.item].level & 1); });
    if (one_line && ltr && cs.size() >= 2 && cs.size() <= 20000) {
      std::vector<ComposerCluster> cc;
      float x = 0.0f;
      for (std::size_t i = 0; i < cs.size(); ++i) {
        const bool opens =
            i > 0 && opens_line(cs[i].space, cs[i - 1].space, cs[i - 1].break_mark);
        cc.push_back({x, cs[i].space, opens});
        x += cs[i].advance;
      }
      if (const auto widths = compose(cc, x, W, indent)) {
        std::size_t from = 0;
        for (float w : *widths) {
          if (from >= cs.size()) break;
          const std::size_t e = break_one(cs, from, w, raw.empty() ? indent : 0.0f);
          raw.push_back({from, e, W});
          from = e;
        }
        greedy_from(from, W);
        composed = true;
      }
    }
  }
  if (!composed) greedy_from(0, W);
  if (raw.empty()) raw.push_back({0, 0, W});
  // A paragraph ending in a line break inside it gets its empty last line.
  if (!cs.empty() && cs.back().hard_break && raw.back().last == cs.size())
    raw.push_back({cs.size(), cs.size(), W});
  return raw;
}

// The visual order of a line's clusters [lfirst, llast) by the bidi levels of their items.
std::vector<std::size_t> visual_order(const std::vector<Cluster>& cs, const std::vector<Item>& items,
                                      std::size_t lfirst, std::size_t llast) {
  std::vector<std::size_t> order;
  for (std::size_t i = lfirst; i < llast; ++i) order.push_back(i);
  {
    std::vector<UBiDiLevel> lv;
    for (std::size_t i : order) lv.push_back(items[cs[i].item].level);
    if (!lv.empty()) {
      std::vector<std::int32_t> map(lv.size());
      ubidi_reorderLogical(lv.data(), static_cast<std::int32_t>(lv.size()), map.data());
      std::vector<std::size_t> visual(order.size());
      for (std::size_t k = 0; k < order.size(); ++k)
        visual[static_cast<std::size_t>(map[k])] = order[k];
      order = visual;
    }
  }
  return order;
}

// The height of "d" in an item's face, else its cap height, else 0.75 of its ascent: where the
// first line of box text puts its baseline.
float first_line_height(const Item& it) {
  FT_Face f = it.face->ft->get();
  float h = 0.0f;
  const FT_UInt d = FT_Get_Char_Index(f, 'd');
  hb_font_t* font = hb_font_create(it.face->hb);
  const int sc = static_cast<int>(std::lround(it.size * 64.0f));
  hb_font_set_scale(font, sc, sc);
  hb_glyph_extents_t ext;
  if (d != 0 && hb_font_get_glyph_extents(font, d, &ext)) {
    h = ext.y_bearing / 64.0f;
  } else {
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
    h = os2 && os2->version >= 2 && os2->sCapHeight > 0
            ? os2->sCapHeight * font_scale(*it.face, it.size)
            : 0.75f * it.ascent;
  }
  hb_font_destroy(font);
  return h;
}

// 10. The kerning after each cluster of a line in visual order: the runs' tracking, plus optical
// kerning between glyphs of one face; `K` receives their sum.
std::vector<float> kerning_after(const std::vector<std::size_t>& order, const std::vector<Cluster>& cs,
                                 const std::vector<Item>& items, const TextLayout& out,
                                 optical::Cache& optical_cache, float& K) {
  std::vector<float> kern_after(order.size(), 0.0f);
  for (std::size_t v = 0; v + 1 < order.size(); ++v) {
    const Cluster& a = cs[order[v]];
    const Cluster& b = cs[order[v + 1]];
    const Item& ia = items[a.item];
    const Item& ib = items[b.item];
    const T::CharStyle& sa = out.styles[ia.run];
    const T::CharStyle& sb = out.styles[ib.run];
    const float k = std::isfinite(sa.kern) ? sa.kern : 0.0f;
    float value = ia.size * k / 1000.0f;
    const bool optical = sa.kerning == T::Kerning::Optical && sa.kern == 0.0f &&
                         sb.kerning == T::Kerning::Optical && sb.kern == 0.0f;
    const bool plain = !(ia.level & 1) && !(ib.level & 1) && !a.whitespace && !b.whitespace;
    const bool same =
        ia.face == ib.face && ia.coords == ib.coords && std::abs(ia.size - ib.size) < 0.001f;
    if (optical && plain && same && !a.glyphs.empty() && !b.glyphs.empty()) {
      const auto& src = ia.face->src;
      if (const auto o = optical_cache.pair(src.id, *src.bytes, src.index, ia.coords,
                                             a.glyphs.back().id, b.glyphs.front().id)) {
        const float s = std::clamp(sa.size_pt, 15.0f, 95.0f);
        value += ia.size * (*o + 11.0f * std::log(95.0f / s)) / 1000.0f;
      }
    }
    kern_after[v] = value;
    K += value;
  }
  return kern_after;
}

// 18. Text on a path: every glyph of horizontal text placed along the layer's path at its
// advance's middle and turned to the path's direction; glyphs past the path's end are dropped,
// and so are the decorations.
void place_on_path(TextLayout& out, const T::TextLayer& layer) {
    if (!out.vertical && layer.path) {
      if (const auto sampler = path::PathSampler::create(*layer.path)) {
        const float first_baseline = out.lines.empty() ? 0.0f : out.lines.front().baseline;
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
          const float d = pg.y - first_baseline;
          pg.kind = GlyphKind::OnPath;
          pg.dir = {tx, ty};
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
        const float x0 = -(baseline - it.size / 2.0f);
        out.decorations.push_back(
            {x0, s.x0, x0 + std::max(it.underline_size, 1.0f), s.x1, it.run});
      }
      if (it.strike) {
        const float th = std::max(it.strike_size, 1.0f);
        out.decorations.push_back(
            {-baseline - th / 2.0f, s.x0, -baseline + th / 2.0f, s.x1, it.run});
      }
      continue;
    }
    if (it.underline) {
      const float y0 = baseline - it.underline_offset - st.baseline_shift_pt * scale;
      out.decorations.push_back(
          {s.x0, y0, s.x1, y0 + std::max(it.underline_size, 1.0f), it.run});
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
    const std::size_t ncl = out.clusters.size() - first_cluster;
    std::vector<float> shift(ncl, 0.0f);
    float sum = 0.0f;
    for (std::size_t v = 0; v + 1 < ncl; ++v) {
      const Cluster& a = cs[order[v]];
      const Cluster& b = cs[order[v + 1]];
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
    for (std::size_t gi = 0; gi < vglyphs.size(); ++gi) {
      PlacedGlyph& pg = out.glyphs[first_glyph + gi];
      const VGlyph& vg = vglyphs[gi];
      const float along = pg.x - shift[vg.v];
      const Item& it = items[cs[order[vg.v]].item];
      if (vg.upright) {
        pg.kind = GlyphKind::Upright;
        pg.x = -baseline - vg.advance / 2.0f;
        pg.y = along + vertical_origin(it.face->ft->get(), pg.glyph, it.size);
      } else {
        pg.kind = GlyphKind::Sideways;
        pg.x = -(baseline + vg.y_offset + (it.ascent - it.descent) / 2.0f);
        pg.y = along;
      }
    }
  }
}

}  // namespace

TextLayout Layouter::layout(fonts::FontDb& db, const T::TextLayer& layer, float resolution) {
  TextLayout out;
  const float scale = resolution > 0.0f ? resolution / 72.0f : 1.0f;
  out.scale = scale;
  out.vertical = layer.orientation == T::Orientation::Vertical;
  const std::string& text = layer.text;

  // 1. Run styles.
  const auto char_runs = layer.char_runs();
  const auto par_runs = layer.paragraph_runs();
  const std::vector<std::size_t> run_start = run_styles(db, char_runs, out);
  auto run_at = [&](std::size_t layer_offset) -> std::uint32_t {
    std::uint32_t r = 0;
    for (std::uint32_t i = 0; i < run_start.size(); ++i)
      if (run_start[i] <= layer_offset) r = i;
    return r;
  };

  // 2. Geometry.
  const auto* box = std::get_if<T::TextShape::Box>(&layer.shape.value);
  const bool box_text = box && (!layer.path || out.vertical);
  const float bx = box_text ? box->x : 0.0f, by = box_text ? box->y : 0.0f;
  const float bw = box_text ? box->width : 0.0f, bh = box_text ? box->height : 0.0f;

  std::vector<std::string> families = {"Inter"};
  for (const std::string& f : db.fallback()) families.push_back(f);
  const std::vector<std::string> generic = db.generic("sans-serif");

  FaceCache cache(db);
  std::map<std::uint32_t, std::vector<LoadedFace*>> stacks;  // font stack of each run
  std::map<std::uint64_t, std::uint32_t> face_index_of;  // not deduplicated across runs

  bool first_line = true;
  float baseline = 0.0f;
  float carried_space_after = 0.0f;
  bool stopped = false;
  std::uint64_t paragraph_index = 0;

  const auto paragraphs = split_paragraphs(text);
  for (const auto& [pstart, pend] : paragraphs) {
    if (stopped) break;
    Para para;
    para.p = pstart;
    std::size_t cend = pend;
    while (cend > pstart && (text[cend - 1] == '\n' || text[cend - 1] == '\r')) --cend;
    para.content_end = cend;
    {
      std::size_t at = 0;
      para.style = par_runs.front().second;
      for (const auto& [len, st] : par_runs) {
        if (at <= pstart) para.style = st;
        at += len;
      }
    }
    if (para.style.direction == T::TextDirection::Ltr) para.text = "\xE2\x80\x8E";
    if (para.style.direction == T::TextDirection::Rtl) para.text = "\xE2\x80\x8F";
    para.prefix = para.text.size();
    for (std::size_t i = pstart; i < cend;) {
      std::size_t len = 1;
      const char32_t c = decode_at(text, i, len);
      if (c == 3) {
        para.text += '\n';
      } else if (out.styles[run_at(i)].caps == T::Caps::AllCaps) {
        para.text += upper_same_length(c);
      } else {
        para.text.append(text, i, len);
      }
      i += len;
    }
    const std::string& pt = para.text;
    auto layer_of = [&](std::size_t o) {
      return std::min(para.p + (o > para.prefix ? o - para.prefix : 0), para.content_end);
    };
    const std::uint32_t default_run = run_at(pstart);

    // Bidi levels per byte.
    const std::vector<std::uint8_t> level = bidi_levels(pt, para);

    // Items: maximal ranges of one style run, font and bidi level.
    std::vector<Item> items;
    std::vector<StyleProps> item_props;
    {
      LoadedFace* prev_face = nullptr;
      for (std::size_t i = 0; i < pt.size();) {
        std::size_t len = 1;
        const char32_t c = decode_at(pt, i, len);
        const std::uint32_t run = i < para.prefix ? default_run : run_at(layer_of(i));
        const T::CharStyle& st = out.styles[run];
        LoadedFace* face = nullptr;
        const bool joins = prev_face && (u_getIntPropertyValue(static_cast<UChar32>(c),
                                                               UCHAR_GENERAL_CATEGORY_MASK) &
                                             U_GC_M_MASK ||
                                         c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || c == '\n' ||
                                         c == 0x200E || c == 0x200F);
        if (joins && !items.empty() && items.back().run == run) {
          face = prev_face;
        } else {
          // The run's faces in font-stack order, found once per run.
          auto stack_it = stacks.find(run);
          if (stack_it == stacks.end()) {
            std::vector<LoadedFace*> faces;
            std::vector<std::string> names;
            if (!st.font_family.empty()) names.push_back(st.font_family);
            names.insert(names.end(), families.begin(), families.end());
            names.insert(names.end(), generic.begin(), generic.end());
            for (const std::string& fam : names)
              if (LoadedFace* f = cache.face(fam, st.weight, st.italic)) faces.push_back(f);
            stack_it = stacks.emplace(run, std::move(faces)).first;
          }
          for (LoadedFace* f : stack_it->second) {
            if (FT_Get_Char_Index(f->ft->get(), c) != 0) {
              face = f;
              break;
            }
          }
          if (!face && !stack_it->second.empty()) face = stack_it->second.front();
        }
        if (!face) {
          i += len;
          continue;
        }
        const std::uint8_t cls = out.vertical ? vertical_class(c) : 0;
        if (items.empty() || items.back().run != run || items.back().face != face ||
            items.back().level != level[i] || items.back().cls != cls) {
          Item it;
          it.start = i;
          it.run = run;
          it.face = face;
          it.level = level[i];
          it.size = std::max(st.size_pt * scale, 0.01f);
          it.hscale = st.horizontal_scale > 0.0f ? st.horizontal_scale : 1.0f;
          it.embolden = st.weight >= 600 && face->weight <= 500;
          it.skew = st.italic && !face->italic ? 14.0f : 0.0f;
          it.underline = st.underline;
          it.strike = st.strikethrough;
          it.cls = cls;
          items.push_back(it);
          item_props.push_back(style_props(st, families, run, scale));
          item_props.back().brush.cls = cls;
        }
        items.back().end = i + len;
        prev_face = face;
        i += len;
      }
    }

    // Shaping.
    std::vector<Cluster> cs = shape_items(pt, items, item_props, out);
    // Drop the clusters of the direction mark.
    if (para.prefix > 0)
      cs.erase(std::remove_if(cs.begin(), cs.end(),
                              [&](const Cluster& c) { return c.end <= para.prefix; }),
               cs.end());

    // Line-break opportunities.
    mark_break_opportunities(pt, impl_->breaks(), cs);

    // 7. Line breaking.
    const float indent = para.style.first_line_indent_pt * scale;
    const float W =
        box_text ? std::max(1.0f, (out.vertical ? bh : bw) - para.style.start_indent_pt * scale -
                                      para.style.end_indent_pt * scale)
                 : kInf;
    const std::vector<RawLine> raw = break_lines(cs, items, para, out, box_text, W, indent);

    const T::CharStyle& pstyle = out.styles[default_run];
    const float psize = pstyle.size_pt * scale;
    LoadedFace* default_face = nullptr;
    {
      std::vector<std::string> stack;
      if (!pstyle.font_family.empty()) stack.push_back(pstyle.font_family);
      stack.insert(stack.end(), families.begin(), families.end());
      for (const std::string& f : stack)
        if ((default_face = cache.face(f, pstyle.weight, pstyle.italic))) break;
    }

    for (std::size_t li = 0; li < raw.size() && !stopped; ++li) {
      const RawLine& rl = raw[li];
      // Clusters of the line without the hard break itself.
      std::size_t lfirst = rl.first, llast = rl.last;
      if (llast > lfirst && cs[llast - 1].hard_break) --llast;
      const bool last_of_paragraph = li + 1 == raw.size();

      // Visual order of the line's clusters by bidi level of their items.
      const std::vector<std::size_t> order = visual_order(cs, items, lfirst, llast);
      const float advance = cluster_width(cs, lfirst, llast, false);
      const float A = cluster_width(cs, lfirst, llast, true) + (li == 0 ? indent : 0.0f);
      (void)advance;

      // 8. Engine alignment.
      float offset = 0.0f;
      std::vector<float> extra_space(llast - lfirst, 0.0f);  // justification space per cluster
      auto extra = [&](std::size_t i) -> float& { return extra_space[i - lfirst]; };
      if (box_text && A <= W + 1e-3f) {
        switch (para.style.align) {
          case T::TextAlign::Left: break;
          case T::TextAlign::Center: offset = (W - A) / 2.0f; break;
          case T::TextAlign::Right: offset = W - A; break;
          default:
            if (!last_of_paragraph) {
              std::size_t end = llast;
              while (end > lfirst && cs[end - 1].whitespace) --end;
              std::vector<std::size_t> spaces;
              for (std::size_t i = lfirst; i < end; ++i)
                if (cs[i].whitespace) spaces.push_back(i);
              if (!spaces.empty())
                for (std::size_t i : spaces) extra(i) = (W - A) / static_cast<float>(spaces.size());
            }
            break;
        }
      }
      if (li == 0) offset += indent;

      // 9. Metrics and baseline.
      float leading = 0.0f, ascent = 0.0f, descent = 0.0f, max_size = 0.0f, first_height = 0.0f;
      bool any_run = false;
      std::size_t last_item = std::numeric_limits<std::size_t>::max();
      for (std::size_t i = lfirst; i < llast; ++i) {
        const Item& it = items[cs[i].item];
        if (cs[i].glyphs.empty() || cs[i].item == last_item) continue;
        last_item = cs[i].item;
        any_run = true;
        const T::CharStyle& st = out.styles[it.run];
        leading = std::max(
            leading, st.leading_pt ? *st.leading_pt * scale : para.style.auto_leading * it.size);
        ascent = std::max(ascent, it.ascent);
        descent = std::max(descent, it.descent);
        max_size = std::max(max_size, it.size);
        // Height of "d", else the cap height, else 0.75 of the ascent (first box line only).
        if (!(first_line && box_text)) continue;
        const float h = first_line_height(it);
        first_height = std::max(first_height, h);
      }
      if (!any_run) {
        leading = pstyle.leading_pt ? *pstyle.leading_pt * scale : para.style.auto_leading * psize;
        if (default_face) {
          Item tmp;
          tmp.face = default_face;
          tmp.size = std::max(psize, 0.01f);
          fill_metrics(tmp);
          ascent = tmp.ascent;
          descent = tmp.descent;
          first_height = 0.75f * tmp.ascent;
        }
        max_size = psize;
      }
      if (std::max(ascent, descent) <= 0.0f) {
        ascent = 0.8f * psize;
        descent = 0.2f * psize;
      }
      if (out.vertical) ascent = descent = max_size / 2.0f;
      if (first_line) {
        if (!box_text)
          baseline = 0.0f;
        else if (out.vertical)
          baseline = max_size / 2.0f - (bx + bw);
        else
          baseline = by + (any_run ? first_height : ascent);
      } else {
        baseline += leading;
        if (li == 0) baseline += carried_space_after + para.style.space_before_pt * scale;
      }
      if (box_text) {
        if (!out.vertical) {
          const float bottom = first_line ? baseline : baseline + descent;
          if (bottom > by + bh + 0.5f) {
            stopped = true;
            break;
          }
        } else if (-(baseline + max_size / 2.0f) < bx - 0.5f) {
          stopped = true;
          break;
        }
      }
      first_line = false;

      // 10. Kerning after each cluster, in visual order.
      float K = 0.0f;
      const std::vector<float> kern_after = kerning_after(order, cs, items, out, impl_->optical, K);

      // 11. Line start.
      const float c0 = para.style.start_indent_pt * scale;
      float start = 0.0f;
      const T::TextAlign al = para.style.align;
      float engine_offset = offset;
      if (box_text) {
        start = (out.vertical ? by : bx) + c0 -
                (al == T::TextAlign::Right    ? K
                 : al == T::TextAlign::Center ? K / 2.0f
                                              : 0.0f);
        if (last_of_paragraph && A <= W + 1e-3f) {
          if (al == T::TextAlign::JustifyRight)
            start += W - A - K - (engine_offset - (li == 0 ? indent : 0.0f));
          if (al == T::TextAlign::JustifyCenter)
            start += (W - A - K) / 2.0f - (engine_offset - (li == 0 ? indent : 0.0f));
        }
      } else {
        switch (al) {
          case T::TextAlign::Center:
          case T::TextAlign::JustifyCenter: start = -(A + K) / 2.0f; break;
          case T::TextAlign::Right:
          case T::TextAlign::JustifyRight: start = -(A + K); break;
          default: start = c0; break;
        }
        start -= engine_offset;
      }
      const float x0 = start + engine_offset;

      // 12. Clusters and glyphs.
      const std::uint64_t line_index = out.lines.size();
      float pos = x0;
      float growth = 0.0f;
      const std::size_t first_cluster = out.clusters.size();
      const std::size_t first_glyph = out.glyphs.size();
      std::size_t face_item = std::numeric_limits<std::size_t>::max();
      std::uint32_t face_slot = 0;
      std::vector<RunSpan> spans;
      std::vector<VGlyph> vglyphs;
      for (std::size_t v = 0; v < order.size(); ++v) {
        const Cluster& c = cs[order[v]];
        const Item& it = items[c.item];
        if (c.item != face_item) {
          face_item = c.item;
          face_slot = static_cast<std::uint32_t>(out.faces.size());
          out.faces.push_back({it.coords, it.face->src.bytes, it.face->src.index, it.size, it.skew,
                               it.embolden, it.face->src.id});
          spans.push_back({c.item, pos, pos});
        }
        const float adv = c.advance + extra(order[v]);
        float gx = pos;
        for (const Glyph& g : c.glyphs) {
          if (out.vertical) {
            bool upright = it.cls == 1;
            if (it.cls == 2) {
              // Upright only when the vertical forms replaced the glyph.
              upright = true;
              for (std::size_t b = c.start; b < c.end;) {
                std::size_t l = 1;
                const char32_t ch = decode_at(pt, b, l);
                if (FT_Get_Char_Index(it.face->ft->get(), ch) == g.id) upright = false;
                b += l;
              }
            }
            vglyphs.push_back({v, g.advance * it.hscale, g.y_offset, upright});
          }
          out.glyphs.push_back({GlyphKind::Horizontal,
                                {0, 0},
                                face_slot,
                                g.id,
                                gx + g.x_offset,
                                baseline + g.y_offset,
                                it.run});
          gx += g.advance * it.hscale;
        }
        const float scaled = adv * it.hscale;
        growth += (it.hscale - 1.0f) * c.advance;
        out.clusters.push_back({layer_of(c.start), layer_of(c.end), line_index, pos,
                                scaled + kern_after[v], static_cast<bool>(it.level & 1)});
        pos += scaled + kern_after[v];
        spans.back().x1 = pos;
      }

      // 13. Decorations.
      decorate(spans, items, out, baseline, scale);

      // 14. Vertical columns: punctuation squeeze, then each glyph turned into the column.
      float squeeze_total = 0.0f;
      turn_into_column(cs, order, items, pt, out, first_cluster, first_glyph, vglyphs, baseline,
                       squeeze_total);

      // 15. Full justification of a paragraph's last line.
      float F = 0.0f;
      const std::size_t ncl = out.clusters.size() - first_cluster;
      if (box_text && !out.vertical && al == T::TextAlign::JustifyAll && last_of_paragraph &&
          ncl >= 2 && W - (A + K) > 0.0f) {
        F = W - (A + K);
        std::vector<float> old_x;
        for (std::size_t k = 0; k < ncl; ++k) old_x.push_back(out.clusters[first_cluster + k].x);
        for (std::size_t k = 0; k < ncl; ++k)
          out.clusters[first_cluster + k].x +=
              static_cast<float>(k) * F / static_cast<float>(ncl - 1);
        for (std::size_t g = first_glyph; g < out.glyphs.size(); ++g) {
          std::size_t owner = 0;
          for (std::size_t k = 0; k < ncl; ++k)
            if (old_x[k] <= out.glyphs[g].x + 0.001f) owner = k;
          out.glyphs[g].x += static_cast<float>(owner) * F / static_cast<float>(ncl - 1);
        }
      }

      // 16. Line record.
      LineInfo line;
      line.start = layer_of(lfirst < cs.size() ? cs[lfirst].start : pt.size());
      line.end = llast > lfirst
                     ? layer_of(cs[llast - 1].end)
                     : (lfirst < cs.size() ? layer_of(cs[lfirst].start) : layer_of(pt.size()));
      if (llast == lfirst && li > 0 && rl.first < cs.size())
        line.start = line.end = layer_of(cs[rl.first].start);
      line.paragraph = paragraph_index;
      line.baseline = baseline;
      line.x0 = x0;
      line.x1 = x0 + A - (li == 0 ? indent : 0.0f) + K + growth + F - squeeze_total;
      line.ascent = ascent;
      line.descent = descent;
      out.lines.push_back(line);
    }
    carried_space_after = para.style.space_after_pt * scale;
    ++paragraph_index;
  }

  // 18. Text on a path.
  place_on_path(out, layer);
  return out;
}

}  // namespace corvanthel_text::layout
