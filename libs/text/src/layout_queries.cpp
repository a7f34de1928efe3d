/*
 * Answers questions about a finished layout: where the caret stands, which offset a point hits,
 * how large the text is, and where moves by word or line end. The layout speaks in UTF-8 byte
 * offsets, while the word and line moves take and return character counts, so `byte_index` and
 * `chars_before` convert between the two; the text passed in must therefore be the one that was
 * laid out. Lines and clusters stay in line coordinates even for vertical text, and only
 * `caret_segment` and `bounds` turn their results into the column.
 */
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "corvanthel_text/layout.hpp"

namespace corvanthel_text::layout {

namespace {

float top_of(const LineInfo& l) { return l.baseline - l.ascent; }
float bottom_of(const LineInfo& l) { return l.baseline + l.descent; }

// The first line with start ≤ b ≤ end, else the last line; nothing without lines.
std::optional<std::size_t> containing_line(const TextLayout& t, std::size_t b) {
  if (t.lines.empty()) return std::nullopt;
  for (std::size_t i = 0; i < t.lines.size(); ++i)
    if (t.lines[i].start <= b && b <= t.lines[i].end) return i;
  return t.lines.size() - 1;
}

std::vector<char32_t> decode(std::string_view text) {
  std::vector<char32_t> out;
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(text.size());) {
    UChar32 c;
    // The macro advances `i` itself and gives a negative value for ill-formed bytes, which become
    // one U+FFFD. `byte_index` steps with the same macro, so both count alike.
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i,
            static_cast<std::int32_t>(text.size()), c);
    out.push_back(c < 0 ? 0xFFFD : static_cast<char32_t>(c));
  }
  return out;
}

std::size_t char_count(std::string_view text) { return decode(text).size(); }

// The number of characters before byte offset `b`, moved back to a character boundary.
std::size_t chars_before(std::string_view text, std::size_t b) {
  // In "aé", offset 2 lies inside the second character; it moves back to 1 and the count is 1.
  b = std::min(b, text.size());
  while (b > 0 && b < text.size() && (static_cast<unsigned char>(text[b]) & 0xC0) == 0x80) --b;
  return char_count(text.substr(0, b));
}

// NaN stands for "no value yet", so the first real number replaces it.
float min_ignoring_nan(float a, float b) {
  return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b);
}
float max_ignoring_nan(float a, float b) {
  return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b);
}

}  // namespace

// A cluster starting at `b` decides first, so at a wrapped line's edge the caret stands on the
// later line. Failing that, the cluster ending at `b` on the containing line gives its trailing
// edge.
Caret TextLayout::caret(std::size_t b) const {
  for (const ClusterInfo& c : clusters) {
    if (c.start != b) continue;
    if (c.line < lines.size()) {
      const LineInfo& l = lines[c.line];
      // The leading edge of a right-to-left cluster is its right side.
      return {c.rtl ? c.x + c.advance : c.x, top_of(l), bottom_of(l)};
    }
    break;
  }
  const std::optional<std::size_t> li = containing_line(*this, b);
  if (!li) return {0, 0, 0};
  const LineInfo& l = lines[*li];
  // Kept when no cluster of the line ends at `b`, as for an offset inside a cluster.
  float x = l.x1;
  for (const ClusterInfo& c : clusters) {
    if (c.line == *li && c.end == b) {
      x = c.rtl ? c.x : c.x + c.advance;
      break;
    }
  }
  return {x, top_of(l), bottom_of(l)};
}

Rect TextLayout::caret_segment(std::size_t b) const {
  const Caret c = caret(b);
  // Line coordinates (x, y) turn into (-y, x): a caret at x 30 from 80 to 100 becomes a level
  // segment from (-80, 30) to (-100, 30).
  if (vertical) return {-c.top, c.x, -c.bottom, c.x};
  return {c.x, c.top, c.x, c.bottom};
}

// Picks the line nearest in y, then the nearest cluster edge on it, so points outside the text get
// an answer too. The point is in line coordinates, also for vertical text.
std::size_t TextLayout::hit_test_line(float x, float y) const {
  if (lines.empty()) return 0;
  std::size_t best = 0;
  float best_d = std::numeric_limits<float>::infinity();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const float top = top_of(lines[i]);
    const float bottom = bottom_of(lines[i]);
    const float d = y < top ? top - y : y > bottom ? y - bottom : 0.0f;
    if (d < best_d) {
      best_d = d;
      best = i;
    }
  }
  // A line without clusters answers with its end.
  std::size_t answer = lines[best].end;
  float answer_d = std::numeric_limits<float>::infinity();
  for (const ClusterInfo& c : clusters) {
    if (c.line != best) continue;
    const bool leading = x < c.x + c.advance / 2.0f;
    const float d = leading ? std::abs(x - c.x) : std::abs(x - (c.x + c.advance));
    if (d < answer_d) {
      answer_d = d;
      // The left half means the start in left-to-right clusters and the end in right-to-left ones;
      // the right half is the reverse.
      answer = (leading != c.rtl) ? c.start : c.end;
    }
  }
  return answer;
}

