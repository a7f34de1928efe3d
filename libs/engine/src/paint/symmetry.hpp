// Painting symmetry: the axis a document's strokes are mirrored across, flattened from a vector
// path into straight pieces.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "corvanthel_engine/error.hpp"
#include "corvanthel_paint/dynamics.hpp"
#include "corvanthel_vector/path.hpp"

namespace corvanthel_engine {

struct SymmetryAxis {
  // Pieces beyond this many make a path too complex to mirror across.
  static constexpr std::size_t kMaxSegments = 1024;

  // The name the path was chosen by ("work", "layer" or a saved path's name).
  std::string source;
  // Straight pieces (x0, y0, x1, y1) in document pixels, none of zero length.
  std::vector<std::array<double, 4>> segments;

  // The path's sub-paths flattened: a straight cubic in one piece, a curved one in 12 of equal
  // parameter. Refused when it needs more than 1024 pieces, when a point is not finite or beyond
  // ±1000000, and when no piece has a length.
  [[nodiscard]] static Result<SymmetryAxis> from_path(
      std::string source, std::span<const corvanthel_vector::Subpath> subpaths);

  // `p` mirrored across the line through the nearest piece (the earlier one on a tie); `p` as it
  // is without a usable piece. Only x and y change.
  [[nodiscard]] corvanthel_paint::dynamics::StrokePoint reflect(
      const corvanthel_paint::dynamics::StrokePoint& p) const;

  friend bool operator==(const SymmetryAxis&, const SymmetryAxis&) = default;
};

}  // namespace corvanthel_engine
