// The retouch tools against their peers, same run, same threads:
// - the seamless clone of a 1024 × 1024 region against OpenCV's seamlessClone (normal cloning);
// - "paint.healingBrush" and "paint.cloneStamp" of 300 points with a 100 px brush, and
//   "paint.blur" of 500 points at 200 px, on a 4000 × 3000 RGBA8 layer, against GIMP's heal,
//   clone and convolve (blur) tools over the same points in batch mode, timed inside its script;
// - "paint.patch" of a 512 × 512 selection on that layer against OpenCV's seamlessClone of the
//   same region, and the patch preview at a budget of 16384 cells against the command;
// - "paint.contentAwareMove" of a 400 × 300 selection on that layer against the shift-map
//   inpainting of OpenCV's extra photo module filling the same vacated hole, with the PSNR of
//   each against the texture under the moved object;
// - "paint.spotHealing" of a 60 px spot on a 256 × 256 texture against OpenCV's inpaint (Telea)
//   and the shift-map inpainting of its extra photo module on the same hole, with the PSNR of
//   each result against the untouched texture.
#include <benchmark/benchmark.h>

#include <opencv2/photo.hpp>
#include <opencv2/xphoto.hpp>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../common/gimp_batch.hpp"
#include "../common/peer_reporter.hpp"
#include "corvanthel_algo/poisson.hpp"
#include "paint/retouch_cmds.hpp"
#include "session_bench.hpp"

