// Selection commands through the session on a 6000 × 4000 RGB document of 10 layers, each beside
// a peer doing the same job in the same run:
// - "select.magicWand" sampling all layers against compositing the document (the same CPU
//   compositor) plus OpenCV's 4-connected fixed-range floodFill on the composite;
// - "select.modify.expand" by 50 against OpenCV's precise L2 distance transform plus a threshold
//   on the same mask, and "select.modify.feather" by 100 against libvips gaussblur at σ = 50 on
//   the same mask; ours include reading the selection and committing the new one as an undo step.
// Then, on an 8192² document, Save Selection, Quick Mask in and out and Load Selection, counting
// the distinct mask tiles that the history holds against the tiles one mask needs.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <cmath>
#include <cstdio>
#include <opencv2/imgproc.hpp>
#include <set>
#include <string>
#include <vector>

#include "corvanthel_algo/selection.hpp"
#include "corvanthel_compose/compose.hpp"
#include "session_bench.hpp"
#include "peer_reporter.hpp"
#include "usage_counters.hpp"
#include "vips_peer.hpp"

namespace {

using namespace corvanthel_bench::engine;
namespace sel = corvanthel_algo::selection;

constexpr int kW = 6000, kH = 4000;

// A white background under nine layers of overlapping coloured bands, some half transparent.
Document ten_layers() {
  Document doc =
      Document::with_background("Bench", kW, kH, ColorMode::Rgb, SampleType::U8,
                                corvanthel_color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  for (int i = 0; i < 9; ++i) {
    Surface px({ColorMode::Rgb, SampleType::U8, true});
    const float a = i % 3 == 0 ? 0.5f : 1.0f;
    const std::vector<float> colour = {0.1f * float(i), 0.9f - 0.08f * float(i),
                                       0.3f + 0.05f * float(i), a};
    for (int band = 0; band < 4; ++band) {
      const int x0 = 300 + i * 500 + band * 60, y0 = 200 + band * 900;
      px.fill_rect({x0, y0, x0 + 700, y0 + 500}, colour);
    }
    doc.layers.emplace_back("Layer " + std::to_string(i + 1),
                            corvanthel_doc::LayerContent::raster(std::move(px)));
  }
  return doc;
}

// A session holding the document, with an elliptical selection with two holes.
Session& session() {
  static Session s = [] {
    Session x;
    x.add_document(ten_layers(), std::nullopt);
    std::vector<float> m(std::size_t(kW) * kH, 0.0f);
    for (int y = 0; y < kH; ++y)
      for (int xx = 0; xx < kW; ++xx) {
        const double ex = (xx - 3000.0) / 2400.0, ey = (y - 2000.0) / 1500.0;
        const bool hole =
            std::hypot(xx - 2000.0, y - 1800.0) < 300 || std::hypot(xx - 4100.0, y - 2300.0) < 200;
        m[std::size_t(y) * kW + std::size_t(xx)] = ex * ex + ey * ey < 1.0 && !hole ? 1.0f : 0.0f;
      }
    auto doc = std::make_shared<Document>(*x.active_doc()->doc);
    doc->selection = sel::mask_to_surface(m, {0, 0, kW, kH});
    x.active_doc()->replace_doc(doc, x.active_doc()->active_layer());
    return x;
  }();
  return s;
}

const std::vector<float>& selection_mask() {
  static const std::vector<float> m =
      sel::mask_from_surface(session().active_doc()->doc->selection, {0, 0, kW, kH});
  return m;
}

// Runs a selection command and takes its step back outside the timing, so every iteration starts
// from the same selection.
void command(benchmark::State& state, std::string_view id, const json::Value& params) {
  Session& s = session();
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    auto r = s.execute(id, params);
    if (!r) {
      state.SkipWithError(to_string(r.error()).c_str());
      return;
    }
    state.PauseTiming();
    if (!s.undo()) state.SkipWithError("undo failed");
    state.ResumeTiming();
  }
}

void wand_ours(benchmark::State& state) {
  command(state, "select.magicWand",
          object(R"({"x":10,"y":10,"tolerance":12,"sampleAllLayers":true,"antiAlias":false})"));
}

void wand_peer(benchmark::State& state) {
  const Document& doc = *session().active_doc()->doc;
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    const auto merged = corvanthel_compose::render_tiled(doc, {0, 0, kW, kH}, 256);
    cv::Mat bgr(kH, kW, CV_8UC3);
    for (std::size_t i = 0; i < merged.pixels.size(); ++i) {
      const auto& p = merged.pixels[i];
      bgr.data[3 * i] = sel::q8(p[2]);
      bgr.data[3 * i + 1] = sel::q8(p[1]);
      bgr.data[3 * i + 2] = sel::q8(p[0]);
    }
    cv::Mat mask = cv::Mat::zeros(kH + 2, kW + 2, CV_8UC1);
    cv::floodFill(bgr, mask, cv::Point(10, 10), cv::Scalar(), nullptr, cv::Scalar(12, 12, 12),
                  cv::Scalar(12, 12, 12),
                  4 | cv::FLOODFILL_FIXED_RANGE | cv::FLOODFILL_MASK_ONLY | (255 << 8));
    benchmark::DoNotOptimize(mask.data);
  }
}

