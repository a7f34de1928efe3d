// Data Sets as Files: 100 data sets exported from a 20-layer 2000 × 2000 document whose data sets
// replace a text, a layer's pixels and a visibility, against 100 "file.saveACopy" runs of the
// same document.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "peer_reporter.hpp"
#include "session_bench.hpp"

namespace {

using namespace corvanthel_bench::engine;
namespace fs = std::filesystem;

constexpr std::uint32_t kSide = 2000;
constexpr int kSets = 100;
const std::string kDir = (fs::temp_directory_path() / "corvanthel_data_sets_bench").string();

// Builds the shared document once, and main calls it before the benchmarks so that none of this is
// timed. The order inside matters: the layers exist before the variables that name their ids, and
// the variables before the data sets that give them values.
Session& session() {
  static Session s = [] {
    Session out;
    Document doc = Document::with_background("poster.psd", kSide, kSide, ColorMode::Rgb,
                                             SampleType::U8, {ColorMode::Rgb, {1, 1, 1, 0}, 1});
    std::vector<LayerId> ids;
    // With the background and the text layer these 18 make 20. They step down the diagonal by 100
    // pixels, and the last one spans 1700 to 2100 across, past the canvas edge at 2000.
    for (int i = 0; i < 18; ++i) {
      Surface f(kRgba8);
      const std::int32_t at = i * 100;
      const std::vector<float> rgba = {float(i) / 18, 0.5f, 1 - float(i) / 18, 0.8f};
      f.fill_rect({at, at, at + 400, at + 300}, rgba);
      Layer layer("Layer " + std::to_string(i), LayerContent::raster(std::move(f)));
      // The id is noted before the layer is moved away, so ids[i] belongs to "Layer i".
      ids.push_back(layer.id);
      doc.layers.push_back(std::move(layer));
    }
    out.add_document(std::move(doc), std::nullopt);
    must(out.execute("type.create", json::Object{{"text", "Summer sale"},
                                                 {"box", json::Array{100, 1700, 1900, 1950}}}));
    // The text layer's id is read from the active layer straight after "type.create", before
    // another command could change which layer is active.
    const LayerId text = *out.active_doc()->active_layer();
    fs::create_directories(kDir);
    const std::string photo = kDir + "/photo.png";
    if (std::system(("convert -size 300x200 gradient:red-blue '" + photo + "'").c_str()) != 0)
      std::abort();
    // Doubled braces are literal ones for fmt, and the three single pairs take the layer ids. The
    // names title, photo and shown must match those in the data sets below.
    must(out.execute(
        "image.variables.define",
        object(fmt::format(
            R"({{"defs":[{{"name":"title","layer":{},"type":"text"}},{{"name":"photo","layer":{},"type":"pixel","method":"fill"}},{{"name":"shown","layer":{},"type":"visibility"}}]}})",
            text.value, ids[3].value, ids[7].value))));
    json::Array sets;
    // The text differs in each set, the photo is the same file in all, and the visibility
    // alternates: set 0 shows the layer, set 1 hides it.
    for (int i = 0; i < kSets; ++i)
      sets.emplace_back(json::Object{
          {"name", "set " + std::to_string(i)},
          {"values", json::Array{json::Object{{"variable", "title"}, {"kind", "text"}, {"value", "Offer " + std::to_string(i)}},
                                 json::Object{{"variable", "photo"}, {"kind", "pixels"}, {"value", photo}},
                                 json::Object{{"variable", "shown"}, {"kind", "visibility"}, {"value", i % 2 == 0}}}}});
    must(out.execute("image.variables.dataSets", json::Object{{"dataSets", json::Value(std::move(sets))}}));
    return out;
  }();
  return s;
}

// One iteration is a single command that exports the whole batch, so it stands against all the
// copies of save_copies, not against one.
void export_sets(benchmark::State& state) {
  Session& s = session();
  const json::Value params(json::Object{{"dir", kDir + "/sets"}, {"format", "png"}});
  for (auto _ : state) must(s.execute("file.export.dataSetsAsFiles", params));
}

// Saves the same document under a new name each time and applies no data set, which gives the cost
// of the plain saves alone.
void save_copies(benchmark::State& state) {
  Session& s = session();
  for (auto _ : state)
    for (int i = 0; i < kSets; ++i)
      must(s.execute("file.saveACopy",
                     json::Object{{"path", kDir + "/copy_" + std::to_string(i) + ".png"}}));
}

void print_ratios(const corvanthel_bench::PeerReporter::Values& v) {
  // The two keys must equal the names registered in main.
  std::printf("\nRatios (our time / the peer's)\n");
  corvanthel_bench::print_ratio(v, "dataSetsAsFiles/100", "saveACopy/100",
                                "Data Sets as Files / 100 file.saveACopy", "at most 1.2x");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  session();
  benchmark::RegisterBenchmark("dataSetsAsFiles/100", export_sets)
      ->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("saveACopy/100", save_copies)
      ->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, print_ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // Removed only after the runs, because the photo the data sets refer to and the output of both
  // benchmarks are in this directory.
  fs::remove_all(kDir);
  return 0;
}
