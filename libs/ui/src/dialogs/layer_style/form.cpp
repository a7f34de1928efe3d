// The Layer Style dialog's form: what opening puts into it from the layer, the rows of a kind,
// validation, the changed parameters of a row read from the layer, the commands OK sends and
// the confirmation that takes back what it ran when a later command fails.
#include <cmath>
#include <string>
#include <utility>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_doc/layer.hpp"
#include "corvanthel_engine/records/effects.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/layer_style.hpp"
#include "dialogs/layer_style/form_fields.hpp"
#include "widgets/requests.hpp"

namespace corvanthel_ui::layer_style {

namespace {

using corvanthel_color::ColorMode;
using corvanthel_doc::BlendRange;

// Data makes a round trip here: open copies the active layer into a flat JSON form through
// initial_fields and set_effects, and steps turns the edited form back into engine commands that
// confirm runs in order. Each effect row has keys by prefix: "on:" for its switch, "p:" for its
// parameters and "fx:" for the record it was read from, while "rows:" lists the rows of a kind
// that has several. Percentages in the form are rounded, so blending_params and changed_params
// compare them with what opening showed before sending them. The rows must be read through rows(),
// which also covers a kind without a list.
constexpr std::string_view kBlendingCommand = "layer.layerStyle.blendingOptions";
constexpr std::string_view kReplaceCommand = "layer.layerStyle.replace";
constexpr std::string_view kGlobalLightCommand = "layer.layerStyle.globalLight";
// The layer's opacities as the form showed them when the dialog opened: an opacity still at its
// shown value is not sent, so that the layer keeps its exact value.

json::Value rounded_percent(float fraction) {
  // Halves go away from zero: 0.125 gives 12.5 and is shown as 13. That loss is why an untouched
  // percentage must not be written back to the layer.
  const double v = std::round(static_cast<double>(fraction) * 100.0);
  // A NaN or infinite fraction becomes null, since JSON has no number for it.
  return std::isfinite(v) ? json::Value(v) : json::Value();
}

json::Value range_json(const BlendRange& r) {
  return json::Array{json::Value(std::uint64_t{r.black[0]}), json::Value(std::uint64_t{r.black[1]}),
                     json::Value(std::uint64_t{r.white[0]}),
                     json::Value(std::uint64_t{r.white[1]})};
}

// The pair's first range belongs to the layer itself and its second to what lies beneath; swapping
// them would exchange the two sliders.
json::Value blend_if_entry(std::size_t channel, const corvanthel_doc::BlendPair& pair) {
  return json::Object{{"channel", json::Value(static_cast<std::uint64_t>(channel))},
                      {"thisLayer", range_json(pair[0])},
                      {"underlying", range_json(pair[1])}};
}

// Stands in for a channel the layer stores no pair for, and is what initial_fields compares with
// to tell whether a gray pair was set.
const corvanthel_doc::BlendPair kFullPair{};

// The result points into the layer, so it lasts no longer than the layer's ranges do. Null means
// the layer stores fewer pairs than i + 1.
const corvanthel_doc::BlendPair* stored_pair(const corvanthel_doc::Layer& layer, std::size_t i) {
  const auto& ranges = layer.blend_if.ranges;
  return i < ranges.size() ? &ranges[i] : nullptr;
}

// A missing key or a value that is not a boolean counts as false, so a stored 1 does not switch a
// row on.
bool is_true(const json::Object& form, std::string_view key) {
  const json::Value* v = form.find(key);
  return v != nullptr && v->is_bool() && v->as_bool();
}

// Lets numbers of different JSON kinds be compared: an unsigned 75 and a float 75.0 both give
// 75.0. Anything else gives 0, so callers test is_number first.
double number_of(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::UInt: return static_cast<double>(v.as_uint());
    case json::Kind::Int: return static_cast<double>(v.as_int());
    case json::Kind::Float: return v.as_float();
    default: return 0.0;
  }
}

// The entries whose value still equals the one opening showed are left out.
json::Object blending_params(const json::Object& form, const json::Object& options) {
  // A copy, so that the form stays as it is and the pointers taken from options below survive the
  // erasing.
  json::Object sent = options;
  const widgets::FormRead read(form, form_fields::kStyleFields);
  if (const json::Value* shown = read->shown_opacities; shown && shown->is_object()) {
    for (const std::string_view key : {"opacity", "fillOpacity"}) {
      const json::Value* was = shown->find(key);
      const json::Value* now = options.find(key);
      // With a stored opacity of 0.504 the form shows 50. If it still holds 50 the entry is
      // dropped and the layer keeps 0.504; sending it would store 0.5.
      if (was != nullptr && now != nullptr && now->is_number() && was->is_number() &&
          number_of(*now) == number_of(*was))
        sent.erase(key);
    }
  }
  // Written last, so the form's layer id wins over a "layer" entry in the options. Without an id
  // the command gets null.
  sent.insert_or_assign(form_fields::kLayerDecl.key,
                        read->layer != nullptr ? *read->layer : json::Value());
  return sent;
}

// What the document of the dialog held before confirming, to take a half-run confirmation back.
struct Before {
  // A shared pointer to a const document: taking the snapshot copies the pointer and not the
  // document.
  std::shared_ptr<const corvanthel_doc::Document> doc;
  corvanthel_ops::History history;
  std::optional<corvanthel_doc::LayerId> active;
  std::vector<corvanthel_doc::LayerId> selected;
  std::optional<corvanthel_doc::LayerId> anchor;
  bool dirty = false;
};

void restore(corvanthel_engine::DocState& state, Before before) {
  // The document goes back first, so that the selection set next refers to layers of the document
  // that holds them. The active id is used twice and is therefore not moved.
  state.replace_doc(std::move(before.doc), before.active);
  state.set_layer_selection(before.active, std::move(before.selected), before.anchor);
  state.history = std::move(before.history);
  state.last_coalesce.reset();
  state.dirty_rect.reset();
  // The revision moves on instead of returning to its old number. The preview's keys contain it,
  // and a number used twice could match a picture made from the half-changed document.
  ++state.revision;
  // A document without unsaved changes must not look changed after the step above, so its saved
  // revision follows. One that had changes keeps its saved revision and stays dirty.
  if (!before.dirty) state.saved_revision = state.revision;
}

namespace pd = corvanthel_engine::params;

// The light of an effect's parameters: whether it follows the global light, and its angle.
constexpr pd::Decl kEffectLightDecls[] = {pd::flag("useGlobalLight"), pd::json("angle")};
struct EffectLight {
  bool use_global_light = false;
  // Points into the parameters that were read, so it must be used before they are replaced.
  const json::Value* angle = nullptr;
};
constexpr pd::Field<EffectLight> kEffectLightFields[] = {
    pd::field<&EffectLight::use_global_light>(kEffectLightDecls[0]),
    pd::field<&EffectLight::angle>(kEffectLightDecls[1])};

}  // namespace

