// A 100-megapixel 8-bit RGB image as TIFF: decoding an LZW-compressed tiled file through the
// front door (the band decoder on the shared pool) beside libtiff's own TIFFReadEncodedTile
// loop on one thread (into a fresh raster, and into one whose pages are mapped already, which
// leaves libtiff's decoding and copying alone); and encoding the image as LZW with horizontal
// differencing through the front door beside `tiffcp` writing the same compression, rows per strip
// and predictor from an uncompressed copy, with both file sizes.
#include "corvanthel_base/processors.hpp"
#include "corvanthel_codecs/codecs.hpp"
#include "peer_reporter.hpp"
#include "synthetic_photo.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/resource.h>
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace corvanthel_codecs;

namespace {

constexpr std::uint32_t kWidth = 10000, kHeight = 10000, kTile = 256;

// The benchmarks' one input, made once.
const Image& photo() {
  static const Image image = corvanthel_bench::synthetic_photo(kWidth, kHeight, 11);
  return image;
}

std::filesystem::path work_dir() {
  static const std::filesystem::path dir = [] {
    std::string t = (std::filesystem::temp_directory_path() / "tiff_bench_XXXXXX").string();
    return std::filesystem::path(mkdtemp(t.data()));
  }();
  return dir;
}

Bytes read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The image written by libtiff: tiled LZW with horizontal differencing, or uncompressed strips.
void write_with_libtiff(const std::filesystem::path& path, bool tiled_lzw) {
  const Image& img = photo();
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) std::abort();
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, img.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, img.height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  const std::size_t row = std::size_t{img.width} * 3;
  if (!tiled_lzw) {
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 64);
    for (std::uint32_t y = 0; y < img.height; ++y)
      if (TIFFWriteScanline(t, const_cast<std::uint8_t*>(img.data.data() + y * row), y, 0) < 0)
        std::abort();
    TIFFClose(t);
    return;
  }
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  TIFFSetField(t, TIFFTAG_TILEWIDTH, kTile);
  TIFFSetField(t, TIFFTAG_TILELENGTH, kTile);
  Bytes tile(std::size_t{kTile} * kTile * 3);
  for (std::uint32_t ty = 0; ty < img.height; ty += kTile)
    for (std::uint32_t tx = 0; tx < img.width; tx += kTile) {
      std::fill(tile.begin(), tile.end(), 0);
      const std::uint32_t w = std::min(kTile, img.width - tx), h = std::min(kTile, img.height - ty);
      for (std::uint32_t y = 0; y < h; ++y)
        std::memcpy(tile.data() + std::size_t{y} * kTile * 3,
                    img.data.data() + (ty + y) * row + std::size_t{tx} * 3, std::size_t{w} * 3);
      if (TIFFWriteTile(t, tile.data(), tx, ty, 0, 0) < 0) std::abort();
    }
  TIFFClose(t);
}

const Bytes& tiled_lzw_file() {
  static const Bytes f = [] {
    const auto path = work_dir() / "tiled_lzw.tif";
    write_with_libtiff(path, true);
    return read_file(path);
  }();
  return f;
}

const std::filesystem::path& uncompressed_file() {
  static const std::filesystem::path path = [] {
    const auto p = work_dir() / "plain.tif";
    write_with_libtiff(p, false);
    return p;
  }();
  return path;
}

// ---- libtiff over memory ----

struct Memory {
  const Bytes* bytes;
  toff_t pos = 0;
};

