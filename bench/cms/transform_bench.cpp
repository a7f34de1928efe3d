// Buffer conversion of one 16-megapixel buffer (one run each) with our transforms and with Little
// CMS, both loading the same built-in profile bytes: 8-bit sRGB to Display P3 and to the coated
// CMYK, 16-bit sRGB to Rec. 2020, float sRGB to Lab, Display P3 and the coated CMYK;
// single-threaded and on the shared pool (the peer split into the same 8192-pixel units). The
// ratios (our speed / peer speed) are printed at the end. Each timed run follows one untimed run
// so that clock ramps and first-touch costs stay out. The 8-bit cases also run with the vector
// level lowered to each one below this machine's (as the tests force them), beside the same
// Little CMS figure.
#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <tbb/parallel_for.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "corvanthel_cms/builtin.hpp"
#include "corvanthel_cms/transform.hpp"
#include "peer_reporter.hpp"
#include "simd/level.hpp"

namespace {

using corvanthel_cms::builtin::Builtin;
using corvanthel_cms::transform::ByteJob;
using corvanthel_cms::transform::Transform;

constexpr std::size_t kPixels = 16u << 20;
constexpr std::size_t kUnit = 8192;

enum class Kind { U8, U16, F32 };

struct Case {
  const char* name;
  Kind kind;
  Builtin source, destination;
  cmsUInt32Number peer_in, peer_out;
};

const Case kCases[] = {
    {"u8_srgb_to_p3", Kind::U8, Builtin::Srgb, Builtin::DisplayP3, TYPE_RGB_8, TYPE_RGB_8},
    {"u8_srgb_to_cmyk", Kind::U8, Builtin::Srgb, Builtin::CoatedCmyk, TYPE_RGB_8, TYPE_CMYK_8},
    {"u16_srgb_to_rec2020", Kind::U16, Builtin::Srgb, Builtin::Rec2020, TYPE_RGB_16, TYPE_RGB_16},
    {"f32_srgb_to_lab", Kind::F32, Builtin::Srgb, Builtin::LabD50, TYPE_RGB_FLT, TYPE_Lab_FLT},
    {"f32_srgb_to_p3", Kind::F32, Builtin::Srgb, Builtin::DisplayP3, TYPE_RGB_FLT, TYPE_RGB_FLT},
    {"f32_srgb_to_cmyk", Kind::F32, Builtin::Srgb, Builtin::CoatedCmyk, TYPE_RGB_FLT, TYPE_CMYK_FLT},
};

std::size_t sample_size(Kind k) { return k == Kind::U8 ? 1 : (k == Kind::U16 ? 2 : 4); }

// Deterministic noise in the sample coding of the case.
std::vector<std::uint8_t> source_buffer(Kind kind) {
  std::vector<std::uint8_t> bytes(kPixels * 3 * sample_size(kind));
  std::uint32_t s = 2463534242u;
  const auto next = [&] {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  };
  if (kind == Kind::F32) {
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
      const float v = static_cast<float>(next() >> 8) / 16777216.0f;
      std::memcpy(&bytes[i], &v, 4);
    }
  } else {
    for (auto& b : bytes) b = static_cast<std::uint8_t>(next() >> 24);
  }
  return bytes;
}

cmsHPROFILE peer_profile(Builtin b) {
  const auto& bytes = *corvanthel_cms::builtin::profile(b).bytes;
  return cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
}

// Holds the vector level of our kernels for one benchmark, then gives back the machine's own.
struct LevelScope {
  explicit LevelScope(corvanthel_cms::simd::Level l) { corvanthel_cms::simd::force_level(l); }
  ~LevelScope() { corvanthel_cms::simd::force_level(corvanthel_cms::simd::best_level()); }
};

const char* level_name(corvanthel_cms::simd::Level l) {
  switch (l) {
    case corvanthel_cms::simd::Level::Avx2: return "avx2";
    case corvanthel_cms::simd::Level::Sse41: return "sse41";
    case corvanthel_cms::simd::Level::Base: return "base";
  }
  return "";
}

