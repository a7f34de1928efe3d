#include "corvanthel_ops/history.hpp"

#include "corvanthel_base/saturating.hpp"
#include "corvanthel_doc/document.hpp"

#include <algorithm>
#include <iterator>
#include <span>

namespace corvanthel_ops {

namespace {

using corvanthel_base::saturating_add;

using corvanthel_raster::Tile;

std::uint64_t surface_bytes(const corvanthel_raster::Surface& surface, TileSet& seen) {
  const std::uint64_t per_tile = corvanthel_raster::kTilePixels * surface.format().bytes_per_pixel();
  std::uint64_t total = 0;
  for (const auto& [coord, tile] : surface.tiles())
    if (tile && seen.insert(tile.get()).second) total = saturating_add(total, per_tile);
  return total;
}

// The distinct tiles of a surface, with what each costs, appended to `out`.
void distinct_tiles(const corvanthel_raster::Surface& surface,
                    std::vector<std::pair<const Tile*, std::uint64_t>>& out) {
  const std::uint64_t per_tile =
      corvanthel_raster::kTilePixels * surface.format().bytes_per_pixel();
  const Tile* last = nullptr;  // a uniform run shares one tile: skip the repeats cheaply
  std::unordered_set<const Tile*> here;
  for (const auto& [coord, tile] : surface.tiles()) {
    if (!tile || tile.get() == last) continue;
    last = tile.get();
    if (here.insert(last).second) out.emplace_back(last, per_tile);
  }
}

// What a count over several documents has seen: tiles, and layer nodes. A layer node is
// immutable while shared, so once counted, all its tiles (and those of the layers inside it)
// are in `tiles`: a snapshot pays only for the nodes it does not share with those before it.
// `held` gives the distinct tiles of the nodes the byte count holds.
struct Seen {
  TileSet& tiles;
  std::unordered_set<const corvanthel_doc::Layer*> nodes;
  const std::unordered_map<const corvanthel_doc::Layer*, History::HeldNode>* held = nullptr;
};

// The distinct tiles of a node's own content and mask.
History::NodeTiles read_node_tiles(const std::shared_ptr<const corvanthel_doc::Layer>& node) {
  History::NodeTiles out{node, {}};
  if (const auto* s = node->content.pixels()) distinct_tiles(*s, out.tiles);
  if (node->mask) distinct_tiles(node->mask->surface, out.tiles);
  return out;
}

// The distinct tiles of a node's own content and mask, from the byte count when it holds the
// node.
History::NodeTiles node_tiles(const std::shared_ptr<const corvanthel_doc::Layer>& node,
                              const Seen& seen) {
  if (seen.held) {
    if (auto it = seen.held->find(node.get());
        it != seen.held->end() && it->second.own.node == node)
      return it->second.own;
  }
  return read_node_tiles(node);
}

// The layers of `list` in walk order (each layer, then the layers inside it).
std::uint64_t list_bytes(const corvanthel_doc::LayerList& list, Seen& seen) {
  std::uint64_t total = 0;
  for (auto it = list.begin(); it != list.end(); ++it) {
    const corvanthel_doc::Layer& layer = *it;
    if (!seen.nodes.insert(&layer).second) continue;
    const History::NodeTiles own = node_tiles(it.node(), seen);
    for (const auto& [tile, bytes] : own.tiles)
      if (seen.tiles.insert(tile).second) total = saturating_add(total, bytes);
    if (const auto* kids = layer.children()) total = saturating_add(total, list_bytes(*kids, seen));
  }
  return total;
}

std::uint64_t document_bytes(const Document& doc, Seen& seen) {
  std::uint64_t total = list_bytes(doc.layers, seen);
  for (const auto& channel : doc.channels) total = saturating_add(total, surface_bytes(channel.surface, seen.tiles));
  if (doc.quick_mask) total = saturating_add(total, surface_bytes(doc.quick_mask->surface, seen.tiles));
  return total;
}

// ---- The byte count between trims ----
//
// The states form one chain: the past (oldest first), the current document, then the future
// from the next redo on. Consecutive states share all but the layer nodes an edit replaced, and
// a node usually lives in one unbroken run of states. The count holds a node once for each such
// run (and once for each held group whose children carry it), and a tile once for each held
// node that carries it and each run of states whose channels carry it; the bytes are those of
// the tiles held at all. Putting a state into the chain or taking it out then touches only the
// nodes in which it differs from its two neighbours, which a comparison of the top-level nodes
// finds after skipping the common ends.

using corvanthel_doc::Layer;
using Ledger = History::Ledger;
using Counted = History::CountedState;
using TileCost = std::pair<const Tile*, std::uint64_t>;

void tile_up(Ledger& l, const Tile* tile, std::uint64_t bytes) {
  auto& [holders, cost] = l.tiles.try_emplace(tile, 0u, bytes).first->second;
  if (holders++ == 0) l.bytes += cost;
}

void tile_down(Ledger& l, const Tile* tile) {
  const auto it = l.tiles.find(tile);
  if (it == l.tiles.end()) return;
  if (--it->second.first == 0) {
    l.bytes -= it->second.second;
    l.tiles.erase(it);
  }
}

void hold(Ledger& l, const std::shared_ptr<const Layer>& node) {
  History::HeldNode& held = l.nodes[node.get()];  // references survive rehashing
  if (held.holds++ > 0) return;
  held.own = read_node_tiles(node);
  for (const auto& [tile, bytes] : held.own.tiles) tile_up(l, tile, bytes);
  if (const auto* kids = node->children())
    for (auto it = kids->begin(); it != kids->end(); ++it) hold(l, it.node());
}

// One more hold of a node already held.
void hold_again(Ledger& l, const Layer* node) {
  if (const auto it = l.nodes.find(node); it != l.nodes.end()) ++it->second.holds;
}

void release(Ledger& l, const Layer* node) {
  const auto it = l.nodes.find(node);
  if (it == l.nodes.end() || --it->second.holds > 0) return;
  const History::NodeTiles own = std::move(it->second.own);  // keeps the node alive until done
  l.nodes.erase(it);
  for (const auto& [tile, bytes] : own.tiles) tile_down(l, tile);
  if (const auto* kids = own.node->children())
    for (const Layer& kid : *kids) release(l, &kid);
}

// A counted state's top-level nodes, read through its chunks.
struct Top {
  std::span<const std::shared_ptr<const corvanthel_doc::LayerList::Chunk>> chunks;
  std::size_t size = 0;
  const Layer* operator[](std::size_t i) const {
    return (*chunks[i / corvanthel_doc::LayerList::kChunk])[i % corvanthel_doc::LayerList::kChunk]
        .get();
  }
};

Top top_of(const Counted* state) { return state ? Top{state->top, state->top_size} : Top{}; }

// How many nodes `x` and `y` share at their starts (`from_back`: at their ends), up to `limit`.
// A chunk that both hold at the same place holds the same nodes, so the common ends of a large
// document are skipped a chunk at a time; from the back, chunks line up only between lists of
// one size.
std::size_t common_run(const Top& x, const Top& y, std::size_t limit, bool from_back) {
  std::size_t n = 0;
  if (!from_back || x.size == y.size) {
    const std::size_t chunks = std::min(x.chunks.size(), y.chunks.size());
    constexpr std::size_t kChunk = corvanthel_doc::LayerList::kChunk;
    for (std::size_t k = 0; k < chunks; ++k) {
      const std::size_t c = from_back ? chunks - 1 - k : k;
      // Every chunk but the last is full: its length is known without reading the chunk.
      const std::size_t len = std::min(kChunk, x.size - c * kChunk);
      if (x.chunks[c] != y.chunks[c] || n + len > limit) break;
      n += len;
    }
  }
  if (from_back) {
    while (n < limit && x[x.size - 1 - n] == y[y.size - 1 - n]) ++n;
  } else {
    while (n < limit && x[n] == y[n]) ++n;
  }
  return n;
}

// Positions in `x` of the nodes that `y` lacks, ascending. The common ends are skipped first:
// after one edit they are nearly everything.
std::vector<std::size_t> missing(const Top& x, const Top& y) {
  const std::size_t front = common_run(x, y, std::min(x.size, y.size), false);
  const std::size_t back = common_run(x, y, std::min(x.size - front, y.size - front), true);
  const std::size_t x_end = x.size - back;
  const std::size_t y_end = y.size - back;
  std::vector<std::size_t> out;
  if (front == x_end) return out;
  constexpr std::size_t kScan = 16;  // below this a scan beats building a set
  if (y_end - front <= kScan) {
    for (std::size_t i = front; i < x_end; ++i) {
      bool found = false;
      for (std::size_t j = front; j < y_end && !found; ++j) found = x[i] == y[j];
      if (!found) out.push_back(i);
    }
  } else {
    std::unordered_set<const Layer*> in;
    in.reserve(y_end - front);
    for (std::size_t j = front; j < y_end; ++j) in.insert(y[j]);
    for (std::size_t i = front; i < x_end; ++i)
      if (!in.contains(x[i])) out.push_back(i);
  }
  return out;
}

std::vector<std::size_t> common(const std::vector<std::size_t>& a,
                                const std::vector<std::size_t>& b) {
  std::vector<std::size_t> out;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

// The tiles of `x` that `y` lacks (both sorted by address).
std::vector<TileCost> missing_tiles(const std::vector<TileCost>& x,
                                    const std::vector<TileCost>* y) {
  if (!y) return x;
  std::vector<TileCost> out;
  std::set_difference(x.begin(), x.end(), y->begin(), y->end(), std::back_inserter(out),
                      [](const TileCost& a, const TileCost& b) { return a.first < b.first; });
  return out;
}

std::vector<TileCost> common_tiles(const std::vector<TileCost>& a, const std::vector<TileCost>& b) {
  std::vector<TileCost> out;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out),
                        [](const TileCost& p, const TileCost& q) { return p.first < q.first; });
  return out;
}

// What the count needs of a document. For the current document, which may change in place, the
// channel tiles are also kept alive so that their addresses stay theirs.
Counted counted_state(const Document& doc, SharedDocument shared) {
  Counted out;
  out.top.reserve(doc.layers.chunk_count());
  for (std::size_t c = 0; c < doc.layers.chunk_count(); ++c) out.top.push_back(doc.layers.chunk(c));
  out.top_size = doc.layers.size();
  auto add = [&](const corvanthel_raster::Surface& surface) {
    const std::uint64_t per_tile =
        corvanthel_raster::kTilePixels * surface.format().bytes_per_pixel();
    const Tile* last = nullptr;
    for (const auto& [coord, tile] : surface.tiles()) {
      if (!tile || tile.get() == last) continue;
      last = tile.get();
      out.channel_tiles.emplace_back(last, per_tile);
      if (!shared) out.kept_tiles.push_back(tile);
    }
  };
  for (const auto& channel : doc.channels) add(channel.surface);
  if (doc.quick_mask) add(doc.quick_mask->surface);
  std::sort(out.channel_tiles.begin(), out.channel_tiles.end());
  out.channel_tiles.erase(
      std::unique(out.channel_tiles.begin(), out.channel_tiles.end(),
                  [](const TileCost& a, const TileCost& b) { return a.first == b.first; }),
      out.channel_tiles.end());
  out.document = std::move(shared);
  return out;
}

// Puts `state` (whose top-level nodes are those of `list`) into the chain at `at`. A node in
// neither neighbour starts a run; a node in both neighbours but not here has its run split.
void count_in(Ledger& l, std::size_t at, Counted state, const corvanthel_doc::LayerList& list) {
  const Counted* before = at > 0 ? &l.states[at - 1] : nullptr;
  const Counted* after = at < l.states.size() ? &l.states[at] : nullptr;
  const Top here = top_of(&state);
  std::vector<std::size_t> starts = missing(here, top_of(before));
  if (after) starts = common(starts, missing(here, top_of(after)));
  std::vector<const Layer*> split;
  if (before && after) {
    const Top b = top_of(before);
    const Top a = top_of(after);
    const auto gone = missing(b, here);
    const auto gone_after = missing(a, here);
    for (std::size_t i : gone)
      for (std::size_t j : gone_after)
        if (b[i] == a[j]) split.push_back(b[i]);
  }
  std::vector<TileCost> tile_starts =
      missing_tiles(state.channel_tiles, before ? &before->channel_tiles : nullptr);
  if (after)
    tile_starts =
        common_tiles(tile_starts, missing_tiles(state.channel_tiles, &after->channel_tiles));
  std::vector<TileCost> tile_split;
  if (before && after)
    tile_split = common_tiles(missing_tiles(before->channel_tiles, &state.channel_tiles),
                              missing_tiles(after->channel_tiles, &state.channel_tiles));

  for (std::size_t i : starts) hold(l, (list.begin() + static_cast<std::ptrdiff_t>(i)).node());
  for (const Layer* node : split) hold_again(l, node);
  for (const auto& [tile, bytes] : tile_starts) tile_up(l, tile, bytes);
  for (const auto& [tile, bytes] : tile_split) tile_up(l, tile, bytes);
  l.states.insert(l.states.begin() + static_cast<std::ptrdiff_t>(at), std::move(state));
}

// Takes the state at `at` out of the chain: the inverse of `count_in` between the same
// neighbours.
void count_out(Ledger& l, std::size_t at) {
  const Counted& state = l.states[at];
  const Counted* before = at > 0 ? &l.states[at - 1] : nullptr;
  const Counted* after = at + 1 < l.states.size() ? &l.states[at + 1] : nullptr;
  const Top here = top_of(&state);
  std::vector<const Layer*> ends;
  {
    std::vector<std::size_t> alone = missing(here, top_of(before));
    if (after) alone = common(alone, missing(here, top_of(after)));
    for (std::size_t i : alone) ends.push_back(here[i]);
  }
  if (before && after) {
    const Top b = top_of(before);
    const Top a = top_of(after);
    const auto gone = missing(b, here);
    const auto gone_after = missing(a, here);
    for (std::size_t i : gone)
      for (std::size_t j : gone_after)
        if (b[i] == a[j]) ends.push_back(b[i]);  // two runs join
  }
  std::vector<TileCost> tile_ends =
      missing_tiles(state.channel_tiles, before ? &before->channel_tiles : nullptr);
  if (after)
    tile_ends = common_tiles(tile_ends, missing_tiles(state.channel_tiles, &after->channel_tiles));
  if (before && after) {
    const auto joined = common_tiles(missing_tiles(before->channel_tiles, &state.channel_tiles),
                                     missing_tiles(after->channel_tiles, &state.channel_tiles));
    tile_ends.insert(tile_ends.end(), joined.begin(), joined.end());
  }
  for (const Layer* node : ends) release(l, node);
  for (const auto& [tile, bytes] : tile_ends) tile_down(l, tile);
  l.states.erase(l.states.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

std::uint64_t tile_bytes(const Document& doc, TileSet& seen) {
  Seen nodes{seen, {}};
  return document_bytes(doc, nodes);
}

History::History(LayerSelection selection)
    : active_layer_(std::move(selection.active_layer)),
      selected_layers_(std::move(selection.selected_layers)) {}

void History::record(std::string label, SharedDocument document, LayerSelection selection_) {
  std::string previous = std::exchange(current_label_, std::move(label));
  past_.push_back({active_layer_, selected_layers_, std::move(previous), std::move(document)});
  set_selection(std::move(selection_));
  future_.clear();
  while (past_.size() > max_states_) past_.pop_front();
}

void History::set_current_label(std::string label) { current_label_ = std::move(label); }

void History::set_selection(LayerSelection selection) {
  active_layer_ = std::move(selection.active_layer);
  selected_layers_ = std::move(selection.selected_layers);
}

std::optional<Restored> History::undo(SharedDocument current) {
  if (past_.empty()) return std::nullopt;
  HistoryState taken = std::move(past_.back());
  past_.pop_back();
  future_.push_back({active_layer_, selected_layers_,
                     std::exchange(current_label_, std::move(taken.label)), std::move(current)});
  LayerSelection sel{taken.active_layer, std::move(taken.selected_layers)};
  set_selection(sel);
  return Restored{std::move(taken.document), std::move(sel)};
}

std::optional<Restored> History::redo(SharedDocument current) {
  if (future_.empty()) return std::nullopt;
  HistoryState taken = std::move(future_.back());
  future_.pop_back();
  past_.push_back({active_layer_, selected_layers_,
                   std::exchange(current_label_, std::move(taken.label)), std::move(current)});
  LayerSelection sel{taken.active_layer, std::move(taken.selected_layers)};
  set_selection(sel);
  return Restored{std::move(taken.document), std::move(sel)};
}

bool History::purge_last() {
  future_.clear();
  ledger_ = {};  // the count must not keep the dropped states alive
  if (past_.empty()) return false;
  past_.pop_back();
  return true;
}

void History::drop_future() {
  future_.clear();
  ledger_ = {};  // the count must not keep the dropped states alive
}

void History::clear() {
  past_.clear();
  future_.clear();
  ledger_ = {};
}

std::vector<std::string> History::entries() const {
  std::vector<std::string> out;
  out.reserve(past_.size() + 1);
  for (const HistoryState& s : past_) out.push_back(s.label);
  out.push_back(current_label_);
  return out;
}

SharedDocument History::state(std::size_t index) const {
  return index < past_.size() ? past_[index].document : nullptr;
}

void History::sync_ledger(const Document& current) {
  // The chain now: the past, the current document (never the same as what was counted: it may
  // have changed in place), then the future from the next redo on.
  std::vector<const SharedDocument*> chain;
  chain.reserve(past_.size() + future_.size() + 1);
  for (const HistoryState& s : past_)
    if (s.document) chain.push_back(&s.document);
  chain.push_back(nullptr);
  for (auto it = future_.rbegin(); it != future_.rend(); ++it)
    if (it->document) chain.push_back(&it->document);

  auto& states = ledger_.states;
  auto same = [&](std::size_t counted, std::size_t now) {
    return chain[now] && states[counted].document && states[counted].document == *chain[now];
  };
  // States dropped from the front.
  std::size_t dropped = 0;
  while (dropped < states.size() && !same(dropped, 0)) ++dropped;
  if (dropped == states.size()) dropped = states.size();
  for (std::size_t i = 0; i < dropped; ++i) count_out(ledger_, 0);
  // The common ends; what lies between them is put in first and the old taken out after, so
  // that a node both share is never let go and read again.
  std::size_t front = 0;
  while (front < states.size() && front < chain.size() && same(front, front)) ++front;
  std::size_t back = 0;
  while (back < states.size() - front && back < chain.size() - front &&
         same(states.size() - 1 - back, chain.size() - 1 - back))
    ++back;
  const std::size_t old_middle = states.size() - front - back;
  const std::size_t new_middle = chain.size() - front - back;
  for (std::size_t j = front; j < front + new_middle; ++j) {
    if (chain[j])
      count_in(ledger_, j, counted_state(**chain[j], *chain[j]), (*chain[j])->layers);
    else
      count_in(ledger_, j, counted_state(current, nullptr), current.layers);
  }
  for (std::size_t i = 0; i < old_middle; ++i) count_out(ledger_, front + new_middle);
}

std::size_t History::trim(const Document& current) {
  if (max_bytes_ == 0) {
    ledger_ = {};  // holds no state that may have left the history
    return 0;
  }
  sync_ledger(current);
  std::size_t removed = 0;
  // Dropping the oldest state takes its tiles out of the count unless a newer state has them.
  while (past_.size() > 1 && ledger_.bytes > max_bytes_) {
    if (past_.front().document) count_out(ledger_, 0);
    past_.pop_front();
    ++removed;
  }
  return removed;
}

std::uint64_t History::pixel_bytes(const Document& current) const {
  TileSet tiles;
  Seen seen{tiles, {}, &ledger_.nodes};
  std::uint64_t total = document_bytes(current, seen);
  for (const HistoryState& s : past_)
    if (s.document) total = saturating_add(total, document_bytes(*s.document, seen));
  for (const HistoryState& s : future_)
    if (s.document) total = saturating_add(total, document_bytes(*s.document, seen));
  return total;
}

std::uint64_t History::unique_bytes(const Document& current) const {
  TileSet tiles;
  Seen seen{tiles, {}, &ledger_.nodes};
  (void)document_bytes(current, seen);  // marks the current document's tiles as seen
  std::uint64_t total = 0;
  for (const HistoryState& s : past_)
    if (s.document) total = saturating_add(total, document_bytes(*s.document, seen));
  for (const HistoryState& s : future_)
    if (s.document) total = saturating_add(total, document_bytes(*s.document, seen));
  return total;
}

}  // namespace corvanthel_ops
