/*
 * Reads, stores, applies and previews layer-style presets, each a name, a list of effects and an
 * optional blend mode and fill opacity. One field mapping serves both reading and writing of the
 * stored form, while a separate summary form answers the list command. The built-in groups are
 * JSON recipes turned into effects by the layer-style code that also reads explicit effects.
 * Command handlers work on the groups in the session's preset state, and those that alter them
 * call changed afterwards. Applying and previewing both resolve a preset's effects against the
 * session first, because an effect may bring a pattern that the target document must hold.
 */
#include "corvanthel_engine/presets/styles.hpp"

#include <algorithm>
#include <cmath>
#include <expected>

#include <fmt/format.h>

#include "corvanthel_base/json_mapping.hpp"
#include "corvanthel_base/overloaded.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/presets/state.hpp"
#include "corvanthel_engine/records/basic.hpp"
#include "corvanthel_engine/records/effects.hpp"
#include "corvanthel_engine/session.hpp"
#include "layer/layer_cmds.hpp"
#include "layer/layer_style.hpp"
#include "paint/pattern_cmds.hpp"
#include "presets/frame.hpp"
#include "presets/kinds.hpp"

namespace corvanthel_engine::presets::styles {

namespace {

// Adapts the effects' own record reader and writer to the read/tree pair that field_with calls, so
// the mapping can treat a whole effect list as one field.
struct EffectsCodec {
  json::Status read(const json::Value& v, json::Source s,
                    std::vector<corvanthel_doc::effects::Effect>& out) const {
    return records::from_json(v, s, out);
  }
  json::Value tree(const std::vector<corvanthel_doc::effects::Effect>& v) const {
    return records::to_json(v);
  }
};

// Carries "no blend mode" through JSON as null in both directions: null empties the optional on
// reading, and an empty optional is written as null. An empty blend means the style leaves a
// layer's mode alone, so it must not turn into some default mode here.
struct BlendCodec {
  json::Status read(const json::Value& v, json::Source s,
                    std::optional<corvanthel_color::blend::BlendMode>& out) const {
    if (v.is_null()) {
      out.reset();
      return {};
    }
    // The mode is read into a local first, so a value that fails to read leaves out as it was.
    corvanthel_color::blend::BlendMode mode{};
    CORVANTHEL_TRY(records::from_json(v, s, mode));
    out = mode;
    return {};
  }
  json::Value tree(const std::optional<corvanthel_color::blend::BlendMode>& v) const {
    return v ? records::to_json(*v) : json::Value();
  }
};

// Describes the stored form once for both directions, so reader and writer cannot drift apart. The
// order of the calls is also the order of the array form, so moving a field changes how array data
// is understood.
template <typename IO>
void mapping(IO& io, StylePreset& v) {
  io.field("name", v.name);
  io.field_with("effects", v.effects, EffectsCodec{});
  // The array form may end after the effects: the last two are defaulted, not optional.
  io.defaulted_with("blend", v.blend, BlendCodec{});
  io.defaulted("fill_opacity", v.fill_opacity);
}
// A function template cannot be passed as an argument by itself; this generic lambda wraps mapping
// so that read_record and tree_record can call it with whichever io type they use.
constexpr auto kMapping = [](auto& io, auto& v) { mapping(io, v); };

// A list of presets: an array, each element read by the record's mapping.
struct PresetsCodec {
  json::Status read(const json::Value& v, json::Source s, std::vector<StylePreset>& out) const {
    if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a sequence"));
    // Elements are collected in a local and moved to out only after the last one has been read.
    // One bad element therefore fails the whole list and leaves the caller's vector unchanged.
    std::vector<StylePreset> presets;
    presets.reserve(v.as_array().size());
    for (const json::Value& e : v.as_array()) {
      StylePreset p;
      CORVANTHEL_TRY(json::read_record(e, s, "struct StylePreset", p, kMapping));
      presets.push_back(std::move(p));
    }
    out = std::move(presets);
    return {};
  }
  json::Value tree(const std::vector<StylePreset>& presets) const {
    json::Array a;
    a.reserve(presets.size());
    for (const StylePreset& p : presets) a.emplace_back(json::tree_record(p, kMapping));
    return a;
  }
};

// Nests the preset list inside its group through PresetsCodec, so a group's items are stored
// exactly as write_style_presets stores a list on its own.
template <typename IO>
void group_mapping(IO& io, Group<StylePreset>& v) {
  io.field("name", v.name);
  io.field_with("items", v.items, PresetsCodec{});
}

// The labels the Layer Style dialog gives the kinds, in the variant's order.
constexpr std::string_view kKindLabels[] = {
    "Drop Shadow",   "Inner Shadow",     "Outer Glow",      "Inner Glow", "Stroke",
    "Color Overlay", "Gradient Overlay", "Pattern Overlay", "Satin",      "Bevel & Emboss"};

}  // namespace

// Builds the summary shown by the list command, not the stored form: effects shrink to their
// labels and their settings are lost, so the result cannot be read back into a preset. Use
// persisted for that.
json::Value StylePreset::to_json() const {
  json::Array kinds;
  // The variant's index selects the label with no bounds check, so a new effect kind needs its
  // label added at the matching place in kKindLabels.
  for (const auto& e : effects) kinds.emplace_back(kKindLabels[e.kind.index()]);
  json::Value opacity;
  if (fill_opacity) {
    // The stored fraction becomes a whole percentage: 0.456 gives 45.6 and is reported as 46. A
    // missing or non-finite opacity stays null.
    const float percent = std::round(*fill_opacity * 100.0f);
    if (std::isfinite(percent)) opacity = json::Value(double(percent));
  }
  return json::Object{
      {"name", name},
      {"effects", std::move(kinds)},
      {"blend", blend ? json::Value(corvanthel_color::blend::label(*blend)) : json::Value()},
      {"fillOpacity", std::move(opacity)}};
}

// Takes the source from the caller, unlike read_style_presets and read_style_groups, which fix it
// to Source::Tree.
json::Status from_json(const json::Value& v, json::Source source, StylePreset& out) {
  return json::read_record(v, source, "struct StylePreset", out, kMapping);
}

// The counterpart of from_json: it writes through the same mapping, so the effects keep their full
// settings.
json::Value persisted(const StylePreset& preset) { return json::tree_record(preset, kMapping); }

json::Result<std::vector<StylePreset>> read_style_presets(const json::Value& v) {
  std::vector<StylePreset> presets;
  CORVANTHEL_TRY(PresetsCodec{}.read(v, json::Source::Tree, presets));
  return presets;
}

json::Value write_style_presets(const std::vector<StylePreset>& presets) {
  return PresetsCodec{}.tree(presets);
}

// Reads groups with their presets. A value that is not an array, or a single group that fails to
// read, makes the whole call fail, and the groups read up to then are dropped with the local
// vector. An empty array gives an empty list.
json::Result<std::vector<Group<StylePreset>>> read_style_groups(const json::Value& v) {
  if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a sequence"));
  std::vector<Group<StylePreset>> groups;
  for (const json::Value& e : v.as_array()) {
    Group<StylePreset> g;
    CORVANTHEL_TRY(json::read_record(e, json::Source::Tree, "struct Group", g,
                                     [](auto& io, auto& r) { group_mapping(io, r); }));
    groups.push_back(std::move(g));
  }
  return groups;
}

}  // namespace corvanthel_engine::presets::styles

