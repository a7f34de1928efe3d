// Colour-mode and pixel commands through the session, in one run, on a 6000 × 4000 synthetic
// photograph (smooth colour fields, edges and grain), beside their peers on the same pixels:
// - "image.mode.indexedColor" (adaptive, 256, diffusion) beside ImageMagick `-dither
//   FloydSteinberg -colors 256`, with the mean colour error (ΔE 2000) of each to the source;
// - "image.mode.bitmap" (diffusion) beside ImageMagick `-dither FloydSteinberg -monochrome`;
// - "image.rotation.arbitrary" by 30°, bicubic, on 10 layers beside libvips `similarity` of each;
// - "image.adjustments.equalize" beside ImageMagick `-equalize`.
// ImageMagick runs as its command-line program on raw pixel files; the time of the same program
// only reading and writing those files is measured too and subtracted in the ratio.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "corvanthel_color/convert.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "delta_e.hpp"
#include "peer_reporter.hpp"
#include "photo_pixels.hpp"
#include "vips_peer.hpp"

namespace {

using namespace corvanthel_engine;
using corvanthel_color::ColorMode;
using corvanthel_color::SampleType;
using corvanthel_doc::LayerContent;
using corvanthel_raster::Surface;

// At this size the RGB8 photograph takes 72,000,000 bytes and its RGBA8 form 96,000,000. kLayers
// sets both the layer count of our rotated document and the number of libvips rotations per run,
// so the two sides do the same amount of work.
constexpr int kW = 6000, kH = 4000, kLayers = 10;
const std::string kMagick = "/usr/bin/convert";
// The directory name is fixed, so a later run writes over the files of an earlier one.
const std::string kDir =
    (std::filesystem::temp_directory_path() / "corvanthel_mode_bench").string();

// RGB8 of a photograph-like image: broad colour gradients, hard-edged shapes and grain.
const std::vector<std::uint8_t>& photo() {
  // Built on the first call and shared by reference afterwards. That first call comes from
  // prepare_files, before the benchmarks run, so making the image falls into no measured time.
  static const std::vector<std::uint8_t> px = corvanthel_bench::photo_rgb8(kW, kH);
  return px;
}

// Widens 3 bytes a pixel to 4 with alpha 255, so the image is opaque throughout and only the
// layout changes.
std::vector<std::uint8_t> rgba_of(const std::vector<std::uint8_t>& rgb) {
  std::vector<std::uint8_t> out(rgb.size() / 3 * 4);
  for (std::size_t i = 0, j = 0; i < rgb.size(); i += 3, j += 4) {
    out[j] = rgb[i], out[j + 1] = rgb[i + 1], out[j + 2] = rgb[i + 2];
    out[j + 3] = 255;
  }
  return out;
}

// Integer luma: the weights add up to 1000 and the 500 rounds to the nearest value. Pure red gives
// (299 * 255 + 500) / 1000 = 76, and white gives 255500 / 1000 = 255, so the result stays within a
// byte.
std::vector<std::uint8_t> gray_of(const std::vector<std::uint8_t>& rgb) {
  std::vector<std::uint8_t> out(rgb.size() / 3);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] =
        std::uint8_t((299 * rgb[3 * i] + 587 * rgb[3 * i + 1] + 114 * rgb[3 * i + 2] + 500) / 1000);
  return out;
}

