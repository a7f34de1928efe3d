// Sessions with type layers for the type command tests.
#pragma once

#include <gtest/gtest.h>

#include <string_view>
#include <variant>

#include "fixture.hpp"
#include "corvanthel_doc/document.hpp"

namespace corvanthel_engine::testing {

namespace text = corvanthel_doc::text;

// The member `key` of an object result (a null value when it is missing).
inline const json::Value& get(const json::Value& v, std::string_view key) {
  static const json::Value missing;
  const json::Value* m = v.find(key);
  EXPECT_NE(m, nullptr) << key;
  return m ? *m : missing;
}

inline Session session_with(Document doc) {
  Session s;
  s.add_document(std::move(doc), std::nullopt);
  return s;
}

inline const Layer& layer_of(const Session& s, std::uint64_t id) {
  const Layer* l = s.active_doc()->doc->layer(LayerId{id});
  EXPECT_NE(l, nullptr);
  return *l;
}

inline const text::TextLayer& text_of(const Session& s, std::uint64_t id) {
  return std::get<text::TextLayer>(layer_of(s, id).content.kind);
}

inline std::uint64_t create(Session& s, std::string_view params) {
  return get(run(s, "type.create", params), "layer").as_uint();
}

// Runs `id` with `params` and checks one undo step that undoes and redoes exactly.
inline void expect_one_exact_step(Session& s, std::string_view id, std::string_view params) {
  DocState& d = *s.active_doc();
  const auto before = d.doc;
  const std::size_t steps = d.history.past().size();
  run(s, id, params);
  const auto after = d.doc;
  EXPECT_EQ(d.history.past().size(), steps + 1) << id;
  ASSERT_TRUE(s.undo());
  EXPECT_TRUE(*d.doc == *before) << id;
  ASSERT_TRUE(s.redo());
  EXPECT_TRUE(*d.doc == *after) << id;
}

}  // namespace corvanthel_engine::testing