// The kind asked for decides the page shown; without one it is the first kind the layer has an
// effect of, and "dropShadow" for a layer with no effects.
json::Object initial_fields(const corvanthel_doc::Layer& layer, ColorMode mode,
                            std::optional<std::string_view> kind, float global_angle) {
  json::Object form;
  form.insert_or_assign("layer", json::Value(layer.id.value));
  form.insert_or_assign("globalLight", std::isfinite(global_angle)
                                           ? json::Value(static_cast<double>(global_angle))
                                           : json::Value());
  json::Object options;
  options.insert_or_assign("blend", json::Value(corvanthel_color::blend::label(layer.blend)));
  options.insert_or_assign("opacity", rounded_percent(layer.opacity));
  options.insert_or_assign("fillOpacity", rounded_percent(layer.fill_opacity));
  // A second copy outside the options. Editing changes the options, while this one stays as the
  // reference blending_params compares with.
  form.insert_or_assign(form_fields::kShownOpacitiesDecl.key,
                        json::Object{{"opacity", *options.find("opacity")},
                                     {"fillOpacity", *options.find("fillOpacity")}});
  // Other colour modes get no "channels", "blendIf" or "__mode" entry, so the blending command
  // built from an unedited form carries none of them either.
  const bool gray = mode == ColorMode::Grayscale || mode == ColorMode::Duotone;
  if (gray || mode == ColorMode::Rgb) {
    const std::size_t colours = gray ? 1 : 3;
    json::Array channels;
    // A set bit means the channel is excluded: in RGB, excluded_channels 0b010 gives [true, false,
    // true].
    for (std::size_t i = 0; i < colours; ++i)
      channels.emplace_back((layer.excluded_channels & (1u << i)) == 0);
    json::Array blend_if;
    if (gray) {
      blend_if.push_back(blend_if_entry(0, kFullPair));
      const corvanthel_doc::BlendPair* one = stored_pair(layer, 1);
      // The gray pair may be stored at index 1 or at index 0. Index 1 wins unless it is missing or
      // still at the default, then index 0 is taken, and failing that the default pair.
      if (one == nullptr || *one == kFullPair) one = stored_pair(layer, 0);
      blend_if.push_back(blend_if_entry(1, one ? *one : kFullPair));
    } else {
      // Four entries are written even when the layer stores fewer, one more than the three colour
      // channels.
      for (std::size_t i = 0; i < 4; ++i) {
        const corvanthel_doc::BlendPair* p = stored_pair(layer, i);
        blend_if.push_back(blend_if_entry(i, p ? *p : kFullPair));
      }
    }
    options.insert_or_assign("channels", json::Value(std::move(channels)));
    options.insert_or_assign("blendIf", json::Value(std::move(blend_if)));
    form.insert_or_assign("__mode", json::Value(gray ? "gray" : "rgb"));
    // Gray opens on entry 1, the one that carries the stored pair; entry 0 is written with the
    // default pair.
    form.insert_or_assign("__blendIfChannel", json::Value(std::uint64_t{gray ? 1u : 0u}));
  }
  form.insert_or_assign(kBlendingKey, json::Value(std::move(options)));
  form.insert_or_assign("__preview", json::Value(true));
  // Must run before the switch is set below: set_effects removes the row keys already in the form
  // and writes "on:" for each kind itself.
  const auto first = set_effects(form, layer.effects.items, global_angle);
  std::string selected = kind ? std::string(*kind) : first ? std::string(*first) : "dropShadow";
  form.insert_or_assign("selected", json::Value(selected));
  // Opening on an effect's page switches that effect on; the Blending Options page has none.
  if (kind && *kind != "blendingOptions")
    form.insert_or_assign("on:" + std::string(*kind), json::Value(true));
  return form;
}

