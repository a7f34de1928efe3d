#include "corvanthel_ops/history.hpp"

#include "corvanthel_base/saturating.hpp"

namespace corvanthel_ops {

namespace {

using corvanthel_base::saturating_add;

std::uint64_t surface_bytes(const corvanthel_raster::Surface& surface, TileSet& seen) {
  const std::uint64_t per_tile = corvanthel_raster::kTilePixels * surface.format.bytes_per_pixel();
  std::uint64_t total = 0;
  for (const auto& [coord, tile] : surface.tiles)
    if (tile && seen.insert(tile.get()).second) total = saturating_add(total, per_tile);
  return total;
}

}  // namespace

std::uint64_t tile_bytes(const Document& doc, TileSet& seen) {
  std::uint64_t total = 0;
  for (const corvanthel_doc::WalkEntry& e : doc.walk()) {
    if (const auto* s = e.layer->content.pixels()) total = saturating_add(total, surface_bytes(*s, seen));
    if (e.layer->mask) total = saturating_add(total, surface_bytes(e.layer->mask->surface, seen));
  }
  for (const auto& channel : doc.channels) total = saturating_add(total, surface_bytes(channel.surface, seen));
  if (doc.quick_mask) total = saturating_add(total, surface_bytes(doc.quick_mask->surface, seen));
  return total;
}

History::History(LayerSelection selection)
    : active_layer(std::move(selection.active_layer)), selected_layers(std::move(selection.selected_layers)) {}

void History::record(std::string label, SharedDocument document, LayerSelection selection_) {
  std::string previous = std::exchange(current_label, std::move(label));
  past.push_back({active_layer, selected_layers, std::move(previous), std::move(document)});
  set_selection(selection_);
  future.clear();
  while (past.size() > max_states) past.pop_front();
}

void History::set_current_label(std::string label) { current_label = std::move(label); }

std::optional<Restored> History::undo(SharedDocument current) {
  if (past.empty()) return std::nullopt;
  HistoryState taken = std::move(past.back());
  past.pop_back();
  future.push_back({active_layer, selected_layers, std::exchange(current_label, std::move(taken.label)),
                    std::move(current)});
  LayerSelection sel{taken.active_layer, std::move(taken.selected_layers)};
  set_selection(sel);
  return Restored{std::move(taken.document), std::move(sel)};
}

std::optional<Restored> History::redo(SharedDocument current) {
  if (future.empty()) return std::nullopt;
  HistoryState taken = std::move(future.back());
  future.pop_back();
  past.push_back({active_layer, selected_layers, std::exchange(current_label, std::move(taken.label)),
                  std::move(current)});
  LayerSelection sel{taken.active_layer, std::move(taken.selected_layers)};
  set_selection(sel);
  return Restored{std::move(taken.document), std::move(sel)};
}

bool History::purge_last() {
  future.clear();
  if (past.empty()) return false;
  past.pop_back();
  return true;
}

void History::clear() {
  past.clear();
  future.clear();
}

std::vector<std::string> History::entries() const {
  std::vector<std::string> out;
  out.reserve(past.size() + 1);
  for (const HistoryState& s : past) out.push_back(s.label);
  out.push_back(current_label);
  return out;
}

SharedDocument History::state(std::size_t index) const {
  return index < past.size() ? past[index].document : nullptr;
}

std::size_t History::trim(const Document& current) {
  if (max_bytes == 0 || past.size() < 2) return 0;
  TileSet seen;
  std::uint64_t total = tile_bytes(current, seen);
  for (auto it = future.rbegin(); it != future.rend(); ++it)
    if (it->document) total = saturating_add(total, tile_bytes(*it->document, seen));
  std::size_t remove = 0;
  for (std::size_t i = past.size(); i-- > 0;) {
    if (past[i].document) total = saturating_add(total, tile_bytes(*past[i].document, seen));
    if (i + 1 == past.size()) continue;  // the newest state always stays
    if (total > max_bytes) {
      remove = i + 1;
      break;
    }
  }
  past.erase(past.begin(), past.begin() + static_cast<std::ptrdiff_t>(remove));
  return remove;
}

std::uint64_t History::pixel_bytes(const Document& current) const {
  TileSet seen;
  std::uint64_t total = tile_bytes(current, seen);
  for (const HistoryState& s : past)
    if (s.document) total = saturating_add(total, tile_bytes(*s.document, seen));
  for (const HistoryState& s : future)
    if (s.document) total = saturating_add(total, tile_bytes(*s.document, seen));
  return total;
}

std::uint64_t History::unique_bytes(const Document& current) const {
  TileSet seen;
  tile_bytes(current, seen);
  std::uint64_t total = 0;
  for (const HistoryState& s : past)
    if (s.document) total = saturating_add(total, tile_bytes(*s.document, seen));
  for (const HistoryState& s : future)
    if (s.document) total = saturating_add(total, tile_bytes(*s.document, seen));
  return total;
}

}  // namespace corvanthel_ops
