// The Perspective Warp session on the canvas: planes laid out over the layer with snapping and
// linked corners, then warped and straightened on a live lattice preview, with its options bar,
// automation and the commit that runs the command once. Nothing reaches the document before
// the commit. Interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_algo/perspective.hpp"
#include "corvanthel_base/expected.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/ids.hpp"
#include "corvanthel_geom/geom.hpp"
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

namespace corvanthel_ui::perspective_ui {

using corvanthel_algo::perspective::CornerGroup;
using corvanthel_algo::perspective::Plane;
using corvanthel_geom::Point;

enum class Mode : std::uint8_t { Layout, Warp };

// The pointer gesture in progress: none, a new plane from `start`, or corners moving together.
struct Drag {
  enum class Kind : std::uint8_t { NewPlane, Corners };
  Kind kind = Kind::NewPlane;
  Point start;
  CornerGroup corners;
};

struct PerspSession {
  static constexpr std::size_t kGridSide = 41;

  corvanthel_uikit::TextureHandle texture;
  std::string command;
  std::vector<Plane> planes;
  std::vector<Point> grid;  // kGridSide × kGridSide, row by row
  std::optional<Drag> drag;
  Point drag_point;
  std::shared_ptr<const corvanthel_doc::Document> backdrop;
  std::uint64_t serial = 0;
  corvanthel_doc::LayerId layer;
  corvanthel_geom::Rect bounds;
  float opacity = 1.0f;
  Mode mode = Mode::Layout;

  // Moves each (plane, corner) of `corners` to `p`: layout and warped corner in Layout mode,
  // the warped one in Warp mode.
  void set_corner(const CornerGroup& corners, Point p);
  // The preview lattice over the bounds, through the planes' map in Warp mode.
  void update_grid();
  // The first layout corner within `radius` of `p`, skipping `excluded`; else `p`.
  [[nodiscard]] static Point snap(const std::vector<Plane>& planes, Point p,
                                  const CornerGroup& excluded, double radius);
  // {"layer", "mode", "planes"}.
  [[nodiscard]] corvanthel_base::json::Value describe() const;
};

// Starts a session on the active layer for `command`, or why it cannot.
[[nodiscard]] std::optional<std::string> begin(const EditContext& c, corvanthel_uikit::Context& ctx,
                                               std::string_view command);
// Ends the session and runs its command when a corner was warped.
void commit(const EditContext& c);
// Ends the session without an edit.
void cancel(const EditContext& c);
// An automation request: "commit", "cancel", "mode", "planes", "straighten".
[[nodiscard]] corvanthel_base::Expected<corvanthel_base::json::Value, std::string> control(
    const EditContext& c, const corvanthel_base::json::Value& request);

enum class PointerKind : std::uint8_t { Press, Drag, Release };
// One canvas event in document pixels; `zoom` is the view's, for the 8-point hit radius.
void pointer(PerspSession& s, PointerKind kind, Point p, float zoom);
// The lattice preview, the planes and the plane being drawn over the canvas.
void draw(const PerspSession& s, const corvanthel_uikit::Painter& painter,
          const canvas::ViewXform& xf, corvanthel_uikit::Color32 accent);
// The session's controls in the options bar.
void options_bar(const ToolMenuContext& c, corvanthel_uikit::Ui& row);
// Whether a Perspective Warp session is open.
[[nodiscard]] bool is_open(const AppInterface& ui);
// The open session: the module's row of the interface's open rows, empty while none is open.
[[nodiscard]] std::optional<PerspSession>& session(AppInterface& ui);
[[nodiscard]] const std::optional<PerspSession>& session(const AppInterface& ui);

}  // namespace corvanthel_ui::perspective_ui
