// Matrix helpers for building RGB profiles: primaries to XYZ, and Bradford adaptation.
#pragma once

#include <array>
#include <optional>

namespace corvanthel_cms::math {

using Matrix3 = std::array<double, 9>;  // row-major
using Xy = std::array<double, 2>;
using Xyz = std::array<double, 3>;

// The RGB-to-XYZ matrix of primaries red, green, blue (xy chromaticities) under `white`; nothing
// when the primaries are degenerate.
[[nodiscard]] std::optional<Matrix3> rgb_to_xyz_matrix(const Xy& red, const Xy& green, const Xy& blue,
                                         const Xyz& white);

// The Bradford matrix adapting XYZ under `source_white` to XYZ under `destination_white`.
[[nodiscard]] Matrix3 bradford(const Xyz& source_white, const Xyz& destination_white);

}  // namespace corvanthel_cms::math