// ---- the built-in library, the commands and the thumbnails ----

namespace corvanthel_engine::presets::styles {

namespace {

// A preset made from a recipe of [kind, params] entries in the layer-style commands' terms; an
// entry of another shape or an unknown kind is left out.
StylePreset from_spec(std::string name, const json::Value& recipe, bool hollow) {
  // Blend and fill opacity start empty, so a recipe preset has no blend mode of its own, and it
  // has a fill opacity only when hollow is set.
  StylePreset p{std::move(name), {}, std::nullopt, std::nullopt};
  if (recipe.is_array())
    for (const json::Value& entry : recipe.as_array()) {
      // The kind must be a string in first place. This check has to come before the indexing
      // below, which would otherwise reach into an empty array.
      if (!entry.is_array() || entry.as_array().empty() || !entry.as_array()[0].is_string())
        continue;
      // A recipe entry may be just ["stroke"]; the parameters are then null and the effect gets
      // the settings effect_from_params chooses for itself.
      const json::Value params = entry.as_array().size() > 1 ? entry.as_array()[1] : json::Value();
      if (auto effect = layer_style::effect_from_params(entry.as_array()[0].as_string(), params))
        p.effects.push_back(std::move(*effect));
    }
  // Zero is a real value here, different from an empty optional: applying the preset sets the
  // layer's fill opacity to 0, where an empty one would set it to 1 in a replacing apply.
  if (hollow) p.fill_opacity = 0.0f;
  return p;
}

// The entries stay as JSON text in the tables and are parsed when group_of runs, so a mistake in a
// recipe shows up as missing effects at run time, not as a build error.
struct Recipe {
  const char* name;
  const char* entries;  // JSON
  bool hollow = false;
};

// The first entry has an empty recipe, which yields a preset without effects. Applied without add,
// it clears the layer's effects and returns its fill opacity to 1.
const Recipe kBasics[] = {
    {"Default Style (None)", "[]"},
    {"Drop Shadow", R"([["dropShadow", {"distance": 6, "size": 8, "opacity": 60}]])"},
    {"Soft Shadow", R"([["dropShadow", {"distance": 2, "size": 16, "opacity": 45}]])"},
    {"Black Stroke", R"([["stroke", {"size": 3, "color": "#000000", "position": "outside"}]])"},
    {"White Stroke", R"([["stroke", {"size": 3, "color": "#ffffff", "position": "outside"}]])"},
    {"Inner Shadow", R"([["innerShadow", {"distance": 4, "size": 6, "opacity": 55}]])"},
    {"Outer Glow", R"([["outerGlow", {"size": 14, "color": "#ffe9a8", "opacity": 80}]])"},
    {"Emboss", R"([["bevelEmboss", {"style": "emboss", "size": 4, "depth": 120}]])"},
};
// Entries become effects in the order written, so "Neon Blue" yields a colour overlay, an inner
// glow and an outer glow, in that order. "Hollow" is the one recipe here that sets the flag,
// giving a fill opacity of 0 beside its inside stroke.
const Recipe kTextEffects[] = {
    {"Neon Blue",
     R"([["colorOverlay", {"color": "#d8f4ff"}],
         ["innerGlow", {"color": "#3fb6ff", "size": 6, "opacity": 90, "blend": "normal"}],
         ["outerGlow", {"color": "#1e90ff", "size": 22, "opacity": 90}]])"},
    {"Neon Pink",
     R"([["colorOverlay", {"color": "#ffe1f3"}],
         ["innerGlow", {"color": "#ff4fb4", "size": 6, "opacity": 90, "blend": "normal"}],
         ["outerGlow", {"color": "#ff2d95", "size": 22, "opacity": 90}]])"},
    {"Chrome",
     R"([["gradientOverlay", {"from": "#3a3f47", "to": "#f4f6f8", "angle": 90}],
         ["bevelEmboss", {"style": "inner", "size": 6, "depth": 250, "soften": 1}],
         ["stroke", {"size": 1, "color": "#2a2d33", "position": "outside"}]])"},
    {"Gold",
     R"([["gradientOverlay", {"from": "#8a5a12", "to": "#ffe08a", "angle": 90}],
         ["bevelEmboss", {"style": "inner", "size": 5, "depth": 180}],
         ["dropShadow", {"distance": 3, "size": 5, "opacity": 50}]])"},
    {"Comic Outline",
     R"([["colorOverlay", {"color": "#ffd23f"}],
         ["stroke", {"size": 4, "color": "#111111", "position": "outside"}],
         ["dropShadow", {"distance": 6, "size": 0, "opacity": 100, "angle": 135}]])"},
    {"Letterpress",
     R"([["colorOverlay", {"color": "#5b6168"}],
         ["innerShadow", {"distance": 2, "size": 2, "opacity": 70}],
         ["dropShadow", {"distance": 1, "size": 0, "color": "#ffffff", "opacity": 60,
                         "blend": "screen", "angle": 90}]])"},
    {"Hollow", R"([["stroke", {"size": 2, "color": "#222222", "position": "inside"}]])", true},
};
// Settings a recipe does not name, such as the angle of the "Glass" shadow, are left to the base
// settings of the effect's kind.
const Recipe kButtons[] = {
    {"Glass",
     R"([["gradientOverlay", {"from": "#2b6cb0", "to": "#90cdf4", "angle": 90}],
         ["innerGlow", {"color": "#ffffff", "size": 6, "opacity": 45, "blend": "screen"}],
         ["bevelEmboss", {"style": "inner", "size": 8, "depth": 100, "soften": 4}],
         ["dropShadow", {"distance": 3, "size": 8, "opacity": 40}]])"},
    {"Gel Green",
     R"([["gradientOverlay", {"from": "#1f7a3a", "to": "#7be495", "angle": 90}],
         ["innerShadow", {"distance": 2, "size": 5, "opacity": 35}],
         ["bevelEmboss", {"style": "inner", "size": 10, "depth": 150, "soften": 6}]])"},
    {"Pressed",
     R"([["colorOverlay", {"color": "#d7dbe0"}],
         ["innerShadow", {"distance": 3, "size": 6, "opacity": 60}],
         ["stroke", {"size": 1, "color": "#9aa1a9", "position": "inside"}]])"},
    {"Pill Red",
     R"([["gradientOverlay", {"from": "#9b1c1c", "to": "#f87171", "angle": 90}],
         ["bevelEmboss", {"style": "pillow", "size": 6, "depth": 120}],
         ["dropShadow", {"distance": 2, "size": 4, "opacity": 45}]])"},
    {"Flat Shadow",
     R"([["colorOverlay", {"color": "#3b82f6"}],
         ["dropShadow", {"distance": 5, "size": 0, "opacity": 35, "angle": 90}]])"},
    {"Satin Plum",
     R"([["colorOverlay", {"color": "#7e3a8c"}],
         ["satin", {"color": "#1b0420", "opacity": 55, "size": 18, "distance": 14}],
         ["bevelEmboss", {"style": "inner", "size": 4, "depth": 80}]])"},
};

