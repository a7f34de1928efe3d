// Camera Raw smart filters: the settings a "Fltr" descriptor holds, the items written from params
// with and without the item that was read, and the refusals of both directions.
#include "corvanthel_io/smart_map.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "desc_builders.hpp"

namespace smart_map_camera_raw_test {
namespace {

using namespace corvanthel_io::smart_map;
using namespace desc_builders;
namespace json = corvanthel_base::json;
using corvanthel_color::blend::BlendMode;
using corvanthel_doc::SmartFilter;

// The parse result is dereferenced without a check, so the text must be valid JSON.
json::Value J(std::string_view text) { return *json::parse(text); }

// The order of the items matters: CrVe, PrVN and PrVe land at indexes 0, 1 and 2, and cases below
// erase or replace them by position. PrVN and PrVe belong together: 6 goes with 0x0F040000, 5 with
// 0x0B000000.
Descriptor fltr_of(int version = 6, std::int32_t process = 0x0F040000) {
  Descriptor d = desc("Tavel Camera Raw Filter");
  d.with("CrVe", text("17.1")).with("PrVN", integer(version)).with("PrVe", integer(process));
  return d;
}

// The defaults with some members replaced.
json::Value defaults_with(std::initializer_list<std::pair<std::string_view, json::Value>> members) {
  // A dotted key such as gradeShadows.hue reaches inside a nested object, so the other members of
  // that object keep their defaults.
  json::Value out = camera_raw::default_params();
  for (const auto& [key, value] : members) *camera_raw::get_param_mut(out, key) = value;
  return out;
}

// Curves are stored flat as input, output, input, output, so {0, 0, 128, 140, 255, 255} is three
// points.
Value ints(std::initializer_list<std::int32_t> values) {
  std::vector<Value> out;
  for (const auto v : values) out.push_back(integer(v));
  return list(std::move(out));
}

// A nullopt in the table means the whole descriptor is refused: one value that cannot be converted
// makes the reader return nothing, not the settings it could read.
TEST(CameraRawSettings, DescriptorsReadOnlyWhatConvertsExactly) {
  using Edit = std::function<void(Descriptor&)>;
  // The key is captured as a view, so its text must outlive the Edit, as the literals below do.
  // The value is copied into the closure, and with() appends it after the version items.
  const auto add = [](std::string_view key, Value v) -> Edit {
    return [key, v](Descriptor& d) { d.with(key, v); };
  };
  const json::Value defaults = camera_raw::default_params();
  const json::Array curve = {json::Value(json::Array{0.0f, 0.0f}),
                             json::Value(json::Array{128.0f, 140.0f}),
                             json::Value(json::Array{255.0f, 255.0f})};
  // The item type counts as well as the value: Ex12 takes a Double and not an Integer, Temp an
  // Integer and not a UnitFloat. The splits are judged after merging with the defaults, 50 for the
  // second and 75 for the third: PC_1 of 60 alone exceeds 50, but with PC_2 at 70 the result is
  // 60, 70, 75. 34 integers make 17 points, a number that export refuses too.
  const struct {
    const char* what;
    Edit edit;
    std::optional<json::Value> params;
  } cases[] = {
      {"only the version items", [](Descriptor&) {}, defaults},
      {"process version 5", [](Descriptor& d) { d = fltr_of(5, 0x0B000000); }, defaults},
      {"version 6 with the process of 5", [](Descriptor& d) { d = fltr_of(6, 0x0B000000); },
       std::nullopt},
      {"version 7", [](Descriptor& d) { d = fltr_of(7, 0x0F040000); }, std::nullopt},
      {"no PrVN", [](Descriptor& d) { d.items.erase(d.items.begin() + 1); }, std::nullopt},
      {"PrVN as a Double", [](Descriptor& d) { d.items[1].second = dbl(6); }, std::nullopt},
      {"no CrVe", [](Descriptor& d) { d.items.erase(d.items.begin()); }, std::nullopt},
      {"another class", [](Descriptor& d) { d.class_id = psd::Id("Tavel Raw Filter"); },
       std::nullopt},
      {"Ex12 as a Double", add("Ex12", dbl(1)), defaults_with({{"exposure", 1.0f}})},
      {"Ex12 as an Integer", add("Ex12", integer(1)), std::nullopt},
      {"Ex12 of 0.35 in single precision", add("Ex12", dbl(0.35)),
       defaults_with({{"exposure", 0.35f}})},
      {"Temp above 100", add("Temp", integer(101)), std::nullopt},
      {"Temp as a UnitFloat", add("Temp", unit("#Prc", 5)), std::nullopt},
      {"STSH at 360", add("STSH", integer(360)), defaults_with({{"gradeShadows.hue", 360.0f}})},
      {"ShpR below its range", add("ShpR", dbl(0.25)), std::nullopt},
      {"HSL bands", [](Descriptor& d) { d.with("SA_B", integer(-30)).with("LA_M", integer(12)); },
       defaults_with(
           {{"hslSat", json::Value(json::Array{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -30.0f, 0.0f, 0.0f})},
            {"hslLum",
             json::Value(json::Array{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 12.0f})}})},
      {"a key outside the accepted set", add("Xpsr", integer(0)), std::nullopt},
      {"WBal custom", add("WBal", enumv("WBal", "Cst ")), defaults},
      {"WBal as shot", add("WBal", enumv("WBal", "AsSh")), std::nullopt},
      {"VigA 10", add("VigA", integer(10)), std::nullopt},
      {"VigA 0", add("VigA", integer(0)), defaults},
      {"crfs as a Double", add("crfs", dbl(100)), std::nullopt},
      {"identity curve", add("Crv ", ints({0, 0, 255, 255})), defaults},
      {"three-point curve", add("CrvG", ints({0, 0, 128, 140, 255, 255})),
       defaults_with({{"pointCurveGreen", json::Value(curve)}})},
      {"three integers", add("Crv ", ints({0, 0, 255})), std::nullopt},
      {"34 integers",
       add("Crv ", ints({0, 0, 1, 1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  6,  7,  7,  8,
                         8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16})),
       std::nullopt},
      {"a Double in a curve", add("Crv ", list({integer(0), integer(0), dbl(255), integer(255)})),
       std::nullopt},
      {"decreasing inputs", add("CrvR", ints({0, 0, 200, 10, 100, 255})), std::nullopt},
      {"first split above the second", add("PC_1", integer(60)), std::nullopt},
      {"splits moved together",
       [](Descriptor& d) { d.with("PC_1", integer(60)).with("PC_2", integer(70)); },
       defaults_with({{"curveSplits", json::Value(json::Array{60.0f, 70.0f, 75.0f})}})},
  };
  for (const auto& c : cases) {
    Descriptor d = fltr_of();
    c.edit(d);
    EXPECT_EQ(camera_raw::descriptor_params(d), c.params) << c.what;
  }
}

TEST(CameraRawSettings, NumberRangesAndReading) {
  // The last row has a key that is not four characters long and still gets -100 to 100, so such a
  // key yields a range and not a failure.
  const struct {
    const char* key;
    double low, high;
  } ranges[] = {{"Ex12", -5, 5},     {"ShpR", 0.5, 3},    {"Shrp", 0, 150},
                {"STSH", 0, 360},    {"CgGH", 0, 360},    {"PC_2", 0, 100},
                {"CgBl", 0, 100},    {"PCVF", 0, 100},    {"Temp", -100, 100},
                {"PCVR", -100, 100}, {"HA_R", -100, 100}, {"longer", -100, 100}};
  for (const auto& r : ranges)
    EXPECT_EQ(camera_raw::number_range(r.key), std::pair(r.low, r.high)) << r.key;
  Descriptor d = desc("x");
  with_name(d, "Temp", integer(40)).with("Ex12", dbl(std::nan(""))).with("Tint", integer(-100));
  EXPECT_EQ(camera_raw::read_number(d.items, "Temp"), 40.0);  // a string key matches too
  // NaN gives the same nullopt as Vibr, which is absent, so the result alone does not tell an
  // unusable value from a missing item.
  EXPECT_EQ(camera_raw::read_number(d.items, "Ex12"), std::nullopt);
  EXPECT_EQ(camera_raw::read_number(d.items, "Tint"), -100.0);
  EXPECT_EQ(camera_raw::read_number(d.items, "Vibr"), std::nullopt);
  EXPECT_EQ(camera_raw::validate_splits(J(R"({"curveSplits": [25, 50]})")).error().message,
            "curveSplits must contain three numbers");
  // The drop from 50 to 20 is what gets reported, although 101 is out of range as well.
  EXPECT_EQ(camera_raw::validate_splits(J(R"({"curveSplits": [50, 20, 101]})")).error().message,
            "curve splits must be strictly increasing");
  EXPECT_EQ(camera_raw::validate_splits(J(R"({"curveSplits": [-1, 20, 30]})")).error().message,
            "curve splits must be finite percentages");
  EXPECT_TRUE(camera_raw::validate_splits(J(R"({"curveSplits": [-0.0, 20, 100]})")));
}

// The reference points into the item, so the item must outlive it. The item must also hold an Fltr
// object, as the lookup is not checked.
const Descriptor& fltr_in(const Descriptor& item) {
  return item.get("Fltr")->as<Value::Object>()->descriptor;
}

// Empty parameters give the template itself, and the later cases are that template plus items for
// what differs. A setting equal to its template value adds nothing: vignetteMidpoint 50 leaves no
// item, and curveSplits [20, 50, 80] writes PC_1 and PC_3 but no PC_2.
TEST(CameraRawSettings, ExportsWriteOnlyWhatDiffersFromTheTemplate) {
  const auto item = camera_raw::export_item(J("{}"));
  ASSERT_TRUE(item) << item.error();
  // Neither blendOptions nor enab is among the keys: blending and visibility belong to the smart
  // filter, and item_for_filter puts them in.
  EXPECT_EQ(keys(*item),
            (std::vector<std::string>{"Nm  ", "hasoptions", "FrgC", "BckC", "Fltr", "filterID"}));
  EXPECT_EQ(item->class_id.form, psd::Id::Form::Name);
  EXPECT_EQ(*item->get("Nm  "), text("Camera Raw Filter"));
  EXPECT_EQ(*item->get("filterID"), integer(2783));
  Descriptor plain = desc("Tavel Camera Raw Filter");
  plain.with("CrVe", text("18.4")).with("PrVN", integer(6)).with("PrVe", integer(0x0F040000));
  EXPECT_EQ(fltr_in(*item), plain);

  // Rounding differs by setting. Integer settings round halves away from zero, 12.5 to 13 and
  // -12.5 to -13; a hue of 359.6 rounds to 360 and wraps to 0; curve coordinates are cut, 10.7 to
  // 10. Changing temperature or tint also adds a single WBal item. A wheel may be given as an
  // array in place of an object, and the members layer and __ui are passed over.
  const struct {
    const char* params;
    std::vector<std::pair<const char*, Value>> added;
  } cases[] = {
      {R"({"temperature": 10})", {{"Temp", integer(10)}, {"WBal", enumv("WBal", "Cst ")}}},
      {R"({"tint": -3, "temperature": 2})",
       {{"Temp", integer(2)}, {"WBal", enumv("WBal", "Cst ")}, {"Tint", integer(-3)}}},
      {R"({"exposure": 0.5})", {{"Ex12", dbl(0.5)}}},
      {R"({"shadows": 12.5, "blacks": -12.5})", {{"Sh12", integer(13)}, {"Bk12", integer(-13)}}},
      {R"({"gradeShadows": {"hue": 359.6}})", {{"STSH", integer(0)}}},
      {R"({"gradeGlobal": [10, 20, -30]})",
       {{"CgGH", integer(10)}, {"CgGS", integer(20)}, {"CgGL", integer(-30)}}},
      {R"({"pointCurve": [[0, 0], [10.7, 20.2], [255, 255]], "layer": 3, "__ui": true})",
       {{"Crv ", ints({0, 0, 10, 20, 255, 255})}}},
      {R"({"curveSplits": [20, 50, 80], "hslHue": [0, 0, 5, 0, 0, 0, 0, -5]})",
       {{"PC_1", integer(20)}, {"PC_3", integer(80)}, {"HA_Y", integer(5)}, {"HA_M", integer(-5)}}},
      {R"({"sharpenRadius": 2.5, "vignetteMidpoint": 50})", {{"ShpR", dbl(2.5)}}},
  };
  for (const auto& c : cases) {
    const auto written = camera_raw::export_item(J(c.params));
    ASSERT_TRUE(written) << c.params << ": " << written.error();
    Descriptor expected = plain;
    for (const auto& [key, value] : c.added) expected.with(key, value);
    EXPECT_EQ(fltr_in(*written), expected) << c.params;
    // What is written reads back as settings that write the same again.
    const auto back = camera_raw::descriptor_params(fltr_in(*written));
    ASSERT_TRUE(back) << c.params;
    const auto again = camera_raw::export_item(*back);
    ASSERT_TRUE(again);
    // Two readings are compared, not the reading with c.params, because the first export has
    // already rounded: shadows 12.5 comes back as 13, and 13 then stays 13.
    EXPECT_EQ(camera_raw::descriptor_params(fltr_in(*again)), back) << c.params;
  }
}

TEST(CameraRawSettings, ExportRefusals) {
  const std::string valid_hex = to_hex(camera_raw::export_item(J("{}"))->to_bytes());
  Descriptor other_id = *camera_raw::export_item(J("{}"));
  set(other_id, "filterID", integer(2784));
  // Inputs run 0, 10, 20 up to 160, in range and increasing, so only the number of points gives a
  // reason to refuse.
  const std::string curve17 = [] {
    std::string s = "[";
    for (int i = 0; i < 17; ++i)
      s += (i ? "," : "") + std::string("[") + std::to_string(i * 10) + ",0]";
    return s + "]";
  }();
  // Where two things are wrong, the message shows which check comes first: 17 points are reported
  // ahead of the bad gradeMidtones, which has its own message in the next row. 2097154 hex digits
  // stand for 1048577 bytes, one more than 0x100000, and are refused for size before being parsed
  // as a descriptor.
  const struct {
    std::string params;
    std::string error;
  } cases[] = {
      {"[]", "Camera Raw parameters must be an object"},
      {R"({"exposure": 7})", "Camera Raw Ex12 is outside the supported range"},
      {R"({"sharpenRadius": 0.25})", "Camera Raw ShpR is outside the supported range"},
      {R"({"bogus": 1})", "Camera Raw setting `bogus` has no verified PSD mapping"},
      {R"({"calibrationRedHue": 5})",
       "Camera Raw setting `calibrationRedHue` has no verified PSD mapping"},
      {R"({"vignetteStyle": "colorPriority"})",
       "Camera Raw setting `vignetteStyle` has no verified PSD mapping"},
      {R"({"gradeShadows": {"hue": 1, "tone": 2}})",
       "Camera Raw `gradeShadows` contains an unknown wheel setting"},
      {R"({"pointCurve": )" + curve17 + R"(, "gradeMidtones": "x"})",
       "Camera Raw `pointCurve` has too many points"},
      {R"({"gradeMidtones": "x"})",
       "bad Camera Raw parameters: invalid type: string \"x\", expected struct Wheel"},
      {R"({"pointCurve": [[-1, 5], [255, 255]]})",
       "pointCurve: curve coordinates must be finite and in 0..=255"},
      {R"({"pointCurveBlue": [[4, 5]]})",
       "pointCurveBlue: a nonempty curve needs at least two points"},
      {R"({"pointCurveRed": [[0, 0], [0.5, 9], [255, 255]]})",
       "pointCurveRed: curve inputs must increase by at least one level"},
      {R"({"curveSplits": [50, 20, 75]})", "curve splits must be strictly increasing"},
      {R"({"__cameraRawPsd": "0g"})", "Camera Raw PSD template is not valid hex"},
      {R"({"__cameraRawPsd": 12})", "Camera Raw PSD template must be hex text"},
      {R"({"__cameraRawPsd": ")" + std::string(2097154, '0') + R"("})",
       "Camera Raw PSD template is too large"},
      {R"({"__cameraRawPsd": "00"})",
       "bad Camera Raw PSD template: unexpected end of data at offset 0 (needed 3 more bytes)"},
      {R"({"__cameraRawPsd": ")" + to_hex(other_id.to_bytes()) + R"("})",
       "Camera Raw PSD template is not a supported Camera Raw filter"},
  };
  for (const auto& c : cases) {
    const auto item = camera_raw::export_item(J(c.params));
    // One case carries over two million characters, so failure messages quote just the first 80.
    ASSERT_FALSE(item) << c.params.substr(0, 80);
    EXPECT_EQ(item.error(), (corvanthel_io::MapError{corvanthel_io::MapErrorCode::Unwritable,
                                                     std::string(c.error)}))
        << c.params.substr(0, 80);
  }
  EXPECT_TRUE(camera_raw::export_item(J(R"({"__cameraRawPsd": ")" + valid_hex + R"("})")));
}

// An item that was read is kept as hex in __cameraRawPsd and serves as the template on writing, so
// stored details that the settings do not express come back from there.
TEST(CameraRawSettings, ItemsReadAndWrittenBackKeepWhatTheyStored) {
  Descriptor fltr = fltr_of();
  // VigA 0 reads as a default, so it returns on writing because the template holds it. CrVe
  // likewise stays 17.1 and does not become the 18.4 of a fresh export.
  fltr.with("Ex12", dbl(0.35))
      .with("VigA", integer(0))
      .with("Tint", integer(4))
      .with("CNRS", integer(50));
  Descriptor item = desc("filterFX");
  item.with("Nm  ", text("Camera Raw Filter"))
      .with("enab", boolean(false))
      .with("hasoptions", boolean(true))
      .with("Fltr", obj(fltr))
      .with("filterID", integer(2783));
  const SmartFilter read = filter_from_item(item);
  ASSERT_EQ(read.command, "filter.cameraRaw");
  EXPECT_FALSE(read.visible);
  EXPECT_EQ(*read.params.find("exposure"), json::Value(0.35f));
  // The kept bytes are the item with neutral blending appended and the switch on.
  Descriptor neutral = item;
  set(neutral, "blendOptions", blend_options(BlendMode::Normal, 1));
  set(neutral, "enab", boolean(true));
  EXPECT_EQ(*read.params.find("__cameraRawPsd"), json::Value(to_hex(neutral.to_bytes())));

  SmartFilter unchanged = read;
  unchanged.opacity = 0.5f;
  unchanged.blend = BlendMode::Screen;
  const auto written = item_for_filter(unchanged);
  ASSERT_TRUE(written) << written.error();
  // Ex12 comes back as the stored double 0.35 although the setting is the float 0.35f: a setting
  // that did not change leaves its item untouched. Widening the float would give another double
  // and break this equality.
  EXPECT_EQ(fltr_in(*written), fltr);
  Descriptor expected = item;
  set(expected, "enab", boolean(false));
  set(expected, "blendOptions", blend_options(BlendMode::Screen, 0.5f));
  EXPECT_EQ(*written, expected);

  SmartFilter tinted = read;
  tinted.params.as_object().insert_or_assign("tint", json::Value(-7));
  const auto retinted = item_for_filter(tinted);
  ASSERT_TRUE(retinted);
  Descriptor expected_fltr = fltr;
  set(expected_fltr, "Tint", integer(-7));
  // Tint is replaced where it stands, while WBal is new to this descriptor and goes at the end.
  expected_fltr.with("WBal", enumv("WBal", "Cst "));
  EXPECT_EQ(fltr_in(*retinted), expected_fltr);

  // A stored item the reader does not accept is kept as an unsupported filter.
  Descriptor wrong_id = item;
  set(wrong_id, "filterID", integer(2784));
  EXPECT_EQ(filter_from_item(wrong_id).command, "psd.unsupportedFilter");
  Descriptor huge = item;
  // The padding alone is 0x100000 bytes, so together with its other items this one goes past that
  // size.
  huge.with("pad ", Value{Value::RawData{psd::Bytes(0x100000, 0)}});
  EXPECT_EQ(filter_from_item(huge).command, "psd.unsupportedFilter");
}

}  // namespace
}  // namespace smart_map_camera_raw_test
