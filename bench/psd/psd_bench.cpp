// PSD channel codecs and the file model on 64-megapixel photo-like planes, in one run:
// - PackBits rows, encoding and decoding, beside libtiff's PackBits codec (strips in memory);
// - ZIP, compressing and inflating, beside zlib called directly with the same parameters;
// - reading and writing back an unchanged layered file of about 1 GB beside a plain copy of its
//   bytes, and beside a copy into memory given the same huge-page hint (nothing is decoded, so
//   the model should cost little more than copying).
#include "corvanthel_base/processors.hpp"
#include "corvanthel_psd/compression.hpp"
#include "corvanthel_psd/file.hpp"
#include "peer_reporter.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace corvanthel_psd;

namespace {

constexpr std::uint32_t kSide = 8192;  // 64 megapixels
// Divides kSide evenly into 128 strips, so the strip loops need no case for a short last strip.
constexpr std::uint32_t kRowsPerStrip = 64;

// A photo-like plane: smooth shapes, flat areas and sensor-like noise; 16-bit samples big-endian.
Bytes photo_plane(std::uint16_t depth, std::uint32_t seed) {
  const std::size_t sample = depth / 8;
  Bytes out(std::size_t{kSide} * kSide * sample);
  for (std::uint32_t y = 0; y < kSide; ++y)
    for (std::uint32_t x = 0; x < kSide; ++x) {
      const float fx = static_cast<float>(x) / kSide, fy = static_cast<float>(y) / kSide;
      const float shape = 0.5f + 0.5f * std::sin(fx * 9.0f + std::cos(fy * 7.0f) * 2.0f);
      // One generator step per pixel, wrapping modulo 2^32, so a given seed makes the same plane
      // on every run. It also advances in the flat area, where its value is not used.
      seed = seed * 1664525u + 1013904223u;
      // Sky-like flat bands above, textured ground below.
      const float noise = fy < 0.35f ? 0.0f : (static_cast<float>(seed >> 28) - 7.5f) * 0.8f;
      // The noise factor runs from -6 to 6, so it shifts a pixel by at most six 8-bit levels.
      // Together with the shape, v stays between about 0.13 and 0.77, and the casts below cannot
      // overflow.
      const float v =
          std::clamp(0.15f + 0.6f * shape * (0.6f + 0.4f * fy) + noise / 255.0f, 0.0f, 1.0f);
      const std::size_t at = (std::size_t{y} * kSide + x) * sample;
      if (depth == 8) {
        // The upper 35% is rounded down to multiples of 8, which gives PackBits long runs: v = 0.4
        // becomes floor(12.8) * 8 = 96. The 16-bit branch does no such rounding, so its upper part
        // varies more finely.
        out[at] = static_cast<std::uint8_t>(fy < 0.35f ? std::floor(v * 32.0f) * 8.0f : v * 255.0f);
      } else {
        const auto s = static_cast<std::uint16_t>(v * 65535.0f);
        // High byte first: v = 0.5 gives 32767, stored as 0x7F, 0xFF.
        out[at] = static_cast<std::uint8_t>(s >> 8);
        out[at + 1] = static_cast<std::uint8_t>(s);
      }
    }
  return out;
}

const Bytes& plane(std::uint16_t depth) {
  // Both planes, 64 MiB and 128 MiB, are built on the first call, whichever depth it asks for. The
  // checks in main make that call, so the cost falls outside the timed loops.
  static const Bytes eight = photo_plane(8, 5);
  static const Bytes sixteen = photo_plane(16, 6);
  return depth == 8 ? eight : sixteen;
}

PlaneLayout layout(std::uint16_t depth) { return {1, kSide, kSide, depth, false}; }

// libtiff over a growable memory buffer.
struct Memory {
  Bytes data;
  // The next byte to read or write. It may lie past the end of data after a seek: a read there
  // returns 0 bytes and a write grows the buffer.
  toff_t at = 0;
};
tsize_t mem_read(thandle_t h, tdata_t buf, tsize_t n) {
  auto* m = static_cast<Memory*>(h);
  // The inner min keeps the unsigned subtraction from wrapping when the position is past the end.
  // With 100 bytes of data, a read of 20 at 90 gives 10, and at 120 it gives 100 - 100 = 0.
  const auto k = static_cast<tsize_t>(std::min<toff_t>(
      static_cast<toff_t>(n), m->data.size() - std::min<toff_t>(m->at, m->data.size())));
  std::memcpy(buf, m->data.data() + m->at, static_cast<std::size_t>(k));
  m->at += static_cast<toff_t>(k);
  return k;
}
tsize_t mem_write(thandle_t h, tdata_t buf, tsize_t n) {
  auto* m = static_cast<Memory*>(h);
  // Grows the buffer only when the write passes its end, because libtiff also seeks back to
  // overwrite offsets it has already written. Any gap left by a seek is filled with zeros.
  if (m->at + static_cast<toff_t>(n) > m->data.size())
    m->data.resize(static_cast<std::size_t>(m->at + static_cast<toff_t>(n)));
  std::memcpy(m->data.data() + m->at, buf, static_cast<std::size_t>(n));
  m->at += static_cast<toff_t>(n);
  return n;
}
toff_t mem_seek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<Memory*>(h);
  // toff_t is unsigned, so a negative offset arrives as a huge number and the addition wraps to
  // the right place: 100 plus 2^64 - 8 is 92.
  m->at = whence == SEEK_SET ? off : whence == SEEK_CUR ? m->at + off : m->data.size() + off;
  return m->at;
}
// Nothing to release: the caller owns the Memory and still uses its data after TIFFClose.
int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return static_cast<Memory*>(h)->data.size(); }
// Returning 0 tells libtiff that the file cannot be mapped, so it reads through mem_read.
int mem_map(thandle_t, tdata_t*, toff_t*) { return 0; }
void mem_unmap(thandle_t, tdata_t, toff_t) {}

