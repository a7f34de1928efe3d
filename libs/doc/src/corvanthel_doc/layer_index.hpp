// LayerIndex: where each layer id sits in a layer tree, kept beside a document so that a lookup
// by id costs what the tree changed since the index was built, not the size of the tree.
//
// The index never trusts a position it has not checked. It records, for each list it covers,
// the nodes it saw there; a lookup compares the list as it is now with those nodes and searches
// only where they differ. A node the index covers is marked, and a marked node is written only
// through a copy (`LayerList::mut`), so a node found at the address the index saw still holds
// the layers it held then. Nodes that only one list held when the index was built (a layer
// being edited in place) are not marked, so that they stay writable in place: the index keeps
// where it saw each layer below them, with the nodes on the way there, and trusts such a place
// only after finding those same nodes on it again and the id on the layer; an id it does not
// find so is searched for in the whole tree. The index holds its nodes weakly:
// it keeps no tiles alive, and as nodes are made by `make_shared`, a node's address is not
// reused while the index lives.
//
// An index is immutable once built and may be read from several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

#include "corvanthel_doc/document.hpp"

namespace corvanthel_doc {

struct LayerIndex {
  // Where an id first occurs in walk order among the nodes covered, and how often it occurs.
  struct First {
    std::uint32_t position = 0;
    std::uint32_t count = 0;
  };
  std::vector<const Layer*> nodes;                      // per position; null where left out
  std::vector<std::weak_ptr<const Layer>> held;         // the same nodes, keeping their addresses
  std::vector<std::shared_ptr<const LayerIndex>> kids;  // per position: a covered group's children
  std::unordered_map<LayerId, First> first;             // ids anywhere below the covered nodes

  // The layers below the nodes left out, each with its parent's entry (`kTop` at the top level)
  // and its position in the parent's children.
  static constexpr std::uint32_t kTop = std::numeric_limits<std::uint32_t>::max();
  struct Loose {
    const Layer* node = nullptr;
    std::weak_ptr<const Layer> held;
    std::uint32_t position = 0;
    std::uint32_t parent = kTop;
  };
  std::vector<Loose> loose;
  std::unordered_map<LayerId, First> loose_first;  // `position`: the entry in `loose`
  std::vector<const Layer*> seen;                  // per position: the node covered or left out
  // Per chunk of the list (`LayerList::chunk_stamp`): a chunk of the list that carries the same
  // stamp now holds the nodes seen there, and is compared as a whole.
  std::vector<std::uint64_t> chunk_stamps;
};

// The index of `list` (a document's top level): each node another list also holds is covered,
// with everything inside it, and marked.
[[nodiscard]] std::shared_ptr<const LayerIndex> build_layer_index(const LayerList& list);

// Where a list differs from the list an index was built from: positions lined up one for one
// when the length is the same, else by the common front and back (a layer added, taken out or
// moved between them); `changed` lists, ascending, the positions of the list that hold a node
// the index did not see there (covered or left out).
struct ListDiff {
  bool aligned = true;
  std::size_t front = 0;
  std::size_t back = 0;
  std::vector<std::uint32_t> changed;
};
[[nodiscard]] ListDiff diff_list(const LayerList& list, const LayerIndex& index);

// What a document keeps between lookups: its index and how its top level, as of `stamp`
// (`LayerList::stamp`), differs from the index's.
struct LayerLookup {
  std::shared_ptr<const LayerIndex> index;
  std::uint64_t stamp = 0;
  ListDiff diff;
};

// `index` (null for none) and the diff of `list` against it.
[[nodiscard]] std::shared_ptr<const LayerLookup> make_layer_lookup(
    const LayerList& list, std::shared_ptr<const LayerIndex> index);

// How much of a lookup the index could not answer: the layers it looked at one by one that a
// fresh index would cover, and all the layers it looked at one by one.
struct IndexProbe {
  std::size_t uncovered = 0;
  std::size_t looked = 0;
};

// Extends `path` to the first layer in walk order below `list` carrying `wanted`, as a walk of
// the whole tree would find it; `lookup` (null for none) was made from `list` as it is now.
// Leaves `path` as it was and answers false when no layer carries the id.
bool find_layer_path(const LayerList& list, const LayerLookup* lookup, LayerId wanted,
                     IndexPath& path, IndexProbe& probe);

}  // namespace corvanthel_doc
