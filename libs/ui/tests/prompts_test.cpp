// The unsaved-changes and rasterize prompts on the null backend: which commands and presses
// they hold back, their texts and buttons, the answers by key, and what confirming does.
#include <gtest/gtest.h>

#include <map>

#include "app_fixture.hpp"
#include "canvas_window/tool_dispatch.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_ui/dialogs.hpp"
#include "corvanthel_ui/discard_ui.hpp"
#include "corvanthel_ui/menus.hpp"
#include "corvanthel_ui/rasterize_prompt.hpp"
#include "corvanthel_ui/tool_events.hpp"
#include "widget_fixture.hpp"

namespace prompts_test {
namespace {

using namespace corvanthel_ui;
using app_fixture::Harness;
namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
namespace doc = corvanthel_doc;

TEST(UnsavedPrompt, ButtonsAndTexts) {
  using discard_ui::Answer;
  using discard_ui::Kind;
  using discard_ui::Role;
  struct Case {
    Kind kind;
    widgets::Os os;
    std::vector<std::string> texts;
    std::vector<Answer> answers;
  };
  const Case cases[] = {
      {Kind::Close,
       widgets::Os::Other,
       {"(Y)es", "(N)o", "Cancel"},
       {Answer::Save, Answer::Discard, Answer::Cancel}},
      {Kind::Quit,
       widgets::Os::Other,
       {"(Y)es", "(N)o", "Cancel"},
       {Answer::Save, Answer::Discard, Answer::Cancel}},
      {Kind::Close,
       widgets::Os::MacOs,
       {"(S)ave", "(D)on't Save", "(C)ancel"},
       {Answer::Save, Answer::Discard, Answer::Cancel}},
      {Kind::Revert, widgets::Os::Other, {"(R)evert", "Cancel"}, {Answer::Discard, Answer::Cancel}},
      {Kind::Revert,
       widgets::Os::MacOs,
       {"(R)evert", "(C)ancel"},
       {Answer::Discard, Answer::Cancel}},
  };
  for (const Case& c : cases) {
    const auto row = discard_ui::buttons(c.kind, c.os);
    std::vector<std::string> texts;
    std::vector<Answer> answers;
    for (const auto& b : row) {
      texts.push_back(discard_ui::button_text(b));
      answers.push_back(b.answer);
    }
    EXPECT_EQ(texts, c.texts);
    EXPECT_EQ(answers, c.answers);
    EXPECT_EQ(row.front().role, Role::Default);  // Enter's answer comes first
  }
  // A key that is not the label's first letter is written after it.
  EXPECT_EQ(discard_ui::button_text({"Keep", 84.0f, 'Z', Role::Default, Answer::Save}), "Keep (Z)");
  EXPECT_EQ(discard_ui::kind_of("file.revert"), Kind::Revert);
  EXPECT_EQ(discard_ui::kind_of("file.exit"), Kind::Quit);
  EXPECT_EQ(discard_ui::kind_of("file.closeOthers"), Kind::Close);
  EXPECT_EQ(discard_ui::title(Kind::Revert), "Revert");
  EXPECT_EQ(discard_ui::title(Kind::Quit), "Unsaved changes");
  EXPECT_EQ(discard_ui::message(Kind::Close, "a.psd"),
            "Do you want to save the changes you made to \u201ca.psd\u201d before closing?");
  EXPECT_EQ(discard_ui::message(Kind::Quit, "b"),
            "Do you want to save the changes you made to \u201c"
            "b\u201d before quitting?");
  EXPECT_EQ(discard_ui::message(Kind::Revert, "c"),
            "Revert \u201c"
            "c\u201d to the last saved version? Your changes will be lost.");
}

// Services whose exporter and writer keep what they were asked to save, and whose save panel
// answers `chosen`.
struct Saves {
  std::vector<std::string> written;
  std::optional<std::string> chosen = "/out/picked.psd";
};
Services saving_services(const std::shared_ptr<Saves>& saves) {
  Services s;
  s.exporter = [](const doc::Document&, std::string_view,
                  const ExportSettings&) -> corvanthel_base::Expected<ExportedFile, UiError> {
    return ExportedFile{{1, 2}, {}};
  };
  s.write_file = [saves](
                     std::string_view path,
                     const std::vector<std::uint8_t>&) -> corvanthel_base::Expected<void, UiError> {
    if (path.starts_with("/readonly"))
      return std::unexpected(UiError{UiErrorCode::File, "permission denied"});
    saves->written.emplace_back(path);
    return {};
  };
  s.save_panel = [saves](std::string_view) { return saves->chosen; };
  return s;
}

// An application with named documents, those marked changed, run frame by frame.
struct Documents {
  std::shared_ptr<Saves> saves = std::make_shared<Saves>();
  Harness h{saving_services(saves)};
  explicit Documents(const std::vector<std::pair<std::string, bool>>& docs) {
    for (const auto& [name, changed] : docs) {
      const std::size_t at = h.add_document(name);
      if (changed) h.app.engine.documents[at].revision += 1;
    }
    h.frame();
    h.frame();
  }
  json::Value invoke(std::string_view id, json::Value params = json::Object{}) {
    const CommandResult r = menus::invoke(h.app, h.backend.ctx(), id, params);
    return r ? *r : json::Value("error: " + r.error().message);
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& d : h.app.engine.documents) out.push_back(d.doc->name);
    return out;
  }
  // The name of the document the prompt asks about; empty without a prompt.
  std::string asked() const {
    const auto& p = h.app.ui_state.discard;
    if (!p || p->queue.empty()) return {};
    for (const auto& d : h.app.engine.documents)
      if (d.doc->id.value == p->queue.front()) return d.doc->name;
    return "?";
  }
  void answer(uik::Key key) {
    h.backend.key(key);
    h.frame();
  }
};

TEST(UnsavedPrompt, CloseAllAsksAboutEachChangedDocumentInOrder) {
  Documents d({{"a", true}, {"b", false}, {"c", true}});
  EXPECT_EQ(d.invoke("file.closeAll"), json::Value());
  EXPECT_EQ(d.names(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(d.asked(), "a");
  d.answer(uik::Key::N);
  EXPECT_EQ(d.asked(), "c");
  EXPECT_EQ(d.names().size(), 3u);  // nothing closes before the last answer
  // Cancel on the second keeps every document open and drops the prompt.
  d.answer(uik::Key::Escape);
  EXPECT_EQ(d.asked(), "");
  EXPECT_FALSE(d.h.app.ui_state.discard.has_value());
  EXPECT_EQ(d.names(), (std::vector<std::string>{"a", "b", "c"}));
  // Asked again: Y saves the first through the save panel, N discards the second, and all close.
  (void)d.invoke("file.closeAll");
  d.answer(uik::Key::Y);
  EXPECT_EQ(d.saves->written, std::vector<std::string>{"/out/picked.psd"});
  EXPECT_EQ(d.asked(), "c");
  d.answer(uik::Key::N);
  EXPECT_TRUE(d.names().empty());
  EXPECT_FALSE(d.h.app.ui_state.discard.has_value());
}

// The prompt about a document named with a million characters wraps only as much of the name as
// the screen could show rows of, and answers as any other.
TEST(UnsavedPrompt, AMillionCharacterNameIsWrappedOnlyAsFarAsTheScreenShows) {
  const std::string name(1'000'000, 'd');
  Documents d({{name, true}});
  EXPECT_EQ(d.invoke("file.close"), json::Value());
  d.h.frame();
  std::vector<std::string> messages;
  for (const auto& [text, at] : widget_fixture::texts(d.h.backend.last_output()))
    if (text.starts_with("Do you want to save")) messages.push_back(text);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].starts_with("Do you want to save the changes you made to \u201cdddd"));
  EXPECT_LT(messages[0].size(), name.size() / 10);
  d.answer(uik::Key::N);
  EXPECT_TRUE(d.names().empty());
}

TEST(UnsavedPrompt, AFailedSaveKeepsThePromptOnTheDocument) {
  Documents d({{"a", true}});
  d.saves->chosen = "/readonly/a.psd";
  (void)d.invoke("file.close");
  d.answer(uik::Key::Y);
  EXPECT_EQ(d.h.app.ui_state.status, "Couldn't save: permission denied");
  EXPECT_TRUE(d.h.app.ui_state.status_error);
  EXPECT_EQ(d.asked(), "a");
  // A dismissed save panel keeps it silently.
  d.h.app.ui_state.status.clear();
  d.saves->chosen.reset();
  d.answer(uik::Key::Enter);  // Enter answers as Yes
  EXPECT_EQ(d.h.app.ui_state.status, "");
  EXPECT_EQ(d.asked(), "a");
  EXPECT_EQ(d.names().size(), 1u);
}

TEST(UnsavedPrompt, WhatIsHeldAndWhatRunsAtOnce) {
  Documents d({{"a", false}, {"b", true}, {"c", false}});
  // A clean document closes at once; Close Others with only the kept one changed runs at once.
  d.h.app.engine.active = 0;
  (void)d.invoke("file.close");
  EXPECT_EQ(d.names(), (std::vector<std::string>{"b", "c"}));
  d.h.app.engine.active = 0;
  (void)d.invoke("file.closeOthers");
  EXPECT_EQ(d.names(), std::vector<std::string>{"b"});
  EXPECT_FALSE(d.h.app.ui_state.discard.has_value());

  // While a close prompt is open: Close All is refused aloud, Close again silently, and Exit
  // replaces the prompt by the quit prompt.
  (void)d.invoke("file.close");
  ASSERT_TRUE(d.h.app.ui_state.discard.has_value());
  (void)d.invoke("file.closeAll");
  EXPECT_EQ(d.h.app.ui_state.status, "Answer the unsaved-changes prompt first");
  d.h.app.ui_state.status.clear();
  (void)d.invoke("file.close");
  EXPECT_EQ(d.h.app.ui_state.status, "");
  EXPECT_EQ(d.h.app.ui_state.discard->command, "file.close");
  (void)d.invoke("file.exit");
  EXPECT_EQ(d.h.app.ui_state.discard->command, "file.exit");
  EXPECT_FALSE(d.h.app.quit_requested);
}

TEST(UnsavedPrompt, CloseOthersKeepsTheRightDocumentWhenIndicesMove) {
  Documents d({{"a", false}, {"b", true}, {"c", true}});
  d.h.app.engine.active = 2;
  (void)d.invoke("file.closeOthers");
  EXPECT_EQ(d.asked(), "b");
  // The first document closes meanwhile: "c" is now at index 1.
  (void)d.h.app.run_command("file.close", json::Object{{"document", 0}});
  d.h.app.sync_views();
  d.answer(uik::Key::N);
  EXPECT_EQ(d.names(), std::vector<std::string>{"c"});
}

TEST(UnsavedPrompt, QuitAsksAboutEveryChangedDocument) {
  Documents d({{"a", true}, {"b", true}});
  // Cancel on the second keeps the program and both documents open.
  (void)d.invoke("file.exit");
  EXPECT_EQ(d.asked(), "a");
  d.answer(uik::Key::N);
  EXPECT_EQ(d.asked(), "b");
  d.answer(uik::Key::Escape);
  EXPECT_FALSE(d.h.app.quit_requested);
  EXPECT_EQ(d.names().size(), 2u);
  // Don't Save twice lets the window close without asking again.
  (void)d.invoke("file.exit");
  d.answer(uik::Key::N);
  d.answer(uik::Key::N);
  EXPECT_TRUE(d.h.app.quit_requested);
  EXPECT_TRUE(d.h.app.ui_state.close_allowed);
}

TEST(UnsavedPrompt, TheWindowsCloseRequestOpensTheQuitPrompt) {
  Documents clean({{"a", false}});
  clean.h.backend.request_window_close();
  clean.h.frame();
  EXPECT_TRUE(clean.h.app.quit_requested);

  Documents d({{"a", true}});
  d.h.backend.request_window_close();
  d.h.frame();
  EXPECT_FALSE(d.h.app.quit_requested);
  ASSERT_TRUE(d.h.app.ui_state.discard.has_value());
  EXPECT_EQ(d.h.app.ui_state.discard->command, "file.exit");
  d.answer(uik::Key::N);
  EXPECT_TRUE(d.h.app.quit_requested);
}

// ---- the rasterize prompt ----

TEST(RasterizePrompt, Kinds) {
  using rasterize_prompt::Kind;
  struct Case {
    Kind kind;
    const char* name;
    const char* command;
    const char* message;
  };
  const Case cases[] = {
      {Kind::Type, "type", "layer.rasterize.type",
       "This type layer must be rasterized before proceeding. Its text will no longer be "
       "editable. Rasterize the type?"},
      {Kind::Shape, "shape", "layer.rasterize.shape",
       "This shape layer must be rasterized before proceeding. It will no longer be editable as "
       "a shape. Rasterize the shape?"},
      {Kind::SmartObject, "smartObject", "layer.rasterize.smartObject",
       "This Smart Object must be rasterized before proceeding. Its contents will no longer be "
       "editable. Rasterize the Smart Object?"},
      {Kind::Fill, "fill", "layer.rasterize.fillContent",
       "This fill layer must be rasterized before proceeding. Its fill content will no longer "
       "be editable. Rasterize the layer?"},
  };
  ASSERT_EQ(rasterize_prompt::KINDS.size(), std::size(cases));
  for (const Case& c : cases) {
    EXPECT_EQ(rasterize_prompt::row(c.kind).name, c.name);
    EXPECT_EQ(rasterize_prompt::row(c.kind).command, c.command);
    EXPECT_EQ(rasterize_prompt::message(c.kind), c.message);
  }
}

// A 64 × 48 document whose active layer is a type layer over the background.
struct TypeDocument {
  Harness h;
  doc::LayerId type;
  doc::LayerId background;
  TypeDocument() {
    h.add_document("t");
    auto& state = h.app.engine.documents[0];
    auto d = std::make_shared<doc::Document>(*state.doc);
    background = d->layers.back().id;
    doc::text::TextLayer text;
    text.text = "ab";
    d->layers.push_back(doc::Layer("words", doc::LayerContent{text}));
    type = d->layers.back().id;
    state.replace_doc(d, type);
  }
  void press(Tool tool, double x = 10, double y = 12) {
    h.app.ui_state.tool = tool;
    const GestureContext c(h.app);
    canvas::tool_event(c, {canvas::Phase::Pressed, 0.5f, x, y}, {});
    canvas::tool_event(c, {canvas::Phase::Released, 0.5f, x, y}, {});
  }
  std::size_t prompts() const {
    std::size_t n = 0;
    for (const Dialog& d : h.app.ui_state.dialogs) n += d.fields.contains("__rasterize") ? 1 : 0;
    return n;
  }
};

TEST(RasterizePrompt, APaintingPressOnATypeLayerOpensOnePrompt) {
  TypeDocument t;
  const std::uint64_t revision = t.h.app.engine.documents[0].revision;
  t.press(Tool::Brush);
  t.press(Tool::Brush);
  ASSERT_EQ(t.prompts(), 1u);
  EXPECT_EQ(t.h.app.engine.documents[0].revision, revision);  // nothing painted
  const Dialog& prompt = t.h.app.ui_state.dialogs.back();
  EXPECT_EQ(dialogs::shown_title(prompt), "Ondrel");
  EXPECT_EQ(dialogs::buttons(prompt),
            (std::vector<dialogs::RowButton>{{"Rasterize", 84, dialogs::ButtonAction::Confirm},
                                             {"Cancel", 84, dialogs::ButtonAction::Cancel}}));
  EXPECT_EQ(json::write_compact(*prompt.fields.find("at")), "[10.0,12.0,0.5]");
  EXPECT_EQ(prompt.fields.find("tool")->as_string(), "Brush");
  EXPECT_EQ(prompt.fields.find("layer")->as_uint(), t.type.value);
}

TEST(RasterizePrompt, PressesThatNeedNoPrompt) {
  {  // tools that do not paint, and the gradient in its live mode
    TypeDocument t;
    for (const Tool tool : {Tool::Hand, Tool::RectMarquee, Tool::Gradient, Tool::Move})
      t.press(tool);
    EXPECT_EQ(t.prompts(), 0u);
    TypeDocument classic;
    classic.h.app.ui_state.tool_options.gradient_classic = true;
    classic.press(Tool::Gradient);
    EXPECT_EQ(classic.prompts(), 1u);
  }
  {  // a locked type layer
    TypeDocument t;
    auto& state = t.h.app.engine.documents[0];
    auto d = std::make_shared<doc::Document>(*state.doc);
    d->layers.mut(d->layers.size() - 1).locks.pixels = true;
    state.replace_doc(d, t.type);
    t.press(Tool::Brush);
    EXPECT_EQ(t.prompts(), 0u);
  }
  {  // a raster layer
    TypeDocument t;
    t.h.app.engine.documents[0].select_only(t.background);
    t.press(Tool::Eraser);
    EXPECT_EQ(t.prompts(), 0u);
  }
}

TEST(RasterizePrompt, ConfirmingRasterizesAndPaintsThePress) {
  TypeDocument t;
  t.h.app.ui_state.tool_options = {};
  t.press(Tool::Pencil);
  ASSERT_EQ(t.prompts(), 1u);
  const std::uint64_t id = t.h.app.ui_state.dialogs.back().id;
  const std::uint64_t revision = t.h.app.engine.documents[0].revision;
  const CommandResult done = dialogs::confirm(t.h.app, id);
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(done->find("painted")->as_bool(), true);
  EXPECT_GT(t.h.app.engine.documents[0].revision, revision + 1);  // rasterized, then painted
  const auto& d = *t.h.app.engine.documents[0].doc;
  EXPECT_TRUE(d.layer(t.type)->content.as_raster() != nullptr);
  EXPECT_EQ(t.h.app.ui_state.tool, Tool::Pencil);
  EXPECT_TRUE(t.h.app.ui_state.dialogs.empty());
}

// "at" as automation may write it: whole numbers, and items that are no numbers skipped.
TEST(RasterizePrompt, ThePressPointMayBeWholeNumbers) {
  TypeDocument t;
  t.press(Tool::Brush);
  Dialog& prompt = t.h.app.ui_state.dialogs.back();
  prompt.fields.insert_or_assign("at", app_fixture::parse(R"([8, "x", 9])"));
  const CommandResult done = dialogs::confirm(t.h.app, prompt.id);
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(done->find("painted")->as_bool(), true);
}

TEST(RasterizePrompt, AnotherActiveLayerIsRasterizedButNotPainted) {
  TypeDocument t;
  t.press(Tool::Brush);
  const std::uint64_t id = t.h.app.ui_state.dialogs.back().id;
  t.h.app.engine.documents[0].select_only(t.background);
  const CommandResult done = dialogs::confirm(t.h.app, id);
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(done->find("painted")->as_bool(), false);
  EXPECT_TRUE(t.h.app.engine.documents[0].doc->layer(t.type)->content.as_raster() != nullptr);
}

// The replay goes through the pointer entry the context carries: without one the layer is
// rasterized and the pressed tool made current, but nothing is painted.
TEST(RasterizePrompt, AContextWithoutThePointerEntryRasterizesWithoutReplaying) {
  TypeDocument t;
  t.press(Tool::Pencil);
  ASSERT_EQ(t.prompts(), 1u);
  const corvanthel_base::json::Object form = t.h.app.ui_state.dialogs.back().fields;
  t.h.app.ui_state.tool = Tool::Move;
  GestureContext c(t.h.app);
  ASSERT_EQ(c.pointer_event, &canvas::tool_event);
  c.pointer_event = nullptr;
  const std::uint64_t revision = t.h.app.engine.documents[0].revision;
  const CommandResult done = rasterize_prompt::confirm(c, form);
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(done->find("painted")->as_bool(), false);
  EXPECT_EQ(t.h.app.engine.documents[0].revision, revision + 1);  // rasterized only
  EXPECT_TRUE(t.h.app.engine.documents[0].doc->layer(t.type)->content.as_raster() != nullptr);
  EXPECT_EQ(t.h.app.ui_state.tool, Tool::Pencil);
}

TEST(RasterizePrompt, MalformedFormsAreRefused) {
  TypeDocument t;
  struct Case {
    const char* form;
    const char* error;
  };
  const Case cases[] = {
      {R"({"__rasterize": "video", "layer": 1})", "not a rasterize prompt"},
      {R"({"__rasterize": 3, "layer": 1})", "not a rasterize prompt"},
      {R"({"__rasterize": "type"})", "the prompt has no layer"},
      {R"({"__rasterize": "type", "layer": -1})", "the prompt has no layer"},
      {R"({"__rasterize": "type", "layer": 1.5})", "the prompt has no layer"},
  };
  for (const Case& c : cases) {
    const CommandResult r =
        rasterize_prompt::confirm(t.h.app, app_fixture::parse(c.form).as_object());
    ASSERT_FALSE(r) << c.form;
    EXPECT_EQ(r.error().message, c.error) << c.form;
  }
}

}  // namespace
}  // namespace prompts_test
