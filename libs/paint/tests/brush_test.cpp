// The brush settings JSON: partial objects, the array form, both writers, the sections, mixer and
// replacement choices, preset lists and their helpers.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <limits>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_doc/pattern.hpp"
#include "corvanthel_paint/brush.hpp"
#include "corvanthel_paint/replace.hpp"
#include "json_text.hpp"

namespace corvanthel_paint::brush {
namespace {

using testing::parse;


// Gives a marker text for a brush that was read, so a table row that expects a failure shows up as
// a plain mismatch of texts, and the error is read only from a result that has one.
std::string message_of(std::string_view text) {
  auto read = read_brush(parse(text));
  return read ? std::string("(read)") : read.error().message;
}

// A brush in which every section and variant differs from the defaults.
BrushSettings busy_brush() {
  BrushSettings b;
  b.size = 35.5f;
  b.spacing = 0.3f;
  b.pressure_opacity = true;
  b.color = {0.25f, 0.5f, 0.75f, 1.0f};
  b.mode = BlendMode::Multiply;
  // The samples take in both ends of the 16-bit range, and 1 and 65534 are not multiples of 257,
  // so a trip through 8 bits per sample would not bring them back.
  b.tip = GrayTile{2, 2, {0, 1, 65534, 65535}};
  b.shape_dynamics.enabled = true;
  b.shape_dynamics.angle = {0.5f, Control::Direction, 3, 0.1f};
  b.scattering.count = 4;
  b.texture.enabled = true;
  b.texture.pattern = GrayTile{1, 3, {7, 8, 9}};
  b.texture.mode = MaskMode::LinearHeight;
  b.texture.depth_jitter.control = Control::PenTilt;
  b.dual_brush.tip = GrayTile{1, 1, {12345}};
  b.dual_brush.count = 3;
  b.color_dynamics.purity = -0.5f;
  // Zero has to come back as zero. The dab code treats 0 fade steps like 1, but the reader and the
  // writers must not make that change in the stored value.
  b.transfer.mix.fade_steps = 0;
  b.pose.pressure = 0.25f;
  b.smoothing.catch_up = false;
  b.locks.texture = true;
  b.mixer.sample_all_layers = true;
  // 2^64 - 1 has no exact double, so the comparison after a round trip fails if the seed passes
  // through floating point on the way.
  b.seed = std::numeric_limits<std::uint64_t>::max();
  return b;
}

// Members that are absent keep their defaults, in the object form and in the array form alike.
// Unknown keys are passed over without a look at their values, and keys are matched by case:
// "Size" is not "size", so its string value raises no type error.
TEST(BrushJsonTest, EmptyFormsAreTheDefaultBrush) {
  for (std::string_view text : {"{}", "[]", R"({"coalesce": [1, 2], "preset": null, "Size": "x"})"}) {
    auto read = read_brush(parse(text));
    ASSERT_TRUE(read) << text << ": " << read.error();
    EXPECT_EQ(*read, BrushSettings{}) << text;
  }
  // These defaults are pinned by value, because the comparison with BrushSettings{} above would
  // follow along if a default changed.
  const BrushSettings d;
  EXPECT_EQ(d.spacing, 0.1f);
  EXPECT_TRUE(std::holds_alternative<Round>(d.tip));
  EXPECT_EQ(std::get<Procedural>(d.texture.pattern), (Procedural{PatternStyle::Paper, 128, 1}));
  EXPECT_EQ(d.dual_brush.spacing, 0.25f);
}

// Each writer is paired with its own reader: the value tree with read_brush, the text with
// read_brush_text. The comparison is of the whole struct and exact, so a field that one side
// forgets shows up in the busy brush, where it differs from its default.
TEST(BrushJsonTest, WritersAndReadersAgree) {
  for (const BrushSettings& b : {BrushSettings{}, busy_brush()}) {
    auto from_tree = read_brush(brush_to_json(b));
    ASSERT_TRUE(from_tree) << from_tree.error();
    EXPECT_EQ(*from_tree, b);
    auto from_text = read_brush_text(brush_to_text(b));
    ASSERT_TRUE(from_text) << from_text.error();
    EXPECT_EQ(*from_text, b);
  }
  // The text form keeps the brush's own field order, from size to seed, and writes a float by its
  // short form, 0.1.
  const std::string text = brush_to_text(BrushSettings{});
  EXPECT_TRUE(text.starts_with(R"({"size":20.0,"hardness":1.0,"spacing":0.1,"spacingEnabled":true,)")) << text;
  EXPECT_TRUE(text.ends_with(R"("mixer":{"wet":0.5,"load":0.5,"mix":0.5,"flow":1.0,"sampleAllLayers":false},"seed":0})"))
      << text;
  EXPECT_NE(text.find(R"("tip":"round")"), std::string::npos);
  EXPECT_NE(text.find(R"("pattern":{"procedural":{"style":"paper","size":128,"seed":1}})"), std::string::npos);
  // The tree form differs from the text in two ways: its keys come out in alphabetical order, and
  // a float is widened to double first, so the spacing of 0.1f prints as 0.10000000149011612.
  const std::string tree = json::write_compact(brush_to_json(BrushSettings{}));
  EXPECT_TRUE(tree.starts_with(R"({"aliased":false,"angle":0.0,"background":[1.0,1.0,1.0,1.0],)")) << tree;
  EXPECT_NE(tree.find(R"("spacing":0.10000000149011612)"), std::string::npos) << tree;
  // The same 34 members make up the full array form in ReaderMessages, so a new brush field has to
  // be added to the count here and to the key list there.
  EXPECT_EQ(brush_to_json(BrushSettings{}).as_object().size(), 34u);
}

// A command's members merged into the current brush's tree read back as the whole brush.
TEST(BrushJsonTest, PartialObjectMergedOverABrush) {
  const BrushSettings base = busy_brush();
  json::Value tree = brush_to_json(base);
  // The merge has to go into nested objects: only "enabled" changes in shapeDynamics, while the
  // angle set by busy_brush stays. If the section were replaced as a whole, the angle would fall
  // back to its default and the last comparison would fail. "coalesce" is no brush field and is
  // ignored by the reader.
  const json::Value given = parse(R"({"size": 35, "shapeDynamics": {"enabled": false}, "coalesce": "drag"})");
  testing::merge_tree(tree, given);
  auto read = read_brush(tree);
  ASSERT_TRUE(read) << read.error();
  BrushSettings expected = base;
  expected.size = 35.0f;
  expected.shape_dynamics.enabled = false;
  EXPECT_EQ(*read, expected);
}

// One case for each leniency of the reader: whole numbers for floats, snake_case names, sections
// given as arrays, numbers beyond a float's range, and the several spellings of a control or
// variant.
TEST(BrushJsonTest, FieldRules) {
  auto size = read_brush(parse(R"({"size": 35})"));
  ASSERT_TRUE(size);
  BrushSettings expected;
  expected.size = 35.0f;
  EXPECT_EQ(*size, expected);

  // The snake_case spelling names the same field as the camelCase one, so giving both in one
  // object counts as a repeated field, which ReaderMessages checks.
  auto alias = read_brush(parse(R"({"pressure_size": false, "pressure_opacity": true})"));
  ASSERT_TRUE(alias) << alias.error();
  EXPECT_FALSE(alias->pressure_size);
  EXPECT_TRUE(alias->pressure_opacity);

  // An array fills a section by position: shape dynamics, scattering, texture. The locks after the
  // third are not given and keep their defaults.
  auto locks = read_brush(parse(R"({"locks": [true, false, true]})"));
  ASSERT_TRUE(locks);
  EXPECT_TRUE(locks->locks.shape_dynamics && locks->locks.texture && !locks->locks.scattering);

  // 1e39 is above the largest float, about 3.4e38, and is read as infinity, not refused. The seed
  // is the largest u64, and a variant without data may also be written as an object whose single
  // key holds null.
  auto huge = read_brush(parse(R"({"size": 1e39, "seed": 18446744073709551615, "mode": {"Multiply": null}})"));
  ASSERT_TRUE(huge) << huge.error();
  EXPECT_TRUE(std::isinf(huge->size));
  EXPECT_EQ(huge->mode, BlendMode::Multiply);
  // JSON has no infinity, so both writers put null for the size. The reader wants a number there
  // and refuses null, which means that a brush with an infinite size can be written but not read
  // back.
  EXPECT_TRUE(brush_to_json(*huge).find("size")->is_null());
  EXPECT_NE(brush_to_text(*huge).find(R"("size":null)"), std::string::npos);
  EXPECT_FALSE(read_brush(brush_to_json(*huge)));

  // A Dynamic in array form is read as jitter, control and fade steps, then a fourth number that
  // stays 0 when it is left out. A control may be a plain string or an object with a null value.
  auto dynamic = read_brush(parse(R"({"scattering": {"scatter": [0.5, "fade", 10]}, "colorDynamics": {"fgBg": {"control": {"fade": null}}}})"));
  ASSERT_TRUE(dynamic) << dynamic.error();
  EXPECT_EQ(dynamic->scattering.scatter, (Dynamic{0.5f, Control::Fade, 10, 0.0f}));
  EXPECT_EQ(dynamic->color_dynamics.fg_bg.control, Control::Fade);

  // A one-element array sets only a section's first field: enabled for the texture, wet for the
  // mixer, whose load keeps its default of 0.5. "texture2" shows that a key must match as a whole.
  auto sections = read_brush(parse(R"({"texture": [true], "dualBrush": {"tip": {"round": null}, "size": 25},
      "mixer": [0.2], "texture2": 1})"));
  ASSERT_TRUE(sections) << sections.error();
  EXPECT_TRUE(sections->texture.enabled);
  EXPECT_EQ(sections->dual_brush.size, 25.0f);
  EXPECT_EQ(sections->mixer.wet, 0.2f);
  EXPECT_EQ(sections->mixer.load, 0.5f);

  // All three members of the procedural pattern are given here, as a missing one is an error in
  // ReaderMessages, but the extra "x" is ignored.
  auto procedural = read_brush(parse(R"({"texture": {"pattern": {"procedural": {"style": "dots", "size": 64, "seed": 7, "x": 1}}}})"));
  ASSERT_TRUE(procedural) << procedural.error();
  EXPECT_EQ(std::get<Procedural>(procedural->texture.pattern), (Procedural{PatternStyle::Dots, 64, 7}));
}

// These go through the value tree, so the messages carry no line or column. The wording is
// compared in full, which also pins the lists of variants and their order.
TEST(BrushJsonTest, ReaderMessages) {
  // Some rows are easy to misread. Blend modes are spelled `Multiply` and texture modes
  // `multiply`, and each reader refuses the other's case. An integer field refuses 25.0 although
  // it is whole, and 4294967296 is 2^32, one more than u32 holds. The texture array of eleven
  // numbers fails on the type of its first element, not on its length, because elements are read
  // in order.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"size": null})", "invalid type: null, expected f32"},
      {R"({"locks": null})", "invalid type: null, expected struct SectionLocks"},
      {R"({"pressureSize": true, "pressure_size": false})", "duplicate field `pressureSize`"},
      {R"({"color": [0, 0, 0]})", "invalid length 3, expected an array of length 4"},
      {R"({"color": [0, 0, 0, 1, 1]})", "invalid length 5, expected fewer elements in array"},
      {R"({"mode": "multiply"})",
       "unknown variant `multiply`, expected one of `PassThrough`, `Normal`, `Dissolve`, `Darken`, `Multiply`, "
       "`ColorBurn`, `LinearBurn`, `DarkerColor`, `Lighten`, `Screen`, `ColorDodge`, `LinearDodge`, "
       "`LighterColor`, `Overlay`, `SoftLight`, `HardLight`, `VividLight`, `LinearLight`, `PinLight`, "
       "`HardMix`, `Difference`, `Exclusion`, `Subtract`, `Divide`, `Hue`, `Saturation`, `Color`, `Luminosity`"},
      {R"({"seed": -1})", "invalid value: integer `-1`, expected u64"},
      {R"({"seed": 1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"("brush")", "invalid type: string \"brush\", expected struct BrushSettings"},
      {R"({"shapeDynamics": {"size": null}})", "invalid type: null, expected struct Dynamic"},
      {R"({"shapeDynamics": {"size": {"control": "PenPressure"}}})",
       "unknown variant `PenPressure`, expected one of `off`, `fade`, `penPressure`, `penTilt`, `stylusWheel`, "
       "`rotation`, `initialDirection`, `direction`"},
      {R"({"transfer": {"flow": {"control": {"fade": 1}}}})", "invalid type: integer `1`, expected unit"},
      {R"({"transfer": {"flow": {"control": null}}})", "invalid type: null, expected string or map"},
      {R"({"pose": {"opacity": 1, "enabled": 1}})", "invalid type: integer `1`, expected a boolean"},
      {R"({"scattering": {"count": 4294967296}})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"scattering": {"countJitter": {"fadeSteps": 25.0}}})", "invalid type: floating point `25.0`, expected u32"},
      {R"({"scattering": {"countJitter": [0, "off", 25, 0, 1]}})", "invalid length 5, expected fewer elements in array"},
      {R"({"smoothing": 3})", "invalid type: integer `3`, expected struct Smoothing"},
      {R"({"texture": {"mode": "Multiply"}})",
       "unknown variant `Multiply`, expected one of `multiply`, `subtract`, `darken`, `overlay`, `colorDodge`, "
       "`colorBurn`, `linearBurn`, `hardMix`, `linearHeight`, `height`"},
      {R"({"texture": [false, {"procedural": {"style": "dots", "size": 64}}]})", "missing field `seed`"},
      {R"({"texture": {"pattern": {"procedural": [0, 1, 2]}}})", "invalid type: sequence, expected struct variant"},
      {R"({"texture": {"pattern": "tile"}})", "invalid type: unit variant, expected newtype variant"},
      {R"({"texture": {"pattern": "procedural"}})", "invalid type: unit variant, expected struct variant"},
      {R"({"texture": {"pattern": "cloth"}})", "unknown variant `cloth`, expected `procedural` or `tile`"},
      {R"({"texture": [1,2,3,4,5,6,7,8,9,10,11]})", "invalid type: integer `1`, expected a boolean"},
      {R"({"dualBrush": {"tip": "sampled"}})", "invalid type: unit variant, expected newtype variant"},
      {R"({"dualBrush": {"tip": {"round": 1}}})", "invalid type: integer `1`, expected unit"},
      {R"({"dualBrush": {"tip": {}}})", "invalid value: map, expected map with a single key"},
      {R"({"dualBrush": {"tip": 5}})", "invalid type: integer `5`, expected string or map"},
      {R"({"dualBrush": {"count": 2.0}})", "invalid type: floating point `2.0`, expected u32"},
      {R"({"tip": {"sampled": {"width": 1, "height": 1, "data": ""}}})", "tile data has 0 samples, expected 1\u00d71"},
      {R"({"mixer": {"sampleAllLayers": 1}})", "invalid type: integer `1`, expected a boolean"},
      {R"({"mixer": [1, 1, 1, 1, false, 1]})", "invalid length 6, expected fewer elements in array"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(message_of(text), message) << text;

  // The nulls are placeholders, each overwritten in the loop below. The order has to come from the
  // key list, since the tree sorts its members by name and the array form is read by position.
  json::Array long_form(34, json::Value());
  const json::Value defaults = brush_to_json(BrushSettings{});
  // The array form in field order, with one element too many.
  const std::string_view keys[] = {
      "size", "hardness", "spacing", "spacingEnabled", "opacity", "flow", "pressureSize", "pressureOpacity",
      "color", "background", "erase", "mode", "tip", "angle", "roundness", "flipX", "flipY", "aliased",
      "shapeDynamics", "scattering", "texture", "dualBrush", "colorDynamics", "transfer", "pose", "noise",
      "wetEdges", "buildUp", "buildUpRate", "smoothing", "protectTexture", "locks", "mixer", "seed"};
  for (std::size_t i = 0; i < 34; ++i) long_form[i] = *defaults.find(keys[i]);
  auto exact = read_brush(json::Value(long_form));
  ASSERT_TRUE(exact) << exact.error();
  EXPECT_EQ(*exact, BrushSettings{});
  // With 34 elements the array is complete, so the 35th is the first one too many, and the message
  // counts all the elements given.
  long_form.emplace_back(1);
  auto too_long = read_brush(json::Value(long_form));
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().message, "invalid length 35, expected fewer elements in array");
}

// Text can give a key twice where a value tree keeps the last value.
TEST(BrushJsonTest, TextRepeatingAKey) {
  // The column is that of the repeated key's closing quote. In the second line "hardness" with its
  // value and comma ends at column 17, a space follows, and "size" with its quotes takes columns
  // 19 to 24.
  const std::string_view twice = "{\"size\": 3,\n \"hardness\": 0.5, \"size\": 4}";
  auto text = read_brush_text(twice);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message, "duplicate field `size` at line 2 column 24");
  // The parser that builds the tree has already dropped the first value, so the same text reads
  // without failure here and the later 4 wins.
  auto tree = read_brush(parse(twice));
  ASSERT_TRUE(tree) << tree.error();
  EXPECT_EQ(tree->size, 4.0f);

