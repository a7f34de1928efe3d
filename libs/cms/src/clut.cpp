/*
 * Interpolates in a grid of sampled values with up to 15 inputs and 15 outputs. The constructor
 * checks the grid against the data and derives one stride per input. position() turns a coordinate
 * into a cell offset, a step and a fraction, and eval() picks the method by input count: linear
 * for one, tetrahedral for three, two blended tetrahedral lookups for four, multilinear for the
 * rest. sample() works the other way and fills a one-output table from a function. The last input
 * varies fastest in the data, and the strides and sample() must agree on that.
 */
#include "corvanthel_cms/clut.hpp"

#include <corvanthel_base/panic.hpp>
#include <fmt/format.h>

#include "numeric.hpp"

namespace corvanthel_cms::clut {

using corvanthel_base::panic;

Clut::Clut(std::vector<std::size_t> grid, std::size_t outputs, std::vector<float> data)
    : grid_(std::move(grid)), data_(std::move(data)), inputs_(grid_.size()), outputs_(outputs) {
  // The evaluators hold per-input and per-output values in arrays of 15 floats, so a higher limit
  // here would need larger arrays there.
  if (inputs_ < 1 || inputs_ > 15 || outputs_ < 1 || outputs_ > 15) panic("bad CLUT dimensions");
  std::size_t expected = outputs_;
  bool overflow = false;
  for (std::size_t g : grid_) {
    // An axis of size 0 counts as 1, here and in the strides. The overflow flag is gathered over
    // the whole loop because a wrapped product could match the data size by chance.
    overflow |= __builtin_mul_overflow(expected, g < 1 ? 1 : g, &expected);
  }
  if (overflow || expected != data_.size()) {
    panic(fmt::format("assertion `left == right` failed: CLUT data length\n  left: {}\n right: {}",
                      data_.size(), overflow ? std::string("overflow") : std::to_string(expected)));
  }
  // For grid {2, 3, 4} with 3 outputs the strides come out as {36, 12, 3}, counted in floats.
  strides_.assign(inputs_, 0);
  strides_[inputs_ - 1] = outputs_;
  for (std::size_t j = inputs_ - 1; j-- > 0;) {
    strides_[j] = strides_[j + 1] * (grid_[j + 1] < 1 ? 1 : grid_[j + 1]);
  }
}

std::size_t Clut::position(std::size_t j, float x, Axis& axis) const {
  const std::size_t n = grid_[j];
  // With fewer than two nodes there is no cell to interpolate in, so the axis adds no offset. This
  // also keeps n - 2 below from wrapping.
  if (n < 2) {
    axis = {};
    return 0;
  }
  // With 5 nodes, x = 0.6 gives p = 2.4, hence index 2 and fraction 0.4.
  const float p = detail::clamp01(x) * static_cast<float>(n - 1);
  std::size_t index = detail::trunc_index(p);
  // x = 1 lands on the last node. Using the cell before it, with fraction 1, keeps the upper
  // neighbour inside the table.
  if (index > n - 2) index = n - 2;
  axis.fraction = p - static_cast<float>(index);
  axis.step = strides_[j];
  return index * strides_[j];
}

void Clut::check_io(std::span<const float> in, std::span<float> out) const {
  if (in.size() < inputs_) {
    panic(fmt::format("index out of bounds: the len is {} but the index is {}", in.size(), inputs_ - 1));
  }
  if (out.size() < outputs_) {
    panic(fmt::format("index out of bounds: the len is {} but the index is {}", out.size(), outputs_ - 1));
  }
}

void Clut::eval(std::span<const float> in, std::span<float> out) const {
  check_io(in, out);
  switch (inputs_) {
    case 1:
      eval1(in[0], out);
      return;
    case 3: {
      Axis ax, ay, az;
      const std::size_t base = position(0, in[0], ax) + position(1, in[1], ay) + position(2, in[2], az);
      tetra(base, ax.step, ay.step, az.step, ax.fraction, ay.fraction, az.fraction, out);
      return;
    }
    case 4: {
      Axis a0, ax, ay, az;
      const std::size_t base = position(0, in[0], a0) + position(1, in[1], ax) +
                               position(2, in[2], ay) + position(3, in[3], az);
      std::array<float, 15> a{};
      tetra(base, ax.step, ay.step, az.step, ax.fraction, ay.fraction, az.fraction, a);
      // With no fraction the second lookup would change nothing, and an axis of one node has no
      // neighbour to look up.
      if (a0.fraction > 0.0f && grid_[0] > 1) {
        std::array<float, 15> b{};
        tetra(base + a0.step, ax.step, ay.step, az.step, ax.fraction, ay.fraction, az.fraction, b);
        for (std::size_t k = 0; k < outputs_; ++k) out[k] = a[k] + a0.fraction * (b[k] - a[k]);
      } else {
        for (std::size_t k = 0; k < outputs_; ++k) out[k] = a[k];
      }
      return;
    }
    default:
      eval_multilinear(in, out);
  }
}

void Clut::eval1(float x, std::span<float> out) const {
  if (out.size() < outputs_) {
    panic(fmt::format("index out of bounds: the len is {} but the index is {}", out.size(), outputs_ - 1));
  }
  Axis a;
  const std::size_t o = position(0, x, a);
  if (grid_[0] < 2) {
    for (std::size_t k = 0; k < outputs_; ++k) out[k] = data_[k];
    return;
  }
  const float* lo = data_.data() + o;
  const float* hi = lo + a.step;
  for (std::size_t k = 0; k < outputs_; ++k) out[k] = lo[k] + a.fraction * (hi[k] - lo[k]);
}

// Adds weighted differences along a path of four nodes, from base through c1 and c2 to the
// opposite corner c3, so each output takes four reads instead of eight.
void Clut::tetra(std::size_t base, std::size_t sx, std::size_t sy, std::size_t sz, float fx,
                 float fy, float fz, std::span<float> out) const {
  const auto [c1, c2, w1, w2, w3] = detail::tetrahedron(base, sx, sy, sz, fx, fy, fz);
  const std::size_t c3 = base + sx + sy + sz;
  // The four-input case passes a 15-element scratch array, so the shorter of the two lengths
  // decides.
  const std::size_t n = outputs_ < out.size() ? outputs_ : out.size();
  const float* d = data_.data();
  for (std::size_t k = 0; k < n; ++k) {
    const float v0 = d[base + k], v1 = d[c1 + k], v2 = d[c2 + k], v3 = d[c3 + k];
    out[k] = ((v0 + w1 * (v1 - v0)) + w2 * (v2 - v1)) + w3 * (v3 - v2);
  }
}

void Clut::eval_multilinear(std::span<const float> in, std::span<float> out) const {
  check_io(in, out);
  std::array<float, 15> fraction{};
  std::array<std::size_t, 15> step{};
  std::size_t base = 0;
  for (std::size_t j = 0; j < inputs_; ++j) {
    Axis a;
    base += position(j, in[j], a);
    fraction[j] = a.fraction;
    step[j] = a.step;
  }
  for (std::size_t k = 0; k < outputs_; ++k) out[k] = 0.0f;
  const std::size_t corners = std::size_t{1} << inputs_;
  for (std::size_t c = 0; c < corners; ++c) {
    float weight = 1.0f;
    std::size_t offset = base;
    for (std::size_t j = 0; j < inputs_; ++j) {
      // Bit j of c chooses the upper node on axis j: with three inputs, c = 5 takes the upper node
      // on axes 0 and 2.
      if (c & (std::size_t{1} << j)) {
        weight *= fraction[j];
        offset += step[j];
      } else {
        weight *= 1.0f - fraction[j];
      }
    }
    // Besides saving work, this keeps an infinite or NaN node of zero weight from spoiling the
    // sum.
    if (weight == 0.0f) continue;
    for (std::size_t k = 0; k < outputs_; ++k) out[k] += weight * data_[offset + k];
  }
}

Clut Clut::sample(std::span<const std::size_t> grid,
                  const std::function<float(std::span<const float>)>& f) {
  // An empty grid leaves one node, so f is called once with an empty span before the constructor
  // panics on the missing inputs.
  std::size_t nodes = 1;
  for (std::size_t g : grid) {
    if (g == 0) panic("attempt to calculate the remainder with a divisor of zero");
    if (__builtin_mul_overflow(nodes, g, &nodes)) panic("bad CLUT dimensions");
  }
  if (grid.size() > 15) panic("bad CLUT dimensions");
  std::vector<float> data(nodes);
  std::array<float, 15> in{};
  for (std::size_t i = 0; i < nodes; ++i) {
    std::size_t r = i;
    // Splits i into node coordinates, last axis first. For grid {2, 3}, i = 4 gives c = 1 on axis
    // 1 and 1 on axis 0, so in = {1, 0.5}.
    for (std::size_t j = grid.size(); j-- > 0;) {
      const std::size_t c = r % grid[j];
      r /= grid[j];
      in[j] = grid[j] < 2 ? 0.0f : static_cast<float>(c) / static_cast<float>(grid[j] - 1);
    }
    data[i] = f(std::span<const float>(in.data(), grid.size()));
  }
  return Clut(std::vector<std::size_t>(grid.begin(), grid.end()), 1, std::move(data));
}

}  // namespace corvanthel_cms::clut
