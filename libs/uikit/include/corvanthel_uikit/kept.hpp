// Regions whose output is kept between frames: drawn again from what they painted and placed
// when nothing they read changed, instead of being built again.
#pragma once

#include <any>

#include "corvanthel_uikit/fn_ref.hpp"
#include "corvanthel_uikit/id.hpp"

namespace corvanthel_uikit {

class Ui;

namespace kept_detail {
bool scope(Ui& ui, Id id, FnRef<bool(const std::any&)> same_key, FnRef<void(std::any&)> store_key,
           FnRef<void(Ui&)> add_contents);
}  // namespace kept_detail

// Builds `add_contents` in a child region `id` over the available space (as `Ui::scope` does)
// and keeps its output: the shapes it painted on the region's layer, the widgets and layer
// rectangles it placed, its tab stops, descriptions and the space it used. The next frame draws
// it again from that output, without building it, when
// - it was drawn in the frame before, with a `key` equal to this one;
// - the region has the same place, clip, layer, style, enabled state, fonts and scale;
// - no input can reach it: the pointer is away from it or over another layer that covers it
//   (and was when it was built), no key, text or clipboard event came, no widget is pressed or
//   dragged and no payload carried, the keyboard focus is on none of its widgets and no Tab move
//   is pending;
// - when its build asked about the open pop-up (`Memory` counts every such question), the same
//   pop-up is open as then, and was at the frame's start.
// A build that does more than paint on its own layer and place widgets (opens a window, asks for
// a repaint or a scroll, sets the cursor, moves the focus or a pop-up, paints on other layers)
// is not kept. Its contents learn of the pointer through their widgets' responses, which answer
// only on the layer under the pointer. `key` must stand for everything else the contents read: the
// program's state and the memory entries they use; contents that read anything it does not cover
// must not be kept. Gives true when the region was drawn again from its kept output.
template <class Key>
bool kept_scope(Ui& ui, Id id, const Key& key, FnRef<void(Ui&)> add_contents) {
  return kept_detail::scope(
      ui, id,
      [&key](const std::any& kept) {
        const Key* k = std::any_cast<Key>(&kept);
        return k != nullptr && *k == key;
      },
      [&key](std::any& slot) { slot = key; }, add_contents);
}

}  // namespace corvanthel_uikit
