#include "corvanthel_doc/layer_list.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"

namespace corvanthel_doc {
namespace {

using namespace corvanthel_doc::testing;

// The node that holds the layer named `name` at `path` in `doc`.
const Layer* at(const Document& doc, const IndexPath& path) { return doc.layer_at(path); }

// An edit through a copy changes only the copy and duplicates only the nodes from the top level
// down to the changed layer; every other node stays shared with the original.
TEST(LayerList, WritingACopyDuplicatesOnlyThePathToTheLayer) {
  const Document original = sample_tree();  // [A, G{B, C}, D]
  Document copy = original;
  for (std::size_t i = 0; i < original.layers.size(); ++i)
    EXPECT_EQ(&copy.layers[i], &original.layers[i]) << "a copy shares every top-level node";

  Layer* c = copy.layer_mut(id_of(copy, "C"));
  ASSERT_NE(c, nullptr);
  c->opacity = 0.25f;

  EXPECT_EQ(at(original, {1, 1})->opacity, 1.0f);
  EXPECT_EQ(at(copy, {1, 1})->opacity, 0.25f);
  // Copied: G and C, the path down to the change.
  EXPECT_NE(at(copy, {1}), at(original, {1}));
  EXPECT_NE(at(copy, {1, 1}), at(original, {1, 1}));
  // Shared: A, D and B.
  EXPECT_EQ(at(copy, {0}), at(original, {0}));
  EXPECT_EQ(at(copy, {2}), at(original, {2}));
  EXPECT_EQ(at(copy, {1, 0}), at(original, {1, 0}));
  // The copied layers keep their ids and share their tiles.
  EXPECT_EQ(at(copy, {1, 1})->id, at(original, {1, 1})->id);

  // A second write finds the path unshared and copies nothing more.
  const Layer* g = at(copy, {1});
  copy.layer_mut(id_of(copy, "C"))->visible = false;
  EXPECT_EQ(at(copy, {1}), g);
  EXPECT_EQ(at(copy, {1, 1}), c);
}

TEST(LayerList, UnresolvedPathCopiesNothing) {
  const Document original = sample_tree();
  Document copy = original;
  EXPECT_EQ(copy.layer_at_mut({1, 5}), nullptr);
  EXPECT_EQ(copy.layer_at_mut({0, 0}), nullptr);  // below a layer that is not a group
  for (std::size_t i = 0; i < original.layers.size(); ++i) EXPECT_EQ(&copy.layers[i], &original.layers[i]);
}

// Reordering and removing move nodes; they never copy a layer another list still holds.
TEST(LayerList, StructuralChangesKeepTheOriginalIntact) {
  const Document original = sample_tree();
  Document copy = original;
  const LayerId a = id_of(copy, "A");
  ASSERT_TRUE(copy.shift(a, 2));
  EXPECT_EQ(names(copy.layers), "G D A");
  EXPECT_EQ(&copy.layers[2], &original.layers[0]);
  const auto taken = copy.remove(id_of(copy, "B"));
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->name, "B");
  EXPECT_EQ(names(*copy.layers[0].children()), "C");
  EXPECT_EQ(names(original.layers), "A G D");
  EXPECT_EQ(names(*original.layers[1].children()), "B C");
  copy.insert_above(id_of(copy, "C"), raster("E"));
  EXPECT_EQ(names(*copy.layers[0].children()), "C E");
  EXPECT_EQ(names(*original.layers[1].children()), "B C");
}

TEST(LayerList, EqualityLooksInsideNodesThatAreNotShared) {
  const Document original = sample_tree();
  Document same = original;
  EXPECT_EQ(same.layers, original.layers);
  same.layer_mut(id_of(same, "B"))->name = "B";  // copied path, equal contents
  EXPECT_EQ(same.layers, original.layers);
  same.layer_mut(id_of(same, "B"))->name = "X";
  EXPECT_NE(same.layers, original.layers);
  EXPECT_FALSE(same == original);
}

TEST(LayerList, TakeGivesTheLayerAndLeavesSharersUnchanged) {
  LayerList list{raster("A"), raster("B")};
  const LayerList sharer = list;
  const Layer b = list.take(1);
  EXPECT_EQ(b.name, "B");
  EXPECT_EQ(names(list), "A");
  EXPECT_EQ(names(sharer), "A B");
  Layer& a = list.mut(0);
  a.name = "Z";
  EXPECT_EQ(names(sharer), "A B");
  EXPECT_EQ(names(list), "Z");
}

TEST(LayerList, SpanOverRunsAndSingleLayers) {
  const LayerList list{raster("A"), raster("B"), raster("C"), raster("D")};
  const LayerSpan all = list;
  ASSERT_EQ(all.size(), 4u);
  const LayerSpan middle = all.subspan(1, 2);
  std::string seen;
  for (const Layer& l : middle) seen += l.name;
  EXPECT_EQ(seen, "BC");
  EXPECT_EQ(middle.front().name, "B");
  EXPECT_EQ(middle.back().name, "C");
  EXPECT_EQ(all.first(1).back().name, "A");
  const Layer lone = raster("L");
  const LayerSpan one = LayerSpan::one(lone);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(&one[0], &lone);
  EXPECT_TRUE(all.subspan(4).empty());
}

}  // namespace
}  // namespace corvanthel_doc
