/*
 * Shows the recorded actions, and records, plays, stops and deletes them through engine commands.
 * Each time it is drawn, panel first calls sync to bring its kept copy in line with the engine,
 * then list draws the rows and notes clicks in a ListState. Commands started from the buttons run
 * through the edit context's door, while sync asks the engine directly. Selection and expanded
 * flags are indexed by position, so they have to be trimmed when the list shrinks.
 */
#include "corvanthel_ui/actions.hpp"

#include <algorithm>
#include <cmath>

#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/shape.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "widgets/paint_util.hpp"

namespace corvanthel_ui::actions {

namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;

namespace {

const uik::Color32 kRecordingRed = uik::Color32::from_rgba_premultiplied(230, 60, 60, 255);

// A whole, non-negative JSON number, else none.
std::optional<std::uint64_t> whole_index(const json::Value* v) {
  if (v == nullptr) return std::nullopt;
  if (v->kind() == json::Kind::UInt) return v->as_uint();
  if (v->kind() == json::Kind::Int && v->as_int() >= 0) return std::uint64_t(v->as_int());
  if (v->kind() == json::Kind::Float) {
    // 3.0 counts as 3, while 3.5 and -1.0 give none, and NaN fails the first comparison. The upper
    // limit lies below 2^64, about 1.845e19, so the cast cannot overflow.
    const double f = v->as_float();
    if (f >= 0.0 && f < 1.8e19 && std::floor(f) == f) return std::uint64_t(f);
  }
  return std::nullopt;
}

// Missing and non-text values both become an empty string, so callers need no check.
std::string text_of(const json::Value* v) {
  return v != nullptr && v->is_string() ? v->as_string() : std::string();
}

// Points down when expanded and right when collapsed, in an 8 by 8 square around the centre.
void triangle(const uik::Painter& p, uik::Vec2 c, bool expanded, uik::Color32 fill) {
  std::vector<uik::Vec2> points =
      expanded ? std::vector<uik::Vec2>{{c.x - 4.0f, c.y - 4.0f},
                                        {c.x + 4.0f, c.y - 4.0f},
                                        {c.x, c.y + 4.0f}}
               : std::vector<uik::Vec2>{
                     {c.x - 4.0f, c.y - 4.0f}, {c.x + 4.0f, c.y}, {c.x - 4.0f, c.y + 4.0f}};
  p.add(uik::Shape{uik::shape::PathShape{std::move(points), true, fill, {}}});
}

void text_at(uik::Ui& ui, std::string_view text, float size, uik::Color32 colour, float x,
             float centre_y, bool right_aligned = false) {
  const auto g = ui.painter().layout_no_wrap(text, {size, uik::FontFamily::proportional()}, colour);
  // For right-aligned text x is the right edge: x = 200 with a text 40 wide starts at 160.
  const float left = right_aligned ? x - g->size().x : x;
  ui.painter().galley({left, centre_y - g->size().y * 0.5f}, g, colour);
}

}  // namespace

json::Value action_steps(const Action& action) {
  json::Array out;
  out.reserve(action.steps.size());
  // Each step is a two-element array of id and parameters, the same shape that sync accepts from
  // "actions.get".
  for (const Step& s : action.steps) out.push_back(json::Array{json::Value(s.id), s.params});
  return out;
}

// Counts the journal entries from start on that change something. The panel's own "actions."
// commands, unknown ids and commands that do not mutate are passed over. A start beyond the
// journal's end gives 0.
std::size_t live_steps(std::span<const std::pair<std::string, json::Value>> journal,
                       std::size_t start) {
  std::size_t n = 0;
  for (std::size_t i = start; i < journal.size(); ++i) {
    const std::string& id = journal[i].first;
    if (id.starts_with("actions.")) continue;
    const auto* spec = corvanthel_engine::commands::find(id);
    if (spec != nullptr && spec->mutating) ++n;
  }
  return n;
}

std::string shown_name(std::string_view name) {
  // Only the template is translated and the rest of the name is put back in: "Action 3" gives n =
  // "3". Other names are looked up whole.
  if (name.starts_with("Action ")) return i18n::fmt(i18n::t("Action {n}"), {{"n", name.substr(7)}});
  return std::string(i18n::t(name));
}

std::string step_label(std::string_view id) {
  const auto* spec = corvanthel_engine::commands::find(id);
  // An id without a command spec is shown as it stands, so the step still has a visible row.
  if (spec == nullptr) return std::string(id);
  std::string_view label = spec->label;
  while (label.ends_with("…")) label.remove_suffix(std::string_view("…").size());
  return std::string(label);
}

// Draws the rows and records what was clicked, but runs no command itself: a double click only
// leaves a play request for the caller.
void list(uik::Ui& ui, ListState& state, const ListColors& colors) {
  if (state.actions.empty()) {
    uik::Context ctx = ui.ctx();
    const float width = ui.available_width();
    const auto g =
        ctx.layout(i18n::t("Record ● a sequence of edits, then play ▶ it on any document."),
                   {11.5f, uik::FontFamily::proportional()}, colors.secondary, width);
    const auto [r, resp] = ui.allocate_exact_size({width, g->size().y}, uik::Sense::hover());
    (void)resp;
    ui.painter().galley(r.min, g, colors.secondary);
    return;
  }
  const float width = ui.available_width();
  for (std::size_t m = 0; m < state.actions.size(); ++m) {
    const Action& action = state.actions[m];
    const auto [row, r] = ui.allocate_exact_size({width, kActionRowHeight}, uik::Sense::click_());
    // The flags may be shorter than the list; a missing one means collapsed. The value is read
    // before the click is handled, so a toggle shows the next time the list is drawn.
    const bool expanded = m < state.expanded.size() && state.expanded[m];
    if (state.selected == m)
      ui.painter().rect_filled(row, {}, colors.selection);
    else if (r.hovered())
      ui.painter().rect_filled(row, {}, paint_util::scaled(colors.hover, 0.5f));
    const float y = row.center().y;
    triangle(ui.painter(), {row.min.x + 12.0f, y}, expanded, colors.triangle);
    icons::image(ui, "play", colors.icon,
                 uik::Rect::from_center_size({row.min.x + 30.0f, y}, {11.0f, 11.0f}));
    text_at(ui, shown_name(action.name), 12.0f, colors.name, row.min.x + 44.0f, y);
    const bool recording = state.recording_into == m;
    // Steps recorded so far are added to the stored ones: 4 stored and 3 recorded show as 7.
    const std::size_t count = action.steps.size() + (recording ? state.recorded : 0);
    text_at(ui, i18n::fmt(i18n::t("{n} steps"), {{"n", std::to_string(count)}}), 11.0f,
            colors.secondary, row.max.x - 8.0f, y, true);
    if (recording) ui.painter().circle_filled({row.max.x - 64.0f, y}, 4.0f, kRecordingRed);
    if (r.clicked()) {
      state.selected = m;
      // A click selects the row wherever it lands, but only the leftmost 20 points, around the
      // triangle, also expand or collapse it.
      if (const auto at = r.interact_pointer_pos(); at && at->x - row.min.x < 20.0f) {
        if (state.expanded.size() <= m) state.expanded.resize(m + 1, false);
        state.expanded[m] = !state.expanded[m];
      }
    }
    if (r.double_clicked()) state.play_request = m;
    if (!expanded) continue;
    for (const Step& step : action.steps) {
      const auto [sr, sresp] = ui.allocate_exact_size({width, kStepRowHeight}, uik::Sense::hover());
      (void)sresp;
      text_at(ui, step_label(step.id), 11.5f, colors.triangle, sr.min.x + 44.0f, sr.center().y);
    }
  }
}

PanelState& panel_state(AppInterface& ui) { return ui.rows.row<PanelState>("actions"); }
const PanelState& panel_state(const AppInterface& ui) { return ui.rows.row<PanelState>("actions"); }

void begin_recording(const EditContext& c) {
  // One recording at a time. If the command fails or returns no usable index, selection and flags
  // stay unchanged.
  if (panel_state(c.ui).recording) return;
  const auto r = c.door.run("actions.record", json::Object{});
  if (!r || !r->is_object()) return;
  const auto index = whole_index(r->find("index"));
  if (!index) return;
  auto& expanded = c.ui.ui_state.action_flags;
  // Grown first, since the new action's index can lie past the end of the flags.
  if (expanded.size() <= *index) expanded.resize(std::size_t(*index) + 1, false);
  expanded[*index] = true;
  c.ui.ui_state.selected_action = std::size_t(*index);
}

// If the engine's list cannot be read, the kept actions stay as they were.
void sync(const DocumentsContext& c) {
  PanelState& kept_state = panel_state(c.ui);
  const auto listed = c.docs.engine.execute("actions.list", json::Object{});
  if (!listed || !listed->is_object()) return;
  const json::Value* recording = listed->find("recording");
  // Only ends the kept recording when the engine reports none; a recording is never started here.
  if (recording == nullptr || recording->is_null()) kept_state.recording.reset();
  const json::Value* all = listed->find("actions");
  if (all == nullptr || !all->is_array()) return;
  const json::Array& rows = all->as_array();
  kept_state.actions.resize(rows.size());
  // An action is read again only when its name or number of steps changed.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string name = text_of(rows[i].find("name"));
    const auto count = whole_index(rows[i].find("steps"));
    Action& kept = kept_state.actions[i];
    // Compared by position, so deleting the first of A, B, C sets B against the kept A and C
    // against the kept B, and both are read again when name or count differs.
    if (kept.name == name && count && kept.steps.size() == *count) continue;
    Action fresh{name, {}};
    const auto got =
        c.docs.engine.execute("actions.get", json::Object{{"action", std::uint64_t(i)}});
    // If the read fails, the action is kept with its name but no steps. The count then differs
    // from a non-zero listed one, so the next sync tries again.
    if (got && got->is_object())
      if (const json::Value* steps = got->find("steps"); steps && steps->is_array())
        for (const json::Value& s : steps->as_array())
          if (s.is_array() && s.as_array().size() == 2 && s.as_array()[0].is_string())
            fresh.steps.push_back(Step{s.as_array()[0].as_string(), s.as_array()[1]});
    kept = std::move(fresh);
  }
}

