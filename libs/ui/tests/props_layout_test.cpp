// The Properties group: quick actions by layer kind and their rows, kind labels and icons, the
// Adjustments grid, the adjustment layer's switches, and the document's properties (mode, depth
// and unit tables, the canvas resize, the resolution text and a committed width in the window).
#include "corvanthel_ui/props_layout.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "corvanthel_doc/adjust.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/doc_props_ui.hpp"
#include "corvanthel_ui/state.hpp"
#include "widget_fixture.hpp"

namespace props_layout_test {
namespace {

using namespace corvanthel_ui;
namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;
using props_layout::QuickAction;

// One layer of each kind, in the order of the layer kinds.
std::vector<LayerContent> one_of_each_kind() {
  // Only the kind matters to the tables under test, so each content is built empty or with its
  // defaults. The positions matter too: the tests index their expected lists by them, so a kind
  // put elsewhere here must move in those lists as well.
  std::vector<LayerContent> out;
  out.push_back(LayerContent::raster(corvanthel_raster::Surface(corvanthel_raster::PixelFormat{
      corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8, true})));
  out.push_back(LayerContent::group());
  out.push_back(LayerContent(corvanthel_doc::adjust::Adjustment{
      corvanthel_doc::adjust::Adjustment::BrightnessContrast{}}));
  out.push_back(LayerContent(corvanthel_doc::Fill{}));
  out.push_back(LayerContent(corvanthel_doc::text::TextLayer{}));
  out.push_back(LayerContent(corvanthel_doc::vector::ShapeLayer{}));
  out.push_back(LayerContent(LayerContent::Smart{}));
  return out;
}

// Three expected lists run side by side, indexed by the position of the kind in one_of_each_kind.
// Index 4, for example, is the type layer: five actions, the icon "type" and the label "Type
// Layer".
TEST(PropsTables, QuickActionsIconsAndLabelsByKind) {
  // Each action pairs a button text with the command it sends. The third entry is empty on
  // purpose: an adjustment layer has no quick action.
  const std::vector<std::vector<QuickAction>> actions = {
      {{"Remove Background", "layer.removeBackground"}, {"Select Subject", "select.subject"}},
      {{"Ungroup Layers", "layer.ungroupLayers"},
       {"Convert to Smart Object", "layer.smartObjects.convertToSmartObject"}},
      {},
      {{"Rasterize Fill Content", "layer.rasterize.fillContent"}},
      {{"Convert to Shape", "type.convertToShape"},
       {"Convert to Paragraph Text", "type.convertToParagraphText"},
       {"Convert to Point Text", "type.convertToPointText"},
       {"Create Warped Text", "type.warpText"},
       {"Rasterize Type", "type.rasterizeTypeLayer"}},
      {{"Rasterize Shape", "layer.rasterize.shape"},
       {"Convert to Smart Object", "layer.smartObjects.convertToSmartObject"}},
      {{"Edit Contents", "layer.smartObjects.editContents"},
       {"Convert to Layers", "layer.smartObjects.convertToLayers"},
       {"Rasterize Smart Object", "layer.rasterize.smartObject"}}};
  const std::vector<std::string_view> icons = {
      "image", "folder", "sliders-horizontal", "paint-bucket", "type", "pentagon", "app-window"};
  // An adjustment layer is labelled by its adjustment, "Brightness/Contrast" here, while the other
  // kinds have one fixed label each.
  const std::vector<std::string> labels = {
      "Pixel Layer", "Group Layer", "Brightness/Contrast", "Fill Layer",
      "Type Layer",  "Shape Layer", "Smart Object Layer"};
  const auto kinds = one_of_each_kind();
  // The loop indexes three lists of seven entries by the same counter, so the test stops here
  // rather than read past their ends when a kind is added to the helper.
  ASSERT_EQ(kinds.size(), 7u);
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    const auto got = props_layout::quick_action_candidates(kinds[k]);
    // Copied into a vector so that the whole list is compared at once, with its length and order
    // as well as its entries.
    EXPECT_EQ(std::vector<QuickAction>(got.begin(), got.end()), actions[k]) << k;
    EXPECT_EQ(props_layout::kind_icon(kinds[k]), icons[k]) << k;
    // The icon and the actions need only the content, but the label is asked of a whole layer, so
    // one is wrapped around it.
    const Layer layer("L", kinds[k]);
    EXPECT_EQ(props_layout::kind_label(layer), labels[k]) << k;
  }
  Layer board("B", LayerContent::group());
  // An artboard is still a group. Setting this optional value is all that turns the label from
  // "Group Layer" into "Artboard".
  board.content.as_group()->artboard.emplace();
  EXPECT_EQ(props_layout::kind_label(board), "Artboard");

