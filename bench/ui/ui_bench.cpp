// Catalog lookups, and a frame of the interface's own buttons and sliders against the same
// number of the toolkit's stock ones.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/null_backend.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "peer_reporter.hpp"

namespace {

using namespace corvanthel_ui;
namespace ui = corvanthel_uikit;

constexpr int kEntries = 2000;
constexpr int kWidgets = 2000;

std::vector<std::string> sources() {
  std::vector<std::string> s;
  for (int i = 0; i < kEntries; ++i) s.push_back("Interface text number " + std::to_string(i));
  return s;
}

void BM_CatalogLookup(benchmark::State& state) {
  static const std::vector<std::string> keys = sources();
  static const std::string text = [] {
    std::string t = "# bench catalog\n";
    for (const std::string& k : keys) t += "\t" + k + "\tÜbersetzung von " + k + "\n";
    return t;
  }();
  static const i18n::LangInfo info{"de", "Deutsch", text, i18n::plural_one_other, {}};
  const i18n::Lang lang(info);
  (void)lang.info().catalog();
  std::size_t i = 0;
  for (auto _ : state) {
    for (int n = 0; n < 1'000'000; ++n) {
      benchmark::DoNotOptimize(i18n::tr(lang, keys[i]));
      i = i + 1 == keys.size() ? 0 : i + 1;
    }
  }
  state.SetItemsProcessed(state.iterations() * 1'000'000);
}

template <class F>
void run_frames(benchmark::State& state, F&& draw) {
  ui::NullBackend backend({1600.0f, 200000.0f});
  theme::set_fonts(backend.ctx(), 1.0f);
  theme::apply(backend.ctx(), ThemeKind::Ondrel);
  std::vector<float> values(kWidgets / 2, 0.5f);
  std::vector<double> stock_values(kWidgets / 2, 0.5);
  const auto frame = [&](ui::Context& ctx) {
    ui::Ui root(ctx, ui::LayerId::background(), ui::Id::from("root"), ctx.screen_rect(),
                ctx.screen_rect());
    for (std::size_t i = 0; i < values.size(); ++i) draw(root, values[i], stock_values[i]);
  };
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
        if (ours > 0 && stock > 0)
          std::printf("frame of %d widgets: house %.3f ms, stock %.3f ms, ratio %.2f\n", kWidgets,
                      ours, stock, ours / stock);
        const double lookups = corvanthel_bench::value_of(v, "BM_CatalogLookup");
        if (lookups > 0)
          std::printf("1,000,000 lookups on %d entries: %.2f ms (%.1f ns each)\n", kEntries,
                      lookups, lookups);
      });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
