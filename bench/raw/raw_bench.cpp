// A 6000 × 4000 (24 MP) 14-bit lossless JPEG DNG against LibRaw in the same run, on 1 and 8
// threads (LibRaw's unpack runs on one; its processing on as many OpenMP threads as ours):
// - decoding, in 256 × 256 tiles of two-component frames and in one strip, against LibRaw's
//   open and unpack of the same bytes;
// - development by AHD of the decoded sensor (`develop_sensor`) against `dcraw_process` with
//   AHD of the unpacked file (both balance, demosaic and convert to ProPhoto), and AHD alone;
// - the whole import of the tiled file (identify, decode, develop, the document) against what
//   `dcraw_emu -q 3 -w -o 4 -4` does in memory: open, unpack, process, make the image.
// - Sony's block format: a 6048 × 4000 compressed ARW decoded on 1 and 8 threads, in bands of
//   rows, against LibRaw's open and unpack;
// - a 5,200 × 3,888 (20 MP) 12-bit RW2 against LibRaw's open and unpack;
// - a 6000 × 4000 (24 MP) CR2, one four-component lossless JPEG stream in three slices (serial
//   by nature), against LibRaw's open and unpack;
// - a 5240 × 3912 (20 MP) ORF of 12-bit samples in 16-bit words, on 1 and 8 threads. LibRaw 0.20
// reads every
//   ORF as Olympus-compressed data, so its peer is its unpack of the same words in a PEF (the
//   same one strip of little-endian words, read by its unpacked loader);
// - the embedded preview finder on a 50 MB NEF whose 6048 × 4024 JPEG lies behind its raw data:
//   microseconds, as it reads the directories and the JPEG headers only.
// Counters give megapixels per second; the ratios follow the table. After the table, each
// peak-memory figure comes from a fresh run of this program on one operation: the rise of peak
// resident memory over the resident size with the file loaded, in bytes per pixel, beside the
// 22 bytes per pixel that development reserves; then the same rise for the decode of small
// hostile DNGs that declare a 1.8 GB plane, against their file size.
#include <benchmark/benchmark.h>
#include <libraw/libraw.h>
#include <omp.h>
#include <tbb/global_control.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "corvanthel_io/raw.hpp"
#include "corvanthel_raw/develop.hpp"
#include "corvanthel_raw/preview.hpp"
#include "corvanthel_raw/raw.hpp"
#include "cr2_writer.hpp"
#include "dng_writer.hpp"
#include "hostile_writer.hpp"
#include "orf_writer.hpp"
#include "peak_reset.hpp"
#include "peer_reporter.hpp"
#include "rw2_writer.hpp"
#include "sony_writer.hpp"
#include "tiffep_writer.hpp"

