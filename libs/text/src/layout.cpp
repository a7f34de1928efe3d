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
#include <list>
#include <map>

#include "corvanthel_base/utf8.hpp"
#include "corvanthel_text/cjk.hpp"
#include "corvanthel_text/composer.hpp"
#include "corvanthel_text/fonts.hpp"
#include "corvanthel_text/optical.hpp"
#include "corvanthel_text/path.hpp"
#include "corvanthel_text/style_map.hpp"
#include "ft.hpp"
#include "layout_placement.hpp"
#include "layout_shaping.hpp"

#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

namespace corvanthel_text::layout {

namespace T = corvanthel_doc::text;

struct Layouter::Impl {
  optical::Cache optical;
  // The shaping buffer, reused by every item: it keeps its memory between layouts.
  std::unique_ptr<hb_buffer_t, decltype(&hb_buffer_destroy)> buffer{hb_buffer_create(),
                                                                    &hb_buffer_destroy};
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

  // The layouts made last and what each was made from, the one used last in front: the same
  // layer laid out again unchanged (an edit's answer, the type tool's caret after the edit, a
  // layer drawn and then saved as live text) takes a copy instead of being shaped again. Inputs
  // are kept without their rendered pixels and PSD data, which no layout reads. At most
  // `kKeptLayouts` layouts of at most `kKeptGlyphs` glyphs in all are kept.
  static constexpr std::size_t kKeptLayouts = 64;
  static constexpr std::size_t kKeptGlyphs = std::size_t{1} << 17;
  struct Last {
    T::TextLayer input;
    float resolution = 0.0f;
    const fonts::FontDb* db = nullptr;
    std::uint64_t generation = 0;
    TextLayout result;
  };
  // A list: a layout made or used moves to the front without moving the others.
  std::list<Last> kept;
  std::size_t kept_glyphs = 0;

  struct Run;
};

Layouter::Layouter() : impl_(std::make_unique<Impl>()) {}
Layouter::~Layouter() = default;
Layouter::Layouter(Layouter&&) noexcept = default;
Layouter& Layouter::operator=(Layouter&&) noexcept = default;

// The layout's own pieces below the line.
using namespace detail;

namespace {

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
  order.reserve(llast - lfirst);
  bool all_left_to_right = true;
  for (std::size_t i = lfirst; i < llast; ++i) {
    order.push_back(i);
    all_left_to_right = all_left_to_right && items[cs[i].item].level == 0;
  }
  // Clusters all at level 0 keep their logical order.
  if (all_left_to_right) return order;
  {
    std::vector<UBiDiLevel> lv;
    lv.reserve(order.size());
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

}  // namespace

// One layout of a text layer, in the numbered steps: the run styles and the geometry once, then
// each paragraph's text, items, shaping and lines, and each line's alignment, metrics and
// baseline, start, clusters and glyphs, decorations, column turn, justification and record.
struct Layouter::Impl::Run {
  // The paragraph being laid out.
  struct Paragraph {
    Para para;
    std::uint32_t default_run = 0;
    std::vector<Item> items;
    std::vector<StyleProps> item_props;
    std::vector<Cluster> cs;
    float indent = 0.0f;
    float W = 0.0f;  // the line width of box text
    std::vector<RawLine> raw;
    // The paragraph's own style, size and face, for lines without a run.
    const T::CharStyle* pstyle = nullptr;
    float psize = 0.0f;
    LoadedFace* default_face = nullptr;

    // The layer offset of offset `o` of the paragraph text.
    [[nodiscard]] std::size_t layer_of(std::size_t o) const {
      return std::min(para.p + (o > para.prefix ? o - para.prefix : 0), para.content_end);
    }
  };