// A document of `layers` copies of the photograph, the lowest one its Background.
std::shared_ptr<const Document> photo_document(ColorMode mode, int layers) {
  Document d("photo", kW, kH, mode, SampleType::U8);
  const bool gray = mode == ColorMode::Grayscale;
  // The third member asks for an alpha channel, so the interleaved bytes below must be gray and
  // alpha (2 a pixel) or RGB and alpha (4 a pixel). A different channel count here needs a
  // different buffer.
  const corvanthel_color::PixelFormat format{mode, SampleType::U8, true};
  std::vector<std::uint8_t> bytes;
  if (gray) {
    const auto g = gray_of(photo());
    bytes.resize(g.size() * 2);
    for (std::size_t i = 0; i < g.size(); ++i) bytes[2 * i] = g[i], bytes[2 * i + 1] = 255;
  } else {
    bytes = rgba_of(photo());
  }
  for (int i = 0; i < layers; ++i) {
    // A new surface is filled for each layer from the one buffer, because the surface of the
    // previous pass has been moved into its layer.
    Surface s(format);
    s.write_interleaved({0, 0, kW, kH}, bytes);
    corvanthel_doc::Layer layer(i == 0 ? "Background" : "Layer " + std::to_string(i),
                                LayerContent::raster(std::move(s)));
    if (i == 0) layer.locks.transparency = layer.locks.position = true;
    d.layers.push_back(std::move(layer));
  }
  return std::make_shared<const Document>(std::move(d));
}

// Mean ΔE 2000 of every fourth pixel of every fourth row of `rgb` (3 bytes a pixel) against the
// photograph.
double mean_error(const std::vector<std::uint8_t>& rgb) {
  // One index serves both images, so `rgb` has to be the whole kW × kH picture in the layout of
  // photo(). The steps of 4 leave 1500 columns by 1000 rows, that is 1,500,000 samples, which
  // keeps the costly colour difference affordable.
  const auto& src = photo();
  double sum = 0;
  std::size_t n = 0;
  for (int y = 0; y < kH; y += 4)
    for (int x = 0; x < kW; x += 4) {
      const std::size_t i = (std::size_t(y) * kW + x) * 3;
      const auto lab = [](const std::uint8_t* c) {
        return corvanthel_color::convert::srgb_to_lab(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f);
      };
      sum += corvanthel_bench::delta_e_2000(lab(&src[i]), lab(&rgb[i]));
      ++n;
    }
  return sum / double(n);
}

// Written by indexed and indexed_magick and read by print_ratios once the benchmarks are over.
// Zero means that the case has not run, for example when a filter left it out, and the error line
// is then not printed.
double g_ours_error = 0, g_magick_error = 0;

void fail_if(benchmark::State& state, const Result<Dispatched>& r) {
  if (!r) state.SkipWithError(to_string(r.error()).c_str());
}

