#include "corvanthel_engine/presets/clone_source.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/param_decl.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "presets/frame.hpp"
#include "presets/kinds.hpp"

namespace corvanthel_engine::presets {

namespace {

json::Value point_json(const std::optional<std::array<double, 2>>& p) {
  return p ? json::Value(json::Array{(*p)[0], (*p)[1]}) : json::Value();
}

}  // namespace

json::Value CloneSource::to_json(std::size_t index) const {
  json::Value offset;
  if (source && anchor)
    offset = json::Array{(*source)[0] - (*anchor)[0], (*source)[1] - (*anchor)[1]};
  return json::Object{{"index", std::uint64_t(index)},
                      {"source", point_json(source)},
                      {"anchor", point_json(anchor)},
                      {"offset", std::move(offset)},
                      {"layer", layer ? json::Value(layer->value) : json::Value()},
                      {"width", width},
                      {"height", height},
                      {"rotation", rotation},
                      {"flipH", flip_h},
                      {"flipV", flip_v}};
}

json::Value CloneOverlay::to_json() const {
  return json::Object{{"show", show},           {"opacity", double(opacity)}, {"clipped", clipped},
                      {"auto_hide", auto_hide}, {"invert", invert},           {"blend", blend}};
}

namespace clone_source {

namespace {

constexpr std::string_view kList = "cloneSource.list";
constexpr std::string_view kSelect = "cloneSource.select";
constexpr std::string_view kSet = "cloneSource.set";
constexpr std::string_view kReset = "cloneSource.resetTransform";
constexpr std::string_view kOverlay = "cloneSource.overlay";

// The number under `key` of `params` (an object), if it is one.
std::optional<double> number_at(const json::Value& params, std::string_view key) {
  const json::Value* v = params.is_object() ? params.find(key) : nullptr;
  if (!v || !v->is_number()) return std::nullopt;
  return commands::number_of(*v);
}

std::optional<bool> flag_at(const json::Value& params, std::string_view key) {
  const json::Value* v = params.is_object() ? params.find(key) : nullptr;
  if (!v || !v->is_bool()) return std::nullopt;
  return v->as_bool();
}

// The first two entries of the array under `key`, when both are numbers.
std::optional<std::array<double, 2>> pair_at(const json::Value& params, std::string_view key) {
  const json::Value* v = params.is_object() ? params.find(key) : nullptr;
  if (!v || !v->is_array() || v->as_array().size() < 2) return std::nullopt;
  const json::Value& x = v->as_array()[0];
  const json::Value& y = v->as_array()[1];
  if (!x.is_number() || !y.is_number()) return std::nullopt;
  return std::array<double, 2>{commands::number_of(x), commands::number_of(y)};
}

// A whole number written without sign, fraction or exponent.
std::optional<std::uint64_t> whole_at(const json::Value& params, std::string_view key) {
  const json::Value* v = params.is_object() ? params.find(key) : nullptr;
  if (!v || v->kind() != json::Kind::UInt) return std::nullopt;
  return v->as_uint();
}

Result<std::size_t> checked(std::uint64_t slot, std::string_view command) {
  if (slot >= kCloneSlots)
    return std::unexpected(
        bad(command, fmt::format("index {} out of range (0..{})", slot, kCloneSlots)));
  return std::size_t(slot);
}

// r in −180 ≤ r < 180, the same angle.
double wrapped(double r) {
  double turn = std::fmod(r + 180.0, 360.0);
  if (turn < 0.0) turn += 360.0;
  return turn - 180.0;
}

PresetState& state_of(Session& s) { return *s.preset_state; }

Result<json::Value> list(Session& s, const json::Value&, const RunCtx&) {
  const PresetState& p = state_of(s);
  json::Array sources;
  for (std::size_t i = 0; i < kCloneSlots; ++i) sources.push_back(p.clone_sources[i].to_json(i));
  return json::Object{{"active", std::uint64_t(p.active_clone)},
                      {"overlay", p.clone_overlay.to_json()},
                      {"sources", std::move(sources)}};
}

Result<json::Value> select(Session& s, const json::Value& params, const RunCtx&) {
  const auto given = whole_at(params, decls::kCloneIndex.key);
  if (!given) return std::unexpected(bad(kSelect, "missing `index`"));
  auto slot = checked(*given, kSelect);
  if (!slot) return std::unexpected(std::move(slot.error()));
  state_of(s).active_clone = *slot;
  return state_of(s).clone_sources[*slot].to_json(*slot);
}

Result<json::Value> set(Session& s, const json::Value& params, const RunCtx&) {
  PresetState& p = state_of(s);
  auto slot = index(params, p.active_clone, kSet);
  if (!slot) return std::unexpected(std::move(slot.error()));
  CloneSource c = p.clone_sources[*slot];
  std::optional<corvanthel_doc::LayerId> active_layer;
  if (const DocState* d = s.active_doc()) active_layer = d->active_layer();
  if (const auto source = pair_at(params, "source")) {
    c.source = *source;
    c.anchor.reset();
    const auto layer = whole_at(params, "layer");
    c.layer = layer ? std::optional(corvanthel_doc::LayerId{*layer}) : active_layer;
  }
  if (const auto offset = pair_at(params, "offset")) {
    const auto base = c.anchor ? c.anchor : c.source;
    if (!base) return std::unexpected(bad(kSet, "set a `source` before an offset"));
    c.anchor = *base;
    c.source = std::array<double, 2>{(*base)[0] + (*offset)[0], (*base)[1] + (*offset)[1]};
  }
  if (const json::Value* scale = params.is_object() ? params.find("scale") : nullptr;
      scale && scale->is_array()) {
    const json::Array& a = scale->as_array();
    c.width = !a.empty() && a[0].is_number() ? commands::number_of(a[0]) : 100.0;
    c.height = a.size() > 1 && a[1].is_number() ? commands::number_of(a[1]) : 100.0;
  }
  if (const auto w = number_at(params, "width")) c.width = *w;
  if (const auto h = number_at(params, "height")) c.height = *h;
  // A negative percentage mirrors; it stays only while both magnitudes are in range.
  const auto in_range = [](double v) { return std::abs(v) >= 1.0 && std::abs(v) <= 1000.0; };
  if (!(in_range(c.width) && in_range(c.height))) {
    c.width = std::clamp(c.width, 1.0, 1000.0);
    c.height = std::clamp(c.height, 1.0, 1000.0);
  }
  if (const auto r = number_at(params, "rotation")) c.rotation = wrapped(*r);
  if (const auto f = flag_at(params, "flipH")) c.flip_h = *f;
  if (const auto f = flag_at(params, "flipV")) c.flip_v = *f;
  if (flag_at(params, "clear") == true) c = CloneSource{};
  p.clone_sources[*slot] = c;
  if (flag_at(params, "select") != false) p.active_clone = *slot;
  return c.to_json(*slot);
}

Result<json::Value> reset_transform(Session& s, const json::Value& params, const RunCtx&) {
  PresetState& p = state_of(s);
  auto slot = index(params, p.active_clone, kReset);
  if (!slot) return std::unexpected(std::move(slot.error()));
  CloneSource& c = p.clone_sources[*slot];
  c.width = c.height = 100.0;
  c.rotation = 0.0;
  c.flip_h = c.flip_v = false;
  return c.to_json(*slot);
}

Result<json::Value> overlay(Session& s, const json::Value& params, const RunCtx&) {
  CloneOverlay& o = state_of(s).clone_overlay;
  if (const auto v = flag_at(params, "show")) o.show = *v;
  if (const auto v = number_at(params, "opacity")) o.opacity = std::clamp(float(*v), 0.0f, 100.0f);
  if (const auto v = flag_at(params, "clipped")) o.clipped = *v;
  if (const auto v = flag_at(params, "autoHide")) o.auto_hide = *v;
  if (const auto v = flag_at(params, "invert")) o.invert = *v;
  // Looked at last: a mode it refuses keeps the settings above.
  if (const auto mode = params::read_text(params, params::find(decls::kOverlaySettings, "blend"))) {
    if (std::find(std::begin(decls::kOverlayModes), std::end(decls::kOverlayModes), *mode) ==
        std::end(decls::kOverlayModes))
      return std::unexpected(
          bad(kOverlay,
              fmt::format("unknown overlay mode `{}` (normal|darken|lighten|difference)", *mode)));
    o.blend = std::string(*mode);
  }
  return o.to_json();
}

std::optional<std::string> always(const Session&) { return std::nullopt; }

constexpr std::span<const std::string_view> kNoMenu{};

}  // namespace

Result<std::size_t> index(const json::Value& params, std::size_t active, std::string_view command) {
  const auto given = whole_at(params, decls::kCloneIndex.key);
  return given ? checked(*given, command) : Result<std::size_t>(active);
}

std::vector<CommandSpec> specs() {
  using namespace decls;
  return {
      {kList, "Clone Sources", kNoMenu,
       "{} → {active,sources:[{index,source,anchor,offset,layer,width,height,rotation,flipH,flipV}]"
       ",overlay}",
       always, list, std::nullopt, false},
      {kSelect, "Select Clone Source", kNoMenu, kDeclared, always, select, std::nullopt, true,
       kSelectClone},
      {kSet, "Set Clone Source", kNoMenu, kDeclared, always, set, std::nullopt, true, kSetClone},
      {kReset, "Reset Transform", kNoMenu, kDeclared, always, reset_transform, std::nullopt, true,
       kSlot},
      {kOverlay, "Clone Source Overlay", kNoMenu, kDeclared, always, overlay, std::nullopt, true,
       kOverlaySettings},
  };
}

}  // namespace clone_source

}  // namespace corvanthel_engine::presets
