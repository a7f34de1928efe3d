// The rasterize prompt: when a press needs it, its form, its body and its confirmation.
#include "corvanthel_ui/rasterize_prompt.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/tool_events.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "tools/tool_row.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/requests.hpp"

namespace corvanthel_ui::rasterize_prompt {

namespace {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;

// Maps the variant held by the layer's content to the kind the prompt asks about. Content of
// another type gives nullopt, which needed takes to mean that no prompt is due.
std::optional<Kind> kind_of(const corvanthel_doc::Layer& layer) {
  const auto& content = layer.content.kind;
  if (std::holds_alternative<corvanthel_doc::text::TextLayer>(content)) return Kind::Type;
  if (std::holds_alternative<corvanthel_doc::vector::ShapeLayer>(content)) return Kind::Shape;
  if (std::holds_alternative<corvanthel_doc::LayerContent::Smart>(content))
    return Kind::SmartObject;
  if (std::holds_alternative<corvanthel_doc::Fill>(content)) return Kind::Fill;
  return std::nullopt;
}

// Reverses the name that open stores in the form. An unknown name gives nullopt, and confirm
// answers that with an error.
std::optional<Kind> kind_named(std::string_view name) {
  for (const KindRow& r : KINDS)
    if (r.name == name) return r.kind;
  return std::nullopt;
}

namespace pd = corvanthel_engine::params;

// The prompt's form: "__rasterize" the kind of layer it asks about, "message" its text, "layer"
// the layer it rasterizes, "tool" and "at" the stroke that waits for it ([x, y, pressure]).
constexpr pd::Decl kKindDecl = pd::text("__rasterize");
constexpr pd::Decl kMessageDecl = pd::text("message");
constexpr pd::Decl kLayerDecl = pd::json("layer");
constexpr pd::Decl kToolDecl = pd::text("tool");
constexpr pd::Decl kAtDecl = pd::json("at");
// Holds views and raw pointers, not copies, so the form it was read from has to outlive it. A
// field missing from the form stays empty or null.
struct PromptForm {
  std::optional<std::string_view> kind;
  std::optional<std::string_view> message;
  const json::Value* layer = nullptr;
  std::optional<std::string_view> tool;
  const json::Value* at = nullptr;
};
constexpr pd::Field<PromptForm> kPromptFields[] = {
    pd::field<&PromptForm::kind>(kKindDecl), pd::field<&PromptForm::message>(kMessageDecl),
    pd::field<&PromptForm::layer>(kLayerDecl), pd::field<&PromptForm::tool>(kToolDecl),
    pd::field<&PromptForm::at>(kAtDecl)};

// Gives 0 when no document is active. confirm compares two of these readings to learn whether its
// stroke changed the document.
std::uint64_t active_revision(const AppDocuments& docs) {
  const auto* state = docs.engine.active_doc();
  return state != nullptr ? state->revision : 0;
}

std::optional<std::uint64_t> active_layer_id(const AppDocuments& docs) {
  const auto* state = docs.engine.active_doc();
  if (state == nullptr || !state->active_layer()) return std::nullopt;
  return state->active_layer()->value;
}

// The warning sign: a rounded triangle outline with an exclamation mark.
void warning_sign(uik::Ui& ui, uik::Rect cell, uik::Color32 color) {
  const uik::Painter& p = ui.painter();
  const uik::Vec2 c = cell.center();
  const float s = 13.0f;
  const uik::Stroke line{2.0f, color};
  // With s = 13 the apex sits 13 above the centre, the base 11.05 below it and the corners 14.3 to
  // either side, so the outline fits the 32 by 32 cell that body allocates.
  const uik::Vec2 top{c.x, c.y - s}, left{c.x - s * 1.1f, c.y + s * 0.85f},
      right{c.x + s * 1.1f, c.y + s * 0.85f};
  p.line_segment(top, left, line);
  p.line_segment(left, right, line);
  p.line_segment(right, top, line);
  p.line_segment({c.x, c.y - s * 0.35f}, {c.x, c.y + s * 0.3f}, line);
  p.circle_filled({c.x, c.y + s * 0.58f}, 1.3f, color);
}

}  // namespace

// Uses the enum value as an index, so KINDS must list its rows in the order of Kind's values. A
// new kind needs its row at the matching position.
const KindRow& row(Kind kind) { return KINDS[static_cast<std::size_t>(kind)]; }

std::string message(Kind kind) { return std::string(i18n::t(row(kind).message)); }

// Tells whether a press with this tool may need the prompt at all, before any layer is looked at.
// A gradient tool counts only in classic mode; other tools count when their row has kPaintsPixels.
bool triggers(const UiState& ui, Tool tool) {
  const tools::ToolSpec& row = tools::spec(tool);
  if (row.finish == tools::Finish::Gradient) return ui.tool_options.gradient_classic;
  return row.has(tools::kPaintsPixels);
}

// Works through the conditions for a prompt and gives up at the first that fails: pixels as the
// paint target, an active document and layer, a layer found at its path, no pixel lock, and
// content that kind_of recognises.
std::optional<Need> needed(const DocumentsView& view) {
  const json::Value target = canvas::paint_target(view);
  // The target is a JSON value that need not be a string, so its type is tested before the text is
  // read.
  if (!target.is_string() || target.as_string() != "pixels") return std::nullopt;
  const auto* state = view.docs.engine.active_doc();
  if (state == nullptr || !state->active_layer()) return std::nullopt;
  const corvanthel_doc::Document& doc = *state->doc;
  const auto path = doc.path_of(*state->active_layer());
  const corvanthel_doc::Layer* layer = path ? doc.layer_at(*path) : nullptr;
  if (layer == nullptr) return std::nullopt;
  // A layer locked for pixels or locked entirely gets no prompt. The locks are asked of the
  // document by path, not read from the layer itself.
  const corvanthel_doc::Locks locks = doc.locks_at(*path);
  if (locks.pixels || locks.all) return std::nullopt;
  const auto kind = kind_of(*layer);
  if (!kind) return std::nullopt;
  return Need{*kind, state->active_layer()->value};
}

// Stores the kind and the tool by name, which confirm turns back with kind_named and
// tool_from_name. The waiting stroke travels inside the form, so nothing else has to remember it
// while the dialog is open.
std::uint64_t open(UiState& ui, Need need, Tool tool, std::array<double, 3> at) {
  const KindRow& r = row(need.kind);
  json::Object form{{"__rasterize", std::string(r.name)},
                    {"__command", std::string(r.command)},
                    {"__label", "Ondrel"},
                    {"message", message(need.kind)},
                    {"__ok", "Rasterize"},
                    {"layer", need.layer},
                    {"tool", std::string(name(tool))},
                    {"at", json::Array{at[0], at[1], at[2]}}};
  return ui.open_dialog(DialogKind::Command, std::move(form));
}

// Returns true when the press is taken over by the prompt and false when the caller should carry
// on with it. The position and pressure are saved so that confirm can replay the press later.
bool intercept(const EditContext& c, Tool tool, double x, double y, float pressure) {
  UiState& ui = c.ui.ui_state;
  if (!triggers(ui, tool)) return false;
  const auto need = needed(c);
  if (!need) return false;
  // A rasterize prompt that is already open still swallows the press, but no second one is stacked
  // on it. The first press therefore remains the one that is replayed.
  if (std::ranges::any_of(ui.dialogs,
                          [](const Dialog& d) { return d.fields.contains("__rasterize"); }))
    return true;
  (void)open(ui, *need, tool, {x, y, double(pressure)});
  return true;
}

// Shows the warning sign with the message to its right. A form without a message falls back to a
// general sentence.
void body(uik::Ui& ui, const json::Object& form) {
  const widgets::FormRead<PromptForm> read(form, kPromptFields);
  const std::string text =
      read->message ? std::string(*read->message)
                    : std::string(i18n::t("This layer must be rasterized before proceeding."));
  const Tokens t = paint_util::tokens_of(ui);
  // A theme whose warning colour is transparent would leave the sign invisible, so a fixed amber
  // takes its place.
  const uik::Color32 warning =
      t.warning.is_transparent() ? uik::Color32::from_rgb(226, 160, 63) : t.warning;
  ui.with_layout(uik::Layout::left_to_right(uik::Align::Min), [&](uik::Ui& row_ui) {
    row_ui.spacing_mut().item_spacing.x = 12.0f;
    const auto [cell, response] = row_ui.allocate_exact_size({32.0f, 32.0f}, uik::Sense::hover());
    (void)response;
    warning_sign(row_ui, cell, warning);
    // Keeps the wrap width at 1 or more even when the row has no room left beside the sign.
    const float wrap = std::max(row_ui.available_width(), 1.0f);
    auto galley = row_ui.ctx().layout(text, {13.0f, uik::FontFamily::proportional()}, t.text, wrap);
    const auto [at, label] = row_ui.allocate_exact_size(galley->size(), uik::Sense::hover());
    (void)label;
    row_ui.painter().galley(at.min, std::move(galley), t.text);
  });
}

// Rasterizes first and replays the saved stroke afterwards, because the stroke needs pixels to
// land on. The form is checked before anything runs, so a bad kind or layer leaves the document
// untouched.
CommandResult confirm(const GestureContext& c, const json::Object& form) {
  const widgets::FormRead<PromptForm> read(form, kPromptFields);
  const auto kind = read->kind ? kind_named(*read->kind) : std::nullopt;
  if (!kind) return std::unexpected(UiError{UiErrorCode::Command, "not a rasterize prompt"});
  // A layer id may arrive as either integer kind of JSON. A negative number, a fraction or a
  // string gives nullopt instead of being converted to a wrong id.
  const auto layer_of = [](const json::Value* v) -> std::optional<std::uint64_t> {
    if (v == nullptr) return std::nullopt;
    if (v->kind() == json::Kind::UInt) return v->as_uint();
    if (v->kind() == json::Kind::Int && v->as_int() >= 0) return std::uint64_t(v->as_int());
    return std::nullopt;
  };
  const auto found = layer_of(read->layer);
  if (!found) return std::unexpected(UiError{UiErrorCode::Command, "the prompt has no layer"});
  const std::uint64_t layer = *found;
  CommandResult rasterized =
      c.door.run(std::string(row(*kind).command), json::Object{{"layer", layer}});
  // When rasterizing fails, its error is returned as it is; the tool is not switched and no stroke
  // is sent.
  if (!rasterized) return rasterized;

  bool painted = false;
  const auto tool = read->tool ? tool_from_name(*read->tool) : std::nullopt;
  std::vector<double> at;
  if (const json::Value* a = read->at; a != nullptr && a->is_array())
    for (const json::Value& v : a->as_array())
      if (v.is_number()) at.push_back(corvanthel_engine::commands::number_of(v));
  // Without a known tool and two coordinates the layer is still rasterized, and the result reports
  // painted as false. A missing third number means full pressure.
  if (tool && at.size() >= 2) {
    const float pressure = at.size() > 2 ? float(std::clamp(at[2], 0.0, 1.0)) : 1.0f;
    c.ui.ui_state.tool = *tool;
    // The stroke is replayed only if the rasterized layer is still the active one; otherwise the
    // paint would go to a different layer.
    if (c.pointer_event != nullptr && active_layer_id(c.docs) == layer && std::isfinite(at[0]) &&
        std::isfinite(at[1])) {
      // Press and release at one point make a click without movement. The revision is read before
      // the press, so painted tells whether the document really changed, not merely that events
      // were sent.
      const std::uint64_t before = active_revision(c.docs);
      c.pointer_event(c, {canvas::Phase::Pressed, pressure, at[0], at[1]}, {});
      c.pointer_event(c, {canvas::Phase::Released, pressure, at[0], at[1]}, {});
      painted = active_revision(c.docs) != before;
    }
  }
  return json::Value(json::Object{{"rasterized", std::move(*rasterized)}, {"painted", painted}});
}

}  // namespace corvanthel_ui::rasterize_prompt
