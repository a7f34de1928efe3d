// The filter workspaces' live edits: one Zuruvov Bloat dab on a 3200 x 2400 layer with its
// partial render into the 1600-pixel proxy and the partial texture update, against
// `ProxyImage::render` of the same rectangle alone (goal: at most 1.3 times its time); and one
// Vudura Zazi drag step (6 rounds) on a 4000 x 3000 layer at density "more", against
// `PuppetSolver::solve` alone (goal: at most 1.2 times); and the Adaptive Wide Angle preview
// with ten constraints solved and warped on its proxy of a 3000 x 2000 layer, reported beside
// "filter.adaptiveWideAngle" run at full size with the same settings, and a whole frame with its
// window open and the preview up to date against that render (goal: under a quarter); and a
// whole frame with the Zuruvov window open over a 4000 x 3000 layer with its large mesh shown,
// against the render of its whole proxy (goal: under a quarter).
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench_session.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/puppet_ui.hpp"
#include "corvanthel_ui/wide_angle_ui.hpp"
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

namespace wau = corvanthel_ui::wide_angle_ui;
namespace wide = corvanthel_algo::wideangle;

constexpr std::int32_t kWideW = 3000, kWideH = 2000;

// Ten constraints across a 3000 x 2000 frame under a 12 mm fisheye: five horizontal rows and
// five vertical columns, each a little off its axis.
wide::WideAngle wide_settings() {
  wide::WideAngle s;
  s.model = wide::WideModel::Fisheye;
  s.focal_length = 12.0;
  s.crop_factor = 1.0;
  s.scale = 100.0;
  for (int i = 0; i < 5; ++i) {
    const double y = 300.0 + i * 350.0, x = 400.0 + i * 550.0;
    s.constraints.push_back({{200.0, y}, {2800.0, y + 40.0}, wide::Orientation::Horizontal});
    s.constraints.push_back({{x, 200.0}, {x + 30.0, 1800.0}, wide::Orientation::Vertical});
  }
  return s;
}

// The open workspace as its opener leaves it: the layer reduced by a whole factor to at most
// 800 pixels on its longer side.
wau::WideAngleDialog wide_dialog() {
  const std::uint64_t k = wau::reduction(kWideW, kWideH);
  const auto pw = std::uint32_t((kWideW + k - 1) / k), ph = std::uint32_t((kWideH + k - 1) / k);
  const corvanthel_color::PixelFormat format{corvanthel_color::ColorMode::Rgb,
                                             corvanthel_color::SampleType::U8, true};
  std::vector<std::uint8_t> bytes(std::size_t(pw) * ph * 4);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = (i % 4 == 3) ? 255 : std::uint8_t(((i / 4) * 2654435761u) >> 13);
  wau::WideAngleDialog d(corvanthel_raster::Surface::from_interleaved(
      format, Rect::from_size(0, 0, pw, ph), bytes));
  d.settings = wide_settings();
  d.bounds = Rect{0, 0, kWideW, kWideH};
  d.proxy_scale = 1.0 / double(k);
  d.proxy_width = pw;
  d.proxy_height = ph;
  return d;
}

void wide_preview(benchmark::State& state) {
  corvanthel_uikit::NullBackend backend;
  wau::WideAngleDialog d = wide_dialog();
  for (auto _ : state) {
    d.render(backend.ctx());
    benchmark::DoNotOptimize(d.mesh);
  }
}

corvanthel_base::json::Value wide_params(const wide::WideAngle& s) {
  namespace json = corvanthel_base::json;
  json::Array constraints;
  for (const wide::Constraint& c : s.constraints)
    constraints.push_back(json::Object{
        {"a", json::Array{c.a.x, c.a.y}},
        {"b", json::Array{c.b.x, c.b.y}},
        {"orientation", c.orientation == wide::Orientation::Horizontal ? "horizontal" : "vertical"}});
  return json::Object{{"model", "fisheye"},
                      {"focalLength", s.focal_length},
                      {"cropFactor", s.crop_factor},
                      {"scale", s.scale},
                      {"constraints", std::move(constraints)}};
}

void wide_full_command(benchmark::State& state) {
  corvanthel_engine::Session session = corvanthel_bench::session_with_layers(1, kWideW, kWideH);
  const corvanthel_base::json::Value params = wide_params(wide_settings());
  for (auto _ : state) {
    auto done = session.execute("filter.adaptiveWideAngle", params);
    if (!done) {
      state.SkipWithError("filter.adaptiveWideAngle was refused");
      break;
    }
    state.PauseTiming();
    (void)session.execute("edit.undo", corvanthel_base::json::Object{});
    state.ResumeTiming();
  }
}

// A frame of the whole program with the Adaptive Wide Angle workspace open over a 3000 x 2000
// layer with ten constraints and its preview up to date: what the window's body costs a frame
// at most, beside the render of that preview.
struct WideProgram {
  corvanthel_uikit::NullBackend backend{{1600.0f, 1000.0f}};
  corvanthel_ui::CorvanthelApp app{corvanthel_bench::session_with_layers(1, kWideW, kWideH),
                                   corvanthel_ui::Services{}};
  WideProgram() {
    app.attach(backend.ctx());
    app.sync_views();
    (void)frame();  // the first frame sets the context up only
    if (wau::open(app, backend.ctx())) return;
    corvanthel_ui::wide_angle_ui::dialog(app)->settings = wide_settings();
    corvanthel_ui::wide_angle_ui::dialog(app)->render(backend.ctx());
    for (int i = 0; i < 3; ++i) (void)frame();
  }
  const corvanthel_uikit::FullOutput& frame() {
    return backend.frame([this](corvanthel_uikit::Context& c) {
      app.logic(c);
      app.ui(c);
    });
  }
};

