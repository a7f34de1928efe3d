// Catalog lookups, a frame of the interface's own buttons and sliders against the same number
// of the toolkit's stock ones, and whitening and rasterising the whole icon set.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "corvanthel_codecs/codecs.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/loaders.hpp"
#include "corvanthel_uikit/null_backend.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "peer_reporter.hpp"
#include "widgets/icon_table.hpp"

namespace {

using namespace corvanthel_ui;
namespace ui = corvanthel_uikit;

constexpr int kEntries = 2000;
// Counts both widgets of a pair: each draw adds one button and one slider, so a frame makes 2,000
// / 2 = 1,000 draws.
constexpr int kWidgets = 2000;

// The number at the end makes every key distinct, from "Interface text number 0" to "Interface
// text number 1999".
std::vector<std::string> sources() {
  std::vector<std::string> s;
  for (int i = 0; i < kEntries; ++i) s.push_back("Interface text number " + std::to_string(i));
  return s;
}

// The keys, the catalog text made from them and the language entry are static, so they are built
// once even if the library calls this function several times to settle its timing.
void BM_CatalogLookup(benchmark::State& state) {
  static const std::vector<std::string> keys = sources();
  static const std::string text = [] {
    std::string t = "# bench catalog\n";
    // Each entry is a line that starts with a tab, then holds the key, a second tab and the
    // translation.
    for (const std::string& k : keys) t += "\t" + k + "\tÜbersetzung von " + k + "\n";
    return t;
  }();
  static const i18n::LangInfo info{"de", "Deutsch", text, i18n::plural_one_other, {}};
  const i18n::Lang lang(info);
  (void)lang.info().catalog();
  // Lives outside the timed loop, but 1,000,000 lookups are exactly 500 passes over 2,000 keys, so
  // each iteration starts again at key 0.
  std::size_t i = 0;
  for (auto _ : state) {
    for (int n = 0; n < 1'000'000; ++n) {
      benchmark::DoNotOptimize(i18n::tr(lang, keys[i]));
      // Wraps with a comparison, which keeps a division out of the timed lookup.
      i = i + 1 == keys.size() ? 0 : i + 1;
    }
  }
  state.SetItemsProcessed(state.iterations() * 1'000'000);
}

// Both widget benchmarks run through this one body, so they differ only in what `draw` adds to the
// root.
template <class F>
void run_frames(benchmark::State& state, F&& draw) {
  // The height gives 200,000 / 2,000 = 100 points a widget, room for all of them even when stacked
  // in one column.
  ui::NullBackend backend({1600.0f, 200000.0f});
  theme::set_fonts(backend.ctx(), 1.0f);
  theme::apply(backend.ctx(), ThemeKind::Ondrel);
  // The values outlive the frames, as slider state does. There are two vectors because the house
  // slider binds a float and the stock one a double.
  std::vector<float> values(kWidgets / 2, 0.5f);
  std::vector<double> stock_values(kWidgets / 2, 0.5);
  const auto frame = [&](ui::Context& ctx) {
    ui::Ui root(ctx, ui::LayerId::background(), ui::Id::from("root"), ctx.screen_rect(),
                ctx.screen_rect());
    for (std::size_t i = 0; i < values.size(); ++i) draw(root, values[i], stock_values[i]);
  };
  // One untimed frame first, so that work done only on a first frame stays out of the measurement.
  backend.frame(frame);
  for (auto _ : state) backend.frame(frame);
}

void BM_HouseWidgetsFrame(benchmark::State& state) {
  run_frames(state, [](ui::Ui& u, float& v, double&) {
    (void)widgets::secondary_button(u, "Apply", 80.0f);
    (void)widgets::slider(u, v, {0.0f, 1.0f});
  });
}

void BM_StockWidgetsFrame(benchmark::State& state) {
  run_frames(state, [](ui::Ui& u, float&, double& v) {
    (void)u.button("Apply");
    (void)u.add(ui::Slider(v, 0.0, 1.0));
  });
}

// Looks only at the first byte of the PNG signature, 0x89, which cannot begin ASCII or UTF-8 text
// such as an SVG. Empty data counts as a drawing.
bool is_png(std::span<const std::uint8_t> b) { return !b.empty() && b[0] == 0x89; }

// Whitening every drawing of the icon table, as the first use of the icon map does.
void BM_WhitenIcons(benchmark::State& state) {
  // Reset in every iteration, so the counter reports one pass over the table and not the sum of
  // all.
  std::size_t drawings = 0;
  for (auto _ : state) {
    drawings = 0;
    for (const icons::IconEntry& e : icons::icon_table()) {
      if (is_png(e.data)) continue;
      benchmark::DoNotOptimize(icons::whiten(
          std::string_view(reinterpret_cast<const char*>(e.data.data()), e.data.size())));
      ++drawings;
    }
  }
  state.counters["drawings"] = double(drawings);
}

// Every icon of the map turned into pixels once at a side of `range(0)` pixels, as the image
// loaders do: drawings rasterised at that size, tool pictures decoded from their PNG.
void BM_RasteriseIcons(benchmark::State& state) {
  const auto side = static_cast<std::size_t>(state.range(0));
  // Fetched before the loop, so whatever the call does to prepare the map is not timed.
  const auto& map = icons::white_icons();
  for (auto _ : state) {
    for (const auto& [name, bytes] : map) {
      // The pictures' decoding takes no size, so `side` affects the drawings alone.
      if (is_png(*bytes)) {
        benchmark::DoNotOptimize(corvanthel_codecs::decode_as_with(
            corvanthel_codecs::Format::Png, *bytes, corvanthel_codecs::Limits{}));
      } else {
        benchmark::DoNotOptimize(ui::rasterize_svg(
            std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
            std::array<std::size_t, 2>{side, side}));
      }
    }
  }
  state.counters["icons"] = double(map.size());
}

BENCHMARK(BM_WhitenIcons)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RasteriseIcons)->Arg(24)->Unit(benchmark::kMillisecond);
// A fixed count: five iterations make 5,000,000 lookups in all.
BENCHMARK(BM_CatalogLookup)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_HouseWidgetsFrame)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_StockWidgetsFrame)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  corvanthel_bench::PeerReporter reporter(
      corvanthel_bench::real_time, [](const corvanthel_bench::PeerReporter::Values& v) {
        const double ours = corvanthel_bench::value_of(v, "BM_HouseWidgetsFrame");
        const double stock = corvanthel_bench::value_of(v, "BM_StockWidgetsFrame");
        // A ratio needs both times; the test also keeps a zero out of the divisor.
        if (ours > 0 && stock > 0)
          std::printf("frame of %d widgets: house %.3f ms, stock %.3f ms, ratio %.2f\n", kWidgets,
                      ours, stock, ours / stock);
        const double whiten = corvanthel_bench::value_of(v, "BM_WhitenIcons");
        const double raster = corvanthel_bench::value_of(v, "BM_RasteriseIcons");
        if (whiten > 0 && raster > 0)
          std::printf("icon set: whitening %.3f ms, rasterising all icons once at 24 px %.1f ms\n",
                      whiten, raster);
        // Milliseconds for a million lookups equal nanoseconds for one, so the same number is
        // printed twice: 40 ms / 1,000,000 = 40 ns.
        const double lookups = corvanthel_bench::value_of(v, "BM_CatalogLookup");
        if (lookups > 0)
          std::printf("1,000,000 lookups on %d entries: %.2f ms (%.1f ns each)\n", kEntries,
                      lookups, lookups);
      });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
