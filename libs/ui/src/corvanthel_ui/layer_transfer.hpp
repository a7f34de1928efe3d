// Copying layers into another open document by dragging: a drag that starts on a Layers row
// arms a transfer; hovering another document's tab switches to it, and releasing there copies
// the layers with "layer.copyToDocument". Interface thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/ids.hpp"

namespace corvanthel_uikit {
class Context;
}
namespace corvanthel_engine {
class Session;
}

namespace corvanthel_ui::layer_transfer {

// The armed transfer, at most one per context.
struct Transfer {
  std::optional<std::array<double, 2>> start;  // the document point a canvas drag began at
  std::string label;
  std::vector<corvanthel_doc::LayerId> layers;
  corvanthel_doc::DocId source;
  friend bool operator==(const Transfer&, const Transfer&) = default;
};

// Arms a transfer of `layer` (with the selected layers when it is among them); false without an
// active layer.
bool begin(const corvanthel_engine::Session& session, corvanthel_uikit::Context& ctx,
           corvanthel_doc::LayerId layer, std::optional<std::array<double, 2>> start);
[[nodiscard]] std::optional<Transfer> get(corvanthel_uikit::Context& ctx);
void clear(corvanthel_uikit::Context& ctx);

// The label beside the pointer at (x, y), above every panel.
void ghost(corvanthel_uikit::Context& ctx, const std::string& text, float x, float y);

// The parameters of "layer.copyToDocument" for a drop on document `target` (tab index) of a
// document `target_size` large from `source` (tab index) of `source_size`, at document point
// `at` or on the tab; none when nothing is to be sent.
[[nodiscard]] std::optional<corvanthel_base::json::Value> drop_params(
    const Transfer& t, std::size_t source, std::size_t target,
    std::optional<std::array<double, 2>> at, bool shift, std::array<std::uint32_t, 2> source_size,
    std::array<std::uint32_t, 2> target_size);

}  // namespace corvanthel_ui::layer_transfer
