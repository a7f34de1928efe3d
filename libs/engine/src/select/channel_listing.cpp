// The Channels panel's listing of a document and the layer-mask view.
#include <cmath>

#include <fmt/format.h>

#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"
#include "select/channel_cmds.hpp"

namespace corvanthel_engine::channel_cmds {

namespace {

// A stored float widened to double; null when it is not finite.
json::Value number(float v) {
  // JSON has no notation for NaN or infinity, so writing null here keeps the whole reply
  // parseable.
  return std::isfinite(v) ? json::Value(static_cast<double>(v)) : json::Value();
}

// The overlay or ink colour as an sRGB triple.
json::Value color_json(const corvanthel_color::Color& c) {
  json::Array out;
  for (float v : c.to_rgb()) out.push_back(number(v));
  return json::Value(std::move(out));
}

// Only a colour or alpha target carries an index: alpha channel 2 gives
// {"index":2,"kind":"alpha"}. Any other kind is reported as the composite, without an index.
json::Value target_json(const ViewTarget& t) {
  switch (t.kind) {
    case ViewTarget::Kind::Color:
      return json::Value(json::Object{{"index", json::Value(std::uint64_t{t.index})},
                                      {"kind", json::Value("color")}});
    case ViewTarget::Kind::Alpha:
      return json::Value(json::Object{{"index", json::Value(std::uint64_t{t.index})},
                                      {"kind", json::Value("alpha")}});
    default: return json::Value(json::Object{{"kind", json::Value("composite")}});
  }
}

}  // namespace

// Reads the document and its view state and changes neither. The view's visibility lists may be
// shorter than the channel lists, so both are read behind a bounds check.
json::Value channels_json(const DocState& state) {
  const Document& doc = *state.doc;
  const ChannelView& view = state.channel_view;
  const auto [composite, names] = display_names(doc.mode);
  // The list records what is hidden, so a colour without an entry is shown. With hidden_colors
  // {false, true} and three colours, channels 0 and 2 are shown and 1 is hidden.
  const auto color_shown = [&](std::size_t i) {
    return i >= view.hidden_colors.size() || !view.hidden_colors[i];
  };
  json::Array colors;
  for (std::size_t i = 0; i < names.size(); ++i)
    colors.emplace_back(
        json::Object{{"name", json::Value(names[i])}, {"visible", json::Value(color_shown(i))}});
  // One hidden colour is enough to make the composite not visible. Alpha channels have no say in
  // it.
  bool composite_visible = true;
  for (std::size_t i = 0; i < color_count(doc); ++i)
    composite_visible = composite_visible && color_shown(i);
  json::Array alpha;
  for (std::size_t i = 0; i < doc.channels.size(); ++i) {
    const auto& ch = doc.channels[i];
    // Stays null for a channel without an ink, so the "spot" key is present in each entry and a
    // reader tells spot channels by its value.
    json::Value spot;
    if (ch.spot)
      spot = json::Value(json::Object{{"color", color_json(ch.spot->first)},
                                      {"solidity", number(ch.spot->second)}});
    // The default is the reverse of the colours': an alpha channel without an entry is hidden.
    // With visible_alphas {true} and two channels, the second is reported as not visible.
    const bool visible = i < view.visible_alphas.size() && view.visible_alphas[i];
    alpha.emplace_back(
        json::Object{{"color", color_json(ch.color)},
                     {"index", json::Value(static_cast<std::uint64_t>(i))},
                     {"indicates", json::Value(corvanthel_doc::serialized_name(ch.indicates))},
                     {"name", json::Value(ch.name)},
                     {"opacity", number(ch.opacity)},
                     {"spot", std::move(spot)},
                     {"visible", json::Value(visible)}});
  }
  // Null when there is no quick mask. The view stores a hidden flag, so it is negated for
  // "visible".
  json::Value quick;
  if (doc.quick_mask)
    quick = json::Value(json::Object{
        {"color", color_json(doc.quick_mask->color)},
        {"indicates", json::Value(corvanthel_doc::serialized_name(doc.quick_mask->indicates))},
        {"opacity", number(doc.quick_mask->opacity)},
        {"visible", json::Value(!view.quick_mask_hidden)}});
  return json::Value(json::Object{{"alpha", json::Value(std::move(alpha))},
                                  {"colors", json::Value(std::move(colors))},
                                  {"composite", json::Value(composite)},
                                  {"compositeVisible", json::Value(composite_visible)},
                                  {"layerMask", mask_view_cmds::view_json(state)},
                                  {"quickMask", std::move(quick)},
                                  {"target", target_json(view.target)}});
}

}  // namespace corvanthel_engine::channel_cmds

