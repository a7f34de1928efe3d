// The type tools through the canvas and the keyboard on the null backend, with every command
// that reaches the command door recorded: creating point and box text, the caret and the
// selection, the keyboard table, the input method, the box handles, commit and cancel, and one
// undo step per edit.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app_fixture.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_text/engine.hpp"
#include "corvanthel_text/layout.hpp"
#include "corvanthel_ui/canvas.hpp"
#include "corvanthel_ui/type_tool.hpp"

namespace type_tool_test {
namespace {

using namespace corvanthel_ui;
namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;
namespace tl = corvanthel_text::layout;
using app_fixture::parse;
using uik::Key;

// One recorded command. The defaulted equality compares the id and the whole parameter tree, so a
// test can match an entire vector of these and catch an extra, absent or reordered command in one
// expectation.
struct Sent {
  std::string id;
  json::Value params;
  friend bool operator==(const Sent&, const Sent&) = default;
};
// GoogleTest finds this by argument-dependent lookup and prints a failed comparison as the id and
// compact JSON; it has to stay in the namespace of Sent to be found.
void PrintTo(const Sent& s, std::ostream* os) {
  *os << s.id << " " << json::write_compact(s.params);
}

// One 400 × 300 document on the canvas alone, the horizontal type tool current, the commands
// recorded.
struct TypeCanvas {
  app_fixture::Harness h;
  // Commands in the order they arrived. Tests clear it after their set-up, so that only the step
  // under test is compared.
  std::vector<Sent> sent;

