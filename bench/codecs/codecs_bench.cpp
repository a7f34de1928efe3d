// Decoding and encoding a 24-megapixel 8-bit RGB photo-like image as PNG and JPEG through the
// front doors, beside libpng and libjpeg-turbo called directly with the same settings; and the
// band compressor of our PNG encoder on one thread and on every hardware thread beside libpng
// (which has one thread) at the same zlib level (6), strategy (the default) and filter choice
// (all five filters), each time printed beside the file size it gives.
#include "corvanthel_base/processors.hpp"
#include "corvanthel_codecs/codecs.hpp"
#include "corvanthel_codecs/codecs/png.hpp"
#include "peer_reporter.hpp"
#include "synthetic_photo.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <optional>

using namespace corvanthel_codecs;

namespace {

// 6000 × 4000 gives 24,000,000 pixels, or 72,000,000 bytes at 3 bytes a pixel. The one-thread PNG
// run takes its row length and row count from these constants, not from the image, so photo() must
// be built from the same pair.
constexpr std::uint32_t kWidth = 6000, kHeight = 4000;

// The benchmarks' one input, made once.
const Image& photo() {
  // The fixed seed gives the same pixels on each run, so file sizes can be compared between runs.
  static const Image image = corvanthel_bench::synthetic_photo(kWidth, kHeight, 7);
  return image;
}

// --- libpng directly ---------------------------------------------------------------------------

struct MemReader {
  // Borrowed, not copied: the file must outlive the read struct that uses this reader.
  const Bytes* bytes;
  // Offset of the next unread byte, moved on by the read callback.
  std::size_t pos;
};

// At `level`, with zlib's default strategy, as the band-parallel compressor (libpng alone would
// choose Z_FILTERED for filtered rows: smaller files, slower).
Bytes libpng_encode(const Image& img, int level) {
  Bytes out;
  // With null handlers libpng keeps its default error path: print a message, then longjmp to the
  // buffer set below.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<png_bytep> rows(img.height);
  // A libpng error in any later call lands here and ends the process, so a failed encode can't
  // pass for a fast one.
  if (setjmp(png_jmpbuf(png))) std::abort();
  // Compressed bytes are appended to `out` as libpng hands them over. The flush callback is empty
  // because the vector is the final destination.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep d, png_size_t n) {
        auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
        o->insert(o->end(), d, d + n);
      },
      [](png_structp) {});
  png_set_IHDR(png, info, img.width, img.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, level);
  png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_write_info(png, info);
  // Rows are packed without padding: row y starts at y * 18,000 bytes for the 6000-pixel photo.
  // The cast is there only because libpng's row type is not const; writing reads the rows.
  for (std::uint32_t y = 0; y < img.height; ++y)
    rows[y] = const_cast<png_bytep>(img.data.data() + std::size_t{y} * img.width * 3);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

Bytes libpng_decode(const Bytes& file) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  MemReader reader{&file, 0};
  Bytes pixels;
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png))) std::abort();
  png_set_read_fn(png, &reader, [](png_structp p, png_bytep d, png_size_t n) {
    auto* r = static_cast<MemReader*>(png_get_io_ptr(p));
    std::memcpy(d, r->bytes->data() + r->pos, n);
    r->pos += n;
  });
  // The order matters: the header is read first, then transformations are requested, then
  // png_read_update_info applies them to the info. Only after that does png_get_rowbytes give the
  // size of the rows as delivered, here 6000 * 3 = 18,000.
  png_read_info(png, info);
  png_set_expand(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const std::size_t row = png_get_rowbytes(png, info);
  const std::uint32_t h = png_get_image_height(png, info);
  // Sized before the row pointers are taken, since a later reallocation would leave them dangling.
  // libpng then decodes straight into this buffer with no copy per row.
  pixels.assign(row * h, 0);
  rows.resize(h);
  for (std::uint32_t y = 0; y < h; ++y) rows[y] = pixels.data() + row * y;
  png_read_image(png, rows.data());
  png_read_end(png, info);
  png_destroy_read_struct(&png, &info, nullptr);
  return pixels;
}

