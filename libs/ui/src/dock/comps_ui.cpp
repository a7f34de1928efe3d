/*
 * Draws the layer comps list with its buttons and turns the clicks of a frame into at most one
 * command. The panel takes the active document's snapshot, settles which comp is current, and
 * hands the rows a ListContext whose pointers lead to two of its locals, the pending command and
 * the clicked comp. Rows and buttons write only to those two, a later write replacing an earlier
 * one. Once everything is drawn, the panel stores the new selection and then runs the command, so
 * the document is not edited halfway through a list.
 */
#include "corvanthel_ui/comps_ui.hpp"

#include <algorithm>
#include <string>

#include "corvanthel_doc/comps.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/options_bar.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "widgets/paint_util.hpp"

namespace corvanthel_ui::comps_ui {

namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;

namespace {

// The option toggles of a comp row from the right: icon, label, parameter key.
struct CompToggle {
  std::string_view icon;
  std::string_view label;
  // Sent as the parameter name of "layerComp.setOptions" and also part of the hover area's id, so
  // two entries must not share a key.
  std::string_view key;
  bool corvanthel_doc::comps::LayerComp::*flag;
};
// The first entry stands at the right edge and each next one to its left, so reordering the table
// reorders the icons.
constexpr CompToggle kCompToggles[] = {
    {"sparkles", "Appearance (Layer Style)", "appearance",
     &corvanthel_doc::comps::LayerComp::apply_appearance},
    {"move", "Position", "position", &corvanthel_doc::comps::LayerComp::apply_position},
    {"eye", "Visibility", "visibility", &corvanthel_doc::comps::LayerComp::apply_visibility},
};

uik::Color32 comp_half(uik::Color32 c) { return paint_util::scaled(c, 0.5f); }

// Tests the raw pointer position, not a widget's response: the row owns the click, and comp_row
// uses this to learn which part of the row was hit. A part scrolled out of the clip rectangle does
// not count, nor does a frame without a pointer.
bool pointer_in(const uik::Ui& ui, uik::Rect area) {
  const auto pos = ui.input().pointer.pos;
  return pos && area.intersect(ui.clip_rect()).contains(*pos);
}

// The 12-point box of a row, centred 14 points in; with the check mark in `check` when given.
void comp_box(uik::Ui& ui, uik::Rect row, const ListColors& c, std::optional<uik::Color32> check) {
  // The box spans 8 to 20 points from the row's left edge, clear of the text that starts at 30 and
  // inside the 24 points where comp_row takes a click as "apply".
  const uik::Rect box =
      uik::Rect::from_center_size({row.min.x + 14.0f, row.center().y}, {12.0f, 12.0f});
  ui.painter().rect_stroke(box, uik::Rounding::same(2.0f), {1.0f, c.muted});
  if (check)
    icons::image(ui, "check", *check, uik::Rect::from_center_size(box.center(), {10.0f, 10.0f}));
}

// This row stands for "no comp applied": it is filled and checked exactly while last_applied is
// empty.
void last_state_row(uik::Ui& ui, uik::Rect row, const uik::Response& r, const ListContext& list) {
  const ListColors& c = list.colors;
  if (!list.last_applied)
    ui.painter().rect_filled(row, {}, c.selection);
  else if (r.hovered())
    ui.painter().rect_filled(row, {}, comp_half(c.hover));
  comp_box(ui, row, c,
           list.last_applied ? std::nullopt : std::optional<uik::Color32>(c.icon));
  ui.painter().text({row.min.x + 30.0f, row.center().y}, uik::Align2::left_center(),
                    std::string(i18n::t("Last Document State")),
                    {12.0f, uik::FontFamily::proportional()}, c.secondary);
  // A click restores only when a comp is applied and the document holds a state to go back to;
  // otherwise it does nothing. The comp selection is left alone either way.
  if (r.clicked() && list.last_applied && list.document->last_document_state)
    *list.pending = std::pair{std::string("layerComp.restoreLastDocumentState"),
                              json::Value(json::Object{})};
  ui.painter().hline(row.min.x, row.max.x, row.max.y, {1.0f, c.hairline});
}

// One response covers the whole row. The toggles and the warning are found by pointer position
// inside it and are looked at before the row's own click, which acts only if neither took it.
void comp_row(uik::Ui& ui, uik::Rect row, const uik::Response& r,
              const corvanthel_doc::comps::LayerComp& comp, const ListContext& list) {
  const ListColors& c = list.colors;
  const float cy = row.center().y;
  // The fill follows the selection and the check mark follows the last applied comp, so the two
  // can sit on different rows.
  if (list.selected == comp.id)
    ui.painter().rect_filled(row, {}, c.selection);
  else if (r.hovered())
    ui.painter().rect_filled(row, {}, comp_half(c.hover));
  comp_box(ui, row, c,
           list.last_applied == comp.id ? std::optional<uik::Color32>(c.accent) : std::nullopt);

  // Set by the toggle or warning that took the click, so that switching an option does not also
  // select or apply the comp.
  bool consumed = false;
  const uik::Color32 dimmed = paint_util::scaled(c.muted, 0.45f);
  // In a row ending at x = 300 the toggle centres fall at 286, 264 and 242. The last square
  // reaches left to 232, which is why the name below stops 80 points short of the edge, at 220.
  float x = row.max.x - 14.0f;
  for (const CompToggle& t : kCompToggles) {
    const uik::Rect square = uik::Rect::from_center_size({x, cy}, {20.0f, 20.0f});
    const bool inside = pointer_in(ui, square);
    const bool on = comp.*t.flag;
    if (inside) ui.painter().rect_filled(square, uik::Rounding::same(3.0f), c.hover);
    icons::image(ui, t.icon, on ? c.icon : dimmed,
                 uik::Rect::from_center_size({x, cy}, {13.0f, 13.0f}));
    if (inside) {
      // The command carries the opposite of the flag as drawn. The icon changes only after the
      // panel has run the command, not in this pass.
      if (r.clicked() && !consumed) {
        *list.pending = std::pair{
            std::string("layerComp.setOptions"),
            json::Value(json::Object{{"comp", json::Value(std::uint64_t(comp.id))},
                                     {std::string(t.key), json::Value(!on)}})};
        consumed = true;
      }
      (void)ui.interact(square, ui.id().with("comp-toggle").with(std::uint64_t(comp.id)).with(t.key),
                        uik::Sense::hover())
          .on_hover_text("Apply " + std::string(i18n::t(t.label)) + ": " + (on ? "on" : "off"));
    }
    x -= 22.0f;
  }

  const float x0 = row.min.x + 30.0f;
  float name_x = x0;
  const std::size_t missing = comp.missing_layers(*list.document).size();
  if (missing > 0) {
    icons::image(ui, "triangle-alert", c.warning,
                 uik::Rect::from_center_size({x0 + 7.0f, cy}, {12.0f, 12.0f}));
    const uik::Rect hit{{x0, cy - 7.0f}, {x0 + 14.0f, cy + 7.0f}};
    if (pointer_in(ui, hit)) {
      // The parameters hold only the clear flag and no comp id, unlike the row's other commands.
      if (r.clicked() && !consumed) {
        *list.pending = std::pair{std::string("layerComp.updateWarnings"),
                                  json::Value(json::Object{{"clear", json::Value(true)}})};
        consumed = true;
      }
      (void)ui.interact(hit, ui.id().with("comp-warning").with(std::uint64_t(comp.id)), uik::Sense::hover())
          .on_hover_text(std::to_string(missing) +
                         " layer(s) recorded by this comp were deleted. Update the comp, or "
                         "clear the warning.");
    }
    name_x = x0 + 18.0f;
  }

  if (!comp.name.empty()) {
    // In a row from 0 to 300 the name gets 300 - 80 - 30 = 190 points, or 172 behind a warning
    // icon. The floor of 20 keeps the width positive in a very narrow column.
    const float wrap = std::max(row.max.x - 80.0f - name_x, 20.0f);
    const auto galley = ui.ctx().layout(comp.name, {12.0f, uik::FontFamily::proportional()},
                                        c.name, wrap);
    ui.painter().galley({name_x, cy - galley->size().y * 0.5f}, galley, c.name);
  }
  if (!comp.comment.empty() && r.hovered()) (void)r.on_hover_text(comp.comment);

  // Shared by the click on the check box and the double click on the row; when both hold in one
  // frame, the second write repeats the first.
  const json::Value apply = json::Object{{"comp", json::Value(std::uint64_t(comp.id))}};
  if (r.clicked() && !consumed) {
    *list.new_selection = comp.id;
    // Any click not taken above selects the comp; one within 24 points of the left edge, over the
    // check box, applies it as well.
    if (const auto at = r.interact_pointer_pos(); at && at->x < row.min.x + 24.0f)
      *list.pending = std::pair{std::string("layerComp.apply"), apply};
  }
  if (r.double_clicked() && !consumed)
    *list.pending = std::pair{std::string("layerComp.apply"), apply};
  ui.painter().hline(row.min.x, row.max.x, row.max.y, {1.0f, comp_half(c.hairline)});
}

}  // namespace

// The first value tells whether the returned id is still in the document's list. A selection whose
// comp is gone gives way to the last applied comp: with 7 selected but deleted and 3 applied, the
// result is {true, 3}, or {false, 3} if 3 is gone too.
CurrentComp current_comp(std::optional<std::uint32_t> selected,
                         const corvanthel_doc::Document& doc) {
  const auto has = [&](std::uint32_t id) {
    return std::ranges::any_of(doc.layer_comps, [id](const auto& c) { return c.id == id; });
  };
  if (selected && has(*selected)) return {true, selected};
  if (doc.last_applied_comp) return {has(*doc.last_applied_comp), doc.last_applied_comp};
  return {};
}

ListColors list_colors(const uik::Ui& ui) {
  const Tokens t = paint_util::tokens_of(ui);
  // Filled by position, so this order must follow the declaration order of ListColors; a field
  // moved there would shift the colours here.
  return {t.control_hover, t.text_strong, t.text,      t.text_muted,    t.text_strong,
          t.accent,        t.hairline,    t.warning,   t.control_active};
}

void comp_rows(uik::Ui& ui, const ListContext& list) {
  const auto& comps = list.document->layer_comps;
  const float width = ui.available_width();
  // Row 0 is the last document state; the others are the comps. Only rows in view are built,
  // so a long list costs the rows shown.
  const auto add_row = [&](uik::Ui& body, std::size_t i) {
    const auto [row, r] =
        body.allocate_exact_size({width, list.row_height}, uik::Sense::click_());
    if (i == 0)
      last_state_row(body, row, r, list);
    else
      comp_row(body, row, r, comps[i - 1], list);
  };
  // An empty list still shows the last document state, followed by a hint in place of the comps.
  if (comps.empty()) {
    add_row(ui, 0);
    ui.add_space(6.0f);
    const auto galley = ui.ctx().layout(
        i18n::t("Capture the visibility, position and style of every layer with + below, then "
                "switch between versions."),
        {11.5f, uik::FontFamily::proportional()}, list.colors.muted, width);
    const auto [at, r] = ui.allocate_exact_size(galley->size(), uik::Sense::hover());
    (void)r;
    ui.painter().galley(at.min, galley, list.colors.muted);
    return;
  }
  // The distance from one row's top to the next, counting the gap the layout leaves between rows.
  const float pitch = list.row_height + ui.spacing().item_spacing.y;
  const std::size_t total = comps.size() + 1;
  const float top = ui.cursor().min.y;
  const uik::Rect clip = ui.clip_rect();
  // The clamp keeps the result within 0 and total, so converting it to an unsigned index cannot
  // meet a negative number when the list starts below the clip's top.
  const auto index_at = [&](float y) {
    return std::clamp(std::floor((y - top) / pitch), 0.0f, float(total));
  };
  const auto first = std::size_t(index_at(clip.min.y));
  // One past the last row to build; the added one takes in a row cut by the lower edge. With a
  // pitch of 28 and a clip from 70 to 200 below the list's top, rows 2 to 7 are built.
  const auto last = std::min(std::size_t(index_at(clip.max.y)) + 1, total);
  // Stands in for the skipped rows and the gaps between them, without the gap after the last: two
  // rows of 24 with a gap of 4 make 52. The space after the loop does the same below, so the
  // scroll range covers the whole list.
  if (first > 0) ui.add_space(float(first) * pitch - ui.spacing().item_spacing.y);
  for (std::size_t i = first; i < last; ++i) add_row(ui, i);
  if (last < total) ui.add_space(float(total - last) * pitch - ui.spacing().item_spacing.y);
}

// Deleting and updating need a current comp and do nothing without one; creating works regardless.
// The panel calls this in a right-to-left layout, so the trash button ends up rightmost.
void footer_buttons(uik::Ui& ui, std::optional<std::uint32_t> selected, PendingCommand& pending) {
  const auto on_selected = [&](std::string_view id) {
    if (selected)
      pending = std::pair{std::string(id), json::Value(json::Object{
                                               {"comp", json::Value(std::uint64_t(*selected))}})};
  };
  if (icons::button(ui, "trash", false, "Delete layer comp", 24.0f).clicked())
    on_selected("layerComp.delete");
  if (icons::button(ui, "file-plus", false, "Create new layer comp", 24.0f).clicked())
    pending = std::pair{std::string("layerComp.new"), json::Value(json::Object{})};
  if (icons::button(ui, "rotate-cw", false,
                    "Update layer comp (visibility, position and appearance)", 24.0f)
          .clicked())
    on_selected("layerComp.update");
}

// Leaves 70 points for what stands below the list: 300 available gives 230. Under 150 the floor of
// 80 wins, and from 390 up the list stops at 320.
float list_height(float available) { return std::clamp(available - 70.0f, 80.0f, 320.0f); }

void panel(const EditContext& c, uik::Ui& ui) {
  const Tokens t = paint_util::tokens_of(ui);
  const corvanthel_engine::DocState* state = c.docs.engine.active_doc();
  if (state == nullptr) {
    const auto galley = ui.ctx().layout(i18n::t("No document"),
                                        {11.5f, uik::FontFamily::proportional()}, t.text);
    const auto [at, r] = ui.allocate_exact_size(galley->size(), uik::Sense::hover());
    (void)r;
    ui.painter().galley(at.min, galley, t.text);
    return;
  }
  // The snapshot stays alive through the frame whatever the command does afterwards.
  const std::shared_ptr<const corvanthel_doc::Document> doc = state->doc;
  const CurrentComp current = current_comp(c.ui.ui_state.selected_comp, *doc);
  PendingCommand pending;
  std::optional<std::uint32_t> clicked;
  // Its pointers lead to locals of this call and to the snapshot held by doc, so it must not
  // outlive the frame.
  ListContext list;
  list.last_applied = doc->last_applied_comp;
  list.selected = current.comp();
  list.document = doc.get();
  list.pending = &pending;
  list.new_selection = &clicked;
  list.colors = list_colors(ui);
  uik::ScrollArea area(uik::Id::from("layer-comps"));
  area.max_height = list_height(ui.available_height());
  area.show(ui, [&](uik::Ui& body) { comp_rows(body, list); });

  ui.add_space(4.0f);
  // The arrows are drawn the same for an empty list; their clicks are then ignored.
  const bool any = !doc->layer_comps.empty();
  ui.horizontal([&](uik::Ui& row) {
    row.spacing_mut().item_spacing.x = 2.0f;
    if (icons::button(row, "chevrons-left", false, "Apply previous selected layer comp", 24.0f)
            .clicked() &&
        any)
      pending = std::pair{std::string("layerComp.previous"), json::Value(json::Object{})};
    if (icons::button(row, "chevrons-right", false, "Apply next selected layer comp", 24.0f)
            .clicked() &&
        any)
      pending = std::pair{std::string("layerComp.next"), json::Value(json::Object{})};
    row.with_layout(uik::Layout::right_to_left(uik::Align::Center), [&](uik::Ui& group) {
      group.spacing_mut().item_spacing.x = 2.0f;
      footer_buttons(group, current.comp(), pending);
    });
  });

  // Stored before the command runs, so that the selection set after "layerComp.new" has the last
  // word.
  if (clicked) c.ui.ui_state.selected_comp = clicked;
  if (!pending) return;
  // A failure's text goes to the status line through the command door; the panel goes on.
  (void)c.door.run(pending->first, pending->second);
  if (pending->first == "layerComp.new") {
    // Asked for again because the earlier state was read before the command. The selection moves
    // to whatever comp the document now names as last applied.
    const corvanthel_engine::DocState* after = c.docs.engine.active_doc();
    c.ui.ui_state.selected_comp = after != nullptr ? after->doc->last_applied_comp : std::nullopt;
  }
}

}  // namespace corvanthel_ui::comps_ui
