// What the filter benchmarks share: the 6000 × 4000 RGBA 8-bit picture, as a surface and as an
// OpenCV matrix of floats, the runner's run over it with the tile edge of the filter commands,
// and runs of OpenCV and GEGL over it; the runner's runs and OpenCV's count their page faults and
// processor time.
#pragma once

#include <benchmark/benchmark.h>
#include <gegl.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <opencv2/core.hpp>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "corvanthel_algo/filter_runner.hpp"
#include "peer_reporter.hpp"
#include "usage_counters.hpp"

namespace corvanthel_bench::filters {

using corvanthel_algo::FilterParams;
using corvanthel_color::ColorMode;
using corvanthel_color::SampleType;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

inline constexpr int kW = 6000, kH = 4000;
inline const Rect kRect{0, 0, kW, kH};

// Pixel (x, y) of a photo-like RGBA picture: gradients, edges and texture, opaque.
inline void photo_pixel(int x, int y, std::uint8_t* p) {
  const float v = 0.5f + 0.3f * std::sin(float(x) * 0.01f) * std::cos(float(y) * 0.013f) +
                  0.1f * std::sin(float(x * 7 + y * 3));
  p[0] = std::uint8_t(std::clamp(v, 0.0f, 1.0f) * 255);
  p[1] = std::uint8_t((x / 97 + y / 61) % 2 ? 200 : 60);
  p[2] = std::uint8_t((x ^ y) & 255);
  p[3] = 255;
}

// The photo-like picture of kW x kH.
inline const std::vector<std::uint8_t>& picture() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> b(std::size_t(kW) * kH * 4);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) photo_pixel(x, y, b.data() + (std::size_t(y) * kW + x) * 4);
    return b;
  }();
  return bytes;
}

inline const Surface& surface() {
  static const Surface s =
      Surface::from_interleaved({ColorMode::Rgb, SampleType::U8, true}, kRect, picture());
  return s;
}

inline const cv::Mat& float_mat() {
  static const cv::Mat m = [] {
    cv::Mat u8(kH, kW, CV_8UC4, const_cast<std::uint8_t*>(picture().data())), f;
    u8.convertTo(f, CV_32FC4, 1.0 / 255);
    return f;
  }();
  return m;
}

// The picture's bytes as an OpenCV matrix of 8-bit samples (no copy).
inline cv::Mat rgba8_mat() {
  return {kH, kW, CV_8UC4, const_cast<std::uint8_t*>(picture().data())};
}

// Builds the shared inputs before any case runs, so that the first case to ask for them does not
// count their making in its time.
inline void prepare_inputs() {
  benchmark::DoNotOptimize(surface());
  benchmark::DoNotOptimize(float_mat());
}

inline void finish(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * std::int64_t(kW) * kH);
}

// The tile edge the filter commands choose: 256 for a filter that reads the whole source area,
// else twice the margin rounded up to a multiple of 64, kept within 256..2048.
inline std::int32_t tile_edge(const FilterParams& params) {
  const corvanthel_algo::Halo h = params.halo();
  if (h.whole) return 256;
  const std::uint64_t twice = (std::uint64_t(h.margin) * 2 + 63) / 64 * 64;
  return std::int32_t(std::clamp<std::uint64_t>(twice, 256, 2048));
}

inline void ours(benchmark::State& state, const FilterParams& params, int threads,
                 const Surface& source = surface()) {
  const std::int32_t edge = tile_edge(params);
  tbb::task_arena arena(threads);
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    Surface out = arena.execute([&] {
      return corvanthel_algo::apply_tiled(source, params, kRect, kRect, nullptr, edge, kRect);
    });
    benchmark::DoNotOptimize(out);
  }
  finish(state);
}

// Each OpenCV case writes into outputs it makes once (static matrices of its lambda): the
// runner's result tiles reuse the blocks of the last run's, so a fresh output on every call would
// charge the peer alone for faulting its pages in.
template <typename F>
inline void opencv(benchmark::State& state, int threads, F f) {
  cv::setNumThreads(threads);
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) f();
  finish(state);
}

// One GEGL operation with its properties over the picture, blitted to memory.
inline void gegl(benchmark::State& state, int threads, const char* op,
                 const std::vector<std::pair<const char*, double>>& props) {
  g_object_set(gegl_config(), "threads", threads, nullptr);
  std::vector<std::uint8_t> out(picture().size());
  const GeglRectangle r{0, 0, kW, kH};
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    GeglBuffer* buf =
        gegl_buffer_linear_new_from_data(const_cast<std::uint8_t*>(picture().data()),
                                         babl_format("R'G'B'A u8"), &r, kW * 4, nullptr, nullptr);
    GeglNode* graph = gegl_node_new();
    GeglNode* src =
        gegl_node_new_child(graph, "operation", "gegl:buffer-source", "buffer", buf, nullptr);
    GeglNode* node = gegl_node_new_child(graph, "operation", op, nullptr);
    for (const auto& [key, value] : props) {
      GParamSpec* spec = gegl_node_find_property(node, key);
      if (spec && G_PARAM_SPEC_VALUE_TYPE(spec) == G_TYPE_INT)
        gegl_node_set(node, key, int(value), nullptr);
      else
        gegl_node_set(node, key, value, nullptr);
    }
    gegl_node_link(src, node);
    gegl_node_blit(node, 1.0, &r, babl_format("R'G'B'A u8"), out.data(), GEGL_AUTO_ROWSTRIDE,
                   GEGL_BLIT_DEFAULT);
    g_object_unref(graph);
    g_object_unref(buf);
    benchmark::DoNotOptimize(out.data());
  }
  finish(state);
}

// A measurement of ours beside its peer's, and the ratio it should reach.
struct RatioPair {
  const char* ours;
  const char* peer;
  const char* goal;
};

// The ratios (peer time / our time) of every pair on one thread and on eight, each followed by
// ours ÷ peer by real and by processor time over the passes.
inline void print_pair_ratios(const corvanthel_bench::PeerReporter::Values& v,
                              std::span<const RatioPair> pairs) {
  std::printf("\nRatio (peer time / our time; above 1: ahead of the peer)\n");
  for (int t : {1, 8})
    for (const RatioPair& p : pairs) {
      const std::string suffix = "/t" + std::to_string(t);
      const std::string ours = std::string(p.ours) + suffix;
      const std::string peer = std::string(p.peer) + suffix;
      const double a = corvanthel_bench::value_of(v, ours), b = corvanthel_bench::value_of(v, peer);
      // Items per second: the ratio of rates is the inverse ratio of times.
      if (a > 0 && b > 0)
        std::printf("  %-24s %-16s %5.2fx (goal %s) %s\n", peer.c_str(), ours.c_str(), a / b,
                    p.goal, corvanthel_bench::pair_figures(ours, peer).c_str());
    }
}

}  // namespace corvanthel_bench::filters
