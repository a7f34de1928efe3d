// A 200² RGBA surface of 8 and of 32 bits resized (bicubic) to a 300,000 × 1 strip, as Image Size
// does to a document, on one thread and on eight: the result's rows are far wider than the
// source's and far fewer, the case the order of the two passes matters for.
//
// Filtered resize of a 4000 × 3000 RGBA photo-sized surface of 8 and of 16 bits to half, to 137 %
// and to one and a half times its size with every method, as Image Size does for one layer (the
// clamp rectangle is the canvas), on one thread and on eight, beside OpenCV's resize of the same
// bytes with the matching kernels. The halving by bilinear and bicubic is measured too on square
// 8-bit photos of 1, 4, 16 and 64 megapixels, whose cost should grow as their pixels do: one whose
// colours are hashed so that the share of tied sums is the same at every size, and one hashed from
// the pixel's index as the 4000 × 3000 photo, whose share of ties grows with the side. Counters
// give output megapixels per second, and page faults and processor time per resize. OpenCV writes
// into an output it made once, as our resize's result tiles reuse the blocks of the last run's: a
// fresh output on every call would charge the peer alone for faulting its pages in.
//
// OpenCV's INTER_LINEAR and INTER_CUBIC keep their two and four taps an axis when shrinking, so at
// one half they average two by two pixels where our filters stretch by the shrink factor (four
// taps for the tent, eight for the cubic). libvips's reduce stretches its kernels the same way:
// it does our job, and the shrinks by one half are measured against it too, written into an
// output made once.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <vips/vips.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "corvanthel_algo/resample.hpp"
#include "hashed_photo.hpp"
#include "peer_reporter.hpp"
#include "usage_counters.hpp"
#include "vips_peer.hpp"

namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;
namespace resample = corvanthel_algo::resample;

constexpr std::int32_t kWidth = corvanthel_bench::kHashedPhotoWidth,
                       kHeight = corvanthel_bench::kHashedPhotoHeight;

using corvanthel_bench::hashed_photo_bytes;

const Surface& photo(bool wide) {
  static const auto make = [](bool w) {
    return Surface::from_interleaved(
        PixelFormat{ColorMode::Rgb, w ? SampleType::U16 : SampleType::U8, true},
        Rect{0, 0, kWidth, kHeight}, hashed_photo_bytes(w));
  };
  static const Surface narrow = make(false), broad = make(true);
  return wide ? broad : narrow;
}

constexpr const char* kNames[] = {"nearest", "bilinear", "bicubic", "lanczos", "preserveDetails"};

std::string label(std::int64_t method, std::int64_t percent, std::int64_t bits) {
  return std::string(kNames[method]) + " to " + std::to_string(percent) + "% at " +
         std::to_string(bits) + " bits";
}

// range(0): the method; range(1): the scale in per cent; range(2): threads; range(3): bits a
// sample, 8 or 16.
void BM_Resize(benchmark::State& state) {
  const tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                                    static_cast<std::size_t>(state.range(2)));
  const auto method = static_cast<resample::ResizeFilter>(state.range(0));
  const double scale = static_cast<double>(state.range(1)) / 100.0;
  const Surface& src = photo(state.range(3) == 16);
  // One resize before the timed ones, as the peer makes its output before them: each later
  // result takes the blocks of the one before.
  benchmark::DoNotOptimize(resample::resize(src, method, Rect{0, 0, kWidth, kHeight}, scale, scale));
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    Surface out = resample::resize(src, method, Rect{0, 0, kWidth, kHeight}, scale, scale);
    benchmark::DoNotOptimize(out);
  }
  const double out_pixels = kWidth * scale * kHeight * scale;
  state.counters["out_Mpx/s"] =
      benchmark::Counter(out_pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.SetLabel(label(state.range(0), state.range(1), state.range(3)));
}

