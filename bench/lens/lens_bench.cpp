// Loading the generated lens-profile database from its text: our reader (syntax, duplicate
// fields, records) against nlohmann-json building its value tree of the same text, which does
// less (no records, no duplicate check). Prints the file's size, its cameras and lenses, the
// load time and the ratio (ours / peer, above 1 is faster).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "corvanthel_engine/records/lens.hpp"
#include "peer_reporter.hpp"

namespace {

namespace records = corvanthel_engine::records;

const std::string& database_text() {
  static const std::string text = [] {
    std::ifstream in(CORVANTHEL_LENS_DATABASE, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  return text;
}

void BM_LensDatabaseLoad(benchmark::State& state) {
  const std::string& text = database_text();
  for (auto _ : state) {
    auto db = records::read_lens_database(text);
    if (!db) {
      state.SkipWithError(db.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(db->lenses.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LensDatabaseLoad)->Unit(benchmark::kMillisecond);

void BM_PeerParse(benchmark::State& state) {
  const std::string& text = database_text();
  for (auto _ : state) {
    auto tree = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(tree.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PeerParse)->Unit(benchmark::kMillisecond);

void print_summary(const corvanthel_bench::PeerReporter::Values& times) {
  const auto db = records::read_lens_database(database_text());
  std::printf("lens database: %s, %.2f MB, %zu cameras, %zu lenses\n", CORVANTHEL_LENS_DATABASE,
              static_cast<double>(database_text().size()) / 1e6, db ? db->cameras.size() : 0,
              db ? db->lenses.size() : 0);
  const double ours = corvanthel_bench::value_of(times, "BM_LensDatabaseLoad");
  const double peer = corvanthel_bench::value_of(times, "BM_PeerParse");
  if (ours > 0 && peer > 0)
    std::printf("load: ours %.2f ms, nlohmann-json tree only %.2f ms, ratio %.2f\n", ours, peer,
                peer / ours);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, print_summary);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
