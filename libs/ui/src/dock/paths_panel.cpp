// The Paths panel: the rows of the active document's paths with their thumbnails, the row menu
// and the button row, and the path the path commands act on.
#include <algorithm>
#include <cmath>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_engine/vector_paths.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/options_bar.hpp"
#include "corvanthel_ui/pen_tool.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/vector_ui.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/painters.hpp"

namespace corvanthel_ui::vector_ui {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
namespace vec = corvanthel_doc::vector;

namespace {

bool saved_name_taken(const corvanthel_doc::Document& doc, const std::string& name) {
  return std::ranges::any_of(doc.paths, [&](const auto& p) { return p.name == name; });
}

// The active layer has a pixel surface that fills and strokes paint into.
bool paints_into(const corvanthel_doc::Layer* layer) {
  if (layer == nullptr) return false;
  // A raster layer qualifies by its type alone. Groups and fill layers are turned away before
  // `pixels()` is asked, so having pixels there wouldn't make them paintable.
  if (layer->content.as_raster() != nullptr) return true;
  if (layer->content.as_group() != nullptr ||
      std::holds_alternative<corvanthel_doc::Fill>(layer->content.kind))
    return false;
  return layer->content.pixels() != nullptr;
}

// Adds one entry that, when clicked, stores its command in `chosen` and closes the menu. Nothing
// runs here; `paths_panel` runs the stored command after drawing.
void menu_item(uik::Ui& ui, PanelCommand& chosen, std::string_view label, std::string id,
               json::Value params, bool enabled = true) {
  ui.add_enabled_ui(enabled, [&](uik::Ui& inner) {
    if (inner.button(std::string(i18n::t(label))).clicked()) {
      chosen = std::pair{std::move(id), std::move(params)};
      inner.close_menu();
    }
  });
}

// The entries depend on the row's kind: the work path can be saved, other paths can be duplicated,
// and the path of a layer has no "Delete Path". `paints` greys out fill and stroke when the active
// layer can't take them.
void row_menu(uik::Ui& ui, PanelCommand& chosen, const PathEntry& row,
              const corvanthel_doc::Document& doc, bool paints) {
  ui.set_min_width(190.0f);
  // Commands address the path by this key, not by the text shown: the work path is sent as "work",
  // though its row reads "Work Path".
  const std::string key = row.key();
  menu_item(ui, chosen, "Make Selection", "path.toSelection", json::Object{{"name", key}});
  menu_item(ui, chosen, "Fill Path", "path.fill", json::Object{{"name", key}}, paints);
  menu_item(ui, chosen, "Stroke Path", "path.stroke",
            json::Object{{"name", key}, {"tool", "brush"}}, paints);
  if (row.kind == PathKind::Work)
    menu_item(ui, chosen, "Save Path", "path.rename",
              json::Object{{"name", "work"}, {"to", next_path_name(doc)}});
  else
    menu_item(ui, chosen, "Duplicate Path", "path.set",
              json::Object{{"name", copy_name(doc, row.name)},
                           {"path", corvanthel_engine::vector_cmds::path_json(row.path)}});
  if (row.kind != PathKind::Layer)
    menu_item(ui, chosen, "Delete Path", "path.delete", json::Object{{"name", key}});
  if (row.name.ends_with(" Vector Mask"))
    menu_item(ui, chosen, "Delete Vector Mask", "layer.vectorMask.delete", json::Object{});
}

// Draws the path on a light sheet with the document's proportions, centred in a 28-point box. A
// 400 x 200 document gets a 28 x 14 sheet. Sides are at least one point, so an extremely long
// document still shows a line.
void thumbnail(const uik::Painter& p, uik::Rect row, const corvanthel_doc::Document& doc,
               const vec::Path& path) {
  const uik::Rect box =
      uik::Rect::from_min_size({row.min.x + 8.0f, row.min.y + 4.0f}, {28.0f, 28.0f});
  const float w = float(std::max<std::uint32_t>(doc.size.width, 1));
  const float h = float(std::max<std::uint32_t>(doc.size.height, 1));
  const float m = std::max(w, h);
  const uik::Rect img = uik::Rect::from_center_size(
      box.center(), {std::max(28.0f * w / m, 1.0f), std::max(28.0f * h / m, 1.0f)});
  p.rect_filled(img, {}, uik::Color32::from_rgb(222, 222, 222));
  // The smaller ratio is taken because the one-point minimum can stretch a side of the sheet; the
  // path then still fits and keeps its proportions.
  const double scale = std::min(double(img.width()) / w, double(img.height()) / h);
  const uik::Vec2 c = img.center();
  // The offsets put the document's centre on the sheet's centre: for width 400 and scale 0.07, x =
  // 200 lands at `c.x` - 14 + 14.
  const Mapping map{scale, scale, c.x - w / 2.0 * scale, c.y - h / 2.0 * scale};
  for (Polyline& line : path_lines(path.subpaths, map)) {
    // Worked out before the points are moved away on the next line. Two points or fewer enclose no
    // area and are drawn as an open line.
    const bool closed = line.closed && line.points.size() > 2;
    p.path(std::move(line.points), closed, uik::Color32{},
           uik::Stroke{1.0f, uik::Color32::from_rgb(40, 40, 40)});
  }
}

}  // namespace

// The key identifies a row in `selected_path` and in the commands' "name". Only saved paths use
// their own name, so renaming one changes its key.
std::string PathEntry::key() const {
  switch (kind) {
    case PathKind::Work: return "work";
    case PathKind::Layer: return "layer";
    default: return name;
  }
}

// Rows come in a fixed order: saved paths, the work path, then at most one path of the given
// layer. A shape layer contributes its shape, and its vector mask gets no row of its own.
std::vector<PathEntry> path_rows(const corvanthel_doc::Document& doc,
                                 std::optional<corvanthel_doc::LayerId> layer) {
  std::vector<PathEntry> rows;
  for (const auto& p : doc.paths) rows.push_back({p.name, p.path, PathKind::Saved});
  if (doc.work_path) rows.push_back({"Work Path", *doc.work_path, PathKind::Work});
  if (layer) {
    // An id that no longer matches a layer simply adds no row.
    if (const corvanthel_doc::Layer* l = doc.layer(*layer)) {
      if (const auto* shape = std::get_if<vec::ShapeLayer>(&l->content.kind))
        rows.push_back({l->name + " Shape Path", shape->path, PathKind::Layer});
      else if (l->vector_mask)
        rows.push_back({l->name + " Vector Mask", l->vector_mask->path, PathKind::Layer});
    }
  }
  return rows;
}

// Resolves the key that path commands should act on: the selected row if it still exists, then the
// work path, then the layer's path. A saved path is returned only when selected, never as a
// fallback.
std::optional<std::string> active_path_name(const DocumentsView& view) {
  const auto* state = view.docs.engine.active_doc();
  if (state == nullptr) return std::nullopt;
  const auto rows = path_rows(*state->doc, state->active_layer());
  const auto has = [&rows](std::string_view key) {
    return std::ranges::any_of(rows, [&](const PathEntry& r) { return r.key() == key; });
  };
  const auto& selected = view.ui.selected_path;
  // The stored selection can outlive its path, for instance after a deletion or a change of
  // document, so it is checked against the current rows.
  if (selected && has(*selected)) return *selected;
  if (has("work")) return "work";
  if (has("layer")) return "layer";
  return std::nullopt;
}

// Loads the active path as a selection and returns the command's result, or a message if there is
// no path or the command fails.
corvanthel_base::Expected<json::Value, std::string> path_to_selection(const EditContext& c,
                                                                      const json::Value& params) {
  // A path being edited with the pen takes precedence. Its target becomes the selected path before
  // the pen state is cancelled, and only then is the name resolved, so the lookup below finds the
  // path just edited.
  if (const auto act = pen_tool::active(c)) {
    c.ui.selected_path = act->first.path.as_layer() ? "layer" : "work";
    pen_tool::cancel(c.ui);
  }
  const auto name = active_path_name(c);
  if (!name)
    return std::unexpected(std::string(
        "No path to make a selection from: draw one with the Pen tool or select one in the Paths "
        "panel."));
  // The caller's other parameters are kept, but "name" is overwritten with the resolved key.
  // Parameters that aren't an object are replaced by an empty one, as `as_object` needs one.
  json::Value sent = params.is_object() ? params : json::Value(json::Object{});
  sent.as_object().insert_or_assign("name", *name);
  auto result = c.door.run("path.toSelection", sent);
  if (!result) return std::unexpected(result.error().message);
  return std::move(*result);
}

// Starts at the number of saved paths plus one and counts up past taken names, without filling
// gaps. With "Path 2" as the only path, 2 is taken and the result is "Path 3".
std::string next_path_name(const corvanthel_doc::Document& doc) {
  std::size_t n = doc.paths.size() + 1;
  while (saved_name_taken(doc, "Path " + std::to_string(n))) ++n;
  return "Path " + std::to_string(n);
}

// Numbering starts at 1 and the full name is kept, so copying "Path 1 copy 1" gives "Path 1 copy 1
// copy 1".
std::string copy_name(const corvanthel_doc::Document& doc, const std::string& name) {
  std::size_t n = 1;
  while (saved_name_taken(doc, name + " copy " + std::to_string(n))) ++n;
  return name + " copy " + std::to_string(n);
}

// Draws the rows first and the buttons below them, while both only record a command in `chosen`.
// It runs at the very end, so the document isn't changed while the rows are still being drawn from
// it.
void paths_panel(const EditContext& c, uik::Ui& ui) {
  const auto* state = c.docs.engine.active_doc();
  if (state == nullptr) {
    panels::empty(ui, i18n::t("No document"));
    return;
  }
  const corvanthel_doc::Document& doc = *state->doc;
  const std::vector<PathEntry> rows = path_rows(doc, state->active_layer());
  const Tokens t = paint_util::tokens_of(ui);
  const bool paints =
      paints_into(state->active_layer() ? doc.layer(*state->active_layer()) : nullptr);
  PanelCommand chosen;
  auto& selected = c.ui.selected_path;
  uik::ScrollArea area(uik::Id::from("paths-list"));
  // The clip rectangle can end above the space the layout reports, so the smaller height counts;
  // otherwise the buttons could land out of sight.
  const float available = std::min(ui.available_height(), ui.clip_rect().max.y - ui.cursor().min.y);
  if (available > 94.0f) {
    // Leaves 34 points for the button row: with 300 available the list gets 266 and keeps that
    // height even with few rows, which holds the buttons in place. At 94 points or less the area
    // keeps its default sizing.
    area.max_height = available - 34.0f;
    area.auto_shrink = false;
  }
  area.show(ui, [&](uik::Ui& body) {
    body.spacing_mut().item_spacing.y = 0.0f;
    if (available > 94.0f) body.set_min_height(available - 34.0f);
    // The return below leaves only this lambda, so the button row is still drawn and a path can be
    // created from an empty list.
    if (rows.empty()) {
      uik::Context ctx = body.ctx();
      const float width = body.available_width();
      // Laid out before allocating, because the height of the wrapped text depends on the width.
      const auto g =
          ctx.layout(i18n::t("Draw with the Pen tool (P) or make a work path from a selection."),
                     {11.5f, uik::FontFamily::proportional()}, t.text_muted, width);
      const auto [hint, resp] = body.allocate_exact_size({width, g->size().y}, uik::Sense::hover());
      (void)resp;
      body.painter().galley(hint.min, g, t.text_muted);
      return;
    }
    for (const PathEntry& row : rows) {
      const auto [rect, r] =
          body.allocate_exact_size({body.available_width(), 36.0f}, uik::Sense::click_());
      uik::Painter p = body.painter();
      // Narrows a copy of the painter to the row, so a long name is cut at the row's edge.
      // Intersecting with the body's clip keeps rows scrolled half out of view inside the list.
      p.set_clip_rect(rect.intersect(body.clip_rect()));
      const std::string key = row.key();
      if (selected == key)
        p.rect_filled(rect, {}, t.control_active);
      else if (r.hovered())
        p.rect_filled(rect, {}, t.control_hover.gamma_multiply(0.5f));
      thumbnail(p, rect, doc, row.path);
      // Only the work path has a fixed label to translate; the other names contain text from the
      // document.
      const std::string shown =
          row.kind == PathKind::Work ? std::string(i18n::t(row.name)) : row.name;
      p.text({rect.min.x + 46.0f, rect.center().y}, uik::Align2::left_center(), shown,
             {12.0f, uik::FontFamily::proportional()}, t.text_strong);
      // Half a point above the edge, so the one-point line lies fully inside the row and the next
      // row's fill doesn't cover it.
      p.hline(rect.min.x, rect.max.x, rect.max.y - 0.5f, {1.0f, t.hairline});
      // Set after the background was painted, so the highlight appears with the next pass. The
      // buttons below already use the new selection.
      if (r.clicked()) selected = key;
      if (r.double_clicked() && row.kind == PathKind::Work)
        chosen = std::pair{
            std::string("path.rename"),
            json::Value(json::Object{{"name", "work"},
                                     {"to", "Path " + std::to_string(doc.paths.size() + 1)}})};
      r.context_menu([&](uik::Ui& menu) { row_menu(menu, chosen, row, doc, paints); });
    }
  });
  ui.add_space(4.0f);
  widgets::hairline(ui);
  ui.add_space(2.0f);
  const bool layer_row =
      std::ranges::any_of(rows, [](const PathEntry& r) { return r.kind == PathKind::Layer; });
  // Without a selection the buttons act on the work path. A selected "layer" falls back to it too
  // once the active layer offers no path.
  std::string target = selected.value_or("work");
  if (target == "layer" && !layer_row) target = "work";
  const bool shape_row =
      std::ranges::any_of(rows, [](const PathEntry& r) { return r.name.ends_with(" Shape Path"); });
  const bool mask_delete = target == "layer" && !shape_row;
  ui.horizontal([&](uik::Ui& row) {
    row.spacing_mut().item_spacing.x = 2.0f;
    const auto button = [&](std::string_view icon, std::string_view tip, std::string id,
                            json::Value params) {
      if (icons::button(row, icon, false, i18n::t(tip), 24.0f).clicked())
        chosen = std::pair{std::move(id), std::move(params)};
    };
    button("paint-bucket", "Fill path with foreground color", "path.fill",
           json::Object{{"name", target}, {"color", hex(c.docs.engine.tool.foreground)}});
    button("circle", "Stroke path with brush", "path.stroke",
           json::Object{{"name", target}, {"tool", "brush"}});
    button("lrs-makesel", "Load path as a selection", "path.toSelection",
           json::Object{{"name", target}});
    button("lrs-makepath", "Make work path from selection", "select.toWorkPath",
           json::Object{{"tolerance", 2.0}});
    button("lrs-mask", "Add vector mask", "layer.vectorMask.fromPath",
           json::Object{{"name", target}});
    // The new path starts without subpaths, under a name that isn't taken.
    button("lrs-newlayer", "Create new path", "path.set",
           json::Object{{"name", next_path_name(doc)},
                        {"path", json::Object{{"subpaths", json::Array{}}}}});
    if (mask_delete)
      button("lrs-bin", "Delete vector mask", "layer.vectorMask.delete", json::Object{});
    else
      button("lrs-bin", "Delete path", "path.delete", json::Object{{"name", target}});
  });
  // At most one command runs per pass; a later click in the same pass would replace an earlier
  // one. A failure is shown in the status line, while success leaves the status as it was.
  if (chosen) {
    const CommandResult result = c.door.run(chosen->first, chosen->second);
    if (!result) {
      c.ui.ui_state.status = result.error().message;
      c.ui.ui_state.status_error = true;
    }
  }
}

}  // namespace corvanthel_ui::vector_ui
