// The Layers row context menu: its entries for every layer kind, with and without masks, for
// one layer and for several, tested whole; the label swatches and their commands; and the menu
// in the window, where entries select the row's layer first and colours share one undo step.
#include "corvanthel_ui/layer_menu_ui.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/state.hpp"
#include "widget_fixture.hpp"

namespace layer_menu_ui_test {
namespace {

namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;
namespace menu_ui = corvanthel_ui::layer_menu_ui;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;
using corvanthel_doc::LayerId;

// Shared by the label row test and the MenuPanel window. Nothing is painted on the surface: the
// tests read only the layer's kind, name, label and id.
Layer menu_pixel(std::string name) {
  return Layer(std::move(name),
               LayerContent::raster(corvanthel_raster::Surface(corvanthel_color::PixelFormat{
                   corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8, true})));
}

// The entries' command ids without "layer.", separators as "|".
std::string menu_commands_of(const std::vector<menu_ui::Entry>& entries) {
  std::string out;
  for (const auto& e : entries) {
    // A space goes before every word but the first, so the result compares with an expected string
    // that has no space at either end.
    if (!out.empty()) out += ' ';
    // The cut takes the first six characters without looking at them: "layer.layerStyle.clear"
    // becomes "layerStyle.clear". An entry under another prefix would come out mangled and fail
    // the comparison, and one shorter than the prefix would make substr throw.
    out +=
        e.is_separator() ? "|" : std::string(e.command.substr(std::string_view("layer.").size()));
  }
  return out;
}

// Each row compares the complete menu as one string, so an entry added, dropped or moved fails
// here and the expected strings must change along with the menu.
TEST(LayerRowMenu, TheEntriesOfEveryLayerKindWhole) {
  const auto with = [](LayerContent content, bool mask = false, bool clipped = false) {
    Layer l("L", std::move(content));
    if (mask) l.mask = corvanthel_doc::LayerMask::reveal_all();
    l.clipped = clipped;
    return l;
  };
  const auto pixels = [] {
    return LayerContent::raster(corvanthel_raster::Surface(corvanthel_color::PixelFormat{
        corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8, true}));
  };
  // `multi` and `selection` go to entries() as its second and third arguments: whether several
  // layers are selected, and whether the document has a selection. The layer itself carries the
  // mask and the clipping.
  struct Case {
    const char* what;
    Layer layer;
    bool multi, selection;
    std::string commands;
  };
  // This part ends with a space and `tail` starts with its separator, so the text put between them
  // must end with a space and start without one.
  const std::string head =
      "layerStyle.blendingOptions | duplicate delete groupLayers | quickExportAsPng exportAs | "
      "new.artboardFromLayers new.frameFromLayers | smartObjects.convertToSmartObject ";
  const std::string tail =
      "| linkLayers selectLinkedLayers | layerStyle.copyLayerStyle layerStyle.pasteLayerStyle "
      "layerStyle.clear | mergeDown mergeVisible flattenImage";
  // The mask entries follow two inputs. Without a mask the menu offers revealAll, or
  // revealSelection when there is a selection; with a mask it offers enabled, apply and delete,
  // and the third row shows that a selection then makes no difference. The last row is spelled out
  // in full because several layers change both shared parts: groupLayers goes and mergeDown
  // becomes mergeLayers.
  const Case cases[] = {
      {"pixel", with(pixels()), false, false,
       head + "rasterize.layer | layerMask.revealAll createClippingMask " + tail},
      {"pixel with a selection", with(pixels()), false, true,
       head + "rasterize.layer | layerMask.revealSelection createClippingMask " + tail},
      {"pixel, masked and clipped", with(pixels(), true, true), false, true,
       head +
           "rasterize.layer | layerMask.enabled layerMask.apply layerMask.delete "
           "releaseClippingMask " +
           tail},
      {"group", with(LayerContent::group()), false, false,
       head + "rasterize.layer | layerMask.revealAll createClippingMask " + tail},
      {"adjustment, masked",
       with(LayerContent(
                corvanthel_doc::adjust::Adjustment{corvanthel_doc::adjust::Adjustment::Invert{}}),
            true),
       false, false,
       head +
           "rasterize.layer | layerMask.enabled layerMask.apply layerMask.delete "
           "createClippingMask " +
           tail},
      {"fill", with(LayerContent(corvanthel_doc::Fill{})), false, false,
       head + "rasterize.fillContent | layerMask.revealAll createClippingMask " + tail},
      {"type", with(LayerContent(corvanthel_doc::text::TextLayer{})), false, false,
       head + "rasterize.type | layerMask.revealAll createClippingMask " + tail},
      {"shape", with(LayerContent(corvanthel_doc::vector::ShapeLayer{})), false, false,
       head + "rasterize.shape | layerMask.revealAll createClippingMask " + tail},
      {"smart object", with(LayerContent(LayerContent::Smart{})), false, false,
       head +
           "smartObjects.editContents smartObjects.convertToLayers rasterize.smartObject | "
           "layerMask.revealAll createClippingMask " +
           tail},
      {"several selected", with(pixels()), true, false,
       "layerStyle.blendingOptions | duplicate delete | quickExportAsPng exportAs | "
       "new.artboardFromLayers new.frameFromLayers | smartObjects.convertToSmartObject "
       "rasterize.layer | layerMask.revealAll createClippingMask | linkLayers selectLinkedLayers "
       "| layerStyle.copyLayerStyle layerStyle.pasteLayerStyle layerStyle.clear | mergeLayers "
       "mergeVisible flattenImage"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(menu_commands_of(menu_ui::entries(c.layer, c.multi, c.selection)), c.commands)
        << c.what;

  // The labels, singular and plural.
  const auto labels = [](const std::vector<menu_ui::Entry>& entries) {
    // Separators are dropped, so the lists below are flat. The views are compared within the same
    // statement that builds the entries, while those still exist.
    std::vector<std::string_view> out;
    for (const auto& e : entries)
      if (!e.is_separator()) out.push_back(e.label);
    return out;
  };
  using L = std::vector<std::string_view>;
  // The mask is a fresh reveal_all one, and for it the layerMask.enabled entry reads "Disable
  // Layer Mask".
  EXPECT_EQ(labels(menu_ui::entries(with(LayerContent(corvanthel_doc::text::TextLayer{}), true),
                                    false, false)),
            (L{"Blending Options…",     "Duplicate Layer…",     "Delete Layer",
               "Group from Layers…",    "Quick Export As PNG",  "Export As…",
               "Artboard from Layers…", "Frame from Layers…",   "Convert to Smart Object",
               "Rasterize Type",        "Disable Layer Mask",   "Apply Layer Mask",
               "Delete Layer Mask",     "Create Clipping Mask", "Link Layers",
               "Select Linked Layers",  "Copy Layer Style",     "Paste Layer Style",
               "Clear Layer Style",     "Merge Down",           "Merge Visible",
               "Flatten Image"}));
  // Only the duplicate, delete and merge entries change their wording for several layers;
  // "Rasterize Layer" and "Copy Layer Style" stay singular. A smart object's Edit Contents and
  // Convert to Layers remain in the list, while the group entry is gone.
  EXPECT_EQ(
      labels(menu_ui::entries(with(LayerContent(LayerContent::Smart{}), false, true), true, true)),
      (L{"Blending Options…",
         "Duplicate Layers…",
         "Delete Layers",
         "Quick Export As PNG",
         "Export As…",
         "Artboard from Layers…",
         "Frame from Layers…",
         "Convert to Smart Object",
         "Edit Contents",
         "Convert to Layers",
         "Rasterize Layer",
         "Add Layer Mask",
         "Release Clipping Mask",
         "Link Layers",
         "Select Linked Layers",
         "Copy Layer Style",
         "Paste Layer Style",
         "Clear Layer Style",
         "Merge Layers",
         "Merge Visible",
         "Flatten Image"}));
}

// The order matters as much as the names: color_actions takes a position in this list, so moving a
// swatch changes the colour a given index applies.
TEST(LayerRowMenu, TheEightSwatchesAndTheirCommands) {
  std::vector<std::pair<std::string_view, std::string_view>> swatches;
  for (const auto& s : menu_ui::label_swatches()) swatches.emplace_back(s.label, s.value);
  EXPECT_EQ(swatches,
            (std::vector<std::pair<std::string_view, std::string_view>>{{"No Color", "none"},
                                                                        {"Red", "red"},
                                                                        {"Orange", "orange"},
                                                                        {"Yellow", "yellow"},
                                                                        {"Green", "green"},
                                                                        {"Blue", "blue"},
                                                                        {"Violet", "violet"},
                                                                        {"Gray", "gray"}}));
  // The ids are out of numeric order on purpose of the check: the commands must come in the order
  // of the targets. Index 6 is "violet" counting from "No Color" at 0, and the last argument ends
  // up in the coalesce key, which both commands share.
  const LayerId targets[] = {LayerId{5}, LayerId{3}};
  const auto actions = menu_ui::color_actions(targets, 6, 1234);
  EXPECT_EQ(
      actions,
      (std::vector<corvanthel_ui::layer_row_ui::Command>{
          {"layer.setProps",
           json::Object{{"layer", 5u}, {"color", "violet"}, {"coalesce", "layer-color:1234"}}},
          {"layer.setProps",
           json::Object{{"layer", 3u}, {"color", "violet"}, {"coalesce", "layer-color:1234"}}}}));
  // The valid indexes are 0 to 7, so 8 is the first one past the end and gives no commands.
  EXPECT_TRUE(menu_ui::color_actions(targets, 8, 1).empty());
}

TEST(LayerRowMenu, ClickingASwatchReportsItsIndex) {
  widget_fixture::Backend b;
  Layer l = menu_pixel("L");
  // Green has index 4, so the 5 expected below can only come from the click and not from the
  // layer's present label.
  l.label = corvanthel_doc::LabelColor::Green;
  std::optional<std::uint8_t> chosen;
  const auto fn = widget_fixture::in_region({{0, 0}, {800, 600}}, [&](uik::Ui& ui) {
    uik::Context ctx = ui.ctx();
    const corvanthel_ui::Tokens t = corvanthel_ui::Tokens::get(ctx);
    menu_ui::label_row(ui, t, l, false, chosen);
  });
  // Drawing the row without a click must leave `chosen` empty.
  b.frame(fn);
  EXPECT_FALSE(chosen);
  // Cell 5 runs from x = 120 to 140, so the click at 130, 10 lands in its middle. The region
  // starts at the origin, which lets the row's own coordinates serve as window coordinates.
  b.click({5 * 24.0f + 10.0f, 10.0f}, fn);  // the sixth cell: 20 points and 4 apart
  EXPECT_EQ(chosen, std::uint8_t(5));
}

// The window with the Layers panel and three layers, C on top.
struct MenuPanel {
  app_fixture::Harness h;
  // Commands in the order they ran, filled by the hook set in the constructor. Tests clear it just
  // before the step they look at.
  std::vector<std::pair<std::string, json::Value>> ran;
  // A window tall enough for the whole menu.
  MenuPanel() : h(uik::Vec2{900.0f, 1100.0f}) {
    h.app.ui_state.panels.color = false;
    h.app.ui_state.panels.properties = false;
    Document doc = Document::with_background(
        "doc", 64, 48, corvanthel_doc::ColorMode::Rgb, corvanthel_doc::SampleType::U8,
        corvanthel_color::Color{corvanthel_doc::ColorMode::Rgb, {1, 1, 1, 0}, 1});
    // Later layers lie higher, so C ends on top, above the "Background" layer that with_background
    // made.
    for (const char* n : {"A", "B", "C"}) doc.layers.emplace_back(menu_pixel(n));
    h.app.engine.add_document(std::move(doc), std::nullopt);
    h.app.sync_views();
    // The hook holds `this`, so a MenuPanel has to stay where it was constructed; a copy or a
    // moved one would still record into the first object's list.
    h.app.command_hook = [this](std::string_view id, const json::Value& p) {
      ran.emplace_back(std::string(id), p);
    };
    h.frame();
    h.frame();
  }
  uik::NullBackend::UiFn draw() {
    return [this](uik::Context& c) {
      h.app.logic(c);
      h.app.ui(c);
    };
  }
  // Read afresh on each call, because a command may put another document in place. Don't keep the
  // reference, or one from layer(), across a command.
  const Document& doc() const { return *h.app.engine.active_doc()->doc; }
  const Layer& layer(std::string_view name) const {
    for (const Layer& l : doc().layers)
      if (l.name == name) return l;
    throw std::runtime_error("no layer");
  }
  // Matches the whole text, so "Delete Layer" is not found in a menu that says "Delete Layers". It
  // sees only the last frame drawn.
  std::optional<uik::Vec2> text_at(std::string_view text) const {
    for (const auto& [t, pos] : widget_fixture::texts(h.backend.last_output()))
      if (t == text) return pos;
    return std::nullopt;
  }
  // The window is 900 points wide, and the limit at 500 keeps only texts in its right part, where
  // the panel's rows are. The small offset moves the point from the text's position onto its
  // glyphs.
  std::optional<uik::Vec2> row_of(std::string_view name) const {
    for (const auto& [t, pos] : widget_fixture::texts(h.backend.last_output()))
      if (t == name && pos.x > 500.0f) return uik::Vec2{pos.x + 4.0f, pos.y + 6.0f};
    return std::nullopt;
  }
  // A failed ASSERT_TRUE leaves only this helper, and the calling test carries on. The frame after
  // the click draws the menu, so that text_at can find its entries.
  void open_menu_on(std::string_view name) {
    const auto at = row_of(name);
    ASSERT_TRUE(at) << name;
    h.backend.click(*at, draw(), uik::PointerButton::Secondary);
    h.frame();
  }
};

TEST(LayerRowMenu, AnEntryOnAnUnselectedRowSelectsItFirst) {
  MenuPanel p;  // C is the active layer
  p.open_menu_on("A");
  const auto del = p.text_at("Delete Layer");
  ASSERT_TRUE(del);
  EXPECT_TRUE(p.text_at("Group from Layers…"));
  // Cleared after the menu opened, so the first command recorded is the one the entry sends. Were
  // the delete to run before the select, it would act on C.
  p.ran.clear();
  p.h.backend.click({del->x + 4.0f, del->y + 6.0f}, p.draw());
  p.h.frame();
  ASSERT_GE(p.ran.size(), 2u);
  EXPECT_EQ(p.ran[0].first, "layer.select");
  EXPECT_EQ(p.ran[1].first, "layer.delete");
  for (const Layer& l : p.doc().layers) EXPECT_NE(l.name, "A");
  EXPECT_FALSE(p.text_at("Group from Layers…"));  // closed
}

TEST(LayerRowMenu, ColouringThreeSelectedLayersIsOneUndoStep) {
  MenuPanel p;
  for (const char* n : {"A", "B", "C"})
    ASSERT_TRUE(p.h.app.run("layer.select",
                            json::Object{{"layer", p.layer(n).id.value}, {"mode", "toggle"}}));
  // What the toggles above leave depends on what was selected at the start. Replacing with A gives
  // a known selection, to which toggling B and C adds two.
  ASSERT_TRUE(p.h.app.run("layer.select",
                          json::Object{{"layer", p.layer("A").id.value}, {"mode", "replace"}}));
  for (const char* n : {"B", "C"})
    ASSERT_TRUE(p.h.app.run("layer.select",
                            json::Object{{"layer", p.layer(n).id.value}, {"mode", "toggle"}}));
  p.h.frame();
  ASSERT_EQ(p.h.app.engine.active_doc()->selected_layers().size(), 3u);
  // B is already selected, so opening the menu on it must keep all three layers; the plural labels
  // below show that it did.
  p.open_menu_on("B");
  EXPECT_TRUE(p.text_at("Delete Layers"));
  EXPECT_TRUE(p.text_at("Merge Layers"));
  EXPECT_FALSE(p.text_at("Merge Down"));
  EXPECT_FALSE(p.text_at("Group from Layers…"));
  // The swatches: the filled 14-point squares inside the 20-point cells, left to right.
  std::vector<uik::Rect> swatches;
  for (const auto& c : p.h.backend.last_output().shapes)
    if (const auto* r = std::get_if<uik::shape::RectShape>(&c.shape.v);
        r && std::abs(r->rect.width() - 14.0f) < 0.01f &&
        std::abs(r->rect.height() - 14.0f) < 0.01f && !r->fill.is_transparent())
      swatches.push_back(r->rect);
  ASSERT_EQ(swatches.size(), 7u);  // "No Color" is an outline
  // Shapes come in drawing order, so they are sorted by left edge. Since "No Color" is not among
  // them, position 0 here is Red, which is index 1 in label_swatches().
  std::ranges::sort(swatches, {}, [](const uik::Rect& r) { return r.min.x; });
  const std::size_t steps = p.h.app.engine.active_doc()->history.past().size();
  p.ran.clear();
  p.h.backend.move_to(swatches[0].center());
  p.h.frame();
  p.h.backend.click(swatches[0].center(), p.draw());
  p.h.frame();
  for (const char* n : {"A", "B", "C"})
    EXPECT_EQ(p.layer(n).label, corvanthel_doc::LabelColor::Red) << n;
  // Three layers changed but the history grew by one step, which rests on the setProps commands
  // sharing one coalesce key.
  EXPECT_EQ(p.h.app.engine.active_doc()->history.past().size(), steps + 1);
  EXPECT_EQ(p.layer("Background").label, corvanthel_doc::LabelColor::None);
}

}  // namespace
}  // namespace layer_menu_ui_test
