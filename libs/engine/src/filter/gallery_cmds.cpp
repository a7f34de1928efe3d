/*
 * Turns the JSON of the Filter Gallery into a stack of effects and provides one command for a
 * whole stack and one for each single effect. Both kinds end in `filters::run_filter`, which works
 * from the id and the JSON; `params_for` maps those to the value. Since that reader has no way to
 * report an error, `run_gallery` checks the stack first and gives the messages. The id and
 * declaration tables are built on first use and indexed by the number of the GalleryFilter, so
 * those numbers must run from 0 without gaps.
 */
#include "filter/gallery_cmds.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "corvanthel_engine/param_read.hpp"
#include "filter/filters.hpp"
#include "filter/filters_ext.hpp"

namespace corvanthel_engine::gallery_cmds {

namespace {

namespace artistic = corvanthel_algo::artistic;

// The closing dot matters: what follows it is the effect's key. "filter.filterGallery" doesn't
// start with this prefix, so the two kinds of id can't be confused.
constexpr std::string_view kGalleryPrefix = "filter.gallery.";

// Named on its own because it is used twice, in the grammar through kStack and as the key that
// `effects_from_json` looks up; `kList` is shared in the same way.
inline constexpr params::Decl kEffects = params::json("effects");
inline constexpr params::Decl kList = params::flag("list");
inline constexpr params::Decl kStack[] = {kEffects, params::json("foreground"),
                                          params::json("background"), kList};
// The keys of one effect of the stack (the effect's own settings beside them, or under "params").
inline constexpr params::Decl kEffectVisible = params::flag("visible");
inline constexpr params::Decl kEffectFilter = params::text("filter");
inline constexpr params::Decl kEffectParams = params::json("params");
// An effect's seed of its random pattern, a whole number below 2^32.
inline constexpr params::Decl kEffectSeed = params::typed("seed", "u32");

// The ids of the 47 effect records, made once and kept for the life of the program.
const std::vector<std::string>& effect_ids() {
  static const std::vector<std::string> ids = [] {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < artistic::kGalleryFilterCount; ++i)
      out.push_back(std::string(kGalleryPrefix) +
                    std::string(artistic::key(static_cast<GalleryFilter>(i))));
    return out;
  }();
  return ids;
}

// The declarations of an effect's catalogue entries, so that the record's grammar is written
// from them like every other command's.
std::vector<params::Decl> decls_of_specs(std::span<const artistic::GallerySpec> specs) {
  std::vector<params::Decl> out;
  for (const artistic::GallerySpec& spec : specs) {
    // A new Kind needs a case here, otherwise its entries add no declaration and are absent from
    // the command's grammar.
    switch (spec.kind) {
      case artistic::GallerySpec::Kind::Range:
        out.push_back(params::number(spec.key, spec.min, spec.max, spec.fallback));
        break;
      case artistic::GallerySpec::Kind::Choice:
        out.push_back(params::choice(spec.key, spec.options));
        break;
      case artistic::GallerySpec::Kind::Bool: out.push_back(params::flag(spec.key)); break;
      // Declared as JSON because a colour may be a "#rrggbb" string or an array of numbers.
      case artistic::GallerySpec::Kind::Colour: out.push_back(params::json(spec.key)); break;
    }
  }
  return out;
}

// The table lives as long as the program, so the returned reference stays valid for the records
// made in `specs`. `filter` is used as an index without a check.
const std::vector<params::Decl>& effect_decls(GalleryFilter filter) {
  static const std::vector<std::vector<params::Decl>> all = [] {
    std::vector<std::vector<params::Decl>> out;
    for (std::size_t i = 0; i < artistic::kGalleryFilterCount; ++i)
      out.push_back(decls_of_specs(artistic::specs(static_cast<GalleryFilter>(i))));
    return out;
  }();
  return all[static_cast<std::size_t>(filter)];
}

// Serves all the single effects; `run.id` tells them apart, so it must hold the full command id.
Result<json::Value> run_effect(Session& session, const json::Value& params, const RunCtx& run) {
  return filters::run_filter(session, run.id, params, run);
}

// The colour under `key` of `from` when it is an object.
std::optional<std::array<float, 4>> colour_under(const json::Value& from, std::string_view key) {
  return filters_ext::colour(from.is_object() ? from.find(key) : nullptr);
}

}  // namespace

// Starts from the effect as constructed and overlays what fits, so a missing or unusable setting
// keeps its initial value. `fallback` is asked only for colours, never for the other settings.
GalleryEffect effect_from_json(GalleryFilter filter, const json::Value& values,
                               const json::Value& fallback) {
  GalleryEffect effect(filter);
  if (values.is_object()) {
    // Goes by the filter's own parameters rather than the keys given, so unknown keys are ignored.
    for (const artistic::GalleryParam& p : artistic::params(filter)) {
      const json::Value* v = values.find(p.key);
      if (v == nullptr) continue;
      if (v->is_number())
        effect.set(p.key, static_cast<float>(params::number_value(*v)));
      else if (v->is_bool())
        effect.set(p.key, v->as_bool() ? 1.0f : 0.0f);
      else if (v->is_string() && std::holds_alternative<artistic::GalleryParam::Choice>(p.kind))
        (void)effect.set_choice(p.key, v->as_string());
    }
    // The bound is tested before the cast, so 4294967296 is ignored instead of wrapping to 0.
    if (const json::Value* seed = params::value_of(values, kEffectSeed);
        seed && seed->kind() == json::Kind::UInt && seed->as_uint() < (std::uint64_t{1} << 32))
      effect.seed = static_cast<std::uint32_t>(seed->as_uint());
  }
  // The effect's own colour wins. One that doesn't read counts as absent, so "red" gives way to
  // the fallback's colour.
  const auto pick = [&](std::string_view key, std::array<float, 4>& into) {
    if (auto c = colour_under(values, key))
      into = *c;
    else if (auto f = colour_under(fallback, key))
      into = *f;
  };
  pick("foreground", effect.foreground);
  pick("background", effect.background);
  pick("glowColor", effect.color);
  return effect;
}

