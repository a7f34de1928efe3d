/*
 * Turns parsed JSON values into plain values, records and enumerations, and words the errors for
 * input that does not fit. Plain readers check the value's kind and then write the result. A
 * `RecordReader` is built on an object or an array, gives out one value per `take`, collects
 * failures through `store` and reports the one that counts in `finish`. The enumeration readers
 * pick a variant by name and hand back pointers into the value they read, so that value must
 * outlive their results. The internally tagged form also returns the input from which a
 * `RecordReader` can read the variant's fields without its tag.
 */
#include <cmath>
#include <limits>
#include <string>

#include "corvanthel_base/json_map.hpp"
#include "corvanthel_base/json_record.hpp"
#include "corvanthel_base/panic.hpp"

namespace corvanthel_base::json {

// ---- Messages -------------------------------------------------------------------------------

Error invalid_type(const Value& found, std::string_view expected) {
  return invalid_type_text(describe(found), expected);
}

Error invalid_type_text(std::string_view found, std::string_view expected) {
  std::string m = "invalid type: ";
  m += found;
  m += ", expected ";
  m += expected;
  return Error{std::move(m)};
}

Error invalid_value(const Value& found, std::string_view expected) {
  std::string m = "invalid value: " + describe(found) + ", expected ";
  m += expected;
  return Error{std::move(m)};
}

Error invalid_length(std::size_t length, std::string_view expected) {
  std::string m = "invalid length " + std::to_string(length) + ", expected ";
  m += expected;
  return Error{std::move(m)};
}

Error missing_field(std::string_view key) {
  std::string m = "missing field `";
  m += key;
  m += '`';
  return Error{std::move(m)};
}

// Two names read "expected `a` or `b`", three read "expected one of `a`, `b`, `c`", and a single
// name stands alone after "expected".
Error unknown_variant(std::string_view text, std::span<const std::string_view> names) {
  std::string m = "unknown variant `";
  m += text;
  m += "`, ";
  if (names.empty()) {
    m += "there are no variants";
  } else {
    m += "expected ";
    if (names.size() > 2) m += "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) m += names.size() == 2 ? " or " : ", ";
      m += '`';
      m += names[i];
      m += '`';
    }
  }
  return Error{std::move(m)};
}

// A tree reports just the array's length, while the other sources name the number of elements
// taken, with the singular for one.
Error too_many_elements(std::size_t length, std::size_t taken, Source source) {
  if (source == Source::Tree) return invalid_length(length, "fewer elements in array");
  return invalid_length(length, taken == 1 ? std::string("1 element in sequence")
                                           : std::to_string(taken) + " elements in sequence");
}

std::string detail::array_of_length(std::size_t n) { return "an array of length " + std::to_string(n); }

// `v` must already be known to be an array. For a short one the reported length is the caller's
// `read_ok`, not the array's own size; for a long one it is the actual size.
Status check_fixed_length(const Value& v, std::size_t n, std::string_view expecting,
                          std::size_t read_ok, Source source) {
  const std::size_t length = v.as_array().size();
  if (length < n) return std::unexpected(invalid_length(read_ok, expecting));
  if (length > n) return std::unexpected(too_many_elements(length, n, source));
  return {};
}

// ---- Plain values ---------------------------------------------------------------------------

Status from_json(const Value& v, Source, bool& out) {
  if (!v.is_bool()) return std::unexpected(invalid_type(v, "a boolean"));
  out = v.as_bool();
  return {};
}

// An unsigned value is held against `max` alone and a signed one against `min` alone, which fits
// the parser: it makes `Int` for negative numbers only. `bits` receives the two's complement
// pattern, so -1 arrives as 64 one bits and converting to a signed type restores it. On failure
// `bits` is left alone.
Status read_integer(const Value& v, std::int64_t min, std::uint64_t max, std::string_view name,
                    std::uint64_t& bits) {
  switch (v.kind()) {
    case Kind::UInt:
      if (v.as_uint() > max) return std::unexpected(invalid_value(v, name));
      bits = v.as_uint();
      return {};
    case Kind::Int:
      if (v.as_int() < min) return std::unexpected(invalid_value(v, name));
      bits = static_cast<std::uint64_t>(v.as_int());
      return {};
    default:
      return std::unexpected(invalid_type(v, name));
  }
}

