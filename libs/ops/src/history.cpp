#include "corvanthel_ops/history.hpp"

#include "corvanthel_base/saturating.hpp"

namespace corvanthel_ops {

namespace {

using corvanthel_base::saturating_add;

std::uint64_t surface_bytes(const corvanthel_raster::Surface& surface, TileSet& seen) {
  const std::uint64_t per_tile = corvanthel_raster::kTilePixels * surface.format().bytes_per_pixel();
  std::uint64_t total = 0;
  for (const auto& [coord, tile] : surface.tiles())
    if (tile && seen.insert(tile.get()).second) total = saturating_add(total, per_tile);
  return total;
}

// What a count over several documents has seen: tiles, and layer nodes. A layer node is
// immutable while shared, so once counted, all its tiles (and those of the layers inside it)
// are in `tiles`: a snapshot pays only for the nodes it does not share with those before it.
struct Seen {
  TileSet& tiles;
  std::unordered_set<const corvanthel_doc::Layer*> nodes;
};

// The layers of `list` in walk order (each layer, then the layers inside it).
std::uint64_t list_bytes(const corvanthel_doc::LayerList& list, Seen& seen) {
  std::uint64_t total = 0;
  for (const corvanthel_doc::Layer& layer : list) {
    if (!seen.nodes.insert(&layer).second) continue;
    if (const auto* s = layer.content.pixels()) total = saturating_add(total, surface_bytes(*s, seen.tiles));
    if (layer.mask) total = saturating_add(total, surface_bytes(layer.mask->surface, seen.tiles));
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
  if (past_.empty()) return false;
  past_.pop_back();
  return true;
}

void History::clear() {
  past_.clear();
  future_.clear();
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
  if (max_bytes_ == 0 || past_.size() < 2) return 0;
  TileSet tiles;
  Seen seen{tiles, {}};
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
  return remove;
}

std::uint64_t History::pixel_bytes(const Document& current) const {
  TileSet tiles;
  Seen seen{tiles, {}};
  std::uint64_t total = document_bytes(current, seen);
  for (const HistoryState& s : past_)
    if (s.document) total = saturating_add(total, document_bytes(*s.document, seen));
  for (const HistoryState& s : future_)
    if (s.document) total = saturating_add(total, document_bytes(*s.document, seen));
  return total;
}

std::uint64_t History::unique_bytes(const Document& current) const {
  TileSet tiles;
  Seen seen{tiles, {}};
  (void)document_bytes(current, seen);  // marks the current document's tiles as seen
  std::uint64_t total = 0;
  for (const HistoryState& s : past_)
    if (s.document) total = saturating_add(total, document_bytes(*s.document, seen));
  for (const HistoryState& s : future_)
    if (s.document) total = saturating_add(total, document_bytes(*s.document, seen));
  return total;
}

}  // namespace corvanthel_ops
