// A live gradient fill edited and a brush library imported, each against its peer in the same
// run:
// - "gradient.fill.set" with a new angle on a 4000 × 3000 document holding a gradient fill layer
//   over a white background, the command and the render of the whole composite after it, against
//   cairo painting the same linear gradient (the handles and stops the layer reports after the
//   edit) over a 4000 × 3000 ARGB32 surface (goal: at most half the time);
// - "brush.presets.importAbr" of a version 6 library of 200 RLE-compressed sampled tips with a
//   preset for each, read from a file, against `read_abr_with` alone on the same bytes (goal:
//   within 1.1x).
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../../libs/psd/tests/abr_builder.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_io/abr_import.hpp"
#include "peer_reporter.hpp"
#include "session_bench.hpp"

namespace {

using namespace corvanthel_bench::engine;

// ---- the gradient fill ----

constexpr std::uint32_t kW = 4000, kH = 3000;

// The two angles the timed edits alternate between, both away from the created one.
constexpr double kAngles[2] = {30.0, 60.0};

// A white 4000 × 3000 document whose active layer is a gradient fill of four colours from near
// the top left to near the bottom right.
Session gradient_session() {
  Session s;
  s.add_document(Document::with_background(
                     "Gradient", kW, kH, ColorMode::Rgb, SampleType::U8,
                     corvanthel_color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1}),
                 std::nullopt);
  must(s.execute("gradient.fill.create",
                 object(R"({"from": [200, 300], "to": [3800, 2700], "dither": false,
                            "stops": [[0, "#d01c30"], [0.3333, "#20b040"],
                                      [0.6667, "#1840e0"], [1, "#f0e8c0"]]})")));
  return s;
}

json::Value angle_params(double degrees) {
  return object("{\"angle\": " + std::to_string(degrees) + "}");
}

void gradient_set(benchmark::State& state) {
  Session s = gradient_session();
  const json::Value params[2] = {angle_params(kAngles[0]), angle_params(kAngles[1])};
  // One edit and render before the timed ones, so that both sides find a warm heap.
  if (!s.dispatch("gradient.fill.set", params[1], false)) {
    state.SkipWithError("the first edit failed");
    return;
  }
  benchmark::DoNotOptimize(corvanthel_compose::flatten(*s.active_doc()->doc).pixels.data());
  std::size_t i = 0;
  for (auto _ : state) {
    fail_if(state, s.dispatch("gradient.fill.set", params[i++ % 2], false));
    const corvanthel_compose::Buffer composite = corvanthel_compose::flatten(*s.active_doc()->doc);
    benchmark::DoNotOptimize(composite.pixels.data());
  }
}

// The handles and stops of the layer after the edit to `degrees`, as a cairo pattern.
cairo_pattern_t* pattern_after(double degrees) {
  Session s = gradient_session();
  must(s.execute("gradient.fill.set", angle_params(degrees)));
  const json::Value g = must(s.execute("gradient.fill.get", json::Value{}));
  const auto& from = g.find("from")->as_array();
  const auto& to = g.find("to")->as_array();
  using corvanthel_engine::commands::number_of;
  cairo_pattern_t* p = cairo_pattern_create_linear(number_of(from[0]), number_of(from[1]),
                                                   number_of(to[0]), number_of(to[1]));
  for (const json::Value& stop : g.find("stops")->as_array()) {
    const auto& pair = stop.as_array();
    unsigned r = 0, gr = 0, b = 0;
    std::sscanf(pair[1].as_string().c_str(), "#%02x%02x%02x", &r, &gr, &b);
    cairo_pattern_add_color_stop_rgb(p, number_of(pair[0]), r / 255.0, gr / 255.0, b / 255.0);
  }
  cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
  return p;
}

// cairo: the same gradient at each new angle, padded, painted over a white ARGB32 surface.
void cairo_gradient(benchmark::State& state) {
  cairo_pattern_t* patterns[2] = {pattern_after(kAngles[0]), pattern_after(kAngles[1])};
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(kW), int(kH));
  std::size_t i = 0;
  for (auto _ : state) {
    cairo_t* cr = cairo_create(image);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source(cr, patterns[i++ % 2]);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(image);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(image));
  }
  for (cairo_pattern_t* p : patterns) cairo_pattern_destroy(p);
  cairo_surface_destroy(image);
}

// ---- the brush library ----

constexpr int kTips = 200;
constexpr std::int32_t kTipSide = 256;