TIFF* open_memory(Memory& m, const char* mode) {
  // The same Memory is opened again after writing and for each decode, so the position must go
  // back to the start. libtiff keeps the address of m, which therefore has to stay in place until
  // TIFFClose.
  m.at = 0;
  return TIFFClientOpen("memory", mode, &m, mem_read, mem_write, mem_seek, mem_close, mem_size,
                        mem_map, mem_unmap);
}

// The plane as a one-sample PackBits TIFF, written by libtiff.
Memory libtiff_packbits(std::uint16_t depth) {
  Memory m;
  // The raw size plus 16 MiB leaves room for the header, the directory and PackBits' worst growth
  // of about one byte in 128, so the buffer need not be reallocated while being timed.
  m.data.reserve(plane(depth).size() + (16u << 20));
  TIFF* t = open_memory(m, "w");
  // The tags describe the strips' size and codec, so they are set before the first strip is
  // written.
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kSide);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, kSide);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, depth);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kRowsPerStrip);
  const Bytes& p = plane(depth);
  const std::size_t strip = std::size_t{kSide} * depth / 8 * kRowsPerStrip;
  // Mode "w" writes in the machine's own byte order, so libtiff swaps nothing and the big-endian
  // 16-bit samples pass through as plain bytes. The cast is there because libtiff's parameter is
  // not const.
  for (std::uint32_t s = 0; s < kSide / kRowsPerStrip; ++s)
    TIFFWriteEncodedStrip(t, s, const_cast<std::uint8_t*>(p.data() + s * strip),
                          static_cast<tmsize_t>(strip));
  // Closing writes the directory into m through mem_write, so m is complete only after this call.
  TIFFClose(t);
  return m;
}