  // Repetition is checked inside sections too. The second "tiltX" takes columns 23 to 29 with its
  // quotes, and the failure is again placed at its end.
  auto nested = read_brush_text(R"({"pose": {"tiltX": 1, "tiltX": 2}})");
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error().message, "duplicate field `tiltX` at line 1 column 29");
  // The same key in sibling objects, or as a string value, is no repetition.
  auto siblings = read_brush_text(R"({"pose": {"enabled": true}, "transfer": {"enabled": true}, "tip": "round", "x": ["round", "tip"]})");
  ASSERT_TRUE(siblings) << siblings.error();
  EXPECT_TRUE(siblings->pose.enabled && siblings->transfer.enabled);
  // Column 12 is the closing brace, met where another key should follow the comma. Only the
  // position is pinned, not the wording of the syntax error.
  auto syntax = read_brush_text(R"({"size": 3,})");
  ASSERT_FALSE(syntax);
  EXPECT_TRUE(syntax.error().message.ends_with("at line 1 column 12")) << syntax.error();
}

// Text is read front to back: a failure names the line and column where reading stopped, and a
// value the brush does not read is skipped whatever it holds.
TEST(BrushJsonTest, TextIsReadFrontToBack) {
  struct Case {
    std::string_view text;
    std::string_view message;  // empty: read without failure
  };
  // The text reader words some failures differently from the tree reader: an over-long array gives
  // "trailing characters", and a null control gives "expected value". Positions depend on the kind
  // of value. In the row with "count":-1 the number fills columns 24 and 25 and the failure is at
  // 25, its last character; in the row with "tiltX":{} the brace is at column 18 and the failure
  // is at 17, just before it.
  const Case cases[] = {
      // Repeated keys inside values that are skipped.
      {R"({"shapeDynamics":{"foo":{"a":1,"a":2}}})", ""},
      {R"({"x":{"a":1,"a":2},"size":3})", ""},
      // An over-long array: at the first element too many.
      {R"({"shapeDynamics":{"size":[0.5,"fade",10,0,1]}})",
       "trailing characters at line 1 column 43"},
      {R"({"smoothing":[0,false,true,true,true,1]})", "trailing characters at line 1 column 38"},
      // A control as null, as an empty object, as an object of two keys.
      {R"({"transfer":{"opacity":{"control":null}}})", "expected value at line 1 column 35"},
      {R"({"transfer":{"flow":{"control":{}}}})", "expected value at line 1 column 33"},
      {R"({"scattering":{"scatter":{"control":{"fade":null,"off":null}}}})",
       "expected value at line 1 column 48"},
      {R"({"colorDynamics":{"fgBg":{"control":{"fade":1}}}})",
       "invalid type: integer `1`, expected unit at line 1 column 45"},
      {R"({"shapeDynamics":{"angle":{"control":"PenPressure"}}})",
       "unknown variant `PenPressure`, expected one of `off`, `fade`, `penPressure`, `penTilt`, "
       "`stylusWheel`, `rotation`, `initialDirection`, `direction` at line 1 column 50"},
      // Keys given twice where they are read.
      {R"({"pose":{"tiltX":1,"tiltX":2}})", "duplicate field `tiltX` at line 1 column 26"},
      {R"({"transfer":{"mix":[0.5,"fade",10,0]},"transfer":{}})",
       "duplicate field `transfer` at line 1 column 48"},
      // Values of the wrong kind: after a scalar, before a container.
      {R"({"scattering":{"count":-1}})",
       "invalid value: integer `-1`, expected u32 at line 1 column 25"},
      {R"({"shapeDynamics":{"size":{"fadeSteps":1.5}}})",
       "invalid type: floating point `1.5`, expected u32 at line 1 column 41"},
      {R"({"pose":{"pressure":"x"}})",
       "invalid type: string \"x\", expected f32 at line 1 column 23"},
      {R"({"smoothing":{"catchUp":1}})",
       "invalid type: integer `1`, expected a boolean at line 1 column 25"},
      {R"({"shapeDynamics":{"size":null}})",
       "invalid type: null, expected struct Dynamic at line 1 column 29"},
      {R"({"pose":{"tiltX":{}}})", "invalid type: map, expected f32 at line 1 column 17"},
      {"{\n  \"pose\": {\"enabled\": 3}\n}",
       "invalid type: integer `3`, expected a boolean at line 2 column 23"},
  };
  for (const Case& c : cases) {
    auto read = read_brush_text(c.text);
    if (c.message.empty()) {
      EXPECT_TRUE(read) << c.text << ": " << (read ? "" : read.error().message);
    } else {
      ASSERT_FALSE(read) << c.text;
      EXPECT_EQ(read.error().message, c.message) << c.text;
    }
  }
  // Skipping also covers objects inside arrays, and a skipped member leaves no trace: the section
  // that held "foo" still equals its default.
  auto skipped =
      read_brush_text(R"({"shapeDynamics":{"foo":{"a":1,"a":2}},"x":{"a":[{"b":1,"b":2}]}})");
  ASSERT_TRUE(skipped);
  EXPECT_EQ(skipped->shape_dynamics, ShapeDynamics{});
  // The blank after null tests that the end of a control object is found past white space. The
  // second section follows it to show that reading goes on at the right place afterwards.
  auto object_control = read_brush_text(
      R"({"colorDynamics":{"fgBg":{"control":{"penTilt":null} }},"shapeDynamics":{"size":[0.5,"fade",10]}})");
  ASSERT_TRUE(object_control) << object_control.error();
  EXPECT_EQ(object_control->color_dynamics.fg_bg.control, Control::PenTilt);
  EXPECT_EQ(object_control->shape_dynamics.size.jitter, 0.5f);
  EXPECT_EQ(object_control->shape_dynamics.size.control, Control::Fade);
  EXPECT_EQ(object_control->shape_dynamics.size.fade_steps, 10u);
}

