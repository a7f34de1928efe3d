// EngineData values of the text tests: read from their text, and written in the one-line form
// for comparisons that do not depend on how float text reads back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "corvanthel_text/engine_data.hpp"

namespace corvanthel_text::test {

inline engine_data::Value read(std::string_view text) {
  auto v = engine_data::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : engine_data::Value();
}

inline std::string compact(const engine_data::Value& v) {
  std::string out;
  engine_data::write_compact(v, out);
  return out;
}

}  // namespace corvanthel_text::test
