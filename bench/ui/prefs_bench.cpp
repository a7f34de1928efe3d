// The preferences runtime: one tick with nothing changed and 20 open documents (its budget is
// 1 % of a 60 Hz frame, 167 µs), and the merged write of a 40 KB preferences object with 10
// changed members against nlohmann-json's diff and patch of the same objects, each side reading
// the file's text, merging and writing it out indented.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/prefs_ui.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/null_backend.hpp"
#include "peer_reporter.hpp"

namespace {

namespace json = corvanthel_base::json;
using corvanthel_ui::CorvanthelApp;

corvanthel_doc::Document small_document(int i) {
  return corvanthel_doc::Document::with_background(
      "Doc " + std::to_string(i), 64, 48, corvanthel_color::ColorMode::Rgb,
      corvanthel_color::SampleType::U8,
      corvanthel_color::Color{corvanthel_color::ColorMode::Rgb, {1, 1, 1, 0}, 1});
}

void BM_PrefsTickIdle(benchmark::State& state) {
  corvanthel_uikit::NullBackend backend;
  corvanthel_ui::Services services;
  services.prefs_write =
      [](std::string_view) -> corvanthel_base::Expected<void, corvanthel_ui::UiError> {
    return {};
  };
  services.autosave_doc =
      [](std::shared_ptr<const corvanthel_doc::Document>, std::uint64_t,
         std::optional<std::string>) -> corvanthel_base::Expected<void, corvanthel_ui::UiError> {
    return {};
  };
  corvanthel_engine::Session session;
  session.prefs.interface.language = "en";
  CorvanthelApp app(std::move(session), std::move(services));
  app.attach(backend.ctx());
  for (int i = 0; i < 20; ++i) {
    (void)app.engine.add_document(small_document(i), std::nullopt);
    app.engine.documents.back().revision = 2;  // unsaved
  }
  app.sync_views();
  const auto run = [&](corvanthel_uikit::Context& c) {
    app.logic(c);
    app.ui(c);
  };
  for (int i = 0; i < 3; ++i) backend.frame(run);
  backend.frame([&](corvanthel_uikit::Context& ctx) {
    for (auto _ : state) corvanthel_ui::prefs_ui::tick(app, ctx);
  });
}
BENCHMARK(BM_PrefsTickIdle)->Unit(benchmark::kMicrosecond);

// A preferences object of about 40 KB: the session's own with an extra section of members, and
// the same with 10 members changed.
struct Objects {
  json::Value old_value;
  json::Value new_value;
  std::string file;
};

const Objects& objects() {
  static const Objects made = [] {
    Objects o;
    // The preference sections (without the presets and colour settings stored beside them),
    // and members of an extra section until the file is 40 KB.
    corvanthel_engine::Session session;
    json::Object whole = session.prefs_view().as_object();
    whole.erase("colorSettings");
    json::Object extra;
    const auto size = [&] {
      json::Object with = whole;
      with.insert_or_assign("extra", extra);
      return json::write_pretty(json::Value(with)).size();
    };
    for (int i = 0; size() < 40000; i += 10)
      for (int k = i; k < i + 10; ++k)
        extra.insert_or_assign(
            "member" + std::to_string(k),
            json::Object{{"name", "value " + std::to_string(k)}, {"size", k}, {"on", k % 2 == 0}});
    whole.insert_or_assign("extra", extra);
    o.old_value = whole;
    for (int i = 0; i < 10; ++i)
      (*extra.find("member" + std::to_string(i * 13))).as_object().insert_or_assign("size", -i);
    whole.insert_or_assign("extra", extra);
    o.new_value = whole;
    // The file as another program left it: one more member of its own.
    json::Object file = o.old_value.as_object();
    file.insert_or_assign("elsewhere", 1);
    o.file = json::write_pretty(json::Value(file));
    return o;
  }();
  return made;
}

void BM_PrefsWriteMerged(benchmark::State& state) {
  const Objects& o = objects();
  corvanthel_ui::AppDocuments docs{corvanthel_engine::Session{}};
  docs.prefs_runtime.written = o.old_value;
  corvanthel_ui::Services services;
  services.prefs_read = [&] { return std::optional<std::string>(o.file); };
  std::size_t bytes = 0;
  services.prefs_write =
      [&](std::string_view text) -> corvanthel_base::Expected<void, corvanthel_ui::UiError> {
    bytes = text.size();
    return {};
  };
  for (auto _ : state) {
    auto done = corvanthel_ui::prefs_ui::write_prefs(docs, services, o.new_value);
    benchmark::DoNotOptimize(done);
  }
  state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_PrefsWriteMerged)->Unit(benchmark::kMicrosecond);

void BM_NlohmannDiffPatch(benchmark::State& state) {
  const Objects& o = objects();
  const nlohmann::json old_value = nlohmann::json::parse(json::write_compact(o.old_value));
  const nlohmann::json new_value = nlohmann::json::parse(json::write_compact(o.new_value));
  std::size_t bytes = 0;
  for (auto _ : state) {
    const nlohmann::json target = nlohmann::json::parse(o.file);
    const nlohmann::json merged = target.patch(nlohmann::json::diff(old_value, new_value));
    const std::string text = merged.dump(2);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_NlohmannDiffPatch)->Unit(benchmark::kMicrosecond);

void print_results(const corvanthel_bench::PeerReporter::Values& v) {
  const double tick = corvanthel_bench::value_of(v, "BM_PrefsTickIdle");
  if (tick > 0)
    std::printf(
        "\nidle tick with 20 documents: %.2f us, %.2f %% of a 60 Hz frame (goal: at most "
        "1 %%)\n",
        tick, tick / 16667.0 * 100.0);
  const double ours = corvanthel_bench::value_of(v, "BM_PrefsWriteMerged");
  const double peer = corvanthel_bench::value_of(v, "BM_NlohmannDiffPatch");
  if (ours > 0 && peer > 0)
    std::printf(
        "merged write of 40 KB with 10 changes: %.2f us, nlohmann-json diff and patch "
        "%.2f us, speed %.2fx (goal: at least 1x)\n",
        ours, peer, peer / ours);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::cpu_time, print_results);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