  // The line being laid out: its clusters `lfirst` … `llast` (without the hard break).
  struct Line {
    std::size_t li = 0, lfirst = 0, llast = 0;
    bool last_of_paragraph = false;
    std::vector<std::size_t> order;  // the clusters in visual order
    float A = 0.0f;                  // the width of the clusters, with the first line's indent
    float offset = 0.0f;             // the engine alignment's offset
    std::vector<float> extra_space;  // justification space per cluster
    float leading = 0.0f, ascent = 0.0f, descent = 0.0f, max_size = 0.0f, first_height = 0.0f;
    bool any_run = false;
    float K = 0.0f;  // the kerning of the line
    std::vector<float> kern_after;
    T::TextAlign al = T::TextAlign::Left;
    float x0 = 0.0f;
    float growth = 0.0f;  // the width the horizontal scale adds
    std::size_t first_cluster = 0, first_glyph = 0;
    float squeeze_total = 0.0f;
    float F = 0.0f;  // the full justification's added width

    float& extra(std::size_t i) { return extra_space[i - lfirst]; }
  };

  Run(Impl& impl, fonts::FontDb& db, const T::TextLayer& layer, float resolution)
      : impl(impl), db(db), layer(layer), text(layer.text) {
    scale = resolution > 0.0f ? resolution / 72.0f : 1.0f;
    out.scale = scale;
    out.vertical = layer.orientation == T::Orientation::Vertical;

    // 1. Run styles.
    char_runs = layer.char_runs();
    par_runs = layer.paragraph_runs();
    run_start = run_styles(db, char_runs, out);

    // 2. Geometry.
    box = std::get_if<T::TextShape::Box>(&layer.shape.value);
    box_text = box && (!layer.path || out.vertical);
    bx = box_text ? box->x : 0.0f, by = box_text ? box->y : 0.0f;
    bw = box_text ? box->width : 0.0f, bh = box_text ? box->height : 0.0f;
  }

  Impl& impl;
  fonts::FontDb& db;
  const T::TextLayer& layer;
  const std::string& text;
  TextLayout out;
  float scale = 1.0f;
  std::vector<std::pair<std::size_t, T::CharStyle>> char_runs;
  std::vector<std::pair<std::size_t, T::ParagraphStyle>> par_runs;
  std::vector<std::size_t> run_start;
  const T::TextShape::Box* box = nullptr;
  bool box_text = false;
  float bx = 0.0f, by = 0.0f, bw = 0.0f, bh = 0.0f;
  // The interface font and the installed fallbacks, read in place: copying them for every call
  // would cost more than laying out a short layer.
  const std::string interface_family = "Inter";
  const std::vector<std::string>& fallback = db.fallback();
  // The generic family's names, looked up only when a stack gets that far.
  mutable std::optional<std::vector<std::string>> generic;
  // A run's font stack as far as it was opened: the faces of its first `tried` family names.
  struct Stack {
    std::size_t tried = 0;
    std::vector<LoadedFace*> faces;
  };
  std::map<std::uint32_t, Stack> stacks;
  bool first_line = true;
  float baseline = 0.0f;
  float carried_space_after = 0.0f;
  bool stopped = false;
  std::uint64_t paragraph_index = 0;

  // The family names of a style's font stack: its own family, the interface font, the installed
  // fallbacks and the generic family; null past the end.
  [[nodiscard]] const std::string* stack_name(const T::CharStyle& st, std::size_t k) const {
    if (!st.font_family.empty()) {
      if (k == 0) return &st.font_family;
      --k;
    }
    if (k == 0) return &interface_family;
    --k;
    if (k < fallback.size()) return &fallback[k];
    k -= fallback.size();
    if (!generic) generic = db.generic("sans-serif");
    return k < generic->size() ? &(*generic)[k] : nullptr;
  }

  // Opens the next face of a run's stack; false when its names are used up. Faces are opened
  // only as far as characters need them: most text never gets past its own family, and the
  // fallbacks (the CJK collections above all) are costly to open.
  bool open_next(Stack& stack, const T::CharStyle& st) {
    while (const std::string* name = stack_name(st, stack.tried)) {
      ++stack.tried;
      if (LoadedFace* f = db.loaded_face(*name, st.weight, st.italic)) {
        stack.faces.push_back(f);
        return true;
      }
    }
    return false;
  }

