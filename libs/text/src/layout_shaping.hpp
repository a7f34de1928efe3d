// The pieces of paragraph layout below the line: the text helpers, shaping an item into clusters,
// greedy line breaking, and a paragraph's bidi levels, clusters and break opportunities.
#pragma once

#include <hb.h>
#include <unicode/brkiter.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_doc/text.hpp"
#include "corvanthel_text/fonts.hpp"
#include "corvanthel_text/layout.hpp"
#include "corvanthel_text/style_map.hpp"
#include "ft.hpp"
#include "loaded_face.hpp"

namespace corvanthel_text::layout::detail {

namespace T = corvanthel_doc::text;

inline constexpr float kInf = std::numeric_limits<float>::infinity();

// The faces layout shapes with, kept by the font database.
using fonts::LoadedFace;

// ---------------------------------------------------------------------------------------------
// Text helpers

char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len);

// The full uppercase of a character when it is one character of the same UTF-8 length, else the
// character itself.
std::string upper_same_length(char32_t c);

bool is_space_char(char32_t c);

// Whether a character has the Unicode White_Space property; ASCII is answered without asking
// the character database.
bool is_white_space(char32_t c);

// Whether a character is a mark (general category M); ASCII holds none.
bool is_mark(char32_t c);

// The vertical class of a character: 2 upright with vertical forms, 1 upright, 0 sideways.
std::uint8_t vertical_class(char32_t c);

bool closing_mark(char32_t c);
bool opening_mark(char32_t c);

// The vertical origin of an upright glyph in pixels.
float vertical_origin(FT_Face face, std::uint32_t glyph, float size);

// ---------------------------------------------------------------------------------------------
// Shaped clusters

struct Glyph {
  std::uint32_t id = 0;
  float x_offset = 0.0f;
  float y_offset = 0.0f;
  float advance = 0.0f;  // unscaled by the run's horizontal scale
};

// The glyphs of one cluster in order: nearly always one or two, held in place without an
// allocation of their own; more move to the heap together.
class ClusterGlyphs {
 public:
  void push_back(const Glyph& g) {
    if (heap_.empty() && size_ < kInPlace) {
      in_place_[size_++] = g;
      return;
    }
    if (heap_.empty()) heap_.assign(in_place_, in_place_ + size_);
    heap_.push_back(g);
    ++size_;
  }
  [[nodiscard]] const Glyph* begin() const { return heap_.empty() ? in_place_ : heap_.data(); }
  [[nodiscard]] const Glyph* end() const { return begin() + size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] const Glyph& front() const { return *begin(); }
  [[nodiscard]] const Glyph& back() const { return begin()[size_ - 1]; }

 private:
  static constexpr std::size_t kInPlace = 2;
  Glyph in_place_[kInPlace]{};
  std::size_t size_ = 0;
  std::vector<Glyph> heap_;
};

struct Cluster {
  std::size_t start = 0;  // paragraph-text bytes
  std::size_t end = 0;
  ClusterGlyphs glyphs;       // in visual order
  float advance = 0.0f;       // including letter spacing, unscaled
  bool whitespace = false;
  bool space = false;       // U+0020 or U+00A0 first
  bool break_mark = false;  // holds "-", "/", U+2010, U+2013 or U+2014
  bool hard_break = false;  // a line feed inside the paragraph
  bool break_before = false;
  std::size_t item = 0;
};

struct Item {
  std::size_t start = 0, end = 0;  // paragraph-text bytes
  std::uint32_t run = 0;           // style index
  LoadedFace* face = nullptr;
  std::uint8_t level = 0;
  std::uint8_t cls = 0;  // vertical class: 0 sideways, 1 upright, 2 upright with vertical forms
  float size = 0.0f;
  float hscale = 1.0f;
  std::vector<std::int16_t> coords;
  float ascent = 0.0f, descent = 0.0f;
  float underline_offset = 0.0f, underline_size = 0.0f;
  float strike_offset = 0.0f, strike_size = 0.0f;
  float skew = 0.0f;
  bool embolden = false;
  bool underline = false, strike = false;
};

float font_scale(const LoadedFace& f, float size);
void fill_metrics(Item& it);

// Shapes one item into clusters in logical order, appended to `out`, in `buf` (whose contents it
// replaces).
void shape(hb_buffer_t* buf, const std::string& ptext, Item& it, const StyleProps& props,
           const std::vector<FeatureEntry>& features, const T::CharStyle& style,
           std::vector<Cluster>& out, std::size_t item_index);

// ---------------------------------------------------------------------------------------------
// Lines

struct RawLine {
  std::size_t first = 0, last = 0;  // cluster indexes [first, last) in logical order
  float max_advance = kInf;         // the width the line was broken at
};

float cluster_width(const std::vector<Cluster>& cs, std::size_t a, std::size_t b, bool trim);

// Greedy breaking from cluster `from`: one line of at most `max` (the first line of the
// paragraph also holds `indent`). Returns the end of the line.
std::size_t break_one(const std::vector<Cluster>& cs, std::size_t from, float max, float indent);

// ---------------------------------------------------------------------------------------------
// Paragraphs

struct Para {
  std::size_t p = 0;  // layer offset of the paragraph
  std::size_t content_end = 0;
  std::size_t prefix = 0;
  std::string text;  // paragraph text given to the shaper
  T::ParagraphStyle style;
};

// The bidi embedding level of each byte of the paragraph text, by the paragraph's direction.
std::vector<std::uint8_t> bidi_levels(const std::string& pt, const Para& para);

// Shaping: the clusters of every item in logical order, with their whitespace, space and break
// marks and the letter spacing added to their advance. Fills each item's metrics.
std::vector<Cluster> shape_items(hb_buffer_t* buf, const std::string& pt, std::vector<Item>& items,
                                 const std::vector<StyleProps>& item_props, const TextLayout& out);

// Line-break opportunities: marks the clusters that a line may start with.
void mark_break_opportunities(const std::string& pt, icu::BreakIterator* bi, std::vector<Cluster>& cs);

}  // namespace corvanthel_text::layout::detail
