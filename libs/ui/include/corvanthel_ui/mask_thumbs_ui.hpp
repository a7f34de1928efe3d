// The mask thumbnails of a Layers row: the pixel mask's and the vector mask's, each after the
// link icon that ties it to the layer; the commands of modified clicks on them; the parameters
// of loading one as a selection; the brackets around the thumbnail edits go to; and the grey
// image that stands for a vector mask. Interface thread.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/layer_row_ui.hpp"
#include "corvanthel_ui/panel_actions.hpp"
#include "corvanthel_uikit/texture.hpp"
#include "corvanthel_uikit/types.hpp"

namespace corvanthel_uikit {
class Ui;
class Painter;
}  // namespace corvanthel_uikit
namespace corvanthel_doc {
struct Document;
struct Layer;
}  // namespace corvanthel_doc
namespace corvanthel_vector {
struct VectorMask;
}

namespace corvanthel_ui::mask_thumbs_ui {

enum class MaskKind : std::uint8_t { Layer, Vector };

// One mask a row shows, in row order (the layer mask first).
struct MaskEntry {
  MaskKind kind = MaskKind::Layer;
  bool enabled = true;
  bool linked = true;
  friend bool operator==(const MaskEntry&, const MaskEntry&) = default;
};
[[nodiscard]] std::vector<MaskEntry> entries(const corvanthel_doc::Layer& layer);

// The modifier keys of a click.
struct Mods {
  bool alt = false, shift = false, command = false;
};

// What the painter laid out: the thumbnail and link rectangles by kind, and whether a link
// icon was clicked.
struct Painted {
  std::vector<std::pair<MaskKind, corvanthel_uikit::Rect>> thumbs;
  std::vector<std::pair<MaskKind, corvanthel_uikit::Rect>> links;
  bool link_clicked = false;
};

// The textures of the two thumbnails (none when not made).
struct Textures {
  corvanthel_uikit::TextureId layer_mask;
  corvanthel_uikit::TextureId vector_mask;
};

// Paints the link icons and thumbnails of `layer`'s masks from the cursor `x` (advanced), the
// thumbnails `size` square about `center_y`; a click on a link queues its command.
Painted paint(corvanthel_uikit::Ui& ui, const corvanthel_doc::Layer& layer, float& x,
              panels::PanelActions& pending, float center_y, float size, Textures textures);
// What `paint` stored for `layer` in this context, if anything.
[[nodiscard]] std::optional<Painted> painted(corvanthel_uikit::Context& ctx,
                                             corvanthel_doc::LayerId layer);

// The command of a modified click on a thumbnail; none for a plain or a Command click and for
// the kinds the layer does not have.
[[nodiscard]] std::optional<layer_row_ui::Command> click_command(const corvanthel_doc::Layer& layer,
                                                                 MaskKind kind, Mods mods);
// The parameters of "select.loadSelection" for a Command-click.
[[nodiscard]] corvanthel_base::json::Value load_params(const corvanthel_doc::Layer& layer,
                                                       MaskKind kind, Mods mods);

// Eight strokes at the corners of `rect` grown by 3 points; the grown rectangle is stored.
void paint_brackets(corvanthel_uikit::Ui& ui, corvanthel_uikit::Rect rect,
                    corvanthel_uikit::Color32 colour);
[[nodiscard]] std::optional<corvanthel_uikit::Rect> brackets(corvanthel_uikit::Context& ctx);

// The vector mask over the document fitted into a `size` square: transparent outside the
// document, mid grey where hidden, white where shown.
[[nodiscard]] corvanthel_uikit::ColorImage vector_thumb_image(
    const corvanthel_doc::Document& doc, const corvanthel_vector::VectorMask& mask,
    std::size_t size);

}  // namespace corvanthel_ui::mask_thumbs_ui
