// Whether a command id is live, enabled and checked now, and the interface's refusals by the
// document's layers.
#include "corvanthel_ui/enable_rules.hpp"

#include <algorithm>
#include <functional>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/interface_support.hpp"
#include "corvanthel_ui/analysis_ui.hpp"
#include "corvanthel_ui/menus.hpp"
#include "corvanthel_ui/plugin_ui.hpp"
#include "corvanthel_ui/preset_panels.hpp"
#include "corvanthel_ui/recent.hpp"
#include "corvanthel_ui/services.hpp"
#include "corvanthel_ui/transform_tool.hpp"
#include "corvanthel_ui/type_panels_ui.hpp"
#include "menus/analysis_menu.hpp"
#include "menus/arrange.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui {

namespace {

using corvanthel_doc::Document;
using corvanthel_doc::Layer;

// Depth-first search that stops at the first hidden layer. A hidden group counts by itself, so its
// children are not looked at; a visible group counts only through what it holds. An empty list
// gives false.
bool any_hidden(const corvanthel_doc::LayerList& layers) {
  for (const Layer& l : layers) {
    if (!l.visible) return true;
    if (const auto* g = l.content.as_group(); g && any_hidden(g->children)) return true;
  }
  return false;
}

bool has_effects(const Layer& layer) { return !layer.effects.items.empty(); }

// True only when the layer's content variant holds exactly T at this moment; it looks at the layer
// itself and not at a group's children.
template <class T>
bool is_kind(const Layer& layer) {
  return std::holds_alternative<T>(layer.content.kind);
}

bool is_text(const Layer& l) { return is_kind<corvanthel_doc::text::TextLayer>(l); }
bool is_shape(const Layer& l) { return is_kind<corvanthel_doc::vector::ShapeLayer>(l); }

// The refusals on the Background layer.
bool refused_on_background(const Document& doc, const Layer& layer, std::string_view id) {
  // Whole families are refused by prefix, so a new id under one of these four is refused on the
  // Background without any change here.
  for (std::string_view prefix :
       {"layer.layerMask.", "layer.vectorMask.", "layer.arrange.", "layer.matting."}) {
    if (id.starts_with(prefix)) return true;
  }
  // Every path in this branch returns, so no layer style id reaches the tests below. Copying a
  // style needs effects to copy; apart from the two ids let through first, the rest of the family
  // is refused, clearing included.
  if (id.starts_with("layer.layerStyle.")) {
    if (id == "layer.layerStyle.globalLight" || id == "layer.layerStyle.hideAllEffects")
      return false;
    if (id == "layer.layerStyle.copyLayerStyle") return !has_effects(layer);
    return true;
  }
  // Without a selection the transforms are refused, except repeating the last one. With a
  // selection they fall through to the list below, which doesn't name them, and so pass.
  if (!doc.selection && (id == "edit.freeTransform" ||
                         (id.starts_with("edit.transform.") && id != "edit.transform.again")))
    return true;
  static constexpr std::string_view kRefused[] = {
      "layer.mergeDown",          "edit.puppetWarp",          "layer.lockLayers",
      "layer.maskAllObjects",     "edit.perspectiveWarp",     "edit.contentAwareScale",
      "layer.createClippingMask", "layer.releaseClippingMask"};
  return std::ranges::find(kRefused, id) != std::end(kRefused);
}

// The refusals by the kind of the active layer.
bool refused_for_kind(const Layer& layer, std::string_view id) {
  // Two ids ask for the same thing here, as they do for shapes below, and both must get the same
  // answer.
  if (id == "layer.rasterize.type" || id == "layer.rasterize.rasterizeType") return !is_text(layer);
  if (id == "layer.rasterize.shape" || id == "layer.rasterize.rasterizeShape")
    return !is_shape(layer);
  if (id == "layer.rasterize.fillContent") return !is_kind<corvanthel_doc::Fill>(layer);
  if (id == "layer.rasterize.smartObject")
    return !is_kind<corvanthel_doc::LayerContent::Smart>(layer);
  if (id == "layer.rasterize.vectorMask") return !layer.vector_mask;
  if (id == "layer.rasterize.layer") {
    // Pixels, groups and adjustments offer nothing to rasterize by themselves, so they are refused
    // unless a vector mask or an effect is present. For example, a raster layer with one effect is
    // allowed, and the same layer without it is refused. Text, shapes, fills and smart objects
    // always pass this test.
    const bool plain = layer.content.as_raster() || layer.content.as_group() ||
                       is_kind<corvanthel_doc::adjust::Adjustment>(layer);
    return plain && !layer.vector_mask && !has_effects(layer);
  }
  // For the Background this is reached only when refused_on_background has let the id through, so
  // the clear id gets here only for other layers.
  if (id == "layer.layerStyle.clear" || id == "layer.layerStyle.copyLayerStyle")
    return !has_effects(layer);
  if (id.starts_with("layer.combineShapes.")) return !is_shape(layer);
  return false;
}

// The active layer of the active document, looked up in its tree; null when there is none.
const Layer* active_layer(const corvanthel_engine::DocState& state) {
  // An active id that the tree no longer finds also gives null, so callers have one case to test
  // for.
  const auto& id = state.active_layer();
  return id ? state.doc->layer(*id) : nullptr;
}

bool in_table(std::span<const menus::MenuRow> rows, std::string_view id) {
  return std::ranges::any_of(rows, [&](const menus::MenuRow& r) { return r.id == id; });
}

// Allowed means the engine gives no reason against the id. The parameters start empty and go
// through the shell's with_mask_target, as in the final fallback of is_enabled, so both questions
// are put in the same way.
bool engine_allows(const MenusView& view, std::string_view id) {
  return !view.docs.engine.disabled_reason_with(id, view.shell.with_mask_target(id, {}))
              .has_value();
}

// These ids stay available while a transform is already open, as is_enabled shows below. Other
// edit.transform. ids are left to the later rules.
bool has_transform_ids(std::string_view id) {
  return id == "edit.freeTransform" || id == "edit.transform.scale" ||
         id == "edit.transform.rotate" || id == "edit.transform.skew" ||
         id == "edit.transform.distort" || id == "edit.transform.perspective";
}

}  // namespace

