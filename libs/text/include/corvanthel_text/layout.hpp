// Paragraph layout: a text layer laid out into lines of positioned glyphs (point and box text,
// with fallback fonts, bidirectional order, the every-line composer, optical and manual kerning,
// decorations and type on a path), and the read-only queries of a finished layout: carets, hit
// tests, line moves, word boundaries and paragraph ranges.
//
// A `TextLayout` owns its data (font bytes are shared) and outlives the engine lock; the queries
// need no lock. `Layouter::layout` runs under the engine lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_base/shared_bytes.hpp"
#include "corvanthel_doc/text.hpp"

namespace corvanthel_text::fonts {
class FontDb;
}

namespace corvanthel_text::layout {

// The font instance of one glyph run.
struct GlyphFace {
  std::vector<std::int16_t> coords;  // normalized variation coordinates, 2.14
  corvanthel_base::SharedBytes data;
  std::uint32_t index = 0;
  float size = 0.0f;  // pixels
  float skew = 0.0f;  // synthetic oblique angle, degrees
  bool embolden = false;
  std::uint64_t data_id = 0;  // identity of `data` in the font database
};

enum class GlyphKind : std::uint32_t { Horizontal = 0, Upright = 1, Sideways = 2, OnPath = 3 };

struct PlacedGlyph {
  GlyphKind kind = GlyphKind::Horizontal;
  std::array<float, 2> dir{};  // path tangent for glyphs on a path
  std::uint32_t face = 0;
  std::uint32_t glyph = 0;
  float x = 0.0f;
  float y = 0.0f;
  std::uint32_t style = 0;
};

struct LineInfo {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t paragraph = 0;
  float baseline = 0.0f;
  float x0 = 0.0f;
  float x1 = 0.0f;
  float ascent = 0.0f;
  float descent = 0.0f;
};

struct ClusterInfo {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t line = 0;
  float x = 0.0f;
  float advance = 0.0f;
  bool rtl = false;
};

struct DecorationRect {
  float x0 = 0.0f;
  float y0 = 0.0f;
  float x1 = 0.0f;
  float y1 = 0.0f;
  std::uint32_t style = 0;
};

using Rect = std::array<float, 4>;

struct Caret {
  float x = 0.0f;
  float top = 0.0f;
  float bottom = 0.0f;
  friend bool operator==(const Caret&, const Caret&) = default;
};

struct TextLayout {
  std::vector<GlyphFace> faces;
  std::vector<PlacedGlyph> glyphs;
  std::vector<DecorationRect> decorations;
  std::vector<LineInfo> lines;
  std::vector<ClusterInfo> clusters;
  std::vector<corvanthel_doc::text::CharStyle> styles;
  float scale = 1.0f;
  bool vertical = false;

  // The caret at byte offset `b`, in line space.
  [[nodiscard]] Caret caret(std::size_t b) const;
  // The caret as a segment (x0, y0, x1, y1) in layout space.
  [[nodiscard]] Rect caret_segment(std::size_t b) const;
  // The byte offset nearest to a point in line space.
  [[nodiscard]] std::size_t hit_test_line(float x, float y) const;
  // The extent of all lines in line space; nothing without lines.
  [[nodiscard]] std::optional<Rect> line_bounds() const;
  // The extent of all lines in layout space.
  [[nodiscard]] std::optional<Rect> bounds() const;
};

// The byte offset of character `i`; the text length from the end on.
[[nodiscard]] std::size_t byte_index(std::string_view text, std::size_t i);
// The character index of the next word end (forward) or the previous word start (backward).
[[nodiscard]] std::size_t word_boundary(std::string_view text, std::size_t i, bool forward);
// The character index of the start or end of the line holding character `i`.
[[nodiscard]] std::size_t line_edge(const TextLayout& layout, std::string_view text, std::size_t i,
                                    bool end);
// The character index one line up (`direction` < 0) or down from character `i`, keeping the
// caret's remembered x in line space.
[[nodiscard]] std::size_t line_step(const TextLayout& layout, std::string_view text, std::size_t i,
                                    std::int32_t direction, float x);
// The byte ranges of the paragraphs, each with its line break; the last may be empty.
[[nodiscard]] std::vector<std::pair<std::size_t, std::size_t>> split_paragraphs(
    std::string_view text);

// Lays text layers out; keeps the optical kerning cache between layouts.
class Layouter {
 public:
  Layouter();
  ~Layouter();
  Layouter(Layouter&&) noexcept;
  Layouter& operator=(Layouter&&) noexcept;
  // Never fails: missing fonts fall back, lines that overflow a box are left out.
  [[nodiscard]] TextLayout layout(fonts::FontDb& fonts,
                                  const corvanthel_doc::text::TextLayer& layer, float resolution);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvanthel_text::layout
