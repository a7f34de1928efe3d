// The layer tree built from the section dividers of the layer records.
#pragma once

#include <cstddef>
#include <optional>
#include <variant>
#include <vector>

namespace corvanthel_psd {

struct LayerNode {
  struct Group {
    std::size_t record = 0;              // the group's own record
    std::optional<std::size_t> divider;  // the record that closes the group at its bottom
    std::vector<LayerNode> children;     // file order, bottom first
    friend bool operator==(const Group&, const Group&) = default;
  };
  struct Layer {
    std::size_t index = 0;
    friend bool operator==(const Layer&, const Layer&) = default;
  };
  std::variant<Group, Layer> value;
  friend bool operator==(const LayerNode&, const LayerNode&) = default;
};

}  // namespace corvanthel_psd
