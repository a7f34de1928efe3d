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

// One effect of a Filter Gallery stack.
struct GalleryEffect {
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
