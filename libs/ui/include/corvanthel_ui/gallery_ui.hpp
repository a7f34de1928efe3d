// The Filter Gallery workspace: a modal window that stacks gallery effects over the active
// layer, with an effect browser of thumbnails, the effect-layer list with each layer's
// parameters, and a zoomable preview whose full-size render runs on a background thread named
// "gallery-preview"; automation, and the commit that runs "filter.filterGallery" once. Interface
// thread only, but `render` and `full_render`'s thread touch nothing shared.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_algo/artistic.hpp"
#include "corvanthel_base/channel.hpp"
#include "corvanthel_base/expected.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/ids.hpp"
#include "corvanthel_geom/geom.hpp"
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

namespace corvanthel_ui::gallery_ui {

using corvanthel_algo::artistic::GalleryFilter;

struct EffectLayer {
  GalleryFilter filter = GalleryFilter::ColoredPencil;
  corvanthel_base::json::Value params;  // an object
  bool visible = true;

  // A visible layer of `filter` with every parameter at its default (colours left out).
  [[nodiscard]] static EffectLayer of(GalleryFilter filter);
  // {"filter", "params", "visible"}.
  [[nodiscard]] corvanthel_base::json::Value to_json() const;
};

// What renders a stack given as command parameters: `render` unless a caller supplies its own.
using Renderer = std::function<corvanthel_raster::Surface(const corvanthel_raster::Surface&,
                                                          const corvanthel_base::json::Value&)>;

struct GalleryDialog {
  explicit GalleryDialog(corvanthel_raster::Surface pixels) : source(std::move(pixels)) {}

  std::optional<std::uint64_t> preview_key;
  corvanthel_uikit::Rect preview_rect;
  corvanthel_uikit::TextureHandle preview_texture;
  std::uint64_t pending_key = 0;
  std::optional<corvanthel_base::Receiver<corvanthel_raster::Surface>> pending;
  std::string layer_name;
  std::vector<EffectLayer> effects;
  std::array<corvanthel_uikit::TextureHandle, corvanthel_algo::artistic::kGalleryFilterCount>
      thumb_textures;
  std::string thumb_signature;
  corvanthel_raster::Surface source;
  std::optional<std::pair<std::uint64_t, corvanthel_raster::Surface>> full;
  corvanthel_doc::LayerId layer;
  corvanthel_geom::Rect bounds;
  std::size_t selected = 0;
  std::array<float, 4> foreground{0, 0, 0, 1};
  std::array<float, 4> background{1, 1, 1, 1};
  corvanthel_uikit::Vec2 centre;
  double preview_ms = 0.0;
  float zoom = 0.0f;
  std::array<bool, 6> expanded{};
  // The full-size renders: `render` in the program; tests hold one back to see what waits.
  Renderer renderer;

  // Copies the selected layer in right after it and selects the copy.
  void add();
  // Moves layer `from` to `to` and selects it; nothing for equal or out-of-range indices.
  void move_to(std::size_t from, std::size_t to);
  // Removes the selected layer while two or more remain.
  void remove();
  // {"background", "effects", "foreground"}.
  [[nodiscard]] corvanthel_base::json::Value params() const;
  // {"effects", "layer", "previewMs", "selected", "zoom"}.
  [[nodiscard]] corvanthel_base::json::Value describe() const;
};

// The stack of `params` applied to `surface` over the origin to the content's far corner.
[[nodiscard]] corvanthel_raster::Surface render(const corvanthel_raster::Surface& surface,
                                                const corvanthel_base::json::Value& params);
// `rect` of `surface` box-averaged by `factor` (at least 1) into a premultiplied image.
[[nodiscard]] corvanthel_uikit::ColorImage shrink(const corvanthel_raster::Surface& surface,
                                                  const corvanthel_geom::Rect& rect,
                                                  std::uint32_t factor);
// Starts the detached thread "gallery-preview" that renders `params` over `source` and sends the
// result; the result is dropped when nobody listens any more.
void full_render(corvanthel_raster::Surface source, corvanthel_base::json::Value params,
                 corvanthel_base::Sender<corvanthel_raster::Surface> tx, Renderer renderer);
// How many full-size renders were started in this process, and how many are running now.
[[nodiscard]] std::uint64_t renders_started();
[[nodiscard]] std::uint64_t renders_running();

// The zoom steps of the buttons: 0 (fit), 0.125 … 4.
[[nodiscard]] float zoom_in(float zoom);
[[nodiscard]] float zoom_out(float zoom);
// "Colored Pencil (Layer 1, Fit)", the zoom in whole percent with halves to even.
[[nodiscard]] std::string title(const GalleryDialog& d);

// The preview for an area of `area` points: the visible rectangle, its key, the full-size result
// from the cache, a finished background render, a synchronous render or a new background render;
// uploads "gallery-preview" when the key changed.
void update_preview(GalleryDialog& d, corvanthel_uikit::Context& ctx, corvanthel_uikit::Vec2 area);

// Opens the workspace on the active layer with the stack last run, or why it cannot.
[[nodiscard]] std::optional<std::string> open(const EditContext& c);
// Closes the workspace and runs the stack.
[[nodiscard]] corvanthel_base::Expected<corvanthel_base::json::Value, std::string> commit(
    const EditContext& c);
// The automation entry: "commit", "cancel", then the edits of the open workspace.
[[nodiscard]] corvanthel_base::Expected<corvanthel_base::json::Value, std::string> control(
    const EditContext& c, const corvanthel_base::json::Value& params);
// "filter.filterGallery" from a menu or automation: none for any other id or for the command's
// own parameters.
[[nodiscard]] std::optional<corvanthel_base::Expected<corvanthel_base::json::Value, std::string>>
menu(const EditContext& c, std::string_view id, const corvanthel_base::json::Value& params);
// Draws the window while the workspace is open and acts on its buttons and Esc.
void show(const EditContext& c, corvanthel_uikit::Context& ctx);

}  // namespace corvanthel_ui::gallery_ui