TEST(BrushJsonTest, TipTilesRoundTripBitForBit) {
  BrushSettings b;
  // Width and height differ, so swapping them would show in the comparison.
  GrayTile tile{7, 5, {}};
  // Fills all 7 × 5 = 35 samples. The largest is 34 * 1873 + 1 = 63683, so the cast to 16 bits
  // loses nothing and no two samples are equal.
  for (std::uint32_t i = 0; i < 35; ++i)
    tile.samples.edit().push_back(static_cast<std::uint16_t>(i * 1873u + 1));
  b.tip = tile;
  b.texture.pattern = tile;
  b.dual_brush.tip = tile;
  // The brush tip, the texture pattern and the dual brush tip each have a tile reader of their own
  // choice of variants, so the same tile is put in all three and sent through both the tree and
  // the text.
  for (const auto& read : {read_brush(brush_to_json(b)), read_brush_text(brush_to_text(b))}) {
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(std::get<GrayTile>(read->tip), tile);
    EXPECT_EQ(std::get<GrayTile>(read->texture.pattern), tile);
    EXPECT_EQ(std::get<GrayTile>(read->dual_brush.tip), tile);
  }
}

// These readers give success or failure as their result and put the choice into the last argument.
// With Source::Tree the messages are those of the tree reader, without a position.
TEST(BrushJsonTest, ReplaceChoices) {
  replace::ReplaceMode mode{};
  ASSERT_TRUE(replace::from_json(parse(R"({"hue": null})"), json::Source::Tree, mode));
  EXPECT_EQ(mode, replace::ReplaceMode::Hue);
  auto bad = replace::from_json(parse(R"("paint")"), json::Source::Tree, mode);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "unknown variant `paint`, expected one of `hue`, `saturation`, `color`, `luminosity`");
  replace::Limits limits{};
  // A default json::Value is null. For a choice it is refused like a value of the wrong type,
  // although null is accepted as the payload inside {"hue": null} above.
  auto null = replace::from_json(json::Value(), json::Source::Tree, limits);
  ASSERT_FALSE(null);
  EXPECT_EQ(null.error().message, "invalid type: null, expected string or map");
  replace::Sampling sampling{};
  ASSERT_TRUE(replace::from_json(json::Value("backgroundSwatch"), json::Source::Tree, sampling));
  EXPECT_EQ(sampling, replace::Sampling::BackgroundSwatch);
}

