// Smart filters and PSD filter items: the classic filters written and read back, the refusals,
// the items kept as they were read, and the stack descriptor with its switches.
#include "corvanthel_io/smart_map.hpp"

#include <gtest/gtest.h>

#include "desc_builders.hpp"

namespace smart_map_filters_test {
namespace {

using namespace corvanthel_io::smart_map;
using namespace desc_builders;
namespace json = corvanthel_base::json;
using corvanthel_color::blend::BlendMode;
using corvanthel_doc::SmartFilter;

json::Value JF(std::string_view text) { return *json::parse(text); }

SmartFilter filter(std::string command, json::Value params) {
  SmartFilter f;
  f.command = std::move(command);
  f.params = std::move(params);
  return f;
}

// Every classic filter with its class id, name and filter id, the params written and the
// params read back.
constexpr struct {
  // The rows stand in the order of PSD_FILTERS, because the test compares entry i of one with
  // entry i of the other. A filter added there needs its row at the same index here.
  const char* command;
  const char* class_id;
  const char* name;
  // The id does not follow from the class in all rows: boxblur and adaptCorrect are longer than
  // four characters and have the plain numbers 840 and 781.
  std::int32_t filter_id;
  const char* params;
  // This differs from params where writing loses something or reading fills something in. The
  // motion angle 44.5 becomes 45, as the item stores an integer; preserve squareness leaves no
  // trace; the red levels gain the members left out, inBlack 0, inWhite 255 and gamma 1.0; layer
  // and __preview disappear.
  const char* read;
} kClassic[] = {
    {"filter.blur.gaussianBlur", "GsnB", "Gaussian Blur...", 1198747202, R"({"radius": 3})",
     R"({"radius": 3.0})"},
    {"filter.blur.boxBlur", "boxblur", "Box Blur...", 840, R"({"radius": 12.5})",
     R"({"radius": 12.5})"},
    {"filter.blur.motionBlur", "MtnB", "Motion Blur...", 1299476034,
     R"({"angle": 44.5, "distance": 20})", R"({"angle": 45, "distance": 20.0})"},
    {"filter.sharpen.unsharpMask", "UnsM", "Unsharp Mask...", 1433301837,
     R"({"amount": 120, "radius": 0.8, "threshold": 4})",
     R"({"amount": 120.0, "radius": 0.8, "threshold": 4})"},
    {"filter.noise.addNoise", "AdNs", "Add Noise...", 1097092723,
     R"({"distribution": "gaussian", "amount": 8, "monochromatic": true, "seed": 99})",
     R"({"distribution": "gaussian", "amount": 8.0, "monochromatic": true, "seed": 99})"},
    {"filter.noise.median", "Mdn ", "Median...", 1298427424, R"({"radius": 2})",
     R"({"radius": 2.0})"},
    {"filter.other.highPass", "HghP", "High Pass...", 1214736464, R"({"radius": 10.5})",
     R"({"radius": 10.5})"},
    {"filter.other.maximum", "Mxm ", "Maximum...", 1299737888, R"({"radius": 4})",
     R"({"radius": 4.0})"},
    {"filter.other.minimum", "Mnm ", "Minimum...", 1299082528,
     R"({"radius": 2, "preserve": "squareness"})", R"({"radius": 2.0})"},
    {"filter.pixelate.mosaic", "Msc ", "Mosaic...", 1299407648, R"({"cellSize": 16})",
     R"({"cellSize": 16.0})"},
    {"filter.stylize.emboss", "Embs", "Emboss...", 1164796531,
     R"({"angle": -30, "height": 5, "amount": 250})",
     R"({"angle": -30, "height": 5, "amount": 250})"},
    {"image.adjustments.levels", "Lvls", "Levels...", 1282829427,
     R"({"inBlack": 10, "inWhite": 240, "gamma": 1.2, "red": {"outBlack": 5, "outWhite": 250}})",
     R"({"inBlack": 10, "inWhite": 240, "gamma": 1.2, "red": {"inBlack": 0, "inWhite": 255,
         "gamma": 1.0, "outBlack": 5, "outWhite": 250}})"},
    {"image.adjustments.curves", "Crvs", "Curves...", 1131574899,
     R"({"points": [[0, 0], [128, 150], [255, 255]], "blue": [[0, 20], [255, 235]]})",
     R"({"points": [[0.0, 0.0], [128.0, 150.0], [255.0, 255.0]],
         "blue": [[0.0, 20.0], [255.0, 235.0]]})"},
    {"image.adjustments.shadowsHighlights", "adaptCorrect", "Shado&ws/Highlights...", 781,
     R"({"layer": 2, "__preview": true})", "{}"},
};

