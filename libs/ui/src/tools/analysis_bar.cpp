// The options bar of the Ruler, Note and Count tools.
#include <fmt/format.h>
#include <algorithm>
#include <cmath>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/analysis_cmds.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/analysis_state.hpp"
#include "corvanthel_ui/analysis_tools.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/options_bar.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "tools/tool_row.hpp"
#include "widgets/dropdown.hpp"
#include "widgets/paint_util.hpp"

namespace corvanthel_ui::analysis_ui {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;

namespace {

// A missing key or a value that is not a number gives no value instead of 0, so readout shows the
// label with nothing after it.
std::optional<double> readout_number(const json::Value& info, std::string_view key) {
  const json::Value* v = info.find(key);
  if (v == nullptr || !v->is_number()) return std::nullopt;
  return number_value(*v);
}

// The text is laid out first because its size decides how much room to reserve; only then is the
// place to paint it known.
void bar_text(uik::Ui& ui, const std::string& text, float size, uik::Color32 color) {
  const auto galley = ui.painter().layout_no_wrap(text, {size, uik::FontFamily::proportional()},
                                                  color);
  const auto [rect, resp] = ui.allocate_exact_size(galley->size(), uik::Sense::hover());
  (void)resp;
  ui.painter().galley(rect.min, galley, color);
}

void ruler_bar(const EditContext& c, uik::Ui& ui, const corvanthel_doc::Document& doc) {
  AnalysisUi& a = c.ui.ui_state.analysis;
  const auto& m = doc.measurement;
  const json::Value info = m.ruler ? corvanthel_engine::analysis_cmds::ruler_info(*m.ruler, m.scale)
                                   : json::Value();
  // Factor from pixels to the logical unit: with pixel_length 100 and logical_length 5 it is 0.05,
  // so 200 pixels read 10.00. The test for a positive pixel_length keeps the division from zero.
  // The checkbox comes after this, so a click on it shows at the next drawing.
  const double f = a.use_scale && m.scale.pixel_length > 0.0
                       ? m.scale.logical_length / m.scale.pixel_length
                       : 1.0;
  const auto scaled = [&](std::string_view key) -> std::optional<double> {
    const auto v = readout_number(info, key);
    return v ? std::optional<double>(*v * f) : std::nullopt;
  };
  readout(ui, "X:", scaled("x"));
  readout(ui, "Y:", scaled("y"));
  readout(ui, "W:", scaled("w"));
  readout(ui, "H:", scaled("h"));
  // The angle goes in unscaled, since a change of unit alters lengths only.
  readout(ui, "A:", readout_number(info, "angle"));
  readout(ui, "L1:", scaled("l1"));
  readout(ui, "L2:", scaled("l2"));
  panels::separator(ui);
  (void)widgets::checkbox(ui, a.use_scale, "Use Measurement Scale");
  const bool has_ruler = m.ruler.has_value();
  ui.add_enabled_ui(has_ruler, [&](uik::Ui& u) {
    if (widgets::secondary_button(u, i18n::t("Straighten Layer"), 0.0f).clicked())
      (void)c.door.run("image.analysis.straightenLayer", json::Object{});
    if (widgets::secondary_button(u, i18n::t("Clear"), 0.0f).clicked())
      (void)c.door.run("image.analysis.rulerTool", json::Object{{"clear", true}});
  });
}

// The author and colour fields edit the UI state that note_press reads for the next note; they run
// no command, so notes already placed keep theirs.
void note_bar(const EditContext& c, uik::Ui& ui, const corvanthel_doc::Document& doc) {
  AnalysisUi& a = c.ui.ui_state.analysis;
  const Tokens t = paint_util::tokens_of(ui);
  bar_text(ui, std::string(i18n::t("Author:")), 11.0f, t.text_muted);
  // Reserves a fixed cell and puts the text field in a child Ui inside it, so the row keeps its
  // layout whatever the author's name is.
  const auto [field, resp] = ui.allocate_exact_size({120.0f, 22.0f}, uik::Sense::hover());
  (void)resp;
  uik::Ui inner = ui.child_ui(field, uik::Layout::left_to_right(uik::Align::Center));
  inner.set_width(120.0f);
  (void)inner.text_edit_singleline(a.note_author);
  bar_text(ui, std::string(i18n::t("Color:")), 11.0f, t.text_muted);
  uik::Rgba rgba{a.note_color[0], a.note_color[1], a.note_color[2], 1.0f};
  if (uik::color_edit_button(ui, rgba, false).changed())
    a.note_color = {rgba.r, rgba.g, rgba.b};
  ui.add_enabled_ui(!doc.notes.empty(), [&](uik::Ui& u) {
    if (widgets::secondary_button(u, i18n::t("Clear All"), 0.0f).clicked()) {
      (void)c.door.run("notes.delete", json::Object{{"all", true}});
      // The selection is an index into the notes, so it is dropped together with them.
      a.selected_note.reset();
    }
  });
  if (icons::button(ui, "message-square", a.notes_open, i18n::t("Show or hide the Notes panel"),
                    22.0f)
          .clicked())
    a.notes_open = !a.notes_open;
}

void count_bar(const EditContext& c, uik::Ui& ui, const corvanthel_doc::Document& doc) {
  const Tokens t = paint_util::tokens_of(ui);
  const auto& m = doc.measurement;
  std::uint64_t total = 0;
  // Points of hidden groups count too, so the total can exceed the markers on the canvas.
  for (const auto& g : m.count_groups) total += g.points.size();
  bar_text(ui, i18n::fmt(i18n::t("Count: {n}"), {{"n", fmt::format("{}", total)}}), 11.0f, t.text);
  panels::separator(ui);
  if (!m.count_groups.empty()) {
    // The stored index may lie past the list: with 3 groups and an active index of 7, k is 2. The
    // subtraction needs the list not to be empty, which the test above ensures.
    std::size_t k = std::min<std::uint64_t>(m.active_count_group, m.count_groups.size() - 1);
    // The views point into the group names of the document, which options_bar keeps alive while
    // the bar is drawn.
    std::vector<std::pair<std::size_t, std::string_view>> names;
    for (std::size_t i = 0; i < m.count_groups.size(); ++i)
      names.emplace_back(i, m.count_groups[i].name);
    // The dropdown writes the choice into k, so the buttons below already act on the new group.
    // Choosing the group that is active runs no command.
    if (widgets::dropdown(ui, "count-group", k, names, 140.0f) && k != m.active_count_group)
      (void)c.door.run("count.setGroup", json::Object{{"group", k}, {"active", true}});
    const auto& group = m.count_groups[k];
    if (icons::button(ui, group.visible ? "eye" : "eye-off", false,
                      i18n::t("Toggle count group visibility"), 22.0f)
            .clicked())
      (void)c.door.run("count.setGroup", json::Object{{"group", k}, {"visible", !group.visible}});
    const auto rgb = group.color.to_rgb();
    uik::Rgba rgba{rgb[0], rgb[1], rgb[2], 1.0f};
    if (uik::color_edit_button(ui, rgba, false).changed())
      (void)c.door.run("count.setGroup",
                       json::Object{{"group", k},
                                    {"color", json::Array{double(rgba.r), double(rgba.g),
                                                          double(rgba.b)}},
                                    {"coalesce", "count-color"}});
    if (icons::button(ui, "trash", false, i18n::t("Delete count group"), 22.0f).clicked())
      (void)c.door.run("count.deleteGroup", json::Object{{"group", k}});
  }
  if (icons::button(ui, "folder-plus", false, i18n::t("Create a new count group"), 22.0f)
          .clicked())
    (void)c.door.run("count.newGroup", json::Object{});
  // The button can be clicked with nothing counted, but then no command runs.
  if (widgets::secondary_button(ui, i18n::t("Clear"), 0.0f).clicked() && total > 0)
    (void)c.door.run("count.clear", json::Object{});
  // Here the stored index is tested rather than clamped: the command below names no group, so the
  // fields appear only if the active one really exists.
  if (m.active_count_group < m.count_groups.size()) {
    const auto& active = m.count_groups[m.active_count_group];
    panels::separator(ui);
    float marker = float(active.marker_size);
    float label = float(active.label_size);
    bar_text(ui, std::string(i18n::t("Marker Size")), 11.0f, t.text_muted);
    bool changed = widgets::value_field(ui, marker, {1.0f, 10.0f}, "", 40.0f).changed();
    bar_text(ui, std::string(i18n::t("Label Size")), 11.0f, t.text_muted);
    // The |= still evaluates its right side when the first field has changed; a short-circuiting
    // || would leave this field undrawn in that frame.
    changed |= widgets::value_field(ui, label, {8.0f, 72.0f}, "", 44.0f).changed();
    if (changed)
      (void)c.door.run("count.setGroup",
                       json::Object{{"markerSize", canvas::number(canvas::nearest(marker))},
                                    {"labelSize", canvas::number(canvas::nearest(label))}});
  }
}

}  // namespace

// The result tells whether the tool is a measuring one, not whether something was drawn: without
// an open document it is true and the bar stays empty.
bool options_bar(const EditContext& c, uik::Ui& ui, Tool tool) {
  const tools::Measure measure = tools::spec(tool).measure;
  if (measure == tools::Measure::None) return false;
  const auto* state = c.docs.engine.active_doc();
  if (state == nullptr) return true;
  // Holds its own reference to the document, because a command run from a bar can replace the one
  // in the state while the bar still reads groups and notes.
  const std::shared_ptr<const corvanthel_doc::Document> doc = state->doc;
  if (measure == tools::Measure::Ruler) ruler_bar(c, ui, *doc);
  if (measure == tools::Measure::Note) note_bar(c, ui, *doc);
  if (measure == tools::Measure::Count) count_bar(c, ui, *doc);
  return true;
}

}  // namespace corvanthel_ui::analysis_ui
