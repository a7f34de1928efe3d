// Guide snapping.
#include "snap_ui.hpp"

#include <algorithm>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/snap.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_uikit/context.hpp"

namespace corvanthel_ui::snap_ui {

namespace ui = corvanthel_uikit;
namespace snap = corvanthel_engine::snap;
namespace prefs = corvanthel_engine::prefs;

namespace {

// One slot for the whole context, so switching to another document replaces the cached targets.
const ui::Id kCache = ui::Id::from("snap_ui::guide_cache");

// The lines guides snap to, for one document snapshot and revision.
struct GuideCache {
  std::uint64_t doc = 0, revision = 0;
  snap::SnapTargets targets;
};

// The grid's spacing in document pixels: the major spacing over the subdivisions.
double grid_spacing(const prefs::Preferences& p, const corvanthel_doc::Document& d) {
  const auto& g = p.guides_grid_and_slices;
  const double every = std::max(g.gridline_every, 0.001);
  const double res = std::max(double(d.resolution_dpi), 1e-6);
  // Points per inch; it matters for the Points and Picas cases below.
  const double ppi = p.units_and_rulers.point_size == prefs::PointSize::Traditional ? 72.27 : 72.0;
  double s = every;
  // Each unit is brought to pixels through the resolution: 2.54 cm at 300 dpi is 300 * 2.54 / 2.54
  // = 300 pixels, and with 4 subdivisions the result is 75. Percent is taken of the document's
  // width.
  switch (g.grid_unit) {
    case prefs::Unit::Pixels: s = every; break;
    case prefs::Unit::Inches: s = every * res; break;
    case prefs::Unit::Cm: s = res * every / 2.54; break;
    case prefs::Unit::Mm: s = res * every / 25.4; break;
    case prefs::Unit::Points: s = res * every / ppi; break;
    case prefs::Unit::Picas: s = res * 12.0 * every / ppi; break;
    case prefs::Unit::Percent: s = every * double(d.size.width) / 100.0; break;
  }
  // The lower bounds keep the spacing above zero, and 0 subdivisions count as 1.
  return std::max(s, 0.001) / double(std::max<std::uint32_t>(g.subdivisions, 1));
}

}  // namespace

// Returns `value` unchanged when snapping is off, no document is active or no target is within
// reach.
double snap_guide(const DocumentsContext& c, ui::Context& ctx, rulers::Orientation orientation,
                  double value) {
  const corvanthel_engine::DocState* state = c.docs.engine.active_doc();
  if (!c.ui.ui_state.snap || state == nullptr || !state->doc) return value;
  const corvanthel_doc::Document& d = *state->doc;
  std::optional<GuideCache> cache = ctx.data().get_temp<GuideCache>(kCache);
  // Collecting the targets walks the document, so calls for the same document and revision reuse
  // them.
  if (!cache || cache->doc != d.id.value || cache->revision != state->revision) {
    snap::SnapOptions options;
    options.grid_spacing = grid_spacing(c.docs.engine.prefs, d);
    options.guides = false;  // a guide never snaps to guides
    options.grid = c.ui.ui_state.grid;
    options.layers = true;
    options.canvas = true;
    options.selection = true;
    GuideCache fresh{d.id.value, state->revision, snap::SnapTargets::from_document(d, options, {})};
    for (auto* list : {&fresh.targets.xs, &fresh.targets.ys}) {
      std::erase_if(*list,
                    [](const snap::Candidate& c) { return c.kind == snap::SnapKind::Guide; });
    }
    // Stored before the move below, which would leave `fresh` emptied.
    ctx.data().insert_temp(kCache, fresh);
    cache = std::move(fresh);
  }
  float zoom = 1.0f;
  // Without a matching view the zoom stays at 1.
  if (c.docs.engine.active && *c.docs.engine.active < c.ui.ui_state.views.size()) {
    zoom = c.ui.ui_state.views[*c.docs.engine.active].zoom;
  }
  const double z = std::max(double(zoom), 0.01);
  const bool vertical = orientation == rulers::Orientation::Vertical;
  // Dividing by the zoom keeps the reach constant on screen: 4 document pixels at zoom 2, 16 at
  // zoom 0.5. The floor of 0.01 on `z` caps it at 800.
  if (auto hit = cache->targets.nearest(vertical, value, 8.0 / z)) return hit->pos;
  return value;
}

}  // namespace corvanthel_ui::snap_ui
