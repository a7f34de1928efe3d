// The document tab strip above the document area: one tab per open document (name, zoom, active
// layer, colour mode, depth and an unsaved mark) followed by a placeholder tab per background
// opening with its progress. Tabs keep their natural width; those past the right edge are cut
// off there (a label is laid out only as far as the strip shows it). Called once per frame on the
// interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_uikit/types.hpp"
#include "shell/file_open.hpp"

namespace corvanthel_engine {
struct DocState;
}
namespace corvanthel_uikit {
class Ui;
}

namespace corvanthel_ui {

namespace canvas {

// A view zoom as a tab shows it, in percent: a whole number when within 0.05 of one, else one
// decimal ("100", "33.3", "6.7"); 100 without a zoom.
[[nodiscard]] std::string zoom_text(std::optional<float> zoom);
// The label of a document tab: "name @ zoom% (layer, MODE/bits)" with "*" for unsaved changes.
// The layer part is left out for no active layer, one that is not in the tree and the Background
// layer; with `mask_shown` and a masked active layer it reads `mask_label`.
[[nodiscard]] std::string tab_label(const corvanthel_engine::DocState& state,
                                    std::optional<float> zoom, bool mask_shown,
                                    std::string_view mask_label);
// The label of a placeholder tab: "name (Opening… 42%)" with the translated word.
[[nodiscard]] std::string opening_label(std::string_view name, float progress,
                                        std::string_view opening_word);

// Geometry of the strip drawn this frame: the document tabs in document order (placeholder tabs
// are not listed) and the whole strip.
struct TabStrip {
  std::vector<corvanthel_uikit::Rect> tabs;
  corvanthel_uikit::Rect strip;
};

// What the strip reads and does: the documents (their tabs and the active one), the interface
// state (the views, the mask target, the opening in focus, the status line), the openings in
// progress, and how an opening is cancelled and a tab's commands run.
struct TabsContext {
  AppDocuments& docs;
  AppInterface& ui;
  std::vector<file_open::OpeningTab> openings;
  std::function<void(corvanthel_engine::JobId job)> cancel_job;
  std::function<CommandResult(corvanthel_uikit::Context& ctx, std::string_view id,
                              const corvanthel_base::json::Value& params)>
      invoke;
  TabsContext(AppDocuments& d, AppInterface& u, std::vector<file_open::OpeningTab> o,
              std::function<void(corvanthel_engine::JobId job)> cancel,
              std::function<CommandResult(corvanthel_uikit::Context& ctx, std::string_view id,
                                          const corvanthel_base::json::Value& params)>
                  run)
      : docs(d),
        ui(u),
        openings(std::move(o)),
        cancel_job(std::move(cancel)),
        invoke(std::move(run)) {}
  // The application's openings, job cancelling and menu commands.
  TabsContext(CorvanthelApp& app);  // NOLINT: a narrowing view
};

// Draws the strip across the region's available width, 26 points high, and carries out its
// clicks: activating a document, closing it ("file.close"), selecting or cancelling an opening,
// and the tab context menu's commands.
TabStrip pro_tabs(const TabsContext& c, corvanthel_uikit::Ui& ui);

}  // namespace canvas
}  // namespace corvanthel_ui
