/*
 * Checks the effects mapping in both directions: descriptor blocks become a style, meaning a
 * master switch plus a list of effects, and styles become blocks again. Small descriptors built
 * with the desc_builders helpers pass through parse_one, parse_lfx2 or effects_from_desc, while
 * write_lfx2_onto output is decoded by read_back so that key order and stored values can be
 * compared. The samples from one_of_each feed the write and merge tests, which pick them by index,
 * so their order matters. Blocks in the older record format are assembled byte by byte with Lrfx
 * and go through parse_lrfx, which is tested for reading only. The last test repeats the read and
 * write cycle with ten thousand instances.
 */
#include "corvanthel_io/effects_map.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "desc_builders.hpp"

namespace effects_map_test {
namespace {

using namespace corvanthel_io::effects_map;
using namespace desc_builders;
namespace fx = corvanthel_doc::effects;
using corvanthel_color::ColorMode;
using Bytes = std::vector<std::uint8_t>;

// The fourth channel stays 0 because RGB fills only three; the CMYK colour in one_of_each uses all
// four.
fx::Color fx_rgb(float r, float g, float b) { return fx::Color{ColorMode::Rgb, {r, g, b, 0}, 1}; }

Bytes block_of(const Descriptor& d) { return lfx2_data(d); }

// Decodes a written block without going through the effects reader, so tests can see keys and
// values that parse_lfx2 would drop or default. The data must hold at least the four leading bytes
// that are skipped here; the descriptor version that follows them is consumed by
// VersionedDescriptor::read.
Descriptor read_back(const Bytes& data) {
  psd::Reader r(std::span<const std::uint8_t>(data).subspan(4));
  return psd::VersionedDescriptor::read(r).value().descriptor;
}

// ---- reading ----

TEST(EffectsRead, FramingAndMasterSwitch) {
  // Three bytes are too short even for the four-byte prefix, so the result is nullopt and not an
  // empty style.
  EXPECT_EQ(parse_lfx2(Bytes{0, 0, 0}), std::nullopt);
  Bytes v15 = block_of(desc("null"));
  // Byte 7 is the low byte of the big-endian descriptor version in bytes 4 to 7. Changing it from
  // 16 to 15 makes the whole block unreadable.
  v15[7] = 15;
  EXPECT_EQ(parse_lfx2(v15), std::nullopt);
  EXPECT_EQ(parse_lfx2(block_of(desc("null"))), (corvanthel_io::effects_map::Style{true, {}}));
  Descriptor off = desc("null");
  // The switch counts only as a boolean. An integer 0 is the wrong type, so it reads like a
  // missing key and the style stays on; the boolean false below does turn it off.
  off.with("masterFXSwitch", integer(0));
  EXPECT_TRUE(parse_lfx2(block_of(off))->first);
  off.items.clear();
  off.with("masterFXSwitch", boolean(false));
  EXPECT_FALSE(parse_lfx2(block_of(off))->first);
}

// Covers which source wins when a kind has both a list and a single key. Distances 1, 2 and 9 mark
// the instances, so the results show where each effect came from.
TEST(EffectsRead, MultiListsSingleKeysAndPresence) {
  Descriptor ds1 = desc("DrSh"), ds2 = desc("DrSh"), single = desc("DrSh"), hidden = desc("DrSh");
  ds1.with("Dstn", unit("#Pxl", 1));
  ds2.with("Dstn", unit("#Pxl", 2));
  single.with("Dstn", unit("#Pxl", 9));
  hidden.with("present", boolean(false));
  Descriptor d = desc("null");
  d.with("DrSh", obj(single));
  // Of the four elements, the text is skipped for its type and the hidden one for present being
  // false. The two left keep their list order, giving distances 1 and 2, and the single DrSh with
  // distance 9 is ignored because a list exists.
  d.with("dropShadowMulti", list({obj(ds1), text("x"), obj(hidden), obj(ds2)}));
  const auto [on, effects] = effects_from_desc(d.items);
  ASSERT_EQ(effects.size(), 2u);
  EXPECT_EQ(std::get<Effect::DropShadow>(effects[0].kind).distance, 1.0f);
  EXPECT_EQ(std::get<Effect::DropShadow>(effects[1].kind).distance, 2.0f);

  Descriptor empty = desc("null");
  // An empty list still overrides the single key, so no drop shadow is read at all.
  empty.with("dropShadowMulti", list({})).with("DrSh", obj(single));
  EXPECT_TRUE(effects_from_desc(empty.items).second.empty());
  Descriptor not_list = desc("null");
  // An integer under the list key is not a list, so the single key is used again. DrSh is accepted
  // here as a global object as well as a plain one, while the text under IrSh yields no effect,
  // which leaves one.
  not_list.with("dropShadowMulti", integer(1))
      .with("DrSh", global(single))
      .with("IrSh", text("no"));
  EXPECT_EQ(effects_from_desc(not_list.items).second.size(), 1u);
}

// Pins the value each listed setting takes when its key is absent. A descriptor that carries only
// its class must still give a complete effect, and changing a default changes how sparse blocks
// are read.
TEST(EffectsRead, DefaultsForAnEmptyDescriptor) {
  const auto ds = std::get<Effect::DropShadow>(parse_one("DrSh", desc("DrSh"))->kind);
  const fx::Shadow expected{
      {true, BlendMode::Multiply, 0.75f}, fx_rgb(0, 0, 0), 120.0f, true, 5.0f, 0.0f, 5.0f,
      Contour{Contour::Linear{}},         false,           0.0f,   true};
  // Compares just the fx::Shadow part, so one expected value covers all the settings the shadow
  // kinds share. The inner shadow differs in knocks_out, which the next check pins to false.
  EXPECT_EQ(static_cast<const fx::Shadow&>(ds), expected);
  EXPECT_FALSE(std::get<Effect::InnerShadow>(parse_one("IrSh", desc("IrSh"))->kind).knocks_out);
  const auto satin = std::get<Effect::Satin>(parse_one("ChFX", desc("ChFX"))->kind);
  EXPECT_EQ(satin.common, (FxCommon{true, BlendMode::Multiply, 0.5f}));
  EXPECT_EQ(satin.angle, 19.0f);
  EXPECT_EQ(satin.distance, 11.0f);
  EXPECT_EQ(satin.size, 14.0f);
  const auto bevel = std::get<Effect::BevelEmboss>(parse_one("ebbl", desc("ebbl"))->kind);
  EXPECT_EQ(bevel.style, fx::BevelStyle::InnerBevel);
  EXPECT_EQ(bevel.highlight_color, fx_rgb(1, 1, 1));
  EXPECT_EQ(bevel.highlight, (FxCommon{true, BlendMode::Screen, 0.75f}));
  EXPECT_EQ(bevel.depth, 1.0f);
  // Contour and texture are optional parts of a bevel and stay unset when nothing in the
  // descriptor asks for them.
  EXPECT_FALSE(bevel.contour || bevel.texture);
  const auto glow = std::get<Effect::OuterGlow>(parse_one("OrGl", desc("OrGl"))->kind);
  EXPECT_EQ(glow.range, 0.5f);
  EXPECT_EQ(glow.paint, fx::FxPaint{fx_rgb(0, 0, 0)});
  EXPECT_EQ(std::get<Effect::Stroke>(parse_one("FrFX", desc("FrFX"))->kind).size, 3.0f);
  // An unknown kind gives nullopt, in contrast to a known kind with no settings, which gives
  // defaults.
  EXPECT_EQ(parse_one("Nope", desc("null")), std::nullopt);
}

// Sets one key per case on an otherwise empty descriptor, so whatever the check sees comes from
// that key or from a default.
TEST(EffectsRead, SettingTable) {
  struct Case {
    const char* kind;
    const char* key;
    Value value;
    // Receives the parsed effect and returns whether the setting came out as expected. The
    // std::get calls inside throw if the effect is of another kind.
    std::function<bool(const Effect&)> check;
  };
  auto ds = [](const Effect& e) -> const Effect::DropShadow& {
    return std::get<Effect::DropShadow>(e.kind);
  };
  auto ig = [](const Effect& e) -> const Effect::InnerGlow& {
    return std::get<Effect::InnerGlow>(e.kind);
  };
  // Opacity is a percentage that is not clamped: 150 gives 1.5, and a plain integer 40 is taken as
  // 40 percent, giving 0.4. Enum names are case-sensitive, so "normal" is recognised but "Normal"
  // falls back to the default Multiply. An integer under layerConceals is not a boolean, so
  // knocks_out keeps its default of true.
  const std::vector<Case> cases = {
      {"DrSh", "Opct", unit("#Prc", 150),
       [&](const Effect& e) { return ds(e).common.opacity == 1.5f; }},
      {"DrSh", "Opct", integer(40), [&](const Effect& e) { return ds(e).common.opacity == 0.4f; }},
      {"DrSh", "Md  ", enumv("BlnM", "normal"),
       [&](const Effect& e) { return ds(e).common.blend == BlendMode::Normal; }},
      {"DrSh", "Md  ", enumv("BlnM", "Normal"),
       [&](const Effect& e) { return ds(e).common.blend == BlendMode::Multiply; }},
      {"DrSh", "Md  ", enumv("BlnM", "blendDivide"),
       [&](const Effect& e) { return ds(e).common.blend == BlendMode::Divide; }},
      {"DrSh", "layerConceals", integer(0), [&](const Effect& e) { return ds(e).knocks_out; }},
      {"IrGl", "glwS", enumv("IGSr", "SrcE"),
       [&](const Effect& e) { return ig(e).source == fx::GlowSource::Edge; }},
      {"IrGl", "glwS", enumv("IGSr", "SrcC"),
       [&](const Effect& e) { return ig(e).source == fx::GlowSource::Center; }},
      {"OrGl", "glwS", enumv("IGSr", "SrcC"),
       [](const Effect& e) {
         // An outer glow stays at Edge even when the descriptor names the centre; glwS changes the
         // source of the inner glow only.
         return std::get<Effect::OuterGlow>(e.kind).source == fx::GlowSource::Edge;
       }},
      {"IrGl", "Grad", text("x"),
       [&](const Effect& e) {
         // The presence of Grad selects gradient paint even though its value is text. The gradient
         // then falls back to two stops ending in white, no opacity stops and an angle of 90.
         const auto& g = std::get<fx::Gradient>(ig(e).paint.kind);
         return g.stops.size() == 2 && g.stops[1].second == fx_rgb(1, 1, 1) &&
                g.opacity_stops.empty() && g.angle == 90.0f;
       }},
      {"ebbl", "bvlS", enumv("bvlS", "strokeEmboss"),
       [](const Effect& e) {
         return std::get<Effect::BevelEmboss>(e.kind).style == fx::BevelStyle::StrokeEmboss;
       }},
      {"ebbl", "useTexture", integer(1),
       [](const Effect& e) { return !std::get<Effect::BevelEmboss>(e.kind).texture; }},
      {"ebbl", "bvlD", enumv("BESs", "Out "),
       [](const Effect& e) { return !std::get<Effect::BevelEmboss>(e.kind).up; }},
      {"FrFX", "PntT", enumv("FrFl", "Ptrn"),
       [](const Effect& e) {
         // PntT alone selects the pattern paint. With no pattern object to read, name and id stay
         // empty and the scale is 1.
         const auto& p =
             std::get<fx::FxPaint::Pattern>(std::get<Effect::Stroke>(e.kind).paint.kind);
         return p.name.empty() && p.id.empty() && p.scale == 1.0f;
       }},
      {"FrFX", "Styl", enumv("FStl", "CtrF"),
       [](const Effect& e) {
         return std::get<Effect::Stroke>(e.kind).position == fx::StrokePosition::Center;
       }},
  };
  for (const Case& c : cases) {
    Descriptor d = desc(c.kind);
    d.with(c.key, c.value);
    const auto e = parse_one(c.kind, d);
    // A failed ASSERT leaves the test at once, so e is not dereferenced when empty; a failed
    // EXPECT below still lets the remaining cases run.
    ASSERT_TRUE(e);
    EXPECT_TRUE(c.check(*e)) << c.kind << " " << c.key;
  }
  // Kept out of the table because a solid stroke needs two keys together: the paint type and the
  // colour object.
  Descriptor sclr = desc("FrFX");
  sclr.with("PntT", enumv("FrFl", "SClr"))
      .with("Clr ", obj(corvanthel_io::blocks::color_to_desc(fx_rgb(1, 0, 0))));
  EXPECT_EQ(std::get<Effect::Stroke>(parse_one("FrFX", sclr)->kind).paint,
            fx::FxPaint{fx_rgb(1, 0, 0)});
}

TEST(EffectsRead, Contours) {
  // Builds a curve object of the given name and points, puts it under TrnS and returns what
  // contour reads from it. Points are given on the stored scale of 0 to 255, while the result uses
  // 0 to 1, so 127.5 becomes 0.5.
  auto curve = [](const char* name, std::vector<std::pair<double, double>> pts) {
    Descriptor c = desc("ShpC");
    c.with("Nm  ", text(name));
    std::vector<Value> points;
    for (auto [h, v] : pts) {
      Descriptor p = desc("CrPt");
      p.with("Hrzn", dbl(h)).with("Vrtc", dbl(v));
      points.push_back(obj(p));
    }
    c.with("Crv ", list(points));
    Descriptor holder = desc("null");
    holder.with("TrnS", obj(c));
    return contour(holder.items, "TrnS");
  };
  // The straight line from corner to corner collapses to Linear when the name is "Linear" or
  // empty. Under another name the same points stay a Custom curve, so the name survives, and
  // "Linear" without points is still Linear.
  EXPECT_EQ(curve("Linear", {{0, 0}, {255, 255}}), Contour{Contour::Linear{}});
  EXPECT_EQ(curve("", {{0, 0}, {255, 255}}), Contour{Contour::Linear{}});
  EXPECT_EQ(curve("Custom", {{0, 0}, {255, 255}}),
            (Contour{Contour::Custom{"Custom", {{0, 0}, {1, 1}}}}));
  EXPECT_EQ(curve("Cone", {{0, 0}, {127.5, 255}, {255, 0}}),
            (Contour{Contour::Custom{"Cone", {{0, 0}, {0.5f, 1}, {1, 0}}}}));
  EXPECT_EQ(curve("Linear", {}), Contour{Contour::Linear{}});
}

// ---- every kind written and read back ----

std::vector<Effect> one_of_each() {
  fx::Gradient g{{{0, fx_rgb(1, 0, 0)}, {1, fx_rgb(0, 0, 1)}},
                 {{0, 1}, {1, 0.5f}},
                 corvanthel_doc::GradientStyle::Radial,
                 30,
                 1.5f,
                 true,
                 false,
                 {0.25f, -0.5f}};
  fx::Shadow s{{true, BlendMode::Multiply, 0.5f},
               fx_rgb(0, 1, 0),
               45,
               false,
               7,
               0.25f,
               9,
               Contour{Contour::Custom{"Bump", {{0, 0}, {0.5f, 1}, {1, 0}}}},
               true,
               0.125f,
               false};
  fx::Glow glow{{false, BlendMode::Screen, 0.25f},
                fx::FxPaint{g},
                fx::GlowTechnique::Precise,
                0.5f,
                12,
                Contour{Contour::Linear{}},
                true,
                0.75f,
                0.25f,
                0.5f,
                fx::GlowSource::Center};
  fx::Glow outer = glow;
  outer.paint = fx::FxPaint{fx_rgb(1, 1, 0)};
  // Has to be Edge, since the reader reports Edge for an outer glow whatever is stored; the inner
  // glow's Center would not survive the round trip.
  outer.source = fx::GlowSource::Edge;
  fx::Bevel bevel{false,
                  fx::BevelStyle::PillowEmboss,
                  fx::BevelTechnique::ChiselSoft,
                  2.5f,
                  false,
                  11,
                  3,
                  60,
                  40,
                  false,
                  Contour{Contour::Linear{}},
                  {true, BlendMode::ColorDodge, 0.5f},
                  fx_rgb(1, 1, 0.5f),
                  {true, BlendMode::LinearBurn, 0.25f},
                  fx_rgb(0, 0, 0.5f),
                  fx::BevelContour{Contour{Contour::Linear{}}, 0.25f, true},
                  fx::BevelTexture{"Dots", "id-1", 0.5f, -1.5f, true, false, {2, 3}}};
  fx::Satin satin{{true, BlendMode::Overlay, 0.5f},
                  fx_rgb(0.5f, 0, 0),
                  33,
                  4,
                  6,
                  Contour{Contour::Linear{}},
                  true,
                  true};
  Effect::PatternOverlay po{{true, BlendMode::Hue, 1}, "Stripes", "p-1", 2, 15, false, {1, 2}};
  fx::StrokeFx stroke{{true, BlendMode::Normal, 1},
                      4,
                      fx::StrokePosition::Inside,
                      fx::FxPaint{fx::FxPaint::Pattern{"Dots", "id-2", 0.5f}}};
  return {Effect{Effect::DropShadow{s}},
          Effect{Effect::InnerShadow{[&] {
            auto i = s;
            i.knocks_out = false;
            return i;
          }()}},
          Effect{Effect::OuterGlow{outer}},
          Effect{Effect::InnerGlow{glow}},
          Effect{Effect::BevelEmboss{bevel}},
          Effect{Effect::Satin{satin}},
          Effect{Effect::ColorOverlay{{true, BlendMode::Color, 0.5f},
                                      fx::Color{ColorMode::Cmyk, {0.5f, 0.25f, 0, 1}, 1}}},
          Effect{Effect::GradientOverlay{{true, BlendMode::Normal, 1}, g, true}},
          Effect{po},
          Effect{Effect::Stroke{stroke}}};
}

TEST(EffectsWrite, EveryKindReadsBackAsWritten) {
  const auto effects = one_of_each();
  for (const Effect& e : effects) {
    const auto [key, d] = write_one(e);
    // The key an effect is stored under also serves as the class of its descriptor.
    EXPECT_TRUE(d.class_id.matches(key));
    EXPECT_EQ(parse_one(key, d), e) << key;
  }
  // Writes with the master switch off so that a reader falling back to the default of on would be
  // noticed. The second member of the result is false because no kind occurs twice.
  const auto data = write_lfx2_onto(std::nullopt, false, effects);
  EXPECT_FALSE(data.second);
  EXPECT_EQ(parse_lfx2(data.first), (corvanthel_io::effects_map::Style{false, effects}));
  const Descriptor top = read_back(data.first);
  // The two general keys come first, then the effects in the order they were passed in.
  EXPECT_EQ(keys(top),
            (std::vector<std::string>{"Scl ", "masterFXSwitch", "DrSh", "IrSh", "OrGl", "IrGl",
                                      "ebbl", "ChFX", "SoFi", "GrFl", "patternFill", "FrFX"}));
  // Index 10 is patternFill, whose key must be written in the name form.
  EXPECT_EQ(top.items[10].first.form, psd::Id::Form::Name);
  // A stroke and a gradient write their keys in the fixed order.
  EXPECT_EQ(keys(write_one(effects[9]).second),
            (std::vector<std::string>{"enab", "present", "showInDialog", "Md  ", "Opct", "Styl",
                                      "Sz  ", "PntT", "Ptrn", "Scl "}));
}

TEST(EffectsWrite, FreshDescriptorShapes) {
  const Bytes empty = lfx2_data(desc("null"));
  // Four zero bytes, then the descriptor version 16 as a big-endian 32-bit number.
  EXPECT_EQ(Bytes(empty.begin(), empty.begin() + 8), (Bytes{0, 0, 0, 0, 0, 0, 0, 16}));
  const Descriptor none = read_back(write_lfx2_onto(std::nullopt, true, {}).first);
  EXPECT_EQ(keys(none), (std::vector<std::string>{"Scl ", "masterFXSwitch"}));
  EXPECT_EQ(none.items[0].second, unit("#Prc", 100));
  EXPECT_EQ(none.items[1].second, boolean(true));

  const auto all = one_of_each();
  const std::vector<Effect> two_ds = {all[0], all[0]}, ds_is = {all[0], all[1]},
                            two_og = {all[2], all[2]};
  // Two drop shadows cannot share the single DrSh key, so they go into one list under
  // dropShadowMulti and the returned flag becomes true. The list sits at index 2, after Scl and
  // masterFXSwitch.
  const auto multi = write_lfx2_onto(std::nullopt, true, two_ds);
  EXPECT_TRUE(multi.second);
  EXPECT_EQ(keys(read_back(multi.first))[2], "dropShadowMulti");
  // A drop shadow and an inner shadow are separate kinds, so two effects in total still use single
  // keys and leave the flag false.
  const auto pair = write_lfx2_onto(std::nullopt, true, ds_is);
  EXPECT_FALSE(pair.second);
  EXPECT_EQ(keys(read_back(pair.first)),
            (std::vector<std::string>{"Scl ", "masterFXSwitch", "DrSh", "IrSh"}));
  // Outer glows have no list form here: two of them produce one OrGl key and no flag.
  const auto glows = write_lfx2_onto(std::nullopt, true, two_og);
  EXPECT_FALSE(glows.second);
  EXPECT_EQ(keys(read_back(glows.first)),
            (std::vector<std::string>{"Scl ", "masterFXSwitch", "OrGl"}));
}

// ---- merged over the stored block ----

Descriptor stored_style() {
  Descriptor ds = write_one(one_of_each()[0]).second;
  with_name(ds, "vendorKey", integer(42));
  set_key(ds, "showInDialog", boolean(false));
  Descriptor is = write_one(one_of_each()[1]).second;
  Descriptor d = desc("null");
  d.with("Scl ", unit("#Prc", 50)).with("masterFXSwitch", boolean(true)).with("DrSh", obj(ds));
  d.with("Unkn", text("between")).with("IrSh", obj(is)).with("numModifyingFX", integer(2));
  return d;
}

// Reading a block and writing the same style over it must not alter a byte, both for a block this
// writer made and for one with foreign keys and another scale.
TEST(EffectsWrite, UnchangedStoredBlockWritesBackByteForByte) {
  const auto all = one_of_each();
  const auto ours = write_lfx2_onto(std::nullopt, true, all).first;
  EXPECT_EQ(write_lfx2_onto(ours, true, all).first, ours);
  const Bytes stored = lfx2_data(stored_style());
  const auto style = parse_lfx2(stored);
  EXPECT_EQ(write_lfx2_onto(stored, style->first, style->second).first, stored);
}

TEST(EffectsWrite, ChangedEffectKeepsUnknownKeysInPlace) {
  const Bytes stored = lfx2_data(stored_style());
  auto effects = parse_lfx2(stored)->second;
  // Changes a single setting, so every other difference between the stored and the written block
  // would be an unwanted side effect.
  std::get<Effect::DropShadow>(effects[0].kind).distance = 30;
  const Descriptor out = read_back(write_lfx2_onto(stored, true, effects).first);
  EXPECT_EQ(keys(out), (std::vector<std::string>{"Scl ", "masterFXSwitch", "DrSh", "Unkn", "IrSh",
                                                 "numModifyingFX"}));
  EXPECT_EQ(out.items[0].second, unit("#Prc", 50));
  const Descriptor& ds = out.items[2].second.as<Value::Object>()->descriptor;
  // vendorKey was appended when the stored descriptor was built, so it is expected last, after the
  // keys the writer knows.
  auto expected_keys = keys(write_one(effects[0]).second);
  expected_keys.push_back("vendorKey");
  EXPECT_EQ(keys(ds), expected_keys);
  EXPECT_EQ(*ds.get("Dstn"), unit("#Pxl", 30));
  // The stored false wins over the true that a fresh descriptor carries, because this instance was
  // already visible.
  EXPECT_EQ(*ds.get("showInDialog"), boolean(false));
  EXPECT_EQ(*ds.get("vendorKey"), integer(42));

  // Removing the inner shadow hides it in place and stops counting it.
  const std::vector<Effect> only_ds = {effects[0]};
  const Descriptor hidden = read_back(write_lfx2_onto(stored, true, only_ds).first);
  const Descriptor& is = hidden.items[4].second.as<Value::Object>()->descriptor;
  EXPECT_EQ(*is.get("enab"), boolean(false));
  EXPECT_EQ(*is.get("present"), boolean(false));
  EXPECT_EQ(hidden.items[5].second, integer(1));
  // The hidden shadow is still in the block, but the reader skips it because present is false, so
  // one effect remains.
  EXPECT_EQ(parse_lfx2(lfx2_data(hidden))->second.size(), 1u);
}

TEST(EffectsWrite, PresenceGradientsAndCounts) {
  // A stored instance that was hidden takes the new "showInDialog".
  Descriptor ds = write_one(one_of_each()[0]).second;
  set_key(ds, "present", boolean(false));
  set_key(ds, "showInDialog", boolean(false));
  Descriptor d = desc("null");
  d.with("DrSh", obj(ds));
  const std::vector<Effect> one = {one_of_each()[0]};
  const Descriptor shown = read_back(write_lfx2_onto(lfx2_data(d), true, one).first);
  EXPECT_EQ(*shown.get("DrSh")->as<Value::Object>()->descriptor.get("showInDialog"), boolean(true));

  // An unchanged gradient keeps the stored gradient object, even one with a method we never write.
  const auto all = one_of_each();
  Descriptor gr = write_one(all[7]).second;
  // A reference into gr, so the edits to the gradient below must come before gr is placed in g.
  // Index 5 follows the five common keys enab, present, showInDialog, Md and Opct.
  Descriptor& grad = std::get<Value::Object>(gr.items[5].second.value).descriptor;
  ASSERT_TRUE(gr.items[5].first.matches("Grad"));
  with_name(grad, "vendorGradientKey", integer(1));
  set_key(grad, "Nm  ", text("Sunset"));
  Descriptor g = desc("null");
  g.with("GrFl", obj(gr));
  auto changed = all[7];
  // The angle is stored under Angl in the overlay, outside the Grad object. Changing it rewrites
  // Angl to 77 and must leave the stored gradient, with its vendor key and its name, as it was.
  std::get<Effect::GradientOverlay>(changed.kind).gradient.angle = 77;
  const Descriptor kept =
      read_back(write_lfx2_onto(lfx2_data(g), true, std::vector<Effect>{changed}).first);
  const Descriptor& kg = kept.get("GrFl")->as<Value::Object>()->descriptor;
  EXPECT_EQ(*kg.get("Grad"), obj(grad));
  EXPECT_EQ(*kg.get("Angl"), unit("#Ang", 77));

  // A third drop shadow added to a stored list of two: the new descriptors as they are.
  Descriptor two = desc("null");
  Descriptor tagged = write_one(all[0]).second;
  with_name(tagged, "vendorKey", integer(1));
  two.with("dropShadowMulti", list({obj(tagged), obj(tagged)}));
  const std::vector<Effect> three = {all[0], all[0], all[0]};
  const auto three_out = write_lfx2_onto(lfx2_data(two), true, three);
  EXPECT_TRUE(three_out.second);
  const Descriptor three_desc = read_back(three_out.first);
  const auto& elems = three_desc.get("dropShadowMulti")->as<Value::List>()->values;
  ASSERT_EQ(elems.size(), 3u);
  // Equality with a fresh descriptor shows that vendorKey is gone: with three effects against two
  // stored instances, the old ones are not merged in.
  EXPECT_EQ(elems[0].as<Value::Object>()->descriptor, write_one(all[0]).second);

  // Both the list and the single key stored, every drop shadow removed: one list of three, hidden.
  Descriptor both = two;
  both.with("DrSh", obj(tagged)).with("numModifyingFX", integer(9));
  const Descriptor removed = read_back(write_lfx2_onto(lfx2_data(both), true, {}).first);
  // The separate DrSh key disappears because its instance moves into the list, giving 2 + 1 = 3
  // elements. Scl and masterFXSwitch were not stored, so they are added at the end, and the stored
  // count of 9 becomes 0 as nothing is visible.
  EXPECT_EQ(keys(removed), (std::vector<std::string>{"dropShadowMulti", "numModifyingFX", "Scl ",
                                                     "masterFXSwitch"}));
  EXPECT_EQ(removed.items[0].second.as<Value::List>()->values.size(), 3u);
  EXPECT_EQ(removed.items[1].second, integer(0));
}

// A stored block that cannot be parsed is treated as if none were given. Comparing the whole
// result covers the bytes and the flag together.
TEST(EffectsWrite, UnreadableStoredDataIgnored) {
  const auto all = one_of_each();
  const auto fresh = write_lfx2_onto(std::nullopt, true, all);
  EXPECT_EQ(write_lfx2_onto(Bytes{0, 0, 0}, true, all), fresh);
  Bytes v15 = lfx2_data(stored_style());
  v15[7] = 15;
  EXPECT_EQ(write_lfx2_onto(v15, true, all), fresh);
}

// ---- legacy block ----

struct Lrfx {
  Bytes bytes = {0, 2, 0, 0};
  // Appends signature, key, big-endian data size and data, in that order. The array type char[5]
  // admits only four-character literals with their terminator, and the terminator is not copied.
  // For 41 data bytes the size field is 0, 0, 0, 41.
  void record(const char (&sig)[5], const char (&key)[5], Bytes data) {
    bytes.insert(bytes.end(), sig, sig + 4);
    bytes.insert(bytes.end(), key, key + 4);
    const auto n = static_cast<std::uint32_t>(data.size());
    bytes.insert(bytes.end(),
                 {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                  static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
    bytes.insert(bytes.end(), data.begin(), data.end());
    ++bytes[3];
  }
};

// Overwrites four bytes in place, most significant first, so b must already reach at + 4. For
// example, 3 * 65536 is stored as 0, 3, 0, 0.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
}
void put4(Bytes& b, std::size_t at, const char (&k)[5]) { std::copy(k, k + 4, b.begin() + at); }

// Record data (offsets in the record minus the 12-byte header).
Bytes shadow_data(std::uint32_t blur, std::uint32_t angle, const char (&blend)[5],
                  std::uint8_t opacity) {
  Bytes d(41, 0);
  put32(d, 4, blur);
  put32(d, 12, angle);
  put32(d, 16, 3 * 65536);
  d[22] = 255;  // red
  d[26] = 51;   // blue
  put4(d, 30, "8BIM");
  put4(d, 34, blend);
  d[38] = 1;
  d[39] = 0;
  d[40] = opacity;
  return d;
}

TEST(LegacyEffects, RecordsReadAtFixedOffsets) {
  Lrfx empty;
  EXPECT_EQ(parse_lrfx(empty.bytes), (corvanthel_io::effects_map::Style{true, {}}));
  EXPECT_EQ(parse_lrfx(Bytes{0, 2, 0}), std::nullopt);
  Lrfx other;
  // Records with these keys are stepped over without producing an effect, so the result is an
  // empty style and not a failure.
  other.record("8BIM", "bevl", Bytes(20, 7));
  other.record("8BIM", "cmnS", Bytes(7, 0));
  EXPECT_EQ(parse_lrfx(other.bytes), (corvanthel_io::effects_map::Style{true, {}}));

  Lrfx l;
  l.record("8BIM", "dsdw", shadow_data(5 * 65536, 120 * 65536, "lum ", 191));
  // Blur is signed: 0xFFFF0000 reads as -1. The angle is deliberately not scaled, so 120 means 120
  // / 65536 of a degree, and the unknown blend key "xxxx" falls back to Normal.
  l.record("8BIM", "isdw", shadow_data(0xFFFF0000u, 120, "xxxx", 255));
  // A glow record has no angle or distance, so its fields sit earlier than in a shadow: blend key
  // at 26, enabled at 30 and opacity at 31, where 102 / 255 gives 0.4.
  Bytes glow(32, 0);
  put32(glow, 4, 10 * 65536);
  glow[14] = 128;
  put4(glow, 22, "8BIM");
  put4(glow, 26, "scrn");
  glow[30] = 1;
  glow[31] = 102;
  l.record("8BIM", "oglw", glow);
  Bytes sofi(24, 0);
  put4(sofi, 4, "8BIM");
  put4(sofi, 8, "mul ");
  sofi[14] = 255;
  // Opacity comes before the enabled flag in this record, the reverse of the shadow and glow
  // records. The overlay is switched off but still returned, with its enabled member false, so
  // four effects are expected.
  sofi[22] = 255;
  sofi[23] = 0;
  l.record("8BIM", "sofi", sofi);
  const auto style = parse_lrfx(l.bytes);
  ASSERT_TRUE(style);
  ASSERT_EQ(style->second.size(), 4u);
  const auto& ds = std::get<Effect::DropShadow>(style->second[0].kind);
  EXPECT_EQ(ds.size, 5.0f);
  EXPECT_EQ(ds.angle, 120.0f);
  EXPECT_EQ(ds.distance, 3.0f);
  EXPECT_EQ(ds.common, (FxCommon{true, BlendMode::Luminosity, 191.0f / 255.0f}));
  EXPECT_EQ(ds.color, fx_rgb(1, 0, 0.2f));
  EXPECT_TRUE(ds.knocks_out);
  EXPECT_FALSE(ds.use_global_light);
  const auto& is = std::get<Effect::InnerShadow>(style->second[1].kind);
  EXPECT_EQ(is.size, -1.0f);
  EXPECT_EQ(is.angle, 120.0f / 65536.0f);
  EXPECT_EQ(is.common.blend, BlendMode::Normal);
  EXPECT_FALSE(is.knocks_out);
  const auto& og = std::get<Effect::OuterGlow>(style->second[2].kind);
  EXPECT_EQ(og.size, 10.0f);
  EXPECT_EQ(og.paint, fx::FxPaint{fx_rgb(128 / 255.0f, 0, 0)});
  EXPECT_EQ(og.common, (FxCommon{true, BlendMode::Screen, 0.4f}));
  // The range is not taken from the record; it has the same 0.5 as the default for a descriptor.
  EXPECT_EQ(og.range, 0.5f);
  const auto& co = std::get<Effect::ColorOverlay>(style->second[3].kind);
  EXPECT_EQ(co.common, (FxCommon{false, BlendMode::Multiply, 1.0f}));
  EXPECT_EQ(co.color, fx_rgb(1, 0, 0));
}

TEST(LegacyEffects, DamagedBlocksGiveNothing) {
  Lrfx sig;
  sig.record("8BIM", "dsdw", shadow_data(0, 0, "norm", 0));
  // The first record is sound, yet the wrong signature on the second discards the whole block,
  // including the shadow already read.
  sig.record("8B64", "dsdw", shadow_data(0, 0, "norm", 0));
  EXPECT_EQ(parse_lrfx(sig.bytes), std::nullopt);
  Lrfx cut;
  Bytes glow(30, 0);  // ends after the blend key: no enabled byte
  cut.record("8BIM", "iglw", glow);
  EXPECT_EQ(parse_lrfx(cut.bytes), std::nullopt);
  Lrfx announced;
  announced.record("8BIM", "cmnS", Bytes(4, 0));
  announced.bytes[3] = 2;  // a second record that is not there
  EXPECT_EQ(parse_lrfx(announced.bytes), std::nullopt);
  Lrfx huge;
  huge.record("8BIM", "cmnS", Bytes(4, 0));
  // Offset 12 is the size field of the first record: four header bytes, four of signature and four
  // of key.
  put32(huge.bytes, 12, 0xFFFFFFF0u);
  EXPECT_EQ(parse_lrfx(huge.bytes), (corvanthel_io::effects_map::Style{
                                        true, {}}));  // the last record: what follows is ignored
}

}  // namespace

namespace {

// Checks that a large list survives reading and merging without losing instances. NaN is unequal
// to itself, so the test compares counts and not the effects.
TEST(EffectsHostile, TenThousandInstances) {
  std::vector<Value> shadows;
  Descriptor ds = desc("DrSh");
  ds.with("Dstn", unit("#Pxl", std::numeric_limits<double>::quiet_NaN()));
  for (int i = 0; i < 10000; ++i) shadows.push_back(obj(ds));
  Descriptor d = desc("null");
  d.with("dropShadowMulti", list(shadows)).with("numModifyingFX", integer(-5));
  const Bytes data = lfx2_data(d);
  const auto style = parse_lfx2(data);
  ASSERT_TRUE(style);
  EXPECT_EQ(style->second.size(), 10000u);
  const auto [out, multi] = write_lfx2_onto(data, true, style->second);
  EXPECT_TRUE(multi);
  const Descriptor back = read_back(out);
  // The stored count of -5 is not used as a base; the number is worked out again from the visible
  // effects.
  EXPECT_EQ(*back.get("numModifyingFX"), integer(10000));
  EXPECT_EQ(parse_lfx2(out)->second.size(), 10000u);
}

}  // namespace
}  // namespace effects_map_test
