// The Channels panel: the rows and their names, shortcuts, eyes and highlights for every
// colour mode with alpha, spot, quick-mask and layer-mask rows; each row kind's context menu
// whole; the overlay tables; the eye and click commands; and the panel in the window, where a
// click on the layer-mask row sets the mask target and a rename goes through "Rename Channel…".
#include "corvanthel_ui/channels_panel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>

#include "app_fixture.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/state.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "widget_fixture.hpp"

namespace channels_panel_test {
namespace {

namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;
namespace chan = corvanthel_ui::channels_panel;
using chan::Row;
using corvanthel_doc::AlphaChannel;
using corvanthel_doc::ColorMode;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using RK = chan::Row::Kind;

// Builds a grey 8-bit channel with nothing painted in it, overlaid in red at half opacity where it
// is masked. With spot set it also carries an ink, which is what makes the panel treat it as a
// spot channel.
AlphaChannel alpha(std::string name, bool spot = false) {
  AlphaChannel a{
      std::move(name),
      corvanthel_raster::Surface(corvanthel_color::PixelFormat{
          corvanthel_color::ColorMode::Grayscale, corvanthel_color::SampleType::U8, false}),
      std::nullopt,
      corvanthel_color::Color{ColorMode::Rgb, {1, 0, 0, 0}, 1},
      0.5f,
      corvanthel_doc::ColorIndicates::MaskedAreas};
  if (spot) a.spot = std::pair{corvanthel_color::Color{ColorMode::Rgb, {0, 0.5f, 1, 0}, 1}, 0.5f};
  return a;
}

// Channel 0 is a plain alpha channel and channel 1 a spot channel, so the tests below can name
// them by index. The quick mask is held apart from that list and takes no index.
Document channel_doc(ColorMode mode, bool quick = false) {
  Document d("d", 40, 10, mode, corvanthel_doc::SampleType::U8);
  d.channels.push_back(alpha("Alpha 1"));
  d.channels.push_back(alpha("Ink", true));
  if (quick) d.quick_mask = alpha("Quick Mask");
  return d;
}

// "name:n" of every row (n the shortcut digit or "-"), with "*" for italic names.
std::vector<std::string> channel_row_names(const Document& doc, const Layer* masked) {
  // The other inputs keep their defaults.
  chan::ListInputs in;
  in.doc = &doc;
  in.mask_layer = masked;
  std::vector<std::string> out;
  // Whether a mask row exists comes from the flag given to rows, but its name comes from the layer
  // in the inputs, so both are derived from the same pointer.
  for (const Row& r : chan::rows(doc, masked != nullptr)) {
    const chan::RowLook l = chan::look(r, in);
    out.push_back(l.name + ":" + (l.shortcut ? std::to_string(*l.shortcut) : "-") +
                  (l.italic ? "*" : ""));
  }
  return out;
}

// Digits start at 2 with the composite and run on through the colour and alpha channels. In CMYK
// the composite is 2, the four plates 3 to 6, "Alpha 1" 7 and "Ink" 8. The layer mask and the
// quick mask have no digit and use none up, so the mask row standing between "Black" and "Alpha 1"
// leaves no gap. A multichannel document lists no composite or colour rows, yet its alpha channels
// still begin at 6.
TEST(ChannelsRows, TheRowNamesOfEveryModeWhole) {
  using V = std::vector<std::string>;
  // This layer is never added to a document; the list only reads its name and mask through the
  // inputs.
  Layer masked("Portrait", corvanthel_doc::LayerContent::group());
  masked.mask = corvanthel_doc::LayerMask::reveal_all();
  struct Case {
    ColorMode mode;
    V rows;
  };
  const Case cases[] = {
      {ColorMode::Grayscale,
       {"Gray:2", "Portrait Mask:-*", "Alpha 1:3", "Ink:4*", "Quick Mask:-*"}},
      {ColorMode::Bitmap, {"Gray:2", "Portrait Mask:-*", "Alpha 1:3", "Ink:4*", "Quick Mask:-*"}},
      {ColorMode::Duotone, {"Gray:2", "Portrait Mask:-*", "Alpha 1:3", "Ink:4*", "Quick Mask:-*"}},
      {ColorMode::Rgb,
       {"RGB:2", "Red:3", "Green:4", "Blue:5", "Portrait Mask:-*", "Alpha 1:6", "Ink:7*",
        "Quick Mask:-*"}},
      {ColorMode::Indexed,
       {"RGB:2", "Red:3", "Green:4", "Blue:5", "Portrait Mask:-*", "Alpha 1:6", "Ink:7*",
        "Quick Mask:-*"}},
      {ColorMode::Cmyk,
       {"CMYK:2", "Cyan:3", "Magenta:4", "Yellow:5", "Black:6", "Portrait Mask:-*", "Alpha 1:7",
        "Ink:8*", "Quick Mask:-*"}},
      {ColorMode::Lab,
       {"Lab:2", "Lightness:3", "a:4", "b:5", "Portrait Mask:-*", "Alpha 1:6", "Ink:7*",
        "Quick Mask:-*"}},
      {ColorMode::Multichannel, {"Portrait Mask:-*", "Alpha 1:6", "Ink:7*", "Quick Mask:-*"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(channel_row_names(channel_doc(c.mode, true), &masked), c.rows);
  // Without the quick mask and the layer mask; the fifth alpha channel of an RGB document and
  // those after it have no shortcut.
  Document rgb = channel_doc(ColorMode::Rgb);
  // The list grows to six channels from digit 6 on: A4 takes 9, and A5 would need 10, which is no
  // single digit.
  for (int i = 3; i <= 6; ++i) rgb.channels.push_back(alpha("A" + std::to_string(i)));
  EXPECT_EQ(channel_row_names(rgb, nullptr), (V{"RGB:2", "Red:3", "Green:4", "Blue:5", "Alpha 1:6",
                                                "Ink:7*", "A3:8", "A4:9", "A5:-", "A6:-"}));
  EXPECT_EQ(channel_row_names(
                Document("d", 4, 4, ColorMode::Grayscale, corvanthel_doc::SampleType::U8), nullptr),
            (V{"Gray:2"}));
  // References.
  EXPECT_EQ((Row{RK::Composite, 0}).reference(), json::Value("composite"));
  // A colour channel is wrapped in an object because a bare number already means an alpha channel;
  // without that, colour 1 and alpha 1 would read the same.
  EXPECT_EQ((Row{RK::ColorChannel, 2}).reference(), json::Value(json::Object{{"color", 2u}}));
  EXPECT_EQ((Row{RK::AlphaChannel, 1}).reference(), json::Value(1u));
  EXPECT_EQ((Row{RK::QuickMask, 0}).reference(), json::Value("quickMask"));
  EXPECT_EQ((Row{RK::LayerMask, 0}).reference(), json::Value("mask"));
}

// One set of inputs is changed step by step, so each block of checks depends on what the blocks
// before it left behind.
TEST(ChannelsRows, EyesAndHighlights) {
  const Document doc = channel_doc(ColorMode::Rgb);
  Layer masked("M", corvanthel_doc::LayerContent::group());
  masked.mask = corvanthel_doc::LayerMask::reveal_all();
  chan::ListInputs in;
  in.doc = &doc;
  in.mask_layer = &masked;
  // Hiding green turns off the composite's eye only.
  in.view.hidden_colors = {false, true};
  // Only the first alpha channel has an entry. The two lists treat a missing entry in opposite
  // ways: an alpha channel past the end is hidden, a colour channel past the end is shown.
  in.view.visible_alphas = {true};
  // Captures the inputs by reference, so each call sees their state at that moment.
  const auto lk = [&](RK k, std::uint64_t i = 0) { return chan::look({k, i}, in); };
  EXPECT_FALSE(lk(RK::Composite).eye);
  EXPECT_TRUE(lk(RK::ColorChannel, 0).eye);
  EXPECT_FALSE(lk(RK::ColorChannel, 1).eye);
  // Blue has no entry in the two-element hidden list and so counts as shown.
  EXPECT_TRUE(lk(RK::ColorChannel, 2).eye);
  EXPECT_TRUE(lk(RK::AlphaChannel, 0).eye);
  EXPECT_FALSE(lk(RK::AlphaChannel, 1).eye);  // past the list: hidden
  EXPECT_FALSE(lk(RK::LayerMask).eye);
  // The composite target lights the composite and every colour row.
  EXPECT_TRUE(lk(RK::Composite).highlighted);
  // Green is lit although its eye is off: the highlight follows the target, not the visibility.
  EXPECT_TRUE(lk(RK::ColorChannel, 1).highlighted);
  EXPECT_FALSE(lk(RK::AlphaChannel, 0).highlighted);
  // The mask shown alone in gray: colour eyes off; the composite's eye goes back to overlay.
  in.view.hidden_colors.clear();
  // The mask view is described by two flags that have to agree: shown in grey means it is also not
  // off.
  in.gray_mask = true;
  in.mask_view_off = false;
  EXPECT_FALSE(lk(RK::Composite).eye);
  EXPECT_FALSE(lk(RK::ColorChannel, 0).eye);
  EXPECT_TRUE(lk(RK::LayerMask).eye);
  using C = std::pair<std::string, json::Value>;
  // With the mask alone on screen, the composite's eye brings the colours back by turning the grey
  // view into an overlay, rather than by switching the mask view off.
  EXPECT_EQ(chan::eye_command({RK::Composite, 0}, in),
            (C{"view.layerMask", json::Object{{"layer", masked.id.value}, {"mode", "overlay"}}}));
  // The mask's own eye is a plain switch: off when the mask is shown in any way, and overlay when
  // it is not, as the next check shows.
  EXPECT_EQ(chan::eye_command({RK::LayerMask, 0}, in),
            (C{"view.layerMask", json::Object{{"layer", masked.id.value}, {"mode", "off"}}}));
  in.gray_mask = false;
  in.mask_view_off = true;
  EXPECT_EQ(chan::eye_command({RK::LayerMask, 0}, in),
            (C{"view.layerMask", json::Object{{"layer", masked.id.value}, {"mode", "overlay"}}}));
  // An eye sends the opposite of the current state. Alpha 0 is visible since the start of the
  // test, and green became visible when the hidden list was cleared, so both commands ask for
  // false.
  EXPECT_EQ(chan::eye_command({RK::AlphaChannel, 0}, in),
            (C{"channel.setVisible", json::Object{{"channel", 0u}, {"visible", false}}}));
  EXPECT_EQ(chan::eye_command({RK::ColorChannel, 1}, in),
            (C{"channel.setVisible",
               json::Object{{"channel", json::Object{{"color", 1u}}}, {"visible", false}}}));
  // The mask targeted: only its row is lit.
  in.layer_mask_targeted = true;
  // The view's target is still the default composite here, so the mask flag has to win over it for
  // the composite and colour rows to go dark.
  EXPECT_TRUE(lk(RK::LayerMask).highlighted);
  EXPECT_FALSE(lk(RK::Composite).highlighted);
  EXPECT_FALSE(lk(RK::ColorChannel, 0).highlighted);
  // With a quick mask only the quick-mask row is lit by the composite target.
  const Document quick = channel_doc(ColorMode::Rgb, true);
  // Fresh inputs, so that the mask flags set above cannot influence the quick-mask rows.
  chan::ListInputs q;
  q.doc = &quick;
  EXPECT_TRUE(chan::look({RK::QuickMask, 0}, q).highlighted);
  EXPECT_FALSE(chan::look({RK::Composite, 0}, q).highlighted);
  EXPECT_FALSE(chan::look({RK::ColorChannel, 0}, q).highlighted);
}

// A click gives a command and, through the last argument, a request about the mask target: true
// sets it, false clears it and an empty value leaves it alone. With Command held the click loads a
// selection instead, and the other keys choose the operation: none is new, Shift adds, Alt
// subtracts and both intersect. Without Command, Shift and Alt change nothing. The layer mask has
// no channel target of its own, so its row targets the composite and asks for the mask through the
// request.
TEST(ChannelsRows, ClicksTargetAndCommandClicksLoad) {
  const Document doc = channel_doc(ColorMode::Rgb, true);
  Layer masked("M", corvanthel_doc::LayerContent::group());
  masked.mask = corvanthel_doc::LayerMask::reveal_all();
  chan::ListInputs in;
  in.doc = &doc;
  in.mask_layer = &masked;
  struct Case {
    Row row;
    bool command, shift, alt;
    std::string id;
    json::Value params;
    std::optional<bool> request;
  };
  const Case cases[] = {
      {{RK::AlphaChannel, 1},
       true,
       true,
       false,
       "select.loadSelection",
       json::Object{{"channel", 1u}, {"operation", "add"}},
       std::nullopt},
      {{RK::ColorChannel, 1},
       true,
       false,
       true,
       "select.loadSelection",
       json::Object{{"channel", json::Object{{"color", 1u}}}, {"operation", "subtract"}},
       std::nullopt},
      {{RK::LayerMask, 0},
       true,
       true,
       true,
       "select.loadSelection",
       json::Object{{"channel", "mask"}, {"layer", masked.id.value}, {"operation", "intersect"}},
       std::nullopt},
      {{RK::Composite, 0},
       true,
       false,
       false,
       "select.loadSelection",
       json::Object{{"channel", "composite"}, {"operation", "new"}},
       std::nullopt},
      {{RK::AlphaChannel, 1},
       false,
       true,
       false,
       "channel.target",
       json::Object{{"channel", 1u}},
       std::nullopt},  // Shift alone just targets
      {{RK::LayerMask, 0},
       false,
       false,
       false,
       "channel.target",
       json::Object{{"channel", "composite"}},
       true},
      {{RK::QuickMask, 0},
       false,
       false,
       false,
       "channel.target",
       json::Object{{"channel", "composite"}},
       std::nullopt},
      {{RK::Composite, 0},
       false,
       false,
       false,
       "channel.target",
       json::Object{{"channel", "composite"}},
       false},
      {{RK::ColorChannel, 2},
       false,
       false,
       true,
       "channel.target",
       json::Object{{"channel", json::Object{{"color", 2u}}}},
       false},
  };
  for (const Case& c : cases) {
    // Declared inside the loop so a request left by one case cannot satisfy the next.
    std::optional<bool> request;
    const auto got = chan::click_command(c.row, in, c.command, c.shift, c.alt, request);
    EXPECT_EQ(got.first, c.id);
    EXPECT_EQ(got.second, c.params) << c.id;
    EXPECT_EQ(request, c.request) << json::write_compact(c.params);
  }
}

// A menu as text: "label=id params" per entry, "---" for separators, "overlay(ref)".
std::vector<std::string> menu_text(const std::vector<chan::MenuEntry>& entries) {
  std::vector<std::string> out;
  // Anything that is neither an item nor the overlay submenus is written as a separator. A tick is
  // part of the label, so it shows up in the text as well.
  for (const auto& e : entries) {
    if (const auto* m = std::get_if<chan::MenuItem>(&e)) {
      out.push_back(m->label + "=" + m->id + " " + json::write_compact(m->params));
    } else if (const auto* o = std::get_if<chan::OverlayMenus>(&e)) {
      out.push_back("overlay(" + json::write_compact(o->channel) + ")");
    } else {
      out.push_back("---");
    }
  }
  return out;
}

// Image 0 is the composite and image i is colour channel i − 1 in grey. Each is a square as wide
// as the image's longest side, at most 56, with the image centred in it.
TEST(ChannelsThumbnails, TheCompositeAndEachColourChannelInTheDocumentsMode) {
  using corvanthel_color::Color;
  struct Case {
    ColorMode mode;
    Color background;
    std::uint32_t width, height;
    std::size_t side, top;  // the square's side and the first row of the image in it
    std::array<std::uint8_t, 3> composite;
    std::vector<std::uint8_t> greys;  // one per colour channel
    int tolerance;
  };
  // The first row follows from the sizes: 40 × 10 sits in a square of 40 at (40 − 10) / 2 = 15,
  // and 200 × 100 shrinks to 56 × 28, which starts at (56 − 28) / 2 = 14. For Lab, 53.6 % of 255
  // is about 137. The backgrounds are given in RGB whatever the document's mode, so the converted
  // cases allow a small tolerance.
  const Case cases[] = {
      {ColorMode::Rgb, Color{ColorMode::Rgb, {1.0f, 0.5f, 0.0f, 0.0f}, 1}, 40, 10, 40, 15,
       {255, 128, 0}, {255, 128, 0}, 0},
      // Reduced to a longest side of 56, centred in the square.
      {ColorMode::Rgb, Color{ColorMode::Rgb, {0.0f, 0.0f, 1.0f, 0.0f}, 1}, 200, 100, 56, 14,
       {0, 0, 255}, {0, 0, 255}, 0},
      // No ink on white: every plate shows white, not black.
      {ColorMode::Cmyk, Color{ColorMode::Rgb, {1.0f, 1.0f, 1.0f, 0.0f}, 1}, 10, 10, 10, 0,
       {255, 255, 255}, {255, 255, 255, 255}, 1},
      // sRGB 128 grey: L* 53.6 of 100, a and b at their middle.
      {ColorMode::Lab, Color{ColorMode::Rgb, {128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 0.0f}, 1},
       10, 20, 20, 0, {128, 128, 128}, {137, 128, 128}, 2},
      {ColorMode::Grayscale, Color{ColorMode::Rgb, {1.0f, 1.0f, 1.0f, 0.0f}, 1}, 10, 10, 10, 0,
       {255, 255, 255}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(corvanthel_color::name(c.mode)) + " " + std::to_string(c.width));
    const Document doc = Document::with_background("d", c.width, c.height, c.mode,
                                                   corvanthel_doc::SampleType::U8, c.background);
    const std::vector<uik::ColorImage> images = chan::composite_images(doc);
    // A grayscale document has an empty list of greys and must give the composite alone, with no
    // second image repeating it.
    ASSERT_EQ(images.size(), 1 + c.greys.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
      const uik::ColorImage& image = images[i];
      ASSERT_EQ(image.width(), c.side);
      ASSERT_EQ(image.height(), c.side);
      // Transparent above the image when it is wider than tall, opaque inside it.
      if (c.top > 0) {
        EXPECT_EQ(image.at(0, c.top - 1).a, 0);
      }
      // The middle column of the first image row lies inside the image for wide and tall documents
      // alike; column 0 would fall in the transparent margin of the 10 × 20 one.
      const uik::Color32 inside = image.at(c.side / 2, c.top);
      EXPECT_EQ(inside.a, 255);
      // A channel's grey has the same value in red, green and blue, so one expected number is
      // spread over all three.
      const std::array<std::uint8_t, 3> want =
          i == 0 ? c.composite : std::array<std::uint8_t, 3>{c.greys[i - 1], c.greys[i - 1],
                                                             c.greys[i - 1]};
      EXPECT_NEAR(inside.r, want[0], c.tolerance) << "image " << i;
      EXPECT_NEAR(inside.g, want[1], c.tolerance) << "image " << i;
      EXPECT_NEAR(inside.b, want[2], c.tolerance) << "image " << i;
    }
  }
}

// Menus are compared whole, as text, so an entry that is added, lost or moved fails the test along
// with a wrong command or parameter.
TEST(ChannelsMenus, EachRowKindsContextMenuWhole) {
  using V = std::vector<std::string>;
  Document doc = channel_doc(ColorMode::Rgb, true);
  // Set away from the default so the tick moves to the second entry here, while the quick mask
  // below keeps it on the first.
  doc.channels[0].indicates = corvanthel_doc::ColorIndicates::SelectedAreas;
  Layer masked("M", corvanthel_doc::LayerContent::group());
  masked.mask = corvanthel_doc::LayerMask::reveal_all();
  chan::ListInputs in;
  in.doc = &doc;
  in.mask_layer = &masked;
  const V common = {
      "---", "New Channel…=channel.new {}",     "New Spot Channel…=channel.newSpot {}",
      "---", "Split Channels=channel.split {}", "Merge Channels…=channel.merge {}"};
  // Takes the row's own entries by value and appends the shared tail, which each row kind tested
  // here ends with.
  const auto with_common = [&](V head) {
    head.insert(head.end(), common.begin(), common.end());
    return head;
  };
  EXPECT_EQ(menu_text(chan::menu_entries({RK::Composite, 0}, in)),
            with_common({R"(Duplicate Channel=channel.duplicate {"channel":"composite"})"}));
  EXPECT_EQ(menu_text(chan::menu_entries({RK::ColorChannel, 1}, in)),
            with_common({R"(Duplicate Channel=channel.duplicate {"channel":{"color":1}})"}));
  EXPECT_EQ(
      menu_text(chan::menu_entries({RK::AlphaChannel, 0}, in)),
      with_common(
          {R"(Duplicate Channel=channel.duplicate {"channel":0})",
           R"(Delete Channel=channel.delete {"channel":0})", "Rename Channel…=ui.renameChannel 0",
           "---",
           R"(Color Indicates Masked Areas=channel.options {"channel":0,"indicates":"masked"})",
           R"(✓ Color Indicates Selected Areas=channel.options {"channel":0,"indicates":"selected"})",
           "overlay(0)"}));
  // A spot channel has no choice of indicated areas and no overlay submenus. It offers merging
  // instead, and a conversion that goes through the same options command as the choice of areas.
  EXPECT_EQ(
      menu_text(chan::menu_entries({RK::AlphaChannel, 1}, in)),
      with_common(
          {R"(Duplicate Channel=channel.duplicate {"channel":1})",
           R"(Delete Channel=channel.delete {"channel":1})", "Rename Channel…=ui.renameChannel 1",
           "---", R"(Merge Spot Channel=channel.mergeSpot {"channel":1})",
           R"(Convert to Alpha Channel=channel.options {"channel":1,"indicates":"masked"})"}));
  // The quick mask is addressed by name instead of an index, and it is left rather than deleted,
  // renamed or duplicated.
  EXPECT_EQ(
      menu_text(chan::menu_entries({RK::QuickMask, 0}, in)),
      with_common(
          {R"(Exit Quick Mask=select.editInQuickMaskMode {"on":false})",
           R"(✓ Color Indicates Masked Areas=channel.options {"channel":"quickMask","indicates":"masked"})",
           R"(Color Indicates Selected Areas=channel.options {"channel":"quickMask","indicates":"selected"})",
           R"(overlay("quickMask"))"}));
  EXPECT_EQ(menu_text(chan::menu_entries({RK::LayerMask, 0}, in)),
            with_common({"Disable Layer Mask=layer.layerMask.enabled {}",
                         "Delete Layer Mask=layer.layerMask.delete {}"}));
  // The inputs point at this layer, so the change is seen without setting them again. Only the
  // label changes; the command is the same for both directions.
  masked.mask->enabled = false;
  EXPECT_EQ(menu_text(chan::menu_entries({RK::LayerMask, 0}, in)).front(),
            "Enable Layer Mask=layer.layerMask.enabled {}");
}

// Both tables are compared with their order, since a reordered entry would otherwise go unnoticed.
TEST(ChannelsMenus, TheOverlayTables) {
  std::vector<std::pair<std::string_view, std::string_view>> colors;
  for (const auto& c : chan::overlay_color_table()) colors.emplace_back(c.label, c.value);
  EXPECT_EQ(colors,
            (std::vector<std::pair<std::string_view, std::string_view>>{{"Red", "#ff0000"},
                                                                        {"Green", "#00c000"},
                                                                        {"Blue", "#0050ff"},
                                                                        {"Cyan", "#00d0e0"},
                                                                        {"Magenta", "#e000c0"},
                                                                        {"Yellow", "#f0d000"}}));
  // Whole percentages, unlike the fraction from 0 to 1 that a channel stores: 50 here stands for
  // 0.5 there.
  const auto o = chan::overlay_opacity_table();
  EXPECT_EQ(std::vector(o.begin(), o.end()), (std::vector<std::int32_t>{25, 50, 75, 100}));
}

// The window with the Channels tab of an RGB document with two alpha channels, a quick mask
// and a masked active layer.
struct ChannelsWindow {
  app_fixture::Harness h{uik::Vec2{900.0f, 900.0f}};
  // The id and parameters of each command reported by the hook, in order. Tests clear it just
  // before the click they care about, so that entry 0 is the first command of that click.
  std::vector<std::pair<std::string, json::Value>> ran;
  ChannelsWindow() {
    // With these panels closed and the second dock tab chosen, the channel list has the room to
    // show all its rows.
    h.app.ui_state.panels.color = false;
    h.app.ui_state.panels.properties = false;
    h.app.ui_state.dock_tabs.layers = 1;
    Document doc =
        Document::with_background("doc", 64, 48, ColorMode::Rgb, corvanthel_doc::SampleType::U8,
                                  corvanthel_color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
    doc.channels.push_back(alpha("Alpha 1"));
    doc.channels.push_back(alpha("Alpha 2"));
    Layer l("Masked", corvanthel_doc::LayerContent::raster(corvanthel_raster::Surface(
                          corvanthel_color::PixelFormat{corvanthel_color::ColorMode::Rgb,
                                                        corvanthel_color::SampleType::U8, true})));
    // The mask is what gives the list its "Masked Mask" row.
    l.mask = corvanthel_doc::LayerMask::reveal_all();
    doc.layers.emplace_back(std::move(l));
    h.app.engine.add_document(std::move(doc), std::nullopt);
    h.app.sync_views();
    // The hook keeps a pointer to this object, so a window must stay where it was constructed and
    // not be copied or moved.
    h.app.command_hook = [this](std::string_view id, const json::Value& p) {
      ran.emplace_back(std::string(id), p);
    };
    // Two frames, because the first only sets the toolkit up and the tests need the drawn text to
    // find their rows.
    h.frame();
    h.frame();
  }
  uik::NullBackend::UiFn draw() {
    return [this](uik::Context& c) {
      h.app.logic(c);
      h.app.ui(c);
    };
  }
  // Submenu titles end in blanks before their arrow.
  std::optional<uik::Vec2> text_at(std::string_view text) const {
    // The text must match up to trailing blanks, so a longer name that merely starts the same is
    // passed over. The search reads the last drawn frame, so a change is only found after another
    // frame.
    for (const auto& [t, pos] : widget_fixture::texts(h.backend.last_output()))
      if (t.starts_with(text) && t.find_first_not_of(' ', text.size()) == std::string::npos)
        return pos;
    return std::nullopt;
  }
  // Clicks a little inside the text and then draws once more, so the next lookup sees the result.
  // When the text is missing, the assertion leaves only this helper; the calling test goes on with
  // a recorded failure.
  void click_text(std::string_view text, uik::PointerButton b = uik::PointerButton::Primary) {
    const auto at = text_at(text);
    ASSERT_TRUE(at) << text;
    h.backend.click({at->x + 4.0f, at->y + 6.0f}, draw(), b);
    h.frame();
  }
};

TEST(ChannelsWindow, TheMaskRowSetsTheMaskTargetAndTargetsTheComposite) {
  ChannelsWindow w;
  EXPECT_TRUE(w.text_at("Red"));
  EXPECT_TRUE(w.text_at("Alpha 2"));
  EXPECT_TRUE(w.text_at("Masked Mask"));
  // Targets an alpha channel first; starting from the composite, the check that the mask row
  // targets it would pass even if nothing happened.
  w.click_text("Alpha 1");
  EXPECT_EQ(w.h.app.engine.active_doc()->channel_view.target.kind,
            corvanthel_engine::channel_cmds::ViewTarget::Kind::Alpha);
  w.ran.clear();
  w.click_text("Masked Mask");
  ASSERT_FALSE(w.ran.empty());
  EXPECT_EQ(w.ran[0], (std::pair<std::string, json::Value>{
                          "channel.target", json::Object{{"channel", "composite"}}}));
  // The command alone cannot tell the mask from the composite, as both target the composite. This
  // flag is the difference, and the click on a colour row below has to clear it.
  EXPECT_TRUE(w.h.app.ui_state.mask_target);
  EXPECT_EQ(w.h.app.engine.active_doc()->channel_view.target.kind,
            corvanthel_engine::channel_cmds::ViewTarget::Kind::Composite);
  w.click_text("Green");
  EXPECT_FALSE(w.h.app.ui_state.mask_target);
}

// Follows the rename from the context menu through typing to the stored name, then uses the
// renamed row to reach the opacity submenu.
TEST(ChannelsWindow, RenameChannelFromTheMenuAndOverlayOpacity) {
  ChannelsWindow w;
  w.click_text("Alpha 2", uik::PointerButton::Secondary);
  w.click_text("Rename Channel…");
  // Typed input goes to the field that has the focus, so the rename field is given another frame
  // before the keys arrive.
  w.h.frame();
  // Selects the old name so that the typed text replaces it. The blanks around "Sky" check that
  // the name is trimmed before it is stored.
  w.h.backend.key(uik::Key::A, {.ctrl = true, .command = true});
  w.h.backend.text("  Sky  ");
  w.h.frame();
  w.h.backend.key(uik::Key::Enter);
  w.h.frame();
  w.h.frame();
  EXPECT_EQ(w.h.app.engine.active_doc()->doc->channels[1].name, "Sky");
  // The second alpha channel's 50 %.
  w.click_text("Sky", uik::PointerButton::Secondary);
  // Opens a submenu, whose title is drawn with blanks after it; the text lookup allows for them.
  w.click_text("Overlay Opacity");
  // Cleared only now, so that entry 0 can come from nothing but the choice of the percentage.
  w.ran.clear();
  w.click_text("50%");
  ASSERT_FALSE(w.ran.empty());
  EXPECT_EQ(w.ran[0], (std::pair<std::string, json::Value>{
                          "channel.options", json::Object{{"channel", 1u}, {"opacity", 50}}}));
  EXPECT_FALSE(w.text_at("50%"));  // the whole menu closed
}

TEST(ChannelsWindow, TheButtonBarShowsUnderTheListAndCreatesAChannel) {
  ChannelsWindow w;
  // The button bar's icons: textured meshes in the dock below every row of the list.
  const auto quick = w.text_at("Alpha 2");
  // This is the last row of the list, and its position is the line below which the button bar is
  // looked for.
  ASSERT_TRUE(quick);
  std::vector<uik::Rect> icons;
  // Icons are told from text by their texture: glyphs use the font texture, so other non-empty
  // meshes are candidates.
  for (const auto& c : w.h.backend.last_output().shapes)
    if (const auto* m = std::get_if<uik::shape::MeshShape>(&c.shape.v);
        m && m->mesh->texture_id != uik::kFontTexture && !m->mesh->vertices.empty()) {
      // Starts from the first vertex and grows over the rest to get the mesh's bounding box.
      // Starting from an empty rectangle at the origin would stretch each box to the corner of the
      // window.
      uik::Rect r{m->mesh->vertices.front().pos, m->mesh->vertices.front().pos};
      for (const auto& v : m->mesh->vertices) r = r.union_with({v.pos, v.pos});
      // Right of 500 keeps to the dock of the 900-wide window, and 20 below the last row's text
      // leaves out the thumbnails and eyes of the list.
      if (r.min.x > 500.0f && r.min.y > quick->y + 20.0f) icons.push_back(r);
    }
  ASSERT_EQ(icons.size(), 4u);
  // Sorted from right to left, because the order in which shapes are drawn need not be the order
  // on screen.
  std::ranges::sort(icons, std::greater{}, [](const uik::Rect& r) { return r.min.x; });
  // The bar must end inside the window's height of 900; a list that took all the room would push
  // it out.
  for (const uik::Rect& r : icons) EXPECT_LE(r.max.y, 900.0f);
  // Right to left: Delete current channel, then Create new channel.
  w.ran.clear();
  w.h.backend.click(icons[1].center(), w.draw());
  w.h.frame();
  ASSERT_FALSE(w.ran.empty());
  EXPECT_EQ(w.ran[0].first, "channel.new");
}

}  // namespace

namespace {

// A list of 44 rows (composite, red, green, blue and 40 alpha channels) in a column whose list
// shows about seven, scrolled to a row's middle: the rows the view meets are drawn, the others
// are not, and the list keeps the height of every row.
TEST(ChannelsWindow, AScrolledLongListDrawsTheRowsInSightAndKeepsItsHeight) {
  // The panel is drawn alone in a 290 × 300 area, not inside the window, so the number of rows in
  // sight does not depend on the rest of the dock.
  app_fixture::Harness h;
  Document doc("doc", 64, 48, ColorMode::Rgb, corvanthel_doc::SampleType::U8);
  for (int i = 1; i <= 40; ++i) doc.channels.push_back(alpha("Alpha " + std::to_string(i)));
  h.app.engine.add_document(std::move(doc), std::nullopt);
  h.app.sync_views();
  const auto draw = [&](uik::Context& c) {
    uik::Ui root(c, uik::LayerId::background(), uik::Id::from("test-root"),
                 uik::Rect{{0, 0}, {290, 300}}, c.screen_rect());
    chan::show(h.app, root);
  };
  // Has to be the id under which the panel's list stores its scroll state; with another one the
  // lookup below finds nothing.
  const uik::Id list = uik::Id::from("channels-list");
  for (const float offset : {0.0f, 400.5f, 1000.0f}) {
    SCOPED_TRACE(offset);
    (void)h.backend.frame(draw);
    // The state exists only once the list has been drawn, hence the frame before it.
    auto st = h.backend.ctx().data().get_persisted<uik::ScrollState>(list);
    ASSERT_TRUE(st);
    st->offset.y = offset;
    // The state was read as a copy, so the new offset has to be written back before the next frame
    // can use it.
    h.backend.ctx().data().insert_persisted(list, *st);
    const uik::FullOutput& out = h.backend.frame(draw);
    st = h.backend.ctx().data().get_persisted<uik::ScrollState>(list);
    ASSERT_TRUE(st);
    // All 44 rows count at 36 points each, 1584 in all, whatever the offset. If skipped rows were
    // left out of the height, the scroll range would change while scrolling.
    EXPECT_EQ(st->content_size.y, 44.0f * 36.0f);
    const float view = st->viewport_size.y;
    std::set<std::string> drawn, expected;
    for (const auto& [text, pos] : widget_fixture::texts(out))
      if (text.starts_with("Alpha ")) drawn.insert(text);
    for (int i = 1; i <= 40; ++i) {
      // Four rows come before the alpha channels, so "Alpha 1" is row 4. At offset 400.5, "Alpha
      // 8" is row 11 with its top at 396 − 400.5 = −4.5: partly cut, but still drawn. "Alpha 7"
      // ends at −4.5 and is not.
      const float top = float(3 + i) * 36.0f - offset;
      if (top < view && top + 36.0f > 0.0f) expected.insert("Alpha " + std::to_string(i));
    }
    // Comparing the sets catches both a visible row that is missing and a hidden one that was
    // drawn anyway.
    EXPECT_EQ(drawn, expected);
  }
}

}  // namespace

namespace {

// The rows are drawn again from their kept output while nothing they show changed: after each
// change made without input (the mask target, commands, the view, a rename begun by the
// program, the theme) the window draws as the same window whose pointer rests on the list's empty
// part, which builds the rows every frame.
TEST(ChannelsWindow, KeptRowsFollowEveryChangeMadeWithoutInput) {
  // Two windows get the same changes and differ only in where the pointer is. The second is the
  // reference: whatever the first fails to refresh appears as a difference between them.
  ChannelsWindow kept, built;
  const auto last = built.text_at("Alpha 2");
  ASSERT_TRUE(last);
  // Rows are 36 high, so 80 below the last row's text is still empty after the one channel added
  // below takes its place there.
  const uik::Vec2 empty{last->x, last->y + 80.0f};
  using Change = std::function<void(ChannelsWindow&)>;
  // The id and parameters are captured by value, because the returned function runs long after
  // this call has ended.
  const auto run = [](std::string id, json::Value params) -> Change {
    return [id, params](ChannelsWindow& w) { (void)w.h.app.run(id, params); };
  };
  // The changes add up in this order: each is applied on top of those before it, and "nothing"
  // comes first to show that the windows agree to begin with.
  const std::vector<std::pair<const char*, Change>> changes = {
      {"nothing", [](ChannelsWindow&) {}},
      {"the mask target", [](ChannelsWindow& w) { w.h.app.ui_state.mask_target = true; }},
      {"a new channel", run("channel.new", json::Object{})},
      {"an alpha channel shown",
       run("channel.setVisible", json::Object{{"channel", 0u}, {"visible", true}})},
      {"another target", run("channel.target", json::Object{{"channel", 1u}})},
      {"a rename", run("channel.rename", json::Object{{"channel", 0u}, {"name", "Sky"}})},
      {"a rename begun by the program",
       [](ChannelsWindow& w) {
         // Each window holds its own document with its own id, so the id is read from the window
         // being changed.
         const auto& doc = *w.h.app.engine.active_doc()->doc;
         chan::begin_rename(w.h.backend.ctx(), doc.id, 1, doc.channels[1].name);
       }},
      {"the theme",
       [](ChannelsWindow& w) {
         w.h.app.set_theme(w.h.backend.ctx(), corvanthel_ui::ThemeKind::Pearl);
       }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    // Both changes are made between frames and without any event, so the first window has no input
    // that could make it rebuild its rows.
    change(kept);
    change(built);
    // The frame of the change, and one after it.
    for (int i = 0; i < 2; ++i) {
      // Repeated before each frame so the pointer is known to rest on the empty part whenever the
      // reference is drawn.
      built.h.backend.move_to(empty);
      kept.h.frame();
      built.h.frame();
      // The first pass requires the change to show in the very next frame; the second requires the
      // output kept from that frame to be right as well.
      EXPECT_TRUE(widget_fixture::same_primitives(kept.h.backend.last_primitives(),
                                                  built.h.backend.last_primitives()))
          << "frame " << i;
      // (The two documents' ids differ, and with them the rename fields'.)
      EXPECT_EQ(kept.h.backend.ctx().memory().focused().has_value(),
                built.h.backend.ctx().memory().focused().has_value());
    }
  }
}

}  // namespace
}  // namespace channels_panel_test
