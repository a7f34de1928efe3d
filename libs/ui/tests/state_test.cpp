/*
 * Pins a fresh UiState's starting values, the one id counter that dialogs, transform edits and
 * notices draw from, and the names of the dialog kinds, with each test building what it needs
 * itself.
 */
#include "corvanthel_ui/state.hpp"

#include <gtest/gtest.h>

#include "corvanthel_ui/notices.hpp"

namespace state_test {
namespace {

namespace json = corvanthel_base::json;
using namespace corvanthel_ui;

TEST(UiState, DialogsNoticesAndEditsShareOneIdCounter) {
  UiState s;
  // The expected ids hold only in this order of calls, because the counter starts at 1 and moves
  // up by one per call.
  EXPECT_EQ(s.open_dialog(DialogKind::About, {}), 1u);
  const std::uint64_t edit = s.take_id();  // a transform edit takes the next one
  EXPECT_EQ(edit, 2u);
  EXPECT_EQ(notices::post(s, "saved", {}, false), 3u);
  EXPECT_EQ(s.open_dialog(DialogKind::Command, json::Object{{"__command", "filter.blur"}}), 4u);
  // The notice used id 3 without joining dialogs, so the list holds ids 1 and 4.
  ASSERT_EQ(s.dialogs.size(), 2u);
  EXPECT_EQ(s.dialogs.back().id, 4u);
  EXPECT_EQ(s.dialogs.back().kind, DialogKind::Command);
}

TEST(UiState, DefaultsAndNewDocumentFields) {
  const UiState s;
  EXPECT_EQ(s.tool, Tool::Brush);
  EXPECT_EQ(s.theme, ThemeKind::Slate);
  EXPECT_EQ(s.status_info, "dimensions");
  EXPECT_EQ(s.workspace, "Essentials");
  EXPECT_TRUE(s.guides);
  EXPECT_TRUE(s.snap);
  EXPECT_FALSE(s.rulers);
  EXPECT_EQ(s.next_id, 1u);
  // Parsed values are compared, so spacing in the literal has no effect.
  EXPECT_EQ(
      json::Value(UiState::new_document_fields()),
      *json::parse(
          R"({"background":"white","depth":8,"height":1080,"mode":"rgb","name":"Untitled-1","width":1920})"));
}

TEST(UiState, DialogKindNames) {
  const std::vector<std::pair<DialogKind, std::string_view>> names = {
      {DialogKind::NewDocument, "NewDocument"},
      {DialogKind::About, "About"},
      {DialogKind::Command, "Command"},
      {DialogKind::Error, "Error"},
      {DialogKind::LayerStyle, "LayerStyle"}};
  for (const auto& [kind, text] : names) EXPECT_EQ(name(kind), text);
}

}  // namespace
}  // namespace state_test
