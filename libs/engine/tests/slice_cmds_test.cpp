/*
 * Checks slices, the rectangles that cut a canvas into parts, through the session's command
 * dispatch. Stored slices are either user slices, which stay where they were put, or layer-based
 * ones, which are refitted to their layer's bounds plus outsets when a command runs; canvas that
 * no stored slice covers is listed as automatic slices. The tests follow this from refitting and
 * listing through locking, cutting along guides, clearing and addressing to promoting, deleting
 * and dividing. Many run `session.inspect` first so that stale rectangles are settled before the
 * state is compared.
 */
#include "slice/slice_cmds.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "corvanthel_doc/document.hpp"
#include "fixture.hpp"

namespace corvanthel_geom {
// Rectangles read as their edges in test failures.
inline void PrintTo(const Rect& r, std::ostream* os) { *os << debug_string(r); }
}  // namespace corvanthel_geom

namespace corvanthel_engine {
namespace slice_cmds_test {
namespace {

using namespace testing;
using corvanthel_doc::slices::Slice;
using corvanthel_doc::slices::SliceOrigin;

// Outsets are given as top, left, bottom, right. Without a layer the result is an orphan, which
// the next refit removes.
Slice layer_slice(std::uint32_t id, std::optional<LayerId> layer, const Rect& rect,
                  std::array<std::int32_t, 4> outsets = {0, 0, 0, 0}) {
  Slice s;
  s.id = id;
  s.origin = SliceOrigin::layer;
  s.layer = layer;
  s.rect = rect;
  s.outsets = outsets;
  return s;
}

// A 32 × 32 document: "Layer 1" red over (4, 4)-(12, 12), "Layer 2" over (20, 22)-(24, 30), and
// four stored slices: 1 follows "Layer 1" with outsets (top 2, left 3, bottom 4, right 5) and a
// stale rectangle, 2 is a user slice, 3 follows "Layer 2", 4 is layer-based without a layer.
struct SliceSession {
  Session s;
  LayerId l1, l2;