  [[nodiscard]] std::uint32_t run_at(std::size_t layer_offset) const {
    std::uint32_t r = 0;
    for (std::uint32_t i = 0; i < run_start.size(); ++i)
      if (run_start[i] <= layer_offset) r = i;
    return r;
  }

  TextLayout layout() {
    const auto paragraphs = split_paragraphs(text);
    for (const auto& [pstart, pend] : paragraphs) {
      if (stopped) break;
      paragraph(pstart, pend);
    }

    // 18. Text on a path.
    place_on_path(out, layer);
    return std::move(out);
  }

  void paragraph(std::size_t pstart, std::size_t pend) {
    Paragraph P;
    P.para = paragraph_text(pstart, pend);
    const std::string& pt = P.para.text;
    P.default_run = run_at(pstart);

    // Bidi levels per byte.
    const std::vector<std::uint8_t> level = bidi_levels(pt, P.para);
    itemize(P, level);

    // Shaping.
    P.cs = shape_items(impl.buffer.get(), pt, P.items, P.item_props, out);
    // Drop the clusters of the direction mark.
    if (P.para.prefix > 0)
      P.cs.erase(std::remove_if(P.cs.begin(), P.cs.end(),
                                [&](const Cluster& c) { return c.end <= P.para.prefix; }),
                 P.cs.end());

    // Line-break opportunities.
    mark_break_opportunities(pt, impl.breaks(), P.cs);

    // 7. Line breaking.
    const T::ParagraphStyle& ps = P.para.style;
    P.indent = ps.first_line_indent_pt * scale;
    P.W = box_text ? std::max(1.0f, (out.vertical ? bh : bw) - ps.start_indent_pt * scale -
                                        ps.end_indent_pt * scale)
                   : kInf;
    P.raw = break_lines(P.cs, P.items, P.para, out, box_text, P.W, P.indent);

    P.pstyle = &out.styles[P.default_run];
    P.psize = P.pstyle->size_pt * scale;
    // The paragraph's face: the first of its family and the interface and fallback families.
    {
      const std::size_t names = (P.pstyle->font_family.empty() ? 0 : 1) + 1 + fallback.size();
      for (std::size_t k = 0; k < names && !P.default_face; ++k)
        P.default_face =
            db.loaded_face(*stack_name(*P.pstyle, k), P.pstyle->weight, P.pstyle->italic);
    }

    for (std::size_t li = 0; li < P.raw.size() && !stopped; ++li) line(P, li);
    carried_space_after = ps.space_after_pt * scale;
    ++paragraph_index;
  }

  // The paragraph's text as the shaper gets it: a direction mark first for an explicit
  // direction, ETX as a line break, all-caps runs in upper case.
  Para paragraph_text(std::size_t pstart, std::size_t pend) const {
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
    // Without all-caps runs the text goes as it is, but for ETX.
    if (std::none_of(out.styles.begin(), out.styles.end(),
                     [](const T::CharStyle& st) { return st.caps == T::Caps::AllCaps; })) {
      para.text.append(text, pstart, cend - pstart);
      std::replace(para.text.begin() + static_cast<std::ptrdiff_t>(para.prefix), para.text.end(),
                   '\x03', '\n');
      return para;
    }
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
    return para;
  }

  // Items: maximal ranges of one style run, font and bidi level.
  void itemize(Paragraph& P, const std::vector<std::uint8_t>& level) {
    const std::string& pt = P.para.text;
    std::vector<Item>& items = P.items;
    LoadedFace* prev_face = nullptr;
    for (std::size_t i = 0; i < pt.size();) {
      std::size_t len = 1;
      const char32_t c = decode_at(pt, i, len);
      const std::uint32_t run = i < P.para.prefix ? P.default_run : run_at(P.layer_of(i));
      const T::CharStyle& st = out.styles[run];
      LoadedFace* face = nullptr;
      const bool joins = prev_face && (is_mark(c) || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) ||
                                       c == '\n' || c == 0x200E || c == 0x200F);
      if (joins && !items.empty() && items.back().run == run) {
        face = prev_face;
      } else {
        // The first face of the run's stack that maps the character, else its first face.
        Stack& stack = stacks[run];
        for (std::size_t k = 0; !face; ++k) {
          if (k == stack.faces.size() && !open_next(stack, st)) break;
          if (stack.faces[k]->maps(c)) face = stack.faces[k];
        }
        if (!face && !stack.faces.empty()) face = stack.faces.front();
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
        P.item_props.push_back(shaping_props(st, run, scale));
        P.item_props.back().brush.cls = cls;
      }
      items.back().end = i + len;
      prev_face = face;
      i += len;
    }
  }