// Returns none, and opens nothing, when there is no active document or its active layer cannot be
// found.
std::optional<std::uint64_t> open(const DocumentsContext& c, std::optional<std::string_view> kind) {
  const corvanthel_engine::DocState* state = c.docs.engine.active_doc();
  if (state == nullptr || !state->doc || !state->active_layer()) return std::nullopt;
  const corvanthel_doc::Document& doc = *state->doc;
  const auto path = doc.path_of(*state->active_layer());
  if (!path) return std::nullopt;
  const corvanthel_doc::Layer* layer = doc.layer_at(*path);
  if (layer == nullptr) return std::nullopt;
  const corvanthel_doc::Layer copy = *layer;
  json::Object form = initial_fields(copy, doc.mode, kind, doc.global_light.angle);
  form.insert_or_assign("patternList", pattern_list(c));
  return c.ui.ui_state.open_dialog(DialogKind::LayerStyle, std::move(form));
}

// Ids that belong to another kind are skipped, so a "satin" inside "rows:stroke" is ignored. The
// result is never empty: without a usable list it is the bare kind id, which is how set_effects
// names a kind's first row.
std::vector<std::string> rows(const json::Object& form, std::string_view kind) {
  std::vector<std::string> out;
  if (const json::Value* list = form.find("rows:" + std::string(kind)); list && list->is_array())
    for (const json::Value& v : list->as_array())
      if (v.is_string() && kind_of_row(v.as_string()) == kind) out.push_back(v.as_string());
  if (out.empty()) out.emplace_back(kind);
  return out;
}

