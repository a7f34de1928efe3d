// The floating Notes and Measurement Log panels on the generic panel window, the CSV export of
// the log, and the three analysis dialogs. Each window works on copies of its state, collects at
// most one pending action while it is drawn and carries it out after the window.
#include <fmt/format.h>
#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <string_view>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/analysis_cmds.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/analysis_ui.hpp"
#include "corvanthel_ui/dock_context.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/services.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "widgets/dropdown.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/painters.hpp"

namespace corvanthel_ui::analysis_ui {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
namespace pd = corvanthel_engine::params;
using corvanthel_engine::analysis_cmds::LOG_COLUMNS;

namespace {

// Draws two floating panels and a dialog and turns their buttons into engine commands. A single
// entry point, called per frame, looks at the open flags in the shared analysis state and draws
// what is open. The dialog's values travel as one params object: it is copied out of the state,
// edited in place by the form's fields, then stored back, dropped or turned into a command. The
// export first asks the engine for the CSV text and then hands it to the configured writer.
constexpr std::string_view kSetScale = "image.analysis.setMeasurementScale";
constexpr std::string_view kPlaceMarker = "image.analysis.placeScaleMarker";
constexpr std::string_view kSelectDataPoints = "image.analysis.selectDataPoints";

// The declaration of `key` among the parameters of `command`: the dialogs read the values they
// show as the command they run reads them.
const pd::Decl& command_decl(std::string_view command, std::string_view key) {
  // The result of the command lookup is dereferenced unchecked, so the command must be a
  // registered name.
  return pd::find(corvanthel_engine::commands::find(command)->decls, key);
}

// The scale's units the dialog shows, as the scale's command reads them: "pixels" without a text.
std::string units_of(const json::Object& params) {
  // The text is copied into a string within the same expression, because the params value it is
  // read from is a temporary.
  return std::string(
      pd::read_text(json::Value(params), command_decl(kSetScale, "units")).value_or("pixels"));
}

constexpr PanelPlace kLogPlace{"Measurement Log", 620.0f, 300.0f, 470.0f};
constexpr PanelPlace kNotesPlace{"Notes", 260.0f, 40.0f, 300.0f};
// Where the dialog keeps the width of its form.
const uik::Id kDialogWidth = uik::Id::from("analysis-dialog-width");

// A text at `size` points in `color`, allocated in the layout.
uik::Response panel_text(uik::Ui& ui, const std::string& text, float size, uik::Color32 color) {
  const auto galley =
      ui.painter().layout_no_wrap(text, {size, uik::FontFamily::proportional()}, color);
  // The text is laid out first because its measured size is the space to reserve; the same layout
  // is then painted, without a second pass.
  const auto [rect, resp] = ui.allocate_exact_size(galley->size(), uik::Sense::hover());
  ui.painter().galley(rect.min, galley, color);
  return resp;
}

// A text in a box of `w` × `h` points, centred vertically.
void boxed_text(uik::Ui& ui, const std::string& text, float w, float h, float size,
                uik::Color32 color) {
  const auto [rect, resp] = ui.allocate_exact_size({w, h}, uik::Sense::hover());
  (void)resp;
  const auto galley =
      ui.painter().layout_no_wrap(text, {size, uik::FontFamily::proportional()}, color);
  // Half the text's height is taken from the centre: in a box 18 points high, a text of 12 starts
  // 3 points below the top. The text is neither clipped nor wrapped to the width w.
  ui.painter().galley({rect.min.x, rect.center().y - galley->size().y * 0.5f}, galley, color);
}

uik::Frame floating_frame(const Tokens& t) {
  uik::Frame f;
  f.fill = t.surface_bg;
  f.stroke = {1.0f, t.border};
  // The radius is brought into 0 to 255 and cut to whole points: 8.6 gives 8 and a negative theme
  // value gives 0.
  f.rounding = uik::Rounding::same(std::min(std::trunc(std::max(t.radius_lg, 0.0f)), 255.0f));
  f.shadow = {{0.0f, 10.0f}, 30.0f, 0.0f, t.shadow};
  f.inner_margin = uik::Margin::same(8.0f);
  return f;
}

// An unknown key serves as its own label. In that case the result is a view of the argument, so
// the argument must outlive it.
std::string_view column_label(std::string_view key) {
  for (const auto& c : LOG_COLUMNS)
    if (c.key == key) return c.label;
  return key;
}

// A cell's text: a string as it is, null or a missing key empty, anything else compact JSON.
std::string cell_text(const corvanthel_engine::analysis_cmds::LogRow& row, std::string_view key) {
  const auto it = row.values.find(std::string(key));
  if (it == row.values.end() || it->second.is_null()) return {};
  if (it->second.is_string()) return it->second.as_string();
  return json::write_compact(it->second);
}

// ---- the Measurement Log panel ----

struct LogAction {
  // What a click asked for, carried out after the window is drawn. Export uses rows, Command uses
  // command and params, and Record needs none of them. A later click in the same frame would
  // replace an earlier one.
  enum class Kind : std::uint8_t { None, Record, Export, Command };
  Kind kind = Kind::None;
  std::vector<std::uint64_t> rows;
  std::string command;
  json::Value params;
};

// Adds a missing id at the end and removes a present one, so the selection holds no duplicates and
// keeps the order of the clicks, which is also the order in which the ids are exported.
void toggle_row(std::vector<std::uint64_t>& selection, std::uint64_t id) {
  if (std::ranges::find(selection, id) != selection.end()) {
    std::erase(selection, id);
  } else {
    selection.push_back(id);
  }
}

// The columns the log shows and the log they were found in. Rows are only ever appended (with a
// new, larger id) or removed, so its length and first and last ids tell one log from another.
struct LogColumnsSeen {
  std::size_t rows = 0;
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  // Needed for an empty log: its length and ids are all 0, the same as the defaults, so without
  // this flag the first lookup would be skipped.
  bool found = false;
  std::vector<std::string> columns;
};

// The log's columns without the histogram: every key of any row, looked for through the rows
// only when the log changed, so that a frame lays out no more than the visible rows.
const std::vector<std::string>& shown_log_columns(
    uik::Ui& ui, const std::vector<corvanthel_engine::analysis_cmds::LogRow>& rows) {
  uik::Context ctx = ui.ctx();
  auto& seen = ctx.data().get_temp_mut_or_default<LogColumnsSeen>(ui.id().with("log-columns"));
  const std::uint64_t first = rows.empty() ? 0 : rows.front().id;
  const std::uint64_t last = rows.empty() ? 0 : rows.back().id;
  if (!seen.found || seen.rows != rows.size() || seen.first != first || seen.last != last) {
    // The identity is stored together with a cleared column list, which the loop then refills.
    // Leaving out one of the three values would either repeat the search in each frame or keep
    // stale columns.
    seen = {rows.size(), first, last, true, {}};
    for (auto& key : corvanthel_engine::analysis_cmds::log_columns(rows))
      if (key != "histogram") seen.columns.push_back(std::move(key));
  }
  return seen.columns;
}

void log_table(uik::Ui& ui, const std::vector<corvanthel_engine::analysis_cmds::LogRow>& rows,
               std::vector<std::uint64_t>& selection, const Tokens& t) {
  // A copy, because the function returns a reference into the context's temporary data, which
  // later calls may change while the table is drawn.
  const std::vector<std::string> columns = shown_log_columns(ui, rows);
  const uik::FontId font{10.5f, uik::FontFamily::proportional()};
  // Columns as wide as their header or the first row's cell (the rows of one log differ little),
  // at least 40 points, 10 apart: no other row is laid out for it.
  std::vector<float> widths;
  float total = 0.0f;
  for (const auto& key : columns) {
    const auto g = ui.painter().layout_no_wrap(std::string(i18n::t(column_label(key))), font,
                                               t.text_muted);
    // A header 30 points wide over a first cell of 52 gives max(40, 30) = 40 and then max(40, 52 +
    // 4) = 56. The column adds 56 + 10 = 66 to the total. Wider cells in later rows are clipped
    // when drawn.
    float w = std::max(40.0f, g->size().x);
    if (!rows.empty())
      w = std::max(w, ui.painter().layout_no_wrap(cell_text(rows.front(), key), font, t.text)
                              ->size()
                              .x +
                          4.0f);
    widths.push_back(w);
    total += widths.back() + 10.0f;
  }
  const float row_h = 18.0f;
  // Draws the data row r, counted without the header. The stripe of odd rows is painted before the
  // selection colour, so that a selected row covers it.
  const auto draw_cells = [&](uik::Ui& u, std::size_t r) {
    const auto& row = rows[r];
    const bool selected = std::ranges::find(selection, row.id) != selection.end();
    const auto [rect, resp] = u.allocate_exact_size({std::max(total, 1.0f), row_h},
                                                    uik::Sense::hover());
    (void)resp;
    if (r % 2 == 1) u.painter().rect_filled(rect, {}, t.surface_alt_bg);
    if (selected) u.painter().rect_filled(rect, {}, t.accent);
    const uik::Color32 color = selected ? t.primary_text : t.text;
    float x = rect.min.x;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const uik::Rect cell{{x, rect.min.y}, {x + widths[c], rect.max.y}};
      const std::string text = cell_text(row, columns[c]);
      // The first column alone takes clicks, so a row is selected through its first cell. The
      // interaction id contains the row's id rather than its position, which keeps it steady when
      // rows above are removed.
      if (c == 0) {
        const uik::Response hit = u.interact(cell, u.id().with("log-row").with(row.id),
                                             uik::Sense::click_());
        if (selected) u.painter().rect_stroke(cell, uik::Rounding::same(2.0f), {1.0f, t.border});
        if (hit.clicked()) toggle_row(selection, row.id);
      }
      // Intersecting with the current clip keeps a cell's text inside its column and also inside
      // the scrolled area.
      const uik::Painter clipped = u.painter().with_clip_rect(u.painter().clip_rect().intersect(cell));
      const auto g = clipped.layout_no_wrap(text, font, color);
      clipped.galley({cell.min.x + 2.0f, cell.center().y - g->size().y * 0.5f}, g, color);
      x += widths[c] + 10.0f;
    }
  };
  // Draws just the visible rows. The count is one higher than the log because index 0 is the
  // header, which therefore scrolls with the rows; index i shows log row i - 1. The scroll area
  // relies on each row being row_h high.
  uik::ScrollArea::both(ui.id().with("log-grid"))
      .with_max_width(620.0f)
      .with_max_height(220.0f)
      .show_rows(ui, row_h, rows.size() + 1, [&](uik::Ui& u, std::size_t first, std::size_t last) {
        u.spacing_mut().item_spacing.y = 2.0f;
        for (std::size_t i = first; i < last; ++i) {
          if (i == 0) {
            const auto [rect, resp] =
                u.allocate_exact_size({std::max(total, 1.0f), row_h}, uik::Sense::hover());
            (void)resp;
            float x = rect.min.x;
            for (std::size_t c = 0; c < columns.size(); ++c) {
              const auto g = u.painter().layout_no_wrap(std::string(i18n::t(column_label(columns[c]))),
                                                        font, t.text_muted);
              u.painter().galley({x + 2.0f, rect.center().y - g->size().y * 0.5f}, g,
                                 t.text_muted);
              x += widths[c] + 10.0f;
            }
            continue;
          }
          draw_cells(u, i - 1);
        }
      });
}

void log_panel(const DockContext& c, uik::Context& ctx) {
  AnalysisUi& a = c.ui.ui_state.analysis;
  const auto& rows = c.docs.engine.analysis.log;
  // The selection is edited as a copy while rows stays a reference to the engine's log, which is
  // why commands that may change the log wait until the window is done.
  std::vector<std::uint64_t> selection = a.log_selection;
  LogAction action;
  bool close = false;
  panel_window(ctx, kLogPlace, panels_area(c.ui), c.docs.engine.prefs.workspace_locked,
               [&](uik::Ui& ui) {
                 const Tokens t = paint_util::tokens_of(ui);
                 close = title_row(ui, i18n::t(kLogPlace.title));
                 ui.horizontal([&](uik::Ui& row) {
                   if (widgets::secondary_button(row, i18n::t("Record Measurements"), 0.0f)
                           .clicked())
                     action.kind = LogAction::Kind::Record;
                   if (widgets::secondary_button(row, i18n::t("Select All"), 0.0f).clicked()) {
                     // Cleared first, so that ids already selected do not appear twice.
                     selection.clear();
                     for (const auto& r : rows) selection.push_back(r.id);
                   }
                   if (widgets::secondary_button(row, i18n::t("Deselect All"), 0.0f).clicked())
                     selection.clear();
                   // The child lays out from the right, so the first button added, the trash,
                   // stands at the far right and the export button to its left. The row is
                   // afterwards widened to cover them.
                   uik::Ui end = row.child_ui(row.available_rect_before_wrap(),
                                              uik::Layout::right_to_left(uik::Align::Center));
                   if (icons::button(end, "trash", false, i18n::t("Delete selected measurements"),
                                     22.0f)
                           .clicked() &&
                       !selection.empty()) {
                     json::Array ids;
                     for (const auto id : selection) ids.emplace_back(id);
                     // The ids are packed into the command's params here, so the action's own rows
                     // stay empty. With nothing selected the click is ignored.
                     action = {LogAction::Kind::Command, {}, "measurementLog.delete",
                               json::Object{{"rows", std::move(ids)}}};
                   }
                   if (icons::button(end, "file", false,
                                     i18n::t("Export selected measurements (CSV)"), 22.0f)
                           .clicked())
                     action = {LogAction::Kind::Export, selection, {}, {}};
                   row.expand_to_include_rect(end.min_rect());
                 });
                 log_table(ui, rows, selection, t);
               });
  // Stored before the action runs, because a successful delete clears the selection below; storing
  // it later would bring back ids of deleted rows.
  a.log_selection = selection;
  if (close) a.measurement_log_open = false;
  switch (action.kind) {
    case LogAction::Kind::None: break;
    case LogAction::Kind::Record:
      (void)c.invoke(ctx, "image.analysis.recordMeasurements", json::Object{});
      break;
    case LogAction::Kind::Export: {
      // With no row selected the export gets nullopt instead of an empty list, and export_log then
      // sends no "rows" key at all.
      const auto ids = action.rows.empty() ? std::nullopt
                                           : std::optional<std::vector<std::uint64_t>>(action.rows);
      const CommandResult done = export_log(c, ids);
      // The text "cancelled" is the signal by which export_log marks a dismissed save, so the two
      // must stay the same. Other failures go to the status line.
      if (!done && done.error().message != "cancelled") {
        c.ui.ui_state.status = done.error().message;
        c.ui.ui_state.status_error = true;
      }
      break;
    }
    case LogAction::Kind::Command:
      if (c.door.run(action.command, action.params)) a.log_selection.clear();
      break;
  }
}

// ---- the Notes panel ----

void notes_panel(const DockContext& c, uik::Context& ctx) {
  AnalysisUi& a = c.ui.ui_state.analysis;
  const auto* state = c.docs.engine.active_doc();
  // The notes are copied, so the text and the count stay valid while the window is drawn. Without
  // an active document the list is empty and the panel shows its hint.
  const std::vector<corvanthel_doc::analysis::Note> notes =
      state != nullptr ? state->doc->notes : std::vector<corvanthel_doc::analysis::Note>{};
  const std::size_t count = notes.size();
  std::optional<std::size_t> current;
  if (count > 0)
    current = a.selected_note && *a.selected_note < count ? std::size_t(*a.selected_note) : 0;
  std::optional<json::Object> pending;
  bool remove = false;
  bool close = false;
  panel_window(ctx, kNotesPlace, panels_area(c.ui), c.docs.engine.prefs.workspace_locked,
               [&](uik::Ui& ui) {
                 const Tokens t = paint_util::tokens_of(ui);
                 close = title_row(ui, i18n::t(kNotesPlace.title));
                 if (current) {
                   const auto& note = notes[*current];
                   panel_text(ui,
                              note.author.empty() ? std::string(i18n::t("No author")) : note.author,
                              11.0f, t.text_muted);
                   std::string text = note.text;
                   uik::TextEdit field = uik::TextEdit::multiline_(text);
                   field.desired_rows = 6;
                   (void)ui.add(field.with_desired_width(ui.available_width())
                                    .with_id(ui.id().with("note-text")));
                   if (text != note.text)
                     pending = json::Object{{"index", *current},
                                            {"text", text},
                                            {"coalesce", fmt::format("note-{}", *current)}};
                 } else {
                   panel_text(ui, std::string(i18n::t("Click with the Note tool to add a note.")),
                              11.0f, t.text_muted);
                 }
                 widgets::hairline(ui);
                 ui.horizontal([&](uik::Ui& row) {
                   row.add_enabled_ui(count > 1, [&](uik::Ui& u) {
                     if (icons::button(u, "chevrons-left", false, i18n::t("Previous note"), 22.0f)
                             .clicked() &&
                         current)
                       current = (count + *current - 1) % count;
                     if (icons::button(u, "chevrons-right", false, i18n::t("Next note"), 22.0f)
                             .clicked() &&
                         current)
                       current = (*current + 1) % count;
                   });
                   panel_text(row,
                              current ? fmt::format("{} of {}", *current + 1, count)
                                      : std::string("0 of 0"),
                              11.0f, t.text_muted);
                   uik::Ui end = row.child_ui(row.available_rect_before_wrap(),
                                              uik::Layout::right_to_left(uik::Align::Center));
                   end.add_enabled_ui(current.has_value(), [&](uik::Ui& u) {
                     if (icons::button(u, "trash", false, i18n::t("Delete note"), 22.0f).clicked())
                       remove = true;
                   });
                   row.expand_to_include_rect(end.min_rect());
                 });
               });
  a.selected_note = current ? std::optional<std::uint64_t>(*current) : std::nullopt;
  // Text changes are sent before a deletion, while the indices still refer to the list that was
  // drawn.
  if (pending) (void)c.door.run("notes.set", *pending);
  if (remove && current) {
    if (c.door.run("notes.delete", json::Object{{"index", *current}})) {
      if (count <= 1) {
        a.selected_note.reset();
      } else {
        // The selection stays at the same position, which now holds the following note, or moves
        // to the new last one. Of 3 notes, deleting index 2 selects min(1, 2) = 1 and deleting
        // index 0 selects 0. The last remaining note is handled above, since count - 2 would wrap
        // around.
        a.selected_note = std::min<std::uint64_t>(count - 2, *current);
      }
    }
  }
  if (close) a.notes_open = false;
}

// ---- the dialog ----

std::string_view dialog_title(std::string_view kind) {
  if (kind == "dataPoints") return "Select Data Points";
  if (kind == "scale") return "Measurement Scale";
  return "Measurement Scale Marker";
}

// Needs an open dialog, which windows checks before the call. Kind and params are copies, so the
// state can be replaced or reset after the form has been drawn.
void dialog_window(const DockContext& c, uik::Context& ctx) {
  AnalysisUi& a = c.ui.ui_state.analysis;
  const std::string kind = a.dialog->kind;
  json::Object params = a.dialog->params;
  DialogResult result = DialogResult::Open;
  const Tokens t = Tokens::get(ctx);
  const std::string title(i18n::t(dialog_title(kind)));
  uik::Area(uik::Id::from("analysis-dialog"))
      .with_order(uik::Order::Foreground)
      .with_fixed_pos(ctx.screen_rect().center())
      .with_pivot(uik::Align2::center_center())
      .with_movable(false)
      .show(ctx, [&](uik::Ui& ui) {
        (void)floating_frame(t).show(ui, [&](uik::Ui& body) {
          // As wide as the form was in the frame before: the title's rule takes the width it
          // is given.
          if (const auto w = ctx.data().get_temp<float>(kDialogWidth)) body.set_max_width(*w);
          dialog(body, title, kind, params, result);
        });
      });
  switch (result) {
    case DialogResult::Open: a.dialog = AnalysisDialog{kind, std::move(params)}; break;
    case DialogResult::Cancel: a.dialog.reset(); break;
    case DialogResult::Ok: {
      // Closed before the command runs and whatever its outcome, so a failing command does not
      // bring the form back.
      a.dialog.reset();
      if (auto cmd = dialog_command(kind, params)) (void)c.door.run(cmd->first, cmd->second);
      break;
    }
  }
}

// The values the dialog holds under the keys `keys` of `command`, each as it stands (null without
// one): the parameters it runs the command with.
json::Object copied(const json::Object& params, std::string_view command,
                    std::span<const std::string_view> keys) {
  // A named local, because value_of returns a pointer that may lead into it.
  const json::Value given(params);
  json::Object out;
  for (const std::string_view key : keys) {
    const json::Value* v = pd::value_of(given, command_decl(command, key));
    // A key without a value is passed as an explicit null, not dropped, so the result holds each
    // requested key. With params {"length": 5}, the keys "length" and "fontSize" give {"length":
    // 5, "fontSize": null}.
    out.insert_or_assign(key, v != nullptr ? *v : json::Value());
  }
  return out;
}

// Whether the scale dialog holds the default scale.
bool default_preset(const json::Object& params) {
  return pd::read_text(json::Value(params), command_decl(kSetScale, "preset")) == "default";
}

// One column of checkboxes over the list of names stored under key. The params are written only
// when a box was toggled, so drawing the dialog leaves a missing list missing.
void data_point_group(uik::Ui& ui, json::Object& params, std::string_view title,
                      std::string_view key, const Tokens& t) {
  ui.vertical([&](uik::Ui& col) {
    panel_text(col, std::string(i18n::t(title)), 11.0f, t.text);
    std::vector<std::string> list;
    const json::Value given(params);
    if (const json::Value* v = pd::value_of(given, command_decl(kSelectDataPoints, key));
        v != nullptr && v->is_array()) {
      for (const auto& e : v->as_array())
        if (e.is_string()) list.push_back(e.as_string());
    }
    bool toggled = false;
    for (const auto& point : corvanthel_engine::analysis_cmds::available(key)) {
      bool on = std::ranges::find(list, point) != list.end();
      if (widgets::checkbox(col, on, column_label(point)).changed()) {
        // Erased before it is added, so a name cannot appear twice. From [a, b], clearing a gives
        // [b] and ticking it again gives [b, a]. Stored names that have no checkbox stay in the
        // list.
        std::erase(list, point);
        if (on) list.push_back(point);
        toggled = true;
      }
    }
    if (toggled) {
      json::Array out;
      for (auto& k : list) out.emplace_back(std::move(k));
      params.insert_or_assign(key, std::move(out));
    }
  });
}

// The form of a dialog kind.
void dialog_form(uik::Ui& ui, std::string_view kind, json::Object& params, const Tokens& t) {
  if (kind == "dataPoints") {
    ui.with_layout(uik::Layout::left_to_right(uik::Align::Min), [&](uik::Ui& row) {
      constexpr std::pair<std::string_view, std::string_view> kGroups[] = {
          {"Selections", "selection"}, {"Ruler Tool", "ruler"}, {"Count Tool", "count"}};
      for (const auto& [group_title, key] : kGroups) {
        data_point_group(row, params, group_title, key, t);
        row.add_space(12.0f);
      }
    });
  } else if (kind == "scale") {
    constexpr std::pair<std::string_view, std::string_view> kPresets[] = {{"custom", "Custom"},
                                                                          {"default", "Default"}};
    choice(ui, params, "preset", "Presets:", kPresets);
    // Read after the preset dropdown has run, so a switch to "default" disables the fields in the
    // same frame. The custom lengths and units stay in params and return when the preset is
    // switched back.
    const bool custom = !default_preset(params);
    ui.add_enabled_ui(custom, [&](uik::Ui& group) {
      num_field(group, params, "pixelLength", "Pixel Length:", {0.001f, 10000000.0f}, "");
      num_field(group, params, "logicalLength", "Logical Length:", {0.0001f, 10000000.0f}, "");
      group.horizontal([&](uik::Ui& row) {
        boxed_text(row, std::string(i18n::t("Logical Units:")), 110.0f, 18.0f, 11.0f,
                   t.text_muted);
        std::string units = units_of(params);
        const std::string before = units;
        (void)row.add(uik::TextEdit::singleline(units).with_desired_width(80.0f).with_id(
            row.id().with("an-units")));
        // Written only on a real edit, so the fallback text "pixels" is displayed without being
        // stored.
        if (units != before) params.insert_or_assign("units", units);
      });
    });
    std::string summary;
    if (custom) {
      const json::Value given(params);
      const auto length = [&](std::string_view key) {
        // Lengths not given count as 1 in this line. The logical length is printed with four
        // decimals, so 2.5 with the units "mm" ends the line as "2.5000 mm".
        return pd::given_number(given, command_decl(kSetScale, key)).value_or(1.0);
      };
      summary = fmt::format("{} pixels = {:.4f} {}",
                            corvanthel_engine::analysis_cmds::trim_num(length("pixelLength")),
                            length("logicalLength"), units_of(params));
    } else {
      summary = "1 pixels = 1.0000 pixels";
    }
    panel_text(ui, std::string(i18n::t(summary)), 11.0f, t.text_muted);
  } else {
    // Each kind other than the two above gets the marker form, which matches the fallback of
    // dialog_title. The units are shown as the suffix of the length and cannot be edited here.
    const std::string units = units_of(params);
    num_field(ui, params, "length", "Length:", {0.0001f, 10000000.0f}, units);
    num_field(ui, params, "fontSize", "Font Size:", {1.0f, 1000.0f}, "pt");
    bool display = pd::read_flag(json::Value(params), command_decl(kPlaceMarker, "displayText"));
    if (widgets::checkbox(ui, display, "Display Text").changed())
      params.insert_or_assign("displayText", display);
    constexpr std::pair<std::string_view, std::string_view> kPositions[] = {{"bottom", "Bottom"},
                                                                            {"top", "Top"}};
    choice(ui, params, "textPosition", "Text Position:", kPositions);
    constexpr std::pair<std::string_view, std::string_view> kColors[] = {{"black", "Black"},
                                                                         {"white", "White"}};
    choice(ui, params, "color", "Color:", kColors);
  }
}

}  // namespace