TEST(SmartFilterItems, EveryClassicFilterIsWrittenAndReadBack) {
  // Stops the test when the lengths differ, since the loop indexes both arrays up to the size of
  // kClassic.
  ASSERT_EQ(PSD_FILTERS.size(), std::size(kClassic));
  for (std::size_t i = 0; i < std::size(kClassic); ++i) {
    const auto& c = kClassic[i];
    EXPECT_EQ(PSD_FILTERS[i].command, c.command);
    EXPECT_EQ(PSD_FILTERS[i].class_id, c.class_id);
    EXPECT_EQ(PSD_FILTERS[i].name, c.name);
    EXPECT_EQ(PSD_FILTERS[i].filter_id, c.filter_id);
    SmartFilter f = filter(c.command, JF(c.params));
    // None of these three is the value that reading falls back to (Normal, 1.0 and visible), so an
    // envelope member lost on the way shows up.
    f.blend = BlendMode::Overlay;
    f.opacity = 0.6f;
    f.visible = false;
    const auto item = item_for_filter(f);
    ASSERT_TRUE(item) << c.command << ": " << item.error();
    EXPECT_EQ(*item->get("Nm  "), text(c.name));
    EXPECT_EQ(*item->get("filterID"), integer(c.filter_id));
    EXPECT_EQ(*item->get("enab"), boolean(false));
    const Value* fltr = item->get("Fltr");
    // Shadows/Highlights is written without Fltr, and hasoptions has to agree with that presence
    // or absence.
    EXPECT_EQ(*item->get("hasoptions"), boolean(fltr != nullptr));
    if (fltr) {
      EXPECT_EQ(fltr->as<Value::Object>()->descriptor.class_id, psd::Id(c.class_id));
    }
    // The filter ids of four-character classes are their bytes read big-endian.
    if (std::string_view(c.class_id).size() == 4) {
      // Unsigned bytes are used so that none is sign-extended before the shifts. For GsnB the
      // bytes 0x47, 0x73, 0x6E and 0x42 give 0x47736E42, which is 1198747202.
      const auto* b = reinterpret_cast<const unsigned char*>(c.class_id);
      EXPECT_EQ(static_cast<std::uint32_t>(c.filter_id), std::uint32_t(b[0]) << 24 |
                                                             std::uint32_t(b[1]) << 16 |
                                                             std::uint32_t(b[2]) << 8 | b[3]);
    }
    // Through the bytes of the item, as a file carries it.
    const SmartFilter back = filter_from_item(*Descriptor::from_bytes(item->to_bytes()));
    EXPECT_EQ(back.command, c.command);
    EXPECT_EQ(back.params, JF(c.read)) << c.command;
    EXPECT_EQ(back.blend, BlendMode::Overlay);
    // The opacity is stored as a percentage and compared with no tolerance, so the conversion
    // there and back has to return the same float.
    EXPECT_EQ(back.opacity, 0.6f);
    EXPECT_FALSE(back.visible);
    // What was read writes the same item again.
    EXPECT_EQ(item_for_filter(back), item) << c.command;
  }
}

