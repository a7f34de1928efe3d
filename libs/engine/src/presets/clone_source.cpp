/*
 * Stores the clone-source slots' and the overlay's settings through commands and reports them as
 * JSON. `specs` binds each command id to a handler; the handlers work on the session's preset
 * state and answer with the JSON of what they read or changed. Commands on one slot take an index
 * that `checked` bounds, and two of them fall back to the active slot through `index`. The slots
 * written here supply the source, anchor and transform that a clone stroke's mapping uses when its
 * own parameters give none.
 */
#include "corvanthel_engine/presets/clone_source.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/param_read.hpp"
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
  // Derived on every call rather than stored, and left unset until both points are known. Source
  // (200, 80) with anchor (50, 40) gives [150, 40].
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

// The ids serve twice: as keys in `specs` and, handed to the parameter reader and the error
// helpers, as the command an error belongs to.
constexpr std::string_view kList = "cloneSource.list";
constexpr std::string_view kSelect = "cloneSource.select";
constexpr std::string_view kSet = "cloneSource.set";
constexpr std::string_view kReset = "cloneSource.resetTransform";
constexpr std::string_view kOverlay = "cloneSource.overlay";

// What Set Clone Source reads of its parameters: each setting only when given.
struct SetArgs {
  std::optional<std::array<double, 2>> source;
  std::optional<std::array<double, 2>> offset;
  std::optional<double> width;
  std::optional<double> height;
  std::optional<std::array<double, 2>> scale;
  std::optional<double> rotation;
  std::optional<bool> flip_h;
  std::optional<bool> flip_v;
  // Looked at only when a source is given too; alone it changes nothing.
  std::optional<std::uint64_t> layer;
  std::optional<bool> clear;
  // On by default, so writing to a slot also makes it the active one.
  bool select = true;
};
// Ties each declared key to its member. A new setting needs an entry here and a step in `set` that
// applies it.
const params::Field<SetArgs> kSetFields[] = {
    params::field<&SetArgs::source>(decls::kCloneSource),
    params::field<&SetArgs::offset>(decls::kCloneOffset),
    params::field<&SetArgs::width>(decls::kCloneWidth),
    params::field<&SetArgs::height>(decls::kCloneHeight),
    params::pair_or_default<&SetArgs::scale>(decls::kCloneScale),
    params::field<&SetArgs::rotation>(decls::kCloneRotation),
    params::field<&SetArgs::flip_h>(decls::kCloneFlipH),
    params::field<&SetArgs::flip_v>(decls::kCloneFlipV),
    params::field<&SetArgs::layer>(decls::kCloneLayer),
    params::field<&SetArgs::clear>(decls::kCloneClear),
    params::field<&SetArgs::select>(decls::kCloneSelect),
};

// What the overlay command reads: each setting only when given; the mode is checked after the
// others are set.
struct OverlayArgs {
  std::optional<bool> show;
  std::optional<float> opacity;
  std::optional<bool> clipped;
  std::optional<bool> auto_hide;
  std::optional<bool> invert;
  // A view that owns no text, so `overlay` copies it into a string before storing it.
  std::optional<std::string_view> blend;
};
const params::Field<OverlayArgs> kOverlayFields[] = {
    params::field<&OverlayArgs::show>(decls::kOverlayShow),
    params::field<&OverlayArgs::opacity>(decls::kOverlayOpacity),
    params::field<&OverlayArgs::clipped>(decls::kOverlayClipped),
    params::field<&OverlayArgs::auto_hide>(decls::kOverlayAutoHide),
    params::field<&OverlayArgs::invert>(decls::kOverlayInvert),
    params::field<&OverlayArgs::blend>(decls::kOverlayBlend),
};

// The slot Select Clone Source makes active: an index it requires.
struct SelectArgs {
  std::uint64_t index = 0;
};
const params::Field<SelectArgs> kSelectFields[] = {
    params::field<&SelectArgs::index>(decls::kCloneIndex)};

// Compares at the full 64 bits before converting, so a huge index cannot wrap round to a valid
// slot.
Result<std::size_t> checked(std::uint64_t slot, std::string_view command) {
  if (slot >= kCloneSlots)
    return std::unexpected(
        bad(command, fmt::format("index {} out of range (0..{})", slot, kCloneSlots)));
  return std::size_t(slot);
}

