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
namespace {

using namespace testing;
using corvanthel_doc::slices::Slice;
using corvanthel_doc::slices::SliceOrigin;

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
    doc.layers.push_back(pixel_layer("Layer 2", {20, 22, 24, 30}, {0, 0, 1, 1}));
    l1 = doc.layers[1].id;
    l2 = doc.layers[2].id;
    Slice user;
    user.id = 2;
    user.rect = {0, 0, 8, 8};
    doc.slices.list = {layer_slice(1, l1, {100, 100, 101, 101}, {2, 3, 4, 5}), user,
                       layer_slice(3, l2, {20, 22, 24, 30}),
                       layer_slice(4, std::nullopt, {1, 1, 2, 2})};
    s.add_document(std::move(doc), std::nullopt);
  }
  const Document& doc() { return *s.active_doc()->doc; }
  std::vector<std::pair<std::uint32_t, Rect>> slices() {
    std::vector<std::pair<std::uint32_t, Rect>> out;
    for (const auto& slice : doc().slices.list) out.emplace_back(slice.id, slice.rect);
    return out;
  }
};

using Listed = std::vector<std::pair<std::uint32_t, Rect>>;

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
  EXPECT_EQ(after_turn[0], (std::pair<std::uint32_t, Rect>{1, {17, 18, 33, 32}}));
  EXPECT_EQ(after_turn[2], (std::pair<std::uint32_t, Rect>{3, {8, 2, 12, 10}}));
  run(f.s, "edit.undo");
  EXPECT_EQ(f.slices()[0], (std::pair<std::uint32_t, Rect>{1, {1, 2, 17, 16}}));
  EXPECT_EQ(f.slices()[2], (std::pair<std::uint32_t, Rect>{3, {20, 22, 24, 30}}));
}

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
  f.s.active_doc()->select_only(f.l1);
  run(f.s, "select.all");
  run(f.s, "edit.clear");
  EXPECT_EQ(f.slices()[0], (std::pair<std::uint32_t, Rect>{1, {0, 0, 0, 0}}));
}

TEST(SliceFollowTest, GroupBoundsAreTheUnionOfVisibleChildren) {
  Document doc = small_document();
  Layer a = pixel_layer("A", {2, 3, 6, 7}, {1, 0, 0, 1});
  Layer b = pixel_layer("B", {10, 1, 14, 4}, {0, 1, 0, 1});
  Layer hidden = pixel_layer("Hidden", {0, 0, 30, 30}, {0, 0, 1, 1});
  hidden.visible = false;
  const LayerId b_id = b.id;
  std::vector<Layer> children;
  children.push_back(std::move(a));
  children.push_back(std::move(b));
  children.push_back(std::move(hidden));
  Layer group("Group", LayerContent::group(std::move(children)));
  EXPECT_EQ(slice_cmds::layer_bounds(group), (Rect{2, 1, 14, 7}));
  // The layer's own visibility does not count; a hidden group still has bounds.
  group.visible = false;
  EXPECT_EQ(slice_cmds::layer_bounds(group), (Rect{2, 1, 14, 7}));
  group.visible = true;

  const LayerId group_id = group.id;
  doc.layers.push_back(std::move(group));
  doc.slices.list = {layer_slice(1, group_id, {})};
  Session s;
  s.add_document(std::move(doc), std::nullopt);
  run(s, "layer.setProps", fmt::format(R"({{"layer":{},"visible":false}})", b_id.value));
  EXPECT_EQ(s.active_doc()->doc->slices.list[0].rect, (Rect{2, 3, 6, 7}));
}

TEST(SliceFollowTest, LayersWithoutPixelsHaveNoBounds) {
  Layer empty_raster = pixel_layer("Empty", {}, {});
  Layer empty_group("Group", LayerContent::group());
  for (const Layer* layer : {&empty_raster, &empty_group})
    EXPECT_EQ(slice_cmds::layer_bounds(*layer), (Rect{0, 0, 0, 0})) << layer->name;
}

}  // namespace
}  // namespace corvanthel_engine
