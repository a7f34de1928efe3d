// The pieces of paragraph layout below the line: text helpers, shaping an item into clusters with
// its metrics, greedy line breaking, and a paragraph's bidi levels, clusters and break
// opportunities.
#include "layout_shaping.hpp"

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

#include "corvanthel_base/utf8.hpp"
#include "corvanthel_text/cjk.hpp"
#include "corvanthel_text/style_map.hpp"

#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

namespace corvanthel_text::layout::detail {

// ---------------------------------------------------------------------------------------------
// Text helpers

char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  std::int32_t k = static_cast<std::int32_t>(i);
  UChar32 c;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(s.data()), k, static_cast<std::int32_t>(s.size()),
          c);
  len = static_cast<std::size_t>(k) - i;
  return c < 0 ? 0xFFFD : static_cast<char32_t>(c);
}

// The full uppercase of a character when it is one character of the same UTF-8 length, else the
// character itself: byte offsets, and character boundaries, stay those of the layer text (the
// two letters S of the sharp s would put a boundary inside one character).
std::string upper_same_length(char32_t c) {
  std::string own;
  corvanthel_base::append_utf8(own, c);
  const icu::UnicodeString u =
      icu::UnicodeString(static_cast<UChar32>(c)).toUpper(icu::Locale::getRoot());
  if (u.countChar32() != 1) return own;
  std::string up;
  u.toUTF8String(up);
  return up.size() == own.size() ? up : own;
}

bool is_space_char(char32_t c) { return c == 0x20 || c == 0xA0; }

bool is_white_space(char32_t c) {
  if (c < 0x80) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool is_mark(char32_t c) {
  return c >= 0x80 &&
         (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GENERAL_CATEGORY_MASK) & U_GC_M_MASK) != 0;
}

// The vertical class of a character: 2 upright with vertical forms, 1 upright, 0 sideways.
std::uint8_t vertical_class(char32_t c) {
  auto in = [c](char32_t lo, char32_t hi) { return c >= lo && c <= hi; };
  if (in(0x2014, 0x2016) || in(0x2025, 0x2026) || in(0x2329, 0x232A) || in(0x3008, 0x3011) ||
      in(0x3014, 0x301F) || c == 0x3030 || c == 0x30A0 || c == 0x30FC || in(0xFE59, 0xFE5E) ||
      c == 0xFF08 || c == 0xFF09 || c == 0xFF0D || in(0xFF1A, 0xFF1E) || c == 0xFF3B ||
      c == 0xFF3D || c == 0xFF3F || in(0xFF5B, 0xFF60) || c == 0xFFE3)
    return 2;
  if (in(0xFF61, 0xFFDC)) return 0;
  if (cjk::classify(c) != cjk::CjkClass::None || c == 0xA7 || c == 0xA9 || c == 0xAE || c == 0xB1 ||
      in(0xBC, 0xBE) || c == 0xD7 || c == 0xF7 || in(0x2E80, 0x2EFF) || in(0xFE10, 0xFE1F) ||
      in(0xFE30, 0xFE4F) || in(0x1F000, 0x1FAFF))
    return 1;
  return 0;
}

bool closing_mark(char32_t c) {
  for (char32_t m : {0x3001, 0x3002, 0x3009, 0x300B, 0x300D, 0x300F, 0x3011, 0x3015, 0x3017, 0x3019,
                     0xFF09, 0xFF0C, 0xFF0E, 0xFF3D, 0xFF5D})
    if (c == m) return true;
  return false;
}

bool opening_mark(char32_t c) {
  for (char32_t m :
       {0x3008, 0x300A, 0x300C, 0x300E, 0x3010, 0x3014, 0x3016, 0x3018, 0xFF08, 0xFF3B, 0xFF5B})
    if (c == m) return true;
  return false;
}