namespace {

// Large integers may lose low bits here: 2^53 + 1 has no exact double. For a value that is not a
// number `out` keeps what it held.
bool number_as_double(const Value& v, double& out) {
  switch (v.kind()) {
    case Kind::UInt: out = static_cast<double>(v.as_uint()); return true;
    case Kind::Int: out = static_cast<double>(v.as_int()); return true;
    case Kind::Float: out = v.as_float(); return true;
    default: return false;
  }
}

// The nearest 32-bit float; past the largest one (by half a step or more) an infinity.
float narrow(double d) {
  constexpr double kOverflow = 0x1.ffffffp127;  // halfway between FLT_MAX and 2^128
  // The halfway value itself becomes an infinity, as rounding to even would make it. NaN fails the
  // first comparison and an infinity the second, so both reach the plain cast.
  if (std::fabs(d) >= kOverflow && std::isfinite(d))
    return d < 0 ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

}  // namespace

Status from_json(const Value& v, Source, float& out) {
  // Integers are rounded to 32 bits directly: going through f64 first could round twice.
  switch (v.kind()) {
    case Kind::UInt: out = static_cast<float>(v.as_uint()); return {};
    case Kind::Int: out = static_cast<float>(v.as_int()); return {};
    case Kind::Float: out = narrow(v.as_float()); return {};
    default: return std::unexpected(invalid_type(v, "f32"));
  }
}

Status from_json(const Value& v, Source, double& out) {
  if (!number_as_double(v, out)) return std::unexpected(invalid_type(v, "f64"));
  return {};
}

Status from_json(const Value& v, Source, std::string& out) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
  out = v.as_string();
  return {};
}

// ---- Records --------------------------------------------------------------------------------

RecordReader::RecordReader(const Value& value, Source source, std::string_view expecting,
                           std::size_t field_count)
    : RecordReader(RecordInput{&value, 0, {}}, source, expecting, field_count) {}

// Exactly one of three states results: an object to look keys up in, a run of array elements, or
// an error that `finish` will report.
RecordReader::RecordReader(const RecordInput& input, Source source, std::string_view expecting,
                           std::size_t field_count)
    : source_(source), expecting_(expecting), field_count_(field_count) {
  const Value& v = *input.value;
  if (v.is_object()) {
    object_ = &v;
    // The skipped key holds an enumeration's tag, which must not be read as a field of the
    // variant.
    skip_key_ = input.skip_key;
  } else if (v.is_array()) {
    const Array& a = v.as_array();
    // Clamping `first` to the size keeps `length_` from wrapping when the array is shorter than
    // the part to skip.
    const std::size_t first = input.first < a.size() ? input.first : a.size();
    elements_ = a.data() + first;
    length_ = a.size() - first;
  } else {
    error_ = invalid_type(v, expecting);
  }
}

// Each call uses up one field position, even when it returns null. In the array form that position
// alone picks the element, so the order of calls defines the layout. Null means there is nothing
// to read; whether that is also a failure is recorded in the reader and comes out in `finish`.
const Value* RecordReader::take(std::string_view key, Presence presence) {
  const std::size_t field = next_field_++;
  if (field >= field_count_) panic("json record reader: more keys read than declared");
  if (object_) {
    const Value* v = (!skip_key_.empty() && key == skip_key_) ? nullptr : object_->find(key);
    // A missing member is noted apart from `error_`, and only the first one, so later members are
    // still read and a bad value among them takes precedence in `finish`.
    if (!v && presence == Presence::Required && missing_.empty()) missing_ = key;
    return v;
  }
  // The array form stops at its first failure, as its elements are read in order.
  if (error_) return nullptr;
  if (field < length_) return &elements_[field];
  // Absent elements at the end are fine for defaulted fields. With three fields and two elements,
  // a required third one fails with "invalid length 2, expected ... with 3 elements".
  if (presence == Presence::Defaulted) return nullptr;
  std::string expected(expecting_);
  expected += " with " + std::to_string(field_count_) + (field_count_ == 1 ? " element" : " elements");
  error_ = invalid_length(field, expected);
  return nullptr;
}

// Takes the outcome of reading the value that `take` gave. In an object, a failure under "a"
// replaces an earlier one under "b"; in an array, the recorded failure stays and makes later
// `take` calls return null.
void RecordReader::store(std::string_view key, Status status) {
  if (status) return;
  // Members are taken in ascending key order: the failure that counts is the one under the
  // smallest key. Array elements are taken in order: the first failure counts.
  if (!error_ || (object_ && key < error_key_)) {
    error_ = std::move(status.error());
    error_key_ = key;
  }
}

// Ranks the outcomes: a bad value first, then a missing member, then surplus array elements.
// Members of an object that were not asked for are not reported. The stored error is moved out, so
// this is the last call on a reader.
Status RecordReader::finish() {
  if (error_) return std::unexpected(std::move(*error_));
  // Checked after the error, so a caller that stops reading at a failure does not panic here.
  if (next_field_ != field_count_) panic("json record reader: fewer keys read than declared");
  if (object_) {
    if (!missing_.empty()) return std::unexpected(missing_field(missing_));
    return {};
  }
  if (elements_ != nullptr && length_ > field_count_)
    return std::unexpected(too_many_elements(length_, field_count_, source_));
  return {};
}

