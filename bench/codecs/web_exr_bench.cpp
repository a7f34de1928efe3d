// WebP, GIF and OpenEXR decoding and encoding of a 24-megapixel image through the front doors,
// beside libwebp, giflib and the OpenEXR library called directly with the same settings; and
// our GIF writer beside ImageMagick's `convert` writing the same paletted image.
#include "corvanthel_base/processors.hpp"
#include "corvanthel_codecs/codecs.hpp"
#include "corvanthel_codecs/web.hpp"
#include "peer_reporter.hpp"
#include "synthetic_photo.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <gif_lib.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <Iex.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace corvanthel_codecs;

namespace {

// Times one codec call per loop pass over inputs that function-local statics build on first use:
// the photo, its half-float and paletted versions, and one encoded file of each format. main
// builds these before it starts the runs, which keeps their cost out of the timings, and its
// reporter callback then prints our time divided by the peer's. Both decoders of a format read the
// same file, written by our own encoder. The giflib and OpenEXR peers reach memory through
// callbacks and stream classes, while ImageMagick works on temporary files.
constexpr std::uint32_t kWidth = 6000, kHeight = 4000;

// The benchmarks' one input, made once.
const Image& photo() {
  static const Image image = corvanthel_bench::synthetic_photo(kWidth, kHeight, 7);
  return image;
}

// The photo as half-float RGBA, the usual OpenEXR content.
const Image& photo_half() {
  static const Image image = photo().convert(ChannelLayout::Rgba, SampleType::F16);
  return image;
}

// A paletted version: 6 × 7 × 6 levels (252 colours), stored as RGBA for the front door and as
// indices with their palette for the writers that take them.
struct Paletted {
  Image rgba;
  Bytes indices;
  std::vector<web::Rgb8> palette;
};
// Maps each photo pixel to its nearest level per channel. The index formula must follow the
// nesting of the palette loops (red outermost, blue innermost), or indices and RGBA pixels would
// show different colours.
const Paletted& paletted() {
  static const Paletted p = [] {
    Paletted out;
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 7; ++g)
        for (int b = 0; b < 6; ++b)
          out.palette.push_back({static_cast<std::uint8_t>(r * 51),
                                 static_cast<std::uint8_t>(g * 42),
                                 static_cast<std::uint8_t>(b * 51)});
    const Bytes& src = photo().data;
    const std::size_t n = std::size_t{kWidth} * kHeight;
    out.indices.resize(n);
    Bytes rgba(n * 4);
    for (std::size_t i = 0; i < n; ++i) {
      // Adding 127 before the division rounds to the nearest level. A pixel (200, 100, 50) gives r
      // = 1127 / 255 = 4, g = 727 / 255 = 2 and b = 377 / 255 = 1.
      const int r = (src[3 * i] * 5 + 127) / 255, g = (src[3 * i + 1] * 6 + 127) / 255,
                b = (src[3 * i + 2] * 5 + 127) / 255;
      // Levels (4, 2, 1) give (4 * 7 + 2) * 6 + 1 = 181, whose palette entry is (204, 84, 51). The
      // largest index is (5 * 7 + 6) * 6 + 5 = 251, so a byte holds it.
      const auto k = static_cast<std::uint8_t>((r * 7 + g) * 6 + b);
      out.indices[i] = k;
      // The colour is taken from the palette, not from the photo, so the RGBA image holds at most
      // the 252 palette colours and can be stored as a GIF without losing any.
      std::memcpy(rgba.data() + 4 * i, out.palette[k].data(), 3);
      rgba[4 * i + 3] = 255;
    }
    out.rgba =
        *Image::from_raw(kWidth, kHeight, ChannelLayout::Rgba, SampleType::U8, std::move(rgba));
    return out;
  }();
  return p;
}

// Must stay in step with BM_WebPEncode_Libwebp, which passes quality 90 to libwebp's lossy
// encoder; otherwise the two encode rows compare different work.
EncodeOptions lossy_webp() {
  EncodeOptions o;
  o.webp_lossless = false;
  o.webp_quality = 90;
  return o;
}

