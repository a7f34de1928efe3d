/*
 * Checks how parsed JSON is mapped onto C++ records, enumerations and plain values, and the exact
 * message given when it does not fit. The sample types are read by from_json overloads or by
 * read_fill, which name their members to a RecordReader or hand a name table to an enumeration
 * reader; nested values go through the same overloads. The tables then run JSON text through parse
 * and the mapping and compare the outcome, ok or a message, with a fixed string. Source tells a
 * parsed tree from buffered variant data, which changes some messages and the tags that are
 * accepted.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"

namespace corvanthel_base::json {
namespace {

// ---- Small records of every shape the mapping supports --------------------------------------

enum class ColorMode : std::uint8_t { Bitmap, Grayscale, Indexed, Rgb, Cmyk, Lab, Multichannel, Duotone };
// The order matches the enumerators, so that Lab, at position 5, reads as ColorMode::Lab; it is
// also the order in which the message for an unknown name lists the choices.
constexpr std::string_view kModes[] = {"Bitmap", "Grayscale",    "Indexed", "Rgb",
                                       "Cmyk",   "Lab", "Multichannel", "Duotone"};
// The source goes unnamed because reading a unit enumeration does not use it.
Status from_json(const Value& v, Source, ColorMode& out) { return read_unit_enum(v, kModes, out); }

enum class SampleType : std::uint8_t { U8, U16, F32 };
constexpr std::string_view kSamples[] = {"U8", "U16", "F32"};
Status from_json(const Value& v, Source, SampleType& out) { return read_unit_enum(v, kSamples, out); }

enum class Indicates : std::uint8_t { MaskedAreas, SelectedAreas };
// The JSON spelling comes from this table, not from the enumerators: "MaskedAreas" is refused.
// Having two names also gives the message its "a or b" wording.
constexpr std::string_view kIndicates[] = {"maskedAreas", "selectedAreas"};
Status from_json(const Value& v, Source, Indicates& out) { return read_unit_enum(v, kIndicates, out); }

enum class Only : std::uint8_t { One };
// With a single name the message lists no alternatives, just One.
constexpr std::string_view kOnly[] = {"One"};
Status from_json(const Value& v, Source, Only& out) { return read_unit_enum(v, kOnly, out); }

struct PixelFormat {
  ColorMode mode{};
  SampleType sample{};
  bool alpha = false;
};
Status from_json(const Value& v, Source source, PixelFormat& out) {
  // The text names the record in messages and the 3 is its member count, which appears in the
  // length messages; it has to agree with the calls below.
  RecordReader r(v, source, "struct PixelFormat", 3);
  // The member calls are not checked one by one; a failure is held until finish, which picks the
  // one to report. In array form the order of these calls decides which element goes to which
  // member.
  r.required("mode", out.mode);
  r.required("sample", out.sample);
  r.required("alpha", out.alpha);
  return r.finish();
}

struct Locks {
  bool transparency = false, pixels = false, position = false, artboard = false, all = false;
};
Status from_json(const Value& v, Source source, Locks& out) {
  // Declared order and key order differ: all sorts first but is read last. The cases below use
  // this to tell apart the two orders in which errors are chosen.
  RecordReader r(v, source, "struct Locks", 5);
  r.required("transparency", out.transparency);
  r.required("pixels", out.pixels);
  r.required("position", out.position);
  r.required("artboard", out.artboard);
  r.required("all", out.all);
  return r.finish();
}

struct Edges {
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
Status from_json(const Value& v, Source source, Edges& out) {
  // Messages use this text, not the C++ type name, so Edges is reported as struct Rect.
  RecordReader r(v, source, "struct Rect", 4);
  r.required("x0", out.x0);
  r.required("y0", out.y0);
  r.required("x1", out.x1);
  r.required("y1", out.y1);
  return r.finish();
}

struct Matrix {
  // These values remain when a Smart record has no transform.
  double m[6] = {1, 0, 0, 1, 0, 0};
};
Status from_json(const Value& v, Source source, Matrix& out) {
  RecordReader r(v, source, "struct Affine", 1);
  // The array length is part of the type, so five or seven numbers are refused, unlike in the
  // vectors of Guides.
  r.required("m", out.m);
  return r.finish();
}

struct Guides {
  std::vector<float> horizontal, vertical;
};
Status from_json(const Value& v, Source source, Guides& out) {
  RecordReader r(v, source, "struct Guides", 2);
  // A vector may be empty, but its key may not be missing.
  r.required("horizontal", out.horizontal);
  r.required("vertical", out.vertical);
  return r.finish();
}

struct WithDefaults {
  std::int32_t id = 0;
  std::optional<std::string> name;
  bool flag = true;
};
Status from_json(const Value& v, Source source, WithDefaults& out) {
  RecordReader r(v, source, "struct WithDefaults", 3);
  r.required("id", out.id);
  // In object form the key may be missing or null. In array form its place must still be filled:
  // [1] is too short, while [1,null] is accepted.
  r.optional("name", out.name);
  // A missing flag keeps true, in arrays too, but an explicit null is an error.
  r.defaulted("flag", out.flag);
  return r.finish();
}

// An externally tagged enumeration with a unit, a newtype and a struct variant.
struct Gradient {
  double angle = 0;
  SampleType style{};
};
using Fill = std::variant<std::monostate, std::string, Gradient>;
// The positions are the indexes that the switch in read_fill tests, so both must change together.
constexpr Variant kFillVariants[] = {
    {"None", VariantData::Unit}, {"Solid", VariantData::Newtype}, {"Gradient", VariantData::Struct}};
Status read_fill(const Value& v, Source source, Fill& out) {
  // Accepts a bare name or a map with a single key, and yields the variant's index and its data.
  auto t = read_external(v, kFillVariants);
  if (!t) return std::unexpected(t.error());
  switch (t->index) {
    case 0:
      // A unit variant needs no data, so t->data is not touched.
      out = std::monostate{};
      return {};
    case 1: {
      std::string s;
      // Here source is passed on unchanged, unlike in the internally tagged readers, which switch
      // to Source::Buffered.
      CORVANTHEL_TRY(from_json(*t->data, source, s));
      out = s;
      return {};
    }
    // Index 2, the last entry of the table.
    default: {
      Gradient g;
      RecordReader r(*t->data, source, "struct variant Fill::Gradient", 2);
      r.required("angle", g.angle);
      r.required("style", g.style);
      CORVANTHEL_TRY(r.finish());
      // Assigned only after finish has succeeded, so a failure leaves the caller's value as it
      // was.
      out = g;
      return {};
    }
  }
}

// Internally tagged enumerations, one nested in the other.
struct Linked {
  std::string path;
};
struct Embedded {
  std::string hash;
};
using SourceM = std::variant<Embedded, Linked>;
constexpr std::string_view kSourceKinds[] = {"Embedded", "Linked"};
Status from_json(const Value& v, Source source, SourceM& out) {
  auto t = read_internal(v, source, "SmartSourceM", kSourceKinds);
  if (!t) return std::unexpected(t.error());
  if (t->index == 0) {
    Embedded e;
    // The remaining members count as buffered data whatever source was, and their messages and
    // nested tags follow the buffered rules.
    RecordReader r(t->data, Source::Buffered, "struct variant SmartSourceM::Embedded", 1);
    r.required("hash", e.hash);
    CORVANTHEL_TRY(r.finish());
    out = e;
  } else {
    Linked l;
    RecordReader r(t->data, Source::Buffered, "struct variant SmartSourceM::Linked", 1);
    r.required("path", l.path);
    CORVANTHEL_TRY(r.finish());
    out = l;
  }
  return {};
}

struct Pixel {
  std::uint32_t surface = 0;
};
struct Smart {
  SourceM source;
  Matrix transform;
};
struct Empty {};
using ContentM = std::variant<Pixel, Smart, Empty>;
constexpr std::string_view kContentKinds[] = {"Pixel", "Smart", "Empty"};
Status from_json(const Value& v, Source source, ContentM& out) {
  // Separates the kind tag from the rest of the value. Given ["Pixel",3], it takes the first
  // element as the tag and leaves [3] as the data.
  auto t = read_internal(v, source, "ContentM", kContentKinds);
  if (!t) return std::unexpected(t.error());
  switch (t->index) {
    case 0: {
      Pixel p;
      RecordReader r(t->data, Source::Buffered, "struct variant ContentM::Pixel", 1);
      r.required("surface", p.surface);
      CORVANTHEL_TRY(r.finish());
      out = p;
      return {};
    }
    case 1: {
      Smart s;
      RecordReader r(t->data, Source::Buffered, "struct variant ContentM::Smart", 2);
      // Read with Source::Buffered, a nested kind may be a number: 1 selects Linked, while at the
      // outermost level of a parsed tree a number is refused.
      r.required("source", s.source);
      r.defaulted("transform", s.transform);
      CORVANTHEL_TRY(r.finish());
      out = s;
      return {};
    }
    default: {
      // A record without members still goes through the reader: spare keys are skipped, but
      // ["Empty",1] fails with a length of 1.
      RecordReader r(t->data, Source::Buffered, "struct variant ContentM::Empty", 0);
      CORVANTHEL_TRY(r.finish());
      out = Empty{};
      return {};
    }
  }
}

// "ok" or the reader's message for `text` parsed and read as T.
template <typename T>
std::string outcome(std::string_view text, Source source = Source::Tree) {
  auto v = parse(text);
  // The prefix keeps malformed test text from passing for a mapping error.
  if (!v) return "parse: " + to_string(v.error());
  T out{};
  auto s = from_json(*v, source, out);
  if (!s) {
    EXPECT_EQ(s.error().line, 0u) << "mapping messages carry no position";
    return s.error().message;
  }
  return "ok";
}

std::string fill_outcome(std::string_view text) {
  Fill f;
  // The parse result is used without a check, so the texts given here must be valid JSON.
  auto s = read_fill(parse(text).value(), Source::Tree, f);
  return s ? "ok" : s.error().message;
}

struct Case {
  // A function pointer picks the target type for each row, so one table can test many types.
  std::string (*read)(std::string_view, Source);
  const char* text;
  const char* expected;
  // Rows that leave this out read as Source::Tree.
  Source source = Source::Tree;
};

template <typename T>
std::string as(std::string_view text, Source source) {
  return outcome<T>(text, source);
}

TEST(JsonMap, FixedMessages) {
  constexpr Source B = Source::Buffered;
  // A value of the wrong kind is reported first. In objects a bad member outranks a missing one:
  // {"pixels":1} complains of the integer, although transparency is absent. In arrays elements are
  // read in order and a surplus is noticed last, so [0,0.5] and [0,0,10,"a",5] report the bad
  // element and not the length. The wording for a surplus depends on the source: "fewer elements
  // in array" for a tree, "4 elements in sequence" for buffered data.
  const Case cases[] = {
      // Records in object form: missing keys in declared order, the failing member whose key
      // sorts first, skipped keys, repeated keys.
      {as<Locks>, "{}", "missing field `transparency`"},
      {as<Locks>, "{\"all\":true,\"position\":false}", "missing field `transparency`"},
      {as<Locks>, "{\"transparency\":true}", "missing field `pixels`"},
      {as<Locks>, "{\"pixels\":1,\"all\":\"x\"}", "invalid type: string \"x\", expected a boolean"},
      {as<Locks>, "{\"all\":\"x\",\"pixels\":1}", "invalid type: string \"x\", expected a boolean"},
      {as<Locks>, "{\"pixels\":1}", "invalid type: integer `1`, expected a boolean"},
      {as<Locks>, "{\"transparency\":false,\"pixels\":false,\"position\":false,\"artboard\":false,\"all\":null}",
       "invalid type: null, expected a boolean"},
      {as<Locks>, "{\"Transparency\":[1,{}],\"transparency\":true,\"pixels\":false,\"position\":false,"
                  "\"artboard\":false,\"all\":false}", "ok"},
      {as<Locks>, "{\"transparency\":1,\"transparency\":true,\"pixels\":false,\"position\":false,"
                  "\"artboard\":false,\"all\":false}", "ok"},
      {as<Locks>, "\"locked\"", "invalid type: string \"locked\", expected struct Locks"},
      {as<Locks>, "true", "invalid type: boolean `true`, expected struct Locks"},
      {as<Locks>, "null", "invalid type: null, expected struct Locks"},
      {as<Locks>, "1.5", "invalid type: floating point `1.5`, expected struct Locks"},
      {as<PixelFormat>, "{\"mode\":\"Rgb\",\"sample\":\"U16\",\"alpha\":true}", "ok"},
      {as<PixelFormat>, "[\"Rgb\",\"U16\",true]", "ok"},
      {as<PixelFormat>, "{\"mode\":\"Rgb\",\"sample\":\"U16\"}", "missing field `alpha`"},
      {as<PixelFormat>, "{\"mode\":\"Rgb\",\"sample\":\"U16\",\"alpha\":1}",
       "invalid type: integer `1`, expected a boolean"},
      {as<PixelFormat>, "{\"sample\":\"F32\",\"mode\":\"Lab\",\"alpha\":false,\"depth\":8}", "ok"},
      {as<PixelFormat>, "{\"mode\":\"rgb\",\"sample\":\"u8\",\"alpha\":0}",
       "invalid type: integer `0`, expected a boolean"},
      {as<PixelFormat>, "{\"mode\":\"rgb\",\"sample\":\"u8\"}",
       "unknown variant `rgb`, expected one of `Bitmap`, `Grayscale`, `Indexed`, `Rgb`, `Cmyk`, "
       "`Lab`, `Multichannel`, `Duotone`"},
      {as<PixelFormat>, "{\"mode\":\"Rgb\",\"sample\":\"u8\"}",
       "unknown variant `u8`, expected one of `U8`, `U16`, `F32`"},
      // Array form.
      {as<Edges>, "[0,0,10,10]", "ok"},
      {as<Edges>, "[0,0,10]", "invalid length 3, expected struct Rect with 4 elements"},
      {as<Edges>, "[]", "invalid length 0, expected struct Rect with 4 elements"},
      {as<Edges>, "[0,0.5]", "invalid type: floating point `0.5`, expected i32"},
      {as<Edges>, "[0,0,10,10,5]", "invalid length 5, expected fewer elements in array"},
      {as<Edges>, "[0,0,10,10,5]", "invalid length 5, expected 4 elements in sequence", B},
      {as<Edges>, "[0,0,10,\"a\",5]", "invalid type: string \"a\", expected i32"},
      {as<WithDefaults>, "{\"id\":1}", "ok"},
      {as<WithDefaults>, "{}", "missing field `id`"},
      {as<WithDefaults>, "{\"id\":1,\"name\":null,\"flag\":false}", "ok"},
      {as<WithDefaults>, "{\"id\":1,\"flag\":null}", "invalid type: null, expected a boolean"},
      {as<WithDefaults>, "{\"id\":1,\"name\":7}", "invalid type: integer `7`, expected a string"},
      {as<WithDefaults>, "[1]", "invalid length 1, expected struct WithDefaults with 3 elements"},
      {as<WithDefaults>, "[1,null]", "ok"},
      {as<WithDefaults>, "[1,\"n\",false,4]", "invalid length 4, expected fewer elements in array"},
      {as<Matrix>, "{\"m\":[1,0,0,1,0,0]}", "ok"},
      {as<Matrix>, "[[1,0,0,1,0,0]]", "ok"},
      {as<Matrix>, "[]", "invalid length 0, expected struct Affine with 1 element"},
      {as<Matrix>, "{\"m\":[1,0,0,1,0]}", "invalid length 5, expected an array of length 6"},
      {as<Matrix>, "{\"m\":[1,0,0,1,0,0,0]}", "invalid length 7, expected fewer elements in array"},
      {as<Matrix>, "{\"m\":[1,0,0,1,0,0,0]}", "invalid length 7, expected 6 elements in sequence", B},
      {as<Matrix>, "[[1,0,0,1,0,0],5]", "invalid length 2, expected fewer elements in array"},
      {as<Matrix>, "[[1,0,0,1,0,0],5]", "invalid length 2, expected 1 element in sequence", B},
      {as<Matrix>, "{\"m\":[1,0,\"x\"]}", "invalid type: string \"x\", expected f64"},
      {as<Matrix>, "{\"m\":{}}", "invalid type: map, expected an array of length 6"},
      {as<Matrix>, "{\"m\":[null,0,0,1,0,0]}", "invalid type: null, expected f64"},
      {as<Guides>, "{\"horizontal\":[100,0.5],\"vertical\":[]}", "ok"},
      {as<Guides>, "{\"horizontal\":[]}", "missing field `vertical`"},
      {as<Guides>, "{\"horizontal\":[1,true],\"vertical\":[]}", "invalid type: boolean `true`, expected f32"},
      {as<Guides>, "{\"horizontal\":{},\"vertical\":[]}", "invalid type: map, expected a sequence"},
      // Plain enumerations.
      {as<ColorMode>, "\"Rgb\"", "ok"},
      {as<ColorMode>, "{\"Rgb\":null}", "ok"},
      {as<ColorMode>, "{\"Rgb\":1}", "invalid type: integer `1`, expected unit variant"},
      {as<ColorMode>, "{}", "invalid value: map, expected map with a single key"},
      {as<ColorMode>, "{\"Rgb\":null,\"Lab\":null}", "invalid value: map, expected map with a single key"},
      {as<ColorMode>, "7", "invalid type: integer `7`, expected string or map"},
      {as<ColorMode>, "[\"Rgb\"]", "invalid type: sequence, expected string or map"},
      {as<ColorMode>, "{\"rgb\":null}",
       "unknown variant `rgb`, expected one of `Bitmap`, `Grayscale`, `Indexed`, `Rgb`, `Cmyk`, "
       "`Lab`, `Multichannel`, `Duotone`"},
      {as<Indicates>, "\"MaskedAreas\"", "unknown variant `MaskedAreas`, expected `maskedAreas` or `selectedAreas`"},
      {as<Only>, "\"Two\"", "unknown variant `Two`, expected `One`"},
      // Internally tagged values and their buffered data.
      {as<ContentM>, "{\"surface\":3,\"kind\":\"Pixel\"}", "ok"},
      {as<ContentM>, "{\"surface\":3}", "missing field `kind`"},
      {as<ContentM>, "{\"kind\":\"Blob\"}", "unknown variant `Blob`, expected one of `Pixel`, `Smart`, `Empty`"},
      {as<ContentM>, "{\"kind\":0,\"surface\":3}", "invalid type: integer `0`, expected variant identifier"},
      {as<ContentM>, "{\"kind\":null}", "invalid type: null, expected variant identifier"},
      {as<ContentM>, "\"Pixel\"", "invalid type: string \"Pixel\", expected internally tagged enum ContentM"},
      {as<ContentM>, "[]", "missing field `kind`"},
      {as<ContentM>, "[\"Pixel\",3]", "ok"},
      {as<ContentM>, "[\"Pixel\"]", "invalid length 0, expected struct variant ContentM::Pixel with 1 element"},
      {as<ContentM>, "[\"Pixel\",3,4]", "invalid length 2, expected 1 element in sequence"},
      {as<ContentM>, "{\"kind\":\"Pixel\",\"surface\":-3}", "invalid value: integer `-3`, expected u32"},
      {as<ContentM>, "{\"kind\":\"Empty\",\"x\":1}", "ok"},
      {as<ContentM>, "[\"Empty\",1]", "invalid length 1, expected 0 elements in sequence"},
      {as<ContentM>, "{\"kind\":\"Smart\",\"source\":{\"kind\":\"Linked\",\"path\":\"p\"}}", "ok"},
      // Inside the buffered data a tag may be the variant's position.
      {as<ContentM>, "{\"kind\":\"Smart\",\"source\":{\"kind\":1,\"path\":\"p\"}}", "ok"},
      {as<ContentM>, "{\"kind\":\"Smart\",\"source\":{\"kind\":2}}",
       "invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {as<ContentM>, "{\"kind\":\"Smart\",\"source\":{\"kind\":-1}}",
       "invalid type: integer `-1`, expected variant identifier"},
      {as<ContentM>, "{\"kind\":\"Smart\",\"source\":{\"kind\":\"Linked\"}}", "missing field `path`"},
      {as<ContentM>, "{\"kind\":\"Smart\",\"source\":{\"kind\":\"Linked\",\"path\":\"p\"},"
                     "\"transform\":{\"m\":[1,0,0,1,0,0,0]}}",
       "invalid length 7, expected 6 elements in sequence"},
      {as<ContentM>, "7", "invalid type: integer `7`, expected internally tagged enum ContentM"},
  };
  for (const auto& c : cases) {
    // The text identifies the failing row.
    EXPECT_EQ(c.read(c.text, c.source), c.expected) << c.text;
  }
}

TEST(JsonMap, ExternallyTaggedVariants) {
  // A bare string stands for a unit variant, so "Solid" and "Gradient" are refused for want of
  // data. Two keys fail before either is looked at: Solid holds a number there, yet the message is
  // about the map.
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"\"None\"", "ok"},
      {"{\"None\":null}", "ok"},
      {"{\"None\":1}", "invalid type: integer `1`, expected unit variant"},
      {"{\"Solid\":\"red\"}", "ok"},
      {"\"Solid\"", "invalid type: unit variant, expected newtype variant"},
      {"\"Gradient\"", "invalid type: unit variant, expected struct variant"},
      {"{\"Gradient\":{\"angle\":1}}", "missing field `style`"},
      {"{\"Gradient\":[1,\"U8\"]}", "ok"},
      {"{\"Gradient\":[1]}", "invalid length 1, expected struct variant Fill::Gradient with 2 elements"},
      {"{\"Gradient\":5}", "invalid type: integer `5`, expected struct variant Fill::Gradient"},
      {"{\"Pattern\":1}", "unknown variant `Pattern`, expected one of `None`, `Solid`, `Gradient`"},
      {"{\"Solid\":1,\"None\":null}", "invalid value: map, expected map with a single key"},
      {"[]", "invalid type: sequence, expected string or map"},
  };
  for (const auto& c : cases) EXPECT_EQ(fill_outcome(c.text), c.expected) << c.text;
}

TEST(JsonMap, PlainValues) {
  constexpr Source B = Source::Buffered;
  // Integers outside the target's range are an invalid value, while floating-point tokens are an
  // invalid type even when whole: 3.0, 1e3 and -0 are refused for i32. 256 fails for u8 where 255
  // passes. Integers above the signed 64-bit range are kept exactly: 9223372036854775808 appears
  // digit for digit in the i64 message. An optional passes null but otherwise applies the rules of
  // its inner type.
  const Case cases[] = {
      {as<std::uint8_t>, "255", "ok"},
      {as<std::uint8_t>, "256", "invalid value: integer `256`, expected u8"},
      {as<std::int8_t>, "-129", "invalid value: integer `-129`, expected i8"},
      {as<std::uint16_t>, "65536", "invalid value: integer `65536`, expected u16"},
      {as<std::int16_t>, "-32768", "ok"},
      {as<std::uint32_t>, "-1", "invalid value: integer `-1`, expected u32"},
      {as<std::uint32_t>, "4294967296", "invalid value: integer `4294967296`, expected u32"},
      {as<std::int32_t>, "2147483648", "invalid value: integer `2147483648`, expected i32"},
      {as<std::int32_t>, "-2147483648", "ok"},
      {as<std::int32_t>, "3.0", "invalid type: floating point `3.0`, expected i32"},
      {as<std::int32_t>, "1e3", "invalid type: floating point `1000.0`, expected i32"},
      {as<std::int32_t>, "-0", "invalid type: floating point `-0.0`, expected i32"},
      {as<std::int32_t>, "1e20", "invalid type: floating point `1e+20`, expected i32"},
      {as<std::int32_t>, "\"3\"", "invalid type: string \"3\", expected i32"},
      {as<std::uint64_t>, "18446744073709551615", "ok"},
      {as<std::uint64_t>, "-1", "invalid value: integer `-1`, expected u64"},
      {as<std::uint64_t>, "1.5", "invalid type: floating point `1.5`, expected u64"},
      {as<std::int64_t>, "9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
      {as<std::int64_t>, "-9223372036854775808", "ok"},
      {as<double>, "null", "invalid type: null, expected f64"},
      {as<float>, "null", "invalid type: null, expected f32"},
      {as<float>, "\"1\"", "invalid type: string \"1\", expected f32"},
      {as<std::string>, "[\"a\\\"\\\\\\t\\u0001\"]",
       "invalid type: sequence, expected a string"},
      {as<bool>, "\"a\\\"\\\\\\t\\n\\u0001\"", "invalid type: string \"a\\\"\\\\\\t\\n\\u{1}\", expected a boolean"},
      {as<std::pair<int, int>>, "[1]", "invalid length 1, expected a tuple of size 2"},
      {as<std::pair<int, int>>, "[1,2,3]", "invalid length 3, expected fewer elements in array"},
      {as<std::pair<int, int>>, "[1,2,3]", "invalid length 3, expected 2 elements in sequence", B},
      {as<std::pair<int, int>>, "{}", "invalid type: map, expected a tuple of size 2"},
      {as<std::optional<std::uint8_t>>, "null", "ok"},
      {as<std::optional<std::uint8_t>>, "300", "invalid value: integer `300`, expected u8"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.text, c.source), c.expected) << c.text;
}

TEST(JsonMap, ValuesReadAsTheirWidth) {
  // A 32-bit key takes the nearest float; past the 32-bit range it becomes an infinity.
  EXPECT_EQ(read<float>(parse("0.1").value()).value(), 0.1f);
  // 2^24 + 1 lies midway between two floats, 16777216 and 16777218, and goes to the even one.
  EXPECT_EQ(read<float>(parse("16777217").value()).value(), 16777216.0f);
  // Above the largest float, about 3.4e38.
  EXPECT_EQ(read<float>(parse("1e39").value()).value(), std::numeric_limits<float>::infinity());
  EXPECT_EQ(read<float>(parse("-1e39").value()).value(), -std::numeric_limits<float>::infinity());
  // The largest finite float must not turn into an infinity.
  EXPECT_EQ(read<float>(parse("3.4028235e38").value()).value(), 3.4028235e38f);
  // Integer tokens are accepted for floating-point targets, though not the reverse.
  EXPECT_EQ(read<double>(parse("3").value()).value(), 3.0);
  EXPECT_EQ(read<double>(parse("-3").value()).value(), -3.0);
  // Widened into a value tree and read back, a 32-bit float keeps its value.
  EXPECT_EQ(read<float>(parse(write_compact(Value(0.1f))).value()).value(), 0.1f);

  // Alternating values show up an element that lands in a neighbouring member.
  auto locks = read<Locks>(parse("[true,false,true,false,true]").value()).value();
  EXPECT_TRUE(locks.transparency && !locks.pixels && locks.position && !locks.artboard && locks.all);
  // Of two equal keys the later one counts.
  auto repeated = read<Locks>(parse("{\"transparency\":false,\"pixels\":false,\"position\":false,"
                                    "\"artboard\":false,\"all\":false,\"all\":true}").value()).value();
  EXPECT_TRUE(repeated.all);
  // flag is absent and keeps its default of true.
  auto d = read<WithDefaults>(parse("{\"id\":5,\"name\":\"n\"}").value()).value();
  EXPECT_EQ(d.id, 5);
  EXPECT_EQ(d.name, "n");
  EXPECT_TRUE(d.flag);
  // The nested source is in array form: 1 is the tag for Linked, and ["p"] remains as its record,
  // so p becomes the path.
  auto content = read<ContentM>(parse("{\"kind\":\"Smart\",\"source\":[1,\"p\"]}").value()).value();
  // ASSERT ends the test here, since std::get on the wrong alternative would throw.
  ASSERT_TRUE(std::holds_alternative<Smart>(content));
  EXPECT_EQ(std::get<Linked>(std::get<Smart>(content).source).path, "p");
  // No transform was given, so the first element keeps its default of 1.
  EXPECT_EQ(std::get<Smart>(content).transform.m[0], 1.0);
  // A unit variant may also be written as a map whose value is null.
  auto mode = read<ColorMode>(parse("{\"Lab\":null}").value()).value();
  EXPECT_EQ(mode, ColorMode::Lab);
}

}  // namespace
}  // namespace corvanthel_base::json