namespace {

constexpr std::uint32_t kWidth = 6000, kHeight = 4000;

// A smooth scene with edges and noise, mosaiced: 14-bit samples.
const std::vector<std::uint16_t>& scene() {
  static const std::vector<std::uint16_t> s = [] {
    std::vector<std::uint16_t> v(std::size_t{kWidth} * kHeight);
    std::uint32_t state = 1;
    for (std::uint32_t y = 0; y < kHeight; ++y)
      for (std::uint32_t x = 0; x < kWidth; ++x) {
        state = state * 1664525u + 1013904223u;
        const std::uint32_t base = (x * 3 + y * 2) % 12000 + ((x / 40 + y / 40) % 2) * 2000;
        v[std::size_t{y} * kWidth + x] =
            static_cast<std::uint16_t>(std::min(16383u, base + (state >> 28)));
      }
    return v;
  }();
  return s;
}

const std::vector<std::uint8_t>& file(bool tiled) {
  static const std::vector<std::uint8_t> strip = [] {
    corvanthel_raw::testing::DngSpec s;
    s.width = kWidth, s.height = kHeight, s.bits = 14, s.ljpeg = true, s.ljpeg_components = 2;
    return corvanthel_raw::testing::write_dng(s, scene());
  }();
  static const std::vector<std::uint8_t> tiles = [] {
    corvanthel_raw::testing::DngSpec s;
    s.width = kWidth, s.height = kHeight, s.bits = 14, s.ljpeg = true, s.ljpeg_components = 2,
    s.tile = 256;
    return corvanthel_raw::testing::write_dng(s, scene());
  }();
  return tiled ? tiles : strip;
}

std::string fmt_name(const char* a, const char* b, const char* c, const char* d) {
  return std::string(a) + b + c + d;
}

void rate(benchmark::State& state) {
  state.counters["Mpx/s"] = benchmark::Counter(double(kWidth) * kHeight / 1e6,
                                               benchmark::Counter::kIsIterationInvariantRate);
}

// The decoding benchmarks: `decode` of a file on `threads` threads, and LibRaw's open and
// unpack (on the calling thread) of the same file or of a stand-in it reads as the same data.
void decode_bench(benchmark::State& state, const std::vector<std::uint8_t>& bytes,
                  std::size_t threads, double pixels) {
  const tbb::global_control control(tbb::global_control::max_allowed_parallelism, threads);
  for (auto _ : state) {
    auto sensor = corvanthel_raw::decode(bytes, corvanthel_raw::kImportLimits);
    if (!sensor) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(sensor);
  }
  state.counters["Mpx/s"] =
      benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void unpack_bench(benchmark::State& state, std::vector<std::uint8_t> peer, double pixels) {
  for (auto _ : state) {
    auto lr = std::make_unique<LibRaw>();
    if (lr->open_buffer(peer.data(), peer.size()) != LIBRAW_SUCCESS ||
        lr->unpack() != LIBRAW_SUCCESS)
      state.SkipWithError("LibRaw failed");
    benchmark::DoNotOptimize(lr->imgdata.rawdata.raw_image);
  }
  state.counters["Mpx/s"] =
      benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Decode(benchmark::State& state, bool tiled, std::size_t threads) {
  decode_bench(state, file(tiled), threads, double(kWidth) * kHeight);
}

// LibRaw's loader runs on the calling thread.
void BM_Decode_LibRaw(benchmark::State& state, bool tiled) {
  unpack_bench(state, file(tiled), double(kWidth) * kHeight);
}

// LibRaw's processing parameters of `dcraw_emu -q 3 -w -o 4 -4` (AHD, camera white balance,
// ProPhoto, 16-bit linear without brightening), with the file's white level kept (-c 0).
void set_dcraw_emu_params(LibRaw& lr) {
  auto& p = lr.imgdata.params;
  p.user_qual = 3, p.use_camera_wb = 1, p.output_color = 4, p.output_bps = 16;
  p.gamm[0] = p.gamm[1] = 1.0, p.no_auto_bright = 1, p.adjust_maximum_thr = 0.0f;
}

const corvanthel_raw::Sensor& sensor() {
  static const corvanthel_raw::Sensor s = [] {
    auto decoded = corvanthel_raw::decode(file(true), corvanthel_raw::kImportLimits);
    if (!decoded) std::abort();
    return std::move(*decoded);
  }();
  return s;
}

corvanthel_raw::develop::DevelopSettings ahd_settings() {
  corvanthel_raw::develop::DevelopSettings settings;
  settings.demosaic = corvanthel_raw::DemosaicMethod::Ahd;
  return settings;
}

void BM_Develop(benchmark::State& state, std::size_t threads) {
  const tbb::global_control control(tbb::global_control::max_allowed_parallelism, threads);
  const corvanthel_raw::Sensor& s = sensor();
  for (auto _ : state) {
    auto developed = corvanthel_raw::develop::develop_sensor(s, ahd_settings());
    if (!developed) state.SkipWithError("develop failed");
    benchmark::DoNotOptimize(developed);
  }
  rate(state);
}

// AHD alone on a padded mosaic of the scene's normalised values.
void BM_Ahd(benchmark::State& state, std::size_t threads) {
  const tbb::global_control control(tbb::global_control::max_allowed_parallelism, threads);
  corvanthel_raw::Padded padded(kWidth, kHeight);
  padded.fill_rows(
      [](std::uint32_t y, std::span<float> row) {
        for (std::uint32_t x = 0; x < kWidth; ++x)
          row[6 + x] = float(scene()[std::size_t{y} * kWidth + x]) / 16383.0f;
      },
      64);
  padded.fill_borders();
  for (auto _ : state) {
    auto rgb = corvanthel_raw::demosaic::demosaic(padded, {0, 1, 1, 2},
                                                  corvanthel_raw::DemosaicMethod::Ahd,
                                                  corvanthel_raw::color::srgb_to_xyz_d50());
    benchmark::DoNotOptimize(rgb);
  }
  rate(state);
}

// dcraw_process on a file unpacked once: it starts each time from the unpacked samples.
void BM_Process_LibRaw(benchmark::State& state, int threads) {
  omp_set_num_threads(threads);
  std::vector<std::uint8_t> bytes = file(true);
  auto lr = std::make_unique<LibRaw>();
  if (lr->open_buffer(bytes.data(), bytes.size()) != LIBRAW_SUCCESS ||
      lr->unpack() != LIBRAW_SUCCESS) {
    state.SkipWithError("LibRaw failed");
    return;
  }
  set_dcraw_emu_params(*lr);
  for (auto _ : state) {
    if (lr->dcraw_process() != LIBRAW_SUCCESS) state.SkipWithError("dcraw_process failed");
    benchmark::DoNotOptimize(lr->imgdata.image);
  }
  rate(state);
}

void BM_Import(benchmark::State& state, std::size_t threads) {
  const tbb::global_control control(tbb::global_control::max_allowed_parallelism, threads);
  const std::vector<std::uint8_t>& bytes = file(true);
  for (auto _ : state) {
    auto result = corvanthel_io::raw::import_raw_with("bench.dng", bytes,
                                                      corvanthel_io::raw::import_settings());
    if (!result) state.SkipWithError("import failed");
    benchmark::DoNotOptimize(result);
  }
  rate(state);
}

// What dcraw_emu does with the file, in memory: open, unpack, process and make the image.
bool libraw_import(std::vector<std::uint8_t>& bytes) {
  auto lr = std::make_unique<LibRaw>();
  if (lr->open_buffer(bytes.data(), bytes.size()) != LIBRAW_SUCCESS ||
      lr->unpack() != LIBRAW_SUCCESS)
    return false;
  set_dcraw_emu_params(*lr);
  if (lr->dcraw_process() != LIBRAW_SUCCESS) return false;
  int error = 0;
  libraw_processed_image_t* image = lr->dcraw_make_mem_image(&error);
  if (!image) return false;
  benchmark::DoNotOptimize(image->data);
  LibRaw::dcraw_clear_mem(image);
  return true;
}

void BM_Import_LibRaw(benchmark::State& state, int threads) {
  omp_set_num_threads(threads);
  std::vector<std::uint8_t> bytes = file(true);
  for (auto _ : state)
    if (!libraw_import(bytes)) state.SkipWithError("LibRaw failed");
  rate(state);
}

constexpr std::uint32_t kArwWidth = 6048, kArwHeight = 4000;

const std::vector<std::uint8_t>& arw_file() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint16_t> values(std::size_t{kArwWidth} * kArwHeight);
    for (std::size_t i = 0; i < values.size(); ++i)
      values[i] = static_cast<std::uint16_t>(scene()[i % scene().size()] >> 3);
    corvanthel_raw::testing::TiffWriter le(true);
    corvanthel_raw::testing::TiffEpSpec s;
    s.width = kArwWidth, s.height = kArwHeight, s.bits = 8, s.compression = 32767;
    s.make = "SONY", s.model = "ILCE-7M3";
    s.strips = std::vector<std::vector<std::uint8_t>>{
        corvanthel_raw::testing::sony_rows(values, kArwWidth, kArwHeight)};
    s.raw_fields = {le.shorts(0x7010, {8000, 10400, 12900, 14100}), le.shorts(0x7000, {2})};
    return corvanthel_raw::testing::write_tiffep(s, {});
  }();
  return bytes;
}

void BM_DecodeArwBlocks(benchmark::State& state, std::size_t threads) {
  decode_bench(state, arw_file(), threads, double(kArwWidth) * kArwHeight);
}

void BM_DecodeArwBlocks_LibRaw(benchmark::State& state) {
  unpack_bench(state, arw_file(), double(kArwWidth) * kArwHeight);
}

constexpr std::uint32_t kRw2Width = 5200, kRw2Height = 3888;

const std::vector<std::uint8_t>& rw2_file() {
  static const std::vector<std::uint8_t> bytes = [] {
    corvanthel_raw::testing::Rw2Spec s;
    s.width = kRw2Width, s.height = kRw2Height, s.bits = 12;
    std::vector<std::uint16_t> values(std::size_t{kRw2Width} * kRw2Height);
    for (std::size_t i = 0; i < values.size(); ++i)
      values[i] = static_cast<std::uint16_t>(scene()[i % scene().size()] >> 2);
    return corvanthel_raw::testing::write_rw2(s, values);
  }();
  return bytes;
}

void BM_DecodeRw2(benchmark::State& state, std::size_t threads) {
  decode_bench(state, rw2_file(), threads, double(kRw2Width) * kRw2Height);
}

void BM_DecodeRw2_LibRaw(benchmark::State& state) {
  unpack_bench(state, rw2_file(), double(kRw2Width) * kRw2Height);
}

const std::vector<std::uint8_t>& cr2_file() {
  static const std::vector<std::uint8_t> bytes = [] {
    corvanthel_raw::testing::Cr2Spec s;
    s.width = kWidth, s.height = kHeight, s.components = 4, s.slices = {2, 1680, 2640};
    return corvanthel_raw::testing::write_cr2(s, scene());
  }();
  return bytes;
}

void BM_DecodeCr2(benchmark::State& state) {
  decode_bench(state, cr2_file(), 1, double(kWidth) * kHeight);
}

void BM_DecodeCr2_LibRaw(benchmark::State& state) {
  unpack_bench(state, cr2_file(), double(kWidth) * kHeight);
}

constexpr std::uint32_t kOrfWidth = 5240, kOrfHeight = 3912;

const std::vector<std::uint16_t>& orf_samples() {
  static const std::vector<std::uint16_t> values = [] {
    std::vector<std::uint16_t> v(std::size_t{kOrfWidth} * kOrfHeight);
    for (std::size_t i = 0; i < v.size(); ++i)
      v[i] = static_cast<std::uint16_t>(scene()[i % scene().size()] >> 2);
    return v;
  }();
  return values;
}

const std::vector<std::uint8_t>& orf_file() {
  static const std::vector<std::uint8_t> bytes = [] {
    // With the valid bits (12) that cameras record, as LibRaw's loader checks its samples
    // against its bit depth too.
    corvanthel_raw::testing::OrfSpec s;
    s.width = kOrfWidth, s.height = kOrfHeight;
    s.image_processing = std::vector{corvanthel_raw::testing::TiffWriter(true).shorts(0x0611, {12})};
    return corvanthel_raw::testing::write_orf(s, orf_samples()).bytes;
  }();
  return bytes;
}

const std::vector<std::uint8_t>& orf_peer_file() {
  static const std::vector<std::uint8_t> bytes = [] {
    corvanthel_raw::testing::TiffEpSpec s;
    s.width = kOrfWidth, s.height = kOrfHeight, s.bits = 16, s.make = "PENTAX",
    s.model = "PENTAX K-1", s.preview = false;
    return corvanthel_raw::testing::write_tiffep(s, orf_samples());
  }();
  return bytes;
}

void BM_DecodeOrf(benchmark::State& state, std::size_t threads) {
  decode_bench(state, orf_file(), threads, double(kOrfWidth) * kOrfHeight);
}

void BM_DecodeOrf_LibRaw(benchmark::State& state) {
  unpack_bench(state, orf_peer_file(), double(kOrfWidth) * kOrfHeight);
}

// A 50 MB NEF: 6048 × 4024 16-bit samples, a 160 × 120 thumbnail in IFD0 and the large JPEG in
// a SubIFD after the raw data. The JPEG is a stand-in of the right frame size (its header and
// padding), as the finder reads headers only.
const std::vector<std::uint8_t>& big_nef() {
  static const std::vector<std::uint8_t> bytes = [] {
    const auto jpeg = [](std::uint32_t w, std::uint32_t h, std::size_t size) {
      std::vector<std::uint8_t> j = {0xFF,
                                     0xD8,
                                     0xFF,
                                     0xE0,
                                     0x00,
                                     0x10,
                                     'J',
                                     'F',
                                     'I',
                                     'F',
                                     0,
                                     1,
                                     1,
                                     0,
                                     0,
                                     1,
                                     0,
                                     1,
                                     0,
                                     0,
                                     0xFF,
                                     0xC0,
                                     0x00,
                                     0x11,
                                     8,
                                     std::uint8_t(h >> 8),
                                     std::uint8_t(h),
                                     std::uint8_t(w >> 8),
                                     std::uint8_t(w),
                                     3};
      j.resize(size, 0);
      return j;
    };
    corvanthel_raw::testing::TiffEpSpec s;
    s.width = 6048, s.height = 4024, s.make = "NIKON CORPORATION", s.compression = 34713;
    s.strips = std::vector<std::vector<std::uint8_t>>{
        std::vector<std::uint8_t>(std::size_t{6048} * 4024 * 2, 0x55)};
    s.ifd0_jpeg = jpeg(160, 120, 8000);
    s.subifd_jpeg = jpeg(6048, 4024, 2'000'000);
    return corvanthel_raw::testing::write_tiffep(s, {});
  }();
  return bytes;
}

void BM_EmbeddedPreview(benchmark::State& state) {
  const std::vector<std::uint8_t>& bytes = big_nef();
  for (auto _ : state) {
    auto p = corvanthel_raw::preview::embedded_preview(bytes);
    if (!p || p->width != 6048) state.SkipWithError("no preview");
    benchmark::DoNotOptimize(p);
  }
  state.counters["file_MB"] = double(bytes.size()) / 1e6;
}

BENCHMARK_CAPTURE(BM_Decode, tiled_1, true, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Decode, tiled_8, true, 8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Decode, strip_1, false, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Decode, strip_8, false, 8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Decode_LibRaw, tiled, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Decode_LibRaw, strip, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Develop, 1, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Develop, 8, 8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Ahd, 1, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Ahd, 8, 8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Process_LibRaw, 1, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Process_LibRaw, 8, 8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Import, 1, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Import, 8, 8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Import_LibRaw, 1, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Import_LibRaw, 8, 8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DecodeArwBlocks, 1, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DecodeArwBlocks, 8, 8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeArwBlocks_LibRaw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DecodeRw2, 1, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DecodeRw2, 8, 8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeRw2_LibRaw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeCr2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeCr2_LibRaw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DecodeOrf, 1, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DecodeOrf, 8, 8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeOrf_LibRaw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EmbeddedPreview)->Unit(benchmark::kMicrosecond)->UseRealTime();

void print_ratio(const corvanthel_bench::PeerReporter::Values& rates, const std::string& ours_name,
                 const std::string& peer_name) {
  const double ours = corvanthel_bench::value_of(rates, ours_name);
  const double peer = corvanthel_bench::value_of(rates, peer_name);
  if (ours <= 0 || peer <= 0) return;
  std::printf("%s: %.1f Mpx/s, %s %.1f Mpx/s, ratio %.2f\n", ours_name.c_str(), ours,
              peer_name.c_str(), peer, ours / peer);
}

void print_ratios(const corvanthel_bench::PeerReporter::Values& rates) {
  for (const char* threads : {"1", "8"}) {
    for (const char* layout : {"tiled", "strip"})
      print_ratio(rates, fmt_name("BM_Decode/", layout, "_", threads),
                  fmt_name("BM_Decode_LibRaw/", layout, "", ""));
    print_ratio(rates, fmt_name("BM_Develop/", threads, "", ""),
                fmt_name("BM_Process_LibRaw/", threads, "", ""));
    print_ratio(rates, fmt_name("BM_Ahd/", threads, "", ""),
                fmt_name("BM_Process_LibRaw/", threads, "", ""));
    print_ratio(rates, fmt_name("BM_Import/", threads, "", ""),
                fmt_name("BM_Import_LibRaw/", threads, "", ""));
    print_ratio(rates, fmt_name("BM_DecodeArwBlocks/", threads, "", ""),
                "BM_DecodeArwBlocks_LibRaw");
    print_ratio(rates, fmt_name("BM_DecodeRw2/", threads, "", ""), "BM_DecodeRw2_LibRaw");
    print_ratio(rates, fmt_name("BM_DecodeOrf/", threads, "", ""), "BM_DecodeOrf_LibRaw");
  }
  print_ratio(rates, "BM_DecodeCr2", "BM_DecodeCr2_LibRaw");
}

// Resident memory figures of this process in bytes ("VmRSS:", "VmHWM:").
std::uint64_t status_bytes(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(field)) return std::stoull(line.substr(std::strlen(field))) * 1024;
  return 0;
}

