#include "corvanthel_doc/layer_index.hpp"

#include <algorithm>
#include <limits>

namespace corvanthel_doc {

namespace {

// Extends `path` to the first layer in walk order carrying `wanted` below `list`, looking at
// every layer; counts the layers looked at.
bool scan_path(const LayerList& list, LayerId wanted, IndexPath& path, std::size_t& looked) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Layer& layer = list[i];
    ++looked;
    if (layer.id == wanted) {
      path.push_back(i);
      return true;
    }
    if (const auto* kids = layer.children()) {
      path.push_back(i);
      if (scan_path(*kids, wanted, path, looked)) return true;
      path.pop_back();
    }
  }
  return false;
}

void note_id(LayerIndex& index, LayerId id, std::size_t position) {
  auto [it, fresh] =
      index.first.try_emplace(id, LayerIndex::First{static_cast<std::uint32_t>(position), 0});
  (void)fresh;
  ++it->second.count;
}

// Covers `node` at `position` of `index`: marks it and everything inside it, and notes their
// ids in walk order.
void cover(LayerIndex& index, std::size_t position, const LayerList::Node& node);

void note_chunks(LayerIndex& index, const LayerList& list) {
  index.chunk_stamps.resize(list.chunk_count());
  for (std::size_t c = 0; c < list.chunk_count(); ++c) index.chunk_stamps[c] = list.chunk_stamp(c);
}

std::shared_ptr<const LayerIndex> cover_all(const LayerList& list) {
  auto out = std::make_shared<LayerIndex>();
  out->nodes.resize(list.size(), nullptr);
  out->held.resize(list.size());
  out->kids.resize(list.size());
  out->seen.resize(list.size(), nullptr);
  note_chunks(*out, list);
  for (std::size_t i = 0; i < list.size(); ++i) cover(*out, i, list.node(i));
  return out;
}

void cover(LayerIndex& index, std::size_t position, const LayerList::Node& node) {
  node->index_mark.set();
  index.nodes[position] = node.get();
  index.seen[position] = node.get();
  index.held[position] = node;
  note_id(index, node->id, position);
  if (const auto* kids = node->children()) {
    auto sub = cover_all(*kids);
    for (const auto& [id, first] : sub->first)
      for (std::uint32_t k = 0; k < first.count; ++k) note_id(index, id, position);
    index.kids[position] = std::move(sub);
  }
}

// Whether the node at `i` of `list` is the one the index covers at `j`.
bool same_node(const LayerList& list, std::size_t i, const LayerIndex& index, std::size_t j) {
  return index.nodes[j] != nullptr && list.node(i).get() == index.nodes[j];
}

// Whether the node at `i` of `list` is the one the index saw at `j`, covered or left out.
bool seen_node(const LayerList& list, std::size_t i, const LayerIndex& index, std::size_t j) {
  return index.seen[j] != nullptr && list.node(i).get() == index.seen[j];
}

// Notes `node`, at `position` of the list below entry `parent`, and everything inside it as
// layers of a node left out.
void note_loose(LayerIndex& index, const LayerList::Node& node, std::uint32_t position,
                std::uint32_t parent) {
  const auto entry = static_cast<std::uint32_t>(index.loose.size());
  index.loose.push_back(LayerIndex::Loose{node.get(), node, position, parent});
  auto [it, fresh] = index.loose_first.try_emplace(node->id, LayerIndex::First{entry, 0});
  (void)fresh;
  ++it->second.count;
  if (const auto* kids = node->children())
    for (std::size_t j = 0; j < kids->size(); ++j)
      note_loose(index, kids->node(j), static_cast<std::uint32_t>(j), entry);
}

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// Where the layer of loose entry `entry` sits in `list` now, when every node on the way there
// is the one the index saw and the layer still carries `wanted`: its top-level position, with
// `path` set to the whole path. Else `kNone`.
std::size_t place_loose(const LayerList& list, const LayerIndex& index, const ListDiff& diff,
                        std::uint32_t entry, LayerId wanted, IndexPath& path) {
  std::vector<std::uint32_t> chain;
  for (std::uint32_t e = entry; e != LayerIndex::kTop; e = index.loose[e].parent)
    chain.push_back(e);
  const LayerIndex::Loose& top = index.loose[chain.back()];
  const std::size_t n = list.size();
  const std::size_t m = index.seen.size();
  const std::size_t p = top.position;
  std::size_t at = kNone;
  if (diff.aligned || p < diff.front)
    at = p;
  else if (p >= m - diff.back)
    at = p - m + n;
  if (at >= n || list.node(at).get() != top.node) return kNone;
  path.push_back(at);
  const Layer* current = top.node;
  for (auto e = chain.rbegin() + 1; e != chain.rend(); ++e) {
    const LayerIndex::Loose& step = index.loose[*e];
    const auto* kids = current->children();
    if (!kids || step.position >= kids->size() || kids->node(step.position).get() != step.node)
      return kNone;
    path.push_back(step.position);
    current = step.node;
  }
  if (current->id != wanted) return kNone;
  return at;
}

