// The value tree of JSON text written in a test.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "corvanthel_base/json.hpp"

namespace corvanthel_paint::testing {

inline corvanthel_base::json::Value parse(std::string_view text) {
  auto v = corvanthel_base::json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : corvanthel_base::json::Value{};
}

// `from` merged into `into`: object members merge recursively, anything else replaces.
inline void merge_tree(corvanthel_base::json::Value& into,
                       const corvanthel_base::json::Value& from) {
  if (!into.is_object() || !from.is_object()) {
    into = from;
    return;
  }
  for (const auto& [k, v] : from.as_object()) {
    corvanthel_base::json::Value* at = into.as_object().find(k);
    if (at) {
      merge_tree(*at, v);
    } else {
      into.as_object().insert_or_assign(k, v);
    }
  }
}

}  // namespace corvanthel_paint::testing
