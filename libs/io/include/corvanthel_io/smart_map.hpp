// Smart objects in PSD: the records of placed layers written from the document, their warps and
// smart filters. Pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include "corvanthel_base/expected.hpp"
#include "corvanthel_io/map_error.hpp"

#include "corvanthel_algo/artistic.hpp"
#include "corvanthel_algo/homography.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_color/blend.hpp"
#include "corvanthel_doc/layer.hpp"
#include "corvanthel_doc/masks.hpp"
#include "corvanthel_geom/geom.hpp"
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
[[nodiscard]] corvanthel_base::Expected<Value, MapError> adjustments(
    const corvanthel_base::json::Value& params, bool curves);
// The parameters a "Lvls" or "Crvs" filter descriptor holds; nothing when it has another form.
[[nodiscard]] std::optional<corvanthel_base::json::Value> levels_params(Items items);
[[nodiscard]] std::optional<corvanthel_base::json::Value> curves_params(Items items);
// The parameter key of a channel object: "" for the composite, "red", "green" or "blue".
[[nodiscard]] std::optional<std::string> channel_key(Items items);
// The channel objects of the first "Adjs" item.
[[nodiscard]] std::optional<std::vector<const Descriptor*>> adjustment_list(Items items);

// ---- Camera Raw smart filters ----

namespace camera_raw {

namespace json = corvanthel_base::json;

// The params of the "filter.cameraRaw" smart filter for a "Tavel Camera Raw Filter" descriptor:
// the development record's JSON form; nothing when the descriptor holds a processing version,
// key, value type or value this mapping cannot represent exactly.
[[nodiscard]] std::optional<json::Value> descriptor_params(const Descriptor& fltr);
// The whole filter item for the params, started from the item kept under "__cameraRawPsd" (or a
// built-in one) with only the changed settings rewritten; the reason when it cannot be written.
[[nodiscard]] corvanthel_base::Expected<Descriptor, MapError> export_item(
    const json::Value& params);
// The development record's defaults in JSON form.
[[nodiscard]] json::Value default_params();
// The inclusive range a setting's PSD key accepts.
[[nodiscard]] std::pair<double, double> number_range(std::string_view key);
// The first item `key` when it has the key's value type ("Ex12" and "ShpR" Double, others
// Integer) and lies in its range.
[[nodiscard]] std::optional<double> read_number(Items items, std::string_view key);
// Writes one setting as its PSD key's item (hues modulo 360), or gives the reason.
[[nodiscard]] corvanthel_base::Expected<void, MapError> write_number(Descriptor& fltr,
                                                                     std::string_view key,
                                                                     const json::Value& value);
// A usable point curve stored as a List of Integers x0, y0, x1, y1, ...; the identity as [].
[[nodiscard]] std::optional<json::Value> read_curve(const Value& value);
// The member `key` of the params, "wheel.member" naming a member of a wheel object.
[[nodiscard]] const json::Value* get_param(const json::Value& params, std::string_view key);
[[nodiscard]] json::Value* get_param_mut(json::Value& params, std::string_view key);
// Whether "curveSplits" holds three strictly increasing percentages.
[[nodiscard]] corvanthel_base::Expected<void, MapError> validate_splits(const json::Value& params);

}  // namespace camera_raw

// ---- Filter Gallery smart filters ----

namespace gallery {

namespace json = corvanthel_base::json;

// The gallery item of the "filter.filterGallery" stack of one visible effect or of a
// "filter.gallery.<effect>" command; the reason when it cannot be written.
[[nodiscard]] corvanthel_base::Expected<Descriptor, MapError> item_for_filter(
    const corvanthel_doc::SmartFilter& filter);
// The item of one effect with its parameters (a JSON object of the effect's keys, "seed",
// "foreground" and "background").
[[nodiscard]] corvanthel_base::Expected<Descriptor, MapError> item_for_gallery(
    corvanthel_algo::artistic::GalleryFilter effect, const json::Value& params,
    const corvanthel_doc::SmartFilter& filter);
// The "filter.filterGallery" smart filter of an item whose filter descriptor is `gefc`; nothing
// when the effect or one of its settings does not read, so the item is kept as it is.
[[nodiscard]] std::optional<corvanthel_doc::SmartFilter> gallery_from_item(
    const Descriptor& item, const Descriptor& gefc, const Envelope& envelope);
// An RGBC object from a colour [r, g, b] of fractions; `def` for each missing component.
[[nodiscard]] Value rgbc_from(const json::Value* value, double def);
// The colour of an RGBC descriptor as [r, g, b] fractions.
[[nodiscard]] std::optional<json::Value> rgb_of(const Descriptor* desc);

}  // namespace gallery

