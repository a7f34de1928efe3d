// The transform session: the modal state in which the active layer, a lone channel or mask, or
// the selection outline is reshaped on the canvas with a box of eight handles and a reference
// point, previewed live, stepped back and forth inside the session and finally committed as one
// engine command or cancelled without a trace. Interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_base/expected.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/ids.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_geom/warp.hpp"
#include "corvanthel_raster/surface.hpp"
#include "corvanthel_ui/canvas.hpp"
#include "corvanthel_ui/error.hpp"
#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_ui/tool.hpp"
#include "corvanthel_ui/tool_events.hpp"
#include "corvanthel_ui/transform_tex.hpp"
#include "corvanthel_ui/ui_records.hpp"

namespace corvanthel_doc {
struct Document;
struct Layer;
}  // namespace corvanthel_doc
namespace corvanthel_uikit {
class Context;
class Painter;
class Ui;
enum class CursorIcon : std::uint8_t;
}  // namespace corvanthel_uikit

namespace corvanthel_ui {
using CommandResult = corvanthel_base::Expected<corvanthel_base::json::Value, UiError>;
struct AppInterface;
struct EditContext;
struct TransformContext;
}  // namespace corvanthel_ui

namespace corvanthel_ui::transform_tool {

// The selection a Free Transform session on `target` carries: `selection` when the layer has
// pixels a selection can cut (a pixel layer, or a text, shape or smart object rendered into its
// cache), else none, the selection released at once. Without a selection, none.
[[nodiscard]] std::optional<corvanthel_raster::Surface> carried_selection(
    std::optional<corvanthel_raster::Surface> selection, const corvanthel_doc::Layer& target);

// The image the session's preview textures are made from, once per session: `pixels` when
// given, else a pixel layer's own surface (each with the layer's linked masks), else the
// document rendered with every other top-level branch hidden; over `rect`, reduced by a whole
// factor so that no side exceeds `largest_side`.
[[nodiscard]] corvanthel_base::Expected<transform_tex::Preview, UiError> preview_image(
    const corvanthel_doc::Document& doc, corvanthel_doc::LayerId layer,
    const corvanthel_raster::Surface* pixels, const corvanthel_geom::Rect& rect,
    std::uint32_t largest_side);

// One in-session undo state: the geometry of the session.
struct Step {
  std::optional<corvanthel_base::json::Value> warp;
  std::array<double, 4> rect = {0, 0, 0, 0};
  std::array<Point2, 4> quad{};
  Point2 pivot = {0, 0};
  friend bool operator==(const Step&, const Step&) = default;
};
[[nodiscard]] Step step_of(const TransformSession& s);

// The in-session history: states to go back to and forward to (newest last each) and the last
// settled state.
struct Steps {
  std::vector<Step> undo;
  std::vector<Step> redo;
  std::optional<Step> current;
  // Records a settled state: the first becomes current, an equal one changes nothing, a new one
  // pushes the current one on `undo` and empties `redo`.
  void settle(Step s);
};

// What a press on the box picks: corner i of the quad, the midpoint of the edge from corner i
// to corner i + 1 (0 top, 1 right, 2 bottom, 3 left), the reference point, the inside or the
// outside.
struct Handle {
  enum class Kind : std::uint8_t { Corner, Edge, Pivot, Inside, Outside };
  Kind kind = Kind::Outside;
  std::uint8_t index = 0;
  friend bool operator==(const Handle&, const Handle&) = default;
};

// The handle drag in progress: what was pressed, where, and the box as it was then.
struct HandleDrag {
  Handle handle;
  Point2 start = {0, 0};
  std::array<Point2, 4> start_quad{};
  Point2 start_pivot = {0, 0};
};

// The kinds of a warp mesh split: both lines, a new line of constant u (vertical) or one of
// constant v (horizontal).
enum class SplitKind : std::uint8_t { Cross = 0, Vertical = 1, Horizontal = 2 };
// The engine command that places a split of that kind.
[[nodiscard]] std::string_view split_command(SplitKind kind);

// The mesh-point drag in progress: where it was pressed, the index of the dragged point and every
// point as it was then, so that the drag never drifts.
struct WarpDrag {
  Point2 start = {0, 0};
  std::size_t point = 0;
  std::vector<corvanthel_geom::Point> start_points;
};

// What the options bar asked for: the session is committed or cancelled after the frame.
enum class BarAction : std::uint8_t { None, Commit, Cancel };

// The interface side of an open session.
struct TransformPreview {
  std::optional<HandleDrag> drag;
  BarAction pending = BarAction::None;
  // The split being placed in warp mode: the document point it last reached.
  std::optional<Point2> gesture;
  std::optional<WarpDrag> warp_drag;
  bool split_pressed = false;
  bool split_by_alt = false;
  // A split chosen in the options bar; it stays armed after it is placed.
  std::optional<SplitKind> armed_split;
  std::shared_ptr<transform_tex::PreviewTextures> textures;
  Steps steps;
  // The document shown under the preview: the moved content hidden or cut out of it.
  std::shared_ptr<const corvanthel_doc::Document> backdrop;
  std::uint64_t serial = 0;
  float opacity = 1.0f;
  // The tool that was current when the session began: another one commits it.
  Tool tool = starting_tool();
};

// Opens a session on the active layer, or on the lone channel or mask the paint target names.
[[nodiscard]] corvanthel_base::Expected<void, std::string> begin(const TransformContext& c,
                                                                 corvanthel_uikit::Context& ctx);
// Duplicates the layer (or its selected pixels) first, then `begin`; a failing `begin` takes
// the duplicate away again.
[[nodiscard]] corvanthel_base::Expected<void, std::string> begin_copy(
    const TransformContext& c, corvanthel_uikit::Context& ctx);
// Opens a session on the selection outline.
[[nodiscard]] corvanthel_base::Expected<void, std::string> begin_selection(
    const TransformContext& c, corvanthel_uikit::Context& ctx);

// Opens a session in warp mode, or switches the open one to it.
[[nodiscard]] corvanthel_base::Expected<void, std::string> begin_warp(
    const TransformContext& c, corvanthel_uikit::Context& ctx);
// Turns the open session into a warp: an untouched smart object's own warp, else a one-patch
// mesh bent like the box. Nothing for a channel or mask session or one already warping.
void enter_warp(const EditContext& c);
// Leaves warp mode: the box shows again as it was before.
void leave_warp(AppInterface& ui);

// The session's warp read from its record form; none in free transform.
[[nodiscard]] std::optional<corvanthel_geom::warp::Warp> session_warp(const TransformSession& s);
// Writes `warp` into the session.
void set_session_warp(TransformSession& s, const corvanthel_geom::warp::Warp& warp);

// The mesh point at `p` within `tolerance`: the nearest anchor or edge tangent handle (patch
// interiors are never hit), the lower index on a tie; none without a mesh.
[[nodiscard]] std::optional<std::size_t> warp_hit(
    Point2 p, double tolerance, const std::optional<corvanthel_geom::warp::BezierMesh>& mesh);
// The split a quick (Alt) click at `p` places: across an existing line near the point, else both.
[[nodiscard]] SplitKind quick_split_kind(const corvanthel_geom::warp::BezierMesh& mesh,
                                         const corvanthel_geom::warp::Bounds& bounds, Point2 p);
// Sends a split of the session's warp at `at` (the middle of the patch without one).
[[nodiscard]] corvanthel_base::Expected<void, std::string> split(const EditContext& c,
                                                                 std::string_view id,
                                                                 std::optional<Point2> at);
// Runs an engine warp edit on the session's warp and takes the warp it answers.
[[nodiscard]] corvanthel_base::Expected<void, std::string> edit_session_warp(
    const EditContext& c, std::string_view id, const corvanthel_base::json::Value& params);

// The warp branch of `pointer`: mesh-point drags and split gestures; always consumed.
bool warp_pointer(const EditContext& c, canvas::ToolEvent event, canvas::Mods mods);
// The warp branch of `draw_overlay`: the warped preview, the mesh lines, a custom warp's control
// points and the preview of the split the pointer would place.
void draw_warp(const AppInterface& ui, corvanthel_uikit::Context& ctx,
               const corvanthel_uikit::Painter& painter, const canvas::ViewXform& xf);

// What the free-transform fields of the options bar show: the box's width and height in percent
// of the source rectangle, its angle in degrees and the reference point.
struct BoxFields {
  double w = 100;
  double h = 100;
  double angle = 0;
  double x = 0;
  double y = 0;
};
[[nodiscard]] BoxFields box_fields(const TransformSession& s);
// Moves the box with its reference point to `p`.
void set_position(TransformSession& s, Point2 p);
// Scales the box inside its own projective frame about the reference point to the typed width
// or height (percent); `locked` keeps the aspect. Nothing when the quad admits no homography.
void set_size(TransformSession& s, bool locked, std::optional<double> w, std::optional<double> h);
// Turns the box about the reference point to `degrees` (clockwise on screen for a positive turn).
void set_angle(TransformSession& s, double degrees);
// The warp style list's choice: None gives a flat one-cell custom mesh, Custom the current warp as
// a mesh, a preset keeps the previous preset's bend (50 after a mesh).
void choose_style(TransformSession& s, corvanthel_geom::warp::WarpStyle style);
// The grid list's value for the warp's mesh: "default", "3", "4" or "5" for an even grid of that
// size, else "custom".
[[nodiscard]] std::string_view grid_value(const corvanthel_geom::warp::Warp& w);
// The split buttons: arms `kind`, or disarms it when it was armed already.
void arm_split(TransformPreview& preview, SplitKind kind);
// The options bar's row while a session is open; nothing otherwise.
void options_bar(const ToolMenuContext& c, corvanthel_uikit::Ui& row);
// Runs what the options bar asked for this frame.
void run_pending(const TransformContext& c);

// The pointer shape over the canvas while a session is open; none without a session.
[[nodiscard]] std::optional<corvanthel_uikit::CursorIcon> cursor(const DocumentsView& view,
                                                                 Point2 p, bool alt);

// The handle of the session's box at `p` within tolerance `r` (document pixels).
[[nodiscard]] Handle hit(const TransformSession& s, Point2 p, double r);

// Handle gestures of free transform: true when the session took the event.
bool pointer(const EditContext& c, canvas::ToolEvent event, canvas::Mods mods);

// The live preview of the moved content on its quad, the box, its eight handles and the
// reference point; nothing without a session and its preview.
void draw_overlay(const AppInterface& ui, corvanthel_uikit::Context& ctx,
                  const corvanthel_uikit::Painter& painter, const canvas::ViewXform& xf);

// Closes the session and runs its one command when the geometry changed.
void commit(const TransformContext& c);
// Closes the session without a command; a layer made for it is taken away again.
void cancel(const TransformContext& c);

// Asked first for every command while a session is open: "edit.undo" and "edit.redo" step inside
// the session, "edit.toggleLastState" is refused; none for every other id.
[[nodiscard]] std::optional<CommandResult> intercept(AppInterface& ui, std::string_view id);
// The enablement a session decides: none when it leaves it to the normal rule.
[[nodiscard]] std::optional<bool> is_enabled(const AppInterface& ui, std::string_view id);

// `steps` starts afresh from the session's present state.
void start_steps(AppInterface& ui);
// Once a frame: settles the present state when no gesture or text edit is in progress.
void track_steps(AppInterface& ui, const corvanthel_uikit::Context& ctx);
// In-session undo (`back`) or redo: {"transform": the session} or null when there is nowhere
// to go.
corvanthel_base::json::Value step(AppInterface& ui, bool back);

// The interface side of the open transform session; none while no session is open: the tool's row
// of the interface's gesture rows.
[[nodiscard]] std::optional<TransformPreview>& transform_preview(AppInterface& ui);
[[nodiscard]] const std::optional<TransformPreview>& transform_preview(const AppInterface& ui);

}  // namespace corvanthel_ui::transform_tool
