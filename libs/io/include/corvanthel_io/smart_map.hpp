// Smart objects in PSD: the records of placed layers written from the document, their warps and
// smart filters. Pure functions.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_color/blend.hpp"
#include "corvanthel_doc/layer.hpp"
#include "corvanthel_doc/masks.hpp"
#include "corvanthel_geom/warp.hpp"
#include "corvanthel_psd/descriptor.hpp"
#include "corvanthel_psd/filter_effects.hpp"

namespace corvanthel_io::smart_map {

using corvanthel_color::blend::BlendMode;
using corvanthel_geom::warp::Warp;
using corvanthel_psd::Descriptor;
using corvanthel_psd::Value;
using Bytes = std::vector<std::uint8_t>;
using Items = std::span<const std::pair<corvanthel_psd::Id, Value>>;

// ---- Smart filter items ----

// The blend options descriptor of a filter item: "Opct" in percent and "Md  " by its blend key.
[[nodiscard]] Value blend_options(BlendMode blend, float opacity);
// The key "Md  " holds for a blend mode ("blendSubtraction" for Subtract).
[[nodiscard]] std::string_view blend_key(BlendMode blend);

// What a filter item holds around the filter's own settings.
struct Envelope {
  float opacity = 1.0f;
  BlendMode blend = BlendMode::Normal;
  bool visible = true;
  std::optional<Descriptor> filter;  // the "Fltr" descriptor
  std::string filter_class;          // its class id as text
  std::int32_t filter_id = 0;
  friend bool operator==(const Envelope&, const Envelope&) = default;
};
// The envelope of an item; whatever is missing or mistyped takes its default.
[[nodiscard]] Envelope read_envelope(const Descriptor& item);
// A "filterFX" item: the name (a NUL unit is added), blending, switch, colours, the filter's
// descriptor when it has one, and the filter id.
[[nodiscard]] Descriptor filter_item(std::string_view name, BlendMode blend, float opacity,
                                     bool visible, std::optional<Descriptor> filter,
                                     std::int32_t filter_id);

// Replaces the value of the first item keyed `key`, or appends the item.
void set(Descriptor& desc, std::string_view key, Value value);
// The finite number (Double, UnitFloat or Integer) of the first item keyed `key`.
[[nodiscard]] std::optional<double> px(Items items, std::string_view key);
[[nodiscard]] std::string to_hex(std::span<const std::uint8_t> bytes);
// The bytes of an even number of hexadecimal digits, either case; nothing otherwise.
[[nodiscard]] std::optional<Bytes> from_hex(std::string_view text);

// ---- Levels and Curves smart filters ----

// The "Adjs" list of a Levels or Curves filter descriptor from the command's parameters, or the
// error text.
[[nodiscard]] std::expected<Value, std::string> adjustments(
    const corvanthel_base::json::Value& params, bool curves);
// The parameters a "Lvls" or "Crvs" filter descriptor holds; nothing when it has another form.
[[nodiscard]] std::optional<corvanthel_base::json::Value> levels_params(Items items);
[[nodiscard]] std::optional<corvanthel_base::json::Value> curves_params(Items items);
// The parameter key of a channel object: "" for the composite, "red", "green" or "blue".
[[nodiscard]] std::optional<std::string> channel_key(Items items);
// The channel objects of the first "Adjs" item.
[[nodiscard]] std::optional<std::vector<const Descriptor*>> adjustment_list(Items items);

// ---- Smart filter masks ----

// The smart filters of a smart object with the stack's switches.
struct SmartFilterStack {
  std::vector<corvanthel_doc::SmartFilter> filters;
  bool enabled = true;       // the smart filters are applied
  bool mask_enabled = true;  // the smart filter mask is applied
  bool mask_linked = false;  // the smart filter mask moves with the layer
  friend bool operator==(const SmartFilterStack&, const SmartFilterStack&) = default;
};

// The smart filter mask of a filter-effects item (white outside its rectangle); nothing when the
// item has no mask plane or the mask reveals everything; the error text when it does not decode
// or its depth is not the document's.
[[nodiscard]] std::expected<std::optional<corvanthel_doc::LayerMask>, std::string> mask_from_item(
    const corvanthel_psd::FilterEffectsItem& item, corvanthel_color::SampleType sample,
    const SmartFilterStack& stack);
// The unfiltered pixels of a filter-effects item in the document's format; nothing when a colour
// plane is missing or does not decode, or the item's size or depth does not fit.
// A filter-effects item holding `source` (the unfiltered pixels, over its content and `bounds`)
// and the smart filter mask (all white over `bounds` without one); nothing for a source without
// content.
[[nodiscard]] std::optional<corvanthel_psd::FilterEffectsItem> feid_item(
    std::string_view id, const corvanthel_raster::Surface& source,
    const std::optional<corvanthel_raster::Surface>& mask, const corvanthel_raster::Rect& bounds,
    const corvanthel_color::PixelFormat& format);
[[nodiscard]] std::optional<corvanthel_raster::Surface> unfiltered_from_item(
    const corvanthel_psd::FilterEffectsItem& item, const corvanthel_color::PixelFormat& format);

// `base` (unfiltered) blended towards `top` (filtered) by the mask's coverage; `inverse` undoes
// that blend, giving the filtered image back from a blended `top`. Colours blend premultiplied
// by their alpha. Only the union of the two surfaces' content is touched; every other tile is
// shared with `top`.
[[nodiscard]] corvanthel_raster::Surface mask_combine(const corvanthel_raster::Surface& base,
                                                      const corvanthel_raster::Surface& top,
                                                      const corvanthel_doc::LayerMask& mask,
                                                      bool inverse);

// ---- Placed-layer warps ----

// The "warp" descriptor of a placed layer as an Object value; no warp is written as "warpNone"
// over (0, 0, width, height). A custom warp of more than one patch is written as no warp, with
// a notice.
[[nodiscard]] corvanthel_psd::Value warp_desc(const std::optional<Warp>& warp,
                                              std::vector<std::string>& notices, double width,
                                              double height);

}  // namespace corvanthel_io::smart_map
