// The `Op` record of a planned pass, byte for byte against words laid out by hand from the
// record's table of offsets.
#include "corvanthel_gpu/shader.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "corvanthel_gpu/plan.hpp"

namespace {

namespace sh = corvanthel_gpu::shader;
using corvanthel_gpu::plan::Kernel;
using corvanthel_gpu::plan::MaskUse;
using corvanthel_gpu::plan::Pass;

std::uint32_t f(float v) { return std::bit_cast<std::uint32_t>(v); }
std::uint32_t i(std::int32_t v) { return static_cast<std::uint32_t>(v); }

std::array<std::uint8_t, 176> bytes_of(const std::array<std::uint32_t, 44>& words) {
  std::array<std::uint8_t, 176> out{};
  for (std::size_t w = 0; w < 44; ++w)
    for (std::size_t b = 0; b < 4; ++b) out[4 * w + b] = std::uint8_t(words[w] >> (8 * b));
  return out;
}

Pass sample_pass() {
  Pass p;
  p.kernel = Kernel::Blend;
  p.mode = 27;
  p.kind = -3;
  p.flags = sh::F_ATOP | sh::F_LAB;
  p.opacity = 0.375f;
  p.color = {0.1f, 0.2f, 0.3f, 0.4f};
  p.p0 = {1, 2, 3, 4};
  p.p1 = {5, 6, 7, 8};
  p.p2 = {9, 10, 11, 12};
  p.p3 = {13, 14, 15, 16};
  p.p4 = {17, 18, 19, 1.45f};
  p.gradient = true;
  return p;
}

TEST(OpWords, EveryFieldAtItsOffset) {
  Pass p = sample_pass();
  p.mask = MaskUse{nullptr, {}, false, 0.75f, 0.25f};
  const auto got = sh::op_words(p, sh::TexPlace{-5, 7, 300, 200}, sh::TexPlace{1, 2, 3, 4},
                                corvanthel_geom::Rect{-10, 20, 30, 25});
  const std::array<std::uint32_t, 44> want = {
      27,        i(-3),    128 | 65536 | 4 | 8 | 1 | 2,
      0,  // mode, kind, flags (+ tex, gradient, mask, mask tex), pad
      f(0.375f), f(0.75f), f(0.25f),
      0,  // opacity, density, default, pad
      i(-5),     7,        300,
      200,       1,        2,
      3,         4,  // tex origin, size; mask origin, size
      f(0.1f),   f(0.2f),  f(0.3f),
      f(0.4f),  // color
      f(1),      f(2),     f(3),
      f(4),      f(5),     f(6),
      f(7),      f(8),     f(9),
      f(10),     f(11),    f(12),
      f(13),     f(14),    f(15),
      f(16),     i(-10),   20,
      40,        5,  // map origin, size
      f(17),     f(18),    f(19),
      f(1.45f)};
  EXPECT_EQ(got, bytes_of(want));
}

TEST(OpWords, AbsentInputsWriteTheirNeutralValues) {
  Pass p;
  p.flags = sh::F_MASK;  // set by hand: without a mask use the mask value must still be 1
  // A mask texture without a mask use, and a map whose extent is negative.
  const auto got =
      sh::op_words(p, std::nullopt, sh::TexPlace{1, 2, 3, 4}, corvanthel_geom::Rect{5, 6, 1, 2});
  std::array<std::uint32_t, 44> want{};
  want[0] = 1;
  want[2] = sh::F_MASK;
  want[4] = f(1.0f);
  want[5] = f(0.0f);
  want[6] = f(1.0f);
  want[36] = 5;
  want[37] = 6;
  EXPECT_EQ(got, bytes_of(want));
  const auto no_map = sh::op_words(p, std::nullopt, std::nullopt, std::nullopt);
  want[36] = want[37] = 0;
  EXPECT_EQ(no_map, bytes_of(want));
}

}  // namespace
