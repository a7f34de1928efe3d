// Parsing and writing a 5 MB document of mixed records with our JSON kit and with nlohmann-json
// on the same text; prints MB/s of both and the ratio (ours / peer, above 1 is faster).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_writer.hpp"
#include "peer_reporter.hpp"

namespace {

namespace json = corvanthel_base::json;

// Deterministic values: SplitMix64.
struct SplitMix64 {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
};

// About 5 MB of layer-like records: integers, 32- and 64-bit floats, flags, escaped and
// non-ASCII text, nested records, matrices, lists, nulls and tagged values, written indented.
const std::string& document() {
  static const std::string text = [] {
    constexpr std::string_view kBlends[] = {"Normal", "Multiply", "Screen", "Overlay", "LinearDodge"};
    SplitMix64 rng{42};
    std::string out;
    json::Writer w(out);
    w.begin_object().key("format_version").integer(1).key("layers").begin_array();
    for (std::uint64_t i = 0; out.size() < 5'000'000; ++i) {
      w.begin_object();
      w.key("id").integer(i);
      w.key("name").string("Layer " + std::to_string(i) + (i % 7 == 0 ? " \"copy\"\t\xc3\xa9t\xc3\xa9" : ""));
      w.key("visible").boolean(i % 3 != 0);
      w.key("opacity").f32(static_cast<float>(rng.unit()));
      w.key("blend").string(kBlends[rng.next() % 5]);
      w.key("offset").begin_array().integer(-static_cast<std::int64_t>(rng.next() % 5000)).integer(rng.next() % 5000).end_array();
      w.key("rect").begin_object();
      w.key("x0").integer(-static_cast<std::int32_t>(rng.next() % 100)).key("y0").integer(0);
      w.key("x1").integer(rng.next() % 8000).key("y1").integer(rng.next() % 8000).end_object();
      w.key("transform").begin_object().key("m").begin_array();
      for (int k = 0; k < 6; ++k) w.f64((rng.unit() - 0.5) * 1000.0);
      w.end_array().end_object();
      w.key("content").begin_object().key("kind").string(i % 2 ? "Pixel" : "Text");
      w.key("tiles").begin_array();
      for (int k = 0; k < 4; ++k) {
        w.begin_object().key("tx").integer(k).key("ty").integer(i % 16);
        w.key("hash").string("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08").end_object();
      }
      w.end_array().key("psd_raw").null().end_object();
      w.key("guides").begin_array();
      for (int k = 0; k < 5; ++k) w.f32(static_cast<float>(rng.unit() * 4096.0));
      w.end_array();
      w.end_object();
    }
    w.end_array().end_object();
    return out;
  }();
  return text;
}

void BM_ParseOurs(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto v = json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ParseNlohmann(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto v = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Writing is measured in bytes of the written text: the compact form of the same tree, each
// writer appending to a string that already holds the capacity for the whole text (cleared and
// reused across iterations), so that neither pays for growing or faulting in its output.
// nlohmann-json writes through its serializer into that string exactly as its `dump()` does
// into a fresh one: compact, UTF-8 checked, no ASCII escaping.
void BM_WriteOurs(benchmark::State& state) {
  const json::Value v = json::parse(document()).value();
  std::string out;
  out.reserve(json::write_compact(v).size());
  std::size_t bytes = 0;
  for (auto _ : state) {
    out.clear();
    json::Writer(out, json::Writer::Layout::Compact).value(v);
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_WriteNlohmann(benchmark::State& state) {
  const nlohmann::json v = nlohmann::json::parse(document());
  std::string out;
  out.reserve(v.dump().size());
  std::size_t bytes = 0;
  for (auto _ : state) {
    out.clear();
    nlohmann::detail::serializer<nlohmann::json> writer(nlohmann::detail::output_adapter<char, std::string>(out), ' ',
                                                        nlohmann::json::error_handler_t::strict);
    writer.dump(v, false, false, 0);
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

BENCHMARK(BM_ParseOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseNlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteNlohmann)->Unit(benchmark::kMillisecond);

// MB/s of each pair and their ratio, printed after the table.
void print_ratios(const corvanthel_bench::PeerReporter::Values& rates) {
  std::printf("document: %.2f MB\n", static_cast<double>(document().size()) / 1e6);
  for (const char* op : {"Parse", "Write"}) {
    const double ours = corvanthel_bench::value_of(rates, "BM_" + std::string(op) + "Ours") / 1e6;
    const double peer = corvanthel_bench::value_of(rates, "BM_" + std::string(op) + "Nlohmann") / 1e6;
    if (ours > 0 && peer > 0)
      std::printf("%s: ours %.1f MB/s, nlohmann-json %.1f MB/s, ratio %.2f\n", op, ours, peer, ours / peer);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::counter("bytes_per_second"), print_ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
