// The work budgets of the commands whose work grows with the lists in their requests: each
// command at the most a request line can carry (1 MiB) is refused before anything changes, with
// the limit named, while a person's request is estimated far below its limit and runs as before.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <string>

#include <fmt/format.h>

#include "automate/actions_cmds.hpp"
#include "corvanthel_engine/commands.hpp"
#include "layer_cmd_fixture.hpp"

namespace corvanthel_engine {
namespace work_budget_test {
namespace {

using namespace testing;

// The longest request line the control server reads.
constexpr std::size_t kRequestBytes = 1'048'576;

// `n` points [x, y] from corner to corner of a w × h canvas and back, each segment crossing it.
std::string crossing(std::size_t n, std::uint32_t w, std::uint32_t h) {
  std::string out = "[";
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t x = i % 2 == 0 ? 0 : w - 1;
    const std::uint32_t y = static_cast<std::uint32_t>((i * 37) % h);
    out += fmt::format("{}[{},{}]", i == 0 ? "" : ",", x, y);
  }
  return out + "]";
}

// `n` points of a hand's small steps round a circle in the middle of a w × h canvas.
std::string by_hand(std::size_t n, std::uint32_t w, std::uint32_t h) {
  std::string out = "[";
  const double r = std::min(w, h) * 0.3;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = 2.0 * 3.14159265358979 * double(i) / double(n);
    out += fmt::format("{}[{:.1f},{:.1f}]", i == 0 ? "" : ",", w / 2.0 + r * std::cos(t),
                       h / 2.0 + r * std::sin(t));
  }
  return out + "]";
}

using Points = std::function<std::string(std::size_t, std::uint32_t, std::uint32_t)>;

// `n` items of `item(i, side)` as a JSON list.
Points list_of(std::function<std::string(std::size_t, std::uint32_t)> item) {
  return [item](std::size_t n, std::uint32_t w, std::uint32_t) {
    std::string out = "[";
    for (std::size_t i = 0; i < n; ++i) out += (i == 0 ? "" : ",") + item(i, w);
    return out + "]";
  };
}

// Gradient stops and curve points spread over their range.
std::string stop(std::size_t i, std::uint32_t) {
  return fmt::format(R"([{:.4f},"#{:06x}"])", double(i % 997) / 996.0, (i * 2654435761u) & 0xffffff);
}
std::string curve_point(std::size_t i, std::uint32_t) {
  return fmt::format("[{},{}]", i % 256, (i * 7) % 256);
}
// Plane i: a small square and the same square nudged, side by side along the top.
std::string plane(std::size_t i, std::uint32_t side) {
  const std::size_t x = (i * 60) % (side - 60);
  return fmt::format(R"({{"src":[[{0},0],[{1},0],[{1},50],[{0},50]],"dst":[[{0},1],[{2},0],[{1},51],[{0},50]]}})",
                     x, x + 50, x + 51);
}
// A plane over the whole canvas with its top corners drawn in a little.
std::string covering_plane(std::size_t, std::uint32_t side) {
  return fmt::format(R"({{"src":[[0,0],[{0},0],[{0},{0}],[0,{0}]],"dst":[[20,0],[{1},0],[{0},{0}],[0,{0}]]}})",
                     side, side - 20);
}
// Knots scattered over the canvas, each edge crossing many others.
std::string scattered(std::size_t i, std::uint32_t side) {
  const std::uint64_t h = (i + 1) * 0x9e3779b97f4a7c15ull;
  return fmt::format("[{},{}]", (h >> 20) % side, (h >> 40) % side);
}
// A straight line of the scene from one point to another.
std::string constraint(std::size_t i, std::uint32_t side) {
  const std::uint64_t h = (i + 1) * 0x9e3779b97f4a7c15ull;
  return fmt::format(R"({{"a":[{},{}],"b":[{},{}]}})", (h >> 8) % side, (h >> 20) % side,
                     (h >> 32) % side, (h >> 44) % side);
}
std::string menu_id(std::size_t i, std::uint32_t) { return fmt::format(R"("x.item{}")", i); }

struct Row {
  const char* id;
  // The request around a list.
  std::function<std::string(const std::string& list, std::uint32_t side)> request;
  std::size_t person;  // the items of a person's request
  // The canvas's side on which the most items a request line carries pass the budget.
  std::uint32_t past = 2000;
  Points worst = crossing;  // the list that costs most per item
  Points hand = by_hand;    // a person's list
};

std::vector<Row> rows() {
  const auto around = [](std::string_view before, std::string_view after) {
    return [before, after](const std::string& list, std::uint32_t) {
      return std::string(before) + list + std::string(after);
    };
  };
  return {
      {"filter.zuruvov", around(R"({"strokes":[{"tool":"forwardWarp","size":15000,"points":)", "}]}"),
       2000},
      {"select.quick", around(R"({"size":60,"points":)", "}"), 2000},
      {"select.lasso", around(R"({"points":)", "}"), 5000, 8000},
      {"select.colorRange", around(R"({"points":)", "}"), 16},
      {"filter.vanishingPoint",
       [](const std::string& p, std::uint32_t s) {
         return fmt::format(
             R"({{"planes":[{{"corners":[[0,0],[{0},0],[{0},{0}],[0,{0}]]}}],)"
             R"("clone":[{{"source":[{1},{1}],"size":40,"points":{2}}}]}})",
             s, s / 2, p);
       },
       1000},
      {"paint.gradient",
       [](const std::string& l, std::uint32_t s) {
         return fmt::format(R"({{"from":[0,0],"to":[{0},{0}],"stops":{1}}})", s, l);
       },
       8, 2000, list_of(stop), list_of(stop)},
      {"image.adjustments.hdrToning", around(R"({"curve":)", "}"), 5, 2000, list_of(curve_point),
       list_of(curve_point)},
      {"shape.create", around(R"({"kind":"path","path":{"subpaths":[{"closed":true,"knots":)", "}]}}"),
       50, 2000, list_of(scattered)},
      {"edit.perspectiveWarp", around(R"({"planes":)", "}"), 1, 2000, list_of(plane),
       list_of(covering_plane)},
      {"filter.adaptiveWideAngle", around(R"({"constraints":)", "}"), 10, 2000,
       list_of(constraint), list_of(constraint)},
      {"edit.menus", around(R"({"hide":)", "}"), 50, 2000, list_of(menu_id), list_of(menu_id)},
  };
}

// The most points of `shape` on a canvas of `side` whose request fits in a request line.
std::size_t most_points(const Row& row, const Points& shape, std::uint32_t side) {
  std::size_t lo = 1, hi = kRequestBytes;
  while (lo + 1 < hi) {
    const std::size_t mid = (lo + hi) / 2;
    const std::size_t bytes = row.request(shape(mid, side, side), side).size();
    (bytes < kRequestBytes ? lo : hi) = mid;
  }
  return lo;
}

Session canvas(std::uint32_t side) {
  Session s;
  s.add_document(Document::with_background("Doc", side, side, ColorMode::Rgb, SampleType::U8,
                                           corvanthel_color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1}),
                 std::nullopt);
  return s;
}

double milliseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// Every command of the table has a budget, and a request of the most items a request line
// carries, in the shape that costs most (each segment across the canvas), is refused before
// anything changes: the document and its history are as they were, and the refusal names the
// limit.
TEST(WorkBudgetTest, PastTheBudgetARequestIsRefusedBeforeAnyWork) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.id);
    const CommandSpec* spec = commands::find(row.id);
    ASSERT_NE(spec, nullptr);
    ASSERT_NE(spec->work, nullptr);
    Session s = canvas(row.past);
    const auto before = s.active_doc()->doc;
    const std::size_t steps = s.active_doc()->history.past().size();
    const std::size_t n = most_points(row, row.worst, row.past);
    const std::string request = row.request(row.worst(n, row.past, row.past), row.past);
    ASSERT_LT(request.size(), kRequestBytes);
    const auto start = std::chrono::steady_clock::now();
    const std::string error = run_error(s, row.id, request);
    const double held = milliseconds_since(start);
    EXPECT_TRUE(error.starts_with(fmt::format(
        "invalid parameters for `{}`: too much work for one request: ", row.id)))
        << error;
    EXPECT_NE(error.find(fmt::format(" {} (limit {:.0f})", spec->work->what, spec->work->limit)),
              std::string::npos)
        << error;
    EXPECT_EQ(s.active_doc()->doc, before);
    EXPECT_EQ(s.active_doc()->history.past().size(), steps);
    RecordProperty(std::string(row.id) + ".points", std::to_string(n));
    RecordProperty(std::string(row.id) + ".refusedMs", fmt::format("{:.0f}", held));
  }
}

