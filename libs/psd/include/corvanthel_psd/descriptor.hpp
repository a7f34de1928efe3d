// Descriptors: the typed key-value trees inside PSD blocks, image resources and the side formats,
// with their reader, writer, lookup and builder. Reading checks every count against the bytes left
// and stops nesting at depth 64; writing a tree read from big-endian bytes reproduces them.
#pragma once

#include "corvanthel_base/variant_kind.hpp"
#include "corvanthel_psd/io.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace corvanthel_psd {

// A key or class id: a 4-byte code, or a name of any length, kept as read.
struct Id {
  enum class Form : std::uint8_t { Code, Name };
  Form form = Form::Name;
  Bytes bytes;

  Id() = default;
  // A 4-byte text is a code, except "warp", "list", "time", "view", "json" and "PNG8"; any other
  // text is a name.
  explicit Id(std::string_view text);
  [[nodiscard]] static Id code(const Key& bytes) {
    return Id(Form::Code, Bytes(bytes.begin(), bytes.end()));
  }
  [[nodiscard]] static Id name(Bytes bytes) { return Id(Form::Name, std::move(bytes)); }

  [[nodiscard]] static Result<Id> read(Reader& r);
  void write(Bytes& out) const;
  // True when the id's bytes equal the text's, whatever its form.
  [[nodiscard]] bool matches(std::string_view text) const;
  friend bool operator==(const Id&, const Id&) = default;

 private:
  Id(Form f, Bytes b) : form(f), bytes(std::move(b)) {}
};

// UTF-16 code units exactly as read, a trailing zero unit included.
struct UnicodeString {
  std::vector<std::uint16_t> units;

  // The units of the text followed by one zero unit.
  [[nodiscard]] static UnicodeString new_nul(std::string_view text);
  // The text without its trailing zero units; U+FFFD for unpaired surrogates.
  [[nodiscard]] std::string to_string_lossy() const;
  friend bool operator==(const UnicodeString&, const UnicodeString&) = default;
};

struct Class {
  UnicodeString name;
  Id id;

  [[nodiscard]] static Result<Class> read(Reader& r);
  void write(Bytes& out) const;
  friend bool operator==(const Class&, const Class&) = default;
};

struct ReferenceItem {
  struct Property {
    Class class_;
    Id key;
    friend bool operator==(const Property&, const Property&) = default;
  };
  struct ClassRef {
    Class class_;
    friend bool operator==(const ClassRef&, const ClassRef&) = default;
  };
  struct Enumerated {
    Class class_;
    Id type_id;
    Id value;
    friend bool operator==(const Enumerated&, const Enumerated&) = default;
  };
  struct Offset {
    Class class_;
    std::int32_t offset = 0;
    friend bool operator==(const Offset&, const Offset&) = default;
  };
  struct Identifier {
    std::uint32_t id = 0;
    friend bool operator==(const Identifier&, const Identifier&) = default;
  };
  struct Index {
    std::uint32_t index = 0;
    friend bool operator==(const Index&, const Index&) = default;
  };
  struct Name {
    Class class_;
    UnicodeString name;
    friend bool operator==(const Name&, const Name&) = default;
  };
  std::variant<Property, ClassRef, Enumerated, Offset, Identifier, Index, Name> value;
  friend bool operator==(const ReferenceItem&, const ReferenceItem&) = default;
};

struct Value;

struct Descriptor {
  UnicodeString name;
  Id class_id;
  std::vector<std::pair<Id, Value>> items;  // file order; keys may repeat

  // Declared here and defined where Value is complete, which the item list needs.
  Descriptor();
  Descriptor(UnicodeString name, Id class_id);
  Descriptor(UnicodeString name, Id class_id, std::vector<std::pair<Id, Value>> items);
  Descriptor(const Descriptor&);
  Descriptor(Descriptor&&) noexcept;
  Descriptor& operator=(const Descriptor&);
  Descriptor& operator=(Descriptor&&) noexcept;
  ~Descriptor();

  // One descriptor (no version) filling the whole slice.
  [[nodiscard]] static Result<Descriptor> from_bytes(std::span<const std::uint8_t> bytes);
  // The value of the first item whose key bytes equal the text.
  [[nodiscard]] const Value* get(std::string_view key) const;
  // Appends an item keyed by Id(key); never replaces one.
  Descriptor& with(std::string_view key, Value value);
  void write(Bytes& out) const;
  [[nodiscard]] Bytes to_bytes() const;
  friend bool operator==(const Descriptor& a, const Descriptor& b);
};

