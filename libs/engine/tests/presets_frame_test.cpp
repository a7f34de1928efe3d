// The preset commands' frame: the required text reader, running another command with only its
// rule and run function, and the group editing every grouped kind shares, as one table of
// actions on a list of groups with the list and the result or message expected after each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvanthel_engine/session.hpp"
#include "corvanthel_paint/brush.hpp"
#include "fixture.hpp"
#include "presets/frame.hpp"

namespace corvanthel_engine::presets {
namespace presets_frame_test {
namespace {

using testing::parse;
using Names = std::vector<Group<std::string>>;

// A record of a kind, named by its `name` field.
struct Named {
  std::string name;
  // Edits are expected to leave this field alone, so each record gets a different number and a
  // rename or move that rebuilt or mixed up records would show.
  int value = 0;
  friend bool operator==(const Named&, const Named&) = default;
};

// Reaches the code under test only as the command name to quote in messages; `invalid` spells the
// same text out again, so the two have to change together.
constexpr std::string_view kEdit = "style.presets.edit";

// Folds both outcomes into one string so that a table row needs a single expected value. The "ok "
// in front keeps a success from passing for a message.
std::string error_of(const Result<json::Value>& r) {
  return r ? std::string("ok ") + json::write_compact(*r) : to_string(r.error());
}

// Builds the prefix that to_string puts before the reason, so the rows state just the part that
// differs.
std::string invalid(std::string_view message) {
  return "invalid parameters for `style.presets.edit`: " + std::string(message);
}

TEST(PresetFrame, RequiredTextsAreTrimmedAndNeverBlank) {
  constexpr params::Decl kKey = params::text("k");
  // The parameter shares its name with the namespace `params`. That works because lookup of a name
  // before `::` ignores variables, so `params::read_trimmed` still finds the namespace.
  const auto required_text = [&](const char* params) {
    return detail::required(params::read_trimmed(parse(params), kKey), kKey, kEdit);
  };
  // Blanks go from the ends and stay inside the text.
  EXPECT_EQ(*required_text(R"({"k": "  a b "})"), "a b");
  // An absent key, a number, a blank text, an array and null all end in the same message, so a
  // caller can't tell a wrong type from a missing value.
  for (const char* params : {R"({})", R"({"k": 3})", R"({"k": "   "})", R"(["k"])", "null"})
    EXPECT_EQ(to_string(required_text(params).error()), invalid("missing `k`")) << params;
}

TEST(PresetFrame, EditGroupsActions) {
  // Two groups are called "A", with "B" between them, so the rows can tell "the first group of
  // that name" from "every group of that name": deleteGroup takes the first, while the filter also
  // finds "four" in the last.
  const Names start{{"A", {"one", "two"}}, {"B", {"three"}}, {"A", {"four"}}};
  struct Case {
    const char* name;
    const char* action;
    const char* params;
    std::string result;  // "ok " and the compact result, or the message
    // Compared after failures too. Rows that expect no change name `start`; the failing delete
    // lists its partly edited groups.
    Names after;
  };
  // Rows are independent of one another and can be reordered. Where a group name repeats, a move
  // goes to the first match: "three" moved to "A" with index 0 gives "three", "one", "two" there
  // and leaves the last "A" as it was. An index that is too large, negative or fractional puts the
  // item at the end instead of failing, and a group emptied by a move or delete stays in the list.
  const Case cases[] = {
      {"rename",
       "rename",
       R"({"preset": "two", "name": " deux "})",
       R"(ok {"name":"deux"})",
       {{"A", {"one", "deux"}}, {"B", {"three"}}, {"A", {"four"}}}},
      {"rename to its own name", "rename", R"({"preset": "one", "name": "one"})",
       R"(ok {"name":"one"})", start},
      {"rename to a name another group holds, filter or not", "rename",
       R"({"preset": "one", "name": "three", "group": "A"})",
       invalid(R"(a preset named "three" already exists)"), start},
      {"the filter searches every group of its name",
       "rename",
       R"({"preset": "four", "name": "vier", "group": " A "})",
       R"(ok {"name":"vier"})",
       {{"A", {"one", "two"}}, {"B", {"three"}}, {"A", {"vier"}}}},
      {"the filter hides other groups", "rename",
       R"({"preset": "three", "name": "x", "group": "A"})", invalid(R"(no preset "three")"), start},
      {"rename without a name", "rename", R"({"preset": "one"})", invalid("missing `name`"), start},
      {"delete a list",
       "delete",
       R"({"preset": ["one", "four"]})",
       R"(ok {"deleted":2})",
       {{"A", {"two"}}, {"B", {"three"}}, {"A", {}}}},
      {"a failing delete keeps what it deleted before",
       "delete",
       R"({"preset": ["one", "nine", "two"]})",
       invalid(R"(no preset "nine")"),
       {{"A", {"two"}}, {"B", {"three"}}, {"A", {"four"}}}},
      {"names in a list are taken as they are", "delete", R"({"preset": [" one ", 4]})",
       invalid(R"(no preset " one ")"), start},
      {"one name is trimmed",
       "delete",
       R"({"preset": " one "})",
       R"(ok {"deleted":1})",
       {{"A", {"two"}}, {"B", {"three"}}, {"A", {"four"}}}},
      {"an empty list deletes nothing", "delete", R"({"preset": []})", R"(ok {"deleted":0})",
       start},
      {"move to a new group",
       "move",
       R"({"preset": "three", "to": "C"})",
       R"(ok {"group":"C"})",
       {{"A", {"one", "two"}}, {"B", {}}, {"A", {"four"}}, {"C", {"three"}}}},
      {"move first",
       "move",
       R"({"preset": "three", "to": "A", "index": 0})",
       R"(ok {"group":"A"})",
       {{"A", {"three", "one", "two"}}, {"B", {}}, {"A", {"four"}}}},
      {"move past the end",
       "move",
       R"({"preset": "three", "to": "A", "index": 99})",
       R"(ok {"group":"A"})",
       {{"A", {"one", "two", "three"}}, {"B", {}}, {"A", {"four"}}}},
      {"a negative index appends",
       "move",
       R"({"preset": "three", "to": "A", "index": -1})",
       R"(ok {"group":"A"})",
       {{"A", {"one", "two", "three"}}, {"B", {}}, {"A", {"four"}}}},
      {"a fractional index appends",
       "move",
       R"({"preset": "three", "to": "A", "index": 0.5})",
       R"(ok {"group":"A"})",
       {{"A", {"one", "two", "three"}}, {"B", {}}, {"A", {"four"}}}},
      {"within its group",
       "move",
       R"({"preset": "two", "to": "A", "index": 0})",
       R"(ok {"group":"A"})",
       {{"A", {"two", "one"}}, {"B", {"three"}}, {"A", {"four"}}}},
      {"move without a destination", "move", R"({"preset": "two"})", invalid("missing `to`"),
       start},
      {"new group",
       "newGroup",
       R"({"name": " Mine "})",
       R"(ok {"group":"Mine"})",
       {{"A", {"one", "two"}}, {"B", {"three"}}, {"A", {"four"}}, {"Mine", {}}}},
      {"a taken name is numbered",
       "newGroup",
       R"({"name": "A"})",
       R"(ok {"group":"A 1"})",
       {{"A", {"one", "two"}}, {"B", {"three"}}, {"A", {"four"}}, {"A 1", {}}}},
      {"a blank name is Group",
       "newGroup",
       R"({"name": "  "})",
       R"(ok {"group":"Group"})",
       {{"A", {"one", "two"}}, {"B", {"three"}}, {"A", {"four"}}, {"Group", {}}}},
      {"rename a group onto another's name",
       "renameGroup",
       R"({"group": "B", "name": "A"})",
       R"(ok {"group":"A"})",
       {{"A", {"one", "two"}}, {"A", {"three"}}, {"A", {"four"}}}},
      {"rename a group that is missing", "renameGroup", R"({"group": "Z", "name": "A"})",
       invalid(R"(no group "Z")"), start},
      {"delete the first group of a name",
       "deleteGroup",
       R"({"group": "A"})",
       R"(ok {"deleted":2,"group":"A"})",
       {{"B", {"three"}}, {"A", {"four"}}}},
      {"delete a group that is missing", "deleteGroup", R"({"group": "Z"})",
       invalid(R"(no group "Z")"), start},
      {"actions match with case", "Rename", R"({"preset": "one", "name": "x"})",
       invalid("unknown action Rename"), start},
      {"parameters that are no object have no members",
       "newGroup",
       "[1]",
       R"(ok {"group":"Group"})",
       {{"A", {"one", "two"}}, {"B", {"three"}}, {"A", {"four"}}, {"Group", {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // edit_groups changes the list it is given, so each row works on its own copy.
    Names groups = start;
    EXPECT_EQ(error_of(edit_groups(groups, kEdit, c.action, parse(c.params))), c.result);
    // Without this check a refused action that had already changed something would pass on its
    // message alone.
    EXPECT_EQ(groups, c.after);
  }
  // "Group" and "Group 1" taken: "Group 2".
  Names taken{{"Group", {}}, {"Group 1", {}}};
  // The bare name is tried first and then numbers from 1, so two taken names lead to 2. An absent
  // name is treated like the blank one in the table.
  EXPECT_EQ(error_of(edit_groups(taken, kEdit, "newGroup", parse("{}"))),
            R"(ok {"group":"Group 2"})");
}

TEST(PresetFrame, EditGroupsNamesRecordsByTheirNameField) {
  std::vector<Group<Named>> groups{{"A", {{"one", 1}, {"two", 2}}}};
  // Asserted, since the lines below rely on the new name being in place.
  ASSERT_TRUE(edit_groups(groups, kEdit, "rename", parse(R"({"preset": "two", "name": "2"})")));
  EXPECT_EQ(groups[0].items[1], (Named{"2", 2})) << "only the name changes";
  // Finds the record by the name it has just been given, so a lookup by the old name would fail
  // here.
  ASSERT_TRUE(
      edit_groups(groups, kEdit, "move", parse(R"({"preset": "2", "to": "A", "index": 0})")));
  // The number 2 has to travel with its record to the front; comparing names alone would miss a
  // swap of values.
  EXPECT_EQ(groups[0].items, (std::vector<Named>{{"2", 2}, {"one", 1}}));
}

TEST(PresetFrame, CallRunsOnlyTheRuleAndTheRunFunction) {
  // A bare session, with no document open and no brush set.
  Session s;
  EXPECT_EQ(to_string(call(s, "no.such", json::Object{}).error()), "unknown command `no.such`");
  // The rule refuses before the command runs.
  const auto refused = call(s, "paint.stroke", parse(R"({"points": [[1, 1]]})"));
  // Stops the test here on success, because error() is read next.
  ASSERT_FALSE(refused);
  // Just the frame's wording is pinned. The reason after the colon comes from the rule of
  // `paint.stroke` and may change without breaking this test.
  EXPECT_TRUE(
      to_string(refused.error()).starts_with("command `paint.stroke` is not available right now: "))
      << to_string(refused.error());
  // Run directly, a command leaves no journal entry of its own.
  const std::size_t journal = s.journal.size();
  ASSERT_TRUE(call(s, "tools.setBrush", parse(R"({"brush": {"size": 12}})")));
  // Guards the dereference below and shows that the command really ran, without which an unchanged
  // journal would prove nothing.
  ASSERT_TRUE(s.brush);
  EXPECT_EQ(s.brush->size, 12.0f);
  EXPECT_EQ(s.journal.size(), journal);
}

}  // namespace
}  // namespace presets_frame_test
}  // namespace corvanthel_engine::presets
