// Moving a layer, moving a document tab and the count group options read their parameters as
// their hand-written readers did: whole offsets within 32 bits, a layer by id or the selected
// ones, tab indices refused in the order the commands check them, and a group given alone made
// active. The outcomes below were recorded from the hand-written readers.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "corvanthel_doc/document.hpp"
#include "reader_rows.hpp"

namespace corvanthel_engine {
namespace declared_readers_moves_test {
namespace {

// The content bounds of every top-level layer of the active document, bottom first, and the
// documents' names in their order with the active one.
std::string placed(const Session& s) {
  // Each name is followed by its own comma, the last one too, so two documents read
  // `docs=Other,Doc,` and the text goes on with ` active=1`. The rows below hold this text letter
  // for letter: a new separator or another order of the parts here means changing each row that
  // shows a placement.
  std::string out = "docs=";
  for (const DocState& d : s.documents) out += d.doc->name + ",";
  // The active index is an optional, and 99 is printed when it is empty. The sessions of these
  // rows hold two documents, at 0 and 1, so 99 can't be taken for a real tab.
  out += fmt::format(" active={}", s.active.value_or(99));
  // With no active document the text ends after the index. The loop over the layers depends on
  // this check, as it goes through the pointer.
  if (const DocState* d = s.active_doc())
    for (const Layer& l : d->doc->layers) {
      // A layer whose content holds no pixels gives null here, and a value-initialised rectangle
      // is printed for it. The layer keeps its place in the text that way instead of dropping out
      // of it.
      const auto* pixels = l.content.pixels();
      // Bounds of the content and not of the canvas are what make a move visible: Layer 1 starts
      // at [4,4,12,12], so dx 2 and dy -1 give [6,3,14,11], while Background stays at [0,0,32,32].
      const auto b = pixels != nullptr ? pixels->content_bounds() : corvanthel_geom::Rect{};
      // A plain move adds dx to the first and third numbers and dy to the second and fourth. The
      // size, 8 by 8 for Layer 1, stays the same, so a row where it differed would mean that
      // content was cut or scaled and not just moved.
      out += fmt::format(" {}=[{},{},{},{}]", l.name, b.x0, b.y0, b.x1, b.y1);
    }
  return out;
}

// Layer 1 starts at [4,4,12,12]. A dx of 2.5 becomes 3 and gives [7,4,15,12]; -0.4 becomes 0, so
// there is no move and layer 999 goes unnoticed. The range is checked before the layer is looked
// up: 3000000000 with layer 999 fails on `dx`. 1e300 is reported as 9223372036854775807, the
// largest signed 64-bit integer. In the tab rows a `to` of 9 ends at index 1, the last of two
// tabs, and with `document` 7 a bad or missing `to` is reported first. A row with just `=> ` and a
// result left the placement as it was.
const reader_rows::Row kMoveRows[] = {
    // Move Layer: whole offsets, a key left out or of another type as no move; a layer by id
    // (anything else: the selected layers), checked only when there is a move.
    {"layer.translate", R"j({"dx":2,"dy":-1})j",
     "=> null | docs=Other,Doc, active=1 Background=[0,0,32,32] Layer 1=[6,3,14,11]"},
    {"layer.translate", R"j({"dx":2.5,"dy":"x"})j",
     "=> null | docs=Other,Doc, active=1 Background=[0,0,32,32] Layer 1=[7,4,15,12]"},
    {"layer.translate", R"j({"dx":-0.4,"layer":999})j", "=> null"},
    {"layer.translate", R"j({"dx":1,"layer":999})j", "error: no such layer LayerId(999)"},
    {"layer.translate", R"j({"dx":1,"layer":"x"})j",
     "=> null | docs=Other,Doc, active=1 Background=[0,0,32,32] Layer 1=[5,4,13,12]"},
    {"layer.translate", R"j({"dx":1,"layer":-3})j",
     "=> null | docs=Other,Doc, active=1 Background=[0,0,32,32] Layer 1=[5,4,13,12]"},
    {"layer.translate", R"j({"dy":3,"layer":$top})j",
     "=> null | docs=Other,Doc, active=1 Background=[0,0,32,32] Layer 1=[4,7,12,15]"},
    {"layer.translate", R"j({"dy":3,"layer":$bottom})j",
     "error: layer \"Background\" is position-locked"},
    {"layer.translate", R"j({"dx":3000000000,"layer":999})j",
     "error: invalid parameters for `layer.translate`: `dx` = 3000000000 is outside the 32-bit "
     "coordinate range"},
    {"layer.translate", R"j({"dx":1e300})j",
     "error: invalid parameters for `layer.translate`: `dx` = 9223372036854775807 is outside the "
     "32-bit coordinate range"},
    {"layer.translate", R"j({"dx":1})j", "error: layer \"Background\" is position-locked",
     "layer.selectBottom"},
    // Move Document: the moved tab first (refused when of another type or when there is none),
    // then the place it goes to.
    {"document.move", R"j({"document":"x","to":"y"})j",
     "error: invalid parameters for `document.move`: `document` must be a tab index"},
    {"document.move", R"j({"document":7,"to":"y"})j",
     "error: invalid parameters for `document.move`: `to` must be a tab index"},
    {"document.move", R"j({"document":7})j",
     "error: invalid parameters for `document.move`: missing `to`"},
    {"document.move", R"j({"document":1.0,"to":0})j",
     "error: invalid parameters for `document.move`: `document` must be a tab index"},
    {"document.move", R"j({"document":null,"to":0})j",
     "error: invalid parameters for `document.move`: `document` must be a tab index"},
    {"document.move", R"j({"to":1.5})j",
     "error: invalid parameters for `document.move`: `to` must be a tab index"},
    {"document.move", R"j({"to":null})j",
     "error: invalid parameters for `document.move`: `to` must be a tab index"},
    {"document.move", R"j({"to":9})j", "=> {\"document\":1}"},
    {"document.move", R"j({"document":0,"to":0})j", "=> {\"document\":0}"},
};

// gtest names a test by its suite and its own name, and `DeclaredReadersTest` is also the suite of
// the sibling tests, so the second name has to stay distinct for a filter or a failure to point to
// this table.
TEST(DeclaredReadersTest, MovesReadAsTheHandWrittenReadersDid) {
  // `placed` is handed over as the observer so that the rows can show where layers and tabs ended
  // up. `layer.translate` returns null, so without it a move by 3 and a move by 0 would both read
  // `=> null`.
  reader_rows::expect_rows(kMoveRows, {.observe = placed});
}

// Each after a marker in the first group and a second group, the active one.
void two_groups(Session& s) {
  // The marker goes in while the first group is the only one, which is why the rows show group 0
  // with a count of 1, the point [10,20] and a total of 1. ASSERT_TRUE returns from the function
  // it stands in, so this function has to return void, and a failure ends it and not the test
  // itself.
  ASSERT_TRUE(s.execute("count.add", testing::parse(R"({"x":10,"y":20})")));
  // The new group gets index 1, has no points and becomes active. The rows rely on this: a call
  // that names no usable group edits `B`, and an `activeGroup` of 0 can only come from the command
  // under test.
  ASSERT_TRUE(s.execute("count.newGroup", testing::parse(R"({"name":"B"})")));
}

// Group 1 is active at the start, so `activeGroup` 0 means that the command switched.
// `{"group":0}` does so; adding `visible` prevents it, and `active` switches as true but not as
// "yes". The values 0.0, "0" and -1 aren't usable indices and fall back to the active group, while
// 5 is an index without a group and fails. A `markerSize` of 99 comes out as 10; 4294967299 is
// 2^32 + 3 and comes out as 3. The colour value 0.6000000238418579 is 0.6 held as a float and
// printed as a double, so its digits have to stay complete.
const reader_rows::Row kCountGroupRows[] = {
    // Count Group Options: the group by a non-negative integer (the active one otherwise), made
    // active when asked or when it is the only key; sizes as written into their ranges.
    {"count.setGroup", R"j({"group":0})j",
     "=> "
     "{\"activeGroup\":0,\"groups\":[{\"color\":[1.0,0.0,0.0],\"count\":1,\"labelSize\":8,"
     "\"markerSize\":1,\"name\":\"Count Group "
     "1\",\"points\":[[10.0,20.0]],\"visible\":true},{\"color\":[0.0,0.6000000238418579,1.0],"
     "\"count\":0,\"labelSize\":8,\"markerSize\":1,\"name\":\"B\",\"points\":[],\"visible\":true}],"
     "\"total\":1}"},
    {"count.setGroup", R"j({"group":0,"visible":true})j",
     "=> "
     "{\"activeGroup\":1,\"groups\":[{\"color\":[1.0,0.0,0.0],\"count\":1,\"labelSize\":8,"
     "\"markerSize\":1,\"name\":\"Count Group "
     "1\",\"points\":[[10.0,20.0]],\"visible\":true},{\"color\":[0.0,0.6000000238418579,1.0],"
     "\"count\":0,\"labelSize\":8,\"markerSize\":1,\"name\":\"B\",\"points\":[],\"visible\":true}],"
     "\"total\":1}"},
    {"count.setGroup", R"j({"group":0,"active":true})j",
     "=> "
     "{\"activeGroup\":0,\"groups\":[{\"color\":[1.0,0.0,0.0],\"count\":1,\"labelSize\":8,"
     "\"markerSize\":1,\"name\":\"Count Group "
     "1\",\"points\":[[10.0,20.0]],\"visible\":true},{\"color\":[0.0,0.6000000238418579,1.0],"
     "\"count\":0,\"labelSize\":8,\"markerSize\":1,\"name\":\"B\",\"points\":[],\"visible\":true}],"
     "\"total\":1}"},
    {"count.setGroup", R"j({"group":0,"active":"yes","name":"A"})j",
     "=> "
     "{\"activeGroup\":1,\"groups\":[{\"color\":[1.0,0.0,0.0],\"count\":1,\"labelSize\":8,"
     "\"markerSize\":1,\"name\":\"A\",\"points\":[[10.0,20.0]],\"visible\":true},{\"color\":[0.0,0."
     "6000000238418579,1.0],\"count\":0,\"labelSize\":8,\"markerSize\":1,\"name\":\"B\",\"points\":"
     "[],\"visible\":true}],\"total\":1}"},
    {"count.setGroup", R"j({"group":0.0})j",
     "=> "
     "{\"activeGroup\":1,\"groups\":[{\"color\":[1.0,0.0,0.0],\"count\":1,\"labelSize\":8,"
     "\"markerSize\":1,\"name\":\"Count Group "
     "1\",\"points\":[[10.0,20.0]],\"visible\":true},{\"color\":[0.0,0.6000000238418579,1.0],"
     "\"count\":0,\"labelSize\":8,\"markerSize\":1,\"name\":\"B\",\"points\":[],\"visible\":true}],"
     "\"total\":1}"},
    {"count.setGroup", R"j({"group":"0"})j",
     "=> "
     "{\"activeGroup\":1,\"groups\":[{\"color\":[1.0,0.0,0.0],\"count\":1,\"labelSize\":8,"
     "\"markerSize\":1,\"name\":\"Count Group "
     "1\",\"points\":[[10.0,20.0]],\"visible\":true},{\"color\":[0.0,0.6000000238418579,1.0],"
     "\"count\":0,\"labelSize\":8,\"markerSize\":1,\"name\":\"B\",\"points\":[],\"visible\":true}],"
     "\"total\":1}"},
    {"count.setGroup", R"j({"group":5,"name":"x"})j",
     "error: invalid parameters for `count.setGroup`: no such count group"},
    {"count.setGroup", R"j({"group":-1})j",
     "=> "
     "{\"activeGroup\":1,\"groups\":[{\"color\":[1.0,0.0,0.0],\"count\":1,\"labelSize\":8,"
     "\"markerSize\":1,\"name\":\"Count Group "
     "1\",\"points\":[[10.0,20.0]],\"visible\":true},{\"color\":[0.0,0.6000000238418579,1.0],"
     "\"count\":0,\"labelSize\":8,\"markerSize\":1,\"name\":\"B\",\"points\":[],\"visible\":true}],"
     "\"total\":1}"},
    {"count.setGroup", R"j({})j",
     "=> "
     "{\"activeGroup\":1,\"groups\":[{\"color\":[1.0,0.0,0.0],\"count\":1,\"labelSize\":8,"
     "\"markerSize\":1,\"name\":\"Count Group "
     "1\",\"points\":[[10.0,20.0]],\"visible\":true},{\"color\":[0.0,0.6000000238418579,1.0],"
     "\"count\":0,\"labelSize\":8,\"markerSize\":1,\"name\":\"B\",\"points\":[],\"visible\":true}],"
     "\"total\":1}"},
    {"count.setGroup", R"j({"markerSize":99,"labelSize":1})j",
     "=> "
     "{\"activeGroup\":1,\"groups\":[{\"color\":[1.0,0.0,0.0],\"count\":1,\"labelSize\":8,"
     "\"markerSize\":1,\"name\":\"Count Group "
     "1\",\"points\":[[10.0,20.0]],\"visible\":true},{\"color\":[0.0,0.6000000238418579,1.0],"
     "\"count\":0,\"labelSize\":8,\"markerSize\":10,\"name\":\"B\",\"points\":[],\"visible\":true}]"
     ",\"total\":1}"},
    {"count.setGroup", R"j({"markerSize":4294967299,"labelSize":2.5})j",
     "=> "
     "{\"activeGroup\":1,\"groups\":[{\"color\":[1.0,0.0,0.0],\"count\":1,\"labelSize\":8,"
     "\"markerSize\":1,\"name\":\"Count Group "
     "1\",\"points\":[[10.0,20.0]],\"visible\":true},{\"color\":[0.0,0.6000000238418579,1.0],"
     "\"count\":0,\"labelSize\":8,\"markerSize\":3,\"name\":\"B\",\"points\":[],\"visible\":true}],"
     "\"total\":1}"},
    {"count.setGroup", R"j({"color":"#00ff00","name":7,"visible":0})j",
     "=> "
     "{\"activeGroup\":1,\"groups\":[{\"color\":[1.0,0.0,0.0],\"count\":1,\"labelSize\":8,"
     "\"markerSize\":1,\"name\":\"Count Group "
     "1\",\"points\":[[10.0,20.0]],\"visible\":true},{\"color\":[0.0,1.0,0.0],\"count\":0,"
     "\"labelSize\":8,\"markerSize\":1,\"name\":\"B\",\"points\":[],\"visible\":true}],\"total\":"
     "1}"},
    {"count.setGroup", R"j({"color":[0,0,1],"layer":3})j",
     "=> "
     "{\"activeGroup\":1,\"groups\":[{\"color\":[1.0,0.0,0.0],\"count\":1,\"labelSize\":8,"
     "\"markerSize\":1,\"name\":\"Count Group "
     "1\",\"points\":[[10.0,20.0]],\"visible\":true},{\"color\":[0.0,0.0,1.0],\"count\":0,"
     "\"labelSize\":8,\"markerSize\":1,\"name\":\"B\",\"points\":[],\"visible\":true}],\"total\":"
     "1}"},
    {"count.setGroup", R"j({"group":1})j",
     "=> "
     "{\"activeGroup\":1,\"groups\":[{\"color\":[1.0,0.0,0.0],\"count\":1,\"labelSize\":8,"
     "\"markerSize\":1,\"name\":\"Count Group "
     "1\",\"points\":[[10.0,20.0]],\"visible\":true},{\"color\":[0.0,0.6000000238418579,1.0],"
     "\"count\":0,\"labelSize\":8,\"markerSize\":1,\"name\":\"B\",\"points\":[],\"visible\":true}],"
     "\"total\":1}"},
};

// A row that succeeds lists both groups in full, so it checks the edited group and also that the
// other one kept its values.
TEST(DeclaredReadersTest, CountGroupOptionsReadAsTheHandWrittenReaderDid) {
  // No observer is given, since the command's own result already carries the groups. `.start` has
  // to stand before `.prepare` because C++20 takes designated initialisers only in the order in
  // which the members are declared.
  reader_rows::expect_rows(kCountGroupRows,
                           {.start = reader_rows::Start::Small, .prepare = two_groups});
}

}  // namespace
}  // namespace declared_readers_moves_test
}  // namespace corvanthel_engine
