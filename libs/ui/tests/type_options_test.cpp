// The type options bar and the type style lookups: face names by weight band, the styles at the
// target text, and the size field with the layer's shown scale.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app_fixture.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_ui/type_tool.hpp"
#include "widget_fixture.hpp"

namespace type_options_test {
namespace {

using namespace corvanthel_ui;
namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;

// The faces go in unsorted and the names come out ordered by weight, upright before italic within
// a weight, with equal neighbours merged into one name.
TEST(TypeStyles, FaceNamesFollowTheWeightBandsInOrder) {
  using Faces = std::vector<std::pair<float, bool>>;
  using Names = std::vector<std::string>;
  // The second case fixes a band edge: 450.0 still reads as "Regular", while 450.5 is already
  // "Medium", so the upper bound belongs to the lighter band.
  const std::pair<Faces, Names> cases[] = {
      {{{700, true}, {400, false}, {700, false}, {400, true}},
       {"Regular", "Italic", "Bold", "Bold Italic"}},
      {{{450.5f, false}, {450.0f, false}}, {"Regular", "Medium"}},
      {{{100, false}, {250, false}, {300, true}, {600, false}, {800, false}, {900, true}},
       {"Thin", "ExtraLight", "Light Italic", "SemiBold", "ExtraBold", "Black Italic"}},
      // Only neighbours are compared: 400 and 420 are both "Regular".
      {{{400, false}, {420, false}}, {"Regular"}},
      {{}, {}},
  };
  for (const auto& [faces, names] : cases) EXPECT_EQ(type_tool::face_names(faces), names);
  // An unknown family still yields one style, so a style list built from this call has an entry to
  // show.
  EXPECT_EQ(type_tool::styles("No Such Family Anywhere"), Names{"Regular"});
  const Names inter = type_tool::styles("Inter");
  EXPECT_NE(std::find(inter.begin(), inter.end(), "Regular"), inter.end());
  // Families whose names start with a dot must be left out of the list, and the rest must be in
  // std::string order, which is case-sensitive.
  for (const std::string& f : type_tool::families()) EXPECT_FALSE(f.starts_with('.')) << f;
  EXPECT_TRUE(std::is_sorted(type_tool::families().begin(), type_tool::families().end()));
}

// The options bar of the horizontal type tool over one document with one point text layer.
struct TypeBar {
  app_fixture::Harness h;
  std::uint64_t layer = 0;
  // Command id and compact JSON parameters of each command the hook saw, in order. Tests clear it
  // just before the action they check.
  std::vector<std::pair<std::string, std::string>> ran;