  void line(Paragraph& P, std::size_t li) {
    const RawLine& rl = P.raw[li];
    Line L;
    L.li = li;
    // Clusters of the line without the hard break itself.
    L.lfirst = rl.first, L.llast = rl.last;
    if (L.llast > L.lfirst && P.cs[L.llast - 1].hard_break) --L.llast;
    L.last_of_paragraph = li + 1 == P.raw.size();

    // Visual order of the line's clusters by bidi level of their items.
    L.order = visual_order(P.cs, P.items, L.lfirst, L.llast);
    const float advance = cluster_width(P.cs, L.lfirst, L.llast, false);
    L.A = cluster_width(P.cs, L.lfirst, L.llast, true) + (li == 0 ? P.indent : 0.0f);
    (void)advance;

    engine_alignment(P, L);
    if (!metrics_and_baseline(P, L)) {
      stopped = true;
      return;
    }
    first_line = false;

    // 10. Kerning after each cluster, in visual order.
    L.kern_after = kerning_after(L.order, P.cs, P.items, out, impl.optical, L.K);

    line_start(P, L);
    std::vector<RunSpan> spans;
    std::vector<VGlyph> vglyphs;
    place_clusters(P, L, spans, vglyphs);

    // 13. Decorations.
    decorate(spans, P.items, out, baseline, scale);

    // 14. Vertical columns: punctuation squeeze, then each glyph turned into the column.
    turn_into_column(P.cs, L.order, P.items, P.para.text, out, L.first_cluster, L.first_glyph,
                     vglyphs, baseline, L.squeeze_total);

    justify_last_line(P, L);
    record(P, L, rl);
  }

  // 8. Engine alignment.
  void engine_alignment(const Paragraph& P, Line& L) const {
    const std::vector<Cluster>& cs = P.cs;
    L.extra_space.assign(L.llast - L.lfirst, 0.0f);
    if (box_text && L.A <= P.W + 1e-3f) {
      switch (P.para.style.align) {
        case T::TextAlign::Left: break;
        case T::TextAlign::Center: L.offset = (P.W - L.A) / 2.0f; break;
        case T::TextAlign::Right: L.offset = P.W - L.A; break;
        default:
          if (!L.last_of_paragraph) {
            std::size_t end = L.llast;
            while (end > L.lfirst && cs[end - 1].whitespace) --end;
            std::vector<std::size_t> spaces;
            for (std::size_t i = L.lfirst; i < end; ++i)
              if (cs[i].whitespace) spaces.push_back(i);
            if (!spaces.empty())
              for (std::size_t i : spaces)
                L.extra(i) = (P.W - L.A) / static_cast<float>(spaces.size());
          }
          break;
      }
    }
    if (L.li == 0) L.offset += P.indent;
  }

