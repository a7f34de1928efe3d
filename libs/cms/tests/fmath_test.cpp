// The batched power and cube root of the exact float pipeline against the C library calls they
// stand in for, at every instruction level this machine runs: the power's bracket must hold the
// library's result, and every float that comes out must be the library's float.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "corvanthel_cms/curve.hpp"
#include "simd/fmath.hpp"
#include "simd/level.hpp"

namespace corvanthel_cms::simd {
namespace {

struct LevelGuard {
  ~LevelGuard() { force_level(best_level()); }
};

std::vector<Level> levels() {
  std::vector<Level> out;
  for (Level l : {Level::Base, Level::Sse41, Level::Avx2}) {
    if (static_cast<int>(l) <= static_cast<int>(best_level())) out.push_back(l);
  }
  return out;
}

float from_bits(std::uint32_t b) { return std::bit_cast<float>(b); }
bool same(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

constexpr float kEpsilon = 0.008856452f;
float lab_f_libm(float r) { return r > kEpsilon ? std::cbrt(r) : (903.2963f * r + 16.0f) / 116.0f; }

TEST(FloatMath, CubeRootReplicaMatchesTheLibraryOnWholeBinades) {
  // A C library that computes its cube root another way turns the replica off (the pipeline then
  // calls the library); there is nothing to compare.
  if (!cbrtf_replica_usable()) GTEST_SKIP() << "this C library's cube root is not the replicated one";
  // Every float of three neighbouring binades (one per remainder of the exponent by 3), a binade
  // where the exponent is negative, the first and last floats of every binade.
  std::size_t mismatches = 0;
  for (std::uint32_t e : {125u, 126u, 127u, 128u, 118u}) {
    for (std::uint32_t f = 0; f < (1u << 23); ++f) {
      const float x = from_bits((e << 23) | f);
      if (!same(cbrtf_replica(x), std::cbrt(x))) ++mismatches;
    }
  }
  for (std::uint32_t e = 1; e < 255; ++e) {
    for (std::uint32_t f : {0u, 1u, 0x7fffffu, 0x400000u}) {
      const float x = from_bits((e << 23) | f);
      if (!same(cbrtf_replica(x), std::cbrt(x))) ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

// Run once by hand (--gtest_also_run_disabled_tests): the replica against the library on every
// positive normal float, on four threads, and the lanes of every level on every float above the
// threshold. This is the check that lets the pipeline use them.
TEST(FloatMath, DISABLED_CubeRootReplicaMatchesTheLibraryOnEveryFloat) {
  std::vector<std::size_t> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (std::uint32_t t = 0; t < 4; ++t) {
    threads.emplace_back([t, &mismatches] {
      for (std::uint32_t b = 0x00800000u + t; b < 0x7f800000u; b += 4) {
        const float x = from_bits(b);
        if (!same(cbrtf_replica(x), std::cbrt(x))) ++mismatches[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (std::size_t m : mismatches) EXPECT_EQ(m, 0u);

  using Fn = void (*)(const float*, float*, std::size_t);
  std::vector<Fn> fns{lab_f_scalar};
  if (best_level() >= Level::Sse41) fns.push_back(lab_f_sse41);
  if (best_level() >= Level::Avx2) fns.push_back(lab_f_avx2);
  constexpr std::uint32_t first = std::bit_cast<std::uint32_t>(kEpsilon);
  std::vector<std::size_t> lane_mismatches(fns.size(), 0);
  threads.clear();
  for (std::size_t f = 0; f < fns.size(); ++f) {
    threads.emplace_back([f, &fns, &lane_mismatches] {
      std::vector<float> in(4096), out(4096);
      for (std::uint32_t b = first; b < 0x7f800000u; b += 4096) {
        const std::uint32_t n = std::min<std::uint32_t>(4096, 0x7f800000u - b);
        for (std::uint32_t i = 0; i < n; ++i) in[i] = from_bits(b + i);
        fns[f](in.data(), out.data(), n);
        for (std::uint32_t i = 0; i < n; ++i) {
          if (!same(out[i], lab_f_libm(in[i]))) ++lane_mismatches[f];
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (std::size_t m : lane_mismatches) EXPECT_EQ(m, 0u);
}

// Random floats of every magnitude and sign, and the special values.
std::vector<float> wide_floats(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  const float inf = std::numeric_limits<float>::infinity();
  const float special[] = {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 0.0f, -0.0f, 1.0f, -1.0f,
                           kEpsilon, std::nextafter(kEpsilon, 1.0f), 1e-40f, 0.04045f, 0.0031308f,
                           std::numeric_limits<float>::max(), std::numeric_limits<float>::min()};
  std::uniform_real_distribution<float> unit(0.0f, 1.0f), wide(-0.5f, 1.5f);
  std::vector<float> v(n);
  for (float& x : v) {
    switch (rng() % 4) {
      case 0: x = special[rng() % std::size(special)]; break;
      case 1: x = wide(rng); break;
      case 2: x = from_bits(static_cast<std::uint32_t>(rng())); break;
      default: x = unit(rng); break;
    }
  }
  return v;
}

TEST(FloatMath, LabCompandingMatchesTheLibraryAtEveryLevel) {
  LevelGuard guard;
  std::vector<float> in = wide_floats(100003, 7);
  // Four floats of every binade: the lanes' exponent split must agree with C's for each exponent.
  for (std::uint32_t e = 0; e < 256; ++e) {
    for (std::uint32_t f : {0u, 1u, 0x2aaaabu, 0x7fffffu}) in.push_back(from_bits((e << 23) | f));
  }
  for (Level l : levels()) {
    force_level(l);
    // Whole runs, runs with an infinity, and short tails.
    for (std::size_t len : {std::size_t{64}, std::size_t{13}, std::size_t{1}}) {
      std::vector<float> out(in.size());
      for (std::size_t i = 0; i < in.size(); i += len) {
        const std::size_t n = std::min(len, in.size() - i);
        lab_f_many(in.data() + i, out.data() + i, n);
      }
      for (std::size_t i = 0; i < in.size(); ++i) {
        ASSERT_TRUE(same(out[i], lab_f_libm(in[i])))
            << "level " << int(l) << " r " << in[i] << " got " << out[i] << " want " << lab_f_libm(in[i]);
      }
    }
  }
}

TEST(FloatMath, PowerBoundsHoldTheLibraryPower) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> exponent(-6.0, 6.0), unit(0.0, 1.2), mantissa(1.0, 2.0);
  const double inf = std::numeric_limits<double>::infinity();
  using Fn = void (*)(const double*, double, double*, double*, std::size_t);
  std::vector<std::pair<Level, Fn>> fns{{Level::Base, pow_bounds_scalar}};
  if (best_level() >= Level::Sse41) fns.emplace_back(Level::Sse41, pow_bounds_sse41);
  if (best_level() >= Level::Avx2) fns.emplace_back(Level::Avx2, pow_bounds_avx2);
  constexpr std::size_t kN = 257;
  std::vector<double> base(kN), lo(kN), hi(kN);
  for (int round = 0; round < 3000; ++round) {
    const double g = round % 4 == 0 ? 2.4 : (round % 4 == 1 ? 1.0 / 2.4 : exponent(rng));
    for (double& b : base) {
      const auto k = rng() % 8;
      b = k < 5 ? unit(rng) : std::ldexp(mantissa(rng), static_cast<int>(rng() % 400) - 200);
    }
    base[0] = 1.0;
    base[1] = 0.0;
    base[2] = -0.5;
    base[3] = inf;
    base[4] = std::numeric_limits<double>::quiet_NaN();
    base[5] = 1e-310;  // subnormal
    for (const auto& [level, fn] : fns) {
      fn(base.data(), g, lo.data(), hi.data(), kN);
      for (std::size_t i = 0; i < kN; ++i) {
        const bool expect_covered = i == 0 || i > 5;
        if (!expect_covered || std::abs(g * std::log(base[i])) > 690.0) {
          if (!expect_covered) {
            ASSERT_EQ(lo[i], -inf) << base[i];
            ASSERT_EQ(hi[i], inf) << base[i];
          }
          continue;
        }
        const double p = std::pow(base[i], g);
        ASSERT_LE(lo[i], p) << "level " << int(level) << " base " << base[i] << " g " << g;
        ASSERT_GE(hi[i], p) << "level " << int(level) << " base " << base[i] << " g " << g;
      }
    }
  }
}

struct CurveCase {
  std::string name;
  curve::Curve curve;
};

std::vector<CurveCase> curve_cases() {
  std::vector<CurveCase> out;
  const curve::Params srgb{2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045, 0.0, 0.0};
  out.push_back({"sRGB", curve::Curve::parametric(3, srgb)});
  out.push_back({"gamma 2.2", curve::Curve::gamma(2.2)});
  out.push_back({"gamma 1/2.2", curve::Curve::gamma(1.0 / 2.2)});
  out.push_back({"kind 0", curve::Curve::parametric(0, {1.8, 0, 0, 0, 0, 0, 0})});
  out.push_back({"kind 1", curve::Curve::parametric(1, {2.2, 1.1, -0.1, 0, 0, 0, 0})});
  out.push_back({"kind 2", curve::Curve::parametric(2, {2.0, 0.9, 0.1, 0.05, 0, 0, 0})});
  out.push_back({"kind 3 mirrored", curve::Curve::parametric(3, {2.4, 1.0, 0.0, 0.5, 0.0, 0, 0})});
  // The inverse of kind 3 divides by a through a rounded reciprocal with a margin, which must
  // hold for a falling power too; a slope too small for a reciprocal takes the division.
  out.push_back({"kind 3 falling", curve::Curve::parametric(3, {2.2, -0.9, 1.0, -0.4, 0.1, 0, 0})});
  out.push_back(
      {"kind 3 tiny slope", curve::Curve::parametric(3, {2.4, 1e-303, 0.5, 0.1, 0.2, 0, 0})});
  out.push_back({"kind 4", curve::Curve::parametric(4, {2.6, 0.95, 0.05, 0.08, 0.04, 0.01, 0.002})});
  out.push_back({"kind 4 falling", curve::Curve::parametric(4, {0.5, -1.0, 1.0, -0.5, 0.3, 0.2, 0.9})});
  out.push_back({"kind 7 as 4", curve::Curve::parametric(7, {1.9, 1.0, 0.0, 1.0, 0.1, 0.0, 0.0})});
  out.push_back({"kind 1 negative exponent", curve::Curve::parametric(1, {-1.5, 1.0, 0.0, 0, 0, 0, 0})});
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> g(0.2, 4.0), ab(-0.2, 1.2), small(-0.1, 0.3);
  for (int i = 0; i < 20; ++i) {
    const auto kind = static_cast<std::uint16_t>(i % 5);
    out.push_back({"random kind " + std::to_string(kind),
                   curve::Curve::parametric(kind, {g(rng), ab(rng) + 0.3, small(rng), small(rng) + 0.1,
                                                   small(rng), small(rng), small(rng)})});
  }
  return out;
}

TEST(FloatMath, BatchedCurvesMatchTheLibraryAtEveryLevel) {
  LevelGuard guard;
  const std::vector<float> in = wide_floats(20011, 19);
  for (const CurveCase& c : curve_cases()) {
    std::vector<float> fwd(in.size()), inv(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
      fwd[i] = c.curve.eval32(in[i]);
      inv[i] = c.curve.eval_inverse32(in[i]);
    }
    for (Level l : levels()) {
      force_level(l);
      std::vector<float> got = in;
      c.curve.eval32_many(got);
      for (std::size_t i = 0; i < in.size(); ++i) {
        ASSERT_TRUE(same(got[i], fwd[i]))
            << c.name << " level " << int(l) << " x " << in[i] << " got " << got[i] << " want " << fwd[i];
      }
      got = in;
      c.curve.eval_inverse32_many(got);
      for (std::size_t i = 0; i < in.size(); ++i) {
        ASSERT_TRUE(same(got[i], inv[i]))
            << c.name << " inverse level " << int(l) << " y " << in[i] << " got " << got[i] << " want " << inv[i];
      }
    }
  }
}

// Run once by hand: the sRGB curve forwards and inversely on every float, batched against one
// value at a time, at every level.
TEST(FloatMath, DISABLED_SrgbCurveMatchesTheLibraryOnEveryFloat) {
  LevelGuard guard;
  const curve::Curve c =
      curve::Curve::parametric(3, {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045, 0.0, 0.0});
  for (Level l : levels()) {
    force_level(l);
    std::vector<std::size_t> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (std::uint64_t t = 0; t < 4; ++t) {
      threads.emplace_back([t, &c, &mismatches] {
        std::vector<float> a(4096), b(4096);
        for (std::uint64_t first = t * 4096; first < (1ull << 32); first += 4 * 4096) {
          for (std::size_t i = 0; i < 4096; ++i) a[i] = b[i] = from_bits(static_cast<std::uint32_t>(first + i));
          c.eval32_many(a);
          c.eval_inverse32_many(b);
          for (std::size_t i = 0; i < 4096; ++i) {
            const float x = from_bits(static_cast<std::uint32_t>(first + i));
            if (!same(a[i], c.eval32(x))) ++mismatches[t];
            if (!same(b[i], c.eval_inverse32(x))) ++mismatches[t];
          }
        }
      });
    }
    for (auto& th : threads) th.join();
    for (std::size_t m : mismatches) EXPECT_EQ(m, 0u) << "level " << int(l);
  }
}

}  // namespace
}  // namespace corvanthel_cms::simd