TEST(SmartFilterItems, ClassicSettingsAndTheirDefaults) {
  // Returns a copy, since the descriptor lies inside the local item. EXPECT_TRUE is used because
  // ASSERT_TRUE needs a function that returns void; after a failure the result is an empty
  // Descriptor.
  const auto fltr = [](const char* command, const char* params) {
    const auto item = item_for_filter(filter(command, JF(params)));
    EXPECT_TRUE(item) << command << params;
    return item ? item->get("Fltr")->as<Value::Object>()->descriptor : Descriptor();
  };
  // Parameters that are no object (null, [2], 5) and a radius given as text fall back to the
  // default radius 1 without an error. Angles round halves away from zero, -44.5 to -45, and stop
  // at the ends of the 32-bit range, so 1e12 is written as 2147483647. Choices are matched
  // exactly: Gaussian with a capital gives Unfr, and a monochromatic of 1 is not a boolean and
  // gives false.
  const struct {
    const char* command;
    const char* params;
    const char* key;
    Value value;
  } cases[] = {
      {"filter.blur.gaussianBlur", R"({"radius": 3})", "Rds ", unit("#Pxl", 3)},
      {"filter.blur.gaussianBlur", "null", "Rds ", unit("#Pxl", 1)},
      {"filter.blur.gaussianBlur", "[2]", "Rds ", unit("#Pxl", 1)},
      {"filter.blur.gaussianBlur", "5", "Rds ", unit("#Pxl", 1)},
      {"filter.blur.gaussianBlur", R"({"radius": "3"})", "Rds ", unit("#Pxl", 1)},
      {"filter.blur.motionBlur", R"({"angle": -44.5})", "Angl", integer(-45)},
      {"filter.blur.motionBlur", R"({"angle": 1e12})", "Angl", integer(2147483647)},
      {"filter.blur.motionBlur", R"({"angle": -1e12})", "Angl", integer(-2147483648)},
      {"filter.blur.motionBlur", "{}", "Angl", integer(0)},
      {"filter.blur.motionBlur", "{}", "Dstn", unit("#Pxl", 10)},
      {"filter.sharpen.unsharpMask", "{}", "Amnt", unit("#Prc", 50)},
      {"filter.sharpen.unsharpMask", "{}", "Thsh", integer(0)},
      {"filter.noise.addNoise", R"({"distribution": "Gaussian"})", "Dstr", enumv("Dstr", "Unfr")},
      {"filter.noise.addNoise", R"({"distribution": "gaussian"})", "Dstr", enumv("Dstr", "Gsn ")},
      {"filter.noise.addNoise", R"({"monochromatic": 1})", "Mnch", boolean(false)},
      {"filter.noise.addNoise", "{}", "Nose", unit("#Prc", 12.5)},
      {"filter.noise.addNoise", "{}", "FlRs", integer(0)},
      {"filter.pixelate.mosaic", "{}", "ClSz", unit("#Pxl", 10)},
      {"filter.stylize.emboss", "{}", "Angl", integer(135)},
      {"filter.stylize.emboss", "{}", "Hght", integer(3)},
      {"filter.stylize.emboss", "{}", "Amnt", integer(100)},
  };
  // get points into the temporary descriptor that fltr returns, which lives until the end of the
  // full expression; a pointer kept in a variable would dangle.
  for (const auto& c : cases)
    EXPECT_EQ(*fltr(c.command, c.params).get(c.key), c.value) << c.command << c.params << c.key;
  EXPECT_EQ(keys(fltr("filter.noise.addNoise", "{}")),
            (std::vector<std::string>{"Dstr", "Nose", "Mnch", "FlRs"}));
  EXPECT_EQ(keys(fltr("filter.sharpen.unsharpMask", "{}")),
            (std::vector<std::string>{"Amnt", "Rds ", "Thsh"}));

  const auto item = item_for_filter(filter("filter.blur.gaussianBlur", JF(R"({"radius": 3})")));
  EXPECT_EQ(keys(*item), (std::vector<std::string>{"Nm  ", "blendOptions", "enab", "hasoptions",
                                                   "FrgC", "BckC", "Fltr", "filterID"}));
  const auto& units = item->get("Nm  ")->as<Value::Text>()->text.units;
  // The stored name carries a closing zero unit, so its unit count is not the length of the
  // visible name.
  EXPECT_EQ(units.back(), 0);
  // layer and __preview are not settings of the filter, so params that hold just these count as
  // the defaults.
  for (const char* params : {"{}", R"({"layer": 2, "__preview": true})"}) {
    const auto sh = item_for_filter(filter("image.adjustments.shadowsHighlights", JF(params)));
    ASSERT_TRUE(sh);
    EXPECT_EQ(*sh->get("hasoptions"), boolean(false));
    EXPECT_EQ(sh->get("Fltr"), nullptr);
  }
}