// The result is ordered left, top, right, bottom. The canvas is preferred, then the central area,
// and the whole screen serves while neither has been recorded.
std::array<float, 4> panels_area(const AppInterface& ui) {
  if (ui.canvas_rect) {
    const auto& r = *ui.canvas_rect;
    return {r.min.x, r.min.y, r.max.x, r.max.y};
  }
  if (ui.central_rect) {
    const auto& r = *ui.central_rect;
    return {r.min.x, r.min.y, r.max.x, r.max.y};
  }
  return ui.screen_rect;
}

// Runs content once inside a framed area of fixed width. The area is identified by the panel's
// title, so two panels with the same title would share one position. A locked workspace makes the
// panel immovable.
void panel_window(uik::Context& ctx, const PanelPlace& place, std::array<float, 4> area,
                  bool locked, const std::function<void(uik::Ui&)>& content) {
  const Tokens t = Tokens::get(ctx);
  // The default place is measured from the right edge: an area from 0 to 1000 with a width of 260
  // and a right_inset of 40 gives 1000 - 260 - 16 - 40 = 684. In a narrow area the panel stops 8
  // points inside the left edge instead of leaving it.
  const float x = std::max(area[2] - place.width - 16.0f - place.right_inset, area[0] + 8.0f);
  const float y = area[1] + place.top_offset;
  uik::Area(uik::Id::from("panel-window").with(place.title))
      .with_default_pos({x, y})
      .with_movable(!locked)
      .show(ctx, [&](uik::Ui& ui) {
        (void)floating_frame(t).show(ui, [&](uik::Ui& body) {
          body.set_width(place.width);
          content(body);
        });
      });
}