  // The hook is installed last, so the command that creates the layer is not in the record. Its
  // closure keeps this object's address, so a TypeBar must not be copied or moved afterwards.
  TypeBar() {
    h.add_document("doc", 400, 300);
    h.app.ui_state.tool = Tool::Type;
    auto made = h.app.run("type.create", json::Object{{"text", "abcdefghijkl"}, {"x", 20},
                                                      {"y", 60}, {"size", 24.0}});
    layer = made->find("layer")->as_uint();
    h.frame();
    h.frame();
    h.app.command_hook = [this](std::string_view id, const json::Value& p) {
      ran.emplace_back(std::string(id), json::write_compact(p));
    };
  }
  uik::NullBackend::UiFn draw() {
    return [this](uik::Context& c) {
      h.app.logic(c);
      h.app.ui(c);
    };
  }
  // Takes the first match whose y lies from 32 to 68, the strip the options bar occupies, so that
  // the same text drawn elsewhere in the window is not mistaken for the field.
  std::optional<uik::Vec2> text_at(std::string_view text) const {
    for (const auto& [t, pos] : widget_fixture::texts(h.backend.last_output()))
      if (t == text && pos.y >= 32.0f && pos.y <= 68.0f) return pos;
    return std::nullopt;
  }
  // The position must come from the latest frame. The click lands slightly inside the text,
  // select-all makes the typed text replace the old value, and Enter commits it. Both modifiers
  // are set so the shortcut works under either platform's convention.
  void type_into(uik::Vec2 field, std::string_view typed) {
    h.backend.click({field.x + 2.0f, field.y + 6.0f}, draw());
    h.frame();
    h.backend.key(uik::Key::A, {.ctrl = true, .command = true});
    h.backend.text(std::string(typed));
    h.frame();
    h.backend.key(uik::Key::Enter);
    h.frame();
    h.frame();
  }
  // Sets the transform directly instead of running a command, so nothing is added to the record.
  // The translation repeats the x 20 and y 60 the layer was created with, so just the scale
  // changes.
  void scale_layer(double s) {
    auto* doc = h.app.engine.active_doc();
    corvanthel_doc::Document copy = *doc->doc;
    std::get<corvanthel_doc::text::TextLayer>(
        copy.layer_mut(corvanthel_doc::LayerId{layer})->content.kind)
        .transform = corvanthel_geom::Affine{{s, 0, 0, s, 20, 60}};
    // The document is held as a shared pointer to const, so the edited copy replaces it as a
    // whole. The revision is raised along with it to mark the document as changed.
    doc->doc = std::make_shared<const corvanthel_doc::Document>(std::move(copy));
    ++doc->revision;
  }
};

// The field shows the layer's size times its scale, and an entry is divided by that scale before
// it is sent. At scale 2 the 24 pt text shows as 48, and typing 30 sends 15.
TEST(TypeOptionsBar, TheSizeFieldShowsScaledPointsAndSendsTheLayersOwn) {
  struct Case {
    double scale;
    const char* shown;
    const char* typed;
    // Expected parameters, with a capital L standing where the layer's id goes, since the id is
    // known only once the layer exists.
    const char* sent;
  };
  const Case cases[] = {
      {1.0, "24", "30", R"({"layer":L,"size":30.0})"},
      {2.0, "48", "30", R"({"layer":L,"size":15.0})"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.shown);
    TypeBar b;
    if (k.scale != 1.0) b.scale_layer(k.scale);
    b.h.frame();
    const auto field = b.text_at(k.shown);
    ASSERT_TRUE(field);
    b.ran.clear();
    b.type_into(*field, k.typed);
    // The tool option keeps the number as typed, 30 at either scale; the division applies just to
    // the command for the layer.
    EXPECT_EQ(b.h.app.ui_state.tool_options.type_size, 30.0f);
    std::string want = k.sent;
    want.replace(want.find('L'), 1, std::to_string(b.layer));
    ASSERT_FALSE(b.ran.empty());
    EXPECT_EQ(b.ran.back(), (std::pair<std::string, std::string>{"type.setStyle", want}));
  }
}

// The new pixel layer becomes the active one, so the bar has no type layer to act on and the entry
// must not reach the command hook.
TEST(TypeOptionsBar, WithoutATargetAChangeOnlyChangesTheToolOptions) {
  TypeBar b;
  (void)b.h.app.run("layer.new.layer", json::Object{});
  b.h.frame();
  // The bar shows the tool options: 48 pt.
  const auto field = b.text_at("48");
  ASSERT_TRUE(field);
  b.ran.clear();
  b.type_into(*field, "12");
  EXPECT_EQ(b.h.app.ui_state.tool_options.type_size, 12.0f);
  EXPECT_TRUE(b.ran.empty());
}

TEST(TypeStyles, TheStylesAtTheSelectionStartComeFromItsRun) {
  TypeBar b;
  // Runs of 2 and 10 bytes: "ab" at 24 pt, the rest at 30 pt.
  ASSERT_TRUE(b.h.app.run("type.setStyle", json::Object{{"layer", b.layer},
                                                        {"range", json::Array{2, 12}},
                                                        {"size", 30.0}})
                  .has_value());
  auto gathered = type_tool::styles_at(b.h.app);
  ASSERT_TRUE(gathered);
  EXPECT_EQ(gathered->first.size_pt, 24.0f);  // the first run, without an edit
  // An empty result means the edit was opened; text_edit may be dereferenced from here on.
  ASSERT_EQ(type_tool::edit_active(b.h.app), std::nullopt);
  // Bytes 3 to 5 lie in the second run, which covers 2 to 12, so the size read is 30. The caret is
  // the lower end here, so the start is not simply the anchor.
  b.h.app.ui_state.text_edit->caret = 3;
  b.h.app.ui_state.text_edit->anchor = 5;
  gathered = type_tool::styles_at(b.h.app);
  ASSERT_TRUE(gathered);
  EXPECT_EQ(gathered->first.size_pt, 30.0f);
  b.h.app.ui_state.text_edit->anchor = 3;  // a collapsed caret counts as no selection
  EXPECT_EQ(type_tool::styles_at(b.h.app)->first.size_pt, 24.0f);
  (void)b.h.app.run("layer.new.layer", json::Object{});
  // Ends the open edit. With a pixel layer active and no edit, there is no text left to read
  // styles from.
  type_tool::commit(b.h.app);
  EXPECT_FALSE(type_tool::styles_at(b.h.app).has_value());
}

}  // namespace

namespace {

// Surrounding white space, including Unicode spaces, is dropped and keywords match in any case.
// Halves round away from zero, so 12.5 gives 13 and -12.5 gives -13.
TEST(TypeKerning, KerningTextReadsAsAKeywordOrAWholeNumberInRange) {
  // The range is checked before rounding: -1000.4 would round to the permitted -1000 but is
  // refused, and so is 10000.2. The second member is the expected JSON, or null where the text
  // must be refused.
  const std::pair<const char*, const char*> cases[] = {
      {"  Metrics ", R"("metrics")"}, {"OPTICAL", R"("optical")"}, {"12.5", "13.0"},
      {"-12.5", "-13.0"},             {"1e3", "1000.0"},           {"+5", "5.0"},
      {"-1000", "-1000.0"},           {"10000", "10000.0"},        {"0", "0.0"},
      {"-1000.4", nullptr},           {"10000.2", nullptr},        {"off", nullptr},
      {"", nullptr},                  {"inf", nullptr},            {"nan", nullptr},
      {"0x10", nullptr},              {"12pt", nullptr},           {"\u00a0-25\u3000", "-25.0"},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    const auto got = type_tool::parse_kerning(text);
    if (want == nullptr) {
      EXPECT_FALSE(got.has_value());
    } else {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, app_fixture::parse(want));
    }
  }
}

TEST(TypeKerning, PairKerningNeedsTwoCharactersOnOneLine) {
  TypeBar b;
  ASSERT_TRUE(b.h.app.run("type.edit", json::Object{{"layer", b.layer}, {"text", "ab\ncd"}})
                  .has_value());
  // In "ab\ncd" the line break is byte 2. Carets 1 and 4 have a character of the same line on both
  // sides; 0 and 5 are the ends of the text, and 2 and 3 touch the break.
  const std::pair<std::size_t, bool> cases[] = {{0, false}, {1, true}, {2, false},
                                                {3, false}, {4, true}, {5, false}};
  for (const auto& [caret, sends] : cases) {
    SCOPED_TRACE(caret);
    b.ran.clear();
    type_tool::kern_pair(b.h.app, b.layer, caret, 20.0);
    ASSERT_EQ(b.ran.size(), sends ? 1u : 0u);
    if (sends) {
      EXPECT_EQ(b.ran[0].second, R"({"kernPair":{"at":)" + std::to_string(caret) +
                                     R"(,"by":20.0},"layer":)" + std::to_string(b.layer) + "}");
    }
  }
}

}  // namespace

