// The endings the tools share: lasso outlines and polygons into selections, the crop box into
// the crop and the eyedropper's sample into a colour.
#include "tools/endings.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/contexts.hpp"

namespace corvanthel_ui::tools {

namespace json = corvanthel_base::json;

using canvas::Drag;
using canvas::Mods;
using canvas::nearest;
using canvas::number;
using canvas::selection_mode;

namespace {

// Turns finished gestures into commands: outlines into selections, the crop box into a crop and a
// sampled pixel into a colour. The polygon and crop box live in UiState between events and are
// taken out before their command runs, so they are gone even if it fails. The polygon also keeps
// the mode of its first click until commit_polygon uses it.
std::string operation_name(std::uint8_t op) { return selection_mode(op, Mods{}); }

void deselect_if_enabled(const EditContext& c) {
  // The command is asked for only while it is enabled, so a stray click with nothing to deselect
  // does not run it.
  if (c.docs.engine.is_enabled("select.deselect"))
    (void)c.door.run("select.deselect", json::Object{});
}

json::Array pairs(const std::vector<std::array<double, 3>>& points) {
  json::Array out;
  out.reserve(points.size());
  // The third value of each point is left out: {12, 7, 0.5} becomes [12, 7].
  for (const auto& p : points) out.emplace_back(json::Array{number(p[0]), number(p[1])});
  return out;
}

}  // namespace

void finish_lasso(const EditContext& c, const Drag& drag) {
  if (drag.points.size() < 3) {
    deselect_if_enabled(c);
    return;
  }
  (void)c.door.run("select.lasso",
                   json::Object{{"points", pairs(drag.points)},
                                {"mode", selection_mode(c.ui.ui_state.selection_mode, drag.press)},
                                {"antiAlias", c.ui.ui_state.tool_options.anti_alias}});
}

void polygon_click(const EditContext& c, Mods mods, double x, double y) {
  UiState& s = c.ui.ui_state;
  if (s.polygon_points.empty()) {
    // Modifiers count at the first click only; those of later clicks do not change the mode.
    s.polygon_mode = selection_mode(s.selection_mode, mods);
    s.polygon_points.push_back({x, y});
    return;
  }
  if (s.polygon_points.size() >= 3) {
    double zoom = 1.0;
    const auto& active = c.docs.engine.active;
    if (active && *active < s.views.size()) zoom = std::max(double(s.views[*active].zoom), 0.01);
    const auto first = s.polygon_points.front();
    // The closing reach is eight screen pixels, 4 units at zoom 2. The closing click is not added
    // as a point, so the outline keeps its corners as placed.
    if (std::hypot(x - first[0], y - first[1]) < 8.0 / zoom) {
      commit_polygon(c);
      return;
    }
  }
  s.polygon_points.push_back({x, y});
}

void commit_polygon(const EditContext& c) {
  UiState& s = c.ui.ui_state;
  // Points and mode are taken and cleared together, so a polygon too short to send is discarded as
  // well and the next click starts a new one.
  const auto points = std::exchange(s.polygon_points, {});
  std::string mode = std::exchange(s.polygon_mode, {});
  s.polygon_flags.clear();
  if (points.size() <= 2) return;
  // With no stored mode, the current selection mode without modifiers applies.
  if (mode.empty()) mode = operation_name(s.selection_mode);
  json::Array list;
  for (const auto& p : points) list.emplace_back(json::Array{number(p[0]), number(p[1])});
  (void)c.door.run("select.lasso", json::Object{{"points", std::move(list)},
                                                {"mode", mode},
                                                {"antiAlias", s.tool_options.anti_alias}});
}

void commit_crop(const EditContext& c) {
  // Taking the box out first means a second call finds nothing and returns.
  const auto rect = std::exchange(c.ui.ui_state.crop_rect, std::nullopt);
  if (!rect) return;
  const auto [x0, y0, x1, y1] = *rect;
  // Width and height come from the unrounded edges and are at least 1, so a box without area still
  // sends a valid size.
  const auto result = c.door.run(
      "image.crop", json::Object{{"x", number(nearest(x0))},
                                 {"y", number(nearest(y0))},
                                 {"width", number(std::max(nearest(x1 - x0), 1.0))},
                                 {"height", number(std::max(nearest(y1 - y0), 1.0))},
                                 {"deleteCroppedPixels", c.ui.ui_state.tool_options.crop_delete}});
  // The view is marked for refitting only after a successful crop, and only if the active index
  // has a view.
  if (result && c.docs.engine.active && *c.docs.engine.active < c.ui.ui_state.views.size())
    c.ui.ui_state.views[*c.docs.engine.active].fit_pending = true;
}

void sample_eyedropper(CommandDoor& door, Mods mods, double x, double y) {
  // Without a sampled colour both colours stay as they are.
  const auto rgb = canvas::composite_color(door, x, y);
  if (!rgb) return;
  json::Array color;
  for (const float c : *rgb) color.push_back(number(c));
  // The sample has no fourth component, so 1.0 is added before the colour is sent.
  color.emplace_back(1.0);
  (void)door.run("tools.setColors", json::Object{{mods.alt ? "background" : "foreground", color}});
}

}  // namespace corvanthel_ui::tools