// ---- Classic smart filters ----

// A classic filter PSD files carry: the command, the class id of its filter descriptor, the
// name written as "Nm  " and its filter id.
struct PsdFilter {
  std::string_view command;
  std::string_view class_id;
  std::string_view name;
  std::int32_t filter_id;
};
extern const std::array<PsdFilter, 14> PSD_FILTERS;

// The filter item of a smart filter, or the reason it cannot be written to PSD.
[[nodiscard]] corvanthel_base::Expected<Descriptor, MapError> item_for_filter(
    const corvanthel_doc::SmartFilter& filter);
// The filter descriptor of a classic filter from its params; nothing for a filter written
// without settings; the reason for settings PSD cannot hold.
[[nodiscard]] corvanthel_base::Expected<std::optional<Descriptor>, MapError> fltr_for(
    const PsdFilter& row, const corvanthel_base::json::Value& params);
// Whether a params object holds a setting: a key other than "layer" and those beginning "__".
[[nodiscard]] bool has_settings(const corvanthel_base::json::Object& params);
// The smart filter of a filter item: a known filter, or the item kept as "psd.unsupportedFilter".
[[nodiscard]] corvanthel_doc::SmartFilter filter_from_item(const Descriptor& item);

// ---- Smart filter stack ----

// The smart filters of a smart object with the stack's switches.
struct SmartFilterStack {
  std::vector<corvanthel_doc::SmartFilter> filters;
  bool enabled = true;       // the smart filters are applied
  bool mask_enabled = true;  // the smart filter mask is applied
  bool mask_linked = false;  // the smart filter mask moves with the layer
  friend bool operator==(const SmartFilterStack&, const SmartFilterStack&) = default;
};

// The stack a "filterFX" descriptor holds; missing switches take their defaults.
[[nodiscard]] SmartFilterStack filter_stack(Items items);
// The "filterFX" descriptor of a stack; each filter PSD cannot hold is left out with a notice
// naming the layer.
[[nodiscard]] Descriptor filter_fx(const SmartFilterStack& stack, std::string_view layer_name,
                                   std::vector<std::string>& notices);

// ---- Smart object records ----

// What a "SoLd" (or "SoLE") block says of its smart object.
struct Placed {
  Descriptor descriptor;
  std::string unique_id;
  corvanthel_geom::Affine transform;
  std::string placed_id;  // the id of the layer's filter-effects item
  std::optional<SmartFilterStack> filters;
  friend bool operator==(const Placed&, const Placed&) = default;
};

// A smart object's placement as the export writes it.
struct SmartPlacement {
  std::optional<corvanthel_algo::Homography> perspective;
  std::optional<Descriptor> filter_fx;
  std::string unique_id;
  std::string placed_id;
  corvanthel_geom::Affine transform;
  double width = 0;
  double height = 0;
  double resolution = 72;
  std::optional<Warp> warp;
  friend bool operator==(const SmartPlacement&, const SmartPlacement&) = default;
};

[[nodiscard]] std::optional<Placed> parse_sold(std::span<const std::uint8_t> data);
// The "SoLd" payload; over a stored descriptor only "placed", a moved quad, a changed warp and
// the smart filters are rewritten.
[[nodiscard]] Bytes sold_bytes(const std::optional<Descriptor>& stored,
                               const SmartPlacement& placement, std::vector<std::string>& notices);
// The "PlLd" payload, with the warp descriptor `sold` carries.
[[nodiscard]] Bytes plld_bytes(const SmartPlacement& placement, std::span<const std::uint8_t> sold,
                               std::vector<std::string>& notices);
// The document positions of the placed source's corners.
[[nodiscard]] std::array<double, 8> quad_points(const SmartPlacement& placement);
// The source size an "Sz  " object holds; nothing unless both are positive numbers.
[[nodiscard]] std::optional<std::pair<double, double>> stored_size(const Descriptor& descriptor);
// A text id derived from content: its BLAKE3 hash cut 8-4-4-4-12.
[[nodiscard]] std::string uuid_from(std::span<const std::uint8_t> bytes);

// ---- Smart filter masks ----

// The smart filter mask of a filter-effects item (white outside its rectangle); nothing when the
// item has no mask plane or the mask reveals everything; the error text when it does not decode
// or its depth is not the document's.
[[nodiscard]] corvanthel_base::Expected<std::optional<corvanthel_doc::LayerMask>, MapError>
mask_from_item(const corvanthel_psd::FilterEffectsItem& item, corvanthel_color::SampleType sample,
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
