// The Vudura Zazi session on the canvas: a mesh over the layer's opaque pixels, pins dropped,
// dragged and removed with a live solve, the deformed layer drawn over the document without it,
// the options bar's controls, automation and the commit that runs the command once. Nothing
// reaches the document before the commit. Interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "corvanthel_algo/puppet.hpp"
#include "corvanthel_base/expected.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/ids.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_raster/surface.hpp"
#include "corvanthel_uikit/texture.hpp"

namespace corvanthel_doc {
struct Document;
}
namespace corvanthel_uikit {
class Context;
class Painter;
class Ui;
}  // namespace corvanthel_uikit

namespace corvanthel_ui {
struct AppInterface;
struct EditContext;
struct ToolMenuContext;
namespace canvas {
struct ViewXform;
}
}  // namespace corvanthel_ui

namespace corvanthel_ui::puppet_ui {

using corvanthel_algo::puppet::PuppetDensity;
using corvanthel_algo::puppet::PuppetMode;
using corvanthel_algo::puppet::PuppetPin;
using corvanthel_geom::Point;

struct PuppetSession {
  // A session over the layer pixels `pixels`.
  explicit PuppetSession(corvanthel_raster::Surface pixels) : source(std::move(pixels)) {}

  std::optional<std::size_t> selected;
  std::optional<std::size_t> drag;
  corvanthel_uikit::TextureHandle texture;
  std::string command;
  std::vector<PuppetPin> pins;
  double expansion = 2.0;
  PuppetMode mode = PuppetMode::Normal;
  PuppetDensity density = PuppetDensity::Normal;
  corvanthel_algo::puppet::PuppetMesh mesh;
  std::vector<Point> solved;
  std::vector<std::size_t> order;
  std::optional<corvanthel_algo::puppet::PuppetSolver> solver;
  corvanthel_raster::Surface source;
  std::shared_ptr<const corvanthel_doc::Document> backdrop;
  std::uint64_t stamp = 0;
  corvanthel_doc::LayerId layer;
  corvanthel_geom::Rect bounds;
  float opacity = 1.0f;
  bool show_mesh = true;

  // The mesh built again from the source, then `rebind`.
  void rebuild_mesh();
  // A solver for the mesh and the pins' sources, then a full solve.
  void rebind();
  // 40 rounds from scratch, or 6 from the last solution (`full` false) while dragging.
  void solve(bool full);
  // {"density", "expansion", "layer", "mode", "pins", "selected", "triangles", "vertices"}.
  [[nodiscard]] corvanthel_base::json::Value describe() const;
  // The pin whose target lies within `radius` of `p`, the nearest (the first of equals).
  [[nodiscard]] std::optional<std::size_t> pin_at(Point p, double radius) const;
  // Where `p` falls on the rest mesh, through the front-most deformed triangle holding it.
  [[nodiscard]] std::optional<Point> rest_point(Point p) const;
};

// Starts a session on the active layer for `command`, or why it cannot.
[[nodiscard]] std::optional<std::string> begin(const EditContext& c, corvanthel_uikit::Context& ctx,
                                               std::string_view command);
// Ends the session and runs its command when a pin moves anything.
void commit(const EditContext& c);
// Ends the session without an edit.
void cancel(const EditContext& c);
// An automation request: "commit", "cancel", "mode", "density", "expansion", "showMesh".
[[nodiscard]] corvanthel_base::Expected<corvanthel_base::json::Value, std::string> control(
    const EditContext& c, const corvanthel_base::json::Value& request);

enum class PointerKind : std::uint8_t { Press, Drag, Release };
// One canvas event in document pixels; `alternate` removes the pin under a press. `zoom` is the
// view's, for the pick radius of 8 screen pixels.
void pointer(PuppetSession& s, PointerKind kind, Point p, bool alternate, float zoom);

// The deformed layer, the mesh lines and the pins over the canvas.
void draw(const PuppetSession& s, const corvanthel_uikit::Painter& painter,
          const canvas::ViewXform& xf);
// The session's controls in the options bar.
void options_bar(const ToolMenuContext& c, corvanthel_uikit::Ui& row);
// Whether a Puppet Warp session is open.
[[nodiscard]] bool is_open(const AppInterface& ui);
// The open session: the module's row of the interface's open rows, empty while none is open.
[[nodiscard]] std::optional<PuppetSession>& session(AppInterface& ui);
[[nodiscard]] const std::optional<PuppetSession>& session(const AppInterface& ui);

}  // namespace corvanthel_ui::puppet_ui