tsize_t mem_read(thandle_t h, tdata_t buf, tsize_t n) {
  auto* m = static_cast<Memory*>(h);
  const toff_t left = m->pos < m->bytes->size() ? m->bytes->size() - m->pos : 0;
  const auto k = static_cast<tsize_t>(std::min<toff_t>(left, static_cast<toff_t>(n)));
  std::memcpy(buf, m->bytes->data() + m->pos, static_cast<std::size_t>(k));
  m->pos += static_cast<toff_t>(k);
  return k;
}
tsize_t mem_write(thandle_t, tdata_t, tsize_t) { return -1; }
toff_t mem_seek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<Memory*>(h);
  if (whence == SEEK_SET) m->pos = off;
  if (whence == SEEK_CUR) m->pos += off;
  if (whence == SEEK_END) m->pos = m->bytes->size() + off;
  return m->pos;
}
int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return static_cast<Memory*>(h)->bytes->size(); }
int mem_map(thandle_t, tdata_t*, toff_t*) { return 0; }
void mem_unmap(thandle_t, tdata_t, toff_t) {}

// Every tile through TIFFReadEncodedTile on this thread, copied into one RGB raster: `out`,
// sized here when it is empty.
void libtiff_decode_tiles(const Bytes& file, Bytes& out) {
  Memory m{&file};
  TIFF* t = TIFFClientOpen("bench", "rm", &m, mem_read, mem_write, mem_seek, mem_close, mem_size,
                           mem_map, mem_unmap);
  if (!t) std::abort();
  std::uint32_t w = 0, h = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  if (out.empty()) out.resize(std::size_t{w} * h * 3);
  Bytes tile(static_cast<std::size_t>(TIFFTileSize(t)));
  for (std::uint32_t ty = 0; ty < h; ty += kTile)
    for (std::uint32_t tx = 0; tx < w; tx += kTile) {
      if (TIFFReadEncodedTile(t, TIFFComputeTile(t, tx, ty, 0, 0), tile.data(),
                              static_cast<tmsize_t>(tile.size())) < 0)
        std::abort();
      const std::uint32_t cw = std::min(kTile, w - tx), ch = std::min(kTile, h - ty);
      for (std::uint32_t y = 0; y < ch; ++y)
        std::memcpy(out.data() + (std::size_t{ty + y} * w + tx) * 3,
                    tile.data() + std::size_t{y} * kTile * 3, std::size_t{cw} * 3);
    }
  TIFFClose(t);
}

Bytes libtiff_decode_tiles(const Bytes& file) {
  Bytes out;
  libtiff_decode_tiles(file, out);
  return out;
}

void set_bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(photo().data.size()));
}