struct Value {
  struct Reference {
    std::vector<ReferenceItem> items;
    friend bool operator==(const Reference&, const Reference&) = default;
  };
  struct Object {
    Descriptor descriptor;
    friend bool operator==(const Object&, const Object&) = default;
  };
  struct GlobalObject {
    Descriptor descriptor;
    friend bool operator==(const GlobalObject&, const GlobalObject&) = default;
  };
  struct List {
    std::vector<Value> values;
    friend bool operator==(const List&, const List&) = default;
  };
  struct Double {
    double value = 0;
    friend bool operator==(const Double&, const Double&) = default;
  };
  struct UnitFloat {
    Key unit{};
    double value = 0;
    friend bool operator==(const UnitFloat&, const UnitFloat&) = default;
  };
  struct UnitFloats {
    Key unit{};
    std::vector<double> values;
    friend bool operator==(const UnitFloats&, const UnitFloats&) = default;
  };
  struct Text {
    UnicodeString text;
    friend bool operator==(const Text&, const Text&) = default;
  };
  struct Enum {
    Id type_id;
    Id value;
    friend bool operator==(const Enum&, const Enum&) = default;
  };
  struct Integer {
    std::int32_t value = 0;
    friend bool operator==(const Integer&, const Integer&) = default;
  };
  struct LargeInteger {
    std::int64_t value = 0;
    friend bool operator==(const LargeInteger&, const LargeInteger&) = default;
  };
  struct Boolean {
    bool value = false;
    friend bool operator==(const Boolean&, const Boolean&) = default;
  };
  struct Type {
    Class class_;
    friend bool operator==(const Type&, const Type&) = default;
  };
  struct GlobalClass {
    Class class_;
    friend bool operator==(const GlobalClass&, const GlobalClass&) = default;
  };
  struct Alias {
    Bytes bytes;
    friend bool operator==(const Alias&, const Alias&) = default;
  };
  struct Path {
    Bytes bytes;
    friend bool operator==(const Path&, const Path&) = default;
  };
  struct RawData {
    Bytes bytes;
    friend bool operator==(const RawData&, const RawData&) = default;
  };
  struct ObjectArray {
    std::uint32_t prefix = 0;
    Descriptor descriptor;
    friend bool operator==(const ObjectArray&, const ObjectArray&) = default;
  };
  std::variant<Reference, Object, GlobalObject, List, Double, UnitFloat, UnitFloats, Text, Enum,
               Integer, LargeInteger, Boolean, Type, GlobalClass, Alias, Path, RawData, ObjectArray>
      value;

  Value();
  // A value of one of the kinds above (or from the variant itself).
  template <corvanthel_base::variant_kind<decltype(value)> T>
  Value(T&& kind) : value(std::forward<T>(kind)) {}

  // Copies, moves, comparison and destruction are compiled once, in the library: each of them
  // instantiates the variant's member for every kind (and, through lists and descriptors, for
  // nested values), seconds of compile time in every unit that copies descriptors' values.
  Value(const Value&);
  Value(Value&&) noexcept;
  Value& operator=(const Value&);
  Value& operator=(Value&&) noexcept;
  ~Value();

  template <typename T>
  [[nodiscard]] const T* as() const {
    return std::get_if<T>(&value);
  }
  friend bool operator==(const Value&, const Value&);
};

// Defaulted here, where the kinds are complete: the first kind, value-initialised.
inline Value::Value() = default;

struct VersionedDescriptor {
  std::uint32_t version = 16;
  Descriptor descriptor;

  // Version 16 only; the reader ends just after the descriptor.
  [[nodiscard]] static Result<VersionedDescriptor> read(Reader& r);
  // The versioned descriptor at the start of the slice and the bytes it used.
  [[nodiscard]] static Result<std::pair<VersionedDescriptor, std::size_t>> parse_prefix(
      std::span<const std::uint8_t> bytes);
  [[nodiscard]] Bytes to_bytes() const;
  friend bool operator==(const VersionedDescriptor&, const VersionedDescriptor&) = default;
};

// The shared workers: a descriptor at a depth, a value whose tag was read, a tagged value written.
[[nodiscard]] Result<Descriptor> read_descriptor(Reader& r, std::uint32_t depth);
[[nodiscard]] Result<Value> read_typed_value(Reader& r, const Key& tag, std::uint32_t depth);
void write_value(const Value& value, Bytes& out);

// An empty list with room for at most 4096 elements, whatever a file's count claims.
template <typename T>
[[nodiscard]] std::vector<T> vec_for_count(std::uint64_t count) {
  std::vector<T> v;
  v.reserve(static_cast<std::size_t>(count < 4096 ? count : 4096));
  return v;
}

}  // namespace corvanthel_psd
