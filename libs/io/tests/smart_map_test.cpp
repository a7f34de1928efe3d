// Smart filter items: the envelope written and read, blend options and the small helpers.
#include "corvanthel_io/smart_map.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "corvanthel_psd/compression.hpp"
#include "desc_builders.hpp"

namespace smart_map_test {
namespace {

using namespace corvanthel_io::smart_map;
using namespace desc_builders;
using corvanthel_color::blend::BlendMode;

TEST(SmartEnvelope, BlendOptionsClampOpacityAndNameTheMode) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    BlendMode mode;
    // Finite values are clamped to 0..1 before becoming percent, so 1.7 gives 100 and -0.2 gives
    // 0. NaN and minus infinity give 100: an opacity that isn't finite counts as opaque, which
    // means that check has to come before the clamp.
    float opacity;
    double percent;
    // The last case casts 40 to a mode that has no key of its own, and it falls back to "normal".
    const char* key;
  } cases[] = {
      {BlendMode::Normal, 0.5f, 50, "normal"},
      {BlendMode::Screen, 1.7f, 100, "screen"},
      {BlendMode::Multiply, -0.2f, 0, "multiply"},
      {BlendMode::Subtract, std::nanf(""), 100, "blendSubtraction"},
      {BlendMode::PassThrough, -inf, 100, "passThrough"},
      {BlendMode::Divide, 0.25f, 25, "blendDivide"},
      {BlendMode::Luminosity, 1, 100, "luminosity"},
      {static_cast<BlendMode>(40), 1, 100, "normal"},
  };
  for (const auto& c : cases) {
    const Value v = blend_options(c.mode, c.opacity);
    const Descriptor& d = v.as<Value::Object>()->descriptor;
    EXPECT_TRUE(d.class_id.matches("blendOptions"));
    // matches() compares the text of an id; form tells how it is stored. The names must be written
    // as names and not as four-character codes, so both are checked here and for the mode below.
    EXPECT_EQ(d.class_id.form, psd::Id::Form::Name);
    ASSERT_EQ(keys(d), (std::vector<std::string>{"Opct", "Md  "})) << c.key;
    EXPECT_EQ(*d.get("Opct"), unit("#Prc", c.percent)) << c.key;
    const auto* md = d.get("Md  ")->as<Value::Enum>();
    ASSERT_NE(md, nullptr);
    EXPECT_TRUE(md->type_id.matches("BlnM"));
    EXPECT_TRUE(md->value.matches(c.key));
    EXPECT_EQ(md->value.form, psd::Id::Form::Name) << c.key;
  }
}

TEST(SmartEnvelope, ItemsReadBackWhatTheyWrite) {
  Descriptor gauss = desc("GsnB");
  gauss.with("Rds ", unit("#Pxl", 4));
  const Descriptor item =
      filter_item("Gaussian Blur", BlendMode::Multiply, 0.75f, false, gauss, 1198215795);
  EXPECT_EQ(keys(item), (std::vector<std::string>{"Nm  ", "blendOptions", "enab", "hasoptions",
                                                  "FrgC", "BckC", "Fltr", "filterID"}));
  EXPECT_EQ(item.class_id.form, psd::Id::Form::Name);
  EXPECT_EQ(*item.get("Nm  "), text("Gaussian Blur"));
  // The flag follows the filter descriptor: true with one, false without, in which case "Fltr" is
  // left out altogether, as the bare item below shows.
  EXPECT_EQ(*item.get("hasoptions"), boolean(true));
  const auto& back_colour = item.get("BckC")->as<Value::Object>()->descriptor;
  EXPECT_TRUE(back_colour.class_id.matches("RGBC"));
  // The background colour is written as RGB; 255 on its green channel is the full value of that
  // scale.
  EXPECT_EQ(*back_colour.get("Grn "), dbl(255));
  const Envelope e = read_envelope(item);
  // 0.75 becomes 75 percent and comes back exactly, as both numbers have an exact binary form. A
  // value such as 0.1 could need a tolerance here.
  EXPECT_EQ(e.opacity, 0.75f);
  EXPECT_EQ(e.blend, BlendMode::Multiply);
  EXPECT_FALSE(e.visible);
  EXPECT_EQ(e.filter, gauss);
  EXPECT_EQ(e.filter_class, "GsnB");
  EXPECT_EQ(e.filter_id, 1198215795);

  const Descriptor bare = filter_item("Invert", BlendMode::Normal, 1, true, std::nullopt, 7);
  EXPECT_EQ(keys(bare), (std::vector<std::string>{"Nm  ", "blendOptions", "enab", "hasoptions",
                                                  "FrgC", "BckC", "filterID"}));
  EXPECT_EQ(*bare.get("hasoptions"), boolean(false));
}