// Turns a recipe table into a group, one preset per row and in row order, so the tables fix the
// order in which the list command shows the built-in styles.
Group<StylePreset> group_of(std::string name, std::span<const Recipe> recipes) {
  Group<StylePreset> g{std::move(name), {}};
  for (const Recipe& r : recipes) {
    // Text that does not parse is replaced by null, which from_spec treats as no entries: the
    // preset still appears under its name but has no effects.
    auto recipe = json::parse(r.entries);
    g.items.push_back(from_spec(r.name, recipe ? *recipe : json::Value(), r.hollow));
  }
  return g;
}

constexpr std::string_view kList = "style.presets.list";
constexpr std::string_view kApply = "style.presets.apply";
constexpr std::string_view kNew = "style.presets.new";
constexpr std::string_view kEdit = "style.presets.edit";
constexpr std::string_view kReset = "style.presets.reset";

// What Apply Style reads besides the style itself: the target layers, a list before one id.
struct ApplyArgs {
  std::optional<std::vector<std::uint64_t>> layers;
  std::optional<std::uint64_t> layer;
  // When false, the style's effects replace those on the layer; when true, they are appended to
  // them.
  bool add = false;
};
// Ties each member to its declaration in kApplyStyle, so the key that is read and the declared
// parameter come from one place.
const params::Field<ApplyArgs> kApplyFields[] = {
    params::field<&ApplyArgs::layers>(params::find(decls::kApplyStyle, "layers")),
    params::field<&ApplyArgs::layer>(params::find(decls::kApplyStyle, "layer")),
    params::field<&ApplyArgs::add>(params::find(decls::kApplyStyle, "add")),
};

