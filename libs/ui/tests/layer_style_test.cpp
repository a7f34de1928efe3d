// The Layer Style dialog: the kind and field tables, the parameter sets, the form opening builds,
// row ids, validation, the commands OK sends, confirming without an edit, taking back a failed
// confirmation, the preview key and picture, Blend If drags and the style presets.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app_fixture.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_doc/pattern.hpp"
#include "corvanthel_engine/interface_support.hpp"
#include "corvanthel_engine/presets/state.hpp"
#include "corvanthel_engine/records/effects.hpp"
#include "corvanthel_ui/dialogs.hpp"
#include "corvanthel_ui/layer_style.hpp"
#include "widget_fixture.hpp"

namespace layer_style_test {
namespace {

namespace ls = corvanthel_ui::layer_style;
namespace fx = corvanthel_doc::effects;
namespace json = corvanthel_base::json;
using app_fixture::Harness;
using app_fixture::parse;
using corvanthel_color::Color;
using corvanthel_color::ColorMode;
using corvanthel_color::blend::BlendMode;
using fx::Effect;

// Components are fractions and are not clamped here, so a caller can pass values outside 0 to 1,
// as the inner shadow below does with 1.2 and -0.5. The fourth component stays 0 for RGB, and the
// last member is 1.
Color rgb(float r, float g, float b) { return Color{ColorMode::Rgb, {r, g, b, 0}, 1}; }

// Opacity is a fraction in the record, while the form shows a percentage: 0.5 here is 50 in the
// dialog.
fx::FxCommon common(float opacity, BlendMode blend = BlendMode::Normal, bool on = true) {
  return {on, blend, opacity};
}

// Distance, spread, size, colour and knock-out all differ from the factory shadow, so a test that
// got the factory set by mistake would fail. Callers vary the angle to tell several shadows apart.
Effect drop_shadow(float angle, bool global, float opacity = 0.5f) {
  Effect::DropShadow s{};
  s.common = common(opacity, BlendMode::Multiply);
  s.color = rgb(1, 0, 0);
  s.angle = angle;
  // When this is true the record still keeps its own angle, but the form shows the global light's
  // angle instead.
  s.use_global_light = global;
  s.distance = 7.25f;
  s.spread = 0.3f;
  s.size = 9;
  s.knocks_out = false;
  return Effect{s};
}

// The fill starts at 4, 4 and leaves part of the 24 by 16 test document transparent, so effects
// drawn outside the shape have pixels to change.
corvanthel_doc::Layer raster_layer(std::string name) {
  corvanthel_raster::Surface surface(
      corvanthel_color::PixelFormat{ColorMode::Rgb, corvanthel_color::SampleType::U8, true});
  const float red[] = {0.8f, 0.1f, 0.1f, 1.0f};
  surface.fill_rect(corvanthel_geom::Rect{4, 4, 14, 12}, red);
  return corvanthel_doc::Layer(std::move(name),
                               corvanthel_doc::LayerContent::raster(std::move(surface)));
}

// A small RGB document whose only layer carries `effects` (and the given opacities).
std::size_t styled_document(Harness& h, std::vector<Effect> effects, float opacity = 1.0f,
                            float fill = 1.0f) {
  // The size is kept small because the preview test renders the whole document several times and
  // compares every pixel; that test also has 24 and 16 written into its loops.
  corvanthel_doc::Document doc("Styled", 24, 16, ColorMode::Rgb, corvanthel_color::SampleType::U8);
  corvanthel_doc::Layer layer = raster_layer("Shape");
  // The effects go in as records, without passing through the dialog, so a test knows the exact
  // floats that a later confirmation has to keep.
  layer.effects.items = std::move(effects);
  layer.opacity = opacity;
  layer.fill_opacity = fill;
  doc.layers.push_back(std::move(layer));
  const std::size_t at = h.app.engine.add_document(std::move(doc), std::nullopt);
  // The document was added directly to the engine, so the app's views are synced here before a
  // caller opens a dialog or draws a frame.
  h.app.sync_views();
  return at;
}

// Needs an open document with an active layer, since both are dereferenced unchecked. The
// reference points into the document held at the time of the call; call this again after a command
// instead of keeping the result.
const corvanthel_doc::Layer& only_layer(const Harness& h) {
  return *h.app.engine.active_doc()->doc->layer(*h.app.engine.active_doc()->active_layer());
}

// The text must hold a JSON object at its top level. The result is a separate object that a test
// can edit freely.
json::Object form_of(std::string_view text) { return parse(text).as_object(); }

// The whole table is folded into one string, so a changed id, label, stacking flag or order fails
// a single comparison.
TEST(LayerStyleTables, TheKindTableListsThePageAndTheTenKindsWithTheirStacking) {
  std::string shown;
  for (const ls::KindRow& k : ls::kind_table())
    shown += std::string(k.id) + "|" + std::string(k.label) + "|" + (k.stackable ? "y" : "n") + " ";
  EXPECT_EQ(shown,
            "blendingOptions|Blending Options|n bevelEmboss|Bevel & Emboss|n stroke|Stroke|y "
            "innerShadow|Inner Shadow|y innerGlow|Inner Glow|n satin|Satin|n "
            "colorOverlay|Color Overlay|y gradientOverlay|Gradient Overlay|y "
            "patternOverlay|Pattern Overlay|n outerGlow|Outer Glow|n dropShadow|Drop Shadow|y ");
  // The table has eleven rows; this list leaves out the blendingOptions page, which is no effect,
  // and so begins with bevelEmboss.
  EXPECT_EQ(ls::effect_kinds().size(), 10u);
  EXPECT_EQ(ls::effect_kinds().front().id, "bevelEmboss");
}

// The sets are in the units of the form: opacity 75.0 is a percentage, where the record holds
// 0.75. The last three cases show that a page, an empty id and an id in the wrong case all give an
// empty object instead of an error.
TEST(LayerStyleTables, DefaultsGiveEveryKindsFactorySetAndAnEmptyObjectOtherwise) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"dropShadow",
       R"({"angle":120.0,"blend":"Multiply","color":"#000000","distance":5.0,"knocksOut":true,"opacity":75.0,"size":5.0,"spread":0.0,"useGlobalLight":true})"},
      {"innerShadow",
       R"({"angle":120.0,"blend":"Multiply","choke":0.0,"color":"#000000","distance":5.0,"opacity":75.0,"size":5.0,"useGlobalLight":true})"},
      {"outerGlow",
       R"({"blend":"Screen","color":"#ffffbe","opacity":75.0,"range":50.0,"size":5.0,"spread":0.0})"},
      {"innerGlow",
       R"({"blend":"Screen","choke":0.0,"color":"#ffffbe","opacity":75.0,"size":5.0,"source":"edge"})"},
      {"stroke",
       R"({"blend":"Normal","color":"#000000","opacity":100.0,"position":"outside","size":3.0})"},
      {"colorOverlay", R"({"blend":"Normal","color":"#ff0000","opacity":100.0})"},
      {"gradientOverlay",
       R"({"angle":90.0,"blend":"Normal","from":"#000000","opacity":100.0,"reverse":false,"scale":100.0,"style":"linear","to":"#ffffff"})"},
      {"patternOverlay",
       R"({"angle":0.0,"blend":"Normal","link":true,"opacity":100.0,"pattern":"","scale":100.0})"},
      {"satin",
       R"({"angle":19.0,"blend":"Multiply","color":"#000000","distance":11.0,"invert":true,"opacity":50.0,"size":14.0})"},
      {"bevelEmboss",
       R"({"altitude":30.0,"angle":120.0,"depth":100.0,"direction":"up","size":5.0,"soften":0.0,"style":"inner","useGlobalLight":true})"},
      {"blendingOptions", "{}"},
      {"", "{}"},
      {"DropShadow", "{}"}};
  for (const auto& [kind, want] : cases) EXPECT_EQ(ls::defaults(kind), parse(want)) << kind;
}

TEST(LayerStyleTables, TheFieldTablesListEveryKindsFieldsInDrawingOrder) {
  // Writes each field as key:label:type, with a space after each. The type part carries what a
  // control of that type depends on: range and unit for a slider, tokens and labels for a choice.
  const auto shown = [](std::string_view kind) {
    std::string out;
    for (const ls::FieldSpec& f : ls::fields_of(kind)) {
      out += std::string(f.key) + ":" + std::string(f.label) + ":";
      switch (f.type) {
        case ls::FieldType::Slider:
          out +=
              std::to_string(int(f.min)) + ".." + std::to_string(int(f.max)) + std::string(f.unit);
          break;
        case ls::FieldType::Swatch: out += "swatch"; break;
        case ls::FieldType::BlendList: out += "blend"; break;
        case ls::FieldType::Toggle: out += "toggle"; break;
        case ls::FieldType::PatternPick: out += "pattern"; break;
        case ls::FieldType::Choice:
          // Each option ends in a comma, the last one too, which is why the expected texts have a
          // comma before the space.
          for (const ls::ChoiceOption& o : f.options)
            out += std::string(o.token) + "=" + std::string(o.label) + ",";
          break;
      }
      out += " ";
    }
    return out;
  };
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"blendingOptions",
       "blend:Blend Mode:blend opacity:Opacity:0..100% fillOpacity:Fill Opacity:0..100% "},
      {"bevelEmboss",
       "style:Style:inner=Inner Bevel,outer=Outer Bevel,emboss=Emboss,pillow=Pillow Emboss, "
       "depth:Depth:1..1000% direction:Direction:up=Up,down=Down, size:Size:0..250px "
       "soften:Soften:0..16px angle:Angle:-180..180° useGlobalLight:Use Global Light:toggle "
       "altitude:Altitude:0..90° "},
      {"stroke",
       "size:Size:1..250px position:Position:outside=Outside,inside=Inside,center=Center, "
       "blend:Blend Mode:blend opacity:Opacity:0..100% color:Color:swatch "},
      {"innerShadow",
       "blend:Blend Mode:blend color:Color:swatch opacity:Opacity:0..100% angle:Angle:-180..180° "
       "useGlobalLight:Use Global Light:toggle distance:Distance:0..300px choke:Choke:0..100% "
       "size:Size:0..250px "},
      {"innerGlow",
       "blend:Blend Mode:blend opacity:Opacity:0..100% color:Color:swatch "
       "source:Source:edge=Edge,center=Center, choke:Choke:0..100% size:Size:0..250px "},
      {"satin",
       "blend:Blend Mode:blend color:Color:swatch opacity:Opacity:0..100% angle:Angle:-180..180° "
       "distance:Distance:0..250px size:Size:0..250px invert:Invert:toggle "},
      {"colorOverlay", "blend:Blend Mode:blend color:Color:swatch opacity:Opacity:0..100% "},
      {"gradientOverlay",
       "blend:Blend Mode:blend opacity:Opacity:0..100% from:From:swatch to:To:swatch "
       "reverse:Reverse:toggle style:Style:linear=Linear,radial=Radial,angle=Angle,"
       "reflected=Reflected,diamond=Diamond, angle:Angle:-180..180° scale:Scale:10..150% "},
      {"patternOverlay",
       "blend:Blend Mode:blend opacity:Opacity:0..100% pattern:Pattern:pattern "
       "angle:Angle:-180..180° scale:Scale:1..1000% link:Link with Layer:toggle "},
      {"outerGlow",
       "blend:Blend Mode:blend opacity:Opacity:0..100% color:Color:swatch "
       "spread:Spread:0..100% size:Size:0..250px range:Range:1..100% "},
      {"dropShadow",
       "blend:Blend Mode:blend color:Color:swatch opacity:Opacity:0..100% angle:Angle:-180..180° "
       "useGlobalLight:Use Global Light:toggle distance:Distance:0..300px spread:Spread:0..100% "
       "size:Size:0..250px knocksOut:Layer Knocks Out Drop Shadow:toggle "},
      {"dropShadow#1", ""},
      {"other", ""}};
  // The case dropShadow#1 gives no fields: the table is keyed by kind, so a row id has to be
  // reduced with kind_of_row before its fields are looked up.
  for (const auto& [kind, want] : cases) EXPECT_EQ(shown(kind), want) << kind;
  const auto labels = ls::blend_labels();
  // The first, eleventh and last labels together with the count catch an entry inserted, dropped
  // or moved across those places without listing all 27.
  ASSERT_EQ(labels.size(), 27u);
  EXPECT_EQ(labels.front(), "Normal");
  EXPECT_EQ(labels[10], "Linear Dodge (Add)");
  EXPECT_EQ(labels.back(), "Luminosity");
}

TEST(LayerStyleTables, TheBlendIfTablesFollowTheMode) {
  // Joins both tables of a mode in one text: the Blend If channels as value=label, then the
  // channel check boxes in brackets.
  const auto choices = [](std::string_view mode) {
    std::string out;
    for (const ls::BlendIfChoice& c : ls::blend_if_choices(mode))
      out += std::to_string(c.value) + "=" + std::string(c.label) + " ";
    for (const std::string_view b : ls::channel_boxes(mode)) out += "[" + std::string(b) + "]";
    return out;
  };
  // Gray has the single channel value 1, not 0. In RGB the same label belongs to value 0, so the
  // number, not the label, identifies the channel.
  EXPECT_EQ(choices("gray"), "1=Gray [Gray]");
  EXPECT_EQ(choices("rgb"), "0=Gray 1=Red 2=Green 3=Blue [R][G][B]");
  // An unknown mode gets the RGB tables.
  EXPECT_EQ(choices("other"), "0=Gray 1=Red 2=Green 3=Blue [R][G][B]");
}

// Records of every kind with values apart from the factory sets, and the set each shows.
TEST(LayerStyleParams, ValuesOfShowsEveryKindsRecordOverTheFactorySet) {
  // These values exercise the conversions. Opacity 0.125 is 12.5 percent and shows as 13; the
  // colour parts 1.2, -0.5 and 0.5 become ff, 00 and 80; spread 0.004 is 0.4 percent and shows as
  // 0, under the key choke for this kind. Size 2.5 is in pixels and keeps its fraction.
  Effect::InnerShadow inner{};
  inner.common = common(0.125f, BlendMode::Screen);
  inner.color = rgb(1.2f, -0.5f, 0.5f);
  inner.angle = 45;
  inner.use_global_light = false;
  inner.distance = 3;
  inner.spread = 0.004f;
  inner.size = 2.5f;

  Effect::OuterGlow outer{};
  outer.common = common(0.6f);
  // A paint that is a plain colour is shown as that colour, unlike the gradient and pattern paints
  // below.
  outer.paint = fx::FxPaint{rgb(0, 0, 1)};
  outer.spread = 0.1f;
  outer.size = 12;
  outer.range = 0.42f;

  Effect::InnerGlow glow{};
  glow.common = common(1.0f, BlendMode::Overlay);
  // A gradient paint has no single colour for the form, so the factory colour #ffffbe stays in the
  // set shown.
  glow.paint = fx::FxPaint{fx::Gradient{{{0.0f, rgb(0, 0, 0)}}, {}, {}, 0, 1, false, false, {}}};
  glow.spread = 0.25f;
  glow.size = 4;
  glow.source = fx::GlowSource::Center;

  Effect::Stroke stroke{};
  stroke.common = common(0.9f);
  stroke.size = 2;
  stroke.position = fx::StrokePosition::Center;
  // Likewise a pattern paint: the stroke's swatch shows the factory #000000, while size, position
  // and opacity come from the record.
  stroke.paint = fx::FxPaint{fx::FxPaint::Pattern{"P", "id", 1}};

  Effect::ColorOverlay overlay{common(0.3f, BlendMode::Color), rgb(0, 1, 0)};

  // Scale 0.7551 is 75.51 percent and shows as 76. The phase adds phaseX and phaseY, two keys that
  // the factory set does not have.
  Effect::PatternOverlay pattern{};
  pattern.common = common(0.5f);
  pattern.name = "Dots";
  pattern.scale = 0.7551f;
  pattern.angle = 30;
  pattern.link = false;
  pattern.phase = {3, 4};

  Effect::Satin satin{};
  satin.common = common(0.2f, BlendMode::Darken);
  satin.color = rgb(0, 0, 0);
  satin.angle = 60;
  satin.distance = 8;
  satin.size = 6;
  satin.invert = false;

  // Depth 2.5 shows as 250 percent and up = false as the token "down". The bevel follows the
  // global light, so its own angle of 80 gives way to the 30 passed in.
  Effect::BevelEmboss bevel{};
  bevel.enabled = true;
  bevel.style = fx::BevelStyle::PillowEmboss;
  bevel.depth = 2.5f;
  bevel.up = false;
  bevel.size = 7;
  bevel.soften = 1;
  bevel.angle = 80;
  bevel.altitude = 45;
  bevel.use_global_light = true;

  // The first two cases differ in one flag: with the same stored angle of 45, the shadow that
  // follows the global light shows 30 and the other shows 45.
  const std::pair<Effect, std::string_view> cases[] = {
      {drop_shadow(45, true),
       R"({"angle":30.0,"blend":"Multiply","color":"#ff0000","distance":7.25,"knocksOut":false,"opacity":50.0,"size":9.0,"spread":30.0,"useGlobalLight":true})"},
      {drop_shadow(45, false),
       R"({"angle":45.0,"blend":"Multiply","color":"#ff0000","distance":7.25,"knocksOut":false,"opacity":50.0,"size":9.0,"spread":30.0,"useGlobalLight":false})"},
      {Effect{inner},
       R"({"angle":45.0,"blend":"Screen","choke":0.0,"color":"#ff0080","distance":3.0,"opacity":13.0,"size":2.5,"useGlobalLight":false})"},
      {Effect{outer},
       R"({"blend":"Normal","color":"#0000ff","opacity":60.0,"range":42.0,"size":12.0,"spread":10.0})"},
      {Effect{glow},
       R"({"blend":"Overlay","choke":25.0,"color":"#ffffbe","opacity":100.0,"size":4.0,"source":"center"})"},
      {Effect{stroke},
       R"({"blend":"Normal","color":"#000000","opacity":90.0,"position":"center","size":2.0})"},
      {Effect{overlay}, R"({"blend":"Color","color":"#00ff00","opacity":30.0})"},
      {Effect{pattern},
       R"({"angle":30.0,"blend":"Normal","link":false,"opacity":50.0,"pattern":"Dots","phaseX":3.0,"phaseY":4.0,"scale":76.0})"},
      {Effect{satin},
       R"({"angle":60.0,"blend":"Darken","color":"#000000","distance":8.0,"invert":false,"opacity":20.0,"size":6.0})"},
      {Effect{bevel},
       R"({"altitude":45.0,"angle":30.0,"depth":250.0,"direction":"down","size":7.0,"soften":1.0,"style":"pillow","useGlobalLight":true})"},
  };
  for (const auto& [effect, want] : cases)
    EXPECT_EQ(ls::values_of(effect, 30.0f), parse(want)) << want;
  // A satin keeps its own angle whatever the global light; a non-finite global angle is null.
  EXPECT_EQ(*ls::values_of(Effect{satin}, 99.0f).find("angle"), json::Value(60.0));
  // JSON has no number for NaN, so the key stays present with null as its value.
  EXPECT_TRUE(ls::values_of(drop_shadow(45, true), NAN).find("angle")->is_null());
}

// The form starts with leftovers of an earlier effect list beside keys that have nothing to do
// with effects; the call must remove the first and leave the second.
TEST(LayerStyleParams, SetEffectsWritesOneRowPerEffectAndKeepsTheOtherKeys) {
  json::Object form = form_of(
      R"({"selected": "x", "patternList": [], "p:blendingOptions": {"blend": "Normal"},
          "on:stroke#4": true, "p:gone": {}, "fx:gone": {}, "rows:stroke": ["stroke"]})");
  const std::vector<Effect> three = {drop_shadow(10, false), drop_shadow(20, false),
                                     drop_shadow(30, true)};
  // The result names a row that received an effect, and is empty when the list has none, as the
  // last call here shows.
  EXPECT_EQ(ls::set_effects(form, three, 77.0f), std::optional<std::string_view>("dropShadow"));
  // The first effect of a kind takes the bare kind as its row id and the next ones #1 and #2, in
  // list order. All later keys of a row are built from that id.
  EXPECT_EQ(*form.find("rows:dropShadow"),
            parse(R"(["dropShadow","dropShadow#1","dropShadow#2"])"));
  // The third shadow stores 30 but follows the global light, so the row shows 77.
  EXPECT_EQ(*form.find("p:dropShadow#2")->find("angle"), json::Value(77.0));
  // The snapshot under "fx:" is the full record. It carries what the shown parameters round off or
  // have no field for.
  EXPECT_EQ(*form.find("fx:dropShadow#1"), corvanthel_engine::records::to_json(three[1]));
  EXPECT_TRUE(form.contains("selected") && form.contains("patternList"));
  EXPECT_EQ(*form.find("p:blendingOptions"), parse(R"({"blend": "Normal"})"));
  for (const char* gone : {"on:stroke#4", "p:gone", "fx:gone", "rows:stroke", "fx:stroke"})
    EXPECT_FALSE(form.contains(gone)) << gone;
  // Absent kinds: switched off, the factory set with the global light angle where it follows it.
  EXPECT_EQ(*form.find("on:bevelEmboss"), json::Value(false));
  // The factory bevel and inner shadow have useGlobalLight set, so their angle of 120 is replaced
  // by 77. The satin set has no such key and keeps 19.
  EXPECT_EQ(*form.find("p:bevelEmboss")->find("angle"), json::Value(77.0));
  EXPECT_EQ(*form.find("p:innerShadow")->find("angle"), json::Value(77.0));
  EXPECT_EQ(*form.find("p:satin")->find("angle"), json::Value(19.0));
  // One effect of a kind gives no "rows:" key; none at all gives none.
  EXPECT_EQ(ls::set_effects(form, std::vector<Effect>{drop_shadow(1, false)}, 0.0f),
            std::optional<std::string_view>("dropShadow"));
  // The list of three from the first call must go, or the two rows that no longer exist would
  // still be listed.
  EXPECT_FALSE(form.contains("rows:dropShadow"));
  EXPECT_EQ(ls::set_effects(form, {}, 0.0f), std::nullopt);
}

// Follows the form from a layer to the fields the dialog opens with: a layer without effects, one
// with disabled effects, a grayscale one, and a mode without Blend If tables.
TEST(LayerStyleForm, InitialFieldsOverATableOfLayers) {
  corvanthel_doc::Layer plain = raster_layer("A");
  plain.opacity = 0.557f;
  // With no effect asked for and none on the layer, dropShadow is selected but stays switched off.
  // Every kind still gets its "on:" key, so the list can draw all rows.
  const json::Object none = ls::initial_fields(plain, ColorMode::Rgb, std::nullopt, 120.0f);
  EXPECT_EQ(*none.find("selected"), json::Value("dropShadow"));
  for (const ls::KindRow& k : ls::effect_kinds()) {
    EXPECT_EQ(*none.find("on:" + std::string(k.id)), json::Value(false)) << k.id;
    EXPECT_FALSE(none.contains("fx:" + std::string(k.id))) << k.id;
  }
  const json::Value& options = *none.find("p:blendingOptions");
  // 0.557 is 55.7 percent and shows as 56. The confirmation test below uses the same opacity to
  // check that this rounding is not written back.
  EXPECT_EQ(*options.find("opacity"), json::Value(56.0));
  EXPECT_EQ(*options.find("fillOpacity"), json::Value(100.0));
  EXPECT_EQ(*options.find("channels"), parse("[true,true,true]"));
  // One entry for each Blend If choice of RGB: Gray, Red, Green and Blue.
  EXPECT_EQ(options.find("blendIf")->as_array().size(), 4u);
  EXPECT_EQ(*none.find("__mode"), json::Value("rgb"));
  EXPECT_EQ(*none.find("__preview"), json::Value(true));

  corvanthel_doc::Layer two = raster_layer("B");
  // Both shadows are disabled, and the dialog is asked to open on that kind. Opening switches the
  // first row on and leaves the second as it was.
  two.effects.items = {drop_shadow(1, false, 0.5f), drop_shadow(2, false, 0.25f)};
  // std::get throws if the effect holds another kind, so the index must match the list just built.
  std::get<Effect::DropShadow>(two.effects.items[0].kind).common.enabled = false;
  std::get<Effect::DropShadow>(two.effects.items[1].kind).common.enabled = false;
  const json::Object opened = ls::initial_fields(two, ColorMode::Rgb, "dropShadow", 120.0f);
  EXPECT_EQ(*opened.find("selected"), json::Value("dropShadow"));
  EXPECT_EQ(*opened.find("on:dropShadow"), json::Value(true));
  EXPECT_EQ(*opened.find("on:dropShadow#1"), json::Value(false));

  // Grayscale: channel 0 is the full range; channel 1 falls back to range 0 when range 1 is
  // the full range.
  corvanthel_doc::Layer gray = raster_layer("G");
  gray.blend_if.ranges = {{corvanthel_doc::BlendRange{{10, 20}, {200, 230}}, {}}, {}};
  // The value 1 excludes the only channel of a grayscale layer, so its single box comes out false.
  gray.excluded_channels = 1;
  const json::Object g = ls::initial_fields(gray, ColorMode::Grayscale, std::nullopt, 120.0f);
  EXPECT_EQ(*g.find("p:blendingOptions")->find("blendIf"),
            parse(R"([{"channel":0,"thisLayer":[0,0,255,255],"underlying":[0,0,255,255]},
                      {"channel":1,"thisLayer":[10,20,200,230],"underlying":[0,0,255,255]}])"));
  EXPECT_EQ(*g.find("p:blendingOptions")->find("channels"), parse("[false]"));
  // Gray offers no choice with value 0, so the form starts on channel 1; starting on 0 would edit
  // an entry the list does not show.
  EXPECT_EQ(*g.find("__blendIfChannel"), json::Value(std::uint64_t{1}));

  // CMYK gets neither a mode nor channel tables, so the keys are left out altogether. A reader of
  // the form must therefore allow for their absence. The NaN light angle is stored as null.
  const json::Object cmyk = ls::initial_fields(plain, ColorMode::Cmyk, std::nullopt, NAN);
  for (const char* key : {"__mode", "__blendIfChannel"}) EXPECT_FALSE(cmyk.contains(key)) << key;
  EXPECT_FALSE(cmyk.find("p:blendingOptions")->find("channels"));
  EXPECT_FALSE(cmyk.find("p:blendingOptions")->find("blendIf"));
  EXPECT_TRUE(cmyk.find("globalLight")->is_null());
}

TEST(LayerStyleForm, RowIdsInstanceNumbersAndRows) {
  // A number counts only if everything after the mark is digits that fit in 64 bits:
  // 18446744073709551615 is the largest such value, and one more gives nothing. A sign, a letter,
  // an empty rest or a second mark gives nothing too.
  const std::pair<std::string_view, std::optional<std::uint64_t>> numbers[] = {
      {"dropShadow#3", 3},
      {"dropShadow", std::nullopt},
      {"dropShadow#", std::nullopt},
      {"x#+", std::nullopt},
      {"x#x", std::nullopt},
      {"x#18446744073709551615", UINT64_MAX},
      {"x#18446744073709551616", std::nullopt},
      {"x#1#2", std::nullopt}};
  for (const auto& [id, want] : numbers) EXPECT_EQ(ls::instance_number(id), want) << id;
  EXPECT_EQ(ls::kind_of_row("stroke#2"), "stroke");
  // The lists are deliberately bad: the stroke list holds a row of another kind and a number, and
  // the satin list is no list at all.
  const json::Object form = form_of(
      R"({"rows:stroke": ["stroke", "dropShadow#1", 5], "rows:satin": 3,
          "rows:dropShadow": ["dropShadow#2", "dropShadow", "dropShadow#1"]})");
  // Entries that are not row ids of the asked kind are skipped. A value that is not an array
  // counts as missing, which leaves the kind itself as its one row.
  EXPECT_EQ(ls::rows(form, "stroke"), std::vector<std::string>{"stroke"});
  EXPECT_EQ(ls::rows(form, "satin"), std::vector<std::string>{"satin"});
  // The order is that of the list, not of the instance numbers, since the list order is the
  // stacking order that gets sent.
  EXPECT_EQ(ls::rows(form, "dropShadow"),
            (std::vector<std::string>{"dropShadow#2", "dropShadow", "dropShadow#1"}));
}

TEST(LayerStyleForm, ValidationNamesTheKeyAndChangedParamsKeepsOnlyTheDifferences) {
  // Both entries are bad, yet the message names one key. Only "p:" entries must be objects, so the
  // number under "selected" passes in the next check.
  EXPECT_EQ(ls::validate_params(form_of(R"({"p:satin": 3, "p:stroke": 4})")),
            "invalid layer style parameters: `p:satin` must be an object");
  EXPECT_EQ(ls::validate_params(form_of(R"({"p:satin": {}, "selected": 3})")), std::nullopt);
  // The snapshot is turned into shown values with the given global angle and compared with the
  // row's values. Comparing shown with shown keeps rounding from looking like an edit.
  const json::Value fx = corvanthel_engine::records::to_json(drop_shadow(45, true));
  json::Value same = ls::values_of(drop_shadow(45, true), 30.0f);
  // An empty object means that nothing was edited, so the record in the snapshot can be sent on
  // unchanged.
  EXPECT_EQ(ls::changed_params(30.0f, fx, same), json::Value(json::Object{}));
  same.as_object().insert_or_assign("distance", 12.0);
  same.as_object().insert_or_assign("extra", true);
  // A key the snapshot's own values do not have counts as a difference and is kept.
  EXPECT_EQ(ls::changed_params(30.0f, fx, same), parse(R"({"distance": 12.0, "extra": true})"));
  // Another global angle makes the shown angle a change.
  EXPECT_EQ(ls::changed_params(60.0f, fx, ls::values_of(drop_shadow(45, true), 30.0f)),
            parse(R"({"angle": 30.0})"));
  // Without a readable snapshot there is nothing to compare with, so all parameters count as
  // changed. Parameters that are not an object come back as they are.
  EXPECT_EQ(ls::changed_params(30.0f, json::Value("nonsense"), same), same);
  EXPECT_EQ(ls::changed_params(30.0f, fx, json::Value(3)), json::Value(3));
}

// Each case gives a form and the exact list of commands, in order, that OK would send for it.
TEST(LayerStyleForm, TheStepsOfATableOfForms) {
  // The shadow does not follow the global light, so its shown angle is 45 whatever the form's
  // light is. Here 120 matches the globalLight in the case that uses it.
  const json::Value snapshot = corvanthel_engine::records::to_json(drop_shadow(45, false));
  const std::string fx = json::write_compact(snapshot);
  const std::string shown = json::write_compact(ls::values_of(drop_shadow(45, false), 120.0f));
  struct Case {
    std::string form;
    std::string want;  // the steps as [id, params] pairs
  };
  // In the first case the replace step goes out with an empty list, which is how a layer's last
  // effect is taken away. In the third, bevel and shadow both follow the light at 30 and 45; the
  // shadow comes later in kind order, so 45 is sent, while the disabled inner shadow at 90 has no
  // say.
  const Case cases[] = {
      // A disabled row without a snapshot is dropped; the blending options go first.
      {R"({"layer": 3, "globalLight": 120, "p:blendingOptions": {"blend": "Normal"},
           "on:satin": false, "p:satin": {"angle": 19}})",
       R"([["layer.layerStyle.blendingOptions", {"blend": "Normal", "layer": 3}],
           ["layer.layerStyle.replace", {"layer": 3, "effects": []}]])"},
      // A disabled row with a snapshot is sent switched off; an unchanged one only that.
      {R"({"layer": 3, "globalLight": 120, "on:dropShadow": false, "fx:dropShadow": )" + fx +
           R"(, "p:dropShadow": )" + shown + "}",
       R"([["layer.layerStyle.replace", {"layer": 3, "effects": [
           {"kind": "dropShadow", "params": {"enabled": false}, "fx": )" +
           fx + "}]}]]"},
      // The last row in kind order that follows the global light with another angle wins.
      {R"({"layer": 1, "globalLight": 120,
           "on:bevelEmboss": true, "p:bevelEmboss": {"useGlobalLight": true, "angle": 30},
           "on:dropShadow": true, "p:dropShadow": {"useGlobalLight": true, "angle": 45},
           "on:innerShadow": false, "p:innerShadow": {"useGlobalLight": true, "angle": 90}})",
       R"([["layer.layerStyle.replace", {"layer": 1, "effects": [
            {"kind": "bevelEmboss", "params": {"useGlobalLight": true, "angle": 30, "enabled": true}},
            {"kind": "dropShadow", "params": {"useGlobalLight": true, "angle": 45, "enabled": true}}]}],
           ["layer.layerStyle.globalLight", {"angle": 45}]])"},
      // Without a global light every enabled row that follows it sets it.
      {R"({"layer": 1, "globalLight": null,
           "on:satin": true, "p:satin": {"useGlobalLight": true, "angle": 120}})",
       R"([["layer.layerStyle.replace", {"layer": 1, "effects": [
            {"kind": "satin", "params": {"useGlobalLight": true, "angle": 120, "enabled": true}}]}],
           ["layer.layerStyle.globalLight", {"angle": 120}]])"},
      // Stacked rows go in their list order.
      {R"({"layer": 2, "rows:stroke": ["stroke#1", "stroke"], "on:stroke": true, "p:stroke": {},
           "on:stroke#1": true, "p:stroke#1": {"size": 9}})",
       R"([["layer.layerStyle.replace", {"layer": 2, "effects": [
            {"kind": "stroke", "params": {"size": 9, "enabled": true}},
            {"kind": "stroke", "params": {"enabled": true}}]}]])"},
  };
  for (const Case& c : cases) {
    const auto planned = ls::steps(form_of(c.form));
    ASSERT_TRUE(planned) << c.form;
    json::Array got;
    // Each step is turned into an id and parameters pair, so that one comparison covers the
    // commands, their order and their parameters.
    for (const ls::Step& s : *planned) got.push_back(json::Array{json::Value(s.id), s.params});
    EXPECT_EQ(json::Value(got), parse(c.want)) << c.form;
  }
  // A bad form gives the validation text in place of steps, so no command of a partly valid form
  // is run.
  EXPECT_EQ(ls::steps(form_of(R"({"p:x": 1})")).error(),
            "invalid layer style parameters: `p:x` must be an object");
}

