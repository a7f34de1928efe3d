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

}  // namespace corvanthel_paint::testing