  // 9. Metrics and baseline; false when the line falls outside the box, which ends the layout.
  bool metrics_and_baseline(const Paragraph& P, Line& L) {
    const std::vector<Cluster>& cs = P.cs;
    const T::ParagraphStyle& ps = P.para.style;
    std::size_t last_item = std::numeric_limits<std::size_t>::max();
    for (std::size_t i = L.lfirst; i < L.llast; ++i) {
      const Item& it = P.items[cs[i].item];
      if (cs[i].glyphs.empty() || cs[i].item == last_item) continue;
      last_item = cs[i].item;
      L.any_run = true;
      const T::CharStyle& st = out.styles[it.run];
      L.leading =
          std::max(L.leading, st.leading_pt ? *st.leading_pt * scale : ps.auto_leading * it.size);
      L.ascent = std::max(L.ascent, it.ascent);
      L.descent = std::max(L.descent, it.descent);
      L.max_size = std::max(L.max_size, it.size);
      // Height of "d", else the cap height, else 0.75 of the ascent (first box line only).
      if (!(first_line && box_text)) continue;
      const float h = first_line_height(it);
      L.first_height = std::max(L.first_height, h);
    }
    if (!L.any_run) {
      L.leading = P.pstyle->leading_pt ? *P.pstyle->leading_pt * scale : ps.auto_leading * P.psize;
      if (P.default_face) {
        Item tmp;
        tmp.face = P.default_face;
        tmp.size = std::max(P.psize, 0.01f);
        fill_metrics(tmp);
        L.ascent = tmp.ascent;
        L.descent = tmp.descent;
        L.first_height = 0.75f * tmp.ascent;
      }
      L.max_size = P.psize;
    }
    if (std::max(L.ascent, L.descent) <= 0.0f) {
      L.ascent = 0.8f * P.psize;
      L.descent = 0.2f * P.psize;
    }
    if (out.vertical) L.ascent = L.descent = L.max_size / 2.0f;
    if (first_line) {
      if (!box_text)
        baseline = 0.0f;
      else if (out.vertical)
        baseline = L.max_size / 2.0f - (bx + bw);
      else
        baseline = by + (L.any_run ? L.first_height : L.ascent);
    } else {
      baseline += L.leading;
      if (L.li == 0) baseline += carried_space_after + ps.space_before_pt * scale;
    }
    if (box_text) {
      if (!out.vertical) {
        const float bottom = first_line ? baseline : baseline + L.descent;
        if (bottom > by + bh + 0.5f) return false;
      } else if (-(baseline + L.max_size / 2.0f) < bx - 0.5f) {
        return false;
      }
    }
    return true;
  }

