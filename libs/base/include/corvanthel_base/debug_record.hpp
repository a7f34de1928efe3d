// Building blocks of the diagnostic text forms of records: "Name { field: value, ... }". Numbers,
// strings, kept byte buffers, optionals, lists and pairs print here; the records and enumerations
// of every library print through their own `debug_string`, found by argument lookup.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_base/debug_text.hpp"
#include "corvanthel_base/float_text.hpp"
#include "corvanthel_base/shared_bytes.hpp"

namespace corvanthel_base::debug {

// A string in double quotes, with '"', '\' and control characters escaped.
inline std::string quote(std::string_view text) { return debug_quote(text); }

inline std::string dbg(bool v) { return v ? "true" : "false"; }
inline std::string dbg(float v) { return float_debug_text(v); }
inline std::string dbg(double v) { return float_debug_text(v); }
inline std::string dbg(std::uint8_t v) { return std::to_string(v); }
inline std::string dbg(std::uint16_t v) { return std::to_string(v); }
inline std::string dbg(std::uint32_t v) { return std::to_string(v); }
inline std::string dbg(std::uint64_t v) { return std::to_string(v); }
inline std::string dbg(std::int32_t v) { return std::to_string(v); }
inline std::string dbg(const std::string& v) { return quote(v); }
inline std::string dbg(const SharedBytes& v) {
  return v ? "Some(<" + std::to_string(v->size()) + " bytes>)" : "None";
}
// Shared sample tables (a colour lookup's) print their length, not their values.
inline std::string dbg(const std::shared_ptr<const std::vector<float>>& v) {
  return v ? "Some(<" + std::to_string(v->size()) + " values>)" : "None";
}

template <typename T>
std::string dbg(const std::optional<T>& v);
template <typename T>
std::string dbg(const std::vector<T>& v);
template <typename T, std::size_t N>
std::string dbg(const std::array<T, N>& v);
template <typename A, typename B>
std::string dbg(const std::pair<A, B>& v);
// Records and enumerations: their own debug_string, found by argument lookup.
template <typename T>
  requires requires(const T& t) { debug_string(t); }
std::string dbg(const T& v) { return debug_string(v); }

template <typename It>
std::string list_text(It first, It last, const char* open, const char* close) {
  std::string out = open;
  for (It it = first; it != last; ++it) {
    if (it != first) out += ", ";
    out += dbg(*it);
  }
  out += close;
  return out;
}

template <typename T>
std::string dbg(const std::optional<T>& v) {
  return v ? "Some(" + dbg(*v) + ")" : "None";
}
template <typename T>
std::string dbg(const std::vector<T>& v) {
  return list_text(v.begin(), v.end(), "[", "]");
}
template <typename T, std::size_t N>
std::string dbg(const std::array<T, N>& v) {
  return list_text(v.begin(), v.end(), "[", "]");
}
template <typename A, typename B>
std::string dbg(const std::pair<A, B>& v) {
  return "(" + dbg(v.first) + ", " + dbg(v.second) + ")";
}

// Builds "Name { a: 1, b: 2 }", or "Name" for a record without fields.
class Rec {
 public:
  explicit Rec(std::string_view name) : out_(name) {}
  template <typename T>
  Rec& f(std::string_view field, const T& value) {
    out_ += first_ ? " { " : ", ";
    first_ = false;
    out_ += field;
    out_ += ": ";
    out_ += dbg(value);
    return *this;
  }
  // A field whose value is already text.
  Rec& raw(std::string_view field, const std::string& text) {
    out_ += first_ ? " { " : ", ";
    first_ = false;
    out_ += field;
    out_ += ": ";
    out_ += text;
    return *this;
  }
  std::string done() { return first_ ? out_ : out_ + " }"; }

 private:
  std::string out_;
  bool first_ = true;
};

}  // namespace corvanthel_base::debug
