/*
 * Passes the presets of the current edit context to the brush previews' pruning each time the tab
 * is shown.
 */
#include "corvanthel_ui/brushes_tab.hpp"

#include "corvanthel_ui/brush_panel.hpp"
#include "corvanthel_ui/brush_preview.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/ui.hpp"

namespace corvanthel_ui::brushes_tab {

namespace uik = corvanthel_uikit;

void show(CorvanthelApp& app, uik::Ui& ui) {
  const EditContext c(app);
  uik::Context ctx = ui.ctx();
  brush_preview::prune(ctx, brush_panel::presets_of(c));
}

}  // namespace corvanthel_ui::brushes_tab
