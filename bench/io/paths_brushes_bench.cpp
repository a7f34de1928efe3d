// Path records and brush libraries through the mapping, in one run:
// - `read_abr_with` over a version 6 library of 100 RLE-compressed 2500 x 2500 sampled tips,
//   beside `abr::parse` of the same bytes alone (goal: the mapping at most doubles the time). A
//   library may decode at most 512 MiB, so the 100 tips come as two libraries of 50;
// - `path_to_records` and `path_from_resource` for a path of a million knots, beside
//   `PathData::from_subpaths` and `PathData::subpaths` of the same knots alone (goal: within
//   1.5x).
#include "corvanthel_io/abr_map.hpp"
#include "corvanthel_io/vector_map.hpp"
#include "corvanthel_psd/abr.hpp"
#include "corvanthel_psd/compression.hpp"
#include "corvanthel_psd/path.hpp"
#include "peer_reporter.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cmath>

namespace {

namespace psd = corvanthel_psd;
namespace vm = corvanthel_io::vector_map;
namespace vec = corvanthel_doc::vector;
using psd::Bytes;

// At one byte a pixel a tip decodes to 6,250,000 bytes, so 50 tips take 312,500,000, under the
// 536,870,912 of 512 MiB, where 100 tips would pass it.
constexpr std::uint32_t kTip = 2500;
constexpr int kTips = 100;
constexpr int kSubpaths = 20;
constexpr int kKnots = 50'000;  // per subpath: a million in all
constexpr std::uint32_t kDoc = 4000;

// A soft round tip with bands, so PackBits has both kinds of packet.
Bytes plane(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  Bytes out(std::size_t{w} * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // Offsets run from -0.5 to 0.5, so r is 1 at the middle of each edge and about 1.41 in the
      // corners, which stay 0 and give long runs.
      const double dx = (x - w / 2.0) / w, dy = (y - h / 2.0) / h;
      const double r = std::sqrt(dx * dx + dy * dy) * 2;
      // Bands are 64 pixels wide and scale the value by thirds: with seed 1, columns 0-63 get 2/3,
      // 64-127 the full value, 128-191 1/3, then it repeats.
      out[std::size_t{y} * w + x] =
          static_cast<std::uint8_t>(r > 1 ? 0 : 255 * (1 - r) * ((seed + x / 64) % 3 + 1) / 3);
    }
  return out;
}

// A version 6 library of `tips` RLE-compressed sampled tips.
Bytes library(int tips) {
  // Encoded once and copied into each tip, so the tips differ only in their id.
  const Bytes data =
      *psd::encode_planes(psd::Compression::Rle, plane(kTip, kTip, 1), {1, kTip, kTip, 8, false});
  Bytes samp;
  for (int i = 0; i < tips; ++i) {
    Bytes s;
    // The padding keeps each id at 36 characters up to eight digits of i, so its length fits the
    // one-byte prefix; tip 7 starts with 00000007.
    const std::string id = fmt::format("{:08}-0000-4000-8000-000000000000", i);
    psd::put_u8(s, static_cast<std::uint8_t>(id.size()));
    s.insert(s.end(), id.begin(), id.end());
    s.resize(s.size() + 10, 0);
    // The bounds go top, left, bottom, right, then the depth in bits; the 1 after them means RLE
    // and must agree with how `data` was encoded.
    psd::put_i32(s, 0);
    psd::put_i32(s, 0);
    psd::put_i32(s, kTip);
    psd::put_i32(s, kTip);
    psd::put_u16(s, 8);
    psd::put_u8(s, 1);
    psd::put(s, data);
    // The length leaves out the padding added below: an entry of 101 bytes is recorded as 101, and
    // `samp` grows from 0 to 105, then to 108.
    psd::put_u32(samp, static_cast<std::uint32_t>(s.size()));
    psd::put(samp, s);
    samp.resize((samp.size() + 3) / 4 * 4, 0);
  }
  Bytes out;
  psd::put_u16(out, 6);
  psd::put_u16(out, 1);
  psd::put(out, psd::key_of("8BIM"));
  psd::put(out, psd::key_of("samp"));
  psd::put_u32(out, static_cast<std::uint32_t>(samp.size()));
  psd::put(out, samp);
  return out;
}

const Bytes& half_library() {
  static const Bytes bytes = library(kTips / 2);
  return bytes;
}

// Smooth knots around circles with handles off the anchors.
const vec::Path& big_path() {
  static const vec::Path path = [] {
    vec::Path p;
    for (int s = 0; s < kSubpaths; ++s) {
      vec::Subpath sp;
      sp.closed = true;
      sp.op = s == 0 ? vec::PathOp::Combine : vec::PathOp::Exclude;
      sp.knots.reserve(kKnots);
      // Radii go from 100 to 1810 around (2000, 2000), so the anchors stay between 190 and 3810,
      // inside the 4000-pixel document.
      const double r = 100.0 + 90.0 * s;
      for (int k = 0; k < kKnots; ++k) {
        // A handle is a third of the arc between two knots, which keeps the curve close to the
        // circle: at r = 100 the arc is about 0.01257 and t about 0.00419.
        const double a = 2 * M_PI * k / kKnots, t = 2 * M_PI / kKnots / 3 * r;
        const vec::Point at{2000 + r * std::cos(a), 2000 + r * std::sin(a)};
        // The tangent at the anchor; stepping back and forward along it puts both handles on one
        // line, as a smooth knot needs.
        const vec::Point d{-std::sin(a) * t, std::cos(a) * t};
        sp.knots.push_back({at, {at.x - d.x, at.y - d.y}, {at.x + d.x, at.y + d.y}, true});
      }
      p.subpaths.push_back(std::move(sp));
    }
    return p;
  }();
  return path;
}

// The same knots as the PSD library's subpaths, in fractions of the document size.
const std::vector<psd::PsdSubpath>& big_subpaths() {
  static const std::vector<psd::PsdSubpath> subpaths = [] {
    std::vector<psd::PsdSubpath> out;
    // One divisor serves both axes because the document is square: 2000 becomes 0.5.
    const auto frac = [](const vec::Point& p) { return psd::PsdPoint{p.x / kDoc, p.y / kDoc}; };
    for (const auto& sp : big_path().subpaths) {
      psd::PsdSubpath s;
      s.closed = sp.closed;
      s.operation = static_cast<std::int16_t>(sp.op == vec::PathOp::Combine ? 1 : 3);
      s.knots.reserve(sp.knots.size());
      // The order here is in handle, anchor, out handle, while big_path() puts the anchor first.
      for (const auto& k : sp.knots)
        s.knots.push_back({frac(k.in_ctrl), frac(k.anchor), frac(k.out_ctrl), k.smooth});
      out.push_back(std::move(s));
    }
    return out;
  }();
  return subpaths;
}

// A little over 26 MB, a 26-byte record for each knot, which both path readers take as input.
const Bytes& big_resource() {
  static const Bytes bytes = vm::path_to_records(big_path(), kDoc, kDoc);
  return bytes;
}

void BM_ReadAbrWith(benchmark::State& state) {
  for (auto _ : state)
    for (int half = 0; half < 2; ++half) {
      // The callbacks do no work, so the time is that of the reading itself.
      auto r = corvanthel_io::abr_map::read_abr_with(
          half_library(), "Bench", [] { return false; }, [](float) {});
      benchmark::DoNotOptimize(r->presets.data());
    }
}
void BM_AbrParse(benchmark::State& state) {
  for (auto _ : state)
    for (int half = 0; half < 2; ++half) {
      auto f = psd::abr::parse(half_library());
      benchmark::DoNotOptimize(f->samples.data());
    }
}

void BM_PathToRecords(benchmark::State& state) {
  for (auto _ : state) {
    Bytes b = vm::path_to_records(big_path(), kDoc, kDoc);
    benchmark::DoNotOptimize(b.data());
  }
}
void BM_FromSubpaths(benchmark::State& state) {
  for (auto _ : state) {
    // Serialising is part of the timing because path_to_records also ends in bytes.
    Bytes b = psd::PathData::from_subpaths(big_subpaths(), false).to_bytes();
    benchmark::DoNotOptimize(b.data());
  }
}
void BM_PathFromResource(benchmark::State& state) {
  for (auto _ : state) {
    auto p = vm::path_from_resource(big_resource(), kDoc, kDoc);
    benchmark::DoNotOptimize(p->subpaths.data());
  }
}
void BM_Subpaths(benchmark::State& state) {
  for (auto _ : state) {
    const Bytes& b = big_resource();
    psd::PathData d;
    // A record is a two-byte selector and 24 bytes of data. The split is timed too, since
    // path_from_resource starts from the same raw bytes.
    d.records.resize(b.size() / 26);
    for (std::size_t i = 0; i < d.records.size(); ++i) {
      const std::uint8_t* at = b.data() + 26 * i;
      // The selector is big-endian: bytes 0 and 2 give 2.
      d.records[i].selector = static_cast<std::uint16_t>(at[0] << 8 | at[1]);
      std::copy(at + 2, at + 26, d.records[i].data.begin());
    }
    auto s = d.subpaths();
    benchmark::DoNotOptimize(s.data());
  }
}

}  // namespace