// One operation in this process, alone: prints the rise of peak resident memory over the
// resident size with the file loaded, in bytes per pixel.
int measure_peak(const std::string& what) {
  std::vector<std::uint8_t> bytes = file(true);
  if (what == "develop") (void)sensor();
  corvanthel_bench::reset_peak();  // peak resident size := resident size
  const std::uint64_t base = status_bytes("VmRSS:");
  bool ok = true;
  if (what == "decode")
    ok = bool(corvanthel_raw::decode(bytes, corvanthel_raw::kImportLimits));
  else if (what == "develop")
    ok = bool(corvanthel_raw::develop::develop_sensor(sensor(), ahd_settings()));
  else if (what == "import")
    ok = bool(corvanthel_io::raw::import_raw_with("bench.dng", bytes,
                                                  corvanthel_io::raw::import_settings()));
  else if (what == "libraw")
    ok = libraw_import(bytes);
  else
    return 2;
  const std::uint64_t peak = status_bytes("VmHWM:");
  std::printf("%.2f\n",
              ok && peak > base ? double(peak - base) / (double(kWidth) * kHeight) : -1.0);
  return ok ? 0 : 1;
}

// Small files that declare a 30000 × 30000 plane of 16-bit samples (1.8 GB) over a few kilobytes:
// one uncompressed strip, and one lossless JPEG strip whose frame claims the whole plane.
std::vector<std::uint8_t> hostile_file(const std::string& what) {
  namespace hostile = corvanthel_raw::testing::hostile;
  if (what == "hostile-strip")
    return hostile::hostile_tiff(16, 1, 0, std::vector<std::uint8_t>(8192, 9));
  if (what == "hostile-ljpeg")
    return hostile::hostile_tiff(
        12, 7, 0, hostile::declaring(hostile::stream_of(64), hostile::kSide, hostile::kSide));
  return {};
}

