/*
 * Checks the texts of engine errors and the errors that the active-layer lookups return. The first
 * test sends a table of errors through both to_string and fmt. The second takes one session
 * through three states, no document, a document without layers and a document with one, and holds
 * active_layer and active_layer_of to the same answer in each.
 */
#include "corvanthel_engine/error.hpp"

#include <gtest/gtest.h>

#include "core/active_layer.hpp"
#include "corvanthel_engine/session.hpp"
#include "fixture.hpp"

namespace corvanthel_engine {
namespace error_test {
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
      {EngineError::no_document_open(), "no document open"},
  };
  for (const auto& c : cases) {
    // Both ways of printing are held to one text, so a formatter that drifts from to_string fails
    // here.
    EXPECT_EQ(to_string(c.error), c.text);
    EXPECT_EQ(fmt::format("{}", c.error), c.text);
  }
}

using testing::small_document;

// The active layer's lookup gives typed errors; its text form gives their texts.
TEST(EngineErrorTest, ActiveLayerWithoutDocumentOrLayer) {
  Session s;
  EXPECT_EQ(active_layer(s).error(), EngineError::no_document_open());
  EXPECT_EQ(active_layer_of(s).error(), EngineError::no_document_open());
  EXPECT_EQ(to_string(active_layer_of(s).error()), "no document open");

  // A document that is open but has no layers must give a different error from a session with no
  // document.
  Document empty = small_document();
  empty.layers.clear();
  s.add_document(std::move(empty), std::nullopt);
  EXPECT_EQ(active_layer(s).error(), EngineError::failed("no active layer"));
  EXPECT_EQ(active_layer_of(s).error(), EngineError::failed("no active layer"));

  s.add_document(small_document(), std::nullopt);
  // Asserted rather than expected, because the next lines dereference the lookup.
  ASSERT_TRUE(active_layer(s));
  EXPECT_EQ((*active_layer(s))->name, "Layer 1");
  EXPECT_EQ(*active_layer_of(s), *active_layer(s));
}

}  // namespace
}  // namespace error_test
}  // namespace corvanthel_engine
