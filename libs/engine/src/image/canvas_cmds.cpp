// The canvas flips and quarter turns of the Image › Image Rotation menu, and Desaturate.
#include <utility>

#include "adjust/adjustment_cmds.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "image/canvas_geom.hpp"
#include "image/image_cmds.hpp"

namespace corvanthel_engine {

namespace {

// The five turns differ only in the label and in the kind they hand to turn: 0 and 1 mirror the
// canvas, 2 is the half turn, 3 and 4 are the quarter turns. Both quarter turns and the half turn
// share one label.
Result<json::Value> flip_horizontal(Session& s, const json::Value&, const RunCtx& run) {
  return commands::turn(s, run, "Flip Canvas Horizontal", 0);
}
Result<json::Value> flip_vertical(Session& s, const json::Value&, const RunCtx& run) { return commands::turn(s, run, "Flip Canvas Vertical", 1); }
Result<json::Value> rotate_180(Session& s, const json::Value&, const RunCtx& run) { return commands::turn(s, run, "Rotate Canvas", 2); }
Result<json::Value> rotate_cw(Session& s, const json::Value&, const RunCtx& run) { return commands::turn(s, run, "Rotate Canvas", 3); }
Result<json::Value> rotate_ccw(Session& s, const json::Value&, const RunCtx& run) { return commands::turn(s, run, "Rotate Canvas", 4); }

// A Hue/Saturation adjustment at saturation −100 applied to the target in place.
Result<json::Value> desaturate(Session& s, const json::Value& p, const RunCtx& run) {
  // The only command here that passes its parameters on; the turns ignore theirs.
  return commands::destructive_adjust(s, run, "Desaturate", commands::desaturate_adjustment(), p);
}

constexpr std::string_view kRotation[] = {"Image", "Image Rotation"};
constexpr std::string_view kAdjustments[] = {"Image", "Adjustments"};

}  // namespace

namespace commands {

Result<json::Value> turn(Session& s, const RunCtx& run, std::string_view label, std::uint8_t kind) {
  if (!s.active_doc()) return std::unexpected(EngineError::no_document());
  return s.edit(run, label, [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
    // Built from the size before the swap below. The surface remaps and the affine all derive from
    // this one map, so they stay aligned; built after the swap, a quarter turn would start from
    // the wrong width and height.
    const QuarterTurn map{doc.size.width, doc.size.height, kind};
    image_cmds::for_each_surface(doc.layers, true,
                                 [&](Surface& surface, bool) { surface = pixels::remap_surface(surface, map); });
    for (auto& channel : doc.channels) channel.surface = pixels::remap_surface(channel.surface, map);
    if (doc.quick_mask) doc.quick_mask->surface = pixels::remap_surface(doc.quick_mask->surface, map);
    if (doc.selection) doc.selection = pixels::remap_surface(*doc.selection, map);
    const auto affine = canvas_geom::turn_affine(map);
    // Only the quarter turns trade width for height: a 300 × 200 canvas becomes 200 × 300, while
    // the flips and the half turn keep its size.
    if (kind == 3 || kind == 4) std::swap(doc.size.width, doc.size.height);
    // Layer geometry and document marks are not surfaces, so they follow through the affine form
    // of the same map; without this they would stay behind while the pixels turn.
    for (Layer& layer : doc.layers.mut_all()) canvas_geom::transform_layer_geometry(layer, affine, true, doc.resolution_dpi);
    canvas_geom::transform_doc_marks(doc, affine);
    return json::Value{};
  });
}

void append_canvas_specs(std::vector<CommandSpec>& specs) {
  using color_cmds::has_doc;
  // The rows are copied to the end of the list, so specs already there keep their order. The turns
  // need has_doc, Desaturate needs has_pixels.
  const CommandSpec rows[] = {
      {"image.imageRotation.flipCanvasHorizontal", "Flip Canvas Horizontal", kRotation, "{}", has_doc, flip_horizontal,
       std::nullopt, true},
      {"image.imageRotation.flipCanvasVertical", "Flip Canvas Vertical", kRotation, "{}", has_doc, flip_vertical,
       std::nullopt, true},
      {"image.imageRotation.180", "180°", kRotation, "{}", has_doc, rotate_180, std::nullopt, true},
      {"image.imageRotation.90cw", "90° Clockwise", kRotation, "{}", has_doc, rotate_cw, std::nullopt, true},
      {"image.imageRotation.90ccw", "90° Counter Clockwise", kRotation, "{}", has_doc, rotate_ccw, std::nullopt, true},
      {"image.adjustments.desaturate", "Desaturate", kAdjustments, "{}", extra_cmds::has_pixels, desaturate,
       "Cmd+Shift+U", true},
  };
  specs.insert(specs.end(), std::begin(rows), std::end(rows));
}

}  // namespace commands

}  // namespace corvanthel_engine