// Stops at the first bad entry in the form's order. steps calls this before it plans anything, so
// a bad form yields an error and no commands.
std::optional<std::string> validate_params(const json::Object& form) {
  for (const auto& [key, value] : form)
    if (key.starts_with("p:") && !value.is_object())
      return "invalid layer style parameters: `" + key + "` must be an object";
  return std::nullopt;
}

// Works out again what the record looked like in the form and keeps the entries that differ. A
// spread stored as 0.333 shows as 33; if the user changes just the size from 5 to 8, the result is
// {"size": 8} and the spread keeps its 0.333. The global angle must be the one the form was filled
// with, or effects that follow it would seem changed. Parameters come back whole when the record
// cannot be read.
json::Value changed_params(float global_angle, const json::Value& fx, const json::Value& params) {
  if (!params.is_object()) return params;
  auto effect = corvanthel_engine::records::read_effect(fx);
  if (!effect) return params;
  const json::Value base = values_of(*effect, global_angle);
  json::Object out;
  for (const auto& [key, value] : params.as_object()) {
    const json::Value* was = base.find(key);
    if (was == nullptr || !(*was == value)) out.insert_or_assign(key, value);
  }
  return out;
}

// Reads the form and changes nothing, so confirm and preview_document can both plan with it and
// run the same commands. The order is blending options, then the effect list, then the global
// light.
corvanthel_base::Expected<std::vector<Step>, std::string> steps(const json::Object& form) {
  if (auto message = validate_params(form)) return std::unexpected(std::move(*message));
  std::vector<Step> out;
  const widgets::FormRead read(form, form_fields::kStyleFields);
  const json::Value layer = read->layer != nullptr ? *read->layer : json::Value();
  const std::optional<double> global = read->global_light;
  if (const json::Value* options = form.find(kBlendingKey); options && options->is_object())
    out.push_back(
        {std::string(kBlendingCommand), json::Value(blending_params(form, options->as_object()))});
  std::optional<json::Value> light;
  // Used where the form has no number for the global light, so that changed_params still has an
  // angle to compare with.
  const float angle = global ? static_cast<float>(*global) : 120.0f;
  json::Array effects;
  for (const KindRow& kind : effect_kinds()) {
    for (const std::string& row : rows(form, kind.id)) {
      const bool on = is_true(form, "on:" + row);
      const json::Value* fx = form.find("fx:" + row);
      if (fx != nullptr && !fx->is_object()) fx = nullptr;
      // A row that is off and has no record was never an effect of the layer. A row that is off
      // but has a record is still sent, with "enabled" false, so its settings survive.
      if (!on && fx == nullptr) continue;
      const json::Value* given = form.find("p:" + row);
      json::Value params = given ? *given : json::Value(json::Object{});
      if (on && params.is_object()) {
        // Read before changed_params trims the set: an unchanged "useGlobalLight" would be gone
        // afterwards and the row would no longer seem to follow the light.
        const EffectLight r = widgets::read_request(params, kEffectLightFields);
        const json::Value* a = r.angle;
        // With a global light of 120, a row that follows it and holds 90 moves the light to 90. If
        // several rows differ, the last one in table order decides.
        if (r.use_global_light && a && a->is_number() && (!global || number_of(*a) != *global))
          light = *a;
      }
      if (fx != nullptr) params = changed_params(angle, *fx, params);
      // Added after the trimming, so an untouched row still sends {"enabled": true} along with its
      // record.
      if (params.is_object()) params.as_object().insert_or_assign("enabled", json::Value(on));
      json::Object entry{{"kind", json::Value(kind.id)}, {"params", std::move(params)}};
      if (fx != nullptr) entry.insert_or_assign("fx", *fx);
      effects.emplace_back(std::move(entry));
    }
  }
  // Sent even when the list is empty, unlike the other two commands, which depend on what the form
  // holds.
  out.push_back({std::string(kReplaceCommand),
                 json::Value(json::Object{{"layer", layer}, {"effects", std::move(effects)}})});
  if (light)
    out.push_back({std::string(kGlobalLightCommand), json::Value(json::Object{{"angle", *light}})});
  return out;
}

