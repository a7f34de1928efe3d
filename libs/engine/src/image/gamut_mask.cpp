/*
 * Finds which pixels of a document's composite shift too far in colour when sent through a proof
 * profile. `gamut_mask` asks for the memory first, builds the check from the composite's own
 * profile and the proof's, then renders the whole canvas and tests it pixel by pixel.
 */
#include "image/gamut_mask.hpp"

#include <fmt/format.h>

#include "core/memory_budget.hpp"
#include "corvanthel_cms/builtin.hpp"
#include "corvanthel_cms/gamut.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_engine/canvas_display.hpp"
#include "image/color_convert.hpp"

namespace corvanthel_engine::color_cmds {

namespace builtin = corvanthel_cms::builtin;

// The profile the check reads the rendered colours in: modes outside the three listed take the
// working RGB profile, whatever profile the document carries.
ProfilePtr composite_profile(const corvanthel_doc::Document& doc) {
  switch (doc.mode) {
    case ColorMode::Rgb:
    case ColorMode::Indexed:
    case ColorMode::Multichannel: return document_profile(doc);
    default: return working_profile(ColorMode::Rgb);
  }
}

Result<std::pair<std::vector<std::uint8_t>, std::size_t>> gamut_mask(
    const corvanthel_doc::Document& doc, const ProofSetup& setup, float threshold) {
  const corvanthel_geom::Rect rect =
      corvanthel_geom::Rect::from_size(0, 0, doc.size.width, doc.size.height);
  const double pixels =
      rect.is_empty() ? 0.0
                      : static_cast<double>(rect.width()) * static_cast<double>(rect.height());
  // 17 bytes a pixel: four floats of the rendered composite and one mask byte, so 1000 × 1000
  // pixels count as 17 MB.
  if (auto refused = memory::refuse_beyond(
          pixels * 17.0,
          fmt::format("the gamut check of {} × {} pixels", rect.width(), rect.height())))
    return std::unexpected(std::move(*refused));
  const ProfilePtr source = composite_profile(doc);
  const corvanthel_cms::profile::Profile& proof =
      setup.profile ? *setup.profile : builtin::profile(builtin::Builtin::CoatedCmyk);
  CORVANTHEL_TRY_ASSIGN(const auto check, canvas_color::gamut_check_for(*source, proof));
  const auto merged = corvanthel_compose::render_tiled(doc, rect, 256);
  std::vector<std::uint8_t> mask(merged.pixels.size(), 0);
  std::size_t count = 0;
  for (std::size_t i = 0; i < merged.pixels.size(); ++i) {
    const auto& p = merged.pixels[i];
    // Negated so that a NaN alpha is skipped along with a transparent pixel.
    if (!(p[3] > 0.0f)) continue;
    const float rgb[3] = {p[0], p[1], p[2]};
    if (check->delta_e(rgb) > threshold) {
      mask[i] = 255;
      ++count;
    }
  }
  return std::make_pair(std::move(mask), count);
}

}  // namespace corvanthel_engine::color_cmds