// Returns whether the close button was clicked in this frame and changes no state itself; the
// caller clears its own open flag.
bool title_row(uik::Ui& ui, std::string_view title) {
  const Tokens t = paint_util::tokens_of(ui);
  bool clicked = false;
  ui.horizontal([&](uik::Ui& row) {
    panel_text(row, std::string(i18n::t(title)), 12.0f, t.text);
    uik::Ui end = row.child_ui(row.available_rect_before_wrap(),
                               uik::Layout::right_to_left(uik::Align::Center));
    clicked = icons::button(end, "x", false, i18n::t("Close"), 20.0f).clicked();
    row.expand_to_include_rect(end.min_rect());
  });
  widgets::hairline(ui);
  ui.add_space(4.0f);
  return clicked;
}

// Returns the path and the row count on success. A missing save panel and a dismissed one both end
// in the error "cancelled", which log_panel keeps silent. The engine's export runs before the user
// is asked for a path, so an export error appears without a file dialog.
CommandResult export_log(const DockContext& c,
                         const std::optional<std::vector<std::uint64_t>>& rows) {
  json::Object params;
  if (rows) {
    json::Array ids;
    for (const auto id : *rows) ids.emplace_back(id);
    params.insert_or_assign("rows", std::move(ids));
  }
  CommandResult exported = c.door.run("measurementLog.export", params);
  if (!exported) return exported;
  const auto fail = [](std::string message) -> CommandResult {
    return std::unexpected(UiError{UiErrorCode::Unavailable, std::move(message)});
  };
  using corvanthel_engine::analysis_cmds::LogExport;
  LogExport read;
  if (auto status = from_json(*exported, json::Source::Tree, read); !status)
    return fail("bad Measurement Log export: " + json::to_string(status.error()));
  const std::string text = read.csv.value_or(std::string());
  const std::uint64_t counted = read.rows;
  const Services& services = c.services;
  // Holds copies of the text and the count, because save_path receives this function and may call
  // it after export_log has returned. The services are held by reference and must outlive it.
  const auto write_to = [text, counted, fail, &services](const std::string& path) -> CommandResult {
    if (!services.write_file) return fail("no writer configured");
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    if (auto written = services.write_file(path, bytes); !written)
      return fail(written.error().message);
    LogExport written_to;
    written_to.path = path;
    written_to.rows = counted;
    return corvanthel_engine::analysis_cmds::to_json(written_to);
  };
  if (!c.services.save_panel) return fail("cancelled");
  const auto path = c.save_path("Measurements.csv", "Export Measurements", write_to);
  if (!path) return fail("cancelled");
  return write_to(*path);
}

