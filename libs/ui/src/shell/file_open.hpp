// Names and extensions of the files the interface opens and saves.
#pragma once

#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/job_info.hpp"
#include "corvanthel_ui/fwd.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanthel_uikit {
class Ui;
}

namespace corvanthel_ui::file_open {

// The last component of `path`, or the whole path when that component is empty, "." or "..".
// Invalid UTF-8 is replaced.
[[nodiscard]] std::string display_name(std::string_view path);
// The text after the last "." of the last path component, ASCII letters lowered; empty when
// there is none, for a name that begins with its only "." and for "..".
[[nodiscard]] std::string extension(std::string_view path);
// Whether saving to `path` writes a document's own layered file (PSD, PSB or .zorvik).
[[nodiscard]] bool saves_in_place(std::string_view path);
// Whether the colour-management answer of an opening asks the profile question: an object whose
// "ask" is true and whose "mismatch" is true or which has the key "missing".
[[nodiscard]] bool asks_profile_question(const corvanthel_base::json::Value& color);

// A placeholder tab of a background opening.
struct OpeningTab {
  std::string name;
  corvanthel_engine::JobId job = 0;
  // The running job's progress; 0 once the job has left the running list.
  float progress = 0.0f;
  friend bool operator==(const OpeningTab&, const OpeningTab&) = default;
};

// One entry per background opening, in the order they were started.
[[nodiscard]] std::vector<OpeningTab> open_tabs(const DocumentsView& view);
// Draws the progress card of the opening of `job` centred in the region, over the region filled
// with the base colour: its name, the job's message, a progress bar, the percentage and a Cancel
// button that cancels the job. Nothing is drawn unless the job is an opening that still runs.
void open_card(const DocumentsContext& c, corvanthel_uikit::Ui& ui, corvanthel_engine::JobId job);

}  // namespace corvanthel_ui::file_open