TEST(SmartFilterItems, FiltersPsdCannotHoldAreRefused) {
  // preserve roundness is refused on Gaussian Blur as well as on Minimum, while the squareness in
  // kClassic is written. One explicit amount is enough to refuse Shadows/Highlights. For a kept
  // item, psd text with an odd number of digits or a digit that is not hex is reported as missing
  // data, the same as no psd member or params that are no object. The Camera Raw message is passed
  // on as export_item gives it.
  const struct {
    const char* command;
    const char* params;
    const char* error;
  } cases[] = {
      {"filter.blur.lensBlur", "{}", "Duruzuvaz has no equivalent filter"},
      {"", "{}", "Duruzuvaz has no equivalent filter"},
      {"filter.other.minimum", R"({"radius": 2, "preserve": "roundness"})",
       "\u201Cpreserve roundness\u201D has no Duruzuvaz equivalent"},
      {"filter.blur.gaussianBlur", R"({"preserve": "roundness"})",
       "\u201Cpreserve roundness\u201D has no Duruzuvaz equivalent"},
      {"image.adjustments.shadowsHighlights", R"({"amount": 35})",
       "only default Shadows/Highlights settings are written to PSD"},
      {"image.adjustments.levels", R"({"brightness": 3})",
       "setting `brightness` has no Duruzuvaz equivalent"},
      {"image.adjustments.curves", R"({"points": [[0]]})", "a curve point is not [input, output]"},
      {"psd.unsupportedFilter", R"({"psd": "abc"})", "its Duruzuvaz data is missing"},
      {"psd.unsupportedFilter", R"({"psd": "zz"})", "its Duruzuvaz data is missing"},
      {"psd.unsupportedFilter", R"({"name": "x"})", "its Duruzuvaz data is missing"},
      {"psd.unsupportedFilter", R"("00")", "its Duruzuvaz data is missing"},
      {"psd.unsupportedFilter", R"({"psd": ""})",
       "its Duruzuvaz data is unreadable (unexpected end of data at offset 0 (needed 4 more "
       "bytes))"},
      {"filter.cameraRaw", R"({"exposure": 9})", "Camera Raw Ex12 is outside the supported range"},
      {"filter.gallery.", "{}", "not a gallery effect"},
  };
  for (const auto& c : cases) {
    const auto item = item_for_filter(filter(c.command, JF(c.params)));
    ASSERT_FALSE(item) << c.command << c.params;
    // Code and text are compared together; the text also matters to filter_fx, which ends its
    // notices with it.
    EXPECT_EQ(item.error(), (corvanthel_io::MapError{corvanthel_io::MapErrorCode::Unwritable,
                                                     std::string(c.error)}))
        << c.command << c.params;
  }
}

// An item no filter recognises, with blending as the writer puts it.
Descriptor foreign_item(BlendMode blend, float opacity, bool enabled) {
  Descriptor fltr = desc("Twrl");
  fltr.with("Angl", integer(50)).with("Xtra", list({text("kept"), dbl(1.5)}));
  Descriptor item = desc("filterFX");
  // enab occurs twice: with() appends and does not replace, so the second one, fixed at false
  // whatever enabled says, ends up as the last item. Tests below reach it through items.back() and
  // blendOptions through index 1, so this order has to stay.
  item.with("Nm  ", text("Tw&irl..."))
      .with("blendOptions", blend_options(blend, opacity))
      .with("enab", boolean(enabled))
      .with("hasoptions", boolean(true))
      .with("FrgC", obj(desc("RGBC")))
      .with("Fltr", obj(fltr))
      .with("filterID", integer(1467245676))
      .with("enab", boolean(false));
  return item;
}

