// The filter workspaces' previews: a Camera Raw change on a 2048-pixel proxy (develop, histogram
// and texture update) against `camera_raw::develop` of the same pixels alone (goal: at most 1.2
// times); a Lens Correction preview against `lens::correct` of the proxy alone (goal: at most
// 1.2 times); a Filter Gallery pan frame (shrink only) against the full-size render of its stack
// (goal: at most a tenth); and all 47 gallery thumbnails rendered, and loaded from the cache.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>

#include "corvanthel_algo/lens.hpp"
#include "corvanthel_engine/lens_support.hpp"
#include "corvanthel_ui/camera_raw_ui.hpp"
#include "corvanthel_ui/gallery_thumbs.hpp"
#include "corvanthel_ui/gallery_ui.hpp"
#include "corvanthel_ui/lens_ui.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/null_backend.hpp"
#include "peer_reporter.hpp"

namespace {

namespace json = corvanthel_base::json;
namespace crui = corvanthel_ui::camera_raw_ui;
namespace lui = corvanthel_ui::lens_ui;
namespace gui = corvanthel_ui::gallery_ui;
namespace thumbs = corvanthel_ui::gallery_thumbs;
using corvanthel_geom::Rect;

// The Camera Raw and the lens fixtures both take this size, 2048 x 1365 = 2,795,520 pixels, and
// the two benchmarks that run the algorithms alone pass it on as well, so each ratio compares work
// on the same number of pixels.
constexpr std::uint64_t kProxyW = 2048, kProxyH = 1365;

// Fills the proxy with repeatable noise: the pixel's index times a constant, cut to 32 bits, gives
// red, green and blue from its three low bytes, and alpha stays 1. Pixel 0 is black; for pixel 1
// the product is 0x9E3779B1, so its channels are 177, 121 and 55 over 255.
std::vector<std::array<float, 4>> proxy_pixels() {
  std::vector<std::array<float, 4>> px(kProxyW * kProxyH);
  for (std::size_t i = 0; i < px.size(); ++i) {
    const std::uint32_t h = static_cast<std::uint32_t>(i * 2654435761u);
    px[i] = {float(h & 255) / 255.0f, float((h >> 8) & 255) / 255.0f,
             float((h >> 16) & 255) / 255.0f, 1.0f};
  }
  return px;
}

// Built on the first call and shared by both Camera Raw benchmarks; the context of a later call is
// not used here. The settings persist between benchmarks, so each of them sets the exposure itself
// before every run.
crui::CameraRawDialog& raw_dialog(corvanthel_uikit::Context& ctx) {
  static crui::CameraRawDialog d = [&ctx] {
    crui::CameraRawDialog out;
    out.proxy = proxy_pixels();
    out.proxy_width = out.source_width = kProxyW;
    out.proxy_height = out.source_height = kProxyH;
    out.settings.exposure = 0.5f;
    out.settings.contrast = 20.0f;
    out.render(ctx);
    return out;
  }();
  return d;
}

// One backend for the whole process. The dialogs that need a context are built after it, since
// their callers fetch the context here first, and static objects are destroyed in reverse order,
// so it outlives them.
corvanthel_uikit::NullBackend& backend() {
  static corvanthel_uikit::NullBackend b;
  return b;
}

void camera_raw_change(benchmark::State& state) {
  corvanthel_uikit::Context ctx = backend().ctx();
  crui::CameraRawDialog& d = raw_dialog(ctx);
  int i = 0;
  for (auto _ : state) {
    // Steps the exposure from 0.50 to 0.99 and starts again after 50 iterations, so that
    // consecutive renders within a run differ in their settings.
    d.settings.exposure = 0.5f + 0.01f * float(i++ % 50);
    d.render(ctx);
    benchmark::DoNotOptimize(d.histogram.data());
  }
}

void develop_alone(benchmark::State& state) {
  corvanthel_uikit::Context ctx = backend().ctx();
  crui::CameraRawDialog& d = raw_dialog(ctx);
  std::vector<float> pixels(d.proxy.size() * 4);
  int i = 0;
  for (auto _ : state) {
    // The refill is kept out of the measured time. It is needed on every pass because the develop
    // works on this buffer, and each run has to start from the proxy's own pixels.
    state.PauseTiming();
    for (std::size_t p = 0; p < d.proxy.size(); ++p)
      std::copy(d.proxy[p].begin(), d.proxy[p].end(), pixels.begin() + std::ptrdiff_t(p * 4));
    // A copy, so the shared dialog keeps its settings. Contrast and the rest carry over from it,
    // and the exposure follows the same sequence as in the dialog's benchmark.
    crui::CameraRaw s = d.settings;
    s.exposure = 0.5f + 0.01f * float(i++ % 50);
    state.ResumeTiming();
    corvanthel_algo::camera_raw::develop(pixels, kProxyW, kProxyH, s, false);
    benchmark::DoNotOptimize(pixels.data());
  }
}

// Puts the same noise into a 32-bit float surface. The pixels are flattened into interleaved RGBA
// first, so pixel p takes floats 4p to 4p + 3, and the reserve avoids regrowing a vector of some
// 11 million values.
corvanthel_raster::Surface float_proxy() {
  const corvanthel_color::PixelFormat f{corvanthel_color::ColorMode::Rgb,
                                        corvanthel_color::SampleType::F32, true};
  corvanthel_raster::Surface s(f);
  std::vector<float> values;
  values.reserve(kProxyW * kProxyH * 4);
  for (const auto& p : proxy_pixels()) values.insert(values.end(), p.begin(), p.end());
  s.write_region(Rect::from_size(0, 0, kProxyW, kProxyH), values);
  return s;
}

// Shared by both lens benchmarks and built once, like the Camera Raw dialog. The default
// parameters get a distortion of 30, which the benchmarks replace in turn.
lui::LensDialog& lens_dialog(corvanthel_uikit::Context& ctx) {
  static lui::LensDialog d = [&ctx] {
    lui::LensDialog out(float_proxy());
    out.params = lui::defaults();
    out.params.as_object().insert_or_assign("distortion", 30.0);
    out.proxy_width = kProxyW;
    out.proxy_height = kProxyH;
    out.image_width = kProxyW;
    out.render(ctx);
    return out;
  }();
  return d;
}

void lens_preview(benchmark::State& state) {
  corvanthel_uikit::Context ctx = backend().ctx();
  lui::LensDialog& d = lens_dialog(ctx);
  int i = 0;
  for (auto _ : state) {
    // Cycles through 20, 21 and so on to 39, so the distortion is never zero and differs between
    // neighbouring iterations.
    d.params.as_object().insert_or_assign("distortion", 20.0 + double(i++ % 20));
    d.render(ctx);
    benchmark::DoNotOptimize(d.render_ms);
  }
}

void lens_correct_alone(benchmark::State& state) {
  corvanthel_uikit::Context ctx = backend().ctx();
  lui::LensDialog& d = lens_dialog(ctx);
  const Rect rect = Rect::from_size(0, 0, kProxyW, kProxyH);
  int i = 0;
  for (auto _ : state) {
    // Copying the JSON parameters and turning them into lens parameters is left out of the time,
    // so that only the correction itself is measured. The distortion sequence matches that of the
    // preview.
    state.PauseTiming();
    json::Value params = d.params;
    params.as_object().insert_or_assign("distortion", 20.0 + double(i++ % 20));
    auto c = corvanthel_engine::lens_cmds::lens_params("filter.lensCorrection", params, rect,
                                                       std::nullopt);
    state.ResumeTiming();
    auto out = corvanthel_algo::lens::correct(d.proxy, rect, *c);
    benchmark::DoNotOptimize(out);
  }
}

gui::GalleryDialog& gallery() {
  static gui::GalleryDialog d = [] {
    const corvanthel_color::PixelFormat f{corvanthel_color::ColorMode::Rgb,
                                          corvanthel_color::SampleType::U8, true};
    // Opaque grey noise: i / 4 is the same for the three colour bytes of a pixel, and each fourth
    // byte is alpha at 255. Pixel 1, for example, gets 187 in all three colours.
    std::vector<std::uint8_t> bytes(512 * 384 * 4);
    for (std::size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = (i % 4 == 3) ? 255 : std::uint8_t(((i / 4) * 2654435761u) >> 13);
    gui::GalleryDialog out(
        corvanthel_raster::Surface::from_interleaved(f, Rect{0, 0, 512, 384}, bytes));
    out.effects = {gui::EffectLayer::of(corvanthel_algo::artistic::GalleryFilter::Cutout)};
    out.bounds = Rect{0, 0, 512, 384};
    out.zoom = 1.0f;
    out.centre = {256, 192};
    return out;
  }();
  return d;
}

void gallery_pan_frame(benchmark::State& state) {
  corvanthel_uikit::Context ctx = backend().ctx();
  gui::GalleryDialog& d = gallery();
  // Runs until the full-size render is in hand.
  d.full.reset();
  // The dialog outlives a run, and the library may call this function several times, so what an
  // earlier call left is dropped. The loop below then waits until no render is pending, which
  // keeps the full-size render out of the timed frames.
  d.preview_key.reset();
  while (!d.full || d.pending) gui::update_preview(d, ctx, {600, 400});
  int i = 0;
  for (auto _ : state) {
    // Moves the centre one pixel a frame, from x = 150 to 349 and back to 150, with y fixed, so
    // that each frame has a new position to show.
    d.centre = {float(150 + (i % 200)), 192.0f};
    ++i;
    gui::update_preview(d, ctx, {600, 400});
    benchmark::DoNotOptimize(d.preview_key);
  }
}

void gallery_full_render(benchmark::State& state) {
  gui::GalleryDialog& d = gallery();
  // Taken once before the loop, so the time covers the render alone, of the same source and effect
  // stack that the pan frames show.
  const json::Value params = d.params();
  for (auto _ : state) {
    auto out = gui::render(d.source, params);
    benchmark::DoNotOptimize(out);
  }
}

void thumbnails_render(benchmark::State& state) {
  const auto [w, h] = thumbs::thumb_size(1.0f);
  for (auto _ : state) {
    // A new set, with neither an earlier set nor a cache path to draw on, is made in each
    // iteration; one kept across iterations would already hold its thumbnails.
    thumbs::ThumbSet set = thumbs::take(std::nullopt, thumbs::signature(w, h), std::nullopt);
    benchmark::DoNotOptimize(thumbs::render_some(set, w, h, {}, thumbs::kThumbs));
  }
}

void thumbnails_load(benchmark::State& state) {
  const auto [w, h] = thumbs::thumb_size(1.0f);
  const std::string sig = thumbs::signature(w, h);
  const std::string path =
      (std::filesystem::temp_directory_path() / "bench-filter-gallery-thumbnails.json").string();
  // The set is rendered and stored before the timing starts. The loads below pass the same
  // signature and path, so they ask for just what was written here.
  thumbs::ThumbSet set = thumbs::take(std::nullopt, sig, std::nullopt);
  (void)thumbs::render_some(set, w, h, {}, thumbs::kThumbs);
  thumbs::store(set, path);
  for (auto _ : state) {
    thumbs::ThumbSet loaded = thumbs::take(std::nullopt, sig, path);
    benchmark::DoNotOptimize(loaded.saved);
  }
  std::filesystem::remove(path);
}

void print_ratio(const corvanthel_bench::PeerReporter::Values& v) {
  const auto get = [&v](const char* name) {
    // A benchmark left out by a filter has no entry and counts as 0. The checks below then skip
    // its line, which also keeps a zero out of the divisions.
    const auto it = v.find(name);
    return it == v.end() ? 0.0 : it->second;
  };
  const double a = get("camera_raw_change"), b = get("camera_raw_develop_alone");
  if (a > 0 && b > 0)
    std::printf("\nRatio (Camera Raw change / develop alone; goal at most 1.2x): %.2fx\n", a / b);
  const double c = get("lens_preview"), d = get("lens_correct_alone");
  if (c > 0 && d > 0)
    std::printf("Ratio (Lens Correction preview / correct alone; goal at most 1.2x): %.2fx\n",
                c / d);
  const double e = get("gallery_pan_frame"), f = get("gallery_full_render");
  if (e > 0 && f > 0)
    std::printf("Ratio (Filter Gallery pan frame / full-size render; goal at most 0.1x): %.3fx\n",
                e / f);
  const double g = get("gallery_thumbnails_render"), h = get("gallery_thumbnails_load");
  if (g > 0 && h > 0)
    std::printf("All 47 thumbnails: rendered %.1f ms, loaded from the cache %.1f ms\n", g, h);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has already removed the flags it knows from argv, so whatever is left is an error
  // and ends the program before any fixture is built.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // These names are the keys that print_ratio looks up. One renamed here alone would make its
  // ratio vanish from the output without an error.
  corvanthel_bench::add_timed("camera_raw_change", camera_raw_change);
  corvanthel_bench::add_timed("camera_raw_develop_alone", develop_alone);
  corvanthel_bench::add_timed("lens_preview", lens_preview);
  corvanthel_bench::add_timed("lens_correct_alone", lens_correct_alone);
  corvanthel_bench::add_timed("gallery_pan_frame", gallery_pan_frame);
  corvanthel_bench::add_timed("gallery_full_render", gallery_full_render);
  corvanthel_bench::add_timed("gallery_thumbnails_render", thumbnails_render);
  corvanthel_bench::add_timed("gallery_thumbnails_load", thumbnails_load);
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, print_ratio);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