// A stroke to the far end of the number line is refused at once, its work in powers of ten (or
// beyond any count), not in hundreds of digits: a brush of 100 places its dabs 2.5 apart, so the
// diagonal of 1e300 takes √2 · 1e300 / 2.5 of them.
TEST(WorkBudgetTest, EndlessWorkIsRefusedInPowersOfTen) {
  const struct {
    const char* far;
    const char* work;
  } cases[] = {{"1e300", "too much work for one request: 5.66e+299 field node updates"},
               {"1.7e308", "too much work for one request: more than 1e308 field node updates"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.far);
    Session s = canvas(200);
    const auto before = s.active_doc()->doc;
    const std::string error = run_error(
        s, "filter.zuruvov",
        fmt::format(R"({{"strokes":[{{"size":100,"points":[[0,0],[{0},{0}]]}}]}})", c.far));
    EXPECT_NE(error.find(c.work), std::string::npos) << error;
    EXPECT_LT(error.size(), 200u) << error;
    EXPECT_EQ(s.active_doc()->doc, before);
  }
}

// The table drives every command that declares a budget (the smart object's Perspective Warp
// shares the layer's estimate; an action's play is driven on its own below).
TEST(WorkBudgetTest, TheTableHoldsEveryBudgetedCommand) {
  std::set<std::string> driven;
  for (const Row& row : rows()) driven.insert(row.id);
  driven.insert("layer.smartObjects.perspectiveWarp");
  driven.insert("actions.play");
  for (const CommandSpec& spec : command_specs()) {
    if (!spec.work) continue;
    EXPECT_TRUE(driven.contains(std::string(spec.id))) << spec.id;
  }
}