// The encoded result is dereferenced without a check, so this relies on the encode succeeding.
// Later calls return the same bytes at no cost.
const Bytes& webp_file() {
  static const Bytes b = *encode(photo(), Format::WebP, lossy_webp());
  return b;
}
const Bytes& gif_file() {
  static const Bytes b = *encode(paletted().rgba, Format::Gif, EncodeOptions{});
  return b;
}
// Encodes with default options, and both OpenEXR decode benchmarks read the result.
const Bytes& exr_file() {
  static const Bytes b = *encode(photo_half(), Format::OpenExr, EncodeOptions{});
  return b;
}

// Call it after the timing loop, when the iteration count is final. Both factors are widened to 64
// bits before multiplying: 3 iterations over the 72,000,000-byte RGB photo give 216,000,000 bytes.
void bytes_per_second(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes));
}

// --- WebP ------------------------------------------------------------------------------------

void BM_WebPDecode_Ours(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(decode(webp_file()));
  bytes_per_second(state, photo().data.size());
}
void BM_WebPDecode_Libwebp(benchmark::State& state) {
  for (auto _ : state) {
    int w = 0, h = 0;
    // libwebp allocates the pixel buffer on every call, so allocation and release are both part of
    // the measured time.
    std::uint8_t* px = WebPDecodeRGB(webp_file().data(), webp_file().size(), &w, &h);
    benchmark::DoNotOptimize(px);
    WebPFree(px);
  }
  bytes_per_second(state, photo().data.size());
}
void BM_WebPEncode_Ours(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(encode(photo(), Format::WebP, lossy_webp()));
  bytes_per_second(state, photo().data.size());
}
void BM_WebPEncode_Libwebp(benchmark::State& state) {
  for (auto _ : state) {
    std::uint8_t* out = nullptr;
    const std::size_t n =
        WebPEncodeRGB(photo().data.data(), kWidth, kHeight, kWidth * 3, 90.0f, &out);
    benchmark::DoNotOptimize(n);
    WebPFree(out);
  }
  bytes_per_second(state, photo().data.size());
}

// --- GIF -------------------------------------------------------------------------------------

struct GifIn {
  const Bytes* b;
  std::size_t pos;
};

void BM_GifDecode_Ours(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(decode(gif_file()));
  // The GIF rows count one byte a pixel, the size of the indices, although the decoders produce
  // four. Ours and the peers' use the same figure, so their throughputs compare.
  bytes_per_second(state, paletted().indices.size());
}
void BM_GifDecode_Giflib(benchmark::State& state) {
  for (auto _ : state) {
    GifIn in{&gif_file(), 0};
    int err = 0;
    // The callback has to be a plain function pointer, so the lambda captures nothing and finds
    // its cursor through UserData.
    GifFileType* g = DGifOpen(
        &in,
        [](GifFileType* f, GifByteType* d, int n) {
          auto* s = static_cast<GifIn*>(f->UserData);
          // Near the end fewer bytes may remain than were asked for: with 40 left and 100
          // requested, it copies 40 and returns 40, which tells giflib that the input is short.
          const std::size_t k = std::min<std::size_t>(n, s->b->size() - s->pos);
          std::memcpy(d, s->b->data() + s->pos, k);
          s->pos += k;
          return static_cast<int>(k);
        },
        &err);
    DGifSlurp(g);
    // Expanded to RGBA as the front door does.
    const SavedImage& im = g->SavedImages[0];
    // A frame's own colour map takes precedence over the file's global one, as the GIF format
    // defines.
    const ColorMapObject* map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : g->SColorMap;
    // Sized by the benchmark's dimensions, not by the file's, so the frame must cover the full
    // 6000 x 4000 pixels.
    Bytes rgba(std::size_t{kWidth} * kHeight * 4);
    for (std::size_t i = 0; i < rgba.size() / 4; ++i) {
      const GifColorType c = map->Colors[im.RasterBits[i]];
      rgba[4 * i] = c.Red, rgba[4 * i + 1] = c.Green, rgba[4 * i + 2] = c.Blue,
               rgba[4 * i + 3] = 255;
    }
    benchmark::DoNotOptimize(rgba.data());
    // Closing also frees the slurped frames and colour maps, so it must come after the last use of
    // the raster and the map.
    DGifCloseFile(g, &err);
  }
  bytes_per_second(state, paletted().indices.size());
}

