// The options bar: its small widgets and lists, the crop ratio text, and the selection tools'
// rows driven by synthetic pointer events in the whole window on the null backend.
#include "corvanthel_ui/options_bar.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <tuple>

#include "app_fixture.hpp"
#include "corvanthel_color/blend.hpp"
#include "corvanthel_paint/brush.hpp"
#include "corvanthel_ui/crop_ui.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/menus.hpp"
#include "corvanthel_ui/state.hpp"
#include "corvanthel_ui/theme.hpp"
#include "widget_fixture.hpp"
#include "widgets/shortcuts.hpp"

namespace options_bar_test {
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
    EXPECT_EQ(crop_ui::crop_ratio(text, 640, 480), want) << text;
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
  // The first text `text` right of the label `label` in the strip: a field after its label.
  std::optional<uik::Vec2> after_label(std::string_view label, std::string_view text) const {
    const auto l = text_at(label);
    if (!l) return std::nullopt;
    for (const auto& [t, pos] : widget_fixture::texts(h.backend.last_output()))
      if (t == text && pos.x > l->x && pos.y >= 32.0f && pos.y <= 68.0f) return pos;
    return std::nullopt;
  }
  // Types `typed` into the field whose text is at `field` and ends the edit with Enter.
  void type_into(uik::Vec2 field, std::string_view typed) {
    click({field.x + 2.0f, field.y + 6.0f});
    h.backend.key(uik::Key::A, {.ctrl = true, .command = true});
    h.backend.text(std::string(typed));
    h.frame();
    h.backend.key(uik::Key::Enter);
    h.frame();
    h.frame();
  }
  // The commands run from here on, as (id, compact parameters).
  void record() {
    auto ran = std::make_shared<std::vector<std::pair<std::string, std::string>>>();
    h.app.command_hook = [ran](std::string_view id, const corvanthel_base::json::Value& p) {
      // Brush edits carry the key of their pointer gesture; it is checked here and left out of
      // the record, whose parameters are then the edit alone.
      corvanthel_base::json::Value shown = p;
      if (id == "tools.setBrush" && shown.is_object() && shown.find("brush")) {
        const auto* key = shown.find("coalesce");
        EXPECT_TRUE(key && key->is_string() && key->as_string().starts_with("brush-ui:"));
        shown.as_object().erase("coalesce");
      }
      ran->emplace_back(std::string(id), corvanthel_base::json::write_compact(shown));
    };
    recorded = ran;
  }
  std::vector<std::pair<std::string, std::string>> ran() const {
    return recorded ? *recorded : std::vector<std::pair<std::string, std::string>>{};
  }
  std::shared_ptr<std::vector<std::pair<std::string, std::string>>> recorded;
  const corvanthel_paint::brush::BrushSettings& brush() const {
    static const corvanthel_paint::brush::BrushSettings fallback{};
    return h.app.engine.brush ? *h.app.engine.brush : fallback;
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
    // The session's own fields follow the tool chip instead.
    EXPECT_TRUE(b.text_at("X:"));
    EXPECT_TRUE(b.text_at("Interpolation:"));
  }
}

