// The type windows: their menu ids, the style sheet panels and the Style Options editor sending
// their commands, the Glyphs panel's cells against FreeType's own character map, insertion and
// the recent strip, and Check Spelling walking the words hunspell flags.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app_fixture.hpp"
#include "corvanthel_base/utf8.hpp"
#include "corvanthel_text/engine.hpp"
#include "corvanthel_text/glyphs.hpp"
#include "corvanthel_ui/menus.hpp"
#include "corvanthel_ui/type_panels_ui.hpp"
#include "corvanthel_ui/type_spell.hpp"
#include "corvanthel_ui/type_tool.hpp"
#include "widget_fixture.hpp"

namespace type_panels_ui_test {
namespace {

using namespace corvanthel_ui;
namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;
namespace tp = corvanthel_ui::type_panels_ui;
using app_fixture::parse;

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

TypeEdit open_edit(std::string key, std::uint64_t layer, std::size_t caret, std::size_t anchor) {
  TypeEdit e;
  e.key = std::move(key);
  e.layer = layer;
  e.caret = caret;
  e.anchor = anchor;
  return e;
}

// One document with one type layer; every command that reaches the door is recorded.
struct TypeWindows {
  app_fixture::Harness h;
  std::uint64_t layer = 0;
  std::vector<std::pair<std::string, json::Value>> ran;