// Draws the open windows in a fixed order. Each flag is read just before its window, so it
// reflects what the earlier windows' commands did in this frame, and the check on dialog is what
// allows dialog_window to dereference it.
void windows(const DockContext& c, uik::Context& ctx) {
  if (c.ui.ui_state.analysis.measurement_log_open) log_panel(c, ctx);
  if (c.ui.ui_state.analysis.notes_open) notes_panel(c, ctx);
  if (c.ui.ui_state.analysis.dialog) dialog_window(c, ctx);
}

// Maps a finished form to the command that carries it out. Only the keys of that command are
// passed on, so other values held by the form stay behind. An unknown kind gives nullopt and
// nothing runs.
std::optional<std::pair<std::string, json::Value>> dialog_command(std::string_view kind,
                                                                  const json::Object& params) {
  using Command = std::pair<std::string, json::Value>;
  if (kind == "dataPoints") {
    constexpr std::string_view kKeys[] = {"selection", "ruler", "count"};
    return Command{std::string(kSelectDataPoints), copied(params, kSelectDataPoints, kKeys)};
  }
  if (kind == "scale") {
    // The default scale is sent as the preset alone; custom lengths still held by the form are
    // left out, since they do not apply to it.
    if (default_preset(params))
      return Command{std::string(kSetScale), json::Object{{"preset", "default"}}};
    constexpr std::string_view kKeys[] = {"pixelLength", "logicalLength", "units"};
    json::Object custom = copied(params, kSetScale, kKeys);
    // Set explicitly, because the form may hold no preset until the user touches the dropdown.
    custom.insert_or_assign("preset", "custom");
    return Command{std::string(kSetScale), std::move(custom)};
  }
  if (kind == "scaleMarker") {
    constexpr std::string_view kKeys[] = {"length", "fontSize", "displayText", "textPosition",
                                          "color"};
    return Command{std::string(kPlaceMarker), copied(params, kPlaceMarker, kKeys)};
  }
  return std::nullopt;
}

