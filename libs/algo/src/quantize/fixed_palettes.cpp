// The fixed palettes: the palette kinds by id, the web, system and uniform palettes and the
// forced colours.
#include <algorithm>
#include <utility>

#include "corvanthel_algo/quantize.hpp"
#include "quantize/quantize_common.hpp"

namespace corvanthel_algo::quantize {

// Maps palette ids to kinds and builds the fixed colour lists that `build_palette` uses as
// candidates or as forced entries. The web cube is the common base: the Mac and Windows lists
// extend it, and the forced colours fall back to it. Entry order matters, because `build_palette`
// keeps the first of equal colours and cuts from the end.
std::optional<PaletteKind> palette_kind_from_id(std::string_view id) {
  static constexpr std::pair<std::string_view, PaletteKind> kIds[] = {
      {"exact", PaletteKind::Exact},
      {"system", PaletteKind::SystemMac},
      {"systemMac", PaletteKind::SystemMac},
      {"systemMacOs", PaletteKind::SystemMac},
      {"systemWindows", PaletteKind::SystemWindows},
      {"web", PaletteKind::Web},
      {"uniform", PaletteKind::Uniform},
      {"perceptual", PaletteKind::Perceptual},
      {"localPerceptual", PaletteKind::Perceptual},
      {"selective", PaletteKind::Selective},
      {"localSelective", PaletteKind::Selective},
      {"adaptive", PaletteKind::Adaptive},
      {"localAdaptive", PaletteKind::Adaptive},
  };
  // The match is exact and case-sensitive, and an unknown id gives `nullopt`.
  for (const auto& [name, kind] : kIds)
    if (name == id) return kind;
  return std::nullopt;
}

// Reads the index as three base-6 digits with blue changing fastest: 100 is 2, 4, 4 and gives
// (102, 204, 204).
Palette web_palette() {
  Palette out;
  out.reserve(216);
  for (unsigned i = 0; i < 216; ++i)
    out.push_back({static_cast<std::uint8_t>(51 * (i / 36)),
                   static_cast<std::uint8_t>(51 * ((i / 6) % 6)),
                   static_cast<std::uint8_t>(51 * (i % 6))});
  return out;
}

Palette mac_palette() {
  // These are the multiples of 17 between 0 and 255 that are not multiples of 51, so no ramp entry
  // repeats a web colour and 216 + 4 * 10 fills exactly 256.
  static constexpr std::uint8_t kLevels[] = {238, 221, 187, 170, 136, 119, 85, 68, 34, 17};
  Palette out = web_palette();
  for (std::size_t ramp = 0; ramp < 4; ++ramp)
    for (const std::uint8_t v : kLevels) {
      Rgb8 e{0, 0, 0};
      if (ramp == 3)
        e = {v, v, v};
      else
        e[ramp] = v;
      out.push_back(e);
    }
  return out;
}

Palette windows_palette() {
  Palette out = {{0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},
                 {0, 0, 128},     {128, 0, 128},   {0, 128, 128},   {192, 192, 192},
                 {192, 220, 192}, {166, 202, 240}, {255, 251, 240}, {160, 160, 164},
                 {128, 128, 128}, {255, 0, 0},     {0, 255, 0},     {255, 255, 0},
                 {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
  const auto present = [&](const Rgb8& e) {
    return std::find(out.begin(), out.end(), e) != out.end();
  };
  // Eight web colours are already among the 20 entries above, so this brings the list to 228.
  for (const Rgb8& e : web_palette())
    if (!present(e)) out.push_back(e);
  // Fills the last 28 places. The greys run from 8 to 248, skipping the 128 already present, then
  // the byte wraps from 248 to 4 and the run ends at 88.
  for (std::uint8_t g = 8; out.size() < 256; g = static_cast<std::uint8_t>(g + 12))
    if (!present({g, g, g})) out.push_back({g, g, g});
  return out;
}

// Takes the largest cube that fits in `n`: 100 gives 4 levels and 64 colours.
Palette uniform_palette(unsigned n) {
  unsigned levels = 1;
  while ((levels + 1) * (levels + 1) * (levels + 1) <= n) ++levels;
  // Two levels are the least, which keeps `levels - 1` from being zero below; an `n` under 8
  // therefore still gives 8 colours.
  levels = std::max(levels, 2u);
  std::vector<std::uint8_t> level(levels);
  for (unsigned i = 0; i < levels; ++i)
    level[i] = byte_of(static_cast<float>(i) / static_cast<float>(levels - 1));
  Palette out;
  out.reserve(std::size_t{levels} * levels * levels);
  for (unsigned r = 0; r < levels; ++r)
    for (unsigned g = 0; g < levels; ++g)
      for (unsigned b = 0; b < levels; ++b) out.push_back({level[r], level[g], level[b]});
  return out;
}

// `build_palette` puts this list first and takes its size off the colour budget, so `None` must
// give an empty list.
Palette forced_colors(ForcedColors kind) {
  switch (kind) {
    case ForcedColors::None: return {};
    case ForcedColors::BlackWhite: return {{0, 0, 0}, {255, 255, 255}};
    case ForcedColors::Primaries:
      return {{0, 0, 0},   {255, 255, 255}, {255, 0, 0},   {0, 255, 0},
              {0, 0, 255}, {0, 255, 255},   {255, 0, 255}, {255, 255, 0}};
    case ForcedColors::Web: break;
  }
  // Any value past the named ones means the web palette.
  return web_palette();
}

}  // namespace corvanthel_algo::quantize
