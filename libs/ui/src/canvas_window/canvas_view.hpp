// The canvas widget of a document: its backdrop, the document through its CPU display texture
// or the GPU canvas, the grid, guides, scrollbars and rulers, and taking wheel, held-key, Hand
// and Zoom Tool input. Also the Navigator's thumbnail texture. Called on the interface thread.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>

#include "corvanthel_ui/contexts.hpp"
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

// What the canvas widget of a document works on: what a dialog works on (the documents, the
// interface state, the command door, the canvas's textures and caches, the services and the
// shell's door, whose command runner adds a guide dragged out of a ruler) and how the entries of
// the canvas's context menu run as menu commands, which the shell binds.
struct CanvasWindowContext : DialogContext {
  // How the context menu runs an entry as a menu command (the tool menu context's door).
  using Invoke = decltype(ToolMenuContext::invoke);
  Invoke invoke;
  CanvasWindowContext(const DialogContext& dialog, Invoke run)
      : DialogContext(dialog), invoke(std::move(run)) {}
  CanvasWindowContext(CorvanthelApp& app);  // NOLINT: a narrowing view
  // What the tools' pointer events and a free transform work on, with the GPU canvas in use at
  // the call (a frame the device lost takes it out).
  [[nodiscard]] GestureContext gesture() const {
    return {*this, canvas.cpu_canvas, canvas.gpu_canvas.get()};
  }
  [[nodiscard]] TransformContext transform() const {
    return {*this, shell, canvas.gpu_canvas.get()};
  }
  operator ToolMenuContext() const { return {*this, invoke}; }  // NOLINT
};

// Shows open document `doc_index` in `rect` with `view` and returns the view as updated this
// frame. An active canvas (the main window's active document) leaves room for the rulers when
// they are on, draws them, keeps the pointer's document position and writes its view back.
View canvas_view(const CanvasWindowContext& c, corvanthel_uikit::Ui& ui, std::size_t doc_index,
                 corvanthel_uikit::Rect rect, View view, bool active);

// The display texture of open document `index` in the monitor's colours (the colour state's
// canvas display of its displayed document) with its scale; none for an index out of range.
[[nodiscard]] std::optional<std::pair<corvanthel_uikit::TextureId, float>> document_texture(
    const DialogContext& c, corvanthel_uikit::Context& ctx, std::size_t index);

// The texture the Navigator shows for open document `index`: the document's display texture.
[[nodiscard]] std::optional<corvanthel_uikit::TextureId> navigator_texture(
    const DialogContext& c, corvanthel_uikit::Context& ctx, std::size_t index);

}  // namespace canvas
}  // namespace corvanthel_ui
