// The live Gradient tool: a drag creates a gradient fill layer, and the active gradient fill
// layer's handles, line, colour stops and midpoints are dragged on the canvas. A drag holds one
// pending command that the preview applies to a copy of the document through the engine's own
// edit functions; the release runs it once. Interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/layer.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_ui/tool_events.hpp"
#include "corvanthel_uikit/types.hpp"

namespace corvanthel_doc {
struct Document;
}

namespace corvanthel_uikit {
class Context;
class Painter;
class Ui;
struct ColorImage;
}  // namespace corvanthel_uikit

namespace corvanthel_ui::canvas {
struct ViewXform;
}

namespace corvanthel_ui::gradient_ui {

using P2 = std::array<float, 2>;

enum class GradientPart : std::uint8_t { StartHandle, EndHandle, ColorStop, Midpoint, Line };

struct ClickRecord {
  std::optional<GradientPart> part;
  float location = 0.0f;
  std::uint64_t index = 0;
  double time = 0.0;
};

// A command with its parameters.
struct Pending {
  std::string id;
  corvanthel_base::json::Value params;
  friend bool operator==(const Pending&, const Pending&) = default;
};

// A new line being drawn; `reposition` moves the gradient of `layer` instead.
struct LineDrag {
  bool reposition = false;
  corvanthel_doc::LayerId layer;
  P2 start{};
  P2 end{};
};

// A part of the active gradient being dragged.
struct Grab {
  GradientPart part = GradientPart::Line;
  float location = 0.0f;
  std::uint64_t index = 0;
  corvanthel_doc::LayerId layer;
  P2 press{};
  bool moved = false;
  std::optional<Pending> pending;
};

// The pending edit of the stops editor.
struct StopsEdit {
  std::string id;
  corvanthel_doc::LayerId layer;
  corvanthel_base::json::Value params;
};

struct LiveGradient {
  ClickRecord last_click;
  std::variant<std::monostate, LineDrag, Grab> drag;
  std::optional<StopsEdit> stops_edit;
  std::optional<std::pair<std::uint64_t, std::shared_ptr<const corvanthel_doc::Document>>> preview;
  canvas::Mods mods;  // as the last pointer event had them
};

// The active layer as a visible gradient fill layer, with its frame and the canvas rectangle.
struct ActiveGradient {
  corvanthel_doc::Layer layer;
  corvanthel_geom::Rect frame;
  corvanthel_geom::Rect canvas;
};

// The on-canvas picture of one gradient fill.
struct Widget {
  std::vector<std::pair<float, std::array<float, 4>>> stops;  // sorted by location
  std::vector<float> midpoints;
  P2 start{};
  P2 end{};
  bool reverse = false;
  corvanthel_doc::GradientStyle style = corvanthel_doc::GradientStyle::Linear;

  // None when the fill is not a gradient.
  [[nodiscard]] static std::optional<Widget> make(const corvanthel_doc::Fill& fill,
                                                  const corvanthel_geom::Rect& frame);
  // The canvas point of a location along the gradient.
  [[nodiscard]] P2 at(float location) const;
};

// True when the Gradient tool edits live gradient fill layers.
[[nodiscard]] bool live_mode(const DocumentsView& view);
[[nodiscard]] std::optional<ActiveGradient> active_gradient(const DocumentsView& view);
// (t along a→b clamped to 0..1, the distance of p from that point).
[[nodiscard]] std::pair<float, float> project(P2 a, P2 b, P2 p);
// A pointer event of the Gradient tool; true when the live mode took it.
bool pointer(const EditContext& c, const canvas::ToolEvent& e, canvas::Mods mods);
void drag_to(const EditContext& c, P2 point, canvas::Mods mods);
// The parameters of "gradient.fill.create" for a line from `from` to `to`.
[[nodiscard]] corvanthel_base::json::Object create_params(const DocumentsView& view, P2 from,
                                                          P2 to);
// Opens the colour picker dialog for stop `index` of the gradient fill layer `layer`.
void edit_stop_color(const EditContext& c, corvanthel_doc::LayerId layer, std::uint64_t index);

// The fill a pending "gradient.fill.set" or "gradient.fill.stop" gives `layer`, through the
// engine's edit functions; none for another command, another fill or an engine error.
[[nodiscard]] std::optional<corvanthel_doc::Fill> edited_fill(
    const DocumentsView& view, const corvanthel_doc::Layer& layer,
    const corvanthel_geom::Rect& canvas, std::string_view id,
    const corvanthel_base::json::Value& params);
// The preview document of document `index` with its key, or none when nothing is pending.
[[nodiscard]] std::pair<std::shared_ptr<const corvanthel_doc::Document>, std::uint64_t> display_doc(
    AppInterface& ui, const AppDocuments& docs, std::size_t index);
// The style guide, line, midpoints, handles and stop markers of the live gradient.
void draw_overlay(const DocumentsView& view, corvanthel_uikit::Context& ctx,
                  const corvanthel_uikit::Painter& painter, const canvas::ViewXform& xf);

// The stops strip of a gradient fill layer: its ramp over a checkerboard, colour stops below,
// opacity stops above and midpoints. A marker drag is held as the pending `stops_edit` (so the
// canvas previews it) and runs once as "gradient.fill.stop" when the drag ends; a click on an
// empty place adds a stop there at once; a double click on a colour stop opens its colour.
void stops_editor(const EditContext& c, corvanthel_uikit::Ui& ui, const corvanthel_doc::Layer& layer);

// The "Gradient" section of Properties for a gradient fill layer (the stops strip) and its
// "Gradient Options": style, angle, scale, reverse, dither, alignment and the offset reset, each
// change one "gradient.fill.set".
void properties(const EditContext& c, corvanthel_uikit::Ui& ui, const corvanthel_doc::Layer& layer);

// The 64 × 64 thumbnail of a gradient fill (dither off, premultiplied 8-bit); none for another
// fill.
[[nodiscard]] std::optional<corvanthel_uikit::ColorImage> thumbnail_image(
    const corvanthel_doc::Fill& fill);
// Paints the gradient fill layer's thumbnail into `rect` from a texture cached per layer; false
// when the fill is not a gradient (the row draws its ordinary thumbnail).
bool paint_thumbnail(corvanthel_uikit::Ui& ui, corvanthel_doc::LayerId layer,
                     const corvanthel_doc::Fill& fill, corvanthel_uikit::Rect rect);

// The live Gradient tool's drag, clicks, pending stop edit and preview document: the tool's row of
// the interface's gesture rows.
[[nodiscard]] LiveGradient& live_gradient(AppInterface& ui);
[[nodiscard]] const LiveGradient& live_gradient(const AppInterface& ui);

}  // namespace corvanthel_ui::gradient_ui
