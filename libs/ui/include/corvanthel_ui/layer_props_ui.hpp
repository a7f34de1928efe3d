// The layer part of the Properties panel: the Transform section (width, height and position
// typed in, width and height linked), the Align and Distribute section, the kind's sections and
// the quick actions. Commands collected while the sections draw run after them. Interface
// thread.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/ids.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_ui/panel_actions.hpp"

namespace corvanthel_uikit {
class Ui;
}
namespace corvanthel_doc {
struct Layer;
}
namespace corvanthel_engine {
class Session;
}

namespace corvanthel_ui::layer_props_ui {

// Draws the layer's sections and runs what they queued.
void properties(const DockContext& c, corvanthel_uikit::Ui& ui, const corvanthel_doc::Layer& layer);

// Whether the Transform section links width and height, and which of the Align row's six
// commands are enabled: what the sections draw from besides the layer.
[[nodiscard]] bool size_linked(const corvanthel_uikit::Ui& ui);
[[nodiscard]] std::array<bool, 6> align_enabled(const corvanthel_engine::Session& session);

// A labelled numeric field: true when an edit ended this frame with a number at least 0.5 from
// `current`, written to `value`.
bool field(corvanthel_uikit::Ui& ui, float& value, std::string_view key, std::string_view label,
           float current, float width);

// The "edit.transform" parameters that give the layer of `bounds` a new width or height, the
// top-left corner kept; none when nothing changes.
[[nodiscard]] std::optional<corvanthel_base::json::Value> transform_params(
    corvanthel_doc::LayerId layer, const corvanthel_geom::Rect& bounds, bool width_edited,
    bool height_edited, bool linked, double new_width, double new_height);

// The "layer.translate" of a typed X (or Y): the difference rounded half away from zero.
[[nodiscard]] corvanthel_base::json::Value translate_params(corvanthel_doc::LayerId layer,
                                                            bool horizontal, double typed,
                                                            std::int32_t current);

// The rows of the sections.
void size_row(corvanthel_uikit::Ui& ui, const corvanthel_geom::Rect& bounds, float field_width,
              panels::PanelActions& pending, corvanthel_doc::LayerId layer, bool linked);
void position_row(corvanthel_uikit::Ui& ui, const corvanthel_geom::Rect& bounds, float field_width,
                  panels::PanelActions& pending, corvanthel_doc::LayerId layer);
void align_row(corvanthel_uikit::Ui& ui, const corvanthel_engine::Session& session,
               panels::PanelActions& pending);

}  // namespace corvanthel_ui::layer_props_ui
