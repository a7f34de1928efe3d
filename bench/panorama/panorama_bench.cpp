// The panorama pipeline against OpenCV in the same run, on eight threads: corner features of six
// 1200-pixel proxies (ORB at 800 features), matching every pair (brute-force Hamming k = 2 with
// the ratio test, then a RANSAC homography), and the multi-band blend of six placed images; and
// the merge of three bracketed exposures (alignment on 1536-pixel proxies, response recovery and
// the radiance merge) against AlignMTB, CalibrateDebevec and MergeDebevec; and a five-image
// focus stack against enfuse.
#include <benchmark/benchmark.h>
#include <tbb/task_arena.h>
#include <unistd.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/photo.hpp>
#include <opencv2/stitching/detail/blenders.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "alternating.hpp"
#include "corvanthel_algo/hdr.hpp"
#include "corvanthel_algo/panorama.hpp"
#include "corvanthel_algo/pyramid.hpp"
#include "output_hash.hpp"
#include "panorama_scene.hpp"

namespace {

namespace pano = corvanthel_algo::panorama;
using corvanthel_bench::alternate;

constexpr std::size_t kW = 1200, kH = 800;
constexpr int kThreads = 8;

// Six views of one scene, 180 px apart in a 3 × 2 grid, as floats and as 8-bit images.
struct Proxies {
  std::vector<std::vector<float>> planes;
  std::vector<cv::Mat> mats;
};

const Proxies& proxies() {
  static const Proxies p = [] {
    Proxies out;
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 3; ++c) {
        const double ox = 700.0 * c, oy = 500.0 * r;
        out.planes.push_back(corvanthel_algo::test_support::render_view(
            kW, kH, [&](double x, double y, double& u, double& v) {
              u = (x + ox) * 0.5;
              v = (y + oy) * 0.5;
              return true;
            }));
        cv::Mat m(static_cast<int>(kH), static_cast<int>(kW), CV_8UC1);
        for (std::size_t i = 0; i < kW * kH; ++i)
          m.data[i] = static_cast<std::uint8_t>(
              std::clamp(out.planes.back()[i], 0.0f, 1.0f) * 255.0f + 0.5f);
        out.mats.push_back(m);
      }
    return out;
  }();
  return p;
}

std::vector<pano::ImageFeatures> our_features() {
  std::vector<pano::GreyImage> images;
  for (const auto& p : proxies().planes) images.push_back({kW, kH, p, std::nullopt});
  return pano::detect_many(images, 800);
}