namespace {

using namespace corvanthel_bench::engine;
using corvanthel_geom::Rect;

// ---- the seamless clone ----

constexpr std::size_t kClone = 1024;
constexpr int kCloneSide = int(kClone);

// Smooth source and target planes and a mask leaving a 64-pixel frame fixed.
struct CloneInput {
  std::vector<float> source, target;
  std::vector<std::uint8_t> mask;
};

const CloneInput& clone_input() {
  static const CloneInput input = [] {
    CloneInput in;
    in.source.resize(kClone * kClone * 3);
    in.target.resize(kClone * kClone * 3);
    in.mask.assign(kClone * kClone, 0);
    for (std::size_t y = 0; y < kClone; ++y)
      for (std::size_t x = 0; x < kClone; ++x) {
        for (std::size_t c = 0; c < 3; ++c) {
          const float fx = float(x), fy = float(y);
          in.source[(y * kClone + x) * 3 + c] =
              std::round((0.45f + 0.2f * std::sin(0.013f * fx * float(c + 1)) +
                          0.1f * std::cos(0.02f * fy)) *
                         255) /
              255;
          in.target[(y * kClone + x) * 3 + c] =
              std::round((0.55f + 0.15f * std::cos(0.011f * fx + 0.3f * float(c)) +
                          0.1f * std::sin(0.017f * fy)) *
                         255) /
              255;
        }
        in.mask[y * kClone + x] = x >= 64 && y >= 64 && x < kClone - 64 && y < kClone - 64;
      }
    return in;
  }();
  return input;
}

void seamless_ours(benchmark::State& state) {
  const CloneInput& in = clone_input();
  for (auto _ : state)
    benchmark::DoNotOptimize(
        corvanthel_algo::poisson::seamless_clone(kClone, kClone, 3, in.source, in.target, in.mask));
}

void seamless_opencv(benchmark::State& state) {
  const CloneInput& in = clone_input();
  cv::Mat s(kCloneSide, kCloneSide, CV_8UC3), d(kCloneSide, kCloneSide, CV_8UC3),
      m(kCloneSide, kCloneSide, CV_8UC1);
  for (std::size_t i = 0; i < in.source.size(); ++i) {
    s.data[i] = std::uint8_t(std::lround(in.source[i] * 255));
    d.data[i] = std::uint8_t(std::lround(in.target[i] * 255));
  }
  // OpenCV drops the last row and column of the mask's bounds and clears a ring inside: its
  // 255 area is one pixel larger before and two after, so that the same pixels are free.
  m.setTo(0);
  m(cv::Rect(63, 63, int(kClone) - 128 + 3, int(kClone) - 128 + 3)).setTo(255);
  const int len = int(kClone) - 128 + 2;
  cv::Mat out;
  for (auto _ : state) {
    cv::seamlessClone(s, d, m, cv::Point(63 + len / 2, 63 + len / 2), out, cv::NORMAL_CLONE);
    benchmark::DoNotOptimize(out.data);
  }
}

// ---- strokes on a large layer ----

constexpr std::uint32_t kW = 4000, kH = 3000;

// A textured 4000 × 3000 layer above a white background.
Document large_canvas() {
  Document doc =
      Document::with_background("Retouch", kW, kH, ColorMode::Rgb, SampleType::U8,
                                corvanthel_color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  Surface s(kRgba8);
  std::vector<float> row(std::size_t(kW) * 4 * 64);
  for (std::uint32_t y0 = 0; y0 < kH; y0 += 64) {
    for (std::uint32_t y = 0; y < 64; ++y)
      for (std::uint32_t x = 0; x < kW; ++x) {
        float* p = &row[(std::size_t(y) * kW + x) * 4];
        const float fx = float(x), fy = float(y0 + y);
        p[0] = 0.5f + 0.3f * std::sin(fx * 0.05f) * std::cos(fy * 0.031f);
        p[1] = 0.5f + 0.25f * std::sin((fx + fy) * 0.021f);
        p[2] = 0.4f + 0.3f * std::cos(fx * 0.013f - fy * 0.04f);
        p[3] = 1.0f;
      }
    s.write_region(Rect::from_size(0, std::int32_t(y0), kW, 64), row);
  }
  doc.layers.push_back(corvanthel_doc::Layer("Layer 1", LayerContent::raster(std::move(s))));
  return doc;
}

const Document& canvas() {
  static const Document doc = large_canvas();
  return doc;
}

// `n` points along a wavy line across the middle of the canvas.
std::vector<std::array<double, 2>> line_points(int n) {
  std::vector<std::array<double, 2>> out;
  for (int i = 0; i < n; ++i) {
    const double t = double(i) / double(n - 1);
    out.push_back({600.0 + 2800.0 * t, 1500.0 + 500.0 * std::sin(6.283185307179586 * t)});
  }
  return out;
}

json::Value stroke(int n, std::string_view extra) {
  json::Value p = object(extra);
  json::Array points;
  for (const auto& q : line_points(n)) points.emplace_back(json::Array{q[0], q[1]});
  p.as_object().insert_or_assign("points", std::move(points));
  return p;
}

void command(benchmark::State& state, const char* id, const json::Value& params) {
  Session s;
  s.add_document(canvas(), std::nullopt);
  // One stroke before the timed ones, so that both sides find a warm heap.
  if (!s.dispatch(id, params, false) || !s.undo()) {
    state.SkipWithError("the first stroke failed");
    return;
  }
  for (auto _ : state) {
    fail_if(state, s.dispatch(id, params, false));
    state.PauseTiming();
    if (!s.undo()) state.SkipWithError("undo failed");
    state.ResumeTiming();
  }
}

// ---- the patch tool ----

// The textured canvas with a 512 × 512 selection at (1000, 1000), patched from 1500 px right.
const json::Value& patch_params() {
  static const json::Value p = object(R"({"offset":[1500,200]})");
  return p;
}

Session patch_session() {
  Document doc = canvas();
  Surface sel(corvanthel_color::PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  sel.fill_rect(Rect::from_size(1000, 1000, 512, 512), std::vector<float>{1.0f});
  doc.selection = std::move(sel);
  Session s;
  s.add_document(std::move(doc), std::nullopt);
  return s;
}

void patch_ours(benchmark::State& state) {
  Session s = patch_session();
  if (!s.dispatch("paint.patch", patch_params(), false) || !s.undo()) {
    state.SkipWithError("the first patch failed");
    return;
  }
  for (auto _ : state) {
    fail_if(state, s.dispatch("paint.patch", patch_params(), false));
    state.PauseTiming();
    if (!s.undo()) state.SkipWithError("undo failed");
    state.ResumeTiming();
  }
}

void patch_preview(benchmark::State& state) {
  const Session s = patch_session();
  for (auto _ : state) {
    auto r = corvanthel_engine::retouch_cmds::patch::preview(s, patch_params(), 16384, 1);
    if (!r) state.SkipWithError("the preview failed");
    benchmark::DoNotOptimize(r);
  }
}

// The same region with OpenCV: the 516 × 516 source (the patch and its ring) cloned into the
// 4000 × 3000 image at the selection.
void patch_opencv(benchmark::State& state) {
  const Surface& layer = *canvas().layers.back().content.as_raster();
  const std::vector<float> all = layer.read_region(Rect::from_size(0, 0, kW, kH));
  cv::Mat image(int(kH), int(kW), CV_8UC3);
  for (std::size_t i = 0; i < std::size_t(kW) * kH; ++i)
    for (std::size_t c = 0; c < 3; ++c)
      image.data[i * 3 + c] = std::uint8_t(std::lround(all[i * 4 + c] * 255));
  const cv::Mat source = image(cv::Rect(2498, 1198, 516, 516)).clone();
  cv::Mat mask(516, 516, CV_8UC1, cv::Scalar(255));
  cv::Mat out;
  for (auto _ : state) {
    cv::seamlessClone(source, image, mask, cv::Point(998 + 258, 998 + 258), out, cv::NORMAL_CLONE);
    benchmark::DoNotOptimize(out.data);
  }
}

// GIMP in batch mode: a plasma-filled 4000 × 3000 RGBA layer, a hard round brush of `size`, and
// `call` (a procedure taking the layer, then the points) timed between two clock readings.
void gimp_tool(benchmark::State& state, int n, int size, const std::string& call) {
  std::string strokes;
  for (const auto& p : line_points(n))
    strokes += std::to_string(p[0]) + " " + std::to_string(p[1]) + " ";
  corvanthel_bench::run_gimp_timed(
      state,
      "(image (car (gimp-image-new 4000 3000 RGB)))"
      "(layer (car (gimp-layer-new image 4000 3000 RGBA-IMAGE \"L\" 100 LAYER-MODE-NORMAL)))"
      "(points (list->vector (list " +
          strokes + ")))",
      "  (gimp-image-insert-layer image layer 0 0)"
      "  (plug-in-plasma RUN-NONINTERACTIVE image layer 7 2.0)"
      "  (gimp-context-set-brush \"2. Hardness 100\")"
      "  (gimp-context-set-brush-size " +
          std::to_string(size) +
          ")"
          "  (gimp-context-set-brush-spacing 0.25)"
          "  (gimp-context-set-dynamics \"Dynamics Off\")",
      "(" + call + " (vector-length points) points)");
}

// ---- spot healing ----

constexpr int kSpot = 256;

float texture_at(int x, int y, int c) {
  // A weave with a little deterministic grain: regular enough to repair, not exactly periodic.
  const std::uint32_t h =
      std::uint32_t(x * 73856093) ^ std::uint32_t(y * 19349663) ^ std::uint32_t(c * 83492791);
  const float grain = float((h * 2654435761u) >> 24) / 255.0f - 0.5f;
  const float u = 0.5f + 0.25f * std::sin(float(x) * 0.7854f) * std::cos(float(y) * 0.7854f);
  const float base = c == 0   ? u
                     : c == 1 ? 0.4f + 0.2f * std::sin(float(x + y) * 0.3927f)
                              : 1.0f - u;
  return std::clamp(base + 0.06f * grain, 0.0f, 1.0f);
}

bool in_spot(int x, int y) { return (x - 128) * (x - 128) + (y - 128) * (y - 128) <= 30 * 30; }

Document spot_document() {
  Document doc =
      Document::with_background("Spot", kSpot, kSpot, ColorMode::Rgb, SampleType::U8,
                                corvanthel_color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  Surface s(kRgba8);
  std::vector<float> v;
  for (int y = 0; y < kSpot; ++y)
    for (int x = 0; x < kSpot; ++x)
      for (int c = 0; c < 4; ++c)
        v.push_back(c == 3 ? 1.0f : in_spot(x, y) ? 0.05f : texture_at(x, y, c));
  s.write_region(Rect::from_size(0, 0, kSpot, kSpot), v);
  doc.layers.push_back(corvanthel_doc::Layer("Layer 1", LayerContent::raster(std::move(s))));
  return doc;
}

// PSNR over the spot of an 8-bit-equivalent RGB result against the texture.
double spot_psnr(const std::function<float(int, int, int)>& got) {
  double sum = 0;
  std::size_t n = 0;
  for (int y = 0; y < kSpot; ++y)
    for (int x = 0; x < kSpot; ++x)
      if (in_spot(x, y))
        for (int c = 0; c < 3; ++c, ++n) {
          const double want = std::round(texture_at(x, y, c) * 255.0) / 255.0;
          sum += std::pow(double(got(x, y, c)) - want, 2);
        }
  return 10 * std::log10(1.0 / std::max(sum / double(n), 1e-12));
}

void spot_ours(benchmark::State& state, const char* type) {
  Session s;
  s.add_document(spot_document(), std::nullopt);
  const json::Value params = object(
      std::string(R"({"points":[[128.5,128.5]],"size":66,"hardness":100,"type":")") + type + "\"}");
  double psnr = 0;
  for (auto _ : state) {
    fail_if(state, s.dispatch("paint.spotHealing", params, false));
    state.PauseTiming();
    const std::vector<float> px =
        s.active_doc()->doc->layers.back().content.as_raster()->read_region({0, 0, kSpot, kSpot});
    psnr = spot_psnr(
        [&](int x, int y, int c) { return px[std::size_t(y * kSpot + x) * 4 + std::size_t(c)]; });
    if (!s.undo()) state.SkipWithError("undo failed");
    state.ResumeTiming();
  }
  state.counters["PSNR"] = psnr;
}

// The hole as OpenCV takes it: the spot's pixels, BGR order left as RGB on both sides.
void spot_opencv(benchmark::State& state, bool shift_map) {
  cv::Mat img(kSpot, kSpot, CV_8UC3), hole(kSpot, kSpot, CV_8UC1), known(kSpot, kSpot, CV_8UC1);
  for (int y = 0; y < kSpot; ++y)
    for (int x = 0; x < kSpot; ++x) {
      for (int c = 0; c < 3; ++c)
        img.at<cv::Vec3b>(y, x)[c] =
            std::uint8_t(std::lround((in_spot(x, y) ? 0.05f : texture_at(x, y, c)) * 255));
      hole.at<std::uint8_t>(y, x) = in_spot(x, y) ? 255 : 0;
      known.at<std::uint8_t>(y, x) = in_spot(x, y) ? 0 : 255;
    }
  cv::Mat out;
  for (auto _ : state) {
    if (shift_map)
      cv::xphoto::inpaint(img, known, out, cv::xphoto::INPAINT_SHIFTMAP);
    else
      cv::inpaint(img, hole, out, 3, cv::INPAINT_TELEA);
    benchmark::DoNotOptimize(out.data);
  }
  state.counters["PSNR"] =
      spot_psnr([&](int x, int y, int c) { return float(out.at<cv::Vec3b>(y, x)[c]) / 255.0f; });
}

// ---- content-aware move ----

// The textured canvas with a 400 × 300 dark checkered object at (1000, 1000), selected; the
// ground truth of the vacated place is the texture under it.
const Rect kObject = Rect::from_size(1000, 1000, 400, 300);

float texture_rgb(int x, int y, int c) {
  const float fx = float(x), fy = float(y);
  if (c == 0) return 0.5f + 0.3f * std::sin(fx * 0.05f) * std::cos(fy * 0.031f);
  if (c == 1) return 0.5f + 0.25f * std::sin((fx + fy) * 0.021f);
  return 0.4f + 0.3f * std::cos(fx * 0.013f - fy * 0.04f);
}

Session move_session() {
  Document doc = canvas();
  Surface& layer = *doc.layer_mut(doc.layers.back().id)->content.as_raster();
  std::vector<float> object;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 400; ++x) {
      const float v = ((x / 20 + y / 20) % 2) ? 0.1f : 0.25f;
      object.insert(object.end(), {v, v, 0.6f * v, 1.0f});
    }
  layer.write_region(kObject, object);
  Surface sel(corvanthel_color::PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  sel.fill_rect(kObject, std::vector<float>{1.0f});
  doc.selection = std::move(sel);
  Session s;
  s.add_document(std::move(doc), std::nullopt);
  return s;
}

// PSNR (dB) of 8-bit `at(x, y, c)` against the texture over the object's place.
template <typename At>
double object_psnr(const At& at) {
  double sum = 0;
  for (int y = kObject.y0; y < kObject.y1; ++y)
    for (int x = kObject.x0; x < kObject.x1; ++x)
      for (int c = 0; c < 3; ++c) {
        const double truth = std::round(texture_rgb(x, y, c) * 255.0);
        const double d = at(x, y, c) - truth;
        sum += d * d;
      }
  const double mse = sum / (double(kObject.area()) * 3.0);
  return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

void move_ours(benchmark::State& state) {
  Session s = move_session();
  const json::Value params = object(R"({"offset":[1500,0]})");
  double psnr = 0;
  for (auto _ : state) {
    fail_if(state, s.dispatch("paint.contentAwareMove", params, false));
    state.PauseTiming();
    const auto px =
        s.active_doc()->doc->layers.back().content.as_raster()->read_region(kObject);
    psnr = object_psnr([&](int x, int y, int c) {
      const std::size_t i = (std::size_t(y - kObject.y0) * 400 + std::size_t(x - kObject.x0)) * 4;
      return std::round(double(px[i + std::size_t(c)]) * 255.0);
    });
    if (!s.undo()) state.SkipWithError("undo failed");
    state.ResumeTiming();
  }
  state.counters["PSNR"] = psnr;
}

// The shift-map inpainting of the same hole in the same window around it (the object's place
// and a margin of 300 pixels).
void move_opencv(benchmark::State& state) {
  const Rect v = Rect::from_size(700, 700, 1000, 900);
  const Session s = move_session();
  const auto px = s.active_doc()->doc->layers.back().content.as_raster()->read_region(v);
  cv::Mat img(int(v.height()), int(v.width()), CV_8UC3), known(img.rows, img.cols, CV_8UC1);
  for (int y = 0; y < img.rows; ++y)
    for (int x = 0; x < img.cols; ++x) {
      const std::size_t i = (std::size_t(y) * std::size_t(img.cols) + std::size_t(x)) * 4;
      for (int c = 0; c < 3; ++c)
        img.at<cv::Vec3b>(y, x)[c] = std::uint8_t(std::lround(px[i + std::size_t(c)] * 255));
      known.at<std::uint8_t>(y, x) = kObject.contains(v.x0 + x, v.y0 + y) ? 0 : 255;
    }
  cv::Mat out;
  for (auto _ : state) {
    cv::xphoto::inpaint(img, known, out, cv::xphoto::INPAINT_SHIFTMAP);
    benchmark::DoNotOptimize(out.data);
  }
  state.counters["PSNR"] = object_psnr([&](int x, int y, int c) {
    return double(out.at<cv::Vec3b>(y - v.y0, x - v.x0)[c]);
  });
}

void print_ratios(const corvanthel_bench::PeerReporter::Values& v) {
  std::printf("\nRatios\n");
  corvanthel_bench::print_ratio(v, "seamless_clone", "seamlessClone/opencv",
                                "seamless_clone / OpenCV seamlessClone", "at most 0.5x");
  corvanthel_bench::print_ratio(v, "paint.patch", "patch seamlessClone/opencv",
                                "paint.patch / OpenCV seamlessClone", "at most 0.67x");
  corvanthel_bench::print_ratio(v, "patch preview", "paint.patch",
                                "patch preview (budget 16384) / paint.patch", "at most 0.05x");
  corvanthel_bench::print_ratio(v, "paint.contentAwareMove", "move shiftmap/opencv",
                                "paint.contentAwareMove / xphoto shift map", "at most 0.5x");
  corvanthel_bench::print_ratio(v, "paint.healingBrush", "heal/gimp",
                                "paint.healingBrush / gimp-heal", "at most 0.5x",
                                corvanthel_bench::Peer::OtherProgram);
  corvanthel_bench::print_ratio(v, "paint.cloneStamp", "clone/gimp",
                                "paint.cloneStamp / gimp-clone", "at most 0.33x",
                                corvanthel_bench::Peer::OtherProgram);
  corvanthel_bench::print_ratio(v, "paint.blur", "convolve/gimp",
                                "paint.blur / gimp-convolve-default", "at most 0.5x",
                                corvanthel_bench::Peer::OtherProgram);
  corvanthel_bench::print_ratio(v, "paint.spotHealing", "inpaint shiftmap/opencv",
                                "paint.spotHealing / xphoto shift map", "below 1x");
  corvanthel_bench::print_ratio(v, "paint.spotHealing", "inpaint telea/opencv",
                                "paint.spotHealing / inpaint Telea", "(reported)");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const auto add = [](const char* name, auto f, int iterations) {
    return benchmark::RegisterBenchmark(name, f)
        ->Iterations(iterations)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  };
  add("seamless_clone", seamless_ours, 5);
  add("seamlessClone/opencv", seamless_opencv, 5);
  add("paint.patch", patch_ours, 5);
  add("patch preview", patch_preview, 5);
  add("patch seamlessClone/opencv", patch_opencv, 5);
  add("paint.contentAwareMove", move_ours, 1);
  add("move shiftmap/opencv", move_opencv, 1);
  static const json::Value heal =
      stroke(300, R"({"size":100,"hardness":100,"offset":[-150,-100]})");
  static const json::Value clone =
      stroke(300, R"({"size":100,"hardness":100,"offset":[-150,-100]})");
  static const json::Value blur = stroke(500, R"({"size":200,"hardness":100})");
  add(
      "paint.healingBrush", [](benchmark::State& s) { command(s, "paint.healingBrush", heal); }, 3);
  add(
      "paint.cloneStamp", [](benchmark::State& s) { command(s, "paint.cloneStamp", clone); }, 3);
  add(
      "paint.blur", [](benchmark::State& s) { command(s, "paint.blur", blur); }, 3);
  // The source lies (−150, −100) from the first point; GIMP pairs it the same way (aligned).
  const auto first = line_points(300).front();
  const std::string src = std::to_string(first[0] - 150) + " " + std::to_string(first[1] - 100);
  const auto gimp = [](const char* name, int n, int size, std::string call) {
    benchmark::RegisterBenchmark(name, [=](benchmark::State& s) { gimp_tool(s, n, size, call); })
        ->Iterations(2)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  };
  gimp("heal/gimp", 300, 100, "gimp-heal layer layer " + src);
  gimp("clone/gimp", 300, 100, "gimp-clone layer layer IMAGE-CLONE " + src);
  gimp("convolve/gimp", 500, 200, "gimp-convolve-default layer");
  add(
      "paint.spotHealing", [](benchmark::State& s) { spot_ours(s, "contentAware"); }, 5);
  add(
      "paint.spotHealing proximityMatch",
      [](benchmark::State& s) { spot_ours(s, "proximityMatch"); }, 5);
  add(
      "paint.spotHealing createTexture", [](benchmark::State& s) { spot_ours(s, "createTexture"); },
      5);
  add(
      "inpaint telea/opencv", [](benchmark::State& s) { spot_opencv(s, false); }, 5);
  add(
      "inpaint shiftmap/opencv", [](benchmark::State& s) { spot_opencv(s, true); }, 3);
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, print_ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
