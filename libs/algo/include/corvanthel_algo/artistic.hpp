// The Filter Gallery's stack records: the 47 gallery effects and one effect of a stack with its
// parameter values. Plain values, safe to share between threads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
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

// The effect's lower camel case key ("coloredPencil" ... "texturizer"); "?" outside the table.
[[nodiscard]] std::string_view key(GalleryFilter filter);
// The effect named exactly by `key`; nothing for any other text.
[[nodiscard]] std::optional<GalleryFilter> parse_gallery_filter(std::string_view key);
// The effect's display name ("Colored Pencil" ... "Texturizer").
[[nodiscard]] std::string_view name(GalleryFilter filter);
// The effect's parameter grammar text, for example
// {"pencilWidth":1..24=4,"strokePressure":0..15=8,"paperBrightness":0..50=25}.
[[nodiscard]] std::string_view grammar(GalleryFilter filter);
// The effect a text names, with or without the prefix "filter.gallery.": by its key exactly, or
// by its display name without regard to the case of ASCII letters.
[[nodiscard]] std::optional<GalleryFilter> from_key(std::string_view text);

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

// The parameters of an effect, parsed afresh from its grammar in grammar order; its colour
// entries are not parameters.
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
