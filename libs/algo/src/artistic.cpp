#include "corvanthel_algo/artistic.hpp"

#include "corvanthel_base/enum_names.hpp"

namespace corvanthel_algo::artistic {

namespace {

constexpr auto kKeys = corvanthel_base::enum_names<GalleryFilter>(
    "coloredPencil", "cutout", "dryBrush", "filmGrain", "fresco", "neonGlow", "paintDaubs",
    "paletteKnife", "plasticWrap", "posterEdges", "roughPastels", "smudgeStick", "sponge",
    "underpainting", "watercolor", "accentedEdges", "angledStrokes", "crosshatch", "darkStrokes",
    "inkOutlines", "spatter", "sprayedStrokes", "sumiE", "diffuseGlow", "glass", "oceanRipple",
    "basRelief", "chalkCharcoal", "charcoal", "chrome", "conteCrayon", "graphicPen",
    "halftonePattern", "notePaper", "photocopy", "plaster", "reticulation", "stamp", "tornEdges",
    "waterPaper", "glowingEdges", "craquelure", "grain", "mosaicTiles", "patchwork", "stainedGlass",
    "texturizer");
static_assert(kKeys.size() == kGalleryFilterCount);

}  // namespace

std::string_view key(GalleryFilter filter) { return kKeys.name(filter); }
std::optional<GalleryFilter> parse_gallery_filter(std::string_view key) { return kKeys.parse(key); }

}  // namespace corvanthel_algo::artistic
