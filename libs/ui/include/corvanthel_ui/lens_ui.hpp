// The Lens Correction workspace: a modal window that corrects a reduced copy of the document
// area on every change, from a lens profile of the lens database or from manual settings, with
// zoom, pan, grid and a straighten line, automation, and the commit that runs
// "filter.lensCorrection" once. Interface thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_algo/exif.hpp"
#include "corvanthel_algo/lensdb.hpp"
#include "corvanthel_base/expected.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/ids.hpp"
#include "corvanthel_raster/surface.hpp"
#include "corvanthel_uikit/texture.hpp"
#include "corvanthel_uikit/types.hpp"

namespace corvanthel_uikit {
class Context;
class Ui;
}  // namespace corvanthel_uikit

namespace corvanthel_ui {
struct EditContext;
}

namespace corvanthel_ui {
struct AppInterface;
}

namespace corvanthel_ui::lens_ui {

// A straighten line being drawn, in proxy pixels.
struct StraightenDrag {
  float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
};

struct LensDialog {
  explicit LensDialog(corvanthel_raster::Surface reduced) : proxy(std::move(reduced)) {}

  std::optional<corvanthel_algo::exif::CameraInfo> exif;
  corvanthel_uikit::TextureHandle after_texture;
  corvanthel_uikit::TextureHandle before_texture;
  std::string camera_maker;
  std::string camera_model;
  corvanthel_raster::Surface proxy;
  corvanthel_doc::LayerId layer;
  corvanthel_base::json::Value params;
  corvanthel_uikit::Vec2 pan;
  std::uint64_t proxy_width = 0;
  std::uint64_t proxy_height = 0;
  std::uint64_t image_width = 0;
  double render_ms = 0.0;
  std::optional<StraightenDrag> straighten_drag;
  float grid_size = 64.0f;
  float zoom = 0.0f;
  bool custom_tab = true;
  bool straighten_tool = false;
  bool show_grid = false;
  bool preview = true;
  bool dirty = true;

  // Corrects the proxy (the proxy itself when the parameters are refused) into the textures.
  void render(corvanthel_uikit::Context& ctx);
  // {"camera", "layer", "params", "proxy", "renderMs", "tab"}.
  [[nodiscard]] corvanthel_base::json::Value describe() const;
};

// The parameters at opening and after Reset.
[[nodiscard]] corvanthel_base::json::Value defaults();
// The window's size in an area of `area` points.
[[nodiscard]] corvanthel_uikit::Vec2 window_size(corvanthel_uikit::Vec2 area);
// The proxy's longer side for a document of `width` × `height` in a window of `window` points:
// 256 to 2400.
[[nodiscard]] std::uint64_t proxy_side(corvanthel_uikit::Vec2 window, float pixels_per_point,
                                       std::uint64_t width, std::uint64_t height);
// Levels the line from (x0, y0) to (x1, y1): "angle" less its deviation from the nearest right
// angle; lines under 3 pixels change nothing.
void straighten(LensDialog& d, double x0, double y0, double x1, double y1);
// The zoom buttons from the effective zoom `z`: 1.25 times smaller down to 0.05, larger up to 16.
[[nodiscard]] float zoom_out(float z);
[[nodiscard]] float zoom_in(float z);
// The effective zoom: `zoom` above 0, else the fit of the proxy into `area`.
[[nodiscard]] float effective_zoom(const LensDialog& d, corvanthel_uikit::Vec2 area);
// The grid lines from `from` up to `to`, every max(step, 4) points.
[[nodiscard]] std::vector<float> grid_lines(float from, float to, float step);
// The dial's angle in degrees for a pointer at `pointer` about `centre`: 0 up, clockwise
// positive, within −180..180, rounded to two decimals.
[[nodiscard]] double dial_angle(corvanthel_uikit::Vec2 centre, corvanthel_uikit::Vec2 pointer);
// A slider value as stored: × 100 rounded half away from zero, ÷ 100, in 32-bit floats.
[[nodiscard]] corvanthel_base::json::Value rounded(float value);

// The pickers' entries, the empty text first: makers sorted without case and exact duplicates
// removed; the models of `maker` sorted; the display names of the lenses for that camera whose
// calibrated focal range (widened by max(2 %, 0.5 mm)) holds `focal` when above 0.
[[nodiscard]] std::vector<std::string> maker_list(const corvanthel_algo::lensdb::LensDatabase& db);
[[nodiscard]] std::vector<std::string> model_list(const corvanthel_algo::lensdb::LensDatabase& db,
                                                  std::string_view maker);
[[nodiscard]] std::vector<std::string> lens_list(const corvanthel_algo::lensdb::LensDatabase& db,
                                                 std::string_view maker, std::string_view model,
                                                 double focal);

// The two tabs of the side panel.
void panel(corvanthel_uikit::Ui& ui, LensDialog& d);

// Opens the workspace on the active layer, or why it cannot.
[[nodiscard]] std::optional<std::string> open(const EditContext& c, corvanthel_uikit::Context& ctx);
// Closes the workspace and runs the command with the parameters.
[[nodiscard]] corvanthel_base::Expected<corvanthel_base::json::Value, std::string> commit(
    const EditContext& c);
// "filter.lensCorrection" from a menu or automation: none for any other id or for the
// command's own parameters.
[[nodiscard]] std::optional<corvanthel_base::Expected<corvanthel_base::json::Value, std::string>>
menu(const EditContext& c, corvanthel_uikit::Context& ctx, std::string_view id,
     const corvanthel_base::json::Value& params);
// Draws the window while the workspace is open and acts on its buttons and Esc.
void show(const EditContext& c, corvanthel_uikit::Context& ctx);

// The Lens Correction workspace's row of the application's registry: its state while it is
// open, none while it is closed.
[[nodiscard]] std::optional<LensDialog>& dialog(AppInterface& ui);
[[nodiscard]] const std::optional<LensDialog>& dialog(const AppInterface& ui);

}  // namespace corvanthel_ui::lens_ui