// A person's request is estimated far below the limit (so that it runs as it did before) and
// still runs.
TEST(WorkBudgetTest, APersonsRequestIsFarBelowTheLimit) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.id);
    const CommandSpec* spec = commands::find(row.id);
    ASSERT_NE(spec, nullptr);
    ASSERT_NE(spec->work, nullptr);
    Session s = canvas(2000);
    const json::Value params = parse(row.request(row.hand(row.person, 2000, 2000), 2000));
    const auto work = commands::estimated_work(*spec, s, params);
    ASSERT_TRUE(work);
    EXPECT_GT(*work, 0.0);
    EXPECT_LT(*work * 10.0, spec->work->limit) << *work;
    const auto reply = s.execute(row.id, params);
    EXPECT_TRUE(reply.has_value()) << error_text(reply);
  }
}

// Zuruvov replays its strokes as a job off the interface thread: a replay near its budget is
// cancelled at once, with the document as it was.
TEST(WorkBudgetTest, AZuruvovReplayIsAJobThatACancelStops) {
  Session s = canvas(2000);
  const auto before = s.active_doc()->doc;
  const std::uint64_t revision = s.active_doc()->revision;
  const std::string request = R"({"strokes":[{"tool":"forwardWarp","size":15000,"points":)" +
                              crossing(150, 2000, 2000) + "}]}";
  const auto started = s.dispatch("filter.zuruvov", parse(request), true);
  ASSERT_TRUE(started.has_value()) << error_text(started);
  ASSERT_TRUE(std::holds_alternative<Job>(*started));
  EXPECT_TRUE(s.cancel_job(std::get<Job>(*started).id));
  (void)s.poll_jobs();
  EXPECT_EQ(s.active_doc()->doc, before);
  EXPECT_EQ(s.active_doc()->revision, revision);
}

