// Shortcut bindings and the shortcut listing over the command table and the temporary tools.
#include <gtest/gtest.h>

#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/shortcuts.hpp"

namespace corvanthel_engine::shortcuts {
namespace shortcuts_test {
namespace {

namespace json = corvanthel_base::json;

// Bindings are compared as a whole list, so their order counts too: the command table first, then
// the temporary tools.
TEST(ShortcutBindingsTest, DefaultsOverridesAndRemovals) {
  std::vector<std::pair<std::string, std::string>> expected;
  for (const CommandSpec& spec : command_specs())
    if (spec.shortcut) expected.emplace_back(std::string(spec.id), std::string(*spec.shortcut));
  expected.emplace_back("tools.temporary.hand", "Space");
  expected.emplace_back("tools.temporary.zoomIn", "Cmd+Space");
  expected.emplace_back("tools.temporary.zoomOut", "Cmd+Alt+Space");
  EXPECT_EQ(effective_bindings({}), expected);

  // An empty key removes a binding, and any other key replaces the default or adds a binding where
  // there was none.
  const Overrides overrides = {{"edit.undo", ""}, {"layer.mergeDown", "Cmd+E"}, {"tools.temporary.hand", "H"}};
  const auto bindings = effective_bindings(overrides);
  const auto has = [&](std::string_view id, std::string_view key) {
    return std::find(bindings.begin(), bindings.end(), std::pair<std::string, std::string>(id, key)) != bindings.end();
  };
  EXPECT_FALSE(std::any_of(bindings.begin(), bindings.end(), [](const auto& b) { return b.first == "edit.undo"; }));
  EXPECT_TRUE(has("layer.mergeDown", "Cmd+E"));
  EXPECT_TRUE(has("tools.temporary.hand", "H"));
  EXPECT_TRUE(has("edit.redo", "Cmd+Shift+Z"));
  // Removing `edit.undo` takes one binding away and `layer.mergeDown`, which has no default, adds
  // one; the hand tool just changes its key. The count stays the same.
  EXPECT_EQ(bindings.size(), expected.size());
}

TEST(ShortcutListingTest, Rows) {
  EXPECT_TRUE(listing({}, std::nullopt, false).empty());
  const Overrides overrides = {{"edit.undo", ""}};
  // Without a filter and without the flag for all rows, the listing holds just the overridden
  // commands. A removed shortcut shows as null beside its default.
  const auto rows = listing(overrides, std::nullopt, false);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(json::write_compact(rows[0]),
            R"({"default":"Cmd+Z","id":"edit.undo","label":"Undo","menu":["Edit"],"shortcut":null})");
  // The 3 extra rows are the temporary hand, zoom in and zoom out tools.
  EXPECT_EQ(listing({}, std::nullopt, true).size(), command_specs().size() + 3);

  std::vector<std::string> zoom;
  for (const json::Value& row : listing({}, std::string("zoom"), false))
    zoom.push_back(json::write_compact(row));
  std::vector<std::string> expected;
  for (const CommandSpec& spec : command_specs()) {
    std::string id(spec.id), label(spec.label);
    // The filter ignores case, so both texts are lowered here. The cast matters because
    // std::tolower is undefined for negative char values.
    for (auto* t : {&id, &label})
      for (char& c : *t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (id.find("zoom") != std::string::npos || label.find("zoom") != std::string::npos) expected.push_back(id);
  }
  // Two temporary tools match "zoom", the hand does not; both rows come after those of the command
  // table.
  ASSERT_EQ(zoom.size(), expected.size() + 2);
  EXPECT_EQ(zoom[zoom.size() - 2],
            R"j({"default":"Cmd+Space","hold":true,"id":"tools.temporary.zoomIn","label":"Zoom In (hold, drag to scrub)","menu":["Tools","Temporary"],"shortcut":"Cmd+Space"})j");
  EXPECT_EQ(zoom.back(),
            R"j({"default":"Cmd+Alt+Space","hold":true,"id":"tools.temporary.zoomOut","label":"Zoom Out (hold)","menu":["Tools","Temporary"],"shortcut":"Cmd+Alt+Space"})j");
  // A filter matches the label too, and a command without a menu lists an empty one.
  const auto props = listing({}, std::string("layer properties"), false);
  // The id `layer.setProps` does not contain the filter text, so this single row is found by its
  // label.
  ASSERT_EQ(props.size(), 1u);
  EXPECT_EQ(json::write_compact(props[0]),
            R"({"default":null,"id":"layer.setProps","label":"Layer Properties","menu":[],"shortcut":null})");
}

}  // namespace
}  // namespace shortcuts_test
}  // namespace corvanthel_engine::shortcuts
