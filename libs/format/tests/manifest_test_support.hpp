// Helpers of the manifest tests: indented text of a value, and reading text along either path.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_base/json_writer.hpp"
#include "corvanthel_doc/adjust.hpp"
#include "corvanthel_format/manifest/records.hpp"
#include "corvanthel_format/store.hpp"

namespace manifest_test {

namespace json = corvanthel_base::json;
inline constexpr json::Source kTree = json::Source::Tree;
inline constexpr json::Source kBuffered = json::Source::Buffered;

// A store for the manifest form of the document's records: what the writer stores is kept
// under the names the saver gives it, and read back from there; a name never stored reads as a
// blob of the name's own bytes or as a tile of zero bytes, so that records with made-up
// references read too.
class TestStore final : public corvanthel_format::store::Fetch {
 public:
  TestStore() : collect_(hashes_) {}
  corvanthel_format::convert::Sink& sink() { return collect_; }

  corvanthel_base::Expected<corvanthel_format::store::Bytes, corvanthel_format::FormatError> tile(
      std::string_view hash, std::size_t raw_len) override {
    if (auto it = collect_.tiles.find(std::string(hash)); it != collect_.tiles.end()) {
      const auto& data = it->second->data;
      return corvanthel_format::store::Bytes(data.begin(), data.end());
    }
    return corvanthel_format::store::Bytes(raw_len, 0);
  }
  corvanthel_base::Expected<corvanthel_format::store::SharedBytes, corvanthel_format::FormatError>
  blob(std::string_view hash) override {
    if (auto it = collect_.blobs.find(std::string(hash)); it != collect_.blobs.end())
      return it->second;
    return corvanthel_base::share_bytes(std::vector<std::uint8_t>(hash.begin(), hash.end()));
  }

 private:
  corvanthel_format::store::TileHashes hashes_;
  corvanthel_format::store::Collect collect_;
};

inline TestStore& test_store() {
  static TestStore store;
  return store;
}

// Whether T has JSON functions of its own; the document's records that hold bulk data have
// their manifest form instead, written and read through the test store with ids kept.
template <typename T>
concept OwnJson = requires(json::Writer& w, const T& v) {
  write_json(w, v);
};

template <typename T>
void write_any(json::Writer& w, const T& value) {
  if constexpr (OwnJson<T>) {
    write_json(w, value);
  } else {
    corvanthel_format::manifest::write_record(w, value, test_store().sink());
  }
}

template <typename T>
json::Status read_any(const json::Value& v, json::Source source, T& out) {
  if constexpr (OwnJson<T>) {
    return from_json(v, source, out);
  } else {
    corvanthel_format::manifest::Load load(test_store(), true);
    return corvanthel_format::manifest::read_record(v, source, load, out);
  }
}

// A value to read into; an adjustment has no default kind, so Invert stands in.
template <typename T>
T blank() {
  if constexpr (OwnJson<T>) {
    return T{};
  } else {
    return corvanthel_format::manifest::initial<T>();
  }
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
  write_any(w, value);
  return out;
}

// "ok", or the failure message of reading `text` as a T.
template <typename T>
std::string outcome(std::string_view text, json::Source source) {
  auto tree = json::parse(text);
  if (!tree) return "parse: " + json::to_string(tree.error());
  T out = blank<T>();
  auto s = read_any(*tree, source, out);
  return s ? "ok" : s.error().message;
}

// `text` read as a T (a test failure when it does not read).
template <typename T>
T read_ok(std::string_view text, json::Source source) {
  T out = blank<T>();
  auto tree = json::parse(text);
  EXPECT_TRUE(tree) << text;
  if (!tree) return out;
  auto s = read_any(*tree, source, out);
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
    EXPECT_EQ(outcome<T>(c.text, kBuffered), c.buffered ? c.buffered : c.tree)
        << "buffered: " << c.text;
  }
}

}  // namespace manifest_test
