/*
 * Turns the bytes of a Photoshop descriptor into a tree of values and back. Reading is a mutual
 * recursion: read_descriptor reads a name, a class id and a counted list of keyed items,
 * read_typed_value picks the payload by its four-byte tag, and nested objects lead back to
 * read_descriptor, with a depth passed down to bound the recursion. Writing follows the same shape
 * through Descriptor::write and write_value, which append to one buffer. The two directions must
 * stay in step: a tag or field order changed on one side has to change on the other.
 */
#include "corvanthel_psd/descriptor.hpp"

#include "corvanthel_base/debug_text.hpp"
#include "corvanthel_base/overloaded.hpp"
#include "corvanthel_base/utf8.hpp"
#include "corvanthel_base/try.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace corvanthel_psd {

namespace {

// Depth counts both descriptors and values, so a nested object uses two levels: the root
// descriptor is 0, its values are 1, and a descriptor inside one of them is 2. The bound keeps the
// recursion, and with it the call stack, finite whatever the input holds.
constexpr std::uint32_t kMaxDepth = 64;

PsdError too_deep() { return PsdError::limit("descriptor nesting too deep"); }

// Fails when `count` items of at least `size` bytes each cannot fit in what is left.
Result<void> check_count(const Reader& r, std::uint64_t count, std::uint64_t size) {
  // Callers run this before they make room for the items, so a large count in a short input is
  // refused at once. With count 1000, size 10 and 50 bytes left, need is 10000 and the error
  // reports 9950 missing bytes.
  const std::uint64_t need = count * size;  // count < 2^32, size <= 10: no overflow
  if (need > r.remaining())
    return std::unexpected(PsdError::eof(r.position(), need - r.remaining()));
  return {};
}

// The key is four raw bytes from the input and may not be valid text, hence the lossy UTF-8 step
// before it goes into an error message.
std::string quoted(const Key& k) {
  return corvanthel_base::debug_quote(
      corvanthel_base::utf8_lossy(std::string_view(reinterpret_cast<const char*>(k.data()), 4)));
}

Result<UnicodeString> read_ustr(Reader& r) {
  CORVANTHEL_TRY_ASSIGN(auto units, read_unicode_units(r));
  return UnicodeString{std::move(units)};
}

// The count is in 16-bit units, not bytes, and includes a closing zero if the units hold one:
// three units give the count 3 and then six bytes.
void write_ustr(const UnicodeString& s, Bytes& out) {
  put_u32(out, static_cast<std::uint32_t>(s.units.size()));
  for (const std::uint16_t u : s.units) put_u16(out, u);
}

// The content stays uninterpreted, so alias, path and raw data values go back out through
// write_blob byte for byte.
Result<Bytes> read_blob(Reader& r) {
  CORVANTHEL_TRY_ASSIGN(const std::uint32_t len, r.u32());
  return r.copy(len);
}

void write_blob(const Bytes& b, Bytes& out) {
  put_u32(out, static_cast<std::uint32_t>(b.size()));
  put(out, b);
}

// The four-byte form decides which fields follow, and no length is stored to skip by. An unknown
// form therefore fails the whole read, since the start of the next item could not be found.
Result<ReferenceItem> read_reference_item(Reader& r) {
  CORVANTHEL_TRY_ASSIGN(const Key form, r.array<4>());
  using RI = ReferenceItem;
  if (form == key_of("prop")) {
    RI::Property p;
    CORVANTHEL_TRY_ASSIGN(p.class_, Class::read(r));
    CORVANTHEL_TRY_ASSIGN(p.key, Id::read(r));
    return RI{std::move(p)};
  }
  if (form == key_of("Clss")) {
    CORVANTHEL_TRY_ASSIGN(auto c, Class::read(r));
    return RI{RI::ClassRef{std::move(c)}};
  }
  if (form == key_of("Enmr")) {
    RI::Enumerated e;
    CORVANTHEL_TRY_ASSIGN(e.class_, Class::read(r));
    CORVANTHEL_TRY_ASSIGN(e.type_id, Id::read(r));
    CORVANTHEL_TRY_ASSIGN(e.value, Id::read(r));
    return RI{std::move(e)};
  }
  if (form == key_of("rele")) {
    RI::Offset o;
    CORVANTHEL_TRY_ASSIGN(o.class_, Class::read(r));
    CORVANTHEL_TRY_ASSIGN(o.offset, r.i32());
    return RI{std::move(o)};
  }
  if (form == key_of("Idnt")) {
    CORVANTHEL_TRY_ASSIGN(const auto v, r.u32());
    return RI{RI::Identifier{v}};
  }
  if (form == key_of("indx")) {
    CORVANTHEL_TRY_ASSIGN(const auto v, r.u32());
    return RI{RI::Index{v}};
  }
  if (form == key_of("name")) {
    RI::Name n;
    CORVANTHEL_TRY_ASSIGN(n.class_, Class::read(r));
    CORVANTHEL_TRY_ASSIGN(n.name, read_ustr(r));
    return RI{std::move(n)};
  }
  return std::unexpected(PsdError::unsupported("reference item type " + quoted(form)));
}

// Each branch must emit the form and then the fields in the order read_reference_item takes them.
// A new alternative in ReferenceItem does not compile until it is handled here, but the reader
// gets no such check.
void write_reference_item(const ReferenceItem& item, Bytes& out) {
  using RI = ReferenceItem;
  std::visit(corvanthel_base::overloaded{
                 [&](const RI::Property& p) {
                   put(out, key_of("prop"));
                   p.class_.write(out);
                   p.key.write(out);
                 },
                 [&](const RI::ClassRef& c) {
                   put(out, key_of("Clss"));
                   c.class_.write(out);
                 },
                 [&](const RI::Enumerated& e) {
                   put(out, key_of("Enmr"));
                   e.class_.write(out);
                   e.type_id.write(out);
                   e.value.write(out);
                 },
                 [&](const RI::Offset& o) {
                   put(out, key_of("rele"));
                   o.class_.write(out);
                   put_i32(out, o.offset);
                 },
                 [&](const RI::Identifier& i) {
                   put(out, key_of("Idnt"));
                   put_u32(out, i.id);
                 },
                 [&](const RI::Index& i) {
                   put(out, key_of("indx"));
                   put_u32(out, i.index);
                 },
                 [&](const RI::Name& n) {
                   put(out, key_of("name"));
                   n.class_.write(out);
                   write_ustr(n.name, out);
                 },
             },
             item.value);
}

}  // namespace