// The brush size is taken from the length of the name, so a preset called "c" has size 1 instead
// of the default 20, and a list that lost its brushes would not compare equal.
BrushPreset preset(std::string name, std::string group, bool builtin = false) {
  BrushPreset p;
  p.name = std::move(name);
  p.group = std::move(group);
  p.builtin = builtin;
  p.brush.size = static_cast<float>(p.name.size());
  return p;
}

TEST(BrushPresetsTest, ListsKeepOrder) {
  const std::vector<BrushPreset> list = {preset("c", "Ink"), preset("a", ""), preset("b", "Ink", true)};
  json::Array written;
  for (const BrushPreset& p : list) written.push_back(preset_to_json(p));
  // The preset "a" has no group, so only its name, brush and builtin flag are written. The reader
  // gives an empty group back for the missing key, which the comparison of the lists below relies
  // on.
  EXPECT_EQ(written[1].as_object().size(), 3u) << "an empty group is left out";
  EXPECT_EQ(written[0].as_object().begin()->first, "brush");
  auto back = read_presets(json::Value(written));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, list);

  // Name and brush are enough in both forms. In the array form they are the first two elements,
  // followed by the builtin flag and the group.
  auto minimal = read_presets(parse(R"([{"name": "x", "brush": {}}, ["y", {"size": 3}]])"));
  ASSERT_TRUE(minimal) << minimal.error();
  ASSERT_EQ(minimal->size(), 2u);
  EXPECT_EQ((*minimal)[0].brush, BrushSettings{});
  EXPECT_FALSE((*minimal)[0].builtin);
  EXPECT_EQ((*minimal)[1].name, "y");
  EXPECT_EQ((*minimal)[1].brush.size, 3.0f);
  EXPECT_TRUE(read_presets(parse("[]"))->empty());

  // When both required members are missing, the name is reported first. A group may be left out
  // but may not be null. The length message speaks of 4 elements even though an array of two is
  // accepted.
  const std::pair<std::string_view, std::string_view> failures[] = {
      {R"([{"name": "x"}])", "missing field `brush`"},
      {R"([{"brush": {}}])", "missing field `name`"},
      {R"([{}])", "missing field `name`"},
      {R"([{"name": "x", "brush": {}, "group": null}])", "invalid type: null, expected a string"},
      {R"([[]])", "invalid length 0, expected struct BrushPreset with 4 elements"},
      {R"([["x"]])", "invalid length 1, expected struct BrushPreset with 4 elements"},
      {R"([["x", {}, false, "", 1]])", "invalid length 5, expected fewer elements in array"},
      {R"([5])", "invalid type: integer `5`, expected struct BrushPreset"},
      {R"({})", "invalid type: map, expected a sequence"},
      {R"([{"name": "x", "brush": {"size": "big"}}])", "invalid type: string \"big\", expected f32"},
  };
  for (const auto& [text, message] : failures) {
    auto read = read_presets(parse(text));
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error().message, message) << text;
  }
}

