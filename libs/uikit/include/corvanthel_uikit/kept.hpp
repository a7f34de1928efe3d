// Regions whose output is kept between frames: drawn again from what they painted and placed
// when nothing they read changed, instead of being built again.
#pragma once

#include <any>

#include "corvanthel_uikit/fn_ref.hpp"
#include "corvanthel_uikit/id.hpp"

namespace corvanthel_uikit {

class Ui;

// Where the pointer may be for a kept region to be drawn again: away from it (or over a layer
// that covers it), or, for `Resting`, also over it while it rests where it rested when the region
// was built.
enum class KeptPointer : unsigned char { Away, Resting };

namespace kept_detail {
bool scope(Ui& ui, Id id, FnRef<bool(const std::any&)> same_key, FnRef<void(std::any&)> store_key,
           FnRef<void(Ui&)> add_contents, KeptPointer pointer);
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
//
// With `KeptPointer::Resting` a region built while the pointer rested over it (it did not move,
// no button was held, pressed or released, no wheel turned) is kept too, and drawn again while
// the pointer rests at the same place, over the same layer and the same topmost widget, with the
// same modifiers: its widgets then answer as they did, so a build would give the same output.
// The pointer's look its hovered widgets set is kept with it and set again.
// Its contents must read the pointer through their widgets' responses alone, and read no clock
// (a tooltip still waiting asks for a repaint, and one shown paints on another layer: neither
// build is kept).
template <class Key>
bool kept_scope(Ui& ui, Id id, const Key& key, FnRef<void(Ui&)> add_contents,
                KeptPointer pointer = KeptPointer::Away) {
  return kept_detail::scope(
      ui, id,
      [&key](const std::any& kept) {
        const Key* k = std::any_cast<Key>(&kept);
        return k != nullptr && *k == key;
      },
      [&key](std::any& slot) { slot = key; }, add_contents, pointer);
}

}  // namespace corvanthel_uikit