// What New Style reads of its parameters; the explicit effects are read by the effects' own
// reader.
// One effect of an explicit list, [kind, params] (params optional): the kind's base settings
// with the parameters laid over them.
std::expected<corvanthel_doc::effects::Effect, std::string> read_effect(const json::Value& e,
                                                                        std::size_t, std::size_t) {
  // Stricter than from_spec: where a recipe entry of the wrong shape is skipped, one in a user's
  // list is an error, so nothing the caller asked for is dropped silently.
  if (!e.is_array() || e.as_array().empty() || !e.as_array()[0].is_string())
    return std::unexpected("each effect is [kind, params]");
  const std::string& kind = e.as_array()[0].as_string();
  auto effect = layer_style::effect_from_params(
      kind, e.as_array().size() > 1 ? e.as_array()[1] : json::Value());
  if (!effect) return std::unexpected("unknown effect " + kind);
  return std::move(*effect);
}

struct NewArgs {
  std::optional<std::string> name;
  std::optional<std::string> group;
  std::optional<std::uint64_t> layer;
  // Both switches default to true, so a call without parameters captures the layer's effects as
  // well as its blending.
  bool include_effects = true;
  bool include_blending = true;
  // Checked after the layer and the kinds of content asked for; a value that is no list reads
  // as none.
  params::Checked<std::vector<corvanthel_doc::effects::Effect>> effects;
  // A view owns no text, so these arguments must not outlive the parameters they were read from.
  std::optional<std::string_view> blend;
  // Given in percent, while StylePreset keeps a fraction; new_preset converts it.
  std::optional<double> fill_opacity;
};
const params::Field<NewArgs> kNewFields[] = {
    params::trimmed<&NewArgs::name>(params::find(decls::kNewStyle, "name")),
    params::trimmed<&NewArgs::group>(params::find(decls::kNewStyle, "group")),
    params::field<&NewArgs::layer>(params::find(decls::kNewStyle, "layer")),
    params::field<&NewArgs::include_effects>(params::find(decls::kNewStyle, "includeEffects")),
    params::field<&NewArgs::include_blending>(params::find(decls::kNewStyle, "includeBlending")),
    params::list<&NewArgs::effects, &read_effect>(params::find(decls::kNewStyle, "effects")),
    params::field<&NewArgs::blend>(params::find(decls::kNewStyle, "blend")),
    params::field<&NewArgs::fill_opacity>(params::find(decls::kNewStyle, "fillOpacity")),
};

