#include "corvanthel_cms/clut.hpp"

#include <corvanthel_base/panic.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace corvanthel_cms::clut {
namespace {

// A grid whose nodes hold f at their coordinates, with `outputs` values per node.
Clut make(std::vector<std::size_t> grid, std::size_t outputs,
          const std::function<float(std::span<const float>, std::size_t)>& f) {
  std::size_t nodes = 1;
  for (auto g : grid) nodes *= g;
  std::vector<float> data;
  std::vector<float> in(grid.size());
  for (std::size_t i = 0; i < nodes; ++i) {
    std::size_t r = i;
    for (std::size_t j = grid.size(); j-- > 0;) {
      in[j] = grid[j] < 2 ? 0.0f : float(r % grid[j]) / float(grid[j] - 1);
      r /= grid[j];
    }
    for (std::size_t k = 0; k < outputs; ++k) data.push_back(f(in, k));
  }
  return Clut(std::move(grid), outputs, std::move(data));
}

TEST(Clut, LayoutAndStrides) {
  const Clut c = make({2, 3, 4}, 2, [](auto, std::size_t) { return 0.0f; });
  EXPECT_EQ(c.strides(), (std::vector<std::size_t>{24, 8, 2}));
  EXPECT_EQ(c.inputs(), 3u);
  // Single-node axes count as one node in the layout.
  const Clut one({1, 1, 1}, 3, {0.1f, 0.2f, 0.3f});
  std::array<float, 3> out{};
  one.eval(std::array<float, 3>{0.9f, 0.1f, 0.5f}, out);
  EXPECT_EQ(out, (std::array<float, 3>{0.1f, 0.2f, 0.3f}));
}

TEST(Clut, BadDimensionsPanic) {
  EXPECT_THROW(Clut({}, 1, {0.0f}), corvanthel_base::Panic);
  EXPECT_THROW(Clut({2}, 16, std::vector<float>(32)), corvanthel_base::Panic);
  EXPECT_THROW(Clut({2, 2}, 1, std::vector<float>(3)), corvanthel_base::Panic);
  EXPECT_THROW(Clut(std::vector<std::size_t>(16, 1), 1, {0.0f}), corvanthel_base::Panic);
  const Clut c({2, 2, 2}, 1, std::vector<float>(8));
  std::array<float, 1> out{};
  EXPECT_THROW(c.eval(std::array<float, 2>{0, 0}, out), corvanthel_base::Panic);
}

// Linear functions are reproduced exactly (up to rounding) by every interpolation path.
TEST(Clut, ReproducesLinearFunctions) {
  const auto linear = [](std::span<const float> in, std::size_t k) {
    float s = 0.1f * float(k);
    for (std::size_t j = 0; j < in.size(); ++j) s += in[j] * float(j + 1) * 0.1f;
    return s;
  };
  for (std::size_t inputs = 1; inputs <= 5; ++inputs) {
    const Clut c = make(std::vector<std::size_t>(inputs, inputs == 1 ? 5 : 3), 2, linear);
    const std::vector<std::vector<float>> points = {
        {0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
        {0.3f, 0.7f, 0.2f, 0.9f, 0.5f}, {0.7f, 0.3f, 0.9f, 0.1f, 0.6f},
        {0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, {0.25f, 0.8f, 0.8f, 0.4f, 1.0f}};
    for (const auto& p : points) {
      std::array<float, 2> out{};
      c.eval(p, out);
      for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_NEAR(out[k], linear(std::span<const float>(p).first(inputs), k), 2e-6f)
            << inputs << " inputs, output " << k;
      }
    }
  }
}

TEST(Clut, InputsAreClampedPerAxis) {
  const Clut c = make({3, 3, 3}, 1, [](auto in, std::size_t) { return in[0] + 2 * in[1] + 4 * in[2]; });
  std::array<float, 1> out{};
  c.eval(std::array<float, 3>{-1.0f, 2.0f, 1.0f}, out);
  EXPECT_FLOAT_EQ(out[0], 6.0f);  // (0, 1, 1)
  c.eval(std::array<float, 3>{1.0f, 1.0f, 1.0f}, out);
  EXPECT_EQ(out[0], c.data().back());  // exactly 1 reaches the last node
}

// The tetrahedron is chosen by the order of the fractions; ties take the earlier row, so equal
// fractions walk base, +x, +x+y, far corner.
TEST(Clut, TetrahedronSelection) {
  // Node values are distinct powers of two so the interpolated value shows the corners used.
  const Clut c({2, 2, 2}, 1, {1, 2, 4, 8, 16, 32, 64, 128});  // node (x,y,z) at 4x + 2y + z
  struct Case {
    std::array<float, 3> in;
    float expected;
  };
  const auto v = [](int x, int y, int z) { return float(1 << (4 * x + 2 * y + z)); };
  // fx = fy = fz = f: c0 + f(c1 - c0) + f(c2 - c1) + f(c3 - c2) with c1 = +x, c2 = +x+y.
  const float f = 0.25f;
  const float equal = ((v(0, 0, 0) + f * (v(1, 0, 0) - v(0, 0, 0))) + f * (v(1, 1, 0) - v(1, 0, 0))) +
                      f * (v(1, 1, 1) - v(1, 1, 0));
  const Case cases[] = {
      {{f, f, f}, equal},
      {{0.5f, 0.0f, 0.0f}, (1 + 0.5f * (16 - 1))},
      {{0.0f, 0.0f, 0.5f}, (1 + 0.5f * (2 - 1))},
      {{0.0f, 0.5f, 0.0f}, (1 + 0.5f * (4 - 1))},
  };
  for (const auto& cs : cases) {
    std::array<float, 1> out{};
    c.eval(cs.in, out);
    EXPECT_FLOAT_EQ(out[0], cs.expected);
  }
}

TEST(Clut, FourInputsInterpolateBetweenSlices) {
  const Clut c = make({3, 3, 3, 3}, 2, [](auto in, std::size_t k) {
    return in[0] * in[1] + in[2] * in[3] * float(k + 1);  // not linear: shows slice handling
  });
  const Clut slice = make({3, 3, 3}, 2, [](auto in, std::size_t k) { return in[1] * in[2] * float(k + 1); });
  std::array<float, 2> four{}, three{};
  // Input 1 = 0: exactly the tetrahedral result of the lowest slice.
  c.eval(std::array<float, 4>{0.0f, 0.3f, 0.6f, 0.8f}, four);
  slice.eval(std::array<float, 3>{0.3f, 0.6f, 0.8f}, three);
  // The slice built separately has the same node values (in[0]*in[1] is 0 there).
  EXPECT_EQ(four, three);
  // Input 1 = 1 gives the top slice up to rounding.
  c.eval(std::array<float, 4>{1.0f, 0.5f, 0.5f, 0.5f}, four);
  EXPECT_NEAR(four[0], 0.5f + 0.25f, 1e-6f);
}

TEST(Clut, MultilinearReadsOnlyNonZeroCorners) {
  // Poison every node but one with NaN: inputs on grid planes never read the others.
  std::vector<float> data(std::size_t(1) << 5, NAN);
  data[0b10110] = 0.75f;  // node (1, 0, 1, 1, 0)
  const Clut c({2, 2, 2, 2, 2}, 1, data);
  std::array<float, 1> out{};
  c.eval(std::array<float, 5>{1.0f, 0.0f, 1.0f, 1.0f, 0.0f}, out);
  EXPECT_EQ(out[0], 0.75f);
}

TEST(Clut, SampleVisitsNodeCoordinates) {
  std::vector<float> seen;
  const std::size_t grid[] = {3};
  const Clut c = Clut::sample(grid, [&](std::span<const float> in) {
    seen.push_back(in[0]);
    return in[0] * 2.0f;
  });
  EXPECT_EQ(seen, (std::vector<float>{0.0f, 0.5f, 1.0f}));
  EXPECT_EQ(c.data(), (std::vector<float>{0.0f, 1.0f, 2.0f}));
  const std::size_t grid2[] = {2, 3};
  const Clut c2 = Clut::sample(grid2, [](std::span<const float> in) { return in[0] * 10 + in[1]; });
  EXPECT_EQ(c2.data(), (std::vector<float>{0.0f, 0.5f, 1.0f, 10.0f, 10.5f, 11.0f}));
}

}  // namespace
}  // namespace corvanthel_cms::clut