  // Indexes 0 to 15 have names of their own, and 16 and 17 both give the plain "Adjustment". An
  // index behind the named ones must therefore still be answered.
  const std::vector<std::string_view> adjustment_labels = {
      "Brightness/Contrast", "Levels",        "Curves",        "Exposure",     "Vibrance",
      "Hue/Saturation",      "Color Balance", "Black & White", "Photo Filter", "Channel Mixer",
      "Color Lookup",        "Invert",        "Posterize",     "Threshold",    "Gradient Map",
      "Selective Color",     "Adjustment",    "Adjustment"};
  for (std::size_t i = 0; i < adjustment_labels.size(); ++i)
    EXPECT_EQ(props_layout::adjustment_label(i), adjustment_labels[i]) << i;
  // The variant's last kind, an adjustment this build cannot edit, has the plain label.
  const Layer unsupported("U", LayerContent(corvanthel_doc::adjust::Adjustment{
                                   corvanthel_doc::adjust::Adjustment::Unsupported{}}));
  EXPECT_EQ(props_layout::kind_label(unsupported), "Adjustment");
}

// The grid has its own order, which is not that of the label table above: Color Lookup has index
// 10 there but is the last cell here. A cell's position must not be used as an adjustment index.
TEST(PropsTables, TheSixteenAdjustmentCells) {
  using Cell = panels::AdjustmentCell;
  // A cell holds an id, an icon name and the text shown. The id matches the end of a command:
  // clicking the "curves" cell sends "layer.newAdjustmentLayer.curves", as a later test shows.
  const std::vector<Cell> cells = {{"brightnessContrast", "sun", "Brightness/Contrast"},
                                   {"levels", "gauge", "Levels"},
                                   {"curves", "pen-tool", "Curves"},
                                   {"exposure", "scan", "Exposure"},
                                   {"vibrance", "sparkles", "Vibrance"},
                                   {"hueSaturation", "droplet", "Hue/Saturation"},
                                   {"colorBalance", "blend", "Color Balance"},
                                   {"blackWhite", "contrast", "Black & White"},
                                   {"photoFilter", "circle-dot", "Photo Filter"},
                                   {"channelMixer", "sliders-horizontal", "Channel Mixer"},
                                   {"invert", "squares-subtract", "Invert"},
                                   {"posterize", "layers", "Posterize"},
                                   {"threshold", "square", "Threshold"},
                                   {"gradientMap", "palette", "Gradient Map"},
                                   {"selectiveColor", "swatch-book", "Selective Color"},
                                   {"colorLookup", "grid-3x3", "Color Lookup"}};
  const auto got = panels::adjustment_cells();
  EXPECT_EQ(std::vector<Cell>(got.begin(), got.end()), cells);
}

// From 360 points on, two buttons share a row with 8 points between them: (360 − 8) / 2 = 176.
// Each expected row gives its number of buttons and the width of one of them.
TEST(PropsQuickActions, OnePerRowUpTo359PointsTwoFrom360) {
  using Row = props_layout::ButtonRow;
  EXPECT_EQ(props_layout::quick_action_rows(359.0f, 3),
            (std::vector<Row>{{1, 359.0f}, {1, 359.0f}, {1, 359.0f}}));
  // Three actions leave one over for the last row, and that button takes the full 360 points
  // instead of keeping the half width.
  EXPECT_EQ(props_layout::quick_action_rows(360.0f, 3),
            (std::vector<Row>{{2, 176.0f}, {1, 360.0f}}));
  // (361 − 8) / 2 is 176.5, and the half point is dropped. A row may so end a little short of the
  // panel's edge but does not pass it.
  EXPECT_EQ(props_layout::quick_action_rows(361.0f, 2), (std::vector<Row>{{2, 176.0f}}));
  EXPECT_EQ(props_layout::quick_action_rows(400.0f, 1), (std::vector<Row>{{1, 400.0f}}));
  // Without actions there are no rows at all, not one row of zero buttons.
  EXPECT_TRUE(props_layout::quick_action_rows(400.0f, 0).empty());
}

TEST(DocProps, ModeDepthAndUnitTables) {
  using Mode = doc_props_ui::ModeRow;
  // The number in a row is the mode's value, not the row's position: Duotone stands third but has
  // the value 7. Code that looks up the current mode has to compare values, not index the table.
  const auto modes = doc_props_ui::color_modes();
  EXPECT_EQ(std::vector<Mode>(modes.begin(), modes.end()),
            (std::vector<Mode>{{"Bitmap", 0, "image.mode.bitmap", ""},
                               {"Grayscale", 1, "image.mode.grayscale", ""},
                               {"Duotone", 7, "image.mode.duotone", ""},
                               {"Indexed Color", 2, "image.mode.indexedColor", ""},
                               {"RGB Color", 3, "image.mode.rgb", ""},
                               {"CMYK Color", 4, "image.mode.cmyk", ""},
                               {"Lab Color", 5, "image.mode.lab", ""},
                               {"Multichannel", 6, "image.mode.multichannel", ""}}));
  // The mode values are the document's own.
  EXPECT_EQ(std::uint8_t(corvanthel_color::ColorMode::Lab), 5);
  // The fourth text, empty for the modes, is used here to tell integer depths from the floating
  // point one. Here value and position agree, 0 to 2.
  const auto depths = doc_props_ui::bit_depths();
  EXPECT_EQ(std::vector<Mode>(depths.begin(), depths.end()),
            (std::vector<Mode>{{"8 Bits/Channel", 0, "image.mode.bits8", "Integer"},
                               {"16 Bits/Channel", 1, "image.mode.bits16", "Integer"},
                               {"32 Bits/Channel", 2, "image.mode.bits32", "Floating point"}}));
  using Unit = std::pair<std::string_view, std::string_view>;
  const auto units = doc_props_ui::ruler_units();
  EXPECT_EQ(std::vector<Unit>(units.begin(), units.end()),
            (std::vector<Unit>{{"pixels", "Pixels"},
                               {"inches", "Inches"},
                               {"cm", "Centimeters"},
                               {"mm", "Millimeters"},
                               {"points", "Points"},
                               {"picas", "Picas"},
                               {"percent", "Percent"}}));
  // The unit rows carry no value, so their order has to follow the unit type: Percent is 6 and is
  // the seventh row. A unit added in one place only would make this fail or shift the names.
  EXPECT_EQ(std::size_t(corvanthel_engine::prefs::Unit::Percent), 6u);
}

TEST(DocProps, CanvasResizeAndResolutionText) {
  // A canvas of w × h, which of its two fields was committed, whether the sides are linked, and
  // the numbers in the fields. The expected value is empty when no command should be sent.
  struct Case {
    std::uint32_t w, h;
    bool width, height, linked;
    float nw, nh;
    std::optional<std::array<double, 2>> want;
  };
  // A linked side follows the ratio: a height of 333 on 1000 × 500 gives 333 × 1000 / 500 = 666.
  // Results are whole pixels, so 100.4 becomes 100 and the linked height 66.7 becomes 67. No side
  // goes below 1: a width of 1 on 1000 × 10 would give a height of 0.01. The field that was not
  // committed is 0 here and has no effect.
  const Case cases[] = {
      {1000, 500, true, false, true, 500, 0, std::array<double, 2>{500, 250}},
      {1000, 500, true, false, false, 500, 0, std::array<double, 2>{500, 500}},
      {1000, 500, false, true, true, 0, 333, std::array<double, 2>{666, 333}},
      {300, 200, true, false, false, 100.4f, 0, std::array<double, 2>{100, 200}},
      {300, 200, true, false, true, 100.4f, 0, std::array<double, 2>{100, 67}},
      {1000, 500, true, false, true, 1000.3f, 0, std::nullopt},
      {1000, 500, true, false, false, 1000.6f, 0, std::array<double, 2>{1001, 500}},
      {1000, 10, true, false, true, 1, 0, std::array<double, 2>{1, 1}},
      {10, 1000, false, true, true, 0, 0.2f, std::array<double, 2>{1, 1}},
  };
  for (const Case& c : cases) {
    const auto got =
        doc_props_ui::canvas_resize_params(c.w, c.h, c.width, c.height, c.linked, c.nw, c.nh);
    // 1000.3 rounds to the 1000 the canvas already has, so there is nothing to send. 1000.6 rounds
    // to 1001 and does count as a change.
    if (!c.want) {
      EXPECT_FALSE(got) << c.w << "x" << c.h << " " << c.nw;
      continue;
    }
    // The whole parameter object is compared, so both sides must be sent even when one was edited,
    // always with the centre as anchor, and no further key.
    EXPECT_EQ(got, std::optional<json::Value>(json::Object{
                       {"width", (*c.want)[0]}, {"height", (*c.want)[1]}, {"anchor", "center"}}))
        << c.w << "x" << c.h << " " << c.nw << " " << c.nh;
  }
  // One decimal is kept and a zero decimal dropped: 299.96 becomes 300.0 and shows as 300. 72.25
  // has an exact binary value and must go up to 72.3, where plain printf-style formatting would
  // round the tie to the even digit, 72.2.
  for (const auto& [ppi, text] :
       std::vector<std::pair<float, std::string>>{{72.0f, "Resolution: 72 pixels/inch"},
                                                  {299.96f, "Resolution: 300 pixels/inch"},
                                                  {72.25f, "Resolution: 72.3 pixels/inch"},
                                                  {0.04f, "Resolution: 0 pixels/inch"}})
    EXPECT_EQ(doc_props_ui::resolution_text(ppi), text) << ppi;
}

// The window with only the Properties group docked, on `tab`.
struct PropsWindow {
  app_fixture::Harness h;
  // The commands seen by the hook, in order, with their parameters. The hook only records: the
  // commands still run, which is why the tests can check the document afterwards.
  std::vector<std::pair<std::string, json::Value>> ran;
  // Tab 0 shows the properties and tab 1 the Adjustments grid. The hook set below holds `this`, so
  // the window has to stay where it was built and must not be copied or moved.
  explicit PropsWindow(std::uint32_t tab, std::uint32_t w = 64, std::uint32_t hgt = 48) {
    auto& p = h.app.ui_state.panels;
    // With the other panels off, a text such as "Curves" or "W" is not also found in one of them.
    p.color = p.history = p.layers = p.navigator = p.character = false;
    p.properties = true;
    h.app.ui_state.dock.floating.clear();
    h.app.ui_state.dock_tabs.properties = tab;
    h.add_document("doc", w, hgt);
    // Set before the first frame, so a command sent by drawing alone would be recorded too and
    // spoil the checks for an empty or single-entry list.
    h.app.command_hook = [this](std::string_view id, const json::Value& params) {
      ran.emplace_back(std::string(id), params);
    };
    // text_at reads what the last frame drew, so frames have to run before the first lookup.
    h.frame();
    h.frame();
  }
  // Gives the position of the first text that matches exactly and lies right of x = 400, which
  // leaves out equal texts further left. The result is empty when there is none, so the tests
  // assert it before they use the position.
  std::optional<uik::Vec2> text_at(std::string_view text) const {
    for (const auto& [t, pos] : widget_fixture::texts(h.backend.last_output()))
      if (t == text && pos.x > 400.0f) return pos;
    return std::nullopt;
  }
  // Runs the same two steps as the application, logic before drawing, for the clicks that are
  // handed this function. It holds `this` and must not outlive the window.
  uik::NullBackend::UiFn draw() {
    return [this](uik::Context& c) {
      h.app.logic(c);
      h.app.ui(c);
    };
  }
};

TEST(AdjustmentsRoads, ClickingCurvesAddsACurvesLayer) {
  PropsWindow w(1);
  const auto curves = w.text_at("Curves");
  ASSERT_TRUE(curves);
  // The point lies 20 points above the label's position, so the click lands in the cell over its
  // text and not on the text itself.
  w.h.backend.click({curves->x + 4.0f, curves->y - 20.0f}, w.draw());
  ASSERT_FALSE(w.ran.empty());
  EXPECT_EQ(w.ran.front(), (std::pair<std::string, json::Value>{"layer.newAdjustmentLayer.curves",
                                                                json::Object{}}));
  const auto& doc = *w.h.app.engine.active_doc()->doc;
  // New layers go to the back of the list, which is the top of the stack. That the kind is an
  // adjustment proves that the click changed the document and did not merely send a command.
  EXPECT_TRUE(
      std::holds_alternative<corvanthel_doc::adjust::Adjustment>(doc.layers.back().content.kind));
}

TEST(AdjustmentsRoads, ClipToLayerBelowSendsClippedTrue) {
  PropsWindow w(0);
  // A plain layer goes in first, so the layer under the Levels layer is not the Background.
  ASSERT_TRUE(w.h.app.run("layer.new.layer", json::Object{}));
  ASSERT_TRUE(w.h.app.run("layer.newAdjustmentLayer.levels", json::Object{}));
  // The panel has to be drawn for the newly active layer before its texts can be looked up.
  w.h.frame();
  w.h.frame();
  const std::uint64_t id = w.h.app.engine.active_doc()->active_layer()->value;
  EXPECT_TRUE(w.text_at("Levels"));
  const auto clip = w.text_at("Clip to layer below");
  ASSERT_TRUE(clip);
  // Forgets what was recorded while the layers were made, so that front() is the command of the
  // click that follows.
  w.ran.clear();
  w.h.backend.click({clip->x + 10.0f, clip->y + 6.0f}, w.draw());
  ASSERT_FALSE(w.ran.empty());
  EXPECT_EQ(w.ran.front(), (std::pair<std::string, json::Value>{
                               "layer.setProps", json::Object{{"layer", id}, {"clipped", true}}}));
  EXPECT_TRUE(w.h.app.engine.active_doc()->doc->layers.back().clipped);
  // The reset sends the layer alone.
  const auto reset = w.text_at("Reset to defaults");
  ASSERT_TRUE(reset);
  w.ran.clear();
  w.h.backend.click({reset->x + 4.0f, reset->y + 6.0f}, w.draw());
  ASSERT_FALSE(w.ran.empty());
  EXPECT_EQ(w.ran.front(), (std::pair<std::string, json::Value>{"layer.setAdjustment",
                                                                json::Object{{"layer", id}}}));
}

TEST(DocPropsRoads, ALinkedWidthOf500On1000By500MakesTheCanvas500By250) {
  PropsWindow w(0, 1000, 500);
  // The Background is active: the document's properties show.
  ASSERT_TRUE(w.text_at("Document"));
  const auto width_label = w.text_at("W");
  ASSERT_TRUE(width_label);
  // The link button stands left of the W label, 14 points below the block's top.
  w.h.backend.click({width_label->x - 18.0f, width_label->y + 16.0f}, w.draw());
  // The link has to be on before the width is committed. Unlinked, the same entry would give 500 ×
  // 500, as in the second case of the canvas table.
  w.h.frame();
  // The width field follows the 18-point label cell.
  const uik::Vec2 field{width_label->x + 40.0f, width_label->y + 6.0f};
  w.h.backend.click(field, w.draw());
  w.h.backend.click(field, w.draw());  // a second click starts typing
  // Selects the number already in the field, so that the typed digits replace it instead of being
  // added to it.
  w.h.backend.key(uik::Key::A, uik::Modifiers{.command = true});
  w.h.frame();
  w.h.backend.text("500");
  w.h.frame();
  EXPECT_TRUE(w.ran.empty());  // nothing while typing
  w.h.backend.key(uik::Key::Enter);
  w.h.frame();
  w.h.frame();
  // Exactly one command for the whole interaction: neither the link button, the clicks into the
  // field nor the typing may send one of their own.
  ASSERT_EQ(w.ran.size(), 1u);
  EXPECT_EQ(w.ran.front(),
            (std::pair<std::string, json::Value>{
                "image.canvasSize",
                json::Object{{"width", 500.0}, {"height", 250.0}, {"anchor", "center"}}}));
  // Looked up after the command has run, so this is the document as the command left it.
  const auto& doc = *w.h.app.engine.active_doc()->doc;
  EXPECT_EQ(doc.size.width, 500u);
  EXPECT_EQ(doc.size.height, 250u);
}

}  // namespace
}  // namespace props_layout_test