namespace corvanthel_engine::mask_view_cmds {

namespace json = corvanthel_base::json;
using channel_cmds::MaskViewMode;

namespace {

constexpr std::string_view kId = "view.layerMask";

EngineError bad(std::string message) { return channel_cmds::bad(kId, std::move(message)); }

// These words are also ones that `set_view` accepts, so a reported mode can be sent back as
// `mode`.
std::string_view mode_name(MaskViewMode m) { return m == MaskViewMode::Gray ? "gray" : "overlay"; }

}  // namespace

// The stored view counts only while its layer is the active one, still exists and still has a
// mask. Nothing is cleared here, so a view stored for layer 5 yields nothing while layer 7 is
// active and counts again once 5 is active.
std::optional<std::pair<LayerId, MaskViewMode>> current(const DocState& state) {
  const auto& view = state.channel_view.mask_view;
  // An empty optional differs from any id, so having no active layer ends here too.
  if (!view || state.active_layer() != view->first) return std::nullopt;
  const corvanthel_doc::Layer* layer = state.doc->layer(view->first);
  if (!layer || !layer->mask) return std::nullopt;
  return view;
}

json::Value view_json(const DocState& state) {
  const auto shown = current(state);
  if (!shown) return json::Value();
  return json::Value(json::Object{{"layer", json::Value(shown->first.value)},
                                  {"mode", json::Value(mode_name(shown->second))}});
}

namespace {

// `set_view` unpacks this array by position, so the order and number of entries must match its
// binding. The default word is repeated there as the starting value of `mode`.
constexpr params::Decl kParams[] = {
    params::typed("layer", "id").opt(),
    params::typed("mode", R"("off"|"gray"|"overlay"|"toggleGray"|"toggleOverlay")")
        .otherwise(R"("toggleGray")")};
constexpr std::string_view kNote =
    "(gray: the mask alone, \u2325-click its thumbnail; overlay: red rubylith over the composite, "
    "\u21e7\u2325-click; "
    "view state, not an undo step; painting while shown paints the mask)";

}  // namespace

params::Form form() { return {kParams, kNote}; }

// The mode's type, the document, the layer and the mode word are checked in that order, before any
// state changes.
Result<json::Value> set_view(Session& session, const json::Value& params, const RunCtx&) {
  const auto& [layer_d, mode_d] = kParams;
  // 1. The mode word.
  std::string mode = "toggleGray";
  if (const json::Value* m = params::value_of(params, mode_d); m && !m->is_null()) {
    if (!m->is_string()) return std::unexpected(bad("`mode` must be a string"));
    mode = m->as_string();
  }
  DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  // 2. The layer.
  LayerId id;
  // A non-negative signed integer is accepted as well as an unsigned one; -1 or a string is
  // refused. Absent or null means the active layer.
  if (const json::Value* l = params::value_of(params, layer_d); l && !l->is_null()) {
    if (l->kind() != json::Kind::UInt) {
      if (l->kind() == json::Kind::Int && l->as_int() >= 0)
        id = LayerId{static_cast<std::uint64_t>(l->as_int())};
      else
        return std::unexpected(bad("`layer` must be a layer id"));
    } else {
      id = LayerId{l->as_uint()};
    }
  } else if (d->active_layer()) {
    id = *d->active_layer();
  } else {
    return std::unexpected(bad("no layer given and no active layer"));
  }
  const corvanthel_doc::Layer* layer = d->doc->layer(id);
  if (!layer) return std::unexpected(EngineError::no_such_layer(id));
  // 3. What is asked.
  const auto shown = current(*d);
  const bool same_layer = shown && shown->first == id;
  std::optional<MaskViewMode> wanted;
  // Deliberately empty: `wanted` stays unset, and the word does not reach the unknown-mode error.
  if (mode == "off") {
  } else if (mode == "gray") {
    wanted = MaskViewMode::Gray;
  } else if (mode == "overlay") {
    wanted = MaskViewMode::Overlay;
  } else if (mode == "toggleGray") {
    // Gray already shown on this layer turns off; overlay shown there switches to gray instead.
    if (!(same_layer && shown->second == MaskViewMode::Gray)) wanted = MaskViewMode::Gray;
  } else if (mode == "toggleOverlay") {
    if (!(same_layer && shown->second == MaskViewMode::Overlay)) wanted = MaskViewMode::Overlay;
  } else {
    return std::unexpected(
        bad(fmt::format("unknown mode `{}` (off|gray|overlay|toggleGray|toggleOverlay)", mode)));
  }
  auto& view = d->channel_view.mask_view;
  const auto before = view;
  if (wanted) {
    // A mask is needed only to turn the view on; "off" succeeds on a layer without one.
    if (!layer->mask)
      return std::unexpected(bad(fmt::format("layer \"{}\" has no layer mask", layer->name)));
    // The layer must be active or `current` would ignore its view. Selecting comes first, so a
    // failed selection returns before the view is written.
    if (d->active_layer() != id)
      if (auto selected = session.select_layer(id); !selected)
        return std::unexpected(std::move(selected.error()));
    view = std::make_pair(id, *wanted);
  } else if (view && view->first == id) {
    // Turning off clears only this layer's own view: "off" for layer 7 leaves a view stored for
    // layer 5.
    view.reset();
  }
  if (view != before) channel_cmds::view_changed(*d);
  // The reply is read back through `current` rather than taken from `wanted`, so it tells what is
  // in effect for this layer.
  const auto now = current(*d);
  const std::string_view reply = now && now->first == id ? mode_name(now->second) : "off";
  return json::Value(json::Object{{"layer", json::Value(id.value)}, {"mode", json::Value(reply)}});
}

}  // namespace corvanthel_engine::mask_view_cmds
