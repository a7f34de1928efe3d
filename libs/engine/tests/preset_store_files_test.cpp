// The preset store's index and group files: the texts written, what the readers take and refuse,
// the tips a set of presets needs and the index a brush preset list gets.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_engine/preset_store/files.hpp"

namespace corvanthel_engine::preset_store {
namespace preset_store_files_test {
namespace {

namespace brush = corvanthel_paint::brush;

// Expected value for reads that set only the version or the groups. The other two lists stay
// empty, so comparing with it also checks that the reader put nothing into them.
IndexFile index_of(std::uint32_t version, std::vector<std::string> groups = {}) {
  return IndexFile{version, std::move(groups), {}, {}};
}

TEST(PresetStoreFiles, IndexTextAndReading) {
  const IndexFile index{
      .version = 1, .groups = {"a-1.zvbrushes"}, .hidden_builtins = {}, .order = {"x", "y"}};
  // The text is compared in full: two spaces per level, an empty list as `[]` on one line, a
  // filled one with an entry per line, and no newline after the last brace.
  EXPECT_EQ(index_text(index),
            "{\n  \"version\": 1,\n  \"groups\": [\n    \"a-1.zvbrushes\"\n  ],\n"
            "  \"hiddenBuiltins\": [],\n  \"order\": [\n    \"x\",\n    \"y\"\n  ]\n}");
  EXPECT_EQ(read_index(index_text(index)), index);

  // Every key is optional; the version is kept as read, not tested.
  EXPECT_EQ(read_index("{}"), IndexFile{});
  EXPECT_EQ(read_index(R"({"version": 7})"), index_of(7));
  // An index may also be an array, whose elements fill the fields in declared order: version 3,
  // one group, then two empty lists. This ties the field order of `IndexFile` to what the reader
  // takes.
  EXPECT_EQ(read_index(R"([3, ["g.zvbrushes"], [], []])"), index_of(3, {"g.zvbrushes"}));
  // A key the index does not know is passed over together with its nested value.
  EXPECT_EQ(read_index(R"({"version": 1, "extra": {"x": [1]}})"), index_of(1));
  // Four refusals: a string in place of a list, a negative number for the unsigned version, a
  // second value after the first, and a text without any value.
  EXPECT_FALSE(read_index(R"({"groups": "a"})"));
  EXPECT_FALSE(read_index(R"({"version": -1})"));
  EXPECT_FALSE(read_index("{} {}"));
  EXPECT_FALSE(read_index(""));
}

TEST(PresetStoreFiles, GroupFilesReadBackAndRefusals) {
  brush::BrushSettings soft;
  // Gives the round trip a brush value set by hand, next to the default brush of `plain`.
  soft.size = 31;
  const GroupFile group{.format = std::string(kGroupFormat),
                        .version = 1,
                        .group = "Dry \"Media\"",
                        .presets = {
                            {.name = "plain", .brush = {}, .tips = {}},
                            {.name = "tipped",
                             .brush = soft,
                             .tips = {.tip = "0123456789abcdef0123456789abcdef",
                                      .dual_tip = std::nullopt,
                                      .texture = "0123456789abcdef0123456789abcdef"}},
                        }};
  const std::string text = group_text(group);
  // Both searches stop at the same place only if no newline comes before the first space. The
  // group's name has a space, so this does not compare two failed searches.
  EXPECT_EQ(text.find_first_of(" \n"), text.find(' '));  // only inside the group's name
  // Searching backwards from position 0 can match only at the very start, so this tests a prefix:
  // the three header keys in this order, with the quotes inside the name escaped.
  EXPECT_EQ(
      text.rfind(R"({"format":"corvanthel-brush-group","version":1,"group":"Dry \"Media\"")", 0),
      0u);
  // A preset without images gets an empty object; only the images present are named.
  EXPECT_NE(text.find(R"("tips":{}})"), std::string::npos);
  // `dual_tip` is unset here, so the texture key must follow the tip directly, with no null entry
  // between them.
  EXPECT_NE(text.find(R"("tips":{"tip":"0123456789abcdef0123456789abcdef","texture":)"),
            std::string::npos);
  EXPECT_EQ(read_group(text), group);

  // The smallest valid group file; a null tip name counts as absent.
  EXPECT_EQ(
      read_group(R"({"format":"corvanthel-brush-group","version":1,"group":"","presets":[]})"),
      (GroupFile{.format = std::string(kGroupFormat), .version = 1, .group = "", .presets = {}}));
  // `dualTip` is left out while `tip` is null; both must come back as absent, and only the texture
  // is kept.
  const auto nulls =
      read_group(R"({"format":"corvanthel-brush-group","version":1,"group":"g","presets":[)"
                 R"({"name":"n","brush":{},"tips":{"tip":null,"texture":"t"}}]})");
  ASSERT_TRUE(nulls) << nulls.error();
  EXPECT_EQ(nulls->presets.at(0).tips, (TipRefs{.tip = {}, .dual_tip = {}, .texture = "t"}));

  // The views point at string literals, so the table owns no text.
  struct Case {
    std::string_view text;
    std::string_view message;  // a part of the refusal
  };
  // The cases go from a wrong header (format, version) through missing keys to values of the wrong
  // type, and end with a text that breaks off. Each expects the part of the message that tells a
  // maintainer which key, type or line was at fault.
  const Case cases[] = {
      {R"({"format":"other","version":1,"group":"","presets":[]})", "unknown format `other`"},
      {R"({"format":"corvanthel-brush-group","version":2,"group":"","presets":[]})",
       "unsupported version 2"},
      {R"({"version":1,"group":"","presets":[]})", "`format`"},
      {R"({"format":"corvanthel-brush-group","version":1,"presets":[]})", "`group`"},
      {R"({"format":"corvanthel-brush-group","version":1,"group":""})", "`presets`"},
      {R"({"format":"corvanthel-brush-group","version":1,"group":"","presets":[{"brush":{}}]})",
       "`name`"},
      {R"({"format":"corvanthel-brush-group","version":1,"group":"","presets":[{"name":"n"}]})",
       "`brush`"},
      {R"({"format":"corvanthel-brush-group","version":1,"group":"","presets":[)"
       R"({"name":"n","brush":{},"tips":"t"}]})",
       "struct TipRefs"},
      {R"({"format":"corvanthel-brush-group","version":1,"group":"","presets":[)"
       R"({"name":"n","brush":{},"tips":{"tip":7}}]})",
       "a string"},
      {R"({"format":"corvanthel-brush-group","version":1,"group":"","presets":[5]})",
       "struct StoredPreset"},
      {R"({"format":"corvanthel-brush-group","version":1,"group":"","presets":[)"
       R"({"name":"n","brush":{"size":"big"}}]})",
       "string \"big\", expected f32"},
      {"{\"format\":", "line 1"},
  };
  for (const Case& c : cases) {
    // The assertion leaves the test at the first text that is accepted by mistake, since `error()`
    // may only be asked of a failed read.
    const auto read = read_group(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_NE(read.error().find(c.message), std::string::npos) << c.text << " → " << read.error();
  }
}

TEST(PresetStoreFiles, PresetCountLimit) {
  // Writes each preset in the short array form, name and brush without tips, which keeps the large
  // texts small. A count of 2 gives `["p",{}],["p",{}]`: the comma goes before every entry but the
  // first.
  const auto with = [](std::size_t count) {
    std::string text = R"({"format":"corvanthel-brush-group","version":1,"group":"g","presets":[)";
    for (std::size_t i = 0; i < count; ++i) text += i ? R"(,["p",{}])" : R"(["p",{}])";
    return text + "]}";
  };
  // The limit is inclusive: 50000 presets load, and one more refuses the whole file instead of
  // cutting the list.
  const auto at_limit = read_group(with(50000));
  ASSERT_TRUE(at_limit) << at_limit.error();
  EXPECT_EQ(at_limit->presets.size(), 50000u);
  EXPECT_EQ(read_group(with(50001)).error(), "50001 presets (limit 50000)");
}

TEST(PresetStoreFiles, NeededTipsInReferenceOrderOnce) {
  const std::vector<StoredPreset> presets = {
      {.name = "a", .brush = {}, .tips = {.tip = "t1", .dual_tip = "t2", .texture = "t1"}},
      {.name = "b", .brush = {}, .tips = {}},
      {.name = "c", .brush = {}, .tips = {.tip = {}, .dual_tip = "t3", .texture = "t2"}},
  };
  // Within a preset the order is tip, dual tip, texture. The first preset gives t1 and t2, its
  // texture repeats t1; the second gives nothing; the third adds t3, and its t2 is already there.
  EXPECT_EQ(needed_tips(presets), (std::vector<std::string>{"t1", "t2", "t3"}));
}

TEST(PresetStoreFiles, IndexOfAPresetList) {
  // Stands in for the built-in library, so the expectations do not depend on which presets the
  // program ships.
  const std::vector<std::string> library = {"Hard Round", "Soft Round", "Chalk", "Spatter"};
  const auto builtin = [](std::string name) {
    return brush::BrushPreset{.name = std::move(name), .group = {}, .brush = {}, .builtin = true};
  };
  const auto user = [](std::string name) {
    return brush::BrushPreset{
        .name = std::move(name), .group = "Mine", .brush = {}, .builtin = false};
  };
  // `hidden` and `order` are the expected lists of the index, not input.
  struct Case {
    std::string_view what;
    std::vector<brush::BrushPreset> presets;
    std::vector<std::string> hidden;
    std::vector<std::string> order;
  };
  // Hidden are the library names that no preset in the list bears, in library order. A user preset
  // counts as bearing a name in other letter case, so `sOFT rOUND` keeps "Soft Round" out of the
  // list, but `Chalk ` with its trailing blank does not match "Chalk". The order stays empty while
  // the built-ins follow the library and the user presets come after them; otherwise it names
  // every preset, repeats included.
  const Case cases[] = {
      {"empty", {}, library, {}},
      {"built-ins in library order with two removed",
       {builtin("Hard Round"), builtin("Chalk")},
       {"Soft Round", "Spatter"},
       {}},
      {"user presets after the built-ins",
       {builtin("Hard Round"), builtin("Soft Round"), builtin("Chalk"), builtin("Spatter"),
        user("Mine 1")},
       {},
       {}},
      {"a user preset above a built-in",
       {builtin("Hard Round"), user("Mine 1"), builtin("Soft Round"), builtin("Chalk"),
        builtin("Spatter")},
       {},
       {"Hard Round", "Mine 1", "Soft Round", "Chalk", "Spatter"}},
      {"built-ins out of library order",
       {builtin("Soft Round"), builtin("Hard Round")},
       {"Chalk", "Spatter"},
       {"Soft Round", "Hard Round"}},
      {"a built-in given twice",
       {builtin("Chalk"), builtin("Chalk")},
       {"Hard Round", "Soft Round", "Spatter"},
       {"Chalk", "Chalk"}},
      {"a user preset named like a removed built-in, case aside",
       {builtin("Hard Round"), user("sOFT rOUND"), user("Chalk ")},
       {"Chalk", "Spatter"},
       {}},
  };
  for (const Case& c : cases) {
    // The group file names are handed in by the caller and must arrive in the index unchanged,
    // whatever the presets are.
    const IndexFile index = index_for(c.presets, {"Mine-1.zvbrushes"}, library);
    EXPECT_EQ(index.version, 1u) << c.what;
    EXPECT_EQ(index.groups, std::vector<std::string>{"Mine-1.zvbrushes"}) << c.what;
    EXPECT_EQ(index.hidden_builtins, c.hidden) << c.what;
    EXPECT_EQ(index.order, c.order) << c.what;
  }
}

}  // namespace
}  // namespace preset_store_files_test
}  // namespace corvanthel_engine::preset_store
