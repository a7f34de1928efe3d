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

// Lists longer than one chunk, changed at and beside the chunk edges, against a vector of the
// same nodes; the list they were copied from keeps its nodes, and a copy shares the nodes it
// did not change.
TEST(LayerList, ChangesAcrossChunkEdgesMatchAVectorAndLeaveCopiesAlone) {
  constexpr std::size_t K = LayerList::kChunk;
  struct Case {
    const char* what;
    std::size_t length;
    std::size_t at;
    enum Op { Insert, Erase, EraseRange, Take, Mut, PopBack, PushBack } op;
  };
  const Case cases[] = {
      {"insert at the front", 3 * K, 0, Case::Insert},
      {"insert at a chunk edge", 3 * K, K, Case::Insert},
      {"insert before a chunk edge", 3 * K, K - 1, Case::Insert},
      {"insert at the end of full chunks", 2 * K, 2 * K, Case::Insert},
      {"erase at a chunk edge", 3 * K + 1, K, Case::Erase},
      {"erase the last of a chunk", 3 * K, K - 1, Case::Erase},
      {"erase the lone node of the last chunk", 2 * K + 1, 2 * K, Case::Erase},
      {"erase a range over a chunk edge", 3 * K, K - 3, Case::EraseRange},
      {"take from the middle", 2 * K + 5, K + 2, Case::Take},
      {"write in the second chunk", 2 * K, K + 1, Case::Mut},
      {"pop the last of a full chunk", 2 * K, 0, Case::PopBack},
      {"push onto full chunks", 2 * K, 0, Case::PushBack},
  };
  for (const Case& c : cases) {
    LayerList original;
    for (std::size_t i = 0; i < c.length; ++i) original.push_back(raster("L" + std::to_string(i)));
    std::vector<LayerList::Node> want;
    for (std::size_t i = 0; i < original.size(); ++i) want.push_back(original.node(i));
    const std::vector<LayerList::Node> before = want;
    LayerList list = original;
    const auto pos = [&](std::size_t i) { return list.begin() + static_cast<std::ptrdiff_t>(i); };
    switch (c.op) {
      case Case::Insert: {
        auto node = std::make_shared<const Layer>(raster("new"));
        EXPECT_EQ(list.insert(pos(c.at), node).index(), c.at) << c.what;
        want.insert(want.begin() + static_cast<std::ptrdiff_t>(c.at), node);
        break;
      }
      case Case::Erase:
        EXPECT_EQ(list.erase(pos(c.at)).index(), c.at) << c.what;
        want.erase(want.begin() + static_cast<std::ptrdiff_t>(c.at));
        break;
      case Case::EraseRange:
        (void)list.erase(pos(c.at), pos(c.at + 7));
        want.erase(want.begin() + static_cast<std::ptrdiff_t>(c.at),
                   want.begin() + static_cast<std::ptrdiff_t>(c.at + 7));
        break;
      case Case::Take:
        EXPECT_EQ(list.take(c.at).name, want[c.at]->name) << c.what;
        want.erase(want.begin() + static_cast<std::ptrdiff_t>(c.at));
        break;
      case Case::Mut:
        list.mut(c.at).name = "written";
        EXPECT_NE(list.node(c.at), want[c.at]) << c.what;  // the shared node was copied
        want[c.at] = list.node(c.at);
        break;
      case Case::PopBack:
        list.pop_back();
        want.pop_back();
        break;
      case Case::PushBack: {
        auto node = std::make_shared<const Layer>(raster("new"));
        list.push_back(node);
        want.push_back(node);
        break;
      }
    }
    ASSERT_EQ(list.size(), want.size()) << c.what;
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(list.node(i), want[i]) << c.what << ", node " << i;
      EXPECT_EQ(&list[i], want[i].get()) << c.what;
      EXPECT_EQ(&*(list.begin() + static_cast<std::ptrdiff_t>(i)), want[i].get()) << c.what;
    }
    EXPECT_EQ(list.end() - list.begin(), static_cast<std::ptrdiff_t>(want.size())) << c.what;
    ASSERT_EQ(original.size(), before.size()) << c.what;
    for (std::size_t i = 0; i < before.size(); ++i)
      EXPECT_EQ(original.node(i), before[i]) << c.what;
    EXPECT_EQ(original[c.length - 1].name, "L" + std::to_string(c.length - 1)) << c.what;
    EXPECT_EQ(list == original, c.op == Case::Mut ? false : want == before) << c.what;
  }
}

}  // namespace
}  // namespace corvanthel_doc
