// Layer effects in PSD: the effects descriptor of "lfx2", "lfxs" and "lmfx" blocks read into a
// layer style with a fixed default for every missing setting, written back merged over the
// stored descriptor so that settings this program does not model survive, and the legacy binary
// "lrFX" block read. Pure functions; reading never fails an import.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_doc/effects.hpp"
#include "corvanthel_io/blocks.hpp"

namespace corvanthel_io::effects_map {

using blocks::Items;
using corvanthel_doc::effects::Bevel;
using corvanthel_doc::effects::BlendMode;
using corvanthel_doc::effects::Contour;
using corvanthel_doc::effects::Effect;
using corvanthel_doc::effects::FxCommon;
using corvanthel_doc::effects::Glow;
using corvanthel_doc::effects::Gradient;
using corvanthel_doc::effects::Shadow;
using corvanthel_doc::effects::StrokeFx;
using corvanthel_psd::Descriptor;
using corvanthel_psd::Value;

// One row of the effect-kind table: the key of one instance and, for kinds that may repeat, the
// key of a list of instances (empty when the kind has none).
struct Kind {
  std::string_view single;
  std::string_view multi;
};
// The ten kinds in the order they are read, merged and written.
inline constexpr std::array<Kind, 10> kKinds = {{{"DrSh", "dropShadowMulti"},
                                                 {"IrSh", "innerShadowMulti"},
                                                 {"OrGl", ""},
                                                 {"IrGl", ""},
                                                 {"ebbl", ""},
                                                 {"ChFX", ""},
                                                 {"SoFi", "solidFillMulti"},
                                                 {"GrFl", "gradientFillMulti"},
                                                 {"patternFill", ""},
                                                 {"FrFX", "frameFXMulti"}}};

// The row whose single or multi key is `key`.
[[nodiscard]] std::optional<std::size_t> kind_index(std::string_view key);
// The row of an effect's kind.
[[nodiscard]] std::size_t kind_of(const Effect& effect);
// A "BlnM" value id (or one of the long names) as a blend mode.
[[nodiscard]] std::optional<BlendMode> blend_from_id(std::string_view id);

// ---- reading ----

using Style = std::pair<bool, std::vector<Effect>>;  // master switch, effects in style order

[[nodiscard]] std::optional<Style> parse_lfx2(std::span<const std::uint8_t> bytes);
[[nodiscard]] Style effects_from_desc(Items items);
[[nodiscard]] std::optional<Effect> parse_one(std::string_view key, const Descriptor& desc);
[[nodiscard]] Contour contour(Items items, std::string_view key);
// The effect whose single key is `key`, read from its descriptor's items with the fixed value of
// every missing setting.
[[nodiscard]] std::optional<Effect> form_effect(std::string_view key, Items items);

// ---- writing ----

[[nodiscard]] Descriptor lfx2_descriptor(bool enabled, std::span<const Effect> effects);
// The block data and whether some kind repeats (the block is then "lmfx").
[[nodiscard]] std::pair<std::vector<std::uint8_t>, bool> write_lfx2_onto(
    std::optional<std::span<const std::uint8_t>> stored, bool enabled,
    std::span<const Effect> effects);
[[nodiscard]] std::pair<std::string_view, Descriptor> write_one(const Effect& effect);
// The effect's own descriptor, its keys in the order its kind's form lists them.
[[nodiscard]] Descriptor form_descriptor(const Effect& effect);
[[nodiscard]] Value blend_value(BlendMode mode);
[[nodiscard]] Value contour_value(const Contour& contour);
// The instances of one kind: the objects of the multi key's list, then the single key's object.
[[nodiscard]] std::vector<Descriptor> instances(Items items, std::string_view single,
                                                std::string_view multi);
// Replaces the value of the first item `key`, or appends the item.
void set_key(Descriptor& desc, std::string_view key, Value value);
[[nodiscard]] std::vector<std::pair<corvanthel_psd::Id, Value>> merge_kind(
    std::size_t kind, Items stored, Items fresh, std::span<const Effect> effects);
// 0 as a 32-bit version, then the versioned descriptor.
[[nodiscard]] std::vector<std::uint8_t> lfx2_data(const Descriptor& desc);

// ---- legacy ----

[[nodiscard]] std::optional<Style> parse_lrfx(std::span<const std::uint8_t> bytes);

}  // namespace corvanthel_io::effects_map
