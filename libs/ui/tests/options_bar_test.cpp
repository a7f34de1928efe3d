// The options bar: its small widgets and lists, the crop ratio text, and the selection tools'
// rows driven by synthetic pointer events in the whole window on the null backend.
#include "corvanthel_ui/options_bar.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app_fixture.hpp"
#include "corvanthel_paint/brush.hpp"
#include "corvanthel_ui/chrome_ui.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/state.hpp"
#include "corvanthel_ui/theme.hpp"
#include "shortcuts.hpp"
#include "widget_fixture.hpp"

namespace {

using namespace corvanthel_ui;
namespace uik = corvanthel_uikit;

TEST(OptionsBarPieces, LabelsEndInOneColon) {
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"Size", "Size:"}, {"Size:", "Size:"}, {"", ":"}, {"a::", "a::"}};
  for (const auto& [in, out] : rows) EXPECT_EQ(panels::opt_label_text(in), out) << in;
}

TEST(OptionsBarPieces, TheSmoothingFieldShowsWholePercentAndStoresAFractionWithinOne) {
  struct Case {
    float amount;
    std::string_view shown, typed;
    float stored;
  };
  for (const Case c : {Case{0.125f, "13", "40", 0.4f}, Case{0.0f, "0", "150", 1.0f},
                       Case{0.5f, "50", "-5", 0.0f}}) {
    widget_fixture::Backend b;
    corvanthel_paint::brush::BrushSettings brush;
    brush.smoothing.amount = c.amount;
    const auto draw = widget_fixture::in_region(
        {{10, 10}, {200, 40}}, [&](uik::Ui& ui) { panels::smoothing_field(ui, brush, 58.0f); });
    b.frame(draw);
    std::optional<uik::Vec2> field;
    for (const auto& [t, pos] : widget_fixture::texts(b.last_output()))
      if (t == c.shown) field = pos;
    ASSERT_TRUE(field) << c.shown;
    b.click({field->x + 2.0f, field->y + 6.0f}, draw);
    b.key(uik::Key::A, {.ctrl = true, .command = true});
    b.text(std::string(c.typed));
    b.frame(draw);
    b.key(uik::Key::Enter);
    b.frame(draw);
    EXPECT_EQ(brush.smoothing.amount, c.stored) << c.typed;
  }
}

TEST(OptionsBarPieces, TheCropRatioListIsSevenPresetsStartingFree) {
  const std::vector<std::pair<std::string, std::string_view>> want = {
      {"", "Ratio"},
      {"original", "Original Ratio"},
      {"1:1", "1 : 1 (Square)"},
      {"4:5", "4 : 5 (8 : 10)"},
      {"5:7", "5 : 7"},
      {"2:3", "2 : 3 (4 : 6)"},
      {"16:9", "16 : 9"}};
  EXPECT_EQ(panels::crop_ratios(), want);
}

TEST(OptionsBarPieces, CropRatioTextsReadAsTwoNumbersOrTheDocumentSize) {
  using P = std::pair<double, double>;
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<std::string_view, std::optional<P>> rows[] = {
      {"original", P{640, 480}}, {"16:9", P{16, 9}},   {" 4 : 5 ", P{4, 5}},
      {"1.5:0", P{1.5, 0}},      {"-2:3", P{-2, 3}},   {"+3:2", P{3, 2}},
      {"inf:1", P{inf, 1}},      {"16", std::nullopt}, {"a:3", std::nullopt},
      {"1:2:3", std::nullopt},   {":", std::nullopt},  {"", std::nullopt},
      {"Original", std::nullopt}};
  for (const auto& [text, want] : rows)
    EXPECT_EQ(chrome_ui::crop_ratio(text, 640, 480), want) << text;
}