// Picks the encoding for an id given as text. Four characters become a Code, except for the listed
// words, which keep the length-prefixed form: "Objc" gives Code, while "warp" and "bounds" give
// Name.
Id::Id(std::string_view text) {
  static constexpr std::string_view kNames[] = {"warp", "list", "time", "view", "json", "PNG8"};
  bytes.assign(text.begin(), text.end());
  form =
      text.size() == 4 && std::find(std::begin(kNames), std::end(kNames), text) == std::end(kNames)
          ? Form::Code
          : Form::Name;
}

Result<Id> Id::read(Reader& r) {
  CORVANTHEL_TRY_ASSIGN(const std::uint32_t len, r.u32());
  // A zero length marks a four-byte code. The form comes from this field and not from the text, so
  // length 4 followed by "null" yields a name although Id("null") yields a code.
  if (len == 0) {
    CORVANTHEL_TRY_ASSIGN(const Key code, r.array<4>());
    return Id::code(code);
  }
  CORVANTHEL_TRY_ASSIGN(Bytes name, r.copy(len));
  return Id::name(std::move(name));
}

void Id::write(Bytes& out) const {
  // A Code must hold exactly four bytes, because the reader takes four after a zero length.
  put_u32(out, form == Form::Code ? 0 : static_cast<std::uint32_t>(bytes.size()));
  put(out, bytes);
}

