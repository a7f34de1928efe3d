// Importing compressed-channel bombs: small PSD files whose one ZIP channel inflates to
// gigabytes of plane. Each case reports the file's size, what the layer's channel would decode
// to, the notices and the process's peak resident memory, so run one case at a time
// (--benchmark_filter=...) for a peak of its own:
// - "refused": a 50000 × 50000 layer, 2.5 GB of plane and 10 GB of RGBA tiles, past the limit
//   of decoded data, which must be refused before anything of that size is allocated;
// - "allowed": a 20000 × 20000 layer, 0.4 GB of plane and 1.6 GB of tiles, which opens.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>

#include <cstdio>
#include <string>

#include "corvanthel_io/io.hpp"
#include "corvanthel_psd/file.hpp"

namespace {

namespace psd = corvanthel_psd;

// A zlib stream of `n` bytes of 7, fed a megabyte at a time so that the plane is never made.
psd::Bytes constant_stream(std::uint64_t n) {
  z_stream z{};
  deflateInit(&z, Z_BEST_COMPRESSION);
  const psd::Bytes chunk(1 << 20, 7);
  psd::Bytes out;
  std::uint8_t buf[1 << 16];
  for (std::uint64_t left = n; left > 0 || z.avail_in > 0;) {
    if (z.avail_in == 0) {
      const auto take = static_cast<uInt>(std::min<std::uint64_t>(left, chunk.size()));
      z.next_in = const_cast<Bytef*>(chunk.data());
      z.avail_in = take;
      left -= take;
    }
    do {
      z.next_out = buf;
      z.avail_out = sizeof buf;
      deflate(&z, Z_NO_FLUSH);
      out.insert(out.end(), buf, buf + (sizeof buf - z.avail_out));
    } while (z.avail_out == 0);
  }
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    z.next_out = buf;
    z.avail_out = sizeof buf;
    rc = deflate(&z, Z_FINISH);
    out.insert(out.end(), buf, buf + (sizeof buf - z.avail_out));
  }
  deflateEnd(&z);
  return out;
}

// A 64 × 64 RGB file with one layer of `side` × `side` whose channel 0, the only one it lists,
// is a ZIP stream of that many constant bytes.
psd::Bytes bomb(std::int32_t side) {
  psd::PsdFile f;
  f.header.width = 64;
  f.header.height = 64;
  f.header.depth = 8;
  f.header.channels = 3;
  f.header.color_mode = psd::ColorMode{psd::ColorMode::Rgb};
  psd::LayerInfo info;
  psd::LayerRecord rec;
  rec.rect = {0, 0, side, side};
  rec.pascal_name = {'B', 'o', 'm', 'b'};
  rec.blending_ranges = psd::BlendingRanges::full(3);
  rec.blocks.push_back(psd::TaggedBlock::unicode_name("Bomb"));
  rec.channels.push_back({0, psd::Compression::Zip, constant_stream(std::uint64_t(side) * side)});
  info.records.push_back(std::move(rec));
  (void)info.pad_to(false, 4);
  f.layer_info = std::move(info);
  f.image_data = *psd::ImageData::encode(psd::Compression::Uncompressed,
                                         psd::Bytes(64 * 64 * 3, 128), f.header);
  return *f.to_bytes();
}

double peak_mib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void run(benchmark::State& state, std::int32_t side) {
  const psd::Bytes file = bomb(side);
  const double before = peak_mib();
  std::size_t notices = 0;
  std::string first;
  for (auto _ : state) {
    auto r = corvanthel_io::import_with("bomb.psd", file, {});
    if (r) {
      notices = r->notices.size();
      if (!r->notices.empty()) first = r->notices.front();
    }
    benchmark::DoNotOptimize(r);
  }
  state.counters["file_KB"] = static_cast<double>(file.size()) / 1000.0;
  state.counters["plane_GB"] = double(side) * double(side) / 1e9;
  state.counters["peak_MiB_before_import"] = before;
  state.counters["peak_MiB"] = peak_mib();
  state.counters["notices"] = static_cast<double>(notices);
  std::fprintf(stderr, "%s\n", first.empty() ? "(no notice)" : first.c_str());
}

void BM_BombRefused(benchmark::State& state) { run(state, 50000); }
void BM_BombAllowed(benchmark::State& state) { run(state, 20000); }

BENCHMARK(BM_BombRefused)->Name("refused")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BombAllowed)->Name("allowed")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
