#include "corvanthel_ops/history.hpp"

#include "corvanthel_base/saturating.hpp"
#include "corvanthel_doc/document.hpp"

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
// `memo` holds the distinct tiles of nodes walked before; nodes walked now go into `next`
// when it is given.
struct Seen {
  TileSet& tiles;
  std::unordered_set<const corvanthel_doc::Layer*> nodes;
  const History::NodeMemo* memo = nullptr;
  History::NodeMemo* next = nullptr;
};

// The distinct tiles of a node's own content and mask, from the memo when it has the node.
History::NodeTiles node_tiles(const std::shared_ptr<const corvanthel_doc::Layer>& node,
                              Seen& seen) {
  if (seen.memo) {
    if (auto it = seen.memo->find(node.get()); it != seen.memo->end() && it->second.node == node)
      return it->second;
  }
  History::NodeTiles out{node, {}};
  if (const auto* s = node->content.pixels()) distinct_tiles(*s, out.tiles);
  if (node->mask) distinct_tiles(node->mask->surface, out.tiles);
  return out;
}

// The layers of `list` in walk order (each layer, then the layers inside it).
std::uint64_t list_bytes(const corvanthel_doc::LayerList& list, Seen& seen) {
  std::uint64_t total = 0;
  for (auto it = list.begin(); it != list.end(); ++it) {
    const corvanthel_doc::Layer& layer = *it;
    if (!seen.nodes.insert(&layer).second) continue;
    History::NodeTiles own = node_tiles(it.node(), seen);
    for (const auto& [tile, bytes] : own.tiles)
      if (seen.tiles.insert(tile).second) total = saturating_add(total, bytes);
    if (seen.next) seen.next->insert_or_assign(&layer, std::move(own));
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
  memo_.clear();  // the memo must not keep the dropped states' layers alive
  if (past_.empty()) return false;
  past_.pop_back();
  return true;
}

void History::clear() {
  past_.clear();
  future_.clear();
  memo_.clear();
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

std::size_t History::trim(const Document& current) {
  if (max_bytes_ == 0 || past_.size() < 2) {
    memo_.clear();  // holds no node that may have left the history
    return 0;
  }
  TileSet tiles;
  NodeMemo next;
  Seen seen{tiles, {}, &memo_, &next};
  std::uint64_t total = document_bytes(current, seen);
  for (auto it = future_.rbegin(); it != future_.rend(); ++it)
    if (it->document) total = saturating_add(total, document_bytes(*it->document, seen));
  std::size_t remove = 0;
  for (std::size_t i = past_.size(); i-- > 0;) {
    if (past_[i].document) total = saturating_add(total, document_bytes(*past_[i].document, seen));
    if (i + 1 == past_.size()) continue;  // the newest state always stays
    if (total > max_bytes_) {
      remove = i + 1;
      break;
    }
  }
  past_.erase(past_.begin(), past_.begin() + static_cast<std::ptrdiff_t>(remove));
  // The states kept were all walked, so the memo keeps just their nodes; when states were
  // dropped, it keeps none of theirs either (the next walk reads every node again).
  if (remove == 0)
    memo_ = std::move(next);
  else
    memo_.clear();
  return remove;
}

std::uint64_t History::pixel_bytes(const Document& current) const {
  TileSet tiles;
  Seen seen{tiles, {}, &memo_};
  std::uint64_t total = document_bytes(current, seen);
  for (const HistoryState& s : past_)
    if (s.document) total = saturating_add(total, document_bytes(*s.document, seen));
  for (const HistoryState& s : future_)
    if (s.document) total = saturating_add(total, document_bytes(*s.document, seen));
  return total;
}

std::uint64_t History::unique_bytes(const Document& current) const {
  TileSet tiles;
  Seen seen{tiles, {}, &memo_};
  (void)document_bytes(current, seen);  // marks the current document's tiles as seen
  std::uint64_t total = 0;
  for (const HistoryState& s : past_)
    if (s.document) total = saturating_add(total, document_bytes(*s.document, seen));
  for (const HistoryState& s : future_)
    if (s.document) total = saturating_add(total, document_bytes(*s.document, seen));
  return total;
}

}  // namespace corvanthel_ops
