// The placeholder tabs and progress cards of the background openings; the names and extensions
// of the files the interface opens and saves are the platform's (platform/file_names.hpp).
#pragma once

#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/job_info.hpp"
#include "corvanthel_ui/fwd.hpp"
#include "platform/file_names.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanthel_uikit {
class Ui;
}

namespace corvanthel_ui::file_open {

// A placeholder tab of a background opening.
struct OpeningTab {
  std::string name;
  corvanthel_engine::JobId job = 0;
  // The running job's progress; 0 once the job has left the running list.
  float progress = 0.0f;
  friend bool operator==(const OpeningTab&, const OpeningTab&) = default;
};

// The workspace path below the root at `folder` of a file (a document's, one named on the
// clipboard): none when the file lies elsewhere. Without the folder, the file itself.
[[nodiscard]] std::optional<std::string> path_below(const std::optional<std::string>& folder,
                                                    std::string_view file);

// One entry per background opening, in the order they were started.
[[nodiscard]] std::vector<OpeningTab> open_tabs(const DocumentsView& view);
// Draws the progress card of the opening of `job` centred in the region, over the region filled
// with the base colour: its name, the job's message, a progress bar, the percentage and a Cancel
// button that cancels the job. Nothing is drawn unless the job is an opening that still runs.
void open_card(const DocumentsContext& c, corvanthel_uikit::Ui& ui, corvanthel_engine::JobId job);

}  // namespace corvanthel_ui::file_open
