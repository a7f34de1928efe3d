// Vector path records: the 26-byte records of PSD paths and vector masks, and their conversion to
// subpaths of Bezier knots with coordinates as fractions of the document size.
#pragma once

#include "corvanthel_psd/io.hpp"

#include <array>
#include <vector>

namespace corvanthel_psd {

struct PathRecord {
  std::uint16_t selector = 0;
  std::array<std::uint8_t, 24> data{};  // file byte order
  friend bool operator==(const PathRecord&, const PathRecord&) = default;
};

struct PsdPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const PsdPoint&, const PsdPoint&) = default;
};

struct PsdKnot {
  PsdPoint preceding;
  PsdPoint anchor;
  PsdPoint leaving;
  bool linked = false;
  friend bool operator==(const PsdKnot&, const PsdKnot&) = default;
};

struct PsdSubpath {
  std::vector<PsdKnot> knots;
  std::int16_t operation = -1;  // -1: the subpath had no length record
  bool closed = false;
  friend bool operator==(const PsdSubpath&, const PsdSubpath&) = default;
};

struct PathData {
  std::vector<PathRecord> records;

  [[nodiscard]] Bytes to_bytes() const;
  [[nodiscard]] std::vector<PsdSubpath> subpaths() const;
  [[nodiscard]] static PathData from_subpaths(const std::vector<PsdSubpath>& subpaths,
                                              bool initial_fill);
  friend bool operator==(const PathData&, const PathData&) = default;
};

struct VectorMaskBlock {
  PathData path;
  std::uint32_t version = 3;
  std::uint32_t flags = 0;

  [[nodiscard]] Bytes to_bytes() const;
  friend bool operator==(const VectorMaskBlock&, const VectorMaskBlock&) = default;
};

}  // namespace corvanthel_psd
