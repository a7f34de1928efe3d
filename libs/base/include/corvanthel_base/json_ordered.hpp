// Reading JSON in document order: the members of every object in the order the text gives
// them, with the places of their keys and values, for formats whose member order matters and
// whose messages point into the text (plug-in manifests).
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_base/expected.hpp"
#include "corvanthel_base/json.hpp"

namespace corvanthel_base::json {

// A place in a JSON text: 1-based line and column (bytes from the start of the line, 1-based).
struct Position {
  std::size_t line = 0;
  std::size_t column = 0;

  friend bool operator==(const Position&, const Position&) = default;
};

// One member of an object as it stood in the text: its key and where the key and the value began.
struct MemberPlace {
  std::string key;
  Position key_at;
  Position value_at;
};

// The members of one object in document order, and the place of its closing brace.
struct ObjectPlaces {
  std::vector<MemberPlace> members;
  Position end;
};

// A text read in document order: the value (whose objects are ordered by key as always) and,
// for every object, its members in the order the text gives them, by the object's JSON pointer
// ("" for the top level, "/params" for the member "params" of it, "/list/0" for an element).
struct OrderedDocument {
  Value value;
  std::map<std::string, ObjectPlaces> objects;
};

// Parses like `parse`, keeping the document order and places of every object's members, and
// refusing a key given twice in one object ("duplicate key `k`" at the place of its second
// appearance) instead of keeping its last value.
[[nodiscard]] corvanthel_base::Expected<OrderedDocument, Error> parse_ordered(std::string_view text);

// The JSON pointer of member `key` of the value at pointer `parent` ("~" and "/" escaped).
std::string pointer_child(std::string_view parent, std::string_view key);

}  // namespace corvanthel_base::json