TEST(BrushPresetsTest, ListHelpers) {
  const std::vector<BrushPreset> list = {preset("a", "Ink"), preset("b", ""), preset("c", "ink"),
                                         preset("d", "Ink", true)};
  // The position is that of the first preset in the group, and group names are compared with their
  // case: "Ink" starts at 0, "ink" is a group of its own at 2.
  EXPECT_EQ(group_position(list, "Ink"), 0u);
  EXPECT_EQ(group_position(list, "ink"), 2u);
  EXPECT_EQ(group_position(list, "Pen"), std::nullopt);
  // Both halves keep the order of the list, and built-in presets are split like the others: "Ink"
  // takes a and d, and b and c remain.
  auto [ink, rest] = split_group(list, "Ink");
  EXPECT_EQ(ink, (std::vector<BrushPreset>{list[0], list[3]}));
  EXPECT_EQ(rest, (std::vector<BrushPreset>{list[1], list[2]}));
  // An unknown group is no error: the first half is empty and the second is the whole list.
  auto [none, all] = split_group(list, "Pen");
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(all, list);

  // Without parameters the built-in preset d is left out, which makes 3 of 4.
  EXPECT_EQ(presets_to_export(list, json::Value()).size(), 3u);
  // Only the JSON boolean true asks for the built-in presets. The string "true" and the number 1
  // count as not asking, and neither is an error.
  for (std::string_view params : {R"({"includeBuiltins": "true"})", R"({"includeBuiltins": 1})"})
    EXPECT_EQ(presets_to_export(list, parse(params)).size(), 3u) << params;
  EXPECT_EQ(presets_to_export(list, parse(R"({"includeBuiltins": true})")), list);
}

