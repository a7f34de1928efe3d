// The Channels panel's listing of a document, the layer-mask view state, and the channel surface
// that a channel-targeted command writes.
#include <fmt/format.h>

#include "select/channel_cmds.hpp"
#include "corvanthel_engine/session.hpp"

namespace corvanthel_engine::channel_cmds {

namespace {

using corvanthel_color::ColorMode;

// The composite's name and the colour channels' names of the mode as the panel shows it.
std::pair<std::string_view, std::vector<std::string_view>> display_names(ColorMode mode) {
  switch (mode) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone: return {"Gray", {"Gray"}};
    case ColorMode::Cmyk: return {"CMYK", {"Cyan", "Magenta", "Yellow", "Black"}};
    case ColorMode::Lab: return {"Lab", {"Lightness", "a", "b"}};
    default: return {"RGB", {"Red", "Green", "Blue"}};
  }
}

// The overlay or ink colour as an sRGB triple.
json::Value color_json(const corvanthel_color::Color& c) {
  json::Array out;
  for (float v : c.to_rgb()) out.emplace_back(static_cast<double>(v));
  return json::Value(std::move(out));
}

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

json::Value channels_json(const DocState& state) {
  const Document& doc = *state.doc;
  const auto [composite, names] = display_names(doc.mode);
  json::Array colors;
  for (std::string_view n : names)
    colors.emplace_back(json::Object{{"name", json::Value(n)}, {"visible", json::Value(true)}});
  json::Array alpha;
  for (std::size_t i = 0; i < doc.channels.size(); ++i) {
    const auto& ch = doc.channels[i];
    json::Value spot;
    if (ch.spot)
      spot = json::Value(
          json::Object{{"color", color_json(ch.spot->first)},
                       {"solidity", json::Value(static_cast<double>(ch.spot->second))}});
    alpha.emplace_back(
        json::Object{{"color", color_json(ch.color)},
                     {"index", json::Value(static_cast<std::uint64_t>(i))},
                     {"indicates", json::Value(corvanthel_doc::serialized_name(ch.indicates))},
                     {"name", json::Value(ch.name)},
                     {"opacity", json::Value(static_cast<double>(ch.opacity))},
                     {"spot", std::move(spot)},
                     {"visible", json::Value(false)}});
  }
  json::Value quick;
  if (doc.quick_mask)
    quick = json::Value(json::Object{
        {"color", color_json(doc.quick_mask->color)},
        {"indicates", json::Value(corvanthel_doc::serialized_name(doc.quick_mask->indicates))},
        {"opacity", json::Value(static_cast<double>(doc.quick_mask->opacity))},
        {"visible", json::Value(true)}});
  return json::Value(json::Object{{"alpha", json::Value(std::move(alpha))},
                                  {"colors", json::Value(std::move(colors))},
                                  {"composite", json::Value(composite)},
                                  {"compositeVisible", json::Value(true)},
                                  {"layerMask", mask_view_cmds::view_json(state)},
                                  {"quickMask", std::move(quick)},
                                  {"target", target_json(state.channel_view.target)}});
}

std::expected<corvanthel_raster::Surface*, EngineError> channel_surface_for_filter(
    Document& doc, const ParamTarget& target) {
  if (target.kind == ParamTarget::Kind::QuickMask) {
    if (!doc.quick_mask)
      return std::unexpected(EngineError::failed("the document is not in quick mask mode"));
    return &doc.quick_mask->surface;
  }
  if (target.kind == ParamTarget::Kind::Channel) {
    if (target.channel >= doc.channels.size())
      return std::unexpected(
          EngineError::failed(fmt::format("no alpha channel {}", target.channel)));
    return &doc.channels[static_cast<std::size_t>(target.channel)].surface;
  }
  return nullptr;
}

}  // namespace corvanthel_engine::channel_cmds

namespace corvanthel_engine::mask_view_cmds {

corvanthel_base::json::Value view_json(const DocState& state) {
  namespace json = corvanthel_base::json;
  if (!state.mask_view) return json::Value();
  return json::Value(
      json::Object{{"layer", json::Value(state.mask_view->first.value)},
                   {"mode", json::Value(state.mask_view->second ? "overlay" : "gray")}});
}

}  // namespace corvanthel_engine::mask_view_cmds
