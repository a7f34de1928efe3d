// Render Video of a 300-frame 1280 × 720 timeline: to an animated GIF against the ImageMagick
// program assembling the same frames (`-delay`, `-loop 0`), and to PNG frames against 300
// `save_doc` calls of the same frame documents.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "file/file_cmds.hpp"
#include "peer_reporter.hpp"
#include "session_bench.hpp"
#include "video/timeline_cmds.hpp"

namespace {

using namespace corvanthel_bench::engine;
namespace fs = std::filesystem;

constexpr std::uint32_t kW = 1280, kH = 720;
constexpr std::size_t kFrames = 300, kDistinct = 12;
const std::string kDir = (fs::temp_directory_path() / "corvanthel_video_bench").string();

// A session holding "clip.psd": a white background and a video layer of 300 frames, a dozen
// distinct pictures (bands of colour that move) repeated, on a 300-frame timeline at 25 fps.
Session& session() {
  static Session s = [] {
    Session out;
    Document doc = Document::with_background("clip.psd", kW, kH, ColorMode::Rgb, SampleType::U8,
                                             {ColorMode::Rgb, {1, 1, 1, 0}, 1});
    std::vector<Surface> distinct;
    for (std::size_t k = 0; k < kDistinct; ++k) {
      Surface f(kRgba8);
      for (std::int32_t band = 0; band < 8; ++band) {
        const std::vector<float> rgba = {float(band) / 8, float(k) / kDistinct, 1 - float(band) / 8, 1};
        const std::int32_t x = std::int32_t(k * 40 + band * 140) % std::int32_t(kW);
        f.fill_rect({x, band * 90, std::min<std::int32_t>(x + 300, kW), band * 90 + 90}, rgba);
      }
      distinct.push_back(std::move(f));
    }
    corvanthel_doc::VideoData video;
    for (std::size_t i = 0; i < kFrames; ++i) video.frames.push_back(distinct[i % kDistinct]);
    video.fps = 25;
    video.show_altered = true;
    Layer layer("Clip", LayerContent::raster(Surface(kRgba8)));
    layer.video = std::move(video);
    doc.layers.push_back(std::move(layer));
    doc.timeline = corvanthel_doc::Timeline{25.0f, kFrames, 0, 0, kFrames};
    out.add_document(std::move(doc), std::nullopt);
    return out;
  }();
  return s;
}

void render(benchmark::State& state, const std::string& format, const std::string& dir) {
  Session& s = session();
  const json::Value params(json::Object{{"dir", dir}, {"format", format}});
  for (auto _ : state) {
    auto r = s.execute("file.export.renderVideo", params);
    if (!r) {
      state.SkipWithError(to_string(r.error()).c_str());
      break;
    }
  }
}

void gif_ours(benchmark::State& state) { render(state, "gif", kDir + "/gif"); }
void png_ours(benchmark::State& state) { render(state, "png", kDir + "/png"); }

// 300 saves of the frame documents, each made as the render makes it.
void png_saves(benchmark::State& state) {
  const Document& base = *session().active_doc()->doc;
  fs::create_directories(kDir + "/saves");
  for (auto _ : state) {
    for (std::size_t k = 0; k < kFrames; ++k) {
      Document copy = base;
      copy.timeline->current = k;
      corvanthel_engine::timeline_cmds::sync_layers(copy.layers, k);
      const std::string path = kDir + "/saves/clip_" + std::to_string(k) + ".png";
      if (!corvanthel_engine::file_cmds::save_doc(copy, path)) {
        state.SkipWithError("save_doc failed");
        return;
      }
    }
  }
}

// ImageMagick assembling the PNG frames our render wrote into one looping GIF at 4/100 s.
void gif_magick(benchmark::State& state) {
  const std::string command = "convert -delay 4 -loop 0 '" + kDir + "/png/'clip_*.png '" + kDir +
                              "/magick.gif' 2>/dev/null";
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("the ImageMagick program failed");
      break;
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

void print_ratios(const corvanthel_bench::PeerReporter::Values& v) {
  std::printf("\nRatios (our time / the peer's)\n");
  corvanthel_bench::print_ratio(v, "renderVideo/gif", "convert/gif",
                                "Render Video GIF / convert -delay -loop 0", "at most 0.5x",
                                corvanthel_bench::Peer::OtherProgram);
  corvanthel_bench::print_ratio(v, "renderVideo/png", "save_doc/png",
                                "Render Video PNG / 300 save_doc", "at most 1.1x");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  fs::create_directories(kDir);
  // The peer reads the frames the PNG render writes: make them once before any run.
  if (!session().execute("file.export.renderVideo",
                         json::Value(json::Object{{"dir", kDir + "/png"}, {"format", "png"}})))
    return 1;
  const auto once = [](const char* name, auto f, bool manual) {
    auto* b = benchmark::RegisterBenchmark(name, f)->Iterations(1)->Unit(benchmark::kMillisecond);
    if (manual)
      b->UseManualTime();
    else
      b->UseRealTime();
  };
  once("renderVideo/gif", gif_ours, false);
  once("convert/gif", gif_magick, true);
  once("renderVideo/png", png_ours, false);
  once("save_doc/png", png_saves, false);
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, print_ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  fs::remove_all(kDir);
  return 0;
}