// --- libjpeg-turbo directly --------------------------------------------------------------------

Bytes libjpeg_encode(const Image& img, int quality) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // The error manager must be in place before jpeg_create_compress, which may already report
  // through it. The standard one prints and exits the process on a fatal error, so no setjmp is
  // needed here.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // Starting from a null pointer and size 0, the library allocates the buffer and replaces it as
  // it grows. `out` and `size` are final only after jpeg_finish_compress, and the caller must free
  // the buffer.
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = img.width;
  c.image_height = img.height;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // Reads in_color_space, so that is set first; quality and sampling come after because this call
  // would overwrite them.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  // Luma at 2x2 against chroma at 1x1 is 4:2:0: a 6000 x 4000 image keeps 3000 x 2000 samples in
  // each chroma plane.
  c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 2;
  c.comp_info[1].h_samp_factor = c.comp_info[1].v_samp_factor = 1;
  c.comp_info[2].h_samp_factor = c.comp_info[2].v_samp_factor = 1;
  jpeg_start_compress(&c, TRUE);
  // jpeg_write_scanlines advances next_scanline itself, so the loop keeps no counter of its own.
  while (c.next_scanline < c.image_height) {
    JSAMPROW row =
        const_cast<JSAMPROW>(img.data.data() + std::size_t{c.next_scanline} * img.width * 3);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes result(out, out + size);
  std::free(out);
  return result;
}

Bytes libjpeg_decode(const Bytes& file) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  // The source reads from `file` in place, so it must stay alive until decompression is finished.
  jpeg_mem_src(&d, file.data(), file.size());
  jpeg_read_header(&d, TRUE);
  // Set after the header, which picks a default output colour space, and before the start call,
  // which fixes the output format.
  d.out_color_space = JCS_RGB;
  jpeg_start_decompress(&d);
  // output_width and output_height are filled in by jpeg_start_decompress, so the buffer can't be
  // sized earlier.
  const std::size_t stride = std::size_t{d.output_width} * 3;
  Bytes pixels(stride * d.output_height, 0);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = pixels.data() + stride * d.output_scanline;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return pixels;
}

const Bytes& png_file() {
  // Both PNG decoders read this one file, so neither gets an easier stream.
  static const Bytes f = libpng_encode(photo(), 6);
  return f;
}
const Bytes& jpeg_file() {
  static const Bytes f = libjpeg_encode(photo(), 90);
  return f;
}

void set_bytes(benchmark::State& state) {
  // Counts raw pixel bytes, not file bytes, for decoding and encoding alike: 3 iterations report
  // 216,000,000 bytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(photo().data.size()));
}

void BM_PngDecode_Ours(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(decode(png_file()));
  set_bytes(state);
}
void BM_PngDecode_Libpng(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(libpng_decode(png_file()));
  set_bytes(state);
}
void BM_JpegDecode_Ours(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(decode(jpeg_file()));
  set_bytes(state);
}
void BM_JpegDecode_Libjpeg(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(libjpeg_decode(jpeg_file()));
  set_bytes(state);
}
void BM_JpegEncode_Ours(benchmark::State& state) {
  // No quality is set here, while the peer runs at 90 and the report says q90: the comparison
  // holds only while the default in EncodeOptions is 90 too.
  EncodeOptions o;
  o.keep_metadata = false;
  for (auto _ : state) benchmark::DoNotOptimize(encode(photo(), Format::Jpeg, o));
  set_bytes(state);
}
void BM_JpegEncode_Libjpeg(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(libjpeg_encode(photo(), 90));
  set_bytes(state);
}
// The front door at the default level: the band-parallel compressor on every hardware thread.
void BM_PngEncode_OursParallel(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(encode(photo(), Format::Png, {}));
  set_bytes(state);
}
// The same band compressor (filters, deflate at level 6, checksum) on the calling thread only:
// the like of libpng on one core. Gives the image data stream, some 100 bytes short of a file.
std::optional<Bytes> ours_one_thread() {
  return png::parallel_idat(photo().data, std::size_t{kWidth} * 3, 3, kHeight, 1, 2);
}
void BM_PngEncode_OursOneThread(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ours_one_thread());
  set_bytes(state);
}
void BM_PngEncode_Libpng(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(libpng_encode(photo(), 6));
  set_bytes(state);
}

