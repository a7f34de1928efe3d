// The Window > Arrange commands and their states.
#include "menus/arrange.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/interface_support.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/output.hpp"

namespace corvanthel_ui::view_cmds {

namespace {

namespace json = corvanthel_base::json;

// The shared error for commands that need an active document or its view.
CommandResult no_document() {
  return std::unexpected(UiError{UiErrorCode::Command, "no document"});
}

// Layout names are stored as the arrangement, while the other suffixes are one-time actions;
// arrange() and the check marks both split on this test.
bool is_layout(std::string_view s) { return std::ranges::find(LAYOUTS, s) != LAYOUTS.end(); }

// The result is a view into `id`, so it must not outlive that string. An id equal to the prefix
// gives an empty suffix, not none.
std::optional<std::string_view> suffix_of(std::string_view id) {
  if (!id.starts_with(kArrangePrefix)) return std::nullopt;
  return id.substr(kArrangePrefix.size());
}

// A new window on document `document`, from a copy of its view (a fitted default without one).
std::uint64_t add_window(AppInterface& iface, std::size_t document) {
  UiState& ui = iface.ui_state;
  const std::uint64_t id = ui.take_id();
  // Copied by value, so the new window can zoom and scroll apart from the document's main view.
  // The bounds test covers a document that has no view entry yet.
  const View view = document < ui.views.size() ? ui.views[document] : View{};
  ui.windows.push_back({id, document, view, true});
  return id;
}

}  // namespace

// True only for suffixes found in one of the two tables, so an id with the right prefix and an
// unknown ending is refused here.
bool handles_arrangement(std::string_view id) {
  const auto s = suffix_of(id);
  return s && (is_layout(*s) || std::ranges::find(ARRANGE_ACTIONS, *s) != ARRANGE_ACTIONS.end());
}

// Checks that the active index still lies inside the document list before using it, since
// add_window() itself accepts an index without a view.
CommandResult new_document_window(const DocumentsContext& c) {
  if (!c.docs.engine.active || *c.docs.engine.active >= c.docs.engine.documents.size())
    return no_document();
  return json::Object{{"window", add_window(c.ui, *c.docs.engine.active)}};
}

// Takes the suffix without its prefix and tries layouts first, then the window actions, then the
// match actions. Layouts only change the stored name and request a fit, while the window actions
// add or clear entries in the window list.
CommandResult arrange(const DocumentsContext& c, std::string_view suffix) {
  UiState& ui = c.ui.ui_state;
  if (is_layout(suffix)) {
    ui.view_options.arrangement = std::string(suffix);
    // Every document is fitted into its cell on the next frame.
    for (View& v : ui.views) v.fit_pending = true;
    return json::Object{{"arrange", std::string(suffix)}};
  }
  if (suffix == "consolidateAllToTabs") {
    ui.view_options.arrangement = "tabs";
    // Extra windows are dropped along with their views; the documents and their main views stay.
    ui.windows.clear();
    return json::Object{{"arrange", "tabs"}};
  }
  if (suffix == "floatInWindow" || suffix == "newWindowForDocument") return new_document_window(c);
  if (suffix == "cascade" || suffix == "floatAllInWindows") {
    json::Array ids;
    // Adds one window for each document, even for one that already has a window, so repeating the
    // command adds another set.
    for (std::size_t d = 0; d < c.docs.engine.documents.size(); ++d)
      ids.emplace_back(add_window(c.ui, d));
    return json::Object{{"windows", std::move(ids)}};
  }
  // "matchAll" sets both switches, so it copies zoom and centre in one pass.
  const bool zoom = suffix == "matchZoom" || suffix == "matchAll";
  const bool location = suffix == "matchLocation" || suffix == "matchAll";
  if (zoom || location || suffix == "matchRotation") {
    const auto active = c.docs.engine.active;
    if (!active || *active >= ui.views.size()) return no_document();
    // A copy rather than a reference, because the loop below also writes to the active view.
    const View from = ui.views[*active];
    // The copied values must not be overwritten by a fit.
    const auto match = [&](View& v) {
      if (zoom) v.zoom = from.zoom;
      if (location) v.center = from.center;
      v.fit_pending = false;
    };
    // Both lists have to be visited: windows hold their own copies of a view and would otherwise
    // keep the old zoom and centre.
    for (View& v : ui.views) match(v);
    for (DocWindow& w : ui.windows) match(w.view);
    return json::Object{
        {"zoom", std::isfinite(from.zoom) ? json::Value(double(from.zoom)) : json::Value()},
        {"center",
         json::Array{json::Value(double(from.center[0])), json::Value(double(from.center[1]))}},
        {"rotation", 0}};
  }
  return std::unexpected(
      UiError{UiErrorCode::Command, "unknown arrangement " + std::string(suffix)});
}

// Decides whether a menu row is available. The match rows need a second view to act on: two
// documents, or one document with an extra window. Tabs can be restored at any time, and with two
// or more documents the remaining rows are open too.
std::optional<bool> arrangement_enabled(const DocumentsView& view, std::string_view id) {
  if (!handles_arrangement(id)) return std::nullopt;
  // Safe to dereference because handles_arrangement() has already found a suffix.
  const std::string_view s = *suffix_of(id);
  const bool document = view.docs.engine.active_doc() != nullptr;
  const bool several = view.docs.engine.documents.size() >= 2;
  if (s.starts_with("match")) return several || !view.ui.ui_state.windows.empty();
  if (s == "floatInWindow" || s == "newWindowForDocument") return document;
  if (s == "consolidateAllToTabs") return true;
  if (several) return true;
  // With a single document only the layouts and actions that still make sense for one are offered;
  // the rest wait for a second.
  return document && (s == "tile" || s == "cascade" || s == "floatAllInWindows" ||
                      s == "tileAllVertically" || s == "tileAllHorizontally");
}

// Only layouts carry a mark, since only they are remembered; actions such as "cascade" get none
// unless the layout table lists them.
std::optional<bool> arrangement_checked(const AppInterface& ui, std::string_view id) {
  const auto s = suffix_of(id);
  if (!s || !is_layout(*s)) return std::nullopt;
  return ui.ui_state.view_options.arrangement == *s;
}

}  // namespace corvanthel_ui::view_cmds

