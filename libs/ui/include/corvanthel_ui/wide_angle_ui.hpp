// The Adaptive Wide Angle workspace: a modal window in which constraint lines drawn on a reduced
// copy of the layer are straightened on a live preview for the chosen camera model, with its
// side panel, automation and the commit that runs "filter.adaptiveWideAngle" once. Interface
// thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "corvanthel_algo/wideangle.hpp"
#include "corvanthel_base/expected.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/ids.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_raster/surface.hpp"
#include "corvanthel_uikit/texture.hpp"
#include "corvanthel_uikit/types.hpp"

namespace corvanthel_uikit {
class Context;
}

namespace corvanthel_ui {
struct EditContext;
}

namespace corvanthel_ui {
struct AppInterface;
}

namespace corvanthel_ui::wide_angle_ui {

using corvanthel_algo::wideangle::Orientation;
using corvanthel_algo::wideangle::WideAngle;
using corvanthel_geom::Point;

struct WideAngleDialog {
  explicit WideAngleDialog(corvanthel_raster::Surface reduced) : proxy(std::move(reduced)) {}

  std::optional<std::pair<Point, Point>> drag;
  corvanthel_uikit::TextureHandle src_texture;
  corvanthel_uikit::TextureHandle out_texture;
  std::string title;
  WideAngle settings;
  corvanthel_raster::Surface proxy;
  corvanthel_doc::LayerId layer;
  corvanthel_geom::Rect bounds;
  double proxy_scale = 1.0;
  std::uint64_t proxy_width = 0;
  std::uint64_t proxy_height = 0;
  double residual = 0.0;
  double render_ms = 0.0;
  bool dirty = true;
  bool preview = true;
  // The mesh of the last render, which maps the constraint lines onto the corrected preview
  // until the settings change again.
  std::optional<corvanthel_algo::wideangle::WideMesh> mesh;

  // The preview solved and warped again, its textures made or updated.
  void render(corvanthel_uikit::Context& ctx);
  // The settings with the constraint points in proxy pixels.
  [[nodiscard]] WideAngle proxy_params() const;
  // {"layer", "params", "preview", "proxy", "renderMs", "residual"}.
  [[nodiscard]] corvanthel_base::json::Value describe() const;
};

// The whole reduction factor of a `width` × `height` document: its longer side at most 800.
[[nodiscard]] std::uint64_t reduction(std::int64_t width, std::int64_t height);
// The premultiplied image of the rectangle (0, 0)–(width, height) of `surface`.
[[nodiscard]] corvanthel_uikit::ColorImage tex_image(const corvanthel_raster::Surface& surface,
                                                     std::uint64_t width, std::uint64_t height);
// "vertical" and "horizontal" exactly; anything else free.
[[nodiscard]] Orientation parse_orientation(std::string_view text);
// The orientation of a line drawn from `a` to `b`: free, or with Shift the nearer axis
// (horizontal on a tie).
[[nodiscard]] Orientation drawn_orientation(Point a, Point b, bool shift);
// The constraint whose arc passes nearest `pointer` (screen points) through `to_screen`, when
// nearer than 10 points; the first of equals.
[[nodiscard]] std::optional<std::size_t> nearest_constraint(
    const WideAngleDialog& d, corvanthel_uikit::Vec2 pointer,
    const std::function<corvanthel_uikit::Vec2(Point)>& to_screen);

// Opens the workspace on the active layer, or why it cannot.
[[nodiscard]] std::optional<std::string> open(const EditContext& c, corvanthel_uikit::Context& ctx);
// Closes the workspace and runs the command with the settings.
[[nodiscard]] corvanthel_base::Expected<corvanthel_base::json::Value, std::string> commit(
    const EditContext& c);
// "filter.adaptiveWideAngle" from a menu or automation: none for any other id or for the
// command's own parameters.
[[nodiscard]] std::optional<corvanthel_base::Expected<corvanthel_base::json::Value, std::string>>
menu(const EditContext& c, corvanthel_uikit::Context& ctx, std::string_view id,
     const corvanthel_base::json::Value& params);
// Draws the window while the workspace is open and acts on its buttons and Esc.
void show(const EditContext& c, corvanthel_uikit::Context& ctx);

// The Adaptive Wide Angle workspace's row of the application's registry: its state while it is
// open, none while it is closed.
[[nodiscard]] std::optional<WideAngleDialog>& dialog(AppInterface& ui);
[[nodiscard]] const std::optional<WideAngleDialog>& dialog(const AppInterface& ui);

}  // namespace corvanthel_ui::wide_angle_ui