// The style a command names: its trimmed name, narrowed by a group.
struct StyleArgs {
  std::optional<std::string> preset;
  std::optional<std::string> group;
};
const params::Field<StyleArgs> kStyleFields[] = {
    params::trimmed<&StyleArgs::preset>(decls::kPreset),
    params::trimmed<&StyleArgs::group>(decls::kGroup),
};


// Answers with the summaries from to_json, keeping groups and presets in stored order; a group
// without presets is listed with an empty array.
Result<json::Value> list(Session& s, const json::Value&, const RunCtx&) {
  json::Array groups;
  for (const auto& g : s.preset_state->styles) {
    json::Array presets;
    for (const StylePreset& p : g.items) presets.push_back(p.to_json());
    groups.emplace_back(json::Object{{"name", g.name}, {"presets", std::move(presets)}});
  }
  return json::Object{{"groups", std::move(groups)}};
}

// Makes the bottom layer of the top level a normal layer when it is the Background and `id`.
void promote_background(corvanthel_doc::Document& doc, corvanthel_doc::LayerId id) {
  if (!commands::is_background(doc, id)) return;
  // Relies on is_background having accepted id for this document, so the layer is taken to exist.
  // Other ids get their null check in apply, after this function has returned.
  corvanthel_doc::Layer& bottom = *doc.layer_mut(id);
  bottom.name = "Layer 0";
  bottom.locks.transparency = false;
  bottom.locks.position = false;
}

