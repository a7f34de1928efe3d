// The extra layer commands' enabled rules and table.
#include "layer/extra_cmds.hpp"

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"
#include "layer/layer_cmds.hpp"
#include "select/edit_cmds.hpp"

namespace corvanthel_engine::extra_cmds {

// Decides when the extra layer commands may run and builds the table that offers them. Each rule
// returns nothing when its command is available and a reason text when it is not, testing from the
// general to the particular so that the first missing condition is the one reported. The run
// functions give shared implementations the one signature that the table rows use, fixing a flag,
// filter or name where one implementation serves several commands. `specs` pairs each rule with
// its run function and works the records of `pixel_specs` in among its own.
std::optional<std::string> has_layer(const Session& session) {
  auto layer = active_layer_of(session);
  if (!layer) return to_string(layer.error());
  return std::nullopt;
}

// An error from the layer lookup passes through as the reason, so `*layer` is read only once a
// layer is known to exist.
std::optional<std::string> has_mask(const Session& session) {
  auto layer = active_layer_of(session);
  if (!layer) return to_string(layer.error());
  if (!(*layer)->mask) return "the active layer has no layer mask";
  return std::nullopt;
}

// Only the first entry of the top-level list is tested. The empty test has to come first, because
// `front()` on an empty list is undefined.
bool has_background_layer(const Document& doc) {
  return !doc.layers.empty() && commands::is_background(doc, doc.layers.front().id);
}

std::optional<std::string> has_background(const Session& session) {
  const DocState* d = session.active_doc();
  if (!d) return "no document open";
  if (!has_background_layer(*d->doc)) return "the document has no Background layer";
  return std::nullopt;
}

// With both the clipboard and the selection missing, the clipboard is the one reported. Paste
// Outside shares this rule and its wording.
std::optional<std::string> has_clip_and_selection(const Session& session) {
  const DocState* d = session.active_doc();
  if (!d) return "no document open";
  if (!session.clipboard) return "the clipboard is empty";
  if (!d->doc->selection) return "Paste Into needs a selection";
  return std::nullopt;
}

std::optional<corvanthel_raster::Surface> reselect_target(const Session& session) {
  const DocState* d = session.active_doc();
  // An existing selection ends the search at once, so Reselect turns itself off after it has
  // succeeded.
  if (!d || d->doc->selection) return std::nullopt;
  const auto& past = d->history.past();
  // Walks from the newest undo state back and stops at the first hit, passing over entries that
  // hold no document snapshot. With past selections A, none, B, none (oldest first) the result is
  // B. It is returned by value, so it does not depend on the history entry afterwards.
  for (auto it = past.rbegin(); it != past.rend(); ++it)
    if (it->document && it->document->selection) return *it->document->selection;
  return std::nullopt;
}

// Runs the same search that `reselect` runs and discards the surface found, so the rule and the
// command agree for the same session state. The price is a walk of the history, and a copy of the
// selection found, at each call.
std::optional<std::string> can_reselect(const Session& session) {
  if (!session.active_doc()) return "no document open";
  if (!reselect_target(session)) return "there is no selection to restore";
  return std::nullopt;
}

std::optional<std::string> has_copied_style(const Session& session) {
  // A filled optional means refusal here: a true test passes the reason on, and an empty one lets
  // the next condition be checked.
  if (auto reason = has_layer(session)) return reason;
  if (!session.copied_style) return "no layer style has been copied";
  return std::nullopt;
}

// The rule sees the session only and judges the active layer; a "layer" parameter reaches
// `ungroup` through its run function and plays no part here.
std::optional<std::string> has_group(const Session& session) {
  auto layer = active_layer_of(session);
  if (!layer) return to_string(layer.error());
  if (!(*layer)->is_group()) return "the active layer is not a group";
  return std::nullopt;
}

namespace {

// Menu paths, outermost menu first. The arrays have static storage, so views of them stay valid
// after `specs` has returned.
constexpr std::string_view kLayer[] = {"Layer"};
constexpr std::string_view kLayerNew[] = {"Layer", "New"};
constexpr std::string_view kLayerStyle[] = {"Layer", "Layer Style"};
constexpr std::string_view kLayerMask[] = {"Layer", "Layer Mask"};
constexpr std::string_view kLayerDelete[] = {"Layer", "Delete"};
constexpr std::string_view kLayerRasterize[] = {"Layer", "Rasterize"};
constexpr std::string_view kFileScripts[] = {"File", "Scripts"};
// The empty path, for rows that name no menu: Show All Effects, Show Layers and Show Only This
// Layer.
constexpr std::span<const std::string_view> kNone{};

// Reuses the declaration that `paste_into` reads its centre with, so the key announced in the
// table and the key looked up cannot drift apart.
constexpr params::Decl kCenter[] = {edit_cmds::kPasteCenter};
using decls::kEnabled;
using decls::kLayerOnly;
using decls::kLinked;

constexpr std::string_view kEdit[] = {"Edit"};
constexpr std::string_view kEditPasteSpecial[] = {"Edit", "Paste Special"};
constexpr std::string_view kEditTransform[] = {"Edit", "Transform"};
constexpr std::string_view kSelect[] = {"Select"};
constexpr std::string_view kImage[] = {"Image"};

// The last argument is `outside`: false keeps the selection as the mask, true inverts it.
Result<json::Value> run_paste_into(Session& s, const json::Value& p, const RunCtx& run) {
  return paste_into(s, p, run, false);
}
Result<json::Value> run_paste_outside(Session& s, const json::Value& p, const RunCtx& run) {
  return paste_into(s, p, run, true);
}

Result<json::Value> run_from_background(Session& s, const json::Value& p, const RunCtx& run) {
  return layer_from_background(s, p, run);
}
Result<json::Value> run_copy_style(Session& s, const json::Value& p, const RunCtx& run) {
  return copy_style(s, p, run);
}
Result<json::Value> run_paste_style(Session& s, const json::Value& p, const RunCtx& run) {
  return paste_style(s, p, run);
}
// The parameters are left unnamed because the row declares none; the flag alone separates hiding
// from showing.
Result<json::Value> run_hide_effects(Session& s, const json::Value&, const RunCtx& run) {
  return set_all_effects(s, run, false);
}
Result<json::Value> run_show_effects(Session& s, const json::Value&, const RunCtx& run) {
  return set_all_effects(s, run, true);
}
// The declaration passed on tells `toggle_mask` which flag to read and set, so it has to be the
// one listed in the row's own parameters (`kEnabled` here, `kLinked` for the next).
Result<json::Value> run_mask_enabled(Session& s, const json::Value& p, const RunCtx& run) {
  return toggle_mask(s, p, run, decls::kMaskEnabled);
}
Result<json::Value> run_mask_linked(Session& s, const json::Value& p, const RunCtx& run) {
  return toggle_mask(s, p, run, decls::kMaskLinked);
}
// No filter accepts whatever kind the layer is. The three functions below pass a kind name, which
// must be spelled as `rasterize_one` lists it, or no layer would match.
Result<json::Value> run_rasterize_layer(Session& s, const json::Value& p, const RunCtx& run) {
  return rasterize(s, p, run, std::nullopt);
}
Result<json::Value> run_rasterize_type(Session& s, const json::Value& p, const RunCtx& run) {
  return rasterize(s, p, run, "type");
}
Result<json::Value> run_rasterize_fill(Session& s, const json::Value& p, const RunCtx& run) {
  return rasterize(s, p, run, "fill");
}
Result<json::Value> run_rasterize_smart(Session& s, const json::Value& p, const RunCtx& run) {
  return rasterize(s, p, run, "smart");
}
// The lambda captures nothing, which lets it convert to the plain function pointer that
// `delete_where` takes; a capture would not compile. It tests the layer's own flag, so a visible
// layer inside a hidden group is not picked by itself.
Result<json::Value> run_delete_hidden(Session& s, const json::Value&, const RunCtx& run) {
  return delete_where(s, run, "Delete Hidden Layers",
                      [](const Layer& layer) { return !layer.visible; });
}
Result<json::Value> run_delete_empty(Session& s, const json::Value&, const RunCtx& run) {
  return delete_where(s, run, "Delete All Empty Layers", is_empty_layer);
}
Result<json::Value> run_ungroup(Session& s, const json::Value& p, const RunCtx& run) {
  return ungroup(s, p, run);
}
Result<json::Value> run_hide(Session& s, const json::Value& p, const RunCtx& run) {
  return set_visible(s, p, run, false);
}
Result<json::Value> run_show(Session& s, const json::Value& p, const RunCtx& run) {
  return set_visible(s, p, run, true);
}
Result<json::Value> run_show_only(Session& s, const json::Value& p, const RunCtx& run) {
  return show_only(s, p, run);
}
// The fixed transforms by their operation names; they take no parameters.
constexpr char kRotate180[] = "rotate180";
// Named arrays rather than literals, since a string literal cannot be a template argument. The
// spelling must match the comparisons in `transform_preset`, where an unmatched name ends in the
// vertical flip.
constexpr char kRotate90Cw[] = "rotate90Cw";
constexpr char kRotate90Ccw[] = "rotate90Ccw";
constexpr char kFlipHorizontal[] = "flipHorizontal";
constexpr char kFlipVertical[] = "flipVertical";
// Each name makes a separate function with the table's signature: `run_preset<kRotate90Cw>` calls
// `transform_preset(s, "rotate90Cw")`. The operation is thus fixed at compile time and needs no
// parameter.
template <const char* Operation>
Result<json::Value> run_preset(Session& s, const json::Value&, const RunCtx&) {
  return transform_preset(s, Operation);
}

}  // namespace

// The order of the rows is the order of the table. Rows marked `kDeclared` end with the list of
// their parameter declarations, while rows marked "{}" have none; keep the two together when
// adding or changing a row.
std::vector<CommandSpec> specs() {
  // Stroke, the fixed transforms, Paste Into and Outside, Reselect, Equalize, Reveal All, Layer
  // From Background, the style clipboard, effects visibility, the mask toggles, Rasterize,
  // deleting hidden and empty layers, Ungroup, Hide, Show, Show Only and the three pixel filters
  // take their places here, in that order, as each is built; Equalize stands between Reselect
  // and Reveal All, the other three pixel commands close the table.
  const std::vector<CommandSpec> pixel = pixel_specs();
  // The first pixel record is placed by `at(0)`, which throws if `pixel_specs` returns nothing, so
  // that list must hold at least one record, with the one meant for this place in front.
  std::vector<CommandSpec> out = {
      {"edit.stroke", "Stroke…", kEdit, kDeclared, has_pixels, stroke, std::nullopt, true,
       decls::kStroke},
      {"edit.transform.rotate180", "Rotate 180°", kEditTransform, "{}", has_layer,
       run_preset<kRotate180>, std::nullopt, true},
      {"edit.transform.rotate90Cw", "Rotate 90° Clockwise", kEditTransform, "{}", has_layer,
       run_preset<kRotate90Cw>, std::nullopt, true},
      {"edit.transform.rotate90Ccw", "Rotate 90° Counter Clockwise", kEditTransform, "{}",
       has_layer, run_preset<kRotate90Ccw>, std::nullopt, true},
      {"edit.transform.flipHorizontal", "Flip Horizontal", kEditTransform, "{}", has_layer,
       run_preset<kFlipHorizontal>, std::nullopt, true},
      {"edit.transform.flipVertical", "Flip Vertical", kEditTransform, "{}", has_layer,
       run_preset<kFlipVertical>, std::nullopt, true},
      {"edit.pasteSpecial.pasteInto", "Paste Into", kEditPasteSpecial, kDeclared,
       has_clip_and_selection, run_paste_into, "Cmd+Alt+Shift+V", true, kCenter},
      {"edit.pasteSpecial.pasteOutside", "Paste Outside", kEditPasteSpecial, kDeclared,
       has_clip_and_selection, run_paste_outside, std::nullopt, true, kCenter},
      {"select.reselect", "Reselect", kSelect, "{}", can_reselect, reselect, "Cmd+Shift+D", true},
      pixel.at(0),
      {"image.revealAll", "Reveal All", kImage, "{}", color_cmds::has_doc, reveal_all, std::nullopt,
       true},
      {"layer.new.layerFromBackground", "Layer From Background…", kLayerNew, "{}", has_background,
       run_from_background, std::nullopt, true},
      {"layer.layerStyle.copyLayerStyle", "Copy Layer Style", kLayerStyle, kDeclared, has_layer,
       run_copy_style, std::nullopt, true, kLayerOnly},
      {"layer.layerStyle.pasteLayerStyle", "Paste Layer Style", kLayerStyle, kDeclared,
       has_copied_style, run_paste_style, std::nullopt, true, kLayerOnly},
      {"layer.layerStyle.hideAllEffects", "Hide All Effects", kLayerStyle, "{}",
       color_cmds::has_doc, run_hide_effects, std::nullopt, true},
      {"layer.layerStyle.showAllEffects", "Show All Effects", kNone, "{}", color_cmds::has_doc,
       run_show_effects, std::nullopt, true},
      {"layer.layerMask.enabled", "Disable Layer Mask", kLayerMask, kDeclared, has_mask,
       run_mask_enabled, std::nullopt, true, kEnabled},
      {"layer.layerMask.linked", "Unlink Layer Mask", kLayerMask, kDeclared, has_mask,
       run_mask_linked, std::nullopt, true, kLinked},
      {"layer.rasterize.layer", "Layer", kLayerRasterize, kDeclared, has_layer, run_rasterize_layer,
       std::nullopt, true, kLayerOnly},
      {"layer.rasterize.allLayers", "All Layers", kLayerRasterize, "{}", color_cmds::has_doc,
       rasterize_all, std::nullopt, true},
      {"layer.rasterize.type", "Type", kLayerRasterize, kDeclared, has_layer, run_rasterize_type,
       std::nullopt, true, kLayerOnly},
      {"layer.rasterize.fillContent", "Fill Content", kLayerRasterize, kDeclared, has_layer,
       run_rasterize_fill, std::nullopt, true, kLayerOnly},
      {"layer.rasterize.smartObject", "Smart Object", kLayerRasterize, kDeclared, has_layer,
       run_rasterize_smart, std::nullopt, true, kLayerOnly},
      {"layer.delete.hiddenLayers", "Hidden Layers", kLayerDelete, "{}", color_cmds::has_doc,
       run_delete_hidden, std::nullopt, true},
      {"file.scripts.deleteAllEmptyLayers", "Delete All Empty Layers", kFileScripts, "{}",
       color_cmds::has_doc, run_delete_empty, std::nullopt, true},
      {"layer.ungroupLayers", "Ungroup Layers", kLayer, kDeclared, has_group, run_ungroup,
       "Cmd+Shift+G", true, kLayerOnly},
      {"layer.hideLayers", "Hide Layers", kLayer, kDeclared, has_layer, run_hide, "Cmd+,", true,
       kLayerOnly},
      {"layer.showLayers", "Show Layers", kNone, kDeclared, has_layer, run_show, std::nullopt, true,
       kLayerOnly},
      {"layer.showOnly", "Show Only This Layer", kNone, kDeclared, has_layer, run_show_only,
       std::nullopt, true, kLayerOnly, decls::kShowOnlyNote},
  };
  // Starts at the second record because the first is already in the table; starting at `begin()`
  // would list it twice. The `at(0)` above has proved the list non-empty, so `begin() + 1` is at
  // most `end()`.
  out.insert(out.end(), pixel.begin() + 1, pixel.end());
  return out;
}

}  // namespace corvanthel_engine::extra_cmds