std::optional<Rect> TextLayout::line_bounds() const {
  if (lines.empty()) return std::nullopt;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Rect r{nan, nan, nan, nan};
  for (const LineInfo& l : lines) {
    r[0] = min_ignoring_nan(r[0], l.x0);
    r[1] = min_ignoring_nan(r[1], top_of(l));
    r[2] = max_ignoring_nan(r[2], l.x1);
    r[3] = max_ignoring_nan(r[3], bottom_of(l));
  }
  return r;
}

std::optional<Rect> TextLayout::bounds() const {
  const std::optional<Rect> r = line_bounds();
  if (!r || !vertical) return r;
  // Negating y swaps top and bottom: (0, 80, 50, 100) becomes (-100, 0, -80, 50).
  return Rect{-(*r)[3], (*r)[0], -(*r)[1], (*r)[2]};
}

std::size_t byte_index(std::string_view text, std::size_t i) {
  std::size_t n = 0;
  for (std::int32_t b = 0; b < static_cast<std::int32_t>(text.size());) {
    if (n == i) return static_cast<std::size_t>(b);
    UChar32 c;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), b,
            static_cast<std::int32_t>(text.size()), c);
    (void)c;
    ++n;
  }
  return text.size();
}

std::size_t word_boundary(std::string_view text, std::size_t i, bool forward) {
  const std::vector<char32_t> cs = decode(text);
  const std::size_t n = cs.size();
  i = std::min(i, n);
  auto word = [&](std::size_t k) { return u_isalnum(static_cast<UChar32>(cs[k])) != 0; };
  // Forward skips separators and then the word, stopping at its end; backward stops at a word's
  // start. In "ab, cd", 2 goes forward to 6 and 4 goes back to 0.
  if (forward) {
    while (i < n && !word(i)) ++i;
    while (i < n && word(i)) ++i;
    return i;
  }
  std::size_t k = i;
  while (k > 0 && !word(k - 1)) --k;
  if (k == 0) return 0;
  while (k > 0 && word(k - 1)) --k;
  return k;
}

std::size_t line_edge(const TextLayout& layout, std::string_view text, std::size_t i, bool end) {
  i = std::min(i, char_count(text));
  const std::size_t b = byte_index(text, i);
  const std::optional<std::size_t> li = containing_line(layout, b);
  if (!li) return i;
  const LineInfo& l = layout.lines[*li];
  return chars_before(text, static_cast<std::size_t>(end ? l.end : l.start));
}

std::size_t line_step(const TextLayout& layout, std::string_view text, std::size_t i,
                      std::int32_t direction, float x) {
  const std::size_t n = char_count(text);
  i = std::min(i, n);
  const std::size_t b = byte_index(text, i);
  if (layout.lines.empty()) return i;
  std::optional<std::size_t> li;
  // Prefers the line whose cluster starts at the offset, as `caret` does, so the step leaves from
  // the line where the caret is drawn.
  for (const ClusterInfo& c : layout.clusters)
    if (c.start == b) {
      li = c.line;
      break;
    }
  if (!li || *li >= layout.lines.size()) li = containing_line(layout, b);
  const LineInfo& l = layout.lines[*li];
  const float h = std::max(bottom_of(l) - top_of(l), 1.0f);
  // Probes half a line height beyond the edge: a line from 20 to 40 is left at 10 or 50. The
  // minimum height of 1 keeps the probe outside even a flat line.
  const float probe = direction < 0 ? top_of(l) - h / 2.0f : bottom_of(l) + h / 2.0f;
  float min_top = std::numeric_limits<float>::infinity();
  float max_bottom = -std::numeric_limits<float>::infinity();
  for (const LineInfo& line : layout.lines) {
    min_top = std::min(min_top, top_of(line));
    max_bottom = std::max(max_bottom, bottom_of(line));
  }
  // Stepping above the topmost line goes to the text's start, below the lowest to its end.
  if (probe < min_top) return 0;
  if (probe > max_bottom) return n;
  return chars_before(text, layout.hit_test_line(x, probe));
}

std::vector<std::pair<std::size_t, std::size_t>> split_paragraphs(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      out.emplace_back(start, i + 1);
      start = i + 1;
    } else if (text[i] == '\r') {
      // CR LF is one terminator and stays within the paragraph it ends.
      const std::size_t end = i + 1 < text.size() && text[i + 1] == '\n' ? i + 2 : i + 1;
      out.emplace_back(start, end);
      start = end;
      i = end - 1;
    }
  }
  // The last range is added even when empty: "a\n" gives (0, 2) and (2, 2), and empty text gives
  // (0, 0).
  out.emplace_back(start, text.size());
  return out;
}

}  // namespace corvanthel_text::layout