std::string play_message(const json::Value& result, bool& error) {
  if (const json::Value* failed = result.is_object() ? result.find("failed") : nullptr;
      failed && failed->is_object()) {
    error = true;
    const auto step = whole_index(failed->find("step"));
    // The engine counts steps from 0 and the message from 1: step 2 is reported as "Step 3".
    // Without a usable number it says 1.
    const std::string n = step ? std::to_string(*step + 1) : std::string("1");
    return i18n::fmt(
        i18n::t("Step {n} ({id}) failed: {error}"),
        {{"n", n}, {"id", text_of(failed->find("id"))}, {"error", text_of(failed->find("error"))}});
  }
  // Set on this path as well, so the caller's earlier value never remains.
  error = false;
  const auto ran = result.is_object() ? whole_index(result.find("ran")) : std::nullopt;
  return i18n::fmt(i18n::t("Played {n} steps"), {{"n", std::to_string(ran.value_or(0))}});
}

void panel(const EditContext& c, uik::Ui& ui) {
  // Must come first: the trimming and drawing below use the actions it refreshes.
  sync({c.docs, c.ui});
  auto& ui_state = c.ui.ui_state;
  const PanelState& kept = panel_state(c.ui);
  const std::size_t recorded =
      kept.recording ? live_steps(c.docs.engine.journal, kept.recording->journal_start) : 0;
  // The list may have shrunk since the last draw, and an index past its end would name no action.
  if (ui_state.selected_action && *ui_state.selected_action >= kept.actions.size())
    ui_state.selected_action.reset();
  if (ui_state.action_flags.size() > kept.actions.size())
    ui_state.action_flags.resize(kept.actions.size());

  const Tokens t = paint_util::tokens_of(ui);
  ListState state{kept.actions,
                  ui_state.selected_action,
                  ui_state.action_flags,
                  kept.recording ? kept.recording->action : std::nullopt,
                  recorded,
                  std::nullopt};
  uik::ScrollArea area(uik::Id::from("actions-rows"));
  // Keeps 70 points free below the rows, within limits: 300 available gives 230, 100 gives the
  // minimum of 80, and 500 gives the maximum of 320.
  area.max_height = std::clamp(ui.available_height() - 70.0f, 80.0f, 320.0f);
  area.show(ui, [&](uik::Ui& body) {
    body.spacing_mut().item_spacing.y = 0.0f;
    list(body, state,
         {t.control_hover, t.control_active, t.text, t.text_strong, t.text, t.text_strong});
  });
  ui.add_space(4.0f);

  // Collects the request from a double click or the play button, so that at most one play runs per
  // draw, after the whole row of buttons is laid out.
  std::optional<std::size_t> play = state.play_request;
  ui.horizontal([&](uik::Ui& row) {
    row.spacing_mut().item_spacing.x = 2.0f;
    if (icons::button(row, "square", false, "Stop playing/recording", 24.0f).clicked() &&
        kept.recording)
      (void)c.door.run("actions.stop", json::Object{});
    const auto [rr, rec] = row.allocate_exact_size({24.0f, 24.0f}, uik::Sense::click_());
    if (rec.hovered()) row.painter().rect_filled(rr, uik::Rounding::same(3.0f), t.control_hover);
    row.painter().circle_filled(rr.center(), 5.5f, kept.recording ? kRecordingRed : t.text_strong);
    if (rec.on_hover_text(std::string(i18n::t("Begin recording"))).clicked() && !kept.recording)
      begin_recording(c);
    // Replaces a double click's request by the selection; with nothing selected there is nothing
    // to play.
    if (icons::button(row, "play", false, "Play selection", 24.0f).clicked())
      play = ui_state.selected_action;
    if (icons::button(row, "lrs-newlayer", false, "Create new action", 24.0f).clicked() &&
        !kept.recording)
      begin_recording(c);
    if (icons::button(row, "lrs-bin", false, "Delete", 24.0f).clicked() && !kept.recording &&
        ui_state.selected_action) {
      const std::size_t m = *ui_state.selected_action;
      if (c.door.run("actions.delete", json::Object{{"action", std::uint64_t(m)}})) {
        auto& flags = ui_state.action_flags;
        // Removing the flag at the same index keeps later rows matched to theirs: collapsed,
        // expanded, expanded becomes expanded, expanded after deleting the first. Done only if the
        // command succeeded.
        if (m < flags.size()) flags.erase(flags.begin() + std::ptrdiff_t(m));
        ui_state.selected_action.reset();
      }
    }
  });

  if (!play) return;
  const auto r = c.door.run("actions.play", json::Object{{"action", std::uint64_t(*play)}});
  // A play that could not run at all leaves the status untouched here. One that stopped at a step
  // still returns a result, and play_message turns it into an error text.
  if (!r) return;
  bool error = false;
  ui_state.status = play_message(*r, error);
  ui_state.status_error = error;
}

}  // namespace corvanthel_ui::actions