// Makes a small gray pattern with an id of its own: two calls with the same name still give
// different ids, which the test below checks before it relies on it.
corvanthel_doc::Pattern pattern(std::string name, float gray) {
  corvanthel_raster::Surface surface(corvanthel_color::PixelFormat{corvanthel_color::ColorMode::Rgb,
                                                                   corvanthel_color::SampleType::U8, true});
  const std::vector<float> rgba = {gray, gray, gray, 1.0f};
  surface.fill_rect({0, 0, 2, 2}, rgba);
  return corvanthel_doc::Pattern(std::move(name), std::move(surface), 2, 2);
}

TEST(BrushPresetsTest, PatternsByIdNotByName) {
  const std::vector<corvanthel_doc::Pattern> patterns = {pattern("A", 0.1f), pattern("B", 0.2f), pattern("A", 0.3f)};
  ASSERT_NE(patterns[0].id, patterns[2].id);
  // The first and the last pattern are both called "A", so dropping by name would remove two. An
  // id that matches nothing is ignored.
  const std::vector<std::string> ids = {patterns[0].id, "no such id"};
  EXPECT_EQ(drop_patterns(patterns, ids), (std::vector<corvanthel_doc::Pattern>{patterns[1], patterns[2]}));
  EXPECT_EQ(drop_patterns(patterns, {}), patterns);

  corvanthel_doc::Document destination = corvanthel_doc::Document::with_background(
      "Doc", 4, 4, corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8,
      corvanthel_color::Color{corvanthel_color::ColorMode::Rgb, {1, 1, 1, 0}, 1});
  // The document holds only "B", so both patterns named "A" are missing from it, and they are
  // returned in list order.
  destination.patterns = {patterns[1]};
  EXPECT_EQ(patterns_missing_from(patterns, destination), (std::vector<corvanthel_doc::Pattern>{patterns[0], patterns[2]}));
}