void wide_body_frame(benchmark::State& state) {
  WideProgram p;
  if (!corvanthel_ui::wide_angle_ui::dialog(p.app)) {
    state.SkipWithError("the workspace did not open");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(p.frame().shapes.size());
  if (corvanthel_ui::wide_angle_ui::dialog(p.app) &&
      corvanthel_ui::wide_angle_ui::dialog(p.app)->dirty)
    state.SkipWithError("the frames rendered again");
}

// A frame of the whole program with the Zuruvov workspace open over a 4000 x 3000 layer, its
// large mesh shown and nothing left to render, beside the render of the workspace's whole proxy
// through the field.
constexpr std::int32_t kZuruvovW = 4000, kZuruvovH = 3000;

struct ZuruvovProgram {
  corvanthel_uikit::NullBackend backend{{1600.0f, 1000.0f}};
  corvanthel_ui::CorvanthelApp app{corvanthel_bench::session_with_layers(1, kZuruvovW, kZuruvovH),
                                   corvanthel_ui::Services{}};
  ZuruvovProgram() {
    app.attach(backend.ctx());
    app.sync_views();
    (void)frame();  // the first frame sets the context up only
    if (zu::open(app, backend.ctx())) return;
    corvanthel_ui::distort_ui::distort(app).zuruvov->opts.show_mesh = true;
    corvanthel_ui::distort_ui::distort(app).zuruvov->opts.mesh_size = 2;
    for (int i = 0; i < 3; ++i) (void)frame();
  }
  const corvanthel_uikit::FullOutput& frame() {
    return backend.frame([this](corvanthel_uikit::Context& c) {
      app.logic(c);
      app.ui(c);
    });
  }
};

void zuruvov_body_frame(benchmark::State& state) {
  ZuruvovProgram p;
  if (!corvanthel_ui::distort_ui::distort(p.app).zuruvov) {
    state.SkipWithError("the workspace did not open");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(p.frame().shapes.size());
  if (corvanthel_ui::distort_ui::distort(p.app).zuruvov &&
      corvanthel_ui::distort_ui::distort(p.app).zuruvov->dirty)
    state.SkipWithError("the frames left pixels to render");
}

void zuruvov_whole_render(benchmark::State& state) {
  ZuruvovProgram p;
  if (!corvanthel_ui::distort_ui::distort(p.app).zuruvov) {
    state.SkipWithError("the workspace did not open");
    return;
  }
  zu::ZuruvovDialog& d = *corvanthel_ui::distort_ui::distort(p.app).zuruvov;
  const auto whole = d.proxy.proxy_rect(Rect{0, 0, kZuruvovW, kZuruvovH});
  for (auto _ : state) {
    d.proxy.render(d.field, whole, d.display);
    benchmark::DoNotOptimize(d.display.data());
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
  const double e = get("wide_angle_preview_10"), f = get("wide_angle_full_command_10");
  if (e > 0 && f > 0)
    std::printf(
        "Adaptive Wide Angle, ten constraints: the preview on its proxy %.3f ms, the full-size "
        "command %.3f ms (%.1f%% of it)\n",
        e, f, 100.0 * e / f);
  const double h = get("zuruvov_body_frame_large_mesh"), k = get("zuruvov_whole_proxy_render");
  if (h > 0 && k > 0)
    std::printf(
        "Zuruvov over 4000 x 3000 with the large mesh: a whole frame with the window open %.3f ms, "
        "%.1f%% of the render of its whole proxy (goal under 25%%)\n",
        h, 100.0 * h / k);
  const double g = get("wide_angle_body_frame_10");
  if (g > 0 && e > 0)
    std::printf(
        "Adaptive Wide Angle, ten constraints: a whole frame with the window open %.3f ms, "
        "%.1f%% of the preview's render (goal under 25%%)\n",
        g, 100.0 * g / e);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  corvanthel_bench::add_timed("zuruvov_dab_render_upload", ours);
  corvanthel_bench::add_timed("proxy_render_alone", render_alone);
  corvanthel_bench::add_timed("puppet_drag_step", puppet_drag);
  corvanthel_bench::add_timed("puppet_solver_solve_alone", puppet_solve_alone);
  corvanthel_bench::add_timed("wide_angle_preview_10", wide_preview);
  corvanthel_bench::add_timed("wide_angle_full_command_10", wide_full_command);
  corvanthel_bench::add_timed("wide_angle_body_frame_10", wide_body_frame);
  corvanthel_bench::add_timed("zuruvov_body_frame_large_mesh", zuruvov_body_frame);
  corvanthel_bench::add_timed("zuruvov_whole_proxy_render", zuruvov_whole_render);
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, print_ratio);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