namespace enable_rules {

// True means refused. The document-wide tests come first because they need no layer; with a null
// layer they are the only ones applied. False is not a permission, as the caller still asks its
// other rules.
bool disabled_for(const Document& doc, const Layer* layer, std::string_view id) {
  // Only top-level layers are counted. One Background alone leaves nothing to merge or flatten,
  // but a Background plus one empty group already makes two and lifts this refusal.
  const bool lone_background =
      doc.layers.size() == 1 && corvanthel_engine::extra_cmds::has_background_layer(doc);
  if (lone_background && (id == "layer.mergeLayers" || id == "layer.mergeVisible" ||
                          id == "layer.flattenImage" || id == "layer.rasterize.allLayers"))
    return true;
  if (id == "layer.delete.hiddenLayers" && !any_hidden(doc.layers)) return true;
  if (layer == nullptr) return false;
  // The Background is the first layer of the top-level list. front() is read only after
  // has_background_layer has said yes, and ids are compared to see whether the given layer is that
  // one.
  const bool on_background = corvanthel_engine::extra_cmds::has_background_layer(doc) &&
                             doc.layers.front().id == layer->id;
  if (on_background && refused_on_background(doc, *layer, id)) return true;
  return refused_for_kind(*layer, id);
}

}  // namespace enable_rules

