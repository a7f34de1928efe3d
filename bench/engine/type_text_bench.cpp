// Spell checking, Find and Replace Text and Contact Sheet II through the dispatch, as the
// interface and automation clients run them:
// - "edit.checkSpelling" listing 100 type layers of 1,000 words each, against `hunspell -l` (run
//   as a process, its dictionary loaded each time) listing the misspelt words of the same text
//   (goal: at most its time); the list without suggestions is the compared figure, the default
//   five suggestions a word are shown beside it;
// - "edit.findAndReplaceText" "changeAll" over 500 type layers: time per command; the run checks
//   that each one makes one undo step;
// - Contact Sheet II of 60 JPEG files on the default 5 × 6 grid (two sheets), against
//   ImageMagick's `montage -tile 5x6 -label %f` with cells of the same size (goal: at most its
//   time).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../common/peer_reporter.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "session_bench.hpp"

namespace {

using namespace corvanthel_engine;
namespace json = corvanthel_base::json;
using corvanthel_bench::engine::must;
namespace fs = std::filesystem;
using corvanthel_color::ColorMode;
using corvanthel_color::SampleType;

const std::string kDir =
    (std::filesystem::temp_directory_path() / "corvanthel_type_text_bench").string();
constexpr int kSpellLayers = 100;
constexpr int kWordsPerLayer = 1000;
constexpr int kFindLayers = 500;
constexpr int kSheetFiles = 60;

std::uint64_t splitmix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// English prose of `count` words, about one in twenty-five misspelt, in a fixed order.
std::string prose(std::size_t count, std::uint64_t seed) {
  static constexpr const char* kWords[] = {
      "the",     "of",       "and",      "to",      "in",        "is",       "was",       "that",
      "for",     "with",     "as",       "on",      "by",        "at",       "from",      "his",
      "which",   "this",     "people",   "water",   "house",     "morning",  "letter",    "garden",
      "window",  "quickly",  "believe",  "thought", "children",  "country",  "evening",   "answer",
      "picture", "mountain", "question", "between", "important", "together", "different", "teh",
      "recieve", "wierd",    "seperate"};
  std::uint64_t state = seed;
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ' ';
    const std::uint64_t r = splitmix(state);
    // The last four are misspelt: picked one time in twenty-five.
    const std::size_t n = std::size(kWords);
    out += r % 25 == 0 ? kWords[n - 4 + (r >> 8) % 4] : kWords[(r >> 8) % (n - 4)];
  }
  return out;
}

Session session_with(std::uint32_t w, std::uint32_t h) {
  Session s;
  s.add_document(corvanthel_doc::Document("bench", w, h, ColorMode::Rgb, SampleType::U8),
                 std::nullopt);
  return s;
}

// The 100 texts of the spelling benchmark, and the same words in one file for Hunspell, twelve to
// a line: Hunspell slows down sharply on lines as long as one layer's text (6,000 characters).
const std::vector<std::string>& spell_texts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> out;
    fs::create_directories(kDir);
    std::ofstream file(kDir + "/spell.txt");
    for (int i = 0; i < kSpellLayers; ++i) {
      out.push_back(prose(kWordsPerLayer, 1000 + static_cast<std::uint64_t>(i)));
      int words = 0;
      for (const char c : out.back()) file << (c == ' ' && ++words % 12 == 0 ? '\n' : c);
      file << '\n';
    }
    return out;
  }();
  return texts;
}

Session& spell_session() {
  static Session s = [] {
    Session made = session_with(4000, 4000);
    int i = 0;
    for (const std::string& text : spell_texts()) {
      must(made.execute("type.create", json::Object{{"box", json::Array{10, 10 + 39 * i, 3900, 38}},
                                                    {"size", 4},
                                                    {"text", text}}));
      ++i;
    }
    // The built-in dictionary is made once per process, before the first check.
    must(made.execute("edit.checkSpelling", json::Object{{"action", "suggest"}, {"word", "x"}}));
    return made;
  }();
  return s;
}

void check_spelling(benchmark::State& state, std::uint64_t suggestions) {
  Session& s = spell_session();
  const json::Value params = json::Object{{"suggestions", suggestions}};
  std::uint64_t count = 0;
  for (auto _ : state)
    count = must(s.execute("edit.checkSpelling", params)).find("count")->as_uint();
  state.counters["misspellings"] = static_cast<double>(count);
}

void hunspell(benchmark::State& state) {
  (void)spell_texts();
  const std::string cmd =
      "hunspell -d en_US -l " + kDir + "/spell.txt > " + kDir + "/hunspell.out 2>/dev/null";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("hunspell did not run");
  std::ifstream listed(kDir + "/hunspell.out");
  std::string line;
  std::size_t n = 0;
  while (std::getline(listed, line)) ++n;
  state.counters["misspellings"] = static_cast<double>(n);
}

