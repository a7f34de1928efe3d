#include "corvanthel_engine/error.hpp"

#include <gtest/gtest.h>

namespace corvanthel_engine {
namespace {

TEST(EngineErrorTest, DisplayTexts) {
  const struct {
    EngineError error;
    const char* text;
  } cases[] = {
      {EngineError::unknown_command("layer.nope"), "unknown command `layer.nope`"},
      {EngineError::unavailable("edit.undo", "nothing to undo"),
       "command `edit.undo` is not available right now: nothing to undo"},
      // A reason holding back quotes and a colon is shown unchanged after the one ": ".
      {EngineError::unavailable("x", "`a`: b"), "command `x` is not available right now: `a`: b"},
      {EngineError::invalid_params("document.move", "missing `to`"), "invalid parameters for `document.move`: missing `to`"},
      {EngineError::no_document(), "no active document"},
      {EngineError::no_such_layer(LayerId{7}), "no such layer LayerId(7)"},
      {EngineError::failed("the active layer has no pixels"), "the active layer has no pixels"},
      {EngineError::failed(""), ""},
      {EngineError::cancelled(), "cancelled"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_string(c.error), c.text);
    EXPECT_EQ(fmt::format("{}", c.error), c.text);
  }
}

}  // namespace
}  // namespace corvanthel_engine