// Runs `id` on `doc`, taking it back between runs outside the timing; `after` sees the result.
template <typename After>
void command(benchmark::State& state, const std::shared_ptr<const Document>& doc, const char* id,
             const json::Value& params, After after) {
  // One session serves all iterations. Only the dispatch is timed: `after` and the undo run with
  // the timer paused, and `after` has to come first because the undo takes away the result it
  // looks at. The undo also gives the next iteration the same starting document.
  Session s;
  s.add_document(*doc, std::nullopt);
  for (auto _ : state) {
    fail_if(state, s.dispatch(id, params, false));
    state.PauseTiming();
    after(*s.active_doc()->doc);
    if (!s.undo()) state.SkipWithError("undo failed");
    state.ResumeTiming();
  }
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // file is complete when the function returns.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Times the ImageMagick command line `args` (input and output already in it) per run.
void magick(benchmark::State& state, const std::string& args) {
  const std::string command = kMagick + " -limit thread 8 " + args + " 2>/dev/null";
  for (auto _ : state) {
    // The clock spans the whole std::system call: starting the shell and the program, reading the
    // input, the operation and writing the output. The work happens in a child process, whose CPU
    // time this process's own timer would not count.
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("the ImageMagick program failed");
      break;
    }
    // Takes effect only for benchmarks registered with UseManualTime, so each case that calls
    // magick must be passed to `once` in main with `manual` true.
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

// Raw pixel files have no header, so the size and depth must stand before the file name, and the
// prefix names the channel layout: "-size 6000x4000 -depth 8 rgb:" followed by the path.
std::string size_args(const char* kind, const std::string& file) {
  return "-size " + std::to_string(kW) + "x" + std::to_string(kH) + " -depth 8 " + kind + ":" +
         file;
}

// Must run before any ImageMagick case, as those read these two files. Both come from photo(), so
// the peers work on the same pixels as our documents.
void prepare_files() {
  std::filesystem::create_directories(kDir);
  write_file(kDir + "/photo.rgb", photo());
  write_file(kDir + "/photo.gray", gray_of(photo()));
}

void indexed(benchmark::State& state) {
  // Static, so the document is built once and before the timed loop of `command` begins.
  static const auto doc = photo_document(ColorMode::Rgb, 1);
  const auto params =
      json::Object{{"palette", "adaptive"}, {"colors", 256}, {"dither", "diffusion"}};
  command(state, doc, "image.mode.indexedColor", params, [](const Document& d) {
    std::vector<std::uint8_t> rgb(std::size_t(kW) * kH * 3);
    const Surface& s = *d.layers[0].content.as_raster();
    const auto rgba = s.to_interleaved({0, 0, kW, kH});
    // The result is read as 4 bytes a pixel and the fourth is dropped, since mean_error compares
    // 3-byte pixels.
    for (std::size_t i = 0, j = 0; j < rgba.size(); i += 3, j += 4)
      rgb[i] = rgba[j], rgb[i + 1] = rgba[j + 1], rgb[i + 2] = rgba[j + 2];
    g_ours_error = mean_error(rgb);
  });
  state.counters["deltaE2000"] = g_ours_error;
}

void indexed_magick(benchmark::State& state) {
  magick(state, size_args("rgb", kDir + "/photo.rgb") +
                    " -dither FloydSteinberg -colors 256 rgb:" + kDir + "/im.rgb");
  // Read after the timed loop, so it measures the output of the last run and adds nothing to the
  // reported time.
  g_magick_error = mean_error(read_file(kDir + "/im.rgb"));
  state.counters["deltaE2000"] = g_magick_error;
}

// The same command line as the RGB cases but with no operation: the baseline that print_net_ratio
// subtracts for indexed colour and equalize.
void copy_magick(benchmark::State& state) {
  magick(state, size_args("rgb", kDir + "/photo.rgb") + " rgb:" + kDir + "/copy.rgb");
}

void bitmap(benchmark::State& state) {
  static const auto doc = photo_document(ColorMode::Grayscale, 1);
  command(state, doc, "image.mode.bitmap", json::Object{}, [](const Document&) {});
}

void bitmap_magick(benchmark::State& state) {
  magick(state, size_args("gray", kDir + "/photo.gray") +
                    " -dither FloydSteinberg -monochrome gray:" + kDir + "/im.gray");
}

// The gray cases need a baseline of their own, because their files are a third of the size of the
// RGB ones.
void gray_copy_magick(benchmark::State& state) {
  magick(state, size_args("gray", kDir + "/photo.gray") + " gray:" + kDir + "/copy.gray");
}

void equalize(benchmark::State& state) {
  static const auto doc = photo_document(ColorMode::Rgb, 1);
  command(state, doc, "image.adjustments.equalize", json::Object{}, [](const Document&) {});
}

void equalize_magick(benchmark::State& state) {
  magick(state, size_args("rgb", kDir + "/photo.rgb") + " -equalize rgb:" + kDir + "/eq.rgb");
}

void rotate(benchmark::State& state) {
  static const auto doc = photo_document(ColorMode::Rgb, kLayers);
  command(state, doc, "image.rotation.arbitrary",
          json::Object{{"angle", 30}, {"interpolation", "bicubic"}}, [](const Document&) {});
}

void rotate_vips(benchmark::State& state) {
  const auto px = rgba_of(photo());
  // libvips does not copy this memory, so `px` must outlive `in`; it is declared first and the
  // image is released before the function returns.
  VipsImage* in = vips_image_new_from_memory(px.data(), px.size(), kW, kH, 4, VIPS_FORMAT_UCHAR);
  VipsInterpolate* bicubic = vips_interpolate_new("bicubic");
  for (auto _ : state)
    for (int i = 0; i < kLayers; ++i) {
      VipsImage* out = nullptr;
      // The arguments after `&out` are name and value pairs, and the nullptr ends the list.
      if (vips_similarity(in, &out, "angle", 30.0, "interpolate", bicubic, nullptr) != 0) {
        state.SkipWithError(vips_error_buffer());
        break;
      }
      // libvips evaluates lazily: the call above mostly sets up the operation, and the pixels are
      // computed when the output is consumed, so this step belongs inside the timing.
      corvanthel_bench::vips_write_out(out);
    }
  g_object_unref(bicubic);
  g_object_unref(in);
}

// Our time over the peer's with the peer's bare file reading and writing taken out.
void print_net_ratio(const corvanthel_bench::PeerReporter::Values& v, const char* ours,
                     const char* peer, const char* io, const char* what, const char* goal) {
  // With ours at 300 ms, the peer at 500 and its bare copy at 200, this prints 0.60x and then 300
  // / (500 - 200) = 1.00x. If the copy took as long as the peer, no net time is left and the
  // second figure is printed as 0.00.
  const double a = corvanthel_bench::value_of(v, ours), b = corvanthel_bench::value_of(v, peer),
               c = corvanthel_bench::value_of(v, io);
  if (a > 0 && b > 0)
    std::printf("%-44s %.2fx its time, %.2fx without its file reading and writing (goal: %s)\n",
                what, a / b, b > c ? a / (b - c) : 0.0, goal);
}

void print_ratios(const corvanthel_bench::PeerReporter::Values& v) {
  std::printf("\nRatios (our time / the peer's)\n");
  print_net_ratio(v, "image.mode.indexedColor", "indexedColor/magick", "copy/magick",
                  "image.mode.indexedColor / -colors 256", "at most 1x");
  if (g_ours_error > 0 && g_magick_error > 0)
    std::printf("%-44s ours %.3f, ImageMagick's %.3f: %.2fx (goal: at most 1.1x)\n",
                "mean ΔE 2000 to the source", g_ours_error, g_magick_error,
                g_ours_error / g_magick_error);
  print_net_ratio(v, "image.mode.bitmap", "bitmap/magick", "grayCopy/magick",
                  "image.mode.bitmap / -monochrome", "at most 1x");
  // libvips runs inside this process on pixels in memory, so there is no file time to take out and
  // the plain ratio is used.
  corvanthel_bench::print_ratio(v, "image.rotation.arbitrary", "similarity/vips",
                                "image.rotation.arbitrary / vips similarity", "2x");
  print_net_ratio(v, "image.adjustments.equalize", "equalize/magick", "copy/magick",
                  "image.adjustments.equalize / -equalize", "at most 1x");
}

}  // namespace

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0]) != 0) return 1;
  benchmark::Initialize(&argc, argv);
  prepare_files();
  const auto once = [](const char* name, auto f, bool manual) {
    // The count is fixed at 2, so the library does not search for an iteration count with these
    // long cases. Ours are reported in wall-clock time, the same measure as the manual timing of
    // the peers.
    auto* b = benchmark::RegisterBenchmark(name, f)->Iterations(2)->Unit(benchmark::kMillisecond);
    if (manual)
      b->UseManualTime();
    else
      b->UseRealTime();
  };
  // These names are also the keys by which print_ratios looks up the times, so a name changed here
  // must be changed there too.
  once("image.mode.indexedColor", indexed, false);
  once("indexedColor/magick", indexed_magick, true);
  once("copy/magick", copy_magick, true);
  once("image.mode.bitmap", bitmap, false);
  once("bitmap/magick", bitmap_magick, true);
  once("grayCopy/magick", gray_copy_magick, true);
  once("image.rotation.arbitrary", rotate, false);
  once("similarity/vips", rotate_vips, false);
  once("image.adjustments.equalize", equalize, false);
  once("equalize/magick", equalize_magick, true);
  // print_ratios is handed to the reporter because it needs the times of several cases at once.
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, print_ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  vips_shutdown();
  return 0;
}
