// The vector kernels against the scalar code they replace, at every instruction level this
// machine runs (the lower ones forced), over the built-in profiles and every profile installed
// under /usr/share/color/icc: the output bytes must be identical.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "corvanthel_cms/builtin.hpp"
#include "corvanthel_cms/transform.hpp"
#include "simd/level.hpp"
#include "transform/core.hpp"

namespace corvanthel_cms::transform {
namespace {

namespace fs = std::filesystem;
using builtin::Builtin;
using simd::Level;

struct Named {
  std::string name;
  Transform transform;
};

// Restores the machine's own level when a test ends, failed or not.
struct LevelGuard {
  ~LevelGuard() { simd::force_level(simd::best_level()); }
};

std::vector<Level> levels() {
  std::vector<Level> out;
  for (Level l : {Level::Scalar, Level::Sse41, Level::Avx2}) {
    if (static_cast<int>(l) <= static_cast<int>(simd::best_level())) out.push_back(l);
  }
  return out;
}

std::vector<profile::Profile> installed_profiles() {
  std::vector<profile::Profile> out;
  const fs::path folder = "/usr/share/color/icc";
  if (!fs::exists(folder)) return out;
  std::vector<fs::path> paths;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    std::string ext = e.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".icc" || ext == ".icm") paths.push_back(e.path());
  }
  std::sort(paths.begin(), paths.end());
  for (const fs::path& p : paths) {
    std::ifstream in(p, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    if (auto parsed = profile::Profile::parse(bytes)) out.push_back(std::move(*parsed));
  }
  return out;
}

// Every built-in profile to and from sRGB and Display P3, and every installed profile to and from
// sRGB and the coated CMYK, under two intents.
const std::vector<Named>& transforms() {
  static const std::vector<Named> all = [] {
    std::vector<Named> out;
    const auto add = [&](const std::string& name, const profile::Profile& a, const profile::Profile& b) {
      for (Options o : {kFixedOptions, Options{Intent::Perceptual, false, false}}) {
        if (auto t = Transform::with_options(a, b, o)) out.push_back({name, std::move(*t)});
      }
    };
    const profile::Profile& srgb = builtin::profile(Builtin::Srgb);
    const profile::Profile& p3 = builtin::profile(Builtin::DisplayP3);
    const profile::Profile& cmyk = builtin::profile(Builtin::CoatedCmyk);
    for (std::size_t i = 0; i < builtin::kBuiltinCount; ++i) {
      const profile::Profile& b = builtin::profile(static_cast<Builtin>(i));
      add("builtin " + std::to_string(i) + " to sRGB", b, srgb);
      add("sRGB to builtin " + std::to_string(i), srgb, b);
      add("builtin " + std::to_string(i) + " to P3", b, p3);
      add("P3 to builtin " + std::to_string(i), p3, b);
    }
    for (const profile::Profile& p : installed_profiles()) {
      add(p.description + " to sRGB", p, srgb);
      add("sRGB to " + p.description, srgb, p);
      add(p.description + " to CMYK", p, cmyk);
    }
    return out;
  }();
  return all;
}

TEST(SimdLevels, InstalledProfilesAreUsed) {
  // The comparisons below are only as broad as the transforms they run.
  EXPECT_GT(transforms().size(), 100u);
}

TEST(SimdLevels, EightBitKernelsMatchTheScalarCode) {
  LevelGuard guard;
  std::mt19937 rng(5);
  for (const Named& n : transforms()) {
    const Transform& t = n.transform;
    const std::size_t in = t.in_channels(), out = t.out_channels();
    // Random pixels, then every byte value on every channel; an odd count for the tails. One
    // extra sample per pixel is carried through.
    std::vector<std::uint8_t> src((20011 + 256) * (in + 1));
    for (std::size_t i = 0; i < 20011 * (in + 1); ++i) src[i] = static_cast<std::uint8_t>(rng());
    for (std::size_t v = 0; v < 256; ++v) {
      for (std::size_t c = 0; c <= in; ++c) src[(20011 + v) * (in + 1) + c] = static_cast<std::uint8_t>(v);
    }
    const std::size_t pixels = src.size() / (in + 1);
    simd::force_level(Level::Scalar);
    std::vector<std::uint8_t> want(pixels * (out + 1));
    t.run_u8(src, in + 1, want, out + 1, 1);
    for (Level l : levels()) {
      simd::force_level(l);
      std::vector<std::uint8_t> got(want.size());
      t.run_u8(src, in + 1, got, out + 1, 1);
      ASSERT_EQ(got, want) << n.name << " at level " << static_cast<int>(l);
    }
  }
}

}  // namespace
}  // namespace corvanthel_cms::transform
