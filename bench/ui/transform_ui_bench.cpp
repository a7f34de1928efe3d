// The transform session: its start on a 4000 × 3000 layer (the backdrop, the preview image and
// its textures) against libvips resizing the same pixels to the preview's size; a frame of the
// warp overlay with a 16 × 16-patch mesh against Dear ImGui drawing the same lines, handles and
// textured triangles; and one snapped drag event among 1,000 layers and 100 guides against 10 of
// each (the candidates are built once per press).
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <vips/vips.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "../common/peer_reporter.hpp"
#include "../common/vips_peer.hpp"
#include "bench_session.hpp"
#include "canvas_window/snap_ui.hpp"
#include "corvanthel_engine/records/warp.hpp"
#include "corvanthel_geom/warp.hpp"
#include "corvanthel_raster/surface.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/transform_tool.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/null_backend.hpp"
#include "corvanthel_uikit/painter.hpp"

namespace {

namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;
namespace tt = corvanthel_ui::transform_tool;
namespace warp = corvanthel_geom::warp;
using corvanthel_ui::CorvanthelApp;

constexpr std::uint32_t kWidth = 4000;
constexpr std::uint32_t kHeight = 3000;

// The program on the null backend with one document of `layers` layers, `w` × `h`.
struct Program {
  uik::NullBackend backend{{1280.0f, 800.0f}};
  CorvanthelApp app;
  Program(std::size_t layers, std::uint32_t w, std::uint32_t h)
      : app(corvanthel_bench::session_with_layers(layers, w, h), corvanthel_ui::Services{}) {
    app.attach(backend.ctx());
    app.sync_views();
  }
};

// ---- the start of a session ----

// Each start and cancel is followed by what the next frame does with the textures: it takes
// their images (the upload is left out) and frees them, so that the preview's storage is let
// go. The timed starts reuse the storage of the preview that the last one let go; the process's
// first start, which finds none, is reported beside them as `first_ms`.
void session_begin(benchmark::State& state) {
  Program p(1, kWidth, kHeight);
  const auto begin_and_cancel = [&] {
    const bool begun = bool(tt::begin(p.app, p.backend.ctx()));
    if (begun) {
      benchmark::DoNotOptimize(tt::transform_preview(p.app)->textures.get());
      tt::cancel(p.app);
    }
    (void)p.backend.ctx().tex_manager().take_delta();
    return begun;
  };
  static const double kFirstMs = [&] {
    const auto t0 = std::chrono::steady_clock::now();
    (void)begin_and_cancel();
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
  }();
  state.counters["first_ms"] = kFirstMs;
  for (auto _ : state)
    if (!begin_and_cancel()) state.SkipWithError("begin failed");
}

// The layer's pixels as 8-bit RGBA, and the preview's size, made outside the timings.
struct Pixels {
  std::vector<std::uint8_t> rgba;
  int preview_w = 0;
  int preview_h = 0;
};
const Pixels& pixels() {
  static const Pixels kPixels = [] {
    Pixels out;
    out.rgba.assign(std::size_t(kWidth) * kHeight * 4, 255);
    Program p(1, kWidth, kHeight);
    const auto& doc = *p.app.engine.active_doc()->doc;
    const auto image = tt::preview_image(doc, *p.app.engine.active_doc()->active_layer(), nullptr,
                                         {0, 0, std::int32_t(kWidth), std::int32_t(kHeight)}, 8192);
    if (image) {
      out.preview_w = int(image->image.width());
      out.preview_h = int(image->image.height());
    }
    return out;
  }();
  return kPixels;
}

void vips_resize_to_preview(benchmark::State& state) {
  const Pixels& px = pixels();
  const double scale = double(px.preview_w) / double(kWidth);
  for (auto _ : state) {
    VipsImage* in = vips_image_new_from_memory(px.rgba.data(), px.rgba.size(), int(kWidth),
                                               int(kHeight), 4, VIPS_FORMAT_UCHAR);
    VipsImage* out = nullptr;
    if (vips_resize(in, &out, scale, nullptr) != 0) state.SkipWithError("resize");
    corvanthel_bench::vips_write_out(out);
    g_object_unref(in);
  }
}

// ---- a frame of the warp overlay ----

constexpr std::uint32_t kPatches = 16;

// A session in warp mode with a 16 × 16-patch custom mesh, its points bent a little.
warp::Warp bent_mesh() {
  warp::Warp w;
  w.style = warp::WarpStyle::Custom;
  w.bounds = {0, 0, 1000, 700};
  w.mesh = warp::BezierMesh::identity(0, 0, 1000, 700, kPatches, kPatches);
  for (auto& pt : w.mesh->points) pt.y += 10.0 * std::sin(pt.x / 90.0);
  return w;
}

const corvanthel_ui::canvas::ViewXform kView{uik::Rect{{0, 0}, {1280, 800}}, 1.0f, {500, 350},
                                             false};

void warp_overlay(benchmark::State& state) {
  Program p(1, 1000, 700);
  if (!tt::begin_warp(p.app, p.backend.ctx())) state.SkipWithError("begin failed");
  tt::set_session_warp(*p.app.ui_state.transform, bent_mesh());
  const auto frame = [&] {
    return p.backend.frame([&](uik::Context& c) {
      const uik::Painter painter = c.layer_painter(uik::LayerId::background());
      tt::draw_overlay(p.app, c, painter, kView);
    });
  };
  (void)frame();
  std::size_t shapes = 0;
  for (auto _ : state) benchmark::DoNotOptimize(shapes = frame().shapes.size());
  state.counters["shapes"] = double(shapes);
}

// Dear ImGui draws the same: 33 × 33 textured vertices, the mesh's lines of 41 samples, the
// anchors as squares and the tangent handles as discs joined to their anchors.
void imgui_warp_overlay(benchmark::State& state) {
  const warp::Warp w = bent_mesh();
  const warp::BezierMesh& m = *w.mesh;
  ImGuiContext* g = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = {1280.0f, 800.0f};
  io.DeltaTime = 1.0f / 60.0f;
  unsigned char* font_pixels;
  int fw, fh;
  io.Fonts->GetTexDataAsRGBA32(&font_pixels, &fw, &fh);
  const auto screen = [](const corvanthel_geom::Point& pt) {
    return ImVec2{float(pt.x) - 500.0f + 640.0f, float(pt.y) - 350.0f + 400.0f};
  };
  const ImU32 accent = IM_COL32(10, 132, 255, 255);
  const ImU32 white = IM_COL32(255, 255, 255, 255);
  const std::size_t cols = 3 * m.us.size() - 2;
  const auto frame = [&] {
    ImGui::NewFrame();
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    constexpr int kCells = 32;
    list->PushTextureID(ImTextureID(1));
    list->PrimReserve(kCells * kCells * 6, (kCells + 1) * (kCells + 1));
    const ImDrawIdx base = ImDrawIdx(list->_VtxCurrentIdx);
    for (int i = 0; i <= kCells; ++i)
      for (int j = 0; j <= kCells; ++j) {
        const double u = double(j) / kCells, v = double(i) / kCells;
        list->PrimWriteVtx(screen(m.eval(u, v)), {float(u), float(v)}, white);
      }
    for (int i = 0; i < kCells; ++i)
      for (int j = 0; j < kCells; ++j) {
        const ImDrawIdx k = ImDrawIdx(base + i * (kCells + 1) + j);
        list->PrimWriteIdx(k);
        list->PrimWriteIdx(ImDrawIdx(k + 1));
        list->PrimWriteIdx(ImDrawIdx(k + kCells + 2));
        list->PrimWriteIdx(k);
        list->PrimWriteIdx(ImDrawIdx(k + kCells + 2));
        list->PrimWriteIdx(ImDrawIdx(k + kCells + 1));
      }
    list->PopTextureID();
    std::vector<ImVec2> pts(41);
    for (const bool constant_v : {false, true}) {
      for (const double at : constant_v ? m.vs : m.us) {
        for (int k = 0; k <= 40; ++k) {
          const double t = k / 40.0;
          pts[std::size_t(k)] = screen(constant_v ? m.eval(t, at) : m.eval(at, t));
        }
        list->AddPolyline(pts.data(), 41, accent, ImDrawFlags_None, 1.0f);
      }
    }
    for (std::size_t i = 0; i < m.points.size(); ++i) {
      const std::size_t r = i / cols, c = i % cols;
      const ImVec2 at = screen(m.points[i]);
      if (r % 3 == 0 && c % 3 == 0) {
        list->AddRectFilled({at.x - 3.5f, at.y - 3.5f}, {at.x + 3.5f, at.y + 3.5f}, white);
        list->AddRect({at.x - 3.0f, at.y - 3.0f}, {at.x + 3.0f, at.y + 3.0f}, accent);
      } else if (r % 3 == 0 || c % 3 == 0) {
        const std::size_t anchor = r % 3 == 0 ? r * cols + (c % 3 == 1 ? c - 1 : c + 1)
                                              : (r % 3 == 1 ? r - 1 : r + 1) * cols + c;
        list->AddLine(screen(m.points[anchor]), at, accent);
        list->AddCircleFilled(at, 3.5f, white);
        list->AddCircle(at, 3.5f, accent);
      }
    }
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
  };
  for (int i = 0; i < 3; ++i) frame();
  for (auto _ : state) frame();
  ImGui::DestroyContext(g);
}

// ---- a snapped drag event ----

// A Move drag of the top layer among `layers` layers of small squares and `guides` guides of
// each orientation: one press, then the timed drag events.
void snapped_drag(benchmark::State& state, std::size_t layers, std::size_t guides) {
  corvanthel_engine::Session session;
  session.prefs.interface.language = "en";
  auto doc = corvanthel_doc::Document::with_background(
      "Bench", 2000, 1500, corvanthel_doc::ColorMode::Rgb, corvanthel_doc::SampleType::U8,
      corvanthel_color::Color{corvanthel_doc::ColorMode::Rgb, {1, 1, 1, 0}, 1});
  const float red[] = {1, 0, 0, 1};
  for (std::size_t i = 0; i < layers; ++i) {
    corvanthel_raster::Surface square(corvanthel_color::PixelFormat{
        corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8, true});
    const auto x = std::int32_t((i * 37) % 1900), y = std::int32_t((i * 53) % 1400);
    square.fill_rect({x, y, x + 40, y + 30}, red);
    doc.layers.emplace_back("Square " + std::to_string(i),
                            corvanthel_doc::LayerContent::raster(std::move(square)));
  }
  for (std::size_t i = 0; i < guides; ++i) {
    doc.guides.vertical.push_back(float(7.0 + double(i) * 13.0));
    doc.guides.horizontal.push_back(float(7.0 + double(i) * 13.0));
  }
  session.add_document(std::move(doc), std::nullopt);
  uik::NullBackend backend{{1280.0f, 800.0f}};
  struct Holder {
    CorvanthelApp app;
  } p{CorvanthelApp(std::move(session), corvanthel_ui::Services{})};
  p.app.attach(backend.ctx());
  p.app.sync_views();
  p.app.ui_state.tool = corvanthel_ui::Tool::Move;
  p.app.ui_state.views.at(0).zoom = 1.0f;
  using corvanthel_ui::canvas::Phase;
  (void)corvanthel_ui::snap_ui::filter_event(p.app, {Phase::Pressed, 1.0f, 1000, 700}, {});
  const auto& snap = corvanthel_ui::snap_ui::active_snap(p.app);
  if (!snap) state.SkipWithError("the press started no snapping drag");
  double t = 0;
  for (auto _ : state) {
    t += 0.37;
    const auto e = corvanthel_ui::snap_ui::filter_event(
        p.app, {Phase::Dragged, 1.0f, 1000 + std::fmod(t, 300.0), 700 + std::fmod(t, 200.0)}, {});
    benchmark::DoNotOptimize(e.x);
  }
  state.counters["layers"] = double(p.app.engine.active_doc()->doc->layers.size());
  state.counters["guides"] = double(p.app.engine.active_doc()->doc->guides.vertical.size());
  state.counters["candidates"] = double(snap->targets.xs.size() + snap->targets.ys.size());
}

void print_ratios(const corvanthel_bench::PeerReporter::Values& v) {
  std::printf("\nRatios\n");
  corvanthel_bench::print_ratio(v, "beginSession4000x3000", "resizeToPreview/vips",
                                "transform begin / libvips resize to the preview size",
                                "below 1x");
  corvanthel_bench::print_ratio(v, "warpOverlay16x16", "warpOverlay16x16/imgui",
                                "warp overlay frame / Dear ImGui", "1.5x");
  corvanthel_bench::print_ratio(v, "snappedDrag/1000layers100guides",
                                "snappedDrag/10layers10guides",
                                "snapped drag event, 1000 layers and 100 guides / 10 and 10",
                                "1.2x");
}

}  // namespace

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0])) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  (void)pixels();
  corvanthel_bench::add_timed("beginSession4000x3000", session_begin);
  corvanthel_bench::add_timed("resizeToPreview/vips", vips_resize_to_preview);
  corvanthel_bench::add_timed("warpOverlay16x16", warp_overlay);
  corvanthel_bench::add_timed("warpOverlay16x16/imgui", imgui_warp_overlay);
  corvanthel_bench::add_timed("snappedDrag/10layers10guides",
                              [](benchmark::State& s) { snapped_drag(s, 10, 10); });
  corvanthel_bench::add_timed("snappedDrag/1000layers100guides",
                              [](benchmark::State& s) { snapped_drag(s, 1000, 100); });
  // Real time: libvips works on threads of its own, whose time the CPU clock of this one misses.
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, print_ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  vips_shutdown();
  return 0;
}
