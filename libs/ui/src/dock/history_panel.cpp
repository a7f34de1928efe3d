/*
 * Draws the undo history of the active document as a clickable list and turns a click into undo or
 * redo steps. The panel puts a snapshot row on top, the scrolling rows in the middle and a footer
 * below. Past entries, the current state and future entries share one row index, oldest first, and
 * the counting, labelling and drawing code all rely on that order. The list changes no history
 * itself: it returns a signed distance from the current row, and the panel runs that many commands
 * once drawing is done.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ops/history.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/doc_panels.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/options_bar.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/painters.hpp"

namespace corvanthel_ui::panels {

namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;

namespace {

// Each channel of the premultiplied colour halved and rounded.
uik::Color32 half_strength(uik::Color32 c) { return paint_util::scaled(c, 0.5f); }

// The footer's buttons from the right edge: icon and tooltip. They take clicks and start
// nothing yet.
constexpr std::pair<std::string_view, std::string_view> kHistoryFooter[] = {
    {"lrs-bin", "Delete current state"},
    {"scan", "Create new snapshot"},
    {"file-plus", "Create new document from current state"},
};

void snapshot_row(const PanelContext& c, uik::Ui& ui, const corvanthel_doc::Document& doc,
                  const Tokens& t) {
  const auto [row, resp] =
      ui.allocate_exact_size({ui.available_width(), 38.0f}, uik::Sense::hover());
  (void)resp;
  const uik::Rect square =
      uik::Rect::from_min_size({row.min.x + 28.0f, row.center().y - 14.0f}, {28.0f, 28.0f});
  // A document without layers gets neither checker nor border, but the name keeps its place.
  if (!doc.layers.empty()) {
    widgets::checker(ui.painter(), square, 4.0f);
    uik::Context ctx = ui.ctx();
    const auto tex = c.canvas.layer_thumb(ctx, doc, doc.layers.front());
    // With a default texture id there is nothing to paint, so the checkerboard alone stays
    // visible.
    if (tex.id() != uik::TextureId{})
      ui.painter().image(tex.id(), square, uik::Rect{{0.0f, 0.0f}, {1.0f, 1.0f}},
                         uik::Color32::white());
    // Stroked after the image so that the border isn't covered by it.
    ui.painter().rect_stroke(square, {}, {1.0f, t.hairline});
  }
  // The name is cut off at the panel's edge: only the head that shows is laid out.
  const uik::FontId font{12.0f, uik::FontFamily::proportional()};
  const auto name = ui.painter().layout_no_wrap(
      uik::row_head(doc.name, font, ui.clip_rect().max.x - (square.max.x + 8.0f)), font,
      t.text_strong);
  ui.painter().galley({square.max.x + 8.0f, row.center().y - name->size().y * 0.5f}, name,
                      t.text_strong);
  // The half unit up keeps the line, 1 thick, inside the row instead of straddling its lower edge.
  ui.painter().hline(row.min.x, row.max.x, row.max.y - 0.5f, {1.0f, t.hairline});
}

}  // namespace

// Expects the untranslated label, since it searches for English words, case-sensitively. The first
// match wins, so a label with both "Layer" and "Fill" gets "layers".
std::string_view history_icon(std::string_view label) {
  const auto has = [label](std::string_view s) { return label.find(s) != std::string_view::npos; };
  if (has("Brush") || has("Eraser")) return "brush";
  if (has("Layer")) return "layers";
  // "Deselect" needs its own test because its lowercase "select" doesn't match "Select".
  if (has("Select") || has("Marquee") || has("Deselect") || has("Lasso")) return "square-dashed";
  if (has("Fill")) return "paint-bucket";
  if (label == "Open") return "image";
  return "sliders-horizontal";
}

// The extra one is the current state, which is in neither list: 3 past and 2 future entries give
// {4, 6}.
HistoryStates history_states(const corvanthel_ops::History& history) {
  const std::size_t past = history.past().size() + 1;
  return {past, past + history.future().size()};
}

// Past and future labels are views into the history's entries, so use them before the history
// changes. An index beyond the last state gives an empty label.
std::string_view history_label(const corvanthel_ops::History& history, std::size_t index) {
  const auto& past = history.past();
  if (index < past.size()) return past[index].label;
  if (index == past.size()) return history.current_label();
  // The future keeps the next redo at its end.
  const auto& future = history.future();
  // With 3 past and 2 future entries, index 4 gives k = 0 and reads future[1], the next redo;
  // index 5 gives k = 1 and reads future[0].
  const std::size_t k = index - past.size() - 1;
  return k < future.size() ? std::string_view(future[future.size() - 1 - k].label) : "";
}

std::optional<std::int64_t> history_list(uik::Ui& ui, HistoryStates states,
                                         const std::function<std::string_view(std::size_t)>& label,
                                         const HistoryColors& colors) {
  // One block for every row, and only the rows the clip shows (one more each side) built:
  // a long history costs the rows in view.
  const float width = ui.available_width();
  // Reserving the full height lets the scroll area measure the whole list even though few rows are
  // built.
  const auto [block, block_resp] =
      ui.allocate_exact_size({width, kHistoryRowHeight * float(states.count)}, uik::Sense::hover());
  (void)block_resp;
  const uik::Rect clip = ui.clip_rect().intersect(block);
  if (clip.height() <= 0.0f && states.count > 0) return std::nullopt;
  const auto index_at = [&](float y) {
    // Clamped while still a float, because converting a negative value to an unsigned index is
    // undefined.
    return std::clamp(std::floor((y - block.min.y) / kHistoryRowHeight), 0.0f, float(states.count));
  };
  // The subtraction is also done in float, so row 0 stays 0 instead of wrapping. A clip from 10.4
  // to 15.2 rows gives first = 9 and last = 16, with last exclusive.
  const auto first = std::size_t(std::max(index_at(clip.min.y) - 1.0f, 0.0f));
  const auto last = std::min(std::size_t(index_at(clip.max.y)) + 1, states.count);
  std::optional<std::int64_t> offset;
  const std::size_t current = states.current();
  // The list follows the current state: when a step is added, undone or redone (or another
  // document's history is shown) the current row is scrolled into view, the newest step at
  // the bottom after an edit.
  const uik::Id followed = ui.id().with("history-followed");
  const std::array<std::size_t, 2> seen{states.count, current};
  uik::Context ctx = ui.ctx();
  // Scrolls only when the pair differs from the stored one; doing it every frame would undo the
  // user's own scrolling.
  if (states.count > 0 && ctx.data().get_temp<std::array<std::size_t, 2>>(followed) != seen) {
    ctx.data().insert_temp(followed, seen);
    ui.scroll_to_rect(
        uik::Rect::from_min_size({block.min.x, block.min.y + float(current) * kHistoryRowHeight},
                                 {width, kHistoryRowHeight}));
  }
  for (std::size_t i = first; i < last; ++i) {
    const uik::Rect row = uik::Rect::from_min_size(
        {block.min.x, block.min.y + float(i) * kHistoryRowHeight}, {width, kHistoryRowHeight});
    // The id comes from the row's index in the whole history, so it doesn't shift as scrolling
    // changes which rows are built.
    const uik::Response r =
        ui.interact(row, ui.id().with("history-row").with(i), uik::Sense::click_());
    if (i == current)
      ui.painter().rect_filled(row, {}, colors.current);
    else if (r.hovered())
      ui.painter().rect_filled(row, {}, half_strength(colors.hover));
    // The English text picks the icon; translation happens only for the drawn text.
    const std::string_view english = label(i);
    const bool undone = i > current;
    const uik::Rect icon =
        uik::Rect::from_center_size({row.min.x + 42.0f, row.center().y}, {12.0f, 12.0f});
    icons::image(ui, history_icon(english), undone ? colors.weak : colors.icon, icon);
    const uik::Color32 text = undone ? colors.weak : colors.text;
    const auto galley = ui.painter().layout_no_wrap(i18n::t(english),
                                                    {12.0f, uik::FontFamily::proportional()}, text);
    ui.painter().galley({row.min.x + 58.0f, row.center().y - galley->size().y * 0.5f}, galley,
                        text);
    // With row 4 current, a click on row 1 gives -3 and a click on row 6 gives 2.
    if (r.clicked()) offset = std::int64_t(i) - std::int64_t(current);
  }
  return offset;
}

void history_panel(const PanelContext& c, uik::Ui& ui) {
  const corvanthel_engine::DocState* state = c.docs.engine.active_doc();
  if (state == nullptr) {
    empty(ui, i18n::t("No document"));
    return;
  }
  const Tokens t = paint_util::tokens_of(ui);
  snapshot_row(c, ui, *state->doc, t);

  const corvanthel_ops::History& history = state->history;
  const HistoryStates states = history_states(history);
  // Filled by position, so the order must match the struct's fields.
  const HistoryColors colors{t.text_strong, t.text_muted, t.text_strong, t.control_hover,
                             t.control_active};
  std::optional<std::int64_t> jump;
  uik::ScrollArea list(uik::Id::from("history-rows"));
  // Keeps 34 for the hairline and footer, but never limits the list below 40: 200 available gives
  // 166, 60 gives 40.
  list.max_height = std::max(ui.available_height() - 34.0f, 40.0f);
  list.show(ui, [&](uik::Ui& body) {
    body.spacing_mut().item_spacing.y = 0.0f;
    jump = history_list(
        body, states, [&](std::size_t i) { return history_label(history, i); }, colors);
  });

  widgets::hairline(ui);
  ui.with_layout(uik::Layout::right_to_left(uik::Align::Center), [&](uik::Ui& row) {
    row.spacing_mut().item_spacing.x = 2.0f;
    for (const auto& [icon, tip] : kHistoryFooter)
      (void)icons::button(row, icon, false, tip, 24.0f);
  });

  // The steps run after the list is drawn; none while a transform is open, and a click on the
  // current row runs nothing.
  if (!jump || *jump == 0 || c.ui.ui_state.transform) return;
  const std::string_view id = *jump < 0 ? "edit.undo" : "edit.redo";
  // One command per step, so -3 runs undo three times; the first run that returns false ends the
  // jump, leaving the steps already made in place.
  for (std::int64_t k = 0, n = std::llabs(*jump); k < n; ++k)
    if (!c.door.run(id, json::Object{})) break;
}

}  // namespace corvanthel_ui::panels
