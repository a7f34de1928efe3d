// The program's own file panel, shown when none of the system's panels can start: a dialog with
// the folders and files of a folder (those of the chosen format), a name field that also takes
// a typed path, the format filter and the recent folders. What the chosen paths are for is the
// caller's: it hands a continuation that runs once the user chooses. Interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/file_panel.hpp"

namespace corvanthel_uikit {
class Ui;
}

namespace corvanthel_ui::file_panel {

// One row of a folder's listing.
struct Entry {
  std::string name;
  bool folder = false;
  friend bool operator==(const Entry&, const Entry&) = default;
};

// The folders of `folder` and its files that `filter` lets through (every file without one),
// folders first, each group in name order ignoring case; names beginning with "." are left out.
// A folder that cannot be read gives its error's text.
[[nodiscard]] corvanthel_base::Expected<std::vector<Entry>, std::string> list_folder(
    const std::string& folder, const Filter* filter);

namespace resolved {
// The typed text names a folder: the panel shows it.
struct Navigate {
  std::string folder;
};
// The typed text names the file chosen.
struct Chosen {
  std::string path;
};
}  // namespace resolved
using Resolved = std::variant<resolved::Navigate, resolved::Chosen>;

// What the name field's text means in `folder`: a path beginning with "/" or "~" stands alone,
// any other is taken in the folder. A folder is navigated to. A save's file name without an
// extension takes the filter's first; its folder must exist. An opened file must exist. The
// failure's text otherwise.
[[nodiscard]] corvanthel_base::Expected<Resolved, std::string> resolve(Mode mode,
                                                                       const std::string& folder,
                                                                       std::string_view typed,
                                                                       const Filter* filter);

// The folders the panel offers to go to: those chosen in it this session (newest first), then
// those of the recent files, each once, existing ones only, at most eight.
[[nodiscard]] std::vector<std::string> recent_folders(const DocumentsView& c);

// What a panel's choice is for: it gets the chosen paths (one unless several were asked for).
using Answer = FilePanelAnswer;

// Opens the panel as a dialog; its id. The folder it starts in: the suggestion's own when it is
// a path, else the newest recent folder, else the home folder.
std::uint64_t open(const DocumentsContext& c, Request request, Answer answer);

// Whether the panel call just made gave nothing because none of the system's panels could
// start; the reason then goes to the status line.
bool system_failed(const DialogContext& c);

// The save panel offered `suggested`: the chosen path when a system panel answered in place.
// When none of the system's panels can start, the program's own panel opens (with the save
// filters when they take the suggestion's extension, else a filter of that extension alone),
// and its choice runs `later` with the path; a system panel asked on a worker runs `later` with
// the person's choice when it answers. Nothing is given then, as for a cancel. No panel opens
// for automation: it gets the gate's refusal (`ShellDoor::refuse_panel`).
std::optional<std::string> save_path(
    const DialogContext& c, const std::string& suggested, std::string title,
    std::function<CommandResult(const DialogContext&, const std::string& path)> later);
// `save_path` with the program's own panel as the caller wants it, `own` (its suggestion is the
// system panel's too).
std::optional<std::string> save_path(
    const DialogContext& c, Request own,
    std::function<CommandResult(const DialogContext&, const std::string& path)> later);
// The file a person chose, read whole: its path and bytes, or the failure.
[[nodiscard]] corvanthel_base::Expected<std::pair<std::string, std::vector<std::uint8_t>>, UiError>
read_chosen(const std::string& path);
// Takes a reason a panel call left that no caller took (a panel the program has no own panel
// for) and posts it as a notice.
void report_unanswered(const DialogContext& c);

// The dialog's fields: whether they are the panel's, its body, and its confirmation (which
// navigates, shows an error in the panel, asks before replacing a file, or hands the choice to
// the answer and closes it).
[[nodiscard]] bool owns(const corvanthel_base::json::Object& fields);
void body(const DialogContext& c, corvanthel_uikit::Ui& ui, corvanthel_base::json::Object& fields);
// Automation's confirmation (its request, its synthetic input) chooses nothing: it answers with
// the gate's refusal and leaves the panel as it was.
CommandResult confirm(const DialogContext& c, Dialog panel);

// Whether `d` is a panel a person opened (automation gets none). What it shows and holds is the
// person's: automation's synthetic input does not reach it, and automation's screenshots leave
// it out.
[[nodiscard]] bool persons(const Dialog& d);
// The command a person's panel among `dialogs` stands for ("file.saveAs" for a save panel, else
// "file.open"), or none while no person's panel is open. While one is, automation's synthetic
// input (pointer, clicks, keys, text) is dropped whole and refused as that command: the panel
// holds the keyboard focus and its backdrop takes the pointer from the window beneath, so
// whatever the input is aimed at, the panel is where it would land.
[[nodiscard]] std::optional<std::string> guarding_panel(const std::vector<Dialog>& dialogs);

}  // namespace corvanthel_ui::file_panel