  // Opens the document with its middle, (200, 150), at the centre of the view. The foreground
  // colour set here is the "#ff8000" that the creation test expects: 0.5 of 255 is 127.5, rounded
  // to 128, hex 80.
  explicit TypeCanvas(float zoom = 1.0f) {
    app_fixture::without_chrome(h.app);
    h.add_document("doc", 400, 300);
    h.app.ui_state.tool = Tool::Type;
    h.app.engine.tool.foreground = {1.0f, 0.5f, 0.0f, 1.0f};
    h.frame();
    View& v = h.app.ui_state.views[0];
    v.fit_pending = false;
    v.zoom = zoom;
    v.center = {200.0f, 150.0f};
    h.frame();
    // Installed last, so that nothing from the set-up is recorded. The hook captures this, so the
    // fixture has to stay where it was built: a copy would go on recording into the first object.
    h.app.command_hook = [this](std::string_view id, const json::Value& params) {
      sent.push_back({std::string(id), params});
    };
  }
  // The frame callback that the backend's pointer gestures run, with the logic before the drawing.
  // It also captures this and must not outlive the fixture.
  uik::NullBackend::UiFn draw() {
    return [this](uik::Context& c) {
      h.app.logic(c);
      h.app.ui(c);
    };
  }
  // Turns document pixels into screen points through the active view, so that the gestures in the
  // tests are written in document pixels at whatever zoom. It needs an active view, since the
  // result is dereferenced unchecked.
  uik::Vec2 screen(float x, float y) const {
    return canvas::ViewXform::active(h.app)->to_screen({x, y});
  }
  void click(float x, float y) { h.backend.click(screen(x, y), draw()); }
  void drag(float x0, float y0, float x1, float y1) {
    h.backend.drag(screen(x0, y0), screen(x1, y1), draw());
  }
  // Queues the press and then runs one frame, in which the application handles it. Two calls are
  // therefore two frames, not two presses in the same frame.
  void key(Key k, uik::Modifiers m = {}) {
    h.backend.key(k, m);
    h.frame();
  }
  void type(std::string text) {
    h.backend.text(std::move(text));
    h.frame();
  }
  // Needs an open edit. Tests that may have closed it check text_edit first, and the reference
  // must not be kept across a commit or cancel.
  const TypeEdit& edit() const { return *h.app.ui_state.text_edit; }
  // Returns a copy, so a key taken before a commit can still be compared after the edit is gone.
  [[nodiscard]] std::string key_of() const { return edit().key; }
  // The text of a layer in the active document.
  [[nodiscard]] std::string text_of(std::uint64_t layer) const {
    const auto* l = h.app.engine.active_doc()->doc->layer(corvanthel_doc::LayerId{layer});
    const auto* t = l ? std::get_if<corvanthel_doc::text::TextLayer>(&l->content.kind) : nullptr;
    return t ? t->text : std::string("<none>");
  }
  [[nodiscard]] bool exists(std::uint64_t layer) const {
    return h.app.engine.active_doc()->doc->layer(corvanthel_doc::LayerId{layer}) != nullptr;
  }
  // A point text layer made by the engine, its edit opened from the menu entry with all its
  // text selected, the record cleared.
  std::uint64_t open_layer(std::string text, bool vertical = false, float x = 50, float y = 100) {
    auto made = h.app.run("type.create",
                          json::Object{{"text", std::move(text)},
                                       {"x", double(x)},
                                       {"y", double(y)},
                                       {"size", 24.0},
                                       {"orientation", vertical ? "vertical" : "horizontal"}});
    EXPECT_TRUE(made.has_value());
    // edit_active reports failure as a message, so nullopt means that the edit opened.
    EXPECT_EQ(type_tool::edit_active(h.app), std::nullopt);
    h.frame();
    sent.clear();
    return made->find("layer")->as_uint();
  }
  // Sets the selection directly, without a key or a command. Both values count characters, not
  // bytes. The caret is the end that moves and the anchor the end that stays, so either may be the
  // larger.
  void place(std::size_t caret, std::size_t anchor) {
    h.app.ui_state.text_edit->caret = caret;
    h.app.ui_state.text_edit->anchor = anchor;
  }
};

// Counts the steps that can be undone; edits that share a coalesce key are expected to add one
// between them.
std::size_t history_len(const CorvanthelApp& app) {
  return app.engine.active_doc()->history.past().size();
}

// ---- creating text ----

struct CreateCase {
  const char* name;
  float zoom;
  std::array<float, 4> gesture;  // from x, y, to x, y in document pixels; from == to: a click
  const char* shape;             // the expected placement keys
};

// A box needs both sides to reach four pixels on the screen, not in the document. The short drag
// is 60 high but only 3 wide, so it makes point text. At half zoom 7 document pixels are 3.5 on
// the screen and make a point, while 9 are 4.5 and make a box. Positions are rounded to whole
// pixels: (120.4, 80.6) becomes (120, 81), and a width of 220 - 100.6 = 119.4 becomes 119.
TEST(TypeTool, AClickMakesPointTextAndADragBoxTextByFourScreenPixels) {
  const CreateCase cases[] = {
      {"click", 1.0f, {120.4f, 80.6f, 120.4f, 80.6f}, R"({"x":120,"y":81})"},
      {"short drag", 1.0f, {100, 100, 103, 160}, R"({"x":100,"y":100})"},
      {"box drag", 1.0f, {100.6f, 60, 220, 90.4f}, R"({"box":[101,60,119,30]})"},
      {"7 px at half zoom", 0.5f, {100, 100, 107, 150}, R"({"x":100,"y":100})"},
      {"9 px at half zoom", 0.5f, {100, 100, 109, 109}, R"({"box":[100,100,9,9]})"},
  };
  for (const CreateCase& k : cases) {
    SCOPED_TRACE(k.name);
    TypeCanvas t(k.zoom);
    // Equal ends go through click, so that the case is a plain press and release without a move.
    if (k.gesture[0] == k.gesture[2] && k.gesture[1] == k.gesture[3]) {
      t.click(k.gesture[0], k.gesture[1]);
    } else {
      t.drag(k.gesture[0], k.gesture[1], k.gesture[2], k.gesture[3]);
    }
    // The creation, then the option's anti-aliasing ("sharp"), which the engine's new layer
    // (smooth) lacks.
    ASSERT_EQ(t.sent.size(), 2u);
    // The expected parameters are put together from the placement of the case, the values common
    // to all cases and the coalesce key, which exists only once the edit is open.
    json::Object want = parse(k.shape).as_object();
    const json::Value common = parse(R"({"text":"Lorvenith","orientation":"horizontal",
        "font":"Inter","fontStyle":"Regular","size":48.0,"align":"left","color":"#ff8000"})");
    for (const auto& [key, v] : common.as_object()) want.insert_or_assign(key, v);
    want.insert_or_assign("coalesce", t.key_of());
    EXPECT_EQ(t.sent[0], (Sent{"type.create", want}));
    // The follow-up carries the same coalesce key as the creation, which is what lets the two undo
    // as one step.
    EXPECT_EQ(t.sent[1], (Sent{"type.edit", json::Object{{"layer", t.edit().layer},
                                                         {"antialias", "sharp"},
                                                         {"coalesce", t.key_of()}}}));
    // The whole default text is selected, so that typing replaces it.
    EXPECT_EQ(t.edit().caret, 9u);
    EXPECT_EQ(t.edit().anchor, 0u);
    EXPECT_TRUE(t.edit().is_new);
    EXPECT_TRUE(t.key_of().starts_with("type-"));
  }
}

TEST(TypeTool, TheVerticalToolAndTheAntiAliasingOptionGoWithTheCreation) {
  {
    TypeCanvas t;
    t.h.app.ui_state.tool = Tool::VerticalType;
    t.h.app.ui_state.tool_options.type_aa = "crisp";
    t.click(200, 100);
    ASSERT_EQ(t.sent.size(), 2u);
    EXPECT_EQ(t.sent[0].params.find("orientation")->as_string(), "vertical");
    const std::uint64_t layer = t.edit().layer;
    EXPECT_EQ(t.sent[1], (Sent{"type.edit", json::Object{{"layer", layer},
                                                         {"antialias", "crisp"},
                                                         {"coalesce", t.key_of()}}}));
    // Looks at the document as well as the record, so that a command sent but not applied would
    // fail here.
    const auto* made = t.h.app.engine.active_doc()->doc->layer(corvanthel_doc::LayerId{layer});
    EXPECT_EQ(std::get<corvanthel_doc::text::TextLayer>(made->content.kind).antialias,
              corvanthel_doc::text::AntiAlias::Crisp);
  }
  {
    // The engine's own method already: nothing more is sent.
    TypeCanvas t;
    t.h.app.ui_state.tool_options.type_aa = "smooth";
    t.click(200, 100);
    ASSERT_EQ(t.sent.size(), 1u);
    EXPECT_EQ(t.sent[0].id, "type.create");
  }
}

// ---- the keyboard table ----

using uik::Modifiers;
// Designated initializers have to follow the order in which the fields are declared, here alt,
// ctrl, shift, command; another order does not compile.
constexpr Modifiers kShift{.shift = true};
constexpr Modifiers kAlt{.alt = true};
constexpr Modifiers kAltShift{.alt = true, .shift = true};
// Sets ctrl and command together, so a handler that reads either flag sees the chord.
constexpr Modifiers kCommand{.ctrl = true, .command = true};
constexpr Modifiers kAltCommand{.alt = true, .ctrl = true, .command = true};

struct KeyStep {
  Key key;
  Modifiers mods;
};
// One row of the table: the text, the selection before the keys, the keys in order, then the
// selection and the commands expected after them.
struct KeyCase {
  const char* name;
  const char* text;
  std::size_t caret, anchor;
  std::vector<KeyStep> keys;
  std::size_t want_caret, want_anchor;
  // The replace or kernPair the keys send, as JSON without layer and key; empty: nothing sent.
  std::vector<const char*> commands;
};

// Positions are character indices. In "Hello world" the second word runs from 6 to 11, so
// Alt+Backspace at 9 removes only 6 to 9, the part before the caret. A selection is sent with its
// low end first whichever end holds the caret. Kerning leaves the caret in place and steps by 20,
// or by 100 with Command, while Alt+Shift selects by word and kerns nothing. In "ab\ncd" the line
// feed is character 2, so Home from 4 stops at 3 and End from 0 stops at 2.
TEST(TypeTool, TheKeyboardTableMovesSelectsDeletesAndKernsHorizontalText) {
  const KeyCase cases[] = {
      {"Backspace at 0 sends nothing", "Hello world", 0, 0, {{Key::Backspace, {}}}, 0, 0, {}},
      {"Delete at the end sends nothing", "Hello world", 11, 11, {{Key::Delete, {}}}, 11, 11, {}},
      {"Shift+Right three times", "Hello world", 2, 2,
       {{Key::ArrowRight, kShift}, {Key::ArrowRight, kShift}, {Key::ArrowRight, kShift}}, 5, 2, {}},
      {"Left collapses to the low end", "Hello world", 5, 2, {{Key::ArrowLeft, {}}}, 2, 2, {}},
      {"Right collapses to the high end", "Hello world", 2, 5, {{Key::ArrowRight, {}}}, 5, 5, {}},
      {"Left at 0 stays", "Hello world", 0, 0, {{Key::ArrowLeft, {}}}, 0, 0, {}},
      {"Command+Right to the word end", "Hello world", 1, 1, {{Key::ArrowRight, kCommand}}, 5, 5, {}},
      {"Command+Left to the word start", "Hello world", 9, 9, {{Key::ArrowLeft, kCommand}}, 6, 6, {}},
      {"Alt+Right kerns +20", "Hello world", 3, 3, {{Key::ArrowRight, kAlt}}, 3, 3,
       {R"({"kernPair":{"at":3,"by":20.0}})"}},
      {"Alt+Command+Left kerns -100", "Hello world", 3, 3, {{Key::ArrowLeft, kAltCommand}}, 3, 3,
       {R"({"kernPair":{"at":3,"by":-100.0}})"}},
      {"Alt+Shift+Right selects to the word end", "Hello world", 6, 6, {{Key::ArrowRight, kAltShift}},
       11, 6, {}},
      {"Command+Up to the start", "Hello world", 7, 7, {{Key::ArrowUp, kCommand}}, 0, 0, {}},
      {"Shift+Command+Down to the end", "Hello world", 7, 7,
       {{Key::ArrowDown, Modifiers{.ctrl = true, .shift = true, .command = true}}}, 11, 7, {}},
      {"Command+A selects all", "Hello world", 4, 4, {{Key::A, kCommand}}, 11, 0, {}},
      {"Backspace", "Hello world", 5, 5, {{Key::Backspace, {}}}, 4, 4,
       {R"({"replace":{"start":4,"end":5,"text":""}})"}},
      {"Alt+Backspace deletes the word", "Hello world", 9, 9, {{Key::Backspace, kAlt}}, 6, 6,
       {R"({"replace":{"start":6,"end":9,"text":""}})"}},
      {"Delete", "Hello world", 5, 5, {{Key::Delete, {}}}, 5, 5,
       {R"({"replace":{"start":5,"end":6,"text":""}})"}},
      {"Alt+Delete deletes to the word end", "Hello world", 6, 6, {{Key::Delete, kAlt}}, 6, 6,
       {R"({"replace":{"start":6,"end":11,"text":""}})"}},
      {"Delete with a selection", "Hello world", 2, 7, {{Key::Delete, {}}}, 2, 2,
       {R"({"replace":{"start":2,"end":7,"text":""}})"}},
      {"Enter inserts a line feed", "Hello world", 5, 5, {{Key::Enter, {}}}, 6, 6,
       {R"({"replace":{"start":5,"end":5,"text":"\n"}})"}},
      {"Home and End of a line", "ab\ncd", 4, 4, {{Key::Home, {}}}, 3, 3, {}},
      {"Shift+End", "ab\ncd", 0, 0, {{Key::End, kShift}}, 2, 0, {}},
  };
  for (const KeyCase& k : cases) {
    SCOPED_TRACE(k.name);
    TypeCanvas t;
    const std::uint64_t layer = t.open_layer(k.text);
    // Has to follow open_layer, which leaves all the text selected.
    t.place(k.caret, k.anchor);
    for (const KeyStep& s : k.keys) t.key(s.key, s.mods);
    // An assertion rather than an expectation, because edit() dereferences the optional on the
    // next lines.
    ASSERT_TRUE(t.h.app.ui_state.text_edit.has_value());
    EXPECT_EQ(t.edit().caret, k.want_caret);
    EXPECT_EQ(t.edit().anchor, k.want_anchor);
    std::vector<Sent> want;
    for (const char* c : k.commands) {
      // The layer id and the coalesce key are known only at run time, so they are added to each
      // expected command here.
      json::Object p = parse(c).as_object();
      p.insert_or_assign("layer", layer);
      p.insert_or_assign("coalesce", t.key_of());
      want.push_back({"type.edit", p});
    }
    // Compares the full record, so a row without commands also proves that its keys sent nothing.
    EXPECT_EQ(t.sent, want);
  }
}

TEST(TypeTool, VerticalTextTurnsTheArrowKeys) {
  TypeCanvas t;
  const std::uint64_t layer = t.open_layer("ab\ncd", true, 200, 50);
  t.place(0, 0);
  t.key(Key::ArrowDown);
  EXPECT_EQ(t.edit().caret, 1u);  // the next character down the column
  t.key(Key::ArrowUp);
  EXPECT_EQ(t.edit().caret, 0u);
  // Left is the next column: where the text engine's own line step goes from the caret.
  const auto laid = type_tool::layout(t.h.app, layer);
  ASSERT_TRUE(laid);
  ASSERT_TRUE(laid->layout->vertical);
  // The layout takes byte offsets and the edit counts characters; at 0 the two agree, so no
  // conversion is needed here.
  const float x = laid->layout->caret(0).x;
  const std::size_t next = tl::line_step(*laid->layout, "ab\ncd", 0, 1, x);
  // Characters 0 to 2 are the first column with its line feed, so an index of 3 or more is in the
  // second column. This keeps the comparison below from passing on a step that went nowhere.
  EXPECT_GE(next, 3u);
  t.key(Key::ArrowLeft);
  EXPECT_EQ(t.edit().caret, next);
  t.key(Key::ArrowRight);
  // The layout fetched before the keys is still right, because arrow keys change no text. Here the
  // index goes through byte_index, as it may be past 0.
  EXPECT_EQ(t.edit().caret, tl::line_step(*laid->layout, "ab\ncd", next, -1,
                                          laid->layout->caret(tl::byte_index("ab\ncd", next)).x));
  EXPECT_TRUE(t.sent.empty());
}

TEST(TypeTool, TypingReplacesTheDefaultTextAndPastesTakeSingleLineFeeds) {
  TypeCanvas t;
  t.click(100, 100);
  const std::uint64_t layer = t.edit().layer;
  // Drops the creation and the anti-aliasing edit, so that the count below is of the typing alone.
  t.sent.clear();
  t.type("W");
  ASSERT_EQ(t.sent.size(), 1u);
  // Replacing a selection is a single command over 0 to 9, not a deletion followed by an
  // insertion.
  EXPECT_EQ(t.sent[0],
            (Sent{"type.edit",
                  json::Object{{"layer", layer},
                               {"replace", parse(R"({"start":0,"end":9,"text":"W"})")},
                               {"coalesce", t.key_of()}}}));
  EXPECT_EQ(t.edit().caret, 1u);
  EXPECT_EQ(t.edit().anchor, 1u);
  EXPECT_EQ(t.text_of(layer), "W");
  // Both "\r\n" and a lone "\r" become one "\n". The paste is then five characters after the "W",
  // which puts the caret at 6.
  t.h.backend.push(uik::event::Paste{"a\r\nb\rc"});
  t.h.frame();
  EXPECT_EQ(t.text_of(layer), "Wa\nb\nc");
  EXPECT_EQ(t.edit().caret, 6u);
  // Letters typed with a key press: the press is the tool's, the letter comes as text.
  t.key(Key::S);
  EXPECT_EQ(t.text_of(layer), "Wa\nb\nc");
  // The S press must not act as a tool shortcut while an edit is open; that would change the tool
  // and close the edit.
  EXPECT_EQ(t.h.app.ui_state.tool, Tool::Type);
  EXPECT_TRUE(t.h.app.ui_state.text_edit.has_value());
}

TEST(TypeTool, CopyAndCutPutTheSelectionOnTheClipboard) {
  TypeCanvas t;
  const std::uint64_t layer = t.open_layer("Hello world");
  // The caret is placed before the anchor on purpose: the copied text must come out the same for a
  // selection made backwards.
  t.place(6, 11);
  t.h.backend.push(uik::event::Copy{});
  t.h.frame();
  EXPECT_EQ(t.h.backend.last_output().platform_output.copied_text, "world");
  EXPECT_TRUE(t.sent.empty());
  t.place(0, 6);
  t.h.backend.push(uik::event::Cut{});
  t.h.frame();
  EXPECT_EQ(t.h.backend.last_output().platform_output.copied_text, "Hello ");
  EXPECT_EQ(t.text_of(layer), "world");
  // After the cut the caret is at the low end of the removed range, here 0.
  EXPECT_EQ(t.edit().caret, 0u);
}

// The composed text is put into the layer as it changes, and each event replaces what the one
// before it left: "n" goes in at 1, "ni" replaces 1 to 2, and the committed character replaces 1
// to 3. The preedit pair is a start and a length, not a start and an end, as {1, 2} for "ni"
// shows.
TEST(TypeTool, AnInputMethodComposesInPlaceAndCommits) {
  using Kind = uik::event::Ime::Kind;
  TypeCanvas t;
  const std::uint64_t layer = t.open_layer("ab");
  t.place(1, 1);
  const auto step = [&t](Kind kind, std::string text) {
    t.h.backend.ime(kind, std::move(text));
    t.h.frame();
  };
  step(Kind::Enabled, "");
  EXPECT_TRUE(t.sent.empty());
  step(Kind::Preedit, "n");
  EXPECT_EQ(t.text_of(layer), "anb");
  EXPECT_EQ(t.edit().preedit, (std::pair<std::size_t, std::size_t>{1, 1}));
  step(Kind::Preedit, "ni");
  EXPECT_EQ(t.text_of(layer), "anib");
  EXPECT_EQ(t.edit().preedit, (std::pair<std::size_t, std::size_t>{1, 2}));
  step(Kind::Commit, "\u4f60");
  EXPECT_EQ(t.text_of(layer), "a\u4f60b");
  EXPECT_EQ(t.edit().preedit, std::nullopt);
  // The committed character takes three bytes in UTF-8 but moves the caret by one, since positions
  // count characters.
  EXPECT_EQ(t.edit().caret, 2u);
  ASSERT_EQ(t.sent.size(), 3u);
  EXPECT_EQ(*t.sent[1].params.find("replace"), parse(R"({"start":1,"end":2,"text":"ni"})"));
  EXPECT_EQ(*t.sent[2].params.find("replace"), parse(R"({"start":1,"end":3,"text":"你"})"));
  // A line break of the input method is the Enter key's work.
  step(Kind::Commit, "\n");
  // The count stays at 3, so a line feed arriving both from the input method and from the Enter
  // key goes in once.
  EXPECT_EQ(t.sent.size(), 3u);
}

// ---- closing the edit ----

TEST(TypeTool, CommitDeletesABlankNewLayerAndNamesOneWithText) {
  {
    TypeCanvas t;
    t.click(100, 100);
    const std::uint64_t layer = t.edit().layer;
    // Spaces replace the selected default text. Text of white space alone counts as blank, so
    // closing the edit deletes the new layer instead of naming it.
    t.type("   ");
    t.sent.clear();
    t.key(Key::Escape);
    EXPECT_FALSE(t.h.app.ui_state.text_edit.has_value());
    EXPECT_EQ(t.sent, (std::vector<Sent>{{"layer.delete", json::Object{{"layer", layer}}}}));
    EXPECT_FALSE(t.exists(layer));
  }
  {
    TypeCanvas t;
    t.click(100, 100);
    const std::uint64_t layer = t.edit().layer;
    // Taken before the commit, which closes the edit that holds it.
    const std::string key = t.key_of();
    t.h.backend.push(uik::event::Paste{"  \n  First line  \nsecond"});
    t.h.frame();
    t.sent.clear();
    // With Command, Enter commits instead of inserting a line feed. The name comes from the first
    // line that is not blank, with the spaces around it removed: the paste starts with a blank
    // line, so "First line" is used.
    t.key(Key::Enter, kCommand);
    EXPECT_EQ(t.sent, (std::vector<Sent>{{"type.edit", json::Object{{"layer", layer},
                                                                    {"name", "First line"},
                                                                    {"coalesce", key}}}}));
    EXPECT_EQ(t.h.app.engine.active_doc()->doc->layer(corvanthel_doc::LayerId{layer})->name,
              "First line");
  }
  {
    TypeCanvas t;
    t.open_layer("Kept");
    t.key(Key::Escape);
    EXPECT_FALSE(t.h.app.ui_state.text_edit.has_value());
    // A layer that existed before the edit and was not changed is neither renamed nor deleted.
    EXPECT_TRUE(t.sent.empty());
  }
}

TEST(TypeTool, OneEditIsOneUndoStepAndCancelIsOneUndo) {
  TypeCanvas t;
  const std::size_t before = history_len(t.h.app);
  // Differs from the engine's "smooth", so the creation is followed by an anti-aliasing edit,
  // which must fall into the same undo step.
  t.h.app.ui_state.tool_options.type_aa = "crisp";
  t.drag(100, 100, 300, 200);
  const std::uint64_t layer = t.edit().layer;
  for (int i = 0; i < 20; ++i) t.type(std::string(1, char('a' + i)));
  EXPECT_EQ(t.text_of(layer), "abcdefghijklmnopqrst");
  // A box resize by its right-middle handle, and a style change.
  t.drag(300, 150, 340, 150);
  type_tool::apply(t.h.app, json::Object{{"size", 30.0}});
  // The creation, the twenty letters, the resize and the size change all count as one step.
  EXPECT_EQ(history_len(t.h.app), before + 1);
  t.sent.clear();
  type_tool::cancel(t.h.app);
  // One undo takes back the whole edit, the creation of the layer included, so no separate
  // deletion is sent.
  EXPECT_EQ(t.sent, (std::vector<Sent>{{"edit.undo", json::Object{}}}));
  EXPECT_FALSE(t.exists(layer));
  EXPECT_EQ(history_len(t.h.app), before);
}

TEST(TypeTool, CancelAfterAnUnrelatedStepSendsNothing) {
  TypeCanvas t;
  t.click(100, 100);
  // Puts another step on top of the history. An undo would now take back this new layer and not
  // the text edit, so cancel closes the edit and sends nothing.
  ASSERT_TRUE(t.h.app.run("layer.new.layer", json::Object{}).has_value());
  t.sent.clear();
  type_tool::cancel(t.h.app);
  EXPECT_TRUE(t.sent.empty());
  EXPECT_FALSE(t.h.app.ui_state.text_edit.has_value());
}

// ---- the pointer on an open edit ----

TEST(TypeTool, BoxHandlesMoveTheirEdgesAndKeepFourUnits) {
  // The gesture is a start and an end point in document pixels; the box is x, y, width and height.
  struct HandleCase {
    const char* name;
    std::array<float, 4> gesture;
    std::array<double, 4> box;
  };
  // The box made by the drag is [100, 100, 200, 100].
  const HandleCase cases[] = {
      {"left middle past the right edge", {100, 150, 380, 150}, {296, 100, 4, 100}},
      {"bottom right corner", {300, 200, 320, 230}, {100, 100, 220, 130}},
      {"top middle", {200, 100, 260, 80}, {100, 80, 200, 120}},
  };
  // Each handle moves only its own edges. The left edge is dragged to 380, past the right edge at
  // 300, and stops at 296 to keep a width of 4. The corner adds 20 and 30 to the size. The top
  // handle ignores the sideways 60 and moves only the top, from 100 to 80, so the height grows to
  // 120.
  for (const HandleCase& k : cases) {
    SCOPED_TRACE(k.name);
    TypeCanvas t;
    t.drag(100, 100, 300, 200);
    const std::uint64_t layer = t.edit().layer;
    t.sent.clear();
    t.drag(k.gesture[0], k.gesture[1], k.gesture[2], k.gesture[3]);
    ASSERT_FALSE(t.sent.empty());
    // A drag may send an edit for several pointer positions; only the last one has the final box.
    const Sent& last = t.sent.back();
    EXPECT_EQ(last.id, "type.edit");
    EXPECT_EQ(*last.params.find("layer"), json::Value(layer));
    EXPECT_EQ(*last.params.find("coalesce"), json::Value(t.key_of()));
    const json::Value* box = last.params.find("box");
    ASSERT_TRUE(box != nullptr && box->is_array() && box->as_array().size() == 4);
    // A tolerance is needed because the pointer position passes through the view transform in
    // single precision.
    for (std::size_t i = 0; i < 4; ++i)
      EXPECT_NEAR(box->as_array()[i].as_float(), k.box[i], 1e-3) << i;
    EXPECT_FALSE(t.edit().box_drag);
  }
}

TEST(TypeTool, PressesPlaceTheCaretExtendWithShiftAndCommitOutside) {
  TypeCanvas t;
  const std::uint64_t layer = t.open_layer("Hello world", false, 50, 100);
  const auto laid = type_tool::layout(t.h.app, layer);
  ASSERT_TRUE(laid);
  // The caret positions of characters 2 and 8 as the layout has them (the layer is untransformed).
  const auto at = [&](std::size_t i) {
    const tl::Caret c = laid->layout->caret(tl::byte_index("Hello world", i));
    // The layer's origin plus the caret's offset, at half the caret's height so that the press
    // lands well inside the line.
    return std::array<float, 2>{50.0f + c.x, 100.0f + (c.top + c.bottom) / 2};
  };
  t.click(at(2)[0], at(2)[1]);
  EXPECT_EQ(t.edit().caret, 2u);
  EXPECT_EQ(t.edit().anchor, 2u);
  t.h.backend.advance_time(1.0);  // not a double-click
  // The modifiers stay held until they are set again, so they are cleared after the click;
  // otherwise the later drag would extend the old selection.
  t.h.backend.set_modifiers(kShift);
  t.click(at(8)[0], at(8)[1]);
  t.h.backend.set_modifiers({});
  EXPECT_EQ(t.edit().caret, 8u);
  EXPECT_EQ(t.edit().anchor, 2u);
  EXPECT_FALSE(t.edit().selecting);
  // A drag over the text selects from the press to the pointer.
  t.h.backend.advance_time(1.0);
  t.drag(at(1)[0], at(1)[1], at(7)[0], at(7)[1]);
  EXPECT_EQ(t.edit().anchor, 1u);
  EXPECT_EQ(t.edit().caret, 7u);
  EXPECT_FALSE(t.edit().selecting);
  EXPECT_TRUE(t.sent.empty());
  // A press on empty canvas commits and creates nothing; the next one starts anew.
  t.h.backend.advance_time(1.0);
  t.click(350, 250);
  t.h.backend.advance_time(1.0);
  EXPECT_FALSE(t.h.app.ui_state.text_edit.has_value());
  EXPECT_TRUE(t.sent.empty());
  t.click(350, 250);
  ASSERT_FALSE(t.sent.empty());
  EXPECT_EQ(t.sent[0].id, "type.create");
}

TEST(TypeTool, AVisibleLayerInAHiddenGroupIsHitAndAHiddenLayerIsNot) {
  TypeCanvas t;
  const std::uint64_t shown = t.open_layer("Shown", false, 50, 100);
  const std::uint64_t hidden = t.open_layer("Hidden", false, 50, 200);
  type_tool::commit(t.h.app);
  auto* doc = t.h.app.engine.active_doc();
  // The document is held as a shared constant, so the test changes a copy and swaps it in. That
  // bypasses the commands, which is why the revision is raised by hand.
  corvanthel_doc::Document copy = *doc->doc;
  copy.layer_mut(corvanthel_doc::LayerId{hidden})->visible = false;
  doc->doc = std::make_shared<const corvanthel_doc::Document>(std::move(copy));
  ++doc->revision;
  // The y given to point text is its baseline, so the probe is 8 pixels above it, within the
  // letters.
  EXPECT_EQ(type_tool::hit_layer(t.h.app, 60, 92), shown);
  EXPECT_EQ(type_tool::hit_layer(t.h.app, 60, 192), std::nullopt);
  ASSERT_TRUE(t.h.app.engine.select_layer(corvanthel_doc::LayerId{shown}).has_value());
  ASSERT_TRUE(t.h.app.run("layer.groupLayers", json::Object{}).has_value());
  const auto* state = t.h.app.engine.active_doc();
  for (const auto& e : state->doc->walk())
    if (e.layer->content.as_group() != nullptr) {
      corvanthel_doc::Document c2 = *state->doc;
      c2.layer_mut(e.layer->id)->visible = false;
      t.h.app.engine.active_doc()->doc = std::make_shared<const corvanthel_doc::Document>(c2);
      ++t.h.app.engine.active_doc()->revision;
      // The loop has to end here: the swap may free the document being walked, and the iterator
      // and e.layer point into it.
      break;
    }
  // Hit testing looks at the layer's own visibility and not at that of the groups around it.
  EXPECT_EQ(type_tool::hit_layer(t.h.app, 60, 92), shown);
}

TEST(TypeTool, CaretMovesLayNothingOutAgain) {
  TypeCanvas t;
  t.open_layer("Hello world");
  t.place(0, 0);
  // A running count of layouts built. Every key below also draws a frame, so an unchanged count
  // shows that moving the caret and redrawing both reuse the stored layout, while one typed letter
  // costs exactly one more.
  const std::uint64_t made = t.h.app.ui_state.type_layout.made;
  for (int i = 0; i < 5; ++i) t.key(Key::ArrowRight, kShift);
  t.key(Key::End);
  t.key(Key::Home);
  EXPECT_EQ(t.h.app.ui_state.type_layout.made, made);
  t.type("x");
  EXPECT_EQ(t.h.app.ui_state.type_layout.made, made + 1);
}

TEST(TypeTool, ADoubleClickSelectsTheAlphanumericWord) {
  struct WordCase {
    const char* text;
    std::size_t caret;
    std::size_t start, end;
  };
  // A word is a run of letters and digits. The underscore ends one, so "snake" is 0 to 5 and
  // "case" 6 to 10. Between two spaces the selection is empty at the caret. The accented letter
  // counts as one character, giving 0 to 4, and "42x" is a single word.
  const WordCase cases[] = {
      {"snake_case word", 2, 0, 5}, {"snake_case word", 8, 6, 10}, {"a  b", 2, 2, 2},
      {"caf\u00e9 42x", 2, 0, 4},   {"caf\u00e9 42x", 6, 5, 8},
  };
  for (const WordCase& k : cases) {
    SCOPED_TRACE(k.text);
    TypeCanvas t;
    t.open_layer(k.text);
    t.place(k.caret, k.caret);
    // Called directly, so the case depends on the caret alone and not on click timing or the
    // position of the glyphs.
    type_tool::select_word(t.h.app);
    EXPECT_EQ(t.edit().anchor, k.start);
    EXPECT_EQ(t.edit().caret, k.end);
  }
}

TEST(TypeTool, EditingTheActiveLayerFromTheMenu) {
  TypeCanvas t;
  EXPECT_EQ(type_tool::edit_active(t.h.app), "active layer is not a type layer");
  (void)t.h.app.run("type.create", json::Object{{"text", "Up"}, {"x", 10}, {"y", 40},
                                                {"orientation", "vertical"}});
  // Moves away from the type tools, so that the tool found below can only have been set by opening
  // the edit, which picks it by the layer's orientation.
  t.h.app.ui_state.tool = Tool::Move;
  EXPECT_EQ(type_tool::edit_active(t.h.app), std::nullopt);
  EXPECT_EQ(t.h.app.ui_state.tool, Tool::VerticalType);
  EXPECT_EQ(t.edit().caret, 2u);
  EXPECT_EQ(t.edit().anchor, 0u);
  // Another tool commits the edit in the next frame.
  t.h.app.ui_state.tool = Tool::Move;
  t.h.frame();
  EXPECT_FALSE(t.h.app.ui_state.text_edit.has_value());
}

TEST(TypeTool, TheOverlayTellsTheInputMethodWhereTheCaretIs) {
  TypeCanvas t;
  t.open_layer("Hi", false, 100, 100);
  t.place(2, 2);
  t.h.frame();
  const auto& ime = t.h.backend.last_output().platform_output.ime;
  ASSERT_TRUE(ime.has_value());
  const uik::Vec2 base = t.screen(100, 100);
  // The caret stands after "Hi", so it is to the right of the origin. Screen y grows downwards and
  // the origin is on the baseline, which the caret's rectangle crosses: its top is above and its
  // bottom below.
  EXPECT_GT(ime->cursor_rect.min.x, base.x);
  EXPECT_LT(ime->cursor_rect.min.y, base.y);
  EXPECT_GT(ime->cursor_rect.max.y, base.y);
  type_tool::commit(t.h.app);
  t.h.frame();
  // Without an open edit the frame reports no input method area at all.
  EXPECT_FALSE(t.h.backend.last_output().platform_output.ime.has_value());
}

TEST(TypeTool, ShownScaleFollowsTheLayersTransform) {
  TypeCanvas t;
  const std::uint64_t layer = t.open_layer("Hi");
  EXPECT_EQ(type_tool::shown_scale(t.h.app), 1.0f);  // all text selected
  t.place(1, 1);
  auto* doc = t.h.app.engine.active_doc();
  corvanthel_doc::Document copy = *doc->doc;
  auto& text = std::get<corvanthel_doc::text::TextLayer>(
      copy.layer_mut(corvanthel_doc::LayerId{layer})->content.kind);
  // A uniform scale by 2 with a shift of 5; the shift has no part in the result.
  text.transform = corvanthel_geom::Affine{{2, 0, 0, 2, 5, 5}};
  // Copied, not moved, because text refers into copy and is written through again below.
  doc->doc = std::make_shared<const corvanthel_doc::Document>(copy);
  EXPECT_EQ(type_tool::shown_scale(t.h.app), 2.0f);
  // The determinant is 1 × 1 - 1 × 1 = 0, so this transform flattens the text to a line and has no
  // usable scale; the result falls back to 1.
  text.transform = corvanthel_geom::Affine{{1, 1, 1, 1, 0, 0}};
  doc->doc = std::make_shared<const corvanthel_doc::Document>(copy);
  EXPECT_EQ(type_tool::shown_scale(t.h.app), 1.0f);
}

}  // namespace
}  // namespace type_tool_test