Bytes libtiff_decode(Memory& m, std::uint16_t depth) {
  TIFF* t = open_memory(m, "r");
  Bytes out(plane(depth).size());
  const std::size_t strip = std::size_t{kSide} * depth / 8 * kRowsPerStrip;
  // Results of single strips are not looked at here. The comparison with the source plane in main
  // shows whether they decoded.
  for (std::uint32_t s = 0; s < kSide / kRowsPerStrip; ++s)
    TIFFReadEncodedStrip(t, s, out.data() + s * strip, static_cast<tmsize_t>(strip));
  TIFFClose(t);
  return out;
}

Bytes zlib_deflate(const Bytes& in) {
  z_stream z{};
  // Level 6, a 32 KiB window with the zlib header, and memory level 8.
  deflateInit2(&z, 6, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound needs the initialised stream. Its upper bound lets one Z_FINISH call complete the
  // whole stream, after which total_out gives the real length to trim to.
  Bytes out(deflateBound(&z, static_cast<uLong>(in.size())));
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

Bytes zlib_inflate(const Bytes& in, std::size_t size) {
  Bytes out(size);
  // In: the room in out. Out: the number of bytes written. The caller passes the plane's exact
  // size, so out is not trimmed afterwards.
  uLongf n = static_cast<uLongf>(size);
  uncompress(out.data(), &n, in.data(), static_cast<uLong>(in.size()));
  return out;
}

const Bytes& zipped(std::uint16_t depth) {
  // Both inflaters read these same streams, made by zlib, so neither gains from a better-packed
  // input. As with the planes, the first call makes both depths.
  static const Bytes eight = zlib_deflate(plane(8));
  static const Bytes sixteen = zlib_deflate(plane(16));
  return depth == 8 ? eight : sixteen;
}

// A layered RGB file of about 1 GB: four 8192 x 8192 layers with transparency, stored raw and as
// PackBits, and an RLE merged image.
const Bytes& layered_file() {
  static const Bytes file = [] {
    PsdFile f;
    f.header.width = kSide;
    f.header.height = kSide;
    f.header.channels = 3;
    f.resources.push_back(version_info_resource(true));
    LayerInfo info;
    // Encoded once and copied into every channel of the PackBits layers.
    const Bytes rle = *encode_planes(Compression::Rle, plane(8), layout(8));
    for (int i = 0; i < 4; ++i) {
      LayerRecord rec;
      rec.rect = {0, 0, static_cast<std::int32_t>(kSide), static_cast<std::int32_t>(kSide)};
      rec.pascal_name = {static_cast<std::uint8_t>('A' + i)};
      rec.blocks.push_back(TaggedBlock::unicode_name(std::string(1, static_cast<char>('A' + i))));
      // Channel -1 is the transparency and 0 to 2 are the colours. Layers A and C are raw, B and D
      // are PackBits; the raw ones alone take 2 * 4 * 64 MiB = 512 MiB.
      for (std::int16_t id = -1; id < 3; ++id)
        rec.channels.push_back(i % 2 == 0 ? ChannelData{id, Compression::Uncompressed, plane(8)}
                                          : ChannelData{id, Compression::Rle, rle});
      info.records.push_back(std::move(rec));
    }
    (void)info.pad_to(false, 4);
    f.layer_info = std::move(info);
    Bytes merged;
    // The merged image is planar: three whole planes one after another, not interleaved pixels.
    for (int c = 0; c < 3; ++c) merged.insert(merged.end(), plane(8).begin(), plane(8).end());
    // The encoder is given the header, so its size and channel count have to be set before this.
    f.image_data = *ImageData::encode(Compression::Rle, merged, f.header);
    return *f.to_bytes();
  }();
  return file;
}

void set_bytes(benchmark::State& state, std::size_t n) {
  // n is the uncompressed size for the codecs, so the throughput of ours and the peer can be
  // compared even when their packed sizes differ.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

template <std::uint16_t depth>
void BM_PackBitsEncode_Ours(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(encode_planes(Compression::Rle, plane(depth), layout(depth)));
  set_bytes(state, plane(depth).size());
}
template <std::uint16_t depth>
void BM_PackBitsEncode_Libtiff(benchmark::State& state) {
  // The time includes making the TIFF in memory, with its tags and directory, besides packing the
  // rows.
  for (auto _ : state) benchmark::DoNotOptimize(libtiff_packbits(depth));
  set_bytes(state, plane(depth).size());
}
template <std::uint16_t depth>
void BM_PackBitsDecode_Ours(benchmark::State& state) {
  // Packed ahead of the loop so that decoding alone is timed.
  const Bytes packed = *encode_planes(Compression::Rle, plane(depth), layout(depth));
  for (auto _ : state)
    benchmark::DoNotOptimize(decode_planes(Compression::Rle, packed, layout(depth)));
  set_bytes(state, plane(depth).size());
}
template <std::uint16_t depth>
void BM_PackBitsDecode_Libtiff(benchmark::State& state) {
  // One file serves all iterations, since open_memory rewinds it each time.
  Memory m = libtiff_packbits(depth);
  for (auto _ : state) benchmark::DoNotOptimize(libtiff_decode(m, depth));
  set_bytes(state, plane(depth).size());
}
template <std::uint16_t depth>
void BM_ZipCompress_Ours(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(zip_compress(plane(depth)));
  set_bytes(state, plane(depth).size());
}
template <std::uint16_t depth>
void BM_ZipCompress_Zlib(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(zlib_deflate(plane(depth)));
  set_bytes(state, plane(depth).size());
}
template <std::uint16_t depth>
void BM_ZipInflate_Ours(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(zip_decompress(zipped(depth), plane(depth).size()));
  set_bytes(state, plane(depth).size());
}
template <std::uint16_t depth>
void BM_ZipInflate_Zlib(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(zlib_inflate(zipped(depth), plane(depth).size()));
  set_bytes(state, plane(depth).size());
}
void BM_FileRoundTrip_Ours(benchmark::State& state) {
  for (auto _ : state) {
    // Parsing, writing and freeing both results all fall inside the timed loop, just as the copy
    // benchmarks include allocating and freeing their copy.
    auto f = PsdFile::from_bytes(layered_file());
    benchmark::DoNotOptimize(f->to_bytes());
  }
  set_bytes(state, layered_file().size());
}
void BM_FileRoundTrip_Copy(benchmark::State& state) {
  for (auto _ : state) {
    Bytes copy = layered_file();
    benchmark::DoNotOptimize(copy.data());
  }
  set_bytes(state, layered_file().size());
}

// Registers a benchmark at both depths under names such as "BM_ZipInflate_Zlib<8>", which the
// report in main looks up. The last semicolon is left to the place of use. UseRealTime makes the
// one-second minimum count wall time, although the report compares CPU time.
#define PSD_CODEC_BENCH(name)                                                              \
  BENCHMARK_TEMPLATE(name, 8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0); \
  BENCHMARK_TEMPLATE(name, 16)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)
PSD_CODEC_BENCH(BM_PackBitsEncode_Ours);
PSD_CODEC_BENCH(BM_PackBitsEncode_Libtiff);
PSD_CODEC_BENCH(BM_PackBitsDecode_Ours);
PSD_CODEC_BENCH(BM_PackBitsDecode_Libtiff);
PSD_CODEC_BENCH(BM_ZipCompress_Ours);
PSD_CODEC_BENCH(BM_ZipCompress_Zlib);
PSD_CODEC_BENCH(BM_ZipInflate_Ours);
PSD_CODEC_BENCH(BM_ZipInflate_Zlib);
// The same copy into memory given the huge-page hint the file model uses.
void BM_FileRoundTrip_CopyHugePages(benchmark::State& state) {
  for (auto _ : state) {
    Bytes copy = copy_bytes(layered_file());
    benchmark::DoNotOptimize(copy.data());
  }
  set_bytes(state, layered_file().size());
}

// A fixed three iterations, because each one handles about 1 GB.
BENCHMARK(BM_FileRoundTrip_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FileRoundTrip_Copy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FileRoundTrip_CopyHugePages)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Every codec gives back the source, and the unchanged file writes back byte for byte.
  for (const std::uint16_t depth : {8, 16}) {
    // These checks run before any benchmark and end the program with 1 on a mismatch, so no times
    // are printed for a codec that loses data. They also fill the cached planes and ZIP streams.
    Memory m = libtiff_packbits(depth);
    const auto packed = encode_planes(Compression::Rle, plane(depth), layout(depth));
    // packed is tested first, because the rest of the condition dereferences it.
    if (!packed || *decode_planes(Compression::Rle, *packed, layout(depth)) != plane(depth) ||
        libtiff_decode(m, depth) != plane(depth) ||
        *zip_decompress(zip_compress(plane(depth)), plane(depth).size()) != plane(depth) ||
        zlib_inflate(zipped(depth), plane(depth).size()) != plane(depth)) {
      fmt::print(stderr, "a codec does not give back its source\n");
      return 1;
    }
    fmt::print(
        "{}-bit plane: {} bytes; PackBits ours {} bytes, libtiff file {} bytes; ZIP {} bytes\n",
        depth, plane(depth).size(), packed->size(), m.data.size(), zipped(depth).size());
  }
  // This also builds the layered file, so its encoding is not timed later.
  if (*PsdFile::from_bytes(layered_file())->to_bytes() != layered_file()) {
    fmt::print(stderr, "the layered file does not write back unchanged\n");
    return 1;
  }
  fmt::print("layered file: {} bytes\n", layered_file().size());
  // CPU time: on a shared machine the wall clock mostly measures the other processes.
  const auto cpu_time = [](const benchmark::BenchmarkReporter::Run& r) {
    return r.GetAdjustedCPUTime();
  };
  corvanthel_bench::PeerReporter reporter(cpu_time, [](const auto& v) {
    const auto ratio = [&](const std::string& ours, const std::string& peer,
                           const std::string& what, const char* goal) {
      corvanthel_bench::print_ratio(v, ours, peer, what, goal);
    };
    fmt::print(
        "\n64-megapixel planes, {} hardware threads (the machine may be shared: times vary)\n",
        corvanthel_base::usable_processors());
    for (const char* d : {"8", "16"}) {
      // Gives "<8>" or "<16>", the suffix of the template benchmarks' names. It has to match them
      // exactly for the times to be found.
      const std::string s = std::string("<") + d + ">";
      ratio("BM_PackBitsEncode_Ours" + s, "BM_PackBitsEncode_Libtiff" + s,
            fmt::format("PackBits encode {}-bit vs libtiff", d), "<= 1");
      ratio("BM_PackBitsDecode_Ours" + s, "BM_PackBitsDecode_Libtiff" + s,
            fmt::format("PackBits decode {}-bit vs libtiff", d), "<= 1");
      ratio("BM_ZipCompress_Ours" + s, "BM_ZipCompress_Zlib" + s,
            fmt::format("ZIP compress {}-bit vs zlib", d), "<= 1.05");
      ratio("BM_ZipInflate_Ours" + s, "BM_ZipInflate_Zlib" + s,
            fmt::format("ZIP inflate {}-bit vs zlib", d), "<= 1.05");
    }
    // One measurement of ours is set against two copies, which shows how much of the ratio comes
    // from the huge-page hint.
    ratio("BM_FileRoundTrip_Ours", "BM_FileRoundTrip_Copy", "1 GB file read and written vs a copy",
          "<= 2");
    ratio("BM_FileRoundTrip_Ours", "BM_FileRoundTrip_CopyHugePages",
          "the same vs a copy into huge pages", "<= 2");
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // The exit code does not depend on the ratios; a missed goal still returns 0.
  return 0;
}
