// EngineData: the PostScript-like text syntax in which PSD type layers keep their content and
// styling. A value tree with its reader, its pretty (type-tool block), compact and Txt2 writers,
// lookups that act on the first entry of a key, and the deep merge that lays a built tree over a
// stored one. Plain values and pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>
#include "corvanthel_base/expected.hpp"
#include "corvanthel_text/error.hpp"

namespace corvanthel_text::engine_data {

struct Entry;

// A name value ("/Left"), without its slash.
struct Name {
  std::string text;
  friend bool operator==(const Name&, const Name&) = default;
};

// A parenthesised string without the UTF-16 mark, kept as its raw bytes.
struct Bytes {
  std::string bytes;
  friend bool operator==(const Bytes&, const Bytes&) = default;
};

class Value {
 public:
  using Dict = std::vector<Entry>;
  using Array = std::vector<Value>;
  // Variants in this order: dictionary, array, UTF-16 string (UTF-8 in memory), integer, float,
  // boolean, name, raw byte string.
  using Variant = std::variant<Dict, Array, std::string, std::int64_t, double, bool, Name, Bytes>;

  Value();
  Value(Variant v);  // NOLINT(google-explicit-constructor): values are built from their payloads
  Value(const Value&);
  Value(Value&&) noexcept;
  Value& operator=(const Value&);
  Value& operator=(Value&&) noexcept;
  ~Value();

  // Defined after `Entry`, which a dictionary needs complete.
  [[nodiscard]] static Value dict();
  [[nodiscard]] static Value array();
  [[nodiscard]] static Value string(std::string text);
  [[nodiscard]] static Value integer(std::int64_t v);
  [[nodiscard]] static Value real(double v);
  [[nodiscard]] static Value boolean(bool v);
  [[nodiscard]] static Value name(std::string text);
  [[nodiscard]] static Value bytes(std::string raw);

  template <typename T>
  [[nodiscard]] const T* as() const {
    return std::get_if<T>(&v);
  }
  template <typename T>
  [[nodiscard]] T* as() {
    return std::get_if<T>(&v);
  }

  // The value of the first entry with `key` in a dictionary; none for other variants.
  [[nodiscard]] Value* get_mut(std::string_view key);
  [[nodiscard]] const Value* get(std::string_view key) const;
  // Replaces the first entry with `key`, else appends one; does nothing on other variants.
  void set(std::string_view key, Value value);
  // Walks `keys` through nested dictionaries, first entries only; none when a level fails.
  [[nodiscard]] const Value* path(std::initializer_list<std::string_view> keys) const;
  [[nodiscard]] Value* path_mut(std::initializer_list<std::string_view> keys);
  // Text of a string or name, or of raw bytes that are valid UTF-8.
  [[nodiscard]] std::optional<std::string_view> as_str() const;
  // A float, or an integer widened to a double.
  [[nodiscard]] std::optional<double> as_f64() const;

  Variant v;

  // Structural: same variant and equal contents; floats by IEEE equality.
  friend bool operator==(const Value& a, const Value& b);
};

struct Entry {
  std::string key;
  Value value;
  friend bool operator==(const Entry&, const Entry&) = default;
};

inline Value Value::dict() { return Value(Dict{}); }
inline Value Value::array() { return Value(Array{}); }
inline Value Value::string(std::string text) { return Value(Variant(std::move(text))); }
inline Value Value::integer(std::int64_t v) { return Value(Variant(v)); }
inline Value Value::real(double v) { return Value(Variant(v)); }
inline Value Value::boolean(bool v) { return Value(Variant(v)); }
inline Value Value::name(std::string text) { return Value(Name{std::move(text)}); }
inline Value Value::bytes(std::string raw) { return Value(Bytes{std::move(raw)}); }

// The reader: one forward pass over the bytes, nesting at most 64 containers deep.
class Parser {
 public:
  static constexpr int kMaxDepth = 64;

  explicit Parser(std::span<const std::uint8_t> input) : in_(input) {}
  explicit Parser(std::string_view input)
      : in_(reinterpret_cast<const std::uint8_t*>(input.data()), input.size()) {}

  // One value from the current position (root at depth 0); the position is left just behind
  // it and trailing bytes are not examined. Errors read "{message} at byte {offset}".
  [[nodiscard]] corvanthel_base::Expected<Value, TextError> value(int depth);
  // The name behind the "/" at the position; the position is left on the delimiter after it.
  [[nodiscard]] std::string name();
  [[nodiscard]] std::size_t position() const { return pos_; }

 private:
  std::span<const std::uint8_t> in_;
  std::size_t pos_ = 0;
};

// Convenience: the value at the start of `input`, or the error.
[[nodiscard]] corvanthel_base::Expected<Value, TextError> parse(std::string_view input);

// The text of a string payload that begins with the bytes FE FF (UTF-16 big-endian after them).
[[nodiscard]] std::string decode_string(std::string_view raw);

// The number text of a float in every writer: "3.0", ".5", "-.25", "123.45679", NaN as "0.0".
void append_float(std::string& out, double x);

// The pretty form at `level` tabs of indentation, as type-tool blocks hold it.
void write_value(const Value& value, int level, std::string& out);
// The one-line form.
void write_compact(const Value& value, std::string& out);
// The Txt2 form: a dictionary root's entries without the outer brackets.
[[nodiscard]] std::string write_txt2(const Value& root);

// `incoming` laid over `base`: dictionaries merge key by key (base order first, new keys after),
// arrays of equal length element by element, anything else is `incoming`. Past depth 32 the new
// value wins.
[[nodiscard]] Value merge_at(const Value& base, Value incoming, int depth);

}  // namespace corvanthel_text::engine_data
