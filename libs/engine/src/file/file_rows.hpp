// The run functions behind the rows of the file command table that live outside file_cmds.cpp,
// one source file per family: PDF import, batch and image processor, layers to files and file
// stacks, file info, guide layouts, lookup-table export and the flattening scripts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/error.hpp"

namespace corvanthel_engine {

class Session;
struct RunCtx;

namespace file_cmds {

namespace json = corvanthel_base::json;

// The shared parameter readers (commands.hpp) the family's files use.
using commands::finite_param;
using commands::number_of;

// Small helpers the family's files share (file_cmds.cpp).

// `v`, or null when it is not finite.
[[nodiscard]] json::Value finite_or_null(double v);
// The texts as a JSON array of strings, in order.
[[nodiscard]] json::Value notices_json(const std::vector<std::string>& notices);
// `text` with the letters A to Z lowered and every other byte as it is.
[[nodiscard]] std::string ascii_lower(std::string_view text);

// "file.importPdf" (pdf_import_cmd.cpp).
extern const RunFn import_pdf;

// "file.automate.fitImage", "file.automate.batch", "file.scripts.imageProcessor" (batch_cmds.cpp).
extern const RunFn fit_image;
extern const RunFn batch;
extern const RunFn image_processor;

// "file.export.layersToFiles", "file.scripts.loadFilesIntoStack",
// "file.automate.conditionalModeChange" (stack_cmds.cpp).
extern const RunFn layers_to_files;
extern const RunFn load_files_into_stack;
extern const RunFn conditional_mode_change;

// "file.fileInfo" (file_info.cpp).
[[nodiscard]] Result<json::Value> file_info(Session& session, const json::Value& params, const RunCtx&);

// "view.newGuideLayout", "view.newGuidesFromShape", "view.clearCanvasGuides" (guide_layout.cpp).
[[nodiscard]] Result<json::Value> new_guide_layout(Session& session, const json::Value& params, const RunCtx&);
[[nodiscard]] Result<json::Value> guides_from_shape(Session& session, const json::Value& params, const RunCtx&);
[[nodiscard]] Result<json::Value> clear_canvas_guides(Session& session, const json::Value& params, const RunCtx&);

// "file.export.colorLookupTables" (clut_export.cpp).
extern const RunFn color_lookup_tables;

// "file.scripts.flattenAllLayerEffects", "file.scripts.flattenAllMasks" (layer_bake.cpp).
[[nodiscard]] Result<json::Value> flatten_all_layer_effects(Session& session, const json::Value& params, const RunCtx&);
[[nodiscard]] Result<json::Value> flatten_all_masks(Session& session, const json::Value& params, const RunCtx&);

}  // namespace file_cmds
}  // namespace corvanthel_engine