bool find_in(const LayerList& list, const LayerIndex* index, const ListDiff* diff, LayerId wanted,
             IndexPath& path, IndexProbe& probe);

// The layers below `list`, with `sub` (or none) the index of the list's former self.
bool find_below(const LayerList& list, const LayerIndex* sub, LayerId wanted, IndexPath& path,
                IndexProbe& probe) {
  if (!sub) return find_in(list, nullptr, nullptr, wanted, path, probe);
  const ListDiff diff = diff_list(list, *sub);
  return find_in(list, sub, &diff, wanted, path, probe);
}

// Searches the node at `i` of `list` and the layers inside it, with `sub` (or none) the index
// of the children of the node the index saw there.
bool search_node(const LayerList& list, std::size_t i, const LayerIndex* sub, LayerId wanted,
                 IndexPath& path, IndexProbe& probe, bool counted) {
  const Layer& layer = list[i];
  ++probe.looked;
  if (counted) ++probe.uncovered;
  if (layer.id == wanted) {
    path.push_back(i);
    return true;
  }
  const auto* kids = layer.children();
  if (!kids) return false;
  path.push_back(i);
  IndexProbe inner;
  const bool found = find_below(*kids, sub, wanted, path, inner);
  if (counted) probe.uncovered += inner.uncovered;
  probe.looked += inner.looked;
  if (!found) path.pop_back();
  return found;
}

bool find_in(const LayerList& list, const LayerIndex* index, const ListDiff* diff, LayerId wanted,
             IndexPath& path, IndexProbe& probe) {
  if (!index) {
    std::size_t looked = 0;
    const bool found = scan_path(list, wanted, path, looked);
    probe.uncovered += looked;
    probe.looked += looked;
    return found;
  }
  const std::size_t n = list.size();
  const std::size_t m = index->nodes.size();

  // Where the index says the id first occurs, if that node is still in place.
  std::size_t known = kNone, known_at = kNone;
  std::uint32_t known_count = 0;
  if (const auto it = index->first.find(wanted); it != index->first.end()) {
    const std::size_t p = it->second.position;
    known_count = it->second.count;
    if (diff->aligned ? same_node(list, p, *index, p) : p < diff->front)
      known = known_at = p;
    else if (!diff->aligned && p >= m - diff->back)
      known = p, known_at = p - m + n;
  }
  // The index saw the id first in a node that has changed since, and saw it again: it may still
  // be in a node in place, before or after the changed ones (two layers with one id, which
  // nothing makes on purpose). Every layer is looked at.
  if (known == kNone && known_count > 1)
    return find_in(list, nullptr, nullptr, wanted, path, probe);

  // Where the index saw the id below a node left out, checked node by node. Failing the check,
  // that part of the tree was written in place since: every layer is looked at.
  std::size_t loose_at = kNone;
  IndexPath loose_path;
  if (const auto it = index->loose_first.find(wanted); it != index->loose_first.end()) {
    loose_at = place_loose(list, *index, *diff, it->second.position, wanted, loose_path);
    if (loose_at == kNone) return find_in(list, nullptr, nullptr, wanted, path, probe);
  }
  const std::size_t limit = std::min(known_at, loose_at);

  // The changed positions before it, in order: a node the index did not see may carry the id.
  for (const std::uint32_t i : diff->changed) {
    if (i >= limit) break;
    // A node at a position that lines up with the index's keeps that position's children index
    // as a start: a group changed by one edit inside it shares most of its children.
    const LayerIndex* sub = diff->aligned ? index->kids[i].get() : nullptr;
    // A fresh index would know every layer of a node it did not see.
    if (search_node(list, i, sub, wanted, path, probe, true)) return true;
  }
  if (loose_at < known_at) {
    path.insert(path.end(), loose_path.begin(), loose_path.end());
    return true;
  }
  if (known_at == kNone) {
    // No node the index saw carried the id, nor does a node it did not see; but a node it saw
    // left out may have been given it in place since. A fresh index would not know the id
    // either, so the look is not counted.
    if (index->loose.empty()) return false;
    std::size_t looked = 0;
    const bool found = scan_path(list, wanted, path, looked);
    probe.looked += looked;
    return found;
  }
  path.push_back(known_at);
  const Layer& layer = list[known_at];
  if (layer.id == wanted) return true;
  // The node is the one the index saw, so the id lies below it.
  IndexProbe inner;
  if (const auto* kids = layer.children();
      kids && find_below(*kids, index->kids[known].get(), wanted, path, inner)) {
    probe.uncovered += inner.uncovered;
    probe.looked += inner.looked;
    return true;
  }
  path.pop_back();
  return false;  // not reached while marked nodes are written only through copies
}

}  // namespace

