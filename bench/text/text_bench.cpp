// PSD type data of a layer of 100,000 characters in 10,000 runs: reading and pretty-writing its
// EngineData, importing its type-tool block, building the block again and patching its Txt2
// object; psd-tools' EngineData parser on the same bytes is timed by itself in a python
// subprocess.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "../common/peer_reporter.hpp"
#include "corvanthel_base/shared_bytes.hpp"
#include "corvanthel_text/psd.hpp"

namespace {

namespace T = corvanthel_doc::text;
using namespace corvanthel_text;

constexpr std::size_t kChars = 100'000;
constexpr std::size_t kRuns = 10'000;

struct Fixture {
  psd::TySh block_record;
  corvanthel_psd::Bytes block;
  std::string engine;  // the pretty EngineData of the block
  std::filesystem::path file;
};

const Fixture& fixture() {
  static const Fixture f = [] {
    T::TextLayer layer;
    for (std::size_t i = 0; i < kChars; ++i) layer.text += (i % 61 == 60) ? '\n' : static_cast<char>('a' + i % 26);
    for (std::size_t r = 0; r < kRuns; ++r) {
      T::CharStyle s;
      s.font_family = r % 3 == 0 ? "Inter" : "Source Serif";
      s.weight = r % 2 == 0 ? 400 : 700;
      s.size_pt = 10.0f + static_cast<float>(r % 7);
      s.kern = r % 5 == 0 ? 20.0f : 0.0f;
      layer.runs.push_back({kChars / kRuns, s});
    }
    Fixture out;
    out.block = psd::build_tysh(layer, std::nullopt, 72);
    out.block_record = *psd::parse_tysh(out.block);
    const auto* raw = out.block_record.text.get("EngineData")->as<corvanthel_psd::Value::RawData>();
    out.engine.assign(raw->bytes.begin(), raw->bytes.end());
    out.file = std::filesystem::temp_directory_path() / ("text_bench_" + std::to_string(::getpid()) + ".bin");
    std::ofstream(out.file, std::ios::binary).write(out.engine.data(), static_cast<std::streamsize>(out.engine.size()));
    return out;
  }();
  return f;
}

void BM_ParseEngineData(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) {
    engine_data::Parser p(f.engine);
    benchmark::DoNotOptimize(p.value(0));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.engine.size()));
}

void BM_WritePretty(benchmark::State& state) {
  const auto tree = *engine_data::parse(fixture().engine);
  for (auto _ : state) {
    std::string out;
    engine_data::write_value(tree, 0, out);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_ImportBlock(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(psd::text_layer_from_tysh(f.block, 72));
}

void BM_BuildBlock(benchmark::State& state) {
  const auto& f = fixture();
  auto layer = *psd::text_layer_from_tysh(f.block, 72);
  layer.psd_raw = corvanthel_base::share_bytes(f.block);
  for (auto _ : state) benchmark::DoNotOptimize(psd::build_tysh(layer, std::nullopt, 72));
}

// The Txt2 object of the layer, one stored run per ten characters, patched after every run's
// size has grown by a point: each new run is a copy of a stored run with its size rewritten.
void BM_PatchTxt2(benchmark::State& state) {
  using engine_data::Value;
  const auto& f = fixture();
  // Without manual kerning, which a Txt2 run cannot carry.
  auto layer = *psd::text_layer_from_tysh(f.block, 72);
  for (auto& run : layer.runs) run.style.kern = 0.0f;
  const auto old_block = *psd::set_text_index(psd::build_tysh(layer, std::nullopt, 72), 0);
  std::string text = layer.text;
  std::replace(text.begin(), text.end(), '\n', '\r');
  text += '\r';
  auto dict = [](std::initializer_list<engine_data::Entry> entries) { return Value(Value::Dict(entries)); };
  Value::Array style;
  for (std::size_t r = 0; r < kRuns; ++r) {
    const std::int64_t units = static_cast<std::int64_t>(kChars / kRuns) + (r + 1 == kRuns ? 1 : 0);
    style.push_back(dict({{"0", dict({{"0", dict({{"6", dict({{"0", Value::integer(0)}, {"1", Value::real(1)}})}})}})},
                          {"1", Value::integer(units)}}));
  }
  const Value para = dict({{"0", dict({{"0", dict({{"5", Value::dict()}})}})},
                           {"1", Value::integer(static_cast<std::int64_t>(kChars + 1))}});
  const Value object = dict({{"0", dict({{"0", Value::string(text)},
                                         {"5", dict({{"0", Value(Value::Array{para})}})},
                                         {"6", dict({{"0", Value(std::move(style))}})}})},
                             {"1", Value::dict()}});
  const Value font = dict({{"0", dict({{"0", dict({{"0", Value::string("Inter-Regular")}})}})}});
  const Value tree = dict({{"0", dict({{"1", dict({{"0", Value(Value::Array{font})}})}})},
                           {"1", dict({{"1", Value(Value::Array{object})}})}});
  layer.psd_raw = corvanthel_base::share_bytes(old_block);
  for (auto& run : layer.runs) run.style.size_pt += 1.0f;
  const auto new_block = *psd::set_text_index(psd::build_tysh(layer, std::nullopt, 72), 0);
  for (auto _ : state) {
    Value patched = tree;
    if (!psd::patch_txt2(patched, layer, old_block, new_block, 72)) {
      state.SkipWithError("the object was not patched");
      break;
    }
    benchmark::DoNotOptimize(patched);
  }
}

// psd-tools parses the same bytes once and prints the seconds it took. Its tokenizer copies the
// rest of the input for every token, so at this size one parse takes minutes; one is timed.
void BM_PsdToolsParse(benchmark::State& state) {
  const auto& f = fixture();
  const std::string cmd =
      "/usr/bin/python3 -c \"import sys,time\nfrom psd_tools.psd.engine_data import EngineData\n"
      "b=open(sys.argv[1],'rb').read()\nt=time.perf_counter()\n"
      "EngineData.frombytes(b)\nprint(time.perf_counter()-t)\" '" +
      f.file.string() + "' 2>/dev/null";
  for (auto _ : state) {
    double seconds = 0;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
      if (std::fscanf(p, "%lf", &seconds) != 1) seconds = 0;
      ::pclose(p);
    }
    if (seconds <= 0) {
      state.SkipWithError("python3-psd-tools did not run");
      break;
    }
    state.SetIterationTime(seconds);
  }
}

BENCHMARK(BM_ParseEngineData)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePretty)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PatchTxt2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PsdToolsParse)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("EngineData of %zu characters in %zu runs: %zu bytes\n", kChars, kRuns, fixture().engine.size());
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, [](const corvanthel_bench::PeerReporter::Values& v) {
    const double ours = corvanthel_bench::value_of(v, "BM_ParseEngineData");
    const double peer = corvanthel_bench::value_of(v, "BM_PsdToolsParse");
    if (ours > 0 && peer > 0) std::printf("EngineData parsing: psd-tools takes %.1fx our time (goal: at least 20x)\n", peer / ours);
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::filesystem::remove(fixture().file);
  return 0;
}