// Reading moves blending and visibility into the SmartFilter and makes them neutral in the stored
// bytes; item_for_filter puts them back. With the values held in one place, a later change of
// blend or visibility is not contradicted by the stored copy.
TEST(SmartFilterItems, UnknownItemsSurviveByteForByte) {
  const Descriptor item = foreign_item(BlendMode::Difference, 0.3f, false);
  const psd::Bytes bytes = item.to_bytes();
  const SmartFilter read = filter_from_item(*Descriptor::from_bytes(bytes));
  EXPECT_EQ(read.command, "psd.unsupportedFilter");
  // The name given to the smart filter drops the ampersand of Tw&irl, while the stored bytes keep
  // it.
  EXPECT_EQ(*read.params.find("name"), json::Value("Twirl..."));
  EXPECT_EQ(*read.params.find("filterID"), json::Value(1467245676));
  // Both "enab" items are kept neutral in the stored bytes; the smart filter holds the values.
  Descriptor neutral = foreign_item(BlendMode::Normal, 1, true);
  // foreign_item fixes the last enab at false, so it is switched on by hand to match.
  neutral.items.back().second = boolean(true);
  EXPECT_EQ(*read.params.find("psd"), json::Value(to_hex(neutral.to_bytes())));
  EXPECT_EQ(read.blend, BlendMode::Difference);
  EXPECT_EQ(read.opacity, 0.3f);
  EXPECT_FALSE(read.visible);
  const auto written = item_for_filter(read);
  ASSERT_TRUE(written);
  // Only the first "enab" takes the smart filter's switch back.
  Descriptor expected = foreign_item(BlendMode::Difference, 0.3f, false);
  expected.items.back().second = boolean(true);
  // Bytes rather than descriptors are compared, so the order of the items and the duplicate key
  // count too.
  EXPECT_EQ(written->to_bytes(), expected.to_bytes());

  SmartFilter changed = read;
  changed.blend = BlendMode::Screen;
  changed.visible = true;
  EXPECT_EQ(*item_for_filter(changed)->get("blendOptions"), blend_options(BlendMode::Screen, 0.3f));

  // An item without "blendOptions" gets none added when it is kept.
  Descriptor bare = item;
  bare.items.erase(bare.items.begin() + 1);
  const SmartFilter bare_read = filter_from_item(bare);
  const auto stored = Descriptor::from_bytes(*from_hex(bare_read.params.find("psd")->as_string()));
  // Camera Raw differs here: its kept bytes do get neutral blending appended when the item had
  // none.
  EXPECT_EQ(stored->get("blendOptions"), nullptr);
}

// filterID is stored under a string key here, and the name x says nothing about the filter, so
// recognition has to rest on the Fltr class or the id.
Descriptor classic_item(Descriptor fltr, std::int32_t filter_id) {
  Descriptor item = desc("filterFX");
  item.with("Nm  ", text("x")).with("Fltr", obj(std::move(fltr)));
  with_name(item, "filterID", integer(filter_id));
  return item;
}

