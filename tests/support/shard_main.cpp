// The entry of the test executables that CTest runs as several shards. Each shard process sees
// every registered test and picks its own share by the measured costs of the tests, so that the
// shards end together: GoogleTest's own sharding deals the tests out by position, and where the
// long cases sit next to each other (parameterised suites register after the plain tests) one
// shard took most of them and set the end of the whole run.
//
//   CORVANTHEL_TEST_SHARD=<i>/<n>    run shard i of n (1 ≤ i ≤ n)
//   CORVANTHEL_TEST_COSTS=<file>     the executable's cost table (optional)
//
// A line of the cost table is `<seconds optimised> <seconds sanitized> <Suite.Test>`; a line
// `default <seconds> <seconds>` gives the cost of the tests it does not list, and `#` starts a
// comment. The build with the sanitizers reads the second column. A line `with <key> <Suite.Test>`
// puts the test in the group `key`: the tests of a group share a set-up that the process builds
// once (a static table of transforms, say), and they run in one shard so that only one shard
// builds it. The tests, and each group as one whole costing the sum of its tests, are dealt
// costliest first, each to the shard with the least cost so far (the lowest index on a tie, the
// earlier test first among equal costs, a group standing where its first test does), so every
// shard computes the same split and each test runs in exactly one of them. Without
// CORVANTHEL_TEST_SHARD the executable runs as usual.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr int kCostColumn = 1;
#else
constexpr int kCostColumn = 0;
#endif

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "test shards: %s\n", why.c_str());
  std::exit(2);
}

bool parse_number(const std::string& text, double& out) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end && out >= 0.0;
}

struct Costs {
  double fallback = 1.0;
  std::unordered_map<std::string, double> seconds;
  // The group of each test that has one.
  std::unordered_map<std::string, std::string> group;
};

Costs read_costs(const char* path) {
  Costs costs;
  if (path == nullptr || *path == '\0') return costs;
  std::ifstream in(path);
  if (!in) fail(std::string("cannot read the cost table `") + path + "`");
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (const auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream fields(line);
    std::string first, second, third, extra;
    if (!(fields >> first)) continue;
    if (first == "with") {
      if (!(fields >> second >> third) || (fields >> extra))
        fail(std::string("`") + path + "` line " + std::to_string(number) + " is not understood");
      if (!costs.group.emplace(third, second).second)
        fail(std::string("`") + path + "` puts `" + third + "` in two groups");
      continue;
    }
    double column[2] = {};
    const bool is_default = first == "default";
    if (!(fields >> second >> third) || (fields >> extra) ||
        !parse_number(is_default ? second : first, column[0]) ||
        !parse_number(is_default ? third : second, column[1]))
      fail(std::string("`") + path + "` line " + std::to_string(number) + " is not understood");
    if (is_default) {
      costs.fallback = column[kCostColumn];
    } else if (!costs.seconds.emplace(third, column[kCostColumn]).second) {
      fail(std::string("`") + path + "` lists `" + third + "` twice");
    }
  }
  return costs;
}

// The shard (0-based) of each cost, in the same order.
std::vector<int> deal(const std::vector<double>& costs, int shards) {
  std::vector<std::size_t> order(costs.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return costs[a] > costs[b]; });
  std::vector<double> load(std::size_t(shards), 0.0);
  std::vector<int> shard(costs.size(), 0);
  for (const std::size_t test : order) {
    const auto least = std::min_element(load.begin(), load.end());
    shard[test] = int(least - load.begin());
    *least += costs[test];
  }
  return shard;
}

// Narrows the run to this process's shard, when it is one.
void select_shard() {
  const char* given = std::getenv("CORVANTHEL_TEST_SHARD");
  if (given == nullptr || *given == '\0') return;
  if (std::getenv("GTEST_TOTAL_SHARDS") != nullptr)
    fail("CORVANTHEL_TEST_SHARD and GTEST_TOTAL_SHARDS split the tests twice");
  int index = 0, total = 0;
  char slash = 0;
  std::istringstream in(given);
  std::string rest;
  if (!(in >> index >> slash >> total) || slash != '/' || (in >> rest) || total < 1 || index < 1 ||
      index > total)
    fail(std::string("CORVANTHEL_TEST_SHARD `") + given + "` is not <i>/<n> with 1 <= i <= n");
  // A death test's child process runs the one test it was started for, with its filter.
  if (!GTEST_FLAG_GET(internal_run_death_test).empty()) return;
  const std::string filter = GTEST_FLAG_GET(filter);
  if (filter != "*") fail("a shard runs the tests its costs give it: it takes no filter");

  const Costs costs = read_costs(std::getenv("CORVANTHEL_TEST_COSTS"));
  // What is dealt: a test alone, or a whole group from its first test on.
  std::vector<std::string> names;
  std::vector<std::size_t> part_of;
  std::vector<double> seconds;
  std::unordered_map<std::string, std::size_t> group_part;
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  for (int s = 0; s < unit.total_test_suite_count(); ++s) {
    const testing::TestSuite& suite = *unit.GetTestSuite(s);
    for (int t = 0; t < suite.total_test_count(); ++t) {
      const testing::TestInfo& info = *suite.GetTestInfo(t);
      std::string name = std::string(info.test_suite_name()) + "." + info.name();
      const auto listed = costs.seconds.find(name);
      const double cost = listed != costs.seconds.end() ? listed->second : costs.fallback;
      std::size_t part = seconds.size();
      if (const auto group = costs.group.find(name); group != costs.group.end()) {
        part = group_part.emplace(group->second, part).first->second;
      }
      if (part == seconds.size()) seconds.push_back(0.0);
      seconds[part] += cost;
      part_of.push_back(part);
      names.push_back(std::move(name));
    }
  }
  const std::vector<int> shard = deal(seconds, total);
  std::string own;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (shard[part_of[i]] != index - 1) continue;
    if (!own.empty()) own += ':';
    own += names[i];
  }
  // A shard left without tests (more shards than tests) runs none rather than all of them.
  GTEST_FLAG_SET(filter, own.empty() ? std::string("-*") : own);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  select_shard();
  return RUN_ALL_TESTS();
}
