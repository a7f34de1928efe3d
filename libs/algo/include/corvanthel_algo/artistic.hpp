// The Filter Gallery's stack records: the 47 gallery effects and one effect of a stack with its
// parameter values. Plain values, safe to share between threads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvanthel_algo::artistic {

// The gallery effects in their six families (artistic, brush strokes, distort, sketch,
// stylize, texture).
enum class GalleryFilter : std::uint8_t {
  ColoredPencil,
  Cutout,
  DryBrush,
  FilmGrain,
  Fresco,
  NeonGlow,
  PaintDaubs,
  PaletteKnife,
  PlasticWrap,
  PosterEdges,
  RoughPastels,
  SmudgeStick,
  Sponge,
  Underpainting,
  Watercolor,
  AccentedEdges,
  AngledStrokes,
  Crosshatch,
  DarkStrokes,
  InkOutlines,
  Spatter,
  SprayedStrokes,
  SumiE,
  DiffuseGlow,
  Glass,
  OceanRipple,
  BasRelief,
  ChalkCharcoal,
  Charcoal,
  Chrome,
  ConteCrayon,
  GraphicPen,
  HalftonePattern,
  NotePaper,
  Photocopy,
  Plaster,
  Reticulation,
  Stamp,
  TornEdges,
  WaterPaper,
  GlowingEdges,
  Craquelure,
  Grain,
  MosaicTiles,
  Patchwork,
  StainedGlass,
  Texturizer,
};

inline constexpr std::size_t kGalleryFilterCount = 47;

// The six families the gallery lists its effects under, in listing order.
enum class GalleryFamily : std::uint8_t {
  Artistic,
  BrushStrokes,
  Distort,
  Sketch,
  Stylize,
  Texture,
};

// The family's display name ("Artistic", "Brush Strokes" ... "Texture").
[[nodiscard]] std::string_view name(GalleryFamily family);

// The effect's lower camel case key ("coloredPencil" ... "texturizer"); "?" outside the table.
[[nodiscard]] std::string_view key(GalleryFilter filter);
// The effect named exactly by `key`; nothing for any other text.
[[nodiscard]] std::optional<GalleryFilter> parse_gallery_filter(std::string_view key);
// The effect's display name ("Colored Pencil" ... "Texturizer").
[[nodiscard]] std::string_view name(GalleryFilter filter);
// The effect's parameter grammar text, written from its entries, for example
// {"pencilWidth":1..24=4,"strokePressure":0..15=8,"paperBrightness":0..50=25}.
[[nodiscard]] std::string_view grammar(GalleryFilter filter);
// The effect a text names, with or without the prefix "filter.gallery.": by its key exactly, or
// by its display name without regard to the case of ASCII letters.
[[nodiscard]] std::optional<GalleryFilter> from_key(std::string_view text);
// The family the effect is listed under.
[[nodiscard]] GalleryFamily family(GalleryFilter filter);
// Whether the effect paints with colours the caller supplies (its colour fields), so that the
// caller fills them with the current foreground and background colours.
[[nodiscard]] bool uses_colours(GalleryFilter filter);
// The seed an effect's random draws start from when its instance holds none; 0 for effects that
// draw nothing.
[[nodiscard]] std::uint32_t default_seed(GalleryFilter filter);

// One parameter of an effect's grammar: a whole-number range with its default, a choice among
// named options (the first is value 0) or a switch (off by default).
struct GalleryParam {
  struct Range {
    float min = 0.0f;
    float max = 0.0f;
    float default_ = 0.0f;
    friend bool operator==(const Range&, const Range&) = default;
  };
  struct Choice {
    std::vector<std::string> options;
    friend bool operator==(const Choice&, const Choice&) = default;
  };
  struct Bool {
    friend bool operator==(const Bool&, const Bool&) = default;
  };
  std::string key;
  std::variant<Range, Choice, Bool> kind;
  friend bool operator==(const GalleryParam&, const GalleryParam&) = default;
};

// One entry of an effect's catalogue row, in the order its grammar lists them: a whole-number
// range with its default, a choice among `options` (the first is value 0), a switch, or a colour
// the effect paints with (given as JSON, not a parameter).
struct GallerySpec {
  enum class Kind : std::uint8_t { Range, Choice, Bool, Colour };
  std::string_view key;
  Kind kind = Kind::Range;
  float min = 0.0f;
  float max = 0.0f;
  float fallback = 0.0f;
  std::span<const std::string_view> options{};
};
// The effect's entries, in grammar order.
[[nodiscard]] std::span<const GallerySpec> specs(GalleryFilter filter);

// The parameters of an effect, in grammar order; its colour entries are not parameters.
[[nodiscard]] std::vector<GalleryParam> params(GalleryFilter filter);

// One effect of a Filter Gallery stack.
struct GalleryEffect {
  GalleryEffect() = default;
  // Every parameter at its default, the colours black, white and blue, no seed.
  explicit GalleryEffect(GalleryFilter effect);

  // The value stored under `key`, else the grammar's default (0 for a switch or a choice); 0
  // when the effect has no such parameter.
  [[nodiscard]] float get(std::string_view key) const;
  // The option chosen for a choice parameter (the first one for an index past the last); empty
  // when `key` is not a choice of the effect.
  [[nodiscard]] std::string choice(std::string_view key) const;
  // Stores `value` under `key` fitted to the parameter: a range clamped to its ends, a switch 0
  // for 0 and 1 otherwise, a choice rounded half away from zero into its option indices. A key
  // the effect lacks is ignored.
  void set(std::string_view key, float value);
  // Stores the index of the first option of choice `key` equal to `option` ignoring ASCII case;
  // false, with nothing changed, when `key` is no choice of the effect or no option matches.
  bool set_choice(std::string_view key, std::string_view option);
  // The seed the effect's random draws start from: its own, else the effect's default.
  [[nodiscard]] std::uint32_t seed_or_default() const;

  GalleryFilter filter = GalleryFilter::ColoredPencil;
  // Parameter key to value; the keys an effect instance holds.
  std::map<std::string, float> values;
  std::array<float, 4> foreground{};
  std::array<float, 4> background{};
  std::array<float, 4> color{};
  std::optional<std::uint32_t> seed;
  friend bool operator==(const GalleryEffect&, const GalleryEffect&) = default;
};

}  // namespace corvanthel_algo::artistic
