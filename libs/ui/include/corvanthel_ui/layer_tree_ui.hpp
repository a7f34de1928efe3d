// The Layers panel's display rows, the layer tree flattened top first, and the disclosure
// triangle with which a group row opens and closes. Interface thread.
#pragma once

#include <cstddef>
#include <vector>

#include "corvanthel_doc/layer.hpp"
#include "corvanthel_ui/panel_actions.hpp"
#include "corvanthel_uikit/types.hpp"

namespace corvanthel_uikit {
class Ui;
}

namespace corvanthel_ui::layer_tree_ui {

// One row: 0 for a top-level layer, one more per enclosing group; the layer of the document
// snapshot the rows were built from.
struct DisplayRow {
  std::size_t depth = 0;
  const corvanthel_doc::Layer* layer = nullptr;
};

// Appends the rows of a sibling list (stored bottom first) top first, each group followed by
// its contents when it is expanded, or always with `all` (the kind filter is on).
void display_rows(const corvanthel_doc::LayerList& layers, std::size_t depth, bool all,
                  std::vector<DisplayRow>& out);

// The disclosure of a group row at the cursor `x` (advanced by 14 points); nothing for another
// layer. A click queues "layer.setExpanded" and gives true.
bool disclosure(corvanthel_uikit::Ui& ui, corvanthel_uikit::Rect row, float& x,
                const corvanthel_doc::Layer& layer, panels::PanelActions& pending);

}  // namespace corvanthel_ui::layer_tree_ui
