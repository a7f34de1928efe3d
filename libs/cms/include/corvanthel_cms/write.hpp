// The ICC writer: a profile as the bytes of a version 4.3 ICC profile. A pure function of the
// profile's fields (fixed date, zero profile ID): equal profiles give identical bytes.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "corvanthel_cms/curve.hpp"
#include "corvanthel_cms/profile.hpp"

namespace corvanthel_cms::write {

// The whole profile. Never fails; a lookup table whose stages no ICC tag type can express is left
// out.
[[nodiscard]] std::vector<std::uint8_t> encode(const profile::Profile& profile);

// An XYZType element.
[[nodiscard]] std::vector<std::uint8_t> xyz_type(double x, double y, double z);
// A multiLocalizedUnicodeType element with one English record.
[[nodiscard]] std::vector<std::uint8_t> mluc(std::string_view text);
// A curveType or parametricCurveType element, unpadded.
[[nodiscard]] std::vector<std::uint8_t> curve_elem(const curve::Curve& curve);
// A lutAtoBType ("mAB ", `a_to_b`) or lutBtoAType element from a LutAb table; empty when its
// stages do not have one of the shapes those types can hold.
[[nodiscard]] std::vector<std::uint8_t> encode_ab(const profile::Lut& lut, bool a_to_b);

}  // namespace corvanthel_cms::write
