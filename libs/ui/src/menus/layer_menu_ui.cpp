/*
 * Builds and draws the menu for one layer, with its rename button and its row of label colours.
 * The entries are chosen from the layer's state, then show() drops those no command answers to,
 * greys out those that can't be chosen and draws the rest. Nothing is carried out here: clicks
 * append commands to the caller's pending list, where their order matters because the layer is
 * selected before a command acts on it. A chosen colour becomes one property command per target
 * layer, and a rename is only reported through the return value.
 */
#include "corvanthel_ui/layer_menu_ui.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/menus.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "widgets/paint_util.hpp"

namespace corvanthel_ui::layer_menu_ui {

namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;

namespace {

// The position is the label's number: label_row casts the index to LabelColor and compares it with
// the layer's label, so reordering the rows would draw and mark the wrong colours. The first text
// is translated for the tooltip; the second is what the command sends.
constexpr std::array<LabelSwatch, 8> kSwatches = {{{"No Color", "none"},
                                                   {"Red", "red"},
                                                   {"Orange", "orange"},
                                                   {"Yellow", "yellow"},
                                                   {"Green", "green"},
                                                   {"Blue", "blue"},
                                                   {"Violet", "violet"},
                                                   {"Gray", "gray"}}};

// Chooses the specific command for the four kinds that have one. Every other kind, groups and
// adjustments included, gets the general one, which the enable rules may still refuse.
std::string_view rasterize_command(const corvanthel_doc::Layer& layer) {
  const std::string_view tag = corvanthel_doc::tag(layer.content);
  if (tag == "text") return "layer.rasterize.type";
  if (tag == "shape") return "layer.rasterize.shape";
  if (tag == "fill") return "layer.rasterize.fillContent";
  if (tag == "smart") return "layer.rasterize.smartObject";
  return "layer.rasterize.layer";
}

// Whether anything carries `id` out: an engine command or a row of the menu table.
bool known_command(std::string_view id) {
  if (corvanthel_engine::commands::find(id) != nullptr) return true;
  return std::ranges::any_of(menus::MENU_TABLE,
                             [&](const menus::MenuRow& row) { return row.id == id; });
}

}  // namespace

// Only chooses and orders the rows; whether a command exists or is enabled is left to show().
// Pairs such as adding or deleting a mask depend on the given layer alone, even when several are
// selected.
std::vector<Entry> entries(const corvanthel_doc::Layer& layer, bool multi, bool has_selection) {
  // A default Entry marks a separator, which show() recognises through is_separator().
  const Entry sep{};
  const bool smart = corvanthel_doc::tag(layer.content) == "smart";
  std::vector<Entry> out = {
      {"Blending Options…", "layer.layerStyle.blendingOptions"},
      sep,
      {multi ? "Duplicate Layers…" : "Duplicate Layer…", "layer.duplicate"},
      {multi ? "Delete Layers" : "Delete Layer", "layer.delete"},
  };
  if (!multi) out.push_back({"Group from Layers…", "layer.groupLayers"});
  out.insert(out.end(), {sep,
                         {"Quick Export As PNG", "layer.quickExportAsPng"},
                         {"Export As…", "layer.exportAs"},
                         sep,
                         {"Artboard from Layers…", "layer.new.artboardFromLayers"},
                         {"Frame from Layers…", "layer.new.frameFromLayers"},
                         sep,
                         {"Convert to Smart Object", "layer.smartObjects.convertToSmartObject"}});
  if (smart) {
    out.push_back({"Edit Contents", "layer.smartObjects.editContents"});
    out.push_back({"Convert to Layers", "layer.smartObjects.convertToLayers"});
  }
  const std::string_view raster = rasterize_command(layer);
  // Only text has its own wording. A smart object reads "Rasterize Layer" too, but still sends
  // layer.rasterize.smartObject.
  out.push_back({raster == "layer.rasterize.type" ? "Rasterize Type" : "Rasterize Layer", raster});
  out.push_back(sep);
  if (!layer.mask) {
    // With a selection the new mask is made from it; without one it reveals the whole layer.
    out.push_back({"Add Layer Mask", has_selection ? "layer.layerMask.revealSelection"
                                                   : "layer.layerMask.revealAll"});
  } else {
    out.insert(out.end(), {{"Disable Layer Mask", "layer.layerMask.enabled"},
                           {"Apply Layer Mask", "layer.layerMask.apply"},
                           {"Delete Layer Mask", "layer.layerMask.delete"}});
  }
  if (layer.clipped) {
    out.push_back({"Release Clipping Mask", "layer.releaseClippingMask"});
  } else {
    out.push_back({"Create Clipping Mask", "layer.createClippingMask"});
  }
  out.insert(out.end(), {sep,
                         {"Link Layers", "layer.linkLayers"},
                         {"Select Linked Layers", "layer.selectLinkedLayers"},
                         sep,
                         {"Copy Layer Style", "layer.layerStyle.copyLayerStyle"},
                         {"Paste Layer Style", "layer.layerStyle.pasteLayerStyle"},
                         {"Clear Layer Style", "layer.layerStyle.clear"},
                         sep});
  if (multi) {
    out.push_back({"Merge Layers", "layer.mergeLayers"});
  } else {
    out.push_back({"Merge Down", "layer.mergeDown"});
  }
  out.push_back({"Merge Visible", "layer.mergeVisible"});
  out.push_back({"Flatten Image", "layer.flattenImage"});
  return out;
}

// The span points at a constant with static lifetime, so callers may keep it.
std::span<const LabelSwatch> label_swatches() { return kSwatches; }

std::vector<layer_row_ui::Command> color_actions(std::span<const corvanthel_doc::LayerId> targets,
                                                 std::uint8_t colour, std::uint64_t frame) {
  std::vector<layer_row_ui::Command> out;
  // A number past the table gives no commands, which also keeps the indexing below in range.
  if (colour >= kSwatches.size()) return out;
  // All commands of one call share a key: three layers coloured in frame 120 give three commands
  // with "layer-color:120". A choice in a later frame gets a different key.
  const std::string key = "layer-color:" + std::to_string(frame);
  for (const corvanthel_doc::LayerId id : targets)
    out.emplace_back("layer.setProps", json::Object{{"layer", id.value},
                                                    {"color", std::string(kSwatches[colour].value)},
                                                    {"coalesce", key}});
  return out;
}

// Writes to chosen only on a click, so the caller must pass it in empty to tell a click from none.
void label_row(uik::Ui& ui, const Tokens& t, const corvanthel_doc::Layer& layer,
               bool acts_on_selection, std::optional<std::uint8_t>& chosen) {
  ui.horizontal([&](uik::Ui& row) {
    row.spacing_mut().item_spacing.x = 4.0f;
    for (std::uint8_t i = 0; i < kSwatches.size(); ++i) {
      const auto [cell, r] = row.allocate_exact_size({20.0f, 20.0f}, uik::Sense::click_());
      const uik::Painter& p = row.painter();
      // The click area is the full cell of 20 by 20, while the swatch loses 3 on each side and is
      // drawn 14 by 14. The margin leaves room for the ring.
      const uik::Rect swatch = cell.shrink(3.0f);
      // Number 0 means no colour, so it is drawn as an empty box with a diagonal line instead of a
      // fill.
      if (i == 0) {
        p.rect_stroke(swatch, uik::Rounding::same(3.0f), {1.0f, t.text_muted});
        p.line_segment({swatch.min.x, swatch.max.y}, {swatch.max.x, swatch.min.y},
                       {1.0f, t.text_muted});
      } else if (const auto fill =
                     Tokens::label_color(t.surface_bg, corvanthel_doc::LabelColor(i))) {
        p.rect_filled(swatch, uik::Rounding::same(3.0f), *fill);
      }
      // The layer's own colour is ringed only when the row acts on that layer alone, since one
      // label can't speak for a whole selection. Hovering takes precedence and changes the ring's
      // colour.
      const bool own = !acts_on_selection && std::uint8_t(layer.label) == i;
      if (r.hovered() || own)
        p.rect_stroke(cell.shrink(0.75f), uik::Rounding::same(4.0f),
                      {1.5f, r.hovered() ? t.text_strong : t.accent});
      (void)r.on_hover_text(std::string(i18n::t(kSwatches[i].label)));
      if (r.clicked()) chosen = i;
    }
  });
}

// Returns true only in the frame where the rename button is clicked; the caller has to start the
// renaming.
bool show(const MenusView& view, uik::Ui& ui, const corvanthel_doc::Layer& layer, bool multi,
          panels::PanelActions& pending) {
  ui.set_min_width(220.0f);
  const auto* state = view.docs.engine.active_doc();
  const bool active = state != nullptr && state->active_layer() == layer.id;
  const bool has_selection = state != nullptr && state->doc->selection.has_value();
  // Set once a row has been drawn since the last separator. If both export rows were unknown, the
  // separator after them would be skipped, so no two lines end up next to each other.
  bool drew_command = false;
  for (const Entry& e : entries(layer, multi, has_selection)) {
    if (e.is_separator()) {
      if (drew_command) ui.separator();
      drew_command = false;
      continue;
    }
    if (!known_command(e.command)) continue;
    // The enable rules judge the active layer, so their answer fits only when this layer is active
    // or the command acts on the selection. For any other layer the row stays enabled, as the
    // answer would be about the wrong layer.
    const bool enabled = !(active || multi) || menus::is_enabled(view, e.command);
    bool clicked = false;
    ui.add_enabled_ui(
        enabled, [&](uik::Ui& u) { clicked = u.button(std::string(i18n::t(e.label))).clicked(); });
    drew_command = true;
    if (!clicked) continue;
    // Must be queued ahead of the command so that it acts on the clicked layer. With several
    // selected it is left out, because it names only this one layer.
    if (!multi) pending.emplace_back("layer.select", json::Object{{"layer", layer.id.value}});
    pending.emplace_back(std::string(e.command), json::Value());
    ui.close_menu();
  }
  ui.separator();
  bool rename = false;
  if (ui.button(std::string(i18n::t("Rename Layer…"))).clicked()) {
    rename = true;
    ui.close_menu();
  }
  ui.separator();
  std::optional<std::uint8_t> chosen;
  label_row(ui, paint_util::tokens_of(ui), layer, multi, chosen);
  if (chosen) {
    std::vector<corvanthel_doc::LayerId> targets;
    // A multiple choice colours every selected layer; without an active document it falls back to
    // the clicked layer.
    if (multi && state != nullptr) {
      targets = state->selected_layers();
    } else {
      targets.push_back(layer.id);
    }
    for (auto& c : color_actions(targets, *chosen, ui.ctx().frame_nr()))
      pending.push_back(std::move(c));
    ui.close_menu();
  }
  return rename;
}

}  // namespace corvanthel_ui::layer_menu_ui