// The same resize by OpenCV: INTER_NEAREST, INTER_LINEAR, INTER_CUBIC and INTER_LANCZOS4 for the
// first four methods.
void BM_ResizeOpenCv(benchmark::State& state) {
  cv::setNumThreads(static_cast<int>(state.range(2)));
  constexpr int kFlags[] = {cv::INTER_NEAREST, cv::INTER_LINEAR, cv::INTER_CUBIC,
                            cv::INTER_LANCZOS4};
  const double scale = static_cast<double>(state.range(1)) / 100.0;
  const bool wide = state.range(3) == 16;
  const cv::Mat src(kHeight, kWidth, wide ? CV_16UC4 : CV_8UC4,
                    const_cast<std::uint8_t*>(hashed_photo_bytes(wide).data()));
  cv::Mat out;
  cv::resize(src, out, cv::Size(), scale, scale, kFlags[state.range(0)]);
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    cv::resize(src, out, cv::Size(), scale, scale, kFlags[state.range(0)]);
    benchmark::DoNotOptimize(out.data);
  }
  const double out_pixels = kWidth * scale * kHeight * scale;
  state.counters["out_Mpx/s"] =
      benchmark::Counter(out_pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.SetLabel(label(state.range(0), state.range(1), state.range(3)));
}

// Shrinks the w × h RGBA image at `bytes` (8 or 16 bits a sample) by one half with libvips's
// reduce on `threads` threads, the kernel of our method `method` (bilinear or bicubic) stretched
// by the shrink factor as ours is, into an output made once.
void reduce_half_vips(benchmark::State& state, const void* bytes, int w, int h, bool wide,
                      std::int64_t method, std::int64_t threads) {
  static const bool started = VIPS_INIT("resample_bench") == 0;
  if (!started) {
    state.SkipWithError("libvips did not start");
    return;
  }
  vips_concurrency_set(static_cast<int>(threads));
  const VipsKernel kernel = method == 1 ? VIPS_KERNEL_LINEAR : VIPS_KERNEL_CUBIC;
  const VipsBandFormat format = wide ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR;
  const std::size_t size = std::size_t(w) * std::size_t(h) * 4 * (wide ? 2 : 1);
  std::vector<std::uint8_t> out(std::size_t(w / 2) * std::size_t(h / 2) * 4 * (wide ? 2 : 1));
  const auto once = [&] {
    VipsImage* in = vips_image_new_from_memory(bytes, size, w, h, 4, format);
    VipsImage* reduced = nullptr;
    const bool ok = in && vips_reduce(in, &reduced, 2.0, 2.0, "kernel", kernel, nullptr) == 0 &&
                    corvanthel_bench::vips_write_into(reduced, out);
    if (in) g_object_unref(in);
    return ok;
  };
  if (!once()) {
    state.SkipWithError("libvips reduce failed");
    return;
  }
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state)
    if (!once()) {
      state.SkipWithError("libvips reduce failed");
      break;
    }
  state.counters["out_Mpx/s"] = benchmark::Counter(double(w / 2) * double(h / 2) / 1e6,
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

// range(0): the method (bilinear or bicubic); range(1): threads; range(2): bits a sample. The
// 4000 × 3000 photo shrunk to 50 % by libvips, beside BM_Resize's rows at 50 %.
void BM_ResizeHalfVips(benchmark::State& state) {
  const bool wide = state.range(2) == 16;
  reduce_half_vips(state, hashed_photo_bytes(wide).data(), kWidth, kHeight, wide, state.range(0),
                   state.range(1));
  state.SetLabel(label(state.range(0), 50, state.range(2)));
}

// The side of a square photo of `mp` megapixels: 1024 √mp.
std::int32_t square_side(std::int64_t mp) {
  return std::int32_t(1024 * std::lround(std::sqrt(double(mp))));
}

// A square 8-bit photo of `mp` megapixels, opaque, each colour sample a hash of its column, row
// and channel, made once per size. Not the 4000 × 3000 photo's hash of the pixel's index: at a
// side that is a power of two, that index's rows repeat each other's bits, and the share of
// halved pixels whose sums tie (which take the float passes, ten times a plain pixel's cost)
// grows with the side, 5 % at 2048, 30 % at 4096, 80 % at 8192; this photo's is 4 % at any size.
const std::vector<std::uint8_t>& square_bytes(std::int64_t mp) {
  static std::map<std::int64_t, std::vector<std::uint8_t>> made;
  auto& b = made[mp];
  if (b.empty()) {
    const auto side = std::size_t(square_side(mp));
    b.resize(side * side * 4);
    const auto mix = [](std::uint32_t v) {
      v ^= v >> 16;
      v *= 0x7feb352du;
      v ^= v >> 15;
      v *= 0x846ca68bu;
      return v ^ (v >> 16);
    };
    for (std::size_t y = 0; y < side; ++y)
      for (std::size_t x = 0; x < side; ++x)
        for (std::size_t c = 0; c < 4; ++c)
          b[(y * side + x) * 4 + c] = c == 3 ? 255
                                             : std::uint8_t(mix(std::uint32_t(x) * 0x9E3779B1u ^
                                                                std::uint32_t(y) * 0x85EBCA77u ^
                                                                std::uint32_t(c) * 0xC2B2AE3Du) >>
                                                            24);
  }
  return b;
}

// A square 8-bit photo of `mp` megapixels, opaque, each pixel's colours the hash of its index
// that the 4000 × 3000 photo takes, made once per size: at a side that is a power of two its
// halved sums tie the more often the larger the side.
const std::vector<std::uint8_t>& index_square_bytes(std::int64_t mp) {
  static std::map<std::int64_t, std::vector<std::uint8_t>> made;
  auto& b = made[mp];
  if (b.empty()) {
    const auto side = std::size_t(square_side(mp));
    b.resize(side * side * 4);
    for (std::size_t i = 0; i < b.size(); ++i)
      b[i] = (i % 4 == 3) ? 255 : std::uint8_t(((i / 4) * 2654435761u) >> 13);
  }
  return b;
}

using SquareBytes = const std::vector<std::uint8_t>& (*)(std::int64_t mp);

// range(0): the method (bilinear or bicubic); range(1): megapixels; range(2): threads. Halving
// the photo `bytes` gives.
void halve_by_size(benchmark::State& state, SquareBytes bytes) {
  const tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                                    static_cast<std::size_t>(state.range(2)));
  const std::int32_t side = square_side(state.range(1));
  const Rect rect{0, 0, side, side};
  const Surface src = Surface::from_interleaved(PixelFormat{ColorMode::Rgb, SampleType::U8, true},
                                                rect, bytes(state.range(1)));
  const auto method = static_cast<resample::ResizeFilter>(state.range(0));
  // One halving before the timed ones, as the peers make their outputs before them: the 64 MP
  // photo alone fills the blocks kept of dead tiles, so that the first result of a row faults its
  // pages in, which its few runs shared out (a tenth of each run's time at 64 MP, none at 16).
  benchmark::DoNotOptimize(resample::resize(src, method, rect, 0.5, 0.5));
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    Surface out = resample::resize(src, method, rect, 0.5, 0.5);
    benchmark::DoNotOptimize(out);
  }
  state.counters["out_Mpx/s"] =
      benchmark::Counter(double(side) * side / 4e6, benchmark::Counter::kIsIterationInvariantRate);
  state.SetLabel(std::string(kNames[state.range(0)]) + " to 50% of " +
                 std::to_string(state.range(1)) + " MP");
}