// giflib's writer with the same palette and indices (its own LZW coder).
Bytes giflib_encode(const Bytes& indices, const std::vector<web::Rgb8>& palette) {
  Bytes out;
  int err = 0;
  // The writer callback appends each chunk to the local vector, whose address giflib keeps as
  // UserData until the file is closed.
  GifFileType* g = EGifOpen(
      &out,
      [](GifFileType* f, const GifByteType* d, int n) {
        auto* o = static_cast<Bytes*>(f->UserData);
        o->insert(o->end(), d, d + n);
        return n;
      },
      &err);
  // giflib accepts only colour maps whose size is a power of two, so the 252 colours are padded to
  // 256 with black entries that no index uses.
  std::vector<GifColorType> colours(256, GifColorType{0, 0, 0});
  for (std::size_t i = 0; i < palette.size(); ++i)
    colours[i] = {palette[i][0], palette[i][1], palette[i][2]};
  ColorMapObject* map = GifMakeMapObject(256, colours.data());
  // Selects GIF89a. It has to come before the screen descriptor, because that call writes the
  // file's signature.
  EGifSetGifVersion(g, true);
  EGifPutScreenDesc(g, kWidth, kHeight, 8, 0, map);
  EGifPutImageDesc(g, 0, 0, kWidth, kHeight, false, nullptr);
  for (std::uint32_t y = 0; y < kHeight; ++y)
    EGifPutLine(g, const_cast<GifPixelType*>(indices.data() + std::size_t{y} * kWidth), kWidth);
  // Closing writes the GIF trailer through the callback, so the output is complete only after this
  // call.
  EGifCloseFile(g, &err);
  // giflib made its own copy of the map for the screen descriptor, so this one is still ours to
  // free.
  GifFreeMapObject(map);
  return out;
}

void BM_GifEncode_Ours(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(encode(paletted().rgba, Format::Gif, EncodeOptions{}));
  bytes_per_second(state, paletted().indices.size());
}
void BM_GifEncode_Giflib(benchmark::State& state) {
  // The front door finds the palette of the RGBA pixels first; giflib is handed the indices,
  // so its time is the lower bound of what a writer over it would take.
  for (auto _ : state)
    benchmark::DoNotOptimize(giflib_encode(paletted().indices, paletted().palette));
  bytes_per_second(state, paletted().indices.size());
}
// Starts from indices and palette, as the giflib row does, so this pair compares the writers
// without the palette search.
void BM_GifWriter_OursIndexed(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(web::encode_gif_indexed(kWidth, kHeight, paletted().indices,
                                                     paletted().palette, std::nullopt, false));
  bytes_per_second(state, paletted().indices.size());
}

// ImageMagick writing the same paletted image from a raw file (reading it is part of its time;
// a process start is a few milliseconds of it).
const std::string& raw_paletted_file() {
  static const std::string path = [] {
    const auto p = std::filesystem::temp_directory_path() / "codecs_bench_paletted.rgb";
    // The stream is closed when the lambda returns, so all the bytes have reached the file before
    // any command reads it.
    std::ofstream out(p, std::ios::binary);
    Bytes rgb(std::size_t{kWidth} * kHeight * 3);
    for (std::size_t i = 0; i < rgb.size() / 3; ++i)
      std::memcpy(rgb.data() + 3 * i, paletted().rgba.data.data() + 4 * i, 3);
    out.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    return p.string();
  }();
  return path;
}
void BM_GifWriter_ImageMagick(benchmark::State& state) {
  const std::string out =
      (std::filesystem::temp_directory_path() / "codecs_bench_paletted.gif").string();
  // The raw file has no header, so the size and depth must be given on the command line.
  const std::string cmd = fmt::format("convert -size {}x{} -depth 8 rgb:'{}' '{}' 2>/dev/null",
                                      kWidth, kHeight, raw_paletted_file(), out);
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("ImageMagick convert failed");
  bytes_per_second(state, paletted().indices.size());
}

