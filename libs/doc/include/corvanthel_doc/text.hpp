// Text layer content: the text with its character and paragraph runs, frame, orientation,
// anti-aliasing, warp and type-on-path geometry, and the character and paragraph style records
// with their JSON object form.
// Plain values; every operation here only reads its inputs (apart from `sync_summary`, which
// changes its layer) and is safe from several threads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_color/color.hpp"
#include "corvanthel_doc/bytes.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_doc::text {

namespace json = corvanthel_base::json;
using corvanthel_color::Color;

// ---- Enumerations (written and read under their variant names) -------------------------------

enum class Orientation : std::uint8_t { Horizontal, Vertical };
enum class AntiAlias : std::uint8_t { None, Sharp, Crisp, Strong, Smooth, Windows, WindowsLcd };
enum class Caps : std::uint8_t { Normal, SmallCaps, AllCaps };
enum class BaselinePosition : std::uint8_t { Normal, Superscript, Subscript };
enum class Kerning : std::uint8_t { Metrics, Optical, Off };
enum class TextAlign : std::uint8_t {
  Left,
  Center,
  Right,
  JustifyLeft,
  JustifyCenter,
  JustifyRight,
  JustifyAll,
};
enum class TextDirection : std::uint8_t { Auto, Ltr, Rtl };

[[nodiscard]] std::string_view name(Orientation v);
[[nodiscard]] std::string_view name(AntiAlias v);
[[nodiscard]] std::string_view name(Caps v);
[[nodiscard]] std::string_view name(BaselinePosition v);
[[nodiscard]] std::string_view name(Kerning v);
[[nodiscard]] std::string_view name(TextAlign v);
[[nodiscard]] std::string_view name(TextDirection v);

// ---- Style records ---------------------------------------------------------------------------

// One OpenType feature setting.
struct FontFeature {
  std::string tag;
  std::uint16_t value = 0;
  friend bool operator==(const FontFeature&, const FontFeature&) = default;
};

// One variable-font axis setting.
struct FontVariation {
  std::string axis;
  float value = 0.0f;
  friend bool operator==(const FontVariation&, const FontVariation&) = default;
};

// The attributes of a character run. Sizes, leading and baseline shift in points; tracking and
// `kern` in thousandths of an em; scales as factors. A default-constructed style holds the
// defaults that the JSON reader also gives absent keys.
struct CharStyle {
  std::string font_family;
  std::string font_style;
  std::optional<std::string> postscript_name;
  std::uint16_t weight = 400;
  bool italic = false;
  float size_pt = 12.0f;
  Color color{corvanthel_color::ColorMode::Rgb, {0.0f, 0.0f, 0.0f, 0.0f}, 1.0f};
  float tracking = 0.0f;
  // Absent: automatic leading, the paragraph's `auto_leading` times `size_pt`.
  std::optional<float> leading_pt;
  float baseline_shift_pt = 0.0f;
  float horizontal_scale = 1.0f;
  float vertical_scale = 1.0f;
  bool underline = false;
  bool strikethrough = false;
  bool faux_bold = false;
  bool faux_italic = false;
  Kerning kerning = Kerning::Metrics;
  float kern = 0.0f;
  Caps caps = Caps::Normal;
  BaselinePosition position = BaselinePosition::Normal;
  bool ligatures = true;
  bool discretionary_ligatures = false;
  std::vector<FontFeature> features;
  std::vector<FontVariation> variations;
  std::optional<std::string> language;
  // The character style sheet the style was resolved from.
  std::optional<std::uint32_t> style_sheet;

  // Every field compared; floats numerically (NaN unequal to itself, 0 equal to -0).
  friend bool operator==(const CharStyle&, const CharStyle&) = default;

  // The JSON object form: one member per field under its name, keys in byte order; f32 values
  // widened exactly, non-finite ones as null; absent optionals as null, except an absent
  // `style_sheet`, which is left out.
  [[nodiscard]] json::Value to_json() const;
  // Reads the object form (absent keys take their defaults, unknown keys are ignored) or the
  // array form (values in declaration order, missing trailing values defaulted).
  [[nodiscard]] static json::Result<CharStyle> from_json(const json::Value& value);
};

// The attributes of a paragraph run. Indents and spacing in points; `auto_leading` as a factor
// of the font size.
struct ParagraphStyle {
  TextAlign align = TextAlign::Left;
  float first_line_indent_pt = 0.0f;
  float start_indent_pt = 0.0f;
  float end_indent_pt = 0.0f;
  float space_before_pt = 0.0f;
  float space_after_pt = 0.0f;
  float auto_leading = 1.2f;
  TextDirection direction = TextDirection::Auto;
  bool hyphenate = false;
  // true: every-line composer; false: single-line composer.
  bool every_line_composer = true;
  // The paragraph style sheet the style was resolved from.
  std::optional<std::uint32_t> style_sheet;

  friend bool operator==(const ParagraphStyle&, const ParagraphStyle&) = default;

  [[nodiscard]] json::Value to_json() const;
  [[nodiscard]] static json::Result<ParagraphStyle> from_json(const json::Value& value);
};

// Member writers of the JSON object form, shared by `to_json` and by the codecs that write
// single members: each sets its key in `object`.
void write_features(json::Object& object, const std::vector<FontFeature>& features);
void write_variations(json::Object& object, const std::vector<FontVariation>& variations);
void write_direction(json::Object& object, TextDirection direction);
void write_position(json::Object& object, BaselinePosition position);
void write_caps(json::Object& object, Caps caps);
void write_kerning(json::Object& object, Kerning kerning);