void expand_ours(benchmark::State& state) {
  command(state, "select.modify.expand", object(R"({"radius":50})"));
}

void expand_opencv(benchmark::State& state) {
  const auto& m = selection_mask();
  cv::Mat src(kH, kW, CV_8UC1);
  for (std::size_t i = 0; i < m.size(); ++i) src.data[i] = m[i] >= 0.5f ? 0 : 255;
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    cv::Mat dist, out;
    cv::distanceTransform(src, dist, cv::DIST_L2, cv::DIST_MASK_PRECISE, CV_32F);
    cv::threshold(dist, out, 50.0, 1.0, cv::THRESH_BINARY_INV);
    benchmark::DoNotOptimize(out.data);
  }
}

void feather_ours(benchmark::State& state) {
  command(state, "select.modify.feather", object(R"({"radius":100})"));
}

void feather_vips(benchmark::State& state) {
  const auto& m = selection_mask();
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state)
    if (!corvanthel_bench::vips_gaussblur_to_memory(m.data(), kW, kH, 50.0, std::exp(-4.5))) {
      state.SkipWithError("vips_gaussblur failed");
      break;
    }
}

// Save Selection, quick mask in and out and Load Selection on 8192²: the distinct mask tiles of
// every document the history holds, against the tiles of one mask.
void mask_history(benchmark::State& state) {
  constexpr int side = 8192;
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    Session s;
    s.add_document(Document("Masks", side, side, ColorMode::Rgb, SampleType::U8), std::nullopt);
    const char* steps[][2] = {
        {"select.rect", R"({"x":1000,"y":1000,"width":6000,"height":5000,"ellipse":true})"},
        {"select.saveSelection", "{}"},
        {"select.editInQuickMaskMode", "{}"},
        {"select.editInQuickMaskMode", "{}"},
        {"select.loadSelection", R"({"channel":0,"operation":"add"})"},
    };
    for (const auto& [id, params] : steps)
      if (auto r = s.execute(id, object(params)); !r) {
        state.SkipWithError(to_string(r.error()).c_str());
        return;
      }
    std::set<const void*> tiles;
    std::size_t masks = 0;
    const auto count = [&](const Surface& m) {
      ++masks;
      for (const auto& [coord, tile] : m.tiles()) tiles.insert(tile.get());
    };
    const auto visit = [&](const Document& d) {
      if (d.selection) count(*d.selection);
      for (const auto& c : d.channels) count(c.surface);
      if (d.quick_mask) count(d.quick_mask->surface);
    };
    const DocState& d = *s.active_doc();
    visit(*d.doc);
    for (const auto& past : d.history.past()) visit(*past.document);
    const std::size_t one = d.doc->selection->tiles().size();
    state.counters["distinct_tiles"] = double(tiles.size());
    state.counters["tiles_of_one_mask"] = double(one);
    state.counters["mask_references"] = double(masks);
  }
}

void print_ratios(const corvanthel_bench::PeerReporter::Values& v) {
  using corvanthel_bench::value_of;
  std::printf("\nRatio (our time / the peer's time; goal in brackets)\n");
  const auto ratio = [&](const char* what, const std::string& a, const std::string& b,
                         const char* goal) {
    const double x = value_of(v, a), y = value_of(v, b);
    if (x > 0 && y > 0)
      std::printf("  %-52s %.2fx  (%s) %s\n", what, x / y, goal,
                  corvanthel_bench::pair_figures(a, b).c_str());
  };
  ratio("select.magicWand all layers / compose + floodFill", "wand", "wand/peer", "at most 1.5x");
  ratio("select.modify.expand 50 / distanceTransform + threshold", "expand/50", "expand/50/opencv",
        "at most 1.5x");
  ratio("select.modify.feather 100 / vips gaussblur", "feather/100", "feather/100/vips",
        "at most 1.5x");
}

}  // namespace

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0])) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  selection_mask();  // the document and its selection are built once, outside the timings
  const auto add = [](const std::string& name, auto f) { corvanthel_bench::add_timed(name, f); };
  add("wand", wand_ours);
  add("wand/peer", wand_peer);
  add("expand/50", expand_ours);
  add("expand/50/opencv", expand_opencv);
  add("feather/100", feather_ours);
  add("feather/100/vips", feather_vips);
  benchmark::RegisterBenchmark("mask_history/8192", mask_history)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, print_ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  vips_shutdown();
  return 0;
}