// Each iteration covers 100 tips, 625 MB decoded, so a fixed three stand in for a minimum time.
BENCHMARK(BM_ReadAbrWith)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AbrParse)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PathToRecords)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FromSubpaths)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PathFromResource)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Subpaths)->Unit(benchmark::kMillisecond)->MinTime(1.0);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The mapping must see what the peer sees.
  const auto knots = vm::path_from_resource(big_resource(), kDoc, kDoc);
  // Getting here has already built the path and its records, which keeps that cost out of the
  // timed loops.
  if (!knots || knots->subpaths.size() != static_cast<std::size_t>(kSubpaths)) {
    std::fprintf(stderr, "the million-knot path does not read back\n");
    return 1;
  }
  corvanthel_bench::PeerReporter reporter(
      [](const benchmark::BenchmarkReporter::Run& r) { return r.GetAdjustedCPUTime(); },
      [](const corvanthel_bench::PeerReporter::Values& v) {
        using corvanthel_bench::print_ratio;
        print_ratio(v, "BM_ReadAbrWith", "BM_AbrParse", "read_abr_with / abr::parse", "at most 2x");
        print_ratio(v, "BM_PathToRecords", "BM_FromSubpaths", "path_to_records / from_subpaths",
                    "within 1.5x");
        print_ratio(v, "BM_PathFromResource", "BM_Subpaths", "path_from_resource / subpaths",
                    "within 1.5x");
      });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // The goals are only printed; a missed ratio does not change the exit status.
  return 0;
}