// Nothing runs until the whole plan is made, so a form that fails validation leaves the document
// untouched. Success returns null, failure the message of the command that failed.
corvanthel_base::Expected<json::Value, std::string> confirm(const DialogContext& c,
                                                            const json::Object& form) {
  auto planned = steps(form);
  if (!planned) return std::unexpected(std::move(planned.error()));
  // Remembered so that a failure can tell whether the document now active is still at the position
  // the dialog confirmed on.
  const std::optional<std::size_t> index = c.docs.engine.active;
  std::optional<Before> before;
  if (const corvanthel_engine::DocState* state = c.docs.engine.active_doc())
    before = Before{state->doc,
                    state->history,
                    state->active_layer(),
                    state->selected_layers(),
                    state->anchor_layer(),
                    state->dirty()};
  // While this is false a failure has no earlier command to take back, and restore is not called.
  bool ran = false;
  // The steps the commands record make one History row, named as the effect list's step.
  bool recorded = false;
  std::optional<std::string> label;
  for (const Step& step : *planned) {
    corvanthel_engine::DocState* state = c.docs.engine.active_doc();
    // Captures state by reference, so the call after the command looks at the state fetched again
    // there.
    const auto newest = [&]() -> const void* {
      return state != nullptr && !state->history.past().empty()
                 ? state->history.past().back().document.get()
                 : nullptr;
    };
    const void* was = newest();
    // Compared along with the newest entry, since either alone could stay the same although a step
    // was recorded.
    const std::size_t past = state != nullptr ? state->history.past().size() : 0;
    auto done = c.door.run(step.id, step.params);
    if (done) {
      ran = true;
      state = c.docs.engine.active_doc();
      if (state != nullptr && state->history.future().empty() &&
          (newest() != was || state->history.past().size() != past)) {
        // Say the document was D0, the first command made D1 and the second D2. The past then ends
        // in D0, D1; dropping D1 leaves D0 as the newest entry, so one undo leaves the whole
        // style.
        if (recorded) (void)state->history.purge_last();
        recorded = true;
        // Taken at once, because a global light command that follows puts its own label on the
        // current step.
        if (step.id == kReplaceCommand) label = state->history.current_label();
      }
      continue;
    }
    // A half-applied style is not what the user confirmed: the document goes back to how it
    // was when the dialog confirmed, history included.
    if (ran && before && index && *index < c.docs.engine.documents.size() &&
        c.docs.engine.active == index) {
      // Reached when that position still exists and is still active; otherwise another document
      // could be overwritten. The snapshot can be moved from since the function returns right
      // after.
      restore(c.docs.engine.documents[*index], std::move(*before));
      c.shell.sync_views();
    }
    return std::unexpected(done.error().message);
  }
  // Set after the loop, when no further command can replace the label. It stays as the last
  // command left it if the replace command recorded nothing.
  if (corvanthel_engine::DocState* state = c.docs.engine.active_doc(); state != nullptr && label)
    state->history.set_current_label(*label);
  return json::Value();
}

}  // namespace corvanthel_ui::layer_style
