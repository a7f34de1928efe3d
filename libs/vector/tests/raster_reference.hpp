// The rasteriser's row sweep before rows were split into groups of edges apart in x, kept for
// the tests that check the grouped sweep gives the same coverage.
#pragma once

#include <vector>

#include "corvanthel_vector/raster.hpp"

namespace corvanthel_vector::raster::reference {

struct Reference {
  const std::vector<Edge>& edges;
  const std::vector<Component>& components;
  bool inverted;
  bool all_union;
  bool exact;                   // cells add in f64, not f32
  std::vector<double>& cells;   // the row's accumulation cells

  void render_into(const Rect& rect, float* out) const;
  void band(std::int32_t x0, RowState& state, std::uint32_t depth, double ya, double yb) const;
  void accumulate(std::int32_t x0, RowState& state, double t) const;
  bool find_crossing(RowState& state, double& d0, double& d1) const;
};

// Coverage of `rect`, computed on the calling thread by the reference sweep; `exact` adds the
// cells in f64.
std::vector<float> render(const Rasterizer& r, const Rect& rect, bool exact);

}  // namespace corvanthel_vector::raster::reference
