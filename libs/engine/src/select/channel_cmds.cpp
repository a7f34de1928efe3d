#include "select/channel_cmds.hpp"

#include <algorithm>
#include <array>

#include "corvanthel_engine/session.hpp"

namespace corvanthel_engine::channel_cmds {

namespace {

constexpr std::array<std::string_view, 22> kRouted = {
    "edit.fill",        "edit.fillForeground", "edit.fillBackground", "edit.fillForegroundPreserve",
    "edit.fillBackgroundPreserve", "image.applyImage", "plugin.run", "paint.stroke", "paint.pencil",
    "paint.bucket",     "paint.gradient",      "paint.mixerBrush",    "paint.cloneStamp",
    "paint.spotHealing", "paint.healingBrush", "paint.historyBrush",  "paint.dodge",
    "paint.burn",       "paint.sponge",        "paint.blur",          "paint.sharpen",
    "paint.smudge"};

}  // namespace

bool routed(std::string_view id) {
  if (id.starts_with("filter.") || id.starts_with("image.adjustments.")) return true;
  return std::find(kRouted.begin(), kRouted.end(), id) != kRouted.end();
}

ParamTarget target_of(const json::Value& params) {
  const json::Value* t = params.find("target");
  if (!t) return {};
  if (t->is_string()) {
    if (t->as_string() == "mask") return {ParamTarget::Kind::Mask, 0};
    if (t->as_string() == "quickMask") return {ParamTarget::Kind::QuickMask, 0};
    return {};
  }
  if (const json::Value* c = t->find("channel"); c && c->kind() == json::Kind::UInt)
    return {ParamTarget::Kind::Channel, c->as_uint()};
  return {};
}

ParamTarget run_target(const Session& session, std::string_view id, const json::Value& params) {
  if (params.is_object() && params.find("target")) return target_of(params);
  if (!routed(id)) return {};
  const DocState* d = session.active_doc();
  if (!d) return {};
  const ViewTarget& view = d->channel_view.target;
  switch (view.kind) {
    case ViewTarget::Kind::Color: return {};
    case ViewTarget::Kind::Alpha:
      if (view.index >= d->doc->channels.size()) return {};
      return {ParamTarget::Kind::Channel, view.index};
    case ViewTarget::Kind::Composite:
      if (d->doc->quick_mask) return {ParamTarget::Kind::QuickMask, 0};
      if (d->mask_view && d->active_layer() == d->mask_view->first) return {ParamTarget::Kind::Mask, 0};
      return {};
  }
  return {};
}

std::optional<std::uint32_t> color_restriction(const Session& session, std::string_view id,
                                               const ParamTarget& target) {
  if (!routed(id)) return std::nullopt;
  if (target.kind != ParamTarget::Kind::Pixels) return std::nullopt;
  const DocState* d = session.active_doc();
  if (d && d->channel_view.target.kind == ViewTarget::Kind::Color) return d->channel_view.target.index;
  return std::nullopt;
}

void restrict_to_color(const Document& before, Document& after, LayerId layer, std::uint32_t index) {
  const corvanthel_doc::Layer* old_layer = before.layer(layer);
  if (!old_layer) return;
  const corvanthel_raster::Surface* old_px = old_layer->content.pixels();
  if (!old_px) return;
  corvanthel_doc::Layer* new_layer = after.layer_mut(layer);
  if (!new_layer) return;
  corvanthel_raster::Surface* new_px = new_layer->content.as_raster();
  if (!new_px || !(new_px->format() == old_px->format())) return;

  std::vector<corvanthel_geom::TileCoord> changed;
  for (const auto& [coord, tile] : new_px->tiles()) {
    const auto it = old_px->tiles().find(coord);
    if (it == old_px->tiles().end() || it->second != tile) changed.push_back(coord);
  }
  for (const auto& [coord, tile] : old_px->tiles())
    if (!new_px->tiles().contains(coord)) changed.push_back(coord);

  const std::size_t spp = new_px->format().samples_per_pixel();
  std::vector<float> old_values;
  std::vector<float> new_values;
  for (const auto& coord : changed) {
    const std::int32_t x0 = static_cast<std::int32_t>(static_cast<std::int64_t>(coord.tx) * 256);
    const std::int32_t y0 = static_cast<std::int32_t>(static_cast<std::int64_t>(coord.ty) * 256);
    const corvanthel_geom::Rect r = corvanthel_geom::Rect::from_size(x0, y0, 256, 256);
    old_px->read_region_into(r, old_values);
    new_px->read_region_into(r, new_values);
    for (std::size_t p = 0; p + spp <= new_values.size(); p += spp)
      for (std::size_t c = 0; c < spp; ++c)
        if (c != index) new_values[p + c] = old_values[p + c];
    new_px->write_region(r, new_values);
  }
  new_px->prune();
}

void fix_view(DocState& state) {
  ViewTarget& t = state.channel_view.target;
  const bool gone = (t.kind == ViewTarget::Kind::Alpha && t.index >= state.doc->channels.size()) ||
                    (t.kind == ViewTarget::Kind::Color && t.index >= corvanthel_color::channels(state.doc->mode));
  if (gone) t = ViewTarget{};
}

}  // namespace corvanthel_engine::channel_cmds