// ---- Enumerations ---------------------------------------------------------------------------

namespace {

std::optional<std::size_t> find_name(std::span<const std::string_view> names, std::string_view text) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == text) return i;
  return std::nullopt;
}

std::optional<std::size_t> find_variant(std::span<const Variant> variants, std::string_view text) {
  for (std::size_t i = 0; i < variants.size(); ++i)
    if (variants[i].name == text) return i;
  return std::nullopt;
}

std::vector<std::string_view> variant_names(std::span<const Variant> variants) {
  std::vector<std::string_view> names;
  for (const Variant& v : variants) names.push_back(v.name);
  return names;
}

}  // namespace

Result<std::size_t> read_unit_variant(const Value& v, std::span<const std::string_view> names,
                                      std::string_view unit_expected) {
  return read_unit_variant(v, Source::Tree, names, unit_expected);
}

// A bare string can name a unit variant; any other variant needs the object form with its name as
// the single key. The data is not checked here but returned by pointer for the caller to read, and
// a unit variant returns null.
Result<Tagged> read_external(const Value& v, std::span<const Variant> variants) {
  if (v.is_string()) {
    auto i = find_variant(variants, v.as_string());
    if (!i) return std::unexpected(unknown_variant(v.as_string(), variant_names(variants)));
    switch (variants[*i].data) {
      case VariantData::Unit: return Tagged{*i, nullptr};
      case VariantData::Newtype: return std::unexpected(invalid_type_text("unit variant", "newtype variant"));
      case VariantData::Tuple: return std::unexpected(invalid_type_text("unit variant", "tuple variant"));
      case VariantData::Struct: return std::unexpected(invalid_type_text("unit variant", "struct variant"));
    }
  }
  if (v.is_object()) {
    const Object& o = v.as_object();
    if (o.size() != 1) return std::unexpected(invalid_value(v, "map with a single key"));
    const auto& [key, data] = *o.begin();
    auto i = find_variant(variants, key);
    if (!i) return std::unexpected(unknown_variant(key, variant_names(variants)));
    // A unit variant also has an object form, with null as its data: {"A": null} gives the same
    // result as "A".
    if (variants[*i].data == VariantData::Unit) {
      if (!data.is_null()) return std::unexpected(invalid_type(data, "unit variant"));
      return Tagged{*i, nullptr};
    }
    return Tagged{*i, &data};
  }
  return std::unexpected(invalid_type(v, "string or map"));
}

namespace {

Result<std::size_t> read_tag(const Value& tag, Source source, std::span<const std::string_view> names) {
  if (tag.is_string()) {
    auto i = find_name(names, tag.as_string());
    if (!i) return std::unexpected(unknown_variant(tag.as_string(), names));
    return *i;
  }
  // Buffered input may give the tag as an index into `names`. With three names, 2 picks the last
  // and 3 fails with "expected variant index 0 <= i < 3".
  if (source == Source::Buffered && tag.kind() == Kind::UInt) {
    if (tag.as_uint() >= names.size())
      return std::unexpected(
          invalid_value(tag, "variant index 0 <= i < " + std::to_string(names.size())));
    return static_cast<std::size_t>(tag.as_uint());
  }
  return std::unexpected(invalid_type(tag, "variant identifier"));
}

}  // namespace

Result<InternallyTagged> read_internal(const Value& v, Source source, std::string_view enum_name,
                                       std::span<const std::string_view> names,
                                       std::string_view tag) {
  if (v.is_object()) {
    const Value* t = v.find(tag);
    if (!t) return std::unexpected(missing_field(tag));
    auto i = read_tag(*t, source, names);
    if (!i) return std::unexpected(std::move(i.error()));
    // The whole object is passed on, with the tag's key marked to be skipped by the record reader.
    return InternallyTagged{*i, RecordInput{&v, 0, tag}};
  }
  if (v.is_array()) {
    const Array& a = v.as_array();
    if (a.empty()) return std::unexpected(missing_field(tag));
    auto i = read_tag(a[0], source, names);
    if (!i) return std::unexpected(std::move(i.error()));
    // In the array form the tag is element 0, so the fields start at element 1 and lengths in
    // later messages do not count the tag.
    return InternallyTagged{*i, RecordInput{&v, 1, {}}};
  }
  std::string expected = "internally tagged enum ";
  expected += enum_name;
  return std::unexpected(invalid_type(v, expected));
}

}  // namespace corvanthel_base::json
