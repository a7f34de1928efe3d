// Helpers of the manifest tests: indented text of a value, and reading text along either path.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_base/json_writer.hpp"
#include "corvanthel_doc/adjust.hpp"

namespace manifest_test {

namespace json = corvanthel_base::json;
inline constexpr json::Source kTree = json::Source::Tree;
inline constexpr json::Source kBuffered = json::Source::Buffered;

// A value to read into; an adjustment has no default kind, so Invert stands in.
template <typename T>
T blank() {
  return T{};
}
template <>
inline corvanthel_doc::adjust::Adjustment blank<corvanthel_doc::adjust::Adjustment>() {
  return {corvanthel_doc::adjust::Adjustment::Invert{}};
}

// The indented text of `value` written at depth 0.
template <typename T>
std::string pretty(const T& value) {
  std::string out;
  json::Writer w(out);
  write_json(w, value);
  return out;
}

// "ok", or the failure message of reading `text` as a T.
template <typename T>
std::string outcome(std::string_view text, json::Source source) {
  auto tree = json::parse(text);
  if (!tree) return "parse: " + json::to_string(tree.error());
  T out = blank<T>();
  auto s = from_json(*tree, source, out);
  return s ? "ok" : s.error().message;
}

// `text` read as a T (a test failure when it does not read).
template <typename T>
T read_ok(std::string_view text, json::Source source) {
  T out = blank<T>();
  auto tree = json::parse(text);
  EXPECT_TRUE(tree) << text;
  if (!tree) return out;
  auto s = from_json(*tree, source, out);
  EXPECT_TRUE(s) << text << "\n-> " << (s ? "" : s.error().message);
  return out;
}

// The value is written exactly as `fixture` and the fixture reads back equal along both paths.
template <typename T>
void expect_fixture(const T& value, std::string_view fixture) {
  EXPECT_EQ(pretty(value), fixture);
  EXPECT_TRUE(read_ok<T>(fixture, kTree) == value) << fixture;
  EXPECT_TRUE(read_ok<T>(fixture, kBuffered) == value) << fixture;
}

// One row of a table of inputs: the text, and the outcome along the tree and buffered paths.
struct Case {
  const char* text;
  const char* tree;
  const char* buffered;  // nullptr: the same as along the tree
};

template <typename T>
void expect_cases(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(outcome<T>(c.text, kTree), c.tree) << "tree: " << c.text;
    EXPECT_EQ(outcome<T>(c.text, kBuffered), c.buffered ? c.buffered : c.tree) << "buffered: " << c.text;
  }
}

}  // namespace manifest_test
