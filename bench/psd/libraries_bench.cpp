// The byte-order transcoder and the brush library reader, in one run:
// - the layered data of a 4096 x 4096 document with 100 RLE layers converted to little-endian
//   order and back, beside a plain copy of the same bytes (goal: within 2x);
// - 100 RLE-compressed 2500 x 2500 brush tips read from version 6 libraries, beside decoding the
//   same compressed samples with decode_planes (goal: within 1.2x). A library may decode at most
//   512 MiB, so the 100 tips come as two libraries of 50.
#include "corvanthel_base/processors.hpp"
#include "corvanthel_psd/abr.hpp"
#include "corvanthel_psd/compression.hpp"
#include "corvanthel_psd/transcode.hpp"
#include "peer_reporter.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cmath>
#include <cstring>

using namespace corvanthel_psd;

namespace {

constexpr std::uint32_t kDoc = 4096;
constexpr int kLayers = 100;
constexpr std::uint32_t kTip = 2500;
constexpr int kTips = 100;

// A layer of flat areas 256 pixels wide, as painted layers often are: long PackBits runs.
Bytes flat_plane(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  Bytes out(std::size_t{w} * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      out[std::size_t{y} * w + x] = static_cast<std::uint8_t>((x / 256 + y / 256 + seed) % 4 * 60);
  return out;
}

// A soft round tip with bands, so PackBits has both kinds of packet.
Bytes plane(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  Bytes out(std::size_t{w} * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const double dx = (x - w / 2.0) / w, dy = (y - h / 2.0) / h;
      const double r = std::sqrt(dx * dx + dy * dy) * 2;
      out[std::size_t{y} * w + x] =
          static_cast<std::uint8_t>(r > 1 ? 0 : 255 * (1 - r) * ((seed + x / 64) % 3 + 1) / 3);
    }
  return out;
}

// The big-endian "Layr" block of the document: 100 records of four RLE channels, laid out as
// the layer records of a PSD file, with Unicode names.
const Bytes& layer_blocks() {
  static const Bytes bytes = [] {
    const PlaneLayout layout{1, kDoc, kDoc, 8, false};
    std::vector<Bytes> channels;
    for (int c = 0; c < 4; ++c)
      channels.push_back(*encode_planes(Compression::Rle, flat_plane(kDoc, kDoc, c), layout));
    Bytes body;
    put_u16(body, kLayers);
    for (int l = 0; l < kLayers; ++l) {
      put_i32(body, 0);
      put_i32(body, 0);
      put_i32(body, kDoc);
      put_i32(body, kDoc);
      put_u16(body, 4);
      for (int c = 0; c < 4; ++c) {
        put_i16(body, static_cast<std::int16_t>(c - 1));
        put_u32(body, static_cast<std::uint32_t>(2 + channels[c].size()));
      }
      put(body, key_of("8BIM"));
      put(body, key_of("norm"));
      put(body, Bytes{255, 0, 8, 0});
      Bytes extra;
      put_u32(extra, 0);
      put_u32(extra, 8);
      put_u32(extra, 0x0000FFFF);
      put_u32(extra, 0x0000FFFF);
      const std::string name = fmt::format("Layer {:03}", l);
      write_pascal(extra, Bytes(name.begin(), name.end()), 4);
      Bytes luni;
      put_u32(luni, static_cast<std::uint32_t>(name.size()));
      for (const char ch : name) put_u16(luni, static_cast<std::uint8_t>(ch));
      put(extra, key_of("8BIM"));
      put(extra, key_of("luni"));
      put_u32(extra, static_cast<std::uint32_t>(luni.size()));
      put(extra, luni);
      put_u32(body, static_cast<std::uint32_t>(extra.size()));
      put(body, extra);
    }
    for (int l = 0; l < kLayers; ++l)
      for (int c = 0; c < 4; ++c) {
        put_u16(body, 1);
        put(body, channels[c]);
      }
    Bytes out;
    put(out, key_of("8BIM"));
    put(out, key_of("Layr"));
    put_u32(out, static_cast<std::uint32_t>(body.size()));
    put(out, body);
    return out;
  }();
  return bytes;
}

const Bytes& little_blocks() {
  static const Bytes bytes = tiff::transcode_blocks(layer_blocks(), false, false, true)->bytes;
  return bytes;
}

// One compressed tip (row counts, then rows), as a brush file and decode_planes both take it.
const Bytes& tip_data() {
  static const Bytes data =
      *encode_planes(Compression::Rle, plane(kTip, kTip, 1), {1, kTip, kTip, 8, false});
  return data;
}

// A version 6 library of `tips` sampled tips.
Bytes library(int tips) {
  Bytes samp;
  for (int i = 0; i < tips; ++i) {
    Bytes s;
    const std::string id = fmt::format("{:08}-0000-4000-8000-000000000000", i);
    put_u8(s, static_cast<std::uint8_t>(id.size()));
    s.insert(s.end(), id.begin(), id.end());
    s.resize(s.size() + 10, 0);
    put_i32(s, 0);
    put_i32(s, 0);
    put_i32(s, kTip);
    put_i32(s, kTip);
    put_u16(s, 8);
    put_u8(s, 1);
    put(s, tip_data());
    put_u32(samp, static_cast<std::uint32_t>(s.size()));
    put(samp, s);
    samp.resize((samp.size() + 3) / 4 * 4, 0);
  }
  Bytes out;
  put_u16(out, 6);
  put_u16(out, 1);
  put(out, key_of("8BIM"));
  put(out, key_of("samp"));
  put_u32(out, static_cast<std::uint32_t>(samp.size()));
  put(out, samp);
  return out;
}

const Bytes& half_library() {
  static const Bytes bytes = library(kTips / 2);
  return bytes;
}

void BM_Transcode_ToLittle(benchmark::State& state) {
  for (auto _ : state) {
    auto r = tiff::transcode_blocks(layer_blocks(), false, false, true);
    benchmark::DoNotOptimize(r->bytes.data());
  }
}
void BM_Transcode_ToBig(benchmark::State& state) {
  for (auto _ : state) {
    auto r = tiff::transcode_blocks(little_blocks(), false, true, false);
    benchmark::DoNotOptimize(r->bytes.data());
  }
}
void BM_Transcode_Copy(benchmark::State& state) {
  for (auto _ : state) {
    Bytes copy(layer_blocks().size());
    std::memcpy(copy.data(), layer_blocks().data(), copy.size());
    benchmark::DoNotOptimize(copy.data());
  }
}
void BM_Abr_Parse(benchmark::State& state) {
  for (auto _ : state)
    for (int half = 0; half < 2; ++half) {
      auto f = abr::parse(half_library());
      benchmark::DoNotOptimize(f->samples.data());
    }
}
// The planes are kept like the parsed library keeps them, 50 at a time.
void BM_Abr_DecodePlanes(benchmark::State& state) {
  for (auto _ : state)
    for (int half = 0; half < 2; ++half) {
      std::vector<Bytes> planes;
      for (int i = 0; i < kTips / 2; ++i)
        planes.push_back(*decode_planes(Compression::Rle, tip_data(), {1, kTip, kTip, 8, false}));
      benchmark::DoNotOptimize(planes.data());
    }
}

}  // namespace

BENCHMARK(BM_Transcode_ToLittle)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Transcode_ToBig)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Transcode_Copy)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Abr_Parse)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Abr_DecodePlanes)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const auto back = tiff::transcode_blocks(little_blocks(), false, true, false);
  const auto parsed = abr::parse(half_library());
  if (!back || back->bytes != layer_blocks() || !parsed ||
      parsed->samples.size() != static_cast<std::size_t>(kTips / 2)) {
    fmt::print(stderr, "the transcoder or the brush reader does not give back its input\n");
    return 1;
  }
  fmt::print("layer data: {} bytes; brush library: {} bytes for {} tips\n", layer_blocks().size(),
             half_library().size(), kTips / 2);
  const auto cpu_time = [](const benchmark::BenchmarkReporter::Run& r) {
    return r.GetAdjustedCPUTime();
  };
  corvanthel_bench::PeerReporter reporter(cpu_time, [](const auto& v) {
    fmt::print("\n{} hardware threads (the machine may be shared: times vary)\n",
               corvanthel_base::usable_processors());
    corvanthel_bench::print_ratio(v, "BM_Transcode_ToLittle", "BM_Transcode_Copy",
                                  "layer data to little-endian vs a copy", "<= 2");
    corvanthel_bench::print_ratio(v, "BM_Transcode_ToBig", "BM_Transcode_Copy",
                                  "layer data to big-endian vs a copy", "<= 2");
    corvanthel_bench::print_ratio(v, "BM_Abr_Parse", "BM_Abr_DecodePlanes",
                                  "100 brush tips read vs decode_planes", "<= 1.2");
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