// --- OpenEXR ---------------------------------------------------------------------------------

class MemIn final : public Imf::IStream {
 public:
  explicit MemIn(const Bytes& b) : Imf::IStream("memory"), b_(b) {}
  bool read(char c[], int n) override {
    // A read that would run past the end throws and leaves the position unchanged.
    if (static_cast<std::size_t>(n) > b_.size() - pos_) throw Iex::InputExc("end of file");
    std::memcpy(c, b_.data() + pos_, static_cast<std::size_t>(n));
    pos_ += static_cast<std::size_t>(n);
    // False means that this read consumed the last byte, as the library's stream interface
    // expects; it is not an error.
    return pos_ < b_.size();
  }
  uint64_t tellg() override { return pos_; }
  void seekg(uint64_t p) override { pos_ = p; }

 private:
  // A reference, not a copy: the bytes must outlive the stream.
  const Bytes& b_;
  std::size_t pos_ = 0;
};
class MemOut final : public Imf::OStream {
 public:
  MemOut() : Imf::OStream("memory") {}
  void write(const char c[], int n) override {
    // Grows the buffer only when a write passes its end, so a write after seeking back overwrites
    // in place. With 100 bytes stored, 8 bytes written at position 20 leave the size at 100.
    // OpenEXR needs this to fill in its line offset table at the end.
    if (pos_ + n > bytes.size()) bytes.resize(pos_ + n);
    std::memcpy(bytes.data() + pos_, c, static_cast<std::size_t>(n));
    pos_ += static_cast<std::size_t>(n);
  }
  uint64_t tellp() override { return pos_; }
  void seekp(uint64_t p) override { pos_ = p; }
  Bytes bytes;

 private:
  std::size_t pos_ = 0;
};

void BM_ExrDecode_Ours(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(decode(exr_file()));
  bytes_per_second(state, photo_half().data.size());
}
void BM_ExrDecode_OpenExr(benchmark::State& state) {
  for (auto _ : state) {
    MemIn in(exr_file());
    // The 0 asks the library for no worker threads.
    Imf::InputFile file(in, 0);
    Bytes px(std::size_t{kWidth} * kHeight * 8);
    Imf::FrameBuffer fb;
    const char* names[] = {"R", "G", "B", "A"};
    // Each slice starts 2 * c bytes in and steps 8 bytes a pixel and 48,000 a row. Blue (c = 2) of
    // pixel (10, 1) therefore lands at 4 + 80 + 48,000 = 48,084.
    for (int c = 0; c < 4; ++c)
      fb.insert(names[c], Imf::Slice(Imf::HALF, reinterpret_cast<char*>(px.data()) + 2 * c, 8,
                                     8 * std::size_t{kWidth}));
    file.setFrameBuffer(fb);
    // Both scan line bounds are inclusive, hence the minus one.
    file.readPixels(0, kHeight - 1);
    benchmark::DoNotOptimize(px.data());
  }
  bytes_per_second(state, photo_half().data.size());
}
void BM_ExrEncode_Ours(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(encode(photo_half(), Format::OpenExr, EncodeOptions{}));
  bytes_per_second(state, photo_half().data.size());
}
void BM_ExrEncode_OpenExr(benchmark::State& state) {
  // The library reads the interleaved pixels in place, through strided slices.
  for (auto _ : state) {
    MemOut out;
    Imf::Header header(kWidth, kHeight);
    header.compression() = Imf::ZIP_COMPRESSION;
    Imf::FrameBuffer fb;
    const char* names[] = {"R", "G", "B", "A"};
    // Slice takes a non-const pointer even for writing, where the library only reads through it.
    char* base = const_cast<char*>(reinterpret_cast<const char*>(photo_half().data.data()));
    for (int c = 0; c < 4; ++c) {
      header.channels().insert(names[c], Imf::Channel(Imf::HALF));
      fb.insert(names[c], Imf::Slice(Imf::HALF, base + 2 * c, 8, 8 * std::size_t{kWidth}));
    }
    {
      // The inner scope matters: the file's destructor writes the final offset table into the
      // stream, so it must run before the bytes are used.
      Imf::OutputFile file(out, header, 0);
      file.setFrameBuffer(fb);
      file.writePixels(kHeight);
    }
    benchmark::DoNotOptimize(out.bytes.data());
  }
  bytes_per_second(state, photo_half().data.size());
}

}  // namespace

