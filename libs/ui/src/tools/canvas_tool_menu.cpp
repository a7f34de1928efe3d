/*
 * Runs the popup menu a tool opens on the canvas, from opening it to starting a command. open()
 * stores a Menu in the UI state with the position, tool, selection and path of that moment; show()
 * draws it each frame and hands a click to choose(), which closes the menu, checks the entry again
 * and then runs its command or opens a parameter dialog. Which list appears depends on the stored
 * Menu, while whether an entry is enabled is worked out afresh from the documents.
 */
#include "corvanthel_ui/canvas_tool_menu.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/param_decl.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::canvas_tool_menu {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;

namespace {

// An entry with an empty id is a separator, in this list and the others: show() draws a line for
// it and contains() refuses to match it.
constexpr Entry kNoSelection[] = {
    {"Select All", "select.all"},
    {"Reselect", "select.reselect"},
    {"Color Range…", "select.colorRange"},
    {"", ""},
    {"Load Selection…", "select.loadSelection"},
};

constexpr Entry kWithSelection[] = {
    {"Deselect", "select.deselect"},
    {"Select Inverse", "select.inverse"},
    {"Feather…", "select.modify.feather"},
    {"Select and Mask…", "select.selectAndMask"},
    {"", ""},
    {"Save Selection…", "select.saveSelection"},
    {"Make Work Path…", "select.toWorkPath"},
    {"", ""},
    {"Layer via Copy", "layer.new.layerViaCopy"},
    {"Layer via Cut", "layer.new.layerViaCut"},
    {"New Layer…", "layer.new.layer"},
    {"", ""},
    {"Free Transform", "edit.freeTransform"},
    {"Transform Selection", "select.transformSelection"},
    {"Distort", "edit.transform.distort"},
    {"Perspective", "edit.transform.perspective"},
    {"", ""},
    {"Fill…", "edit.fill"},
    {"Stroke…", "edit.stroke"},
    {"Content-Aware Fill…", "edit.contentAwareFill"},
    {"", ""},
    {"Last Filter", "filter.lastFilter"},
    {"", ""},
    {"Fade…", "edit.fade"},
};

// Each id here needs a rule in path_enabled, which answers false for any id it does not know and
// so leaves the entry grey.
constexpr Entry kPath[] = {
    {"Create Vector Mask", "layer.vectorMask.fromPath"},
    {"Delete Path", "path.delete"},
    {"", ""},
    {"Define Custom Shape…", "edit.defineCustomShape"},
    {"", ""},
    {"Make Selection…", "path.toSelection"},
    {"New Guides From Shape", "view.newGuidesFromShape"},
    {"Fill Path…", "path.fill"},
    {"Stroke Path…", "path.stroke"},
    {"", ""},
    {"Clipping Path…", "path.clippingPath.set"},
    {"", ""},
    {"Free Transform Path", "path.transform"},
    {"", ""},
    {"Unite Shapes", "layer.combineShapes.unite"},
    {"Subtract Front Shape", "layer.combineShapes.subtractFrontShape"},
    {"Unite Shapes at Overlap", "layer.combineShapes.intersectShapeAreas"},
    {"Subtract Shapes at Overlap", "layer.combineShapes.excludeOverlappingShapes"},
    {"", ""},
    {"Copy Fill", "path.style.copyFill"},
    {"Copy Complete Stroke", "path.style.copyStroke"},
    {"", ""},
    {"Paste Fill", "path.style.pasteFill"},
    {"Paste Complete Stroke", "path.style.pasteStroke"},
    {"", ""},
    {"Isolate Layers", "select.isolateLayers"},
    {"", ""},
    {"Make Symmetry Path", "paint.symmetryFromPath"},
    {"Disable Symmetry Path", "paint.symmetryDisable"},
};

// Used while a transform is running, whatever menu the tool itself would open.
constexpr Entry kTransform[] = {
    {"Free Transform", "edit.freeTransform"}, {"Scale", "edit.transform.scale"},
    {"Rotate", "edit.transform.rotate"},      {"Skew", "edit.transform.skew"},
    {"Distort", "edit.transform.distort"},    {"Perspective", "edit.transform.perspective"},
};

// The path commands that open a parameter dialog: its title and the keys it shows, in its order;
// each key's kind, range and default come from the command's declarations in the engine.
struct SpecRow {
  std::string_view id;
  std::string_view title;
  // Left empty for Stroke Path, whose form is built from kStrokeKeys in form_of instead.
  std::span<const std::string_view> keys;
};
constexpr std::string_view kFillKeys[] = {"color", "opacity", "feather", "antiAlias"};
constexpr std::string_view kTransformKeys[] = {"translateX", "translateY", "scaleX", "scaleY",
                                               "angle"};
constexpr std::string_view kToSelectionKeys[] = {"feather", "antiAlias", "mode"};
constexpr std::string_view kClippingKeys[] = {"flatness"};
constexpr std::string_view kShapeKeys[] = {"name"};
// Not part of kSpecs, because Make Work Path belongs to the selection menu and choose() opens its
// dialog in that branch.
constexpr std::string_view kWorkPathKeys[] = {"tolerance"};
// Path commands missing from this table run at once, without a dialog.
constexpr SpecRow kSpecs[] = {
    {"path.fill", "Fill Path…", kFillKeys},
    {"path.stroke", "Stroke Path…", {}},
    {"path.transform", "Free Transform Path", kTransformKeys},
    {"path.toSelection", "Make Selection…", kToSelectionKeys},
    {"path.clippingPath.set", "Clipping Path…", kClippingKeys},
    {"edit.defineCustomShape", "Define Custom Shape…", kShapeKeys},
};
// Stroke Path's dialog asks less than the command takes (the command leaves the brush's own
// values where no key is given), with ranges and defaults of its own.
constexpr std::string_view kStrokeTools[] = {"brush", "pencil", "eraser"};
constexpr corvanthel_engine::params::Decl kStrokeDecls[] = {
    corvanthel_engine::params::choice("tool", kStrokeTools, "brush"),
    corvanthel_engine::params::number("size", 1, 500, 10),
    corvanthel_engine::params::color("color"),
    corvanthel_engine::params::number("opacity", 0, 100, 100),
};
constexpr std::string_view kStrokeKeys[] = {"tool", "size", "color", "opacity"};

// The key under which command `id` takes the name of a document path: "path" where it declares
// a path name under that key (Define Custom Shape, whose "name" names the new shape), else
// "name" where it declares one; none for the commands that take no path.
std::optional<std::string_view> path_key(std::string_view id) {
  const corvanthel_engine::CommandSpec* spec = corvanthel_engine::commands::find(id);
  if (spec == nullptr) return std::nullopt;
  using Type = corvanthel_engine::params::Decl::Type;
  // The first loop finishes before "name" is considered, so "path" wins in whatever order the
  // command declares them. A "path" declared as a record does not hold a name and is passed over.
  for (const auto& d : spec->decls)
    if (d.key == "path" && d.type != Type::Record) return "path";
  for (const auto& d : spec->decls)
    if (d.key == "name") return "name";
  return std::nullopt;
}

// The parameters that start command `id` on the path named `path`.
json::Object on_path(std::string_view id, const std::string& path) {
  // Stays empty for an unknown command or one that takes no path.
  json::Object params;
  if (const auto key = path_key(id)) params.insert_or_assign(std::string(*key), path);
  return params;
}

// The form of command `id`'s dialog, showing `keys`.
std::string form_of(std::string_view id, std::span<const std::string_view> keys) {
  if (id == "path.stroke") return corvanthel_engine::params::form(kStrokeDecls, kStrokeKeys);
  const corvanthel_engine::CommandSpec* spec = corvanthel_engine::commands::find(id);
  // An unknown command gets an empty form instead of a null dereference.
  return spec != nullptr ? corvanthel_engine::params::form(spec->decls, keys) : "{}";
}

// Writes red, green and blue as two hex digits each and drops alpha: (1, 0.5, 0) becomes #ff8000.
// Values outside 0 to 1 are clamped, and NaN or infinity counts as 0, because lround has no
// defined result for them.
std::string hex_color(const corvanthel_engine::Rgba& c) {
  const auto byte = [](float v) {
    const float x = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
    return unsigned(std::lround(x * 255.0f));
  };
  return fmt::format("#{:02x}{:02x}{:02x}", byte(c[0]), byte(c[1]), byte(c[2]));
}

// The active layer of the active document, resolved through its path in the layer tree.
const corvanthel_doc::Layer* active_layer(const AppDocuments& docs,
                                          corvanthel_doc::Locks* locks = nullptr) {
  // Null when there is no document, no active layer, or the layer's id has no path in the tree.
  // `locks` is written only when that path is found, so callers must pass in a value that suits
  // the other cases.
  const auto* state = docs.engine.active_doc();
  if (state == nullptr || !state->active_layer()) return nullptr;
  const auto path = state->doc->path_of(*state->active_layer());
  if (!path) return nullptr;
  if (locks != nullptr) *locks = state->doc->locks_at(*path);
  return state->doc->layer_at(*path);
}

// Only the full lock and the pixel lock count here; other locks do not disable the path entries.
bool locked(const corvanthel_doc::Locks& l) { return l.all || l.pixels; }

// Decides each entry of the path menu by id. The path comes from the Menu stored at opening, while
// the layer, its locks and the copied styles are read as they are now.
bool path_enabled(const AppDocuments& docs, const Menu& menu, std::string_view id) {
  const auto* state = docs.engine.active_doc();
  if (state == nullptr) return false;
  corvanthel_doc::Locks locks;
  const corvanthel_doc::Layer* layer = active_layer(docs, &locks);
  // Null both without a layer and for a layer that is not a shape, so a single test below covers
  // the two cases.
  const auto* shape =
      layer ? std::get_if<corvanthel_doc::vector::ShapeLayer>(&layer->content.kind) : nullptr;
  const bool has_path = menu.has_path;
  const bool pixel = layer != nullptr && layer->content.as_raster() != nullptr;
  if (id == "layer.vectorMask.fromPath")
    return has_path && layer != nullptr && shape == nullptr && !locked(locks);
  // An empty optional also compares unequal to "layer", so has_path has to be tested as well.
  if (id == "path.delete") return has_path && menu.path != "layer";
  if (id == "edit.defineCustomShape" || id == "path.toSelection" || id == "path.transform" ||
      id == "paint.symmetryFromPath")
    return has_path;
  if (id == "view.newGuidesFromShape") return shape != nullptr;
  if (id == "path.fill" || id == "path.stroke") return has_path && pixel && !locked(locks);
  // Needs a path with a name of its own: "layer" and "work" are reserved names and are turned
  // down.
  if (id == "path.clippingPath.set")
    return menu.path && *menu.path != "layer" && *menu.path != "work";
  // Combining takes at least two subpaths inside the one shape layer.
  if (id.starts_with("layer.combineShapes."))
    return shape != nullptr && shape->path.subpaths.size() > 1;
  if (id == "path.style.copyFill") return shape != nullptr && shape->fill.has_value();
  if (id == "path.style.copyStroke") return shape != nullptr && shape->stroke.has_value();
  // Pasting needs a shape layer to receive the style and one copied earlier in the engine.
  if (id == "path.style.pasteFill") return shape != nullptr && docs.engine.copied_fill != nullptr;
  if (id == "path.style.pasteStroke")
    return shape != nullptr && docs.engine.copied_stroke != nullptr;
  if (id == "select.isolateLayers") return layer != nullptr;
  // The document model keeps no symmetry path, so there is none to disable.
  if (id == "paint.symmetryDisable") return false;
  return false;
}

bool contains(std::span<const Entry> list, std::string_view id) {
  return !id.empty() &&
         std::any_of(list.begin(), list.end(), [&](const Entry& e) { return e.id == id; });
}

// Puts a failure into the status line. Success leaves the status alone, including an older
// message.
void report(AppInterface& ui, const CommandResult& result) {
  if (result) return;
  ui.ui_state.status = result.error().message;
  ui.ui_state.status_error = true;
}

}  // namespace