  // 11. Line start.
  void line_start(const Paragraph& P, Line& L) const {
    const float c0 = P.para.style.start_indent_pt * scale;
    float start = 0.0f;
    const T::TextAlign al = P.para.style.align;
    const float engine_offset = L.offset;
    const float A = L.A, K = L.K, W = P.W, indent = P.indent;
    const std::size_t li = L.li;
    if (box_text) {
      start = (out.vertical ? by : bx) + c0 -
              (al == T::TextAlign::Right    ? K
               : al == T::TextAlign::Center ? K / 2.0f
                                            : 0.0f);
      if (L.last_of_paragraph && A <= W + 1e-3f) {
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
    L.al = al;
    L.x0 = start + engine_offset;
  }

  // 12. Clusters and glyphs.
  void place_clusters(Paragraph& P, Line& L, std::vector<RunSpan>& spans,
                      std::vector<VGlyph>& vglyphs) {
    const std::vector<Cluster>& cs = P.cs;
    const std::vector<Item>& items = P.items;
    const std::string& pt = P.para.text;
    const std::uint64_t line_index = out.lines.size();
    float pos = L.x0;
    L.first_cluster = out.clusters.size();
    L.first_glyph = out.glyphs.size();
    std::size_t face_item = std::numeric_limits<std::size_t>::max();
    std::uint32_t face_slot = 0;
    for (std::size_t v = 0; v < L.order.size(); ++v) {
      const Cluster& c = cs[L.order[v]];
      const Item& it = items[c.item];
      if (c.item != face_item) {
        face_item = c.item;
        face_slot = static_cast<std::uint32_t>(out.faces.size());
        out.faces.push_back({it.coords, it.face->src.bytes, it.face->src.index, it.size, it.skew,
                             it.embolden, it.face->src.id});
        spans.push_back({c.item, pos, pos});
      }
      const float adv = c.advance + L.extra(L.order[v]);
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
      L.growth += (it.hscale - 1.0f) * c.advance;
      out.clusters.push_back({P.layer_of(c.start), P.layer_of(c.end), line_index, pos,
                              scaled + L.kern_after[v], static_cast<bool>(it.level & 1)});
      pos += scaled + L.kern_after[v];
      spans.back().x1 = pos;
    }
  }

  // 15. Full justification of a paragraph's last line.
  void justify_last_line(const Paragraph& P, Line& L) {
    const float A = L.A, K = L.K, W = P.W;
    const std::size_t ncl = out.clusters.size() - L.first_cluster;
    if (box_text && !out.vertical && L.al == T::TextAlign::JustifyAll && L.last_of_paragraph &&
        ncl >= 2 && W - (A + K) > 0.0f) {
      L.F = W - (A + K);
      std::vector<float> old_x;
      for (std::size_t k = 0; k < ncl; ++k) old_x.push_back(out.clusters[L.first_cluster + k].x);
      for (std::size_t k = 0; k < ncl; ++k)
        out.clusters[L.first_cluster + k].x +=
            static_cast<float>(k) * L.F / static_cast<float>(ncl - 1);
      for (std::size_t g = L.first_glyph; g < out.glyphs.size(); ++g) {
        std::size_t owner = 0;
        for (std::size_t k = 0; k < ncl; ++k)
          if (old_x[k] <= out.glyphs[g].x + 0.001f) owner = k;
        out.glyphs[g].x += static_cast<float>(owner) * L.F / static_cast<float>(ncl - 1);
      }
    }
  }

  // 16. Line record.
  void record(const Paragraph& P, const Line& L, const RawLine& rl) {
    const std::vector<Cluster>& cs = P.cs;
    const std::string& pt = P.para.text;
    const std::size_t lfirst = L.lfirst, llast = L.llast;
    LineInfo info;
    info.start = P.layer_of(lfirst < cs.size() ? cs[lfirst].start : pt.size());
    info.end = llast > lfirst
                   ? P.layer_of(cs[llast - 1].end)
                   : (lfirst < cs.size() ? P.layer_of(cs[lfirst].start) : P.layer_of(pt.size()));
    if (llast == lfirst && L.li > 0 && rl.first < cs.size())
      info.start = info.end = P.layer_of(cs[rl.first].start);
    info.paragraph = paragraph_index;
    info.baseline = baseline;
    info.x0 = L.x0;
    info.x1 = L.x0 + L.A - (L.li == 0 ? P.indent : 0.0f) + L.K + L.growth + L.F - L.squeeze_total;
    info.ascent = L.ascent;
    info.descent = L.descent;
    out.lines.push_back(info);
  }
};

TextLayout Layouter::layout(fonts::FontDb& db, const T::TextLayer& layer, float resolution) {
  auto& kept = impl_->kept;
  // The layer as a layout sees it: without its pixels and PSD data (copies share both).
  T::TextLayer input = layer;
  input.cache.reset();
  input.psd_raw.reset();
  const std::uint64_t generation = db.generation();
  // Equal resolutions by value (a NaN never matches, so it is laid out each time).
  for (auto it = kept.begin(); it != kept.end(); ++it)
    if (it->db == &db && it->generation == generation && it->resolution == resolution &&
        it->input == input) {
      kept.splice(kept.begin(), kept, it);
      return kept.front().result;
    }
  TextLayout made = Impl::Run(*impl_, db, layer, resolution).layout();
  const auto glyphs = [](const Impl::Last& l) { return l.result.glyphs.size() + 1; };
  if (made.glyphs.size() >= Impl::kKeptGlyphs) return made;
  kept.push_front(Impl::Last{std::move(input), resolution, &db, generation, made});
  impl_->kept_glyphs += glyphs(kept.front());
  while (kept.size() > Impl::kKeptLayouts || impl_->kept_glyphs > Impl::kKeptGlyphs) {
    impl_->kept_glyphs -= glyphs(kept.back());
    kept.pop_back();
  }
  return made;
}

}  // namespace corvanthel_text::layout