// Each row has a fixed iteration count and is measured in wall-clock time, which also covers
// worker threads and the ImageMagick process. main looks the rows up by these function names, so
// rename both together.
BENCHMARK(BM_WebPDecode_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_WebPDecode_Libwebp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_WebPEncode_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_WebPEncode_Libwebp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_GifDecode_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_GifDecode_Giflib)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_GifEncode_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_GifEncode_Giflib)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_GifWriter_OursIndexed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_GifWriter_ImageMagick)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ExrDecode_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ExrDecode_OpenExr)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ExrEncode_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ExrEncode_OpenExr)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// FNV-1a of some bytes, printed so that a faster writer can show the same file.
std::uint64_t fnv1a(const Bytes& bytes) {
  std::uint64_t h = 14695981039346656037ull;
  // XOR comes before the multiplication, which wraps modulo 2^64. Empty input returns the starting
  // value.
  for (const std::uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  (void)webp_file();
  fmt::print("GIF of the paletted photo: {} bytes, FNV-1a {:016x}\n", gif_file().size(),
             fnv1a(gif_file()));
  (void)exr_file();
  (void)raw_paletted_file();
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, [](const auto& v) {
    auto ratio = [&](const char* ours, const char* peer, const char* what) {
      // Both values must be positive, or the line is left out. Below 1 means ours is faster: 80 ms
      // against 100 ms prints 0.80x.
      const double a = corvanthel_bench::value_of(v, ours), b = corvanthel_bench::value_of(v, peer);
      if (a > 0 && b > 0) fmt::print("{:<58} {:.2f}x the peer's time\n", what, a / b);
    };
    fmt::print("\n24 megapixels, {} hardware threads (the machine may be shared: times vary)\n",
               corvanthel_base::usable_processors());
    ratio("BM_WebPDecode_Ours", "BM_WebPDecode_Libwebp",
          "WebP decode (lossy q90), front door vs libwebp");
    ratio("BM_WebPEncode_Ours", "BM_WebPEncode_Libwebp",
          "WebP encode (lossy q90), front door vs libwebp");
    ratio("BM_GifDecode_Ours", "BM_GifDecode_Giflib", "GIF decode, front door vs giflib");
    ratio("BM_GifEncode_Ours", "BM_GifEncode_Giflib",
          "GIF encode from RGBA, front door vs giflib from indices");
    ratio("BM_GifWriter_OursIndexed", "BM_GifEncode_Giflib", "GIF writer from indices vs giflib");
    ratio("BM_GifWriter_OursIndexed", "BM_GifWriter_ImageMagick",
          "GIF writer (paletted) vs ImageMagick convert");
    ratio("BM_ExrDecode_Ours", "BM_ExrDecode_OpenExr",
          "OpenEXR decode (half RGBA, ZIP) vs library");
    ratio("BM_ExrEncode_Ours", "BM_ExrEncode_OpenExr",
          "OpenEXR encode (half RGBA, ZIP) vs library");
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // Removed only after the runs, since the ImageMagick row reads it in every iteration.
  std::filesystem::remove(raw_paletted_file());
  return 0;
}