std::span<const Entry> selection_entries(bool with_selection) {
  if (with_selection) return kWithSelection;
  return kNoSelection;
}
std::span<const Entry> path_entries() { return kPath; }
std::span<const Entry> transform_entries() { return kTransform; }

// The order matters: a running transform comes first, then a path tool, and what remains gets the
// selection list. entry_enabled follows the same order, so the two must be changed together.
std::span<const Entry> entries(const Menu& menu) {
  if (menu.transform) return transform_entries();
  if (tools::spec(menu.tool).menu == tools::ContextMenu::Path) return path_entries();
  return selection_entries(menu.has_selection);
}

bool opens_for(Tool tool) { return tools::spec(tool).menu != tools::ContextMenu::None; }

// Returns false and changes nothing if the tool has no menu or the position is not finite.
// Otherwise it replaces any menu already open.
bool open(const DocumentsContext& c, Tool tool, std::array<float, 2> pos) {
  if (!opens_for(tool) || !std::isfinite(pos[0]) || !std::isfinite(pos[1])) return false;
  // Closes the brush popup, so the two are not open together.
  c.ui.ui_state.brush_popup_at.reset();
  Menu menu;
  const auto* state = c.docs.engine.active_doc();
  menu.has_selection = state != nullptr && state->doc->selection.has_value();
  menu.path = c.ui.ui_state.active_path;
  menu.has_path = menu.path.has_value();
  menu.pos = pos;
  menu.tool = tool;
  c.ui.ui_state.canvas_tool_menu = std::move(menu);
  return true;
}