std::shared_ptr<const LayerIndex> build_layer_index(const LayerList& list) {
  auto out = std::make_shared<LayerIndex>();
  out->nodes.resize(list.size(), nullptr);
  out->held.resize(list.size());
  out->kids.resize(list.size());
  out->seen.resize(list.size(), nullptr);
  note_chunks(*out, list);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const LayerList::Node& node = list.node(i);
    // A node only this list holds may be written in place by whoever holds it writable now:
    // left out, unmarked, and its layers' places checked at each lookup instead.
    if (list.shared(i)) {
      cover(*out, i, node);
    } else {
      out->seen[i] = node.get();
      note_loose(*out, node, static_cast<std::uint32_t>(i), LayerIndex::kTop);
    }
  }
  return out;
}

ListDiff diff_list(const LayerList& list, const LayerIndex& index) {
  ListDiff out;
  const std::size_t n = list.size();
  const std::size_t m = index.nodes.size();
  out.aligned = n == m;
  // Positions from `from` on that chunks carrying the stamps the index saw hold: their nodes are
  // the ones seen there. Chunks line up from the front only; `n` limits the run to whole chunks.
  const auto same_chunks = [&](std::size_t from, std::size_t limit) {
    std::size_t at = from;
    const std::size_t chunks = std::min(list.chunk_count(), index.chunk_stamps.size());
    for (std::size_t c = from / LayerList::kChunk; c < chunks; ++c) {
      const std::size_t end = std::min((c + 1) * LayerList::kChunk, n);
      if (at != c * LayerList::kChunk || end > limit ||
          list.chunk_stamp(c) != index.chunk_stamps[c])
        break;
      at = end;
    }
    return at;
  };
  if (out.aligned) {
    for (std::size_t i = 0; i < n;) {
      if (const std::size_t skip = same_chunks(i, n); skip > i) {
        i = skip;
        continue;
      }
      if (!seen_node(list, i, index, i)) out.changed.push_back(static_cast<std::uint32_t>(i));
      ++i;
    }
    return out;
  }
  const std::size_t limit = std::min(n, m);
  out.front = same_chunks(0, limit);
  while (out.front < limit && seen_node(list, out.front, index, out.front)) ++out.front;
  while (out.back < limit - out.front && seen_node(list, n - 1 - out.back, index, m - 1 - out.back))
    ++out.back;
  for (std::size_t i = out.front; i < n - out.back; ++i)
    out.changed.push_back(static_cast<std::uint32_t>(i));
  return out;
}

std::shared_ptr<const LayerLookup> make_layer_lookup(const LayerList& list,
                                                     std::shared_ptr<const LayerIndex> index) {
  auto out = std::make_shared<LayerLookup>();
  out->stamp = list.stamp();
  if (index) out->diff = diff_list(list, *index);
  out->index = std::move(index);
  return out;
}

bool find_layer_path(const LayerList& list, const LayerLookup* lookup, LayerId wanted,
                     IndexPath& path, IndexProbe& probe) {
  if (!lookup || !lookup->index) return find_in(list, nullptr, nullptr, wanted, path, probe);
  return find_in(list, lookup->index.get(), &lookup->diff, wanted, path, probe);
}

}  // namespace corvanthel_doc