// Applies a style in three stages: find the preset and the target layers, resolve the effects,
// then change all targets inside one s.edit call. Lookup and resolving come first so that their
// errors are returned before the edit begins.
Result<json::Value> apply(Session& s, const json::Value& params, const RunCtx& run) {
  auto found = find_style(s, params, kApply);
  if (!found) return std::unexpected(std::move(found.error()));
  // find_style returns a pointer into the session's groups. The copy keeps the preset usable
  // through the edit and the result without depending on that list.
  const StylePreset preset = **found;
  CORVANTHEL_TRY_ASSIGN(const auto args, params::read<ApplyArgs>(kApply, params, kApplyFields));
  const bool add = args.add;
  std::vector<corvanthel_doc::LayerId> targets;
  // The first source that is present wins: `layers`, then `layer`, then the selection. An empty
  // `layers` list still counts as present, so it does not fall back to the selection but ends in
  // the "no target layers" error.
  if (args.layers) {
    for (const std::uint64_t id : *args.layers) targets.push_back({id});
  } else if (args.layer) {
    targets.push_back({*args.layer});
  } else if (const DocState* d = s.active_doc()) {
    targets = d->selected_layers();
  }
  if (targets.empty()) return std::unexpected(bad(kApply, "no target layers"));
  std::vector<corvanthel_doc::effects::Effect> effects;
  std::vector<corvanthel_doc::Pattern> patterns;
  for (const auto& e : preset.effects) {
    // Resolving yields the effect to use and, for some effects, a pattern. Patterns are gathered
    // separately because they belong to the document, while the effects are copied to each target
    // layer.
    auto resolved = pattern_cmds::resolve_effect(s, e);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    effects.push_back(std::move(resolved->first));
    if (resolved->second) patterns.push_back(std::move(*resolved->second));
  }
  // Explicit layer ids can give targets even when no document is open, so this has to be checked
  // separately from the empty target list.
  if (!s.active_doc()) return std::unexpected(EngineError::no_document());
  auto edited = s.edit(run, "Apply Style: " + preset.name,
                       [&](corvanthel_doc::Document& doc,
                           std::optional<corvanthel_doc::LayerId>&) -> Result<json::Value> {
                         // Runs once per edit, not once per layer: the patterns are shared by all
                         // targets and go into the document together with the effects that came
                         // with them.
                         for (const auto& p : patterns) pattern_cmds::ensure_in_doc(doc, p);
                         for (const corvanthel_doc::LayerId id : targets) {
                           promote_background(doc, id);
                           corvanthel_doc::Layer* l = doc.layer_mut(id);
                           if (!l) return std::unexpected(EngineError::no_such_layer(id));
                           auto& items = l->effects.items;
                           // With a layer that has two effects and a style of three, adding leaves
                           // five, the layer's own first; replacing leaves the style's three.
                           if (add) {
                             items.insert(items.end(), effects.begin(), effects.end());
                             if (preset.blend) {
                               l->blend = *preset.blend;
                               if (preset.fill_opacity) l->fill_opacity = *preset.fill_opacity;
                             }
                           } else {
                             items = effects;
                             if (preset.blend) l->blend = *preset.blend;
                             // Replacing also resets the fill opacity to 1 when the style has
                             // none, so a layer made hollow by an earlier style becomes filled
                             // again. The blend mode is different: without one in the style, the
                             // layer keeps its own.
                             l->fill_opacity = preset.fill_opacity.value_or(1.0f);
                           }
                           // Switched on even if the layer's effects were off before, so that the
                           // style just applied takes effect.
                           l->effects.enabled = true;
                           l->effects.psd_raw = {};
                         }
                         return json::Value{};
                       });
  if (!edited) return std::unexpected(std::move(edited.error()));
  json::Array ids;
  for (const auto id : targets) ids.emplace_back(id.value);
  return json::Object{{"layers", std::move(ids)}, {"style", preset.name}};
}

// Builds a preset from a layer, letting explicit parameters override what the layer would supply.
// A source layer is needed even when effects, blend and opacity are all given, since it is looked
// up before any of them is used.
Result<json::Value> new_preset(Session& s, const json::Value& params, const RunCtx&) {
  CORVANTHEL_TRY_ASSIGN(const auto args, params::read<NewArgs>(kNew, params, kNewFields));
  auto source = commands::layer_or_active(s, args.layer);
  if (!source) return std::unexpected(std::move(source.error()));
  const DocState* d = s.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const corvanthel_doc::Layer* layer = d->doc->layer(*source);
  if (!layer) return std::unexpected(EngineError::no_such_layer(*source));
  const bool include_effects = args.include_effects;
  const bool include_blending = args.include_blending;
  // Both switches off is refused even when explicit effects are given.
  if (!include_blending && !include_effects)
    return std::unexpected(bad(kNew, "include effects and/or blending options"));
  if (!args.effects) return std::unexpected(bad(kNew, args.effects.error()));
  const auto& explicit_effects = *args.effects;
  auto& groups = s.preset_state->styles;
  const std::string base = args.name.value_or("Style");
  std::string name = base;
  // The search covers every group, not just the target one, so the new name is unique in the whole
  // library. If "Style" and "Style 2" exist, n reaches 3 and the result is "Style 3".
  for (std::size_t n = 2; find(groups, name, std::nullopt); ++n)
    name = fmt::format("{} {}", base, n);
  StylePreset p{name, {}, std::nullopt, std::nullopt};
  // An explicit list is used even with includeEffects off, and an empty explicit list gives a
  // preset without effects instead of falling back to the layer's.
  if (explicit_effects) {
    p.effects = *explicit_effects;
  } else if (include_effects) {
    p.effects = layer->effects.items;
  }
  // A blend name that is not recognised counts as not given: the layer's mode is used if blending
  // is included, otherwise the preset has none.
  if (const auto mode = args.blend ? commands::blend_from_str(*args.blend) : std::nullopt) {
    p.blend = *mode;
  } else if (include_blending) {
    p.blend = layer->blend;
  }
  if (args.fill_opacity) {
    // Converts percent to a fraction and limits it: 45 becomes 0.45, 150 becomes 1 and -10 becomes
    // 0.
    p.fill_opacity = std::clamp(float(*args.fill_opacity) / 100.0f, 0.0f, 1.0f);
  } else if (include_blending) {
    p.fill_opacity = layer->fill_opacity;
  }
  const auto& group = args.group;
  const std::size_t at =
      group_index(groups, group ? std::optional<std::string_view>(*group) : std::nullopt);
  // Counted here because p is moved into the group on the next line and its effects can no longer
  // be relied on after that.
  const std::uint64_t count = p.effects.size();
  groups[at].items.push_back(std::move(p));
  changed(s);
  return json::Object{{"effects", count}, {"group", groups[at].name}, {"name", std::move(name)}};
}

