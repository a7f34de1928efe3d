// The options bars of the Ruler, Note and Count tools, and the analysis module's answers to the
// menu layer: the ids it runs itself, the check marks it knows and the ids handled live.
#include <fmt/format.h>
#include <algorithm>
#include <cmath>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/analysis_cmds.hpp"
#include "corvanthel_engine/notes_cmds.hpp"
#include "corvanthel_engine/proof_sim.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/analysis_ui.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/options_bar.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "tools/tool_row.hpp"
#include "widgets/dropdown.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/requests.hpp"

namespace corvanthel_ui::analysis_ui {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;

namespace {

// Parameters are given when they are an object with at least one member.
bool given(const json::Value& params) {
  return params.is_object() && !params.as_object().empty();
}

std::optional<double> readout_number(const json::Value& info, std::string_view key) {
  const json::Value* v = info.find(key);
  if (v == nullptr || !v->is_number()) return std::nullopt;
  return number_value(*v);
}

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

void note_bar(const EditContext& c, uik::Ui& ui, const corvanthel_doc::Document& doc) {
  AnalysisUi& a = c.ui.ui_state.analysis;
  const Tokens t = paint_util::tokens_of(ui);
  bar_text(ui, std::string(i18n::t("Author:")), 11.0f, t.text_muted);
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
  for (const auto& g : m.count_groups) total += g.points.size();
  bar_text(ui, i18n::fmt(i18n::t("Count: {n}"), {{"n", fmt::format("{}", total)}}), 11.0f, t.text);
  panels::separator(ui);
  if (!m.count_groups.empty()) {
    std::size_t k = std::min<std::uint64_t>(m.active_count_group, m.count_groups.size() - 1);
    std::vector<std::pair<std::size_t, std::string_view>> names;
    for (std::size_t i = 0; i < m.count_groups.size(); ++i)
      names.emplace_back(i, m.count_groups[i].name);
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
  if (widgets::secondary_button(ui, i18n::t("Clear"), 0.0f).clicked() && total > 0)
    (void)c.door.run("count.clear", json::Object{});
  if (m.active_count_group < m.count_groups.size()) {
    const auto& active = m.count_groups[m.active_count_group];
    panels::separator(ui);
    float marker = float(active.marker_size);
    float label = float(active.label_size);
    bar_text(ui, std::string(i18n::t("Marker Size")), 11.0f, t.text_muted);
    bool changed = widgets::value_field(ui, marker, {1.0f, 10.0f}, "", 40.0f).changed();
    bar_text(ui, std::string(i18n::t("Label Size")), 11.0f, t.text_muted);
    changed |= widgets::value_field(ui, label, {8.0f, 72.0f}, "", 44.0f).changed();
    if (changed)
      (void)c.door.run("count.setGroup",
                       json::Object{{"markerSize", canvas::number(canvas::nearest(marker))},
                                    {"labelSize", canvas::number(canvas::nearest(label))}});
  }
}

CommandResult menu_fail(std::string message) {
  return std::unexpected(UiError{UiErrorCode::Command, std::move(message)});
}

json::Array strings(const std::vector<std::string>& keys) {
  json::Array out;
  for (const auto& k : keys) out.emplace_back(k);
  return out;
}

}  // namespace

bool options_bar(const EditContext& c, uik::Ui& ui, Tool tool) {
  const tools::Measure measure = tools::spec(tool).measure;
  if (measure == tools::Measure::None) return false;
  const auto* state = c.docs.engine.active_doc();
  if (state == nullptr) return true;
  const std::shared_ptr<const corvanthel_doc::Document> doc = state->doc;
  if (measure == tools::Measure::Ruler) ruler_bar(c, ui, *doc);
  if (measure == tools::Measure::Note) note_bar(c, ui, *doc);
  if (measure == tools::Measure::Count) count_bar(c, ui, *doc);
  return true;
}

std::optional<CommandResult> menu(CorvanthelApp& app, std::string_view id,
                                  const json::Value& params) {
  AnalysisUi& a = app.ui_state.analysis;
  if (id == "window.panel.notes" || id == "window.panel.measurementLog") {
    bool& flag = id == "window.panel.notes" ? a.notes_open : a.measurement_log_open;
    flag = widgets::read_request(params, widgets::kShowFields).show.value_or(!flag);
    return CommandResult(json::Object{{"visible", flag}});
  }
  if (given(params)) return std::nullopt;
  const auto* state = app.engine.active_doc();
  if (id == "file.import.notes") {
    auto picked = app.pick_file_bytes();
    if (!picked) return std::nullopt;
    if (!*picked) return menu_fail(picked->error().message);
    const auto& [name, bytes] = **picked;
    auto imported = corvanthel_engine::notes_cmds::import_notes_from(app.engine, name, bytes);
    if (!imported) return menu_fail(corvanthel_engine::to_string(imported.error()));
    a.notes_open = true;
    app.sync_views();
    return CommandResult(std::move(*imported));
  }
  if (id == "measurementLog.export") return export_log(app, std::nullopt);
  if (id == "image.analysis.rulerTool" || id == "image.analysis.countTool") {
    const bool ruler = id == "image.analysis.rulerTool";
    app.ui_state.tool = tools::tool_of(ruler ? tools::ruler_tool() : tools::count_tool());
    return CommandResult(json::Object{{"tool", ruler ? "Ruler" : "Count"}});
  }
  if (id == "image.analysis.selectDataPoints") {
    const auto& dp = app.engine.analysis.data_points;
    return CommandResult(open(a, "dataPoints",
                              json::Object{{"selection", strings(dp.selection)},
                                           {"ruler", strings(dp.ruler)},
                                           {"count", strings(dp.count)}}));
  }
  if (id == "image.analysis.placeScaleMarker") {
    if (state == nullptr) return std::nullopt;
    return CommandResult(open(a, "scaleMarker",
                              json::Object{{"length", suggested_length(*state->doc)},
                                           {"units", state->doc->measurement.scale.units},
                                           {"fontSize", 12},
                                           {"displayText", true},
                                           {"textPosition", "bottom"},
                                           {"color", "black"}}));
  }
  if (id == "image.analysis.recordMeasurements") {
    const tools::Measure measure = tools::spec(app.ui_state.tool).measure;
    const char* source = measure == tools::Measure::Ruler   ? "ruler"
                         : measure == tools::Measure::Count ? "count"
                                                            : "auto";
    CommandResult result = app.run(id, json::Object{{"source", source}});
    if (result) a.measurement_log_open = true;
    return result;
  }
  if (id == "image.analysis.setMeasurementScale") {
    if (state == nullptr) return std::nullopt;
    const auto& s = state->doc->measurement.scale;
    return CommandResult(open(a, "scale",
                              json::Object{{"preset", s.is_default() ? "default" : "custom"},
                                           {"pixelLength", s.pixel_length},
                                           {"logicalLength", s.logical_length},
                                           {"units", s.units}}));
  }
  return std::nullopt;
}

json::Value open(AnalysisUi& analysis, std::string_view kind, const json::Value& params) {
  AnalysisDialog d{std::string(kind), {}};
  if (params.is_object()) d.params = params.as_object();
  analysis.dialog = std::move(d);
  return json::Object{{"dialog", kind}};
}

std::optional<bool> checked(const DocumentsView& view, std::string_view id) {
  const AnalysisUi& a = view.ui.ui_state.analysis;
  if (id == "image.analysis.rulerTool")
    return tools::spec(view.ui.ui_state.tool).measure == tools::Measure::Ruler;
  if (id == "image.analysis.countTool")
    return tools::spec(view.ui.ui_state.tool).measure == tools::Measure::Count;
  if (id == "window.panel.notes") return a.notes_open;
  if (id == "window.panel.measurementLog") return a.measurement_log_open;
  constexpr std::string_view kProofPrefix = "view.proofSetup.";
  if (id.starts_with(kProofPrefix)) {
    using corvanthel_engine::proof_sim::ProofKind;
    const auto kind = ProofKind::from_id(id.substr(kProofPrefix.size()));
    const auto* state = view.docs.engine.active_doc();
    if (!kind || state == nullptr) return std::nullopt;
    // The proof setup records a proof through a profile only: the other kinds are never the
    // document's.
    const auto proof = view.docs.engine.color.proof(state->doc->id);
    return proof.proof_colors && kind->kind == ProofKind::Kind::Profile;
  }
  return std::nullopt;
}

bool handles(std::string_view id) {
  return id == "window.panel.notes" || id == "window.panel.measurementLog";
}

}  // namespace corvanthel_ui::analysis_ui
