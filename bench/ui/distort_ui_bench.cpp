// The filter workspaces' live edits: one Zuruvov Bloat dab on a 3200 x 2400 layer with its
// partial render into the 1600-pixel proxy and the partial texture update, against
// `ProxyImage::render` of the same rectangle alone (goal: at most 1.3 times its time); and one
// Vudura Zazi drag step (6 rounds) on a 4000 x 3000 layer at density "more", against
// `PuppetSolver::solve` alone (goal: at most 1.2 times).
#include <benchmark/benchmark.h>

#include <cstdio>

#include "corvanthel_ui/puppet_ui.hpp"
#include "corvanthel_ui/zuruvov_ui.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/null_backend.hpp"
#include "peer_reporter.hpp"

namespace {

namespace zu = corvanthel_ui::zuruvov_ui;
namespace zur = corvanthel_algo::zuruvov;
using corvanthel_geom::Rect;

constexpr std::int32_t kWidth = 3200, kHeight = 2400;

corvanthel_raster::Surface layer() {
  const corvanthel_color::PixelFormat format{corvanthel_color::ColorMode::Rgb,
                                             corvanthel_color::SampleType::U8, true};
  std::vector<std::uint8_t> bytes(std::size_t(kWidth) * kHeight * 4);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = (i % 4 == 3) ? 255 : std::uint8_t(((i / 4) * 2654435761u) >> 13);
  return corvanthel_raster::Surface::from_interleaved(format, Rect{0, 0, kWidth, kHeight}, bytes);
}

struct Workspace {
  corvanthel_uikit::NullBackend backend;
  zu::ZuruvovDialog dialog;
  zur::ZuruvovStroke stroke;

  Workspace()
      : dialog(corvanthel_doc::LayerId{1}, "Layer", Rect{0, 0, kWidth, kHeight},
               zur::ProxyImage(layer(), Rect{0, 0, kWidth, kHeight}, 1600),
               zu::ZuruvovOpts::defaults(kWidth, kHeight)) {
    dialog.upload(backend.ctx());
    stroke.tool = zur::ZuruvovTool::Bloat;
    stroke.size = 200.0;
  }
  // The dab at the i-th place of a row across the middle.
  Rect dab(int i) {
    const double x = 400.0 + (i % 200) * 12.0;
    return dialog.field.dab(stroke, x, 1200.0, 0.0, 0.0, 1.0);
  }
};

void ours(benchmark::State& state) {
  Workspace w;
  int i = 0;
  for (auto _ : state) {
    w.dialog.add_dirty(w.dab(i++));
    w.dialog.render_dirty();
    w.dialog.upload(w.backend.ctx());
    benchmark::DoNotOptimize(w.dialog.display.data());
  }
}

void render_alone(benchmark::State& state) {
  Workspace w;
  int i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto bounds = w.dialog.proxy.proxy_rect(w.dab(i++));
    state.ResumeTiming();
    w.dialog.proxy.render(w.dialog.field, bounds, w.dialog.display);
    benchmark::DoNotOptimize(w.dialog.display.data());
  }
}

namespace pu = corvanthel_ui::puppet_ui;

// A session over an opaque 4000 x 3000 layer with three pins, the last one being dragged.
pu::PuppetSession& puppet() {
  static pu::PuppetSession s = [] {
    const corvanthel_color::PixelFormat format{corvanthel_color::ColorMode::Rgb,
                                               corvanthel_color::SampleType::U8, true};
    corvanthel_raster::Surface surface(format);
    surface.fill_rect(Rect{0, 0, 4000, 3000}, std::vector<float>{0.5f, 0.5f, 0.5f, 1.0f});
    pu::PuppetSession out(surface);
    out.bounds = Rect{0, 0, 4000, 3000};
    out.density = pu::PuppetDensity::More;
    out.rebuild_mesh();
    for (const corvanthel_geom::Point p :
         {corvanthel_geom::Point{500, 500}, {500, 2500}, {3500, 1500}}) {
      pu::pointer(out, pu::PointerKind::Press, p, false, 1.0f);
      if (p.x < 3000) pu::pointer(out, pu::PointerKind::Release, p, false, 1.0f);
    }
    return out;
  }();
  return s;
}

void puppet_drag(benchmark::State& state) {
  pu::PuppetSession& s = puppet();
  int i = 0;
  for (auto _ : state) {
    pu::pointer(s, pu::PointerKind::Drag, {3500.0 + (i++ % 100), 1500.0}, false, 1.0f);
    benchmark::DoNotOptimize(s.solved.data());
  }
}

void puppet_solve_alone(benchmark::State& state) {
  pu::PuppetSession& s = puppet();
  std::vector<corvanthel_geom::Point> targets;
  std::vector<std::optional<double>> rotations;
  for (const auto& pin : s.pins) {
    targets.push_back(pin.dst);
    rotations.push_back(pin.rotate);
  }
  const std::optional<std::vector<corvanthel_geom::Point>> start = s.solved;
  int i = 0;
  for (auto _ : state) {
    targets.back().x = 3500.0 + (i++ % 100);
    auto solved = s.solver->solve(targets, rotations, s.mode, 6, start);
    benchmark::DoNotOptimize(solved.first.data());
  }
}

void print_ratio(const corvanthel_bench::PeerReporter::Values& v) {
  const auto get = [&v](const char* name) {
    const auto it = v.find(name);
    return it == v.end() ? 0.0 : it->second;
  };
  const double a = get("zuruvov_dab_render_upload"), b = get("proxy_render_alone");
  if (a > 0 && b > 0)
    std::printf(
        "\nRatio (our dab, render and upload / the render alone; goal at most 1.3x): %.2fx\n",
        a / b);
  const double c = get("puppet_drag_step"), d = get("puppet_solver_solve_alone");
  if (c > 0 && d > 0)
    std::printf(
        "Ratio (our drag step / the solve alone, 4000 x 3000 at \"more\"; goal at most 1.2x): "
        "%.2fx\n",
        c / d);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  corvanthel_bench::add_timed("zuruvov_dab_render_upload", ours);
  corvanthel_bench::add_timed("proxy_render_alone", render_alone);
  corvanthel_bench::add_timed("puppet_drag_step", puppet_drag);
  corvanthel_bench::add_timed("puppet_solver_solve_alone", puppet_solve_alone);
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, print_ratio);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
