// Copying layers into another open document by dragging: a drag that starts on a Layers row, or
// a Move Tool drag on the canvas that reaches another document's tab, arms a transfer; hovering
// a document's tab switches to it, and releasing over its canvas or its tab copies the layers
// there with "layer.copyToDocument". Interface thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/ids.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_uikit/types.hpp"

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

// The pointer while a transfer is armed, or while a Move Tool drag is in progress that reaching
// another document's tab would turn into one; otherwise none. Tabs react to hovering only then.
[[nodiscard]] std::optional<corvanthel_uikit::Vec2> pointer_if_armed(
    corvanthel_uikit::Context& ctx, const DocumentsView& view);
// The pointer is over document tab `tab` with the button held or just let go: a Move Tool drag
// becomes a transfer of the active layer (its copy made on the way undone), the tab's document
// becomes the active one, and a release drops there. True when the tab's document became the
// active one.
bool over_tab(const EditContext& c, corvanthel_uikit::Context& ctx, std::size_t tab);
// Takes the transfer and copies its layers into document `target` (tab index), at document
// point `at` (none for a drop on the tab); nothing is sent when the source is closed, is the
// target, or the target is not open. A failure's message goes to the status line.
void drop(const EditContext& c, corvanthel_uikit::Context& ctx, std::size_t target,
          std::optional<std::array<double, 2>> at);
// The document area's part, once a frame after its canvases: while the button is held over
// another document than the source the label follows the pointer with the copy cursor; a
// release over the canvas of document `under` (its index and the document point under the
// pointer) other than the source drops there; any other release clears the transfer.
void document_area(const EditContext& c, corvanthel_uikit::Context& ctx,
                   std::optional<std::pair<std::size_t, std::array<double, 2>>> under);

// The parameters of "layer.copyToDocument" for a drop on document `target` (tab index) of a
// document `target_size` large from `source` (tab index) of `source_size`, at document point
// `at` or on the tab; none when nothing is to be sent.
[[nodiscard]] std::optional<corvanthel_base::json::Value> drop_params(
    const Transfer& t, std::size_t source, std::size_t target,
    std::optional<std::array<double, 2>> at, bool shift, std::array<std::uint32_t, 2> source_size,
    std::array<std::uint32_t, 2> target_size);

}  // namespace corvanthel_ui::layer_transfer
