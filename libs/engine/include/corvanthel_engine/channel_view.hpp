// The Channels panel's view of a document and the edit target a command names: the values the
// session keeps per document and hands to every run.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "corvanthel_doc/ids.hpp"

namespace corvanthel_doc {
struct Document;
struct LayerMask;
}  // namespace corvanthel_doc

namespace corvanthel_engine::channel_cmds {

// What the Channels panel targets: the composite, one colour channel or one alpha channel.
struct ViewTarget {
  enum class Kind : std::uint8_t { Composite, Color, Alpha };
  Kind kind = Kind::Composite;
  std::uint32_t index = 0;
  friend bool operator==(const ViewTarget&, const ViewTarget&) = default;
};

// How the canvas shows a layer mask in place of the image: the mask alone in grey, or laid over
// the composite.
enum class MaskViewMode : std::uint8_t { Gray, Overlay };

// The per-document Channels-panel view. Not part of the document: undo leaves it alone and the
// next repair brings it back in line.
struct ChannelView {
  ViewTarget target;
  // One flag per colour channel, true when hidden; channels past the end are shown.
  std::vector<bool> hidden_colors;
  // One flag per alpha channel, true when shown; channels past the end are hidden.
  std::vector<bool> visible_alphas;
  // The layer whose layer mask the canvas shows instead of the image, and how.
  std::optional<std::pair<corvanthel_doc::LayerId, MaskViewMode>> mask_view;
  bool quick_mask_hidden = false;  // hides the quick-mask overlay

  // Grows the list with shown entries up to `index` first.
  void set_color_visible(std::size_t index, bool visible);
  // Grows the list with hidden entries up to `index` first.
  void set_alpha_visible(std::size_t index, bool visible);
  // True when the canvas shows the ordinary composite: every colour channel shown, no alpha
  // channel shown, no quick-mask overlay and no layer mask shown.
  [[nodiscard]] bool is_plain(const corvanthel_doc::Document& doc) const;
  // The mask of the mask view's layer with the mode, when that layer exists and has a mask
  // (active or not).
  [[nodiscard]] std::optional<std::pair<const corvanthel_doc::LayerMask*, MaskViewMode>>
  shown_layer_mask(const corvanthel_doc::Document& doc) const;

  friend bool operator==(const ChannelView&, const ChannelView&) = default;
};

// The target a command's parameters name under "target".
struct ParamTarget {
  enum class Kind : std::uint8_t { Pixels, Mask, Channel, QuickMask };
  Kind kind = Kind::Pixels;
  std::uint64_t channel = 0;  // alpha channel index of Channel
  friend bool operator==(const ParamTarget&, const ParamTarget&) = default;
};

}  // namespace corvanthel_engine::channel_cmds
