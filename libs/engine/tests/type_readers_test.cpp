// The caret commands of type layers read their parameters as they did before they read through
// their declarations: required indices and finite numbers, a layer that may be left out or null,
// each refused in the order the commands check them. The outcomes were recorded from the
// hand-written readers.
#include <gtest/gtest.h>

#include "reader_rows.hpp"

namespace corvanthel_engine {
namespace {

// Each on a new type layer, the active one.
const reader_rows::Row kCaretRows[] = {
    {"type.hitTest", R"({})", "error: invalid parameters for `type.hitTest`: missing `x`",
     "type.create"},
    {"type.hitTest", R"({"x":"a","y":1})",
     "error: invalid parameters for `type.hitTest`: `x` must be a finite number", "type.create"},
    {"type.hitTest", R"({"x":1})", "error: invalid parameters for `type.hitTest`: missing `y`",
     "type.create"},
    {"type.hitTest", R"({"x":1,"y":2,"layer":"x"})",
     "error: invalid parameters for `type.hitTest`: `layer` must be a layer id", "type.create"},
    {"type.hitTest", R"({"x":1,"y":2,"layer":-1})",
     "error: invalid parameters for `type.hitTest`: `layer` must be a layer id", "type.create"},
    {"type.hitTest", R"({"x":1,"y":2,"layer":null})",
     "error: invalid parameters for `type.hitTest`: no type layer under the point", "type.create"},
    {"type.caret", R"({})", "error: invalid parameters for `type.caret`: missing `index`",
     "type.create"},
    {"type.caret", R"({"index":-1,"layer":"x"})",
     "error: invalid parameters for `type.caret`: `index` must be a character index",
     "type.create"},
    {"type.caret", R"({"index":1.0})",
     "error: invalid parameters for `type.caret`: `index` must be a character index",
     "type.create"},
    {"type.caret", R"({"index":0})",
     "=> {\"index\":0,\"line\":0,\"segment\":[[0.0,-11.625],[0.0,2.8977272510528564]]}",
     "type.create"},
    {"type.caret", R"({"index":0,"layer":"x"})",
     "error: invalid parameters for `type.caret`: `layer` must be a layer id", "type.create"},
    {"type.caret", R"({"index":0,"layer":null})",
     "=> {\"index\":0,\"line\":0,\"segment\":[[0.0,-11.625],[0.0,2.8977272510528564]]}",
     "type.create"},
    {"type.caret", R"({"index":99})",
     "error: invalid parameters for `type.caret`: index 99 is past the end of the text (0 "
     "characters)",
     "type.create"},
    {"type.navigate", R"({"index":0})",
     "error: invalid parameters for `type.navigate`: missing `move`", "type.create"},
    {"type.navigate", R"({"index":0,"move":5,"x":"a"})",
     "error: invalid parameters for `type.navigate`: missing `move`", "type.create"},
    {"type.navigate", R"({"index":0,"move":"end","x":null})", "=> {\"index\":0}", "type.create"},
    {"type.navigate", R"({"index":0,"move":"lineNext","x":"a","layer":"x"})",
     "error: invalid parameters for `type.navigate`: `x` must be a finite number", "type.create"},
    {"type.navigate", R"({"index":0,"move":"lineNext","x":3})", "=> {\"index\":0}", "type.create"},
    {"type.navigate", R"({"index":"x","move":"end"})",
     "error: invalid parameters for `type.navigate`: `index` must be a character index",
     "type.create"},
    {"type.navigate", R"({"index":0,"move":"bogus"})",
     "error: invalid parameters for `type.navigate`: move \"bogus\" must be wordPrev, wordNext, "
     "linePrev, lineNext, lineStart, lineEnd, start or end",
     "type.create"},
    {"type.navigate", R"({"index":0,"move":"end","layer":5.5})",
     "error: invalid parameters for `type.navigate`: `layer` must be a layer id", "type.create"},
};

TEST(TypeReadersTest, CaretCommandsReadAsBefore) { reader_rows::expect_rows(kCaretRows); }

}  // namespace
}  // namespace corvanthel_engine
