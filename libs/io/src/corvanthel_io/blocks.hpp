// PSD layer-feature blocks, the bottom layer of the PSD mapping: typed readings of descriptor
// items, the colour descriptor, the merge of a rebuilt descriptor over the stored one, gradient
// objects, pattern references and placements, fill layers ("SoCo", "GdFl", "PtFl"), blending
// ranges, the small per-layer blocks, and the placement and warp of placed layers ("SoLd",
// "SoLE", "PlLd"). Every function is pure and never fails an import: what
// cannot be read gives the fixed default or nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "corvanthel_algo/homography.hpp"
#include "corvanthel_color/color.hpp"
#include "corvanthel_doc/fill.hpp"
#include "corvanthel_doc/masks.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_geom/warp.hpp"
#include "corvanthel_psd/descriptor.hpp"

namespace corvanthel_io::blocks {

using corvanthel_color::Color;
using corvanthel_doc::ColorStop;
using corvanthel_doc::Fill;
using corvanthel_doc::OpacityStop;
using corvanthel_psd::Descriptor;
using corvanthel_psd::Value;
using Items = std::span<const std::pair<corvanthel_psd::Id, Value>>;

// ---- Descriptor values and colours ----

// The value of the first item whose key bytes equal `key` (a code or a name alike), or null.
[[nodiscard]] const Value* get(Items items, std::string_view key);
// The number a Double, UnitFloat (any unit) or Integer holds.
[[nodiscard]] std::optional<double> num(const Value* value);
// The value id of the enumeration under the first item `key`; nothing when that item is another
// kind of value.
[[nodiscard]] std::optional<std::string> enum_of(Items items, std::string_view key);
// The first item `key` as a percent: its number in single precision / 100; `def` otherwise.
[[nodiscard]] float percent_value(Items items, std::string_view key, float def);
// The first item `key` as a fraction of 4096 ("Lctn", "Intr", "Smth"); `def` otherwise.
[[nodiscard]] float fraction_4096(Items items, std::string_view key, float def);
// The first item `key` when it is a Boolean; `def` otherwise.
[[nodiscard]] bool bool_value(Items items, std::string_view key, bool def);
// The descriptor of the first item `key` when it is an Object or GlobalObject.
[[nodiscard]] const Descriptor* object_value(Items items, std::string_view key);
// Halves away from zero, saturated to the 32-bit range, NaN giving 0.
[[nodiscard]] std::int32_t round_i32(float v);

[[nodiscard]] Descriptor color_to_desc(const Color& color);
[[nodiscard]] std::optional<Color> color_from_desc(const Descriptor& desc);
[[nodiscard]] std::array<float, 3> hsb_to_rgb(float h, float s, float b);

// `fresh` laid over `stored`: stored keys keep their places (their values merged with the fresh
// ones of the same key, or kept when their text is in `keep`), keys only `fresh` has follow.
[[nodiscard]] Descriptor merge_desc(const Descriptor& stored, Descriptor fresh,
                                    std::span<const std::string_view> keep, unsigned depth);
[[nodiscard]] Value merge_value(const Value& stored, Value fresh,
                                std::span<const std::string_view> keep, unsigned depth);
// The same merges done in place on a stored tree the caller owns, which saves copying it.
void merge_desc_into(Descriptor& stored, Descriptor fresh, std::span<const std::string_view> keep,
                     unsigned depth);
void merge_value_into(Value& stored, Value fresh, std::span<const std::string_view> keep,
                      unsigned depth);

// ---- Gradient objects ----

// What a gradient object holds: colour stops sorted by location, one midpoint per gap, opacity
// stops in stored order, the smoothness and whether it was a noise gradient.
struct RawStops {
  std::vector<ColorStop> stops;
  std::vector<float> midpoints;
  std::vector<OpacityStop> opacity_stops;
  float smoothness = 0.0f;
  bool noise = false;
  friend bool operator==(const RawStops&, const RawStops&) = default;
};

// The stable sort by location under the IEEE total order of single-precision numbers.
void sort_stops(std::vector<ColorStop>& stops);
// The order `sort_stops` gives, as positions into `locations`.
[[nodiscard]] std::vector<std::size_t> sorted_order(std::span<const float> locations);

[[nodiscard]] Descriptor gradient_desc_with(std::span<const ColorStop> stops,
                                            std::span<const OpacityStop> opacity_stops,
                                            std::span<const float> midpoints);
[[nodiscard]] RawStops gradient_stops_raw(Items items);
[[nodiscard]] std::vector<OpacityStop> smoothed_opacity_stops(const Descriptor& gradient);
// The style code 0..4 of the "Type" item of the descriptor holding a gradient.
[[nodiscard]] std::uint8_t gradient_style(Items items);
// The "GrdT" value id of a style code.
[[nodiscard]] std::string_view gradient_style_id(std::uint8_t code);

// ---- Pattern references and placements ----

// The "Ptrn" reference: (name, id), each empty when absent.
[[nodiscard]] std::pair<std::string, std::string> pattern_ref(Items items);
[[nodiscard]] Descriptor pattern_ref_desc(std::string_view name, std::string_view id);

struct PatternPlacement {
  float angle = 0.0f;
  bool link = true;
  float phase_x = 0.0f;
  float phase_y = 0.0f;
  friend bool operator==(const PatternPlacement&, const PatternPlacement&) = default;
};
[[nodiscard]] PatternPlacement pattern_placement(Items items);
[[nodiscard]] Descriptor with_pattern_placement(Descriptor desc, bool link, float angle,
                                                float phase_x, float phase_y);

// ---- Fill layers ----

using BlockKey = std::array<std::uint8_t, 4>;

[[nodiscard]] std::optional<Fill> parse_fill(const BlockKey& key,
                                             std::span<const std::uint8_t> bytes);
[[nodiscard]] std::optional<Fill> fill_from_desc(const BlockKey& key, const Descriptor& desc);
[[nodiscard]] std::pair<BlockKey, Descriptor> fill_to_desc(const Fill& fill);
// The key and descriptor to write for `fill`, merged over the stored block when it has the same
// key and reads.
[[nodiscard]] std::pair<BlockKey, Descriptor> fill_to_desc_onto(
    const Fill& fill, std::optional<std::pair<BlockKey, std::span<const std::uint8_t>>> stored);

// ---- Blend ranges and small layer blocks ----

[[nodiscard]] std::vector<corvanthel_doc::BlendPair> blend_if_from_ranges(
    std::span<const std::uint8_t> bytes);
[[nodiscard]] std::vector<std::uint8_t> ranges_from_blend_if(
    std::span<const corvanthel_doc::BlendPair> ranges, std::size_t channels);
// The "brst" data of the excluded channels: their indices, 32-bit big-endian; nothing when none.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> brst_data(std::uint32_t excluded);
// The master switch of an "lfx2" block whose effects cannot be read; true when unknown.
[[nodiscard]] bool effects_enabled(std::span<const std::uint8_t> bytes);
// The text and transform (xx, xy, yx, yy, tx, ty) of a "TySh" block.
[[nodiscard]] std::optional<std::pair<std::string, std::array<double, 6>>> parse_tysh(
    std::span<const std::uint8_t> bytes);

// ---- Placed layers ----

using corvanthel_algo::Homography;
using corvanthel_geom::Affine;
using corvanthel_geom::warp::Warp;

// The document positions of a placed source's corners: top-left, top-right, bottom-right,
// bottom-left, each x then y.
using Corners = std::array<double, 8>;
// A rectangle x0, y0, x1, y1 in source space whose image the corners are.
using Frame = std::array<double, 4>;

// The head of a "PlLd" record: the source's unique id, its corners and the length of the head
// (the warp data starts there).
struct PlacedRecord {
  std::string unique_id;
  Corners corners{};
  std::size_t consumed = 0;
  friend bool operator==(const PlacedRecord&, const PlacedRecord&) = default;
};

struct PlacedTransform {
  Affine affine;
  std::optional<Homography> perspective;  // replaces `affine` for drawing when present
  friend bool operator==(const PlacedTransform&, const PlacedTransform&) = default;
};

// Whether the corners form a parallelogram, to a millionth of their size.
[[nodiscard]] bool is_parallelogram(const Corners& corners);
// The unique id and the affine placement of a "SoLd" or "SoLE" block; an empty id and the
// identity for anything else.
[[nodiscard]] std::pair<std::string, Affine> parse_smart(const BlockKey& key,
                                                         std::span<const std::uint8_t> data);
// The projective placement of a "SoLd" or "SoLE" block whose corners are not a parallelogram.
[[nodiscard]] std::optional<Homography> parse_smart_perspective(const BlockKey& key,
                                                                std::span<const std::uint8_t> data);
[[nodiscard]] std::optional<PlacedRecord> plld_record(std::span<const std::uint8_t> data);
// The placement of a "PlLd" record; without a size, the lengths of the top and left edges.
[[nodiscard]] PlacedTransform plld_transform(const Corners& corners,
                                             std::optional<std::pair<double, double>> size,
                                             const std::optional<Warp>& warp);
// The map taking the frame's top-left, top-right and bottom-left corners onto corners 0, 1, 3.
[[nodiscard]] std::optional<Affine> corners_affine(const Corners& corners, const Frame& frame);
[[nodiscard]] std::optional<Homography> corners_perspective(const Corners& corners, double width,
                                                            double height);
// (0, 0, width, height), or the box of a one-patch custom warp's 16 control points.
[[nodiscard]] Frame placed_frame(const std::optional<Warp>& warp, double width, double height);
// The box of the mesh points stored in a "warp" descriptor's custom envelope.
[[nodiscard]] std::optional<Frame> stored_mesh_box(Items items);

// ---- Placed-layer warps ----

struct NoWarp {
  friend bool operator==(const NoWarp&, const NoWarp&) = default;
};
struct UnreadableWarp {
  friend bool operator==(const UnreadableWarp&, const UnreadableWarp&) = default;
};
using WarpRead = std::variant<NoWarp, Warp, UnreadableWarp>;

// The warp a "warp" descriptor describes; an identity warp is no warp.
[[nodiscard]] WarpRead warp_of(const Descriptor& desc);
// The warp of a "SoLd" or "SoLE" block; nothing when it has none or it does not read.
[[nodiscard]] std::optional<Warp> parse_placed_warp(const BlockKey& key,
                                                    std::span<const std::uint8_t> data);

// The warp at the end of a "PlLd" record: absent (none, or an identity one), or unreadable.
struct PlacedWarp {
  struct Absent {
    friend bool operator==(const Absent&, const Absent&) = default;
  };
  struct Warped {
    Warp warp;
    friend bool operator==(const Warped&, const Warped&) = default;
  };
  struct Unreadable {
    friend bool operator==(const Unreadable&, const Unreadable&) = default;
  };
  std::variant<Absent, Warped, Unreadable> kind;
  friend bool operator==(const PlacedWarp&, const PlacedWarp&) = default;
};
[[nodiscard]] PlacedWarp parse_plld_warp(std::span<const std::uint8_t> data);

}  // namespace corvanthel_io::blocks