// Builds one effect of every kind except the pattern overlay, which needs a library pattern and is
// added by the test, plus a second drop shadow. The seed is taken by value and advanced by the
// lambda, so the caller's copy does not move.
std::vector<Effect> every_kind(std::uint64_t seed) {
  // SplitMix64, so that each run builds the same records.
  const auto next = [&seed] {
    std::uint64_t z = (seed += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    // The shift leaves the top 24 bits, and dividing by 2 to the 24th gives a value from 0 up to
    // but not including 1. A float holds 24 significant bits, so no step of this is rounded.
    return float((z ^ (z >> 31)) >> 40) / float(1u << 24);
  };
  std::vector<Effect> out;
  out.push_back(drop_shadow(next() * 360 - 180, next() < 0.5f, next()));
  Effect::InnerShadow inner{};
  inner.common = common(next(), BlendMode::Multiply);
  inner.color = rgb(next(), next(), next());
  inner.angle = 33.3f;
  inner.distance = next() * 20;
  inner.spread = next();
  inner.size = next() * 10;
  out.push_back(Effect{inner});
  Effect::OuterGlow outer{};
  outer.common = common(next(), BlendMode::Screen);
  outer.paint = fx::FxPaint{rgb(next(), next(), next())};
  outer.size = next() * 9;
  outer.range = next();
  // The outer glow has no field for jitter, so its value can come through the dialog only by way
  // of the snapshot.
  outer.jitter = next();
  out.push_back(Effect{outer});
  Effect::InnerGlow glow{};
  // This glow is disabled. Its row opens switched off, and because it has a snapshot it is sent
  // switched off instead of being dropped.
  glow.common = common(next(), BlendMode::Screen, false);
  glow.paint = fx::FxPaint{rgb(next(), 1, 0)};
  glow.size = 3;
  glow.range = 0.5f;
  glow.source = fx::GlowSource::Center;
  out.push_back(Effect{glow});
  Effect::Stroke stroke{};
  stroke.common = common(next());
  stroke.size = 1 + next() * 4;
  stroke.paint = fx::FxPaint{rgb(0, 0, next())};
  out.push_back(Effect{stroke});
  out.push_back(Effect{Effect::ColorOverlay{common(next(), BlendMode::Color), rgb(next(), 0, 1)}});
  Effect::GradientOverlay gradient{};
  gradient.common = common(next());
  // The dialog offers two colours for a gradient, while the record also has colour and opacity
  // stops, so the whole gradient has to come back from the snapshot.
  gradient.gradient = fx::Gradient{{{0.0f, rgb(0, 0, 0)}, {1.0f, rgb(1, 1, 1)}},
                                   {{0.0f, 1.0f}, {1.0f, 1.0f}},
                                   corvanthel_doc::GradientStyle::Radial,
                                   next() * 90,
                                   0.5f + next(),
                                   true,
                                   true,
                                   {0, 0}};
  out.push_back(Effect{gradient});
  Effect::Satin satin{};
  satin.common = common(next(), BlendMode::Multiply);
  satin.color = rgb(next(), next(), next());
  satin.angle = 19;
  satin.distance = next() * 10;
  satin.size = next() * 10;
  satin.invert = true;
  out.push_back(Effect{satin});
  Effect::BevelEmboss bevel{};
  bevel.enabled = true;
  bevel.style = fx::BevelStyle::Emboss;
  bevel.depth = 1 + next();
  bevel.up = true;
  bevel.size = next() * 8;
  bevel.angle = 120;
  bevel.altitude = 30;
  bevel.use_global_light = true;
  // Highlight and shadow of the bevel have no fields in the dialog either; losing the snapshot
  // would lose them.
  bevel.highlight = common(0.75f, BlendMode::Screen);
  bevel.highlight_color = rgb(1, 1, 1);
  bevel.shadow = common(0.75f, BlendMode::Multiply);
  bevel.shadow_color = rgb(0, 0, 0);
  out.push_back(Effect{bevel});
  // A second drop shadow at the end of the list makes a stacked kind whose two effects are not
  // neighbours, so the order after OK differs from the order before.
  out.push_back(drop_shadow(next() * 100, false, next()));
  return out;
}

// The effects in the dialog's kind order, stacked ones in list order.
std::vector<Effect> in_kind_order(const std::vector<Effect>& list) {
  std::vector<Effect> out;
  // The outer loop sets the order of the kinds and the inner one keeps equal kinds in list order.
  // The two shadows of every_kind, first and last there, end up next to each other at the end,
  // since dropShadow is the last kind.
  for (const ls::KindRow& k : ls::effect_kinds())
    for (const Effect& e : list)
      if (ls::kind_id(e) == k.id) out.push_back(e);
  return out;
}

// Values that are rounded for display must not find their way back into the document when nothing
// was edited.
TEST(LayerStyleConfirm, OkWithoutAnEditLeavesEveryKindsEffectsAndTheOpacitiesExact) {
  for (const std::uint64_t seed : {1u, 7u, 42u}) {
    Harness h;
    std::vector<Effect> effects = every_kind(seed);
    // A pattern overlay of a library pattern, found by its id.
    const corvanthel_doc::Pattern& stock =
        corvanthel_engine::edit_menu_cmds::library_patterns(h.app.engine).front();
    // Scale 1.5 and the phase are values apart from the factory set, so a row rebuilt from
    // defaults would show up in the comparison.
    Effect::PatternOverlay pattern{};
    pattern.common = common(0.7f, BlendMode::Multiply);
    pattern.name = stock.name;
    pattern.id = stock.id;
    pattern.scale = 1.5f;
    pattern.angle = 15;
    pattern.link = true;
    pattern.phase = {2, 3};
    effects.push_back(Effect{pattern});
    // These opacities show as 56 and 33. Writing the shown values back would give 0.56 and 0.33,
    // which the exact comparisons below would catch.
    styled_document(h, effects, 0.557f, 0.3333f);
    std::vector<std::string> ran;
    // The hook notes the id of each command the app runs, which shows what the confirmation really
    // sends and in which order.
    h.app.command_hook = [&ran](std::string_view id, const json::Value&) { ran.emplace_back(id); };
    const auto id = ls::open(h.app, std::nullopt);
    ASSERT_TRUE(id);
    ASSERT_TRUE(corvanthel_ui::dialogs::confirm(h.app, *id)) << seed;
    // Both commands run even without an edit; it is their parameters that leave the values alone.
    EXPECT_EQ(ran, (std::vector<std::string>{"layer.layerStyle.blendingOptions",
                                             "layer.layerStyle.replace"}));
    const corvanthel_doc::Layer& layer = only_layer(h);
    // The effects are compared as JSON records, and in kind order, because the replace command
    // writes the list in the order of the dialog's rows.
    EXPECT_EQ(corvanthel_engine::records::to_json(layer.effects.items),
              corvanthel_engine::records::to_json(in_kind_order(effects)))
        << seed;
    EXPECT_EQ(layer.opacity, 0.557f);
    EXPECT_EQ(layer.fill_opacity, 0.3333f);
    // A successful confirmation closes the dialog.
    EXPECT_TRUE(h.app.ui_state.dialogs.empty());
  }
}

// The first of the two commands succeeds and the second fails, which is the case where half a
// style could be left behind.
TEST(LayerStyleConfirm, AFailedReplaceLeavesTheDocumentAndItsHistoryAsBefore) {
  Harness h;
  styled_document(h, {drop_shadow(10, false)}, 0.8f);
  (void)h.app.run("layer.layerStyle.globalLight", parse(R"({"angle": 40})"));
  const corvanthel_engine::DocState& state = *h.app.engine.active_doc();
  // Keeps the document from before the dialog, to be compared with the one in place after the
  // failure.
  const auto doc_before = state.doc;
  // This is a copy, so rows added to or taken from the history later do not change it.
  const std::vector<std::string> history_before = state.history.entries();
  const auto id = ls::open(h.app, std::nullopt);
  ASSERT_TRUE(id);
  // Refers to the fields inside the open dialog, so the edits below are what OK reads. It must not
  // be used once the dialog list changes.
  json::Object& form = h.app.ui_state.dialogs.back().fields;
  // A valid edit: the blending step applies it, so the 0.8 checked at the end has to come from
  // taking that step back.
  form.find("p:blendingOptions")->as_object().insert_or_assign("opacity", 20.0);
  // A snapshot that cannot be read as a drop shadow makes the replace step fail.
  form.insert_or_assign("fx:dropShadow", parse(R"({"DropShadow": 5})"));
  std::vector<std::string> ran;
  h.app.command_hook = [&ran](std::string_view cmd, const json::Value&) { ran.emplace_back(cmd); };
  EXPECT_FALSE(corvanthel_ui::dialogs::confirm(h.app, *id));
  // Both ids are recorded, so the failure came from the second command and not from a check before
  // the first.
  EXPECT_EQ(ran, (std::vector<std::string>{"layer.layerStyle.blendingOptions",
                                           "layer.layerStyle.replace"}));
  const corvanthel_engine::DocState& after = *h.app.engine.active_doc();
  EXPECT_EQ(after.doc, doc_before);
  // Neither the row of the first command nor a row for its removal may remain, and the earlier
  // global light row must still be there.
  EXPECT_EQ(after.history.entries(), history_before);
  EXPECT_EQ(only_layer(h).opacity, 0.8f);
  EXPECT_TRUE(h.app.ui_state.status_error);
}

// One OK is one History row, whatever commands it runs, named as the effect list's step; the
// status line names it so, and one undo takes the whole style back.
TEST(LayerStyleConfirm, OneOkIsOneHistoryRow) {
  // Without an edit and with one, since both cases run two commands and each must still leave a
  // single row.
  for (const bool edited : {false, true}) {
    SCOPED_TRACE(edited ? "opacity edited" : "no edit");
    Harness h;
    styled_document(h, {drop_shadow(10, false)}, 0.8f);
    const corvanthel_engine::DocState& state = *h.app.engine.active_doc();
    const auto doc_before = state.doc;
    // Copies the rows before OK; the one expected row is added below and the whole list compared,
    // so a second row would fail too.
    std::vector<std::string> rows = state.history.entries();
    const auto id = ls::open(h.app, std::nullopt);
    ASSERT_TRUE(id);
    if (edited)
      h.app.ui_state.dialogs.back()
          .fields.find("p:blendingOptions")
          ->as_object()
          .insert_or_assign("opacity", 20.0);
    ASSERT_TRUE(corvanthel_ui::dialogs::confirm(h.app, *id));
    h.frame();
    rows.emplace_back("Edit Layer Style");
    EXPECT_EQ(h.app.engine.active_doc()->history.entries(), rows);
    EXPECT_EQ(h.app.ui_state.status, "Edit Layer Style");
    // The edited 20 percent is stored as 0.2; without an edit 0.8 stays exact.
    EXPECT_EQ(only_layer(h).opacity, edited ? 0.2f : 0.8f);
    ASSERT_TRUE(h.app.run_command("edit.undo", json::Object{}));
    // One undo must restore the document from before OK. If the two commands had separate rows, it
    // would take back only the second.
    EXPECT_EQ(h.app.engine.active_doc()->doc, doc_before);
  }
}

TEST(LayerStylePreview, TheHashIsFnv1aOverTheEntriesThatChangeThePicture) {
  // FNV-1a over bytes, written out here.
  const auto fnv = [](std::string_view bytes) {
    // The byte is mixed in before the multiplication, which is what sets FNV-1a apart from FNV-1.
    // The loop variable is unsigned so that bytes above 127 are not sign-extended.
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const unsigned char b : bytes) h = (h ^ b) * 0x100000001b3ull;
    return h;
  };
  // With no entries no byte is mixed in, so the hash is the starting value.
  EXPECT_EQ(ls::preview_hash({}), 0xcbf29ce484222325ull);
  EXPECT_EQ(ls::preview_hash(form_of(R"({"layer": 5})")), fnv("layer5"));
  // The expected text shows the rules: entries go in by sorted key and not as written, each as its
  // key followed by its compact value. The selection, the global light, the preview flag and the
  // pattern list are left out.
  EXPECT_EQ(ls::preview_hash(form_of(R"({"layer": 5, "on:x": true, "p:": 1, "selected": "a",
                                         "globalLight": 3, "__preview": false, "rows:": 2,
                                         "on:": 1, "patternList": []})")),
            fnv("layer5on:1on:xtruep:1rows:2"));
  const json::Object base = form_of(R"({"layer": 1, "p:dropShadow": {"size": 5}})");
  json::Object other = base;
  other.insert_or_assign("selected", "satin");
  other.insert_or_assign("globalLight", 30);
  EXPECT_EQ(ls::preview_hash(other), ls::preview_hash(base));
  // One key for each prefix that counts, and the layer: a change of any of them has to give a new
  // picture.
  for (const char* key : {"on:satin", "p:satin", "fx:satin", "rows:satin", "layer"}) {
    json::Object changed = base;
    changed.insert_or_assign(key, 9);
    EXPECT_NE(ls::preview_hash(changed), ls::preview_hash(base)) << key;
  }
  const std::uint64_t h = ls::preview_hash(base);
  // The second argument is multiplied and mixed in, so the same form gives different keys for 3
  // and 4. The top bit is set last, so a key is never zero.
  EXPECT_EQ(ls::cache_key(h, 3), (h ^ (3 * 0x1e3779b97f4a7c15ull)) | 0x8000000000000000ull);
  EXPECT_NE(ls::cache_key(h, 3), ls::cache_key(h, 4));
}

