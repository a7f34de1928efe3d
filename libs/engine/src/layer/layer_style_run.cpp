// The Layer > Layer Style effect commands, Edit Layer Style, Clear Layer Style and the user
// defaults of each effect kind.
#include <cmath>
#include <string>
#include <utility>

#include "corvanthel_base/try.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/presets/state.hpp"
#include "corvanthel_engine/records/effects.hpp"
#include "corvanthel_engine/session.hpp"
#include "layer/layer_style.hpp"
#include "paint/pattern_cmds.hpp"
#include "presets/frame.hpp"

namespace corvanthel_engine::layer_style {

namespace {

namespace fx = corvanthel_doc::effects;
namespace json = corvanthel_base::json;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerId;
using corvanthel_doc::Pattern;

constexpr std::string_view kReplaceId = "layer.layerStyle.replace";
constexpr std::string_view kMakeDefaultId = "layer.layerStyle.makeDefault";
// The most effects one Edit Layer Style may set.
constexpr std::size_t kMaxEffects = 256;

EngineError bad(std::string_view command, std::string message) {
  return EngineError::invalid_params(std::string(command), std::move(message));
}

std::string unknown_effect(std::string_view kind) { return "unknown effect " + std::string(kind); }

// Pairs kKinds with kKindLabels by index, so the two tables must keep the same order. An unlisted
// kind comes back unchanged as its own label.
std::string_view label_of(std::string_view kind) {
  for (std::size_t i = 0; i < std::size(kKinds); ++i)
    if (kKinds[i] == kind) return kKindLabels[i];
  return kind;
}

// The layer "layer" names as a JSON unsigned integer, else the active one.
Result<LayerId> target(const Session& s, const json::Value& params) {
  // Only the form of the id is settled here. Whether the layer exists is left to layer_in, which
  // runs inside the edit.
  if (const auto id = params::given_unsigned(params, decls::kLayer)) {
    if (!s.active_doc()) return std::unexpected(EngineError::no_document());
    return LayerId{*id};
  }
  return commands::layer_or_active(s, std::nullopt);
}

// The layer of `doc` with `id`, or the no-such-layer error.
Result<Layer*> layer_in(Document& doc, LayerId id) {
  if (!doc.path_of(id)) return std::unexpected(EngineError::no_such_layer(id));
  Layer* layer = doc.layer_mut(id);
  if (!layer) return std::unexpected(EngineError::no_such_layer(id));
  return layer;
}

json::Value id_result(LayerId id) {
  json::Object o;
  o.insert_or_assign("layer", json::Value(id.value));
  return o;
}

// An effect with its pattern found, and the pattern to add to the document.
struct Resolved {
  fx::Effect effect;
  std::optional<Pattern> pattern;
};

// Runs before any edit begins. A pattern that is found travels with the effect until the edit adds
// it to the document, so a failed lookup leaves the document untouched.
Result<Resolved> resolved(const Session& s, fx::Effect effect) {
  auto found = pattern_cmds::resolve_effect(s, std::move(effect));
  if (!found) return std::unexpected(std::move(found.error()));
  return Resolved{std::move(found->first), std::move(found->second)};
}

// The kind of "layer.layerStyle.makeDefault" and "defaultFor".
Result<std::string_view> req_str_kind(const json::Value& params, std::string_view command) {
  const auto kind = params::read_text(params, decls::kDefaultFor[0]);
  if (!kind) return std::unexpected(bad(command, "need `kind`"));
  // Builds an effect from a null value just to learn whether the kind is known, then drops it.
  // This keeps make_default from storing settings under a name that no effect has.
  if (!effect_from_params(*kind, json::Value{}))
    return std::unexpected(bad(command, unknown_effect(*kind)));
  return *kind;
}

// One entry of Edit Layer Style as an effect.
Result<Resolved> read_entry(const Session& s, const json::Value& entry) {
  const json::Value* kind = params::value_of(entry, decls::kEntryKind);
  if (!kind || !kind->is_string())
    return std::unexpected(bad(kReplaceId, "each effect needs a `kind` string"));
  const std::string_view name = kind->as_string();
  // Absent and null `params` both leave this empty object; any other value that is not an object
  // is refused.
  json::Value given = json::Object{};
  if (const json::Value* p = params::value_of(entry, decls::kEntryParams); p && !p->is_null()) {
    if (!p->is_object()) return std::unexpected(bad(kReplaceId, "`params` must be an object"));
    given = *p;
  }
  // A snapshot supplies the whole effect and `params` is then laid over it. Without a snapshot the
  // effect is built from the kind and `params` alone.
  if (const json::Value* snapshot = params::value_of(entry, decls::kEntryFx)) {
    auto effect = records::read_effect(*snapshot);
    if (!effect)
      return std::unexpected(bad(kReplaceId, "bad effect snapshot: " + effect.error().message));
    // An unknown `kind` next to a readable snapshot is also reported here as a mismatch, since
    // effect_from_params is not reached.
    if (kind_of(*effect) != name)
      return std::unexpected(bad(kReplaceId, "effect snapshot is a " + std::string(kind_of(*effect)) +
                                                 ", not `" + std::string(name) + "`"));
    overlay_effect(*effect, given);
    return resolved(s, std::move(*effect));
  }
  auto effect = effect_from_params(name, given);
  if (!effect) return std::unexpected(bad(kReplaceId, unknown_effect(name)));
  return resolved(s, std::move(*effect));
}

Result<json::Value> replace_effects(Session& s, const json::Value& params, const RunCtx& run) {
  std::optional<LayerId> id;
  // With no unsigned id given, the active layer is looked up at once, so a failure there is
  // reported before errors in `effects`. A given id waits until the entries are read, so entry
  // errors come first.
  if (!params::given_unsigned(params, decls::kLayer)) {
    CORVANTHEL_TRY_ASSIGN(id, commands::layer_or_active(s, std::nullopt));
  }
  const json::Value* list = params::value_of(params, decls::kEffects);
  if (!list || !list->is_array())
    return std::unexpected(bad(kReplaceId, "need `effects`: [{kind, params, fx?}]"));
  if (list->as_array().size() > kMaxEffects)
    return std::unexpected(bad(kReplaceId, "at most " + std::to_string(kMaxEffects) + " effects"));
  std::vector<Resolved> entries;
  entries.reserve(list->as_array().size());
  // Reads every entry before the edit starts. If the third of five is bad, its error is returned
  // and the layer keeps the effects it had.
  for (const json::Value& entry : list->as_array()) {
    auto read = read_entry(s, entry);
    if (!read) return std::unexpected(std::move(read.error()));
    entries.push_back(std::move(*read));
  }
  if (!id) {
    CORVANTHEL_TRY_ASSIGN(id, target(s, params));
  }
  // An empty list is valid and removes every effect, so the edit carries the same label as
  // run_clear.
  const std::string_view label = entries.empty() ? "Clear Layer Style" : "Edit Layer Style";
  const LayerId layer_id = *id;
  return s.edit(run, label, [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
    CORVANTHEL_TRY_ASSIGN(Layer * layer, layer_in(doc, layer_id));
    for (const Resolved& r : entries)
      if (r.pattern) pattern_cmds::ensure_in_doc(doc, *r.pattern);
    // Looks the layer up again because the document may have changed since layer_in, and the
    // earlier pointer may no longer be the one to write through.
    layer = doc.layer_mut(layer_id);
    layer->effects.items.clear();
    // Keeps the order of the list and any repeated kinds: two drop shadows in `effects` become two
    // items, whereas set_effect replaces by default.
    for (Resolved& r : entries) layer->effects.items.push_back(r.effect);
    layer->effects.enabled = true;
    json::Object o;
    o.insert_or_assign("effects", json::Value(static_cast<std::uint64_t>(entries.size())));
    o.insert_or_assign("layer", json::Value(layer_id.value));
    return o;
  });
}

Result<json::Value> make_default(Session& s, const json::Value& params, const RunCtx&) {
  CORVANTHEL_TRY_ASSIGN(const std::string_view kind, req_str_kind(params, kMakeDefaultId));
  const json::Value* given = params::value_of(params, decls::kMakeDefault[1]);
  if (!given || !given->is_object())
    return std::unexpected(bad(kMakeDefaultId, "`params` must be an object"));
  // Puts the whole object in place of an earlier default; the two are not merged. This is preset
  // state of the session, not part of a document, so it does not go through edit.
  s.preset_state->layer_defaults.insert_or_assign(std::string(kind), *given);
  presets::changed(s);
  json::Object o;
  o.insert_or_assign("kind", json::Value(kind));
  return o;
}

Result<json::Value> default_for(Session& s, const json::Value& params, const RunCtx& run) {
  CORVANTHEL_TRY_ASSIGN(const std::string_view kind, req_str_kind(params, run.id));
  json::Object o;
  const auto& stored = s.preset_state->layer_defaults;
  // A stored value that is not an object counts as no default. The `user` flag tells the caller
  // whether the settings are stored ones or the built-in ones.
  if (const auto it = stored.find(kind); it != stored.end() && it->second.is_object()) {
    o.insert_or_assign("params", it->second);
    o.insert_or_assign("user", json::Value(true));
  } else {
    o.insert_or_assign("params", json::Value(effect_defaults(kind)));
    o.insert_or_assign("user", json::Value(false));
  }
  return o;
}

// Gives each effect command its own entry point. The index is a position in kKinds, so reordering
// that table changes which effect a command makes.
template <std::size_t I>
Result<json::Value> run_kind(Session& s, const json::Value& params, const RunCtx& run) {
  return set_effect(s, params, run, kKinds[I]);
}

}  // namespace

// The effect and its pattern are settled before the target layer, so a bad kind or pattern is
// reported ahead of a missing layer. The lambda borrows locals by reference and is usable only
// while this call lasts.
Result<json::Value> set_effect(Session& s, const json::Value& params, const RunCtx& run,
                               std::string_view kind) {
  auto effect = effect_from_params(kind, params);
  if (!effect) return std::unexpected(EngineError::failed(unknown_effect(kind)));
  CORVANTHEL_TRY_ASSIGN(Resolved made, resolved(s, std::move(*effect)));
  const std::string label = "Layer Style: " + std::string(label_of(kind));
  const bool add = params::given_flag(params, decls::kAdd).value_or(false);
  CORVANTHEL_TRY_ASSIGN(const LayerId id, target(s, params));
  return s.edit(run, label, [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
    // Only the check matters here: a missing layer must fail before a pattern is added. The
    // pointer is fetched after that addition, so none is held across the change.
    CORVANTHEL_TRY(layer_in(doc, id));
    if (made.pattern) pattern_cmds::ensure_in_doc(doc, *made.pattern);
    Layer* layer = doc.layer_mut(id);
    layer->effects.enabled = true;
    auto& items = layer->effects.items;
    // Compares the variant alternative, not the settings, and stops at the first match. With items
    // stroke, shadow, shadow, setting a shadow replaces the second item and leaves the third; with
    // the add flag it becomes a fourth.
    const auto same = std::find_if(items.begin(), items.end(), [&](const fx::Effect& e) {
      return e.kind.index() == made.effect.kind.index();
    });
    if (add || same == items.end())
      items.push_back(made.effect);
    else
      *same = made.effect;
    return id_result(id);
  });
}

Result<json::Value> run_clear(Session& s, const json::Value& params, const RunCtx& run) {
  // A whole number of 0 or more, written in any JSON number form, names the layer.
  std::optional<LayerId> given;
  if (const auto id = params::given_unsigned(params, decls::kLayer)) {
    given = LayerId{*id};
  } else if (const auto n = params::given_number(params, decls::kLayer);
             n && *n >= 0.0 && std::floor(*n) == *n && *n < 18446744073709551616.0) {
    // The upper bound is 2 to the 64th, the first value past the range, so the cast is defined for
    // every number that reaches it. For example, 3.0 gives layer 3.
    given = LayerId{static_cast<std::uint64_t>(*n)};
  }
  // An explicit id skips layer_or_active, so a missing document has to be caught here.
  if (given && !s.active_doc()) return std::unexpected(EngineError::no_document());
  CORVANTHEL_TRY_ASSIGN(const LayerId id,
                        given ? Result<LayerId>(*given) : commands::layer_or_active(s, std::nullopt));
  return s.edit(run, "Clear Layer Style",
                [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                  CORVANTHEL_TRY_ASSIGN(Layer * layer, layer_in(doc, id));
                  // Resets the whole Effects value, not just its items, so the enabled flag also
                  // returns to its default. An empty list in replace_effects sets that flag to
                  // true instead.
                  layer->effects = fx::Effects{};
                  return json::Value{};
                });
}

std::vector<CommandSpec> specs() {
  static constexpr std::string_view kMenu[] = {"Layer", "Layer Style"};
  const std::span<const std::string_view> kNoMenu{};
  using namespace decls;
  // The number in run_kind must match the effect on its row, not the position of the row: Bevel &
  // Emboss comes before Satin, yet they use 9 and 8.
  return {
      {"layer.layerStyle.dropShadow", "Drop Shadow…", kMenu, kDeclared, has_layer, run_kind<0>,
       std::nullopt, true, kDropShadow},
      {"layer.layerStyle.innerShadow", "Inner Shadow…", kMenu, kDeclared, has_layer, run_kind<1>,
       std::nullopt, true, kInnerShadow},
      {"layer.layerStyle.outerGlow", "Outer Glow…", kMenu, kDeclared, has_layer, run_kind<2>,
       std::nullopt, true, kOuterGlow},
      {"layer.layerStyle.innerGlow", "Inner Glow…", kMenu, kDeclared, has_layer, run_kind<3>,
       std::nullopt, true, kInnerGlow},
      {"layer.layerStyle.stroke", "Stroke…", kMenu, kDeclared, has_layer, run_kind<4>,
       std::nullopt, true, kStroke},
      {"layer.layerStyle.colorOverlay", "Color Overlay…", kMenu, kDeclared, has_layer, run_kind<5>,
       std::nullopt, true, kColorOverlay},
      {"layer.layerStyle.gradientOverlay", "Gradient Overlay…", kMenu, kDeclared, has_layer,
       run_kind<6>, std::nullopt, true, kGradientOverlay},
      {"layer.layerStyle.patternOverlay", "Pattern Overlay…", kMenu, kDeclared, has_layer,
       run_kind<7>, std::nullopt, true, kPatternOverlay},
      {"layer.layerStyle.bevelEmboss", "Bevel & Emboss…", kMenu, kDeclared, has_layer, run_kind<9>,
       std::nullopt, true, kBevelEmboss},
      {"layer.layerStyle.satin", "Satin…", kMenu, kDeclared, has_layer, run_kind<8>, std::nullopt,
       true, kSatin},
      {"layer.layerStyle.replace", "Edit Layer Style", kNoMenu, kDeclared, has_layer,
       replace_effects, std::nullopt, true, kReplace, kReplaceNote},
      {"layer.layerStyle.makeDefault", "Make Layer Style Default", kNoMenu, kDeclared,
       brush_cmds::always, make_default, std::nullopt, false, kMakeDefault, kMakeDefaultNote},
      {"layer.layerStyle.defaultFor", "Layer Style Default", kNoMenu, kDeclared,
       brush_cmds::always, default_for, std::nullopt, false, kDefaultFor, kDefaultForNote},
      {"layer.layerStyle.clear", "Clear Layer Style", kMenu, kDeclared, has_layer, run_clear,
       std::nullopt, true, kClear},
  };
}

}  // namespace corvanthel_engine::layer_style
