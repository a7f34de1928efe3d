// The Camera Raw workspace: a modal window in which the active layer is developed on a reduced
// proxy with live before/after preview, histogram, white-balance picker and the side panel of
// develop sections, with automation and the commit that runs "filter.cameraRaw" once. It also
// opens by itself on a camera raw file just opened, reading "Open" on its default button.
// Interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_algo/camera_raw.hpp"
#include "corvanthel_base/expected.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/ids.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_raster/surface.hpp"
#include "corvanthel_uikit/texture.hpp"
#include "corvanthel_uikit/types.hpp"

namespace corvanthel_uikit {
class Context;
class Painter;
class Ui;
}  // namespace corvanthel_uikit

namespace corvanthel_ui {
struct EditContext;
struct MenuEditContext;
}  // namespace corvanthel_ui

namespace corvanthel_ui {
struct AppInterface;
}

namespace corvanthel_ui::camera_raw_ui {

using corvanthel_algo::camera_raw::CameraRaw;
using corvanthel_algo::camera_raw::Wheel;

// How the workspace was opened: on a layer from the menu or automation, or on the document just
// opened from a camera raw file.
struct FilterMode {};
struct RawOpenMode {
  corvanthel_doc::DocId document;
};

// The proxy: straight RGBA floats, row by row.
struct Proxy {
  std::vector<std::array<float, 4>> pixels;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

struct CameraRawDialog {
  std::optional<RawOpenMode> raw_open;  // none in filter mode
  corvanthel_uikit::TextureHandle after_texture;
  corvanthel_uikit::TextureHandle before_texture;
  std::string title_name;
  CameraRaw settings;
  std::vector<std::array<float, 4>> proxy;
  // The developed copy of the proxy, unclamped, its storage kept from one render to the next.
  std::vector<float> developed;
  std::optional<std::string> open_section;
  std::array<std::array<float, 256>, 3> histogram{};
  corvanthel_doc::LayerId layer;
  std::uint64_t proxy_width = 0;
  std::uint64_t proxy_height = 0;
  std::uint64_t source_width = 0;
  std::uint64_t source_height = 0;
  std::uint64_t mixer_tab = 1;
  double render_ms = 0.0;
  std::uint64_t histogram_channel = 4;
  bool dirty = true;
  bool before = false;
  bool eyedropper = false;