// A labelled number field bound to params[key]. A missing key or one without a number starts from
// 0 and stays unwritten until the field reports a change.
void num_field(uik::Ui& ui, json::Object& params, std::string_view key, std::string_view label,
               NumRange range, std::string_view suffix) {
  const Tokens t = paint_util::tokens_of(ui);
  ui.horizontal([&](uik::Ui& row) {
    boxed_text(row, std::string(i18n::t(label)), 110.0f, 18.0f, 11.0f, t.text_muted);
    const json::Value* v = params.find(key);
    float value = v != nullptr && v->is_number() ? float(number_value(*v)) : 0.0f;
    if (widgets::value_field(row, value, {range.min, range.max}, suffix, 80.0f).changed())
      params.insert_or_assign(key, std::isfinite(value) ? json::Value(double(value)) : json::Value());
  });
}

// A labelled dropdown bound to the text in params[key]. The options must not be empty: without a
// stored text the first one is shown, and it is not written until the user picks something.
void choice(uik::Ui& ui, json::Object& params, std::string_view key, std::string_view label,
            std::span<const std::pair<std::string_view, std::string_view>> options) {
  const Tokens t = paint_util::tokens_of(ui);
  ui.horizontal([&](uik::Ui& row) {
    boxed_text(row, std::string(i18n::t(label)), 110.0f, 18.0f, 11.0f, t.text_muted);
    const json::Value* v = params.find(key);
    std::string_view current = v != nullptr && v->is_string() ? std::string_view(v->as_string())
                                                              : options.front().first;
    // A copy of the current text, because the view may point into params, which is changed below.
    // The dropdown edits this copy in place.
    std::string held(current);
    std::vector<std::pair<std::string, std::string_view>> entries;
    for (const auto& [value, text] : options) entries.emplace_back(std::string(value), text);
    if (widgets::dropdown(row, fmt::format("an-{}", key), held, entries, 120.0f))
      params.insert_or_assign(key, held);
  });
}