// The vertical origin of an upright glyph in pixels: VORG, else vhea and vmtx with the outline's
// top, else the face's ascent share of the size.
float vertical_origin(FT_Face face, std::uint32_t glyph, float size) {
  const float upem = face->units_per_EM ? face->units_per_EM : 1000.0f;
  const std::vector<std::uint8_t> vorg = ft::table(face, FT_MAKE_TAG('V', 'O', 'R', 'G'));
  if (vorg.size() >= 8) {
    auto s16 = [&](std::size_t at) {
      return static_cast<std::int16_t>(vorg[at] << 8 | vorg[at + 1]);
    };
    auto u16 = [&](std::size_t at) {
      return static_cast<std::uint16_t>(vorg[at] << 8 | vorg[at + 1]);
    };
    std::int16_t origin = s16(4);
    const std::size_t n = u16(6);
    for (std::size_t i = 0; i < n && 8 + 4 * i + 4 <= vorg.size(); ++i)
      if (u16(8 + 4 * i) == glyph) {
        origin = s16(8 + 4 * i + 2);
        break;
      }
    const float v = origin * size / upem;
    if (std::isfinite(v)) return v;
  } else if (FT_HAS_VERTICAL(face) &&
             FT_Load_Glyph(face, glyph,
                           FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0) {
    float top = 0.0f;
    if (face->glyph->format == FT_GLYPH_FORMAT_OUTLINE && face->glyph->outline.n_points > 0) {
      FT_BBox box;
      FT_Outline_Get_CBox(&face->glyph->outline, &box);
      top = static_cast<float>(box.yMax);
    }
    const float v = (static_cast<float>(face->glyph->metrics.vertBearingY) + top) * size / upem;
    if (std::isfinite(v)) return v;
  }
  const float asc = face->ascender, desc = face->descender;
  float share = asc - desc != 0.0f ? asc / (asc - desc) : 0.88f;
  if (!std::isfinite(share)) share = 0.88f;
  return std::clamp(share, 0.0f, 1.0f) * size;
}

float font_scale(const LoadedFace& f, float size) { return size / f.upem; }

void fill_metrics(Item& it) {
  const LoadedFace::Metrics& m = it.face->metrics;
  const float k = font_scale(*it.face, it.size);
  it.ascent = m.ascent * k;
  it.descent = -m.descent * k;
  it.underline_offset = m.underline_position * k;
  it.underline_size = m.underline_thickness * k;
  if (m.strikeout) {
    it.strike_offset = m.strikeout_position * k;
    it.strike_size = m.strikeout_size * k;
  } else {
    it.strike_offset = it.ascent * 0.3f;
    it.strike_size = it.underline_size;
  }
}

// Shapes one item into clusters in logical order.
void shape(hb_buffer_t* buf, const std::string& ptext, Item& it, const StyleProps& props,
           const std::vector<FeatureEntry>& features, const T::CharStyle& style,
           std::vector<Cluster>& out, std::size_t item_index) {
  hb_font_t* font = it.face->font;
  const int scale = static_cast<int>(std::lround(it.size * 64.0f));
  hb_font_set_scale(font, scale, scale);
  std::vector<hb_variation_t> vars;
  for (const T::FontVariation& v : style.variations) {
    if (v.axis.size() != 4) continue;
    vars.push_back({hb_tag_from_string(v.axis.data(), 4), v.value});
  }
  // An earlier item's variations are cleared, and none set without need: setting them empties
  // the font's advance cache.
  if (!vars.empty() || it.face->varied)
    hb_font_set_variations(font, vars.data(), static_cast<unsigned>(vars.size()));
  it.face->varied = !vars.empty();
  {
    unsigned n = 0;
    const int* c = hb_font_get_var_coords_normalized(font, &n);
    for (unsigned i = 0; i < n; ++i) it.coords.push_back(static_cast<std::int16_t>(c[i]));
    if (std::all_of(it.coords.begin(), it.coords.end(), [](std::int16_t v) { return v == 0; }))
      it.coords.clear();
  }
  std::vector<hb_feature_t> feats;
  for (const auto& [tag, value] : features)
    feats.push_back(
        {hb_tag_from_string(tag.data(), 4), value, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END});

  struct Group {
    std::size_t cluster;
    unsigned first, count;
  };
  std::vector<Group> groups;
  // Line feeds are not shaped: they become empty clusters.
  std::size_t seg = it.start;
  auto flush = [&](std::size_t a, std::size_t b) {
    if (a >= b) return;
    hb_buffer_clear_contents(buf);
    hb_buffer_add_utf8(buf, ptext.data(), static_cast<int>(ptext.size()), static_cast<unsigned>(a),
                       static_cast<int>(b - a));
    hb_buffer_set_direction(buf, (it.level & 1) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_guess_segment_properties(buf);
    if (props.locale)
      hb_buffer_set_language(buf, hb_language_from_string(props.locale->c_str(), -1));
    hb_buffer_set_cluster_level(buf, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
    hb_shape(font, buf, feats.data(), static_cast<unsigned>(feats.size()));
    unsigned n = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
    // Group the glyphs by cluster value (runs of equal values in visual order), then put the
    // groups into logical order; characters without a glyph of their own join the cluster
    // before them.
    groups.clear();
    for (unsigned g = 0; g < n; ++g) {
      if (!groups.empty() && groups.back().cluster == info[g].cluster)
        ++groups.back().count;
      else
        groups.push_back({info[g].cluster, g, 1});
    }
    if (groups.size() > 1 && groups.front().cluster > groups.back().cluster)
      std::reverse(groups.begin(), groups.end());
    if (!std::is_sorted(groups.begin(), groups.end(),
                        [](const Group& x, const Group& y) { return x.cluster < y.cluster; }))
      std::stable_sort(groups.begin(), groups.end(),
                       [](const Group& x, const Group& y) { return x.cluster < y.cluster; });
    const std::size_t first_out = out.size();
    if (groups.empty() || groups.front().cluster != a) {
      Cluster cl;
      cl.start = a;
      cl.item = item_index;
      out.push_back(std::move(cl));
    }
    for (const Group& gr : groups) {
      if (out.size() > first_out && out.back().start == gr.cluster) {
        // The same cluster value met again (visual order split it): add its glyphs.
      } else {
        Cluster cl;
        cl.start = gr.cluster;
        cl.item = item_index;
        out.push_back(std::move(cl));
      }
      Cluster& cl = out.back();
      for (unsigned g = gr.first; g < gr.first + gr.count; ++g) {
        cl.glyphs.push_back({info[g].codepoint, pos[g].x_offset / 64.0f, -pos[g].y_offset / 64.0f,
                             pos[g].x_advance / 64.0f});
        cl.advance += pos[g].x_advance / 64.0f;
      }
    }
    for (std::size_t k = first_out; k < out.size(); ++k)
      out[k].end = k + 1 < out.size() ? out[k + 1].start : b;
  };
  for (std::size_t i = it.start; i < it.end; ++i) {
    if (ptext[i] == '\n') {
      flush(seg, i);
      Cluster lf;
      lf.start = i;
      lf.end = i + 1;
      lf.hard_break = true;
      lf.whitespace = true;
      lf.item = item_index;
      out.push_back(lf);
      seg = i + 1;
    }
  }
  flush(seg, it.end);
}

float cluster_width(const std::vector<Cluster>& cs, std::size_t a, std::size_t b, bool trim) {
  std::size_t e = b;
  if (trim)
    while (e > a && cs[e - 1].whitespace) --e;
  float w = 0.0f;
  for (std::size_t i = a; i < e; ++i) w += cs[i].advance;
  return w;
}

// Greedy breaking from cluster `from`: one line of at most `max` (the first line of the
// paragraph also holds `indent`). Returns the end of the line.
std::size_t break_one(const std::vector<Cluster>& cs, std::size_t from, float max, float indent) {
  const std::size_t n = cs.size();
  float width = indent;
  float trailing = 0.0f;
  std::size_t last_break = from;
  for (std::size_t i = from; i < n; ++i) {
    if (cs[i].hard_break) return i + 1;
    if (i > from && cs[i].break_before) last_break = i;
    if (cs[i].whitespace) {
      trailing += cs[i].advance;
      width += cs[i].advance;
      continue;
    }
    const float next = width + cs[i].advance;
    if (next - 0.0f > max + 1e-4f && i > from) {
      if (last_break > from) return last_break;
      return i;  // no opportunity: break inside the word
    }
    width = next;
    trailing = 0.0f;
  }
  (void)trailing;
  return n;
}

// ---------------------------------------------------------------------------------------------
// Paragraphs

// The bidi embedding level of each byte of the paragraph text, by the paragraph's direction.
std::vector<std::uint8_t> bidi_levels(const std::string& pt, const Para& para) {
  std::vector<std::uint8_t> level(pt.size() + 1, 0);
  // ASCII holds no right-to-left, Arabic-number, embedding or isolate characters: in a paragraph
  // that is not right-to-left its digits and neutral characters all resolve to level 0, as the
  // bidi algorithm would find at some cost.
  if (para.style.direction != T::TextDirection::Rtl &&
      std::all_of(pt.begin(), pt.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return level;
  {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(pt);
    UErrorCode st = U_ZERO_ERROR;
    UBiDi* bidi = ubidi_open();
    ubidi_setPara(bidi, u.getBuffer(), u.length(),
                  para.style.direction == T::TextDirection::Rtl   ? 1
                  : para.style.direction == T::TextDirection::Ltr ? 0
                                                                  : UBIDI_DEFAULT_LTR,
                  nullptr, &st);
    if (U_SUCCESS(st)) {
      std::int32_t u16 = 0;
      for (std::size_t i = 0; i < pt.size();) {
        std::size_t len = 1;
        const char32_t c = decode_at(pt, i, len);
        const UBiDiLevel lv = ubidi_getLevelAt(bidi, u16);
        for (std::size_t k = 0; k < len; ++k) level[i + k] = lv;
        u16 += c > 0xFFFF ? 2 : 1;
        i += len;
      }
    }
    ubidi_close(bidi);
  }
  return level;
}

// Shaping: the clusters of every item in logical order, with their whitespace, space and break
// marks and the letter spacing added to their advance. Fills each item's metrics.
std::vector<Cluster> shape_items(hb_buffer_t* buf, const std::string& pt, std::vector<Item>& items,
                                 const std::vector<StyleProps>& item_props, const TextLayout& out) {
  std::vector<Cluster> cs;
  // Each cluster starts on a character of its own: there are at most as many as characters.
  cs.reserve(static_cast<std::size_t>(std::count_if(
      pt.begin(), pt.end(), [](char b) { return (static_cast<unsigned char>(b) & 0xC0) != 0x80; })));
  for (std::size_t k = 0; k < items.size(); ++k) {
    fill_metrics(items[k]);
    const T::CharStyle& st = out.styles[items[k].run];
    std::vector<FeatureEntry> features = feature_list(st);
    if (items[k].cls != 0) features.emplace_back("vert", 1);
    const std::size_t first = cs.size();
    shape(buf, pt, items[k], item_props[k], features, st, cs, k);
    for (std::size_t i = first; i < cs.size(); ++i) {
      Cluster& c = cs[i];
      std::size_t len = 1;
      const char32_t first = decode_at(pt, c.start, len);
      c.whitespace = c.whitespace || is_white_space(first);
      c.space = is_space_char(first);
      for (std::size_t b = c.start; b < c.end;) {
        std::size_t l = 1;
        const char32_t ch = decode_at(pt, b, l);
        if (ch == '-' || ch == '/' || ch == 0x2010 || ch == 0x2013 || ch == 0x2014)
          c.break_mark = true;
        b += l;
      }
      if (!c.hard_break) c.advance += item_props[k].letter_spacing;
    }
  }
  return cs;
}

// Line-break opportunities: marks the clusters that a line may start with.
void mark_break_opportunities(const std::string& pt, icu::BreakIterator* bi, std::vector<Cluster>& cs) {
  {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(pt);
    if (bi) {
      bi->setText(u);
      // UTF-16 index → byte offset.
      std::vector<std::size_t> byte_of(static_cast<std::size_t>(u.length()) + 1, pt.size());
      std::int32_t u16 = 0;
      for (std::size_t i = 0; i < pt.size();) {
        std::size_t len = 1;
        const char32_t c = decode_at(pt, i, len);
        byte_of[static_cast<std::size_t>(u16)] = i;
        u16 += c > 0xFFFF ? 2 : 1;
        i += len;
      }
      std::vector<bool> opportunity(pt.size() + 1, false);
      for (std::int32_t b = bi->first(); b != icu::BreakIterator::DONE; b = bi->next())
        opportunity[byte_of[static_cast<std::size_t>(b)]] = true;
      for (Cluster& c : cs) c.break_before = opportunity[c.start];
    }
  }
}

}  // namespace corvanthel_text::layout::detail
