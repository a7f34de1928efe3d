// Recorded actions and droplets: playing an action of 10,000 cheap steps against dispatching the
// same steps one by one (goal: at most 5 % slower), and a droplet that halves 100 JPEG files
// against ImageMagick's mogrify halving copies of the same files (goal: at most 1.5x its time).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "corvanthel_engine/session.hpp"
#include "peer_reporter.hpp"

namespace {

using namespace corvanthel_engine;
namespace json = corvanthel_base::json;
namespace fs = std::filesystem;

// Times two pairs of equal work: a recorded action against its steps dispatched singly, and a
// droplet against mogrify on the same pictures. Both sides of the first pair draw on one step
// list, and both sides of the second on one input folder, which whichever runs first fills.
// Clearing journals and output folders happens with the clock paused. After the run, the reporter
// hands the times to `print_ratios`, which finds them by the names registered in `main`.
constexpr std::size_t kSteps = 10'000;
constexpr int kFiles = 100;
// The folder's inputs are left in place at exit, so a later run of the program can reuse them.
const std::string kDir =
    (std::filesystem::temp_directory_path() / "corvanthel_automation_bench").string();

// 10,000 steps that change only the colour swatches.
std::vector<std::pair<std::string, json::Value>> cheap_steps() {
  std::vector<std::pair<std::string, json::Value>> steps;
  steps.reserve(kSteps);
  for (std::size_t i = 0; i < kSteps; ++i)
    steps.emplace_back(i % 2 ? "tools.swapColors" : "tools.defaultColors", json::Object{});
  return steps;
}

void dispatch_all(Session& s, const std::vector<std::pair<std::string, json::Value>>& steps,
                  benchmark::State& state) {
  // A failed step marks the benchmark as failed but does not end this loop; the remaining steps
  // still run.
  for (const auto& [id, params] : steps)
    if (!s.execute(id, params)) state.SkipWithError("a step failed");
}

void play_action(benchmark::State& state) {
  Session s;
  // Recorded the way a user records it.
  (void)s.execute("actions.record", json::Object{{"name", "Cheap"}});
  dispatch_all(s, cheap_steps(), state);
  (void)s.execute("actions.stop", json::Object{});
  // Drops what recording left in the journal, so that the first timed play starts with an empty
  // one like the later plays.
  s.journal.clear();
  const json::Value params = json::Object{{"action", 0u}};
  for (auto _ : state) {
    auto r = s.execute("actions.play", params);
    // Failure can show in two ways: no result at all, or a result that carries a "failed" entry.
    if (!r || r->find("failed")) state.SkipWithError("the action failed");
    state.PauseTiming();
    s.journal.clear();
    state.ResumeTiming();
  }
}

void dispatch_steps(benchmark::State& state) {
  Session s;
  const auto steps = cheap_steps();
  for (auto _ : state) {
    dispatch_all(s, steps, state);
    state.PauseTiming();
    s.journal.clear();
    state.ResumeTiming();
  }
}

// 100 JPEG files of 1600 × 1200 noise, made once by ImageMagick.
bool make_inputs() {
  fs::create_directories(kDir + "/in");
  // 099.jpg is the last file written, so its presence means the earlier ones were made too. The
  // name follows from `kFiles` = 100 and must change with it.
  if (fs::exists(kDir + "/in/099.jpg")) return true;
  if (std::system(("/usr/local/bin/convert -size 1600x1200 plasma:fractal -quality 90 " + kDir +
                   "/in/000.jpg")
                      .c_str()) != 0)
    return false;
  // Only the first picture is generated; the others are copies of it. Overwriting lets a set that
  // was left incomplete be made again from the start.
  for (int i = 1; i < kFiles; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "/in/%03d.jpg", i);
    fs::copy_file(kDir + "/in/000.jpg", kDir + name, fs::copy_options::overwrite_existing);
  }
  return true;
}

void droplet(benchmark::State& state) {
  if (!make_inputs()) {
    state.SkipWithError("ImageMagick could not make the inputs");
    return;
  }
  Session s;
  // 800 × 600 is half of the 1600 × 1200 inputs and matches mogrify's 50 %; a new input size needs
  // new numbers here.
  json::Object create{
      {"path", kDir + "/half"},
      {"steps", *json::parse(R"([["image.imageSize", {"width": 800, "height": 600}]])")},
      {"format", "jpg"}};
  if (!s.execute("file.automate.createDroplet", json::Value(create))) {
    state.SkipWithError("the droplet was not written");
    return;
  }
  const json::Value run = json::Object{
      {"droplet", kDir + "/half.zvdroplet"}, {"input", kDir + "/in"}, {"output", kDir + "/out"}};
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(kDir + "/out");
    state.ResumeTiming();
    auto r = s.execute("file.automate.runDroplet", run);
    // The command can succeed as a whole and still list errors, so the list must be empty too.
    if (!r || !r->find("errors")->as_array().empty()) state.SkipWithError("the droplet failed");
  }
}

void mogrify(benchmark::State& state) {
  if (!make_inputs()) {
    state.SkipWithError("ImageMagick could not make the inputs");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    // mogrify overwrites its files, so each iteration needs fresh copies; otherwise the second
    // would shrink 800 × 600 to 400 × 300. The old folder has to go first, because `fs::copy`
    // without options fails on files that already exist.
    fs::remove_all(kDir + "/copies");
    fs::copy(kDir + "/in", kDir + "/copies");
    state.ResumeTiming();
    // The shell expands the `*.jpg` pattern, so its start and that of mogrify are part of the
    // measured time.
    if (std::system(
            ("/usr/bin/mogrify -resize 50% " + kDir + "/copies/*.jpg 2>/dev/null").c_str()) != 0)
      state.SkipWithError("mogrify failed");
  }
}

void print_ratios(const corvanthel_bench::PeerReporter::Values& v) {
  std::printf("\nRatios\n");
  const double play = corvanthel_bench::value_of(v, "actions.play/10000");
  const double direct = corvanthel_bench::value_of(v, "dispatch/10000");
  // Skips the line unless both times are above zero, which also keeps the division valid. 105 ms
  // against 100 ms prints 1.050x, exactly the goal.
  if (play > 0 && direct > 0)
    std::printf("%-46s %.3fx dispatching the steps directly (goal: at most 1.05x)\n",
                "actions.play of 10,000 steps", play / direct);
  corvanthel_bench::print_ratio(v, "droplet/100 jpeg", "mogrify/100 jpeg",
                                "droplet halving 100 JPEG files vs mogrify", "1.5x",
                                corvanthel_bench::Peer::OtherProgram);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // `Initialize` has already removed the flags it knows, so whatever remains is a mistyped
  // argument and ends the program before anything is timed.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  corvanthel_bench::add_timed("actions.play/10000", play_action);
  corvanthel_bench::add_timed("dispatch/10000", dispatch_steps);
  corvanthel_bench::add_timed("droplet/100 jpeg", droplet);
  corvanthel_bench::add_timed("mogrify/100 jpeg", mogrify);
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, print_ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
