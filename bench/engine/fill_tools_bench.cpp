// "paint.bucket" on a 4000 × 3000 photo-like layer at tolerance 32, against OpenCV's flood fill
// (fixed range, 4-connected, the same tolerance) followed by painting the colour through its mask.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "../common/peer_reporter.hpp"
#include "session_bench.hpp"

namespace {

using namespace corvanthel_bench::engine;

constexpr std::int32_t kW = 4000, kH = 3000;

// A smooth picture with a little grain: slow waves of colour, so that a tolerance of 32 makes a
// large region with an irregular edge.
std::uint8_t photo_channel(std::int32_t x, std::int32_t y, int c) {
  const double wave = 70.0 * std::sin(x / (260.0 + 40.0 * c)) * std::cos(y / (190.0 + 30.0 * c));
  std::uint32_t h =
      std::uint32_t(x) * 0x9E3779B1u ^ std::uint32_t(y) * 0x85EBCA77u ^ std::uint32_t(c);
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  const double grain = double(h & 15u) - 7.5;
  return std::uint8_t(std::clamp(128.0 + wave + grain, 0.0, 255.0));
}

std::vector<std::uint8_t> photo_rgba() {
  std::vector<std::uint8_t> out(std::size_t(kW) * kH * 4);
  for (std::int32_t y = 0; y < kH; ++y)
    for (std::int32_t x = 0; x < kW; ++x) {
      std::uint8_t* p = &out[(std::size_t(y) * kW + std::size_t(x)) * 4];
      for (int c = 0; c < 3; ++c) p[c] = photo_channel(x, y, c);
      p[3] = 255;
    }
  return out;
}

const std::vector<std::uint8_t>& photo() {
  static const std::vector<std::uint8_t> pixels = photo_rgba();
  return pixels;
}

const char* kFill =
    R"({"x": 2000, "y": 1500, "tolerance": 32, "antiAlias": false, "color": "#2040c0"})";

void bucket(benchmark::State& state) {
  Surface layer(kRgba8);
  layer.write_interleaved(corvanthel_geom::Rect{0, 0, kW, kH}, photo());
  Document doc =
      Document::with_background("Fill", kW, kH, ColorMode::Rgb, SampleType::U8,
                                corvanthel_color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  doc.layers.push_back(corvanthel_doc::Layer("Photo", LayerContent::raster(std::move(layer))));
  Session s;
  s.add_document(std::move(doc), std::nullopt);
  const json::Value params = object(kFill);
  for (int warm = 0; warm < 2; ++warm) {
    if (!s.dispatch("paint.bucket", params, false) || !s.undo()) {
      state.SkipWithError("the first fills failed");
      return;
    }
  }
  for (auto _ : state) {
    fail_if(state, s.dispatch("paint.bucket", params, false));
    state.PauseTiming();
    if (!s.undo()) state.SkipWithError("undo failed");
    state.ResumeTiming();
  }
}

void opencv_flood(benchmark::State& state) {
  cv::Mat rgb(kH, kW, CV_8UC3);
  for (std::int32_t y = 0; y < kH; ++y)
    for (std::int32_t x = 0; x < kW; ++x) {
      const std::uint8_t* p = &photo()[(std::size_t(y) * kW + std::size_t(x)) * 4];
      rgb.at<cv::Vec3b>(y, x) = cv::Vec3b(p[0], p[1], p[2]);
    }
  cv::Mat target, mask;
  for (auto _ : state) {
    state.PauseTiming();
    rgb.copyTo(target);
    mask = cv::Mat::zeros(kH + 2, kW + 2, CV_8UC1);
    state.ResumeTiming();
    cv::floodFill(target, mask, cv::Point(2000, 1500), cv::Scalar(), nullptr,
                  cv::Scalar(32, 32, 32), cv::Scalar(32, 32, 32),
                  4 | cv::FLOODFILL_FIXED_RANGE | cv::FLOODFILL_MASK_ONLY | (255 << 8));
    target.setTo(cv::Scalar(0x20, 0x40, 0xc0), mask(cv::Rect(1, 1, kW, kH)));
    benchmark::DoNotOptimize(target.data);
  }
}

void print_ratios(const corvanthel_bench::PeerReporter::Values& v) {
  std::printf("\nRatios\n");
  corvanthel_bench::print_ratio(v, "paint.bucket", "floodFill/opencv",
                                "paint.bucket / OpenCV floodFill and mask", "at most 1x");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (const auto& [name, f] :
       {std::pair{"paint.bucket", &bucket}, std::pair{"floodFill/opencv", &opencv_flood}})
    benchmark::RegisterBenchmark(name, f)->Iterations(5)->UseRealTime()->Unit(
        benchmark::kMillisecond);
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, print_ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