// Builds a stored tip that decodes to a single sample: a fixed header of 15 bytes, then the one
// sample byte compressed with zlib.
std::vector<std::uint8_t> tip_blob(std::uint8_t value) {
  std::vector<std::uint8_t> out = {'Z', 'V', 'T', 'I', 'P', '1', 8, 1, 0, 0, 0, 1, 0, 0, 0};
  const std::uint8_t payload[] = {value};
  // compress reads this as the room in z and overwrites it with the length it used. Only that many
  // bytes may be appended, as the rest of z is unused padding.
  uLongf size = compressBound(1);
  std::vector<std::uint8_t> z(size);
  EXPECT_EQ(compress(z.data(), &size, payload, 1), Z_OK);
  out.insert(out.end(), z.begin(), z.begin() + static_cast<std::ptrdiff_t>(size));
  return out;
}

// The result has one slot for each entry, at the same index. A tip that fails keeps its slot and
// holds an error there, so one bad entry neither shifts nor stops the others.
TEST(BrushPresetsTest, StoredTipsDecodeInOrder) {
  std::vector<StoredTip> entries;
  for (int i = 0; i < 40; ++i) {
    if (i == 2) {
      // Three bytes are fewer than the header needs, so decoding stops there with an InvalidTip
      // error.
      entries.emplace_back(std::vector<std::uint8_t>{'b', 'a', 'd'});
    } else if (i == 5) {
      // An entry can hold a text in place of bytes. The text is handed on unchanged as the message
      // of a MissingTip error.
      entries.emplace_back(std::string("file missing"));
    } else {
      entries.emplace_back(tip_blob(static_cast<std::uint8_t>(i)));
    }
  }
  const auto tips = decode_tips(entries);
  ASSERT_EQ(tips.size(), entries.size());
  for (int i = 0; i < 40; ++i) {
    if (i == 2) {
      EXPECT_EQ(tips[i].error(), (PaintError{PaintErrorCode::InvalidTip, "truncated tip header"}));
    } else if (i == 5) {
      EXPECT_EQ(tips[i].error(), (PaintError{PaintErrorCode::MissingTip, "file missing"}));
    } else {
      ASSERT_TRUE(tips[i]) << i;
      // An 8-bit sample is widened by 257, so that 0 stays 0 and 255 becomes 65535. The last
      // entry, 39, gives 10023. As every good entry has its own value, a mixed-up order would
      // show.
      EXPECT_EQ(tips[i]->samples, std::vector<std::uint16_t>{static_cast<std::uint16_t>(i * 257)});
    }
  }
}

}  // namespace
}  // namespace corvanthel_paint::brush