// The kept key follows every form of a sequence as the key made afresh does: an edit deep in an
// effect, a value of another kind, an entry added, removed or moved, and edits of entries the
// picture does not read, which keep it.
TEST(LayerStylePreview, TheKeptHashIsTheHashOfEachFormInTurn) {
  // The order matters, as each form is met with what was kept from the one before. The first pair
  // is equal, then come a nested edit, 5 against 5.5 and 5.0, an ignored entry, an added, moved
  // and removed entry, and finally the empty form and a return from it.
  const char* const forms[] = {
      R"({"layer": 1, "p:dropShadow": {"size": 5, "color": [0, 0, 0]}})",
      R"({"layer": 1, "p:dropShadow": {"size": 5, "color": [0, 0, 0]}})",
      R"({"layer": 1, "p:dropShadow": {"size": 5, "color": [0, 0, 1]}})",
      R"({"layer": 1, "p:dropShadow": {"size": 5.5, "color": [0, 0, 1]}})",
      R"({"layer": 1, "p:dropShadow": {"size": 5.0, "color": [0, 0, 1]}})",
      R"({"layer": 1, "p:dropShadow": {"size": 5, "color": [0, 0, 1]}})",
      R"({"layer": 1, "p:dropShadow": {"size": 5, "color": [0, 0, 1]}, "selected": "satin"})",
      R"({"layer": 1, "p:dropShadow": {"size": 5, "color": [0, 0, 1]}, "on:satin": true})",
      R"({"layer": 1, "on:satin": true, "p:dropShadow": {"size": 5, "color": [0, 0, 1]}})",
      R"({"layer": 1, "on:satin": true})",
      R"({"layer": 2, "on:satin": true, "globalLight": 40})",
      R"({"layer": 2, "on:satin": true, "globalLight": 90})",
      R"({})",
      R"({"layer": 2})"};
  // One object lives through the whole sequence. Made anew in the loop, it would have nothing kept
  // and the test would prove nothing.
  ls::KeptHash kept;
  for (const char* text : forms) {
    const json::Object form = form_of(text);
    EXPECT_EQ(ls::preview_hash(form, kept), ls::preview_hash(form)) << text;
  }
}