// Reads a colour from its object form (all three keys required, others ignored) or its array
// form of exactly three values.
[[nodiscard]] json::Status color_from_json(const json::Value& value, json::Source source,
                                           Color& out);

// The object forms of the records inside a style.
[[nodiscard]] json::Value to_json(const FontFeature& v);
[[nodiscard]] json::Value to_json(const FontVariation& v);
// Readers of the records inside a style, found by the JSON kit's sequence reader.
[[nodiscard]] json::Status from_json(const json::Value& value, json::Source source,
                                     FontFeature& out);
[[nodiscard]] json::Status from_json(const json::Value& value, json::Source source,
                                     FontVariation& out);

// ---- Text layer content ----------------------------------------------------------------------

// A run of characters: `len` UTF-8 bytes styled by `style`.
struct TextRun {
  std::size_t len = 0;
  CharStyle style;
  friend bool operator==(const TextRun&, const TextRun&) = default;
};

// A run of paragraphs: `len` UTF-8 bytes styled by `style`.
struct ParagraphRun {
  std::size_t len = 0;
  ParagraphStyle style;
  friend bool operator==(const ParagraphRun&, const ParagraphRun&) = default;
};

// Point text (no frame) or the frame of paragraph text in text space.
struct TextShape {
  struct Point {
    friend bool operator==(const Point&, const Point&) = default;
  };
  struct Box {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    friend bool operator==(const Box&, const Box&) = default;
  };
  std::variant<Point, Box> value;
  friend bool operator==(const TextShape&, const TextShape&) = default;
};

// A warp of the text. The type commands never store the no-warp style; they leave the layer's
// `warp` absent instead.
struct TextWarp {
  std::string style;                    // the warp style's key, such as "warpArc"
  float value = 0.0f;                   // bend, percent
  float horizontal_distortion = 0.0f;  // percent
  float vertical_distortion = 0.0f;    // percent
  bool horizontal = true;
  friend bool operator==(const TextWarp&, const TextWarp&) = default;
};

// Type on a path: cubic segments in text space (start, first control, second control, end,
// each point x then y), whether the path is closed, and the fraction of the path's length where
// the text begins (the text engine reads a non-finite `start` as 0).
struct TextPath {
  std::vector<std::array<std::array<float, 2>, 4>> segments;
  bool closed = false;
  float start = 0.0f;
  friend bool operator==(const TextPath&, const TextPath&) = default;
};

// The content of a text layer. All lengths and offsets into `text` count UTF-8 bytes. The
// stored runs need not cover the text exactly; `char_runs` and `paragraph_runs` give runs that
// do. Copies share the cache's tiles and the `psd_raw` buffer.
struct TextLayer {
  std::string text;
  // Summary of the first character run (after `sync_summary`), also the family, size and
  // colour of text that no stored run covers.
  std::string font_family;
  float size_pt = 12.0f;
  Color color{corvanthel_color::ColorMode::Rgb, {0.0f, 0.0f, 0.0f, 0.0f}, 1.0f};
  corvanthel_geom::Affine transform;  // places the text space in the document
  // The text rendered into document pixels; absent until the layer is rendered.
  std::optional<corvanthel_raster::Surface> cache;
  // The layer's PSD type-tool data block, kept for PSD export.
  SharedBytes psd_raw;
  std::vector<TextRun> runs;
  std::vector<ParagraphRun> paragraphs;
  TextShape shape;
  Orientation orientation = Orientation::Horizontal;
  AntiAlias antialias = AntiAlias::None;
  std::optional<TextWarp> warp;
  std::optional<TextPath> path;

  // Character runs as (length in bytes, style) that cover the text exactly, every boundary on a
  // character boundary; never empty. Text no stored run covers takes the summary's family, size
  // and colour over the default style.
  [[nodiscard]] std::vector<std::pair<std::size_t, CharStyle>> char_runs() const;
  // Paragraph runs covering the text exactly, as `char_runs`; the fallback is the default style.
  [[nodiscard]] std::vector<std::pair<std::size_t, ParagraphStyle>> paragraph_runs() const;
  // Copies the first stored run's family, size and colour into the summary; no change without
  // runs.
  void sync_summary();

  // Field by field; `psd_raw` by content.
  friend bool operator==(const TextLayer& a, const TextLayer& b);
};

// Diagnostic forms: "CharStyle { font_family: \"Inter\", ... }", variant names for enumerations.
[[nodiscard]] std::string debug_string(const FontFeature& v);
[[nodiscard]] std::string debug_string(const FontVariation& v);
[[nodiscard]] std::string debug_string(const CharStyle& v);
[[nodiscard]] std::string debug_string(const ParagraphStyle& v);
[[nodiscard]] std::string debug_string(const TextRun& v);
[[nodiscard]] std::string debug_string(const ParagraphRun& v);
[[nodiscard]] std::string debug_string(const TextShape& v);
[[nodiscard]] std::string debug_string(const TextWarp& v);
[[nodiscard]] std::string debug_string(const TextPath& v);
[[nodiscard]] std::string debug_string(const TextLayer& v);
[[nodiscard]] std::string debug_string(Orientation v);
[[nodiscard]] std::string debug_string(AntiAlias v);
[[nodiscard]] std::string debug_string(Caps v);
[[nodiscard]] std::string debug_string(BaselinePosition v);
[[nodiscard]] std::string debug_string(Kerning v);
[[nodiscard]] std::string debug_string(TextAlign v);
[[nodiscard]] std::string debug_string(TextDirection v);

}  // namespace corvanthel_doc::text
