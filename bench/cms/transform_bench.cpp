// Buffer conversion of one 16-megapixel buffer with our transforms and with Little CMS, both
// loading the same built-in profile bytes: 8-bit sRGB to Display P3 and to the coated CMYK, 16-bit
// sRGB to Rec. 2020, float sRGB to Lab, Display P3 and the coated CMYK; single-threaded and on the
// shared pool (the peer split into the same 8192-pixel units). The 8-bit cases also run with our
// vector level lowered to each one below this machine's (as the tests force them).
//
// Each benchmark times ours and the peer's in turn, round after round (the first of each round
// alternating), after one untimed conversion of each, so that the pool's threads are awake,
// tables built on first use are built and the buffers' pages are in. On a machine shared with
// other work one run of the pool (a few tens of milliseconds) swings with the load of that moment,
// and a peer timed in another benchmark meets another moment; the pairs meet the same one. The
// figures are the medians of the rounds, the ratio (our speed / peer speed) the median of the
// rounds' ratios; they are printed at the end.
#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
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
// At least this many rounds, and rounds for at least `kMinSeconds` (the pool's are short).
constexpr int kRounds = 9;
constexpr double kMinSeconds = 3.0;

// Medians of a benchmark's rounds: our speed, the peer's and the ratio, by benchmark name.
struct Paired {
  double ours = 0, peer = 0, ratio = 0;
};
std::map<std::string, Paired>& paired() {
  static std::map<std::string, Paired> m;
  return m;
}

double median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// One untimed call of each, then rounds timing both (the first of a round alternating): at least
// `kRounds`, and more until they took `kMinSeconds`.
template <class F, class G>
void paired_rounds(benchmark::State& state, const std::string& name, F& ours, G& peer) {
  ours();
  peer();
  std::vector<double> a, b, r;
  const auto seconds = [](auto& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  for (auto _ : state) {
    double spent = 0;
    for (int round = 0; round < kRounds || (spent < kMinSeconds && round < 100); ++round) {
      double x, y;
      if (round % 2 == 0) {
        x = seconds(ours);
        y = seconds(peer);
      } else {
        y = seconds(peer);
        x = seconds(ours);
      }
      spent += x + y;
      a.push_back(x);
      b.push_back(y);
      r.push_back(y / x);
    }
  }
  const Paired p{double(kPixels) / median(a), double(kPixels) / median(b), median(r)};
  paired()[name] = p;
  state.counters["ours_Mpx_s"] = p.ours / 1e6;
  state.counters["peer_Mpx_s"] = p.peer / 1e6;
  state.counters["ratio"] = p.ratio;
}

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
  return corvanthel_base::simd::kLevelNames.name(l).data();
}

// Our transform of a case with its buffers.
struct Ours {
  Ours(const Case& c, bool pool)
      : c(c),
        pool(pool),
        t(*Transform::with_options(corvanthel_cms::builtin::profile(c.source),
                                   corvanthel_cms::builtin::profile(c.destination),
                                   corvanthel_cms::transform::kFixedOptions)),
        src(source_buffer(c.kind)),
        dst(kPixels * t.out_channels() * sample_size(c.kind)) {}

  void operator()() {
    const std::size_t out = t.out_channels();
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
    benchmark::DoNotOptimize(dst.data());
  }

  const Case& c;
  bool pool;
  Transform t;
  std::vector<std::uint8_t> src, dst;
};

// The Little CMS transform of a case with its buffers.
struct Peer {
  Peer(const Case& c, bool pool)
      : pool(pool),
        a(peer_profile(c.source)),
        b(peer_profile(c.destination)),
        // No one-pixel cache, so that the transform may be shared by the pool's threads.
        t(cmsCreateTransform(a, c.peer_in, b, c.peer_out, INTENT_RELATIVE_COLORIMETRIC,
                             cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE)),
        ss(sample_size(c.kind)),
        out(T_CHANNELS(c.peer_out)),
        src(source_buffer(c.kind)),
        dst(kPixels * out * ss) {}
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  ~Peer() {
    if (t) cmsDeleteTransform(t);
    cmsCloseProfile(a);
    cmsCloseProfile(b);
  }

  void operator()() {
    if (pool) {
      tbb::parallel_for(std::size_t{0}, kPixels / kUnit, [&](std::size_t u) {
        cmsDoTransform(t, src.data() + u * kUnit * 3 * ss, dst.data() + u * kUnit * out * ss, kUnit);
      });
    } else {
      cmsDoTransform(t, src.data(), dst.data(), static_cast<cmsUInt32Number>(kPixels));
    }
    benchmark::DoNotOptimize(dst.data());
  }

  bool pool;
  cmsHPROFILE a, b;
  cmsHTRANSFORM t;
  std::size_t ss, out;
  std::vector<std::uint8_t> src, dst;
};

void run_pair(benchmark::State& state, const std::string& name, const Case& c, bool pool) {
  Ours ours(c, pool);
  Peer peer(c, pool);
  if (!peer.t) {
    state.SkipWithError("Little CMS could not build the transform");
    return;
  }
  paired_rounds(state, name, ours, peer);
}

// Our speed over the peer's per case, mode and level, printed after the table.
void print_ratios(const corvanthel_bench::PeerReporter::Values&) {
  std::printf("vector level of this machine: %s (rounds of each pair: %d or more, for %.0f s or more)\n",
              level_name(corvanthel_cms::simd::best_level()), kRounds, kMinSeconds);
  for (const auto& [name, p] : paired()) {
    std::printf("%-34s ours %8.1f Mpixel/s, Little CMS %8.1f Mpixel/s, ratio %.2f\n", name.c_str(),
                p.ours / 1e6, p.peer / 1e6, p.ratio);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const auto add = [](const std::string& name, auto f) {
    benchmark::RegisterBenchmark(name.c_str(), f)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
  };
  for (const Case& c : kCases) {
    for (bool pool : {false, true}) {
      const std::string base = std::string(c.name) + (pool ? "/pool" : "/single");
      add(base, [&c, pool, base](benchmark::State& s) { run_pair(s, base, c, pool); });
      if (c.kind != Kind::U8) continue;
      for (const auto l : {corvanthel_cms::simd::Level::Sse41, corvanthel_cms::simd::Level::Base}) {
        if (static_cast<int>(l) >= static_cast<int>(corvanthel_cms::simd::best_level())) continue;
        const std::string name = base + "/" + level_name(l);
        add(name, [&c, pool, l, name](benchmark::State& s) {
          const LevelScope scope(l);
          run_pair(s, name, c, pool);
        });
      }
    }
  }
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::counter("ratio"), print_ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
