#include "corvanthel_base/simd_level.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <span>
#include <sstream>
#include <string>

namespace simd_level_test {
namespace {

using corvanthel_base::simd::Cpu;
using corvanthel_base::simd::Feature;
using corvanthel_base::simd::Level;
namespace simd = corvanthel_base::simd;

constexpr Feature kEvery[] = {
    Feature::Pclmul,    Feature::Fma,      Feature::Bmi2,       Feature::Avx512bw,
    Feature::Avx512vl,  Feature::Avx512dq, Feature::Avx512vbmi, Feature::Avx512vpopcntdq,
    Feature::Vpclmulqdq};

Cpu with(Level l, std::span<const Feature> features) {
  Cpu cpu{l, 0};
  for (const Feature f : features) cpu.features |= std::uint16_t(1u << static_cast<unsigned>(f));
  return cpu;
}

Cpu with(Level l, std::initializer_list<Feature> features) {
  return with(l, std::span<const Feature>(features.begin(), features.size()));
}

// The environment's text lowers the processor's level to the one it names and never raises it;
// no text, or one that names no level, leaves the processor's.
TEST(SimdLevel, EnvironmentTextLowersButNeverRaises) {
  struct Case {
    Level cpu;
    const char* text;
    Level want;
  };
  const Case cases[] = {
      {Level::Avx512, nullptr, Level::Avx512}, {Level::Avx512, "avx2", Level::Avx2},
      {Level::Avx512, "sse41", Level::Sse41},  {Level::Avx512, "base", Level::Base},
      {Level::Avx2, "avx512", Level::Avx2},    {Level::Sse41, "avx2", Level::Sse41},
      {Level::Base, "avx512", Level::Base},    {Level::Avx2, "avx2", Level::Avx2},
      {Level::Avx2, "AVX2", Level::Avx2},      {Level::Avx2, "", Level::Avx2},
      {Level::Avx512, "avx", Level::Avx512},   {Level::Avx2, " base", Level::Avx2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(simd::chosen(with(c.cpu, {}), c.text).level, c.want)
        << simd::kLevelNames.name(c.cpu) << " under " << (c.text ? c.text : "(unset)");
}

// A lowered record keeps only the features of the levels it still reaches.
TEST(SimdLevel, LoweringDropsTheFeaturesOfHigherLevels) {
  const Cpu full = with(Level::Avx512, std::span<const Feature>(kEvery));
  struct Case {
    const char* text;
    Cpu want;
  };
  const Case cases[] = {
      {"avx512", full},
      {"avx2", with(Level::Avx2, {Feature::Pclmul, Feature::Fma, Feature::Bmi2})},
      {"sse41", with(Level::Sse41, {Feature::Pclmul})},
      {"base", with(Level::Base, {})},
  };
  for (const Case& c : cases) {
    const Cpu got = simd::chosen(full, c.text);
    EXPECT_EQ(got, c.want) << c.text;
    for (const Feature f : kEvery)
      EXPECT_EQ(got.has(f), simd::feature_level(f) <= got.level) << c.text;
  }
  // A processor without a feature does not gain it by keeping its level.
  EXPECT_FALSE(simd::chosen(with(Level::Avx2, {Feature::Bmi2}), "avx2").has(Feature::Fma));
}

// The names the variable takes and benchmarks print, each read back as its level.
TEST(SimdLevel, NamesReadBack) {
  for (const Level l : simd::kLevelNames.values())
    EXPECT_EQ(simd::kLevelNames.parse(simd::kLevelNames.name(l)), l);
  EXPECT_EQ(simd::kLevelNames.name(Level::Avx2), "avx2");
  EXPECT_EQ(simd::kLevelNames.name(Level::Avx512), "avx512");
}

// The processor's record agrees with the flags the kernel lists for the first processor, which
// it too shows only where the system saves the registers they use.
TEST(SimdLevel, ProcessorRecordMatchesTheSystemsFlags) {
  std::ifstream info("/proc/cpuinfo");
  std::string line;
  std::set<std::string> flags;
  while (std::getline(info, line))
    if (line.rfind("flags", 0) == 0) {
      std::istringstream words(line.substr(line.find(':') + 1));
      for (std::string w; words >> w;) flags.insert(w);
      break;
    }
  if (!flags.contains("sse2")) GTEST_SKIP() << "no x86 flags here";
  const auto on = [&](const char* f) { return flags.contains(f); };
  const Level want = on("avx512f") && on("avx2") ? Level::Avx512
                     : on("avx2")                ? Level::Avx2
                     : on("sse4_1")              ? Level::Sse41
                                                 : Level::Base;
  const Cpu& cpu = simd::processor();
  EXPECT_EQ(cpu.level, want);
  const std::pair<Feature, const char*> names[] = {{Feature::Pclmul, "pclmulqdq"},
                                                   {Feature::Fma, "fma"},
                                                   {Feature::Bmi2, "bmi2"},
                                                   {Feature::Avx512bw, "avx512bw"},
                                                   {Feature::Avx512vl, "avx512vl"},
                                                   {Feature::Avx512dq, "avx512dq"},
                                                   {Feature::Avx512vbmi, "avx512vbmi"},
                                                   {Feature::Avx512vpopcntdq, "avx512_vpopcntdq"},
                                                   {Feature::Vpclmulqdq, "vpclmulqdq"}};
  for (const auto& [f, name] : names)
    EXPECT_EQ(cpu.has(f), on(name) && simd::feature_level(f) <= want) << name;
}

// A family's level is the level in use at most its own highest, and its switch lowers it but
// never raises it.
TEST(SimdLevel, FamiliesTakeTheLevelInUse) {
  for (const Level top : simd::kLevelNames.values()) {
    const Level l = simd::level_up_to(top);
    EXPECT_LE(l, top);
    EXPECT_LE(l, simd::level());
    EXPECT_TRUE(l == top || l == simd::level());
  }
  simd::LevelSwitch levels(simd::level_up_to(Level::Avx2));
  levels.force(Level::Avx512);
  EXPECT_EQ(levels.current(), levels.best());
  levels.force(Level::Base);
  EXPECT_EQ(levels.current(), Level::Base);
}

}  // namespace
}  // namespace simd_level_test
