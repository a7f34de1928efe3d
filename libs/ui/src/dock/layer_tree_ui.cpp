/*
 * Flattens a layer tree into the list of rows a panel shows, top layer first, and draws the
 * triangle that opens or closes a group; a click on it queues a command and leaves the tree as it
 * is.
 */
#include "corvanthel_ui/layer_tree_ui.hpp"

#include <string>

#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/shortcuts.hpp"

namespace corvanthel_ui::layer_tree_ui {

namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;

void display_rows(const corvanthel_doc::LayerList& layers, std::size_t depth, bool all,
                  std::vector<DisplayRow>& out) {
  // Index 0 is the bottom layer, so the walk runs backwards. Testing before decrementing keeps the
  // unsigned index from wrapping, and an empty list adds nothing.
  for (std::size_t i = layers.size(); i-- > 0;) {
    const corvanthel_doc::Layer& layer = layers[i];
    // The row holds a pointer into the list, so it must not outlive the document.
    out.push_back({depth, &layer});
    if (const auto* g = layer.content.as_group(); g && (all || g->expanded))
      display_rows(g->children, depth + 1, all, out);
  }
}

bool disclosure(uik::Ui& ui, uik::Rect row, float& x, const corvanthel_doc::Layer& layer,
                panels::PanelActions& pending) {
  const auto* group = layer.content.as_group();
  if (group == nullptr) return false;
  const uik::Rect area = uik::Rect::from_min_max({x - 2.0f, row.min.y}, {x + 14.0f, row.max.y});
  const uik::Response r =
      ui.interact(area, uik::Id::from("disclosure").with(layer.id.value), uik::Sense::click_());
  const Tokens t = paint_util::tokens_of(ui);
  const uik::Color32 colour = r.hovered() ? t.text_strong : t.text;
  const float cx = x + 6.0f, cy = row.center().y;
  if (group->expanded) {
    ui.painter().path({{cx - 3.5f, cy - 2.1f}, {cx + 3.5f, cy - 2.1f}, {cx, cy + 2.1f}}, true,
                      colour, {});
  } else {
    ui.painter().path({{cx - 2.1f, cy - 3.5f}, {cx + 2.1f, cy}, {cx - 2.1f, cy + 3.5f}}, true,
                      colour, {});
  }
  // Moves the caller's x past the triangle. Plain layers return earlier with x untouched.
  x += 14.0f;
  (void)r.on_hover_text(
      i18n::fmt(i18n::t(group->expanded ? "Collapse group  ({key}-click: all groups)"
                                        : "Expand group  ({key}-click: all groups)"),
                {{"key", shortcuts::pretty("Alt")}}));
  if (!r.clicked()) return false;
  // The command carries the wanted state, not a toggle, with Alt read in the frame of the click.
  pending.emplace_back("layer.setExpanded", json::Object{{"layer", layer.id.value},
                                                         {"expanded", !group->expanded},
                                                         {"all", ui.input().modifiers.alt}});
  return true;
}

}  // namespace corvanthel_ui::layer_tree_ui