// Renders the full canvas and returns four bytes a pixel, row after row; the pixel loop in the
// next test relies on that layout.
std::vector<std::uint8_t> pixels_of(const corvanthel_doc::Document& doc) {
  return corvanthel_compose::render_tiled(
             doc, {0, 0, std::int32_t(doc.size.width), std::int32_t(doc.size.height)}, 256)
      .to_rgba8();
}

TEST(LayerStylePreview, ThePreviewEqualsTheDocumentAfterOkPixelForPixel) {
  Harness h;
  styled_document(h, {drop_shadow(30, false, 0.9f)});
  // The layer has no colour overlay, so opening on that kind switches on a row with the factory
  // set and the preview has an effect the document lacks.
  const auto id = ls::open(h.app, "colorOverlay");
  ASSERT_TRUE(id);
  json::Object& form = h.app.ui_state.dialogs.back().fields;
  // Three edits of different origin: the layer's own options, an existing effect with a snapshot,
  // and a new effect without one.
  form.find("p:blendingOptions")->as_object().insert_or_assign("fillOpacity", 60.0);
  form.find("p:dropShadow")->as_object().insert_or_assign("distance", 3.0);
  form.find("p:colorOverlay")->as_object().insert_or_assign("opacity", 50.0);
  // Takes the stored document and the form and returns a document or an error text. No command
  // runs, so the history is not involved.
  const auto preview = ls::preview_document(*h.app.engine.active_doc()->doc, {},
                                            h.app.ui_state.dialogs.back().fields);
  ASSERT_TRUE(preview) << preview.error();
  const auto before = pixels_of(*h.app.engine.active_doc()->doc);
  // The open document is untouched by the preview.
  EXPECT_NE(pixels_of(*preview), before);
  // The canvas's slot shows it while the dialog is open.
  const auto shown = ls::display_doc(h.app, *h.app.engine.active);
  ASSERT_TRUE(shown);
  EXPECT_EQ(pixels_of(*shown->document), pixels_of(*preview));
  // The canvas redraws only the styled layer's area between previews of one revision.
  const auto area = shown->changed(shown->key);
  // The same key stands for the same revision, so the slot can name an area to redraw.
  ASSERT_TRUE(area);
  const auto stored = pixels_of(*h.app.engine.active_doc()->doc), styled = pixels_of(*preview);
  // Counts the pixels that differ between stored and styled picture, split by whether the reported
  // area contains them.
  int outside = 0, inside = 0;
  for (std::int32_t y = 0; y < 16; ++y)
    for (std::int32_t x = 0; x < 24; ++x) {
      // The byte offset of a pixel in a picture 24 wide: for x = 3, y = 2 it is (2 * 24 + 3) * 4 =
      // 204.
      const std::size_t at = (std::size_t(y) * 24 + std::size_t(x)) * 4;
      if (std::equal(stored.begin() + at, stored.begin() + at + 4, styled.begin() + at)) continue;
      (area->contains(x, y) ? inside : outside) += 1;
    }
  // Some pixels must differ inside the area, or the check for none outside would pass on two equal
  // pictures.
  EXPECT_GT(inside, 0);
  EXPECT_EQ(outside, 0);
  // A key from elsewhere gives no area, which leaves the caller without a partial redraw.
  EXPECT_FALSE(shown->changed(shown->key ^ 1));
  ASSERT_TRUE(corvanthel_ui::dialogs::confirm(h.app, *id));
  // The document after the real commands must match what the preview showed, so the two paths from
  // form to effects may not drift apart.
  EXPECT_EQ(pixels_of(*h.app.engine.active_doc()->doc), pixels_of(*preview));
  // Once the dialog is closed the canvas has no substitute document and shows the stored one
  // again.
  EXPECT_FALSE(ls::display_doc(h.app, *h.app.engine.active));
  EXPECT_FALSE(corvanthel_ui::layer_style::preview_slot(h.app));
  // A form that fails validation gives its text and no picture.
  EXPECT_EQ(
      ls::preview_document(*h.app.engine.active_doc()->doc, {}, form_of(R"({"p:a": 1})")).error(),
      "invalid layer style parameters: `p:a` must be an object");
}

