// The type commands through the dispatch, as the interface and automation clients run them:
// - 1,000 single-character "type.edit" inserts sharing one "coalesce" key on a 20,000-character
//   layer: time per command; the run checks that they make one undo step;
// - "type.create" of a 2,000-word paragraph at 300 ppi in a 2,000-pixel-wide box, against
//   ImageMagick setting the same text as a `caption:` with the same font file, size and width
//   (goal: at most its time);
// - "type.updateAllTextLayers" over 200 type layers.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../common/peer_reporter.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "session_bench.hpp"

namespace {

using namespace corvanthel_engine;
namespace json = corvanthel_base::json;
using corvanthel_bench::engine::must;
using corvanthel_color::ColorMode;
using corvanthel_color::SampleType;

constexpr const char* kInterRegular = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";

// Words of varied lengths, `count` of them, separated by spaces.
std::string words(std::size_t count) {
  static constexpr const char* kWords[] = {
      "lorem",      "ipsum", "dolor",  "sit", "amet",    "consectetur",
      "adipiscing", "elit",  "sed",    "do",  "eiusmod", "tempor",
      "incididunt", "ut",    "labore", "et",  "dolore",  "magna"};
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ' ';
    out += kWords[(i * 7 + i / 3) % std::size(kWords)];
  }
  return out;
}

Session session_with(std::uint32_t w, std::uint32_t h, float ppi) {
  Session s;
  Document d("bench", w, h, ColorMode::Rgb, SampleType::U8);
  d.resolution_dpi = ppi;
  s.add_document(std::move(d), std::nullopt);
  return s;
}

void BM_CoalescedInserts(benchmark::State& state) {
  Session s = session_with(4000, 4000, 72);
  std::string text = words(3400).substr(0, 20'000);
  must(s.execute("type.create",
                 json::Object{{"text", text}, {"box", json::Array{10, 10, 3900, 3900}}}));
  const std::size_t steps = s.active_doc()->history.past().size();
  std::size_t at = 10'000;
  for (auto _ : state) {
    must(
        s.execute("type.edit",
                  json::Object{{"replace", json::Object{{"start", at}, {"end", at}, {"text", "x"}}},
                               {"coalesce", "typing"}}));
    ++at;
  }
  const std::size_t made = s.active_doc()->history.past().size() - steps;
  state.counters["undo_steps"] = static_cast<double>(made);
  if (made != 1) state.SkipWithError("the inserts did not make one undo step");
}

void BM_CreateParagraph(benchmark::State& state) {
  const std::string text = words(2000);
  for (auto _ : state) {
    state.PauseTiming();
    Session s = session_with(2000, 12000, 300);
    state.ResumeTiming();
    must(s.execute(
        "type.create",
        json::Object{{"text", text}, {"size", 12}, {"box", json::Array{0, 0, 2000, 12000}}}));
  }
}

void BM_ImageMagickCaption(benchmark::State& state) {
  // The text goes on the command line: the usual ImageMagick security policy refuses "@file", and
  // its 16K-pixel width limit refuses measuring a paragraph this long as one line before wrapping
  // it. So the 2,000 words are set as captions of 100 words each, 2,000 pixels wide, stacked in
  // one process: the same lines to wrap and draw. The words are plain letters and spaces, so
  // single quotes keep each caption one argument.
  std::string cmd =
      std::string("convert -font ") + kInterRegular + " -density 300 -pointsize 12 -size 2000x";
  const std::string text = words(2000);
  std::size_t start = 0;
  for (int word = 0; start < text.size();) {
    std::size_t end = start;
    while (end < text.size() && !(text[end] == ' ' && ++word % 100 == 0)) ++end;
    cmd += " 'caption:" + text.substr(start, end - start) + "'";
    start = end + 1;
  }
  cmd += " -append null: > /dev/null 2>&1";
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    const int rc = std::system(cmd.c_str());
    const auto finish = std::chrono::steady_clock::now();
    if (rc != 0) {
      state.SkipWithError("ImageMagick did not run");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(finish - begin).count());
  }
}

void BM_UpdateAllTextLayers(benchmark::State& state) {
  Session s = session_with(2000, 2000, 72);
  for (int i = 0; i < 200; ++i)
    must(s.execute("type.create",
                   json::Object{{"text", "Layer " + std::to_string(i) + " " + words(8)},
                                {"x", 10 + (i % 10) * 190},
                                {"y", 20 + (i / 10) * 95}}));
  for (auto _ : state) must(s.execute("type.updateAllTextLayers", json::Object{}));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("BM_CoalescedInserts", BM_CoalescedInserts)
      ->Iterations(1000)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_CreateParagraph", BM_CreateParagraph)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("BM_ImageMagickCaption", BM_ImageMagickCaption)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  benchmark::RegisterBenchmark("BM_UpdateAllTextLayers", BM_UpdateAllTextLayers)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  corvanthel_bench::PeerReporter reporter(
      corvanthel_bench::real_time, [](const corvanthel_bench::PeerReporter::Values& v) {
        const double ours = corvanthel_bench::value_of(v, "BM_CreateParagraph");
        const double magick = corvanthel_bench::value_of(v, "BM_ImageMagickCaption");
        if (ours > 0 && magick > 0)
          std::printf("type.create / ImageMagick caption: %.2fx (goal: at most 1x)\n",
                      ours / magick);
      });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