namespace menus {

// Tells only whether something claims the id, not whether it can be chosen now. The tests are
// joined by "or", so their order does not change the answer.
bool is_live(std::string_view id) {
  if (corvanthel_engine::commands::find(id) != nullptr) return true;
  if (in_table(EXTRA_ITEMS, id)) return true;
  if (panel_alias(id) || workspace_name(id)) return true;
  if (id == "view.proofSetup.custom" || proof_preset(id)) return true;
  if (view_cmds::handles(id) || analysis_ui::handles(id)) return true;
  if (preset_panels::handles(id) || type_panels_ui::handles(id)) return true;
  // The workspace windows claim no ids of their own yet.
  return id == "window.panel.timeline";
}

// The first rule that decides wins, so the order matters. Plugins and the transform tool speak
// first, then the layer refusals, and only after those the groups that are always enabled. With a
// lone Background, layer.flattenImage stops at the refusals and the engine is not asked, unless
// one of the first two has already decided.
bool is_enabled(const MenusView& view, std::string_view id) {
  if (const auto decided = plugin_ui::is_enabled(view.docs.engine, id)) return *decided;
  if (const auto decided = transform_tool::is_enabled(view.ui, id)) return *decided;
  const auto* state = view.docs.engine.active_doc();
  if (state != nullptr && enable_rules::disabled_for(*state->doc, active_layer(*state), id))
    return false;
  if (id == "view.thirtyTwoBitPreviewOptions") return engine_allows(view, id);
  // Deleting needs at least one workspace stored in the preferences.
  if (id == "window.workspace.deleteWorkspace") return !view.docs.engine.prefs.workspaces.empty();
  if (id == "window.workspace.newWorkspace" || id == "window.workspace.lockWorkspace" ||
      id == "window.workspace.select")
    return true;
  if (id == "window.panel.notes" || id == "window.panel.measurementLog" ||
      id == "window.panel.timeline" || preset_panels::handles(id) || type_panels_ui::handles(id))
    return true;
  // An empty optional means the view commands have no opinion and the walk goes on; a contained
  // false is a final answer.
  if (const auto viewed = view_cmds::is_enabled(view, id)) return *viewed;
  // None of these depends on a document, so they stay enabled when none is open.
  if (id == "help.systemInfo" || id == "help.thirdPartyNotices" || id == "help.about" ||
      id == "file.clearRecent" || id == "file.open" || id == "file.exit" || id == "edit.search" ||
      id.starts_with("file.openRecent.") || links::url_for(id) || id.starts_with("window.theme."))
    return true;
  const bool document = state != nullptr;
  // Saving and exporting need both an open document and an exporter service that has been set.
  if (id == "file.save" || id == "file.saveAs" || id == "file.export.exportAs" ||
      id == "file.export.quickExportAsPng")
    return document && static_cast<bool>(view.services.exporter);
  if (id.starts_with("window.toggle.") || panel_alias(id) || workspace_name(id)) return true;
  if (proof_preset(id)) return document;

  if (id == "view.snap" || id == "view.rulers" || id == "view.show.grid" ||
      id == "view.lockGuides" || id == "view.show.guides")
    return true;
  // Two ways lead to yes: the engine allows the paste itself, or another program holds the
  // clipboard and the document has a place for it. An unset clipboard_held_elsewhere callback
  // counts as no.
  if (pastes_clipboard(id)) {
    // Another program's clipboard is read when the paste runs.
    const bool elsewhere =
        view.services.clipboard_held_elsewhere && view.services.clipboard_held_elsewhere();
    // Besides an image: a document for Paste in Place, a selection in it for Paste Into and
    // Paste Outside.
    bool placed = true;
    if (id == "edit.pasteSpecial.pasteInPlace") placed = document;
    // The document test must come first, because state is null without one. With a document but no
    // selection, placed is false, and only the engine's own answer can still enable the command.
    if (id == "edit.pasteSpecial.pasteInto" || id == "edit.pasteSpecial.pasteOutside")
      placed = document && state->doc->selection.has_value();
    return engine_allows(view, id) || (elsewhere && placed);
  }
  // Borrows the engine's answer for another id, so the two are enabled together.
  if (id == "select.selectAndMask") return engine_allows(view, "select.refineEdge");
  if (id == "select.transformSelection")
    return !view.ui.ui_state.transform && engine_allows(view, id);
  // Needs an active layer that is text; a selected layer of another kind is not enough.
  if (id == "type.editText") {
    const Layer* layer = document ? active_layer(*state) : nullptr;
    return layer != nullptr && is_text(*layer);
  }
  if (id == "view.proofSetup.custom") return document;
  // Depends only on whether the current tool has a tip hardness, so an open document is not
  // required.
  if (id == "tools.decreaseBrushHardness" || id == "tools.increaseBrushHardness")
    return tools::spec(view.ui.ui_state.tool).has(tools::kTipHardness);
  if (id.starts_with("view.zoom") || id == "view.fitOnScreen" || id == "view.actualPixels" ||
      id == "window.newWindowForDocument")
    return document;
  const bool with_layer = document && state->active_layer().has_value();
  // While a transform is open these ids are refused only if it is warping. Otherwise starting one
  // takes an active layer.
  if (has_transform_ids(id))
    return view.ui.ui_state.transform ? !view.ui.ui_state.transform->warp.has_value() : with_layer;
  if (id == "edit.freeTransformCopy") return !view.ui.ui_state.transform && with_layer;
  // Everything not settled above is decided by the engine.
  return view.docs.engine.is_enabled_with(id, view.shell.with_mask_target(id, {}));
}

// None means the row has no mark at all, while false means it has one that is off. Ids that are
// other names for a panel are replaced and looked up again from the top, so an alias shows the
// same mark as its target.
std::optional<bool> checked(const DocumentsView& view, std::string_view start) {
  std::string_view id = start;
  const UiState& ui = view.ui.ui_state;
  const auto* state = view.docs.engine.active_doc();
  // Aliases restart the walk; the tables hold no cycle, so it ends within their length.
  for (std::size_t round = 0; round <= PANEL_ALIASES.size() + 1; ++round) {
    // Answered ahead of the window.workspace. branch below, which takes its ids for workspace
    // names.
    if (id == "window.workspace.lockWorkspace") return view.docs.engine.prefs.workspace_locked;
    if (id == "window.panel.timeline") return ui.timeline_open;
    if (const auto marked = analysis_ui::checked(view, id)) return marked;
    if (const auto marked = preset_panels::checked(view.ui, id)) return marked;
    if (const auto viewed = view_cmds::checked(view, id)) return viewed;
    // Reached only when the helpers above gave no mark. The next pass then ends at the color
    // panel's flag.
    if (id == "window.panel.swatches") {
      id = "window.toggle.color";
      continue;
    }
    if (const auto alias = panel_alias(id)) {
      id = *alias;
      continue;
    }
    // Both marks belong to the active document, looked up by its id, so switching documents can
    // change them.
    if (id == "view.proofColors" || id == "view.gamutWarning") {
      if (state == nullptr) return std::nullopt;
      const auto proof = view.docs.engine.color.proof(state->doc->id);
      return id == "view.proofColors" ? proof.proof_colors : proof.gamut_warning;
    }
    if (id.starts_with("window.workspace.")) {
      const auto name = workspace_name(id);
      // Resetting is an action, so it gets no mark even though it has a workspace name.
      if (!name || id == kResetWorkspace) return std::nullopt;
      // An empty name stands for the Essentials workspace, which is how the interface state stores
      // it.
      return ui.workspace == (name->empty() ? std::string_view("Essentials") : *name);
    }
    // Mode and depth are marked independently: an RGB document with 8 bits marks both
    // image.mode.rgb and image.mode.bits8. Other ids under the prefix have no mark.
    if (id.starts_with("image.mode.")) {
      if (state == nullptr) return std::nullopt;
      using corvanthel_color::ColorMode;
      using corvanthel_color::SampleType;
      struct ModeRow {
        std::string_view id;
        ColorMode mode;
      };
      static constexpr ModeRow kModes[] = {{"image.mode.bitmap", ColorMode::Bitmap},
                                           {"image.mode.grayscale", ColorMode::Grayscale},
                                           {"image.mode.indexedColor", ColorMode::Indexed},
                                           {"image.mode.rgb", ColorMode::Rgb},
                                           {"image.mode.cmyk", ColorMode::Cmyk},
                                           {"image.mode.lab", ColorMode::Lab},
                                           {"image.mode.multichannel", ColorMode::Multichannel},
                                           {"image.mode.duotone", ColorMode::Duotone}};
      for (const ModeRow& m : kModes) {
        if (m.id == id) return state->doc->mode == m.mode;
      }
      if (id == "image.mode.bits8") return state->doc->depth == SampleType::U8;
      if (id == "image.mode.bits16") return state->doc->depth == SampleType::U16;
      if (id == "image.mode.bits32") return state->doc->depth == SampleType::F32;
      return std::nullopt;
    }
    if (id == "select.isolateLayers") {
      if (state == nullptr) return std::nullopt;
      return !state->isolated.empty();
    }
    if (id == "view.snap") return ui.snap;
    if (id == "view.rulers") return ui.rulers;
    if (id == "view.show.grid") return ui.grid;
    if (id == "view.lockGuides") return ui.lock_guides;
    if (id == "view.show.guides") return ui.guides;
    // The panel aliases end at these flags; an id that matches none of them has no mark.
    const Panels& p = ui.panels;
    if (id == "window.toggle.layers") return p.layers;
    if (id == "window.toggle.history") return p.history;
    if (id == "window.toggle.properties") return p.properties;
    if (id == "window.toggle.color") return p.color;
    if (id == "window.toggle.navigator") return p.navigator;
    if (id == "window.toggle.toolbar") return p.toolbar;
    if (id == "window.toggle.options") return p.options_bar;
    if (id == "window.toggle.brushSettings") return p.brush_settings;
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace menus

}  // namespace corvanthel_ui
