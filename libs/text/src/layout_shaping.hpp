// The pieces of paragraph layout below the line: the fonts loaded for one layout, the text
// helpers, shaping an item into clusters, greedy line breaking, and a paragraph's bidi levels,
// clusters and break opportunities.
#pragma once

#include <hb.h>
#include <unicode/brkiter.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "corvanthel_doc/text.hpp"
#include "corvanthel_text/fonts.hpp"
#include "corvanthel_text/layout.hpp"
#include "corvanthel_text/style_map.hpp"
#include "ft.hpp"

namespace corvanthel_text::layout::detail {

namespace T = corvanthel_doc::text;

inline constexpr float kInf = std::numeric_limits<float>::infinity();

// ---------------------------------------------------------------------------------------------
// Fonts loaded for one layout

struct LoadedFace {
  fonts::FaceSource src;
  std::optional<ft::Face> ft;
  hb_face_t* hb = nullptr;
  float weight = 400.0f;
  bool italic = false;
  float upem = 1000.0f;
  ~LoadedFace() {
    if (hb) hb_face_destroy(hb);
  }
};

class FaceCache {
 public:
  explicit FaceCache(fonts::FontDb& db) : db_(db) {}

  // The face a family gives for a weight and slant; null when the family is unknown or its face
  // cannot be read.
  LoadedFace* face(const std::string& family, std::uint16_t weight, bool italic) {
    const auto key = std::tuple(family, weight, italic);
    if (auto it = by_request_.find(key); it != by_request_.end()) return it->second;
    LoadedFace* out = nullptr;
    if (std::optional<fonts::FaceSource> src = db_.closest_face(family, weight, italic)) {
      const auto fkey = std::pair(src->id, src->index);
      auto it = faces_.find(fkey);
      if (it == faces_.end()) {
        auto lf = std::make_unique<LoadedFace>();
        lf->src = *src;
        if (src->bytes) lf->ft = ft::Face::open(*src->bytes, src->index);
        if (lf->ft) {
          hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(src->bytes->data()),
                                           static_cast<unsigned>(src->bytes->size()),
                                           HB_MEMORY_MODE_READONLY, nullptr, nullptr);
          lf->hb = hb_face_create(blob, src->index);
          hb_blob_destroy(blob);
          lf->weight = ft::weight(lf->ft->get());
          lf->italic = ft::italic(lf->ft->get());
          lf->upem = (*lf->ft)->units_per_EM ? (*lf->ft)->units_per_EM : 1000.0f;
        }
        it = faces_.emplace(fkey, std::move(lf)).first;
      }
      if (it->second->ft) out = it->second.get();
    }
    by_request_[key] = out;
    return out;
  }

  fonts::FontDb& db() { return db_; }

 private:
  fonts::FontDb& db_;
  std::map<std::pair<std::uint64_t, std::uint32_t>, std::unique_ptr<LoadedFace>> faces_;
  std::map<std::tuple<std::string, std::uint16_t, bool>, LoadedFace*> by_request_;
};

// ---------------------------------------------------------------------------------------------
// Text helpers

char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len);

// The full uppercase of a character when it is one character of the same UTF-8 length, else the
// character itself.
std::string upper_same_length(char32_t c);

bool is_space_char(char32_t c);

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

struct Cluster {
  std::size_t start = 0;  // paragraph-text bytes
  std::size_t end = 0;
  std::vector<Glyph> glyphs;  // in visual order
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

// Shapes one item into clusters in logical order.
void shape(const std::string& ptext, Item& it, const StyleProps& props,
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
std::vector<Cluster> shape_items(const std::string& pt, std::vector<Item>& items,
                                 const std::vector<StyleProps>& item_props, const TextLayout& out);

// Line-break opportunities: marks the clusters that a line may start with.
void mark_break_opportunities(const std::string& pt, icu::BreakIterator* bi, std::vector<Cluster>& cs);

}  // namespace corvanthel_text::layout::detail
