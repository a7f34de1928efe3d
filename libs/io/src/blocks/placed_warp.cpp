// The warp of placed layers: the "warp" descriptor inside "SoLd" and "SoLE" blocks and at the end
// of "PlLd" records, read into a layer warp (a preset style, or a custom envelope of one patch).
#include <algorithm>

#include "corvanthel_base/utf8.hpp"
#include "corvanthel_io/blocks.hpp"
#include "placed_internal.hpp"

namespace corvanthel_io::blocks {
namespace {

namespace psd = corvanthel_psd;
namespace wp = corvanthel_geom::warp;

std::string id_text(const psd::Id& id) {
  return corvanthel_base::utf8_lossy(
      std::string_view(reinterpret_cast<const char*>(id.bytes.data()), id.bytes.size()));
}

// An "uOrder" or "vOrder" item: 4 when missing; nothing when it is not a non-negative Integer.
std::optional<std::size_t> order_of(Items items, std::string_view key) {
  const Value* v = get(items, key);
  if (!v) return 4;
  const auto* i = v->as<Value::Integer>();
  // The sign is tested before the cast, which would turn a negative order into a huge size.
  if (!i || i->value < 0) return std::nullopt;
  return static_cast<std::size_t>(i->value);
}

// Points are paired by index, so lists of unequal length are refused here, while stored_mesh_box
// settles for the shorter one.
std::optional<wp::BezierMesh> custom_mesh(Items items) {
  const auto stored = detail::stored_mesh_points(items);
  if (!stored || stored->xs.size() != stored->ys.size()) return std::nullopt;
  const auto u = order_of(items, "uOrder"), v = order_of(items, "vOrder");
  if (!u || !v) return std::nullopt;
  std::vector<corvanthel_geom::Point> points(stored->xs.size());
  for (std::size_t i = 0; i < points.size(); ++i) points[i] = {stored->xs[i], stored->ys[i]};
  return wp::BezierMesh::from_patch(*u, *v, points);
}

}  // namespace

// Tells three outcomes apart: a warp to apply, no warp, and a warp that is there but cannot be
// read. parse_plld_warp passes the difference on, parse_placed_warp does not.
WarpRead warp_of(const Descriptor& desc) {
  const Value* style_value = get(desc.items, "warpStyle");
  const auto* style_enum = style_value ? style_value->as<Value::Enum>() : nullptr;
  if (!style_enum) return UnreadableWarp{};
  const auto style = wp::parse_warp_style(id_text(style_enum->value));
  if (!style) return UnreadableWarp{};
  // Decided before the bounds are looked at, so a descriptor of style none may lack them without
  // counting as unreadable.
  if (*style == wp::WarpStyle::None) return NoWarp{};
  Warp warp;
  warp.style = *style;
  const Descriptor* bounds = object_value(desc.items, "bounds");
  if (!bounds) return UnreadableWarp{};
  const auto left = num(get(bounds->items, "Left")), top = num(get(bounds->items, "Top "));
  const auto right = num(get(bounds->items, "Rght")), bottom = num(get(bounds->items, "Btom"));
  // The four sides are required, whereas the bend and the two distortions below fall back to 0
  // when missing.
  if (!left || !top || !right || !bottom) return UnreadableWarp{};
  warp.bounds = {*left, *top, *right, *bottom};
  warp.bend = num(get(desc.items, "warpValue")).value_or(0);
  warp.h_distort = num(get(desc.items, "warpPerspective")).value_or(0);
  warp.v_distort = num(get(desc.items, "warpPerspectiveOther")).value_or(0);
  const Value* rotate = get(desc.items, "warpRotate");
  const auto* rotate_enum = rotate ? rotate->as<Value::Enum>() : nullptr;
  // A missing orientation, or one other than "Vrtc", counts as horizontal.
  warp.vertical = rotate_enum && id_text(rotate_enum->value) == "Vrtc";
  if (warp.style == wp::WarpStyle::Custom) {
    warp.mesh = custom_mesh(desc.items);
    // A custom style has its shape in the mesh, so losing the mesh makes the whole warp
    // unreadable.
    if (!warp.mesh) return UnreadableWarp{};
  }
  // Comes last because the fields must be filled in before the warp can be judged. A preset that
  // changes nothing is then reported like no warp.
  if (warp.is_identity()) return NoWarp{};
  return warp;
}

// Gives nothing alike for a block that does not read, a missing "warp" object, no warp and an
// unreadable warp.
std::optional<Warp> parse_placed_warp(const BlockKey& key, std::span<const std::uint8_t> data) {
  const auto desc = detail::smart_desc(key, data);
  if (!desc) return std::nullopt;
  const Descriptor* stored = object_value(desc->items, "warp");
  if (!stored) return std::nullopt;
  auto read = warp_of(*stored);
  if (auto* w = std::get_if<Warp>(&read)) return std::move(*w);
  return std::nullopt;
}

PlacedWarp parse_plld_warp(std::span<const std::uint8_t> data) {
  const auto record = plld_record(data);
  if (!record) return {PlacedWarp::Unreadable{}};
  const auto rest = data.subspan(record->consumed);
  // This test must precede the length test: std::all_of is true for an empty range, so a record
  // with nothing after it, or with a few zero bytes of padding, counts as having no warp. Three
  // bytes with a non-zero one among them are unreadable instead.
  if (std::all_of(rest.begin(), rest.end(), [](std::uint8_t b) { return b == 0; }))
    return {PlacedWarp::Absent{}};
  if (rest.size() < 4) return {PlacedWarp::Unreadable{}};
  // The first 4 bytes of the rest are stepped over, and the versioned descriptor starts after
  // them.
  const auto read = psd::VersionedDescriptor::parse_prefix(rest.subspan(4));
  if (!read) return {PlacedWarp::Unreadable{}};
  auto warp = warp_of(read->first.descriptor);
  if (std::holds_alternative<NoWarp>(warp)) return {PlacedWarp::Absent{}};
  if (auto* w = std::get_if<Warp>(&warp)) return {PlacedWarp::Warped{std::move(*w)}};
  return {PlacedWarp::Unreadable{}};
}

}  // namespace corvanthel_io::blocks
