// The Channels panel's view of a document and the edit target a command names: the values the
// session keeps per document and hands to every run.
#pragma once

#include <cstdint>

namespace corvanthel_engine::channel_cmds {

// What the Channels panel targets: the composite, one colour channel or one alpha channel.
struct ViewTarget {
  enum class Kind : std::uint8_t { Composite, Color, Alpha };
  Kind kind = Kind::Composite;
  std::uint32_t index = 0;
  friend bool operator==(const ViewTarget&, const ViewTarget&) = default;
};

// The per-document Channels-panel view.
struct ChannelView {
  ViewTarget target;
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