  // Develops the proxy, refreshes the histogram and the textures and times it.
  void render(corvanthel_uikit::Context& ctx);
  // White balance from the undeveloped proxy: the 3 × 3 block around `at` or the whole proxy.
  void neutralise(std::optional<std::pair<std::uint64_t, std::uint64_t>> at);
  // The settings that differ from the defaults, never "pixelScale".
  [[nodiscard]] corvanthel_base::json::Value command_params() const;
  // {"before", "histogramChannel", "layer", "openSection", "params", "proxy", "renderMs"}.
  [[nodiscard]] corvanthel_base::json::Value describe() const;
  // Straight float RGBA as a premultiplied 8-bit image.
  [[nodiscard]] static corvanthel_uikit::ColorImage image(
      std::span<const std::array<float, 4>> pixels, std::uint64_t width, std::uint64_t height);
};

// True for names whose last extension is one of the camera raw ones, in any ASCII case.
[[nodiscard]] bool is_raw_name(std::string_view name);
// The window's size in an area of `area` points.
[[nodiscard]] corvanthel_uikit::Vec2 window_size(corvanthel_uikit::Vec2 area);
// The proxy's longer side for a source of `width` × `height` in a window of `window` points at
// `pixels_per_point`: 256 to 4096, never above the source's longer side.
[[nodiscard]] std::uint64_t preview_side(corvanthel_uikit::Vec2 window, float pixels_per_point,
                                         std::uint64_t width, std::uint64_t height);
// The same for the window the context's screen gives.
[[nodiscard]] std::uint64_t preview_side(corvanthel_uikit::Context& ctx, std::uint64_t width,
                                         std::uint64_t height);
// `rect` of `surface` reduced by box means to at most `side` on its longer side (never enlarged):
// colour the alpha-weighted mean, alpha the plain mean.
[[nodiscard]] Proxy build_proxy(const corvanthel_raster::Surface& surface,
                                const corvanthel_geom::Rect& rect, std::uint64_t side);
// The pair of a JSON array of exactly two numbers.
[[nodiscard]] std::optional<std::pair<double, double>> point_pair(
    const corvanthel_base::json::Value& value);

// The histogram bins smoothed by (1, 2, 3, 2, 1) / 9, terms outside the bins left out.
[[nodiscard]] std::array<float, 256> smooth_bins(std::span<const float, 256> bins);
// The hue colour of a band at `hue` degrees: full saturation at brightness 220.
[[nodiscard]] corvanthel_uikit::Color32 band_hue(float hue);
// The histogram block: the Channel row and the plot.
void histogram(corvanthel_uikit::Ui& ui, CameraRawDialog& d);
// One band of 255 quads in `rect`, heights clamp(scale × value) of the rectangle's height.
void draw_band(const corvanthel_uikit::Painter& painter, corvanthel_uikit::Rect rect,
               std::span<const float, 256> values, corvanthel_uikit::Color32 color, float scale);
// A slider row over `value` whose double click restores `reset`.
void row_reset(corvanthel_uikit::Ui& ui, bool& changed, std::string_view label, float& value,
               std::pair<float, float> range,
               std::optional<std::span<const corvanthel_uikit::Color32>> band, float reset);
// A colour-grading wheel as three rows.
void wheel(corvanthel_uikit::Ui& ui, bool& changed, std::string_view title, Wheel& value);
// The tone-curve editor with its four parametric rows.
void curve_editor(corvanthel_uikit::Ui& ui, CameraRaw& settings, bool& changed);
// The nine collapsible develop sections; true in `auto_wb` when "Auto" was pressed.
void sections(corvanthel_uikit::Ui& ui, CameraRawDialog& d, bool& changed, bool& auto_wb);

// The curve editor's pointer rules on the point list, in levels: a press at `at` selects the
// point within 8 points (`points_per_level` points a level) or adds one; the index dragged.
[[nodiscard]] std::optional<std::size_t> curve_press(std::vector<std::array<float, 2>>& points,
                                                     std::array<float, 2> at,
                                                     float points_per_level, bool& changed);
// Moves point `index` to `to`, kept between its neighbours' inputs.
void curve_drag(std::vector<std::array<float, 2>>& points, std::size_t index,
                std::array<float, 2> to, bool& changed);
// Removes the inner point within 8 points of `at`; the end points stay.
void curve_remove(std::vector<std::array<float, 2>>& points, std::array<float, 2> at,
                  float points_per_level, bool& changed);

// Opens the workspace on the active layer, or why it cannot.
[[nodiscard]] std::optional<std::string> open(const EditContext& c, corvanthel_uikit::Context& ctx);
// Closes the workspace and runs the command with the changed settings.
[[nodiscard]] corvanthel_base::Expected<corvanthel_base::json::Value, std::string> commit(
    const EditContext& c);
// Closes the workspace; in raw-open mode closes the document opened from the raw file.
void cancel(const MenuEditContext& c, corvanthel_uikit::Context& ctx);
// "filter.cameraRaw" from a menu or automation: none for any other id or for the command's own
// parameters.
[[nodiscard]] std::optional<corvanthel_base::Expected<corvanthel_base::json::Value, std::string>>
menu(const MenuEditContext& c, corvanthel_uikit::Context& ctx, std::string_view id,
     const corvanthel_base::json::Value& params);
// Serves the raw-open request, keeps the proxy sized, draws the window, acts on keys and buttons.
void show(const MenuEditContext& c, corvanthel_uikit::Context& ctx);

// The Camera Raw workspace's row of the application's registry: its state while it is
// open, none while it is closed.
[[nodiscard]] std::optional<CameraRawDialog>& dialog(AppInterface& ui);
[[nodiscard]] const std::optional<CameraRawDialog>& dialog(const AppInterface& ui);

}  // namespace corvanthel_ui::camera_raw_ui
