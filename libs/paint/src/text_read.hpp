// Records read from JSON text front to back, as the text stands: the members of an object in the
// order they are written, a key given twice refused where it is read, the value of a key the
// record does not know skipped unread, and every failure placed where reading stopped (" at line
// L column C", the line 1-based, the column the bytes read on that line). The text has already
// been parsed once, so it is well formed: the reader only walks it.
//
// A value whose reader is written for value trees (a tile, a tip, the mixer settings) is taken
// whole from the text, parsed and read as a tree; a key it repeats is still refused, and its
// failures are placed at its end.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_base/try.hpp"

namespace corvanthel_paint::detail {

namespace json = corvanthel_base::json;

class TextCursor {
 public:
  explicit TextCursor(std::string_view text) : text_(text) {}

  void skip_space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\t' || text_[at_] == '\r'))
      ++at_;
  }
  // The next byte after white space ('\0' at the end).
  char peek() {
    skip_space();
    return at_ < text_.size() ? text_[at_] : '\0';
  }
  void take() { ++at_; }

  // A failure where reading stopped: after the last byte read.
  [[nodiscard]] json::Error here(std::string message) const { return at(std::move(message), at_); }
  // A failure at the next byte, not read yet.
  [[nodiscard]] json::Error next(std::string message) {
    skip_space();
    return at(std::move(message), std::min(at_ + 1, text_.size()));
  }
  // A reader's failure without a place, placed where reading stopped.
  [[nodiscard]] json::Status placed(json::Status status) const {
    if (status || status.error().line != 0) return status;
    return std::unexpected(here(std::move(status.error().message)));
  }

  // The scalar that starts here (a string, a number, true, false or null), read.
  json::Value scalar() {
    const std::size_t start = (skip_space(), at_);
    skip_scalar();
    return json::parse(text_.substr(start, at_ - start)).value();
  }
  // The text of the value that starts here, read.
  std::string_view value_text() {
    const std::size_t start = (skip_space(), at_);
    skip_value();
    return text_.substr(start, at_ - start);
  }
  // Skips the value that starts here, whatever it holds, nested values and repeated keys
  // included.
  void skip_value() {
    skip_space();
    std::size_t depth = 0;
    do {
      skip_space();
      const char c = text_[at_];
      if (c == '[' || c == '{') {
        ++depth;
        ++at_;
      } else if (c == ']' || c == '}') {
        --depth;
        ++at_;
      } else if (c == ',' || c == ':') {
        ++at_;
      } else {
        skip_scalar();
      }
    } while (depth > 0 && at_ < text_.size());
  }

  // The first key that an object in the text from `start` to here repeats, as "duplicate field
  // `key`" at the closing quote of the repetition.
  [[nodiscard]] std::optional<json::Error> repeated_key(std::size_t start) const;
  [[nodiscard]] std::size_t offset() const { return at_; }