// A soft round tip with rings that differ from tip to tip.
abr_build::Bytes tip_plane(int seed) {
  abr_build::Bytes out(std::size_t(kTipSide) * kTipSide);
  for (std::int32_t y = 0; y < kTipSide; ++y)
    for (std::int32_t x = 0; x < kTipSide; ++x) {
      const double dx = (x - kTipSide / 2.0) / kTipSide, dy = (y - kTipSide / 2.0) / kTipSide;
      const double r = std::sqrt(dx * dx + dy * dy) * 2;
      out[std::size_t(y) * kTipSide + std::size_t(x)] = static_cast<std::uint8_t>(
          r > 1 ? 0 : 255 * (1 - r) * (0.75 + 0.25 * std::sin(r * (8 + seed % 13))));
    }
  return out;
}

// A version 6 library: 200 RLE sampled tips and a preset naming each.
const abr_build::Bytes& brush_library() {
  static const abr_build::Bytes bytes = [] {
    using namespace abr_build;
    Bytes tips;
    std::vector<Value> presets;
    for (int i = 0; i < kTips; ++i) {
      const std::string id = "tip-" + std::to_string(i);
      put(tips, tip(1, id, body(kTipSide, kTipSide, 8, tip_plane(i), true)));
      Descriptor sampled(UnicodeString::new_nul(""), Id("sampledBrush"));
      const std::string key = "sampledData";
      sampled.items.emplace_back(Id::name(Bytes(key.begin(), key.end())),
                                 Value{Value::Text{UnicodeString::new_nul(id)}});
      Descriptor preset(UnicodeString::new_nul(""), Id("null"));
      preset.with("Nm  ", Value{Value::Text{UnicodeString::new_nul("Brush " + std::to_string(i))}})
          .with("Brsh", Value{Value::Object{std::move(sampled)}});
      presets.push_back(Value{Value::Object{std::move(preset)}});
    }
    return sectioned(6, 1, {section("samp", tips),
                            padded(section("desc", settings(std::move(presets))))});
  }();
  return bytes;
}

// The library written once to a file of the temporary directory, removed at the end of the run.
bool library_written = false;
const std::string& library_path() {
  static const std::string path = [] {
    library_written = true;
    const auto p = std::filesystem::temp_directory_path() /
                   ("bench-brushes-" + std::to_string(::getpid()) + ".abr");
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(brush_library().data()),
              std::streamsize(brush_library().size()));
    return p.string();
  }();
  return path;
}

void import_abr(benchmark::State& state) {
  Session s;
  const json::Value params = json::Object{{"path", library_path()}};
  // The defaults replace the group of the same name, so every run leaves one set of presets.
  if (!s.dispatch("brush.presets.importAbr", params, false)) {
    state.SkipWithError("the first import failed");
    return;
  }
  for (auto _ : state) fail_if(state, s.dispatch("brush.presets.importAbr", params, false));
}

// Each result is kept until the next one is read, as the session keeps the presets it replaces
// until the new ones are in, so that both sides see the same heap.
void read_abr_alone(benchmark::State& state) {
  corvanthel_io::abr_map::AbrImport held;
  for (auto _ : state) {
    auto r = corvanthel_io::abr_map::read_abr_with(
        brush_library(), "Bench", [] { return false; }, [](float) {});
    if (!r || r->presets.size() != std::size_t(kTips)) {
      state.SkipWithError("the read failed");
      break;
    }
    held = std::move(*r);
    benchmark::DoNotOptimize(held.presets.data());
  }
}

void print_ratios(const corvanthel_bench::PeerReporter::Values& v) {
  std::printf("\nRatios\n");
  corvanthel_bench::print_ratio(v, "gradient.fill.set+render", "gradient/cairo",
                                "gradient.fill.set and render / cairo", "at most 0.5x");
  corvanthel_bench::print_ratio(v, "brush.presets.importAbr", "read_abr_with",
                                "brush.presets.importAbr / read_abr_with", "at most 1.1x");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  corvanthel_bench::add_timed("gradient.fill.set+render", gradient_set);
  corvanthel_bench::add_timed("gradient/cairo", cairo_gradient);
  corvanthel_bench::add_timed("brush.presets.importAbr", import_abr);
  corvanthel_bench::add_timed("read_abr_with", read_abr_alone);
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::cpu_time, print_ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::error_code ec;
  if (library_written) std::filesystem::remove(library_path(), ec);
  return 0;
}