TEST(LayerStyleBlending, BlendIfDragsKeepTheOrderAndAltSplitsAPoint) {
  using V = std::array<std::uint32_t, 4>;
  // With the track 255 points wide and starting at 0, pointer positions can be read directly as
  // values in the cases below.
  const float left = 0.0f, width = 255.0f;  // one point a value
  struct Case {
    const char* what;
    V start;
    float from, to;
    bool alt;
    V want;
  };
  // Each range is black low, black high, white low, white high, and must stay in rising order. In
  // the first case the move of 245 is cut to 90, because black high may go from 10 only to white
  // low at 100; both black values move by 90. In the second, -230 is cut to -150 and the white
  // pair becomes 50 and 105.
  const Case cases[] = {
      {"black pair right stops at the white low value",
       {0, 10, 100, 255},
       5,
       250,
       false,
       {90, 100, 100, 255}},
      {"white pair left stops at the black high value",
       {0, 50, 200, 255},
       230,
       0,
       false,
       {0, 50, 50, 105}},
      {"black pair left stops at 0", {20, 30, 255, 255}, 25, 0, false, {0, 10, 255, 255}},
      {"alt splits an equal pair: right moves the high value",
       {0, 0, 255, 255},
       0,
       40,
       true,
       {0, 40, 255, 255}},
      {"alt splits an equal pair: left moves the low value",
       {0, 0, 128, 128},
       128,
       100,
       true,
       {0, 0, 100, 128}},
      {"alt on a split pair moves the nearer value",
       {10, 60, 255, 255},
       58,
       70,
       true,
       {10, 72, 255, 255}},
      {"a split high value stops at the white low value",
       {10, 60, 80, 255},
       60,
       200,
       true,
       {10, 80, 80, 255}},
      {"a tie moves the black pair", {0, 0, 254, 254}, 127, 137, false, {10, 10, 254, 254}},
      {"dragging back restores the start", {5, 9, 200, 210}, 7, 7, false, {5, 9, 200, 210}},
  };
  for (const Case& c : cases) {
    // The drag keeps the range it started from, and each move is worked out from that. The change
    // is added to the value and does not put it under the pointer: grabbed at 58 and moved to 70,
    // the value 60 becomes 72. This is also why going back restores the start.
    const ls::BlendIfDrag d = ls::blend_if_start(c.start, c.from, left, width, c.alt);
    EXPECT_EQ(ls::blend_if_moved(d, c.to, width), c.want) << c.what;
  }
  // An undecided split does nothing until it moves, and then decides by the direction.
  const ls::BlendIfDrag undecided = ls::blend_if_start({0, 0, 255, 255}, 0, left, width, true);
  EXPECT_EQ(undecided.part, 2);
  EXPECT_EQ(ls::blend_if_moved(undecided, 0, width), (V{0, 0, 255, 255}));
  // Equal values are shown once; a split pair is shown as low/high.
  EXPECT_EQ(ls::pair_text(12, 12), "12");
  EXPECT_EQ(ls::pair_text(0, 40), "0/40");
}

