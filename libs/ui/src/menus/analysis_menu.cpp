// The analysis module's answers to the menu layer: the ids it runs itself, the check marks it
// knows and the ids handled live.
#include "menus/analysis_menu.hpp"

#include <algorithm>
#include <cmath>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/notes_cmds.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/analysis_ui.hpp"
#include "corvanthel_ui/dock_context.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "tools/tool_row.hpp"
#include "widgets/requests.hpp"

namespace corvanthel_ui::analysis_ui {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;

namespace {

// Parameters are given when they are an object with at least one member.
bool given(const json::Value& params) {
  // Null, an array and an empty object all count as a bare menu click, which is what lets menu()
  // run an entry itself.
  return params.is_object() && !params.as_object().empty();
}

// Wraps a message as a Command error. Both failures of the notes import, the pick and the parse,
// reach the user through it.
CommandResult menu_fail(std::string message) {
  return std::unexpected(UiError{UiErrorCode::Command, std::move(message)});
}

// Keeps the order of the keys, and an empty list becomes an empty array rather than null, so the
// data points dialog receives all three lists whatever they hold.
json::Array strings(const std::vector<std::string>& keys) {
  json::Array out;
  for (const auto& k : keys) out.emplace_back(k);
  return out;
}

}  // namespace

// Dispatches on the id, and the order matters: the two panel ids come first because they read
// their parameters, while the later ids are taken here only without any. None means the caller has
// to look elsewhere, which is different from an error result.
std::optional<CommandResult> menu(const DockContext& c, std::string_view id,
                                  const json::Value& params) {
  AnalysisUi& a = c.ui.ui_state.analysis;
  if (id == "window.panel.notes" || id == "window.panel.measurementLog") {
    // A reference into the interface state, so the assignment below is what shows or hides the
    // panel. Without a "show" value in the parameters the flag is inverted: an open panel closes.
    bool& flag = id == "window.panel.notes" ? a.notes_open : a.measurement_log_open;
    flag = widgets::read_request(params, widgets::kShowFields).show.value_or(!flag);
    return CommandResult(json::Object{{"visible", flag}});
  }
  // A call that already carries parameters needs no dialog or default from here, so it is passed
  // on as not handled.
  if (given(params)) return std::nullopt;
  const auto* state = c.docs.engine.active_doc();
  if (id == "file.import.notes") {
    // The callback captures nothing and works through the context it is handed, so it does not
    // depend on `c` still existing when the file has been picked.
    return c.shell.pick_file_bytes(
        [](const DialogContext& to,
           corvanthel_base::Expected<std::pair<std::string, std::vector<std::uint8_t>>, UiError>
               picked) -> CommandResult {
          if (!picked) return menu_fail(picked.error().message);
          const auto& [name, bytes] = *picked;
          auto imported =
              corvanthel_engine::notes_cmds::import_notes_from(to.docs.engine, name, bytes);
          if (!imported) return menu_fail(corvanthel_engine::to_string(imported.error()));
          // Reached only after a successful import: a failed pick or import leaves the notes panel
          // as it was.
          to.ui.ui_state.analysis.notes_open = true;
          to.shell.sync_views();
          return CommandResult(std::move(*imported));
        });
  }
  if (id == "measurementLog.export") return export_log(c, std::nullopt);
  if (id == "image.analysis.rulerTool" || id == "image.analysis.countTool") {
    const bool ruler = id == "image.analysis.rulerTool";
    c.ui.ui_state.tool = tools::tool_of(ruler ? tools::ruler_tool() : tools::count_tool());
    return CommandResult(json::Object{{"tool", ruler ? "Ruler" : "Count"}});
  }
  if (id == "image.analysis.selectDataPoints") {
    const auto& dp = c.docs.engine.analysis.data_points;
    return CommandResult(open(a, "dataPoints",
                              json::Object{{"selection", strings(dp.selection)},
                                           {"ruler", strings(dp.ruler)},
                                           {"count", strings(dp.count)}}));
  }
  if (id == "image.analysis.placeScaleMarker") {
    // Without a document there is no scale to prefill from, so the id is declined instead of
    // opening an empty dialog.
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
    // The source follows the active tool: with the ruler tool it is "ruler", with the count tool
    // "count", and with a tool that measures neither way "auto".
    const tools::Measure measure = tools::spec(c.ui.ui_state.tool).measure;
    const char* source = measure == tools::Measure::Ruler   ? "ruler"
                         : measure == tools::Measure::Count ? "count"
                                                            : "auto";
    // The object passed on is never empty, so the same id arriving here again with it would be
    // declined by the parameter check above.
    CommandResult result = c.door.run(id, json::Object{{"source", source}});
    // The log opens only when the command succeeded; an error is returned with the panel
    // untouched.
    if (result) a.measurement_log_open = true;
    return result;
  }
  if (id == "image.analysis.setMeasurementScale") {
    if (state == nullptr) return std::nullopt;
    // The dialog starts from the document's current scale, so confirming it unchanged describes
    // the same scale.
    const auto& s = state->doc->measurement.scale;
    return CommandResult(open(a, "scale",
                              json::Object{{"preset", s.is_default() ? "default" : "custom"},
                                           {"pixelLength", s.pixel_length},
                                           {"logicalLength", s.logical_length},
                                           {"units", s.units}}));
  }
  return std::nullopt;
}

// Stores the dialog in the interface state and returns its kind. There is one dialog slot, so
// opening a second one replaces the first along with its parameters.
json::Value open(AnalysisUi& analysis, std::string_view kind, const json::Value& params) {
  AnalysisDialog d{std::string(kind), {}};
  if (params.is_object()) d.params = params.as_object();
  analysis.dialog = std::move(d);
  return json::Object{{"dialog", kind}};
}

// Answers from live state on each call and keeps nothing. The tool entries compare what the active
// tool measures, not which menu entry was chosen, so picking the tool by another route moves the
// mark too.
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
    // An unknown proof kind or a missing document gives no opinion rather than an unchecked mark.
    if (!kind || state == nullptr) return std::nullopt;
    // The proof setup records a proof through a profile only: the other kinds are never the
    // document's.
    const auto proof = view.docs.engine.color.proof(state->doc->id);
    return proof.proof_colors && kind->kind == ProofKind::Kind::Profile;
  }
  return std::nullopt;
}

// Narrower than menu(): the tool, dialog and export ids are run there but are not claimed here.
bool handles(std::string_view id) {
  return id == "window.panel.notes" || id == "window.panel.measurementLog";
}

}  // namespace corvanthel_ui::analysis_ui
