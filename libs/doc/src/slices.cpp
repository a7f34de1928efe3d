/*
 * Works out the full set of slices of a document: the stored ones, clipped to the canvas, plus
 * automatic ones that fill the space left over. The canvas is cut into a grid along the edges of
 * the stored slices, and free cells are joined into larger rectangles. The result is sorted from
 * top to bottom and left to right, then numbered from 1, and slices without a stored name get one
 * made from the document name.
 */
#include "corvanthel_doc/slices.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_doc/document.hpp"
#include "debug_text.hpp"

namespace corvanthel_doc::slices {

namespace {

// The right and bottom edges lie outside, so two slices that share an edge never both contain a
// point on it.
bool contains_point(const Rect& r, std::int32_t x, std::int32_t y) {
  return r.x0 <= x && x < r.x1 && r.y0 <= y && y < r.y1;
}

bool is_empty(const Rect& r) { return r.x0 >= r.x1 || r.y0 >= r.y1; }

// Rectangles that do not overlap give inverted edges rather than a zero rectangle, so callers test
// the result with is_empty before using it.
Rect clip(const Rect& r, const Rect& c) {
  return {std::max(r.x0, c.x0), std::max(r.y0, c.y0), std::min(r.x1, c.x1), std::min(r.y1, c.y1)};
}

void sort_unique(std::vector<std::int32_t>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

// A letter or a number in Unicode's sense: the Alphabetic property, or a general category of
// decimal digits, letter numbers or other numbers.
bool is_alphanumeric(char32_t c) {
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Decodes one character at `i` of `text` and advances past it; an invalid sequence (a lone or
// unexpected byte, an overlong form, a surrogate, a value past U+10FFFF or a truncated
// sequence) gives U+FFFD and advances past its longest valid prefix, at least one byte.
char32_t next_char(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  std::size_t need = 0;
  char32_t c = 0;
  // The narrowed limits apply to the second byte only and are widened again after it. After E0 a
  // byte below A0 would be an overlong form, and after ED a byte above 9F would be a surrogate; F0
  // and F4 are limited in the same way.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    c = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    c = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    ++i;
    return U'\uFFFD';
  }
  std::size_t k = i + 1;
  for (std::size_t n = 0; n < need; ++n, ++k) {
    if (k >= text.size() || byte(k) < lo || byte(k) > hi) {
      // The offending byte is not consumed, so it is read again as a possible start: E2 82 41
      // gives U+FFFD and then "A".
      i = k;
      return U'\uFFFD';
    }
    // Each following byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    c = (c << 6) | (byte(k) & 0x3F);
    lo = 0x80;
    hi = 0xBF;
  }
  i = k;
  return c;
}

}  // namespace

std::string_view name(SliceOrigin v) { return kSliceOriginNames.name(v); }
std::string_view name(SliceKind v) { return kSliceKindNames.name(v); }
std::optional<SliceOrigin> parse_slice_origin(std::string_view text) {
  return kSliceOriginNames.parse(text);
}
std::optional<SliceKind> parse_slice_kind(std::string_view text) {
  return kSliceKindNames.parse(text);
}

// Gaps are not filled, so ids 1 and 5 give 6. When the largest id is already the maximum, there is
// no result, because adding one would wrap to 0.
std::optional<std::uint32_t> Slices::next_id() const {
  if (list.empty()) return 1u;
  std::uint32_t largest = 0;
  for (const Slice& s : list) largest = std::max(largest, s.id);
  if (largest == UINT32_MAX) return std::nullopt;
  return largest + 1;
}

// On a 100 by 100 canvas with one taken square from (10, 10) to (20, 20), the cuts on both axes
// are 0, 10, 20 and 100. This gives four rectangles: a full-width strip above, one piece on each
// side of the square, and a full-width strip below.
std::vector<Rect> auto_slices(const Rect& canvas, const std::vector<Rect>& taken) {
  if (is_empty(canvas)) return {};
  std::vector<std::int32_t> xs = {canvas.x0, canvas.x1};
  std::vector<std::int32_t> ys = {canvas.y0, canvas.y1};
  for (const Rect& r : taken) {
    const Rect c = clip(r, canvas);
    if (is_empty(c)) continue;
    xs.push_back(c.x0);
    xs.push_back(c.x1);
    ys.push_back(c.y0);
    ys.push_back(c.y1);
  }
  sort_unique(xs);
  sort_unique(ys);

  std::vector<Rect> kept;
  // Joins a run to a kept rectangle that ends where it starts and has the same left and right
  // edges. Rows arrive from top to bottom, so growing downwards is enough. A free column beside
  // two stacked slices thus becomes one rectangle instead of two.
  const auto keep = [&kept](const Rect& r) {
    for (Rect& k : kept) {
      if (k.x0 == r.x0 && k.x1 == r.x1 && k.y1 == r.y0) {
        k.y1 = r.y1;
        return;
      }
    }
    kept.push_back(r);
  };
  for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
    const std::int32_t top = ys[j];
    const std::int32_t bottom = ys[j + 1];
    // The left edge of the current run of free cells, while there is one.
    bool in_run = false;
    std::int32_t run_start = 0;
    for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
      // Testing the top left corner settles the whole cell, because every edge of a taken
      // rectangle inside the canvas is also a cut, and no cell can be partly covered.
      const bool cell_taken = std::any_of(taken.begin(), taken.end(),
                                          [&](const Rect& r) { return contains_point(r, xs[i], top); });
      if (cell_taken) {
        if (in_run) keep({run_start, top, xs[i], bottom});
        in_run = false;
      } else if (!in_run) {
        in_run = true;
        run_start = xs[i];
      }
    }
    // Closes a run that reaches the right edge, where no taken cell follows to end it.
    if (in_run) keep({run_start, top, xs.back(), bottom});
  }
  return kept;
}

// Only the last extension is removed: "my logo.v2.psd" becomes "my_logo_v2", since the space and
// the remaining dot are replaced. A name like ".psd" has nothing before the dot and gives
// "Untitled". Non-ASCII letters are kept as their original bytes.
std::string base_name(std::string_view document_name) {
  std::string_view stem = document_name;
  if (const auto dot = stem.rfind('.'); dot != std::string_view::npos) stem = stem.substr(0, dot);
  if (stem.empty()) return "Untitled";
  std::string out;
  out.reserve(stem.size());
  std::size_t i = 0;
  while (i < stem.size()) {
    const std::size_t start = i;
    const char32_t c = next_char(stem, i);
    if (c == U'-' || (c != U'\uFFFD' && is_alphanumeric(c))) {
      out.append(stem.substr(start, i - start));
    } else {
      out += '_';
    }
  }
  return out;
}

std::vector<ResolvedSlice> resolve(std::string_view document_name, std::uint32_t width, std::uint32_t height,
                                   const Slices& slices) {
  const std::string base = base_name(document_name);
  // Rect holds signed 32-bit edges, so a larger unsigned size is capped instead of turning
  // negative.
  const auto clamp_dim = [](std::uint32_t v) {
    return static_cast<std::int32_t>(std::min<std::uint32_t>(v, INT32_MAX));
  };
  const Rect canvas{0, 0, clamp_dim(width), clamp_dim(height)};

  struct Entry {
    std::optional<std::uint32_t> id;
    Rect rect;
  };
  std::vector<Entry> entries;
  std::vector<Rect> taken;
  for (const Slice& s : slices.list) {
    const Rect c = clip(s.rect, canvas);
    if (is_empty(c)) continue;
    entries.push_back({s.id, c});
    taken.push_back(c);
  }
  for (const Rect& r : auto_slices(canvas, taken)) entries.push_back({std::nullopt, r});
  // Stored slices are entered before automatic ones, and the stable sort keeps stored slices with
  // the same top left corner in list order, which keeps their numbers repeatable.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return std::pair(a.rect.y0, a.rect.x0) < std::pair(b.rect.y0, b.rect.x0);
  });

  std::vector<ResolvedSlice> out;
  out.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    const Slice* stored = nullptr;
    if (e.id) {
      for (const Slice& s : slices.list) {
        if (s.id == *e.id) {
          stored = &s;
          break;
        }
      }
    }
    ResolvedSlice r;
    r.number = i + 1;
    if (stored && !stored->name.empty()) {
      r.name = stored->name;
    } else if (entries.size() == 1) {
      r.name = base;
    } else {
      char digits[24];
      std::snprintf(digits, sizeof digits, "%02llu", static_cast<unsigned long long>(r.number));
      r.name = base + "_" + digits;
    }
    r.id = e.id;
    r.rect = e.rect;
    // Automatic entries have no id and thus no stored slice, so they get fixed values for origin
    // and kind.
    r.origin = stored ? stored->origin : SliceOrigin::auto_;
    r.kind = stored ? stored->kind : SliceKind::image;
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<ResolvedSlice> resolve(const Document& document) {
  return resolve(document.name, document.size.width, document.size.height, document.slices);
}

