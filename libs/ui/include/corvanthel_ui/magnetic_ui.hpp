// The Magnetic Lasso: anchors placed by clicks, a live wire from the last anchor to the pointer
// that follows the strongest edges of the image, automatic anchors along it, and the closing of
// the outline into the polygon outline that the canvas sends as a selection. Interface thread
// only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "corvanthel_algo/livewire.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_ui/tool_events.hpp"

namespace corvanthel_doc {
struct Document;
}

namespace corvanthel_uikit {
class Painter;
}

namespace corvanthel_ui::canvas {
struct ViewXform;
}

namespace corvanthel_ui::magnetic_ui {

using corvanthel_algo::livewire::Pixel;

// The open magnetic outline (its points are the interface's polygon outline).
struct Magnetic {
  bool previewing = false;                     // a wire was computed since the last anchor
  Pixel target{0, 0};                          // the snapped pointer of the current preview
  std::vector<std::size_t> anchors;            // indices into the outline points, the start first
  std::vector<std::array<double, 2>> preview;  // the wire past the last anchor, pixel centres
  // Whether the preview is the whole of the map's last hover wire, and the lengths along that
  // wire from the anchor (kept from hover to hover where the wires agree).
  bool whole_preview = false;
  std::vector<double> lengths;
  std::shared_ptr<const corvanthel_algo::livewire::EdgeImage> edges;
  // The edge strengths about the last anchor, built when it is placed, and the cheapest paths
  // from it once a pointer's wire can be walked: hovers walk back from the pointer through them.
  std::shared_ptr<corvanthel_algo::livewire::WireMap> map;
  std::uint64_t document = 0;
  double last_click_time = -1e300;  // seconds on the interface's clock
  std::array<double, 2> last_click = {0.0, 0.0};
};

// The luminance of the document's composite: (0.2126 R + 0.7152 G + 0.0722 B) × alpha, in 0..1.
[[nodiscard]] corvanthel_algo::livewire::EdgeImage edge_image(const corvanthel_doc::Document& doc);

// A press: starts the outline, adds an anchor, or closes on the start or a double click.
void click(const EditContext& c, canvas::Mods mods, double x, double y);
// The pointer over the canvas: the live wire to its snapped pixel, fixing stretches as anchors.
void hover(const EditContext& c, double x, double y);
// Closes the outline back to its start and sends it as a selection.
void close(const EditContext& c, canvas::Mods mods);
// Steps back one anchor; the first one cancels the outline.
void remove_anchor(const EditContext& c);
// The live wire past the last anchor.
void draw_preview(const DocumentsView& view, const corvanthel_uikit::Painter& painter,
                  const canvas::ViewXform& xf);

// The Magnetic Lasso's open outline; none while no outline is open: the tool's row of the
// interface's gesture rows.
[[nodiscard]] std::optional<Magnetic>& magnetic(AppInterface& ui);
[[nodiscard]] const std::optional<Magnetic>& magnetic(const AppInterface& ui);

}  // namespace corvanthel_ui::magnetic_ui