void BM_DetectSixProxies(benchmark::State& state) {
  tbb::task_arena arena(kThreads);
  cv::setNumThreads(kThreads);
  const auto orb = cv::ORB::create(800);
  const auto r = alternate(
      state, [&] { arena.execute([&] { benchmark::DoNotOptimize(our_features()); }); },
      [&] {
        std::vector<cv::Mat> desc(6);
        std::vector<std::vector<cv::KeyPoint>> kps(6);
        cv::parallel_for_(cv::Range(0, 6), [&](const cv::Range& range) {
          for (int i = range.start; i < range.end; ++i)
            orb->detectAndCompute(proxies().mats[static_cast<std::size_t>(i)], cv::noArray(),
                                  kps[static_cast<std::size_t>(i)],
                                  desc[static_cast<std::size_t>(i)]);
        });
        benchmark::DoNotOptimize(desc);
      });
  std::printf("detect six proxies: ours %.2f ms, ORB %.2f ms, speed-up %.2f (goal 1)\n", r.ours_ms,
              r.peer_ms, 1.0 / r.ratio);
  // Every point and descriptor bit, so that a faster detector can show it finds the same.
  std::uint64_t h = 0;
  for (const auto& f : our_features()) {
    for (const auto& p : f.points)
      h = corvanthel_bench::mix(h ^ corvanthel_bench::mix(std::bit_cast<std::uint64_t>(p.x)) ^
                                std::bit_cast<std::uint64_t>(p.y));
    for (const auto& d : f.descriptors)
      for (const std::uint64_t w : d.words) h = corvanthel_bench::mix(h ^ w);
  }
  std::printf("detect hash %016llx\n", static_cast<unsigned long long>(h));
}
BENCHMARK(BM_DetectSixProxies)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MatchSixProxies(benchmark::State& state) {
  tbb::task_arena arena(kThreads);
  cv::setNumThreads(kThreads);
  const auto features = our_features();
  // The peer matches the same points with our descriptors, as 32-byte rows.
  std::vector<cv::Mat> desc;
  std::vector<std::vector<cv::Point2f>> pts;
  for (const auto& f : features) {
    cv::Mat d(static_cast<int>(f.descriptors.size()), 32, CV_8UC1);
    for (std::size_t k = 0; k < f.descriptors.size(); ++k)
      std::memcpy(d.ptr(static_cast<int>(k)), f.descriptors[k].words.data(), 32);
    desc.push_back(d);
    std::vector<cv::Point2f> p;
    for (const auto& q : f.points) p.emplace_back(static_cast<float>(q.x), static_cast<float>(q.y));
    pts.push_back(std::move(p));
  }
  std::vector<std::pair<int, int>> pairs;
  for (int a = 0; a < 6; ++a)
    for (int b = a + 1; b < 6; ++b) pairs.emplace_back(a, b);
  const auto r = alternate(
      state, [&] { arena.execute([&] { benchmark::DoNotOptimize(pano::match_pairs(features)); }); },
      [&] {
        std::vector<cv::Mat> homographies(pairs.size());
        cv::parallel_for_(
            cv::Range(0, static_cast<int>(pairs.size())), [&](const cv::Range& range) {
              const cv::BFMatcher matcher(cv::NORM_HAMMING);
              for (int i = range.start; i < range.end; ++i) {
                const auto [a, b] = pairs[static_cast<std::size_t>(i)];
                std::vector<std::vector<cv::DMatch>> knn;
                matcher.knnMatch(desc[static_cast<std::size_t>(b)],
                                 desc[static_cast<std::size_t>(a)], knn, 2);
                std::vector<cv::Point2f> src, dst;
                for (const auto& m : knn)
                  if (m.size() == 2 && m[0].distance <= 0.8f * m[1].distance) {
                    src.push_back(
                        pts[static_cast<std::size_t>(b)][static_cast<std::size_t>(m[0].queryIdx)]);
                    dst.push_back(
                        pts[static_cast<std::size_t>(a)][static_cast<std::size_t>(m[0].trainIdx)]);
                  }
                if (src.size() >= 8)
                  homographies[static_cast<std::size_t>(i)] =
                      cv::findHomography(src, dst, cv::RANSAC, 4.0);
              }
            });
        benchmark::DoNotOptimize(homographies);
      });
  std::printf(
      "match six proxies: ours %.2f ms, BFMatcher + findHomography %.2f ms, speed-up %.2f (goal "
      "1.5)\n",
      r.ours_ms, r.peer_ms, 1.0 / r.ratio);
}
BENCHMARK(BM_MatchSixProxies)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Six placed RGB images of w × h in a 3 × 2 grid overlapping by a third, with hard seams.
void BM_MultibandSix(benchmark::State& state) {
  const auto w = static_cast<std::size_t>(state.range(0)), h = w * 2 / 3;
  tbb::task_arena arena(kThreads);
  cv::setNumThreads(kThreads);
  const std::size_t step_x = w * 2 / 3, step_y = h * 2 / 3;
  const std::size_t cw = step_x * 2 + w, ch = step_y + h;
  std::vector<pano::RoiImage> images;
  std::vector<std::vector<float>> seams;
  std::vector<cv::Mat> mats, masks;
  std::vector<cv::Point> corners;
  for (std::size_t r = 0; r < 2; ++r)
    for (std::size_t c = 0; c < 3; ++c) {
      pano::RoiImage im;
      im.width = w;
      im.height = h;
      im.channels = 3;
      im.x = static_cast<std::int32_t>(c * step_x);
      im.y = static_cast<std::int32_t>(r * step_y);
      im.mask.assign(w * h, 1.0f);
      im.pixels.resize(w * h * 3);
      cv::Mat m(static_cast<int>(h), static_cast<int>(w), CV_16SC3);
      cv::Mat mask(static_cast<int>(h), static_cast<int>(w), CV_8UC1);
      std::vector<float> seam(w * h);
      for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
          const std::size_t gx = im.x + x, gy = im.y + y;
          const float v = static_cast<float>(((gx * 7 + gy * 13) % 97) / 97.0 * 0.8 + 0.1);
          for (std::size_t k = 0; k < 3; ++k) im.pixels[(y * w + x) * 3 + k] = v;
          m.at<cv::Vec3s>(static_cast<int>(y), static_cast<int>(x)) =
              cv::Vec3s(static_cast<short>(v * 255), static_cast<short>(v * 255),
                        static_cast<short>(v * 255));
          // The owner of a canvas pixel: the image of its grid cell, the last column and row
          // reaching to the canvas edge.
          const bool mine = std::min<std::size_t>(gx / step_x, 2) == c &&
                            std::min<std::size_t>(gy / step_y, 1) == r;
          seam[y * w + x] = mine ? 1.0f : 0.0f;
          mask.at<std::uint8_t>(static_cast<int>(y), static_cast<int>(x)) =
              seam[y * w + x] > 0 ? 255 : 0;
        }
      images.push_back(std::move(im));
      seams.push_back(std::move(seam));
      mats.push_back(m);
      masks.push_back(mask);
      corners.emplace_back(static_cast<int>(c * step_x), static_cast<int>(r * step_y));
    }
  const auto r = alternate(
      state,
      [&] {
        arena.execute([&] { benchmark::DoNotOptimize(pano::multiband(cw, ch, images, seams, 7)); });
      },
      [&] {
        cv::detail::MultiBandBlender blender(false, 7);
        blender.prepare(cv::Rect(0, 0, static_cast<int>(cw), static_cast<int>(ch)));
        for (std::size_t i = 0; i < mats.size(); ++i) blender.feed(mats[i], masks[i], corners[i]);
        cv::Mat out, out_mask;
        blender.blend(out, out_mask);
        benchmark::DoNotOptimize(out.data);
      });
  std::printf(
      "multiband six %zu x %zu: ours %.2f ms, MultiBandBlender %.2f ms, speed-up %.2f (goal 1.5)\n",
      w, h, r.ours_ms, r.peer_ms, 1.0 / r.ratio);
  arena.execute([&] {
    const pano::Blend b = pano::multiband(cw, ch, images, seams, 7);
    std::printf("multiband hash %016llx %016llx\n",
                static_cast<unsigned long long>(corvanthel_bench::output_hash(b.image)),
                static_cast<unsigned long long>(corvanthel_bench::output_hash(b.coverage)));
  });
}
BENCHMARK(BM_MultibandSix)->Arg(1200)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Three exposures (2 EV apart) of w × 2w/3 pixels rendered through the sRGB response.
void BM_HdrMergeThree(benchmark::State& state) {
  const auto w = static_cast<std::size_t>(state.range(0)), h = w * 2 / 3;
  tbb::task_arena arena(kThreads);
  cv::setNumThreads(kThreads);
  const double times[] = {0.25, 1.0, 4.0};
  std::vector<std::vector<float>> images(3, std::vector<float>(w * h * 4));
  std::vector<cv::Mat> mats;
  for (std::size_t i = 0; i < 3; ++i) {
    cv::Mat m(static_cast<int>(h), static_cast<int>(w), CV_8UC3);
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x) {
        const double e = 0.02 * std::pow(60.0, double(x) / double(w)) *
                         (0.6 + 0.4 * corvanthel_algo::test_support::scene_value(double(x) * 0.3,
                                                                                 double(y) * 0.3)) *
                         times[i];
        const float lin = static_cast<float>(std::min(e, 1.0));
        const float v =
            std::round(
                (lin <= 0.0031308f ? 12.92f * lin : 1.055f * std::pow(lin, 1.0f / 2.4f) - 0.055f) *
                255.0f) /
            255.0f;
        float* px = &images[i][4 * (y * w + x)];
        px[0] = v;
        px[1] = v * 0.95f;
        px[2] = v * 0.9f;
        px[3] = 1.0f;
        m.at<cv::Vec3b>(static_cast<int>(y), static_cast<int>(x)) = cv::Vec3b(
            static_cast<std::uint8_t>(px[2] * 255), static_cast<std::uint8_t>(px[1] * 255),
            static_cast<std::uint8_t>(px[0] * 255));
      }
    mats.push_back(m);
  }
  const std::vector<float> cv_times = {0.25f, 1.0f, 4.0f};
  const auto r = alternate(
      state,
      [&] {
        arena.execute([&] {
          // Alignment as the command does it: grey proxies of at most 1536 cells a side.
          const std::size_t f = std::max<std::size_t>(1, (std::max(w, h) + 1535) / 1536);
          const std::size_t pw = (w + f - 1) / f, ph = (h + f - 1) / f;
          std::vector<std::vector<float>> proxies(3, std::vector<float>(pw * ph, 0.0f));
          for (std::size_t i = 0; i < 3; ++i) {
            std::vector<float> count(pw * ph, 0.0f);
            for (std::size_t y = 0; y < h; ++y)
              for (std::size_t x = 0; x < w; ++x) {
                const float* px = &images[i][4 * (y * w + x)];
                proxies[i][(y / f) * pw + x / f] +=
                    (54.0f * px[0] + 183.0f * px[1] + 19.0f * px[2]) / 256.0f;
                count[(y / f) * pw + x / f] += 1.0f;
              }
            for (std::size_t c = 0; c < pw * ph; ++c) proxies[i][c] /= std::max(count[c], 1.0f);
          }
          benchmark::DoNotOptimize(
              corvanthel_algo::hdr::mtb_offset(pw, ph, proxies[1], proxies[0], 5));
          benchmark::DoNotOptimize(
              corvanthel_algo::hdr::mtb_offset(pw, ph, proxies[1], proxies[2], 5));
          corvanthel_algo::hdr::MergeOptions options;
          options.exposures = {0.25, 1.0, 4.0};
          benchmark::DoNotOptimize(
              corvanthel_algo::hdr::merge(w, h, images, options).radiance.data());
        });
      },
      [&] {
        std::vector<cv::Mat> aligned;
        cv::createAlignMTB()->process(mats, aligned);
        cv::Mat response, hdr;
        cv::createCalibrateDebevec()->process(aligned, response, cv_times);
        cv::createMergeDebevec()->process(aligned, hdr, cv_times, response);
        benchmark::DoNotOptimize(hdr.data);
      });
  std::printf(
      "hdr merge of three %zu x %zu: ours %.2f ms, OpenCV %.2f ms, speed-up %.2f (goal 1.5)\n", w,
      h, r.ours_ms, r.peer_ms, 1.0 / r.ratio);
}
BENCHMARK(BM_HdrMergeThree)->Arg(6000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A five-image focus stack of w × 2w/3 pixels, each image sharp in its own band of columns:
// the sharpest-layer weights and the pyramid blend against enfuse's contrast-only hard-mask
// fusion of the same images written as 8-bit TIFF files (its run includes its file reading and
// writing).
void BM_FocusStackFive(benchmark::State& state) {
  const auto w = static_cast<std::size_t>(state.range(0)), h = w * 2 / 3;
  tbb::task_arena arena(kThreads);
  constexpr std::size_t kImages = 5;
  std::vector<std::vector<float>> values(kImages, std::vector<float>(w * h * 4)), lums(kImages),
      alphas(kImages, std::vector<float>(w * h, 1.0f));
  const auto dir = std::filesystem::temp_directory_path() / ("focus_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string inputs;
  for (std::size_t i = 0; i < kImages; ++i) {
    lums[i].resize(w * h);
    cv::Mat m(static_cast<int>(h), static_cast<int>(w), CV_8UC3);
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x) {
        const bool sharp = x * kImages / w == i;
        const float v = sharp ? float((x * 7 + y * 13) % 97) / 97.0f * 0.8f + 0.1f : 0.5f;
        float* px = &values[i][4 * (y * w + x)];
        px[0] = v;
        px[1] = v;
        px[2] = v;
        px[3] = 1.0f;
        lums[i][y * w + x] = v;
        m.at<cv::Vec3b>(static_cast<int>(y), static_cast<int>(x)) = cv::Vec3b::all(static_cast<std::uint8_t>(v * 255));
      }
    const auto path = dir / ("in" + std::to_string(i) + ".tif");
    cv::imwrite(path.string(), m);
    inputs += " '" + path.string() + "'";
  }
  const std::string command = "enfuse --exposure-weight=0 --saturation-weight=0 --contrast-weight=1 --hard-mask -o '" +
                              (dir / "out.tif").string() + "'" + inputs + " > /dev/null 2>&1";
  std::size_t levels = 1;
  for (std::size_t m = std::min(w, h); m >= 18 && levels < 10; m /= 2) ++levels;
  const auto r = alternate(
      state,
      [&] {
        arena.execute([&] {
          const auto weights = corvanthel_algo::pyramid::stack_weights(w, h, lums, alphas);
          benchmark::DoNotOptimize(corvanthel_algo::pyramid::blend(w, h, 4, values, weights, levels).data());
        });
      },
      [&] { benchmark::DoNotOptimize(std::system(command.c_str())); });
  std::filesystem::remove_all(dir);
  arena.execute([&] {
    const auto weights = corvanthel_algo::pyramid::stack_weights(w, h, lums, alphas);
    std::printf("focus stack hash %016llx\n",
                static_cast<unsigned long long>(corvanthel_bench::output_hash(
                    corvanthel_algo::pyramid::blend(w, h, 4, values, weights, levels))));
  });
  std::printf("focus stack of five %zu x %zu: ours %.2f ms, enfuse %.2f ms, speed-up %.2f (goal 2)\n", w, h,
              r.ours_ms, r.peer_ms, 1.0 / r.ratio);
}
BENCHMARK(BM_FocusStackFive)->Arg(4242)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  double load[3] = {0, 0, 0};
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = -1;
    std::fclose(f);
  }
  std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