TEST(SmartFilterItems, ItemsReadAsFiltersOrAreKept) {
  const auto with = [](const char* cls, std::vector<std::pair<const char*, Value>> items) {
    Descriptor d = desc(cls);
    for (auto& [k, v] : items) d.with(k, std::move(v));
    return d;
  };
  // The Gaussian and Add Noise rows are recognised with filter id 0, so the class of Fltr decides
  // there. The unit of a number is not checked: a radius in #Prc reads as 2.5. The motion angle,
  // unsharp threshold and emboss amount must be Integers, and a Double or UnitFloat there leaves
  // the item unsupported. An absent seed reads as 0. Null params mean that just the command is
  // compared.
  const struct {
    const char* what;
    Descriptor item;
    const char* command;
    const char* params;
  } cases[] = {
      {"gaussian radius as a unit float",
       classic_item(with("GsnB", {{"Rds ", unit("#Prc", 2.5)}}), 0), "filter.blur.gaussianBlur",
       R"({"radius": 2.5})"},
      {"gaussian radius as a boolean", classic_item(with("GsnB", {{"Rds ", boolean(true)}}), 0),
       "psd.unsupportedFilter", nullptr},
      {"motion angle as a double",
       classic_item(with("MtnB", {{"Angl", dbl(3)}, {"Dstn", dbl(4)}}), 0), "psd.unsupportedFilter",
       nullptr},
      {"unsharp threshold as a double",
       classic_item(with("UnsM", {{"Amnt", dbl(3)}, {"Rds ", dbl(4)}, {"Thsh", dbl(1)}}), 0),
       "psd.unsupportedFilter", nullptr},
      {"add noise without a seed",
       classic_item(
           with("AdNs",
                {{"Dstr", enumv("Dstr", "Gsn ")}, {"Nose", dbl(5)}, {"Mnch", boolean(false)}}),
           0),
       "filter.noise.addNoise",
       R"({"distribution": "gaussian", "amount": 5.0, "monochromatic": false, "seed": 0})"},
      {"add noise of another distribution",
       classic_item(
           with("AdNs",
                {{"Dstr", enumv("Dstr", "Blue")}, {"Nose", dbl(5)}, {"Mnch", boolean(false)}}),
           0),
       "psd.unsupportedFilter", nullptr},
      {"emboss amount as a unit float",
       classic_item(
           with("Embs", {{"Angl", integer(1)}, {"Hght", integer(2)}, {"Amnt", unit("#Prc", 3)}}),
           0),
       "psd.unsupportedFilter", nullptr},
      {"mosaic with NaN cells", classic_item(with("Msc ", {{"ClSz", dbl(std::nan(""))}}), 0),
       "psd.unsupportedFilter", nullptr},
      {"levels of another form", classic_item(with("Lvls", {{"Adjs", integer(3)}}), 0),
       "psd.unsupportedFilter", nullptr},
      {"shadows/highlights without settings",
       [] {
         // With no Fltr, the id 781 is enough to identify the filter. The next row has the same id
         // together with an Fltr, and that item is kept as it is.
         Descriptor d = desc("filterFX");
         with_name(d, "filterID", integer(781));
         return d;
       }(),
       "image.adjustments.shadowsHighlights", "{}"},
      {"shadows/highlights with settings", classic_item(desc("adaptCorrect"), 781),
       "psd.unsupportedFilter", nullptr},
      {"a gaussian id without settings",
       [] {
         // The id alone is not enough for a filter that has settings, since there is no radius to
         // read.
         Descriptor d = desc("filterFX");
         with_name(d, "filterID", integer(1198747202));
         return d;
       }(),
       "psd.unsupportedFilter", nullptr},
  };
  for (const auto& c : cases) {
    const SmartFilter f = filter_from_item(c.item);
    EXPECT_EQ(f.command, c.command) << c.what;
    if (c.params) {
      EXPECT_EQ(f.params, JF(c.params)) << c.what;
    }
  }

  Descriptor named = desc("filterFX");
  named.with("Nm  ", text("Shado&ws/Highlights...")).with("Fltr", obj(desc("adaptCorrect")));
  EXPECT_EQ(*filter_from_item(named).params.find("name"), json::Value("Shadows/Highlights..."));
  // An item with no filterID still gets the member in its params, with the number 0.
  EXPECT_EQ(
      filter_from_item(desc("filterFX")).params,
      JF(R"({"name": "", "filterID": 0, "psd": "000000000000000866696c746572465800000000"})"));

  // Opacity is limited to 0 to 1, so 150 percent gives 1.0 and -5 percent gives 0.0. What is
  // absent or unknown falls back: no Opct to 1.0, no mode or an unknown one to Normal. An Integer
  // enab is not taken as a switch, so 0 leaves the filter visible.
  const struct {
    Value options;
    Value enab;
    float opacity;
    BlendMode blend;
    bool visible;
  } envelopes[] = {
      {obj(with("blendOptions", {{"Opct", unit("#Prc", 150)}})), integer(0), 1.0f,
       BlendMode::Normal, true},
      {obj(with("blendOptions", {{"Opct", unit("#Prc", -5)}, {"Md  ", enumv("BlnM", "Scrn")}})),
       boolean(false), 0.0f, BlendMode::Screen, false},
      {obj(with("blendOptions", {{"Md  ", enumv("BlnM", "what")}})), boolean(true), 1.0f,
       BlendMode::Normal, true},
  };
  for (const auto& e : envelopes) {
    Descriptor item = classic_item(with("GsnB", {{"Rds ", dbl(1)}}), 0);
    with_name(item, "blendOptions", e.options).with("enab", e.enab);
    const SmartFilter f = filter_from_item(item);
    EXPECT_EQ(f.opacity, e.opacity);
    EXPECT_EQ(f.blend, e.blend);
    EXPECT_EQ(f.visible, e.visible);
  }
}