  SliceSession() {
    Document doc = small_document();
    // The new layer goes on top, so it is the active one when the session opens the document;
    // tests that need "Layer 1" must select it.
    doc.layers.push_back(pixel_layer("Layer 2", {20, 22, 24, 30}, {0, 0, 1, 1}));
    // The ids are copied before the document is moved into the session.
    l1 = doc.layers[1].id;
    l2 = doc.layers[2].id;
    // The origin stays at its default, which is the user one.
    Slice user;
    user.id = 2;
    user.rect = {0, 0, 8, 8};
    doc.slices.list = {layer_slice(1, l1, {100, 100, 101, 101}, {2, 3, 4, 5}), user,
                       layer_slice(3, l2, {20, 22, 24, 30}),
                       layer_slice(4, std::nullopt, {1, 1, 2, 2})};
    s.add_document(std::move(doc), std::nullopt);
  }
  // Looks the document up anew on each call, since commands may replace it. A reference from here
  // should not be kept across a command.
  const Document& doc() { return *s.active_doc()->doc; }
  // Keeps the stored order, so comparisons also check where a slice sits in the list.
  std::vector<std::pair<std::uint32_t, Rect>> slices() {
    std::vector<std::pair<std::uint32_t, Rect>> out;
    for (const auto& slice : doc().slices.list) out.emplace_back(slice.id, slice.rect);
    return out;
  }
};

using Listed = std::vector<std::pair<std::uint32_t, Rect>>;

// Refitting is upkeep, not an edit: it happens around a command that changes nothing itself, and
// leaves the revision and the undo history alone.
TEST(SliceFollowTest, AnyCommandRefitsStaleSlicesWithoutAnEditOfItsOwn) {
  SliceSession f;
  const auto revision = f.s.active_doc()->revision;
  const auto steps = f.s.active_doc()->history.past().size();
  run(f.s, "session.inspect");
  // (4, 4)-(12, 12) grown by left 3, top 2, right 5, bottom 4; the slice without a layer is gone.
  EXPECT_EQ(f.slices(), (Listed{{1, {1, 2, 17, 16}}, {2, {0, 0, 8, 8}}, {3, {20, 22, 24, 30}}}));
  EXPECT_EQ(f.s.active_doc()->revision, revision);
  EXPECT_EQ(f.s.active_doc()->history.past().size(), steps);
}

TEST(SliceFollowTest, SlicesFollowTheirLayersThroughEditsAndUndo) {
  SliceSession f;
  run(f.s, "image.imageRotation.180");
  // Turned half way on the 32 × 32 canvas: (4, 4)-(12, 12) lands on (20, 20)-(28, 28) and
  // (20, 22)-(24, 30) on (8, 2)-(12, 10). The user slice turns with the canvas.
  const auto after_turn = f.slices();
  ASSERT_EQ(after_turn.size(), 3u);
  // Outsets belong to the canvas directions and do not turn with the layer: (20, 20)-(28, 28)
  // grows to 20 − 3, 20 − 2, 28 + 5, 28 + 4. The right edge 33 lies beyond the canvas and is kept.
  EXPECT_EQ(after_turn[0], (std::pair<std::uint32_t, Rect>{1, {17, 18, 33, 32}}));
  EXPECT_EQ(after_turn[2], (std::pair<std::uint32_t, Rect>{3, {8, 2, 12, 10}}));
  run(f.s, "edit.undo");
  // Undo puts the layer back at (4, 4)-(12, 12), and the slice is again 4 − 3, 4 − 2, 12 + 5, 12 +
  // 4.
  EXPECT_EQ(f.slices()[0], (std::pair<std::uint32_t, Rect>{1, {1, 2, 17, 16}}));
  EXPECT_EQ(f.slices()[2], (std::pair<std::uint32_t, Rect>{3, {20, 22, 24, 30}}));
}

// A layer-based slice cannot exist without its layer, so deleting the layer takes the slice along.
// The user slice and the slice of the other layer are untouched.
TEST(SliceFollowTest, DeletingTheLayerRemovesItsSlice) {
  SliceSession f;
  run(f.s, "layer.delete", fmt::format(R"({{"layer":{}}})", f.l1.value));
  EXPECT_EQ(f.slices(), (Listed{{2, {0, 0, 8, 8}}, {3, {20, 22, 24, 30}}}));
  // Undo brings back the document as it was, the slice with its layer.
  run(f.s, "edit.undo");
  EXPECT_EQ(f.slices(), (Listed{{1, {1, 2, 17, 16}}, {2, {0, 0, 8, 8}}, {3, {20, 22, 24, 30}}}));
}

TEST(SliceFollowTest, AnEmptiedLayerLeavesAnEmptyRectangle) {
  SliceSession f;
  // Clearing works on the active layer, and "Layer 2" is active after opening.
  f.s.active_doc()->select_only(f.l1);
  run(f.s, "select.all");
  run(f.s, "edit.clear");
  // Outsets are not added to empty bounds; otherwise the rectangle would be (-3, -2)-(5, 4). The
  // slice itself stays, because its layer still exists.
  EXPECT_EQ(f.slices()[0], (std::pair<std::uint32_t, Rect>{1, {0, 0, 0, 0}}));
}

TEST(SliceFollowTest, GroupBoundsAreTheUnionOfVisibleChildren) {
  Document doc = small_document();
  Layer a = pixel_layer("A", {2, 3, 6, 7}, {1, 0, 0, 1});
  Layer b = pixel_layer("B", {10, 1, 14, 4}, {0, 1, 0, 1});
  Layer hidden = pixel_layer("Hidden", {0, 0, 30, 30}, {0, 0, 1, 1});
  hidden.visible = false;
  // Copied now because `b` is moved into the group, and the command below needs its id.
  const LayerId b_id = b.id;
  std::vector<Layer> children;
  children.push_back(std::move(a));
  children.push_back(std::move(b));
  children.push_back(std::move(hidden));
  Layer group("Group", LayerContent::group(std::move(children)));
  // From (2, 3)-(6, 7) and (10, 1)-(14, 4) the union takes the smallest left and top, 2 and 1, and
  // the largest right and bottom, 14 and 7. Counting the hidden child would have stretched it to
  // (0, 0)-(30, 30).
  EXPECT_EQ(slice_cmds::layer_bounds(group), (Rect{2, 1, 14, 7}));
  // The layer's own visibility does not count; a hidden group still has bounds.
  group.visible = false;
  EXPECT_EQ(slice_cmds::layer_bounds(group), (Rect{2, 1, 14, 7}));
  group.visible = true;

  const LayerId group_id = group.id;
  doc.layers.push_back(std::move(group));
  // The slice starts with an empty rectangle, so the value checked below can come from the refit
  // alone.
  doc.slices.list = {layer_slice(1, group_id, {})};
  Session s;
  s.add_document(std::move(doc), std::nullopt);
  // Hiding a child changes the group's bounds without touching its pixels. With B hidden, A's
  // rectangle is what remains.
  run(s, "layer.setProps", fmt::format(R"({{"layer":{},"visible":false}})", b_id.value));
  EXPECT_EQ(s.active_doc()->doc->slices.list[0].rect, (Rect{2, 3, 6, 7}));
}

// Layers with nothing to measure give the rectangle at the origin with all edges 0, whether they
// are rasters or groups.
TEST(SliceFollowTest, LayersWithoutPixelsHaveNoBounds) {
  Layer empty_raster = pixel_layer("Empty", {}, {});
  Layer empty_group("Group", LayerContent::group());
  for (const Layer* layer : {&empty_raster, &empty_group})
    EXPECT_EQ(slice_cmds::layer_bounds(*layer), (Rect{0, 0, 0, 0})) << layer->name;
}

// The value under `key` of the object `v`; null when it has none.
const json::Value& slice_member(const json::Value& v, std::string_view key) {
  // Static, so the reference returned for a missing key stays valid after the call.
  static const json::Value none;
  const json::Value* found = v.find(key);
  return found != nullptr ? *found : none;
}
// The reference points into `list_result`, so the caller has to keep that value alive. An index
// past the end throws and fails the test.
const json::Value& listed_slice(const json::Value& list_result, std::size_t i) {
  return slice_member(list_result, "slices").as_array().at(i);
}

// A 32 × 32 document with the slice options of every kind set on one user slice, and nothing
// else stored: the rest of the canvas is automatic.
Session listed_session() {
  Document doc = small_document();
  Slice s;
  s.id = 7;
  s.name = "hero";
  s.rect = {-4, 0, 16, 40};  // reaches beyond the canvas on two sides
  s.kind = corvanthel_doc::slices::SliceKind::table;
  s.url = "u";
  s.target = "t";
  s.message = "m";
  s.alt = "a";
  s.cellText = "c";
  // The origin is still the user one, so this layer is listed but does not move the rectangle.
  s.layer = doc.layers[1].id;
  // The first byte is alpha: 255, then 255, 128, 0 for red, green and blue, listed as #ff8000.
  s.background = std::array<std::uint8_t, 4>{255, 255, 128, 0};
  doc.slices.list = {s};
  Session session;
  session.add_document(std::move(doc), std::nullopt);
  return session;
}

// Listed rectangles are x, y, width, height, while stored ones are edges. The stored (-4, 0)-(16,
// 40) is clipped to [0, 0, 16, 32], and the remaining (16, 0)-(32, 32) reads [16, 0, 16, 32].
TEST(SliceListTest, ListsStoredSlicesWithTheirOptionsAndAutomaticOnesEmpty) {
  Session s = listed_session();
  const json::Value out = run(s, "slice.list");
  // The layer id differs from run to run, and the automatic name is not fixed by this test, so
  // both are filled into the expected text.
  const auto layer = s.active_doc()->doc->layers[1].id.value;
  // The stored slice is clipped to (0, 0)-(16, 32); the automatic one covers (16, 0)-(32, 32).
  EXPECT_EQ(out, parse(fmt::format(
                     R"({{"slices":[)"
                     R"({{"number":1,"id":7,"origin":"user","name":"hero","rect":[0,0,16,32],)"
                     R"("kind":"table","layer":{},"url":"u","target":"t","message":"m","alt":"a",)"
                     R"("cellText":"c","background":"#ff8000"}},)"
                     R"({{"number":2,"id":null,"origin":"auto","name":"{}","rect":[16,0,16,32],)"
                     R"("kind":"image","layer":null,"url":"","target":"","message":"","alt":"",)"
                     R"("cellText":"","background":null}}],"locked":false}})",
                     layer, slice_member(listed_slice(out, 1), "name").as_string())));
}

TEST(SliceListTest, ADocumentWithoutStoredSlicesIsOneAutomaticSliceOfTheCanvas) {
  Session s;
  s.add_document(small_document(20, 10), std::nullopt);
  const json::Value out = run(s, "slice.list");
  ASSERT_EQ(slice_member(out, "slices").as_array().size(), 1u);
  const json::Value& only = listed_slice(out, 0);
  EXPECT_EQ(slice_member(only, "number"), json::Value(std::uint64_t{1}));
  // An automatic slice is computed for the listing and not stored, so its id is null; it is
  // addressed by its number.
  EXPECT_EQ(slice_member(only, "id"), json::Value());
  EXPECT_EQ(slice_member(only, "origin"), json::Value("auto"));
  EXPECT_EQ(slice_member(only, "rect"), parse("[0,0,20,10]"));
  EXPECT_FALSE(slice_member(only, "name").as_string().empty());
}

// "view.lockSlices": "on" sets the lock when it is a boolean; anything else toggles it.
TEST(SliceLockTest, OnSetsTheLockAndAnythingElseTogglesIt) {
  struct Case {
    const char* params;
    bool before, after;
  };
  // The states before are chosen to tell setting from toggling: `"on": true` keeps a set lock set,
  // while `"on": 1` releases it, because a number is not a boolean.
  const Case cases[] = {
      {"null", false, true},
      {"{}", true, false},
      {R"({"on":"yes"})", false, true},
      {R"({"on":1})", true, false},
      {R"({"on":true})", true, true},
      {R"({"on":false})", false, false},
      {R"({"on":true})", false, true},
      {R"({"on":false})", true, false},
  };
  Session s;
  s.add_document(small_document(), std::nullopt);
  for (const Case& c : cases) {
    // Set directly, so each case stands alone and does not depend on the result of the one before.
    s.slices_locked = c.before;
    const auto steps = s.active_doc()->history.past().size();
    EXPECT_EQ(run(s, "view.lockSlices", c.params),
              parse(c.after ? R"({"locked":true})" : R"({"locked":false})"))
        << c.params;
    EXPECT_EQ(s.slices_locked, c.after) << c.params;
    // The lock belongs to the session's view and not to the document, so changing it adds no undo
    // step.
    EXPECT_EQ(s.active_doc()->history.past().size(), steps) << c.params;
  }
}

TEST(SliceLockTest, TheLockHoldsForEveryDocumentAndListingStillWorks) {
  Session s;
  EXPECT_EQ(run_error(s, "view.lockSlices"),
            "command `view.lockSlices` is not available right now: no document open");
  // Both rules return the reason for a refusal, or nullopt when the command may run.
  EXPECT_EQ(slice_cmds::unlocked(s), "no document open");
  EXPECT_EQ(slice_cmds::has_slices(s), "no document open");
  s.add_document(small_document(), std::nullopt);
  EXPECT_EQ(slice_cmds::unlocked(s), std::nullopt);
  EXPECT_EQ(slice_cmds::has_slices(s), "the document has no user or layer-based slices");
  run(s, "view.lockSlices", R"({"on":true})");
  // Added after the lock was set, to show that it also covers documents opened later.
  s.add_document(small_document(), std::nullopt);
  for (const std::size_t doc : {0u, 1u}) {
    s.active = doc;
    EXPECT_EQ(slice_cmds::unlocked(s), "slices are locked (View \u203a Lock Slices)");
    // Neither document has slices, yet the lock is the reason given: it is checked before the list
    // is.
    EXPECT_EQ(slice_cmds::has_slices(s), "slices are locked (View \u203a Lock Slices)");
    EXPECT_EQ(slice_member(run(s, "slice.list"), "locked"), json::Value(true));
  }
}

// "slice.fromGuides" on a 100 × 80 canvas that stores one user slice: the grid cells of the
// guides that round to a position strictly inside the canvas, ids from 1 in row-major order.
TEST(SliceFromGuidesTest, GuidesInsideTheCanvasCutItIntoCells) {
  struct Case {
    std::vector<float> vertical, horizontal;
    Listed cells;
  };
  // Each guide is rounded first and then tested against the canvas, so 50.4 cuts at 50. Halves
  // round away from zero: 40.5 gives 41, while 79.5 gives 80, which is the bottom edge and cuts
  // nothing.
  const Case cases[] = {
      // 120 lies beyond the width and 0.3 rounds to the top edge: both pass.
      {{50.4f, 120.0f}, {0.3f}, {{1, {0, 0, 50, 80}}, {2, {50, 0, 100, 80}}}},
      // Two guides that round to the same position give one edge; 79.5 rounds away to 80.
      {{30.2f, 29.6f}, {79.5f, 40.5f},
       {{1, {0, 0, 30, 41}}, {2, {30, 0, 100, 41}}, {3, {0, 41, 30, 80}}, {4, {30, 41, 100, 80}}}},
      // Guides on the far edges and at 1 and W - 1.
      {{1.0f, 99.0f, 100.0f, 0.0f}, {},
       {{1, {0, 0, 1, 80}}, {2, {1, 0, 99, 80}}, {3, {99, 0, 100, 80}}}},
  };
  for (const Case& c : cases) {
    Session s;
    Document doc = small_document(100, 80);
    // The stored slice is there to be replaced. Ids start again from 1 instead of going on after
    // 9, and the old slice is missing from the result.
    Slice old;
    old.id = 9;
    old.rect = {5, 5, 10, 10};
    doc.slices.list = {old};
    doc.guides.vertical = c.vertical;
    doc.guides.horizontal = c.horizontal;
    s.add_document(std::move(doc), std::nullopt);
    EXPECT_EQ(run(s, "slice.fromGuides"),
              parse(fmt::format(R"({{"slices":{}}})", c.cells.size())));
    Listed got;
    for (const auto& slice : s.active_doc()->doc->slices.list) {
      got.emplace_back(slice.id, slice.rect);
      EXPECT_EQ(slice.origin, SliceOrigin::user);
    }
    EXPECT_EQ(got, c.cells);
    EXPECT_EQ(s.active_doc()->history.current_label(), "Slices From Guides");
  }
}

TEST(SliceFromGuidesTest, WithoutAGuideInsideTheCanvasNothingChanges) {
  Session s;
  Document doc = small_document(100, 80);
  // After rounding, 0.4 is the left edge 0, 100 the right edge, -3 lies outside and 79.6 is the
  // bottom edge 80. None cuts the canvas.
  doc.guides.vertical = {0.4f, 100.0f, -3.0f};
  doc.guides.horizontal = {79.6f};
  Slice kept;
  kept.id = 4;
  kept.rect = {1, 2, 3, 4};
  doc.slices.list = {kept};
  s.add_document(std::move(doc), std::nullopt);
  const auto steps = s.active_doc()->history.past().size();
  EXPECT_EQ(run_error(s, "slice.fromGuides"), "the document has no guides inside the canvas");
  // The refusal comes before the stored slices are replaced, so a failed command loses nothing.
  EXPECT_EQ(s.active_doc()->doc->slices.list, std::vector<Slice>{kept});
  EXPECT_EQ(s.active_doc()->history.past().size(), steps);
}

// User and layer-based slices are removed together as one undo step, so a single undo brings back
// all three.
TEST(SliceClearTest, ClearingRemovesUserAndLayerBasedSlicesInOneStep) {
  SliceSession f;
  run(f.s, "session.inspect");  // the slice without a layer goes: two user-drawn, one following
  ASSERT_EQ(f.slices().size(), 3u);
  EXPECT_EQ(run(f.s, "view.clearSlices"), parse(R"({"cleared":3})"));
  EXPECT_TRUE(f.doc().slices.list.empty());
  EXPECT_EQ(f.s.active_doc()->history.current_label(), "Clear Slices");
  // With nothing stored, the listing falls back to one automatic slice over the whole canvas.
  const json::Value listed = run(f.s, "slice.list");
  ASSERT_EQ(slice_member(listed, "slices").as_array().size(), 1u);
  EXPECT_EQ(slice_member(listed_slice(listed, 0), "rect"), parse("[0,0,32,32]"));
  // With nothing stored the command is refused by its rule.
  EXPECT_EQ(run_error(f.s, "view.clearSlices"),
            "command `view.clearSlices` is not available right now: the document has no user or "
            "layer-based slices");
  run(f.s, "edit.undo");
  EXPECT_EQ(f.slices().size(), 3u);
}

// Addressing, the same for every command that takes "slice" or "number".
TEST(SliceAddressTest, RefusalsNameTheCommand) {
  struct Case {
    const char* command;
    const char* params;
    const char* error;
  };
  // An unknown `slice` id is refused even when a valid `number` stands beside it. Numbers start at
  // 1, so 0 counts as not given, and so does a number sent as text.
  const Case cases[] = {
      {"slice.promote", R"({"slice":99})", "invalid parameters for `slice.promote`: no slice with id 99"},
      {"slice.delete", R"({"slice":99,"number":1})",
       "invalid parameters for `slice.delete`: no slice with id 99"},
      {"slice.promote", R"({"number":50})",
       "invalid parameters for `slice.promote`: no slice number 50"},
      {"slice.promote", R"({"number":0})",
       R"(invalid parameters for `slice.promote`: give "slice" (id) or "number")"},
      {"slice.delete", R"({"number":"1"})",
       R"(invalid parameters for `slice.delete`: give "slice" (id) or "number")"},
      {"slice.delete", "{}", R"(invalid parameters for `slice.delete`: give "slice" (id) or "number")"},
  };
  for (const Case& c : cases) {
    SliceSession f;
    // Refits the stale slices before the snapshot, so that any change seen afterwards would come
    // from the refused command.
    run(f.s, "session.inspect");
    // Copies the shared pointer. Comparing it later shows that the document object was not even
    // replaced, which is stricter than comparing its contents.
    const auto before = f.s.active_doc()->doc;
    const auto steps = f.s.active_doc()->history.past().size();
    EXPECT_EQ(run_error(f.s, c.command, c.params), c.error) << c.params;
    EXPECT_EQ(f.s.active_doc()->doc, before) << c.params;
    EXPECT_EQ(f.s.active_doc()->history.past().size(), steps) << c.params;
  }
}

TEST(SliceAddressTest, SliceWinsOverNumberAndRoundsNumbers) {
  SliceSession f;
  run(f.s, "session.inspect");
  // Slice 2 at (0, 0) is number 1; "number" is not looked at when "slice" is there.
  EXPECT_EQ(run(f.s, "slice.promote", R"({"slice":3,"number":1})"), parse(R"({"slice":3})"));
  // 0.6 rounds to number 1, which is slice 2.
  EXPECT_EQ(run(f.s, "slice.promote", R"({"number":0.6})"), parse(R"({"slice":2})"));
}

// Promoting turns any slice into a stored user slice. What changes depends on where it started:
// nothing for a user slice, the link to the layer for a layer-based one, and a new entry in the
// list for an automatic one.
TEST(SlicePromoteTest, UserSlicesStayLayerSlicesStopFollowingAutoSlicesAreStored) {
  SliceSession f;
  run(f.s, "session.inspect");
  const auto steps = f.s.active_doc()->history.past().size();
  EXPECT_EQ(run(f.s, "slice.promote", R"({"slice":2})"), parse(R"({"slice":2})"));
  // The slice was a user slice already, so the command succeeds without adding an undo step.
  EXPECT_EQ(f.s.active_doc()->history.past().size(), steps);

  EXPECT_EQ(run(f.s, "slice.promote", R"({"slice":1})"), parse(R"({"slice":1})"));
  EXPECT_EQ(f.s.active_doc()->history.current_label(), "Promote to User Slice");
  // Taken as a copy, because the commands below may replace the document it sits in.
  const Slice promoted = f.doc().slices.list[0];
  EXPECT_EQ(promoted.origin, SliceOrigin::user);
  EXPECT_EQ(promoted.layer, std::nullopt);
  // The rectangle is the last fitted one, outsets included, and is now fixed.
  EXPECT_EQ(promoted.rect, (Rect{1, 2, 17, 16}));
  // It no longer follows its layer.
  run(f.s, "image.imageRotation.180");
  run(f.s, "edit.undo");
  // Deleting the layer would remove a slice that still followed it; the promoted one survives with
  // its rectangle.
  run(f.s, "layer.delete", fmt::format(R"({{"layer":{}}})", f.l1.value));
  EXPECT_EQ(f.slices()[0], (std::pair<std::uint32_t, Rect>{1, {1, 2, 17, 16}}));

  // Number 1 is now the user slice at (0, 0); an automatic one is stored with id 4 at the end.
  const json::Value listed = run(f.s, "slice.list");
  // The number of an automatic slice depends on how the stored ones lie, so it is looked up in the
  // listing instead of being written down.
  std::optional<std::uint64_t> auto_number;
  Rect auto_rect;
  for (const json::Value& e : slice_member(listed, "slices").as_array())
    if (slice_member(e, "origin") == json::Value("auto") && !auto_number) {
      auto_number = slice_member(e, "number").as_uint();
      const auto& r = slice_member(e, "rect").as_array();
      const auto whole = [](const json::Value& v) { return std::llround(commands::number_of(v)); };
      // The listing gives x, y, width, height, while Rect wants edges, so the sizes are added to
      // the corner: [16, 0, 16, 32] would be (16, 0)-(32, 32).
      auto_rect = {static_cast<std::int32_t>(whole(r[0])), static_cast<std::int32_t>(whole(r[1])),
                   static_cast<std::int32_t>(whole(r[0]) + whole(r[2])),
                   static_cast<std::int32_t>(whole(r[1]) + whole(r[3]))};
    }
  ASSERT_TRUE(auto_number);
  EXPECT_EQ(run(f.s, "slice.promote", fmt::format(R"({{"number":{}}})", *auto_number)),
            parse(R"({"slice":4})"));
  // Ids 1, 2 and 3 are in use, so the new slice takes 4.
  EXPECT_EQ(f.doc().slices.list.back().id, 4u);
  EXPECT_EQ(f.doc().slices.list.back().origin, SliceOrigin::user);
  EXPECT_EQ(f.doc().slices.list.back().rect, auto_rect);
}

TEST(SlicePromoteTest, NoIdLeftForAnAutomaticSlice) {
  Session s;
  Document doc = small_document();
  Slice last;
  // The largest 32-bit value. New ids are counted on from the largest one in use, so nothing comes
  // after it, although smaller ids are free; the command refuses instead of wrapping round to 0.
  last.id = 4294967295u;
  last.rect = {0, 0, 4, 4};
  doc.slices.list = {last};
  s.add_document(std::move(doc), std::nullopt);
  EXPECT_EQ(run_error(s, "slice.promote", R"({"number":2})"), "slice id space exhausted");
  EXPECT_EQ(s.active_doc()->doc->slices.list, std::vector<Slice>{last});
}

TEST(SliceDeleteTest, ListedIdsAndAddressedSlices) {
  struct Case {
    const char* params;
    // Null stands for a refusal whose exact text is not compared; it just has to mention the
    // `slices` key.
    const char* result;  // or the error
    std::vector<std::uint32_t> left;
  };
  // A proper `slices` list wins over `slice`, and a `slices` value that is not a list is passed
  // over. Unknown ids are skipped as long as one exists, and a repeated id is counted again: [3,
  // 3, 1] reports 3 and leaves slice 2. A malformed id refuses the whole list, even after a valid
  // one.
  const Case cases[] = {
      {R"({"slices":[3,99]})", R"({"deleted":1})", {1, 2}},
      {R"({"slices":[3,3,1]})", R"({"deleted":3})", {2}},
      {R"({"slices":[99]})", "invalid parameters for `slice.delete`: none of the slices exist", {1, 2, 3}},
      {R"({"slices":[]})", "invalid parameters for `slice.delete`: none of the slices exist", {1, 2, 3}},
      {R"({"slices":[-1]})", nullptr, {1, 2, 3}},
      {R"({"slices":[1,1.5]})", nullptr, {1, 2, 3}},
      {R"({"slice":2,"slices":[3]})", R"({"deleted":1})", {1, 2}},
      {R"({"slice":2,"slices":"3"})", R"({"deleted":1})", {1, 3}},
      {R"({"number":1})", R"({"deleted":1})", {1, 3}},
  };
  for (const Case& c : cases) {
    SliceSession f;
    run(f.s, "session.inspect");
    // Executed directly, since the table mixes successes and refusals. A result beginning with a
    // brace is JSON; other text is the expected error.
    auto r = f.s.execute("slice.delete", parse(c.params));
    if (c.result != nullptr && std::string_view(c.result).starts_with("{")) {
      ASSERT_TRUE(r) << c.params << ": " << error_text(r);
      EXPECT_EQ(*r, parse(c.result)) << c.params;
      EXPECT_EQ(f.s.active_doc()->history.current_label(), "Delete Slice");
    } else {
      ASSERT_FALSE(r) << c.params;
      if (c.result != nullptr) EXPECT_EQ(to_string(r.error()), c.result) << c.params;
      // A bad id is refused by the id reader, naming the key.
      else EXPECT_NE(to_string(r.error()).find("`slices`"), std::string::npos) << to_string(r.error());
    }
    // Compared after refusals too, where all three slices must still be there.
    std::vector<std::uint32_t> left;
    for (const auto& slice : f.doc().slices.list) left.push_back(slice.id);
    EXPECT_EQ(left, c.left) << c.params;
  }
}

TEST(SliceDeleteTest, AnAutomaticSliceCannotBeDeleted) {
  Session s;
  Document doc = small_document();
  Slice one;
  one.id = 1;
  one.rect = {0, 0, 4, 4};
  doc.slices.list = {one};
  s.add_document(std::move(doc), std::nullopt);
  // Number 2 is the canvas beside the stored slice. It exists in the listing, so the error differs
  // from that for an unknown number, but there is nothing stored to remove.
  EXPECT_EQ(run_error(s, "slice.delete", R"({"number":2})"),
            "invalid parameters for `slice.delete`: that is an auto slice");
}

// "slice.divide": pieces of ⌊c·W/v⌋ edges in row-major order, the first keeping the divided
// slice's id and options, the others given ids after the largest one left, never the first's.
TEST(SliceDivideTest, PiecesAndTheirIds) {
  struct Case {
    std::vector<std::uint32_t> ids;  // the stored list; the last is divided
    const char* counts;
    Listed pieces;  // the whole list afterwards
    const char* result;
  };
  // A width of 10 cut into 3 has edges at ⌊10 / 3⌋ = 3, ⌊20 / 3⌋ = 6 and 10, so the last piece
  // takes the spare pixel. In the second case ids go on after 2 with 3 and 4, then skip 5, which
  // the first piece keeps, to 6. A count of 3.4 rounds to 3.
  const Case cases[] = {
      {{5}, R"("vertical":3)", {{5, {0, 0, 3, 10}}, {1, {3, 0, 6, 10}}, {2, {6, 0, 10, 10}}},
       R"({"slices":[5,1,2],"count":3})"},
      {{1, 2, 5}, R"("horizontal":2,"vertical":2)",
       {{1, {20, 20, 21, 21}}, {2, {22, 22, 23, 23}},
        {5, {0, 0, 5, 5}}, {3, {5, 0, 10, 5}}, {4, {0, 5, 5, 10}}, {6, {5, 5, 10, 10}}},
       R"({"slices":[5,3,4,6],"count":4})"},
      {{1, 7}, R"("horizontal":3.4)",
       {{1, {20, 20, 21, 21}}, {7, {0, 0, 10, 3}}, {2, {0, 3, 10, 6}}, {3, {0, 6, 10, 10}}},
       R"({"slices":[7,2,3],"count":3})"},
  };
  for (const Case& c : cases) {
    Session s;
    Document doc = small_document();
    for (std::size_t i = 0; i < c.ids.size(); ++i) {
      Slice slice;
      slice.id = c.ids[i];
      const bool divided = i + 1 == c.ids.size();
      // The other slices are single pixels at 20 and 22, clear of the divided square, so they must
      // come through unchanged.
      const auto at = static_cast<std::int32_t>(20 + 2 * i);
      slice.rect = divided ? Rect{0, 0, 10, 10} : Rect{at, at, at + 1, at + 1};
      if (divided) slice.name = "cut";
      doc.slices.list.push_back(slice);
    }
    s.add_document(std::move(doc), std::nullopt);
    const json::Value out = run(
        s, "slice.divide", fmt::format(R"({{"slice":{},{}}})", c.ids.back(), c.counts));
    EXPECT_EQ(out, parse(c.result)) << c.counts;
    Listed got;
    for (const auto& slice : s.active_doc()->doc->slices.list) {
      got.emplace_back(slice.id, slice.rect);
      // The name goes to the first piece alone; the new pieces start without one, so one name is
      // not listed several times.
      if (slice.id == c.ids.back()) {
        EXPECT_EQ(slice.name, "cut");
      } else {
        EXPECT_EQ(slice.name, "");
      }
    }
    EXPECT_EQ(got, c.pieces) << c.counts;
    EXPECT_EQ(s.active_doc()->history.current_label(), "Divide Slice");
  }
}

TEST(SliceDivideTest, Refusals) {
  struct Case {
    const char* params;
    const char* error;
  };
  // A division needs at least two pieces, and counts sent as text are not read as numbers. Each
  // piece also needs a pixel: 11 columns in a width of 10 would put the first edge at ⌊10 / 11⌋ =
  // 0 and leave an empty piece.
  const Case cases[] = {
      {R"({"slice":1,"horizontal":1,"vertical":1})",
       R"(invalid parameters for `slice.divide`: give "horizontal" (slices down) and/or "vertical" (slices across) > 1)"},
      {R"({"slice":1})",
       R"(invalid parameters for `slice.divide`: give "horizontal" (slices down) and/or "vertical" (slices across) > 1)"},
      {R"({"slice":1,"vertical":"3"})",
       R"(invalid parameters for `slice.divide`: give "horizontal" (slices down) and/or "vertical" (slices across) > 1)"},
      // 5000 is used as 1000, more rows than the slice has pixels.
      {R"({"slice":1,"horizontal":5000})",
       "invalid parameters for `slice.divide`: the slice is too small to divide that many times"},
      {R"({"slice":1,"vertical":11})",
       "invalid parameters for `slice.divide`: the slice is too small to divide that many times"},
      {R"({"slice":9,"vertical":2})", "invalid parameters for `slice.divide`: no slice with id 9"},
  };
  for (const Case& c : cases) {
    Session s;
    Document doc = small_document();
    Slice one;
    one.id = 1;
    one.rect = {0, 0, 10, 10};
    doc.slices.list = {one};
    s.add_document(std::move(doc), std::nullopt);
    EXPECT_EQ(run_error(s, "slice.divide", c.params), c.error);
    EXPECT_EQ(s.active_doc()->doc->slices.list, std::vector<Slice>{one});
  }
}

TEST(SliceDivideTest, AnAutomaticSliceIsStoredAndALayerSliceStopsFollowing) {
  SliceSession f;
  run(f.s, "session.inspect");
  // Slice 1 follows Layer 1 at (1, 2)-(17, 16): its pieces are user slices that stay put.
  EXPECT_EQ(run(f.s, "slice.divide", R"({"slice":1,"vertical":2})"),
            parse(R"({"slices":[1,4],"count":2})"));
  // The width of 16 is halved at 1 + 8 = 9. The new piece gets id 4, after 2 and 3, and sits right
  // behind the first one instead of at the end of the list.
  EXPECT_EQ(f.slices(), (Listed{{1, {1, 2, 9, 16}}, {4, {9, 2, 17, 16}}, {2, {0, 0, 8, 8}},
                                {3, {20, 22, 24, 30}}}));
  for (const auto& slice : f.doc().slices.list)
    if (slice.id == 1 || slice.id == 4) {
      EXPECT_EQ(slice.origin, SliceOrigin::user);
    }
  run(f.s, "layer.delete", fmt::format(R"({{"layer":{}}})", f.l1.value));
  // All four remain, because neither piece is tied to the deleted layer any more.
  EXPECT_EQ(f.slices().size(), 4u);

  Session s;
  Document doc = small_document(20, 10);
  s.add_document(std::move(doc), std::nullopt);
  // Nothing is stored, so number 1 is the automatic slice of the whole canvas. Dividing stores
  // both halves at once, with ids from 1; `horizontal` cuts the height of 10 at 5.
  EXPECT_EQ(run(s, "slice.divide", R"({"number":1,"horizontal":2})"),
            parse(R"({"slices":[1,2],"count":2})"));
  Listed got;
  for (const auto& slice : s.active_doc()->doc->slices.list) got.emplace_back(slice.id, slice.rect);
  EXPECT_EQ(got, (Listed{{1, {0, 0, 20, 5}}, {2, {0, 5, 20, 10}}}));
}

}  // namespace
}  // namespace slice_cmds_test
}  // namespace corvanthel_engine
