// The interface-only view settings: screen mode, pixel aspect ratio, document arrangement,
// type menu options, the on-canvas extras and what they show, the snap targets and the canvas
// previews. None of them is a document change; they last for the run of the program.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"

namespace corvanthel_ui::view_cmds {

// Which extras the canvas draws while Extras is on ("view.show." and the member's suffix).
struct Show {
  bool layer_edges = false;
  bool selection_edges = true;
  bool target_path = true;
  bool pixel_grid = true;
  bool smart_guides = true;
  bool brush_preview = true;
  bool slices = true;
  bool notes = true;
  bool mesh = false;
  bool edit_pins = true;
  bool count = true;
  bool canvas_guides = true;
  bool artboard_guides = true;
  friend bool operator==(const Show&, const Show&) = default;
};

// A member of `Show`: its JSON key, the suffix of its "view.show." command and the member.
struct ShowItem {
  std::string_view key;
  std::string_view suffix;
  bool Show::*member;
};
inline constexpr std::array<ShowItem, 13> SHOW_ITEMS = {{
    {"layer_edges", "layerEdges", &Show::layer_edges},
    {"selection_edges", "selectionEdges", &Show::selection_edges},
    {"target_path", "targetPath", &Show::target_path},
    {"pixel_grid", "pixelGrid", &Show::pixel_grid},
    {"smart_guides", "smartGuides", &Show::smart_guides},
    {"brush_preview", "brushPreview", &Show::brush_preview},
    {"slices", "slices", &Show::slices},
    {"notes", "notes", &Show::notes},
    {"mesh", "mesh", &Show::mesh},
    {"edit_pins", "editPins", &Show::edit_pins},
    {"count", "count", &Show::count},
    {"canvas_guides", "canvasGuides", &Show::canvas_guides},
    {"artboard_guides", "artboardGuides", &Show::artboard_guides},
}};

// The targets snapping uses ("view.snapTo." and the target's suffix).
struct SnapTargets {
  bool guides = true;
  bool grid = true;
  bool layers = true;
  bool slices = true;
  bool document_bounds = true;
  friend bool operator==(const SnapTargets&, const SnapTargets&) = default;
};
struct SnapItem {
  std::string_view suffix;
  bool SnapTargets::*member;
};
inline constexpr std::array<SnapItem, 5> SNAP_ITEMS = {{
    {"guides", &SnapTargets::guides},
    {"grid", &SnapTargets::grid},
    {"layers", &SnapTargets::layers},
    {"slices", &SnapTargets::slices},
    {"documentBounds", &SnapTargets::document_bounds},
}};

struct ViewOptions {
  // "standard", "fullScreenWithMenuBar" or "fullScreen"; the full-screen modes hide the bars.
  std::string screen_mode = "standard";
  // A preset name after "view.pixelAspectRatio.", or "custom:{ratio}:{name}".
  std::string pixel_aspect_ratio = "square";
  std::string arrangement = "tabs";  // "tabs" or a layout name of the window arrangement
  std::string font_preview_size = "medium";
  std::string language_options = "defaultFeatures";
  bool extras = true;  // the master switch of the on-canvas extras
  Show show;
  SnapTargets snap;
  bool flip_horizontal = false;
  bool pixel_aspect_correction = false;
  bool pattern_preview = false;
  bool pixel_art_preview = false;
  bool middle_eastern_composer = false;
  friend bool operator==(const ViewOptions&, const ViewOptions&) = default;
};

// The thirteen members by their keys, each a boolean.
[[nodiscard]] corvanthel_base::json::Value to_json(const Show& v);
// An object of those members, each missing one at its default; a wrong type names
// "struct Show".
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source,
                                                      Show& out);

}  // namespace corvanthel_ui::view_cmds