// Leaves the edit itself to edit_groups and reports a change only when that succeeded.
Result<json::Value> edit(Session& s, const json::Value& params, const RunCtx&) {
  CORVANTHEL_TRY_ASSIGN(const auto args, params::read<detail::EditAction>(kEdit, params, detail::kEditActionFields));
  CORVANTHEL_TRY_ASSIGN(const std::string action,
                        detail::required(args.action, decls::kEditAction, kEdit));
  auto done = edit_groups(s.preset_state->styles, kEdit, action, params);
  if (done) changed(s);
  return done;
}

Result<json::Value> reset(Session& s, const json::Value& params, const RunCtx&) {
  auto& groups = s.preset_state->styles;
  // Only the boolean true appends; any other value replaces.
  reset_groups(groups, builtin(), params::given_flag(params, decls::kAppend[0]).value_or(false));
  changed(s);
  return json::Object{{"groups", std::uint64_t(groups.size())}};
}

// Stands where other commands in specs use has_layer: it ignores the session and returns no text,
// for commands that work on the preset library and need no layer.
std::optional<std::string> always(const Session&) { return std::nullopt; }

constexpr std::span<const std::string_view> kNoMenu{};

}  // namespace

// Parses the recipes again on every call and returns fresh groups that the caller owns, so editing
// them cannot affect a later reset.
std::vector<Group<StylePreset>> builtin() {
  return {group_of("Basics", kBasics), group_of("Text Effects", kTextEffects),
          group_of("Buttons", kButtons)};
}

// Looks a style up by the name in the parameters; without a group, all groups are searched. The
// command name is passed in so that errors name the command the user ran.
Result<const StylePreset*> find_style(const Session& session, const json::Value& params,
                                      std::string_view command) {
  CORVANTHEL_TRY_ASSIGN(const auto args, params::read<StyleArgs>(command, params, kStyleFields));
  CORVANTHEL_TRY_ASSIGN(const std::string name,
                        detail::required(args.preset, decls::kPreset, command));
  const auto& group = args.group;
  const auto& groups = session.preset_state->styles;
  const auto at =
      find(groups, name, group ? std::optional<std::string_view>(*group) : std::nullopt);
  if (!at)
    return std::unexpected(
        bad(command, fmt::format(R"(no style "{}" (see style.presets.list))", name)));
  // Points into the session's vectors, so it is valid only until the groups or their items change.
  // Copy the preset before doing anything that may alter them.
  return &groups[at->group].items[at->item];
}