// Processor time of this process and its finished children (all threads), in seconds: on a
// shared machine the work done says more than the time waited.
double cpu_seconds() {
  rusage self{}, children{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  const auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
  return s(self.ru_utime) + s(self.ru_stime) + s(children.ru_utime) + s(children.ru_stime);
}

// Reports the processor time per iteration of every thread as "cpu_all_ms".
class CpuMeter {
 public:
  explicit CpuMeter(benchmark::State& state) : state_(state), start_(cpu_seconds()) {}
  ~CpuMeter() {
    if (state_.iterations() > 0)
      state_.counters["cpu_all_ms"] =
          (cpu_seconds() - start_) * 1000.0 / static_cast<double>(state_.iterations());
  }

 private:
  benchmark::State& state_;
  double start_;
};

std::uint64_t g_ours_size = 0, g_tiffcp_size = 0;

void BM_TiffDecode_Ours(benchmark::State& state) {
  CpuMeter cpu(state);
  for (auto _ : state) {
    auto image = decode(tiled_lzw_file());
    if (!image) std::abort();
    benchmark::DoNotOptimize(image);
  }
  set_bytes(state);
}

void BM_TiffDecode_LibtiffTiles(benchmark::State& state) {
  CpuMeter cpu(state);
  for (auto _ : state) {
    Bytes pixels = libtiff_decode_tiles(tiled_lzw_file());
    benchmark::DoNotOptimize(pixels);
  }
  set_bytes(state);
}

// The same loop into one raster kept across iterations, its pages mapped already: libtiff's
// decoding and copying alone, without the first touch of fresh memory.
void BM_TiffDecode_LibtiffTilesMapped(benchmark::State& state) {
  Bytes pixels;
  libtiff_decode_tiles(tiled_lzw_file(), pixels);
  CpuMeter cpu(state);
  for (auto _ : state) {
    libtiff_decode_tiles(tiled_lzw_file(), pixels);
    benchmark::DoNotOptimize(pixels);
  }
  set_bytes(state);
}

void BM_TiffEncode_Ours(benchmark::State& state) {
  CpuMeter cpu(state);
  EncodeOptions options;
  options.tiff_compression = 1;  // LZW, with horizontal differencing for 8-bit samples
  for (auto _ : state) {
    auto file = encode(photo(), Format::Tiff, options);
    if (!file) std::abort();
    g_ours_size = file->size();
    benchmark::DoNotOptimize(file);
  }
  set_bytes(state);
}

// tiffcp from the uncompressed copy (read from the page cache) with the same compression,
// predictor and rows per strip as ours: ceil(1,000,000 / 30,000) = 34.
void BM_TiffEncode_Tiffcp(benchmark::State& state) {
  CpuMeter cpu(state);
  const auto out = work_dir() / "tiffcp.tif";
  const std::string command =
      fmt::format("tiffcp -c lzw:2 -r 34 '{}' '{}'", uncompressed_file().string(), out.string());
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("tiffcp failed or is missing");
      return;
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  g_tiffcp_size = std::filesystem::file_size(out);
  set_bytes(state);
}

BENCHMARK(BM_TiffDecode_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_TiffDecode_LibtiffTiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_TiffDecode_LibtiffTilesMapped)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK(BM_TiffEncode_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_TiffEncode_Tiffcp)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  (void)photo();
  (void)tiled_lzw_file();
  (void)uncompressed_file();
  // Both decoders and our writer give back the same pixels.
  const auto ours = decode(tiled_lzw_file());
  const auto written = encode(photo(), Format::Tiff, EncodeOptions{.tiff_compression = 1});
  if (!ours || ours->data != photo().data ||
      libtiff_decode_tiles(tiled_lzw_file()) != photo().data || !written ||
      decode(*written)->data != photo().data) {
    fmt::print(stderr, "decoded pixels differ from the source\n");
    return 1;
  }
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, [](const auto& v) {
    const auto faster = [&](const char* ours, const char* peer, const char* what) {
      const double a = corvanthel_bench::value_of(v, ours), b = corvanthel_bench::value_of(v, peer);
      if (a > 0 && b > 0) fmt::print("{:<52} {:.2f}x faster than the peer\n", what, b / a);
    };
    // The load average of the whole machine says how far the pool could spread.
    std::string load = "unknown";
    if (std::ifstream in("/proc/loadavg"); in) {
      double one = 0, five = 0;
      if (in >> one >> five) load = fmt::format("{:.2f} (1 min), {:.2f} (5 min)", one, five);
    }
    fmt::print(
        "\n100-megapixel RGB, {} hardware threads, load average {} (the machine may be shared: "
        "times vary)\n",
        corvanthel_base::usable_processors(), load);
    faster("BM_TiffDecode_Ours", "BM_TiffDecode_LibtiffTiles",
           "TIFF LZW tiles decode, pool vs libtiff one thread");
    faster("BM_TiffDecode_Ours", "BM_TiffDecode_LibtiffTilesMapped",
           "TIFF LZW tiles decode, pool vs libtiff, mapped out");
    faster("BM_TiffEncode_Ours", "BM_TiffEncode_Tiffcp", "TIFF LZW encode, front door vs tiffcp");
    if (g_ours_size > 0 && g_tiffcp_size > 0)
      fmt::print("{:<52} {} vs {} bytes ({:.4f})\n", "TIFF LZW file size, ours vs tiffcp",
                 g_ours_size, g_tiffcp_size,
                 static_cast<double>(g_ours_size) / static_cast<double>(g_tiffcp_size));
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(work_dir(), ec);
  return 0;
}