// Path entries are judged by the rules in this file, all others by the engine. During a transform
// even a path tool's menu goes to the engine.
bool entry_enabled(const AppDocuments& docs, const Menu& menu, std::string_view id) {
  if (!menu.transform && tools::spec(menu.tool).menu == tools::ContextMenu::Path)
    return path_enabled(docs, menu, id);
  return docs.engine.is_enabled(id);
}

// The same two tests choose() makes: the entry is in the list shown and is enabled now.
bool available(const AppDocuments& docs, const Menu& menu, std::string_view id) {
  return contains(entries(menu), id) && entry_enabled(docs, menu, id);
}

// The keys with two underscores tell the dialog what to run and how to look, and share one object
// with the command's own parameters. They are added last, so they replace any parameter of the
// same name.
void spec_dialog(AppInterface& ui, std::string_view id, std::string_view title,
                 std::string_view spec, json::Object params) {
  params.insert_or_assign("__command", std::string(id));
  params.insert_or_assign("__label", std::string(title));
  params.insert_or_assign("__filter", true);
  params.insert_or_assign("__spec", std::string(spec));
  (void)ui.ui_state.open_dialog(DialogKind::Command, std::move(params));
}

// Carries out one entry. Selection and transform entries go through invoke; path entries are
// mostly run with the path's name or given a dialog first.
void choose(const ToolMenuContext& c, uik::Context& ctx, std::string_view id) {
  // The state is emptied before anything else, so the menu is closed on every way out. From here
  // on `menu` refers to the local copy.
  const auto taken = std::exchange(c.ui.ui_state.canvas_tool_menu, std::nullopt);
  if (!taken) return;
  const Menu& menu = *taken;
  // Checked again because the id comes from the caller and the document may have changed since the
  // menu was drawn. An entry that fails is dropped without a message.
  if (!contains(entries(menu), id) || !entry_enabled(c.docs, menu, id)) return;
  const bool path_menu = !menu.transform && tools::spec(menu.tool).menu == tools::ContextMenu::Path;
  if (!path_menu) {
    if (id == "select.toWorkPath") {
      spec_dialog(c.ui, id, "Make Work Path", form_of(id, kWorkPathKeys), {});
      return;
    }
    report(c.ui, c.invoke(ctx, id));
    return;
  }
  if (id == "paint.symmetryDisable") {
    report(c.ui, c.door.run(id, json::Object{}));
    return;
  }
  // Acts on layers, so it comes before the test for a path and works without one.
  if (id == "select.isolateLayers") {
    report(c.ui, c.invoke(ctx, id));
    return;
  }
  // Some entries, such as New Guides From Shape, are enabled by the active layer alone, so this
  // point can be reached without a path. The user then gets a message and no command runs.
  if (!menu.path) {
    c.ui.ui_state.status = "No path is available for this action";
    c.ui.ui_state.status_error = true;
    return;
  }
  const std::string& path = *menu.path;
  for (const SpecRow& row : kSpecs) {
    if (row.id != id) continue;
    json::Object params = on_path(id, path);
    // These dialogs open with the current foreground colour already filled in.
    if (id == "path.fill" || id == "path.stroke")
      params.insert_or_assign("color", hex_color(c.docs.engine.tool.foreground));
    // The numeric transform starts at its declared defaults: no move, scale 1, no turn.
    if (const auto* spec = corvanthel_engine::commands::find(id); spec && id == "path.transform")
      for (std::string_view key : row.keys)
        params.insert_or_assign(
            std::string(key),
            static_cast<double>(corvanthel_engine::params::find(spec->decls, key).fallback));
    if (id == "edit.defineCustomShape") params.insert_or_assign("name", "");
    spec_dialog(c.ui, id, row.title, form_of(id, row.keys), std::move(params));
    return;
  }
  // The remaining path commands need nothing but the path's name and run directly.
  report(c.ui, c.door.run(id, on_path(id, path)));
}