TEST(SmartEnvelope, MissingAndMistypedItemsTakeTheirDefaults) {
  Descriptor loud = desc("blendOptions");
  // 250 percent is read as opacity 1. The mode is given by the code "Scrn", while blend_options
  // writes "screen", so reading has to know both spellings.
  loud.with("Opct", unit("#Prc", 250)).with("Md  ", enumv("BlnM", "Scrn"));
  Descriptor odd_mode = desc("blendOptions");
  // A plain double is accepted as the percentage even without a unit, and -5 is clamped to 0. The
  // mode given as text isn't an enum, so it reads as Normal.
  odd_mode.with("Opct", dbl(-5)).with("Md  ", text("Scrn"));
  Descriptor named = desc("Xyzw");
  Descriptor item1 = desc("filterFX");
  // Three items here have the wrong kind: an integer for a boolean, a double for an integer and
  // text for an object. Each falls back alone, so the blend options beside them are still read.
  // Visibility falls back to true, although the stored 0 might suggest otherwise.
  item1.with("blendOptions", obj(loud))
      .with("enab", integer(0))
      .with("filterID", dbl(3))
      .with("Fltr", text("x"));
  Descriptor item2 = desc("filterFX");
  // Here the boolean has the right kind, so false is honoured, and the filter is accepted as a
  // global object too.
  item2.with("blendOptions", obj(odd_mode))
      .with("enab", boolean(false))
      .with("Fltr", global(named));
  const struct {
    const char* what;
    Descriptor item;
    Envelope expected;
  } cases[] = {
      {"empty item", desc("filterFX"), Envelope{}},
      {"loud and mistyped", item1, Envelope{1.0f, BlendMode::Screen, true, std::nullopt, "", 0}},
      {"negative opacity, mode as text", item2,
       Envelope{0.0f, BlendMode::Normal, false, named, "Xyzw", 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_envelope(c.item), c.expected) << c.what;
}

TEST(SmartHelpers, SetPxAndHex) {
  Descriptor d = desc("null");
  // "Rds " is put in twice on purpose, at index 0 and index 3. px() and set() must both use the
  // first one and leave the 9 behind it alone.
  d.with("Rds ", integer(3))
      .with("Txt ", text("3"))
      .with("NaN ", dbl(std::nan("")))
      .with("Rds ", dbl(9));
  EXPECT_EQ(px(d.items, "Rds "), 3.0);
  EXPECT_EQ(px(d.items, "Txt "), std::nullopt);
  EXPECT_EQ(px(d.items, "NaN "), std::nullopt);
  EXPECT_EQ(px(d.items, "None"), std::nullopt);
  set(d, "Rds ", dbl(5));
  EXPECT_EQ(d.items[0].second, dbl(5));
  EXPECT_EQ(d.items[3].second, dbl(9));
  set(d, "newKey", boolean(true));
  // Four items were there and a key not among them is appended, which makes five.
  ASSERT_EQ(d.items.size(), 5u);
  EXPECT_TRUE(d.items[4].first.matches("newKey"));

  EXPECT_EQ(to_hex(Bytes{0x0a, 0xff, 0x00, 0x7c}), "0aff007c");
  // Both letter cases are read, although to_hex writes lower case.
  EXPECT_EQ(from_hex("0aFf"), (Bytes{0x0a, 0xff}));
  EXPECT_EQ(from_hex(""), Bytes{});
  // A letter beyond f, an odd number of digits and a leading blank all make the whole text
  // unreadable; no part of it is returned.
  EXPECT_EQ(from_hex("0g"), std::nullopt);
  EXPECT_EQ(from_hex("abc"), std::nullopt);
  EXPECT_EQ(from_hex(" 0"), std::nullopt);
}

namespace json = corvanthel_base::json;

// The parse result is dereferenced without a check, so pass literals that are valid JSON.
json::Value js(std::string_view text) { return *json::parse(text); }

// The channel objects of an "Adjs" list, each as its class, channel key and items, for example
// "LvlA(red) Inpt=0,255 Gmm =1 Otpt=0,200;".
std::string describe(const Value& list) {
  std::string out;
  for (const Value& v : list.as<Value::List>()->values) {
    const Descriptor& d = v.as<Value::Object>()->descriptor;
    // The composite channel has an empty key and prints as "LvlA()". A "?" would mean that no
    // channel could be read from the items.
    out += std::string(d.class_id.bytes.begin(), d.class_id.bytes.end()) + "(" +
           channel_key(d.items).value_or("?") + ")";
    for (const auto& [k, item] : d.items) {
      // The channel reference is already shown in the brackets, so it isn't listed again.
      if (k.matches("Chnl")) continue;
      out += " " + std::string(k.bytes.begin(), k.bytes.end()) + "=";
      if (const auto* l = item.as<Value::List>()) {
        for (std::size_t i = 0; i < l->values.size(); ++i) {
          const Value& e = l->values[i];
          if (i) out += ",";
          if (const auto* n = e.as<Value::Integer>()) out += std::to_string(n->value);
          // A curve point prints as input/output. Both numbers must be present, since the px()
          // results are dereferenced; elements of other kinds print nothing and leave just their
          // comma.
          if (const auto* o = e.as<Value::Object>())
            out += fmt::format("{}/{}", *px(o->descriptor.items, "Hrzn"),
                               *px(o->descriptor.items, "Vrtc"));
        }
      } else if (const auto* dv = item.as<Value::Double>()) {
        out += fmt::format("{}", dv->value);
      }
    }
    out += ";";
  }
  return out;
}

TEST(SmartAdjustments, ParametersToChannelObjects) {
  const struct {
    // Levels cases: halves round away from zero, so 10.5 gives 11 and -2.5 gives -3, and 1e12
    // stops at the largest 32-bit integer. "Otpt" appears when either output setting is given, the
    // other filled with 0 or 255. Channels come out as composite, red, green, blue whatever the
    // order of the parameters; "layer" and "__adjust" are passed over, while "channel" is an
    // error.
    const char* params;
    // The modes treat odd values differently. A channel that is the number 5 gives a levels object
    // of defaults, but a curve that is the number 4 is left out. A curve point needs two numbers:
    // a third is dropped, a missing or textual one is an error. "points" is refused for levels and
    // "gamma" for curves.
    bool curves;
    const char* expected;  // the channel objects, or the error text
  } cases[] = {
      {R"({"gamma": 1.2})", false, "LvlA() Inpt=0,255 Gmm =1.2;"},
      {R"({"red": {"outWhite": 200}})", false, "LvlA(red) Inpt=0,255 Gmm =1 Otpt=0,200;"},
      {R"({"red": 5})", false, "LvlA(red) Inpt=0,255 Gmm =1;"},
      {R"({"inBlack": 10.5})", false, "LvlA() Inpt=11,255 Gmm =1;"},
      {R"({"inBlack": "x"})", false, "LvlA() Inpt=0,255 Gmm =1;"},
      {R"({"inBlack": -2.5, "outBlack": 3, "blue": {"gamma": 0.5, "inWhite": 1e12}, "green": {}})",
       false,
       "LvlA() Inpt=-3,255 Gmm =1 Otpt=3,255;LvlA(green) Inpt=0,255 Gmm =1;LvlA(blue) "
       "Inpt=0,2147483647 Gmm =0.5;"},
      {R"({"layer": 3, "__adjust": true})", false, ""},
      {R"({"channel": 1, "gamma": 2})", false, "setting `channel` has no Duruzuvaz equivalent"},
      {R"({"points": []})", false, "setting `points` has no Duruzuvaz equivalent"},
      {R"([1, 2])", false, "parameters are not an object"},
      {R"({"points": [[0, 0], [128, 150], [255, 255]]})", true, "CrvA() Crv =0/0,128/150,255/255;"},
      {R"({"points": [[0, 0, 9], [255, 255]], "red": [[1, 2]], "green": 4})", true,
       "CrvA() Crv =0/0,255/255;CrvA(red) Crv =1/2;"},
      {R"({"points": [[0]]})", true, "a curve point is not [input, output]"},
      {R"({"points": [[0, "a"]]})", true, "a curve point is not [input, output]"},
      {R"({"points": 3})", true, ""},
      {R"({"gamma": 1})", true, "setting `gamma` has no Duruzuvaz equivalent"},
      {R"("text")", true, "parameters are not an object"},
  };
  for (const auto& c : cases) {
    const auto r = adjustments(js(c.params), c.curves);
    // Success and failure share one column: a good result is turned into text by describe(), a bad
    // one gives its message. An empty expected text therefore means success with no channel
    // objects.
    EXPECT_EQ(r ? describe(*r) : r.error().message, c.expected) << c.params;
  }
  // Every channel object starts with its channel reference.
  const auto red = adjustments(js(R"({"red": {}})"), false);
  const Descriptor& d = red->as<Value::List>()->values[0].as<Value::Object>()->descriptor;
  // std::get throws if the first item is of another kind, so moving the channel reference away
  // from index 0 fails the test at this point.
  const auto& ref = std::get<Value::Reference>(d.items[0].second.value);
  const auto& e = std::get<psd::ReferenceItem::Enumerated>(ref.items.at(0).value);
  // The empty class name is stored as a single zero UTF-16 unit, not as an empty list of units.
  EXPECT_EQ(e.class_.name.units, (std::vector<std::uint16_t>{0}));
  EXPECT_TRUE(e.class_.id.matches("Chnl"));
  EXPECT_TRUE(e.type_id.matches("Chnl"));
  EXPECT_TRUE(e.value.matches("Rd  "));
}

// A filter descriptor holding the list.
Descriptor filter_with(Value list) {
  // The class "Lvls" is used for curves as well. The readers are handed only the items, so the
  // class can't influence them.
  Descriptor d = desc("Lvls");
  d.with("Adjs", std::move(list));
  return d;
}

TEST(SmartAdjustments, ChannelObjectsReadBack) {
  const struct {
    const char* params;
    bool curves;
    // The text isn't the input again. Keys come out sorted, curve points and gamma as doubles, and
    // the levels numbers as integers. A levels channel gains the defaults that were written for
    // it, and gains output values only if it had an output pair: green has "outBlack" 7 and so
    // gets "outWhite" 255, while the composite gets neither.
    const char* back;
  } cases[] = {
      {R"({"points": [[0, 0], [255, 255]]})", true, R"({"points":[[0.0,0.0],[255.0,255.0]]})"},
      {R"({"points": [[0, 10]], "blue": [[3, 4], [5, 6]]})", true,
       R"({"blue":[[3.0,4.0],[5.0,6.0]],"points":[[0.0,10.0]]})"},
      {R"({"gamma": 1.5, "inBlack": 4, "green": {"outBlack": 7}})", false,
       R"({"gamma":1.5,"green":{"gamma":1.0,"inBlack":0,"inWhite":255,"outBlack":7,"outWhite":255},"inBlack":4,"inWhite":255})"},
      {R"({})", false, R"({})"},
  };
  for (const auto& c : cases) {
    const Descriptor d = filter_with(*adjustments(js(c.params), c.curves));
    const auto back = c.curves ? curves_params(d.items) : levels_params(d.items);
    ASSERT_TRUE(back.has_value()) << c.params;
    EXPECT_EQ(json::write_compact(*back), c.back) << c.params;
  }
}

TEST(SmartAdjustments, DescriptorsOfOtherFormsDoNotRead) {
  const Value levels = *adjustments(js(R"({"gamma": 2, "red": {}})"), false);
  const Value curves = *adjustments(js(R"({"points": [[0, 0]]})"), true);
  const auto channel_object = [](const Value& list, std::size_t i) {
    // The descriptor is returned by value, so the edits below change copies and leave the two
    // lists intact for the other cases.
    return list.as<Value::List>()->values[i].as<Value::Object>()->descriptor;
  };
  // A grey channel, a missing channel, a list element that is not an object, no list.
  Descriptor grey = channel_object(levels, 1);
  // Object 1 is the red channel, as the composite comes first. Only the value of its channel
  // reference is changed, so nothing but the grey channel can make the reader refuse it.
  std::get<psd::ReferenceItem::Enumerated>(
      std::get<Value::Reference>(grey.items[0].second.value).items[0].value)
      .value = psd::Id("Gry ");
  Descriptor no_channel = channel_object(curves, 0);
  // The first item of a channel object is its channel reference; the points stay in place.
  no_channel.items.erase(no_channel.items.begin());
  Descriptor bad_point = channel_object(curves, 0);
  // After the channel reference, item 1 is the "Crv " list. Its first point is replaced by a bare
  // number.
  std::get<Value::List>(bad_point.items[1].second.value).values[0] = dbl(1);
  const struct {
    const char* what;
    Descriptor filter;
  } cases[] = {
      {"grey channel", filter_with(list({obj(channel_object(levels, 0)), obj(grey)}))},
      {"no channel", filter_with(list({obj(no_channel)}))},
      {"a point that is no object", filter_with(list({obj(bad_point)}))},
      {"an element that is no object",
       filter_with(list({obj(channel_object(levels, 0)), integer(3)}))},
      {"no list", desc("Lvls")},
  };
  for (const auto& c : cases) {
    // Two of the cases begin with a channel object that levels_params can read, yet the result is
    // still empty: one bad element spoils the whole list.
    EXPECT_EQ(curves_params(c.filter.items), std::nullopt) << c.what;
    // The bad point sits in a "Crv " list, which concerns the curves reader, so nothing is
    // expected of the levels reader. The string_view makes this a comparison of text; two char
    // pointers would compare addresses.
    if (std::string_view(c.what) != "a point that is no object") {
      EXPECT_EQ(levels_params(c.filter.items), std::nullopt) << c.what;
    }
  }
  // Three input numbers: the channel reads without "inBlack" and "inWhite".
  Descriptor three = channel_object(levels, 0);
  // Item 1 is "Inpt", between the channel reference and the gamma. A list that isn't a pair drops
  // the two input settings but not the channel, unlike a bad channel reference.
  three.items[1].second = list({integer(1), integer(2), integer(3)});
  EXPECT_EQ(json::write_compact(*levels_params(filter_with(list({obj(three)})).items)),
            R"({"gamma":2.0})");
  // An empty list reads as empty parameters.
  EXPECT_EQ(json::write_compact(*curves_params(filter_with(list({})).items)), "{}");
}

TEST(SmartAdjustments, LaterChannelObjectsReplaceEarlierOnes) {
  const auto objects = [](const char* params, bool curves) {
    // The deduced return type copies the vector, so the result outlives the temporary it is taken
    // from.
    return adjustments(js(params), curves)->as<Value::List>()->values;
  };
  // Two composites: the second has no output pair, so none of the first is left.
  auto levels = objects(R"({"inBlack": 9, "outWhite": 200})", false);
  const auto plain = objects(R"({"gamma": 2})", false);
  levels.push_back(plain.at(0));
  const auto red_first = objects(R"({"red": {"inWhite": 100}})", false);
  const auto red_second = objects(R"({"red": {"gamma": 3}})", false);
  // The same rule for a named channel: the first red sets "inWhite" to 100, and the second, which
  // only sets gamma, brings the default 255 with it. A reader that merged the two would report
  // 100.
  levels.push_back(red_first.at(0));
  levels.push_back(red_second.at(0));
  EXPECT_EQ(
      json::write_compact(*levels_params(filter_with(list(levels)).items)),
      R"({"gamma":2.0,"inBlack":0,"inWhite":255,"red":{"gamma":3.0,"inBlack":0,"inWhite":255}})");
  // Curves: the later composite's points stand.
  auto curves = objects(R"({"points": [[0, 0], [9, 9]]})", true);
  curves.push_back(objects(R"({"points": [[1, 2]]})", true).at(0));
  EXPECT_EQ(json::write_compact(*curves_params(filter_with(list(curves)).items)),
            R"({"points":[[1.0,2.0]]})");
}

using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_doc::LayerMask;
using corvanthel_raster::Rect;
using corvanthel_raster::Surface;

// Rectangles here are left, top, right, bottom with the far edges excluded, so this is x 0 to 4
// and y 0 to 1. The data vectors below must hold four pixels: 12 values for RGB, 16 with alpha, 4
// for grey.
constexpr Rect kStrip = {0, 0, 4, 1};

// A 4 × 1 surface in 32-bit floats holding `values`.
Surface strip(bool alpha, std::vector<float> values) {
  Surface s({ColorMode::Rgb, SampleType::F32, alpha});
  s.write_region(kStrip, values);
  return s;
}

// A mask over the strip whose coverage is `cover` pixel by pixel.
LayerMask mask_of(std::vector<float> cover) {
  LayerMask m = LayerMask::reveal_all();
  // The default of 1 applies wherever nothing is written, so pixels outside the strip count as
  // fully covered. reveal_all() supplies the remaining mask fields.
  m.surface = Surface::with_default({ColorMode::Grayscale, SampleType::F32, false},
                                    std::vector<float>{1.0f});
  m.surface.write_region(kStrip, cover);
  return m;
}

void expect_near(const std::vector<float>& got, const std::vector<float>& want, const char* what) {
  // The size check guards the indexing below. An ASSERT ends only this helper; the calling test
  // goes on.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_NEAR(got[i], want[i], 1e-6f) << what << " sample " << i;
}

TEST(SmartMasks, ForwardBlendsTowardsTheFilteredPixels) {
  const Surface base = strip(false, {0, 0, 0, 0.2f, 0.4f, 0.6f, 1, 1, 1, 0.5f, 0.5f, 0.5f});
  const Surface top = strip(false, {1, 1, 1, 0.4f, 0.2f, 0.0f, 0, 0, 0, 0.5f, 0.5f, 0.5f});
  // The result is base + m · (top - base) for coverage m. The third pixel goes from 1 towards 0 at
  // 0.5 and gives 0.5; the second has coverage 0 and keeps the base.
  const Surface r = mask_combine(base, top, mask_of({1, 0, 0.5f, 0.25f}), false);
  expect_near(r.read_region(kStrip),
              {1, 1, 1, 0.2f, 0.4f, 0.6f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, "opaque");
  // With alpha: an opaque red base and a transparent top at half coverage keep the red at half
  // alpha; a result alpha of 0 clears the colour.
  const Surface red = strip(true, {1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0.2f, 0.4f, 0.6f, 1});
  const Surface clear =
      strip(true, {0, 0, 1, 0, 0, 1, 0, 1, 0.3f, 0.3f, 0.3f, 0, 0.2f, 0.4f, 0.6f, 1});
  // Colours are weighted by their alpha. In the first pixel alpha is 1 + 0.5 · (0 - 1) = 0.5, and
  // the colour stays pure red because the blue of the top has alpha 0. Blending the colours
  // unweighted would give purple.
  const Surface a = mask_combine(red, clear, mask_of({0.5f, 1, 0.5f, 0}), false);
  expect_near(a.read_region(kStrip), {1, 0, 0, 0.5f, 0, 1, 0, 1, 0, 0, 0, 0, 0.2f, 0.4f, 0.6f, 1},
              "alpha");
  // Outside the content of both nothing changes, and the result shares the top's tiles there.
  EXPECT_EQ(r.read_region({10, 10, 12, 11}), top.read_region({10, 10, 12, 11}));
}

TEST(SmartMasks, BlendsAcrossTileBorders) {
  // Grey surfaces whose content reaches over four tiles, two of which the region covers whole;
  // the coverage rises along x, so a pixel put in the wrong place shows.
  const PixelFormat grey{ColorMode::Grayscale, SampleType::F32, false};
  // The region starts left of the origin, so tile coordinates below zero are covered as well.
  const Rect region = {-256, 100, 300, 512};
  Surface base(grey), top(grey);
  base.fill_rect(region, std::vector<float>{0.25f});
  // The top ends at y = 300 while the base goes on to 512. Below that line the top reads 0, so the
  // blend has to go down from 0.25 there and up to 1 above it.
  top.fill_rect({-256, 100, 300, 300}, std::vector<float>{1.0f});
  LayerMask mask = LayerMask::reveal_all();
  mask.surface = Surface(grey);
  std::vector<float> cover(static_cast<std::size_t>(region.area()));
  // The coverage is the column number divided by 1000, from 0 at the left edge to 0.555 in the
  // last of the 556 columns, and is the same in every row.
  for (std::size_t i = 0; i < cover.size(); ++i)
    cover[i] = static_cast<float>(i % static_cast<std::size_t>(region.width())) / 1000.0f;
  mask.surface.write_region(region, cover);
  for (const bool inverse : {false, true}) {
    const Surface r = mask_combine(base, top, mask, inverse);
    const auto got = r.read_region(region);
    // Checking a grid of points keeps the test short. The steps 37 and 13 share no factor with a
    // power of two, so the points fall at varying places within the tiles.
    for (std::int32_t y = region.y0; y < region.y1; y += 37)
      for (std::int32_t x = region.x0; x < region.x1; x += 13) {
        const std::size_t i =
            static_cast<std::size_t>(y - region.y0) * static_cast<std::size_t>(region.width()) +
            static_cast<std::size_t>(x - region.x0);
        const float m = cover[i], t = y < 300 ? 1.0f : 0.0f;
        // Undoing divides by the coverage and clamps: with m = 0.5 and t = 1 it gives 0.25 + 0.75
        // / 0.5 = 1.75, held to 1. Coverage up to 0.001 can't be divided by sensibly, so the top's
        // value is kept; column 0 tests that.
        const float want = inverse
                               ? (m > 0.001f ? std::clamp(0.25f + (t - 0.25f) / m, 0.0f, 1.0f) : t)
                               : 0.25f + m * (t - 0.25f);
        ASSERT_NEAR(got[i], want, 1e-5f) << inverse << " at " << x << ", " << y;
      }
  }
}

TEST(SmartMasks, InverseGivesTheFilteredPixelsBack) {
  const Surface base =
      strip(true, {0.1f, 0.2f, 0.3f, 1, 0.9f, 0.8f, 0.7f, 0.5f, 0, 0, 0, 0, 0.5f, 0.5f, 0.5f, 1});
  const Surface top =
      strip(true, {0.7f, 0.1f, 0.4f, 1, 0.2f, 0.3f, 0.4f, 1, 0.6f, 0.5f, 0.4f, 0.75f, 0, 1, 0, 1});
  // Three coverages can be undone. The last, 0.0005, is below the limit of 0.001, so its pixel
  // tests the fallback.
  const LayerMask mask = mask_of({0.6f, 0.3f, 0.9f, 0.0005f});
  const Surface blended = mask_combine(base, top, mask, false);
  // For the inverse the second argument is the blended surface, with the same base and mask as
  // before. In the third pixel alpha was blended from 0 to 0.9 · 0.75 = 0.675, and dividing by 0.9
  // gives 0.75 back.
  const Surface back = mask_combine(base, blended, mask, true);
  const auto want = top.read_region(kStrip), got = back.read_region(kStrip),
             mixed = blended.read_region(kStrip);
  // Twelve samples are the first three pixels of four samples each; the fourth pixel is checked by
  // the loop after this one.
  for (std::size_t i = 0; i < 12; ++i) EXPECT_NEAR(got[i], want[i], 1e-5f) << i;
  // Where the coverage is too small to undo, the blended value stays.
  for (std::size_t i = 12; i < 16; ++i) EXPECT_EQ(got[i], mixed[i]) << i;

  // A base in another format is converted first; two empty surfaces give a copy of the top.
  Surface eight({ColorMode::Rgb, SampleType::U8, false});
  // The 8-bit base is white and the float top black, so half coverage gives 0.5 only if the base
  // is brought to the 0..1 scale first.
  eight.write_region(kStrip, std::vector<float>(12, 1.0f));
  const Surface grey = strip(false, std::vector<float>(12, 0.0f));
  expect_near(
      mask_combine(eight, grey, mask_of({0.5f, 0.5f, 0.5f, 0.5f}), false).read_region(kStrip),
      std::vector<float>(12, 0.5f), "converted");
  const Surface empty({ColorMode::Rgb, SampleType::F32, true});
  EXPECT_EQ(mask_combine(empty, empty, LayerMask::hide_all(), true), empty);
}

namespace fx_planes {

using corvanthel_psd::EffectsPlane;
using corvanthel_psd::FilterEffectsItem;

EffectsPlane raw(Bytes samples) {
  return EffectsPlane{std::move(samples), psd::Compression::Uncompressed};
}

// An item over (left 2, top 1)–(4, 2): two pixels, with a mask over `mask_rect` when given.
FilterEffectsItem item(std::uint32_t depth, std::vector<std::optional<EffectsPlane>> planes,
                       std::optional<std::pair<psd::layer::Rect, Bytes>> mask = std::nullopt) {
  FilterEffectsItem it;
  it.id = "placed-1";
  it.version = 1;
  // PSD rectangles are top, left, bottom, right, unlike the left, top, right, bottom of the raster
  // Rect. Mixing them up compiles without complaint.
  it.rect = {1, 2, 2, 4};
  it.depth = depth;
  it.max_channels = 24;
  it.planes = std::move(planes);
  // An item has 26 slots. Colour planes fill them from slot 0 and transparency goes into slot 25;
  // the slots not given stay empty.
  it.planes.resize(26);
  if (mask) it.mask = std::pair{mask->first, raw(mask->second)};
  return it;
}

}  // namespace fx_planes

TEST(SmartMasks, MaskPlanesOfFilterEffectsItems) {
  using namespace fx_planes;
  SmartFilterStack stack;
  // The two flags are chosen to differ, so a reader that swapped them would be caught. They come
  // from the stack, not from the mask plane.
  stack.mask_enabled = false;
  stack.mask_linked = true;
  const psd::layer::Rect two = {0, 1, 1, 3};  // x 1..3, y 0..1
  // The result is successful but holds no mask. An all-white mask, as in the next check, is
  // reported in the same way because it hides nothing.
  EXPECT_EQ(mask_from_item(item(8, {}), SampleType::U8, stack), std::nullopt);
  EXPECT_EQ(mask_from_item(item(8, {}, std::pair{two, Bytes{255, 255}}), SampleType::U8, stack),
            std::nullopt);
  const auto hides =
      mask_from_item(item(8, {}, std::pair{two, Bytes{0, 128}}), SampleType::U8, stack);
  // Two layers have to be checked: the outer tells whether reading worked, the inner whether there
  // is a mask.
  ASSERT_TRUE(hides.has_value() && hides->has_value());
  const LayerMask& m = **hides;
  EXPECT_FALSE(m.enabled);
  EXPECT_TRUE(m.linked);
  EXPECT_EQ(m.density, 1.0f);
  // The plane covers x 1 to 3 in row 0, giving 0 and 128 / 255. Pixels outside its rectangle read
  // 1, so they stay revealed.
  EXPECT_EQ(m.surface.read_region({0, 0, 4, 2}),
            (std::vector<float>{1, 0, 128 / 255.0f, 1, 1, 1, 1, 1}));

  const struct {
    const char* what;
    // Each case has a single fault. The plane that is too wide, for example, has exactly the
    // 300001 bytes its rectangle calls for, so only the width can be the reason. A depth of 65536
    // would turn into 0 if it were cut to 16 bits.
    FilterEffectsItem item;
    SampleType sample;
    // A known depth that doesn't suit the document gets its own message naming both; the other
    // cases share the general decoding message.
    std::string error;
  } errors[] = {
      {"16-bit mask", item(16, {}, std::pair{two, Bytes{0, 0, 0, 0}}), SampleType::U8,
       "the smart filter mask is 16-bit in a U8 document"},
      {"8-bit mask", item(8, {}, std::pair{two, Bytes{0, 0}}), SampleType::F32,
       "the smart filter mask is 8-bit in a F32 document"},
      {"bottom above top", item(8, {}, std::pair{psd::layer::Rect{5, 0, 2, 2}, Bytes{}}),
       SampleType::U8, "the smart filter mask could not be decoded"},
      {"wider than 300000",
       item(8, {}, std::pair{psd::layer::Rect{0, 0, 1, 300001}, Bytes(300001, 0)}), SampleType::U8,
       "the smart filter mask could not be decoded"},
      {"short plane", item(8, {}, std::pair{two, Bytes{0}}), SampleType::U8,
       "the smart filter mask could not be decoded"},
      {"depth 65536", item(65536, {}, std::pair{two, Bytes{0, 0}}), SampleType::U8,
       "the smart filter mask could not be decoded"},
  };
  for (const auto& e : errors) {
    const auto r = mask_from_item(e.item, e.sample, stack);
    ASSERT_FALSE(r.has_value()) << e.what;
    EXPECT_EQ(r.error(), (corvanthel_io::MapError{corvanthel_io::MapErrorCode::Unreadable,
                                                  std::string(e.error)}))
        << e.what;
  }
}

TEST(SmartMasks, UnfilteredPixelsOfFilterEffectsItems) {
  using namespace fx_planes;
  const PixelFormat rgba{ColorMode::Rgb, SampleType::U8, true};
  const auto opaque =
      unfiltered_from_item(item(8, {raw({10, 20}), raw({30, 40}), raw({50, 60})}), rgba);
  ASSERT_TRUE(opaque.has_value());
  // Samples are stored plane by plane and come back pixel by pixel. Without a plane in slot 25
  // both pixels get alpha 255.
  EXPECT_EQ(opaque->to_interleaved({2, 1, 4, 2}), (Bytes{10, 30, 50, 255, 20, 40, 60, 255}));
  auto with_alpha = item(8, {raw({10, 20}), raw({30, 40}), raw({50, 60})});
  with_alpha.planes[25] = raw({128, 0});
  EXPECT_EQ(unfiltered_from_item(with_alpha, rgba)->to_interleaved({2, 1, 4, 2}),
            (Bytes{10, 30, 50, 128, 20, 40, 60, 0}));
  // A transparency plane that does not decode counts as absent; CMYK planes are stored inverted.
  auto short_alpha = with_alpha;
  short_alpha.planes[25] = raw({1});
  EXPECT_EQ(unfiltered_from_item(short_alpha, rgba)->to_interleaved({2, 1, 4, 2}),
            opaque->to_interleaved({2, 1, 4, 2}));
  const PixelFormat cmyk{ColorMode::Cmyk, SampleType::U8, false};
  // The first pixel takes the first byte of each plane, 0, 1, 3 and 5, and each is subtracted from
  // 255.
  EXPECT_EQ(
      unfiltered_from_item(item(8, {raw({0, 255}), raw({1, 2}), raw({3, 4}), raw({5, 6})}), cmyk)
          ->to_interleaved({2, 1, 4, 2}),
      (Bytes{255, 254, 252, 250, 0, 253, 251, 249}));

  // Anything wrong with the colour planes gives no surface at all: one too few, one too short, a
  // depth other than the document's, or no area. Only the transparency plane may be bad without
  // losing the pixels.
  const struct {
    const char* what;
    FilterEffectsItem item;
    PixelFormat format;
  } none[] = {
      {"two colour planes", item(8, {raw({1, 2}), raw({3, 4})}), rgba},
      {"a plane that does not decode", item(8, {raw({1, 2}), raw({3}), raw({5, 6})}), rgba},
      {"depth", item(16, {raw({0, 1, 0, 2}), raw({0, 3, 0, 4}), raw({0, 5, 0, 6})}), rgba},
      {"empty rectangle",
       [] {
         // item() sets a rectangle of two pixels, so the empty one has to be put in afterwards.
         // Its top and bottom are both 1, and the empty planes match its size.
         auto it = item(8, {raw({}), raw({}), raw({})});
         it.rect = {1, 2, 1, 4};
         return it;
       }(),
       rgba},
  };
  for (const auto& c : none)
    EXPECT_FALSE(unfiltered_from_item(c.item, c.format).has_value()) << c.what;
}

TEST(SmartMasks, FilterEffectsItemsWrittenAndReadBack) {
  const PixelFormat rgba8{ColorMode::Rgb, SampleType::U8, true};
  Surface source(rgba8);
  // Two opaque pixels and a transparent one between them.
  source.write_interleaved({2, 1, 5, 2}, Bytes{10, 20, 30, 255, 40, 50, 60, 0, 70, 80, 90, 255});
  Surface mask({ColorMode::Grayscale, SampleType::U8, false});
  mask = Surface::with_default({ColorMode::Grayscale, SampleType::U8, false},
                               std::vector<float>{1.0f});
  // Only the pixel at x = 3 is hidden; the default of 1 keeps the others revealed.
  mask.write_interleaved({3, 1, 4, 2}, Bytes{0});
  const auto item =
      corvanthel_io::smart_map::feid_item("placed-7", source, mask, {0, 0, 6, 3}, rgba8);
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(item->id, "placed-7");
  // The rectangle is the union of the bounds and the source's content. Here the content lies
  // inside the bounds 0,0 to 6,3, so the bounds remain, in the order top, left, bottom, right.
  EXPECT_EQ(item->rect, (psd::layer::Rect{0, 0, 3, 6}));
  EXPECT_EQ(item->depth, 8u);
  EXPECT_EQ(item->version, 1u);
  EXPECT_EQ(item->max_channels, 24u);
  ASSERT_EQ(item->planes.size(), 26u);
  for (std::size_t slot = 0; slot < 26; ++slot)
    EXPECT_EQ(item->planes[slot].has_value(), slot < 3 || slot == 25) << slot;
  EXPECT_EQ(item->planes[0]->compression, psd::Compression::Rle);
  // The transparent pixel is written white with transparency 0; everything reads back.
  const auto back = unfiltered_from_item(*item, rgba8);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->to_interleaved({2, 1, 5, 2}),
            (Bytes{10, 20, 30, 255, 255, 255, 255, 0, 70, 80, 90, 255}));
  const auto read_mask = mask_from_item(*item, SampleType::U8, SmartFilterStack{});
  ASSERT_TRUE(read_mask.has_value() && read_mask->has_value());
  EXPECT_EQ((**read_mask).surface.read_region({2, 1, 5, 2}), (std::vector<float>{1, 0, 1}));

  // Without a mask: a white mask over the bounds, or 1 × 1 at the origin without bounds.
  const auto plain =
      corvanthel_io::smart_map::feid_item("p", source, std::nullopt, {1, 1, 3, 2}, rgba8);
  // The bounds 1,1 to 3,2 become top 1, left 1, bottom 2, right 3. That is two pixels in one row,
  // which is what the decode below asks for.
  EXPECT_EQ(plain->mask->first, (psd::layer::Rect{1, 1, 2, 3}));
  EXPECT_EQ(plain->mask->second.decode(2, 1, 8), (Bytes{255, 255}));
  const auto unbounded = corvanthel_io::smart_map::feid_item("p", source, std::nullopt, {}, rgba8);
  EXPECT_EQ(unbounded->mask->first, (psd::layer::Rect{0, 0, 1, 1}));
  // Without bounds the rectangle is that of the content alone, x 2 to 5 and y 1 to 2.
  EXPECT_EQ(unbounded->rect, (psd::layer::Rect{1, 2, 2, 5}));
  // The single white pixel stands in for a mask when written and reads back as no mask, so nothing
  // is added by a round trip.
  EXPECT_EQ(mask_from_item(*unbounded, SampleType::U8, SmartFilterStack{}), std::nullopt);

  // 32-bit planes are zipped with prediction; a source without content gives no item.
  const PixelFormat rgba32{ColorMode::Rgb, SampleType::F32, true};
  // The source is 8-bit. The planes follow the format passed last, so the samples are converted
  // before they are written.
  const auto floats = corvanthel_io::smart_map::feid_item("p", source, std::nullopt, {}, rgba32);
  ASSERT_TRUE(floats.has_value());
  EXPECT_EQ(floats->planes[0]->compression, psd::Compression::ZipPredicted);
  EXPECT_EQ(floats->mask->second.compression, psd::Compression::ZipPredicted);
  EXPECT_EQ(
      corvanthel_io::smart_map::feid_item("p", Surface(rgba8), std::nullopt, {0, 0, 4, 4}, rgba8),
      std::nullopt);
}

TEST(SmartMasks, FilterEffectsPlanesOverSeveralTiles) {
  // Content in two diagonal tiles only, so the rectangle also crosses tiles that do not exist
  // (transparent, written white); a mask over three tiles. Each plane must be the bytes the PSD
  // library's whole-plane encoder gives for the plane cut from the stored samples.
  const struct {
    PixelFormat format;
    // The number of colour samples without alpha. Both formats have four samples per pixel, but in
    // RGB the fourth is transparency and in CMYK it is a colour.
    std::size_t colours;
  } cases[] = {
      {{ColorMode::Rgb, SampleType::U16, true}, 3},
      {{ColorMode::Cmyk, SampleType::U8, false}, 4},
  };
  for (const auto& c : cases) {
    const std::size_t bps = corvanthel_color::bytes(c.format.sample);
    const std::size_t spp = c.format.samples_per_pixel(), bpp = spp * bps;
    Surface source(c.format);
    for (const Rect part : {Rect{-20, 250, 5, 256}, Rect{256, 512, 300, 530}}) {
      Bytes bytes(static_cast<std::size_t>(part.area()) * bpp);
      // The factor 7 is odd, so the bytes run through all 256 values before repeating, and a
      // misplaced row or tile shows up.
      for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
      source.write_interleaved(part, bytes);
    }
    Surface mask({ColorMode::Grayscale, c.format.sample, false});
    mask.fill_rect({-300, 500, 10, 501}, std::vector<float>{0.5f});
    const Rect bounds = {-30, 240, 290, 520};
    const auto item = corvanthel_io::smart_map::feid_item("t", source, mask, bounds, c.format);
    ASSERT_TRUE(item.has_value());
    // The second part of the content reaches beyond the bounds on the right and at the bottom, so
    // the union ends at 300 and 530 instead of 290 and 520.
    const Rect rect = {-30, 240, 300, 530};
    ASSERT_EQ(item->rect, (psd::layer::Rect{rect.y0, rect.x0, rect.y1, rect.x1}));

    // The planes cut from the stored samples: colour samples of transparent pixels white, CMYK
    // colours inverted, 16-bit samples big-endian.
    const Bytes stored = source.to_interleaved(rect);
    const std::size_t pixels = static_cast<std::size_t>(rect.area());
    std::vector<Bytes> want(spp, Bytes(pixels * bps));
    for (std::size_t p = 0; p < pixels; ++p) {
      const std::uint8_t* px = stored.data() + p * bpp;
      // The alpha flag is tested first. CMYK pixels here have no alpha bytes, so looking for them
      // would read past the pixel. In the 16-bit RGB case both bytes of the alpha sample must be
      // 0.
      const bool clear = c.format.alpha && px[c.colours * bps] == 0 && px[c.colours * bps + 1] == 0;
      for (std::size_t ch = 0; ch < spp; ++ch)
        for (std::size_t k = 0; k < bps; ++k) {
          // Counting down from bps - 1 reverses the two bytes of a 16-bit sample; with one byte
          // per sample the index stays 0. White is 0xFF in both bytes, so it needs no reversal.
          std::uint8_t v = clear && ch < c.colours ? 0xFF : px[ch * bps + (bps - 1 - k)];
          if (c.format.mode == ColorMode::Cmyk) v = static_cast<std::uint8_t>(~v);
          want[ch][p * bps + k] = v;
        }
    }
    // Each plane is encoded alone, hence the count of 1. The size is 330 × 290, from the rectangle
    // above, and the depth is given in bits.
    const psd::PlaneLayout layout{1, static_cast<std::uint64_t>(rect.width()),
                                  static_cast<std::uint64_t>(rect.height()),
                                  static_cast<std::uint16_t>(bps * 8), true};
    for (std::size_t ch = 0; ch < spp; ++ch) {
      // Channel 3 goes to slot 25 in the RGB case, where it is alpha, but stays in slot 3 for
      // CMYK.
      const std::size_t slot = ch < c.colours ? ch : 25;
      ASSERT_TRUE(item->planes[slot].has_value()) << slot;
      EXPECT_EQ(item->planes[slot]->compression, psd::Compression::Rle);
      EXPECT_EQ(item->planes[slot]->data,
                *psd::encode_planes(psd::Compression::Rle, want[ch], layout))
          << "plane " << ch;
    }

    // The mask over the union of its content and the bounds, white where it holds nothing.
    const Rect mask_rect = {-300, 240, 290, 520};
    ASSERT_EQ(item->mask->first,
              (psd::layer::Rect{mask_rect.y0, mask_rect.x0, mask_rect.y1, mask_rect.x1}));
    Bytes mask_want;
    const Bytes mask_stored = mask.to_interleaved(mask_rect);
    // Mask samples are only put into big-endian order. They aren't inverted, not even in the CMYK
    // case.
    for (std::size_t i = 0; i < mask_stored.size(); i += bps)
      for (std::size_t k = 0; k < bps; ++k) mask_want.push_back(mask_stored[i + bps - 1 - k]);
    const psd::PlaneLayout mask_layout{1, static_cast<std::uint64_t>(mask_rect.width()),
                                       static_cast<std::uint64_t>(mask_rect.height()),
                                       static_cast<std::uint16_t>(bps * 8), true};
    EXPECT_EQ(item->mask->second.data,
              *psd::encode_planes(psd::Compression::Rle, mask_want, mask_layout));

    // Without a mask, an all-white plane over the bounds.
    const auto plain =
        corvanthel_io::smart_map::feid_item("t", source, std::nullopt, bounds, c.format);
    // The white mask covers just the bounds, 320 × 280, although the source's content reaches
    // further.
    const psd::PlaneLayout white_layout{1, static_cast<std::uint64_t>(bounds.width()),
                                        static_cast<std::uint64_t>(bounds.height()),
                                        static_cast<std::uint16_t>(bps * 8), true};
    EXPECT_EQ(plain->mask->second.data,
              *psd::encode_planes(psd::Compression::Rle,
                                  Bytes(static_cast<std::size_t>(bounds.area()) * bps, 0xFF),
                                  white_layout));
  }
}

}  // namespace
}  // namespace smart_map_test