 private:
  void skip_scalar() {
    if (text_[at_] == '"') {
      for (++at_; at_ < text_.size() && text_[at_] != '"'; ++at_)
        if (text_[at_] == '\\') ++at_;
      ++at_;
      return;
    }
    while (at_ < text_.size() &&
           std::string_view("+-.eE0123456789truefalsn").find(text_[at_]) != std::string_view::npos)
      ++at_;
  }
  [[nodiscard]] json::Error at(std::string message, std::size_t end) const {
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < end; ++i) {
      if (text_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    return json::Error{std::move(message), line, end - line_start};
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

inline std::optional<json::Error> TextCursor::repeated_key(std::size_t start) const {
  struct Frame {
    bool object;
    bool expecting_key;
    std::vector<std::string_view> keys;
  };
  std::vector<Frame> frames;
  for (std::size_t i = start; i < at_; ++i) {
    const char c = text_[i];
    if (c == '{' || c == '[') {
      frames.push_back({c == '{', c == '{', {}});
    } else if ((c == '}' || c == ']') && !frames.empty()) {
      frames.pop_back();
    } else if (c == ',' && !frames.empty() && frames.back().object) {
      frames.back().expecting_key = true;
    } else if (c == '"') {
      const std::size_t key_start = i + 1;
      for (++i; i < at_ && text_[i] != '"'; ++i)
        if (text_[i] == '\\') ++i;
      if (frames.empty() || !frames.back().object || !frames.back().expecting_key) continue;
      Frame& f = frames.back();
      const std::string_view key = text_.substr(key_start, i - key_start);
      if (std::find(f.keys.begin(), f.keys.end(), key) != f.keys.end())
        return at("duplicate field `" + std::string(key) + "`", i + 1);
      f.keys.push_back(key);
      f.expecting_key = false;
    }
  }
  return std::nullopt;
}

// A number or a flag: the scalar read by its tree reader; a container is refused before it.
template <typename T>
json::Status read_text_scalar(TextCursor& in, T& out) {
  const char c = in.peek();
  if (c == '[' || c == '{') {
    const json::Value found = c == '[' ? json::Value(json::Array{}) : json::Value(json::Object{});
    return in.placed(json::from_json(found, json::Source::Tree, out));
  }
  const json::Value v = in.scalar();
  return in.placed(json::from_json(v, json::Source::Tree, out));
}

// A unit enumeration: its name as a string, or an object whose only key is the name, with null.
// Anything else is "expected value"; `name` reads the name (a string value) into the value.
template <typename Name>
json::Status read_text_enum(TextCursor& in, const Name& name) {
  const char c = in.peek();
  if (c == '"') return in.placed(name(in.scalar()));
  if (c != '{') return std::unexpected(in.next("expected value"));
  in.take();
  if (in.peek() != '"') return std::unexpected(in.next("expected value"));
  CORVANTHEL_TRY(in.placed(name(in.scalar())));
  in.peek();
  in.take();  // the colon
  const char v = in.peek();
  if (v == '[' || v == '{')
    return std::unexpected(
        in.here(json::invalid_type_text(v == '[' ? "sequence" : "map", "unit").message));
  if (const json::Value unit = in.scalar(); !unit.is_null())
    return std::unexpected(in.here(json::invalid_type(unit, "unit").message));
  if (in.peek() != '}') return std::unexpected(in.here("expected value"));
  in.take();
  return {};
}

// A value read by a reader of value trees: taken whole, parsed, its repeated keys refused.
template <typename Read>
json::Status read_text_whole(TextCursor& in, const Read& read) {
  in.skip_space();
  const std::size_t start = in.offset();
  const json::Value v = json::parse(in.value_text()).value();
  if (auto repeated = in.repeated_key(start)) return std::unexpected(std::move(*repeated));
  return in.placed(read(v));
}

// An array of exactly N values ("an array of length N"): fewer fail at its end, more at the first
// one too many ("trailing characters").
template <typename T, std::size_t N, typename Member>
json::Status read_text_array(TextCursor& in, std::array<T, N>& out, const Member& member) {
  const std::string expecting = "an array of length " + std::to_string(N);
  const char c = in.peek();
  if (c == '{') return std::unexpected(in.here(json::invalid_type_text("map", expecting).message));
  if (c != '[') return std::unexpected(in.here(json::invalid_type(in.scalar(), expecting).message));
  in.take();
  std::array<T, N> values = out;
  for (std::size_t i = 0;; ++i) {
    if (in.peek() == ']') {
      in.take();
      if (i < N) return std::unexpected(in.here(json::invalid_length(i, expecting).message));
      break;
    }
    if (i > 0) in.take();  // the comma
    if (i == N) return std::unexpected(in.next("trailing characters"));
    CORVANTHEL_TRY(member(in, values[i]));
  }
  out = values;
  return {};
}

// The members of a record as a mapping lists them, each with the reader of its text.
template <typename Member>
class TextRead {
 public:
  struct Field {
    std::string_view key;
    bool required;
    std::function<json::Status(TextCursor&)> read;
    bool seen = false;
  };

  explicit TextRead(const Member& member) : member_(member) {}

  template <typename T>
  void field(std::string_view key, T& v) {
    add(key, true, v);
  }
  template <typename T>
  void defaulted(std::string_view key, T& v) {
    add(key, false, v);
  }
  template <typename T, typename C>
  void field_with(std::string_view key, T& v, const C& codec) {
    add_with(key, true, v, codec);
  }
  template <typename T, typename C>
  void defaulted_with(std::string_view key, T& v, const C& codec) {
    add_with(key, false, v, codec);
  }

  std::vector<Field> fields;

 private:
  template <typename T>
  void add(std::string_view key, bool required, T& v) {
    fields.push_back(
        {key, required, [&member = member_, &v](TextCursor& in) { return member(in, v); }});
  }
  template <typename T, typename C>
  void add_with(std::string_view key, bool required, T& v, C codec) {
    fields.push_back({key, required, [&v, codec](TextCursor& in) {
                        return read_text_whole(in, [&](const json::Value& e) {
                          return codec.read(e, json::Source::Tree, v);
                        });
                      }});
  }
  const Member& member_;
};

// A record from its object or its array form, starting from `out`; `member` reads each member's
// text, and `aliases` gives second names of keys (the value under one is the key's, and both
// at once are one member given twice).
template <typename T, typename Map, typename Member>
json::Status read_text_record(
    TextCursor& in, std::string_view expecting, T& out, const Map& map, const Member& member,
    std::span<const std::pair<std::string_view, std::string_view>> aliases = {}) {
  T v = out;
  TextRead<Member> io(member);
  map(io, v);
  auto& fields = io.fields;
  const char c = in.peek();
  if (c == '{') {
    in.take();
    while (in.peek() != '}') {
      if (in.peek() == ',') {
        in.take();
        continue;
      }
      const json::Value key = in.scalar();
      std::string_view name = key.as_string();
      for (const auto& [alias, to] : aliases)
        if (name == alias) name = to;
      auto f =
          std::find_if(fields.begin(), fields.end(), [&](const auto& e) { return e.key == name; });
      if (f != fields.end() && f->seen)
        return std::unexpected(in.here("duplicate field `" + std::string(name) + "`"));
      in.peek();
      in.take();  // the colon
      if (f == fields.end()) {
        in.skip_value();
        continue;
      }
      f->seen = true;
      CORVANTHEL_TRY(f->read(in));
    }
    in.take();
    for (const auto& f : fields)
      if (f.required && !f.seen)
        return std::unexpected(in.here(json::missing_field(f.key).message));
  } else if (c == '[') {
    in.take();
    std::size_t i = 0;
    for (;; ++i) {
      if (in.peek() == ']') {
        in.take();
        break;
      }
      if (i > 0) in.take();  // the comma
      if (i == fields.size()) return std::unexpected(in.next("trailing characters"));
      CORVANTHEL_TRY(fields[i].read(in));
    }
    for (std::size_t k = i; k < fields.size(); ++k) {
      if (!fields[k].required) continue;
      const std::string with = std::string(expecting) + " with " + std::to_string(fields.size()) +
                               (fields.size() == 1 ? " element" : " elements");
      return std::unexpected(in.here(json::invalid_length(i, with).message));
    }
  } else {
    return std::unexpected(in.here(json::invalid_type(in.scalar(), expecting).message));
  }
  out = std::move(v);
  return {};
}

}  // namespace corvanthel_paint::detail