corvanthel_base::Expected<std::vector<GalleryEffect>, std::string> effects_from_json(
    const json::Value& params) {
  std::vector<GalleryEffect> out;
  // No array means an empty stack, not an error; `run_gallery` is what refuses an empty one.
  const json::Value* effects = params::value_of(params, kEffects);
  if (effects == nullptr || !effects->is_array()) return out;
  const auto& items = effects->as_array();
  for (std::size_t i = 0; i < items.size(); ++i) {
    const json::Value& e = items[i];
    // Tested before the name, so a hidden effect with an unknown filter doesn't fail the stack.
    // Hidden entries still count in the index the messages show.
    if (const json::Value* visible = params::value_of(e, kEffectVisible);
        visible && visible->is_bool() && !visible->as_bool())
      continue;
    const json::Value* name = params::value_of(e, kEffectFilter);
    if (name == nullptr || !name->is_string())
      return std::unexpected(fmt::format("effect {}: missing `filter`", i));
    const auto filter = artistic::from_key(name->as_string());
    if (!filter)
      return std::unexpected(
          fmt::format("effect {}: unknown gallery filter `{}`", i, name->as_string()));
    const json::Value* own = params::value_of(e, kEffectParams);
    // When "params" is an object it is the only source: a seed written beside it is ignored. The
    // whole command's parameters serve as the fallback for colours.
    out.push_back(effect_from_json(*filter, own && own->is_object() ? *own : e, params));
  }
  return out;
}

std::optional<FilterParams> params_for(std::string_view id, const json::Value& params) {
  if (id == "filter.filterGallery") {
    // A stack with an error reads as empty here, because the reader can return no message.
    auto effects = effects_from_json(params);
    return FilterParams{FilterParams::FilterGallery{effects ? std::move(*effects)
                                                            : std::vector<GalleryEffect>{}}};
  }
  if (id.size() < kGalleryPrefix.size() || !id.starts_with(kGalleryPrefix)) return std::nullopt;
  const std::string_view key = id.substr(kGalleryPrefix.size());
  const auto filter = artistic::parse_gallery_filter(key);
  if (!filter) return std::nullopt;
  // A single effect is a stack of one, with no surrounding stack to lend it colours.
  return FilterParams{FilterParams::FilterGallery{{effect_from_json(*filter, params, json::Value{})}}};
}

json::Value catalogue() {
  json::Array filters;
  for (std::size_t i = 0; i < artistic::kGalleryFilterCount; ++i) {
    const auto f = static_cast<GalleryFilter>(i);
    filters.push_back(json::Value(json::Object{
        {"category", json::Value(std::string(artistic::name(artistic::family(f))))},
        {"command", json::Value(effect_ids()[i])},
        {"key", json::Value(std::string(artistic::key(f)))},
        {"name", json::Value(std::string(artistic::name(f)))},
        {"params", json::Value(std::string(artistic::grammar(f)))}}));
  }
  json::Array categories;
  // The bound is written by hand; a family numbered 6 or above would not be listed unless it is
  // raised.
  for (std::uint8_t c = 0; c < 6; ++c)
    categories.push_back(
        json::Value(std::string(artistic::name(static_cast<artistic::GalleryFamily>(c)))));
  return json::Value(json::Object{{"categories", json::Value(std::move(categories))},
                                  {"filters", json::Value(std::move(filters))}});
}

Result<json::Value> run_gallery(Session& session, const json::Value& params, const RunCtx& run) {
  // Only a true boolean asks for the catalogue, and it returns before any filter runs.
  if (const json::Value* list = params::value_of(params, kList);
      list && list->is_bool() && list->as_bool())
    return catalogue();
  // Parsed only to check it; `run_filter` is given the JSON, not this result.
  auto effects = effects_from_json(params);
  if (!effects) return std::unexpected(EngineError::failed(std::move(effects.error())));
  // Also reached when every effect is hidden.
  if (effects->empty())
    return std::unexpected(EngineError::failed(
        R"(filter.filterGallery needs `effects`: [{"filter": "<key>", "params": {...}}] (pass {"list": true} for the catalogue))"));
  // `list` is removed from a copy so that it doesn't travel with the run's parameters: {"effects":
  // [...], "list": false} runs as {"effects": [...]}.
  json::Value copy = params.is_object() ? params : json::Value(json::Object{});
  copy.as_object().erase("list");
  return filters::run_filter(session, "filter.filterGallery", copy, run);
}

std::vector<CommandSpec> specs() {
  static constexpr std::string_view kFilter[] = {"Filter"};
  std::vector<CommandSpec> out;
  out.reserve(1 + artistic::kGalleryFilterCount);
  out.push_back({"filter.filterGallery", "Filter Gallery…", kFilter, kDeclared,
                 filters::has_filterable_layer, run_gallery, std::nullopt, true, kStack});
  for (std::size_t i = 0; i < artistic::kGalleryFilterCount; ++i) {
    const auto f = static_cast<GalleryFilter>(i);
    // The empty menu path gives single effects no menu place, unlike the gallery command. The id
    // and the declarations come from tables with the same index, so they belong to the same
    // effect.
    out.push_back({effect_ids()[i], artistic::name(f), {}, kDeclared,
                   filters::has_filterable_layer, run_effect, std::nullopt, true, effect_decls(f)});
  }
  return out;
}

}  // namespace corvanthel_engine::gallery_cmds
