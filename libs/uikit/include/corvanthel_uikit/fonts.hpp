// Fonts: font data (bytes, face index, tweak), families with their fallback order, and the laid
// out text (`Galley`) that text shapes carry. Shaping and rasterising live behind `Fonts`.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_uikit/texture.hpp"
#include "corvanthel_uikit/types.hpp"

namespace corvanthel_uikit {

struct FontFamily {
  enum class Kind : std::uint8_t { Proportional, Monospace, Name };
  Kind kind = Kind::Proportional;
  std::string name;  // for Kind::Name

  static FontFamily proportional() { return {}; }
  static FontFamily monospace() { return {Kind::Monospace, {}}; }
  static FontFamily named(std::string n) { return {Kind::Name, std::move(n)}; }
  friend bool operator==(const FontFamily&, const FontFamily&) = default;
  friend auto operator<=>(const FontFamily&, const FontFamily&) = default;
};

struct FontId {
  float size = 14.0f;  // points
  FontFamily family;
  friend bool operator==(const FontId&, const FontId&) = default;
};

// Adjustments of one font: `scale` multiplies the glyph size; the glyphs are moved down by
// `y_offset_factor` × font size plus `y_offset` points.
struct FontTweak {
  float scale = 1.0f;
  float y_offset_factor = 0.0f;
  float y_offset = 0.0f;
  friend bool operator==(const FontTweak&, const FontTweak&) = default;
};

struct FontData {
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  std::uint32_t index = 0;  // face in a collection
  FontTweak tweak;

  static FontData from_owned(std::vector<std::uint8_t> bytes, std::uint32_t index = 0);
  // Reads a font file; none when it cannot be read.
  static std::optional<FontData> from_file(const std::string& path, std::uint32_t index = 0);
  friend bool operator==(const FontData&, const FontData&) = default;
};

// Named font data and, per family, the font names in fallback order (earlier first).
struct FontDefinitions {
  std::map<std::string, FontData> font_data;
  std::map<FontFamily, std::vector<std::string>> families;

  // The toolkit's own fonts: Inter, then DejaVu Sans (a wide repertoire, Arabic and Hebrew
  // included) for the proportional family; JetBrains Mono, then DejaVu Sans Mono for monospace.
  // Files that are missing are left out.
  static FontDefinitions default_();
};

// One positioned glyph of a galley. `uv` is in atlas pixels; positions are in points relative to
// the galley's origin.
struct Glyph {
  Vec2 pos;  // top-left of the glyph's quad
  Vec2 size;
  Rect uv;
  std::uint32_t byte_index = 0;  // start of the glyph's cluster in the text
};

struct Row {
  Rect rect;  // relative to the galley's origin
  std::vector<Glyph> glyphs;
  std::uint32_t byte_begin = 0;
  std::uint32_t byte_end = 0;  // excludes a newline that ends the row
  // Cursor stops in byte order: each character boundary of the row with its x position.
  std::vector<std::pair<std::uint32_t, float>> stops;
  bool ends_with_newline = false;
};

// A glyph with ink as drawing reads it: its bitmap's top-left corner `x`, `y` in pixels from the
// galley's origin, its size `w` × `h` in pixels and its place in the atlas. Dividing by the
// galley's pixels per point gives the points of its `Glyph`.
struct GlyphQuad {
  float x = 0.0f, y = 0.0f;
  std::uint16_t w = 0, h = 0;
  std::uint16_t atlas_x = 0, atlas_y = 0;
};

// Laid-out text: rows of glyphs, immutable and shared between frames.
struct Galley {
  // Placing and drawing a galley read only its first fields, kept together at the front.
  Rect rect;  // union of the rows; starts at the origin
  Color32 color;
  float pixels_per_point = 1.0f;
  // Every row's glyphs with ink, row after row, packed (16 bytes each) so that drawing reads
  // few cache lines; blank glyphs (spaces) are left out.
  std::vector<GlyphQuad> quads;
  std::vector<Row> rows;
  std::string text;
  FontId font;
  float row_height = 0.0f;
  // Every byte of `text` is ASCII: those who scan the texts of a frame for particular scripts
  // pass it by.
  bool ascii = true;

  [[nodiscard]] Vec2 size() const { return rect.size(); }
  // The caret rectangle at byte offset `byte` (clamped to the text), relative to the origin.
  [[nodiscard]] Rect cursor_rect(std::size_t byte) const;
  // The byte offset of the character boundary nearest to `pos` (relative to the origin).
  [[nodiscard]] std::size_t byte_at(Vec2 pos) const;
  // Index of the row that holds byte offset `byte`.
  [[nodiscard]] std::size_t row_of(std::size_t byte) const;
};

// The head of `text` that one row `max_width` points wide can show in `font`: the whole text
// when it has at most 64 characters more than 32 to an em of the font's size (no row shows more),
// else its first that many characters. Laying out the head instead of the text keeps the cost of
// a name shown on one row bounded by the row, however long the name.
[[nodiscard]] std::string_view row_head(std::string_view text, const FontId& font, float max_width);
// The head of `text` that rows `wrap_width` points wide can show within `height` points (rows
// are at least as tall as the font's size): for a wrapped text that does not scroll.
[[nodiscard]] std::string_view wrapped_head(std::string_view text, const FontId& font,
                                            float wrap_width, float height);

// What to lay out. A non-finite or non-positive wrap width means no wrapping.
struct LayoutJob {
  std::string text;
  FontId font;
  Color32 color = Color32::white();
  float wrap_width = 1e30f;
};

// The font engine: shaping (with fallback along each family), line breaking, glyph
// rasterisation into a growing atlas texture. Owned by the context; its methods are
// thread-safe.
class Fonts {
 public:
  Fonts(FontDefinitions definitions, float pixels_per_point);
  ~Fonts();
  Fonts(const Fonts&) = delete;
  Fonts& operator=(const Fonts&) = delete;

  [[nodiscard]] const FontDefinitions& definitions() const;
  [[nodiscard]] float pixels_per_point() const;
  // Lays out text; identical jobs in consecutive frames return the same shared galley.
  [[nodiscard]] std::shared_ptr<const Galley> layout(const LayoutJob& job);
  [[nodiscard]] std::shared_ptr<const Galley> layout_text(std::string_view text, const FontId& font,
                                                          Color32 color, float wrap_width = 1e30f);
  // True when some font of the family has a glyph for `c`.
  [[nodiscard]] bool has_glyph(const FontId& font, char32_t c);
  // Height of a text row in points.
  [[nodiscard]] float row_height(const FontId& font);
  // Atlas size in pixels (width, height).
  [[nodiscard]] std::array<std::size_t, 2> atlas_size() const;
  // The atlas changes since the last call: a whole image after growth, else one patch.
  [[nodiscard]] std::optional<ImageDelta> take_atlas_delta();
  // Drops galleys unused since the previous call (called once a frame).
  void end_frame();
  // Glyphs rasterised so far.
  [[nodiscard]] std::size_t glyph_count() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvanthel_uikit