// Wall-clock time is used because the main thread's processor time would leave out work done on
// other threads. The function names are repeated as strings in main and must be changed together.
BENCHMARK(BM_PngDecode_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PngDecode_Libpng)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_JpegDecode_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_JpegDecode_Libjpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_JpegEncode_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_JpegEncode_Libjpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PngEncode_OursOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_PngEncode_OursParallel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_PngEncode_Libpng)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

// The inputs are built before any benchmark runs; otherwise the first one to use them would be
// charged for making them.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  (void)photo();
  (void)png_file();
  (void)jpeg_file();
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, [](const auto& v) {
    auto ratio = [&](const char* ours, const char* peer, const char* what) {
      // Ours over peer, so lower is better: 300 ms against 200 ms prints 1.50x. Nothing is printed
      // unless both times are above zero.
      const double a = corvanthel_bench::value_of(v, ours), b = corvanthel_bench::value_of(v, peer);
      if (a > 0 && b > 0) fmt::print("{:<44} {:.2f}x the peer's time\n", what, a / b);
    };
    fmt::print("\n24-megapixel RGB, {} hardware threads (the machine may be shared: times vary)\n",
               corvanthel_base::usable_processors());
    ratio("BM_PngDecode_Ours", "BM_PngDecode_Libpng", "PNG decode, front door vs libpng");
    ratio("BM_JpegDecode_Ours", "BM_JpegDecode_Libjpeg",
          "JPEG decode, front door vs libjpeg-turbo");
    ratio("BM_JpegEncode_Ours", "BM_JpegEncode_Libjpeg",
          "JPEG encode q90 4:2:0, front door vs libjpeg");
    // Encode times beside the sizes they give, and the ratio of times (peer / ours: above 1,
    // ahead of libpng).
    const double one = corvanthel_bench::value_of(v, "BM_PngEncode_OursOneThread");
    const double par = corvanthel_bench::value_of(v, "BM_PngEncode_OursParallel");
    const double lib = corvanthel_bench::value_of(v, "BM_PngEncode_Libpng");
    // Sizes come from fresh encodes outside the timed loops, made even when the timings are
    // absent. An empty result counts as 0 bytes.
    const std::size_t one_size = ours_one_thread().value_or(Bytes{}).size();
    const std::size_t par_size = encode(photo(), Format::Png, {}).value().size();
    const std::size_t lib_size = libpng_encode(photo(), 6).size();
    fmt::print("PNG encode, zlib level 6, default strategy, all filters:\n");
    // Here the ratio is turned round: libpng at 2000 ms and ours at 500 ms prints 4.00. It is left
    // out when libpng has no time.
    const auto line = [&](const char* what, double ms, std::size_t bytes) {
      if (ms > 0)
        fmt::print("  {:<34} {:8.1f} ms  {:>10} bytes ({:.2f} MB){}\n", what, ms, bytes,
                   static_cast<double>(bytes) / 1e6,
                   lib > 0 ? fmt::format(", libpng time / ours {:.2f}", lib / ms) : std::string());
    };
    line("ours, 1 thread (image data only)", one, one_size);
    // The label stops at 32 threads: 64 usable processors still print 32. The temporary string
    // lives until the call returns, so c_str() stays valid.
    line(fmt::format("ours, {} threads", std::min(corvanthel_base::usable_processors(), 32u))
             .c_str(),
         par, par_size);
    // Printed apart from `line`, which would add libpng's ratio to itself.
    if (lib > 0)
      fmt::print("  {:<34} {:8.1f} ms  {:>10} bytes ({:.2f} MB)\n", "libpng, 1 thread", lib,
                 lib_size, static_cast<double>(lib_size) / 1e6);
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
