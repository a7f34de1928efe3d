// The adjustment layer editor of the Properties panel: the kind's editor over the layer's
// parameters, pending values while a control is dragged, one "layer.setAdjustment" per step.
#include <string>

#include "corvanthel_doc/adjust.hpp"
#include "corvanthel_engine/interface_support.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/adjust_editors.hpp"
#include "corvanthel_ui/adjust_ui.hpp"
#include "corvanthel_ui/dock_context.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/tone.hpp"
#include "corvanthel_uikit/ui.hpp"

namespace corvanthel_ui::adjust_editors {

namespace {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
namespace adj = corvanthel_doc::adjust;

Rgb rgb_of_tool(const std::array<float, 4>& c) { return {c[0], c[1], c[2]}; }

// The channel set of the histograms an editor of these parameters reads.
std::uint8_t tone_code(const json::Value& params) {
  // Goes by the keys present, not by the document's colour mode. Parameters with none of these
  // channel keys read as RGB.
  if (!params.is_object()) return tone::kRgb;
  const json::Object& o = params.as_object();
  if (o.contains("cyan") || o.contains("black")) return tone::kCmyk;
  if (o.contains("a")) return tone::kLab;
  return tone::kRgb;
}

}  // namespace

// Runs on each frame: the layer's parameters, or the pending ones, go through the kind's editor. A
// change is parked in the pending row, and a commit clears that row and sends the command. The
// kinds handled first return before any of this.
void layer_editor(const DockContext& c, uik::Ui& ui, std::uint64_t layer,
                  const adj::Adjustment& adjustment) {
  const std::string_view key = adj::kind_row(adjustment).key;
  if (std::holds_alternative<adj::Adjustment::Invert>(adjustment.kind)) {
    ui.label(std::string(i18n::t("Invert has no settings.")));
    return;
  }
  if (const auto* kept = std::get_if<adj::Adjustment::Unsupported>(&adjustment.kind)) {
    ui.label("This adjustment (" + kept->psd_key +
             ") is kept as imported and can't be edited yet.");
    return;
  }
  if (std::holds_alternative<adj::Adjustment::ColorLookup>(adjustment.kind)) {
    adjust_ui::color_lookup_editor(c, ui, layer, adjustment);
    return;
  }
  if (std::holds_alternative<adj::Adjustment::SelectiveColor>(adjustment.kind)) {
    adjust_ui::selective_color_editor(c, ui, layer, adjustment);
    return;
  }
  // Stays untouched as the layer's own state, to compare with the edited values on commit.
  const json::Value params = corvanthel_engine::adjust_params::to_params(adjustment);
  // A reference into the interface's stored rows, so the assignments below last until the next
  // call.
  AdjustPending& pending = adjust_editors::pending(c.ui);
  // Pending values count only for the layer they were made on; for another layer the editor starts
  // from that layer's own parameters.
  json::Value working = pending.layer == layer && pending.value ? *pending.value : params;

  EditorContext context;
  const uik::Id id = uik::Id::from("adjust-layer").with(layer);
  context.id = id.value() == 0 ? uik::Id::from("adjust-layer") : id;
  const corvanthel_engine::Session& engine = c.docs.engine;
  context.foreground = rgb_of_tool(engine.tool.foreground);
  context.background = rgb_of_tool(engine.tool.background);
  if (const corvanthel_engine::DocState* state = engine.active_doc()) {
    const corvanthel_color::ColorMode mode = state->doc->mode;
    // Levels passes this on when it asks for its list of channels. Without an active document the
    // context's default stands.
    context.single_channel = mode == corvanthel_color::ColorMode::Bitmap ||
                             mode == corvanthel_color::ColorMode::Grayscale ||
                             mode == corvanthel_color::ColorMode::Duotone;
  }
  // Histograms are fetched only for these three kinds. They go by the working values, so the
  // channel set fits what is being edited.
  if (key == "levels" || key == "curves" || key == "threshold")
    context.histograms = tone::histograms(c.canvas_context(), false, layer, tone_code(working));

  const Edit edit = editor(ui, key, working, context);
  // The layer itself is unchanged during a drag, so without this the next call would start again
  // from its old values.
  if (edit.changed) pending = AdjustPending{layer, working};
  if (!edit.commit) return;
  // Cleared before the command runs, so after a failed command the editor shows the layer's own
  // values again.
  pending = AdjustPending{};
  // A commit that ends where it began, such as a handle dragged away and back, sends no command.
  if (working == params || !working.is_object()) return;
  // Added only after the comparison, which the extra entry would make unequal.
  working.as_object().insert_or_assign("layer", layer);
  // The document and revision are noted before the command, as it may move the revision on.
  const corvanthel_engine::DocState* before = engine.active_doc();
  const std::uint64_t doc = before ? before->doc->id.value : 0;
  const std::uint64_t revision = before ? before->revision : 0;
  if (!c.shell.run_command("layer.setAdjustment", working)) return;
  // The editor's own change does not make its histograms stale: they leave this layer out.
  tone::EditorCache& cache = tone::editor_cache(c.ui);
  // The cached histograms move to the new revision only if they were current for this document and
  // layer just before the command. Ones already stale stay stale.
  if (const corvanthel_engine::DocState* after = engine.active_doc();
      after && cache.histograms && cache.doc == doc && cache.layer == layer &&
      cache.revision == revision)
    cache.revision = after->revision;
}

// One row serves the whole interface, so there is a single pending edit at a time and a change on
// another layer replaces it.
AdjustPending& pending(AppInterface& ui) { return ui.rows.row<AdjustPending>("adjust.pending"); }

}  // namespace corvanthel_ui::adjust_editors