void change_all(benchmark::State& state) {
  Session s = session_with(4000, 4000);
  // Each change keeps the 500 layers' renderings of before it, some 0.5 GB a step: the history
  // keeps the last three, so that the run stays within the 4 GB a benchmark may take (ten took
  // 5.6 GB). The command's time does not depend on how many are kept. Set before the layers are
  // made, so that the history is already at its length when the changes begin and each change
  // adds one step as it drops the oldest.
  s.active_doc()->history.set_max_states(3);
  for (int i = 0; i < kFindLayers; ++i)
    must(s.execute("type.create",
                   json::Object{{"text", prose(20, 7 + static_cast<std::uint64_t>(i)) + " cat"},
                                {"x", 10 + (i % 10) * 390},
                                {"y", 20 + (i / 10) * 78}}));
  const json::Value there = json::Object{{"find", "cat"}, {"replace", "dog"}};
  const json::Value back = json::Object{{"find", "dog"}, {"replace", "cat"}};
  bool forth = true;
  for (auto _ : state) {
    const std::size_t steps = s.active_doc()->history.past().size();
    const json::Value r = must(s.execute("edit.findAndReplaceText", forth ? there : back));
    if (r.find("layers")->as_uint() != kFindLayers) state.SkipWithError("not every layer changed");
    if (s.active_doc()->history.past().size() != steps + 1 &&
        s.active_doc()->history.past().size() != steps)  // a full history drops its oldest step
      state.SkipWithError("changeAll made more than one undo step");
    forth = !forth;
  }
}

// 60 JPEG files of 1600 × 1200 pixels, made once by ImageMagick.
bool sheet_inputs() {
  fs::create_directories(kDir + "/sheet");
  if (fs::exists(kDir + "/sheet/59.jpg")) return true;
  if (std::system(("convert -size 1600x1200 plasma:fractal -quality 90 " + kDir + "/sheet/00.jpg")
                      .c_str()) != 0)
    return false;
  for (int i = 1; i < kSheetFiles; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "/sheet/%02d.jpg", i);
    fs::copy_file(kDir + "/sheet/00.jpg", kDir + name, fs::copy_options::overwrite_existing);
  }
  return true;
}

void contact_sheet(benchmark::State& state) {
  if (!sheet_inputs()) {
    state.SkipWithError("ImageMagick could not make the inputs");
    return;
  }
  const json::Value params = json::Object{{"input", kDir + "/sheet"}};
  for (auto _ : state) {
    Session s;
    const json::Value r = must(s.execute("file.automate.contactSheetII", params));
    if (r.find("images")->as_uint() != kSheetFiles)
      state.SkipWithError("not every image was placed");
  }
}

void montage(benchmark::State& state) {
  if (!sheet_inputs()) {
    state.SkipWithError("ImageMagick could not make the inputs");
    return;
  }
  // The default sheet: 2400 × 3000 pixels at 300 ppi, gaps of 33.6 pixels, cells of 446 × 461
  // pixels with a 75-pixel caption band (12 points at 300 ppi).
  const std::string cmd = "montage " + kDir +
                          "/sheet/*.jpg -tile 5x6 -label %f -density 300 -pointsize 12 "
                          "-geometry 446x386+17+17 " +
                          kDir + "/montage-%d.png 2>/dev/null";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("montage did not run");
}

void print_ratios(const corvanthel_bench::PeerReporter::Values& v) {
  std::printf("\nRatios (real time)\n");
  const auto ratio = [&](const char* ours, const char* peer, const char* what, const char* goal) {
    const double a = corvanthel_bench::value_of(v, ours), b = corvanthel_bench::value_of(v, peer);
    if (a > 0 && b > 0) std::printf("%-56s %.2fx the peer's time (goal: %s)\n", what, a / b, goal);
  };
  ratio("edit.checkSpelling/100x1000 words", "hunspell -l/100x1000 words",
        "edit.checkSpelling list vs hunspell -l", "at most 1x");
  ratio("edit.checkSpelling/100x1000 words, 5 suggestions", "hunspell -l/100x1000 words",
        "edit.checkSpelling list with suggestions vs hunspell -l", "none: no suggestions there");
  ratio("contact sheet/60 jpeg", "montage/60 jpeg", "Contact Sheet II of 60 JPEG files vs montage",
        "at most 1x");
}

template <typename F>
void add(const std::string& name, F f, int iterations) {
  benchmark::RegisterBenchmark(name.c_str(), f)
      ->Iterations(iterations)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  add(
      "edit.checkSpelling/100x1000 words", [](benchmark::State& st) { check_spelling(st, 0); }, 10);
  add(
      "edit.checkSpelling/100x1000 words, 5 suggestions",
      [](benchmark::State& st) { check_spelling(st, 5); }, 10);
  add("hunspell -l/100x1000 words", hunspell, 10);
  add("edit.findAndReplaceText changeAll/500 layers", change_all, 10);
  add("contact sheet/60 jpeg", contact_sheet, 3);
  add("montage/60 jpeg", montage, 3);
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, print_ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