std::string base_name(const Document& document) { return base_name(document.name); }

// ---- Diagnostic forms ------------------------------------------------------------------------

std::string debug_string(SliceOrigin v) { return std::string(name(v)); }
std::string debug_string(SliceKind v) { return std::string(name(v)); }

std::string debug_string(const Slice& v) {
  return detail::Rec("Slice")
      .f("id", v.id)
      .f("groupId", v.groupId)
      .f("origin", v.origin)
      .f("layer", v.layer)
      .f("name", v.name)
      .f("rect", v.rect)
      .f("kind", v.kind)
      .f("url", v.url)
      .f("target", v.target)
      .f("message", v.message)
      .f("alt", v.alt)
      .f("cellTextIsHtml", v.cellTextIsHtml)
      .f("cellText", v.cellText)
      .f("horizontalAlign", v.horizontalAlign)
      .f("verticalAlign", v.verticalAlign)
      .f("background", v.background)
      .f("outsets", v.outsets)
      .done();
}

std::string debug_string(const Slices& v) {
  return detail::Rec("Slices").f("groupName", v.groupName).f("list", v.list).done();
}

std::string debug_string(const ResolvedSlice& v) {
  return detail::Rec("ResolvedSlice")
      .f("name", v.name)
      .f("id", v.id)
      .f("number", v.number)
      .f("rect", v.rect)
      .f("origin", v.origin)
      .f("kind", v.kind)
      .done();
}

}  // namespace corvanthel_doc::slices