// Builds a one-layer document that shows the style on a plain swatch. The session is only read, so
// previews leave the user's documents alone.
corvanthel_doc::Document thumbnail_document(const Session& session, const StylePreset& preset,
                                            std::uint32_t size) {
  // Bounds the pixel buffer: a size of 0 gives an edge of 8, and anything above 256 gives 256.
  const std::uint32_t edge = std::clamp<std::uint32_t>(size, 8, 256);
  corvanthel_doc::Document doc("style", edge, edge, corvanthel_color::ColorMode::Rgb,
                               corvanthel_color::SampleType::U8);
  corvanthel_raster::Surface swatch(corvanthel_color::PixelFormat{
      corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8, true});
  // A light grey square with rounded corners, a margin of a fifth of the edge.
  const float s = float(edge);
  // The margin is rounded so the straight sides fall on pixel borders. For an edge of 64, m is 13,
  // r is 7.68, c is 32 and h is 11.32: the square spans 13 to 51, and h is half its side less the
  // corner radius.
  const float m = std::round(s * 0.2f);
  const float r = s * 0.12f;
  const float c = (m + (s - m)) * 0.5f;
  const float h = ((s - m) - m) * 0.5f - r;
  std::vector<float> pixels(std::size_t(edge) * edge * 4);
  for (std::uint32_t y = 0; y < edge; ++y)
    for (std::uint32_t x = 0; x < edge; ++x) {
      // Distances are measured from the pixel's centre, hence the 0.5. Taking the absolute value
      // folds the four quadrants into one, so a single formula covers all corners; negative values
      // lie inside the inner square of half-width h.
      const float dx = std::abs(float(x) + 0.5f - c) - h;
      const float dy = std::abs(float(y) + 0.5f - c) - h;
      const float d =
          std::hypot(std::max(dx, 0.0f), std::max(dy, 0.0f)) + std::min(std::max(dx, dy), 0.0f);
      float* p = &pixels[(std::size_t(y) * edge + x) * 4];
      p[0] = p[1] = p[2] = 0.86f;
      // Coverage falls from 1 to 0 over one pixel around the outline, which smooths the corners.
      // With an edge of 64, on the middle row, column 50 gets 1 and column 51 gets 0, while the
      // corner pixel at 48, 48 gets about 0.85.
      p[3] = std::clamp(r - d + 0.5f, 0.0f, 1.0f);
    }
  swatch.write_region(corvanthel_geom::Rect::from_size(0, 0, edge, edge), pixels);
  corvanthel_doc::Layer layer("swatch", corvanthel_doc::LayerContent{std::move(swatch)});
  for (const auto& e : preset.effects) {
    auto resolved = pattern_cmds::resolve_effect(session, e);
    // An effect that cannot be resolved is left out and the rest are still drawn, whereas apply
    // returns the error. A preview with one effect fewer is still of use.
    if (!resolved) continue;
    if (resolved->second) pattern_cmds::ensure_in_doc(doc, *resolved->second);
    layer.effects.items.push_back(std::move(resolved->first));
  }
  layer.effects.enabled = true;
  if (preset.blend) layer.blend = *preset.blend;
  if (preset.fill_opacity) layer.fill_opacity = *preset.fill_opacity;
  (void)doc.insert_above(std::nullopt, std::move(layer));
  return doc;
}

// Renders the preview document to RGBA bytes. Take the dimensions from the same 8 to 256 limit as
// thumbnail_document, since the picture may be smaller or larger than the size asked for.
std::vector<std::uint8_t> thumbnail(const Session& session, const StylePreset& preset,
                                    std::uint32_t size) {
  const corvanthel_doc::Document doc = thumbnail_document(session, preset, size);
  return corvanthel_compose::render_tiled(
             doc, corvanthel_geom::Rect::from_size(0, 0, doc.size.width, doc.size.height), 256)
      .to_rgba8();
}

// Binds each command name to its handler and its check. The entries are positional, so a value put
// in the wrong place may still compile with another meaning. New and apply use has_layer because
// they work from or on a layer.
std::vector<CommandSpec> specs() {
  using namespace decls;
  return {
      {kList, "Style Presets", kNoMenu,
       "{} → {groups:[{name,presets:[{name,effects,blend,fillOpacity}]}]}", always, list,
       std::nullopt, false},
      {kApply, "Apply Style", kNoMenu, kDeclared, layer_style::has_layer, apply, std::nullopt, true,
       kApplyStyle, "→ {layers,style}"},
      {kNew, "New Style…", kNoMenu, kDeclared, layer_style::has_layer, new_preset, std::nullopt,
       true, kNewStyle},
      {kEdit, "Edit Style Presets", kNoMenu, kDeclared, always, edit, std::nullopt, true,
       kEditGroups},
      {kReset, "Restore Default Styles", kNoMenu, kDeclared, always, reset, std::nullopt, true,
       kAppend},
  };
}

}  // namespace corvanthel_engine::presets::styles