TEST(LayerStyleList, RowActionsAddMoveAndDeleteWithinAKind) {
  json::Object form = form_of(R"({"selected": "dropShadow", "on:dropShadow": false,
      "p:dropShadow": {"size": 4}, "fx:dropShadow": {"DropShadow": {}}, "p:satin": {}})");
  using K = ls::RowAction::Kind;
  // The new row takes the values and the snapshot of the row it comes from and becomes the
  // selected one. It is switched on even though its source is off.
  ls::row_action(form, "dropShadow", {K::Add, "dropShadow"});
  EXPECT_EQ(*form.find("rows:dropShadow"), parse(R"(["dropShadow#1","dropShadow"])"));
  EXPECT_EQ(*form.find("selected"), json::Value("dropShadow#1"));
  EXPECT_EQ(*form.find("on:dropShadow#1"), json::Value(true));
  EXPECT_EQ(*form.find("p:dropShadow#1"), parse(R"({"size": 4})"));
  EXPECT_TRUE(form.contains("fx:dropShadow#1"));
  // The new row goes directly before the row named in the action, here dropShadow, and not before
  // the selected dropShadow#1.
  ls::row_action(form, "dropShadow#1", {K::Add, "dropShadow"});
  EXPECT_EQ(*form.find("rows:dropShadow"),
            parse(R"(["dropShadow#1","dropShadow#2","dropShadow"])"));
  // The selection moves to the row that takes the place of the deleted one, and the deleted row's
  // keys go with it.
  ls::row_action(form, "dropShadow#2", {K::Delete, {}});
  EXPECT_EQ(*form.find("selected"), json::Value("dropShadow"));
  EXPECT_FALSE(form.contains("p:dropShadow#2"));
  // Number 2 is free again after the deletion and is given out once more.
  ls::row_action(form, "dropShadow", {K::Add, "dropShadow"});
  EXPECT_EQ(*form.find("rows:dropShadow"),
            parse(R"(["dropShadow#1","dropShadow#2","dropShadow"])"));
  ls::row_action(form, "dropShadow", {K::Delete, {}});  // the last row: the new last is chosen
  EXPECT_EQ(*form.find("selected"), json::Value("dropShadow#2"));
  ls::row_action(form, "dropShadow#1", {K::Up, {}});  // the first row cannot move up
  EXPECT_EQ(*form.find("rows:dropShadow"), parse(R"(["dropShadow#1","dropShadow#2"])"));
  ls::row_action(form, "dropShadow#1", {K::Down, {}});
  EXPECT_EQ(*form.find("rows:dropShadow"), parse(R"(["dropShadow#2","dropShadow#1"])"));
  // Not stackable, not a row, or full: nothing changes.
  const json::Object kept = form;
  ls::row_action(form, "satin", {K::Add, "satin"});
  ls::row_action(form, "blendingOptions", {K::Delete, {}});
  ls::row_action(form, "satin", {K::Delete, {}});
  EXPECT_EQ(form, kept);
  // Ten rows are the most a kind can have; adding an eleventh leaves the whole form as it was, the
  // selection included.
  json::Object full = form_of(R"({"rows:stroke": ["stroke","stroke#1","stroke#2","stroke#3",
      "stroke#4","stroke#5","stroke#6","stroke#7","stroke#8","stroke#9"]})");
  const json::Object before = full;
  ls::row_action(full, "stroke", {K::Add, "stroke"});
  EXPECT_EQ(full, before);
}

TEST(LayerStyleStyles, ChoicesComeFromThePresetsAndLoadIntoTheForm) {
  Harness h;
  styled_document(h, {drop_shadow(10, false)});
  namespace styles = corvanthel_engine::presets::styles;
  // A preset has a name, effects, and an optional blend mode and fill opacity. The three presets
  // cover both options set, neither set, and only the blend mode set.
  h.app.engine.preset_state->styles = {
      {"Basics",
       {styles::StylePreset{"Shadowed", {drop_shadow(5, false)}, BlendMode::Screen, 0.333f},
        styles::StylePreset{"Empty", {}, std::nullopt, std::nullopt}}},
      {"More", {styles::StylePreset{"Lone", {}, BlendMode::Darken, std::nullopt}}}};
  // The groups are flattened into one list in order, so index 2 is the first preset of the second
  // group.
  const auto choices = ls::style_choices(h.app, h.backend.ctx());
  ASSERT_EQ(choices.size(), 3u);
  EXPECT_EQ(choices[0].group + "/" + choices[0].name, "Basics/Shadowed");
  EXPECT_EQ(choices[2].group + "/" + choices[2].name, "More/Lone");

  const auto id = ls::open(h.app, "satin");
  ASSERT_TRUE(id);
  // A copy, so loading styles into it leaves the open dialog's own fields alone.
  json::Object form = h.app.ui_state.dialogs.back().fields;
  // The dialog was opened on satin, which switched that row on. Loading replaces all rows, so
  // satin is not among the effects sent below.
  ls::load_style(form, choices[0]);
  EXPECT_EQ(*form.find("selected"), json::Value("dropShadow"));
  // The preset's 0.333 goes to the fill opacity, as 33 percent; the layer's opacity stays at 100.
  EXPECT_EQ(*form.find("p:blendingOptions")->find("fillOpacity"), json::Value(33.0));
  EXPECT_EQ(*form.find("p:blendingOptions")->find("blend"), json::Value("Screen"));
  EXPECT_EQ(*form.find("p:blendingOptions")->find("opacity"), json::Value(100.0));
  // The layer's own snapshots are gone: OK sends only the style's effects.
  const auto planned = ls::steps(form);
  ASSERT_TRUE(planned);
  // The preset's shadow does not follow the global light, so no step for the light comes after the
  // replace and the last step holds the effects.
  const json::Value& sent = *planned->back().params.find("effects");
  ASSERT_EQ(sent.as_array().size(), 1u);
  EXPECT_EQ(*sent.as_array()[0].find("fx"),
            corvanthel_engine::records::to_json(drop_shadow(5, false)));

  // A selection that names no row, and a form without a global light, for loading a style that has
  // no effects.
  form.insert_or_assign("selected", "stroke#4");
  form.insert_or_assign("globalLight", json::Value());
  ls::load_style(form, choices[1]);
  // With no effect to choose, the selection stays as it was. The angle has no light to follow and
  // shows the factory 120, and the fill opacity keeps the 33 of the style loaded before.
  EXPECT_EQ(*form.find("selected"), json::Value("stroke#4"));
  EXPECT_EQ(*form.find("on:dropShadow"), json::Value(false));
  EXPECT_EQ(*form.find("p:dropShadow")->find("angle"), json::Value(120.0));
  EXPECT_EQ(*form.find("p:blendingOptions")->find("fillOpacity"), json::Value(33.0));
  ls::load_style(form, choices[2]);
  EXPECT_EQ(*form.find("p:blendingOptions")->find("blend"), json::Value("Darken"));
}

TEST(LayerStyleStyles, ThePatternListHasEachIdOnceDocumentPatternsFirst) {
  Harness h;
  styled_document(h, {});
  const auto library = corvanthel_engine::edit_menu_cmds::library_patterns(h.app.engine);
  ASSERT_FALSE(library.empty());
  corvanthel_doc::Document doc = *h.app.engine.active_doc()->doc;
  // Shares its id with a library pattern but has another name, which shows whose entry is kept.
  corvanthel_doc::Pattern same = library.front();
  // For a name of this form the list shows the part after the equals sign; a name without one,
  // like the other pattern's, is shown whole.
  same.name = "$$$/Patterns/Mine=Mine";
  corvanthel_doc::Pattern other = library.front();
  other.id = "own-id";
  other.name = "$$$/NoEquals";
  // The same pattern twice, to check that ids are also unique within the document's own patterns.
  doc.patterns = {same, other, same};
  h.app.engine.active_doc()->replace_doc(
      std::make_shared<const corvanthel_doc::Document>(std::move(doc)), std::nullopt);
  const json::Value list = ls::pattern_list(h.app);
  // Of the three document patterns one is a repeat and one shares a library id, so the list is
  // longer than the library by one.
  ASSERT_EQ(list.as_array().size(), library.size() + 1);
  // The shared id comes first and with the document's name, so the document's pattern wins over
  // the library's.
  EXPECT_EQ(json::write_compact(list.as_array()[0]), R"([")" + library.front().id + R"(","Mine"])");
  EXPECT_EQ(json::write_compact(list.as_array()[1]), R"(["own-id","$$$/NoEquals"])");
}

TEST(LayerStyleOpen, TheDialogOpensOnTheActiveLayerFromEveryDoor) {
  Harness h;
  // With no document open the direct call returns nothing, while the command reports the reason as
  // an error.
  EXPECT_FALSE(ls::open(h.app, std::nullopt));
  EXPECT_EQ(h.call("ui.dialog.open", parse(R"({"kind": "layerStyle"})")),
            app_fixture::error("no active layer"));
  styled_document(h, {});
  const json::Value opened =
      h.call("ui.dialog.open", parse(R"({"kind": "layerStyle", "effect": "dropShadow"})"));
  ASSERT_TRUE(opened.find("result"));
  ASSERT_EQ(h.app.ui_state.dialogs.size(), 1u);
  const corvanthel_ui::Dialog& d = h.app.ui_state.dialogs.back();
  EXPECT_EQ(d.kind, corvanthel_ui::DialogKind::LayerStyle);
  EXPECT_EQ(*d.fields.find("selected"), json::Value("dropShadow"));
  // Naming an effect when opening switches it on, though the layer has no effects.
  EXPECT_EQ(*d.fields.find("on:dropShadow"), json::Value(true));
  EXPECT_EQ(*d.fields.find("layer"), json::Value(only_layer(h).id.value));
  // The body draws on the null backend and the canvas previews it.
  for (int i = 0; i < 3; ++i) h.frame();
  // The slot is read only after frames have run with the dialog open, and it must hold a document,
  // not just exist.
  EXPECT_TRUE(corvanthel_ui::layer_style::preview_slot(h.app) &&
              corvanthel_ui::layer_style::preview_slot(h.app)->document);
  // Cancel sends nothing and the slot goes.
  h.app.ui_state.dialogs.clear();
  // The slot is given up during a frame, so one has to run after the dialog is gone.
  h.frame();
  EXPECT_FALSE(corvanthel_ui::layer_style::preview_slot(h.app));
}

}  // namespace

namespace {

namespace uik = corvanthel_uikit;

// The Blend If tracks a frame drew: the untextured quads shaded from black.
std::vector<uik::Rect> tracks(const uik::FullOutput& out) {
  // The result is in drawing order, and callers rely on it: index 0 is the track of this layer and
  // index 1 that of the underlying one.
  std::vector<uik::Rect> found;
  for (const auto& c : out.shapes)
    if (const auto* m = std::get_if<uik::shape::MeshShape>(&c.shape.v);
        m && m->mesh->texture_id == uik::kFontTexture && m->mesh->vertices.size() == 4 &&
        m->mesh->vertices[0].color == uik::Color32::from_rgb(0, 0, 0))
      found.push_back(uik::Rect::from_min_max(m->mesh->vertices[0].pos, m->mesh->vertices[2].pos));
  // Vertices 0 and 2 were taken as opposite corners of each quad, so a rectangle depends on the
  // corners being listed around its edge.
  return found;
}

// Compares whole pieces of text, so a label that is merely part of a longer one does not count.
bool drew(const uik::FullOutput& out, std::string_view text) {
  for (const auto& [t, pos] : widget_fixture::texts(out))
    if (t == text) return true;
  return false;
}

TEST(LayerStyleBlending, AnAltDragOnTheNullBackendSplitsAPointAndShowsBothValues) {
  widget_fixture::Backend b;
  json::Object form = form_of(R"({"__mode": "rgb", "__blendIfChannel": 2})");
  // The edited entry is at index 2, matching the chosen channel. Its underlying range has 10
  // before 5, which is out of order on purpose.
  json::Object options = form_of(R"({"channels": [true],
      "blendIf": [{}, {}, {"channel": 2, "thisLayer": [0, 0, 255, 255],
                           "underlying": [10, 5, 200, 255]}]})");
  const auto draw = widget_fixture::in_region({{10, 10}, {330, 400}}, [&](uik::Ui& ui) {
    corvanthel_ui::layer_style::advanced_blending(ui, form, options);
  });
  const uik::FullOutput first = b.frame(draw);
  const std::vector<uik::Rect> found = tracks(first);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_TRUE(drew(first, "Alt-drag a point to split it."));
  EXPECT_TRUE(drew(first, "Underlying Layer:"));
  const uik::Rect track = found[0];
  // The track is not 255 points wide here, so a distance in values has to be scaled to points.
  const float per_value = track.width() / 255.0f;
  const auto at = [&](float v) {
    // Turns a value into a pointer position 8 points below the middle of the track, where the
    // drags in this test take hold.
    return uik::Vec2{track.min.x + v * per_value, track.center().y + 8};
  };
  b.set_modifiers({true, false, false, false});
  // Both black values are at 0. Moving right under Alt splits off the high one, so 0, 0 becomes 0,
  // 40.
  b.drag(at(0), at(40), draw, 4);
  b.set_modifiers({});
  // Refers into the options and is read again after the later drags, so it relies on the entry
  // being edited in place.
  const json::Value& entry = options.find("blendIf")->as_array()[2];
  EXPECT_EQ(*entry.find("thisLayer"), parse("[0,40,255,255]"));
  EXPECT_TRUE(drew(b.frame(draw), "0/40"));
  // A drag without Alt moves the pair together; a range out of order shows as the full range
  // and the first drag writes a valid one.
  b.drag(at(255), at(245), draw, 4);
  // The white pair moves together from 255 to 245, and the black pair keeps the split made before.
  EXPECT_EQ(*entry.find("thisLayer"), parse("[0,40,245,245]"));
  const uik::Rect under = tracks(b.frame(draw))[1];
  b.drag({under.max.x, under.center().y + 8}, {under.max.x - 20 * per_value, under.center().y + 8},
         draw, 4);
  // The drag starts from the full range that was shown, not from the stored 10, 5, 200, 255: the
  // white pair goes 20 values down from 255 to 235.
  EXPECT_EQ(*entry.find("underlying"), parse("[0,0,235,235]"));
  // The channels array is shorter than the table: its boxes change nothing.
  const json::Object kept = options;
  // The check box is found through its label: a click 10 points to the left of the text lands on
  // the box.
  for (const auto& [t, pos] : widget_fixture::texts(b.frame(draw)))
    if (t == "G") b.click({pos.x - 10, pos.y + 6}, draw);
  EXPECT_EQ(options, kept);
  EXPECT_EQ(*form.find("__blendIfChannel"), json::Value(std::uint64_t{2}));
}

}  // namespace

namespace {

TEST(LayerStyleSettings, HexColoursReadAsTheColourButtonsReadThem) {
  // Leading marks are dropped, however many, and the rest is read in pairs. A pair that is cut
  // short or unreadable gives 0, so #fff is 255, 0, 0 and not white. A plus sign is taken as part
  // of a number, so "+f" reads as 15.
  const std::pair<std::string_view, std::array<std::uint8_t, 3>> cases[] = {
      {"ff8000", {255, 128, 0}}, {"#fff", {255, 0, 0}},     {"##00ff00", {0, 255, 0}},
      {"#zz10ab", {0, 16, 171}}, {"#+f0a0b", {15, 10, 11}}, {"", {0, 0, 0}}};
  for (const auto& [text, want] : cases) EXPECT_EQ(ls::read_hex(text), want) << text;
}

TEST(LayerStyleSettings, TheColumnsEditTheFormOnTheNullBackend) {
  widget_fixture::Backend b;
  json::Object form = form_of(R"({"selected": "dropShadow", "on:satin": false,
      "p:blendingOptions": {"blend": "Normal", "opacity": 100, "fillOpacity": 100}})");
  // Separate from the form's "selected" entry: clicks write to the form, while this string decides
  // what the columns show. The lambda holds it by reference, so a new value takes effect with the
  // next frame.
  std::string selected = "dropShadow";
  const auto draw = widget_fixture::in_region({{10, 10}, {700, 600}}, [&](uik::Ui& ui) {
    ui.horizontal([&](uik::Ui& row) {
      ls::effect_list(row, form, selected);
      ls::settings_column(row, form, selected, std::string("a message"));
    });
  });
  const uik::FullOutput& first = b.frame(draw);
  // A row without a parameter set shows the factory set (angle 120) and gets it.
  ASSERT_TRUE(form.contains("p:dropShadow"));
  // Drawing writes to the form: the missing set is filled in by the first frame, without a click.
  EXPECT_EQ(*form.find("p:dropShadow"), ls::defaults("dropShadow"));
  EXPECT_TRUE(drew(first, "a message") && drew(first, "Layer Knocks Out Drop Shadow"));
  // The place of the name is taken from the drawn text, so the clicks below follow the layout
  // instead of fixed coordinates.
  std::optional<uik::Vec2> satin;
  for (const auto& [t, pos] : widget_fixture::texts(first))
    if (t == "Satin") satin = pos;
  ASSERT_TRUE(satin);
  // Clicking a disabled effect's name switches it on and selects it.
  b.click({satin->x + 30, satin->y + 6}, draw);
  EXPECT_EQ(*form.find("selected"), json::Value("satin"));
  EXPECT_EQ(*form.find("on:satin"), json::Value(true));
  // Its check box switches it off again and keeps it selected.
  b.click({satin->x - 15, satin->y + 6}, draw);
  EXPECT_EQ(*form.find("on:satin"), json::Value(false));
  EXPECT_EQ(*form.find("selected"), json::Value("satin"));
  // The Blending Options page: its sections in order.
  selected = "blendingOptions";
  // Collects only the wanted titles, in the order drawn, so other text on the page does not matter
  // while a missing, repeated or moved title does.
  std::string order;
  for (const auto& [t, pos] : widget_fixture::texts(b.frame(draw)))
    for (const char* want :
         {"General Blending", "Blend Mode", "Opacity", "Advanced Blending", "Fill Opacity"})
      if (t == want) order += t + "|";
  EXPECT_EQ(order, "General Blending|Blend Mode|Opacity|Advanced Blending|Fill Opacity|");
}

}  // namespace
}  // namespace layer_style_test
