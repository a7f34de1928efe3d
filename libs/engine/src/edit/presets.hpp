// The session's brush presets, custom shapes and patterns: the lists that Define Custom Shape, the
// Preset Manager and Export/Import Presets edit. Only the sources that see the painting records
// include this header.
#pragma once

#include <vector>

#include "corvanthel_doc/pattern.hpp"
#include "corvanthel_paint/brush.hpp"
#include "edit/edit_menu_cmds.hpp"

namespace corvanthel_engine::edit_menu_cmds {

using corvanthel_paint::brush::BrushPreset;

struct Presets {
  std::vector<BrushPreset> brushes;
  std::vector<CustomShape> shapes;
  std::vector<corvanthel_doc::Pattern> patterns;
};

// The session's lists; until they are set, the built-in brush presets, no custom shapes and the
// built-in patterns.
[[nodiscard]] const Presets& presets_of(const Session& session);
// Replaces the session's lists.
void set_presets(Session& session, Presets presets);

}  // namespace corvanthel_engine::edit_menu_cmds