void BM_HalveBySize(benchmark::State& state) { halve_by_size(state, square_bytes); }
void BM_HalveIndexHashed(benchmark::State& state) { halve_by_size(state, index_square_bytes); }

// The same halving by OpenCV: INTER_LINEAR and INTER_CUBIC for the two methods, and INTER_AREA
// (range(0) 3), the average of each two by two source pixels.
void halve_by_size_open_cv(benchmark::State& state, SquareBytes bytes) {
  cv::setNumThreads(static_cast<int>(state.range(2)));
  constexpr int kFlags[] = {cv::INTER_NEAREST, cv::INTER_LINEAR, cv::INTER_CUBIC, cv::INTER_AREA};
  constexpr const char* kOpenCvNames[] = {"nearest", "bilinear", "bicubic", "area"};
  const std::int32_t side = square_side(state.range(1));
  const cv::Mat src(side, side, CV_8UC4, const_cast<std::uint8_t*>(bytes(state.range(1)).data()));
  cv::Mat out;
  cv::resize(src, out, cv::Size(), 0.5, 0.5, kFlags[state.range(0)]);
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    cv::resize(src, out, cv::Size(), 0.5, 0.5, kFlags[state.range(0)]);
    benchmark::DoNotOptimize(out.data);
  }
  state.counters["out_Mpx/s"] =
      benchmark::Counter(double(side) * side / 4e6, benchmark::Counter::kIsIterationInvariantRate);
  state.SetLabel(std::string(kOpenCvNames[state.range(0)]) + " to 50% of " +
                 std::to_string(state.range(1)) + " MP");
}

