// The dialog host's rules: titles, width ranges and confirming dialogs by id.
#include "corvanthel_ui/dialogs.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "corvanthel_ui/menus.hpp"

namespace dialogs_test {
namespace {

using namespace corvanthel_ui;
using app_fixture::Harness;
using app_fixture::parse;
namespace json = corvanthel_base::json;

// Checks titles and widths on hand-built dialogs, then confirms dialogs in a whole application.
// The two table tests go through this builder, whose fixed id 1 plays no part in their
// expectations. The confirming tests open dialogs in the application instead, because confirming
// finds a dialog by the id it got on opening. A confirmed dialog leaves the list whether its
// action succeeds or fails, so a test can confirm each id only once with effect.
Dialog dialog_of(DialogKind kind, const char* fields) {
  return Dialog{1, parse(fields).as_object(), kind};
}

TEST(Dialogs, Titles) {
  struct Case {
    DialogKind kind;
    const char* fields;
    const char* title;
  };
  // A command's title is its label without trailing ellipses, however many there are: "Wait……"
  // gives "Wait". A label that is not a string counts as missing and gives "Command", never the
  // command's id. A new document ignores its label, and the About flags need a real true: "yes"
  // leaves the plain title.
  const Case cases[] = {
      {DialogKind::Command, R"({"__label": "Image Size…"})", "Image Size"},
      {DialogKind::Command, R"({"__label": "Wait……"})", "Wait"},
      {DialogKind::Command, R"({"__label": "All"})", "All"},
      {DialogKind::Command, R"({"__label": 3, "__command": "select.all"})", "Command"},
      {DialogKind::Command, R"({"__command": "select.all"})", "Command"},
      {DialogKind::NewDocument, R"({"__label": "x"})", "New Document"},
      {DialogKind::About, "{}", "About Ondrel"},
      {DialogKind::About, R"({"systemInfo": true})", "System Info"},
      {DialogKind::About, R"({"notices": true})", "Third-Party Notices"},
      {DialogKind::About, R"({"notices": "yes"})", "About Ondrel"},
      {DialogKind::Error, R"({"message": "m"})", "Error"},
      {DialogKind::LayerStyle, "{}", "Layer Style"},
  };
  for (const Case& c : cases) {
    const Dialog d = dialog_of(c.kind, c.fields);
    EXPECT_EQ(dialogs::title(d), c.title) << c.fields;
    // In English the shown titles are the same.
    EXPECT_EQ(dialogs::shown_title(d), c.title) << c.fields;
  }
}

TEST(Dialogs, Widths) {
  struct Case {
    DialogKind kind;
    const char* fields;
    dialogs::Widths widths;
  };
  // The rows also fix which rule wins when several apply. Layer Style keeps 380 to 680 with the
  // picker flag set, and a command with both the picker and the export flag gets the picker's 532,
  // not the export range.
  const Case cases[] = {
      {DialogKind::NewDocument, "{}", {800, 800}},
      {DialogKind::LayerStyle, R"({"__colorPicker": true})", {380, 680}},
      {DialogKind::Command, R"({"__colorPicker": true, "__export": true})", {532, 532}},
      {DialogKind::About, R"({"notices": true})", {760, 760}},
      {DialogKind::About, "{}", {380, 440}},
      {DialogKind::Command, R"({"__export": true})", {380, 600}},
      {DialogKind::Command, "{}", {380, 440}},
      {DialogKind::Command, R"({"__web": true})", {1090, 1090}},
      {DialogKind::Command, R"({"__print": true})", {720, 720}},
      {DialogKind::NewDocument, R"({"__print": true})", {800, 720}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dialogs::widths(dialog_of(c.kind, c.fields)), c.widths) << c.fields;
}

// Folds success and failure into one string, so one comparison covers both. A command that returns
// nothing reads "null". Calling it confirms the dialog for real, so a second call with the same id
// gives another answer.
std::string confirm_error(Harness& h, std::uint64_t id) {
  const CommandResult r = dialogs::confirm(h.app, id);
  return r ? json::write_compact(*r) : "error: " + r.error().message;
}

TEST(Dialogs, ConfirmRemovesAndRuns) {
  Harness h;
  EXPECT_EQ(confirm_error(h, 42), "error: no dialog 42");
  const std::uint64_t error = h.app.ui_state.open_dialog(DialogKind::Error, {{"message", "m"}});
  const std::uint64_t about = h.app.ui_state.open_dialog(DialogKind::About, {});
  const std::uint64_t bare = h.app.ui_state.open_dialog(DialogKind::Command, {{"__label", "x"}});
  // An About dialog has nothing to run, so confirming it only closes it and yields null.
  EXPECT_EQ(confirm_error(h, about), "null");
  // Removal comes before the command is looked up, so this dialog is gone although confirming it
  // failed.
  EXPECT_EQ(confirm_error(h, bare), "error: dialog has no command");
  ASSERT_EQ(h.app.ui_state.dialogs.size(), 1u);  // every confirmed dialog is gone
  EXPECT_EQ(h.app.ui_state.dialogs[0].id, error);
  EXPECT_EQ(confirm_error(h, error), "null");
  // The same id again is now unknown, just like 42 above.
  EXPECT_EQ(confirm_error(h, error), "error: no dialog " + std::to_string(error));

  // New Document creates the document from its fields and fits its view.
  const std::uint64_t made = h.app.ui_state.open_dialog(
      DialogKind::NewDocument, parse(R"({"name": "N", "width": 30, "height": 20,
                                         "__preset": "x"})")
                                   .as_object());
  // rfind with start 0 returns 0 only when the text begins with "error", so a value other than 0
  // means success.
  ASSERT_NE(confirm_error(h, made).rfind("error", 0), 0u);
  ASSERT_EQ(h.app.engine.documents.size(), 1u);
  EXPECT_EQ(h.app.engine.documents[0].doc->size.width, 30u);
  EXPECT_TRUE(h.app.ui_state.views[0].fit_pending);
}

// The guide layout's form, confirmed, adds its guides in one undo step.
TEST(Dialogs, AConfirmedGuideLayoutFormAddsItsGuidesOnce) {
  Harness h;
  h.add_document("a", 100, 50);
  const auto opened = menus::invoke(h.app, h.backend.ctx(), "view.newGuideLayout", json::Object{});
  ASSERT_TRUE(opened);
  const std::uint64_t id = opened->find("dialog")->as_uint();
  // This refers into the stored dialog, so the edits below are what confirming reads. It must not
  // be used once the dialog is removed.
  auto& form = h.app.ui_state.dialogs.back().fields;
  form.insert_or_assign("columns", 2);
  form.insert_or_assign("gutter", 0);
  const std::size_t past = h.app.engine.documents[0].history.past().size();
  ASSERT_NE(confirm_error(h, id).rfind("error", 0), 0u) << confirm_error(h, id);
  EXPECT_TRUE(h.app.ui_state.dialogs.empty());
  EXPECT_EQ(h.app.engine.documents[0].history.past().size(), past + 1);
  // Two columns without a gutter across 100 pixels: edges at 0, 50 and 100.
  std::vector<float> vertical = h.app.engine.documents[0].doc->guides.vertical;
  // The columns 0 to 50 and 50 to 100 share an edge, so 50 may be listed twice. std::unique drops
  // only neighbouring duplicates, hence the sort first.
  std::ranges::sort(vertical);
  vertical.erase(std::unique(vertical.begin(), vertical.end()), vertical.end());
  EXPECT_EQ(vertical, (std::vector<float>{0.0f, 50.0f, 100.0f}));
}

}  // namespace
}  // namespace dialogs_test
