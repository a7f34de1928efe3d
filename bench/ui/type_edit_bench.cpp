// Typing into a 2,000-character box text layer: one keystroke is the press through the type
// tool, its "type.edit", the layout and the frame that draws the canvas with the edit's overlay.
// Beside it, the least any keystroke costs: one layout of the same layer and one rendering of
// its pixels (`Layouter::layout` and `rasterize_warped`, as the text layer is drawn).
// Each timed round types a letter in the middle of the text and takes it back with Backspace,
// so the layer keeps its length; a keystroke is half a round, and so is one layout and rendering
// (of the text with the letter and without it).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "../common/peer_reporter.hpp"
#include "bench_session.hpp"
#include "corvanthel_doc/text.hpp"
#include "corvanthel_text/engine.hpp"
#include "corvanthel_text/layout.hpp"
#include "corvanthel_text/render.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/type_tool.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/null_backend.hpp"

namespace {

namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;
using corvanthel_ui::CorvanthelApp;

constexpr std::size_t kChars = 2000;

// Words of a few letters with a sentence's spaces and stops, 2,000 characters long.
std::string body_text() {
  static const char* const kWords[] = {
      "the",   "quick", "brown", "layer", "moves", "over", "a",   "soft",  "shadow",     "while",
      "light", "text",  "wraps", "into",  "its",   "box",  "and", "keeps", "paragraphs", "even"};
  std::string s;
  for (std::size_t i = 0; s.size() < kChars; ++i) {
    if (!s.empty()) s += (i % 11 == 0) ? ". " : " ";
    s += kWords[(i * 7) % std::size(kWords)];
  }
  s.resize(kChars);
  return s;
}

// The program on the null backend, the canvas alone, with a box text layer of 2,000 characters
// open in the type tool and the caret in its middle.
struct Program {
  uik::NullBackend backend{{1280.0f, 800.0f}};
  CorvanthelApp app;
  std::uint64_t layer = 0;

  Program() : app(corvanthel_bench::session_with_layers(1, 1600, 1200), corvanthel_ui::Services{}) {
    app.attach(backend.ctx());
    app.sync_views();
    auto& p = app.ui_state.panels;
    p.toolbar = p.options_bar = p.status_bar = false;
    p.layers = p.history = p.properties = p.color = p.navigator = p.character = false;
    auto made =
        app.run("type.create", json::Object{{"text", body_text()},
                                            {"box", json::Array{100.0, 100.0, 1400.0, 1000.0}},
                                            {"size", 14.0}});
    if (!made) throw std::runtime_error("type.create failed");
    layer = made->find("layer")->as_uint();
    frame();
    if (corvanthel_ui::type_tool::edit_active(app)) throw std::runtime_error("no type edit");
    app.ui_state.text_edit->caret = app.ui_state.text_edit->anchor = kChars / 2;
    for (int i = 0; i < 3; ++i) frame();
  }
  void frame() {
    backend.frame([this](uik::Context& c) {
      app.logic(c);
      app.ui(c);
    });
  }
  const corvanthel_doc::text::TextLayer& text_layer() const {
    const auto* l = app.engine.active_doc()->doc->layer(corvanthel_doc::LayerId{layer});
    return std::get<corvanthel_doc::text::TextLayer>(l->content.kind);
  }
};

void keystrokes(benchmark::State& state) {
  Program p;
  for (auto _ : state) {
    p.backend.text("e");
    p.frame();
    p.backend.key(uik::Key::Backspace, {});
    p.frame();
  }
  if (p.text_layer().text.size() != kChars) state.SkipWithError("the text changed length");
}

// The layer with the round's letter typed and without it, each laid out and rendered once a
// round, as the keystrokes have them.
void layout_and_render(benchmark::State& state) {
  Program p;
  const auto& doc = *p.app.engine.active_doc()->doc;
  corvanthel_doc::text::TextLayer typed = p.text_layer(), plain = p.text_layer();
  typed.text.insert(kChars / 2, "e");
  typed.runs.front().len += 1;
  typed.paragraphs.front().len += 1;
  const auto& m = plain.transform.m;
  const corvanthel_text::render::Affine transform = {m[0], m[1], m[2], m[3], m[4], m[5]};
  const corvanthel_color::PixelFormat format{doc.mode, doc.depth, true};
  for (auto _ : state)
    for (const auto* text : {&typed, &plain}) {
      auto [lock, engine] = corvanthel_text::shared();
      const auto laid = engine.layouter.layout(engine.fonts, *text, doc.resolution_dpi);
      const auto warp = corvanthel_text::render::layout_warp(laid, *text);
      auto rendered = corvanthel_text::render::rasterize_warped(
          laid, transform, format, static_cast<std::uint8_t>(text->antialias),
          warp ? &*warp : nullptr);
      benchmark::DoNotOptimize(rendered.bounds);
    }
}

BENCHMARK(keystrokes)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(layout_and_render)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  corvanthel_bench::PeerReporter reporter(
      [](const benchmark::BenchmarkReporter::Run& r) {
        const double per = r.GetAdjustedRealTime();  // ms an iteration
        return per / 2.0;                            // both take two steps a round
      },
      [](const corvanthel_bench::PeerReporter::Values& v) {
        if (!v.contains("keystrokes") || !v.contains("layout_and_render")) return;
        const double key = v.at("keystrokes"), least = v.at("layout_and_render");
        std::printf(
            "keystroke in a %zu-character box: %.3f ms, one layout and rendering %.3f ms, "
            "ratio %.2f (limit 1.3)\n",
            kChars, key, least, key / least);
      });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