// r in −180 ≤ r < 180, the same angle.
double wrapped(double r) {
  // fmod keeps the sign of its first operand, so a negative remainder needs one more turn. 270
  // gives 450, then 90, then -90; -200 gives -20, then 340, then 160; 180 itself becomes -180.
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

// The active slot changes only after the index has been read and bounded, so a refused call leaves
// the selection alone.
Result<json::Value> select(Session& s, const json::Value& params, const RunCtx&) {
  CORVANTHEL_TRY_ASSIGN(const auto args, params::read<SelectArgs>(kSelect, params, kSelectFields));
  auto slot = checked(args.index, kSelect);
  if (!slot) return std::unexpected(std::move(slot.error()));
  state_of(s).active_clone = *slot;
  return state_of(s).clone_sources[*slot].to_json(*slot);
}

// Applies the settings in a fixed order to a copy of the slot and stores it at the end, so an
// error on the way leaves both the slot and the selection unchanged.
Result<json::Value> set(Session& s, const json::Value& params, const RunCtx&) {
  PresetState& p = state_of(s);
  auto slot = index(params, p.active_clone, kSet);
  if (!slot) return std::unexpected(std::move(slot.error()));
  CORVANTHEL_TRY_ASSIGN(const auto args, params::read<SetArgs>(kSet, params, kSetFields));
  CloneSource c = p.clone_sources[*slot];
  std::optional<corvanthel_doc::LayerId> active_layer;
  if (const DocState* d = s.active_doc()) active_layer = d->active_layer();
  // A new source drops the old anchor, which belonged to the previous pairing; the next aligned
  // stroke that uses the slot then sets a fresh one. Without a given layer the source is tied to
  // the active layer, or to none when no document is active.
  if (args.source) {
    c.source = *args.source;
    c.anchor.reset();
    c.layer = args.layer ? std::optional(corvanthel_doc::LayerId{*args.layer}) : active_layer;
  }
  // Measured from the anchor when there is one, else from the source, which then becomes the
  // anchor. Source (100, 100) with offset (20, 0) gives anchor (100, 100) and source (120, 100). A
  // later offset (5, 0) alone gives source (105, 100): offsets replace each other and do not add
  // up.
  if (const auto& offset = args.offset) {
    const auto base = c.anchor ? c.anchor : c.source;
    if (!base) return std::unexpected(bad(kSet, "set a `source` before an offset"));
    c.anchor = *base;
    c.source = std::array<double, 2>{(*base)[0] + (*offset)[0], (*base)[1] + (*offset)[1]};
  }
  if (const auto& scale = args.scale) {
    c.width = (*scale)[0];
    c.height = (*scale)[1];
  }
  // After the pair, so that a single side overrides it: scale [50, 50] with width 80 ends as 80 by
  // 50.
  if (args.width) c.width = *args.width;
  if (args.height) c.height = *args.height;
  // A negative percentage mirrors; it stays only while both magnitudes are in range.
  const auto in_range = [](double v) { return std::abs(v) >= 1.0 && std::abs(v) <= 1000.0; };
  // One side out of range clamps both to positive values: -200 by 100 stays as it is, while -200
  // by 2000 becomes 1 by 1000.
  if (!(in_range(c.width) && in_range(c.height))) {
    c.width = std::clamp(c.width, 1.0, 1000.0);
    c.height = std::clamp(c.height, 1.0, 1000.0);
  }
  if (args.rotation) c.rotation = wrapped(*args.rotation);
  if (args.flip_h) c.flip_h = *args.flip_h;
  if (args.flip_v) c.flip_v = *args.flip_v;
  // Comes after the other settings, so it also discards those given in the same call. An absent
  // flag does not compare equal to true.
  if (args.clear == true) c = CloneSource{};
  p.clone_sources[*slot] = c;
  if (args.select) p.active_clone = *slot;
  return c.to_json(*slot);
}

// Works on the slot in place and touches only scale, rotation and flips; source, anchor and layer
// survive.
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
  CORVANTHEL_TRY_ASSIGN(const auto args,
                        params::read<OverlayArgs>(kOverlay, params, kOverlayFields));
  // A reference to the live settings, not a copy as in `set`, so each assignment takes effect at
  // once.
  CloneOverlay& o = state_of(s).clone_overlay;
  if (args.show) o.show = *args.show;
  if (args.opacity) o.opacity = *args.opacity;
  if (args.clipped) o.clipped = *args.clipped;
  if (args.auto_hide) o.auto_hide = *args.auto_hide;
  if (args.invert) o.invert = *args.invert;
  // Looked at last: a mode it refuses keeps the settings above.
  if (const auto mode = args.blend) {
    if (std::find(std::begin(decls::kOverlayModes), std::end(decls::kOverlayModes), *mode) ==
        std::end(decls::kOverlayModes))
      return std::unexpected(
          bad(kOverlay,
              fmt::format("unknown overlay mode `{}` (normal|darken|lighten|difference)", *mode)));
    o.blend = std::string(*mode);
  }
  return o.to_json();
}

// The enabled rule of a command that is never unavailable: no text means no reason to refuse.
std::optional<std::string> always(const Session&) { return std::nullopt; }

constexpr std::span<const std::string_view> kNoMenu{};

}  // namespace

// A given index is bounded, but the active one is passed on unchecked. This relies on
// `active_clone` staying below kCloneSlots, which `select` and `set` preserve by storing only a
// slot obtained from `checked` or `index`.
Result<std::size_t> index(const json::Value& params, std::size_t active, std::string_view command) {
  const auto given = params::given_unsigned(params, decls::kCloneIndex);
  return given ? checked(*given, command) : Result<std::size_t>(active);
}

std::vector<CommandSpec> specs() {
  using namespace decls;
  // The listing is the one entry with false where the others have true, and the one whose handler
  // changes no state.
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
