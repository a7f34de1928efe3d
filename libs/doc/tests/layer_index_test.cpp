// The id index behind `Document::path_of` against a walk of the whole tree, over random edits,
// undos and redos of documents whose states share their layer nodes as an undo history does.
#include "corvanthel_doc/layer_index.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fixtures.hpp"

namespace corvanthel_doc {
namespace {

using namespace corvanthel_doc::testing;

// SplitMix64: the same sequence on every machine.
struct Draw {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
};

// The oracle: the path of the first entry of a walk carrying each id.
std::map<std::uint64_t, IndexPath> walked_paths(const Document& doc) {
  std::map<std::uint64_t, IndexPath> out;
  for (const WalkEntry& e : doc.walk()) out.try_emplace(e.layer->id.value, e.path);
  return out;
}

std::optional<IndexPath> walked_path(const Document& doc, LayerId id) {
  const auto paths = walked_paths(doc);
  const auto it = paths.find(id.value);
  if (it == paths.end()) return std::nullopt;
  return it->second;
}

// Every id ever seen in the run (the document's and those of layers since removed) and one that
// no layer carries, looked up and compared with the walk.
void expect_lookups(const Document& doc, const std::set<std::uint64_t>& seen,
                    const std::string& where) {
  const auto paths = walked_paths(doc);
  std::vector<std::uint64_t> ids(seen.begin(), seen.end());
  ids.push_back(0);
  for (std::uint64_t v : ids) {
    const auto it = paths.find(v);
    const std::optional<IndexPath> want =
        it == paths.end() ? std::nullopt : std::optional<IndexPath>(it->second);
    ASSERT_EQ(doc.path_of(LayerId{v}), want) << where << ", id " << v;
    const Layer* layer = doc.layer(LayerId{v});
    ASSERT_EQ(layer != nullptr, want.has_value()) << where;
    if (layer) {
      ASSERT_EQ(layer->id.value, v) << where;
    }
  }
}

// A random layer of the document, or none when it has no layers.
std::optional<LayerId> any_layer(const Document& doc, Draw& draw) {
  const auto entries = doc.walk();
  if (entries.empty()) return std::nullopt;
  return entries[draw.below(entries.size())].layer->id;
}

std::optional<LayerId> any_group(const Document& doc, Draw& draw) {
  std::vector<LayerId> groups;
  const auto first = walked_paths(doc);
  for (const WalkEntry& e : doc.walk())
    // The first layer carrying the id must be the group: ids may repeat.
    if (e.layer->is_group() && first.at(e.layer->id.value) == e.path) groups.push_back(e.layer->id);
  if (groups.empty()) return std::nullopt;
  return groups[draw.below(groups.size())];
}

Layer fresh(Draw& draw, std::set<std::uint64_t>& seen) {
  Layer l = draw.below(4) == 0 ? group("g", {raster("k1"), raster("k2")}) : raster("r");
  seen.insert(l.id.value);
  if (const auto* kids = l.children())
    for (const Layer& k : *kids) seen.insert(k.id.value);
  return l;
}

// One edit of the kinds the engine makes: each changes the tree in its own way, some through
// the document's operations, some through its lists directly.
void edit(Document& doc, Draw& draw, std::set<std::uint64_t>& seen,
          const std::set<std::uint64_t>& all) {
  switch (draw.below(11)) {
    case 0:  // a property, through the lookup
      if (auto id = any_layer(doc, draw)) doc.layer_mut(*id)->opacity = 0.5f;
      break;
    case 1:  // a property of a top-level layer, through the list
      if (!doc.layers.empty()) doc.layers.mut(draw.below(doc.layers.size())).name = "renamed";
      break;
    case 2: doc.insert_above(any_layer(doc, draw), fresh(draw, seen)); break;
    case 3:
      if (auto id = any_layer(doc, draw)) (void)doc.remove(*id);
      break;
    case 4:
      if (auto id = any_layer(doc, draw))
        (void)doc.shift(*id, static_cast<std::int32_t>(draw.below(7)) - 3);
      break;
    case 5:  // into a group, through the writable layer
      if (auto g = any_group(doc, draw))
        doc.layer_mut(*g)->children()->push_back(fresh(draw, seen));
      break;
    case 6:  // new ids for a layer and everything inside it
      if (auto id = any_layer(doc, draw)) {
        doc.layer_mut(*id)->reassign_ids();
        for (const WalkEntry& e : doc.walk()) seen.insert(e.layer->id.value);
      }
      break;
    case 7:  // a second layer with an id already in the tree
      if (auto id = any_layer(doc, draw)) {
        Layer copy = *doc.layer(*id);
        doc.layers.insert(
            doc.layers.begin() + static_cast<std::ptrdiff_t>(draw.below(doc.layers.size() + 1)),
            std::move(copy));
      }
      break;
    case 8:  // a group emptied by a change of its content
      if (auto g = any_group(doc, draw))
        doc.layer_mut(*g)->content = LayerContent::raster(Surface(kRgba8));
      break;
    case 9: {  // a layer held writable across lookups, then given a child and a new id
      auto g = any_group(doc, draw);
      if (!g) break;
      Layer* held = doc.layer_mut(*g);
      // The top level reversed: every position changes, so the lookups build a new index.
      LayerList reversed;
      for (std::size_t i = doc.layers.size(); i-- > 0;) reversed.push_back(doc.layers.node(i));
      doc.layers = reversed;
      reversed.clear();
      for (std::uint64_t v : all) (void)doc.path_of(LayerId{v});
      Layer child = fresh(draw, seen);
      const LayerId child_id = child.id;
      held->children()->push_back(std::move(child));
      ASSERT_EQ(doc.path_of(child_id), walked_path(doc, child_id));
      held->id = LayerId{next_id()};
      seen.insert(held->id.value);
      break;
    }
    case 10: {  // the top level replaced
      LayerList kept;
      for (std::size_t i = 0; i < doc.layers.size(); ++i)
        if (draw.below(3) != 0) kept.push_back(doc.layers.node(i));
      doc.layers = kept;
      break;
    }
  }
}

TEST(LayerIndex, LookupsMatchAWalkOverRandomEditsUndosAndRedos) {
  for (std::uint64_t seed : {1u, 2u, 3u, 4u}) {
    Draw draw{seed};
    std::set<std::uint64_t> seen;
    Document start("index", 8, 8, corvanthel_color::ColorMode::Rgb,
                   corvanthel_color::SampleType::U8);
    for (int i = 0; i < 60; ++i) start.layers.push_back(fresh(draw, seen));
    // The states as an undo history keeps them: each shares the nodes the next did not change.
    std::vector<std::shared_ptr<const Document>> past{std::make_shared<const Document>(start)};
    std::vector<std::shared_ptr<const Document>> future;
    for (int step = 0; step < 300; ++step) {
      const std::string where = "seed " + std::to_string(seed) + ", step " + std::to_string(step);
      const std::size_t what = draw.below(8);
      if (what == 0 && past.size() > 1) {  // undo
        future.push_back(past.back());
        past.pop_back();
      } else if (what == 1 && !future.empty()) {  // redo
        past.push_back(future.back());
        future.pop_back();
      } else {
        // One to three edits of one state, looked up between: when the history has been let go
        // meanwhile, the nodes the lookups saw shared are held by this state alone.
        Document next = *past.back();
        for (std::size_t k = 1 + draw.below(3); k-- > 0;) {
          edit(next, draw, seen, seen);
          expect_lookups(next, seen, where + " (editing)");
          if (::testing::Test::HasFatalFailure()) return;
          if (draw.below(4) == 0) {
            past.clear();
            future.clear();
          }
        }
        past.push_back(std::make_shared<const Document>(std::move(next)));
        future.clear();
        if (past.size() > 20) past.erase(past.begin());  // the oldest state let go
      }
      expect_lookups(*past.back(), seen, where);
      // A state further back, whose index the current one may share.
      expect_lookups(*past[draw.below(past.size())], seen, where + " (back)");
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// A document edited in place, never copied, marks none of its layers: the writable layers it
// hands out stay writable in place.
TEST(LayerIndex, AnUnsharedTreeIsSearchedAndWrittenInPlace) {
  Document doc("flat", 8, 8, corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8);
  for (int i = 0; i < 100; ++i) doc.layers.push_back(raster("r"));
  const LayerId last = doc.layers.back().id;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(doc.path_of(last), (IndexPath{99}));
  const Layer* before = &doc.layers[99];
  doc.layers.mut(99).name = "edited";
  EXPECT_EQ(&doc.layers[99], before);
}

// A document never copied shares none of its nodes; its index still answers every lookup of a
// layer in it, nested ones included, without looking at layers one by one, and answers what a
// walk does. Only an id no layer carries is looked for in the whole tree.
TEST(LayerIndex, AnUnsharedTreeIsAnsweredByItsIndex) {
  Document doc("flat", 8, 8, corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8);
  for (int i = 0; i < 300; ++i) doc.layers.push_back(raster("r"));
  doc.layers.insert(doc.layers.begin() + 120,
                    group("outer", {raster("a"), group("inner", {raster("b"), raster("c")})}));
  const auto index = build_layer_index(doc.layers);
  const auto lookup = make_layer_lookup(doc.layers, index);
  for (const auto& [v, want] : walked_paths(doc)) {
    IndexPath path;
    IndexProbe probe;
    ASSERT_TRUE(find_layer_path(doc.layers, lookup.get(), LayerId{v}, path, probe)) << v;
    EXPECT_EQ(path, want) << v;
    EXPECT_EQ(probe.looked, 0u) << v;
  }
  IndexPath path;
  IndexProbe probe;
  EXPECT_FALSE(find_layer_path(doc.layers, lookup.get(), LayerId{0}, path, probe));
  EXPECT_TRUE(path.empty());
  EXPECT_EQ(probe.looked, 305u);  // 300 top-level layers and the five of the group
  // Nothing was marked: the layers stay writable in place.
  const Layer* before = &doc.layers[299];
  doc.layers.mut(299).name = "edited";
  EXPECT_EQ(&doc.layers[299], before);
}

// Writes in place through layers handed out writable before the index was built: the index
// finds its places changed under it and answers what a walk does.
TEST(LayerIndex, InPlaceWritesBelowAnUnsharedNodeAreSeen) {
  struct Case {
    const char* what;
    void (*write)(Document& doc, Layer& held);
  };
  const Case cases[] = {
      {"a child taken out, the later ones moved down",
       [](Document&, Layer& held) { (void)held.children()->take(0); }},
      {"a child given a new id",
       [](Document&, Layer& held) { held.children()->mut(1).reassign_ids(); }},
      {"the group given a new id", [](Document&, Layer& held) { held.id = LayerId{next_id()}; }},
      {"a top-level layer moved into the group",
       [](Document& doc, Layer& held) { held.children()->push_back(doc.layers.take(0)); }},
      {"the group's children replaced",
       [](Document&, Layer& held) {
         held.content = LayerContent::group({raster("x"), raster("y")});
       }},
  };
  for (const Case& c : cases) {
    Document doc("held", 8, 8, corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8);
    for (int i = 0; i < 60; ++i) doc.layers.push_back(raster("r"));
    doc.layers.push_back(group("g", {raster("a"), raster("b"), raster("c")}));
    Layer& held = doc.layers.mut(60);
    std::set<std::uint64_t> seen;
    for (const WalkEntry& e : doc.walk()) seen.insert(e.layer->id.value);
    for (std::uint64_t v : seen) (void)doc.path_of(LayerId{v});  // builds the index
    c.write(doc, held);
    for (const WalkEntry& e : doc.walk()) seen.insert(e.layer->id.value);
    expect_lookups(doc, seen, c.what);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Once an index covers a node, a write to it goes through a copy, even when no other list holds
// the node any longer, and the copy is found where the original was.
TEST(LayerIndex, ACoveredNodeIsWrittenThroughACopy) {
  Document doc("shared", 8, 8, corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8);
  for (int i = 0; i < 100; ++i) doc.layers.push_back(raster("r"));
  const LayerId last = doc.layers.back().id;
  {
    const Document copy = doc;  // every node shared: the lookups build an index over them
    for (int i = 0; i < 3; ++i) EXPECT_EQ(doc.path_of(last), (IndexPath{99}));
  }
  const Layer* before = &doc.layers[99];
  Layer& written = doc.layers.mut(99);
  EXPECT_NE(&written, before);
  written.reassign_ids();
  EXPECT_EQ(doc.path_of(last), std::nullopt);
  EXPECT_EQ(doc.path_of(written.id), (IndexPath{99}));
}

// How a list differs from the list its index was built from, against a comparison of the nodes
// one by one: chunks that nothing wrote are passed over whole, and a chunk written in place,
// whose address stays, is still compared node by node.
TEST(LayerIndex, DiffsMatchANodeByNodeComparison) {
  struct Case {
    const char* what;
    bool shared;       // a copy shares the nodes while the index is built (so it covers them)
    bool keep_copy;    // and is still held at the edit
    void (*change)(LayerList& list);
  };
  const Case cases[] = {
      {"no change", true, true, [](LayerList&) {}},
      {"a covered node written, its chunk shared",
       true, true, [](LayerList& l) { l.mut(70).name = "x"; }},
      {"a covered node written, its chunk held by this list alone",
       true, false, [](LayerList& l) { l.mut(70).name = "x"; }},
      {"nodes written in the first and the last chunk",
       true, true, [](LayerList& l) { l.mut(5).name = "x"; l.mut(99).name = "y"; }},
      {"a node left out written in place", false, false,
       [](LayerList& l) { l.mut(70).name = "x"; }},
      {"every node written", true, false,
       [](LayerList& l) { for (Layer& layer : l.mut_all()) layer.name = "all"; }},
      {"a layer inserted", true, true,
       [](LayerList& l) { (void)l.insert(l.begin() + 40, raster("new")); }},
      {"a layer erased at a chunk edge", true, false,
       [](LayerList& l) { (void)l.erase(l.begin() + 64); }},
      {"a layer pushed", true, true, [](LayerList& l) { l.push_back(raster("new")); }},
      {"the same nodes in a list of their own", true, true,
       [](LayerList& l) {
         LayerList fresh;
         for (std::size_t i = 0; i < l.size(); ++i) fresh.push_back(l.node(i));
         l = fresh;
       }},
  };
  for (const Case& c : cases) {
    LayerList list;
    for (int i = 0; i < 100; ++i) list.push_back(raster("r" + std::to_string(i)));
    std::optional<LayerList> copy;
    if (c.shared) copy = list;
    const auto index = build_layer_index(list);
    if (!c.keep_copy) copy.reset();
    std::vector<const Layer*> before;
    for (std::size_t i = 0; i < list.size(); ++i) before.push_back(list.node(i).get());
    c.change(list);

    const std::size_t n = list.size(), m = before.size();
    const auto same = [&](std::size_t i, std::size_t j) { return list.node(i).get() == before[j]; };
    ListDiff want;
    want.aligned = n == m;
    if (want.aligned) {
      for (std::size_t i = 0; i < n; ++i)
        if (!same(i, i)) want.changed.push_back(static_cast<std::uint32_t>(i));
    } else {
      const std::size_t limit = std::min(n, m);
      while (want.front < limit && same(want.front, want.front)) ++want.front;
      while (want.back < limit - want.front && same(n - 1 - want.back, m - 1 - want.back))
        ++want.back;
      for (std::size_t i = want.front; i < n - want.back; ++i)
        want.changed.push_back(static_cast<std::uint32_t>(i));
    }
    const ListDiff got = diff_list(list, *index);
    EXPECT_EQ(got.aligned, want.aligned) << c.what;
    EXPECT_EQ(got.front, want.front) << c.what;
    EXPECT_EQ(got.back, want.back) << c.what;
    EXPECT_EQ(got.changed, want.changed) << c.what;
  }
}

}  // namespace
}  // namespace corvanthel_doc