namespace {

// The character group's tab drawn alone in a 300-point column, on the harness's backend.
struct TypeSections {
  // Supplies the document, the type layer and the command record; just the drawing is replaced.
  TypeBar b;
  bool paragraph = false;
  // Draws the panel without the app's own logic and interface steps, so text in the options bar
  // cannot match a lookup here.
  uik::NullBackend::UiFn draw() {
    return widget_fixture::in_region({{0, 0}, {300, 600}}, [this](uik::Ui& ui) {
      type_tool::character_panel(b.h.app, ui, paragraph);
    });
  }
  void frame() { b.h.backend.frame(draw()); }
  std::optional<uik::Vec2> text(std::string_view t) const {
    for (const auto& [s, pos] : widget_fixture::texts(b.h.backend.last_output()))
      if (s == t) return pos;
    return std::nullopt;
  }
  void type_into(uik::Vec2 at, std::string_view typed) {
    b.h.backend.click({at.x + 2.0f, at.y + 6.0f}, draw());
    b.h.backend.key(uik::Key::A, {.ctrl = true, .command = true});
    b.h.backend.text(std::string(typed));
    frame();
    b.h.backend.key(uik::Key::Enter);
    frame();
    frame();
  }
};

TEST(TypeSections, TheTabsShowTheHintWithoutATypeLayer) {
  TypeSections s;
  const std::string hint = "Select a type layer to edit its character and paragraph settings.";
  s.frame();
  EXPECT_FALSE(s.text(hint).has_value());
  EXPECT_TRUE(s.text("Character").has_value());
  (void)s.b.h.app.run("layer.new.layer", json::Object{});
  s.frame();
  EXPECT_TRUE(s.text(hint).has_value());
  EXPECT_FALSE(s.text("Character").has_value());
}

// The kerning value belongs to the first character of the pair, so caret 5 sends the range 4 to 5,
// the character just before the caret.
TEST(TypeSections, AKerningEntryAtACollapsedCaretKernsThePairBeforeIt) {
  TypeSections s;
  ASSERT_EQ(type_tool::edit_active(s.b.h.app), std::nullopt);
  s.b.h.app.ui_state.text_edit->caret = s.b.h.app.ui_state.text_edit->anchor = 5;
  s.frame();
  const auto field = s.text("Metrics");
  ASSERT_TRUE(field);
  s.b.ran.clear();
  s.type_into(*field, "50");
  ASSERT_EQ(s.b.ran.size(), 1u);
  EXPECT_EQ(s.b.ran[0].first, "type.edit");
  EXPECT_EQ(s.b.ran[0].second,
            R"({"kerning":50.0,"layer":)" + std::to_string(s.b.layer) + R"(,"range":[4,5]})");
  // At caret 0 there is no pair: nothing is sent.
  s.b.h.app.ui_state.text_edit->caret = s.b.h.app.ui_state.text_edit->anchor = 0;
  s.frame();
  s.b.ran.clear();
  // The first entry changed another pair, so the field at caret 0 reads "Metrics" again and can be
  // found by that text.
  s.type_into(*s.text("Metrics"), "30");
  EXPECT_TRUE(s.b.ran.empty());
}

TEST(TypeSections, TheSizeRowShowsScaledPointsAndTogglesFlipTheirAttribute) {
  TypeSections s;
  s.b.scale_layer(2.0);
  s.frame();
  const auto size = s.text("48");
  ASSERT_TRUE(size);
  s.b.ran.clear();
  s.type_into(*size, "30");
  ASSERT_FALSE(s.b.ran.empty());
  EXPECT_EQ(s.b.ran.back().second, R"({"layer":)" + std::to_string(s.b.layer) + R"(,"size":15.0})");
  EXPECT_EQ(s.b.h.app.ui_state.tool_options.type_size, 30.0f);
  // "TT" on small caps asks for all caps.
  ASSERT_TRUE(s.b.h.app.run("type.setStyle", json::Object{{"layer", s.b.layer},
                                                          {"caps", "smallCaps"}})
                  .has_value());
  // Redraws after the command, so that the button is located and clicked with small caps already
  // in effect.
  s.frame();
  const auto caps = s.text("TT");
  ASSERT_TRUE(caps);
  s.b.ran.clear();
  s.b.h.backend.click(*caps, s.draw());
  ASSERT_EQ(s.b.ran.size(), 1u);
  // Caps is one attribute with several values: the click replaces small caps with all caps instead
  // of switching caps off.
  EXPECT_EQ(s.b.ran[0].second, R"({"caps":"allCaps","layer":)" + std::to_string(s.b.layer) + "}");
}

TEST(TypeSections, AForegroundChangeRecoloursOnlyASelection) {
  TypeBar b;
  // Components outside 0 to 1 are clamped and the rest scaled to bytes: 1.2 becomes ff, 0.5
  // becomes 127.5 and rounds to 80, and -0.1 becomes 00, giving #ff8000.
  b.h.app.engine.tool.foreground = {1.2f, 0.5f, -0.1f, 1.0f};
  type_tool::foreground_changed(b.h.app);  // no edit
  EXPECT_TRUE(b.ran.empty());
  ASSERT_EQ(type_tool::edit_active(b.h.app), std::nullopt);
  b.ran.clear();
  b.h.app.ui_state.text_edit->anchor = 4;
  b.h.app.ui_state.text_edit->caret = 4;
  type_tool::foreground_changed(b.h.app);  // a collapsed caret
  EXPECT_TRUE(b.ran.empty());
  // Moving just the anchor turns the collapsed caret at 4 into the selection 2 to 4, the first
  // state in which a command is expected.
  b.h.app.ui_state.text_edit->anchor = 2;
  type_tool::foreground_changed(b.h.app);
  ASSERT_EQ(b.ran.size(), 1u);
  EXPECT_EQ(b.ran[0].first, "type.setStyle");
  // The edit's own key goes along as the coalesce value, tying the colour change to the open edit.
  EXPECT_EQ(b.ran[0].second, R"({"coalesce":")" + b.h.app.ui_state.text_edit->key +
                                 R"(","color":"#ff8000","layer":)" + std::to_string(b.layer) +
                                 R"(,"range":[2,4]})");
}

}  // namespace
}  // namespace type_options_test