void BM_HalveBySizeOpenCv(benchmark::State& state) { halve_by_size_open_cv(state, square_bytes); }
void BM_HalveIndexHashedOpenCv(benchmark::State& state) {
  halve_by_size_open_cv(state, index_square_bytes);
}

// The same halving by libvips's reduce. range(0): the method (bilinear or bicubic); range(1):
// megapixels; range(2): threads.
void halve_by_size_vips(benchmark::State& state, SquareBytes bytes) {
  const std::int32_t side = square_side(state.range(1));
  reduce_half_vips(state, bytes(state.range(1)).data(), side, side, false, state.range(0),
                   state.range(2));
  state.SetLabel(std::string(kNames[state.range(0)]) + " to 50% of " +
                 std::to_string(state.range(1)) + " MP");
}

void BM_HalveBySizeVips(benchmark::State& state) { halve_by_size_vips(state, square_bytes); }
void BM_HalveIndexHashedVips(benchmark::State& state) {
  halve_by_size_vips(state, index_square_bytes);
}

// range(0): bits a sample, 8 or 32; range(1): threads.
void BM_ResizeToStrip(benchmark::State& state) {
  const tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                                    static_cast<std::size_t>(state.range(1)));
  const PixelFormat format{ColorMode::Rgb, state.range(0) == 32 ? SampleType::F32 : SampleType::U8,
                           true};
  Surface src(format);
  std::vector<float> px;
  for (std::int32_t y = 0; y < 200; ++y)
    for (std::int32_t x = 0; x < 200; ++x)
      px.insert(px.end(), {static_cast<float>(x) / 200.0f, static_cast<float>(y) / 200.0f,
                           static_cast<float>((x * y) % 7) / 7.0f, 1.0f});
  src.write_region(Rect{0, 0, 200, 200}, px);
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    Surface out = resample::resize(src, resample::ResizeFilter::Bicubic, Rect{0, 0, 200, 200},
                                   1500.0, 0.005);
    benchmark::DoNotOptimize(out);
  }
  state.SetLabel("200x200 to 300000x1 at " + std::to_string(state.range(0)) + " bits");
}
BENCHMARK(BM_ResizeToStrip)
    ->ArgsProduct({{8, 32}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(BM_Resize)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {50, 137, 150}, {1, 8}, {8, 16}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ResizeOpenCv)
    ->ArgsProduct({{0, 1, 2, 3}, {50, 137, 150}, {1, 8}, {8, 16}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ResizeHalfVips)
    ->ArgsProduct({{1, 2}, {1, 8}, {8, 16}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_HalveBySize)
    ->ArgsProduct({{1, 2}, {1, 4, 16, 64}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_HalveBySizeOpenCv)
    ->ArgsProduct({{1, 2}, {1, 4, 16, 64}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_HalveBySizeVips)
    ->ArgsProduct({{1, 2}, {1, 4, 16, 64}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_HalveIndexHashed)
    ->ArgsProduct({{1, 2}, {1, 4, 16, 64}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_HalveIndexHashedOpenCv)
    ->ArgsProduct({{1, 2, 3}, {1, 4, 16, 64}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_HalveIndexHashedVips)
    ->ArgsProduct({{1, 2}, {1, 4, 16, 64}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Ours ÷ peer in real time for the rows people compare, then by processor time over the passes:
// a peer whose filter takes fewer taps at one half than ours (OpenCV) is marked as doing another
// job.
struct Ratio {
  const char* what;
  const char* ours;
  const char* peer;
  const char* job;
};

constexpr Ratio kRatios[] = {
    {"bilinear 4000x3000 to 50%, 8 bits, 1 thread", "BM_Resize/1/50/1/8",
     "BM_ResizeOpenCv/1/50/1/8", "cv::resize INTER_LINEAR, 2 taps an axis: another job"},
    {"bilinear 4000x3000 to 50%, 8 bits, 1 thread", "BM_Resize/1/50/1/8",
     "BM_ResizeHalfVips/1/1/8", "vips_reduce linear: the same job"},
    {"bilinear 4000x3000 to 50%, 8 bits, 8 threads", "BM_Resize/1/50/8/8",
     "BM_ResizeOpenCv/1/50/8/8", "cv::resize INTER_LINEAR, 2 taps an axis: another job"},
    {"bilinear 4000x3000 to 50%, 8 bits, 8 threads", "BM_Resize/1/50/8/8",
     "BM_ResizeHalfVips/1/8/8", "vips_reduce linear: the same job"},
    {"bilinear 4000x3000 to 137%, 8 bits, 1 thread", "BM_Resize/1/137/1/8",
     "BM_ResizeOpenCv/1/137/1/8", "cv::resize INTER_LINEAR"},
    {"bilinear 4000x3000 to 137%, 8 bits, 8 threads", "BM_Resize/1/137/8/8",
     "BM_ResizeOpenCv/1/137/8/8", "cv::resize INTER_LINEAR"},
    {"bilinear halving 1 MP, 1 thread", "BM_HalveBySize/1/1/1", "BM_HalveBySizeOpenCv/1/1/1",
     "cv::resize INTER_LINEAR, 2 taps an axis: another job"},
    {"bilinear halving 4 MP, 1 thread", "BM_HalveBySize/1/4/1", "BM_HalveBySizeOpenCv/1/4/1",
     "cv::resize INTER_LINEAR, 2 taps an axis: another job"},
    {"bilinear halving 16 MP, 1 thread", "BM_HalveBySize/1/16/1", "BM_HalveBySizeOpenCv/1/16/1",
     "cv::resize INTER_LINEAR, 2 taps an axis: another job"},
    {"bilinear halving 64 MP, 1 thread", "BM_HalveBySize/1/64/1", "BM_HalveBySizeOpenCv/1/64/1",
     "cv::resize INTER_LINEAR, 2 taps an axis: another job"},
    {"bilinear halving 1 MP, 1 thread", "BM_HalveBySize/1/1/1", "BM_HalveBySizeVips/1/1/1",
     "vips_reduce linear: the same job"},
    {"bilinear halving 4 MP, 1 thread", "BM_HalveBySize/1/4/1", "BM_HalveBySizeVips/1/4/1",
     "vips_reduce linear: the same job"},
    {"bilinear halving 16 MP, 1 thread", "BM_HalveBySize/1/16/1", "BM_HalveBySizeVips/1/16/1",
     "vips_reduce linear: the same job"},
    {"bilinear halving 64 MP, 1 thread", "BM_HalveBySize/1/64/1", "BM_HalveBySizeVips/1/64/1",
     "vips_reduce linear: the same job"},
    {"bilinear halving 16 MP, 8 threads", "BM_HalveBySize/1/16/8", "BM_HalveBySizeOpenCv/1/16/8",
     "cv::resize INTER_LINEAR, 2 taps an axis: another job"},
    {"bilinear halving 16 MP, 8 threads", "BM_HalveBySize/1/16/8", "BM_HalveBySizeVips/1/16/8",
     "vips_reduce linear: the same job"},
};

void print_ratios(const corvanthel_bench::PeerReporter::Values& values) {
  for (const Ratio& r : kRatios) {
    const double ours = corvanthel_bench::value_of(values, r.ours),
                 peer = corvanthel_bench::value_of(values, r.peer);
    if (ours > 0 && peer > 0)
      std::printf("%-46s %.2fx the peer's time (%s) %s\n", r.what, ours / peer, r.job,
                  corvanthel_bench::pair_figures(r.ours, r.peer).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, print_ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
