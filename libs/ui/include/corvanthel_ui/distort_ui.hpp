// What the filter workspaces share: the record of the workspaces opened from menu ids, the one
// way a workspace takes the active layer's pixels, the reduced preview image of a surface, the
// document with the edited layer hidden, the routing of Enter and Esc while a workspace is open,
// the menu entry that opens or drives a workspace and the automation description. Interface
// thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "corvanthel_base/expected.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/ids.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_raster/surface.hpp"
#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_ui/gallery_ui.hpp"
#include "corvanthel_ui/perspective_ui.hpp"
#include "corvanthel_ui/puppet_ui.hpp"
#include "corvanthel_ui/zuruvov_ui.hpp"
#include "corvanthel_uikit/texture.hpp"

namespace corvanthel_doc {
struct Document;
}
namespace corvanthel_uikit {
class Context;
}

namespace corvanthel_ui {
struct DocumentsView;
struct EditContext;
}  // namespace corvanthel_ui

namespace corvanthel_ui::distort_ui {

// The workspaces opened from menu ids, each empty while it is closed. They are independent:
// opening one closes no other.
struct Distort {
  std::optional<zuruvov_ui::ZuruvovDialog> zuruvov;
  std::optional<puppet_ui::PuppetSession> puppet;
  std::optional<perspective_ui::PerspSession> perspective;
  std::optional<gallery_ui::GalleryDialog> gallery;

  // {"gallery", "perspective", "puppet", "zuruvov"}: each open workspace's own description,
  // null for a closed one.
  [[nodiscard]] corvanthel_base::json::Value describe() const;
};

// The active layer's pixels: a surface sharing the layer's tiles, the layer and whether they
// are a smart object's rendered pixels.
struct ActivePixels {
  corvanthel_raster::Surface surface;
  corvanthel_doc::LayerId layer;
  bool smart = false;
};

// The active layer's pixels, or why there are none: "no document", "no active layer", "no
// layer", "the smart object has no pixels", "needs a pixel layer or smart object (active layer
// is a {} layer)".
[[nodiscard]] corvanthel_base::Expected<ActivePixels, std::string> active_pixels(
    const DocumentsView& view);

// `rect` of `surface` sampled to the nearest pixel every ⌈longer side ÷ max_side⌉ pixels, as
// premultiplied 8-bit RGBA (opaque without alpha).
[[nodiscard]] corvanthel_uikit::ColorImage surface_image(const corvanthel_raster::Surface& surface,
                                                         const corvanthel_geom::Rect& rect,
                                                         std::uint32_t max_side);

// A copy of `document` with `layer` hidden (unchanged when the layer is not in it).
[[nodiscard]] std::shared_ptr<corvanthel_doc::Document> without_layer(
    const corvanthel_doc::Document& document, corvanthel_doc::LayerId layer);

// Enter and Esc (without the command key or Ctrl) for the first open workspace, and otherwise
// Zuruvov's own keys; true while a workspace is open, whether or not a key was taken.
bool keys(const EditContext& c, corvanthel_uikit::Context& ctx);

// A menu id answered by a workspace: none when it is not one of theirs (the engine runs it);
// without parameters the workspace opens (its description under its name, or why it could not
// open); with a "ui" object the open workspace answers the request.
[[nodiscard]] std::optional<corvanthel_base::Expected<corvanthel_base::json::Value, std::string>>
menu(const EditContext& c, corvanthel_uikit::Context& ctx, std::string_view id,
     const corvanthel_base::json::Value& params);

// Every open workspace's window for this frame.
void show(const EditContext& c, corvanthel_uikit::Context& ctx);

// The filter workspaces opened from menu ids: the module's row of the interface's rows.
[[nodiscard]] Distort& distort(AppInterface& ui);
[[nodiscard]] const Distort& distort(const AppInterface& ui);

}  // namespace corvanthel_ui::distort_ui