void run_ours(benchmark::State& state, const Case& c, bool pool) {
  const Transform t = *Transform::with_options(corvanthel_cms::builtin::profile(c.source),
                                               corvanthel_cms::builtin::profile(c.destination),
                                               corvanthel_cms::transform::kFixedOptions);
  const std::size_t out = t.out_channels();
  const std::size_t ss = sample_size(c.kind);
  const std::vector<std::uint8_t> src = source_buffer(c.kind);
  std::vector<std::uint8_t> dst(kPixels * out * ss);
  const auto convert = [&] {
    switch (c.kind) {
      case Kind::U8:
        if (pool) {
          t.convert_u8(src, 3, dst, out, false);
        } else {
          t.run_u8(src, 3, dst, out, 0);
        }
        break;
      case Kind::U16: {
        if (pool) {
          std::vector<ByteJob> jobs;
          for (std::size_t p = 0; p < kPixels; p += kUnit) {
            jobs.emplace_back(std::span(src).subspan(p * 3 * 2, kUnit * 3 * 2),
                              std::span(dst).subspan(p * out * 2, kUnit * out * 2));
          }
          t.convert_bytes_many(corvanthel_cms::transform::SampleKind::U16, std::move(jobs), 3, out, false);
        } else {
          const std::span s(reinterpret_cast<const std::uint16_t*>(src.data()), kPixels * 3);
          const std::span d(reinterpret_cast<std::uint16_t*>(dst.data()), kPixels * out);
          t.run_u16(s, 3, d, out, 0);
        }
        break;
      }
      case Kind::F32: {
        const std::span s(reinterpret_cast<const float*>(src.data()), kPixels * 3);
        const std::span d(reinterpret_cast<float*>(dst.data()), kPixels * out);
        if (pool) {
          t.convert_f32(s, 3, d, out, false);
        } else {
          t.run_f32(s, 3, d, out, 0);
        }
        break;
      }
    }
  };
  convert();
  for (auto _ : state) {
    convert();
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPixels));
}

void run_peer(benchmark::State& state, const Case& c, bool pool) {
  cmsHPROFILE a = peer_profile(c.source);
  cmsHPROFILE b = peer_profile(c.destination);
  // No one-pixel cache, so that the transform may be shared by the pool's threads.
  cmsHTRANSFORM t = cmsCreateTransform(a, c.peer_in, b, c.peer_out, INTENT_RELATIVE_COLORIMETRIC,
                                       cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE);
  if (!t) {
    state.SkipWithError("Little CMS could not build the transform");
    return;
  }
  const std::size_t ss = sample_size(c.kind);
  const std::size_t out = T_CHANNELS(c.peer_out);
  const std::vector<std::uint8_t> src = source_buffer(c.kind);
  std::vector<std::uint8_t> dst(kPixels * out * ss);
  const auto convert = [&] {
    if (pool) {
      tbb::parallel_for(std::size_t{0}, kPixels / kUnit, [&](std::size_t u) {
        cmsDoTransform(t, src.data() + u * kUnit * 3 * ss, dst.data() + u * kUnit * out * ss, kUnit);
      });
    } else {
      cmsDoTransform(t, src.data(), dst.data(), static_cast<cmsUInt32Number>(kPixels));
    }
  };
  convert();
  for (auto _ : state) {
    convert();
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPixels));
  cmsDeleteTransform(t);
  cmsCloseProfile(a);
  cmsCloseProfile(b);
}

// Our speed over the peer's per case and mode, printed after the table.
void print_ratios(const corvanthel_bench::PeerReporter::Values& rates) {
  using corvanthel_cms::simd::Level;
  std::printf("vector level of this machine: %s\n", level_name(corvanthel_cms::simd::best_level()));
  for (const Case& c : kCases) {
    for (const char* mode : {"single", "pool"}) {
      const std::string base = std::string(c.name) + "/" + mode;
      const double peer = corvanthel_bench::value_of(rates, base + "/lcms2");
      for (const std::string& name :
           {base, base + "/" + level_name(Level::Sse41), base + "/" + level_name(Level::Base)}) {
        const double ours = corvanthel_bench::value_of(rates, name);
        if (ours <= 0 || peer <= 0) continue;
        std::printf("%-34s ours %8.1f Mpixel/s, Little CMS %8.1f Mpixel/s, ratio %.2f\n",
                    name.c_str(), ours / 1e6, peer / 1e6, ours / peer);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  for (const Case& c : kCases) {
    for (bool pool : {false, true}) {
      const std::string base = std::string(c.name) + (pool ? "/pool" : "/single");
      benchmark::RegisterBenchmark(base.c_str(), [&c, pool](benchmark::State& s) { run_ours(s, c, pool); })
          ->Iterations(1)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark((base + "/lcms2").c_str(),
                                   [&c, pool](benchmark::State& s) { run_peer(s, c, pool); })
          ->Iterations(1)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
      if (c.kind != Kind::U8) continue;
      for (const auto l : {corvanthel_cms::simd::Level::Sse41, corvanthel_cms::simd::Level::Base}) {
        if (static_cast<int>(l) >= static_cast<int>(corvanthel_cms::simd::best_level())) continue;
        benchmark::RegisterBenchmark((base + "/" + level_name(l)).c_str(),
                                     [&c, pool, l](benchmark::State& s) {
                                       const LevelScope scope(l);
                                       run_ours(s, c, pool);
                                     })
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::counter("items_per_second"), print_ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
