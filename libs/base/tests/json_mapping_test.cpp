/*
 * Checks that one member list per record type, given as a mapping overload, drives streamed
 * writing, tree building and reading alike. kMapping passes each call on to the overload for the
 * record at hand, and the helpers written and read_outcome turn both directions into strings, so
 * that tables can compare text with text. The last test does the same for a variant, whose
 * alternatives are told apart by name.
 */
#include "corvanthel_base/json_mapping.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corvanthel_base::json {
namespace {

// A record with one member of each kind the mapping knows.
struct Note {
  std::uint32_t id = 0;
  std::optional<std::string> title;
  float weight = 1.0f;
  bool pinned = false;
  std::vector<int> tags;
  std::shared_ptr<const std::vector<float>> samples;
  friend bool operator==(const Note& a, const Note& b) {
    return a.id == b.id && a.title == b.title && a.weight == b.weight && a.pinned == b.pinned &&
           a.tags == b.tags && (a.samples ? b.samples && *a.samples == *b.samples : !b.samples);
  }
};

// The order of these calls is the order of the streamed members and of the elements in the array
// form, so moving a line changes both. An absent "pinned" reads as true although a new Note holds
// false.
template <typename IO>
void mapping(IO& io, Note& v) {
  io.field("id", v.id);
  io.optional("title", v.title);
  io.defaulted("weight", v.weight);
  io.defaulted_to("pinned", v.pinned, true);
  io.omittable("tags", v.tags, v.tags.empty());
  io.optional("samples", v.samples);
}

struct Dot {};
struct Box {
  int w = 0;
};
template <typename IO>
void mapping(IO&, Dot&) {}
template <typename IO>
void mapping(IO& io, Box& v) {
  io.field("w", v.w);
}
using Shape = std::variant<Dot, Box>;
// Entries stand in the order of the variant's alternatives: index 0 names Dot, index 1 names Box.
constexpr Alternative kShapes[] = {{"Dot", ""}, {"Box", "struct variant Shape::Box"}};

// An overloaded template name cannot be passed as an argument by itself; this generic lambda can,
// and it picks the overload once the record type is known.
constexpr auto kMapping = [](auto& io, auto& v) { mapping(io, v); };

std::string written(const Note& n) {
  std::string out;
  Writer w(out, Writer::Layout::Compact);
  write_record(w, n, kMapping);
  return out;
}

// Gives the error message, or on success the record written out again, so defaults filled in while
// reading show up in the result. The text must be valid JSON, since the parse result is unwrapped
// unchecked.
std::string read_outcome(std::string_view text, Source source = Source::Tree) {
  Note n;
  auto s = read_record(parse(text).value(), source, "struct Note", n, kMapping);
  if (!s) return s.error().message;
  return written(n);
}

TEST(JsonMapping, OneListWritesInOrderAndTreesInByteOrder) {
  Note n;
  n.id = 7;
  // NaN has no JSON form: the streamed text shows 0.0 for it, the tree null.
  n.weight = std::numeric_limits<float>::quiet_NaN();
  n.tags = {2, 1};
  n.samples = std::make_shared<const std::vector<float>>(std::vector<float>{0.5f});
  EXPECT_EQ(written(n),
            R"({"id":7,"title":null,"weight":0.0,"pinned":false,"tags":[2,1],"samples":[0.5]})");
  EXPECT_EQ(write_compact(Value(tree_record(n, kMapping))),
            R"({"id":7,"pinned":false,"samples":[0.5],"tags":[2,1],"title":null,"weight":null})");

  // Empty tags drop out of the text altogether, while unset samples stay as null.
  n.tags.clear();
  n.samples.reset();
  EXPECT_EQ(written(n), R"({"id":7,"title":null,"weight":0.0,"pinned":false,"samples":null})");
}

TEST(JsonMapping, ReadsWithTheKitsMessages) {
  struct Row {
    const char* text;
    const char* outcome;
  };
  // Errors follow mapping order, not text order: "title" is reported before the bad "weight" that
  // precedes it. In the array form an optional member must be present, if only as null, while
  // defaulted and omittable ones may run out. So [3] stops at title, index 1, and [3, null] passes
  // over weight, pinned and tags and stops at samples, index 5.
  const Row rows[] = {
      {R"({"id": 3, "title": "a"})",
       R"({"id":3,"title":"a","weight":1.0,"pinned":true,"samples":null})"},
      {R"({"title": "a"})", "missing field `id`"},
      {R"({"id": 3, "weight": "x", "title": 1})", "invalid type: integer `1`, expected a string"},
      {R"({"id": 3, "tags": [4], "samples": [1, 2]})",
       R"({"id":3,"title":null,"weight":1.0,"pinned":true,"tags":[4],"samples":[1.0,2.0]})"},
      {R"([3])", "invalid length 1, expected struct Note with 6 elements"},
      // The array form must reach an optional member, not a defaulted one.
      {R"([3, null])", "invalid length 5, expected struct Note with 6 elements"},
      {R"([3, null, 2, false, [], null])",
       R"({"id":3,"title":null,"weight":2.0,"pinned":false,"samples":null})"},
      {R"([3, null, 2, false, [], null, 1])", "invalid length 7, expected fewer elements in array"},
      {R"("x")", R"(invalid type: string "x", expected struct Note)"},
  };
  for (const Row& r : rows) EXPECT_EQ(read_outcome(r.text), r.outcome) << r.text;
}

TEST(JsonMapping, FailedReadLeavesTheRecord) {
  Note n;
  n.id = 9;
  // The id is unsigned, so -1 is refused.
  EXPECT_FALSE(
      read_record(parse(R"({"id": -1})").value(), Source::Tree, "struct Note", n, kMapping));
  EXPECT_EQ(n.id, 9u);
}

TEST(JsonMapping, ExternallyTaggedAlternatives) {
  std::string out;
  Writer w(out, Writer::Layout::Compact);
  w.begin_array();
  write_external(w, Shape{Dot{}}, kShapes, kMapping);
  write_external(w, Shape{Box{4}}, kShapes, kMapping);
  w.end_array();
  EXPECT_EQ(out, R"(["Dot",{"Box":{"w":4}}])");
  EXPECT_EQ(write_compact(tree_external(Shape{Box{4}}, kShapes, kMapping)), R"({"Box":{"w":4}})");

  struct Row {
    const char* text;
    const char* outcome;
  };
  // Unlike a Note, a Box inside its tag is not read from an array.
  const Row rows[] = {
      {R"("Dot")", "Dot"},
      {R"({"Box": {"w": 2}})", "Box 2"},
      {R"({"Box": {}})", "missing field `w`"},
      {R"({"Box": [1, 2]})", "invalid type: sequence, expected struct variant"},
      {R"("Cup")", "unknown variant `Cup`, expected `Dot` or `Box`"},
  };
  for (const Row& r : rows) {
    Shape s;
    // A new Shape holds Dot, its first alternative, so the Box row shows that s is replaced.
    auto ok = read_external(parse(r.text).value(), Source::Tree, kShapes, s, kMapping);
    std::string outcome = !ok ? ok.error().message
                          : std::holds_alternative<Dot>(s)
                              ? "Dot"
                              : "Box " + std::to_string(std::get<Box>(s).w);
    EXPECT_EQ(outcome, r.outcome) << r.text;
  }
}

}  // namespace
}  // namespace corvanthel_base::json
