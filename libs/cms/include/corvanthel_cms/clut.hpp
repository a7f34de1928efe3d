// Colour lookup grids: a function of 1 to 15 inputs sampled on a regular grid, evaluated by
// linear (1 input), tetrahedral (3), tetrahedral plus linear (4) or multilinear interpolation.
// A grid is immutable once built; evaluation allocates nothing and is safe from many threads.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <span>
#include <vector>

namespace corvanthel_cms::clut {

// A grid keeps its dimensions, strides and node count consistent: they are fixed by the
// constructor and only read afterwards.
class Clut {
 public:
  // Panics with "bad CLUT dimensions" unless 1 <= inputs, outputs <= 15, and when the data length
  // differs from outputs * prod(max(1, grid[j])).
  Clut(std::vector<std::size_t> grid, std::size_t outputs, std::vector<float> data);

  // Grid points per input.
  [[nodiscard]] const std::vector<std::size_t>& grid() const { return grid_; }
  // Node values: output k of node (i0, ..., in-1) is data[sum(ij * strides[j]) + k]; the first
  // input varies slowest and the outputs of one node lie together (the ICC order).
  [[nodiscard]] const std::vector<float>& data() const { return data_; }
  [[nodiscard]] const std::vector<std::size_t>& strides() const { return strides_; }
  [[nodiscard]] std::size_t inputs() const { return inputs_; }
  [[nodiscard]] std::size_t outputs() const { return outputs_; }

  // Writes `outputs` values interpolated at the first `inputs` values of `in` (each clamped to
  // 0..1 per axis).
  void eval(std::span<const float> in, std::span<float> out) const;
  // The one-input case.
  void eval1(float x, std::span<float> out) const;
  // The tetrahedral kernel over three axes at node offset `base`, for callers that compute base,
  // steps and fractions themselves; writes min(outputs, out.size()) values.
  void tetra(std::size_t base, std::size_t sx, std::size_t sy, std::size_t sz, float fx, float fy,
             float fz, std::span<float> out) const;
  // Multilinear interpolation over every input (any count up to 15).
  void eval_multilinear(std::span<const float> in, std::span<float> out) const;

  // A one-output grid whose nodes hold f at the node coordinates (j / (g - 1) per axis).
  [[nodiscard]] static Clut sample(std::span<const std::size_t> grid,
                                   const std::function<float(std::span<const float>)>& f);

  friend bool operator==(const Clut&, const Clut&) = default;

 private:
  struct Axis {
    std::size_t step = 0;
    float fraction = 0.0f;
  };
  // Position on axis j for value x; returns the axis' contribution to the base offset.
  std::size_t position(std::size_t j, float x, Axis& axis) const;
  void check_io(std::span<const float> in, std::span<float> out) const;

  std::vector<std::size_t> grid_;
  std::vector<float> data_;
  std::vector<std::size_t> strides_;
  std::size_t inputs_ = 0;
  std::size_t outputs_ = 0;
};

}  // namespace corvanthel_cms::clut