TEST(SmartFilterStacks, SwitchesAndFiltersRead) {
  Descriptor fx = desc("filterFXStyle");
  // Of the five entries the integer and the global object are passed over, and the other three
  // stay in their order. An object whose settings cannot be read is not dropped; it becomes an
  // unsupported filter and so holds its place in the stack.
  with_name(fx, "filterFXList",
            list({obj(classic_item(desc("GsnB"), 0)), integer(4),
                  obj(foreign_item(BlendMode::Normal, 1, true)),
                  global(classic_item(desc("Mdn "), 0)), obj(classic_item(desc("Msc "), 0))}));
  // As with the switch of a single filter, an Integer is not read as a boolean, which leaves the
  // stack enabled.
  fx.with("enab", integer(0));
  const SmartFilterStack stack = filter_stack(fx.items);
  ASSERT_EQ(stack.filters.size(), 3u);
  // A GsnB without its radius is kept; the global object is skipped.
  EXPECT_EQ(stack.filters[0].command, "psd.unsupportedFilter");
  EXPECT_EQ(stack.filters[1].command, "psd.unsupportedFilter");
  EXPECT_EQ(*stack.filters[1].params.find("name"), json::Value("Twirl..."));
  EXPECT_EQ(stack.filters[2].command, "psd.unsupportedFilter");
  EXPECT_TRUE(stack.enabled);
  // No mask items are present, so these are the defaults: mask enabled and not linked.
  EXPECT_TRUE(stack.mask_enabled);
  EXPECT_FALSE(stack.mask_linked);

  // Each switch here has the opposite of its default, so ignoring one would fail. A filterFXList
  // of another type counts as no filters and does not stop the switches from being read.
  Descriptor switched = desc("filterFXStyle");
  switched.with("enab", boolean(false));
  with_name(switched, "filterMaskEnable", boolean(false));
  with_name(switched, "filterMaskLinked", boolean(true));
  with_name(switched, "filterFXList", integer(3));
  const SmartFilterStack off = filter_stack(switched.items);
  EXPECT_TRUE(off.filters.empty());
  EXPECT_FALSE(off.enabled);
  EXPECT_FALSE(off.mask_enabled);
  EXPECT_TRUE(off.mask_linked);
}

// A filter that cannot be written costs just itself: filter_fx leaves it out, adds a notice and
// goes on with the next.
TEST(SmartFilterStacks, WrittenStacksLeaveOutWhatPsdCannotHold) {
  SmartFilterStack stack;
  stack.filters = {filter("filter.blur.lensBlur", JF("{}")),
                   filter("filter.blur.gaussianBlur", JF(R"({"radius": 2})"))};
  stack.enabled = false;
  stack.mask_linked = true;
  std::vector<std::string> notices;
  const Descriptor fx = filter_fx(stack, "Smart \"one\"", notices);
  EXPECT_EQ(fx.class_id, psd::Id("filterFXStyle"));
  EXPECT_EQ(keys(fx), (std::vector<std::string>{"enab", "validAtPosition", "filterMaskEnable",
                                                "filterMaskLinked", "filterMaskExtendWithWhite",
                                                "filterFXList"}));
  EXPECT_EQ(*fx.get("enab"), boolean(false));
  // Nothing in this test sets this or filterMaskExtendWithWhite, and both are written as true.
  EXPECT_EQ(*fx.get("validAtPosition"), boolean(true));
  EXPECT_EQ(*fx.get("filterMaskEnable"), boolean(true));
  EXPECT_EQ(*fx.get("filterMaskLinked"), boolean(true));
  EXPECT_EQ(*fx.get("filterMaskExtendWithWhite"), boolean(true));
  const auto& items = fx.get("filterFXList")->as<Value::List>()->values;
  ASSERT_EQ(items.size(), 1u);
  // Entry 0 of the list is filter 1 of the stack, so after a refusal the positions in the two no
  // longer match.
  EXPECT_EQ(items[0], obj(*item_for_filter(stack.filters[1])));
  // The layer name goes into the notice as it is, its own quotes not escaped, followed by the
  // command and the text of the MapError.
  EXPECT_EQ(notices, (std::vector<std::string>{
                         "layer \"Smart \"one\"\": smart filter filter.blur.lensBlur was not "
                         "written to PSD: Duruzuvaz has no equivalent filter"}));
  // What is written reads back as the written filters with the same switches.
  const SmartFilterStack back = filter_stack(Descriptor::from_bytes(fx.to_bytes())->items);
  EXPECT_EQ(back.filters.size(), 1u);
  EXPECT_EQ(back.filters[0].params, JF(R"({"radius": 2.0})"));
  EXPECT_FALSE(back.enabled);
  EXPECT_TRUE(back.mask_linked);

  // Cleared so that the last check speaks for the second call alone.
  notices.clear();
  const Descriptor empty = filter_fx({}, "x", notices);
  // An empty stack still gets its filterFXList, with no entries.
  EXPECT_TRUE(empty.get("filterFXList")->as<Value::List>()->values.empty());
  EXPECT_TRUE(notices.empty());
}

}  // namespace
}  // namespace smart_map_filters_test