namespace corvanthel_ui::view_cmds {

namespace {

namespace json = corvanthel_base::json;

constexpr std::array<std::string_view, 5> kFontPreviewSizes = {"small", "medium", "large",
                                                               "extraLarge", "huge"};
constexpr std::string_view kComposer = "middleEasternAndSouthAsianComposer";
constexpr std::array<std::string_view, 4> kLanguageOptions = {
    "defaultFeatures", "eastAsianFeatures", "middleEasternFeatures", kComposer};
constexpr std::array<std::string_view, 4> kScreenModes = {"cycle", "standard", "fullScreen",
                                                          "fullScreenWithMenuBar"};

// A linear search over any range of names; the tables here are short.
template <typename List>
bool listed(const List& list, std::string_view s) {
  return std::ranges::find(list, s) != list.end();
}

// The general form of suffix_of(). For example "view.show.x" with the prefix "view.show." gives
// "x", and an id without the prefix gives none. The result points into `id`.
std::optional<std::string_view> after(std::string_view id, std::string_view prefix) {
  if (!id.starts_with(prefix)) return std::nullopt;
  return id.substr(prefix.size());
}

// Finds the switch through the table's member pointers, so a new row in the table needs no code
// here. The pointer leads into `show` and is null for a suffix that is not in the table; callers
// check with handles() first.
bool* show_slot(Show& show, std::string_view suffix) {
  for (const ShowItem& i : SHOW_ITEMS)
    if (i.suffix == suffix) return &(show.*i.member);
  return nullptr;
}
// The same lookup for the snap targets, with the same null result for a suffix outside the table.
bool* snap_slot(SnapTargets& snap, std::string_view suffix) {
  for (const SnapItem& i : SNAP_ITEMS)
    if (i.suffix == suffix) return &(snap.*i.member);
  return nullptr;
}

// Sets the switch to a boolean "on", or inverts it; the new value.
json::Value set_or_toggle(bool& flag, const json::Value& params) {
  const json::Value* on = params.is_object() ? params.as_object().find("on") : nullptr;
  // Only a real boolean is taken as a value: {"on": true} sets the switch however it stood, while
  // {"on": 1} or no parameters invert it.
  flag = on != nullptr && on->is_bool() ? on->as_bool() : !flag;
  return json::Value(flag);
}

json::Value number_or_null(float v) {
  return std::isfinite(v) ? json::Value(double(v)) : json::Value();
}

// Sets the zoom of the active document's main view and leaves its centre alone. The index is
// checked against the view list as well as the document, because the two lists are separate.
CommandResult set_zoom(const DocumentsContext& c, float zoom) {
  const auto active = c.docs.engine.active;
  if (!active || *active >= c.ui.ui_state.views.size() || c.docs.engine.active_doc() == nullptr)
    return no_document();
  View& v = c.ui.ui_state.views[*active];
  // NaN is tested first because std::clamp would hand it back unchanged. Other values are held
  // between 0.01 and 64.
  v.zoom = std::isnan(zoom) ? 0.01f : std::clamp(zoom, 0.01f, 64.0f);
  return json::Object{{"zoom", number_or_null(v.zoom)}};
}

// The zoom that fits `w` × `h` document pixels into `room`, each extent at least 1.
float fit_zoom(std::array<float, 2> room, double w, double h) {
  // The tighter axis decides, so the whole area stays visible. A room of 1160 × 760 and an area of
  // 4000 × 2000 give 0.29 and 0.38, and the result is 0.29. An empty area counts as 1 × 1 and ends
  // at the upper limit of 64, and a negative room ends at 0.01.
  const float zoom = float(std::min(double(room[0]) / std::max(w, 1.0),
                                    double(room[1]) / std::max(h, 1.0)));
  return std::isnan(zoom) ? 0.01f : std::clamp(zoom, 0.01f, 64.0f);
}

// Shows `bounds` of the active document at `zoom` around its centre, without a fit after.
void show_bounds(const DocumentsContext& c, corvanthel_geom::Rect bounds, float zoom) {
  // No checks here: the caller must have passed has_view() first, or the index could be missing or
  // out of range.
  View& v = c.ui.ui_state.views[*c.docs.engine.active];
  v.zoom = zoom;
  // Widened to double before adding, then halved: edges at 100 and 300 put the centre at 200.
  v.center = {float((double(bounds.x0) + bounds.x1) / 2.0),
              float((double(bounds.y0) + bounds.y1) / 2.0)};
  // A fit still pending from an earlier command would replace the zoom and centre just set.
  v.fit_pending = false;
}

// Edges in the order left, top, right, bottom, not a position with a size.
json::Array bounds_value(corvanthel_geom::Rect r) { return json::Array{r.x0, r.y0, r.x1, r.y1}; }

// The canvas area's room for a fit, less `margin`; `fallback` before the canvas was laid out.
std::array<float, 2> fit_room(const AppInterface& ui, std::array<float, 2> margin,
                              std::array<float, 2> fallback) {
  // A width of 50 or less is treated like a canvas that has not been laid out. Above that the
  // margin is taken off both extents, so a 1040 × 840 canvas with margins of 40 leaves 1000 × 800.
  if (ui.canvas_rect && ui.canvas_rect->width() > 50.0f)
    return {ui.canvas_rect->width() - margin[0], ui.canvas_rect->height() - margin[1]};
  return fallback;
}

// The precondition of both fit commands: an active index, a view at that index and a document
// behind it. After it they dereference the active document and view without further tests.
bool has_view(const DocumentsView& view) {
  const corvanthel_engine::Session& engine = view.docs.engine;
  return engine.active && *engine.active < view.ui.ui_state.views.size() &&
         engine.active_doc() != nullptr;
}

// Works as a toggle only when the panel is really in front: its group visible, its tab chosen and
// the group not collapsed. In every other case the click brings it forward. Rows under
// "type.panels." never hide a panel, they only reveal it.
CommandResult panel(UiState& ui, const PanelTab& p) {
  bool& visible = dock::panel_flag(ui.panels, p.group);
  std::uint32_t& tab = dock::tab_slot(ui.dock_tabs, p.group);
  const bool collapsed = std::ranges::find(ui.dock.collapsed, p.group) != ui.dock.collapsed.end();
  if (visible && tab == p.tab && !collapsed && !p.id.starts_with("type.panels.")) {
    visible = false;
  } else {
    // The tab is chosen in both the hidden and the collapsed case, so the revealed group shows the
    // requested panel and not the one last used.
    tab = p.tab;
    dock::reveal(ui, p.group);
  }
  // `visible` is a reference, so the answer reports the flag as it stands after the reveal.
  return json::Object{
      {"panel", std::string(dock::name(p.group))}, {"tab", p.tab}, {"visible", visible}};
}

CommandResult screen_mode(UiState& ui, corvanthel_uikit::Context& ctx, std::string_view suffix) {
  std::string mode(suffix);
  // "cycle" is not a mode itself: it becomes the entry after the current one in the ring, and the
  // last entry leads back to the first. A stored mode that is not in the ring goes to
  // "fullScreenWithMenuBar".
  if (suffix == "cycle") {
    const auto at = std::ranges::find(SCREEN_MODE_RING, ui.view_options.screen_mode);
    mode = at == SCREEN_MODE_RING.end()
               ? std::string("fullScreenWithMenuBar")
               : std::string(*(std::next(at) == SCREEN_MODE_RING.end() ? SCREEN_MODE_RING.begin()
                                                                       : std::next(at)));
  }
  ui.view_options.screen_mode = mode;
  // Every mode except "standard" asks the window system for full screen; the two full screen modes
  // differ only in the stored name.
  ctx.send_viewport_cmd(
      {corvanthel_uikit::ViewportCommand::Kind::Fullscreen, {}, mode != "standard"});
  return json::Object{{"screenMode", mode}};
}

}  // namespace

// Resolves a stored name to its ratio. A custom name carries the number itself, the presets come
// from the table, and any other name counts as square pixels.
float pixel_aspect_ratio(std::string_view name) {
  if (const auto custom = after(name, "custom:")) {
    // The number ends at the next colon or at the end of the name: "custom:1.5:film" and
    // "custom:1.5" both give 1.5. The copy is needed because strtof wants a terminated string.
    const std::string number(custom->substr(0, custom->find(':')));
    char* end = nullptr;
    const float r = std::strtof(number.c_str(), &end);
    // The whole text must be a number. With "custom:1.5x" parsing stops before the x, so the name
    // falls through to the presets and, unless one has that name, to 1.0.
    if (!number.empty() && end == number.c_str() + number.size()) return r;
  }
  for (const AspectPreset& p : ASPECT_PRESETS)
    if (p.name == name) return p.ratio;
  return 1.0f;
}

std::optional<PanelTab> panel_tab(std::string_view id) {
  for (const PanelTab& p : PANEL_TABS)
    if (p.id == id) return p;
  return std::nullopt;
}

// The gate for invoke(), is_enabled() and checked(). Each of them dereferences table lookups on
// the strength of this answer, so an id accepted here must have a matching branch there.
bool handles(std::string_view id) {
  if (handles_arrangement(id) || panel_tab(id)) return true;
  if (const auto s = after(id, "view.show."))
    return *s == "all" ||
           std::ranges::any_of(SHOW_ITEMS, [&](const ShowItem& i) { return i.suffix == *s; });
  if (const auto s = after(id, "view.snapTo."))
    return *s == "all" || *s == "none" ||
           std::ranges::any_of(SNAP_ITEMS, [&](const SnapItem& i) { return i.suffix == *s; });
  if (const auto s = after(id, "view.screenMode.")) return listed(kScreenModes, *s);
  // The trailing dot keeps this prefix apart from "view.pixelAspectRatioCorrection", which is a
  // plain switch listed at the end.
  if (const auto s = after(id, "view.pixelAspectRatio."))
    return std::ranges::any_of(ASPECT_PRESETS, [&](const AspectPreset& p) { return p.name == *s; });
  if (const auto s = after(id, "type.fontPreviewSize.")) return listed(kFontPreviewSizes, *s);
  if (const auto s = after(id, "type.languageOptions.")) return listed(kLanguageOptions, *s);
  return id == "view.extras" || id == "view.flipHorizontal" || id == "view.patternPreview" ||
         id == "view.pixelArtPreview" || id == "view.pixelAspectRatioCorrection" ||
         id == "view.printSize" || id == "view.twoHundredPercent" ||
         id == "view.fitLayersOnScreen" || id == "view.fitArtboardOnScreen";
}

// Joins the content bounds of the selected layers and fits the view to the result. The selection
// and the document stay unchanged; only the view moves.
CommandResult fit_layers(const DocumentsContext& c) {
  if (!has_view(c)) return no_document();
  const corvanthel_engine::DocState& state = *c.docs.engine.active_doc();
  const corvanthel_doc::Document& doc = *state.doc;
  std::optional<corvanthel_geom::Rect> joined;
  for (const corvanthel_doc::LayerId id : state.selected_layers()) {
    const corvanthel_doc::Layer* layer = doc.layer(id);
    // Groups, adjustments and fills have no pixels of their own; a text, shape or smart object
    // is measured by what it last rendered, and skipped before it rendered anything.
    const corvanthel_raster::Surface* pixels = layer ? layer->content.pixels() : nullptr;
    // Also covers a selected id whose layer no longer exists, since that lookup gives no layer and
    // so no pixels.
    if (pixels == nullptr) continue;
    const corvanthel_geom::Rect r = pixels->content_bounds();
    if (!joined) {
      joined = r;
    } else if (!r.is_empty()) {
      *joined = joined->union_(r);
    }
  }
  // With nothing selected, or only blank layers, the whole canvas is fitted instead of reporting
  // an error.
  const corvanthel_geom::Rect bounds =
      joined && !joined->is_empty()
          ? *joined
          : corvanthel_geom::Rect::from_size(0, 0, doc.size.width, doc.size.height);
  const float zoom = fit_zoom(fit_room(c.ui, {40.0f, 40.0f}, {1160.0f, 760.0f}),
                              double(bounds.width()), double(bounds.height()));
  show_bounds(c, bounds, zoom);
  return json::Object{{"zoom", number_or_null(zoom)}, {"bounds", bounds_value(bounds)}};
}

// Picks one artboard, checks that it really is one, and fits its rectangle with wider margins than
// a layer fit uses.
CommandResult fit_artboard(const DocumentsContext& c) {
  if (!has_view(c)) return no_document();
  const corvanthel_engine::DocState& state = *c.docs.engine.active_doc();
  const corvanthel_doc::Document& doc = *state.doc;
  const std::vector<corvanthel_doc::ArtboardEntry> boards = doc.artboards();
  if (boards.empty())
    return std::unexpected(UiError{UiErrorCode::Command, "the document has no artboards"});
  // The artboard holding the active layer, else the topmost one.
  corvanthel_doc::LayerId target = boards.back().id;
  if (const auto& active = state.active_layer()) {
    // The first step of the path is the top-level layer that contains the active one, so a layer
    // nested several groups deep still leads to its artboard. If that top-level layer is no
    // artboard, the default target stays.
    if (const auto path = doc.path_of(*active); path && !path->empty()) {
      const corvanthel_doc::Layer* top = doc.layer_at({path->front()});
      for (const corvanthel_doc::ArtboardEntry& b : boards)
        if (top != nullptr && b.id == top->id) target = b.id;
    }
  }
  const corvanthel_doc::Layer* layer = doc.layer(target);
  const auto* group = layer ? layer->content.as_group() : nullptr;
  // The id came from the artboard list, but the rectangle lives in the group, so both are tested
  // before it is read.
  if (group == nullptr || !group->artboard)
    return std::unexpected(UiError{UiErrorCode::Command, "no artboard"});
  const corvanthel_geom::Rect bounds = group->artboard->rect;
  const float zoom =
      fit_zoom(fit_room(c.ui, {60.0f, 80.0f}, {1140.0f, 720.0f}),
               double(bounds.x1) - bounds.x0, double(bounds.y1) - bounds.y0);
  show_bounds(c, bounds, zoom);
  return json::Object{{"zoom", number_or_null(zoom)},
                      {"artboard", target.value},
                      {"bounds", bounds_value(bounds)}};
}

// Runs a view, window or type menu id and returns its new value or an error; none means the id
// belongs to another module. Whole ids such as "view.show.all" must be tested before the prefix
// that also matches them.
std::optional<CommandResult> invoke(const DocumentsContext& c, corvanthel_uikit::Context& ctx,
                                    std::string_view id, const json::Value& params) {
  if (!handles(id)) return std::nullopt;
  UiState& ui = c.ui.ui_state;
  ViewOptions& o = ui.view_options;
  if (const auto p = panel_tab(id)) return panel(ui, *p);
  if (const auto s = after(id, kArrangePrefix)) return arrange(c, *s);
  if (id == "view.show.all") {
    o.extras = true;
    for (const ShowItem& i : SHOW_ITEMS) o.show.*i.member = true;
    // Grid and guides are kept outside the show table, so they are switched on separately.
    ui.grid = true;
    ui.guides = true;
    return json::Value(true);
  }
  // The dereference relies on handles(): "all" has returned above, and any other suffix it accepts
  // is in the table.
  if (const auto s = after(id, "view.show.")) return set_or_toggle(*show_slot(o.show, *s), params);
  if (id == "view.snapTo.all" || id == "view.snapTo.none") {
    // One loop serves both rows: the comparison gives true for "all" and false for "none".
    for (const SnapItem& i : SNAP_ITEMS) o.snap.*i.member = id == "view.snapTo.all";
    return json::Value(id == "view.snapTo.all");
  }
  if (const auto s = after(id, "view.snapTo."))
    return set_or_toggle(*snap_slot(o.snap, *s), params);
  if (id == "view.extras") return set_or_toggle(o.extras, params);
  if (id == "view.flipHorizontal") return set_or_toggle(o.flip_horizontal, params);
  if (id == "view.patternPreview") return set_or_toggle(o.pattern_preview, params);
  if (id == "view.pixelArtPreview") return set_or_toggle(o.pixel_art_preview, params);
  if (id == "view.pixelAspectRatioCorrection")
    return set_or_toggle(o.pixel_aspect_correction, params);
  if (const auto s = after(id, "view.screenMode.")) return screen_mode(ui, ctx, *s);
  if (const auto s = after(id, "view.pixelAspectRatio.")) {
    // The name is stored, not the number; the ratio is looked up again from it when needed and is
    // only reported here.
    o.pixel_aspect_ratio = std::string(*s);
    return json::Object{{"pixelAspectRatio", number_or_null(pixel_aspect_ratio(*s))}};
  }
  if (id == "view.twoHundredPercent") return set_zoom(c, 2.0f);
  if (id == "view.fitLayersOnScreen") return fit_layers(c);
  if (id == "view.fitArtboardOnScreen") return fit_artboard(c);
  if (id == "view.printSize") {
    const auto* state = c.docs.engine.active_doc();
    if (state == nullptr) return no_document();
    // One document inch takes 72 screen units: 300 dpi gives a zoom of 0.24, and 72 dpi gives 1.
    // Resolutions below 1 count as 1, which avoids a division by zero; the resulting 72 is then
    // limited to 64.
    return set_zoom(c, 72.0f / std::max(state->doc->resolution_dpi, 1.0f));
  }
  if (const auto s = after(id, "type.fontPreviewSize.")) {
    o.font_preview_size = std::string(*s);
    return json::Value(o.font_preview_size);
  }
  // Tested before the general language prefix because this row is an independent switch, while the
  // other three replace one another in a single setting.
  if (id == "type.languageOptions.middleEasternAndSouthAsianComposer")
    return set_or_toggle(o.middle_eastern_composer, params);
  if (const auto s = after(id, "type.languageOptions.")) {
    o.language_options = std::string(*s);
    return json::Value(o.language_options);
  }
  // Reached when handles() accepts an id that has no branch above, so the two have to be extended
  // together.
  return std::unexpected(UiError{UiErrorCode::Command, "unhandled " + std::string(id)});
}

bool wraps(std::string_view id) { return listed(WRAPPED_IDS, id); }

// None leaves the decision to another module. Wrapped ids are asked first because the engine
// answers for them, without any regard to handles().
std::optional<bool> is_enabled(const DocumentsView& view, std::string_view id) {
  const corvanthel_engine::Session& engine = view.docs.engine;
  // A form whose command the engine does not know yet opens all the same: its OK reports the
  // engine's answer.
  if (wraps(id))
    return corvanthel_engine::commands::find(id) == nullptr ||
           !engine.disabled_reason_with(id, {}).has_value();
  if (!handles(id)) return std::nullopt;
  if (id == "view.printSize" || id == "view.twoHundredPercent" || id == "view.fitLayersOnScreen")
    return engine.active_doc() != nullptr;
  if (id == "view.fitArtboardOnScreen") {
    const auto* state = engine.active_doc();
    return state != nullptr && !state->doc->artboards().empty();
  }
  // The cycle row is off while text is being edited; the rows that name a mode directly stay
  // available.
  if (id == "view.screenMode.cycle") return !view.ui.ui_state.text_edit.has_value();
  // Arrangement rows have their own conditions; for other ids this gives none and the row is
  // simply enabled.
  if (const auto arranged = arrangement_enabled(view, id)) return arranged;
  return true;
}

// The check mark of a type menu row for the active text layer; none for other ids or layers.
std::optional<bool> type_checked(const DocumentsView& view, std::string_view id) {
  if (!id.starts_with("type.")) return std::nullopt;
  const auto* state = view.docs.engine.active_doc();
  if (state == nullptr || !state->active_layer()) return std::nullopt;
  const corvanthel_doc::Layer* layer = state->doc->layer(*state->active_layer());
  const auto* text =
      layer ? std::get_if<corvanthel_doc::text::TextLayer>(&layer->content.kind) : nullptr;
  if (text == nullptr) return std::nullopt;
  if (const auto s = after(id, "type.antiAlias.")) {
    // The enum value serves as an index into the name table, so it is checked against the table's
    // size before use.
    const auto method = std::size_t(text->antialias);
    return method < ANTI_ALIAS_NAMES.size() && ANTI_ALIAS_NAMES[method] == *s;
  }
  if (id == "type.orientation.horizontal")
    return text->orientation == corvanthel_doc::text::Orientation::Horizontal;
  if (id == "type.orientation.vertical")
    return text->orientation == corvanthel_doc::text::Orientation::Vertical;
  if (const auto s = after(id, "type.openType.")) {
    const auto row = std::ranges::find(OPEN_TYPE_ROWS, *s, &OpenTypeRow::suffix);
    if (row == OPEN_TYPE_ROWS.end()) return std::nullopt;
    // As the feature's switch reads it: from the first character run.
    if (text->runs.empty()) return false;
    return corvanthel_engine::type_extra_cmds::feature_on(text->char_runs().front().second,
                                                         row->tag);
  }
  return std::nullopt;
}

// Marks that depend on the active text layer come first. When they have no opinion, as for the
// language rows, the stored view options decide.
std::optional<bool> checked(const DocumentsView& view, std::string_view id) {
  if (const auto typed = type_checked(view, id)) return typed;
  const AppInterface& iface = view.ui;
  if (!handles(id)) return std::nullopt;
  const UiState& ui = iface.ui_state;
  const ViewOptions& o = ui.view_options;
  // show_slot() and snap_slot() need a changeable object, so they are given a copy and the real
  // options stay constant.
  ViewOptions copy = o;
  if (const auto s = after(id, "view.show."))
    return *s == "all" ? std::nullopt : std::optional<bool>(*show_slot(copy.show, *s));
  if (const auto s = after(id, "view.snapTo.")) {
    // These two rows are commands without a state of their own, so they carry no mark.
    if (*s == "all" || *s == "none") return std::nullopt;
    return *snap_slot(copy.snap, *s);
  }
  if (const auto s = after(id, "view.screenMode."))
    return *s == "cycle" ? std::nullopt : std::optional<bool>(o.screen_mode == *s);
  if (const auto s = after(id, "view.pixelAspectRatio.")) return o.pixel_aspect_ratio == *s;
  if (const auto s = after(id, "type.fontPreviewSize.")) return o.font_preview_size == *s;
  if (id == "type.languageOptions.middleEasternAndSouthAsianComposer")
    return o.middle_eastern_composer;
  if (const auto s = after(id, "type.languageOptions.")) return o.language_options == *s;
  if (const auto p = panel_tab(id)) {
    DockTabs tabs = ui.dock_tabs;
    Panels panels = ui.panels;
    // True when the group is visible with this tab chosen. A collapsed group is not considered
    // here, although panel() does, so choosing a marked row of a collapsed group reveals it.
    return dock::panel_flag(panels, p->group) && dock::tab_slot(tabs, p->group) == p->tab;
  }
  if (id == "view.extras") return o.extras;
  if (id == "view.flipHorizontal") return o.flip_horizontal;
  if (id == "view.patternPreview") return o.pattern_preview;
  if (id == "view.pixelArtPreview") return o.pixel_art_preview;
  if (id == "view.pixelAspectRatioCorrection") return o.pixel_aspect_correction;
  // The last resort: an id that is no layout, such as a zoom command, gets no mark.
  return arrangement_checked(iface, id);
}

}  // namespace corvanthel_ui::view_cmds