// Ignores the form, so a lookup finds a key whether it was stored as a code or as a name. The
// sizes are compared first because std::equal reads as many characters of text as there are bytes.
// The cast matters where char is signed: 0xE9 would otherwise be negative and never equal its
// byte.
bool Id::matches(std::string_view text) const {
  return bytes.size() == text.size() &&
         std::equal(bytes.begin(), bytes.end(), text.begin(),
                    [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
}

// The closing zero becomes part of the units, so write_ustr counts it: "ab" is stored as three
// units.
UnicodeString UnicodeString::new_nul(std::string_view text) {
  UnicodeString s{utf16_units(text)};
  s.units.push_back(0);
  return s;
}

std::string UnicodeString::to_string_lossy() const { return utf16_lossy_trimmed(units); }

Result<Class> Class::read(Reader& r) {
  Class c;
  CORVANTHEL_TRY_ASSIGN(c.name, read_ustr(r));
  CORVANTHEL_TRY_ASSIGN(c.id, Id::read(r));
  return c;
}

void Class::write(Bytes& out) const {
  write_ustr(name, out);
  id.write(out);
}

// Expects the reader at the name and leaves it just after the last item. No byte length is stored
// for a descriptor, so a failure inside one item ends the whole read.
Result<Descriptor> read_descriptor(Reader& r, std::uint32_t depth) {
  if (depth > kMaxDepth) return std::unexpected(too_deep());
  Descriptor d;
  CORVANTHEL_TRY_ASSIGN(d.name, read_ustr(r));
  CORVANTHEL_TRY_ASSIGN(d.class_id, Id::read(r));
  CORVANTHEL_TRY_ASSIGN(const std::uint32_t count, r.u32());
  // Ten bytes is the least an item can take: five for a key (a length and a one-byte name), four
  // for the tag and one for a boolean. A larger figure would refuse valid input.
  CORVANTHEL_TRY(check_count(r, count, 10));
  d.items = vec_for_count<std::pair<Id, Value>>(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    CORVANTHEL_TRY_ASSIGN(Id key, Id::read(r));
    // Stands inside the loop so that a descriptor at depth 64 is still accepted when it has no
    // items; its first item would be at depth 65 and fails here.
    if (depth + 1 > kMaxDepth) return std::unexpected(too_deep());
    CORVANTHEL_TRY_ASSIGN(const Key tag, r.array<4>());
    CORVANTHEL_TRY_ASSIGN(Value value, read_typed_value(r, tag, depth + 1));
    d.items.emplace_back(std::move(key), std::move(value));
  }
  return d;
}

// The caller has already read the tag; this reads the payload alone. The depth given is the
// value's own level, and whatever it contains gets depth + 1. Payloads share no common length
// field, so an unknown tag cannot be skipped and ends the read with an error.
Result<Value> read_typed_value(Reader& r, const Key& tag, std::uint32_t depth) {
  using V = Value;
  if (tag == key_of("Objc") || tag == key_of("GlbO")) {
    // Both tags have one layout but become separate alternatives, so that write_value can put back
    // the tag that was read.
    CORVANTHEL_TRY_ASSIGN(Descriptor d, read_descriptor(r, depth + 1));
    return tag == key_of("Objc") ? V{V::Object{std::move(d)}} : V{V::GlobalObject{std::move(d)}};
  }
  if (tag == key_of("ObAr")) {
    V::ObjectArray a;
    CORVANTHEL_TRY_ASSIGN(a.prefix, r.u32());
    CORVANTHEL_TRY_ASSIGN(a.descriptor, read_descriptor(r, depth + 1));
    return V{std::move(a)};
  }
  if (tag == key_of("VlLs")) {
    CORVANTHEL_TRY_ASSIGN(const std::uint32_t count, r.u32());
    // Four bytes for each element covers its tag alone, so this is a lower bound: a count of 100
    // with 300 bytes left fails with 100 missing.
    CORVANTHEL_TRY(check_count(r, count, 4));
    V::List list{vec_for_count<Value>(count)};
    // An empty list is accepted at the deepest level; only elements need a further one.
    if (count > 0 && depth + 1 > kMaxDepth) return std::unexpected(too_deep());
    for (std::uint32_t i = 0; i < count; ++i) {
      CORVANTHEL_TRY_ASSIGN(const Key t, r.array<4>());
      CORVANTHEL_TRY_ASSIGN(Value v, read_typed_value(r, t, depth + 1));
      list.values.push_back(std::move(v));
    }
    return V{std::move(list)};
  }
  if (tag == key_of("obj ")) {
    CORVANTHEL_TRY_ASSIGN(const std::uint32_t count, r.u32());
    // The smallest items, Idnt and indx, take eight bytes: the form and a 32-bit number. Reference
    // items hold no values or descriptors, so no depth is passed on.
    CORVANTHEL_TRY(check_count(r, count, 8));
    V::Reference ref{vec_for_count<ReferenceItem>(count)};
    for (std::uint32_t i = 0; i < count; ++i) {
      CORVANTHEL_TRY_ASSIGN(ReferenceItem item, read_reference_item(r));
      ref.items.push_back(std::move(item));
    }
    return V{std::move(ref)};
  }
  if (tag == key_of("UnFl")) {
    V::UnitFloats u;
    CORVANTHEL_TRY_ASSIGN(u.unit, r.array<4>());
    CORVANTHEL_TRY_ASSIGN(const std::uint32_t count, r.u32());
    CORVANTHEL_TRY(check_count(r, count, 8));
    u.values = vec_for_count<double>(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      CORVANTHEL_TRY_ASSIGN(const double v, r.f64());
      u.values.push_back(v);
    }
    return V{std::move(u)};
  }
  if (tag == key_of("doub")) {
    CORVANTHEL_TRY_ASSIGN(const double v, r.f64());
    return V{V::Double{v}};
  }
  if (tag == key_of("UntF")) {
    V::UnitFloat u;
    CORVANTHEL_TRY_ASSIGN(u.unit, r.array<4>());
    CORVANTHEL_TRY_ASSIGN(u.value, r.f64());
    return V{u};
  }
  if (tag == key_of("TEXT")) {
    CORVANTHEL_TRY_ASSIGN(UnicodeString s, read_ustr(r));
    return V{V::Text{std::move(s)}};
  }
  if (tag == key_of("enum")) {
    V::Enum e;
    CORVANTHEL_TRY_ASSIGN(e.type_id, Id::read(r));
    CORVANTHEL_TRY_ASSIGN(e.value, Id::read(r));
    return V{std::move(e)};
  }
  if (tag == key_of("long")) {
    CORVANTHEL_TRY_ASSIGN(const std::int32_t v, r.i32());
    return V{V::Integer{v}};
  }
  if (tag == key_of("comp")) {
    CORVANTHEL_TRY_ASSIGN(const std::int64_t v, r.i64());
    return V{V::LargeInteger{v}};
  }
  if (tag == key_of("bool")) {
    CORVANTHEL_TRY_ASSIGN(const std::uint8_t v, r.u8());
    // Any nonzero byte reads as true, and write_value emits 1 for true, so a stored 2 is written
    // back as 1.
    return V{V::Boolean{v != 0}};
  }
  if (tag == key_of("type") || tag == key_of("GlbC")) {
    CORVANTHEL_TRY_ASSIGN(Class c, Class::read(r));
    return tag == key_of("type") ? V{V::Type{std::move(c)}} : V{V::GlobalClass{std::move(c)}};
  }
  if (tag == key_of("alis")) {
    CORVANTHEL_TRY_ASSIGN(Bytes b, read_blob(r));
    return V{V::Alias{std::move(b)}};
  }
  if (tag == key_of("Pth ")) {
    CORVANTHEL_TRY_ASSIGN(Bytes b, read_blob(r));
    return V{V::Path{std::move(b)}};
  }
  if (tag == key_of("tdta")) {
    CORVANTHEL_TRY_ASSIGN(Bytes b, read_blob(r));
    return V{V::RawData{std::move(b)}};
  }
  return std::unexpected(PsdError::unsupported("descriptor OSType " + quoted(tag)));
}

// Writes the tag first because read_typed_value chooses the payload by it. List elements come back
// through here, so each carries its own tag. Depth is not counted in this direction; kMaxDepth
// applies to reading.
void write_value(const Value& value, Bytes& out) {
  using V = Value;
  std::visit(corvanthel_base::overloaded{
                 [&](const V::Reference& v) {
                   put(out, key_of("obj "));
                   put_u32(out, static_cast<std::uint32_t>(v.items.size()));
                   for (const auto& item : v.items) write_reference_item(item, out);
                 },
                 [&](const V::Object& v) {
                   put(out, key_of("Objc"));
                   v.descriptor.write(out);
                 },
                 [&](const V::GlobalObject& v) {
                   put(out, key_of("GlbO"));
                   v.descriptor.write(out);
                 },
                 [&](const V::List& v) {
                   put(out, key_of("VlLs"));
                   put_u32(out, static_cast<std::uint32_t>(v.values.size()));
                   for (const Value& e : v.values) write_value(e, out);
                 },
                 [&](const V::Double& v) {
                   put(out, key_of("doub"));
                   put_f64(out, v.value);
                 },
                 [&](const V::UnitFloat& v) {
                   put(out, key_of("UntF"));
                   put(out, v.unit);
                   put_f64(out, v.value);
                 },
                 [&](const V::UnitFloats& v) {
                   put(out, key_of("UnFl"));
                   put(out, v.unit);
                   put_u32(out, static_cast<std::uint32_t>(v.values.size()));
                   for (const double d : v.values) put_f64(out, d);
                 },
                 [&](const V::Text& v) {
                   put(out, key_of("TEXT"));
                   write_ustr(v.text, out);
                 },
                 [&](const V::Enum& v) {
                   put(out, key_of("enum"));
                   v.type_id.write(out);
                   v.value.write(out);
                 },
                 [&](const V::Integer& v) {
                   put(out, key_of("long"));
                   put_i32(out, v.value);
                 },
                 [&](const V::LargeInteger& v) {
                   put(out, key_of("comp"));
                   // The cast keeps the two's complement bits, so -1 goes out as eight 0xFF bytes
                   // and is read back as -1.
                   put_u64(out, static_cast<std::uint64_t>(v.value));
                 },
                 [&](const V::Boolean& v) {
                   put(out, key_of("bool"));
                   out.push_back(v.value ? 1 : 0);
                 },
                 [&](const V::Type& v) {
                   put(out, key_of("type"));
                   v.class_.write(out);
                 },
                 [&](const V::GlobalClass& v) {
                   put(out, key_of("GlbC"));
                   v.class_.write(out);
                 },
                 [&](const V::Alias& v) {
                   put(out, key_of("alis"));
                   write_blob(v.bytes, out);
                 },
                 [&](const V::Path& v) {
                   put(out, key_of("Pth "));
                   write_blob(v.bytes, out);
                 },
                 [&](const V::RawData& v) {
                   put(out, key_of("tdta"));
                   write_blob(v.bytes, out);
                 },
                 [&](const V::ObjectArray& v) {
                   put(out, key_of("ObAr"));
                   put_u32(out, v.prefix);
                   v.descriptor.write(out);
                 },
             },
             value.value);
}

// Descriptor and Value contain each other, so their special members are defined here, where both
// types are complete.
Descriptor::Descriptor() = default;
Descriptor::Descriptor(UnicodeString name, Id class_id)
    : name(std::move(name)), class_id(std::move(class_id)) {}
Descriptor::Descriptor(UnicodeString name, Id class_id, std::vector<std::pair<Id, Value>> items)
    : name(std::move(name)), class_id(std::move(class_id)), items(std::move(items)) {}
Descriptor::Descriptor(const Descriptor&) = default;
Descriptor::Descriptor(Descriptor&&) noexcept = default;
Descriptor& Descriptor::operator=(const Descriptor&) = default;
Descriptor& Descriptor::operator=(Descriptor&&) noexcept = default;
Descriptor::~Descriptor() = default;

// Items compare in order, so the same keys and values in another order make unequal descriptors.
bool operator==(const Descriptor& a, const Descriptor& b) {
  return a.name == b.name && a.class_id == b.class_id && a.items == b.items;
}

// Value's moves are noexcept by declaration, so an alternative whose move throws would end the
// program through std::terminate. This turns that case into a build error.
static_assert(std::is_nothrow_move_constructible_v<decltype(Value::value)> &&
                  std::is_nothrow_move_assignable_v<decltype(Value::value)>,
              "the values' moves are declared noexcept");

Value::Value(const Value&) = default;
Value::Value(Value&&) noexcept = default;
Value& Value::operator=(const Value&) = default;
Value& Value::operator=(Value&&) noexcept = default;
Value::~Value() = default;

// Written out rather than defaulted: clang 19 overflows its stack defaulting it through the lists
// of values the alternatives hold.
bool operator==(const Value& a, const Value& b) { return a.value == b.value; }

Result<Descriptor> Descriptor::from_bytes(std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  CORVANTHEL_TRY_ASSIGN(Descriptor d, read_descriptor(r, 0));
  // The whole input has to be one descriptor; bytes left over are an error here, whereas
  // VersionedDescriptor::parse_prefix accepts them.
  if (!r.at_end()) return std::unexpected(PsdError::invalid("trailing bytes after descriptor"));
  return d;
}

// Searches in item order, so with duplicate keys the first wins; a missing key gives null. The
// pointer refers into items and may dangle once an item is added or the descriptor is destroyed.
const Value* Descriptor::get(std::string_view key) const {
  for (const auto& [id, value] : items)
    if (id.matches(key)) return &value;
  return nullptr;
}

// Appends without looking for an existing key, so a second call with the same key adds an item
// that get() does not reach. The returned reference lets calls be chained.
Descriptor& Descriptor::with(std::string_view key, Value value) {
  items.emplace_back(Id(key), std::move(value));
  return *this;
}

void Descriptor::write(Bytes& out) const {
  write_ustr(name, out);
  class_id.write(out);
  put_u32(out, static_cast<std::uint32_t>(items.size()));
  for (const auto& [key, value] : items) {
    key.write(out);
    write_value(value, out);
  }
}

Bytes Descriptor::to_bytes() const {
  Bytes out;
  write(out);
  return out;
}

Result<VersionedDescriptor> VersionedDescriptor::read(Reader& r) {
  VersionedDescriptor v;
  CORVANTHEL_TRY_ASSIGN(v.version, r.u32());
  // Checked before the rest is parsed, so data of another version never reaches read_descriptor.
  if (v.version != 16)
    return std::unexpected(
        PsdError::invalid(fmt::format("descriptor version {}, expected 16", v.version)));
  CORVANTHEL_TRY_ASSIGN(v.descriptor, read_descriptor(r, 0));
  return v;
}

// Also returns the number of bytes used, version field included, so the caller can go on with what
// follows.
Result<std::pair<VersionedDescriptor, std::size_t>> VersionedDescriptor::parse_prefix(
    std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  CORVANTHEL_TRY_ASSIGN(VersionedDescriptor v, read(r));
  return std::pair{std::move(v), r.position()};
}

Bytes VersionedDescriptor::to_bytes() const {
  Bytes out;
  put_u32(out, version);
  descriptor.write(out);
  return out;
}

}  // namespace corvanthel_psd