// An action's play runs its steps in one request, so the steps share one budget: three steps
// that each take two fifths of their command's budget are refused together before the first
// runs, while the last two of them, or a thousand cheap steps, play.
TEST(WorkBudgetTest, AnActionsStepsShareOneBudget) {
  Session s = canvas(2000);
  // Two fifths of Color Range's budget: 200 samples over 2000 x 2000.
  const json::Value heavy = parse(R"({"points":)" + by_hand(199, 2000, 2000) + "}");
  ASSERT_NEAR(commands::work_share("select.colorRange", s, heavy), 0.4, 0.01);
  const actions_cmds::Step step{"select.colorRange", heavy};
  const actions_cmds::Step cheap{"select.all", parse("{}")};
  actions_cmds::set_actions(s, {{"three", {step, step, step}},
                                {"cheap", std::vector<actions_cmds::Step>(1000, cheap)}});
  const auto before = s.active_doc()->doc;
  const std::size_t steps = s.active_doc()->history.past().size();
  const std::string error = run_error(s, "actions.play", R"({"action":"three"})");
  EXPECT_TRUE(error.starts_with(
      "invalid parameters for `actions.play`: too much work for one request: "))
      << error;
  EXPECT_NE(error.find(" budget units of its steps (limit 1000000)"), std::string::npos) << error;
  EXPECT_EQ(s.active_doc()->doc, before);
  EXPECT_EQ(s.active_doc()->history.past().size(), steps);
  // From the second step on, two are left.
  EXPECT_EQ(*run(s, "actions.play", R"({"action":"three","from":1})").find("ran"), json::Value(2));
  EXPECT_EQ(*run(s, "actions.play", R"({"action":"cheap"})").find("ran"), json::Value(1000));
}

// The time of the largest request of each command within its budget, the points crossing the
// canvas, run to its end on the calling thread (for the commands that become jobs, Zuruvov and
// Run Plug-in, the time of the job; the others hold the interface that long): run by hand
// (--gtest_also_run_disabled_tests) for the figures; nothing is asserted of the time.
TEST(WorkBudgetTest, DISABLED_HoldAtTheBudget) {
  for (const Row& row : rows()) {
    const CommandSpec* spec = commands::find(row.id);
    ASSERT_NE(spec, nullptr);
    ASSERT_NE(spec->work, nullptr);
    Session s = canvas(2000);
    const auto request = [&](std::size_t n) { return row.request(row.worst(n, 2000, 2000), 2000); };
    const auto estimate = [&](std::size_t n) {
      return *commands::estimated_work(*spec, s, parse(request(n)));
    };
    std::size_t lo = 2, hi = most_points(row, row.worst, 2000);
    while (lo + 1 < hi) {
      const std::size_t mid = (lo + hi) / 2;
      (estimate(mid) <= spec->work->limit ? lo : hi) = mid;
    }
    const json::Value params = parse(request(lo));
    const auto start = std::chrono::steady_clock::now();
    const auto reply = s.execute(row.id, params);
    const double held = milliseconds_since(start);
    std::printf("%s: %zu points, estimate %.3g of %.3g, held %.0f ms (%s)\n", row.id, lo,
                estimate(lo), spec->work->limit, held, reply ? "ran" : error_text(reply).c_str());
  }
}

}  // namespace
}  // namespace work_budget_test
}  // namespace corvanthel_engine
