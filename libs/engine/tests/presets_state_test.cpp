// The preset state's group lookups: names compared exactly, every group of a searched name
// visited, groups made where a name is missing; and the state a session starts with.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "corvanthel_engine/presets/state.hpp"
#include "corvanthel_engine/session.hpp"
#include "fixture.hpp"

namespace corvanthel_engine::presets {
namespace presets_state_test {
namespace {

using Groups = std::vector<Group<std::string>>;

TEST(PresetGroups, FindComparesNamesExactlyInListOrder) {
  const Groups two_a{{"A", {"x"}}, {"A", {"red", "Red"}}, {"B", {"Red"}}};
  struct Case {
    const char* name;
    Groups groups;
    std::string item;
    std::optional<std::string> group;
    std::optional<Position> found;
  };
  const Case cases[] = {
      {"the second group of a shared name holds it", two_a, "red", "A", Position{1, 0}},
      {"case counts", two_a, "Red", "A", Position{1, 1}},
      {"blanks count", two_a, " Red", std::nullopt, std::nullopt},
      {"without a group, the first group that has it", two_a, "Red", std::nullopt, Position{1, 1}},
      {"only the named group", two_a, "x", "B", std::nullopt},
      {"a group that is missing", two_a, "x", "C", std::nullopt},
      {"an empty list", {}, "x", std::nullopt, std::nullopt},
      {"an empty group", Groups{{"A", {}}}, "x", "A", std::nullopt},
      {"an empty group name is a name", Groups{{"", {"t"}}}, "t", "", Position{0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string_view> group =
        c.group ? std::optional<std::string_view>(*c.group) : std::nullopt;
    EXPECT_EQ(find(c.groups, c.item, group), c.found);
  }
}

TEST(PresetGroups, GroupIndexMakesWhatIsMissing) {
  struct Case {
    const char* name;
    Groups groups;
    std::optional<std::string> group;
    std::size_t index;
    std::vector<std::string> names_after;
  };
  const Case cases[] = {
      {"no name on an empty list", {}, std::nullopt, 0, {"Presets"}},
      {"no name on a list", Groups{{"A", {}}, {"B", {}}}, std::nullopt, 0, {"A", "B"}},
      {"a name that is there", Groups{{"A", {}}, {"B", {}}, {"B", {}}}, "B", 1, {"A", "B", "B"}},
      {"a new name goes last", Groups{{"A", {}}, {"B", {}}}, "New", 2, {"A", "B", "New"}},
      {"case counts", Groups{{"new", {}}}, "New", 1, {"new", "New"}},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string_view> group =
        c.group ? std::optional<std::string_view>(*c.group) : std::nullopt;
    EXPECT_EQ(group_index(c.groups, group), c.index);
    std::vector<std::string> names;
    for (const auto& g : c.groups) names.push_back(g.name);
    EXPECT_EQ(names, c.names_after);
  }
}

TEST(PresetGroups, ASessionStartsWithItsOneState) {
  Session s;
  ASSERT_TRUE(s.preset_state);
  const PresetState& p = *s.preset_state;
  EXPECT_EQ(p.gradient.name, "Foreground to Background");
  EXPECT_EQ(p.gradient.stops, (std::vector<gradients::ColorStop>{{0, gradients::Foreground{}},
                                                                 {1, gradients::Background{}}}));
  EXPECT_TRUE(p.gradient.opacity.empty());
  EXPECT_FALSE(p.selected_pattern);
  EXPECT_TRUE(p.layer_defaults.empty());
  EXPECT_EQ(p.revision, 0u);
  EXPECT_EQ(p, PresetState::initial());
  // Moving the session moves its state with it.
  const PresetState* held = s.preset_state.get();
  Session moved = std::move(s);
  EXPECT_EQ(moved.preset_state.get(), held);
}

// Every session starts from the same built-in libraries, which it shares until its first change:
// no change of one session, through a command or written directly, reaches any other session,
// whether that one started before or after it, and its own state keeps its address once written.
TEST(PresetGroups, ASessionsChangesStayItsOwn) {
  const PresetState initial = PresetState::initial();
  Session before, changed;
  const Session& reader = changed;
  testing::run(changed, "gradient.presets.edit", R"({"action":"newGroup","name":"Mine"})");
  const PresetState* own = changed.preset_state.get();
  changed.preset_state->styles.clear();
  changed.preset_state->shapes.at(0).items.clear();
  changed.preset_state->tool_presets.clear();
  changed.preset_state->pattern_groups.push_back({"More", {"p"}});
  (*changed.preset_state).selected_pattern = "p";
  EXPECT_EQ(changed.preset_state.get(), own);
  EXPECT_EQ(reader.preset_state.get(), own);
  EXPECT_EQ(reader.preset_state->pattern_groups.back().name, "More");
  EXPECT_NE(*changed.preset_state, initial);
  const Session after;
  EXPECT_EQ(*before.preset_state, initial);
  EXPECT_EQ(*after.preset_state, initial);
  EXPECT_EQ(PresetState::initial(), initial);
  // A session that only reads sees the same lists.
  EXPECT_EQ(after.preset_state->gradients, initial.gradients);
}

}  // namespace
}  // namespace presets_state_test
}  // namespace corvanthel_engine::presets