// The decode of one hostile file in this process, alone: prints the file's size and the rise of
// peak resident memory over the resident size with the file loaded, in bytes.
int measure_hostile_peak(const std::string& what) {
  const std::vector<std::uint8_t> bytes = hostile_file(what);
  if (bytes.empty()) return 2;
  corvanthel_bench::reset_peak();
  const std::uint64_t base = status_bytes("VmRSS:");
  const bool refused = !corvanthel_raw::decode(bytes, corvanthel_raw::kImportLimits);
  const std::uint64_t peak = status_bytes("VmHWM:");
  std::printf("%zu %llu\n", bytes.size(),
              static_cast<unsigned long long>(peak > base ? peak - base : 0));
  return refused ? 0 : 1;
}

// The peak figures, each from a fresh run of this program.
void print_peaks(const char* self) {
  const struct {
    const char* what;
    const char* label;
  } runs[] = {{"decode", "decode (samples kept)"},
              {"develop", "develop_sensor by AHD"},
              {"import", "whole import"},
              {"libraw", "LibRaw open, unpack, process, image"}};
  for (const auto& r : runs) {
    const std::string command = std::string("'") + self + "' --peak=" + r.what;
    std::FILE* pipe = popen(command.c_str(), "r");
    char line[64] = {};
    if (!pipe) continue;
    if (!std::fgets(line, sizeof line, pipe)) line[0] = 0;
    pclose(pipe);
    std::printf("peak memory, %s: %s bytes per pixel (development reserves 22)\n", r.label,
                std::strtok(line, "\n") ? line : "?");
  }
  const std::uint64_t plane = std::uint64_t{corvanthel_raw::testing::hostile::kSide} *
                              corvanthel_raw::testing::hostile::kSide * 2;
  for (const char* what : {"hostile-strip", "hostile-ljpeg"}) {
    const std::string command = std::string("'") + self + "' --peak=" + what;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) continue;
    unsigned long long size = 0, rise = 0;
    const bool read = std::fscanf(pipe, "%llu %llu", &size, &rise) == 2;
    const bool refused = pclose(pipe) == 0;
    if (!read || !refused) {
      std::printf("peak memory, %s: failed\n", what);
      continue;
    }
    std::printf(
        "peak memory, %s: a %llu-byte file declaring a %llu-byte plane, refused with a peak rise "
        "of %llu bytes (%.1f times the file; goal: no plane larger than the file can fill)\n",
        what, size, static_cast<unsigned long long>(plane), rise, double(rise) / double(size));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]).starts_with("--peak=hostile-"))
    return measure_hostile_peak(std::string(argv[1] + 7));
  if (argc == 2 && std::string_view(argv[1]).starts_with("--peak="))
    return measure_peak(std::string(argv[1] + 7));
  // The peak figures follow a full run only, not a filtered one.
  bool filtered = false;
  for (int i = 1; i < argc; ++i)
    filtered |= std::string_view(argv[i]).starts_with("--benchmark_filter");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::counter("Mpx/s"), print_ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (!filtered) print_peaks(std::filesystem::read_symlink("/proc/self/exe").c_str());
  return 0;
}
