// The command palette's fuzzy score over every visible menu item and the 54 tools, per
// keystroke, against the 2 % of a 60 Hz frame it may take; the whole ranked list as the palette
// builds it each frame; and the colour picker's field colours after a hue change (256 × 256)
// against a plain HSV-to-RGB fill of the same size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/color_picker_ui.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/menus.hpp"
#include "corvanthel_ui/palette.hpp"
#include "corvanthel_ui/tool.hpp"
#include "peer_reporter.hpp"

namespace {

using corvanthel_ui::CorvanthelApp;

corvanthel_engine::Session english() {
  corvanthel_engine::Session s;
  s.prefs.interface.language = "en";
  return s;
}

CorvanthelApp& app() {
  static CorvanthelApp a{english(), corvanthel_ui::Services{}};
  return a;
}

// The searched texts of the visible menu items and the tools, as the palette forms them.
const std::vector<std::string>& searched() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> out;
    for (const auto& item : corvanthel_ui::menus::visible_menu_items(app())) {
      std::string path;
      for (const std::string& p : item.path) path += (path.empty() ? "" : " \u203a ") + p;
      out.push_back(item.label + " " + path + " " + item.label + " " + path);
    }
    for (const auto tool : corvanthel_ui::all_tools()) {
      const std::string label(corvanthel_ui::label(tool));
      out.push_back(label + " " + label);
    }
    return out;
  }();
  return texts;
}

// One keystroke: the query typed so far scored against every text.
void BM_FuzzyScoreKeystroke(benchmark::State& state) {
  const auto& texts = searched();
  const char* const queries[] = {"g", "ga", "gau", "gaus", "gauss"};
  std::size_t q = 0;
  for (auto _ : state) {
    int matched = 0;
    for (const std::string& t : texts)
      matched += corvanthel_ui::palette::fuzzy_score(queries[q], t).has_value();
    benchmark::DoNotOptimize(matched);
    q = (q + 1) % std::size(queries);
  }
  state.counters["texts"] = double(texts.size());
}
BENCHMARK(BM_FuzzyScoreKeystroke)->Unit(benchmark::kMicrosecond);

// The palette's list of a frame: menu items, translation, scores, sort, twelve rows.
void BM_PaletteEntries(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(corvanthel_ui::palette::entries(app(), "gaus"));
}
BENCHMARK(BM_PaletteEntries)->Unit(benchmark::kMicrosecond);

constexpr std::size_t kSide = 256;

// The picker's field after a hue change: every point's colour in its 8-bit form.
void BM_PickerField(benchmark::State& state) {
  std::vector<std::uint8_t> out(std::size_t(kSide) * kSide * 3);
  float hue = 0.0f;
  for (auto _ : state) {
    hue = std::fmod(hue + 0.01f, 1.0f);
    corvanthel_ui::color_picker_ui::field_rgb8("h", hue, {kSide, kSide}, 1.0f / kSide, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_PickerField)->Unit(benchmark::kMicrosecond);

// The peer: a plain HSV-to-RGB fill of the same texture.
void BM_PlainHsvFill(benchmark::State& state) {
  std::vector<std::uint8_t> out(std::size_t(kSide) * kSide * 3);
  float hue = 0.0f;
  for (auto _ : state) {
    hue = std::fmod(hue + 0.01f, 1.0f);
    std::size_t i = 0;
    for (std::size_t y = 0; y < kSide; ++y)
      for (std::size_t x = 0; x < kSide; ++x) {
        const float s = float(x) / kSide, v = 1.0f - float(y) / kSide;
        const float h6 = hue * 6.0f;
        const int sector = int(h6) % 6;
        const float f = h6 - std::floor(h6);
        const float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
        float r, g, b;
        switch (sector) {
          case 0: r = v, g = t, b = p; break;
          case 1: r = q, g = v, b = p; break;
          case 2: r = p, g = v, b = t; break;
          case 3: r = p, g = q, b = v; break;
          case 4: r = t, g = p, b = v; break;
          default: r = v, g = p, b = q; break;
        }
        for (const float c : {r, g, b})
          out[i++] = std::uint8_t(std::lround(std::clamp(c, 0.f, 1.f) * 255));
      }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_PlainHsvFill)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  corvanthel_bench::PeerReporter reporter(
      corvanthel_bench::real_time, [](const corvanthel_bench::PeerReporter::Values& v) {
        // The runs report microseconds.
        const double key = corvanthel_bench::value_of(v, "BM_FuzzyScoreKeystroke") / 1000.0,
                     list = corvanthel_bench::value_of(v, "BM_PaletteEntries") / 1000.0,
                     field = corvanthel_bench::value_of(v, "BM_PickerField") / 1000.0,
                     plain = corvanthel_bench::value_of(v, "BM_PlainHsvFill") / 1000.0;
        constexpr double kFrameBudget = 0.02 * 1000.0 / 60.0;  // ms
        if (key > 0)
          std::printf("fuzzy score per keystroke: %.4f ms, %.2f %% of a 60 Hz frame (limit 2 %%)\n",
                      key, 100.0 * key / (1000.0 / 60.0));
        if (list > 0)
          std::printf("palette list per frame: %.4f ms (%.2fx the 2 %% budget)\n", list,
                      list / kFrameBudget);
        if (field > 0 && plain > 0)
          std::printf("picker field: ours %.4f ms, plain HSV fill %.4f ms, ratio %.2f\n", field,
                      plain, field / plain);
      });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
