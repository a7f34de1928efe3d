// History: the snapshot undo history of one open document.
//
// Each step keeps a shared copy of the whole document as it was, so a step costs only the tiles
// that later edits replaced; a tile shared by several snapshots is counted once. The history
// never reads or copies pixels: it moves shared documents and counts the tiles they reference.
// It is used from one thread, without locks; the documents it holds are never changed while
// shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "corvanthel_doc/ids.hpp"
#include "corvanthel_doc/layer_list.hpp"

namespace corvanthel_doc {
struct Document;
struct Layer;
}  // namespace corvanthel_doc
namespace corvanthel_raster {
struct Tile;
}  // namespace corvanthel_raster

namespace corvanthel_ops {

using corvanthel_doc::Document;
using corvanthel_doc::LayerId;

// A document snapshot shared by reference count.
using SharedDocument = std::shared_ptr<const Document>;

// A layer selection: the active layer and the selected layers. Stored and returned unchanged,
// never checked against a document.
struct LayerSelection {
  std::optional<LayerId> active_layer;
  std::vector<LayerId> selected_layers;
  friend bool operator==(const LayerSelection&, const LayerSelection&) = default;
};

// One past or future state. A copy shares the document.
struct HistoryState {
  std::optional<LayerId> active_layer;
  std::vector<LayerId> selected_layers;
  std::string label;  // name of the command that produced the state
  SharedDocument document;
};

// What undo and redo hand back: the document to make current and its layer selection.
struct Restored {
  SharedDocument document;
  LayerSelection selection;
};

// Identities of the tile records already counted.
using TileSet = std::unordered_set<const corvanthel_raster::Tile*>;

// The bytes of the tiles of `doc` not already in `seen`, adding them to `seen`: the surface of
// each raster layer, the cache of each text, shape and smart-object layer and each layer mask
// (in walk order), then each alpha channel and the quick mask. A tile costs 65,536 × the
// surface's bytes per pixel; absent tiles and default pixels cost nothing.
[[nodiscard]] std::uint64_t tile_bytes(const Document& doc, TileSet& seen);

// The history keeps its states private so that its rules hold by construction: at most
// `max_states` past states after each record, no future after a record, and the selection and
// label of the current state always beside them.
class History {
 public:
  // A fresh history labelled "Open" holding the document's layer selection.
  explicit History(LayerSelection selection = {});

  // Records the step that leaves `document` (the document before the edit): the previous
  // current label and selection go with it into the past, `label` and `selection` become
  // current, the future is dropped and the oldest states beyond `max_states` are released.
  void record(std::string label, SharedDocument document, LayerSelection selection);
  void set_current_label(std::string label);
  // Replaces the current layer selection (a step that changes only the selection).
  void set_selection(LayerSelection selection);

  // Steps back (or forward), keeping `current` as the state stepped away from. Nothing, and no
  // change, when there is nowhere to go.
  [[nodiscard]] std::optional<Restored> undo(SharedDocument current);
  [[nodiscard]] std::optional<Restored> redo(SharedDocument current);

  // Empties the future and drops the newest past state, which the current state absorbs.
  // False when there was no past state.
  bool purge_last();
  // Empties the future alone: a step undone that must not come back.
  void drop_future();
  // Empties past and future; the current label and selection stay.
  void clear();

  // The past, oldest at the front, and the future, the next redo at the back.
  [[nodiscard]] const std::deque<HistoryState>& past() const { return past_; }
  [[nodiscard]] const std::vector<HistoryState>& future() const { return future_; }
  [[nodiscard]] const std::string& current_label() const { return current_label_; }
  [[nodiscard]] LayerSelection selection() const { return {active_layer_, selected_layers_}; }

  // Labels of the past, oldest first, then the current label.
  [[nodiscard]] std::vector<std::string> entries() const;
  // The document of past state `index` (0 the oldest), or null.
  [[nodiscard]] SharedDocument state(std::size_t index) const;

  // The most past states kept (50 by default); a new maximum applies from the next record.
  [[nodiscard]] std::uint64_t max_states() const { return max_states_; }
  void set_max_states(std::uint64_t n) { max_states_ = n; }
  // The budget of the current document and all states in bytes; 0 (the default): none.
  [[nodiscard]] std::uint64_t max_bytes() const { return max_bytes_; }
  void set_max_bytes(std::uint64_t n) { max_bytes_ = n; }

  // Drops the oldest past states until the tiles of `current`, the future and the kept past
  // fit `max_bytes`; the newest past state always stays. Returns how many were dropped.
  std::size_t trim(const Document& current);

  // Bytes of the tiles of the current document and the whole history, each tile once.
  [[nodiscard]] std::uint64_t pixel_bytes(const Document& current) const;
  // Bytes of the tiles only the history holds: what clearing it would release.
  [[nodiscard]] std::uint64_t unique_bytes(const Document& current) const;

 private:
  std::optional<LayerId> active_layer_;
  std::vector<LayerId> selected_layers_;
  std::deque<HistoryState> past_;     // oldest at the front
  std::vector<HistoryState> future_;  // the next redo on top (at the end)
  std::string current_label_ = "Open";
  std::uint64_t max_states_ = 50;
  std::uint64_t max_bytes_ = 0;

 public:
  // The distinct tiles of one layer node's own surfaces, with the bytes each costs.
  struct NodeTiles {
    std::shared_ptr<const corvanthel_doc::Layer> node;
    std::vector<std::pair<const corvanthel_raster::Tile*, std::uint64_t>> tiles;
  };

  // One state as the byte count last saw it: its document (none for the current document,
  // which may change in place between counts), the chunks of its top-level layer nodes (held,
  // so that the current document writes them only through copies and an unchanged chunk keeps
  // its address), how many nodes they hold, and the distinct tiles of its alpha channels and
  // quick mask, sorted by address.
  struct CountedState {
    SharedDocument document;
    std::vector<std::shared_ptr<const corvanthel_doc::LayerList::Chunk>> top;
    std::size_t top_size = 0;
    std::vector<std::pair<const corvanthel_raster::Tile*, std::uint64_t>> channel_tiles;
    std::vector<std::shared_ptr<const corvanthel_raster::Tile>> kept_tiles;  // current only
  };
  // A layer node the counted states hold, with its tiles and how many hold it: once for each
  // unbroken run of counted states whose top level carries it, and once for each held group
  // node whose children carry it.
  struct HeldNode {
    NodeTiles own;
    std::uint32_t holds = 0;
  };
  // What the byte count knows between trims. An edit changes a few layer nodes; the count
  // compares each state's top-level nodes with its neighbours' and reads the tiles of the nodes
  // that changed only, so that its cost follows the edit, not the document.
  struct Ledger {
    std::deque<CountedState> states;  // oldest first, as the last trim saw them
    std::unordered_map<const corvanthel_doc::Layer*, HeldNode> nodes;
    // Each tile held, with its holders (held nodes and runs of channel tiles) and its bytes.
    std::unordered_map<const corvanthel_raster::Tile*, std::pair<std::uint32_t, std::uint64_t>>
        tiles;
    std::uint64_t bytes = 0;  // of the tiles held, each once
  };

 private:
  // Counts what the trim before this one counted, brought up to `current`'s chain of states.
  void sync_ledger(const Document& current);
  Ledger ledger_;
};

}  // namespace corvanthel_ops