// The whole window, with the options bar's images and texts at hand.
struct ToolOptionsBar {
  app_fixture::Harness h;
  ToolOptionsBar(Tool tool) {
    h.app.ui_state.tool = tool;
    h.frame();
    h.frame();
  }
  uik::NullBackend::UiFn draw() {
    return [this](uik::Context& c) {
      h.app.logic(c);
      h.app.ui(c);
    };
  }
  void click(uik::Vec2 at) {
    h.backend.click(at, draw());
    h.frame();
  }
  // The images drawn in the bar's strip, left to right.
  std::vector<uik::Rect> images() const {
    std::vector<uik::Rect> out;
    for (const auto& c : h.backend.last_output().shapes)
      if (const auto* m = std::get_if<uik::shape::MeshShape>(&c.shape.v);
          m && m->mesh->texture_id != uik::kFontTexture && !m->mesh->vertices.empty()) {
        uik::Rect r{m->mesh->vertices.front().pos, m->mesh->vertices.front().pos};
        for (const auto& v : m->mesh->vertices) r = r.union_with({v.pos, v.pos});
        if (r.min.y >= 32.0f && r.max.y <= 68.0f) out.push_back(r);
      }
    std::ranges::sort(out, {}, [](const uik::Rect& r) { return r.min.x; });
    return out;
  }
  std::optional<uik::Vec2> text_at(std::string_view text) const {
    for (const auto& [t, pos] : widget_fixture::texts(h.backend.last_output()))
      if (t == text && pos.y >= 32.0f && pos.y <= 68.0f) return pos;
    return std::nullopt;
  }
  // The selected-button fills in the strip.
  std::vector<uik::Rect> selected_fills() {
    const Tokens t = Tokens::get(h.backend.ctx());
    std::vector<uik::Rect> out;
    for (const auto& c : h.backend.last_output().shapes)
      if (const auto* r = std::get_if<uik::shape::RectShape>(&c.shape.v);
          r && r->fill == t.accent_soft && r->rect.min.y >= 32.0f && r->rect.max.y <= 68.0f)
        out.push_back(r->rect);
    return out;
  }
};

TEST(OptionsBarRows, AModeButtonSelectsItselfInTheFrameOfTheClick) {
  ToolOptionsBar b(Tool::RectMarquee);
  const auto icons = b.images();
  ASSERT_GE(icons.size(), 6u);  // tool chip, chevron, four modes
  const uik::Vec2 add = icons[3].center();
  b.h.backend.move_to(add);
  b.h.frame();
  b.h.backend.press();
  b.h.frame();
  b.h.backend.release();
  b.h.frame();  // the click frame
  EXPECT_EQ(b.h.app.ui_state.selection_mode, 1);
  const auto fills = b.selected_fills();
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_TRUE(fills[0].expand(1.0f).contains(add));
}

TEST(OptionsBarRows, TheMarqueeStyleResetsItsSizeAndTheSwapTradesThem) {
  ToolOptionsBar b(Tool::RectMarquee);
  auto& o = b.h.app.ui_state.tool_options;
  struct Step {
    std::string_view from, to;
    float size;
  };
  for (const Step s : {Step{"Normal", "Fixed Size", 64.0f}, Step{"Fixed Size", "Normal", 1.0f},
                       Step{"Normal", "Fixed Ratio", 1.0f}}) {
    const auto shown = b.text_at(s.from);
    ASSERT_TRUE(shown) << s.from;
    o.marquee_width = 5.0f;
    b.click({shown->x + 4.0f, shown->y + 4.0f});
    std::optional<uik::Vec2> entry;
    for (const auto& [t, pos] : widget_fixture::texts(b.h.backend.last_output()))
      if (t == s.to) entry = pos;  // the list's entry, drawn after the strip
    ASSERT_TRUE(entry) << s.to;
    b.click({entry->x + 2.0f, entry->y + 4.0f});
    EXPECT_EQ(o.marquee_width, s.size) << s.to;
    EXPECT_EQ(o.marquee_height, s.size) << s.to;
    b.h.frame();
  }
  EXPECT_EQ(o.marquee_style, "fixedRatio");
  o.marquee_width = 3.0f;
  o.marquee_height = 2.0f;
  b.h.frame();
  const auto icons = b.images();
  ASSERT_EQ(icons.size(), 7u);  // the swap button follows the mode buttons
  b.click(icons[6].center());
  EXPECT_EQ(o.marquee_width, 2.0f);
  EXPECT_EQ(o.marquee_height, 3.0f);
}