// Meant to be called every frame; it does nothing while no menu is open.
void show(const ToolMenuContext& c, uik::Context& ctx) {
  auto& open_menu = c.ui.ui_state.canvas_tool_menu;
  if (!open_menu) return;
  // The menu describes the tool and transform it was opened for, so it closes when the tool
  // changes or the transform ends, as well as on Escape.
  if (ctx.input().key_pressed(uik::Key::Escape) || c.ui.ui_state.tool != open_menu->tool ||
      (open_menu->transform && !c.ui.ui_state.transform)) {
    open_menu.reset();
    return;
  }
  const uik::Id id = uik::Id::from("canvas-tool-menu");
  // The size is known only after layout, so placement uses the one measured in the previous frame,
  // or 210 by 140 the first time.
  const uik::Vec2 last_size =
      ctx.data().get_temp<uik::Vec2>(id.with("size")).value_or(uik::Vec2{210.0f, 140.0f});
  const uik::Rect screen = ctx.screen_rect();
  // Keeps the menu on screen: at a width of 800, a menu 210 wide opened at x 700 moves to 590. The
  // inner max covers a menu larger than the screen, where the upper bound would fall below the
  // lower one and std::clamp would be undefined.
  const uik::Vec2 pos{std::clamp(open_menu->pos[0], screen.min.x,
                                 std::max(screen.min.x, screen.max.x - last_size.x)),
                      std::clamp(open_menu->pos[1], screen.min.y,
                                 std::max(screen.min.y, screen.max.y - last_size.y))};
  const Menu menu = *open_menu;
  // A click is only noted while drawing and acted on afterwards, so no command runs in the middle
  // of the layout.
  std::optional<std::string> clicked;
  const auto shown =
      uik::Area(id)
          .with_order(uik::Order::Foreground)
          .with_fixed_pos(pos)
          .with_movable(false)
          .show(ctx, [&](uik::Ui& u) {
            uik::Frame::popup(u.style()).show(u, [&](uik::Ui& inner) {
              inner.set_min_width(200.0f);
              for (const Entry& e : entries(menu)) {
                if (e.id.empty()) {
                  (void)inner.separator();
                  continue;
                }
                const bool enabled = entry_enabled(c.docs, menu, e.id);
                inner.add_enabled_ui(enabled, [&](uik::Ui& row) {
                  const uik::Response r = row.add(
                      uik::Button(std::string(i18n::t(e.label))).with_min_size({200.0f, 20.0f}));
                  if (r.clicked()) clicked = std::string(e.id);
                });
              }
            });
          });
  // Remembered for placing the menu in the next frame.
  ctx.data().insert_temp(id.with("size"), shown.response.rect.size());
  // choose() has already emptied the state, so the test for a press outside is skipped.
  if (clicked) {
    choose(c, ctx, *clicked);
    return;
  }
  const auto& pointer = ctx.input().pointer;
  // A press outside closes the menu. One inside leaves it open, so that the button under it can
  // still complete its click.
  if (pointer.any_pressed() && pointer.press_origin &&
      !shown.response.rect.contains(*pointer.press_origin))
    open_menu.reset();
}

}  // namespace corvanthel_ui::canvas_tool_menu
