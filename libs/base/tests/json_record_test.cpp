/*
 * Reads enumerations from parsed JSON through both sources, Tree and Buffered, and writes floats
 * that may not be finite. Two helpers flatten a read into one string, the variant chosen or the
 * error message, so a table row can hold the expected text for each source side by side. The last
 * test sends its fields through one compact Writer, compares the text and parses it again.
 */
#include "corvanthel_base/json_record.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace corvanthel_base::json {
namespace {

enum class Side : std::uint8_t { Left, Right, Both };
constexpr auto kSides = enum_names<Side>("Left", "Right", "Both");

constexpr Variant kShapeVariants[] = {
    {"Dot", VariantData::Unit}, {"Box", VariantData::Struct}, {"Tag", VariantData::Newtype}};

// The text must be valid JSON, since a parse failure is not turned into an outcome. On success the
// name comes back out of kSides, so the rows compare names and not enumerator values.
std::string unit_outcome(std::string_view text, Source source) {
  Side side{};
  auto s = read_unit_enum(parse(text).value(), source, kSides, side);
  return s ? std::string(kSides.name(side)) : s.error().message;
}

std::string external_outcome(std::string_view text, Source source) {
  // Kept in a local so that the tree is still alive when t->data is written below; a temporary
  // would be gone by then.
  const Value v = parse(text).value();
  auto t = read_external(v, source, kShapeVariants);
  if (!t) return t.error().message;
  std::string out(kShapeVariants[t->index].name);
  // A unit variant carries no data and gives its bare name, such as Dot; {"Box": {"w": 1}} gives
  // the name, a space and the payload: Box {"w":1}.
  if (t->data) out += " " + write_compact(*t->data);
  return out;
}

TEST(JsonRecord, UnitEnumerationAlongBothPaths) {
  struct Row {
    const char* text;
    const char* tree;
    const char* buffered;
  };
  // The sources part only on an empty map as payload, which Buffered takes for unit and Tree
  // refuses. The row with `both` shows that names are case-sensitive and that an unknown name is
  // reported ahead of a bad payload.
  const Row rows[] = {
      {R"("Right")", "Right", "Right"},
      {R"({"Both": null})", "Both", "Both"},
      {R"({"Both": {}})", "invalid type: map, expected unit", "Both"},
      {R"({"Both": {"x": 1}})", "invalid type: map, expected unit", "invalid type: map, expected unit"},
      {R"({"Both": []})", "invalid type: sequence, expected unit", "invalid type: sequence, expected unit"},
      {R"({"both": {}})", "unknown variant `both`, expected one of `Left`, `Right`, `Both`",
       "unknown variant `both`, expected one of `Left`, `Right`, `Both`"},
      {R"({})", "invalid value: map, expected map with a single key", "invalid value: map, expected map with a single key"},
      {"1.5", "invalid type: floating point `1.5`, expected string or map",
       "invalid type: floating point `1.5`, expected string or map"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(unit_outcome(r.text, Source::Tree), r.tree) << r.text;
    EXPECT_EQ(unit_outcome(r.text, Source::Buffered), r.buffered) << r.text;
  }
}

TEST(JsonRecord, ExternalEnumerationAlongBothPaths) {
  struct Row {
    const char* text;
    const char* tree;
    const char* buffered;
  };
  // The sources differ in two rows: Buffered takes an empty map for the unit variant and a
  // sequence for the struct variant. The unknown-variant message lists the names in the order of
  // kShapeVariants.
  const Row rows[] = {
      {R"("Dot")", "Dot", "Dot"},
      {R"({"Dot": {}})", "invalid type: map, expected unit", "Dot"},
      {R"("Box")", "invalid type: unit variant, expected struct variant",
       "invalid type: unit variant, expected struct variant"},
      {R"("Tag")", "invalid type: unit variant, expected newtype variant",
       "invalid type: unit variant, expected newtype variant"},
      {R"({"Box": {"w": 1}})", R"(Box {"w":1})", R"(Box {"w":1})"},
      {R"({"Box": [1]})", "invalid type: sequence, expected struct variant", "Box [1]"},
      {R"({"Box": null})", "invalid type: null, expected struct variant", "invalid type: null, expected struct variant"},
      {R"({"Tag": [1]})", "Tag [1]", "Tag [1]"},
      {R"({"Cup": 1})", "unknown variant `Cup`, expected one of `Dot`, `Box`, `Tag`",
       "unknown variant `Cup`, expected one of `Dot`, `Box`, `Tag`"},
      {R"({"Dot": null, "Box": {}})", "invalid value: map, expected map with a single key",
       "invalid value: map, expected map with a single key"},
      {"null", "invalid type: null, expected string or map", "invalid type: null, expected string or map"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(external_outcome(r.text, Source::Tree), r.tree) << r.text;
    EXPECT_EQ(external_outcome(r.text, Source::Buffered), r.buffered) << r.text;
  }
}

TEST(JsonRecord, FiniteWritersKeepToNumbersThatReadBack) {
  const float inf = std::numeric_limits<float>::infinity();
  std::string out;
  Writer w(out, Writer::Layout::Compact);
  w.begin_object();
  // NaN becomes 0.0 and an infinity the largest finite value of its own width and sign, so these
  // stop at 3.4028235e+38 and the double below at -1.7976931348623157e+308.
  finite_field(w, "a", std::array<float, 4>{std::nanf(""), inf, -inf, 0.1f});
  finite_field(w, "b", std::optional<std::pair<double, double>>({-std::numeric_limits<double>::infinity(), 2.5}));
  // Negative zero is finite and keeps its sign; an empty optional is still written, as null.
  finite_field(w, "c", std::vector<std::pair<float, bool>>{{-0.0f, true}});
  finite_field(w, "d", std::optional<float>{});
  w.end_object();
  EXPECT_EQ(out, R"({"a":[0.0,3.4028235e+38,-3.4028235e+38,0.1],"b":[-1.7976931348623157e+308,2.5],)"
                 R"("c":[[-0.0,true]],"d":null})");
  const Value back = parse(out).value();
  // The extra parentheses keep the commas in the template arguments and braces from splitting the
  // macro's arguments.
  EXPECT_EQ((read<std::array<float, 4>>(*back.find("a")).value()),
            (std::array<float, 4>{0.0f, std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest(), 0.1f}));
}

}  // namespace
}  // namespace corvanthel_base::json