// Draws the title, the form and the OK and Cancel buttons. It changes result only on a click, so
// the caller must set it to Open beforehand; params is edited in place even if Cancel follows, and
// discarding it is the caller's part.
void dialog(uik::Ui& ui, std::string_view title, std::string_view kind, json::Object& params,
            DialogResult& result) {
  const Tokens t = paint_util::tokens_of(ui);
  panel_text(ui, std::string(title), 13.0f, t.text);
  widgets::hairline(ui);
  ui.add_space(6.0f);
  // The left edge is noted before the form is drawn and the right edge taken from what the form
  // covered, so the difference is the form's real width and not the width on offer.
  const float form_left = ui.cursor().min.x;
  float form_right = form_left;
  const auto measured = [&](uik::Ui& u) { form_right = std::max(form_right, u.min_rect().max.x); };
  ui.vertical([&](uik::Ui& form) {
    dialog_form(form, kind, params, t);
    measured(form);
  });
  {
    uik::Context ctx = ui.ctx();
    // Stored for dialog_window to use in the next frame, with 170 points as the least: a form 120
    // wide gives 170 and one 240 wide gives 240. The button row below uses the same formula, so
    // the title rule and the buttons end at the same edge.
    ctx.data().insert_temp(kDialogWidth, std::max(form_right - form_left, 170.0f));
  }
  ui.add_space(8.0f);
  // The buttons at the right end of a row as wide as the form above them.
  const uik::Rect free = ui.available_rect_before_wrap();
  const float width = std::max(form_right - form_left, 170.0f);
  const uik::Rect row_rect{free.min, {free.min.x + width, free.min.y + 28.0f}};
  uik::Ui row = ui.child_ui(row_rect, uik::Layout::right_to_left(uik::Align::Center));
  const widgets::DialogButton buttons[] = {{"OK", 70.0f, widgets::ButtonRole::Primary, true},
                                           {"Cancel", 70.0f, widgets::ButtonRole::Cancel, true}};
  if (const auto clicked = widgets::dialog_buttons(row, buttons))
    result = *clicked == widgets::ButtonRole::Primary ? DialogResult::Ok : DialogResult::Cancel;
  (void)ui.allocate_rect(row_rect.union_with(row.min_rect()), uik::Sense::hover());
}

}  // namespace corvanthel_ui::analysis_ui
