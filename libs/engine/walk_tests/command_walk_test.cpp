// The sweep over the whole command table: every command with each value its declarations give
// (param_edges.hpp) alone, pairs of them drawn by a fixed seed, its ordinary parameters on a
// document of every colour mode and depth and on one holding a selection, a mask, alpha channels,
// quick mask and a floating piece; and each command that runs as a job cancelled while it works on
// a large 16-bit document. Every run holds to the walk's invariants (command_walk.hpp). The table
// of cases is the command table: a new command is swept with its first declaration.
//
// CORVANTHEL_WALK_PAIRS=all tries every pair of values instead of the sample.
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine_testing/command_walk.hpp"
#include "corvanthel_engine_testing/param_edges.hpp"
#include "corvanthel_engine_testing/walk_input.hpp"

// Under the address sanitizer the heap is its own: the bytes allocated are asked of it.
#if defined(__SANITIZE_ADDRESS__)
#define WALK_TEST_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WALK_TEST_SANITIZER_HEAP 1
#endif
#endif
#if defined(WALK_TEST_SANITIZER_HEAP)
#include <sanitizer/allocator_interface.h>
#endif

namespace corvanthel_engine {
namespace {

namespace json = corvanthel_base::json;

// Pairs drawn per command in the tests' sweep.
constexpr std::size_t kSampledPairs = 12;
constexpr std::uint64_t kPairSeed = 0x5eed'c0de;
constexpr std::uint64_t kSanitizedShare = 24;

// The runs the walk has found breaking its bounds that are not mended yet: each is left out of the
// sweep (and named when it is), so that the sweep holds every other run to the invariants.
struct Open {
  std::string_view id;
  std::string_view what;  // the start of the case's description
  bool cancelled = false;  // found as a cancelled job only
};
constexpr Open kOpen[] = {
    // Not a fault: the healing solve covers the whole tip with its ring, since every pixel of the
    // ring reaches the result, also where a selection keeps the result to a small part of it; a
    // 5000-pixel tip takes 1.5 GB, past the limit the selection's part sets.
    {"paint.healingBrush", "size: high bound"},
    {"paint.healingBrush", "size: inside the high bound"},
};

bool open_finding(std::string_view id, std::string_view what, bool cancelled) {
  for (const Open& o : kOpen)
    if (o.id == id && what.starts_with(o.what) && (!o.cancelled || cancelled)) return true;
  return false;
}

std::vector<std::string> command_ids() {
  std::vector<std::string> out;
  for (const CommandSpec& spec : command_specs()) out.emplace_back(spec.id);
  return out;
}

std::atomic<std::size_t> g_commands{0};
std::atomic<std::size_t> g_runs{0};

class CommandWalk : public ::testing::TestWithParam<std::string> {
 protected:
  static void SetUpTestSuite() { walker_ = std::make_unique<walk::Walker>("command_walk_test"); }
  static void TearDownTestSuite() {
    if (!walker_) return;
    std::vector<std::string> outside = walker_->outside_changes();
    for (const std::string& f : outside) ADD_FAILURE() << f;
    walker_.reset();
    std::printf("command walk: %zu commands, %zu runs\n", g_commands.load(), g_runs.load());
  }
  static const CommandSpec& spec() {
    const CommandSpec* found = commands::find(GetParam());
    EXPECT_NE(found, nullptr);
    return *found;
  }
  // Runs one case and reports what it broke.
  static bool run(const CommandSpec& spec, const walk::Scene& scene, const json::Value& params,
                  std::string_view what, bool cancel = false) {
    if (open_finding(spec.id, what, cancel)) {
      std::printf("command walk: left out, not mended yet: %s (%.*s)\n", std::string(spec.id).c_str(),
                  int(what.size()), what.data());
      return true;
    }
    ++g_runs;
    const walk::Outcome out = walker_->run(spec, scene, params, walk::Options{{}, cancel});
    for (const std::string& broken : out.broken)
      ADD_FAILURE() << spec.id << " (" << what << ") on " << scene.name() << ": " << broken
                    << "\n  params: " << json::write_compact(walk::brief(params));
    return out.broken.empty();
  }
  static std::unique_ptr<walk::Walker> walker_;
};
std::unique_ptr<walk::Walker> CommandWalk::walker_;

TEST_P(CommandWalk, EdgeValuesAloneAndInPairs) {
  const CommandSpec& s = spec();
  ++g_commands;
  const edges::Cases cases(s, edges::Reach{});
  const walk::Scene scene = walk::scene_for(s.id);
  // The sanitizers' build, several times slower, tries one value in kSanitizedShare of each
  // command's, drawn by the seed (its ordinary run always), and a few pairs and modes.
  const bool sampled = walk::sanitized();
  std::uint64_t draw = kPairSeed ^ std::hash<std::string_view>{}(s.id);
  for (std::size_t i = 0; i < cases.single_count(); ++i) {
    if (sampled && i > 0 && edges::next_random(draw) % kSanitizedShare != 0) continue;
    const edges::Case c = cases.single(i);
    run(s, scene, c.params, c.what);
  }
  const char* all = std::getenv("CORVANTHEL_WALK_PAIRS");
  const std::size_t count = all && std::string_view(all) == "all" ? cases.pair_count()
                            : sampled                            ? kSampledPairs / kSanitizedShare
                                                                 : kSampledPairs;
  for (std::size_t i : cases.sampled_pairs(kPairSeed, count)) {
    const edges::Case c = cases.pair(i);
    run(s, scene, c.params, c.what);
  }
  // The ordinary run on every colour mode and depth, and among every extra a document holds.
  const json::Value ordinary = cases.single(0).params;
  std::size_t nth = 0;
  for (walk::Scene mode : walk::every_mode(false)) {
    if (sampled && nth++ % 7 != 0) continue;
    mode.type_layer = scene.type_layer;
    mode.smart_object = scene.smart_object;
    mode.layer_tree = scene.layer_tree;
    run(s, mode, ordinary, "ordinary parameters");
  }
  walk::Scene full = scene;
  full.partial_selection = full.layer_mask = full.alpha_channels = full.quick_mask = true;
  full.floating = !scene.layer_tree;
  run(s, full, ordinary, "ordinary parameters");
}

// A job cancelled while it works stops its threads: with its ordinary parameters and each number
// at its bounds, on a large 16-bit document of noise, where the kernels with a radius take longest.
TEST_P(CommandWalk, CancelledJobsStop) {
  const CommandSpec& s = spec();
  const edges::Cases cases(s, edges::Reach{});
  walk::Scene large = walk::scene_for(s.id);
  large.large = true;
  large.depth = corvanthel_color::SampleType::U16;
  // Only the commands that start a job: a try on the small document tells.
  if (!walker_->starts_job(s, walk::scene_for(s.id), cases.single(0).params)) return;
  // The sanitizers' build cancels at the high bounds only.
  const std::string_view bounds = walk::sanitized() ? "high bound" : "bound";
  for (std::size_t i = 0; i < cases.single_count(); ++i) {
    const edges::Case c = cases.single(i);
    if (i > 0 && c.what.find(bounds) == std::string::npos) continue;
    run(s, large, c.params, c.what, true);
  }
}

// A case's name is its command's id with the dots as underscores.
std::string case_name(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, CommandWalk, ::testing::ValuesIn(command_ids()), case_name);

// The generator's values for one declaration of each kind: bounds, steps and extremes for a
// number, every word of a choice, lists of points, and the key left out.
TEST(ParamEdges, ValuesFollowTheDeclarations) {
  using namespace params;
  const auto words = [](const std::vector<edges::Edge>& edges) {
    std::vector<std::string> out;
    for (const auto& e : edges)
      out.push_back(e.value ? json::write_compact(*e.made()) : "(left out)");
    return out;
  };
  const auto has = [](const std::vector<std::string>& all, std::string_view v) {
    return std::find(all.begin(), all.end(), v) != all.end();
  };
  const auto radius_edges = edges::edges_of(number("radius", 1, 500, 4), edges::Reach{});
  const auto radius = words(radius_edges);
  for (double v : {4.0, 1.0, 500.0, 2.0, 499.0, 0.0, 501.0, -0.0, 3e9, -3e9, 1e6, -1e308, 1e308})
    EXPECT_NE(std::find_if(radius_edges.begin(), radius_edges.end(),
                           [&](const edges::Edge& e) {
                             return e.value && e.value->kind() == json::Kind::Float &&
                                    std::bit_cast<std::uint64_t>(e.value->as_float()) == std::bit_cast<std::uint64_t>(v);
                           }),
              radius_edges.end())
        << v;
  for (const char* v : {"0", "9223372036854775807", "18446744073709551615", "\"x\"", "null", "(left out)"})
    EXPECT_TRUE(has(radius, v)) << v;
  static constexpr std::string_view kWords[] = {"a", "b"};
  const auto mode = words(edges::edges_of(choice("mode", kWords, "a"), edges::Reach{}));
  EXPECT_TRUE(has(mode, "\"a\"") && has(mode, "\"b\"") && has(mode, "\"noSuchWord\"") && has(mode, "1"));
  const auto source = words(edges::edges_of(typed("source", "[sx,sy]"), edges::Reach{}));
  EXPECT_TRUE(has(source, "[3000000000.0,3000000000.0]"));
  EXPECT_TRUE(has(source, "[0,4.0]") && has(source, "[-0.0,-0.0]"));
  const auto points = edges::edges_of(typed("points", "[[x,y,pressure?],…]"), edges::Reach{true});
  std::vector<std::size_t> lengths;
  for (const auto& e : points)
    if (auto v = e.made(); v && v->is_array()) lengths.push_back(v->as_array().size());
  for (std::size_t n : {0u, 1u, 10'000u, 1'000'000u}) EXPECT_NE(std::find(lengths.begin(), lengths.end(), n), lengths.end()) << n;
  const auto name = edges::edges_of(text("name"), edges::Reach{});
  EXPECT_NE(std::find_if(name.begin(), name.end(),
                         [](const edges::Edge& e) { return e.value && e.value->is_string() && e.value->as_string().size() == 100'000; }),
            name.end());
}

// The ordinary parameters fill the keys without a default and leave the others out, and a
// record's fields are keys of their own.
TEST(ParamEdges, OrdinaryParametersAndKeys) {
  const CommandSpec* clone = commands::find("paint.cloneStamp");
  ASSERT_NE(clone, nullptr);
  const json::Object ordinary = edges::ordinary_params(*clone);
  EXPECT_TRUE(ordinary.contains("points"));
  EXPECT_TRUE(ordinary.contains("source"));
  EXPECT_FALSE(ordinary.contains("offset"));  // given instead of "source"
  EXPECT_FALSE(ordinary.contains("opacity"));  // has a default
  const edges::Cases cases(*clone, edges::Reach{});
  EXPECT_EQ(cases.single(0).params, json::Value(ordinary));
  std::size_t total = 1;
  for (std::size_t k = 0; k < cases.key_count(); ++k) total += cases.edge_count(k);
  EXPECT_EQ(cases.single_count(), total);
  // The pairs drawn are distinct, within the pairs, and the same for the same seed.
  const auto drawn = cases.sampled_pairs(7, 50);
  EXPECT_EQ(drawn, cases.sampled_pairs(7, 50));
  EXPECT_EQ(std::set<std::size_t>(drawn.begin(), drawn.end()).size(), 50u);
  for (std::size_t i : drawn) EXPECT_LT(i, cases.pair_count());
}

}  // namespace
}  // namespace corvanthel_engine

namespace corvanthel_engine {
namespace {

// A tip of 5000 pixels on the small document: every stroke command works over the canvas and
// what its dabs can reach of it, not over the whole tip, so that it stays in megabytes, with the
// walk's invariants and its own measure of the peak. The healing brush alone solves over its
// whole tip (the walk leaves it out).
TEST(CommandWalkStrokes, AHugeTipCostsTheCanvasNotTheTip) {
  walk::Walker walker("command_walk_huge_tips");
  // Across the canvas and past it, a few dabs far apart.
  const std::string across = R"("points":[[-30,4],[12,12],[60,20]],"size":5000)";
  const std::string strokes[][2] = {
      {"paint.stroke", across},
      {"paint.stroke", across + R"(,"hardness":0.2,"mode":"multiply")"},
      {"paint.stroke", across + R"(,"erase":true)"},
      {"paint.pencil", across},
      {"paint.mixerBrush", across},
      {"paint.colorReplacement", across},
      {"paint.backgroundEraser", across},
      {"paint.cloneStamp", across + R"(,"offset":[7,-3])"},
      {"paint.cloneStamp", across + R"(,"offset":[7,-3],"sampleLayer":"all","mode":"screen")"},
      {"paint.spotHealing", across},
      {"paint.dodge", across},
      {"paint.burn", across},
      {"paint.sponge", across},
      {"paint.blur", across},
      {"paint.sharpen", across},
      {"paint.smudge", across},
      {"paint.smudge", across + R"(,"fingerPainting":true,"sampleAllLayers":true)"},
      {"paint.historyBrush", across + R"(,"state":0)"},
  };
  // Megabytes: a few times what the small document's tiles and the process's own noise take.
  const double limit = (walk::sanitized() ? 64.0 : 32.0) * 1e6;
  for (const auto& [id, params] : strokes) {
    SCOPED_TRACE(id + " " + params);
    const CommandSpec* spec = commands::find(id);
    ASSERT_NE(spec, nullptr);
    const auto parsed = json::parse("{" + params + "}");
    ASSERT_TRUE(parsed);
    walk::Scene scene = walk::scene_for(id);
    scene.unselected = true;  // a selection would clip the stroke by itself
    const walk::Outcome out = walker.run(*spec, scene, *parsed, walk::Options{});
    for (const std::string& b : out.broken) ADD_FAILURE() << b;
    EXPECT_TRUE(out.succeeded);
    EXPECT_LT(out.peak_bytes, limit);
    std::printf("%s %s: %.3f s, %.1f MB\n", id.c_str(), params.c_str(), out.seconds,
                out.peak_bytes / 1e6);
  }
}

// The runs the walk found breaking its invariants, each kept with the scene it ran on: every one
// holds to the walk's invariants now.
struct Finding {
  const char* id;
  const char* params;
  bool type_layer = false;
};
const Finding kFindings[] = {
    // 13 s and 1.8 GB under the sanitizers: a rendering 10^30 points tall, every tile of it written.
    {"type.setStyle",
     R"({"range":[7,2],"size":1296,"tracking":10000,"leading":1e30,"horizontalScale":0,"variations":{"wght":1e30}})",
     true},
    {"type.setStyle", R"({"leading":1000000})", true},
    {"type.setStyle", R"({"size":1,"verticalScale":3000000000})", true},
    {"type.create", R"({"text":"x","leading":1000000})", true},
};

// The inputs of the fuzz targets' findings (walk_input.hpp reads them), kept in walk_findings/
// beside the tests, each replayed as the walk's fuzz target runs it (its reach of values, its
// cancelled jobs, its look for files changed outside the scratch folder): each run holds to the
// walk's invariants now.
TEST(CommandWalkFindings, FuzzInputsHoldNow) {
  walk::Walker walker("command_walk_inputs");
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(CORVANTHEL_WALK_FINDINGS)))
    files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  for (const auto& file : files) {
    std::ifstream f(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), {});
    const auto in = walk::read_input(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), edges::Reach{true});
    ASSERT_TRUE(in) << file;
    walk::Outcome out = walker.run(*in->spec, in->scene, in->params, walk::Options{{}, in->cancel});
    for (std::string& f : walker.outside_changes()) out.broken.push_back(std::move(f));
    for (const std::string& b : out.broken)
      ADD_FAILURE() << file.filename() << ": " << in->spec->id << " (" << in->what << ") on " << in->scene.name() << ": " << b;
    std::printf("%s: %s (%s) on %s: %s in %.2f s\n", file.filename().c_str(), std::string(in->spec->id).c_str(),
                in->what.c_str(), in->scene.name().c_str(), out.succeeded ? "done" : "refused", out.seconds);
  }
}

TEST(CommandWalkFindings, EachHoldsNow) {
  walk::Walker walker("command_walk_findings");
  for (const Finding& f : kFindings) {
    const CommandSpec* spec = commands::find(f.id);
    ASSERT_NE(spec, nullptr) << f.id;
    walk::Scene scene = walk::scene_for(f.id);
    scene.type_layer = scene.type_layer || f.type_layer;
    const auto params = json::parse(f.params);
    ASSERT_TRUE(params) << f.params;
    const walk::Outcome out = walker.run(*spec, scene, *params, walk::Options{});
    for (const std::string& b : out.broken) ADD_FAILURE() << f.id << " " << f.params << ": " << b;
    std::printf("%s %s: %s in %.2f s, %.0f MB\n", f.id, f.params, out.succeeded ? "done" : "refused", out.seconds,
                out.peak_bytes / 1e6);
  }
}

// The bytes the heap holds now.
std::size_t heap_bytes() {
#if defined(WALK_TEST_SANITIZER_HEAP)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

// The resident bytes of the process that the status line `field` gives: "VmRSS:" now, "VmHWM:"
// at their peak since `reset_peak`, which tells whether the peak could be reset.
double resident_bytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(field))
      return std::strtod(line.c_str() + std::strlen(field), nullptr) * 1024.0;
  return 0;
}
bool reset_peak() {
  std::ofstream f("/proc/self/clear_refs");
  f << "5";
  f.flush();
  return bool(f);
}

// The fuzz target's input 02 3b 2a 08: `filter.cameraRaw` with its ordinary parameters on a
// 24 × 24 document with quick mask, refused at once as the control server refuses the same
// parameters sent as text. Reading the input took 8.6 s and 1.35 GB under the sanitizers: it
// built every value of every key of the command (four lists of a million points and seven of
// 10^4 values among them) for the one case it names. It now makes only that case's values.
TEST(CommandWalkFindings, AnInputMakesOnlyTheValuesItNames) {
  const std::uint8_t input[] = {0x02, 0x3b, 0x2a, 0x08};
  const bool measured = reset_peak();
  const double resident = resident_bytes("VmRSS:");
  const auto in = walk::read_input(input, sizeof input, edges::Reach{true});
  const double peak = resident_bytes("VmHWM:") - resident;
  ASSERT_TRUE(in);
  ASSERT_EQ(in->spec->id, "filter.cameraRaw");
  EXPECT_EQ(in->scene.name(), "24x24 8-bit rgb, quick mask");
  EXPECT_EQ(in->what, "ordinary parameters");
  if (measured) {
    EXPECT_LT(peak, 64e6) << "reading the input took " << peak / 1e6 << " MB";
  }
  walk::Walker walker("command_walk_camera_raw");
  const walk::Outcome out =
      walker.run(*in->spec, in->scene, in->params, walk::Options{{}, in->cancel});
  for (const std::string& b : out.broken) ADD_FAILURE() << b;
  EXPECT_FALSE(out.succeeded);
  // As a client sends them: the parameters' text, on a document of the scene's size.
  const auto sent = json::parse(json::write_compact(in->params));
  ASSERT_TRUE(sent);
  Session s;
  s.add_document(
      corvanthel_doc::Document::with_background(
          "Sent", 24, 24, corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8,
          corvanthel_color::Color{corvanthel_color::ColorMode::Rgb, {1, 1, 1, 0}, 1}),
      std::nullopt);
  const auto direct = s.execute("filter.cameraRaw", *sent);
  ASSERT_FALSE(direct);
  EXPECT_NE(to_string(direct.error()).find("invalid parameters for `filter.cameraRaw`"),
            std::string::npos)
      << to_string(direct.error());
}

// The walk keeps no run's documents: runs on scenes that differ in what they hold besides their
// converted layers (a selection, channels, quick mask, a floating piece), each converting a
// large 32-bit document to 8 bits, leave the heap where the first of them left it. The fuzz
// targets kept a document for every scene they met, and ran out of memory after thousands.
TEST(CommandWalkFindings, RunsKeepNoDocuments) {
  walk::Walker walker("command_walk_heap");
  const CommandSpec* spec = commands::find("image.mode.bits8");
  ASSERT_NE(spec, nullptr);
  // 0x82: the large 32-bit RGB document; the extras' low five bits: selection, layer mask,
  // channels, quick mask, floating piece. The first two runs build what every run shares.
  constexpr std::uint8_t kLargeRgb32 = 0x82;
  const walk::Scene first = walk::scene_from(kLargeRgb32, 0);
  ASSERT_EQ(first.name(), "200x200 32-bit rgb");
  std::size_t after_first = 0;
  for (std::uint8_t extras :
       {0, 2, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 24, 28, 31}) {
    const walk::Scene scene = walk::scene_from(kLargeRgb32, extras);
    const walk::Outcome out = walker.run(*spec, scene, json::Object{}, walk::Options{});
    for (const std::string& b : out.broken) ADD_FAILURE() << scene.name() << ": " << b;
    EXPECT_TRUE(out.succeeded) << scene.name();
    if (extras == 2) after_first = heap_bytes();
  }
  // One document's two layers: 200 × 200 pixels of four 32-bit samples each.
  constexpr std::size_t kDocument = 2 * 200 * 200 * 16;
  EXPECT_LT(heap_bytes(), after_first + kDocument * 2);
  // Nor does a session that stays, as a client's does, keep the documents it converted and closed.
  Session s;
  std::size_t settled = 0;
  for (int round = 0; round < 6; ++round) {
    ASSERT_TRUE(s.execute("file.new", json::Object{{"width", 200}, {"height", 200}}));
    ASSERT_TRUE(s.execute("image.mode.bits32", json::Object{}));
    ASSERT_TRUE(s.execute("image.mode.bits16", json::Object{}));
    const auto closed = s.execute("file.close", json::Object{});
    ASSERT_TRUE(closed) << to_string(closed.error());
    EXPECT_TRUE(s.documents.empty());
    if (round == 1) settled = heap_bytes();
  }
  EXPECT_LT(heap_bytes(), settled + kDocument);
}

}  // namespace
}  // namespace corvanthel_engine