  TypeWindows() : h(uik::Vec2{1280.0f, 960.0f}) {
    h.add_document("doc", 400, 300);
    h.app.ui_state.tool = Tool::Type;
    // No floating dock panel over the type windows.
    app_fixture::without_chrome(h.app);
    layer = make_text("abcdefghijkl", 60);
    h.frame();
    h.app.command_hook = [this](std::string_view id, const json::Value& p) {
      ran.emplace_back(std::string(id), p);
    };
  }
  std::uint64_t make_text(std::string_view text, int y) {
    auto made =
        h.app.run("type.create",
                  json::Object{{"text", std::string(text)}, {"x", 20}, {"y", y}, {"size", 24.0}});
    EXPECT_TRUE(made.has_value());
    return made ? made->find("layer")->as_uint() : 0;
  }
  // Set: frames draw only one styles panel (character or paragraph) in a plain region.
  std::optional<bool> panel_only;
  uik::NullBackend::UiFn draw() {
    return [this](uik::Context& c) {
      h.app.logic(c);
      if (!panel_only) {
        h.app.ui(c);
        return;
      }
      uik::Ui root(c, uik::LayerId::background(), uik::Id::from("root"),
                   uik::Rect::from_min_size({10.0f, 10.0f}, {290.0f, 1200.0f}), c.screen_rect());
      tp::styles_panel(h.app, root, *panel_only);
    };
  }
  void frame() { h.backend.frame(draw()); }
  std::optional<uik::Vec2> text_at(std::string_view text) const {
    for (const auto& [t, pos] : widget_fixture::texts(h.backend.last_output()))
      if (t == text) return pos;
    return std::nullopt;
  }
  // A row's name, with or without the override mark.
  void click_text(std::string_view text) {
    auto at = text_at(text);
    if (!at) at = text_at(std::string(text) + "+");
    ASSERT_TRUE(at.has_value()) << text;
    // Far enough from any earlier click not to make a double-click.
    h.backend.advance_time(1.0);
    h.backend.click({at->x + 3.0f, at->y + 5.0f}, draw());
    h.backend.frame(draw());
  }
  // The commands of one id sent since the last call.
  std::vector<json::Value> sent(std::string_view id) {
    std::vector<json::Value> out;
    for (const auto& [i, p] : ran)
      if (i == id) out.push_back(p);
    return out;
  }
  // The icon buttons of the styles panel's button row, left to right: Clear Override,
  // Redefine, Style Options, Duplicate, Create, Delete.
  std::vector<uik::Rect> style_buttons() const {
    // Inside the panel: right of the window's left edge (the first tab's text) and below its tabs.
    const auto tab = text_at("Character Styles");
    const uik::Vec2 origin = tab ? *tab - uik::Vec2{20.0f, -20.0f} : uik::Vec2{0.0f, 0.0f};
    std::vector<uik::Rect> icons;
    for (const uik::Rect& r : widget_fixture::image_rects(h.backend.last_output()))
      if (r.min.x >= origin.x && r.max.x <= origin.x + 320.0f && r.min.y >= origin.y &&
          r.width() < 20.0f)
        icons.push_back(r);
    // Rows of icons whose centres lie within 3 points of each other.
    for (const uik::Rect& first : icons) {
      std::vector<uik::Rect> row;
      for (const uik::Rect& r : icons)
        if (std::fabs(r.center().y - first.center().y) <= 3.0f) row.push_back(r);
      if (row.size() == 6) {
        std::sort(row.begin(), row.end(),
                  [](const uik::Rect& a, const uik::Rect& b) { return a.min.x < b.min.x; });
        return row;
      }
    }
    return {};
  }
  void click_button(std::size_t i) {
    // Away first and far from any earlier click, so that no tooltip lies over the button and
    // the click is not the second of a double-click; then the row as it lies now.
    h.backend.advance_time(1.0);
    h.backend.move_to({4.0f, 300.0f});
    h.backend.frame(draw());
    h.backend.frame(draw());
    const auto buttons = style_buttons();
    ASSERT_EQ(buttons.size(), 6u);
    h.backend.click(buttons[i].center(), draw());
    h.backend.frame(draw());
  }
};

TEST(TypePanelsMenu, PanelIdsOpenAndCloseTheirWindows) {
  TypeWindows w;
  CorvanthelApp& app = w.h.app;
  tp::TypePanelsUi& p = app.ui_state.type_panels;
  const auto call = [&](std::string_view id, std::string_view params) {
    auto r = tp::menu(app, id, parse(params));
    EXPECT_TRUE(r.has_value() && r->has_value()) << id << " " << params;
    return r && *r ? json::write_compact(**r) : std::string();
  };
  for (std::string_view id : {"type.panels.glyphs", "window.panel.glyphs",
                              "type.panels.characterStyles", "window.panel.paragraphStyles"})
    EXPECT_TRUE(tp::handles(id)) << id;
  EXPECT_FALSE(tp::handles("edit.checkSpelling"));
  EXPECT_FALSE(tp::handles("type.panels.character"));
  EXPECT_FALSE(tp::menu(app, "type.panels.character", json::Value()).has_value());

  // Glyphs toggles; a boolean "show" sets; a "show" of another type toggles.
  EXPECT_EQ(call("window.panel.glyphs", "null"), R"({"visible":true})");
  EXPECT_EQ(call("type.panels.glyphs", R"({"show":true})"), R"({"visible":true})");
  EXPECT_EQ(call("type.panels.glyphs", R"({"show":"yes"})"), R"({"visible":false})");
  EXPECT_FALSE(p.glyphs_open);

  // The styles window: switching kinds, then closing; "show": false of the other kind.
  EXPECT_EQ(call("window.panel.paragraphStyles", "{}"), R"({"visible":true})");
  EXPECT_TRUE(p.paragraph_styles);
  EXPECT_EQ(call("window.panel.characterStyles", "{}"), R"({"visible":true})");
  EXPECT_TRUE(p.styles_open);
  EXPECT_FALSE(p.paragraph_styles);
  EXPECT_EQ(call("type.panels.paragraphStyles", R"({"show":false})"), R"({"visible":false})");
  EXPECT_TRUE(p.styles_open);
  EXPECT_EQ(call("window.panel.characterStyles", "{}"), R"({"visible":false})");
  EXPECT_FALSE(p.styles_open);

  // "options" opens the editor of that sheet whatever "show" says; others are ignored.
  EXPECT_EQ(call("type.panels.characterStyles", R"({"options":3,"show":false})"),
            R"({"visible":true})");
  ASSERT_TRUE(p.style_options.has_value());
  EXPECT_EQ(p.style_options->first, tp::StyleKind::Character);
  EXPECT_EQ(p.style_options->second, 3u);
  p.style_options.reset();
  EXPECT_EQ(call("type.panels.characterStyles", R"({"options":-1})"), R"({"visible":false})");
  EXPECT_EQ(call("type.panels.characterStyles", R"({"options":2.5})"), R"({"visible":true})");
  EXPECT_FALSE(p.style_options.has_value());

  // Check Spelling: "action" or "ui": false reach the engine unchanged.
  for (std::string_view params : {R"({"action":"list"})", R"({"ui":false})"})
    EXPECT_FALSE(tp::menu(app, "edit.checkSpelling", parse(params)).has_value()) << params;
  auto engine =
      menus::invoke(app, w.h.backend.ctx(), "edit.checkSpelling", parse(R"({"action":"list"})"));
  ASSERT_TRUE(engine.has_value());
  EXPECT_NE(engine->find("count"), nullptr);
  EXPECT_FALSE(p.spell.has_value());
  for (std::string_view params : {R"({"ui":true})", "{}", "null", R"({"allLayers":false})"}) {
    p.spell.reset();
    auto opened = menus::invoke(app, w.h.backend.ctx(), "edit.checkSpelling", parse(params));
    ASSERT_TRUE(opened.has_value()) << params;
    EXPECT_EQ(json::write_compact(*opened->find("dialog")), R"("checkSpelling")");
    ASSERT_TRUE(p.spell.has_value());
    EXPECT_EQ(p.spell->all_layers, params != R"({"allLayers":false})") << params;
  }
  // The close button of the Glyphs panel keeps its choices for the next opening.
  p.glyph_family = "Inter";
  p.glyph_category = "Greek";
  p.glyph_cell = 40.0f;
  p.recent_glyphs = {"a"};
  EXPECT_EQ(call("window.panel.glyphs", "{}"), R"({"visible":true})");
  EXPECT_EQ(call("window.panel.glyphs", "{}"), R"({"visible":false})");
  EXPECT_EQ(p.glyph_category, "Greek");
  EXPECT_EQ(p.recent_glyphs, std::vector<std::string>{"a"});
}

TEST(TypeStylesPanel, ButtonsRowsAndEditorSendTheirCommands) {
  TypeWindows w;
  CorvanthelApp& app = w.h.app;
  tp::TypePanelsUi& p = app.ui_state.type_panels;
  ASSERT_TRUE(app.run("type.characterStyle.new",
                      json::Object{{"name", "Heading"}, {"fromSelection", false}})
                  .has_value());
  // Without a document the panel says so.
  {
    app_fixture::Harness empty;
    empty.app.ui_state.type_panels.styles_open = true;
    empty.frame();
    empty.frame();
    empty.frame();
    bool found = false;
    for (const auto& [t, pos] : widget_fixture::texts(empty.backend.last_output()))
      found = found || t == "No document";
    EXPECT_TRUE(found);
  }
  p.styles_open = true;
  w.frame();
  w.frame();
  // The layer's text carries no character style and differs from the default: "None+".
  ASSERT_TRUE(w.text_at("None+").has_value());
  ASSERT_TRUE(w.text_at("Heading").has_value());
  EXPECT_FALSE(w.text_at("Style Options").has_value());
  w.ran.clear();

  // A click on a row applies it to the selected type layer (no edit open: no targeting keys).
  w.click_text("Heading");
  auto applied = w.sent("type.characterStyle.apply");
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(json::write_compact(applied[0]), R"({"clearOverrides":false,"id":1})");

  // With an open edit and a collapsed caret, a character style is refused with a hint.
  app.ui_state.text_edit = open_edit("type-900", w.layer, 2, 2);
  w.frame();
  w.ran.clear();
  w.click_text("Heading");
  EXPECT_TRUE(w.sent("type.characterStyle.apply").empty());
  EXPECT_EQ(app.ui_state.status, "Select text to apply a character style");
  EXPECT_FALSE(app.ui_state.status_error);
  // A selection sends the edit's layer, range and key.
  app.ui_state.text_edit->anchor = 5;
  w.frame();
  w.click_text("Heading");
  applied = w.sent("type.characterStyle.apply");
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(json::write_compact(applied[0]),
            fmt::format(R"({{"clearOverrides":false,"coalesce":"type-900","id":1,"layer":{},)"
                        R"("range":[2,5]}})",
                        w.layer));
  app.ui_state.text_edit.reset();
  w.frame();

  // Create new style: "fromSelection" follows the target, then the editor opens on the sheet.
  w.ran.clear();
  w.click_button(4);
  auto made = w.sent("type.characterStyle.new");
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(json::write_compact(made[0]), R"({"fromSelection":true})");
  ASSERT_TRUE(p.style_options.has_value());
  const std::uint32_t sheet = p.style_options->second;
  w.frame();
  EXPECT_TRUE(w.text_at("Style Options").has_value());
  // A character sheet has ten attribute rows.
  std::size_t rows = 0;
  for (std::string_view label :
       {"Font", "Size", "Leading", "Tracking", "Baseline", "Color", "Faux Bold", "Faux Italic",
        "Underline", "Strikethrough", "Align", "Hyphenate"})
    rows += w.text_at(label).has_value();
  EXPECT_EQ(rows, 10u);

  // Duplicate and delete act on the sheet in the editor; delete closes the editor.
  w.ran.clear();
  w.click_button(3);
  auto dup = w.sent("type.characterStyle.duplicate");
  ASSERT_EQ(dup.size(), 1u);
  EXPECT_EQ(json::write_compact(dup[0]), fmt::format(R"({{"id":{}}})", sheet));
  w.ran.clear();
  w.click_button(5);
  auto deleted = w.sent("type.characterStyle.delete");
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(json::write_compact(deleted[0]), fmt::format(R"({{"id":{}}})", sheet));
  EXPECT_FALSE(p.style_options.has_value());

  // "None" has no Style Options: the button does nothing on it.
  p.style_options = std::pair{tp::StyleKind::Character, 0u};
  w.frame();
  w.ran.clear();
  w.click_button(3);
  w.click_button(5);
  EXPECT_TRUE(w.sent("type.characterStyle.duplicate").empty());
  EXPECT_TRUE(w.sent("type.characterStyle.delete").empty());
}

TEST(TypeStylesPanel, OptionsEditorSetsClearsAndRenames) {
  TypeWindows w;
  CorvanthelApp& app = w.h.app;
  tp::TypePanelsUi& p = app.ui_state.type_panels;
  auto made =
      app.run("type.paragraphStyle.new", json::Object{{"name", "Body"},
                                                      {"fromSelection", false},
                                                      {"attrs", json::Object{{"size_pt", 18.0}}}});
  ASSERT_TRUE(made.has_value());
  const std::uint64_t id = made->find("id")->as_uint();
  w.panel_only = true;
  p.paragraph_styles = true;
  p.style_options = std::pair{tp::StyleKind::Paragraph, static_cast<std::uint32_t>(id)};
  w.frame();
  w.frame();
  // A paragraph sheet shows seventeen rows.
  std::size_t rows = 0;
  for (std::string_view label :
       {"Font", "Size", "Leading", "Tracking", "Baseline", "Color", "Faux Bold", "Faux Italic",
        "Underline", "Strikethrough", "Align", "Indent First", "Indent Left", "Indent Right",
        "Space Before", "Space After", "Hyphenate"})
    rows += w.text_at(label).has_value();
  EXPECT_EQ(rows, 17u);

  // The check box of a row sits left of its label: turning Size off clears it, turning
  // Underline on sends the resolved value, turning Font on sends the resolved family.
  const auto toggle = [&](std::string_view label) {
    const auto at = w.text_at(label);
    ASSERT_TRUE(at.has_value()) << label;
    w.h.backend.click({at->x - 19.0f, at->y + 6.0f}, w.draw());
    w.frame();
  };
  w.ran.clear();
  toggle("Size");
  auto set = w.sent("type.paragraphStyle.set");
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(json::write_compact(set[0]), fmt::format(R"({{"clear":["size_pt"],"id":{}}})", id));
  w.ran.clear();
  toggle("Underline");
  set = w.sent("type.paragraphStyle.set");
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(json::write_compact(set[0]),
            fmt::format(R"({{"attrs":{{"underline":false}},"id":{}}})", id));
  w.ran.clear();
  toggle("Font");
  set = w.sent("type.paragraphStyle.set");
  ASSERT_EQ(set.size(), 1u);
  ASSERT_NE(set[0].find("attrs"), nullptr);
  ASSERT_NE(set[0].find("attrs")->find("font_family"), nullptr);
  // Turning the Font row off clears the face keys with it.
  w.ran.clear();
  toggle("Font");
  set = w.sent("type.paragraphStyle.set");
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(json::write_compact(*set[0].find("clear")),
            R"(["font_family","font_style","postscript_name","weight","italic"])");

  // Renaming sends the trimmed name when the field loses focus; a blank name sends nothing.
  const auto rename = [&](std::string_view typed) {
    const auto at = w.text_at("Name");
    ASSERT_TRUE(at.has_value());
    w.h.backend.click({at->x + 60.0f, at->y + 6.0f}, w.draw());
    w.h.backend.key(uik::Key::A, {.ctrl = true, .command = true});
    w.h.backend.text(std::string(typed));
    w.frame();
    w.h.backend.key(uik::Key::Enter);
    w.frame();
    w.frame();
  };
  w.ran.clear();
  rename("  Body Copy ");
  auto renamed = w.sent("type.paragraphStyle.rename");
  ASSERT_EQ(renamed.size(), 1u);
  EXPECT_EQ(json::write_compact(renamed[0]), fmt::format(R"({{"id":{},"name":"Body Copy"}})", id));
  w.ran.clear();
  rename("   ");
  EXPECT_TRUE(w.sent("type.paragraphStyle.rename").empty());
}

// FreeType's own character map of a font file, less controls, white space other than the space
// and variation selectors.
std::vector<char32_t> freetype_map(const char* path) {
  std::vector<char32_t> out;
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return out;
  FT_Face face = nullptr;
  if (FT_New_Face(lib, path, 0, &face) == 0) {
    FT_UInt glyph = 0;
    for (FT_ULong c = FT_Get_First_Char(face, &glyph); glyph != 0;
         c = FT_Get_Next_Char(face, c, &glyph)) {
      const auto cp = static_cast<char32_t>(c);
      const bool control = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
      const bool space = cp != 0x20 && corvanthel_base::is_unicode_whitespace(cp);
      const bool selector = cp >= 0xFE00 && cp <= 0xFE0F;
      if (!control && !space && !selector) out.push_back(cp);
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

void ensure_dejavu() {
  {
    auto [lock, engine] = corvanthel_text::shared();
    if (!engine.fonts.faces("DejaVu Sans").empty()) return;
  }
  std::ifstream f(kDejaVu, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(f)),
                                  std::istreambuf_iterator<char>());
  auto [lock, engine] = corvanthel_text::shared();
  (void)engine.fonts.register_font_data(std::move(bytes));
}

TEST(GlyphsPanel, EntireFontIsFreeTypesMapAndCategoriesAreSubsets) {
  if (!std::ifstream(kDejaVu)) GTEST_SKIP() << "no DejaVu Sans";
  ensure_dejavu();
  uik::NullBackend backend;
  uik::Context ctx = backend.ctx();
  const std::vector<char32_t> oracle = freetype_map(kDejaVu);
  ASSERT_GT(oracle.size(), 3000u);
  const std::vector<char32_t> all = tp::glyph_cells(ctx, "DejaVu Sans", "Book", "Entire Font");
  EXPECT_EQ(all, oracle);
  const std::set<char32_t> whole(all.begin(), all.end());
  for (std::string_view category :
       {"Basic Latin", "Latin 1", "Latin Extended-A", "Latin Extended-B", "Greek", "Cyrillic",
        "Punctuation", "Numbers", "Currency", "Symbols", "Math Symbols", "Arrows", "Ornaments"}) {
    const auto cells = tp::glyph_cells(ctx, "DejaVu Sans", "Book", category);
    EXPECT_FALSE(cells.empty()) << category;
    EXPECT_LT(cells.size(), all.size()) << category;
    for (char32_t c : cells) {
      EXPECT_TRUE(whole.contains(c)) << category;
      EXPECT_TRUE(corvanthel_text::glyphs::in_category(c, category)) << category;
    }
  }
  // An unknown family has an empty map; texture sizes follow the cell and the display scale.
  EXPECT_TRUE(tp::glyph_cells(ctx, "No Such Family Anywhere", "Regular", "Entire Font").empty());
  EXPECT_EQ(tp::grid_texture_size(24.0f, 2.0f), 36u);
  EXPECT_EQ(tp::grid_texture_size(32.0f, 1.0f), 26u);
  EXPECT_EQ(tp::grid_texture_size(0.0f, 1.0f), 26u);
  EXPECT_EQ(tp::grid_texture_size(10.0f, 1.0f), 8u);
  // A texture is made once and then kept.
  const auto a = tp::glyph_texture(ctx, "DejaVu Sans", "Book", U'A', 26);
  const auto b = tp::glyph_texture(ctx, "DejaVu Sans", "Book", U'A', 26);
  ASSERT_TRUE(a);
  EXPECT_EQ(a.id(), b.id());
  EXPECT_EQ(a.size()[0], 26u);
}

TEST(GlyphsPanel, InsertsIntoTheEditOrTheActiveLayerAndKeepsTheRecentStrip) {
  TypeWindows w;
  CorvanthelApp& app = w.h.app;
  tp::TypePanelsUi& p = app.ui_state.type_panels;
  const auto text_of = [&] { return type_tool::layout(app, w.layer)->text; };
  // Into an open edit: the selection [2, 5) is replaced and the caret sits after the glyph.
  app.ui_state.text_edit = open_edit("type-901", w.layer, 5, 2);
  ASSERT_TRUE(tp::insert_glyph(app, "\u00e9"));
  EXPECT_EQ(text_of(), "ab\u00e9fghijkl");
  EXPECT_EQ(app.ui_state.text_edit->caret, 3u);
  EXPECT_EQ(app.ui_state.text_edit->anchor, 3u);
  auto sent = w.sent("type.insertText");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(json::write_compact(sent[0]),
            fmt::format(R"({{"coalesce":"type-901","layer":{},"range":[2,5],"text":")"
                        "\u00e9\"}}",
                        w.layer));
  // Without an edit the glyph goes to the end of the active type layer.
  app.ui_state.text_edit.reset();
  ASSERT_TRUE(tp::insert_glyph(app, "\u03a9"));
  EXPECT_EQ(text_of(), "ab\u00e9fghijkl\u03a9");
  // The strip: newest first, no duplicates, at most twelve.
  ASSERT_TRUE(tp::insert_glyph(app, "\u00e9"));
  EXPECT_EQ(p.recent_glyphs, (std::vector<std::string>{"\u00e9", "\u03a9"}));
  for (char c = 'a'; c <= 'l'; ++c) ASSERT_TRUE(tp::insert_glyph(app, std::string(1, c)));
  ASSERT_EQ(p.recent_glyphs.size(), tp::kRecentGlyphs);
  EXPECT_EQ(p.recent_glyphs.front(), "l");
  EXPECT_EQ(p.recent_glyphs.back(), "a");

  // A failed insertion (a pixel layer active) leaves the strip and marks the status line.
  ASSERT_TRUE(app.run("layer.new.layer", json::Object{}).has_value());
  const auto before = p.recent_glyphs;
  EXPECT_FALSE(tp::insert_glyph(app, "z"));
  EXPECT_EQ(p.recent_glyphs, before);
  EXPECT_TRUE(app.ui_state.status_error);

  // The panel follows no type layer with "Inter" "Regular", and a double-click on a cell of the
  // grid inserts it into the active type layer.
  p.glyphs_open = true;
  p.glyph_category = "Basic Latin";
  w.h.frame();
  w.h.frame();
  bool inter = false;
  for (const auto& [t, pos] : widget_fixture::texts(w.h.backend.last_output()))
    inter = inter || t == "Inter";
  EXPECT_TRUE(inter);
  const std::vector<char32_t> cells =
      tp::glyph_cells(w.h.backend.ctx(), "Inter", "Regular", "Basic Latin");
  bool counted = false;
  for (const auto& [t, pos] : widget_fixture::texts(w.h.backend.last_output()))
    counted = counted || t == fmt::format("{} glyphs", cells.size());
  EXPECT_TRUE(counted);

  // A click on the strip's first cell inserts it; over the pixel layer that fails with the hint
  // and leaves the strip as it was.
  const auto label = w.text_at("Recently Used");
  ASSERT_TRUE(label.has_value());
  w.ran.clear();
  w.h.backend.click({label->x + 14.0f, label->y + 30.0f}, w.draw());
  w.frame();
  auto tried = w.sent("type.insertText");
  ASSERT_EQ(tried.size(), 1u);
  EXPECT_EQ(json::write_compact(tried[0]), R"({"text":"l"})");
  EXPECT_EQ(app.ui_state.status, "Select a type layer or click into text to insert glyphs");
  EXPECT_TRUE(app.ui_state.status_error);
  EXPECT_EQ(p.recent_glyphs, before);
  EXPECT_EQ(p.selected_glyph, std::optional<std::string>("l"));
}

// The words `hunspell -l -d en_US` flags in `text`, in order; none when it cannot run.
std::optional<std::vector<std::string>> hunspell_words(const std::string& text) {
  char path[] = "/tmp/type-panels-spell-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return std::nullopt;
  {
    std::ofstream f(path);
    f << text << "\n";
  }
  close(fd);
  FILE* pipe = popen(fmt::format("hunspell -l -d en_US {} 2>/dev/null", path).c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::vector<std::string> words;
  char line[256];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string w(line);
    while (!w.empty() && (w.back() == '\n' || w.back() == '\r')) w.pop_back();
    if (!w.empty()) words.push_back(w);
  }
  const int rc = pclose(pipe);
  std::remove(path);
  if (rc != 0) return std::nullopt;
  return words;
}

TEST(CheckSpelling, WalksHunspellsWordsAndChangesIgnoresAndLearns) {
  const std::vector<std::string> texts = {
      "The quick brown fox jumps over the lazzy dog",
      "We recieve the mail every morning and teh evening",
      "Plain words with one mispeled word and teh end",
  };
  std::vector<std::string> expected;
  // The engine lists the layers from the top of the Layers panel down: the last made first.
  for (auto it = texts.rbegin(); it != texts.rend(); ++it) {
    auto words = hunspell_words(*it);
    if (!words) GTEST_SKIP() << "hunspell with en_US is not installed";
    expected.insert(expected.end(), words->begin(), words->end());
  }
  ASSERT_EQ(expected.size(), 5u);
  app_fixture::Harness h;
  h.add_document("doc", 600, 300);
  std::vector<std::uint64_t> layers;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    auto made = h.app.run(
        "type.create",
        json::Object{{"text", texts[i]}, {"x", 10}, {"y", 40 + 60 * int(i)}, {"size", 18.0}});
    ASSERT_TRUE(made.has_value());
    layers.push_back(made->find("layer")->as_uint());
  }
  CorvanthelApp& app = h.app;
  auto opened = tp::open_spelling(app, true);
  ASSERT_TRUE(opened.has_value());
  auto& spell = app.ui_state.type_panels.spell;
  ASSERT_TRUE(spell.has_value());
  // Ignore walks every word once, without asking the engine.
  std::vector<std::string> walked;
  std::uint64_t dispatches = app.engine.dispatches;
  while (spell->current() != nullptr) {
    walked.push_back(spell->word());
    tp::spell_action(app, "ignore");
  }
  EXPECT_EQ(walked, expected);
  EXPECT_EQ(app.engine.dispatches, dispatches);
  EXPECT_EQ(spell->change_to, "");

  // Relisting starts again; Change takes the replacement text, and the same position then
  // names the next word.
  tp::spell_action(app, "relist");
  ASSERT_EQ(spell->word(), expected[0]);
  spell->change_to = "misspelled";
  tp::spell_action(app, "change");
  EXPECT_EQ(type_tool::layout(app, layers[2])->text,
            "Plain words with one misspelled word and teh end");
  EXPECT_EQ(spell->word(), "teh");
  EXPECT_EQ(spell->change_to, spell->first_suggestion().value_or(""));
  // Change All corrects every "teh".
  spell->change_to = "the";
  tp::spell_action(app, "changeAll");
  EXPECT_EQ(type_tool::layout(app, layers[1])->text,
            "We recieve the mail every morning and the evening");
  ASSERT_EQ(spell->misspellings.size(), 2u);
  // Ignore All drops a word from the list; Add teaches the checker the other.
  EXPECT_EQ(spell->word(), "recieve");
  tp::spell_action(app, "ignoreAll");
  ASSERT_EQ(spell->misspellings.size(), 1u);
  EXPECT_EQ(spell->word(), "lazzy");
  tp::spell_action(app, "add");
  EXPECT_TRUE(spell->misspellings.empty());
  tp::spell_action(app, "done");
  EXPECT_FALSE(spell.has_value());
  // A fresh dialog forgets ignored words but the learnt word stays known.
  ASSERT_TRUE(tp::open_spelling(app, true).has_value());
  ASSERT_EQ(spell->misspellings.size(), 1u);
  EXPECT_EQ(spell->word(), "recieve");
}

}  // namespace
}  // namespace type_panels_ui_test