TEST(OptionsBarRows, AntiAliasIsLockedForTheRectangularMarqueeOnly) {
  for (const Tool tool : {Tool::RectMarquee, Tool::EllipseMarquee}) {
    ToolOptionsBar b(tool);
    const auto label = b.text_at("Anti-alias");
    ASSERT_TRUE(label);
    b.click({label->x + 4.0f, label->y + 4.0f});
    EXPECT_EQ(b.h.app.ui_state.tool_options.anti_alias, tool == Tool::RectMarquee);
  }
}

TEST(OptionsBarRows, CropFieldsShowTheRatioSwapAndClear) {
  ToolOptionsBar b(Tool::Crop);
  auto& o = b.h.app.ui_state.tool_options;
  o.crop_ratio = "16:9";
  b.h.frame();
  EXPECT_TRUE(b.text_at("16"));
  EXPECT_TRUE(b.text_at("9"));
  const auto icons = b.images();
  ASSERT_GE(icons.size(), 3u);  // tool chip, chevron, swap, …
  b.click(icons[2].center());
  EXPECT_EQ(o.crop_ratio, "9:16");
  const auto clear = b.text_at("Clear");
  ASSERT_TRUE(clear);
  b.click({clear->x + 2.0f, clear->y + 4.0f});
  EXPECT_EQ(o.crop_ratio, "");
  EXPECT_FALSE(b.text_at("16"));
  // "Original Ratio" asks the parser without the document's size: the fields show zeros.
  o.crop_ratio = "original";
  b.h.frame();
  b.click(icons[2].center());
  EXPECT_EQ(o.crop_ratio, "original");
}

TEST(OptionsBarRows, LassoHintsFollowTheOutlineAndTransformsTakeTheRow) {
  const std::string close =
      i18n::fmt(i18n::t("Click the first point or press {key} to close · Esc cancels"),
                {{"key", shortcuts::pretty("Enter")}});
  const std::string straight = "Hold Alt while drawing for straight segments";
  {
    ToolOptionsBar b(Tool::Lasso);
    EXPECT_TRUE(b.text_at(straight));
    EXPECT_FALSE(b.text_at(close));
  }
  {
    ToolOptionsBar b(Tool::PolygonLasso);
    EXPECT_FALSE(b.text_at(straight));
    b.h.app.ui_state.polygon_points = {{1.0, 1.0}};
    b.h.frame();
    EXPECT_TRUE(b.text_at(close));
    EXPECT_TRUE(b.text_at("Select and Mask…"));
    // A transform session lives while its layer does.
    b.h.add_document("t.png");
    TransformSession session;
    session.layer = b.h.app.engine.active_doc()->active_layer()->value;
    b.h.app.ui_state.transform = session;
    b.h.frame();
    EXPECT_FALSE(b.text_at("Select and Mask…"));
    EXPECT_EQ(b.images().size(), 2u);  // the tool chip and the chevron
  }
}

TEST(OptionsBarRows, AlignButtonsFollowTheEngineAndRunTheirCommands) {
  ToolOptionsBar b(Tool::Move);
  std::vector<std::string> ran;
  b.h.app.command_hook = [&](std::string_view id, const corvanthel_base::json::Value&) {
    ran.emplace_back(id);
  };
  const auto icons = b.images();
  ASSERT_GE(icons.size(), 6u);  // chip, chevron, three align buttons, the pop-up's
  // Without a document the align commands are disabled: the click runs nothing.
  ASSERT_FALSE(b.h.app.engine.is_enabled("layer.align.leftEdges"));
  b.click(icons[2].center());
  EXPECT_TRUE(ran.empty());
  // The pop-up lists every align and distribute command.
  b.click(icons[5].center());
  EXPECT_TRUE(widget_fixture::texts(b.h.backend.last_output()).size() > 0);
  bool distribute = false;
  for (const auto& [t, pos] : widget_fixture::texts(b.h.backend.last_output()))
    distribute |= t == i18n::t("Distribute");
  EXPECT_TRUE(distribute);
}

}  // namespace
