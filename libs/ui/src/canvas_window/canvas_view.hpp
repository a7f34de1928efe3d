// The canvas widget of a document: its backdrop, the document through its CPU display texture
// or the GPU canvas, the grid, guides, scrollbars and rulers, and taking wheel, held-key, Hand
// and Zoom Tool input. Also the Navigator's thumbnail texture. Called on the interface thread.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>

#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_ui/ui_records.hpp"
#include "corvanthel_uikit/texture.hpp"
#include "corvanthel_uikit/types.hpp"

namespace corvanthel_uikit {
class Context;
class Ui;
}  // namespace corvanthel_uikit

namespace corvanthel_ui {

namespace canvas {

// Shows open document `doc_index` in `rect` with `view` and returns the view as updated this
// frame. An active canvas (the main window's active document) leaves room for the rulers when
// they are on, draws them, keeps the pointer's document position and writes its view back.
View canvas_view(CorvanthelApp& app, corvanthel_uikit::Ui& ui, std::size_t doc_index,
                 corvanthel_uikit::Rect rect, View view, bool active);

// The display texture of open document `index` in the monitor's colours (the colour state's
// canvas display of its displayed document) with its scale; none for an index out of range.
[[nodiscard]] std::optional<std::pair<corvanthel_uikit::TextureId, float>> document_texture(
    CorvanthelApp& app, corvanthel_uikit::Context& ctx, std::size_t index);

// The texture the Navigator shows for open document `index`: the document's display texture.
[[nodiscard]] std::optional<corvanthel_uikit::TextureId> navigator_texture(
    CorvanthelApp& app, corvanthel_uikit::Context& ctx, std::size_t index);

}  // namespace canvas
}  // namespace corvanthel_ui