// The transform session's row: typed values reshape the box in the same frame, the mode switch
// enters warp mode, and the commit button ends the session with its one command.
TEST(OptionsBarRows, TheTransformRowEditsTheSessionAndCommitsIt) {
  ToolOptionsBar b(Tool::Move);
  b.h.add_document("t", 100, 50);
  ASSERT_TRUE(b.h.app.engine.execute("layer.duplicate", corvanthel_base::json::Object{}));
  ASSERT_TRUE(menus::invoke(b.h.app, b.h.backend.ctx(), "edit.freeTransform",
                            corvanthel_base::json::Object{}));
  b.h.frame();
  const auto w = b.after_label("W:", "100");
  ASSERT_TRUE(w);
  b.type_into(*w, "50");
  const auto& quad = b.h.app.ui_state.transform->quad;
  EXPECT_EQ(quad[0], (Point2{25, 12.5}));
  EXPECT_EQ(quad[2], (Point2{75, 37.5}));
  EXPECT_TRUE(b.text_at("Interpolation:"));
  // The buttons from the right: commit, cancel, then after a separator the mode switch.
  const auto icons = b.images();
  ASSERT_GE(icons.size(), 3u);
  b.click(icons[icons.size() - 3].center());
  b.h.frame();
  ASSERT_TRUE(b.h.app.ui_state.transform);
  EXPECT_TRUE(b.h.app.ui_state.transform->warp);
  EXPECT_TRUE(b.text_at("Warp:"));
  EXPECT_TRUE(b.text_at("Grid:"));
  // Leaving warp mode again shows the box as it was; the commit sends the halved quad.
  b.click(b.images()[b.images().size() - 3].center());
  b.h.frame();
  ASSERT_TRUE(b.h.app.ui_state.transform);
  EXPECT_FALSE(b.h.app.ui_state.transform->warp);
  b.record();
  b.click(b.images().back().center());
  b.h.frame();
  EXPECT_FALSE(b.h.app.ui_state.transform);
  ASSERT_EQ(b.ran().size(), 1u);
  EXPECT_EQ(b.ran()[0].first, "edit.transform");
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

// ---- the painting, fill, navigation and type tools ----

using Ran = std::vector<std::pair<std::string, std::string>>;

TEST(PaintOptionsBar, TypedPercentsReachTheBrushAsOneSetBrushEach) {
  struct Case {
    Tool tool;
    std::string_view label, typed;
    float corvanthel_paint::brush::BrushSettings::*field;
    float stored;
    std::string_view sent;
  };
  // Flow starts at 1 %: a typed 0 stores 0.01. The Eraser has the Brush's fields.
  const Case cases[] = {
      {Tool::Brush, "Opacity:", "50", &corvanthel_paint::brush::BrushSettings::opacity, 0.5f,
       R"({"brush":{"opacity":0.5}})"},
      {Tool::Brush, "Flow:", "0", &corvanthel_paint::brush::BrushSettings::flow, 0.01f,
       R"({"brush":{"flow":0.009999999776482582}})"},
      {Tool::Eraser, "Opacity:", "25", &corvanthel_paint::brush::BrushSettings::opacity, 0.25f,
       R"({"brush":{"opacity":0.25}})"},
      {Tool::Pencil, "Opacity:", "75", &corvanthel_paint::brush::BrushSettings::opacity, 0.75f,
       R"({"brush":{"opacity":0.75}})"},
  };
  for (const Case& c : cases) {
    ToolOptionsBar b(c.tool);
    const auto field = b.after_label(c.label, "100");
    ASSERT_TRUE(field) << c.label;
    b.record();
    b.type_into(*field, c.typed);
    EXPECT_EQ(b.brush().*c.field, c.stored) << c.label;
    EXPECT_EQ(b.ran(), (Ran{{"tools.setBrush", std::string(c.sent)}})) << c.label;
  }
}

TEST(PaintOptionsBar, MixerFieldsAndSampleAllLayersEditTheMixerSection) {
  ToolOptionsBar b(Tool::MixerBrush);
  const auto wet = b.after_label("Wet:", "50");
  ASSERT_TRUE(wet);
  b.record();
  b.type_into(*wet, "25");
  EXPECT_EQ(b.brush().mixer.wet, 0.25f);
  const auto check = b.text_at("Sample All Layers");
  ASSERT_TRUE(check);
  b.click({check->x + 4.0f, check->y + 4.0f});
  EXPECT_TRUE(b.brush().mixer.sample_all_layers);
  EXPECT_EQ(b.ran(), (Ran{{"tools.setBrush", R"({"brush":{"mixer":{"wet":0.25}}})"},
                          {"tools.setBrush", R"({"brush":{"mixer":{"sampleAllLayers":true}}})"}}));
}

TEST(PaintOptionsBar, ThePressureForSizeButtonFlipsAndTwoClicksLeaveItAsItWas) {
  ToolOptionsBar b(Tool::Brush);
  // Wide enough for the whole Brush bar, the Brush Settings toggle included.
  b.h.backend.resize({1280.0f, 800.0f});
  b.h.frame();
  const bool was = b.brush().pressure_size;
  const auto icons = b.images();
  // The last two buttons: pressure for size, then symmetry.
  ASSERT_GE(icons.size(), 2u);
  const uik::Vec2 size_button = icons[icons.size() - 2].center();
  b.record();
  b.click(size_button);
  EXPECT_EQ(b.brush().pressure_size, !was);
  b.click(size_button);
  EXPECT_EQ(b.brush().pressure_size, was);
  ASSERT_EQ(b.ran().size(), 2u);
  // The symmetry button beside it does nothing.
  b.click(icons.back().center());
  EXPECT_EQ(b.ran().size(), 2u);
}

TEST(PaintOptionsBar, TheModeListHasEveryBlendModeButPassThroughAndSetsTheBrushMode) {
  for (const Tool tool : {Tool::Brush, Tool::Eraser, Tool::Pencil}) {
    ToolOptionsBar b(tool);
    const auto shown = b.after_label("Mode:", "Normal");
    ASSERT_TRUE(shown) << int(tool);
    b.record();
    b.click({shown->x + 4.0f, shown->y + 4.0f});
    // The list opens below the drop-down; as many entries as fit show, in the modes' order.
    std::vector<std::string> listed;
    std::optional<uik::Vec2> multiply;
    for (const auto& [t, pos] : widget_fixture::texts(b.h.backend.last_output())) {
      if (pos.y < shown->y + 10.0f || pos.x < shown->x - 20.0f || pos.x > shown->x + 100.0f)
        continue;
      listed.push_back(t);
      if (t == "Multiply") multiply = pos;
    }
    std::vector<std::string> want;
    for (std::size_t i = 1; i < corvanthel_color::blend::kBlendModeCount; ++i)
      want.emplace_back(corvanthel_color::blend::label(corvanthel_color::blend::kBlendModes[i]));
    EXPECT_EQ(std::ranges::count(listed, "Pass Through"), 0);
    // Panels behind the list draw before it.
    const auto first = std::ranges::find(listed, "Normal");
    listed.erase(listed.begin(), first);
    ASSERT_GE(listed.size(), 8u);
    listed.resize(std::min(listed.size(), want.size()));
    want.resize(listed.size());
    EXPECT_EQ(listed, want);
    ASSERT_TRUE(multiply);
    b.click({multiply->x + 2.0f, multiply->y + 4.0f});
    EXPECT_EQ(b.brush().mode, corvanthel_color::blend::BlendMode::Multiply);
    EXPECT_EQ(b.ran(), (Ran{{"tools.setBrush", R"({"brush":{"mode":"Multiply"}})"}}));
  }
}

TEST(PaintOptionsBar, ADragOnAFieldIsOneJournalEntry) {
  ToolOptionsBar b(Tool::Brush);
  const auto field = b.after_label("Opacity:", "100");
  ASSERT_TRUE(field);
  std::vector<std::string> keys;
  b.h.app.command_hook = [&](std::string_view id, const corvanthel_base::json::Value& p) {
    if (id == "tools.setBrush") keys.push_back(p.find("coalesce")->as_string());
  };
  const std::size_t journal = b.h.app.engine.journal.size();
  const uik::Vec2 from{field->x + 4.0f, field->y + 6.0f};
  b.h.backend.move_to(from);
  b.h.frame();
  b.h.backend.press();
  b.h.frame();
  for (int step = 1; step <= 4; ++step) {
    b.h.backend.move_to({from.x - 10.0f * float(step), from.y});
    b.h.frame();
  }
  // While the button is held the edits reach the engine, all under the gesture's one key.
  ASSERT_FALSE(keys.empty());
  EXPECT_TRUE(std::ranges::all_of(keys, [&](const std::string& k) { return k == keys[0]; }));
  EXPECT_LT(b.brush().opacity, 1.0f);
  b.h.backend.release();
  b.h.frame();
  b.h.frame();
  EXPECT_GE(b.brush().opacity, 0.0f);
  EXPECT_EQ(b.h.app.engine.journal.size(), journal + 1);
  EXPECT_EQ(b.h.app.engine.journal.back().first, "tools.setBrush");
}

TEST(PaintOptionsBar, GradientModeStylesAndBucketSourceSetTheToolOptions) {
  {
    ToolOptionsBar b(Tool::Gradient);
    auto& o = b.h.app.ui_state.tool_options;
    const std::string style = o.gradient_style;
    const auto shown = b.text_at("Gradient");
    ASSERT_TRUE(shown);
    b.click({shown->x + 4.0f, shown->y + 4.0f});
    std::optional<uik::Vec2> classic;
    for (const auto& [t, pos] : widget_fixture::texts(b.h.backend.last_output()))
      if (t == "Classic gradient") classic = pos;
    ASSERT_TRUE(classic);
    b.click({classic->x + 2.0f, classic->y + 4.0f});
    EXPECT_TRUE(o.gradient_classic);
    EXPECT_EQ(o.gradient_style, style);
    // The style buttons follow the chip and its chevron, then the mode drop-down's.
    const auto icons = b.images();
    ASSERT_GE(icons.size(), 7u);
    const std::string_view keys[] = {"linear", "radial", "angle", "reflected", "diamond"};
    for (std::size_t i = 0; i < 5; ++i) {
      b.click(icons[icons.size() - 5 + i].center());
      EXPECT_EQ(o.gradient_style, keys[i]);
      EXPECT_EQ(b.selected_fills().size(), 1u) << keys[i];
    }
  }
  {
    ToolOptionsBar b(Tool::PaintBucket);
    auto& o = b.h.app.ui_state.tool_options;
    for (const auto& [from, to, pattern] :
         {std::tuple{"Foreground", "Pattern", true}, std::tuple{"Pattern", "Foreground", false}}) {
      const auto shown = b.after_label("Fill:", from);
      ASSERT_TRUE(shown) << from;
      b.click({shown->x + 4.0f, shown->y + 4.0f});
      std::optional<uik::Vec2> entry;
      for (const auto& [t, pos] : widget_fixture::texts(b.h.backend.last_output()))
        if (t == to && pos.y > shown->y + 10.0f) entry = pos;
      ASSERT_TRUE(entry) << to;
      b.click({entry->x + 2.0f, entry->y + 4.0f});
      EXPECT_EQ(o.bucket_fill_pattern, pattern) << to;
      b.h.frame();
    }
  }
}

TEST(PaintOptionsBar, FitScreenAndActualSizeActOnTheActiveViewOnly) {
  ToolOptionsBar b(Tool::Zoom);
  const auto fit = b.text_at("Fit Screen");
  const auto actual = b.text_at("100%");
  ASSERT_TRUE(fit && actual);
  // Without a document both do nothing.
  b.click({fit->x + 2.0f, fit->y + 4.0f});
  b.click({actual->x + 2.0f, actual->y + 4.0f});
  EXPECT_TRUE(b.h.app.ui_state.views.empty());
  b.h.add_document("z.png", 400, 300);
  b.h.frame();
  b.h.frame();
  const auto view = [&]() -> View& { return b.h.app.ui_state.views.at(*b.h.app.engine.active); };
  view().zoom = 0.25f;
  view().fit_pending = false;
  b.click({actual->x + 2.0f, actual->y + 4.0f});
  EXPECT_EQ(view().zoom, 1.0f);
  b.click({fit->x + 2.0f, fit->y + 4.0f});
  // The canvas fits at its next draw and clears the request.
  EXPECT_NE(view().zoom, 1.0f);
  EXPECT_FALSE(view().fit_pending);
}

TEST(PaintOptionsBar, HintsShowTheDisplayFormOfAlt) {
  const std::string alt(shortcuts::pretty("Alt"));
  const std::pair<Tool, std::string> rows[] = {
      {Tool::Eyedropper,
       "Click to sample the foreground colour  ·  " + alt + "-click for background"},
      {Tool::Zoom,
       "Click to zoom in  ·  " + alt + "-click to zoom out  ·  drag right/left to zoom in/out"},
      {Tool::Hand, "Drag to pan  ·  hold Space with any tool"}};
  for (const auto& [tool, hint] : rows) {
    ToolOptionsBar b(tool);
    EXPECT_TRUE(b.text_at(hint)) << hint;
  }
}

// The chip's tip preview: the circles it draws, outside in, as (radius, alpha).
// The ink is white, or black in a light theme (where `white` is false).
std::vector<std::pair<float, std::uint8_t>> chip_circles(float hardness, float size,
                                                         std::vector<std::string>* texts,
                                                         ThemeKind theme = ThemeKind::Ondrel,
                                                         bool white = true) {
  widget_fixture::Backend back(theme);
  corvanthel_paint::brush::BrushSettings brush;
  brush.hardness = hardness;
  brush.size = size;
  const auto draw = widget_fixture::in_region(
      {{10, 10}, {200, 60}}, [&](uik::Ui& ui) { (void)panels::brush_preset_chip(ui, brush, {}); });
  back.frame(draw);
  std::vector<std::pair<float, std::uint8_t>> out;
  for (const auto& c : back.last_output().shapes)
    if (const auto* circle = std::get_if<uik::shape::CircleShape>(&c.shape.v)) {
      EXPECT_EQ(circle->center, (uik::Vec2{24.0f, 21.0f}));
      EXPECT_EQ(circle->fill.r, white ? circle->fill.a : 0);
      out.emplace_back(circle->radius, circle->fill.a);
    }
  if (texts)
    for (const auto& [t, pos] : widget_fixture::texts(back.last_output())) texts->push_back(t);
  return out;
}

TEST(BrushPresetChip, TheTipShowsHardnessAsASoftOrHardDiscAndTheRoundedSize) {
  const std::uint8_t ladder[] = {0, 11, 32, 59, 90, 126, 166, 209, 255};
  struct Case {
    float hardness;
    bool hard;
    float inner;  // the radius of the opaque core
  };
  for (const Case c :
       {Case{0.0f, false, 0.35f}, Case{0.05f, false, 0.35f}, Case{0.5f, false, 3.5f},
        Case{0.98f, false, 6.86f}, Case{0.99f, true, 6.93f}, Case{1.0f, true, 7.0f}}) {
    const auto circles = chip_circles(c.hardness, 20.0f, nullptr);
    ASSERT_EQ(circles.size(), 9u) << c.hardness;
    for (std::size_t k = 0; k < 9; ++k) {
      const float want = c.inner + (7.0f - c.inner) * float(8 - k) / 8.0f;
      EXPECT_NEAR(circles[k].first, want, 1e-5f) << c.hardness << " " << k;
      EXPECT_EQ(circles[k].second, c.hard ? 255 : ladder[k]) << c.hardness << " " << k;
    }
  }
  // On the light theme the same ladder in black.
  const auto pearl = chip_circles(0.5f, 20.0f, nullptr, ThemeKind::Pearl, false);
  ASSERT_EQ(pearl.size(), 9u);
  EXPECT_EQ(pearl.back().second, 255);
  for (const auto& [size, shown] : {std::pair{12.5f, "13"}, std::pair{12.49f, "12"},
                                    std::pair{1.0f, "1"}, std::pair{2500.0f, "2500"}}) {
    std::vector<std::string> texts;
    (void)chip_circles(1.0f, size, &texts);
    EXPECT_EQ(texts, std::vector<std::string>{shown}) << size;
  }
}

TEST(BrushPresetChip, AClickOpensThePickerAndAClickOnTheCanvasClosesIt) {
  ToolOptionsBar b(Tool::Brush);
  const auto popup_open = [&] { return b.h.backend.ctx().any_popup_open(); };
  // The chip stands right of the tool chip's separator.
  const auto icons = b.images();
  ASSERT_GE(icons.size(), 3u);
  const uik::Vec2 chip_chevron = icons[2].center();
  b.click(chip_chevron);
  EXPECT_TRUE(popup_open());
  b.click({500.0f, 400.0f});
  EXPECT_FALSE(popup_open());
  b.click(chip_chevron);
  b.click(chip_chevron);
  EXPECT_FALSE(popup_open());
}

// The bars of the tools whose bar is kept are drawn again from their kept output while nothing
// they show changed: after each change made without input (the brush, the tool options, another
// tool, the Brush Settings panel, a bar built every frame between two kept ones, the theme) the
// window draws as the same window whose pointer rests on the bar's empty end, which builds the
// bar every frame.
TEST(PaintOptionsBar, AKeptBarFollowsEveryChangeMadeWithoutInput) {
  app_fixture::Harness kept, built;
  const uik::Vec2 empty_end{780.0f, 33.0f};
  using Change = std::function<void(app_fixture::Harness&)>;
  const auto brush = [](auto edit) -> Change {
    return [edit](app_fixture::Harness& h) {
      auto b = std::make_shared<corvanthel_paint::brush::BrushSettings>(
          h.app.engine.brush ? *h.app.engine.brush : corvanthel_paint::brush::BrushSettings{});
      edit(*b);
      h.app.engine.brush = std::move(b);
    };
  };
  const auto tool = [](Tool t) -> Change {
    return [t](app_fixture::Harness& h) { h.app.ui_state.tool = t; };
  };
  const std::vector<std::pair<const char*, Change>> changes = {
      {"the brush", tool(Tool::Brush)},
      {"nothing", [](app_fixture::Harness&) {}},
      {"the tip's size and hardness", brush([](corvanthel_paint::brush::BrushSettings& b) {
         b.size = 61.0f;
         b.hardness = 0.3f;
       })},
      {"the mode and opacity", brush([](corvanthel_paint::brush::BrushSettings& b) {
         b.mode = corvanthel_color::blend::BlendMode::Multiply;
         b.opacity = 0.4f;
       })},
      {"pressure for size", brush([](corvanthel_paint::brush::BrushSettings& b) {
         b.pressure_size = !b.pressure_size;
       })},
      {"the pencil", tool(Tool::Pencil)},
      {"auto erase",
       [](app_fixture::Harness& h) { h.app.ui_state.tool_options.pencil_auto_erase = true; }},
      {"the mixer's wetness",
       brush([](corvanthel_paint::brush::BrushSettings& b) { b.mixer.wet = 0.7f; })},
      {"the mixer brush", tool(Tool::MixerBrush)},
      {"the Brush Settings panel",
       [](app_fixture::Harness& h) { h.app.ui_state.panels.brush_settings = true; }},
      {"the paint bucket", tool(Tool::PaintBucket)},
      {"the tolerance",
       [](app_fixture::Harness& h) { h.app.ui_state.tool_options.tolerance = 9.0f; }},
      {"a bar built every frame", tool(Tool::RectMarquee)},
      {"the brush again", tool(Tool::Brush)},
      {"the theme",
       [](app_fixture::Harness& h) { h.app.set_theme(h.backend.ctx(), ThemeKind::Pearl); }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    change(kept);
    change(built);
    // The frame of the change, and one after it.
    for (int i = 0; i < 2; ++i) {
      built.backend.move_to(empty_end);
      kept.frame();
      built.frame();
      EXPECT_TRUE(widget_fixture::same_primitives(kept.backend.last_primitives(),
                                                  built.backend.last_primitives()))
          << "frame " << i;
    }
  }
}

}  // namespace
}  // namespace options_bar_test
